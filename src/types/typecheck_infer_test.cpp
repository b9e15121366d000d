/*
 * Tests for inferring the types of expression text inside a procedure of an analyzed VBA project.
 * Most cases are returned as display strings by type_of; a few call the lower-level functions
 * directly with a hand-built TypeScope, such as the module-reference, CallByName and
 * argument-binding helpers. Fixtures are parsed and indexed once per test through analyzed(), and
 * each expectation pairs a snippet with the string the inference reports. Two chain tests deepen
 * expressions to near the parser's limit to check run time and stack use.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "testing/test_parser_support.h"
#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using test_project::analyzed;
using test_project::Project;
using test_project::type_of;

// Covers a public and a private variable, a user type whose field is an array, an enum, a Function
// with no declared return type, and a Sub whose parameters and locals the expression tests type
// against; the local xlUp competes with the Excel constant of the same name.
const char* const kModule1 =
    "Attribute VB_Name = \"Module1\"\n"
    "Public Counter As Integer\n"
    "Private Hidden As Long\n"
    "Public Type Point\n  X As Single\n  Tags(3) As String\nEnd Type\n"
    "Public Enum Colors\n  Red\n  Green\nEnd Enum\n"
    "Function F()\nEnd Function\n"
    "Sub Work(obj As Class1, c As Class1, other As Class2, s As String, cond As Boolean)\n"
    "  Dim p As Point\n  Dim q As New Point\n  Dim a(1 To 3) As Long\n  Dim b() As String\n"
    "  Dim xlUp As String\nEnd Sub\n";

// Total is Private here but Public in Class2, so reachability decides which answers; Item carries
// VB_UserMemId = 0, which makes it the default member that indexing and bang access on a Class1
// reach.
const char* const kClass1 =
    "Attribute VB_Name = \"Class1\"\n"
    "Private Property Get Total() As Long\nEnd Property\n"
    "Public Property Get Item(ByVal i As Long) As String\n"
    "Attribute Item.VB_UserMemId = 0\nEnd Property\n"
    "Public Function Clone() As Class1\nEnd Function\n"
    "Public Next As Class1\n"
    "Sub Test()\nEnd Sub\n";

// Gives Class2 a Property Get/Let pair, a Date field, a two-argument Sub and a Friend Function for
// the CallByName tests; it has no default member.
const char* const kClass2 =
    "Attribute VB_Name = \"Class2\"\n"
    "Public Property Get Total() As Double\nEnd Property\n"
    "Public Property Let Total(ByVal v As Double)\nEnd Property\n"
    "Public Value As Date\n"
    "Public Sub Run(a, b)\nEnd Sub\n"
    "Friend Function Hidden()\nEnd Function\n";

// Module indices follow the listed order, so Module1 is index 0, as the direct index lookups below
// assume.
std::unique_ptr<Project> sample_project() {
  return analyzed({{"Module1.bas", kModule1}, {"Class1.cls", kClass1}, {"Class2.cls", kClass2}});
}

// One expression text and the exact type string expected for it.
struct Case {
  const char* text;
  const char* expected;
};

TEST(ExpressionTypes, LiteralsNamesAndOperators) {
  auto project = sample_project();
  const Case cases[] = {
      {"x", "Variant"},
      {"Foo(1)", "host-dependent Variant"},
      {"Me", "Object"},
      {"Nothing", "Object"},
      {"True", "Boolean"},
      {"vbGet", "Long"},
      {"XLUP", "String"},  // the local declaration without the Excel host
      {"New Collection", "New Collection"},
      {"New Excel.Application", "host-dependent Object"},
      {"AddressOf H", "LongPtr"},
      {"\"text\"", "String"},
      {"#1/2/2000#", "Date"},
      {"1D3", "Double"},
      {"-s", "Double"},
      {"Not cond", "Boolean"},
      {"(((Counter)))", "Integer"},
      {"Counter + 1&", "Long"},
      {"s & Counter", "String"},
      {"TypeOf obj Is Class1", "Boolean"},
      {"Counter MOD 2", "Integer"},
  };
  // The streamed text names the failing snippet, since all cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(type_of(*project, "Module1", "Work", c.text), c.expected) << c.text;
  // With the last argument true the Excel constants are in play, so XLUP types as the constant's
  // Long instead of the local String from the plain case above.
  EXPECT_EQ(type_of(*project, "Module1", "Work", "XLUP", true), "Long");
  EXPECT_EQ(type_of(*project, "Module1", "Work", "xlEdgeRight", true), "Long");
  // A type-suffix character makes the name no Excel constant, so it falls back to an undeclared
  // Variant.
  EXPECT_EQ(type_of(*project, "Module1", "Work", "xlUp&", true), "Variant");
  // Even inside a class, Me types as the generic Object rather than the class name.
  EXPECT_EQ(type_of(*project, "Class1", "Test", "Me"), "Object");
}

TEST(ExpressionTypes, ArraysBuiltinsIIfAndProcedures) {
  auto project = sample_project();
  const Case cases[] = {
      {"a", "Array<Long>"},
      {"a()", "Array<Long>"},
      {"a(2)", "Long"},
      {"a(1, 2)", "Variant"},
      {"a(i:=1)", "Variant"},
      {"b(1, 2)", "String"},
      {"p.Tags", "Array<String>"},
      {"p.Tags(1)", "String"},
      {"Left$(s, 1)", "String"},
      {"CInt(s)", "Integer"},
      {"IIf(cond, 1, 2)", "Variant"},
      {"VBA.IIf(cond, \"a\", \"b\")", "String"},
      {"VBA.IIf(cond, 1, \"b\")", "Variant"},
      {"F()", "Variant"},
      {"F", "Variant"},
      {"Work(1)", "Variant"},  // a procedure's kind is not looked at
  };
  // Cases with more indices than the array's rank, or a named argument, fall back to Variant,
  // while b() with no declared bounds still yields its element type for two indices.
  for (const Case& c : cases) EXPECT_EQ(type_of(*project, "Module1", "Work", c.text), c.expected) << c.text;

  auto own_left = analyzed({{"Module1.bas",
                             "Attribute VB_Name = \"Module1\"\nFunction Left(a, b) As Integer\n"
                             "End Function\nSub Work()\nEnd Sub\n"}});
  // A Function named Left declared in the project takes over Left$, so its Integer return type
  // wins over the built-in String.
  EXPECT_EQ(type_of(*own_left, "Module1", "Work", "Left$(s, 1)"), "Integer");

  auto rejected = analyzed({{"Module1.bas",
                             "Attribute VB_Name = \"Module1\"\nDim z\nDefInt F\nFunction F()\n"
                             "End Function\nSub Work()\nEnd Sub\n"}});
  // The module header puts DefInt after a Dim; the expected result shows F() is then not resolved
  // to its Function and falls to the unknown-call result.
  EXPECT_EQ(type_of(*rejected, "Module1", "Work", "F()"), "host-dependent Variant");
}

TEST(ExpressionTypes, PublicFunctionsOfOtherModules) {
  auto project = analyzed({
      {"Main.bas", "Attribute VB_Name = \"Main\"\nSub Work()\nEnd Sub\n"},
      {"Lib.bas", "Attribute VB_Name = \"Lib\"\nPublic Function Area(r) As Double\nEnd Function\n"
                  "Public Function Twice()\nEnd Function\nPrivate Function Secret() As Long\n"
                  "End Function\nPublic Function Tint() As Shade\nEnd Function\n"
                  "Private Enum Shade\n  Dark\nEnd Enum\n"},
      {"Lib2.bas", "Attribute VB_Name = \"Lib2\"\nPublic Function Twice()\nEnd Function\n"},
  });
  const Case cases[] = {
      {"Area(2)", "Double"},
      {"Lib.Area(2)", "Double"},
      {"Twice(1)", "host-dependent Variant"},  // two modules
      {"Secret(1)", "host-dependent Variant"},
      {"Tint(1)", "Long"},                     // the Enum is read in its own module
  };
  // Public Functions of another module are found by bare and qualified name; a name public in two
  // modules or private to its own module gives the unknown-call result.
  for (const Case& c : cases) EXPECT_EQ(type_of(*project, "Main", "Work", c.text), c.expected) << c.text;
}

TEST(MemberTypes, ModulesUserTypesEnumsAndReachability) {
  auto project = sample_project();
  const Case cases[] = {
      {"Module1.Counter", "Integer"},
      {"Module1.Hidden", "Long"},  // the current module sees its Private names
      {"Colors.Red", "Long"},
      {"Module1.Green", "Long"},
      {"p.X", "Single"},
      {"q.X", "host-dependent Variant"},  // 'New Point' names no user type
      {"obj.Total", "host-dependent Variant"},  // Private in Class1
      {"other.Total", "Double"},
      {"obj.Clone.Next.Clone", "Class1"},
      {"(obj).Next", "Class1"},
      {"c(1)", "String"},
      {"c!Key", "String"},
      {"c(1, 2)", "host-dependent Variant"},
      {"other!Key", "host-dependent Variant"},  // no default member
      // A parameterless Function hands its arguments to the default member
      // of the class it returns; none takes two.
      {"obj.Clone(1)", "String"},
      {"obj.Clone(1, 2)", "Class1"},
  };
  // Each case is typed in Module1.Work, whose parameters obj and c are Class1 and other is Class2.
  for (const Case& c : cases) EXPECT_EQ(type_of(*project, "Module1", "Work", c.text), c.expected) << c.text;
  // Inside Class1 the Private Total is reachable, and a bare Clone(1) passes its argument to the
  // default Item.
  EXPECT_EQ(type_of(*project, "Class1", "Test", "Me.Total"), "Long");
  EXPECT_EQ(type_of(*project, "Class1", "Test", "Clone(1)"), "String");
  // From Class2 the Private variable of Module1 is out of reach.
  EXPECT_EQ(type_of(*project, "Class2", "Run", "Module1.Hidden"), "host-dependent Variant");

  auto twice = analyzed({
      {"A.bas", "Attribute VB_Name = \"A\"\nPublic Enum Colors\n  Red\nEnd Enum\nSub Work()\nEnd Sub\n"},
      {"B.bas", "Attribute VB_Name = \"B\"\nPublic Enum Colors\n  Red\nEnd Enum\n"},
  });
  // Both modules declare a Public Enum Colors, so from A the name is ambiguous and Colors.Red gets
  // no declared type.
  const size_t a = twice->module_named("A");
  std::optional<Expression> colors = parse_expression_text("Colors");
  ASSERT_TRUE(colors);
  const TypeScope scope{twice->index, a, twice->modules[a].procedures[0]};
  EXPECT_FALSE(member_declared_type(scope, *colors, "Red"));
}

TEST(MemberTypes, ModuleReferencesAndObjectTypes) {
  auto project = analyzed({
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nSub Work(c As Class1)\nEnd Sub\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\nSub Test()\nEnd Sub\n"},
      {"Form1.frm", "Attribute VB_Name = \"Form1\"\nAttribute VB_PredeclaredId = True\n"},
  });
  const Project& p = *project;
  // Indices 0, 1 and 2 are the listed order of Module1, Class1 and Form1.
  const TypeScope in_module{p.index, 0, p.modules[0].procedures[0]};
  const TypeScope in_class{p.index, 1, p.modules[1].procedures[0]};
  // Renders the reference as the module index plus a current-module flag, or none when the
  // expression names no module.
  auto reference = [](const TypeScope& scope, std::string_view text) -> std::string {
    std::optional<Expression> e = parse_expression_text(text);
    std::optional<ModuleReference> r = expression_module_reference(scope, *e);
    if (!r) return "none";
    return std::to_string(r->module_index) + (r->is_current_module ? " current" : "");
  };
  EXPECT_EQ(reference(in_class, "Me"), "1 current");
  // A type suffix turns Me into an ordinary name, which names no module.
  EXPECT_EQ(reference(in_module, "Me$"), "none");
  EXPECT_EQ(reference(in_module, "c"), "1");
  EXPECT_EQ(reference(in_module, "Module1"), "0 current");
  // Form1 counts because VB_PredeclaredId is True; Module1 counts as a standard module.
  EXPECT_EQ(reference(in_module, "Form1"), "2");
  EXPECT_EQ(reference(in_module, "Class1"), "none");  // not predeclared, not standard
  EXPECT_EQ(reference(in_module, "New Class1"), "1");

  auto object_type = [](const TypeScope& scope, std::string_view text) -> std::string {
    std::optional<Expression> e = parse_expression_text(text);
    return object_expression_type(scope, *e).value_or("none");
  };
  EXPECT_EQ(object_type(in_module, "New Class1"), "Class1");
  EXPECT_EQ(object_type(in_module, "((c))"), "Class1");
  // Bang access is a default-member lookup, not an object of a known class, so no type comes back.
  EXPECT_EQ(object_type(in_module, "c!x"), "none");
  EXPECT_EQ(object_type(in_module, "1 + 2"), "none");
}

TEST(MemberTypes, DefaultMembersNeedExactlyOne) {
  auto project = analyzed({
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nSub Work(c As Class1)\nEnd Sub\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\n"
                     "Public Property Get Item(ByVal i As Long) As String\n"
                     "Attribute Item.VB_UserMemId = 0\nEnd Property\n"
                     "Public Function Other(ByVal i As Long) As Long\n"
                     "Attribute Other.VB_UserMemId = 0\nEnd Function\n"},
  });
  // Two members marked VB_UserMemId = 0 leave Class1 with no single default member, so c(1) is not
  // resolved.
  EXPECT_EQ(type_of(*project, "Module1", "Work", "c(1)"), "host-dependent Variant");
}

TEST(MemberTypes, CallByName) {
  auto project = sample_project();
  // The call-type argument selects the member kind: VbGet or 2 reads the Property Get and yields
  // its type, while VbLet, 3 and VbMethod on a Sub all give Variant.
  const Case cases[] = {
      {"CallByName(other, \"Total\", VbGet)", "Double"},
      {"CallByName(other, \"Total\", 2)", "Double"},
      {"CallByName(other, \"Total\", VbLet, 5)", "Variant"},
      {"CallByName(other, \"Total\", 3)", "Variant"},
      {"CallByName(other, \"Value\", VbGet)", "Date"},
      {"CallByName(other, \"Run\", VbMethod, 1, 2)", "Variant"},
      {"CallByName(other, \"Hidden\", VbMethod)", "Variant"},
      {"VBA.CallByName(other, \"Total\", vbGet)", "Double"},
      {"CallByName(unknown, \"Total\", VbGet)", "Variant"},  // the built-in table
  };
  for (const Case& c : cases) EXPECT_EQ(type_of(*project, "Module1", "Work", c.text), c.expected) << c.text;

  const size_t class2 = project->module_named("Class2");
  auto arguments = [](std::string_view text) {
    std::optional<Expression> call = parse_expression_text(text);
    // Moves the argument list out of the parsed Call; the parsed expression is a local and is
    // dropped afterwards.
    return std::move(call->get_if<Call>()->arguments);
  };
  // With call type 1, Run is matched only when the arguments bind to its two parameters; the
  // Friend Hidden and the Total property with call type 3 match nothing.
  EXPECT_EQ(callbyname_member_procedures(project->index, class2, "Run", 1, arguments("f(1, 2)")).size(), 1u);
  EXPECT_TRUE(callbyname_member_procedures(project->index, class2, "Run", 1, arguments("f(1)")).empty());
  EXPECT_TRUE(callbyname_member_procedures(project->index, class2, "Hidden", 1, arguments("f()")).empty());
  EXPECT_TRUE(callbyname_member_procedures(project->index, class2, "Total", 3, arguments("f()")).empty());
  // The variable lookup ignores letter case: value finds Value.
  EXPECT_EQ(callbyname_member_variables(project->index, class2, "value").size(), 1u);
}

TEST(MemberTypes, ArgumentBinding) {
  auto parameters = [](std::string_view list) {
    test_parser::Lexed lexed = test_parser::lex(list);
    return parse_parameter_list(lexed.tokens);
  };
  struct BindCase {
    const char* parameters;
    const char* call;
    bool expected;
  };
  // Each case binds a call's arguments to a parameter list: an empty positional slot and a named
  // argument before a positional one are accepted, while naming an already filled or unknown
  // parameter, surplus arguments, a missing required one, or naming a ParamArray fail.
  const BindCase cases[] = {
      {"(a, b, c)", "f(1, , 3)", true},
      {"(a, b)", "f(b:=2, 1)", true},
      {"(a, b)", "f(1, a:=2)", false},
      {"(a, b)", "f(1, c:=2)", false},
      {"(a, b)", "f(1, 2, 3)", false},
      {"(a, b)", "f(1)", false},
      {"(a, Optional b)", "f(1)", true},
      {"(a, ParamArray rest())", "f(1, 2, 3, 4)", true},
      {"(a, ParamArray rest())", "f(1, rest:=2)", false},
      {"(a, ParamArray rest())", "f()", false},
      {"()", "f()", true},
      {"()", "f(1)", false},
  };
  for (const BindCase& c : cases) {
    std::optional<Expression> call = parse_expression_text(c.call);
    ASSERT_TRUE(call) << c.call;
    EXPECT_EQ(bind_arguments_to_parameters(parameters(c.parameters), call->get_if<Call>()->arguments),
              c.expected)
        << c.parameters << " " << c.call;
  }
}

// Typing a member costs a few lookups of its object: without a memo of the
// typed nodes a chain of members costs about three times as much per level
// and a chain of this length never finishes. The chains are nearly as deep
// as the parser allows.
TEST(ExpressionTypes, LongChainsAreTypedOnce) {
  auto project = sample_project();
  std::string chain = "obj";
  // Alternates Clone and Next 900 times; both return Class1, so the whole chain ends in Class1.
  for (int i = 0; i < 900; ++i) chain += i % 2 ? ".Next" : ".Clone";
  EXPECT_EQ(type_of(*project, "Module1", "Work", chain), "Class1");
  std::string call_chain = "obj";
  for (int i = 0; i < 450; ++i) call_chain += ".Clone()";
  EXPECT_EQ(type_of(*project, "Module1", "Work", call_chain), "Class1");
  // 900 concatenations starting from an Integer still type as String.
  std::string sum = "Counter";
  for (int i = 0; i < 900; ++i) sum += " & s";
  EXPECT_EQ(type_of(*project, "Module1", "Work", sum), "String");
}

// Long chains are typed from their far end, so the recursion stays shallow:
// the same chains fit a thread stack of 256 KiB (typing them link by link
// from the top needs several times that).
TEST(ExpressionTypes, LongChainsNeedLittleStack) {
  auto project = sample_project();
  // Carries the project and the results across the thread boundary; the thread writes types and
  // the test reads it only after the join.
  struct Work {
    const Project* project;
    std::vector<std::string> texts;
    std::vector<std::string> types;
  } work{project.get(), {}, {}};
  std::string members = "obj";
  for (int i = 0; i < 900; ++i) members += ".Next";
  std::string calls = "obj";
  for (int i = 0; i < 450; ++i) calls += ".Clone()";
  std::string negations = "cond";
  // Nests 900 Not operators by wrapping the text from the outside.
  for (int i = 0; i < 900; ++i) negations = "Not " + negations;
  std::string sum = "s";
  for (int i = 0; i < 900; ++i) sum += " + s";
  work.texts = {members, calls, negations, sum};

  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // 256 KiB is the stack ceiling that the typing of all four texts must fit in.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* argument) -> void* {
    Work& w = *static_cast<Work*>(argument);
    for (const std::string& text : w.texts) {
      w.types.push_back(type_of(*w.project, "Module1", "Work", text));
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  // Joining before the comparison below ensures every push_back has finished.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(work.types, (std::vector<std::string>{"Class1", "Class1", "Boolean", "String"}));
}

// A callee that is neither a name nor a dot member has no key: it never
// matches a procedure whose name has an empty key.
TEST(ExpressionTypes, KeylessCalleeNamesNoProcedure) {
  // Builds two standard modules by hand, each with a Function named by a single non-letter
  // character, so that name's key is empty.
  std::vector<Module> modules(2);
  for (Module& module : modules) {
    // The first module is Main and the second Other, told apart by address.
    module.name = &module == &modules[0] ? "Main" : "Other";
    module.kind = "standard";
    Procedure& keyless = module.procedures.emplace_back();
    keyless.name = "%";
    keyless.kind = "Function";
    keyless.return_type = "Long";
  }
  const ProjectIndex index = build_project_index(modules);
  // An empty procedure gives a scope with no locals or parameters, so only module-level names can
  // match.
  const TypeScope scope{index, 0, empty_procedure()};
  // Callees here are a parenthesized name, a call result and a bang access, none a name or dot
  // member.
  for (const char* text : {"(x)(1)", "f(1)(2)", "x!y(1)"}) {
    std::optional<Expression> call = parse_expression_text(text);
    ASSERT_TRUE(call) << text;
    EXPECT_EQ(infer_expression_type(scope, *call, false), "host-dependent Variant") << text;
  }
}

TEST(ExpressionTypes, TextTypeInProcedure) {
  auto project = sample_project();
  // Module index 0 is Module1, and WORK finds Work whatever its letter case.
  EXPECT_EQ(infer_text_type_in_procedure(project->index, 0, "WORK", "a(1)", false).value_or("-"),
            "Long");
  // An unknown procedure name and text that does not parse as one expression both yield no type.
  EXPECT_FALSE(infer_text_type_in_procedure(project->index, 0, "Missing", "a(1)", false));
  EXPECT_FALSE(infer_text_type_in_procedure(project->index, 0, "Work", "a(1) b", false));
}

TEST(ExpressionTypes, ExcelConstantNamesInAnyLetterCase) {
  // Excel constant names match regardless of letter case, including a long one.
  for (const char* name : {"XLCALCULATIONAUTOMATIC", "xLuP", "xlOpenXMLWorkbookMacroEnabled"}) {
    EXPECT_TRUE(is_excel_constant_name(name)) << name;
  }
  // Rejected are a type suffix, prefixes of a real name, a name lacking the xl start, a real name
  // with extra characters before or after it, and the empty string.
  for (const char* name : {"xlUp&", "xl", "xlU", "up", "xlOpenXMLWorkbookMacroEnabledX",
                           "XlUp\xc3\x84", "\xc3\x84lUp", ""}) {
    EXPECT_FALSE(is_excel_constant_name(name)) << name;
  }
}

}  // namespace
