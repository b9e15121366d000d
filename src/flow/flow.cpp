// The statement walk of the flow graph: plain statements, labels, With, If,
// Select Case, the loops, the jumps (recorded for build_flow_graph to
// resolve) and the Exit and End statements.

#include "flow/flow.h"

#include <stdexcept>

#include "base/identifier.h"
#include "base/utf8.h"
#include "syntax/label_key.h"
#include "syntax/vba_date.h"

namespace {

// Loop captions of the condition texts.
constexpr std::string_view kHolds = "continue condition holds";
constexpr std::string_view kIsFalse = "continue condition is false";
constexpr std::string_view kConditionTrue = "condition true";
constexpr std::string_view kConditionFalse = "condition false";
constexpr std::string_view kNextIteration = "next iteration";
// predicate_text fills this with a caption, a condition and True or False, e.g. "condition true
// [predicate: (x > 3) = True]".
constexpr std::string_view kPredicateTemplate = "{} [predicate: ({}) = {}]";

// Views of the texts, never of a temporary copy.
std::string_view text_or(const std::optional<std::string>& text, std::string_view fallback) {
  // The view points into the optional's own string, so it lives as long as the statement it came
  // from.
  return text ? std::string_view(*text) : fallback;
}
std::string_view text_or(const Boxed<std::string>& text, std::string_view fallback) {
  return text ? std::string_view(*text) : fallback;
}
std::string_view text_or(const Statement& statement, std::string_view fallback) {
  return text_or(statement.expression, fallback);
}

// An edge with no condition carries no condition text. Edges are appended to the graph's edge list
// in the order they are made.
void add_edge(FlowBuilder& builder, uint64_t from, uint64_t to,
              std::optional<std::string> condition = std::nullopt) {
  builder.graph.edges.push_back(FlowEdge{std::move(condition), from, to});
}

// Joins every open end to `to`. With no open ends, `to` gets no incoming edge here, as happens
// after a GoTo or an Exit.
void connect(FlowBuilder& builder, const OpenNodes& open_nodes, uint64_t to) {
  for (uint64_t from : open_nodes) add_edge(builder, from, to);
}

void append_nodes(OpenNodes& to, const OpenNodes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::string is_true(std::string_view condition) { return fill_flow_template("({}) = True", {condition}); }
std::string is_false(std::string_view condition) {
  return fill_flow_template("({}) = False", {condition});
}

// ---------------------------------------------------------------------------
// Sequences and blocks
// ---------------------------------------------------------------------------

OpenNodes plain_statement_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  // One node per statement, labelled with its text or, without one, its kind. It becomes the sole
  // open end.
  const uint64_t node = add_flow_node(builder, s.kind, text_or(s, s.kind), s.span);
  connect(builder, open, node);
  // Stop does not end the flow: the next statement follows it. These kinds
  // are not modelled here (an unparsed statement, error handling).
  if (s.kind == StatementKind::kStop || s.kind == StatementKind::kResume ||
      s.kind == StatementKind::kUnknown || s.kind == StatementKind::kOnError) {
    builder.graph.complete = false;
  }
  return {node};
}

OpenNodes label_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  // The text is trimmed and stripped of colons, so "Fin: " and "Fin:" both register as Fin.
  const std::string_view text =
      without_trailing_colons(trim_unicode_space(text_or(s, "")));
  const uint64_t node = add_flow_node(builder, StatementKind::kLabel, text, s.span);
  connect(builder, open, node);
  // The last of several equal labels is the one that jumps reach.
  builder.label_nodes.insert_or_assign(label_key(text), node);
  return {node};
}

OpenNodes with_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const uint64_t node = add_flow_node(builder, StatementKind::kWith, text_or(s, "With"), s.span);
  connect(builder, open, node);
  // The With node leads into its children, and the ends of that block are the With's ends.
  return add_statement_flow(builder, s.children, {node});
}

