/*
 * Table-driven tests over small analyzed projects built from module source text: each test walks
 * an array of cases through the Let-coercion predicates, the default-member value types and the
 * coercion walk, streaming the failing input into the message. typed_project supplies a user Type,
 * an Enum and a class for the name lookups. default_member_project supplies classes whose default
 * members cover a single member, two, none, a cycle, a chain, and ones that cannot be called
 * without arguments.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using test_project::analyzed;
using test_project::Project;

// A text that does not parse records a test failure naming it.
Expression parsed(std::string_view text) {
  std::optional<Expression> expression = parse_expression_text(text);
  EXPECT_TRUE(expression) << text;
  return std::move(*expression);
}

// A project with a user type, an Enum, a class and a standard module, for
// the predicates that look names up.
std::unique_ptr<Project> typed_project() {
  return analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nPublic Type Point\n  X As Long\nEnd Type\n"
       "Public Enum Color\n  Red\nEnd Enum\nSub S()\nEnd Sub\n"},
      {"Account.cls", "Attribute VB_Name = \"Account\"\n"},
  });
}

TEST(LetPredicates, NothingLiteral) {
  // Case and enclosing parentheses do not matter.
  for (const char* text : {"Nothing", "NOTHING", "((Nothing))"}) {
    EXPECT_TRUE(is_nothing_literal(parsed(text))) << text;
  }
  // A member access, a longer name and a string literal are not the Nothing literal.
  for (const char* text : {"x.Nothing", "Nothing2", "\"Nothing\""}) {
    EXPECT_FALSE(is_nothing_literal(parsed(text))) << text;
  }
}

TEST(LetPredicates, NullCoercionError) {
  auto project = typed_project();
  struct Case {
    bool array;
    const char* type;
    std::optional<int> expected;
  };
  // Variant$ takes Null like Variant; the Enum Color and the class Account are known and give 94,
  // the user Type Point gives 13, and an undeclared Widget or the unlisted Decimal stays
  // undecided.
  const Case cases[] = {
      {true, "Variant", 13},     {false, "Variant$", std::nullopt}, {false, "Point", 13},
      {false, "Long", 94},       {false, "Account", 94},            {false, "Color", 94},
      {false, "Widget", std::nullopt},                              {false, "Decimal", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(null_coercion_error(project->index, 0, c.array, c.type, false), c.expected)
        << c.type;
  }
}

TEST(LetPredicates, StringLiteralRaisesError13) {
  struct Case {
    const char* value;
    const char* target;
    bool expected;
  };
  // The empty string raises because no character contradicts it, 'a1' does not because of its
  // digit, and only the upper-case '#TRUE#' escapes for Boolean; Date and Decimal are not numeric
  // targets.
  const Case cases[] = {
      {"\"abc\"", "Long", true},         {"\"\"", "Long", true},
      {"\"12\"", "Long", false},         {"\"a1\"", "Long", false},
      {"(\"abc\")", "LongLong", true},   {"\"abc\"", "String", false},
      {"\"TRUE\"", "Boolean", false},    {"\"false\"", "Boolean", false},
      {"\"#TRUE#\"", "Boolean", false},  {"\"#true#\"", "Boolean", true},
      {"\"abc\"", "Date", false},        {"\"abc\"", "Decimal", false},
      {"\"\xC3\xA9t\xC3\xA9\"", "Long", false},  // a non-ASCII character
      {"abc", "Long", false},            // a name, not a literal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(string_literal_raises_error_13(parsed(c.value), c.target), c.expected)
        << c.value << " to " << c.target;
  }
}

TEST(LetPredicates, KnownObjectNumericAndVariantTypes) {
  auto project = typed_project();
  const ProjectIndex& index = project->index;
  struct Case {
    const char* type;
    bool known;
    bool known_with_excel;
    bool object;
    bool numeric;
    bool variant_like;
  };
  // Color is known but not numeric, since only declared_type_is_known reads Enums as Long; Range
  // is known only with an Excel host; the host-dependent Variant is Variant-like yet not known.
  const Case cases[] = {
      {"Long", true, true, false, true, false},
      {"Decimal", false, false, false, false, false},
      {"Error", false, false, false, false, false},
      {"Point", false, false, false, false, false},     // a user type
      {"Color", true, true, false, false, false},       // an Enum is Long
      {"String * 8", true, true, false, false, false},
      {"Account", true, true, true, false, false},
      {"Range", false, true, false, false, false},      // an Excel type
      {"Object", true, true, true, false, false},
      {"Date", true, true, false, true, false},
      {"Boolean", true, true, false, true, false},
      {"variant", true, true, false, false, true},
      {"host-dependent Variant", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(declared_type_is_known(index, 0, c.type, false), c.known) << c.type;
    EXPECT_EQ(declared_type_is_known(index, 0, c.type, true), c.known_with_excel) << c.type;
    EXPECT_EQ(object_type_name_test(index, c.type, false), c.object) << c.type;
    EXPECT_EQ(is_numeric_type_name(c.type), c.numeric) << c.type;
    EXPECT_EQ(is_variant_like_type(c.type), c.variant_like) << c.type;
  }
  // The twins differ in how they read "Object": by key, or by normal form.
  EXPECT_TRUE(is_object_type_name(index, "Object$", false));
  EXPECT_FALSE(object_type_name_test(index, "Object$", false));
  // An Excel type name is an object type only when the Excel host flag is set.
  EXPECT_TRUE(object_type_name_test(index, "Range", true));
}

TEST(LetPredicates, WithTargetClass) {
  auto project = typed_project();
  // The same 'New Collection' target is unknown without a Collection class module and an object or
  // record with one.
  auto without_collection = analyzed({{"Module1.bas", "Attribute VB_Name = \"Module1\"\n"}});
  auto with_collection = analyzed({{"Collection.cls", "Attribute VB_Name = \"Collection\"\n"}});
  struct Case {
    const char* type;
    WithTargetClass expected;
  };
  // 'Long()' and 'New Account' are classed after stripping, and Decimal is a value here although
  // it is not a known declared type.
  const Case cases[] = {
      {"Long()", WithTargetClass::value},
      {"String * 4", WithTargetClass::value},
      {"Decimal", WithTargetClass::value},
      {"Array<Long>", WithTargetClass::unknown},
      {"host-dependent Object", WithTargetClass::unknown},
      {"Variant", WithTargetClass::object_or_record},
      {"Point", WithTargetClass::object_or_record},
      {"New Account", WithTargetClass::object_or_record},
      {"Widget", WithTargetClass::unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_target_class(project->index, 0, c.type), c.expected) << c.type;
  }
  EXPECT_EQ(with_target_class(without_collection->index, 0, "New Collection"),
            WithTargetClass::unknown);
  EXPECT_EQ(with_target_class(with_collection->index, 0, "New Collection"),
            WithTargetClass::object_or_record);
}

// Classes whose default members (VB_UserMemId 0) decide what their
// instances give when Let-coerced.
std::unique_ptr<Project> default_member_project() {
  // OneMember has one usable default member, TwoMembers two, NoMember none, SelfMember returns its
  // own class, Chain goes through OneMember, and PrivateMember has only a Private one and one
  // needing an argument; Module1's S takes one parameter of each class.
  return analyzed({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\n"
       "Sub S(one As OneMember, two As TwoMembers, loops As SelfMember, none As NoMember, "
       "chain As Chain, hidden As PrivateMember)\nEnd Sub\n"},
      {"OneMember.cls",
       "Attribute VB_Name = \"OneMember\"\n"
       "Public Function Value() As Long\nAttribute Value.VB_UserMemId = 0\nEnd Function\n"},
      {"TwoMembers.cls",
       "Attribute VB_Name = \"TwoMembers\"\n"
       "Public Function A() As Long\nAttribute A.VB_UserMemId = 0\nEnd Function\n"
       "Public Property Get B() As String\nAttribute B.VB_UserMemId = 0\nEnd Property\n"},
      {"SelfMember.cls",
       "Attribute VB_Name = \"SelfMember\"\n"
       "Public Function Me2() As SelfMember\nAttribute Me2.VB_UserMemId = 0\nEnd Function\n"},
      {"NoMember.cls", "Attribute VB_Name = \"NoMember\"\nPublic Function V() As Long\nEnd Function\n"},
      {"Chain.cls",
       "Attribute VB_Name = \"Chain\"\n"
       "Public Property Get Item() As OneMember\nAttribute Item.VB_UserMemId = 0\nEnd Property\n"},
      {"PrivateMember.cls",
       "Attribute VB_Name = \"PrivateMember\"\n"
       "Private Function V() As Long\nAttribute V.VB_UserMemId = 0\nEnd Function\n"
       "Public Function W(k As Long) As Long\nAttribute W.VB_UserMemId = 0\nEnd Function\n"},
  });
}

TEST(DefaultMembers, ValueTypesThroughDefaultMembers) {
  auto project = default_member_project();
  const Project& p = *project;
  const size_t m = p.module_named("Module1");
  // The scope is S, so the case texts name S's parameters.
  const TypeScope scope{p.index, m, p.modules[m].procedures[0]};
  struct Case {
    const char* text;
    const char* expected;
  };
  // The concatenation gives String because the literal's String and one's Long are both scalar,
  // and '-(one)' negates that Long.
  const Case cases[] = {
      {"one", "Long"},
      {"two", "host-dependent Variant"},
      {"chain", "Long"},                    // Item gives a OneMember, whose Value gives Long
      {"hidden", "host-dependent Variant"}, // a Private member and one that needs an argument
      {"one + 1", "Long"},
      {"-(one)", "Long"},
      {"\"a\" & one", "String"},
      {"loops", "host-dependent Variant"},  // the chain ends at the depth limit
      {"CreateObject(\"x\")", "host-dependent Variant"},
  };
  for (const Case& c : cases) {
    // value_or lets an absent result be compared as the text 'absent'.
    EXPECT_EQ(expression_value_type(scope, parsed(c.text), false).value_or("absent"), c.expected)
        << c.text;
  }
  // Both of TwoMembers' default members are public and argument-free, while neither of
  // PrivateMember's qualifies.
  EXPECT_EQ(default_members_of(p.index, p.module_named("TwoMembers")).size(), 2u);
  EXPECT_TRUE(default_members_of(p.index, p.module_named("PrivateMember")).empty());
}

TEST(DefaultMembers, LetCoercionThroughDefaultMembers) {
  auto project = default_member_project();
  const ProjectIndex& index = project->index;
  struct Case {
    const char* value;
    const char* target;
    LetCoercion expected;
  };
  // OneMember to Double goes Long to Double and is compatible; Chain to String goes through
  // OneMember to Long, then Long to String.
  const Case cases[] = {
      {"SelfMember", "Long", LetCoercion::unknown},      // a cycle, not an endless walk
      {"NoMember", "Long", LetCoercion::incompatible},
      {"OneMember", "Double", LetCoercion::compatible},
      {"OneMember", "Variant", LetCoercion::compatible},
      {"Chain", "String", LetCoercion::compatible},
      {"TwoMembers", "Long", LetCoercion::unknown},
      {"Long", "Long", LetCoercion::unknown},            // no class: not this rule's business
  };
  for (const Case& c : cases) {
    EXPECT_EQ(class_default_member_coercion(index, 0, c.value, c.target, false), c.expected)
        << c.value << " to " << c.target;
  }
  // The set is shared by the direct calls below, which name no class and so leave it empty.
  std::set<size_t> visited;
  EXPECT_EQ(let_coercion_class(index, 0, "LongLong", "Long", false, visited, 0),
            LetCoercion::incompatible);
  EXPECT_EQ(let_coercion_class(index, 0, "LongLong", "LongPtr", false, visited, 0),
            LetCoercion::unknown);
  EXPECT_EQ(let_coercion_class(index, 0, "Long", "Object", false, visited, 0),
            LetCoercion::incompatible);
  // Depth 16 is past the limit of 15, so even Long to Long is unknown.
  EXPECT_EQ(let_coercion_class(index, 0, "Long", "Long", false, visited, 16), LetCoercion::unknown);
}

}  // namespace
