/*
 * Checks the type-check passes (Set, For loops, built-in call arguments and array bounds, With) on
 * small generated projects instead of the corpus. The findings helper wraps each snippet in Sub
 * Work of Module1, runs run_type_checks, and turns every diagnostic into one string. Each test is
 * a table of cases compared exactly, so the order and wording of the messages count as much as
 * their presence. The last test calls the helpers loop_variable_key and integer_literal_value
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/analyze_types.h"
#include "types/typecheck.h"

namespace {

using test_project::analyzed;
using test_project::Project;

// The findings of the Set, loop and built-in call, and With passes for a
// Sub Work whose body is `body`, as "code severity: message" in order.
std::vector<std::string> findings(const std::string& body, const std::string& module_text = "",
                                  std::optional<std::string> project_name = std::nullopt) {
  // module_text goes before Sub Work, so any types, variables and procedures it holds are
  // module-level. The empty Account class makes 'As Account' and 'New Account' name a class the
  // project knows, unlike Widget below.
  auto project = analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n" + module_text + "Sub Work()\n" + body + "\nEnd Sub\n"},
      {"Account.cls", "Attribute VB_Name = \"Account\"\n"},
  });
  // Tests pass project_name only to see which built-in names give way to a project of the same
  // name.
  const AnalyzedProject analyzed_project{project->index, std::move(project_name)};
  std::vector<Diagnostic> diagnostics;
  // The flag is false and the type-fact list is empty, so the results come from the checks alone.
  // Findings are appended pass by pass, which GroupsComeInPassOrder relies on.
  run_type_checks(analyzed_project, false, {}, diagnostics);
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) {
    // This gives, for example, "VBA2148 error: Len expects exactly one argument".
    out.push_back(d.code + " " + std::string(severity_text(d.severity)) + ": " + d.message);
  }
  return out;
}

using Findings = std::vector<std::string>;

// A Set target must have an object, class or Variant type, and a Set value must not be a known
// non-object type. Unknown types (Widget), Me, CreateObject and a Variant that only held an array
// at run time give nothing. A declared array is refused as a target even when its element type is
// Object, because the whole array is not an object. "Setx = 1" must give no finding, so a name
// that only starts with Set is not the Set keyword.
TEST(SetChecks, TargetsAndValues) {
  struct Case {
    const char* body;
    Findings expected;
  };
  const Case cases[] = {
      {"Dim x As Long\nSet x = Nothing",
       {"VBA2134 error: Set assignment target 'x' has known non-object declared type Long; the "
        "target must be an object, class, or Variant"}},
      {"Dim o As Object\nSet o = 5",
       {"VBA2134 error: Set assignment value has known non-object type Integer for object target "
        "'o'"}},
      {"Dim v As Variant\nSet v = 5",
       {"VBA2134 error: Set assignment value has known non-object type Integer for object target "
        "'v'"}},
      {"Dim o As Object, arr() As Long\nSet o = arr",
       {"VBA2134 error: Set assignment value has known non-object type Array<Long> for object "
        "target 'o'"}},
      {"Dim o As Object, arr() As Variant\nSet o = arr",
       {"VBA2134 error: Set assignment value has known non-object type Array<Variant> for "
        "object target 'o'"}},
      {"Dim o As Object, held As Variant\nheld = Array(1)\nSet o = held", {}},
      {"Dim a() As Object, o As Object\nSet a = o",
       {"VBA2134 error: Set assignment target 'a' has known non-object declared type "
        "Array<Object>; the target must be an object, class, or Variant"}},
      {"Dim o As Object\nSet o = CreateObject(\"Scripting.Dictionary\")", {}},
      {"Dim a As Account\nSet a = New Account", {}},
      {"Dim c As Collection\nSet c = New Collection", {}},
      {"Dim o As Object, w As Widget\nSet o = w", {}},  // a type the project does not know
      {"Dim o As Object\nSet o = Me", {}},
      {"Setx = 1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.body), c.expected) << c.body;

  // The type is declared at module level through module_text. A UDT is a value type, so it is
  // refused as a Set target just like Long.
  const std::string types = "Private Type Point\n  X As Long\nEnd Type\n";
  EXPECT_EQ(findings("Dim t As Point, u As Point\nSet t = u", types),
            Findings{"VBA2134 error: Set assignment target 't' has known non-object declared type "
                     "Point; the target must be an object, class, or Variant"});
}

// An indexed array is one element: the Set checks judge the element type,
// for every way of declaring the array and of reaching it. A member reached
// through an object names the object's member, never a procedure of the
// module that happens to share its name.
TEST(SetChecks, IndexedArraysHaveTheirElementType) {
  // Names clash on purpose: Bag's Items and Counts fields share names with the module's functions,
  // and Shapes and Sizes return arrays. b.Items(1) must resolve to the UDT field, and w.Counts(1)
  // on an Object w is a late-bound member, not the module's Function Counts. Neither gives a
  // finding.
  const std::string module_text =
      "Private Type Bag\n  Items() As Variant\n  Objects(1 To 2) As Object\n"
      "  Counts() As Long\nEnd Type\n"
      "Function Items() As Variant()\nEnd Function\n"
      "Function Counts() As Long()\nEnd Function\n"
      "Property Get Shapes() As Object()\nEnd Property\n"
      "Property Get Sizes() As Long()\nEnd Property\n";
  struct Case {
    const char* body;
    Findings expected;
  };
  const Case cases[] = {
      {"Dim a() As Variant, o As Object\nSet a(1) = o\nSet o = a(1)", {}},
      {"Dim a() As Object, o As Object\nSet a(1) = o\nSet o = a(1)", {}},
      {"Dim a(1 To 3) As Object, o As Object\nSet a(2) = o\nSet o = a(2)", {}},
      {"Dim a(1 To 3, 1 To 2) As Variant, o As Object\nSet a(2, 1) = o", {}},
      {"Dim b As Bag, o As Object\nSet b.Items(1) = o\nSet o = b.Items(1)", {}},
      {"Dim b As Bag, o As Object\nSet b.Objects(1) = o\nSet o = b.Objects(1)", {}},
      {"Dim b As Bag, o As Object\nWith b\n  Set .Items(1) = o\nEnd With", {}},
      {"Dim o As Object\nSet o = Shapes(1)\nSet o = Items(0)", {}},
      {"Dim o As Object, w As Object\nSet o = w.Counts(1)\nSet w.Counts(1) = o", {}},
      {"Dim a() As Long\nSet a(1) = Nothing",
       {"VBA2134 error: Set assignment target 'a(1)' has known non-object declared type Long; "
        "the target must be an object, class, or Variant"}},
      {"Dim a(1 To 3) As Long, o As Object\nSet o = a(1)",
       {"VBA2134 error: Set assignment value has known non-object type Long for object target "
        "'o'"}},
      {"Dim b As Bag, o As Object\nSet o = b.Counts(1)",
       {"VBA2134 error: Set assignment value has known non-object type Long for object target "
        "'o'"}},
      {"Dim o As Object\nSet o = Sizes(1)",
       {"VBA2134 error: Set assignment value has known non-object type Long for object target "
        "'o'"}},
      {"Dim o As Object\nSet o = Sizes",
       {"VBA2134 error: Set assignment value has known non-object type Long() for object target "
        "'o'"}},
  };
  // Sizes(1) indexes the returned Long() and so is Long, while bare Sizes is the whole Long().
  // Function returns print as Long(), but declared arrays print as Array<Long>.
  for (const Case& c : cases) EXPECT_EQ(findings(c.body, module_text), c.expected) << c.body;
}

// Only the outer 'With s' is reported; the nested With Me is accepted on its own. A declared Long
// array is left undecided and gives no finding, not a refusal.
TEST(WithChecks, ValueTypesAreRefused) {
  struct Case {
    const char* body;
    Findings expected;
  };
  const Case cases[] = {
      {"Dim n As Long\nWith n\nEnd With",
       {"VBA1039 error: With expression has declared type 'Long'; it must be a UDT, class, "
        "Object, or Variant"}},
      {"Dim s As String\nWith s\n  With Me\n  End With\nEnd With",
       {"VBA1039 error: With expression has declared type 'String'; it must be a UDT, class, "
        "Object, or Variant"}},
      {"With Me\nEnd With", {}},
      {"Dim a As Account\nWith a\nEnd With", {}},
      {"Dim v\nWith v\nEnd With", {}},
      {"Dim arr() As Long\nWith arr\nEnd With", {}},  // Array<Long>: undecided
      {"With New Account\nEnd With", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.body), c.expected) << c.body;
}

// pts is a module-level array of the UDT Point. That lets one For Each over it give both the
// control-variable finding and the UDT-element finding, in that order.
TEST(LoopChecks, NextVariablesCountersAndBounds) {
  const std::string types = "Private Type Point\n  X As Long\nEnd Type\nPrivate pts() As Point\n";
  struct Case {
    const char* body;
    Findings expected;
  };
  // Next matching ignores case and a type suffix, and compares dotted names the same way (o.Item
  // against O.item). A numeric string literal such as "12" converts to Double quietly, but "x"
  // draws warning VBA2135. Decimal and Currency are accepted, while Date, String, a class, Object
  // (from Nothing), LongLong and a UDT are refused.
  const Case cases[] = {
      {"For i = 1 To 10\nNext j",
       {"VBA2091 error: loop control variable 'i' does not match Next variable 'j'"}},
      {"For i = 1 To 10\nNext I", {}},
      {"For i = 1 To 10\nNext i%", {}},
      {"For i = 1 To 10\nNext", {}},
      {"For Each o.Item In c\nNext O.item", {}},
      {"Dim d As Date\nFor d = 1 To 5\nNext d",
       {"VBA2094 error: For counter 'd' has declared type 'Date'; a For counter must be numeric "
        "or Variant"}},
      {"Dim s As String\nFor s = 1 To 5\nNext",
       {"VBA2094 error: For counter 's' has declared type 'String'; a For counter must be "
        "numeric or Variant"}},
      {"Dim a As Account\nFor a = 1 To 5\nNext",
       {"VBA2094 error: For counter 'a' has declared type 'Account'; a For counter must be "
        "numeric or Variant"}},
      {"Dim m As Decimal\nFor m = 1 To 5\nNext", {}},
      {"Dim a(3) As Long\nFor a(1) = 1 To 5\nNext",
       {"VBA2094 error: For counter 'a(1)' cannot be an array element"}},
      {"For i = \"x\" To 5\nNext",
       {"VBA2135 warning: For start string literal can raise runtime error 13 when converted to "
        "Double"}},
      {"For i = 1 To \"12\"\nNext", {}},
      {"For i = Nothing To 5\nNext",
       {"VBA2095 error: For start value has declared type 'Object' that cannot be Let-coerced to "
        "Double"}},
      {"Dim q As LongLong\nFor i = 1 To q\nNext",
       {"VBA2095 error: For end value has declared type 'LongLong' that cannot be Let-coerced to "
        "Double"}},
      {"Dim c As Currency\nFor i = 1 To 9 Step c\nNext", {}},
      {"Dim p As Point\nFor i = 1 To 9 Step p\nNext",
       {"VBA2095 error: For Step value has declared type 'Point' that cannot be Let-coerced to "
        "Double"}},
      {"Dim v As Long\nFor Each v In pts\nNext",
       {"VBA2092 error: For Each control variable 'v' has declared type 'Long'; iterating a "
        "declared array requires Variant",
        "VBA2093 error: For Each cannot iterate array 'For Each v In pts' with user-defined "
        "type elements"}},
      {"Dim v As Variant, arr() As Long\nFor Each v In arr\nNext", {}},
      {"Dim o As Object, c As Collection\nFor Each o In c\nNext", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.body, types), c.expected) << c.body;
}

// A $ form is reported under its base name, so LenB$ reads "LenB". In 'Trim(Left(s, 1), 2)' only
// Trim is wrong. In the last call the target's Len comes first, then the value's outer Left, then
// its inner Trim.
TEST(BuiltinCallChecks, ArgumentCounts) {
  struct Case {
    const char* body;
    Findings expected;
  };
  const Case cases[] = {
      {"n = Len(a, b)", {"VBA2148 error: Len expects exactly one argument"}},
      {"n = LenB$()", {"VBA2148 error: LenB expects exactly one argument"}},
      {"s = Mid(s)", {"VBA2148 error: Mid expects two or three arguments"}},
      {"s = Mid$(s, 2)", {}},
      {"n = InStr(a)", {"VBA2148 error: InStr expects two to four arguments"}},
      {"s = Replace(a, b, c, d, e, f, g)", {"VBA2148 error: Replace expects three to six arguments"}},
      {"s = Left(s)", {"VBA2148 error: Left expects exactly two arguments"}},
      {"s = Trim(Left(s, 1), 2)", {"VBA2148 error: Trim expects exactly one argument"}},
      // Calls in an If condition and in a target are checked; the outer call first.
      {"If IsNull(a, b) Then x = 1", {"VBA2148 error: IsNull expects exactly one argument"}},
      {"x(Len()) = Left(Trim(1, 2))",
       {"VBA2148 error: Len expects exactly one argument",
        "VBA2148 error: Left expects exactly two arguments",
        "VBA2148 error: Trim expects exactly one argument"}},
      {"n = o.Len(1, 2)", {}},  // a member, not the built-in
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.body), c.expected) << c.body;

  // The project's own procedures of those names take what they declare.
  const std::string own = "Function Left(a, b, c)\nEnd Function\nFunction Len(a, b)\nEnd Function\n";
  // The module's own Left and Len take three and two arguments, so these calls are judged by those
  // declarations and give nothing.
  EXPECT_EQ(findings("s = Left(1, 2, 3)\nn = Len(1, 2)", own), Findings{});
  // Trim, Left ... also give way to a module or the project of that name.
  EXPECT_EQ(findings("s = Trim(1, 2)", "", std::string("Trim")), Findings{});
  // A project named Trim silences Trim, but a project named Len still gets the Len check, so only
  // some built-ins give way to a name.
  EXPECT_EQ(findings("n = Len(1, 2)", "", std::string("Len")),
            Findings{"VBA2148 error: Len expects exactly one argument"});
}

// m is rank 2, a is rank 1, and the dynamic d has no known rank. Dimension checks therefore only
// fire for m and a. For d, any index count is accepted, but named arguments are still refused.
TEST(BuiltinCallChecks, BoundsAndIndexRanks) {
  const std::string arrays =
      "Private m(2, 2)\nPrivate a(1 To 3) As Long\nPrivate d() As Long\n"
      "Function Numbers() As Long()\nEnd Function\n";
  struct Case {
    const char* body;
    Findings expected;
  };
  // LBound((m), -0) shows that parentheses around the array and a negated zero are seen through,
  // so dimension 0 is reported. &H2 folds to 2, which is within rank 2. A variable dimension k
  // cannot be judged and is skipped. a() with no indices gives no rank finding.
  const Case cases[] = {
      {"x = UBound()",
       {"VBA2088 error: UBound expects an array and an optional dimension argument"}},
      {"x = UBound(a, 1, 2)",
       {"VBA2088 error: UBound expects an array and an optional dimension argument"}},
      {"Dim n As Long\nx = UBound(n)",
       {"VBA2090 warning: UBound argument has statically known non-array type 'Long'; this call "
        "would fail at run time if reached"}},
      {"Dim v\nx = UBound(v)", {}},
      {"x = UBound(Numbers())", {}},  // a Function returning an array
      {"x = LBound(m, 3)",
       {"VBA2089 warning: LBound dimension 3 is outside the statically known rank 2 of 'm'; this "
        "call would raise run-time error 9 if reached"}},
      {"x = LBound((m), -0)",
       {"VBA2089 warning: LBound dimension 0 is outside the statically known rank 2 of 'm'; this "
        "call would raise run-time error 9 if reached"}},
      {"x = UBound(m, &H2)", {}},
      {"x = UBound(m, k)", {}},
      {"x = UBound(d, 5)", {}},  // rank unknown
      {"x = UBound(Module1.m, 3)",
       {"VBA2089 warning: UBound dimension 3 is outside the statically known rank 2 of "
        "'Module1.m'; this call would raise run-time error 9 if reached"}},
      {"x = a(1, 2)",
       {"VBA2087 error: array 'a' has rank 1 but this index expression supplies 2 arguments"}},
      {"x = a(Index:=1)", {"VBA2087 error: array indices cannot use named arguments"}},
      {"x = a()", {}},
      {"x = d(1, 2, 3)", {}},
      {"x = d(i:=1)", {"VBA2087 error: array indices cannot use named arguments"}},
  };
  for (const Case& c : cases) EXPECT_EQ(findings(c.body, arrays), c.expected) << c.body;
}

// The passes report in their own groups: every Set finding, then every loop
// and built-in call finding, then every With finding, across procedures.
TEST(TypeCheckPhase, GroupsComeInPassOrder) {
  // The source order is With, Len, Set, but the expected order is Set, Len, With, following the
  // pass order rather than the line order.
  EXPECT_EQ(findings("Dim n As Long\nWith n\nEnd With\nx = Len()\nSet n = Nothing"),
            (Findings{"VBA2134 error: Set assignment target 'n' has known non-object declared "
                      "type Long; the target must be an object, class, or Variant",
                      "VBA2148 error: Len expects exactly one argument",
                      "VBA1039 error: With expression has declared type 'Long'; it must be a "
                      "UDT, class, Object, or Variant"}));
}

// loop_variable_key drops a type suffix, lowercases and strips brackets. It returns nullopt for an
// empty name, a leading or trailing dot, or an indexed name.
TEST(TypeCheckHelpers, LoopKeysLiteralsAndTexts) {
  struct KeyCase {
    const char* text;
    const char* expected;
  };
  const KeyCase keys[] = {
      {"i%", "i"}, {"Obj.Item", "obj.item"}, {"[a b]", "a b"}, {"", "none"},
      {"a.", "none"}, {"a(1)", "none"}, {".a", "none"},
  };
  for (const KeyCase& c : keys) {
    EXPECT_EQ(loop_variable_key(c.text).value_or("none"), c.expected) << c.text;
  }
  std::string long_name;
  // Twenty "a." plus a final "a" make 21 names and 20 dots. That is long enough that the key is
  // given up rather than built.
  for (int i = 0; i < 20; ++i) long_name += "a.";
  EXPECT_FALSE(loop_variable_key(long_name + "a")) << "cut at the token budget";

  struct LiteralCase {
    const char* text;
    std::optional<int64_t> expected;
  };
  // integer_literal_value folds signs and parentheses, reads &H and &o (&H10 is 16, &o17 is 15)
  // and accepts the &, # and @ suffixes. It gives nullopt for a fraction, a name, or a value too
  // large for int64.
  const LiteralCase literals[] = {
      {"3", 3},       {"-(2)", -2},    {"+&H10", 16}, {"&o17", 15},    {"7&", 7},
      {"7#", 7},      {"7@", 7},       {"1.5", std::nullopt},
      {"k", std::nullopt},            {"99999999999999999999", std::nullopt},
  };
  for (const LiteralCase& c : literals) {
    std::optional<Expression> e = parse_expression_text(c.text);
    // ASSERT rather than EXPECT, since *e on the next line needs a parsed expression.
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(integer_literal_value(*e), c.expected) << c.text;
  }
}

}  // namespace