OpenNodes if_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  std::string condition(text_or(s, "condition"));
  // `decision` and `condition` move down the ElseIf chain. For If a / ElseIf b / Else, a's Then
  // branch gets "(a) = True". The ElseIf adds a decision for b, reached by "(a) = False", and a
  // branch reached by "(b) = True". The Else gets "(b) = False" from b's decision. Without the
  // Else, the last branch instead adds an implicit_else reached by "(b) = False".
  uint64_t decision = add_flow_node(builder, "decision", condition, s.span);
  connect(builder, open, decision);
  if (s.children.empty()) {
    builder.graph.complete = false;
    // An If with no branches has no ends, so the statements after it get no predecessor here.
    return {};
  }
  OpenNodes exits;
  for (size_t i = 0; i < s.children.size(); ++i) {
    const Statement& branch = s.children[i];
    if (branch.kind == StatementKind::kElseBranch) {
      const uint64_t node = add_flow_node(builder, "branch", "Else", branch.span);
      add_edge(builder, decision, node, is_false(condition));
      append_nodes(exits, add_statement_flow(builder, branch.children, {node}));
      continue;
    }
    std::string branch_condition;
    if (branch.kind == StatementKind::kThenBranch) {
      branch_condition = condition;
    } else if (branch.kind == StatementKind::kElseIfBranch) {
      branch_condition = text_or(branch, "unknown condition");
      const uint64_t next = add_flow_node(builder, "decision", branch_condition, branch.span);
      add_edge(builder, decision, next, is_false(condition));
      decision = next;
      condition = branch_condition;
    } else {
      // A child that is no known branch is still walked, under the condition text "unknown
      // condition".
      builder.graph.complete = false;
      branch_condition = "unknown condition";
    }
    const uint64_t node =
        add_flow_node(builder, "branch", text_or(branch, branch.kind), branch.span);
    add_edge(builder, decision, node, is_true(branch_condition));
    append_nodes(exits, add_statement_flow(builder, branch.children, {node}));
    // This is reached only when the last child is not an Else, since an Else continues above. The
    // implicit else is an end of the If, so a chain of false conditions falls through.
    if (i + 1 == s.children.size()) {
      const uint64_t implicit_else =
          add_flow_node(builder, "implicit_else", "all conditions false", branch.span);
      add_edge(builder, decision, implicit_else, is_false(condition));
      exits.push_back(implicit_else);
    } else {
      const KindText next_kind = s.children[i + 1].kind;
      if (next_kind != StatementKind::kElseBranch && next_kind != StatementKind::kElseIfBranch) {
        // Any child other than an Else or ElseIf after a branch breaks the chain.
        builder.graph.complete = false;
      }
    }
  }
  return exits;
}

// The identifier Null, alone or in any number of parentheses.
bool is_null_selector(const Boxed<Expression>& selector) {
  if (!selector) return false;
  const Expression* e = &*selector;
  while (const Parenthesized* p = e->get_if<Parenthesized>()) e = p->inner.get();
  const Identifier* name = e->get_if<Identifier>();
  // The match ignores ASCII case, so NULL and ((null)) both count.
  return name != nullptr && ascii_iequals(name->name, "null");
}

struct CaseTest {
  uint64_t node = 0;
  std::string label;      // case_clause_label
  std::string predicate;  // case_test_predicate
};

struct CaseBlock {
  bool is_else = false;
  uint64_t body = 0;  // the "case" node
  std::vector<CaseTest> tests;
};

