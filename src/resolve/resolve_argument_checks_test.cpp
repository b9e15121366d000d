#include "resolve/resolve_argument_checks.h"

#include <gtest/gtest.h>

#include "testing/test_project.h"

namespace {

// The procedure of module `m` with that name and kind (any kind when empty).
const Procedure* find_procedure(const test_project::Project& project, size_t m,
                                std::string_view name, std::string_view kind = {}) {
  for (const Procedure& p : project.modules.at(m).procedures) {
    if (p.name == name && (kind.empty() || p.kind == kind)) return &p;
  }
  return nullptr;
}

// Binds `arguments` to the callee (of module `callee_module`) and runs both
// checks for a call inside the caller (of module `caller_module`); the
// messages, "code: message" each, joined by " | ".
std::string check_call_between(const test_project::Project& project, size_t callee_module,
                               std::string_view callee_name, size_t caller_module,
                               std::string_view caller_name, std::vector<std::string> arguments,
                               std::string_view caller_kind = {}, bool excel_host = false) {
  const Procedure* callee = find_procedure(project, callee_module, callee_name);
  const Procedure* caller = find_procedure(project, caller_module, caller_name, caller_kind);
  if (callee == nullptr || caller == nullptr) return "no such procedure";
  const BindingResult binding = bind_positional_arguments(callee->parameters, arguments);
  const ArgumentCheckContext context{project.index, caller_module, caller,
                                     callee_module, callee->name,  callee->kind,
                                     "Module1.bas", SourceSpan{10, 20, 3, 5}, excel_host};
  std::vector<Diagnostic> diagnostics;
  check_array_passed_byval(context, callee->parameters, binding.bindings, diagnostics);
  check_argument_coercions(context, callee->parameters, binding.bindings, diagnostics);
  std::string out;
  for (const Diagnostic& d : diagnostics) {
    EXPECT_EQ(d.source, "Module1.bas");
    EXPECT_EQ(d.start, 10u);
    if (!out.empty()) out += " | ";
    out += d.code + ": " + d.message;
  }
  return out;
}

// The same with caller and callee in the first module.
std::string check_call(const test_project::Project& project, std::string_view callee_name,
                       std::string_view caller_name, std::vector<std::string> arguments,
                       std::string_view caller_kind = {}, bool excel_host = false) {
  return check_call_between(project, 0, callee_name, 0, caller_name, std::move(arguments),
                            caller_kind, excel_host);
}

struct CoercionCase {
  const char* callee;        // the callee's declaration
  const char* locals;        // declarations inside Sub Caller
  std::vector<std::string> arguments;
  const char* expected;      // the findings, or "" for none
};

TEST(CheckArgumentCoercions, FindingsPerArgument) {
  const CoercionCase cases[] = {
      // ByRef exact matches.
      {"Sub S(ByRef x As Long)", "Dim v As Integer", {"v"},
       "VBA2085: ByRef argument 'v' has declared type Integer, but parameter 'x' of 'S' "
       "requires an exact match to Long"},
      // Untyped names are Variant where the DefType rules hold: VBA refuses
      // a Variant passed ByRef to a Long.
      {"Sub S(ByRef x As Long)", "Dim v", {"v"},
       "VBA2085: ByRef argument 'v' has declared type Variant, but parameter 'x' of 'S' "
       "requires an exact match to Long"},
      {"Sub S(ByRef x As Long)", "Const v As Integer = 3", {"v"}, ""},
      {"Sub S(ByRef x As Long)", "Dim v As Long", {"v"}, ""},
      {"Sub S(ByRef x As Long)", "Dim v As Integer", {"x:=v"},
       "VBA2085: ByRef argument 'v' has declared type Integer, but parameter 'x' of 'S' "
       "requires an exact match to Long"},
      // An expression is passed as a temporary: no exact match asked.
      {"Sub S(ByRef x As Long)", "Dim v As Integer", {"v + 1"}, ""},
      {"Sub S(ByRef x() As Long)", "Dim v As Long", {"v"},
       "VBA2085: ByRef argument 'v' is scalar, but parameter 'x' of 'S' requires an array"},
      {"Sub S(ByRef x() As Long)", "Dim a() As Integer", {"a"},
       "VBA2085: ByRef array argument 'a' has element type Integer, but parameter 'x' of 'S' "
       "requires an exact match to Long"},
      {"Sub S(ByRef x() As Long)", "Dim a() As Long", {"a"}, ""},
      {"Sub S(ByRef x As Long)", "Dim a(3) As Long", {"a"},
       "VBA2085: ByRef argument 'a' is an array, but parameter 'x' of 'S' is scalar"},
      // A Variant parameter takes an array by reference too.
      {"Sub S(ByRef x As Variant)", "Dim a(3) As Long", {"a"}, ""},
      {"Sub S(ByRef x)", "Dim a(3) As Long", {"a"}, ""},
      {"Sub S(x As String * 10)", "Dim str As String * 12", {"str"},
       "VBA2085: ByRef argument 'str' has declared type String * 12, but parameter 'x' of 'S' "
       "requires an exact match to String * 10"},
      {"Sub S(x As String * 10)", "Dim str As String", {"str"},
       "VBA2085: ByRef argument 'str' has declared type String, but parameter 'x' of 'S' "
       "requires an exact match to String * 10"},
      {"Sub S(x As String * 10)", "Dim str As String * 10", {"str"}, ""},
      {"Sub S(x As String * 10)", "Const N = 10\nDim str As String * N", {"str"}, ""},
      {"Sub S(x As Object)", "Dim n As Long", {"n"},
       "VBA2126: Argument 'n' has known type Long, which is incompatible with object parameter "
       "'x' of 'S' declared as Object"},
      // Nothing and Null.
      {"Sub S(ByVal x As Long)", "", {"Nothing"},
       "VBA2128: Passing Nothing to parameter 'x' of 'S' can raise runtime error 91"},
      {"Sub S(ByVal x As Long)", "", {"(Nothing)"},
       "VBA2128: Passing Nothing to parameter 'x' of 'S' can raise runtime error 91"},
      {"Sub S(ByVal x As Variant)", "", {"Nothing"}, ""},
      {"Sub S(ByVal x As Object)", "", {"Nothing"}, ""},
      {"Sub S(x() As Long)", "", {"Null"},
       "VBA2131: Passing Null to parameter 'x' of 'S' can raise runtime error 13"},
      {"Sub S(ByVal x As Long)", "", {"Null"},
       "VBA2131: Passing Null to parameter 'x' of 'S' can raise runtime error 94"},
      {"Sub S(ByVal x As Variant)", "", {"Null"}, ""},
      // String literals, user types, LongLong.
      {"Sub S(ByVal x As Long)", "", {"\"abc\""},
       "VBA2135: String argument for parameter 'x' of 'S' can raise runtime error 13 during "
       "Let-coercion"},
      {"Sub S(ByVal x As Long)", "", {"\"12\""}, ""},
      {"Sub S(ByVal x As Variant)", "Dim p As Point", {"p"},
       "VBA2127: Argument 'p' with declared type Point cannot be Let-coerced to parameter 'x' "
       "of 'S' declared as Variant"},
      {"Sub S(ByVal x As Variant)", "Dim p As Point", {"(p)"},
       "VBA2127: Argument '(p)' with declared type Point cannot be Let-coerced to parameter "
       "'x' of 'S' declared as Variant"},
      {"Sub S(p As Point)", "Dim v As Variant", {"(v)"}, ""},
      {"Sub S(ByVal x As Long)", "Dim n As LongLong", {"n"},
       "VBA2086: ByVal argument 'n' of 'S' has type LongLong, which cannot be implicitly "
       "Let-coerced to parameter 'x' of type Long"},
      {"Sub S(ByVal x As LongPtr)", "Dim n As LongLong", {"n"}, ""},
      {"Sub S(ByVal x As Variant)", "Dim n As LongLong", {"n"}, ""},
      // Whole arrays to ByVal parameters; a Variant parameter takes a copy.
      {"Sub S(ByVal x As Long)", "Dim arr(3) As Long", {"arr"},
       "VBA2056: whole array argument 'arr' is passed to ByVal parameter 'x'; VBA arrays must "
       "be passed ByRef unless explicitly copied"},
      {"Sub S(ByVal x As String)", "Dim arr(3) As Long", {"arr()"},
       "VBA2056: whole array argument 'arr()' is passed to ByVal parameter 'x'; VBA arrays "
       "must be passed ByRef unless explicitly copied"},
      {"Sub S(ByVal x As Long)", "Dim arr(3) As Long", {"x:=arr"},
       "VBA2056: whole array argument 'arr' is passed to ByVal parameter 'x'; VBA arrays must "
       "be passed ByRef unless explicitly copied"},
      {"Sub S(ByVal x As Long)", "Dim arr(3) As Long", {"ByVal arr"}, ""},
      {"Sub S(ByVal x)", "Dim arr(3) As Long", {"arr"}, ""},
      {"Sub S(ByVal x As Variant)", "Dim arr(3) As Long", {"arr"}, ""},
      // Beyond the list or into a ParamArray: nothing.
      {"Sub S(ParamArray x())", "Dim n As LongLong", {"Nothing", "n"}, ""},
  };
  for (const CoercionCase& c : cases) {
    const std::string code = "Type Point\n  X As Long\nEnd Type\n" + std::string(c.callee) +
                             "\nEnd Sub\nSub Caller()\n" + c.locals + "\nEnd Sub\n";
    auto project = test_project::analyzed({{"Module1.bas", code}});
    EXPECT_EQ(check_call(*project, "S", "Caller", c.arguments), c.expected)
        << c.callee << " / " << c.locals << " / " << c.arguments.front();
  }
}

struct ProjectCallCase {
  const char* callee;  // a procedure of the standard module Lib
  std::string caller;  // the module Caller.bas, holding Sub Caller
  std::vector<std::string> arguments;
  const char* expected;  // the findings, or "" for none
};

// Forms of real projects that Office compiles: the argument's own
// declaration (wherever and however written) decides its type, an array
// result meets an array parameter element by element, and a class value is
// judged for a Let only against a value type the project knows.
TEST(CheckArgumentCoercions, ForeignModulesArrayResultsAndLibraryTypes) {
  const std::string library =
      "Attribute VB_Name = \"Lib\"\n"
      "Public Type Pair\n  Key As String\nEnd Type\n"
      "Public Type Other\n  Id As Long\nEnd Type\n"
      "Public Function MakePairs(ParamArray v()) As Pair()\nEnd Function\n"
      "Public Function MakeOthers() As Other()\nEnd Function\n"
      "Public Function MakeLongs() As Long()\nEnd Function\n"
      "Public Property Get PairList() As Pair()\nEnd Property\n"
      "Public Function Callback() As Integer\nEnd Function\n";
  const std::string dictionary =
      "Attribute VB_Name = \"Dict\"\n"
      "Public Function Item(ByVal key As Variant) As Variant\n"
      "Attribute Item.VB_UserMemId = 0\nEnd Function\n"
      "Public Function Factory() As Dict\nEnd Function\n";
  const std::string valued =
      "Attribute VB_Name = \"Valued\"\n"
      "Public Property Get Value() As Long\nAttribute Value.VB_UserMemId = 0\nEnd Property\n";
  const std::string weakable = "Attribute VB_Name = \"IWeakable\"\nPublic Sub AddRef()\nEnd Sub\n";
  const char* kRunAsync = "Function Run(Request As Object, Callback As String) As Boolean";
  // Sub Caller opened in a module that also has a Sub Callback.
  const std::string kBesideCallback = "Sub Callback()\nEnd Sub\nSub Caller()\n";
  const char* kIntegerMismatch =
      "VBA2085: ByRef argument 'Callback' has declared type Integer, but parameter 'Callback' "
      "of 'Run' requires an exact match to String";
  const ProjectCallCase cases[] = {
      // A local hides a procedure of the caller's module of the same name,
      // however the declaration is written.
      {kRunAsync, kBesideCallback + "Dim Callback As String\nEnd Sub",
       {"Nothing", "Callback"}, ""},
      {kRunAsync, kBesideCallback + "Dim n As Long, Callback As String\nEnd Sub",
       {"Nothing", "Callback"}, ""},
      {kRunAsync, kBesideCallback + "Dim n As Long, _\n    Callback As String\nEnd Sub",
       {"Nothing", "Callback"}, ""},
      {kRunAsync, kBesideCallback + "If True Then\nDim Callback$\nEnd If\nEnd Sub",
       {"Nothing", "Callback"}, ""},
      {kRunAsync,
       "Function Callback() As Long\nEnd Function\nSub Caller(Callback As String)\nEnd Sub",
       {"Nothing", "Callback"}, ""},
      // The local still decides when its type is the wrong one.
      {kRunAsync, kBesideCallback + "Dim Callback As Integer\nEnd Sub",
       {"Nothing", "Callback"}, kIntegerMismatch},
      // A module variable of the caller hides a Public Function of Lib.
      {kRunAsync, "Private Callback As String\nSub Caller()\nEnd Sub", {"Nothing", "Callback"}, ""},
      // The same for a value: the local Long, not the Function's LongLong.
      {"Sub Run(ByVal n As Long)",
       "Function Total() As LongLong\nEnd Function\nSub Caller()\nDim Total As Long\nEnd Sub",
       {"Total"}, ""},
      {"Sub Run(ByVal n As Long)",
       "Function Total() As Long\nEnd Function\nSub Caller()\nDim Total As LongLong\nEnd Sub",
       {"Total"},
       "VBA2086: ByVal argument 'Total' of 'Run' has type LongLong, which cannot be implicitly "
       "Let-coerced to parameter 'n' of type Long"},
      // An array result given to an array parameter of its element type.
      {"Sub Run(ByRef filters() As Pair)", "Sub Caller()\nEnd Sub",
       {"Lib.MakePairs(\">\", 1)"}, ""},
      {"Sub Run(ByRef filters() As Pair)", "Sub Caller()\nEnd Sub", {"MakePairs()"}, ""},
      {"Sub Run(filters() As Pair)", "Sub Caller()\nEnd Sub", {"Lib.PairList"}, ""},
      {"Sub Run(filters() As Pair)", "Sub Caller()\nDim p() As Pair\nEnd Sub", {"p()"}, ""},
      {"Sub Run(ByRef x() As Long)", "Sub Caller()\nEnd Sub", {"Lib.MakeLongs()"}, ""},
      {"Sub Run(ByRef filters() As Pair)", "Sub Caller()\nEnd Sub", {"MakeOthers()"},
       "VBA2127: Argument 'MakeOthers()' with declared type Other() cannot be Let-coerced to "
       "parameter 'filters' of 'Run' declared as Pair"},
      // An array of a user type still cannot become a Variant.
      {"Sub Run(ByVal v As Variant)", "Sub Caller()\nEnd Sub", {"Lib.MakePairs()"},
       "VBA2127: Argument 'Lib.MakePairs()' with declared type Pair() cannot be Let-coerced "
       "to parameter 'v' of 'Run' declared as Variant"},
      // Objects given to parameters of library types.
      {"Function Run(ByVal obj As stdole.IUnknown) As Object",
       "Sub Caller()\nDim d As New Dict\nEnd Sub", {"d.Factory"}, ""},
      {"Function Run(ByVal obj As IUnknown) As Object",
       "Sub Caller(ByVal obj As IWeakable)\nEnd Sub", {"obj"}, ""},
      {"Sub Run(ByVal d As Scripting.Dictionary)", "Sub Caller()\nDim d As Dict\nEnd Sub",
       {"d"}, ""},
      {"Sub Run(ByVal c As Collection)", "Sub Caller()\nEnd Sub", {"New Dict"}, ""},
      // A value type the project knows still needs a default member value.
      {"Sub Run(ByVal n As Long)", "Sub Caller()\nDim d As Dict\nEnd Sub", {"d.Factory"},
       "VBA2132: ByVal argument 'd.Factory' of 'Run' has no default member value that can be "
       "Let-coerced to parameter 'n' of type Long"},
      {"Sub Run(ByVal n As Long)", "Sub Caller()\nDim v As Valued\nEnd Sub", {"v"}, ""},
  };
  for (const ProjectCallCase& c : cases) {
    auto project = test_project::analyzed(
        {{"Lib.bas", library + c.callee + "\nEnd " +
                         (std::string_view(c.callee).starts_with("Function") ? "Function" : "Sub") +
                         "\n"},
         {"Caller.bas", "Attribute VB_Name = \"Caller\"\n" + c.caller + "\n"},
         {"Dict.cls", dictionary},
         {"Valued.cls", valued},
         {"IWeakable.cls", weakable}});
    const size_t lib = project->module_named("Lib");
    const size_t caller = project->module_named("Caller");
    ASSERT_LT(caller, project->modules.size()) << c.caller;
    EXPECT_EQ(check_call_between(*project, lib, "Run", caller, "Caller", c.arguments), c.expected)
        << c.callee << " / " << c.caller << " / " << c.arguments.back();
  }
}

// A DefType after a declaration leaves the module's implicit types unknown:
// an untyped variable then has no declared type to compare.
TEST(CheckArgumentCoercions, UntypedWithoutValidDefTypeRulesIsNotCompared) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Dim z\nDefLng A-Z\nSub S(ByRef x As Long)\nEnd Sub\nSub Caller()\nDim v\nS v\nEnd Sub\n"}});
  EXPECT_EQ(check_call(*project, "S", "Caller", {"v"}), "");
}

