#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_declcheck.h"
#include "testing/test_project.h"
#include "types/declcheck.h"

namespace {

using test_declcheck::describe;
using test_project::analyzed;

// The label findings of every procedure of one standard module, run as the
// driver runs them: declarations with a fresh map, then the references.
std::vector<Diagnostic> label_findings(const std::string& text) {
  auto project = analyzed({{"Module1.bas", text}});
  std::vector<Diagnostic> diagnostics;
  for (const Procedure& procedure : project->modules.at(0).procedures) {
    // Each procedure gets a fresh map, so labels of one Sub never satisfy jumps in another.
    LabelMap labels;
    check_label_declarations(procedure.statements, labels, diagnostics, "Module1.bas");
    check_label_references(procedure.statements, label_key_set(labels), diagnostics,
                           "Module1.bas");
  }
  return diagnostics;
}

TEST(LabelChecks, DeclarationsAndReferences) {
  struct Case {
    const char* body;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"10 x = 1\n010 y = 2",
       {"VBA2042 error: duplicate label '010' (first declared at line 2)"}},
      {"Start:\nx = 1\nstart:\nSTART:",
       {"VBA2042 error: duplicate label 'start' (first declared at line 2)",
        "VBA2042 error: duplicate label 'START' (first declared at line 2)"}},
      {"2147483647 x = 1\nGoTo 2147483647", {}},
      {"2147483648 x = 1",
       {"VBA2043 error: line-number label '2147483648' is outside the permitted range 0 through "
        "2147483647"}},
      {"0000000000000000000000012 x = 1\n12 y = 1\n1234567890123456789012345 z = 1",
       {"VBA2042 error: duplicate label '12' (first declared at line 2)",
        "VBA2043 error: line-number label '1234567890123456789012345' is outside the permitted "
        "range 0 through 2147483647"}},
      {"9999999999 x = 1\n09999999999 y = 2",
       {"VBA2043 error: line-number label '9999999999' is outside the permitted range 0 through "
        "2147483647",
        "VBA2042 error: duplicate label '09999999999' (first declared at line 2)",
        "VBA2043 error: line-number label '09999999999' is outside the permitted range 0 through "
        "2147483647"}},
      {"If x Then\nInner:\n  y = 1\nEnd If\nGoTo Inner\nGoSub inner", {}},
      {"GoTo Missing", {"VBA2041 error: label 'Missing' is not defined in this procedure"}},
      {"10 x = 1\n30 y = 1\nOn x GoTo 10, 20, 30",
       {"VBA2041 error: label '20' is not defined in this procedure"}},
      {"On x GoSub A, B, A",
       {"VBA2041 error: label 'A' is not defined in this procedure",
        "VBA2041 error: label 'B' is not defined in this procedure",
        "VBA2041 error: label 'A' is not defined in this procedure"}},
      {"Fin:\nGoTo fin\nGo To 0010\n10:", {}},
  };
  for (const Case& c : cases) {
    std::vector<Diagnostic> diagnostics = label_findings("Sub S()\n" + std::string(c.body) +
                                                         "\nEnd Sub\n");
    EXPECT_EQ(describe(diagnostics), c.expected) << c.body;
    // Every finding carries the source name passed to the checks.
    for (const Diagnostic& d : diagnostics) EXPECT_EQ(d.source, "Module1.bas");
  }
}