OpenNodes select_case_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const std::string_view selector = text_or(s, "Select Case expression");
  // Comparisons with Null are never True, so with such a selector the tests get only their miss
  // edges below.
  const bool null_selector = is_null_selector(s.parsed_expression);
  const uint64_t select =
      add_flow_node(builder, "select_expression", text_or(s, "Select Case"), s.span);
  connect(builder, open, select);
  if (s.children.empty()) {
    const uint64_t no_match = add_flow_node(builder, "no_case_match", "no Case matched", s.span);
    // With no Case blocks, the select leads straight to one no-match end.
    add_edge(builder, select, no_match, "Select Case has no Case clauses");
    return {no_match};
  }

  // First pass: the test nodes, the body node and the body of every block.
  OpenNodes exits;
  std::vector<CaseBlock> blocks(s.children.size());
  for (size_t i = 0; i < s.children.size(); ++i) {
    const Statement& block_statement = s.children[i];
    CaseBlock& block = blocks[i];
    const std::string_view text = text_or(block_statement, "Case value");
    // Only the exact text counts: "CASE ELSE" does, while "Case  Else" with two spaces does not
    // and is read as a Case with tests.
    block.is_else = text.size() == 9 && ascii_iequals(text, "case else");
    const std::string_view case_label =
        starts_with_ascii_ci(text, "Case") ? trim_unicode_space(text.substr(4)) : text;
    if (!block.is_else) {
      auto add_test = [&](const CaseClause& clause) {
        // An invalid clause still gets its test node, but it marks the graph incomplete.
        if (!clause.valid) builder.graph.complete = false;
        std::string label = case_clause_label(clause);
        const SourceSpan& span =
            clause.span.start < clause.span.end ? clause.span : block_statement.span;
        const uint64_t node = add_flow_node(builder, "case_test", "Case test: " + label, span);
        block.tests.push_back(CaseTest{node, std::move(label), case_test_predicate(selector, clause)});
      };
      // With no parsed clauses, the whole label becomes one unresolved test. So every non-Else
      // block has at least one test, which the chain below relies on.
      if (block_statement.case_clauses().empty()) {
        builder.graph.complete = false;
        CaseClause unresolved;
        unresolved.kind = CaseClauseKind::kUnresolved;
        unresolved.expression = std::string(case_label);
        unresolved.span = block_statement.span;
        add_test(unresolved);
      } else {
        for (const CaseClause& clause : block_statement.case_clauses()) add_test(clause);
      }
    }
    // The body node carries an empty span. Its statements are walked now, and their ends become
    // ends of the Select.
    block.body =
        add_flow_node(builder, "case", "Case body: " + std::string(case_label), SourceSpan{});
    append_nodes(exits, add_statement_flow(builder, block_statement.children, {block.body}));
  }

  // Second pass: the chain of tests, each missing into the next.
  bool earlier_test = false;
  // Traced for Case 1, 2 / Case Else: select leads to test 1, which matches into body 0 and misses
  // into test 2. Test 2 misses into the Else body. For Case 1 / Case 2, the last miss goes to a
  // new no_case_match end instead.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const CaseBlock& block = blocks[i];
    const bool last = i + 1 == blocks.size();
    if (block.is_else) {
      // A Case Else that is not last marks the graph incomplete. Its body has no miss edges, so
      // blocks after it get no incoming edge from the chain.
      if (!last) builder.graph.complete = false;
      if (i == 0) {
        add_edge(builder, select, block.body, "no previous Case clause matched");
      } else if (!earlier_test) {
        // Only earlier Case Else blocks precede this one, so nothing leads to its body.
        builder.graph.complete = false;
      }
      continue;
    }
    for (size_t j = 0; j < block.tests.size(); ++j) {
      const CaseTest& test = block.tests[j];
      // Only the very first test hangs from the select node.
      if (i == 0 && j == 0) add_edge(builder, select, test.node);
      if (!null_selector) {
        add_edge(builder, test.node, block.body,
                 fill_flow_template("Select Case ({}) matches Case {} [predicate: {}]",
                                    {selector, test.label, test.predicate}));
      }
      uint64_t miss = 0;
      if (j + 1 < block.tests.size()) {
        miss = block.tests[j + 1].node;
      } else if (last) {
        miss = add_flow_node(builder, "no_case_match", "no Case matched", s.span);
        exits.push_back(miss);
      } else if (blocks[i + 1].is_else) {
        miss = blocks[i + 1].body;
      } else {
        // front() is safe here because every non-Else block has a test.
        miss = blocks[i + 1].tests.front().node;
      }
      add_edge(builder, test.node, miss,
               fill_flow_template("Select Case ({}) does not match Case {} [predicate: NOT ({})]",
                                  {selector, test.label, test.predicate}));
    }
    earlier_test = earlier_test || !block.tests.empty();
  }
  return exits;
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