TEST(CheckArgumentCoercions, PropertyValueIsJudgedAsByVal) {
  auto project = test_project::analyzed({{"Class1.cls",
                                          "Property Let Amount(ByRef v As Long)\nEnd Property\n"
                                          "Sub Caller()\nEnd Sub\n"}});
  EXPECT_EQ(check_call(*project, "Amount", "Caller", {"\"abc\""}),
            "VBA2135: String argument for parameter 'v' of 'Amount' can raise runtime error 13 "
            "during Let-coercion");
}

// A call inside a Property Let is judged with the Let's own names, not with
// those of the Get before it.
TEST(CheckArgumentCoercions, CallerIsTheProcedureItselfNotTheFirstOfItsName) {
  auto project = test_project::analyzed({{"Module1.bas",
                                          "Sub S(ByRef x As Long)\nEnd Sub\n"
                                          "Property Get Value() As Long\nDim v As Long\n"
                                          "End Property\n"
                                          "Property Let Value(ByVal n As Long)\n"
                                          "Dim v As Integer\nS v\nEnd Property\n"}});
  EXPECT_EQ(check_call(*project, "S", "Value", {"v"}, "Property Let"),
            "VBA2085: ByRef argument 'v' has declared type Integer, but parameter 'x' of 'S' "
            "requires an exact match to Long");
  EXPECT_EQ(check_call(*project, "S", "Value", {"v"}, "Property Get"), "");
}