// With undecided conditional compilation both branches of an #If stay in
// the body, so a label written once per branch is seen twice.
TEST(LabelChecks, UndecidedConditionalCompilationHidesDuplicates) {
  auto project = analyzed({{"Module1.bas",
                            "Sub S()\n#If Mac Then\nFail:\n  x = 1\n#Else\nFail:\n  x = 2\n"
                            "#End If\n3000000000 x = 3\nGoTo Fail\nEnd Sub\n"}});
  const Procedure& procedure = project->modules.at(0).procedures.at(0);
  // Both modes must agree on everything except the duplicate 'Fail' finding.
  for (bool compile_unknown : {false, true}) {
    LabelMap labels;
    std::vector<Diagnostic> diagnostics;
    check_label_declarations(procedure.statements, labels, diagnostics, "Module1.bas",
                             compile_unknown);
    check_label_references(procedure.statements, label_key_set(labels), diagnostics,
                           "Module1.bas");
    std::vector<std::string> expected;
    if (!compile_unknown) {
      expected.push_back("VBA2042 error: duplicate label 'Fail' (first declared at line 3)");
    }
    expected.push_back(
        "VBA2043 error: line-number label '3000000000' is outside the permitted range 0 through "
        "2147483647");
    EXPECT_EQ(describe(diagnostics), expected) << compile_unknown;
    EXPECT_EQ(labels.at("name:fail").line, 3u);
  }
}

TEST(LabelChecks, FindingsStandAtTheLabelOrTheFirstTargetOfItsName) {
  std::vector<Diagnostic> diagnostics = label_findings(
      "Sub S()\n10 x = 1\n10 y = 2\n  On x GoTo 10, 20, 30, 20\nEnd Sub\n"
      "Sub T()\nGoTo 10\nEnd Sub\n");
  // The five findings are the duplicate 10, then 20, 30 and 20 again from S, and 10 from T.
  ASSERT_EQ(diagnostics.size(), 5u);
  EXPECT_EQ(diagnostics[0].code, "VBA2042");
  EXPECT_EQ(diagnostics[0].line, 3u);
  EXPECT_EQ(diagnostics[0].column, 1u);
  // 20 twice and 30 once, each at the first target written so.
  EXPECT_EQ(diagnostics[1].message, "label '20' is not defined in this procedure");
  EXPECT_EQ(diagnostics[1].column, 17u);
  EXPECT_EQ(diagnostics[2].message, "label '30' is not defined in this procedure");
  EXPECT_EQ(diagnostics[2].column, 21u);
  // The second 20 is placed at the first target written '20', again at column 17.
  EXPECT_EQ(diagnostics[3].column, 17u);
  // A label of another procedure does not count.
  EXPECT_EQ(diagnostics[4].line, 7u);
  EXPECT_EQ(diagnostics[4].column, 6u);
}

TEST(TypeTestChecks, TypeOfAndIsOperands) {
  // The parameters cover Long, a user-defined Type, an untyped Variant, Integer, String and
  // Object.
  const std::string kDeclarations =
      "Type Point\n  x As Long\nEnd Type\n"
      "Sub Check(n As Long, p As Point, v, a As Integer, b As Integer, s As String, o As Object)\n";
  const std::string kNothing =
      "VBA2146 warning: TypeOf...Is on Nothing can raise runtime error 91 before the type test "
      "returns";
  const std::string kTypeOfN =
      "VBA2145 error: TypeOf...Is requires an object-compatible or Variant expression; 'n' has "
      "known non-object type 'Long'";
  const std::string kIs =
      "VBA2147 error: Is operator requires each operand to have a class, Object, or Variant "
      "type; known incompatible operand type(s): ";
  struct Case {
    const char* body;
    std::vector<std::string> expected;
  };
  // Cases with an unknown name ('undeclared'), Variant, Object or Point under TypeOf expect no
  // finding, because their types are not non-object or are skipped.
  const Case cases[] = {
      {"If TypeOf Nothing Is Foo Then x = 1", {kNothing}},
      {"If TypeOf (Nothing) Is Foo Then x = 1", {kNothing}},
      {"If TypeOf NOTHING Is Foo Then x = 1", {kNothing}},
      {"If TypeOf n Is Collection Then x = 1", {kTypeOfN}},
      {"If TypeOf (n) Is Collection Then x = 1",
       {"VBA2145 error: TypeOf...Is requires an object-compatible or Variant expression; '(n)' "
        "has known non-object type 'Long'"}},
      {"If TypeOf p Is Collection Then x = 1", {}},
      {"If TypeOf v Is Collection Then x = 1", {}},
      {"If TypeOf undeclared Is Collection Then x = 1", {}},
      {"If TypeOf o Is Collection Then x = 1", {}},
      {"If a Is b Then x = 1", {kIs + "Integer, Integer"}},
      {"If o Is s Then x = 1", {kIs + "String"}},
      {"If p Is o Then x = 1", {kIs + "Point"}},
      {"If a is b Then x = 1", {kIs + "Integer, Integer"}},
      {"If o Is Nothing Then x = 1", {}},
      {"Select Case True\n  Case TypeOf n Is Collection\nEnd Select", {kTypeOfN}},
      {"Call Foo(1, TypeOf n Is Collection)", {kTypeOfN}},
      {"For i = 1 To 2\n  Do\n    y = (a Is o)\n  Loop\nNext", {kIs + "Integer"}},
      // Each node before its operands, left before right.
      {"If TypeOf n Is Collection And a Is b Then x = 1", {kTypeOfN, kIs + "Integer, Integer"}},
      {"If TypeOf (a Is b) Is Collection Then x = 1",
       {"VBA2145 error: TypeOf...Is requires an object-compatible or Variant expression; '(a Is "
        "b)' has known non-object type 'Boolean'",
        kIs + "Integer, Integer"}},
  };
  for (const Case& c : cases) {
    auto project = analyzed({{"Module1.bas", kDeclarations + c.body + "\nEnd Sub\n"}});
    const Procedure& procedure = project->modules.at(0).procedures.at(0);
    std::vector<Diagnostic> diagnostics;
    // HostProfile::Unknown means Excel-specific names are not typed here.
    check_type_tests(AnalyzedProject{project->index, std::nullopt}, 0, procedure,
                     HostProfile::Unknown, procedure.statements, diagnostics);
    EXPECT_EQ(describe(diagnostics), c.expected) << c.body;
  }
}