std::string predicate_text(std::string_view caption, std::string_view condition, bool value) {
  return fill_flow_template(kPredicateTemplate, {caption, condition, value ? "True" : "False"});
}

// Walks a loop body with the loop's exit on the stack.
OpenNodes loop_body_flow(FlowBuilder& builder, const Statement& s, uint64_t body,
                         uint64_t loop_exit, LoopFamily family) {
  // The exit is pushed before the body and popped after it, so an Exit inside a nested loop finds
  // the nearest loop of its family.
  builder.loop_exit_stack.push_back(LoopExit{loop_exit, family});
  OpenNodes ends = add_statement_flow(builder, s.children, {body});
  builder.loop_exit_stack.pop_back();
  return ends;
}

OpenNodes for_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const SourceSpan& p = s.span;
  const uint64_t first_test = add_flow_node(builder, "loop_test", "For initial bound test", p);
  const uint64_t repeat_test = add_flow_node(builder, "for_repeat_test", "For continuation test", p);
  connect(builder, open, first_test);
  const uint64_t body = add_flow_node(builder, "loop_body", "loop body", p);
  const uint64_t loop_exit = add_flow_node(builder, "loop_exit", "loop complete", p);

  std::string enter(kHolds);
  std::string skip(kIsFalse);
  const LoopParts& loop = s.loop_parts();
  // Traced for For i = 1 To 3 without Step: the step defaults to "1" and the text is "((1) >= 0
  // And (1) <= (3)) Or ((1) < 0 And (1) >= (3))". Here {0} repeats the step, then {} resumes with
  // the start.
  if (loop.loop_start && loop.loop_end) {
    // Whether the body runs at all depends on the bounds and the step's sign;
    // later iterations are left open (the counter itself is not modelled).
    const std::string bounds = fill_flow_template(
        "(({}) >= 0 And ({}) <= ({})) Or (({0}) < 0 And ({}) >= ({}))",
        {text_or(loop.loop_step, "1"), *loop.loop_start, *loop.loop_end});
    enter = predicate_text("For initial bounds enter body", bounds, true);
    skip = predicate_text("For initial bounds skip body", bounds, false);
  }
  add_edge(builder, first_test, body, std::move(enter));
  add_edge(builder, first_test, loop_exit, std::move(skip));
  // Every later pass goes through the repeat test, so only the first test carries the bounds
  // predicate.
  add_edge(builder, repeat_test, body, std::string(kHolds));
  add_edge(builder, repeat_test, loop_exit, std::string(kIsFalse));

  for (uint64_t end : loop_body_flow(builder, s, body, loop_exit, LoopFamily::For)) {
    // Each end of the body loops back to the repeat test, never to the initial bound test.
    add_edge(builder, end, repeat_test, std::string(kNextIteration));
  }
  return {loop_exit};
}

// The texts of the edges that run the body again and that leave the loop.
struct LoopEdgeTexts {
  std::string again;
  std::string leave;
};

// An Until test runs the body while its condition is false; a While test's
// captions differ between leading and trailing tests.
LoopEdgeTexts loop_edge_texts(const LoopCondition& c, std::string_view while_again,
                              std::string_view while_leave) {
  // For Until x, "again" is "condition false [predicate: (x) = False]" and "leave" is "condition
  // true [predicate: (x) = True]", whatever captions were passed.
  if (c.is_until) {
    return {predicate_text(kConditionFalse, c.condition, false),
            predicate_text(kConditionTrue, c.condition, true)};
  }
  return {predicate_text(while_again, c.condition, true),
          predicate_text(while_leave, c.condition, false)};
}

