/*
 * Unit tests for the Enum code: which members belong to each Enum, which forward name an
 * initializer uses, and how exact integer literals are read. Each test parses a module, builds its
 * project index, and either builds the Enum layout or evaluates text directly. forward_names runs
 * both overloads of find_forward_enum_reference on every member with an initializer and expects
 * them to agree. One test builds declarations by hand, giving overlapping spans that force the
 * unordered layout.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "syntax/parser_module.h"
#include "types/constfold.h"

namespace {

// One module and its project index (which views the module, so the pair
// stays where it was made).
struct Indexed {
  // The index views these modules, so an Indexed is only handed out through a unique_ptr and is
  // never moved once its index exists.
  std::vector<Module> modules;
  ProjectIndex index;
  const Module& module() const { return modules.front(); }
};

std::unique_ptr<Indexed> indexed(Module module) {
  auto project = std::make_unique<Indexed>();
  project->modules.push_back(std::move(module));
  // The index is built only after the module is in its final place in `modules`.
  project->index = build_project_index(project->modules);
  return project;
}

std::unique_ptr<Indexed> module_of(const std::string& text) {
  return indexed(parse_module("M", "M.bas", text, 1'000'000, 512));
}

// Joins declaration names with commas in the order given. An empty list gives "".
std::string names_of(const Module& module, const std::vector<size_t>& positions) {
  std::string out;
  for (size_t p : positions) {
    if (!out.empty()) out += ",";
    out += module.declarations[p].name;
  }
  return out;
}

TEST(EnumMembers, MembersInsideTheEnumSpanWithItsName) {
  auto project = module_of(
      "Enum E\n A\n B = 2\nEnd Enum\nPrivate Enum F\n A\n C\nEnd Enum\nDim x\n"
      "Enum Open\n Z\n");
  const Module& module = project->module();
  const EnumLayout layout = build_enum_layout(project->index, 0);
  ASSERT_EQ(layout.enums.size(), 3u);
  EXPECT_TRUE(layout.ordered);
  // Both E and F declare A, yet each Enum lists only its own A, and the layout stays ordered.
  EXPECT_EQ(names_of(module, layout.enums[0].members), "A,B");
  EXPECT_EQ(names_of(module, layout.enums[1].members), "A,C");
  // An Enum without End Enum spans its head line only: Z lies outside it.
  EXPECT_EQ(names_of(module, layout.enums[2].members), "");
  for (const EnumLayout::Enum& entry : layout.enums) {
    const Declaration& head = module.declarations[entry.declaration];
    // enum_members_of over the head's span must agree with the layout for every Enum, including
    // the unterminated one.
    EXPECT_EQ(enum_members_of(module.declarations, head.name, head.span.start, head.span.end),
              entry.members);
  }
}

// Each member's forward name, "-" for none, member by member over the Enums.
std::string forward_names(const Indexed& project, const EnumLayout& layout) {
  const Module& module = project.module();
  std::string out;
  for (size_t e = 0; e < layout.enums.size(); ++e) {
    const EnumLayout::Enum& entry = layout.enums[e];
    for (size_t k = 0; k < entry.members.size(); ++k) {
      const Declaration& member = module.declarations[entry.members[k]];
      std::optional<std::string> found;
      // Members without an initializer are shown as "-" and are not checked.
      if (member.initializer) {
        found = find_forward_enum_reference(layout, module, e, k, *member.initializer);
        // The name set built as written gives the same answer.
        EXPECT_EQ(found, find_forward_enum_reference(
                             project.index, 0, module.declarations[entry.declaration].span.start,
                             entry.members, k, *member.initializer))
            << member.name;
      }
      if (!out.empty()) out += " ";
      // For example, "A:- B:C" means A uses no forward name, while B's initializer uses C.
      out += member.name + ":" + found.value_or("-");
    }
  }
  return out;
}

TEST(ForwardEnumReference, SelfLaterMembersAndLaterEnums) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Enum E\n A\n B = A + 1\n C = C\nEnd Enum\n", "A:- B:- C:C"},
      {"Enum E\n A = B + 1\n B\nEnd Enum\n", "A:B B:-"},
      {"Enum E\n A = b% * 2\n B\nEnd Enum\n", "A:b% B:-"},
      {"Enum E\n A = F.X\nEnd Enum\nEnum F\n X\nEnd Enum\n", "A:X X:-"},
      {"Enum F\n X\nEnd Enum\nEnum E\n A = F.X\n B = X\nEnd Enum\n", "X:- A:- B:-"},
      // A name of a later Enum used through an object that is no Enum, or
      // after "!", or as a callee.
      {"Enum E\n A = G.X\n B = F!X\n C = X(1)\n D = Len(X)\nEnd Enum\nEnum F\n X\nEnd Enum\n",
       "A:- B:- C:- D:X X:-"},
      {"Enum E\n A = F.X.Y\nEnd Enum\nEnum F\n X\nEnd Enum\n", "A:X X:-"},
      // Not an expression: the tokens are searched.
      {"Enum E\n A = 1 +\n B = ) C (\n C\nEnd Enum\n", "A:- B:C C:-"},
      {"Enum E\n A = TypeOf B Is Object\n B\nEnd Enum\n", "A:B B:-"},
      {"Enum E\n A = (1 + F(x := B))\n B\nEnd Enum\n", "A:B B:-"},
  };
  for (const Case& c : cases) {
    auto project = module_of(c.text);
    EXPECT_EQ(forward_names(*project, build_enum_layout(project->index, 0)), c.expected)
        << c.text;
  }
}

TEST(ForwardEnumReference, OverlappingEnumsFallBackToTheNameSetsAsWritten) {
  // Declarations as no parser makes them: two Enums whose spans overlap.
  Module module;
  auto add = [&](const char* name, KindText kind, const char* type, uint64_t start,
                 uint64_t end, const char* initializer) {
    Declaration d;
    d.name = name;
    d.kind = kind;
    if (type != nullptr) d.type = type;
    if (initializer != nullptr) d.initializer = initializer;
    d.span = SourceSpan{start, end, 1, 1};
    module.declarations.push_back(std::move(d));
  };
  // E spans 0 to 100 and F spans 50 to 150. Y and B lie inside both spans, so the ordered form is
  // refused.
  add("E", DeclarationKind::kEnum, nullptr, 0, 100, nullptr);
  add("A", DeclarationKind::kEnumMember, "E", 10, 20, "Y");
  add("F", DeclarationKind::kEnum, nullptr, 50, 150, nullptr);
  add("Y", DeclarationKind::kEnumMember, "F", 60, 70, "A");
  add("B", DeclarationKind::kEnumMember, "E", 80, 90, "Y");
  auto project = indexed(std::move(module));
  const EnumLayout layout = build_enum_layout(project->index, 0);
  EXPECT_FALSE(layout.ordered);
  EXPECT_EQ(names_of(project->module(), layout.enums[0].members), "A,B");
  EXPECT_EQ(names_of(project->module(), layout.enums[1].members), "Y");
  // For A, the forward keys are its own Enum's A and B plus the members inside F's span, Y and B,
  // so Y is found. B's set is {B, Y}. For Y, no Enum starts after offset 50, so A is not forward.
  EXPECT_EQ(forward_names(*project, layout), "A:Y B:Y Y:-");
}

TEST(ForwardEnumReference, PositionsOutsideTheMembersFindNothing) {
  auto project = module_of("Enum E\n A = A\nEnd Enum\n");
  const Module& module = project->module();
  const EnumLayout layout = build_enum_layout(project->index, 0);
  // Position 1 in an Enum of one member, then Enum index 1 in a module of one Enum: neither finds
  // anything.
  EXPECT_EQ(find_forward_enum_reference(layout, module, 0, 1, "A"), std::nullopt);
  EXPECT_EQ(find_forward_enum_reference(layout, module, 1, 0, "A"), std::nullopt);
  // Given member lists: position 1 is past the list, and 7 is no declaration. With {1} and
  // position 0, the member's own name A is found.
  EXPECT_EQ(find_forward_enum_reference(project->index, 0, 0, {1}, 1, "A"), std::nullopt);
  EXPECT_EQ(find_forward_enum_reference(project->index, 0, 0, {7}, 0, "A"), std::nullopt);
  EXPECT_EQ(find_forward_enum_reference(project->index, 0, 0, {1}, 0, "A"), "A");
}

TEST(ExactIntegerLiteral, DecimalDigitsWithSignsExactly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"3000000000", "3000000000"},
      {"-(3000000000)", "-3000000000"},
      {"+-+5", "-5"},
      {"2147483648#", "2147483648"},
      {"7%", "7"},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
      {"170141183460469231731687303715884105728", "none"},
      {"-170141183460469231731687303715884105727", "-170141183460469231731687303715884105727"},
      {"3000000000@", "none"},
      {"1.5", "none"},
      {"1E3", "none"},
      {"&H10", "none"},
      {"Not 5", "none"},
      {"1 + 2", "none"},
  };
  for (const Case& c : cases) {
    std::optional<Expression> e = parse_expression_text(c.text);
    ASSERT_TRUE(e) << c.text;
    std::optional<__int128> value = exact_integer_literal(*e);
    std::string shown = value ? int128_decimal_text(*value) : "none";
    EXPECT_EQ(shown, c.expected) << c.text;
  }
}

}  // namespace