// Operands are typed in the procedure under check, not in an earlier
// procedure of the same name.
TEST(TypeTestChecks, OperandsAreTypedInTheirOwnProcedure) {
  // Property Get and Property Let share the name Item, but n is Long only in the Get. Typing n in
  // the Let as Long would wrongly report TypeOf.
  auto project = analyzed({{"Widget.cls",
                            "Attribute VB_Name = \"Widget\"\n"
                            "Property Get Item(n As Long) As Variant\nEnd Property\n"
                            "Property Let Item(n As Variant, v As Variant)\n"
                            "  If TypeOf n Is Collection Then v = 1\n"
                            "End Property\n"}});
  // Index 1 is the Property Let, which holds the TypeOf test.
  const Procedure& let = project->modules.at(0).procedures.at(1);
  std::vector<Diagnostic> diagnostics;
  check_type_tests(AnalyzedProject{project->index, std::nullopt}, 0, let, HostProfile::Unknown,
                   let.statements, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
}

// Only the Excel host types xlUp as Long and Range as an object.
TEST(TypeTestChecks, ExcelNamesAreTypedWithTheExcelHostOnly) {
  // Under Excel, xlUp is typed Long and r is an object, so only 'xlUp Is r' is reported, listing
  // 'Long'. Under Unknown neither name has a known non-object type, so nothing is reported.
  auto project = analyzed({{"Module1.bas",
                            "Sub S(r As Range, n As Long)\n"
                            "  If r Is Nothing Then n = xlUp Is r\nEnd Sub\n"}});
  const Procedure& procedure = project->modules.at(0).procedures.at(0);
  for (HostProfile host : {HostProfile::Excel, HostProfile::Unknown}) {
    std::vector<Diagnostic> diagnostics;
    check_type_tests(AnalyzedProject{project->index, std::nullopt}, 0, procedure, host,
                     procedure.statements, diagnostics);
    std::vector<std::string> expected;
    if (host == HostProfile::Excel) {
      expected.push_back(
          "VBA2147 error: Is operator requires each operand to have a class, Object, or Variant "
          "type; known incompatible operand type(s): Long");
    }
    EXPECT_EQ(describe(diagnostics), expected);
  }
}

}  // namespace