OpenNodes leading_test_loop_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const SourceSpan& p = s.span;
  const uint64_t test = add_flow_node(builder, "loop_test", text_or(s, s.kind), p);
  connect(builder, open, test);
  const uint64_t body = add_flow_node(builder, "loop_body", "loop body", p);
  const uint64_t loop_exit = add_flow_node(builder, "loop_exit", "loop complete", p);

  LoopEdgeTexts texts{std::string(kHolds), std::string(kIsFalse)};
  // loop_condition gives nothing for For Each or for a test with no Until or While word, which
  // keeps the generic captions.
  if (std::optional<LoopCondition> c = loop_condition(s)) {
    texts = loop_edge_texts(*c, kHolds, kIsFalse);
  }
  add_edge(builder, test, body, std::move(texts.again));
  add_edge(builder, test, loop_exit, std::move(texts.leave));

  // For Each shares the For family, so Exit For leaves it. exit_flow looks up only For and Do, so
  // no Exit reaches a While loop's exit.
  const LoopFamily family = s.kind == StatementKind::kForEach ? LoopFamily::For
                            : s.kind == StatementKind::kDoPre ? LoopFamily::Do
                                                              : LoopFamily::While;
  for (uint64_t end : loop_body_flow(builder, s, body, loop_exit, family)) {
    add_edge(builder, end, test, std::string(kNextIteration));
  }
  return {loop_exit};
}

OpenNodes do_loop_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const SourceSpan& p = s.span;
  const uint64_t body = add_flow_node(builder, "loop_body", "Do body", p);
  // The body runs before any test, so the open ends enter it directly.
  connect(builder, open, body);
  const uint64_t test = add_flow_node(
      builder, "loop_test", text_or(s.loop_parts().post_condition, "Loop"), p);
  const uint64_t loop_exit = add_flow_node(builder, "loop_exit", "loop complete", p);

  for (uint64_t end : loop_body_flow(builder, s, body, loop_exit, LoopFamily::Do)) {
    // Every body end reaches the trailing test with no condition.
    add_edge(builder, end, test);
  }
  if (!s.loop_parts().post_condition) {
    // Only Exit Do leaves a bare Do...Loop.
    add_edge(builder, test, body, std::string(kNextIteration));
    return {loop_exit};
  }
  LoopEdgeTexts texts{std::string(kConditionTrue), std::string(kConditionFalse)};
  if (std::optional<LoopCondition> c = loop_condition(s)) {
    texts = loop_edge_texts(*c, kConditionTrue, kConditionFalse);
  }
  add_edge(builder, test, body, std::move(texts.again));
  add_edge(builder, test, loop_exit, std::move(texts.leave));
  return {loop_exit};
}

// ---------------------------------------------------------------------------
// Jumps and exits
// ---------------------------------------------------------------------------

OpenNodes goto_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const uint64_t node = add_flow_node(builder, "goto", text_or(s, "GoTo"), s.span);
  connect(builder, open, node);
  // The first jump target child wins; otherwise the second word of the text is used, e.g. "GoTo
  // Fin:" gives Fin. The node is queued in pending_gotos and has no ends, so the next statement is
  // reached only through a label.
  std::optional<std::string> target = first_jump_target(s.children);
  if (!target) {
    target = std::string(without_trailing_colons(nth_word(text_or(s, ""), 2)));
  }
  builder.pending_gotos.push_back(PendingGoTo{node, std::move(*target)});
  return {};
}

OpenNodes gosub_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const uint64_t node = add_flow_node(builder, "gosub", text_or(s, s.kind), s.span);
  connect(builder, open, node);
  std::optional<std::string> target = first_jump_target(s.children);
  if (!target) {
    // Without a target, the GoSub ends the flow here.
    builder.graph.complete = false;
    return {};
  }
  // The statements after the GoSub hang from its continuation, which only
  // the Return edges of the unfolding reach.
  const uint64_t resume = add_flow_node(builder, "gosub_resume", "GoSub continuation", s.span);
  builder.pending_gosubs.push_back(PendingGoSub{std::move(*target), node, resume});
  return {resume};
}

OpenNodes return_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const uint64_t node = add_flow_node(builder, "gosub_return", text_or(s, s.kind), s.span);
  connect(builder, open, node);
  // Reached only through the edges that error handling adds (Resume Next
  // after a failing Return); the Return's own successors come later.
  const uint64_t next = add_flow_node(builder, "gosub_return_next",
                                      "statement after Return when error handling resumes next",
                                      s.span);
  return {next};
}