TEST(ArgumentTypeKey, Forms) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Type Point\n  X As Long\nEnd Type\nEnum Color\n  Red\nEnd Enum\n"
        "Const SIZE = 8\nSub P()\nConst LOCAL_SIZE = 4\nEnd Sub\n"},
       {"Shape.cls", "Public Width As Long\n"}});
  const Procedure* p = find_procedure(*project, 0, "P");
  struct Case {
    const char* type;
    const Procedure* procedure;
    const char* key;  // "none" when absent
  } cases[] = {
      {"Long", nullptr, "builtin:long"},     {"Color", nullptr, "builtin:long"},
      {"String$", nullptr, "builtin:string"}, {"Point", nullptr, "udt:0:point"},
      {"Shape", nullptr, "class:1:shape"},    {"String * 10", nullptr, "fixed-string:10"},
      {"String * SIZE", nullptr, "fixed-string:8"}, {"String * LOCAL_SIZE", p, "fixed-string:4"},
      {"String * LOCAL_SIZE", nullptr, "none"}, {"String * 0", nullptr, "none"},
      {"LongPtr", nullptr, "none"},           {"Nowhere", nullptr, "none"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> key = argument_type_key(project->index, 0, c.procedure, c.type);
    EXPECT_EQ(key.value_or("none"), c.key) << c.type;
  }
  EXPECT_TRUE(is_scalar_intrinsic_type("Long&"));
  EXPECT_FALSE(is_scalar_intrinsic_type("LongPtr"));
  EXPECT_FALSE(is_scalar_intrinsic_type("Variant"));
}

TEST(IsWholeArrayArgument, ModuleProcedureAndUserTypeFields) {
  auto project = test_project::analyzed(
      {{"Module1.bas",
        "Dim shared(2) As Long\nType Rec\n  items(3) As Long\nEnd Type\n"
        "Sub P(params() As Long)\nIf True Then\nReDim grown(4)\nEnd If\nEnd Sub\n"}});
  const Procedure* p = find_procedure(*project, 0, "P");
  const Module& m = project->modules[0];
  EXPECT_TRUE(is_whole_array_argument(m, nullptr, "shared"));
  EXPECT_TRUE(is_whole_array_argument(m, nullptr, " shared() "));
  EXPECT_TRUE(is_whole_array_argument(m, nullptr, "items"));
  EXPECT_TRUE(is_whole_array_argument(m, p, "params"));
  EXPECT_TRUE(is_whole_array_argument(m, p, "grown"));
  EXPECT_FALSE(is_whole_array_argument(m, nullptr, "params"));
  EXPECT_FALSE(is_whole_array_argument(m, p, "shared(1)"));
  EXPECT_FALSE(is_whole_array_argument(m, p, "ByVal shared"));
}

}  // namespace
