/*
 * Tests the parser's handling of block statements in module procedures: If branches, Select Case
 * clauses, For/Do/While loops, With blocks, statements joined by colons, keyword search helpers,
 * and random input. Most tests wrap a body in a Sub with parse_body, parse the whole module, and
 * then compare two things: the bracketed statement kinds that shape renders, and the ordered
 * diagnostic codes that codes collects. show prints expression trees in a compact form so tests
 * can check parsed fields and With-member resolution. Spans are byte offsets into the wrapped
 * text, so expected values are built from the lengths of literal prefixes. One test calls
 * tokenize, cut_logical_lines and parse_loop_block directly to check shared nodes and the parser
 * position.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "syntax/parser_module.h"

namespace {

// The body of one Sub, parsed as part of a whole module.
struct Body {
  // Owns the parsed module, so the statement references that tests keep stay valid while the Body
  // lives.
  Module module;
  // at(0) throws if no procedure was parsed, instead of reading past the end.
  const std::vector<Statement>& statements() const { return module.procedures.at(0).statements; }
};

Body parse_body(std::string_view body) {
  std::string text = "Sub S()\n" + std::string(body) + "\nEnd Sub\n";
  return Body{parse_module("M", "M.bas", text, 4'000'000, 512)};
}

std::vector<std::string> codes(const Module& module) {
  // Keeps diagnostic order and duplicates, so tests check both the sequence and the count of
  // findings.
  std::vector<std::string> out;
  for (const Diagnostic& d : module.diagnostics) out.emplace_back(d.code);
  return out;
}

// The kinds of a statement list, children in brackets:
// "if[then_branch[assignment],else_branch[assignment]]".
std::string shape(const std::vector<Statement>& statements) {
  std::string out;
  for (const Statement& s : statements) {
    if (!out.empty()) out += ",";
    out += s.kind;
    // Children of these kinds are left out, so only nested block structure shows in the result; an
    // empty branch prints as a bare kind such as "then_branch".
    if (!s.children.empty() && s.kind != "declaration" && s.kind != "redim" &&
        s.kind != "erase" && s.kind != "goto" && s.kind != "gosub" && s.kind != "on_goto" &&
        s.kind != "on_gosub") {
      // Recursion mirrors the nesting, e.g. "for[for[assignment]]" for two nested loops around one
      // assignment.
      out += "[" + shape(s.children) + "]";
    }
  }
  return out;
}

// A compact rendering of an expression tree.
std::string show(const Expression& e) {
  if (auto* n = e.get_if<Identifier>()) return n->name;
  if (auto* n = e.get_if<Literal>()) return n->text;
  if (auto* n = e.get_if<Prefix>()) return "(" + n->op + " " + show(*n->operand) + ")";
  if (auto* n = e.get_if<Infix>()) {
    return "(" + show(*n->left) + " " + n->op + " " + show(*n->right) + ")";
  }
  // Bang access prints "!" so "ws!Key" and "ws.Key" stay distinct in expectations.
  if (auto* n = e.get_if<Member>()) return show(*n->object) + (n->is_bang ? "!" : ".") + n->name;
  if (auto* n = e.get_if<Call>()) {
    // Calls use square brackets so they can't be confused with a Parenthesized node, which prints
    // as "p(...)".
    std::string out = show(*n->callee) + "[";
    for (size_t i = 0; i < n->arguments.size(); ++i) {
      if (i) out += ", ";
      out += show(*n->arguments[i]);
    }
    return out + "]";
  }
  if (auto* n = e.get_if<NamedArgument>()) return n->name + ":=" + show(*n->value);
  if (auto* n = e.get_if<TypeTest>()) return "TypeOf " + show(*n->operand);
  if (auto* n = e.get_if<Parenthesized>()) return "p(" + show(*n->inner) + ")";
  // Unresolved With members appear as placeholders such as "<with-member>.z".
  if (auto* n = e.get_if<Placeholder>()) return "<" + n->text + ">";
  // Any alternative not handled above prints "?", which makes an expectation fail visibly.
  return "?";
}

// An empty box prints "absent", so a missing parsed field gives a readable mismatch instead of a
// null dereference.
std::string show(const Boxed<Expression>& e) { return e ? show(*e) : "absent"; }

TEST(BlockIf, BranchesSpansAndRecovery) {
  struct Case {
    std::string body;
    std::string shape;
    std::vector<std::string> codes;
  };
  // Each case gives the expected shape and codes. For example, "If a.Then Then" shows that a
  // member named Then is not the keyword, "If x = 1" without Then is read as an assignment, and
  // the unknown End Function between two assignments yields one VBA1013.
  const std::vector<Case> cases = {
      {"If a Then\nx = 1\nElseIf b Then\nx = 2\nElseIf c\nx = 3\nElse\nx = 4\nEnd If",
       "if[then_branch[assignment],elseif_branch[assignment],elseif_branch[assignment],"
       "else_branch[assignment]]",
       {}},
      {"If x Then y = 1 Else y = 2", "if[then_branch[assignment],else_branch[assignment]]", {}},
      {"If x Then Else y = 2", "if[then_branch,else_branch[assignment]]", {}},
      {"If x Then f(a, Else) Else g", "if[then_branch[call_or_expression],else_branch[call_or_expression]]", {}},
      {"If a.Then Then b = 1", "if[then_branch[assignment]]", {}},
      // Without a Then keyword the line is no If.
      {"If x = 1", "assignment", {}},
      // Written as the editor formats it: the parenthesis follows the keyword.
      {"If (a) Then\nx = 1\nElseIf (b) Then\nx = 2\nEnd If",
       "if[then_branch[assignment],elseif_branch[assignment]]",
       {}},
      {"If x Then\ny = 1", "if[then_branch[assignment]]", {"VBA1020"}},
      // A second Else is not taken into the If; it then ends the body.
      {"If a Then\nElse\nElse\nEnd If", "if[then_branch,else_branch]",
       {"VBA1020", "VBA1002", "VBA1005", "VBA1005", "VBA1005"}},
      {"On Error Resume Next: x = 1", "on_error,assignment", {"VBA1011"}},
      {"If a Then On Error Resume Next", "if[then_branch[on_error]]", {}},
      {"x = 1\nEnd Function\ny = 2", "assignment,unknown,assignment", {"VBA1013"}},
      {"While a\nWend x\nEnd With y\nWend", "while[call_or_expression,unknown]", {"VBA1013"}},
      {"If .Ok Then\nElseIf !Key Then\nEnd If\nDo Until .EOF\nLoop\nWhile .More\nWend",
       "if[then_branch,elseif_branch],do_pre,while",
       {}},
  };
  for (const Case& c : cases) {
    Body body = parse_body(c.body);
    // Streaming the body makes a failure name the input that caused it.
    EXPECT_EQ(shape(body.statements()), c.shape) << c.body;
    EXPECT_EQ(codes(body.module), c.codes) << c.body;
  }

  Body block = parse_body("If a > 1 Then\n  x = 1\nEnd If");
  const Statement& statement = block.statements()[0];
  // expression holds the condition's source text, while parsed_expression holds its tree.
  EXPECT_EQ(statement.expression, "a > 1");
  EXPECT_EQ(show(statement.parsed_expression), "(a > 1)");
  EXPECT_EQ(statement.span.line, 2u);
  // Offset 8 is the first byte after the wrapped "Sub S()\n" header.
  EXPECT_EQ(statement.span.start, 8u);
  // The If span ends at the end of the End If line and does not include the newline the wrapper
  // appends.
  EXPECT_EQ(statement.span.end, std::string_view("Sub S()\nIf a > 1 Then\n  x = 1\nEnd If").size());
  // The Then branch ends at the end of the header line, offset 8 + 13 = 21, not after its child
  // statement.
  EXPECT_EQ(statement.children[0].span.end, std::string_view("Sub S()\nIf a > 1 Then").size());

  // The findings of simple lines, word for word.
  Body simple = parse_body("On Error GoTo 0\n#If X Then\nEnd Function");
  // ASSERT stops the test here if the count differs, so the indexed reads below stay in range.
  ASSERT_EQ(codes(simple.module), (std::vector<std::string>{"VBA1011", "VBA1012", "VBA1013"}));
  EXPECT_EQ(simple.module.diagnostics[0].message,
            "possible On Error transfers are added conservatively; statement faultability and "
            "handler CFG paths remain incomplete");
  EXPECT_EQ(simple.module.diagnostics[1].message,
            "conditional compilation is not evaluated; conditional branches may differ by host");
  EXPECT_EQ(simple.module.diagnostics[2].message, "statement syntax is not classified: End Function");
  Body open_if = parse_body("If x Then\ny = 1");
  EXPECT_EQ(open_if.module.diagnostics[0].message, "If block has no matching End If");
  EXPECT_EQ(open_if.module.diagnostics[0].line, 2u);
}

TEST(BlockIf, PropertyBodiesCloseOnAnyEndProperty) {
  // Property Let closes on End Property, and the Function closes only on End Function.
  Module module = parse_module("M", "M.bas",
                               "Property Let Value(v)\n  x = v\nEnd Property\n"
                               "Function F()\nEnd Sub\nEnd Function\n",
                               4'000'000, 512);
  ASSERT_EQ(module.procedures.size(), 2u);
  EXPECT_EQ(shape(module.procedures[0].statements), "assignment");
  // End Sub in a Function is a statement of the Function.
  EXPECT_EQ(shape(module.procedures[1].statements), "unknown");
  // The stray End Sub gives the only finding; the mismatched close does not end the Function
  // early.
  EXPECT_EQ(codes(module), std::vector<std::string>{"VBA1013"});
}

TEST(SelectCase, ClausesAndFindings) {
  // The "y = 0" before the first Case is not a child of the select, the second Case holds
  // malformed items, and a Case follows a Case Else, which a second Case Else then repeats.
  Body body = parse_body(
      "Select Case v\n"
      "  y = 0\n"
      "Case 1 To 5, Is > 10, x\n"
      "  y = 1\n"
      "Case 1 To, Is, Is = , 2 To 3 To 4, , \"a\"\n"
      "Case Else\n"
      "  y = 2\n"
      "Case 3\n"
      "Case Else\n"
      "End Select");
  ASSERT_EQ(body.statements().size(), 1u);
  const Statement& select = body.statements()[0];
  EXPECT_EQ(select.kind, "select_case");
  EXPECT_EQ(show(select.parsed_expression), "v");
  // Five Case children: "y = 0" is reported as VBA1021 and left out of the tree.
  EXPECT_EQ(shape(select.children), "case[assignment],case,case[assignment],case,case");
  // The select span runs from the header to the end of the End Select line.
  EXPECT_EQ(select.span.end, std::string_view("Sub S()\n").size() +
                                 std::string_view(
                                     "Select Case v\n  y = 0\nCase 1 To 5, Is > 10, x\n  y = 1\n"
                                     "Case 1 To, Is, Is = , 2 To 3 To 4, , \"a\"\nCase Else\n"
                                     "  y = 2\nCase 3\nCase Else\nEnd Select")
                                     .size());

  const std::vector<CaseClause>& first = select.children[0].case_clauses();
  ASSERT_EQ(first.size(), 3u);
  // "1 To 5" is split into start_value and end_value, and "Is > 10" is split into an operator and
  // an operand.
  EXPECT_EQ(first[0].kind, "range");
  EXPECT_EQ(first[0].start_value, "1");
  EXPECT_EQ(first[0].end_value, "5");
  EXPECT_EQ(first[1].kind, "comparison");
  EXPECT_EQ(first[1].comparison_operator, ">");
  EXPECT_EQ(first[1].expression, "10");
  EXPECT_EQ(show(first[1].parsed_expression), "10");
  EXPECT_EQ(first[2].kind, "value");
  EXPECT_EQ(first[2].expression, "x");
  EXPECT_TRUE(first[0].valid && first[1].valid && first[2].valid);
  // A Case child's expression holds the whole Case line text, keyword included.
  EXPECT_EQ(select.children[0].expression, "Case 1 To 5, Is > 10, x");

  std::vector<std::string> kinds;
  for (const CaseClause& c : select.children[1].case_clauses()) kinds.emplace_back(c.kind);
  // "1 To", "Is", "Is =", "2 To 3 To 4" and the empty item are each unresolved, while the quoted
  // string is still a plain value.
  EXPECT_EQ(kinds, (std::vector<std::string>{"unresolved", "unresolved", "unresolved",
                                             "unresolved", "unresolved", "value"}));
  EXPECT_EQ(select.children[1].case_clauses()[4].span.start, 0u);  // the empty item
  EXPECT_FALSE(select.children[1].case_clauses()[4].expression.has_value());
  EXPECT_TRUE(select.children[2].case_clauses().empty());  // Case Else
  // Clauses after a misplaced Case Else are still parsed.
  EXPECT_EQ(select.children[3].case_clauses().size(), 1u);  // parsed after a Case Else too

  // The order follows the findings: a stray statement, one range finding for the whole bad Case
  // line, then a misplaced Case Else and a duplicate Case Else.
  EXPECT_EQ(codes(body.module), (std::vector<std::string>{"VBA1021", "VBA1025", "VBA1024", "VBA1024"}));
  EXPECT_EQ(body.module.diagnostics[0].message, "expected Case or End Select");
  EXPECT_EQ(body.module.diagnostics[1].message, "one or more Case range clauses could not be parsed");
  EXPECT_EQ(body.module.diagnostics[2].message, "Case Else must be the final Select Case clause");
  EXPECT_EQ(body.module.diagnostics[3].message,
            "Select Case contains more than one Case Else clause");
}

TEST(SelectCase, UnclosedSelectEndsAtTheProcedureEnd) {
  Body body = parse_body("Select Case v\nCase 1\n  y = 1");
  EXPECT_EQ(codes(body.module), std::vector<std::string>{"VBA1022"});
  EXPECT_EQ(body.module.diagnostics[0].message, "Select Case has no matching End Select");
  EXPECT_EQ(body.module.diagnostics[0].line, 2u);
  // The End Sub line still closes the procedure.
  EXPECT_EQ(body.module.procedures[0].span.end,
            std::string_view("Sub S()\nSelect Case v\nCase 1\n  y = 1\nEnd Sub").size());
  // The open Case keeps the trailing assignment as its child.
  EXPECT_EQ(shape(body.statements()), "select_case[case[assignment]]");
}

TEST(Loops, HeadersAndClosingLines) {
  struct Case {
    std::string body;
    std::string shape;
    std::vector<std::string> codes;
  };
  // The VBA1027 cases each break the For header in a different way: an empty Step, no counter, no
  // To, and two To words. The For Each cases lack either the collection or the variable.
  // "Do\nWend" shows that Wend does not close a Do.
  const std::vector<Case> cases = {
      {"For i = 1 To 10 Step 2\nx = i\nNext i", "for[assignment]", {}},
      {"For i = 1 To 10 Step\nNext", "for", {"VBA1027"}},
      {"For = 1 To 2\nNext", "for", {"VBA1027"}},
      {"For i = 1\nNext", "for", {"VBA1027"}},
      {"For i = 1 To 2 To 3\nNext", "for", {"VBA1027"}},
      {"For Each x In\nNext", "for_each", {"VBA1026"}},
      {"For Each In c\nNext", "for_each", {"VBA1026"}},
      {"For Each x In c\nNext x", "for_each", {}},
      {"Do\nx = 1\nLoop Until x > 3", "do[assignment]", {}},
      {"Do While x\nLoop", "do_pre", {}},
      {"Do Until (x)\nLoop While y", "do_pre", {}},
      {"While x\nWend", "while", {}},
      {"While (x)\nEnd While", "while", {}},
      {"With a\nEnd With", "with", {}},
      {"For i = 1 To 3\nx = 1", "for[assignment]", {"VBA1023"}},
      {"Do\nWend", "do", {"VBA1023", "VBA1002", "VBA1006", "VBA1005"}},
  };
  for (const Case& c : cases) {
    Body body = parse_body(c.body);
    EXPECT_EQ(shape(body.statements()), c.shape) << c.body;
    EXPECT_EQ(codes(body.module), c.codes) << c.body;
  }

  Body for_step = parse_body("For i = 1 To n - 1 Step -2\nNext i");
  const Statement& f = for_step.statements()[0];
  // The text is rebuilt from tokens joined by spaces, so "-2" comes out as "- 2".
  EXPECT_EQ(f.expression, "For i = 1 To n - 1 Step - 2");
  const LoopParts& loop = f.loop_parts();
  EXPECT_EQ(loop.loop_control_variable, "i");
  EXPECT_EQ(loop.loop_start, "1");
  EXPECT_EQ(loop.loop_end, "n - 1");
  EXPECT_EQ(loop.loop_step, "- 2");
  EXPECT_EQ(show(loop.parsed_loop_end), "(n - 1)");
  // The negative step parses as a prefix operator applied to 2.
  EXPECT_EQ(show(loop.parsed_loop_step), "(- 2)");
  EXPECT_EQ(loop.next_control_variable, "i");

  Body broken = parse_body("For i = 1 To 10 Step\nNext");
  const LoopParts& b = broken.statements()[0].loop_parts();
  // A broken header leaves every loop field empty rather than partly filled.
  EXPECT_FALSE(b.loop_control_variable || b.loop_start || b.loop_end || b.loop_step ||
               b.parsed_loop_start || b.parsed_loop_end || b.parsed_loop_step);
  EXPECT_EQ(broken.module.diagnostics[0].message,
            "For clause needs a counter, start value, and end value separated by = and To");

  Body for_each = parse_body("For Each c In ws.Range(\"A1:B2\").Cells\nNext");
  EXPECT_EQ(for_each.statements()[0].loop_parts().loop_control_variable, "c");
  // parsed_expression of a For Each holds the collection; the string literal's text prints without
  // quotes.
  EXPECT_EQ(show(for_each.statements()[0].parsed_expression), "ws.Range[A1:B2].Cells");

  Body post = parse_body("Do\nLoop Until x > 3\nDo\nLoop");
  // The text form keeps the Until keyword, while the parsed condition does not.
  EXPECT_EQ(post.statements()[0].loop_parts().post_condition, "Until x > 3");
  EXPECT_EQ(show(post.statements()[0].loop_parts().parsed_post_condition), "(x > 3)");
  // A bare Loop leaves both post-condition fields empty.
  EXPECT_FALSE(post.statements()[1].loop_parts().post_condition.has_value());
  EXPECT_FALSE(post.statements()[1].loop_parts().parsed_post_condition.has_value());

  Body pre = parse_body("Do While x\nLoop");
  EXPECT_EQ(show(pre.statements()[0].parsed_expression), "x");

  Body open_for = parse_body("For i = 1 To 3");
  EXPECT_EQ(open_for.module.diagnostics[0].message, "for block has no matching terminator");
  // Like the open If, the unclosed loop is reported at its header line.
  EXPECT_EQ(open_for.module.diagnostics[0].line, 2u);
}

TEST(Loops, NextClosesTwoLoops) {
  // "Next j, i" closes the inner loop and then the outer one, and "y = 2" falls back to the
  // procedure level.
  Body body = parse_body("For i = 1 To 2\nFor j = 1 To 2\nx = 1\nNext j, i\ny = 2");
  EXPECT_EQ(shape(body.statements()), "for[for[assignment]],assignment");
  EXPECT_TRUE(body.module.diagnostics.empty());
  const Statement& outer = body.statements()[0];
  EXPECT_EQ(outer.loop_parts().next_control_variable, "i");
  EXPECT_EQ(outer.children[0].loop_parts().next_control_variable, "j");
  const size_t next_end = std::string_view("Sub S()\nFor i = 1 To 2\nFor j = 1 To 2\nx = 1\nNext j, i").size();
  EXPECT_EQ(outer.span.end, next_end);
  // Both loops end at the same offset, the end of the shared Next line.
  EXPECT_EQ(outer.children[0].span.end, next_end);

  Body three = parse_body("For a = 1 To 2\nFor b = 1 To 2\nFor c = 1 To 2\nNext c, b, a");
  EXPECT_EQ(shape(three.statements()), "for[for[for]]");
  EXPECT_EQ(three.statements()[0].loop_parts().next_control_variable, "a");
  // Three counters on one Next close three loops with no findings.
  EXPECT_TRUE(three.module.diagnostics.empty());
}

TEST(Statements, BlockStatementsWrittenOnOneLine) {
  struct Case {
    std::string body;
    std::string shape;
  };
  // Block openers, Case clauses and closers may share a line with statements through colons, and
  // leading labels or line numbers become separate label statements.
  const std::vector<Case> cases = {
      {"Select Case x\nCase 1: y = 1\nCase 2, 3: y = 2: z = 3\nCase Else: y = 4\nEnd Select",
       "select_case[case[assignment],case[assignment,assignment],case[assignment]]"},
      {"Do: n = n + 1: Loop Until n > 3", "do[assignment]"},
      {"For i = 1 To 3: s = s + i: Next", "for[assignment]"},
      {"With ws: .Name = \"x\": End With", "with[assignment]"},
      {"If a Then\nx = 1\nElse: x = 2\nEnd If: y = 3",
       "if[then_branch[assignment],else_branch[assignment]],assignment"},
      {"Start: For i = 1 To 2\nNext", "label,for"},
      {"10 For i = 1 To 2\n20 Next", "label,for[label]"},
      {"x = 1: If a Then y = 2: z = 3 Else w = 4",
       "assignment,if[then_branch[assignment,assignment],else_branch[assignment]]"},
      {"x = 1: y = 2", "assignment,assignment"},
      {"Start: x = 1", "label,assignment"},
  };
  for (const Case& c : cases) {
    Body body = parse_body(c.body);
    EXPECT_EQ(shape(body.statements()), c.shape) << c.body;
    // The streamed message, and so codes(...)[0], is evaluated only when the check fails, that is,
    // only when the list has at least one entry.
    EXPECT_TRUE(body.module.diagnostics.empty()) << c.body << " " << codes(body.module)[0];
  }
  // The Case statement's text is its own statement only.
  Body one_line = parse_body("Select Case x\nCase 1: y = 1\nEnd Select");
  // Only the Case part is stored; the assignment after the colon becomes a child.
  EXPECT_EQ(one_line.statements()[0].children[0].expression, "Case 1");
  // A procedure closed on the line of its last statement.
  Module module = parse_module("M", "M.bas", "Sub A(): x = 1: End Sub\nSub B()\nEnd Sub\n", 1000, 512);
  EXPECT_EQ(module.procedures.size(), 2u);
  EXPECT_TRUE(module.diagnostics.empty());
}

TEST(WithMembers, ResolvedAgainstTheWithObject) {
  // The body covers, in order: member uses, a nested With on a member, a With on another object, a
  // With whose object fails to parse, a loop, a single-line If, and then a top-level With with no
  // enclosing object.
  Body body = parse_body(
      "With ws\n"
      "  .Cells(1, 1).Value = .Name\n"
      "  With .Font\n"
      "    .Bold = Not .Italic\n"
      "  End With\n"
      "  With other\n"
      "    .x = 1\n"
      "  End With\n"
      "  With )\n"
      "    .y = 2\n"
      "  End With\n"
      "  For i = .First To .Last\n"
      "    Call .Run(i)\n"
      "  Next\n"
      "  If .Ok Then !Key = 3\n"
      "End With\n"
      "With .Outer\n"
      "  .z = 4\n"
      "End With");
  const Statement& with = body.statements()[0];
  EXPECT_EQ(show(with.parsed_expression), "ws");
  const Statement& assignment = with.children[0];
  // A leading dot is resolved by hanging the member from the With object, including inside call
  // and member chains.
  EXPECT_EQ(show(assignment.parsed_target), "ws.Cells[1, 1].Value");
  EXPECT_EQ(show(assignment.parsed_expression), "ws.Name");
  // The inner object hangs from the outer one, and so do its members.
  const Statement& font = with.children[1];
  EXPECT_EQ(show(font.parsed_expression), "ws.Font");
  EXPECT_EQ(show(font.children[0].parsed_target), "ws.Font.Bold");
  EXPECT_EQ(show(font.children[0].parsed_expression), "(Not ws.Font.Italic)");
  EXPECT_EQ(show(with.children[2].children[0].parsed_target), "other.x");
  // A With whose object does not parse passes the outer object through.
  EXPECT_EQ(show(with.children[3].children[0].parsed_target), "ws.y");
  // Loop fields keep their placeholders; statements inside the loop do not.
  const Statement& loop = with.children[4];
  // Loop header fields keep the placeholder even inside the With, while statements in the loop
  // body are resolved.
  EXPECT_EQ(show(loop.loop_parts().parsed_loop_start), "<with-member>.First");
  EXPECT_EQ(show(loop.children[0].parsed_expression), "ws.Run[i]");
  const Statement& single_if = with.children[5];
  EXPECT_EQ(show(single_if.parsed_expression), "ws.Ok");
  // The bang member inside the single-line Then branch resolves too.
  EXPECT_EQ(show(single_if.children[0].children[0].parsed_target), "ws!Key");
  // Without an enclosing With nothing is resolved.
  const Statement& outer = body.statements()[1];
  // The outermost With has no object to resolve against, so both its object and its members keep
  // placeholders.
  EXPECT_EQ(show(outer.parsed_expression), "<with-member>.Outer");
  EXPECT_EQ(show(outer.children[0].parsed_target), "<with-member>.z");
}

TEST(WithMembers, EveryUseSharesOneObjectAndTheDepthBoundHolds) {
  // Each use points at the same object node instead of a copy of it, so a
  // large object used many times costs one object.
  std::string text = "With f(1, 2, 3)\n.a = 1\n.b = 2\nx = .c + .d\nEnd With\n";
  LexResult lexed = tokenize(text, 1000);
  StatementParserState state;
  state.lines = cut_logical_lines(lexed.tokens);
  // Drives the block parser directly on the logical lines instead of going through a whole module.
  Statement with = parse_loop_block(state, 1);
  ASSERT_EQ(with.children.size(), 3u);
  EXPECT_EQ(show(with.children[0].parsed_target), "f[1, 2, 3].a");
  EXPECT_EQ(show(with.children[2].parsed_expression), "(f[1, 2, 3].c + f[1, 2, 3].d)");
  const Expression* first = with.children[0].parsed_target->get_if<Member>()->object.get();
  const Expression* second = with.children[1].parsed_target->get_if<Member>()->object.get();
  // Pointer equality shows that both uses share one object node rather than separate copies.
  EXPECT_EQ(first, second);
  // The position ends at 5, past the five logical lines of the block, from With through End With.
  EXPECT_EQ(state.position, 5u);

  // A copy that would make a tree deeper than any parsed tree is not made.
  std::string deep_object = std::string(600, '(') + "o" + std::string(600, ')');
  std::string deep_use = std::string(500, '(') + ".v" + std::string(500, ')');
  // The object is 600 levels deep and the first use is 500 levels deep. Substituting one into the
  // other would build a tree that the test expects never to exist, so that use keeps its
  // placeholder, while the shallow ".w" is resolved.
  Body body = parse_body("With " + deep_object + "\nx = " + deep_use + "\ny = .w\nEnd With");
  const Statement& deep = body.statements()[0];
  ASSERT_EQ(deep.children.size(), 2u);
  ASSERT_TRUE(deep.children[0].parsed_expression.has_value());
  EXPECT_TRUE(contains_with_member(*deep.children[0].parsed_expression));
  EXPECT_LE(expression_depth(*deep.children[1].parsed_expression), kMaxExpressionDepth);
  EXPECT_FALSE(contains_with_member(*deep.children[1].parsed_expression));
}

TEST(Keywords, FindKeywordPositions) {
  struct Case {
    std::string text;
    std::string word;
    std::vector<size_t> positions;
  };
  // Positions are token indices: in "x(To) To" the To inside parentheses is skipped, "[To]" is a
  // single token, a member after a dot is not a keyword, case does not matter, and "Tom" does not
  // match "to".
  const std::vector<Case> cases = {
      {"For i = 1 To 10", "to", {4}},
      {"a.To To b", "to", {3}},
      {"x(To) To", "to", {4}},
      {"To x", "to", {0}},
      {"[To] To", "to", {1}},
      {"1 To 2 To 3", "to", {1, 3}},
      {"s Step t STEP", "step", {1, 3}},
      {"Tom In", "to", {}},
  };
  for (const Case& c : cases) {
    LexResult lexed = tokenize(c.text, 1000);
    // The slice leaves out the last token of the lexed vector.
    TokenSlice tokens(lexed.tokens.data(), lexed.tokens.size() - 1);
    EXPECT_EQ(find_keyword_positions(tokens, c.word), c.positions) << c.text;
  }
  LexResult lexed = tokenize("f(a, b), c", 1000);
  TokenSlice tokens(lexed.tokens.data(), lexed.tokens.size() - 1);
  // Tokens f ( a , b ) , c: the comma inside the parentheses is skipped, so the top-level comma is
  // token 6.
  EXPECT_EQ(find_top_level_comma(tokens), 6u);
}

}  // namespace

namespace {

// Random lines made of block keywords, statements and separators, with a
// fixed seed: the parser must finish on each and keep its procedures in
// source order with sane spans.
TEST(RandomInput, AnyMixOfBlockLinesParses) {
  // Pieces include unbalanced openers and closers, procedure and type headers, stray parentheses,
  // an unterminated string and a lone continuation mark.
  const std::vector<std::string> pieces = {
      "If a Then", "If a Then b = 1 Else c", "ElseIf b Then", "Else", "End If", "Select Case x",
      "Case 1 To 3, Is > 2", "Case Else", "End Select", "For i = 1 To 3 Step 2", "For Each v In c",
      "Next", "Next j, i", "Do", "Do While x", "Loop Until y", "Loop", "While z", "Wend",
      "With .a", "With ws", "End With", ".b = .c", "x = 1", "Sub P()", "Function F(a)",
      "Property Get G()", "End Sub", "End Function", "End Property", "Type T", "End Type",
      "Enum E", "End Enum", "Dim q As Long", ":", "10", "L:", "On x GoTo 1, 2", "Call f 1",
      "(", ")", "\"s", "#If", "_"};
  // The fixed seed makes every run produce the same inputs, so a failure can be reproduced from
  // the streamed text.
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // next draws from the high bits of the state and reduces them into [0, bound).
    return (seed >> 33) % bound;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Each round builds 0 to 59 lines. Each line has one to three pieces joined by a colon or a
    // space, and about one line in five ends with CRLF.
    const uint64_t lines = next(60);
    for (uint64_t l = 0; l < lines; ++l) {
      const uint64_t parts = 1 + next(3);
      for (uint64_t p = 0; p < parts; ++p) {
        if (p > 0) text += next(2) ? ": " : " ";
        text += pieces[next(pieces.size())];
      }
      text += next(5) == 0 ? "\r\n" : "\n";
    }
    // The last argument varies from 1 to 4 between rounds.
    Module module = parse_module("M", "M.bas", text, 4'000'000, 1 + next(4));
    uint64_t previous_start = 0;
    for (const Procedure& p : module.procedures) {
      EXPECT_LE(p.span.start, p.span.end) << text;
      EXPECT_LE(p.span.end, text.size()) << text;
      // Procedures must come out in source order, with non-decreasing starts and spans inside the
      // text.
      EXPECT_LE(previous_start, p.span.start) << text;
      previous_start = p.span.start;
    }
    // Every diagnostic must end within the text, whatever the input.
    for (const Diagnostic& d : module.diagnostics) EXPECT_LE(d.end, text.size()) << text;
  }
}

}  // namespace