OpenNodes on_jump_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const uint64_t jump = add_flow_node(builder, s.kind, text_or(s, ""), s.span);
  connect(builder, open, jump);
  std::vector<std::string> targets = jump_target_texts(s.children);
  const size_t target_count = targets.size();
  // The selector's value is not known, so every target stays possible.
  builder.graph.complete = false;
  const bool gosub = s.kind == StatementKind::kOnGoSub;
  // On GoSub continues at a gosub_resume node and On GoTo at a fallthrough node. Either one is the
  // statement's only open end.
  const uint64_t continuation =
      add_flow_node(builder, gosub ? "gosub_resume" : "on_jump_fallthrough",
                    fill_flow_template("{} continuation", {s.kind}), s.span);
  const std::string selector(text_or(s, ""));
  // Traced for On n GoTo A, B, C: the fallthrough edge reads "Integer(n) = 0 or Integer(n) > 3".
  // The target edges are left to the pending record.
  add_edge(builder, jump, continuation,
           fill_flow_template("Integer({}) = 0 or Integer({0}) > {}",
                              {selector, std::to_string(target_count)}));
  builder.pending_on_jumps.push_back(
      PendingOnJump{s.kind, selector, std::move(targets), jump, continuation});
  return {continuation};
}

// The innermost loop that an Exit of this family leaves.
std::optional<uint64_t> innermost_loop_exit(const FlowBuilder& builder, LoopFamily family) {
  // The stack is searched from the top, so the innermost enclosing loop of the family wins.
  for (auto it = builder.loop_exit_stack.rbegin(); it != builder.loop_exit_stack.rend(); ++it) {
    if (it->family == family) return it->node;
  }
  return std::nullopt;
}

OpenNodes exit_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const uint64_t node = add_flow_node(builder, "termination", text_or(s, s.kind), s.span);
  connect(builder, open, node);
  const std::string t = ascii_lowercase(text_or(s, ""));
  const std::string_view text = t;
  // Matching is on the start of the lowercased text, so any capitalisation works. These forms go
  // straight to the graph exit.
  if (s.kind == StatementKind::kEndStatement || text.starts_with("exit sub") ||
      text.starts_with("exit function") || text.starts_with("exit property")) {
    add_edge(builder, node, builder.graph.exit);
    return {};
  }
  std::optional<uint64_t> loop_exit;
  // An Exit For with no For on the stack gets nullopt and falls to the incomplete case below.
  if (text.starts_with("exit for")) {
    loop_exit = innermost_loop_exit(builder, LoopFamily::For);
  } else if (text.starts_with("exit do")) {
    loop_exit = innermost_loop_exit(builder, LoopFamily::Do);
  }
  // Exit Select, an Exit outside its kind of loop and any other Exit lead
  // nowhere the graph knows.
  if (loop_exit) {
    add_edge(builder, node, *loop_exit);
  } else {
    builder.graph.complete = false;
  }
  return {};
}

OpenNodes statement_flow(FlowBuilder& builder, const Statement& s, OpenNodes open) {
  const std::string_view kind = s.kind;
  // Dispatch is by kind: the literal "single_line_if" is walked as an If, and anything unlisted as
  // a plain statement.
  if (kind == StatementKind::kIf || kind == "single_line_if") return if_flow(builder, s, std::move(open));
  if (kind == StatementKind::kSelectCase) return select_case_flow(builder, s, std::move(open));
  if (kind == StatementKind::kWith) return with_flow(builder, s, std::move(open));
  if (kind == StatementKind::kLabel) return label_flow(builder, s, std::move(open));
  if (kind == StatementKind::kCase || kind == StatementKind::kThenBranch ||
      kind == StatementKind::kElseBranch || kind == StatementKind::kElseIfBranch) {
    // A branch met outside its block is walked as the statements it holds.
    return add_statement_flow(builder, s.children, std::move(open));
  }
  if (kind == StatementKind::kFor) return for_flow(builder, s, std::move(open));
  if (kind == StatementKind::kForEach || kind == StatementKind::kWhile ||
      kind == StatementKind::kDoPre) {
    return leading_test_loop_flow(builder, s, std::move(open));
  }
  if (kind == StatementKind::kDo) return do_loop_flow(builder, s, std::move(open));
  if (kind == StatementKind::kGoTo) return goto_flow(builder, s, std::move(open));
  if (kind == StatementKind::kGoSub) return gosub_flow(builder, s, std::move(open));
  if (kind == StatementKind::kGoSubReturn) return return_flow(builder, s, std::move(open));
  if (kind == StatementKind::kOnGoTo || kind == StatementKind::kOnGoSub) {
    return on_jump_flow(builder, s, std::move(open));
  }
  if (kind == StatementKind::kExit || kind == StatementKind::kEndStatement) {
    return exit_flow(builder, s, std::move(open));
  }
  return plain_statement_flow(builder, s, std::move(open));
}

}  // namespace

