/*
 * Checks the type checker's constant and type-text helpers against tables of expected results:
 * integer literals and constant integer expressions (each shown as "Type value" or "none"), string
 * folding, fixed-length String sizes, type-name normal forms, and the declared and effective types
 * of parameters, declarations and procedure results. The declared-type tests build modules by
 * hand, change their DefType rules between checks and build an Enum index over all modules before
 * any lookup. Each table case passes its text as the failure message, so a failing row names its
 * input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "testing/test_parser_support.h"
#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using test_parser::make_declaration;

using test_project::show;

// The cases show the rules: a hex or octal literal that fits 16 bits is an Integer read in two's
// complement (&H8000 is -32768), up to 32 bits is a Long, and wider is none. A % or & suffix
// forces the width, and any other type character is none. Leading zeros are ignored, a leading +
// is accepted but a - is not, and decimals over 2147483647 are none.
TEST(IntegerLiteral, WidthsSuffixesAndBases) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"&H8000", "Integer -32768"},  {"&H8000&", "Long 32768"},
      {"&HFFFF", "Integer -1"},      {"&HFFFFFFFF", "Long -1"},
      {"&H10000", "Long 65536"},     {"&H100000000", "none"},
      {"&O177777", "Integer -1"},    {"&h+1F", "Integer 31"},
      {"&H-1", "none"},              {"&H", "none"},
      {"&H+", "none"},               {"&HFFFF%", "Integer -1"},
      {"&H10000%", "none"},          {"&H0000000000000000001", "Integer 1"},
      {"32767", "Integer 32767"},    {"32768", "Long 32768"},
      {"32768%", "none"},            {"2147483647", "Long 2147483647"},
      {"2147483648", "none"},        {"5&", "Long 5"},
      {"5#", "none"},                {"5@", "none"},
      {"5!", "none"},                {"5^", "none"},
      {"5$", "none"},                {"+5", "Integer 5"},
      {"-5", "none"},                {"+", "none"},
      {"%", "none"},                 {"", "none"},
      {"1.5", "none"},               {"1E3", "none"},
      {"99999999999999999999", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(parse_integer_literal(c.text)), c.expected) << c.text;
  }
}

// "unparsed" marks a text the expression parser rejects, so a test can tell it apart from a parsed
// expression that has no integer constant value ("none").
std::string eval_text(const std::string& text) {
  std::optional<Expression> e = parse_expression_text(text);
  if (!e) return "unparsed";
  return show(eval_integer_constant(*e));
}

TEST(IntegerConstantExpression, OperatorsWidthsAndRanges) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"True%", "Integer -1"},
      {"false", "Integer 0"},
      {"Empty", "Integer 0"},
      {"Nothing", "none"},
      {"Null", "none"},
      {"LIMIT", "none"},
      {"Not 0", "Integer -1"},
      {"Not 255", "Integer -256"},
      {"Not &H7FFFFFFF", "Long -2147483648"},
      {"-32768", "Long -32768"},
      {"-5", "Integer -5"},
      {"7 \\ 2", "Integer 3"},
      {"-7 \\ 2", "Integer -3"},
      {"7 \\ 0", "none"},
      {"7 Mod 0", "none"},
      // Mod keeps the sign of the dividend.
      {"-7 Mod 3", "Integer -1"},
      {"7 Mod -3", "Integer 1"},
      {"-7 Mod -3", "Integer -1"},
      {"7 mod 3", "Integer 1"},
      {"&HFF And &H0F", "Integer 15"},
      {"0 Imp 0", "Integer -1"},
      {"5 Eqv 5", "Integer -1"},
      {"&HFFFF& Xor 1", "Long 65534"},
      {"-1 Or &H10000", "Long -1"},
      {"2 ^ 10", "Long 1024"},
      {"2 ^ 31", "none"},
      {"2 ^ -1", "none"},
      {"0 ^ 0", "Long 1"},
      {"(-1) ^ 3", "Long -1"},
      {"1 ^ 2147483647", "Long 1"}, {"(-1) ^ 2147483646", "Long 1"},
      {"3 ^ 2147483647", "none"},
      {"1 / 2", "none"},
      {"\"a\" & \"b\"", "none"},
      {"1 = 1", "none"},
      {"32767 + 1", "none"},
      {"32767 + 1&", "Long 32768"},
      {"-32768 - 1", "Long -32769"},
      {"2147483647 + 1", "none"},
      {"(2 + 3) * 4", "Integer 20"},
      {"#1/1/2000#", "none"},
      {"f(1)", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval_text(c.text), c.expected) << c.text;
  }
}

// 127 nested parentheses still evaluate and 128 give none, so the evaluator stops at a nesting
// depth of 128.
TEST(IntegerConstantExpression, DepthLimit) {
  auto nested = [](size_t parentheses) {
    return std::string(parentheses, '(') + "7" + std::string(parentheses, ')');
  };
  EXPECT_EQ(eval_text(nested(127)), "Integer 7");
  EXPECT_EQ(eval_text(nested(128)), "none");
}

// The "=" prefix keeps a folded empty string distinct from "none". Only & and + between string
// constants and parentheses fold; a number, a name, another operator or a date literal stops the
// fold.
TEST(StringConstant, Folding) {
  auto fold = [](const std::string& text) -> std::string {
    std::optional<Expression> e = parse_expression_text(text);
    if (!e) return "unparsed";
    auto folded = fold_string_constant(*e);
    return folded ? "=" + *folded : "none";
  };
  EXPECT_EQ(fold("\"a\" & \"b\""), "=ab");
  EXPECT_EQ(fold("(\"a\") + \"b\""), "=ab");
  // A doubled quote inside the literal folds to one quote character.
  EXPECT_EQ(fold("((\"x\"\"y\"))"), "=x\"y");
  EXPECT_EQ(fold("\"a\" & (\"b\" & \"c\") & \"d\""), "=abcd");
  EXPECT_EQ(fold("\"a\" & 1"), "none");
  EXPECT_EQ(fold("name"), "none");
  EXPECT_EQ(fold("\"a\" - \"b\""), "none");
  EXPECT_EQ(fold("#1/1/2000#"), "none");

  // A long chain is folded in order.
  std::string text = "\"0\"";
  std::string expected = "=0";
  // Appends 899 further one-digit operands, the digits 1 to 9 then 0 repeating, so a fold that
  // lost or reordered any operand in a long chain would differ from the expected digit string.
  for (int i = 1; i < 900; ++i) {
    text += " & \"" + std::to_string(i % 10) + "\"";
    expected += std::to_string(i % 10);
  }
  EXPECT_EQ(fold(text), expected);
}

// The permitted size range is 1 through 65526. A literal is read with the integer-literal rules
// first, so &HFFFF is the Integer -1 and fails the range, 3000000000 is no integer literal at all,
// and the ^ suffix fails as LongLong. Parentheses, expressions, signs and exponents are rejected.
// A constant name is returned lowercased with its spaces removed and any module qualifier kept.
// Texts that are not String, such as "Long" or "Str * 5", give neither an error nor a name.
TEST(FixedLengthSize, ErrorsAndConstantNames) {
  struct Case {
    const char* type_text;
    const char* error;     // "" for none
    const char* constant;  // "" for none
  };
  const char* kRange0 = "fixed-length String size 0 is outside the permitted range 1 through 65526";
  const char* kNeeds = "fixed-length String requires an integer size or constant name";
  const Case cases[] = {
      {"String * 0", kRange0, ""},
      {"String * 65527",
       "fixed-length String size 65527 is outside the permitted range 1 through 65526", ""},
      {"String * 1", "", ""},
      {"String * 65526", "", ""},
      {"String*10", "", ""},
      {"string  *  10", "", ""},
      {"String * 10%", "", ""},
      {"String * 10&", "", ""},
      {"String * &HFFFF",
       "fixed-length String size -1 is outside the permitted range 1 through 65526", ""},
      {"String * 3000000000", kNeeds, ""},
      {"String * 10^",
       "fixed-length String size LongLong literal cannot be implicitly Let-coerced to Long", ""},
      {"String * (10)", kNeeds, ""},
      {"String * 5 + 5", kNeeds, ""},
      {"String * -5", kNeeds, ""},
      {"String * 1e3", kNeeds, ""},
      {"String *", kNeeds, ""},
      {"String * MaxLen", "", "maxlen"},
      {"String * Module1.MaxLen", "", "module1.maxlen"},
      {"String * Max Len", "", "maxlen"},
      {"String * a..b", kNeeds, ""},
      {"Long", "", ""},
      {"Str * 5", "", ""},
  };
  for (const Case& c : cases) {
    auto error = fixed_length_size_error(c.type_text);
    EXPECT_EQ(error.value_or(""), c.error) << c.type_text;
    auto constant = fixed_length_size_constant_name(c.type_text);
    EXPECT_EQ(constant.value_or(""), c.constant) << c.type_text;
  }
  // "&O8" is rejected because 8 is no octal digit, and a lone "&" has no digits.
  EXPECT_TRUE(is_integer_literal_text("&HFF%"));
  EXPECT_FALSE(is_integer_literal_text("&"));
  EXPECT_FALSE(is_integer_literal_text("10#"));
  EXPECT_FALSE(is_integer_literal_text("&O8"));
}

// Normalising trims Unicode whitespace, drops inner spaces and tabs and lowercases ASCII, keeping
// other characters such as '-'. A String * n text counts as intrinsic only when its size would be
// accepted, and "Long Long", arrays and library classes do not count.
TEST(TypeTexts, NormalFormAndIntrinsicNames) {
  EXPECT_EQ(normalize_type_name("  Host-dependent  Variant "), "host-dependentvariant");
  EXPECT_EQ(normalize_type_name("String * 10"), "string*10");
  EXPECT_EQ(normalize_type_name("\xE3\x80\x80Long\t"), "long");  // ideographic space

  struct Case {
    const char* text;
    bool intrinsic;
  };
  const Case cases[] = {
      {"  LONGPTR ", true},  {"Long Long", false}, {"Excel.Range", false},
      {"Decimal", true},     {"error", true},      {"String * 10", true},
      {"string*N", true},    {"String * 0", false}, {"String * (1)", false},
      {"Variant()", false},  {"Collection", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_intrinsic_type_name(c.text), c.intrinsic) << c.text;

  EXPECT_EQ(suffix_type("total&").value_or("-"), "Long");
  EXPECT_EQ(suffix_type("f$").value_or("-"), "String");
  EXPECT_EQ(suffix_type("x").value_or("-"), "-");
  EXPECT_EQ(suffix_type("").value_or("-"), "-");
}

// Builds a parameter with only a name and an optional written type, leaving the other fields at
// their defaults.
Parameter make_parameter(std::string name, std::optional<std::string> type = std::nullopt) {
  Parameter p;
  p.name = std::move(name);
  p.type = std::move(type);
  return p;
}

// Builds a procedure with a name, a kind text as written and an optional written return type.
Procedure make_procedure(std::string name, std::string kind,
                         std::optional<std::string> return_type = std::nullopt) {
  Procedure p;
  p.name = std::move(name);
  p.kind = std::move(kind);
  p.return_type = std::move(return_type);
  return p;
}

// The checks run in order on one module whose rules are changed in place. A written type beats a
// type character, a universal DefType rule covers every name, by-initial rules match the first
// letter case-insensitively, and a name with no matching rule is Variant. With the rules marked
// invalid, only a type character still gives a type. The rules are reset before the declaration
// checks.
TEST(DeclaredTypes, DefTypeRulesAndTypeCharacters) {
  std::vector<Module> modules(1);
  Module& m = modules[0];
  EnumTypeIndex enums = build_enum_type_index(modules);
  auto param = [&](const Parameter& p) {
    return parameter_declared_type(enums, 0, m, p).value_or("absent");
  };

  EXPECT_EQ(param(make_parameter("n")), "Variant");
  EXPECT_EQ(param(make_parameter("n%", "Long")), "Long");
  m.implicit_type_rules.universal = "Long";
  EXPECT_EQ(param(make_parameter("n")), "Long");
  m.implicit_type_rules.universal.reset();
  m.implicit_type_rules.by_initial["S"] = "String";
  EXPECT_EQ(param(make_parameter("sName")), "String");
  EXPECT_EQ(param(make_parameter("n")), "Variant");
  EXPECT_EQ(param(make_parameter("_x")), "Variant");
  m.implicit_type_rules.valid = false;
  EXPECT_EQ(param(make_parameter("n")), "absent");
  EXPECT_EQ(param(make_parameter("n#")), "Double");
  m.implicit_type_rules = ImplicitTypeRules{};

  auto declared = [&](const Declaration& d) {
    return declaration_declared_type(m, d).value_or("absent");
  };
  // A constant without a type character gets no DefType type, and a field without a written type
  // has none even though a variable gets Variant.
  EXPECT_EQ(declared(make_declaration("LIMIT", DeclarationKind::kConstant)), "absent");
  EXPECT_EQ(declared(make_declaration("LIMIT%", DeclarationKind::kConstant)), "Integer");
  EXPECT_EQ(declared(make_declaration("Member", DeclarationKind::kField, "MyType")), "absent");
  EXPECT_EQ(declared(make_declaration("v", DeclarationKind::kVariable)), "Variant");

  auto returns = [&](const Procedure& p) {
    return procedure_return_type(enums, 0, m, p).value_or("absent");
  };
  auto effective = [&](const Procedure& p) {
    return effective_return_type(enums, 0, m, p).value_or("absent");
  };
  // Kinds are matched ignoring case: only Function and Property Get have a result type, so Sub and
  // Property Let give none.
  const Procedure function_plain = make_procedure("F", "Function");
  const Procedure function_string = make_procedure("F$", "function");
  const Procedure sub = make_procedure("S", "Sub");
  const Procedure let = make_procedure("P", "Property Let");
  const Procedure get = make_procedure("P", "PROPERTY GET");
  EXPECT_EQ(returns(function_plain), "Variant");
  EXPECT_EQ(effective(function_plain), "Variant");
  EXPECT_EQ(returns(function_string), "String");
  EXPECT_EQ(returns(get), "Variant");
  EXPECT_EQ(returns(sub), "absent");
  EXPECT_EQ(returns(let), "absent");
  m.implicit_type_rules.universal = "Integer";
  EXPECT_EQ(effective(function_plain), "Integer");
  EXPECT_EQ(effective(sub), "absent");
  m.implicit_type_rules.valid = false;
  EXPECT_EQ(effective(function_plain), "absent");
  EXPECT_EQ(effective(function_string), "String");

  // A ParamArray parameter's effective type is Variant whatever its written type says.
  Parameter rest = make_parameter("rest", "Variant()");
  rest.param_array = true;
  EXPECT_EQ(effective_parameter_type(enums, 0, m, rest).value_or("absent"), "Variant");
}

// Enum visibility decides the reading. An Enum of the current module, Public or Private, reads as
// Long, and so does a Public or Global Enum of another module, while another module's Private Enum
// leaves the name as written. A qualified name such as Module2.Shade is not matched, and a name
// with a trailing type character still matches.
TEST(DeclaredTypes, EnumNamesReadAsLong) {
  std::vector<Module> modules(3);
  modules[0].declarations.push_back(
      make_declaration("Color", DeclarationKind::kEnum, "Private"));
  modules[1].declarations.push_back(make_declaration("Shade", DeclarationKind::kEnum, "Public"));
  modules[1].declarations.push_back(
      make_declaration("Hidden", DeclarationKind::kEnum, "Private"));
  modules[2].declarations.push_back(make_declaration("Tone", DeclarationKind::kEnum, "GLOBAL"));
  modules[2].declarations.push_back(make_declaration("Tone", DeclarationKind::kEnum, "Public"));
  const EnumTypeIndex enums = build_enum_type_index(modules);

  struct Case {
    size_t module;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {0, "Color", "Long"},  {0, "color", "Long"},      {1, "Color", "Color"},
      {0, "Shade", "Long"},  {1, "SHADE", "Long"},      {0, "Hidden", "Hidden"},
      {1, "Hidden", "Long"}, {0, "Module2.Shade", "Module2.Shade"},
      {0, "Tone", "Long"},   {2, "Tone", "Long"},       {0, "Shade&", "Long"},
      {0, "Integer", "Integer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_enum_type(enums, c.module, c.text), c.expected)
        << c.module << " " << c.text;
  }

  // The declared type of a declaration keeps the written name; the effective
  // type reads it as Long.
  Declaration color = make_declaration("c", DeclarationKind::kVariable, "Dim", "Color");
  // The declared type keeps "Color", while the effective type and parameter_declared_type both
  // pass the name through the Enum index.
  EXPECT_EQ(declaration_declared_type(modules[0], color).value_or("-"), "Color");
  EXPECT_EQ(effective_declaration_type(enums, 0, modules[0], color).value_or("-"), "Long");
  Parameter shade = make_parameter("s", "Shade");
  EXPECT_EQ(parameter_declared_type(enums, 0, modules[0], shade).value_or("-"), "Long");
}

// '#If VBA7 = 0 Then: Public Enum LongPtr: [_]: End Enum: #End If' gives old
// hosts the name; where VBA has the type the Enum cannot be declared, so a
// kept Enum of that name never replaces the type.
TEST(DeclaredTypes, EnumNamedLikeATypeKeepsTheType) {
  // Both Enums are indexed, yet LongPtr and LongLong come back unchanged and in their written
  // case, because intrinsic type names are never replaced.
  std::vector<Module> modules(1);
  modules[0].declarations.push_back(
      make_declaration("LongPtr", DeclarationKind::kEnum, "Public"));
  modules[0].declarations.push_back(
      make_declaration("LongLong", DeclarationKind::kEnum, "Private"));
  const EnumTypeIndex enums = build_enum_type_index(modules);
  EXPECT_EQ(normalize_enum_type(enums, 0, "LongPtr"), "LongPtr");
  EXPECT_EQ(normalize_enum_type(enums, 0, "longlong"), "longlong");
}

}  // namespace
