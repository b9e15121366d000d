/*
 * Tests the VBA module parser by feeding it source text and checking what comes back: module
 * attributes, procedure headers and spans, declarations, statement trees and the ordered list of
 * diagnostic codes. Most tests go through the helper parse, which fixes the fallback name, source
 * name and extra arguments so only the text and the nesting limit vary. The
 * conditional-compilation tests first run preprocess_conditional_compilation, so undecided #If
 * branches reach the parser side by side. The lookup tests check that the name searches advance
 * the span they are given. The last test parses exported project files read from the source tree.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "syntax/parser_module.h"
#include "syntax/preprocessor.h"

namespace {

// Every test that uses this helper sees "Fallback" as the module name when the text sets no
// VB_Name, and "Unit.bas" as the source of each diagnostic. The fourth argument matches
// parse_undecided. The block nesting limit defaults to 512, and the NestingLimit tests lower it.
Module parse(std::string_view text, uint64_t max_block_depth = 512) {
  return parse_module("Fallback", "Unit.bas", text, 4'000'000, max_block_depth);
}

// The codes keep the order of module.diagnostics, so comparing against a vector checks the order
// as well as the set, as FixedOrder relies on.
std::vector<std::string> codes(const Module& module) {
  std::vector<std::string> out;
  for (const Diagnostic& d : module.diagnostics) out.emplace_back(d.code);
  return out;
}

// The names come in the order of module.procedures, which the tests expect to follow the order of
// the source.
std::vector<std::string> procedure_names(const Module& module) {
  std::vector<std::string> out;
  for (const Procedure& p : module.procedures) out.push_back(p.name);
  return out;
}

// Returns the first diagnostic with the code, or nullptr when there is none. The pointer refers
// into module.diagnostics and stays valid only while that module lives unchanged.
const Diagnostic* find_code(const Module& module, std::string_view code) {
  for (const Diagnostic& d : module.diagnostics) {
    if (d.code == code) return &d;
  }
  return nullptr;
}

// The statement kinds of a tree, children in brackets.
std::string shape(const std::vector<Statement>& statements) {
  // Siblings are separated by one space and each child list is rendered by recursion. An If whose
  // then branch holds one assignment, followed by another assignment, gives
  // "if[then_branch[assignment]] assignment".
  std::string out;
  for (const Statement& s : statements) {
    if (!out.empty()) out += " ";
    out += s.kind;
    if (!s.children.empty()) out += "[" + shape(s.children) + "]";
  }
  return out;
}

// Binary mode keeps "\r\n" line ends, so the parser sees the file's bytes. If the file cannot be
// opened, nothing is read and an empty string comes back, which the fixture test's ASSERT_FALSE
// catches.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// An exported class module with its header blanked as the driver does: every
// byte before «Attribute VB_Name» except line ends becomes a space.
std::string blank_class_header(std::string text) {
  // When the marker is missing, find returns npos and the i < text.size() bound ends the loop
  // instead, so the whole text is blanked. Line ends are kept so that line numbers in diagnostics
  // still match the file.
  size_t header_end = text.find("Attribute VB_Name");
  for (size_t i = 0; i < header_end && i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') text[i] = ' ';
  }
  return text;
}

TEST(ModuleAttributes, NameAndFlags) {
  struct Case {
    std::string text;
    std::string name;
    uint8_t predeclared;
    uint8_t global_namespace;
  };
  // The rows cover the fallback name on empty text and a VB_Name after another statement being
  // ignored. They also show that the last of two VB_Name lines wins ("A" then "B" gives "B"), that
  // "false" counts in lower case, and that a value other than True or False leaves the flag
  // absent.
  const std::vector<Case> cases = {
      {"", "Fallback", kAttributeAbsent, kAttributeAbsent},
      {"Attribute VB_Name = \"Mod1\"\r\nOption Explicit\r\n", "Mod1", kAttributeAbsent,
       kAttributeAbsent},
      // Only the leading Attribute lines are read.
      {"Option Explicit\nAttribute VB_Name = \"Mod1\"\n", "Fallback", kAttributeAbsent,
       kAttributeAbsent},
      // The name must be a string literal.
      {"Attribute VB_Name = Mod1\n", "Fallback", kAttributeAbsent, kAttributeAbsent},
      {"Attribute VB_Name = \"A\"\nAttribute VB_Name = \"B\"\n", "B", kAttributeAbsent,
       kAttributeAbsent},
      {"Attribute VB_Name = \"C\"\nAttribute VB_PredeclaredId = True\n"
       "Attribute VB_GlobalNameSpace = false\n",
       "C", kAttributeTrue, kAttributeFalse},
      {"Attribute VB_PredeclaredId = Maybe\n", "Fallback", kAttributeAbsent, kAttributeAbsent},
  };
  for (const Case& c : cases) {
    Module module = parse(c.text);
    EXPECT_EQ(module.name, c.name) << c.text;
    EXPECT_EQ(module.predeclared_id, c.predeclared) << c.text;
    EXPECT_EQ(module.global_namespace, c.global_namespace) << c.text;
    // None of these attribute forms, valid or ignored, may raise a diagnostic.
    EXPECT_TRUE(module.diagnostics.empty()) << c.text;
  }
  Module empty = parse("");
  // The source name comes from the second argument of parse_module and is set even when the text
  // is empty.
  EXPECT_EQ(empty.source_name, "Unit.bas");
  EXPECT_TRUE(empty.procedures.empty());
  EXPECT_TRUE(empty.declarations.empty());
}

TEST(ModuleAttributes, MemberIdsAttachToProcedures) {
  Module module = parse(
      "Public Property Get Item(ByVal i As Long) As Variant\n"
      "Attribute Item.VB_UserMemId = 0\n"
      "End Property\n"
      "Public Function NewEnum() As Object\n"
      "Attribute NewEnum.VB_UserMemId = -4\n"
      "End Function\n"
      "Public Sub Hex()\n"
      "Attribute Hex.VB_UserMemId = &H10\n"
      "End Sub\n"
      "Public Sub Late()\nEnd Sub\n"
      "Attribute late.VB_UserMemId = 7&\n");
  // The Late attribute comes after End Sub and spells the name "late", yet it still attaches to
  // Late, so the match ignores case and also covers attribute lines that follow the procedure.
  ASSERT_EQ(procedure_names(module), (std::vector<std::string>{"Item", "NewEnum", "Hex", "Late"}));
  // The value 0 must be kept as a value, not dropped as if no attribute were present.
  EXPECT_EQ(module.procedures[0].automation_member_id, 0);
  EXPECT_EQ(module.procedures[1].automation_member_id, -4);
  // A hexadecimal value such as &H10 sets no member id, while the decimal 7 with the & suffix on
  // Late is read as 7.
  EXPECT_FALSE(module.procedures[2].automation_member_id.has_value());
  EXPECT_EQ(module.procedures[3].automation_member_id, 7);
  // The attribute lines are no statements of their procedures.
  for (size_t p = 0; p < 3; ++p) EXPECT_TRUE(module.procedures[p].statements.empty()) << p;
  // The recorder's shortcut key: the attribute name is dotted further.
  Module assigned = parse(
      "Sub S()\nAttribute S.VB_Description = \"d\"\n"
      "Attribute S.VB_ProcData.VB_Invoke_Func = \"a\\n14\"\nAttribute = 1\nEnd Sub\n");
  // The VB_Description line and the longer dotted VB_ProcData line are not statements. "Attribute
  // = 1" names no member, so it stays an ordinary assignment and is the only statement.
  ASSERT_EQ(assigned.procedures.size(), 1u);
  ASSERT_EQ(assigned.procedures[0].statements.size(), 1u);
  EXPECT_EQ(assigned.procedures[0].statements[0].kind, "assignment");
}

TEST(ProcedureHeaders, KindVisibilityParametersAndSpan) {
  Module module = parse(
      "Public Property Get Total() As Currency\n"
      "End Property\n"
      "Private Static Function F(ByVal a As Long, , b) As String\n"
      "End Function\n"
      "Friend Sub G\n"
      "End Sub\n");
  ASSERT_EQ(module.procedures.size(), 3u);
  const Procedure& total = module.procedures[0];
  EXPECT_EQ(total.kind, "Property Get");
  EXPECT_EQ(total.visibility, "Public");
  EXPECT_EQ(total.return_type, "Currency");
  // Column 21 is the 1-based position of "Total": it starts at offset 20 of the line, while start
  // 0 is the offset of the header line itself.
  EXPECT_EQ(total.span.line, 1u);
  EXPECT_EQ(total.span.column, 21u);
  EXPECT_EQ(total.span.start, 0u);
  // Widened to the end of the End Property line.
  EXPECT_EQ(total.span.end, std::string_view("Public Property Get Total() As Currency\nEnd Property").size());

  const Procedure& f = module.procedures[1];
  EXPECT_EQ(f.kind, "Function");
  EXPECT_EQ(f.visibility, "Private");
  EXPECT_TRUE(f.is_static);
  EXPECT_EQ(f.return_type, "String");
  // The empty slot between ", ," gives no parameter and no diagnostic, which leaves a and b.
  ASSERT_EQ(f.parameters.size(), 2u);
  EXPECT_EQ(f.parameters[0].name, "a");
  EXPECT_EQ(f.parameters[1].name, "b");

  const Procedure& g = module.procedures[2];
  EXPECT_EQ(g.visibility, "Friend");
  EXPECT_TRUE(g.parameters.empty());
  EXPECT_FALSE(g.return_type.has_value());
  EXPECT_TRUE(module.diagnostics.empty());
}

// VBA accepts body statements on a procedure's header line, up to and
// including its End line; none of them may vanish with the header.
TEST(ProcedureHeaders, StatementsOnTheHeaderLineBelongToTheBody) {
  // Each case is one header line plus optional further lines, with the expected name, parameter
  // count, return type and body statements.
  struct Case {
    std::string line;   // the header line, without its line end
    std::string after;  // further lines of the procedure
    std::string name;
    size_t parameters;
    std::optional<std::string> return_type;
    // The body's statements: kind and text, each starting where its text
    // starts in the header line.
    std::vector<std::pair<std::string, std::string>> statements;
  };
  // Each End keyword on the header line closes the procedure there. In the third case the body
  // continues on the next line, whose End Sub closes it.
  const std::vector<Case> cases = {
      {"Sub A(): Shell \"calc.exe\": End Sub", "", "A", 0, std::nullopt,
       {{"call_or_expression", "Shell \"calc.exe\""}}},
      {"Private Function F() As Long: F = 1: End Function", "", "F", 0, "Long",
       {{"assignment", "F = 1"}}},
      {"Sub B(): x = 1", "End Sub\n", "B", 0, std::nullopt, {{"assignment", "x = 1"}}},
      {"Public Property Get P() As Long: P = 1: Shell \"x\": End Property", "", "P", 0, "Long",
       {{"assignment", "P = 1"}, {"call_or_expression", "Shell \"x\""}}},
      // ":" inside brackets, a ":=" and ":" in string and date literals are
      // no separators.
      {"Sub C(Optional n As Long = Max(a:=1, b:=2), Optional s = \"a:b\", "
       "Optional d = #1:00:00 PM#): Shell s: End Sub",
       "", "C", 3, std::nullopt, {{"call_or_expression", "Shell s"}}},
      // A single-line If after the header keeps the rest of the line.
      {"Sub D(): If x Then Shell \"y\": z = 1", "End Sub\n", "D", 0, std::nullopt,
       {{"if", "If x Then Shell \"y\": z = 1"}}},
  };
  for (const Case& c : cases) {
    // Every case is followed by Sub Later. A header line whose End keyword was missed would leave
    // Later nested or lost, which the name check below catches.
    const std::string text = c.line + "\n" + c.after + "Sub Later()\n  y = 2\nEnd Sub\n";
    Module module = parse(text);
    EXPECT_EQ(codes(module), std::vector<std::string>{}) << text;
    ASSERT_EQ(procedure_names(module), (std::vector<std::string>{c.name, "Later"})) << text;
    const Procedure& p = module.procedures[0];
    EXPECT_EQ(p.parameters.size(), c.parameters) << text;
    EXPECT_EQ(p.return_type, c.return_type) << text;
    EXPECT_EQ(p.span.start, 0u);
    // Widened by the End line, on the header's line or the next.
    EXPECT_EQ(p.span.end, c.line.size() + c.after.size()) << text;
    // The column is the 1-based offset of the name where it is directly followed by "(".
    EXPECT_EQ(p.span.column, c.line.find(c.name + "(") + 1) << text;
    ASSERT_EQ(p.statements.size(), c.statements.size()) << text;
    for (size_t k = 0; k < c.statements.size(); ++k) {
      const Statement& s = p.statements[k];
      const auto& [kind, written] = c.statements[k];
      EXPECT_EQ(s.kind, kind) << text;
      // find takes the first occurrence in the header line, so each expected text must appear
      // there first at the statement's own position. In "F = 1", for example, "F(" does not match.
      const size_t at = c.line.find(written);
      EXPECT_EQ(s.span.start, at) << text;
      EXPECT_EQ(s.span.line, 1u) << text;
      EXPECT_EQ(s.span.column, at + 1) << text;
      // Only calls carry their source text in expression, and it must match the written text
      // exactly, without the separating colons.
      if (kind == "call_or_expression") {
        EXPECT_EQ(s.expression, written) << text;
      }
    }
    const Procedure& later = module.procedures[1];
    ASSERT_EQ(later.statements.size(), 1u) << text;
    EXPECT_EQ(later.statements[0].kind, "assignment");
    EXPECT_EQ(later.statements[0].span.line, c.after.empty() ? 3u : 4u) << text;
  }
}

TEST(ModuleLines, DiagnosticsOfTheLineRules) {
  struct Case {
    std::string text;
    std::vector<std::string> codes;
    std::string first_message;
  };
  // An unclosed parameter list invalidates the header, so the End Sub after it has no open
  // procedure and is reported as a stray terminator. Attribute lines for variables and Def
  // statements are accepted at module level without a finding.
  const std::vector<Case> cases = {
      {"Sub S(a As Long\nEnd Sub\n", {"VBA1003", "VBA1005"}, "invalid procedure declaration"},
      {"Public Sub\n", {"VBA1003"}, "invalid procedure declaration"},
      {"End If\n", {"VBA1005"}, "unexpected block terminator"},
      {"Else\n", {"VBA1005"}, "unexpected block terminator"},
      {"x = 1\n", {"VBA1006"}, "unrecognized module-level statement: x = 1"},
      {"#Else\n", {"VBA1004"}, "conditional-compilation directive retained as unparsed text"},
      {"Option Explicit\nDefInt A-Z\nAttribute X.VB_VarHelpID = -1\n", {}, ""},
      {"Sub Open()\n", {"VBA1002"}, "procedure 'Open' is not terminated"},
      {"Declare\n", {"VBA1006"}, "unrecognized module-level statement: Declare"},
  };
  for (const Case& c : cases) {
    Module module = parse(c.text);
    EXPECT_EQ(codes(module), c.codes) << c.text;
    if (!c.codes.empty()) {
      EXPECT_EQ(module.diagnostics[0].message, c.first_message) << c.text;
      EXPECT_EQ(module.diagnostics[0].source, "Unit.bas");
      EXPECT_EQ(module.diagnostics[0].line, 1u) << c.text;
      // The header's first token; VBA1002 points at the procedure's name.
      EXPECT_EQ(module.diagnostics[0].column, c.codes[0] == "VBA1002" ? 5u : 1u) << c.text;
    }
  }
  Module invalid = parse("Sub S(a As Long\nEnd Sub\n");
  // An invalid header creates no procedure at all, so its body lines are not attached to anything.
  EXPECT_TRUE(invalid.procedures.empty());
}

TEST(ModuleLines, CodeThatOfficeCompilesGivesNoStructureFinding) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> codes;
    std::string body;          // statement shape of the one procedure S, if any
    std::string declarations;  // the module's declared names
  };
  // A trailing " _" continues a comment or Rem onto the next line, which must not be read as code.
  // A stray block end after a colon becomes an "unknown" statement with VBA1013, while a stray
  // Case after a colon keeps the kind "case" and raises nothing.
  const std::vector<Case> cases = {
      {"comment continued over the next line",
       "Private P As Boolean 'note that runs _\n    of fields per records\nPrivate Q As Long\n", {}, "",
       "P Q"},
      {"Rem continued over the next line", "Rem a note _\n  that goes on\nDim R\n", {}, "", "R"},
      {"EndIf closes an If", "Sub S()\n  If a Then\n    x = 1\n  EndIf\n  y = 2\nEnd Sub\n", {},
       "if[then_branch[assignment]] assignment", ""},
      {"EndIf after a colon closes an If", "Sub S()\n  If a Then\n    x = 1: EndIf\nEnd Sub\n", {},
       "if[then_branch[assignment]]", ""},
      {"a declaration of type Property",
       "Dim prp As Property\nPrivate m As Long\nSub S()\nEnd Sub\n", {}, "", "prp m"},
      {"End If after a colon closes its If",
       "Sub S()\n  If a Then\n    y = 1: End If\n  z = 3\nEnd Sub\n", {},
       "if[then_branch[assignment]] assignment", ""},
      // Block ends after ":" with no block open: statements, and the body
      // goes on.
      {"stray End If after a colon", "Sub S()\n  x = 1: End If\n  y = 2\nEnd Sub\n", {"VBA1013"},
       "assignment unknown assignment", ""},
      {"stray EndIf and Next after colons",
       "Sub S()\n  x = 1: EndIf\n  For i = 1 To 2: z = 1: Next: y = 2: Next\nEnd Sub\n",
       {"VBA1013", "VBA1013"}, "assignment unknown for[assignment] assignment unknown", ""},
      {"stray Case after a colon keeps its kind", "Sub S()\n  x = 1: Case 2\nEnd Sub\n", {},
       "assignment case", ""},
      // At module level EndIf is the block end it stands for.
      {"EndIf at module level", "EndIf\n", {"VBA1005"}, "", ""},
      {"header without a name", "Private Function\nProperty Item()\n", {"VBA1003", "VBA1003"}, "",
       ""},
  };
  for (const Case& c : cases) {
    Module module = parse(c.text);
    EXPECT_EQ(codes(module), c.codes) << c.label;
    if (!c.body.empty()) {
      // When a body shape is expected, the text must produce exactly one procedure named S.
      ASSERT_EQ(procedure_names(module), std::vector<std::string>{"S"}) << c.label;
      EXPECT_EQ(shape(module.procedures[0].statements), c.body) << c.label;
    }
    std::string declarations;
    for (const Declaration& d : module.declarations) {
      // The names are joined by single spaces in declaration order, so "P Q" also checks that the
      // continued comment did not swallow Q.
      declarations += (declarations.empty() ? "" : " ") + d.name;
    }
    EXPECT_EQ(declarations, c.declarations) << c.label;
  }
  Module stray = parse("Sub S()\n  x = 1: End If\nEnd Sub\n");
  ASSERT_EQ(stray.diagnostics.size(), 1u);
  EXPECT_EQ(stray.diagnostics[0].message, "statement syntax is not classified: End If");
  // Column 10 is where "End If" begins in "  x = 1: End If", at offset 9.
  EXPECT_EQ(stray.diagnostics[0].column, 10u);
}

TEST(ModuleLines, DeclarationsEventsDeclaresAndInterfaces) {
  Module module = parse(
      "Implements IFoo\n"
      "Implements IFoo.Bar\n"
      "Private Const A = 1, B As Long = 2\n"
      "Public Event Changed(ByVal v As Long)\n"
      "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\n"
      "Public Type P\n  x As Long\nEnd Type\n"
      "Global Enum E\n  A1\nEnd Enum\n");
  // Only "IFoo" is recorded: "Implements IFoo.Bar" adds no interface and raises no diagnostic.
  EXPECT_EQ(module.implemented_interfaces, (std::vector<std::string>{"IFoo"}));
  std::vector<std::string> kinds;
  for (const Declaration& d : module.declarations) kinds.push_back(d.kind + ":" + d.name);
  // One Const line with two names gives two constants. Type fields and Enum members follow their
  // parent as declarations of their own.
  EXPECT_EQ(kinds, (std::vector<std::string>{"constant:A", "constant:B", "event:Changed",
                                             "external_declare:GetTickCount", "user_type:P",
                                             "field:x", "enum:E", "enum_member:A1"}));
  // Index 3 is the Declare, once the two constants and the event come first.
  EXPECT_EQ(module.declarations[3].visibility, "Private");
  EXPECT_TRUE(module.declarations[3].ptr_safe);
  EXPECT_TRUE(module.diagnostics.empty());
}

TEST(ModuleLines, StringLiteralsDoNotMakeProcedureHeaders) {
  Module module = parse(
      "Private Const M = \"run the Sub now\"\n"
      "Public Const F As String = \"a Function here\", P = \"Property\"\n"
      "Sub Real()\nEnd Sub\n");
  // The words Sub, Function and Property inside string literals must not start procedure headers.
  EXPECT_EQ(procedure_names(module), std::vector<std::string>{"Real"});
  // The second Const line declares F and P, giving three declarations in all.
  ASSERT_EQ(module.declarations.size(), 3u);
  EXPECT_EQ(module.declarations[0].name, "M");
  EXPECT_TRUE(module.diagnostics.empty());
}

TEST(ModuleRecovery, UnclosedBlocksDoNotSwallowLaterProcedures) {
  // Each first procedure leaves a block open; the second procedure and the
  // declaration after it must come through intact.
  struct Case {
    std::string first_body;
    std::vector<std::string> codes;
  };
  // Each body leaves blocks open; the expected codes are the findings for what stays unclosed.
  // "Do" followed by "While x" leaves two blocks open, so it raises two VBA1023.
  const std::vector<Case> cases = {
      {"Select Case x\nCase 1\ny = 1\n", {"VBA1022"}},
      {"Select Case x\n", {"VBA1022"}},
      {"If x Then\ny = 1\n", {"VBA1020"}},
      {"For i = 1 To 3\n", {"VBA1023"}},
      {"With ws\n.Name = 1\n", {"VBA1023"}},
      {"Do\nWhile x\n", {"VBA1023", "VBA1023"}},
  };
  for (const Case& c : cases) {
    // Without End Sub, the next procedure header must still end First. Its VBA1002 comes after the
    // block findings.
    for (bool with_end_sub : {true, false}) {
      std::string text = "Sub First()\n" + c.first_body + (with_end_sub ? "End Sub\n" : "") +
                         "Private Sub Second(a)\n  a = 2\nEnd Sub\nDim after As Long\n";
      Module module = parse(text);
      ASSERT_EQ(procedure_names(module), (std::vector<std::string>{"First", "Second"})) << text;
      std::vector<std::string> expected = c.codes;
      if (!with_end_sub) expected.push_back("VBA1002");
      EXPECT_EQ(codes(module), expected) << text;
      const Procedure& second = module.procedures[1];
      ASSERT_EQ(second.statements.size(), 1u) << text;
      EXPECT_EQ(second.statements[0].kind, "assignment");
      EXPECT_EQ(second.parameters.size(), 1u);
      ASSERT_EQ(module.declarations.size(), 1u) << text;
      EXPECT_EQ(module.declarations[0].name, "after");
    }
  }
}

TEST(ModuleRecovery, UnclosedTypeAndEnumStopBeforeTheNextProcedure) {
  // The Type or Enum is left without an End line, so the Sub header must end it with VBA1030. The
  // declarations then stay at two, the parent and its one member.
  for (std::string head : {"Private Type T\n  a As Long\n", "Enum E\n  A\n"}) {
    Module module = parse(head + "Sub S()\n  x = 1\nEnd Sub\n");
    EXPECT_EQ(codes(module), std::vector<std::string>{"VBA1030"}) << head;
    ASSERT_EQ(procedure_names(module), std::vector<std::string>{"S"}) << head;
    EXPECT_EQ(module.procedures[0].statements.size(), 1u);
    EXPECT_EQ(module.declarations.size(), 2u);
  }
}

TEST(ModuleRecovery, SubWithoutEndIsReportedAndTheNextOneIsKept) {
  // A new Sub header ends an unterminated A, so B's End Sub closes only B.
  Module module = parse("Sub A()\n  x = 1\nSub B()\n  y = 2\nEnd Sub\n");
  ASSERT_EQ(procedure_names(module), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(codes(module), std::vector<std::string>{"VBA1002"});
  EXPECT_EQ(module.diagnostics[0].message, "procedure 'A' is not terminated");
  EXPECT_EQ(module.procedures[0].statements.size(), 1u);
  EXPECT_EQ(module.procedures[1].statements.size(), 1u);
}

TEST(ModuleRecovery, AlternativeHeadersOfUndecidedConditionalCompilation) {
  // VBA7 is unknown, so the preprocessor keeps both headers of F.
  const std::string text =
      "#If VBA7 Then\n"
      "Private Function F(p As LongPtr) As LongPtr\n"
      "#Else\n"
      "Private Function F(p As Long) As Long\n"
      "#End If\n"
      "    F = p\n"
      "End Function\n"
      "#If VBA7 Then\n"
      "Sub G64()\n"
      "#Else\n"
      "Sub G32()\n"
      "#End If\n"
      "End Sub\n";
  // With no constants given, VBA7 cannot be decided, so the preprocessor keeps both branches,
  // which compile_unknown reports.
  PreprocessResult preprocessed = preprocess_conditional_compilation("U.bas", text, {});
  ASSERT_TRUE(preprocessed.compile_unknown);
  Module module = parse(preprocessed.text);
  ASSERT_EQ(procedure_names(module), (std::vector<std::string>{"F", "G64", "G32"}));
  const Procedure& f = module.procedures[0];
  ASSERT_EQ(f.parameters.size(), 1u);
  // The two F headers share a name and are read as one procedure, and its types come from the
  // first header, LongPtr.
  EXPECT_EQ(f.parameters[0].type, "LongPtr");
  EXPECT_EQ(f.return_type, "LongPtr");
  ASSERT_EQ(f.statements.size(), 1u);
  EXPECT_EQ(f.statements[0].kind, "assignment");
  // Headers of different names are different procedures.
  EXPECT_EQ(codes(module), std::vector<std::string>{"VBA1002"});
  EXPECT_EQ(module.diagnostics[0].message, "procedure 'G64' is not terminated");
}

// The text as the driver parses it: preprocessed without constants, so
// every #If stays undecided and keeps its alternatives.
Module parse_undecided(const std::string& text) {
  // Unlike parse, this passes preprocessed.alternatives on to the parser as its last argument, so
  // it can tell which lines are alternatives of one undecided chain.
  PreprocessResult preprocessed = preprocess_conditional_compilation("Unit.bas", text, {});
  return parse_module("Fallback", "Unit.bas", preprocessed.text, 4'000'000, 512,
                      preprocessed.alternatives);
}

TEST(ModuleAlternatives, RepeatedMembersAndBlockHeadersOfUndecidedChains) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> codes;
    std::string body;  // the statement shape of the first procedure, when there is one
  };
  const std::string sub = "Sub S()\n";
  // Repeating a member or block header across branches raises nothing. A repeat inside one branch,
  // or in a branch and again after the chain, raises VBA1032 for a Type member or VBA1042 for an
  // Enum member.
  const std::vector<Case> cases = {
      {"UDT member in both branches",
       "Private Type T\n#If Win64 Then\n  p As LongLong\n#Else\n  p As Long\n#End If\n  n As Long\n"
       "End Type\n",
       {}, ""},
      {"UDT member twice in one branch",
       "Private Type T\n#If Win64 Then\n  p As LongLong\n  p As Long\n#Else\n  p As Long\n#End If\n"
       "End Type\n",
       {"VBA1032"}, ""},
      {"UDT member in a branch and after the chain",
       "Private Type T\n#If Win64 Then\n  p As LongLong\n#End If\n  p As Long\nEnd Type\n",
       {"VBA1032"}, ""},
      {"Enum member in three branches",
       "Enum E\n#If Mac Then\n  a = 1\n#ElseIf Win64 Then\n  a = 2\n#Else\n  a = 3\n#End If\nEnd Enum\n",
       {}, ""},
      {"Enum member twice in one branch",
       "Enum E\n#If Mac Then\n  a = 1\n#Else\n  a = 2\n  a = 3\n#End If\nEnd Enum\n",
       {"VBA1042"}, ""},
      {"If header in both branches",
       sub + "#If Win64 Then\n  If a Then\n#Else\n  If b Then\n#End If\n    x = 1\n  End If\nEnd Sub\n",
       {}, "if[then_branch[assignment]]"},
      {"If header with different statements before it",
       sub + "#If Win64 Then\n  Const m As Long = 1\n  If a > m Then\n#Else\n  If a < 0 Then\n#End If\n"
             "    x = 1\n  End If\nEnd Sub\n",
       {}, "declaration[declared_name] if[then_branch[assignment]]"},
      {"two nested If headers in both branches",
       sub + "#If Win64 Then\n  If a Then\n    If b Then\n#Else\n  If c Then\n    If d Then\n#End If\n"
             "      x = 1\n    End If\n  End If\nEnd Sub\n",
       {}, "if[then_branch[if[then_branch[assignment]]]]"},
      {"If header in a nested chain",
       sub + "#If Mac Then\n  y = 1\n#Else\n  #If Win64 Then\n  If a Then\n  #Else\n  If b Then\n"
             "  #End If\n    x = 1\n  End If\n#End If\nEnd Sub\n",
       {}, "assignment if[then_branch[assignment]]"},
      {"End If in both branches",
       sub + "  If a Then\n#If Win64 Then\n    x = 1\n  End If\n#Else\n    x = 2\n  End If\n#End If\n"
             "  y = 3\nEnd Sub\n",
       {}, "if[then_branch[assignment assignment]] assignment"},
      {"With header in both branches",
       sub + "#If Win64 Then\n  With a\n#Else\n  With b\n#End If\n    .x = 1\n  End With\nEnd Sub\n",
       {}, "with[assignment]"},
      {"procedure header in both branches",
       "#If VBA7 Then\nFunction F(p As LongPtr) As LongPtr\n  F = p\n#Else\nFunction F(p As Long) As Long\n"
       "  F = p + 1\n#End If\nEnd Function\n",
       {}, "assignment assignment"},
      // Findings that real code can have stay.
      {"If really left open in both branches",
       sub + "#If Win64 Then\n  If a Then\n#Else\n  If b Then\n#End If\n    x = 1\nEnd Sub\n",
       {"VBA1020"}, "if[then_branch[assignment]]"},
      {"branches that open different blocks",
       sub + "#If Win64 Then\n  If a Then\n#Else\n  With b\n#End If\n    x = 1\n  End If\nEnd Sub\n",
       {"VBA1023"}, "if[then_branch[with[assignment]]]"},
      // A block left open by one branch while another leaves the blocks as
      // they are ends with its branch; an end of no open block there is a
      // statement of that branch.
      {"broken loop in one branch",
       "Function F()\n#If Mac Then\nOn Error GoTo H\nWhile a\nx = 1\nLoop\nH:\ny = 1\n#Else\n"
       "On Error GoTo H\nx = 2\nH:\ny = 2\n#End If\nEnd Function\n",
       {"VBA1011", "VBA1013", "VBA1023", "VBA1011"},
       "on_error while[assignment unknown label assignment] on_error assignment label assignment"},
      {"broken If before an enclosing End If",
       sub + "If c Then\n#If Mac Then\n  End With\n  If a Then\n#Else\n  x = 1\n#End If\nEnd If\n"
             "End Sub\n",
       {"VBA1013", "VBA1020"}, "if[then_branch[unknown if[then_branch] assignment]]"},
      // A branch that only leaves a block open may see it ended by a later
      // chain of the same condition.
      {"block ended in a later chain",
       sub + "#If Dbg Then\n  For i = 1 To 2\n#Else\n  x = 1\n#End If\n  y = 1\n#If Dbg Then\n  Next\n"
             "#End If\nEnd Sub\n",
       {}, "for[assignment assignment]"},
  };
  for (const Case& c : cases) {
    // Each case runs through the undecided preprocessing, so every #If keeps all its branches.
    Module module = parse_undecided(c.text);
    EXPECT_EQ(codes(module), c.codes) << c.label;
    // Cases with an empty body are module-level declarations, for which only the codes are
    // checked.
    if (!c.body.empty()) {
      ASSERT_EQ(module.procedures.size(), 1u) << c.label;
      EXPECT_EQ(shape(module.procedures[0].statements), c.body) << c.label;
    }
  }
}

TEST(PostParseChecks, CallKeywordArgumentsAndComputedJumps) {
  struct Case {
    std::string statement;
    bool vba1040;
  };
  // A Call whose arguments follow the name without brackets raises VBA1040. Bracketed arguments, a
  // bare Call and a statement without Call do not.
  const std::vector<Case> cases = {
      {"Call Foo 1, 2", true},      {"Call Foo(1, 2)", false}, {"Call obj.Method(1)", false},
      {"Call .Run(1)", false},      {"Call Foo", false},       {"Call a.b.c 1", true},
      {"call x.y(1).z 2", false},   {"Debug.Print 1, 2", false},
  };
  for (const Case& c : cases) {
    Module module = parse("Sub S()\n  " + c.statement + "\nEnd Sub\n");
    EXPECT_EQ(find_code(module, "VBA1040") != nullptr, c.vba1040) << c.statement;
  }
  // "On x GoTo 10, 20" is accepted, while "On x y GoSub 10", with two words before GoSub, raises
  // VBA1014.
  Module jumps = parse("Sub S()\n  On x GoTo 10, 20\n  On x y GoSub 10\n  Call F 1\nEnd Sub\n");
  // Per procedure, the Call findings come before the computed-jump findings.
  EXPECT_EQ(codes(jumps), (std::vector<std::string>{"VBA1040", "VBA1014"}));
  EXPECT_EQ(jumps.diagnostics[1].line, 3u);
  // VBA1040 is reported as an error, not as a warning.
  EXPECT_EQ(jumps.diagnostics[0].severity, Severity::Error);
}

TEST(ModuleDiagnostics, FixedOrder) {
  // The unterminated string on the last line is found by the lexer, so it comes first. The two
  // module-level assignments follow in line order, then A's and B's post-parse findings.
  Module module = parse(
      "x = 1\n"
      "Sub A()\n  Call F 1\n  On a b GoTo 1\n  Foo )\nEnd Sub\n"
      "Sub B()\n  Call G 2\nEnd Sub\n"
      "s = \"open\n");
  // Lexer findings, then the line walk in line order, then per procedure its
  // Call and computed-jump findings.
  EXPECT_EQ(codes(module), (std::vector<std::string>{"VBA1001", "VBA1006", "VBA1006",
                                                     "VBA1040", "VBA1014", "VBA1040"}));
  EXPECT_EQ(module.diagnostics[0].message, "unterminated string literal");
}

TEST(NestingLimit, OneLevelTooDeepGivesExactlyOneFinding) {
  // A limit of 0 means even a single block is one level too deep.
  for (uint64_t limit : {uint64_t{0}, uint64_t{3}, uint64_t{512}}) {
    for (std::string_view open : {"If x Then", "For i = 1 To 2", "With a", "Do"}) {
      // Each opening line is paired with the terminator that closes it.
      std::string_view close = open == "If x Then" ? "End If"
                               : open == "Do"      ? "Loop"
                               : open == "With a"  ? "End With"
                                                   : "Next";
      // Parsing exactly limit levels must raise nothing, and limit + 1 levels exactly one VBA1010,
      // never one per excess level.
      for (uint64_t levels : {limit, limit + 1}) {
        std::string text = "Sub S()\n";
        for (uint64_t i = 0; i < levels; ++i) text.append(open).append("\n");
        text += "x = 1\n";
        for (uint64_t i = 0; i < levels; ++i) text.append(close).append("\n");
        text += "End Sub\nSub After()\nEnd Sub\n";
        Module module = parse(text, limit);
        size_t found = 0;
        for (const Diagnostic& d : module.diagnostics) {
          if (d.code == "VBA1010") {
            ++found;
            EXPECT_EQ(d.message, "block nesting limit exceeded");
          }
        }
        EXPECT_EQ(found, levels > limit ? 1u : 0u) << open << " " << levels;
        if (levels == limit) {
          EXPECT_TRUE(module.diagnostics.empty()) << open << " " << levels;
        }
        ASSERT_FALSE(module.procedures.empty());
        // After must be the last procedure, which shows that every terminator was used up inside S
        // and none escaped to end it early.
        EXPECT_EQ(module.procedures.back().name, "After");
      }
    }
  }
}

TEST(NestingLimit, BlocksPastTheLimitAreReadFlatAndEveryOpenBlockMeetsItsEnd) {
  // Ten paired For loops under a limit of three, with an If, a Select Case
  // and statements in the part that is too deep: one VBA1010, every loop
  // the parser opened ends at its own Next, and no statement is lost.
  std::string text = "Sub S()\n";
  for (int i = 1; i <= 10; ++i) text += "For i" + std::to_string(i) + " = 1 To 2\n";
  text += "If a Then\nx = 1\nElse\nx = 2\nEnd If\nSelect Case a\nCase 1\ny = 1\nEnd Select\n"
          "If b Then z = 1\n";
  for (int i = 10; i >= 1; --i) text += "Next i" + std::to_string(i) + "\n";
  text += "End Sub\nSub After()\nEnd Sub\n";
  // The limit here is 3, against ten nested loops.
  Module module = parse(text, 3);
  EXPECT_EQ(codes(module), (std::vector<std::string>{"VBA1010"}));
  EXPECT_EQ(module.diagnostics[0].line, 6u);
  ASSERT_EQ(module.procedures.size(), 2u);
  size_t loops = 0;
  std::vector<std::string> kinds;
  // Returning Descend makes the walk visit the children of each statement as well.
  visit_statements_preorder(module.procedures[0].statements, [&](const Statement& s) {
    if (s.kind == StatementKind::kFor) {
      ++loops;
      // Each For kept as a block must end at the Next that names its own variable, not at the Next
      // of an outer loop.
      EXPECT_EQ(s.loop_parts().next_control_variable, s.loop_parts().loop_control_variable);
    } else {
      kinds.emplace_back(s.kind);
    }
    return StatementWalk::Descend;
  });
  // Only four For loops stay as blocks. The deeper ones, along with the block If, Else, Select
  // Case and Case lines, leave no statement of their own: only the assignments inside them, and
  // the single-line If with its branch, remain.
  EXPECT_EQ(loops, 4u);
  EXPECT_EQ(kinds, (std::vector<std::string>{"assignment", "assignment", "assignment", "if",
                                             "then_branch", "assignment"}));
}

TEST(NestingLimit, HostileDepthIsBounded) {
  // Far deeper than the limit, in every block kind at once: no stack
  // exhaustion, and the parse still finishes with the later procedure.
  std::string text = "Sub S()\n";
  const std::vector<std::string> opens = {"If x Then", "Select Case x", "Case 1", "For i = 1 To 2",
                                          "With a", "Do While x", "While y"};
  // There are 20,000 opening lines cycling through seven kinds, with no closing line at all, under
  // the default limit of 512.
  for (int i = 0; i < 20'000; ++i) text += opens[i % opens.size()] + "\n";
  text += "End Sub\nSub After()\nEnd Sub\n";
  Module module = parse(text);
  ASSERT_FALSE(module.procedures.empty());
  EXPECT_EQ(module.procedures.back().name, "After");
}

TEST(Lookups, FindByNameContinuesBehindTheMatch) {
  std::vector<Procedure> procedures(3);
  procedures[0].name = "Main";
  procedures[1].name = "Other";
  procedures[2].name = "main%";
  std::span<const Procedure> walk(procedures);
  // The span is passed by reference and advanced past each match, so repeated calls walk every
  // match in turn. Matching ignores case and the type suffix: "main%" matches "MAIN".
  const Procedure* first = find_procedure_by_name(walk, "MAIN");
  ASSERT_EQ(first, &procedures[0]);
  const Procedure* second = find_procedure_by_name(walk, "MAIN");
  ASSERT_EQ(second, &procedures[2]);
  // After the last match the span is empty, and further searches return nullptr.
  EXPECT_EQ(find_procedure_by_name(walk, "MAIN"), nullptr);
  EXPECT_TRUE(walk.empty());

  std::vector<Module> modules(2);
  modules[0].name = "Sheet1";
  modules[1].name = "Module1";
  std::span<const Module> module_walk(modules);
  // The $ suffix is ignored in module names as well. The search moved the span past Sheet1, so the
  // next search cannot find Sheet1.
  EXPECT_EQ(find_module_by_name(module_walk, "module1$"), &modules[1]);
  EXPECT_EQ(find_module_by_name(module_walk, "Sheet1"), nullptr);
}

// A real exported project: a standard module and two classes with events,
// conditional compilation, Declare PtrSafe and line continuations. After the
// preprocessor has blanked the directive lines it parses without a finding;
// the only diagnostics are the VBA1011 warnings that every On Error
// statement carries by design.
TEST(RealModules, ExportedFixturesParseWithoutFindings) {
  struct Fixture {
    std::string file;
    std::string name;
    size_t procedures;
  };
  const std::vector<Fixture> fixtures = {
      {"parser_ledger.bas", "Ledger", 20},
      {"parser_worker.cls", "Worker", 12},
      {"parser_listener.cls", "Listener", 5},
  };
  for (const Fixture& f : fixtures) {
    // The fixture path is built from the source-tree root given to the build as
    // VANTREL_SOURCE_DIR.
    std::string path = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/" + f.file;
    std::string text = blank_class_header(read_file(path));
    ASSERT_FALSE(text.empty()) << path;
    // With VBA7 and Win64 set, the preprocessor decides every #If in the fixtures, so no
    // alternatives are left.
    CompileConstantMap constants{{"VBA7", "True"}, {"Win64", "True"}};
    PreprocessResult preprocessed = preprocess_conditional_compilation(f.file, text, constants);
    EXPECT_TRUE(preprocessed.diagnostics.empty()) << f.file;
    // The fallback name "x" must never appear, since each fixture sets its own VB_Name.
    Module module = parse_module("x", f.file, preprocessed.text, 4'000'000, 512);
    EXPECT_EQ(module.name, f.name);
    EXPECT_EQ(module.procedures.size(), f.procedures) << f.file;
    size_t on_error_lines = 0;
    // This counts every raw text line containing "On Error", comments and strings included. Each
    // such line is expected to raise exactly one VBA1011.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("On Error") != std::string::npos) ++on_error_lines;
    }
    size_t notes = 0;
    for (const Diagnostic& d : module.diagnostics) {
      if (d.code == "VBA1011") {
        ++notes;
      } else {
        ADD_FAILURE() << f.file << ":" << d.line << ":" << d.column << " " << d.code << " "
                      << d.message;
      }
    }
    EXPECT_EQ(notes, on_error_lines) << f.file;
    // Each procedure in the fixtures must keep at least one statement in its body.
    for (const Procedure& p : module.procedures) EXPECT_FALSE(p.statements.empty()) << p.name;
  }
}

}  // namespace
