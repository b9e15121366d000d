#pragma once
// A walk over an expression tree for the steps that look for calls of a
// kind in a statement's expressions.

#include <cstdint>
#include <vector>

#include "parser.h"

// What a walk over an expression tree does after visiting a node.
enum class ExpressionWalk : uint8_t { Descend, SkipChildren };

// Visits an expression tree depth first in pre-order, children in source
// order: a call's callee before its arguments, the left operand before the
// right, a member's object, a named argument's value, a type test's operand,
// a parenthesised expression's inner one. Works on an explicit stack, so a
// deep tree costs no C++ stack.
template <class Visit>
void visit_expression_preorder(const Expression& expression, Visit&& visit) {
  std::vector<const Expression*> stack{&expression};
  while (!stack.empty()) {
    const Expression& e = *stack.back();
    stack.pop_back();
    if (visit(e) == ExpressionWalk::SkipChildren) continue;
    // Children are pushed in reverse so that they come off in source order.
    if (const Call* call = e.get_if<Call>()) {
      for (auto it = call->arguments.rbegin(); it != call->arguments.rend(); ++it) {
        stack.push_back(it->get());
      }
      stack.push_back(call->callee.get());
    } else if (const Infix* infix = e.get_if<Infix>()) {
      stack.push_back(infix->right.get());
      stack.push_back(infix->left.get());
    } else if (const Prefix* prefix = e.get_if<Prefix>()) {
      stack.push_back(prefix->operand.get());
    } else if (const Member* member = e.get_if<Member>()) {
      stack.push_back(member->object.get());
    } else if (const NamedArgument* named = e.get_if<NamedArgument>()) {
      stack.push_back(named->value.get());
    } else if (const TypeTest* test = e.get_if<TypeTest>()) {
      stack.push_back(test->operand.get());
    } else if (const Parenthesized* inner = e.get_if<Parenthesized>()) {
      stack.push_back(inner->inner.get());
    }
  }
}
