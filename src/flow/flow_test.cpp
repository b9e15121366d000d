/*
 * Checks the flow-graph builder in two ways. Most checks parse VBA lines into a procedure graph
 * through the test_flow helpers and compare its nodes and edges as text. Others build statements
 * by hand and drive add_statement_flow on a FlowBuilder, for shapes the parser does not produce.
 * The graph's `complete` flag is expected to be false wherever a jump is unresolved, a statement
 * such as Stop is not modelled, some node has no way in, or a limit cut the build short. GoSub
 * checks cover unfolding per stack of pending returns, the per-procedure caps, and the
 * GoSubExpansionBudget that procedures share.
 */
#include "flow/flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parser_module.h"
#include "testing/test_flow.h"

namespace {

using namespace test_flow;

// A statement built by hand, for shapes the parser does not make.
Statement statement(std::string_view kind, std::optional<std::string> text = std::nullopt) {
  Statement s;
  s.kind = kind;
  // A nullopt text leaves the statement without an expression, which is how the hand-built cases
  // model a missing condition or target.
  s.expression = std::move(text);
  return s;
}

// One statement list, the statements moved in.
template <class... S>
std::vector<Statement> list_of(S&&... statements) {
  // The fold pushes the arguments in the order given and moves each one, even one passed as an
  // lvalue, so the caller's statements are left moved-from.
  std::vector<Statement> list;
  (list.push_back(std::move(statements)), ...);
  return list;
}

TEST(FlowTemplate, PlaceholdersTakeArgumentsInTurnOrByPosition) {
  // A bare {} takes the next argument in turn and {0} takes one by index without moving that
  // counter: {} gives k, {0} gives k again, and the last {} gives the second argument, 3.
  EXPECT_EQ(fill_flow_template("Integer({}) = 0 or Integer({0}) > {}", {"k", "3"}),
            "Integer(k) = 0 or Integer(k) > 3");
  // Traced: ({}) gives x, ({}) gives 1, ({0}) gives x, and ({2}) gives 5, so an indexed
  // placeholder may reach past the arguments used in turn.
  EXPECT_EQ(fill_flow_template("({}) >= ({}) And ({0}) <= ({2})", {"x", "1", "5"}),
            "(x) >= (1) And (x) <= (5)");
  // An argument that itself holds braces is copied, not filled again.
  EXPECT_EQ(fill_flow_template("GoSub enters {}", {"{}"}), "GoSub enters {}");
  // Braces holding a space or a non-digit are not placeholders, so they are copied even with no
  // arguments.
  EXPECT_EQ(fill_flow_template("{ }{x}", {}), "{ }{x}");
  // Two in-turn placeholders but only one argument make the fill throw rather than leave a hole.
  EXPECT_THROW(fill_flow_template("{} and {}", {"a"}), std::logic_error);
}

TEST(FlowNodes, EqualNodesStayDistinct) {
  FlowBuilder builder;
  const SourceSpan span{4, 9, 2, 1};
  // Ids are handed out in insertion order from 0, and an identical kind, label and span is not
  // merged into the earlier node.
  EXPECT_EQ(add_flow_node(builder, "assignment", "x = 1", span), 0u);
  EXPECT_EQ(add_flow_node(builder, "assignment", "x = 1", span), 1u);
  EXPECT_EQ(builder.graph.nodes[1].span.start, 4u);
}

TEST(FlowStatements, EmptyListsHandBackTheirOpenNodes) {
  FlowBuilder builder;
  // An empty list passes its open nodes through unchanged, duplicates included, and adds nothing
  // to the graph.
  EXPECT_EQ(add_statement_flow(builder, {}, {3, 3, 1}), (OpenNodes{3, 3, 1}));
  EXPECT_TRUE(add_statement_flow(builder, {}, {}).empty());
  // With no lines the graph holds only entry 0 and exit 1, joined directly, and counts as
  // complete.
  const FlowGraph empty = graph_of({});
  EXPECT_EQ(edges(empty), Lines{"0>1"});
  EXPECT_TRUE(empty.complete);
}

TEST(FlowBranches, IfElseIfElseAndTheImplicitElse) {
  const FlowGraph g = graph_of({"If a Then", "x = 1", "ElseIf b Then", "y = 2", "Else", "z = 3",
                                "End If", "If c Then x = 1"});
  // An ElseIf's branch node is labelled with its own condition, while the first branch is labelled
  // then_branch. The one-line If without Else gets an implicit_else node to carry its False edge.
  EXPECT_EQ(nodes(g), (Lines{"0 entry 'entry'", "1 exit 'exit'", "2 decision 'a'",
                             "3 branch 'then_branch'", "4 assignment 'x = 1'", "5 decision 'b'",
                             "6 branch 'b'", "7 assignment 'y = 2'", "8 branch 'Else'",
                             "9 assignment 'z = 3'", "10 decision 'c'", "11 branch 'then_branch'",
                             "12 assignment 'x = 1'", "13 implicit_else 'all conditions false'"}));
  // Each False edge leads to the next decision in the chain. The ends of all three branches (4, 7,
  // 9) meet at the next If's decision 10, and both of its outcomes reach the exit.
  EXPECT_EQ(edges(g), (Lines{"0>2", "2>3 (a) = True", "3>4", "2>5 (a) = False", "5>6 (b) = True",
                             "6>7", "5>8 (b) = False", "8>9", "4>10", "7>10", "9>10",
                             "10>11 (c) = True", "11>12", "10>13 (c) = False", "12>1", "13>1"}));
  EXPECT_TRUE(g.complete);
}

TEST(FlowBranches, IfWithOnlyAnElseHasNoImplicitElse) {
  // A single-line If whose only child is an else branch, a shape the parser does not produce.
  Statement s = statement("single_line_if", "c");
  s.children.push_back(statement("else_branch"));
  FlowBuilder builder;
  add_flow_node(builder, "entry", "entry", {});
  // Only the entry is added by hand and no exit, so the decision becomes node 1 and the else
  // branch node 2.
  const OpenNodes open = add_statement_flow(builder, list_of(std::move(s)), {0});
  // With no Then branch there is no True edge and no implicit_else; the else branch is the only
  // open node handed back.
  EXPECT_EQ(open, (OpenNodes{2}));
  EXPECT_EQ(edges(builder.graph), (Lines{"0>1", "1>2 (c) = False"}));
  EXPECT_TRUE(builder.graph.complete);

  // An If that lost its branches leads nowhere.
  EXPECT_TRUE(add_statement_flow(builder, list_of(statement("if")), {0}).empty());
  // An If with no expression and no children still gets a decision node, labelled condition;
  // nothing leaves it, and the graph is marked incomplete.
  EXPECT_EQ(builder.graph.nodes.back().label, "condition");
  EXPECT_FALSE(builder.graph.complete);
}

TEST(FlowBlocks, BlocksNestedToTheParsersLimit) {
  // The walk recurses once per nesting level; the parser stops at 512.
  std::string text = "Sub P()\n";
  // Even i opens a For and odd i an If; the closing loop runs i backwards so each Next or End If
  // matches its opener.
  for (int i = 0; i < 520; ++i) text += i % 2 ? "If a Then\n" : "For i = 1 To 2\n";
  text += "x = 1\n";
  for (int i = 519; i >= 0; --i) text += i % 2 ? "End If\n" : "Next\n";
  text += "End Sub\n";
  // The last argument is the nesting limit named in the comment above.
  Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  GoSubExpansionBudget budget;
  const FlowGraph g = build_flow_graph("M", module.procedures.at(0), budget);
  // Only checks that the build returns a large graph and does not fail on deep nesting.
  EXPECT_GT(g.nodes.size(), 1000u);
}

TEST(FlowBlocks, LabelsWithAndPlainStatements) {
  // End With makes no node; With itself is a plain node that passes control on.
  const FlowGraph g = graph_of({"With ws", "End With", "Again:", "x = 1", "Again:", "GoTo again",
                                "Stop"});
  // Labels keep their source spelling, and GoTo again reaches Again, so label lookup ignores case.
  EXPECT_EQ(nodes(g), (Lines{"0 entry 'entry'", "1 exit 'exit'", "2 with 'With ws'",
                             "3 label 'Again'", "4 assignment 'x = 1'", "5 label 'Again'",
                             "6 goto 'GoTo again'", "7 stop 'Stop'"}));
  // The later of two equal labels is the one jumps reach; the statement
  // after a GoTo has no way in, and Stop falls through.
  EXPECT_EQ(edges(g), (Lines{"0>2", "2>3", "3>4", "4>5", "5>6", "7>1", "6>5"}));
  EXPECT_FALSE(g.complete);  // Stop is not modelled
}

TEST(FlowSelectCase, TestChainMatchesAndMisses) {
  const FlowGraph g = graph_of({"Select Case x", "Case 1 To 5", "a = 1", "Case Is > 3, 7",
                                "b = 1", "Case Else", "c = 1", "End Select"});
  // A clause with a comma list, such as Is > 3, 7, gets one case_test node per item and a single
  // body node that every matching test reaches.
  EXPECT_EQ(nodes(g), (Lines{"0 entry 'entry'", "1 exit 'exit'", "2 select_expression 'x'",
                             "3 case_test 'Case test: 1 To 5'", "4 case 'Case body: 1 To 5'",
                             "5 assignment 'a = 1'", "6 case_test 'Case test: Is > 3'",
                             "7 case_test 'Case test: 7'", "8 case 'Case body: Is > 3, 7'",
                             "9 assignment 'b = 1'", "10 case 'Case body: Else'",
                             "11 assignment 'c = 1'"}));
  // Body edges are added while the blocks are built, before the test chain. A miss on the last
  // test of a clause leads to the next clause's first test, or to the Case Else body.
  EXPECT_EQ(edges(g),
            (Lines{"0>2", "4>5", "8>9", "10>11", "2>3",
                   "3>4 Select Case (x) matches Case 1 To 5 [predicate: (x) >= (1) And (x) <= (5)]",
                   "3>6 Select Case (x) does not match Case 1 To 5 [predicate: NOT ((x) >= (1) "
                   "And (x) <= (5))]",
                   "6>8 Select Case (x) matches Case Is > 3 [predicate: (x) > (3)]",
                   "6>7 Select Case (x) does not match Case Is > 3 [predicate: NOT ((x) > (3))]",
                   "7>8 Select Case (x) matches Case 7 [predicate: (x) = (7)]",
                   "7>10 Select Case (x) does not match Case 7 [predicate: NOT ((x) = (7))]",
                   "5>1", "9>1", "11>1"}));
  // The case body node carries zero for its line and end span fields.
  EXPECT_EQ(g.nodes[4].span.line, 0u);
  EXPECT_EQ(g.nodes[4].span.end, 0u);
  EXPECT_TRUE(g.complete);
}

TEST(FlowSelectCase, NullSelectorsMissingElseAndMisplacedElse) {
  // A Null selector matches nothing: only the miss chain, ending in the
  // node that is also an exit of the block.
  const FlowGraph null_selector =
      graph_of({"Select Case (Null)", "Case 1", "x = 1", "End Select"});
  // Without a match edge the body at 4 has no way in, yet it is still built and still leads to the
  // exit.
  EXPECT_EQ(edges(null_selector),
            (Lines{"0>2", "4>5", "2>3",
                   "3>6 Select Case ((Null)) does not match Case 1 [predicate: NOT (((Null)) = (1))]",
                   "5>1", "6>1"}));
  // The miss chain ends in node 6, and the block's exit edges then reach the exit from there.
  EXPECT_EQ(null_selector.nodes[6].kind, "no_case_match");
  EXPECT_TRUE(null_selector.complete);

  // A leading Case Else is entered from the selector; blocks after it have
  // no way in.
  const FlowGraph leading_else =
      graph_of({"Select Case x", "case else", "Case 2", "End Select"});
  // The clause text keeps its source case, here else.
  EXPECT_EQ(nodes(leading_else)[3], "3 case 'Case body: else'");
  // The leading Case Else is the selector's only successor; the following Case 2 is never tested,
  // so the graph is incomplete.
  EXPECT_EQ(edges_from(leading_else, 2), (Lines{"2>3 no previous Case clause matched"}));
  EXPECT_FALSE(leading_else.complete);

  const FlowGraph no_cases = graph_of({"Select Case x", "End Select"});
  // A Select with no clauses goes straight to a no-match node, and then to the exit.
  EXPECT_EQ(edges(no_cases), (Lines{"0>2", "2>3 Select Case has no Case clauses", "3>1"}));
  EXPECT_EQ(no_cases.nodes[3].label, "no Case matched");
}

TEST(FlowSelectCase, ClauseTextsAndPredicates) {
  struct Case {
    const char* kind;
    std::optional<std::string> expression, start, end, op;
    const char* label;
    const char* predicate;
  };
  // A missing part prints as ?, and a missing comparison operator does too. An unresolved clause
  // is labelled by its expression, or by the word unresolved when it has none.
  const Case cases[] = {
      {"comparison", "3", {}, {}, ">", "Is > 3", "(x) > (3)"},
      {"comparison", {}, {}, {}, {}, "Is ? ?", "(x) ? (?)"},
      {"value", "7", {}, {}, {}, "7", "(x) = (7)"},
      {"value", {}, {}, {}, {}, "?", "(x) = (?)"},
      {"range", {}, "1", "5", {}, "1 To 5", "(x) >= (1) And (x) <= (5)"},
      {"range", {}, {}, "5", {}, "? To 5", "(x) >= (?) And (x) <= (5)"},
      {"unresolved", "e", {}, {}, {}, "e", "unresolved Case range test for (x): e"},
      {"unresolved", {}, {}, {}, {}, "unresolved", "unresolved Case range test for (x): ?"},
  };
  for (const Case& c : cases) {
    CaseClause clause;
    clause.kind = c.kind;
    clause.expression = c.expression;
    clause.start_value = c.start;
    clause.end_value = c.end;
    clause.comparison_operator = c.op;
    EXPECT_EQ(case_clause_label(clause), c.label) << c.label;
    // The selector and every value are wrapped in parentheses in the predicate.
    EXPECT_EQ(case_test_predicate("x", clause), c.predicate) << c.label;
  }
}

TEST(FlowLoops, ConditionTextsOfEveryLoopKind) {
  const FlowGraph g = graph_of({"For i = 10 To 1 Step -1", "Next", "Do Until done", "Loop",
                                "Do", "Loop While x < 5", "While x > 0", "Wend",
                                "For Each c In xs", "Next", "Do", "Loop"});
  // The bounds test covers both step signs: a step of at least 0 needs start <= end, a negative
  // step needs start >= end. Here the step is -1 with start 10 and end 1.
  const std::string bounds =
      "(((- 1) >= 0 And (10) <= (1)) Or ((- 1) < 0 And (10) >= (1)))";
  // The For gets a bounds decision, node 2, that either enters the body or skips past the loop to
  // node 5.
  EXPECT_EQ(edges_from(g, 2),
            (Lines{"2>4 For initial bounds enter body [predicate: " + bounds + " = True]",
                   "2>5 For initial bounds skip body [predicate: " + bounds + " = False]"}));
  EXPECT_EQ(edges_from(g, 3),
            (Lines{"3>4 continue condition holds", "3>5 continue condition is false"}));
  EXPECT_EQ(edges_from(g, 4), Lines{"4>3 next iteration"});
  EXPECT_EQ(g.nodes[6].label, "Do Until done");
  // For Until, a False condition enters the body at 7 and a True one leaves for 8.
  EXPECT_EQ(edges_from(g, 6), (Lines{"6>7 condition false [predicate: (done) = False]",
                                     "6>8 condition true [predicate: (done) = True]"}));
  EXPECT_EQ(g.nodes[9].label, "Do body");
  EXPECT_EQ(g.nodes[10].label, "While x < 5");
  EXPECT_EQ(edges_from(g, 9), Lines{"9>10"});
  // Do...Loop While puts the body node 9 first and the condition node 10 after it; a True
  // condition leads back to the body.
  EXPECT_EQ(edges_from(g, 10), (Lines{"10>9 condition true [predicate: (x < 5) = True]",
                                      "10>11 condition false [predicate: (x < 5) = False]"}));
  EXPECT_EQ(edges_from(g, 12),
            (Lines{"12>13 continue condition holds [predicate: (x > 0) = True]",
                   "12>14 continue condition is false [predicate: (x > 0) = False]"}));
  // For Each tests have no predicate, since there is no condition text to evaluate.
  EXPECT_EQ(edges_from(g, 15),
            (Lines{"15>16 continue condition holds", "15>17 continue condition is false"}));
  // A bare Do...Loop is left only through Exit Do.
  EXPECT_EQ(g.nodes[19].label, "Loop");
  // With no condition the Loop node only returns to the body. The node after it, 20, has no way
  // in, yet the graph is still complete.
  EXPECT_EQ(edges_from(g, 19), Lines{"19>18 next iteration"});
  for (const FlowEdge& e : g.edges) EXPECT_NE(e.to, 20u);
  EXPECT_TRUE(g.complete);
}

TEST(FlowLoops, ForWithoutBoundsAndLoopWordsWithoutKeyword) {
  // A For with a start bound but no end, so no bounds decision is built.
  Statement for_loop = statement("for");
  for_loop.loop_parts_to_fill().loop_start = "1";
  Statement do_loop = statement("do");
  do_loop.loop_parts_to_fill().post_condition = "x";
  FlowBuilder builder;
  // Passing no open nodes leaves the first node built, id 0, with no way in.
  add_statement_flow(builder, list_of(std::move(for_loop), std::move(do_loop)), {});
  // The Do's post-condition x has no While or Until word, so its edges carry no predicate, yet a
  // True result still repeats the loop.
  EXPECT_EQ(edges(builder.graph),
            (Lines{"0>2 continue condition holds", "0>3 continue condition is false",
                   "1>2 continue condition holds", "1>3 continue condition is false",
                   "2>1 next iteration", "3>4", "4>5", "5>4 condition true",
                   "5>6 condition false"}));
}

TEST(FlowLoops, LoopConditionKeywords) {
  struct Case {
    const char* kind;
    std::optional<std::string> text, second;
    std::optional<std::pair<bool, std::string>> expected;
  };
  // A do statement is read only from its post-condition text, so a Do While held in its own text
  // gives nothing. The keyword must be a whole word; tabs and the no-break space count as white
  // space, and trailing text is kept.
  const Case cases[] = {
      {"do", {}, "Until x > 3", std::pair{true, std::string("x > 3")}},
      {"do", {}, "while  y", std::pair{false, std::string("y")}},
      {"do", {}, "x", {}},
      {"do", "Do While x", {}, {}},
      {"do_pre", "Do Until done", {}, std::pair{true, std::string("done")}},
      {"do_pre", "Do\tWhile\xC2\xA0" "a ", {}, std::pair{false, std::string("a ")}},
      {"do_pre", "Dox While a", {}, {}},
      {"while", "While x > 0", {}, std::pair{false, std::string("x > 0")}},
      {"while", "While", {}, {}},
      {"while", "Whilex", {}, {}},
      {"for_each", "For Each c In xs", {}, {}},
  };
  for (const Case& c : cases) {
    Statement s = statement(c.kind, c.text);
    s.loop_parts_to_fill().post_condition = c.second;
    std::optional<LoopCondition> got = loop_condition(s);
    // A mismatch between having a condition and expecting one stops this case, before the
    // condition or is_until is read.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.kind << c.text.value_or("");
    if (got) {
      EXPECT_EQ(got->is_until, c.expected->first);
      EXPECT_EQ(got->condition, c.expected->second);
    }
  }
}

TEST(FlowExits, ExitLeavesTheInnermostLoopOfItsOwnKind) {
  // Exit For inside a Do inside a For leaves the For; Exit Do inside a For
  // inside a Do leaves the Do.
  const FlowGraph exit_for = graph_of({"For i = 1 To 3", "Do", "Exit For", "Loop", "Next i"});
  EXPECT_EQ(exit_for.nodes[9].label, "Exit For");
  // Node 5 is the point after the outer For, so the Exit For skips the Do between them.
  EXPECT_EQ(edges_from(exit_for, 9), Lines{"9>5"});
  EXPECT_TRUE(exit_for.complete);

  const FlowGraph exit_do =
      graph_of({"Do While a", "For Each c In xs", "While b", "Exit Do", "Wend", "Next", "Loop"});
  EXPECT_EQ(exit_do.nodes[11].label, "Exit Do");
  // Node 4 is the point after the outer Do, crossing both the While and the For Each.
  EXPECT_EQ(edges_from(exit_do, 11), Lines{"11>4"});
  EXPECT_TRUE(exit_do.complete);

  // No loop of its kind: no edge, and the graph is not exact.
  for (const char* statement : {"Exit For", "Exit Do", "Exit Select", "Exit Foo"}) {
    const FlowGraph g = graph_of({"While b", statement, "Wend"});
    // Node 5 is the Exit statement; Exit Select and unknown Exit words also get no edge.
    EXPECT_TRUE(edges_from(g, 5).empty()) << statement;
    EXPECT_FALSE(g.complete) << statement;
  }

  const FlowGraph exit_sub = graph_of({"With w", "Select Case x", "Case 1", "Exit Sub",
                                       "End Select", "End With", "y = 1", "End"});
  EXPECT_EQ(exit_sub.nodes[6].label, "Exit Sub");
  // Exit Sub leads to the exit from inside both With and Select Case, and End does the same.
  EXPECT_EQ(edges_from(exit_sub, 6), Lines{"6>1"});
  EXPECT_EQ(exit_sub.nodes[9].label, "End");
  EXPECT_EQ(edges_from(exit_sub, 9), Lines{"9>1"});
}

TEST(FlowJumps, TargetsAndTheirTexts) {
  std::vector<Statement> children = list_of(
      statement("jump_target", "Fin::"), statement("jump_target"), statement("jump_target", " 10"));
  // Trailing colons are dropped from a target: Fin:: becomes Fin.
  EXPECT_EQ(first_jump_target(children), "Fin");
  // The list skips children with no text and keeps the others verbatim, leading space included.
  EXPECT_EQ(jump_target_texts(children), (Lines{"Fin", " 10"}));
  children[0].expression.reset();
  // The answer is empty once the first child has no text, though the third child still has one.
  EXPECT_EQ(first_jump_target(children), std::nullopt);

  // Without a target child the GoTo's second word is its target.
  FlowBuilder builder;
  add_statement_flow(builder, list_of(statement("goto", "GoTo  Fin:")), {});
  // The colon is dropped from the second word, and the jump waits in pending_gotos until labels
  // are resolved.
  EXPECT_EQ(builder.pending_gotos.at(0).target, "Fin");

  // The keyword match ignores case and counts the ideographic space as white space.
  EXPECT_EQ(strip_leading_keyword("  Until\u3000x", "until"), "x");
  // A keyword with nothing after it gives no remainder.
  EXPECT_EQ(strip_leading_keyword("Until", "Until"), std::nullopt);
}

TEST(FlowJumps, GoToResolvesThroughLabelKeys) {
  const FlowGraph g = graph_of({"GoTo 100", "x = 1", "00100:", "GoTo Later"});
  EXPECT_EQ(nodes(g)[4], "4 label '00100'");
  // GoTo 100 reaches the label 00100, so numeric labels match without regard to leading zeros. The
  // x = 1 node after the GoTo has no way in.
  EXPECT_EQ(edges(g), (Lines{"0>2", "3>4", "4>5", "2>4"}));
  // GoTo Later has no label to reach, so it gets no edge and the graph is incomplete.
  EXPECT_TRUE(edges_from(g, 5).empty());
  EXPECT_FALSE(g.complete);

  // A label too long to be kept inside its string object, nested in loops.
  const FlowGraph nested = graph_of({"For Each s In xs", "If s Then GoTo NextSlideSelected",
                                     "y = 1", "NextSlideSelected:", "Next s"});
  EXPECT_EQ(nodes(nested)[10], "10 label 'NextSlideSelected'");
  // The If's GoTo, node 7, reaches the label inside the For Each body directly.
  EXPECT_EQ(edges_from(nested, 7), Lines{"7>10"});
  EXPECT_TRUE(nested.complete);
}

TEST(FlowJumps, OnGoToWithUnresolvedTargets) {
  const FlowGraph g = graph_of({"On k GoTo 10, 20, 30"});
  EXPECT_EQ(nodes(g), (Lines{"0 entry 'entry'", "1 exit 'exit'", "2 on_goto 'k'",
                             "3 on_jump_fallthrough 'on_goto continuation'"}));
  EXPECT_EQ(edges(g),
            (Lines{"0>2", "2>3 Integer(k) = 0 or Integer(k) > 3", "3>1",
                   "2>1 Integer(k) = 1 selects destination 10; target unresolved",
                   "2>1 Integer(k) = 2 selects destination 20; target unresolved",
                   "2>1 Integer(k) = 3 selects destination 30; target unresolved"}));
  EXPECT_FALSE(g.complete);
}

TEST(FlowGoSub, ReturnsLeadBackToTheGoSubTaken) {
  const FlowGraph g = graph_of({"GoSub L", "Exit Sub", "L:", "x = 1", "Return"});
  EXPECT_EQ(nodes(g), (Lines{"0 entry 'entry'", "1 exit 'exit'", "2 gosub 'GoSub L'",
                             "3 label 'L'", "4 assignment 'x = 1'", "5 gosub_return 'Return'",
                             "6 gosub_resume 'GoSub continuation'", "7 termination 'Exit Sub'"}));
  // The GoSub is unfolded: the subroutine's nodes are built for this call, and Return leads to a
  // continuation node rather than back to the label.
  EXPECT_EQ(edges(g), (Lines{"0>2", "2>3 GoSub enters L", "3>4", "4>5",
                             "5>6 Return resumes the most recent GoSub", "6>7", "7>1"}));
  EXPECT_EQ(g.nodes[6].span.line, 2u);
  EXPECT_TRUE(g.complete);
}

TEST(FlowGoSub, FallingIntoTheSubroutineReturnsWithoutAGoSub) {
  const FlowGraph g = graph_of({"GoSub L", "L:", "Return"});
  // The label is met twice: after the GoSub, and again by falling through
  // once the Return has resumed, with nothing pending.
  EXPECT_EQ(nodes(g), (Lines{"0 entry 'entry'", "1 exit 'exit'", "2 gosub 'GoSub L'",
                             "3 label 'L'", "4 gosub_return 'Return'",
                             "5 gosub_resume 'GoSub continuation'", "6 label 'L'",
                             "7 gosub_return 'Return'"}));
  // The second Return, reached with nothing pending, goes to the exit with the error text and
  // makes the graph incomplete.
  EXPECT_EQ(edges_from(g, 7), Lines{"7>1 Return without an active GoSub may raise error 3"});
  EXPECT_FALSE(g.complete);
}

TEST(FlowGoSub, ReturnWithoutAnyGoSub) {
  const FlowGraph reached = graph_of({"x = 1", "Return"});
  EXPECT_EQ(edges(reached),
            (Lines{"0>2", "2>3", "4>1", "3>1 Return without an active GoSub may raise error 3"}));
  EXPECT_EQ(reached.nodes[4].kind, "gosub_return_next");
  EXPECT_FALSE(reached.complete);

  const FlowGraph unreachable = graph_of({"Exit Sub", "Return"});
  // An unreachable Return adds no error edge, so the graph stays complete.
  EXPECT_EQ(edges(unreachable), (Lines{"0>2", "2>1", "4>1"}));
  EXPECT_TRUE(unreachable.complete);
}

TEST(FlowGoSub, ErrorHandlingKeepsTheGraphFolded) {
  const FlowGraph g = graph_of({"On Error Resume Next", "GoSub L", "L:", "Return"});
  EXPECT_EQ(nodes(g)[7], "7 gosub_return_next 'statement after Return when error handling "
                         "resumes next'");
  // Under On Error Resume Next the GoSub is not unfolded: the label is built once, and the GoSub's
  // edge into it is added last.
  EXPECT_EQ(edges(g), (Lines{"0>2", "2>3", "4>5", "5>6", "7>1", "3>5 GoSub enters L"}));
  EXPECT_FALSE(g.complete);
}

TEST(FlowGoSub, UnresolvedAndMissingTargets) {
  const FlowGraph g = graph_of({"GoSub Nowhere", "x = 1"});
  // An unknown target sends the GoSub straight to the exit, and the statement after it is never
  // built.
  EXPECT_EQ(edges(g), (Lines{"0>2", "2>1 GoSub target Nowhere is unresolved"}));
  EXPECT_FALSE(g.complete);

  FlowBuilder builder;
  // A GoSub without a target word leaves no open nodes, registers nothing pending, and marks the
  // graph incomplete.
  EXPECT_TRUE(add_statement_flow(builder, list_of(statement("gosub", "GoSub")), {}).empty());
  EXPECT_TRUE(builder.pending_gosubs.empty());
  EXPECT_FALSE(builder.graph.complete);
}

TEST(FlowGoSub, RecursionStopsAtSixtyFourPendingReturns) {
  const FlowGraph g = graph_of({"GoSub L", "Exit Sub", "L:", "GoSub L", "Return"});
  // Each level adds a gosub and a label node; the 65th GoSub is refused.
  size_t labels = 0;
  for (const FlowNode& n : g.nodes) labels += n.kind == "label";
  // The subroutine calls itself, so each unfolding adds a label node until kMaxGoSubDepth returns
  // are pending; the next GoSub is refused.
  EXPECT_EQ(labels, kMaxGoSubDepth);
  EXPECT_FALSE(g.complete);
}

TEST(FlowGoSub, OnGoSubTakesAtMost255Targets) {
  std::string line = "On k GoSub ";
  for (int i = 1; i <= 300; ++i) line += (i > 1 ? ", " : "") + std::string("L");
  const FlowGraph g = graph_of({line, "Exit Sub", "L:", "Return"});
  size_t selections = 0;
  for (const FlowEdge& e : g.edges) {
    selections += e.condition && e.condition->find("selects destination") != std::string::npos;
  }
  // Of the 300 targets only the first 255 get selection edges.
  EXPECT_EQ(selections, 255u);
  // The last edge from the On...GoSub node is the selection numbered 255.
  EXPECT_NE(edges_from(g, 2).back().find("Integer(k) = 255 selects destination L"),
            std::string::npos);
}

// Two lines of On...GoSub whose every target calls both targets again meet a
// new stack of pending returns at every step.
constexpr std::string_view kFanOutLine1 = "L1: On k GoSub L1, L2";
// Each line is both a label and an On...GoSub to both labels, so the number of pending-return
// stacks grows at every step.
constexpr std::string_view kFanOutLine2 = "L2: On k GoSub L1, L2";

TEST(FlowGoSub, PerProcedureContextCap) {
  const Built built = build({"Sub P()", kFanOutLine1, kFanOutLine2, "End Sub"});
  const FlowGraph& g = built.graphs.at(0);
  // Unfolding stops when the procedure's node count reaches kMaxGoSubContexts, and the graph is
  // marked incomplete.
  EXPECT_EQ(g.nodes.size(), kMaxGoSubContexts);
  EXPECT_FALSE(g.complete);
}

TEST(FlowGoSub, ProjectBudgetAbandonsUnfoldingThatWouldPassIt) {
  // With room for one unfolding, the first procedure unfolds and the second
  // keeps its folded graph; a later small procedure finds nothing left.
  GoSubExpansionBudget budget;
  // Room for one fan-out unfolding, shown by A's size staying under this figure, but not for a
  // second.
  budget.remaining = 300'000;
  const Built built = build({"Sub A()", kFanOutLine1, kFanOutLine2, "End Sub", "Sub B()",
                             kFanOutLine1, kFanOutLine2, "End Sub", "Sub C()", "GoSub L",
                             "Exit Sub", "L:", "Return", "End Sub"},
                            budget);
  ASSERT_EQ(built.graphs.size(), 3u);
  const FlowGraph& a = built.graphs[0];
  EXPECT_EQ(a.nodes.size(), kMaxGoSubContexts);
  const uint64_t a_size = a.nodes.size() + a.edges.size();
  EXPECT_LT(a_size, 300'000u);
  const FlowGraph& b = built.graphs[1];
  // B keeps its folded graph of eight nodes because unfolding it would pass the budget left after
  // A.
  EXPECT_EQ(b.nodes.size(), 8u);  // entry, exit, and per line a label, a jump, a continuation
  EXPECT_EQ(nodes(b)[2], "2 label 'L1'");
  EXPECT_FALSE(b.complete);
  const FlowGraph& c = built.graphs[2];
  EXPECT_EQ(nodes(c)[7], "7 gosub_return_next 'statement after Return when error handling "
                         "resumes next'");
  EXPECT_FALSE(c.complete);
}

}  // namespace