// {} takes the argument after the last one used, and {d} takes the argument at a single digit d,
// after which {} goes on from d + 1. Traced: "({}) >= ({}) And ({0}) <= ({2})" with s, a, b gives
// "(s) >= (a) And (s) <= (b)". Any other brace is copied as is, and an index past the arguments
// throws logic_error.
std::string fill_flow_template(std::string_view text,
                               std::initializer_list<std::string_view> arguments) {
  std::string out;
  out.reserve(text.size() + 16 * arguments.size());
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t index = 0;
    size_t length = 0;
    if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
      index = next;
      length = 2;
    } else if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '0' &&
               text[i + 1] <= '9' && text[i + 2] == '}') {
      index = static_cast<size_t>(text[i + 1] - '0');
      length = 3;
    } else {
      out += text[i];
      continue;
    }
    if (index >= arguments.size()) {
      throw std::logic_error("flow template placeholder without an argument");
    }
    out += arguments.begin()[index];
    next = index + 1;
    i += length - 1;
  }
  return out;
}

uint64_t add_flow_node(FlowBuilder& builder, KindText kind, std::string_view label,
                       const SourceSpan& span) {
  std::vector<FlowNode>& nodes = builder.graph.nodes;
  // A node's id is its index in the node list, which is what edges refer to.
  const uint64_t id = nodes.size();
  nodes.push_back(FlowNode{kind, std::string(label), id, span});
  return id;
}

OpenNodes add_statement_flow(FlowBuilder& builder, const std::vector<Statement>& statements,
                             OpenNodes open_nodes) {
  for (const Statement& statement : statements) {
    // Each statement's ends become the next one's predecessors. After a GoTo the list is empty, so
    // the next statement gets none.
    open_nodes = statement_flow(builder, statement, std::move(open_nodes));
  }
  return open_nodes;
}

// Traced with selector x: Is > 3 gives "(x) > (3)", a value 2 gives "(x) = (2)", and 1 To 5 gives
// "(x) >= (1) And (x) <= (5)". An absent part prints as "?".
std::string case_test_predicate(std::string_view selector, const CaseClause& clause) {
  auto text = [](const std::optional<std::string>& t) -> std::string_view {
    return t ? std::string_view(*t) : "?";
  };
  if (clause.kind == CaseClauseKind::kComparison) {
    return fill_flow_template("({}) {} ({})", {selector, text(clause.comparison_operator),
                                               text(clause.expression)});
  }
  if (clause.kind == CaseClauseKind::kValue) {
    return fill_flow_template("({}) = ({})", {selector, text(clause.expression)});
  }
  if (clause.kind == CaseClauseKind::kRange) {
    return fill_flow_template("({}) >= ({}) And ({0}) <= ({2})",
                              {selector, text(clause.start_value), text(clause.end_value)});
  }
  return fill_flow_template("unresolved Case range test for ({}): {}",
                            {selector, text(clause.expression)});
}

