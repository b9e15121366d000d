#pragma once
// A walk over an expression tree for the steps that look for calls of a
// kind in a statement's expressions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "syntax/parser.h"

// The stack of a walk over an expression tree: the first `N` entries stand in
// place and only a tree that keeps more pending at once spills to the heap,
// so walking the many small expressions of a module allocates nothing.
template <class T, size_t N = 32>
struct ExpressionWalkStack {
  std::array<T, N> near{};
  std::vector<T> far;  // entries N and above
  size_t size = 0;

  bool empty() const { return size == 0; }
  void push(const T& value) {
    if (size < N) {
      near[size] = value;
    } else {
      far.push_back(value);
    }
    ++size;
  }
  T pop() {
    --size;
    if (size < N) return near[size];
    T value = far.back();
    far.pop_back();
    return value;
  }
};

// What a walk over an expression tree does after visiting a node.
enum class ExpressionWalk : uint8_t { Descend, SkipChildren };

// Visits an expression tree depth first in pre-order, children in source
// order: a call's callee before its arguments, the left operand before the
// right, a member's object, a named argument's value, a type test's operand,
// a parenthesised expression's inner one. Works on an explicit stack, so a
// deep tree costs no C++ stack.
template <class Visit>
void visit_expression_preorder(const Expression& expression, Visit&& visit) {
  ExpressionWalkStack<const Expression*> stack;
  stack.push(&expression);
  while (!stack.empty()) {
    const Expression& e = *stack.pop();
    if (visit(e) == ExpressionWalk::SkipChildren) continue;
    // Children are pushed in reverse so that they come off in source order.
    if (const Call* call = e.get_if<Call>()) {
      for (auto it = call->arguments.rbegin(); it != call->arguments.rend(); ++it) {
        stack.push(it->get());
      }
      stack.push(call->callee.get());
    } else if (const Infix* infix = e.get_if<Infix>()) {
      stack.push(infix->right.get());
      stack.push(infix->left.get());
    } else if (const Prefix* prefix = e.get_if<Prefix>()) {
      stack.push(prefix->operand.get());
    } else if (const Member* member = e.get_if<Member>()) {
      stack.push(member->object.get());
    } else if (const NamedArgument* named = e.get_if<NamedArgument>()) {
      stack.push(named->value.get());
    } else if (const TypeTest* test = e.get_if<TypeTest>()) {
      stack.push(test->operand.get());
    } else if (const Parenthesized* inner = e.get_if<Parenthesized>()) {
      stack.push(inner->inner.get());
    }
  }
}