// The same clauses read as "Is > 3", "2" and "1 To 5". An unresolved clause shows its text, or
// "unresolved" without one.
std::string case_clause_label(const CaseClause& clause) {
  auto text = [](const std::optional<std::string>& t, std::string_view absent) {
    return t ? std::string_view(*t) : absent;
  };
  if (clause.kind == CaseClauseKind::kComparison) {
    return fill_flow_template("Is {} {}", {text(clause.comparison_operator, "?"),
                                           text(clause.expression, "?")});
  }
  if (clause.kind == CaseClauseKind::kValue) return std::string(text(clause.expression, "?"));
  if (clause.kind == CaseClauseKind::kRange) {
    return fill_flow_template("{} To {}",
                              {text(clause.start_value, "?"), text(clause.end_value, "?")});
  }
  return std::string(text(clause.expression, "unresolved"));
}

std::optional<std::string_view> strip_leading_keyword(std::string_view text,
                                                      std::string_view keyword) {
  text = trim_start_unicode_space(text);
  // The text must be longer than the keyword and must start with it, ignoring ASCII case.
  if (text.size() <= keyword.size() || !starts_with_ascii_ci(text, keyword)) return std::nullopt;
  size_t length = 1;
  // The character after the keyword must be whitespace, decoded from UTF-8: "Until x" passes,
  // while "Untilx" and a bare "Until" do not.
  if (!is_unicode_whitespace(decode_utf8_at(text, keyword.size(), &length))) return std::nullopt;
  return trim_start_unicode_space(text.substr(keyword.size()));
}

// Do reads its post condition, a leading-test Do first drops its Do word, and While uses its text
// as it is. An Until or While word then decides is_until. Traced: "Do Until x > 3" gives {true, "x
// > 3"}, and a test with neither word gives nullopt.
std::optional<LoopCondition> loop_condition(const Statement& statement) {
  std::optional<std::string_view> test;
  if (statement.kind == StatementKind::kDo) {
    const Boxed<std::string>& condition = statement.loop_parts().post_condition;
    if (condition) test = *condition;
  } else if (statement.kind == StatementKind::kDoPre) {
    if (statement.expression) test = strip_leading_keyword(*statement.expression, "Do");
  } else if (statement.kind == StatementKind::kWhile) {
    if (statement.expression) test = *statement.expression;
  }
  if (!test) return std::nullopt;
  if (std::optional<std::string_view> rest = strip_leading_keyword(*test, "Until")) {
    return LoopCondition{true, std::string(*rest)};
  }
  if (std::optional<std::string_view> rest = strip_leading_keyword(*test, "While")) {
    return LoopCondition{false, std::string(*rest)};
  }
  return std::nullopt;
}

std::optional<std::string> first_jump_target(const std::vector<Statement>& children) {
  for (const Statement& child : children) {
    if (child.kind != StatementKind::kJumpTarget) continue;
    // Only the first jump target is looked at: one without text yields nullopt even if later
    // targets have text.
    if (!child.expression) return std::nullopt;
    return std::string(without_trailing_colons(*child.expression));
  }
  return std::nullopt;
}

std::vector<std::string> jump_target_texts(const std::vector<Statement>& children) {
  std::vector<std::string> targets;
  for (const Statement& child : children) {
    // Targets without text are skipped, not kept as empty strings.
    if (child.kind == StatementKind::kJumpTarget && child.expression) {
      targets.emplace_back(without_trailing_colons(*child.expression));
    }
  }
  return targets;
}

// Words are runs split by Unicode whitespace, counted from 1: nth_word("On Error GoTo Fin", 4) is
// "Fin". An n of 0, or one past the last word, gives an empty view.
std::string_view nth_word(std::string_view text, size_t n) {
  size_t word = 0;
  size_t position = 0;
  while (position < text.size()) {
    size_t length = 1;
    const bool space = is_unicode_whitespace(decode_utf8_at(text, position, &length));
    if (space) {
      position += length;
      continue;
    }
    const size_t start = position;
    while (position < text.size()) {
      if (is_unicode_whitespace(decode_utf8_at(text, position, &length))) break;
      position += length;
    }
    if (++word == n) return text.substr(start, position - start);
  }
  return {};
}

// Removes every trailing colon: "Fin::" gives "Fin" and "::" gives an empty view.
std::string_view without_trailing_colons(std::string_view text) {
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  return text;
}
