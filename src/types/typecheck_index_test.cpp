/*
 * Tests the project index lookups and the objectness classifiers. Each test builds an analyzed
 * project from a few module sources, takes its ProjectIndex, and checks one group of free
 * functions against a table of expected answers. Module positions follow the order in which the
 * sources are listed, so position 0 is always the first file. The last test builds an index
 * directly from hand-made declarations, so that it can lay out Enum spans that parsing never
 * produces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using test_project::analyzed;

// Turns a classification into its enumerator name, so that EXPECT_STREQ compares plain text and a
// failure prints a readable value. The trailing return covers any value outside the three
// enumerators.
const char* show(TypeObjectClass c) {
  switch (c) {
    case TypeObjectClass::non_object: return "non_object";
    case TypeObjectClass::object: return "object";
    case TypeObjectClass::undecided: return "undecided";
  }
  return "?";
}

// The match on the kind text is exact: "Class" with a capital letter is rejected, and a module
// with no kind at all is not an object module.
TEST(ModuleKinds, ObjectModuleKinds) {
  for (const char* kind : {"form", "class", "workbook_document", "class_or_document",
                           "document_or_class", "worksheet_document"}) {
    EXPECT_TRUE(is_object_module_kind(std::string(kind))) << kind;
  }
  EXPECT_FALSE(is_object_module_kind(std::string("standard")));
  EXPECT_FALSE(is_object_module_kind(std::string("Class")));
  EXPECT_FALSE(is_object_module_kind(std::nullopt));
}

TEST(Objectness, ClassifyTypeTexts) {
  // Positions: Module1 0, Class1 1, Shared 2, Module2 3, Module3 4. The name Shared is both a
  // Public UDT in Module1 and a class module.
  auto project = analyzed({
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nPublic Type Shared\n  X As Long\nEnd Type\n"
                      "Public Enum Tint\n  Red\nEnd Enum\nPrivate Type Hidden\n  Y As Long\nEnd Type\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\n"},
      {"Shared.cls", "Attribute VB_Name = \"Shared\"\n"},
      {"Module2.bas", "Attribute VB_Name = \"Module2\"\nPublic Type Twice\n  X As Long\nEnd Type\n"},
      {"Module3.bas", "Attribute VB_Name = \"Module3\"\nPublic Type Twice\n  X As Long\nEnd Type\n"},
  });
  const ProjectIndex& index = project->index;
  struct Case {
    size_t module;
    const char* text;
    const char* expected;
  };
  // " Long " shows that surrounding spaces are trimmed. "New New Class1()()" shows that repeated
  // New prefixes and () suffixes are stripped. Hidden is Private to module 0, so only module 0
  // sees it as a UDT. Twice is Public in two standard modules, which stays undecided even from
  // module 3, one of the modules that declare it. Module 99 is past the end and gives undecided
  // instead of failing.
  const Case cases[] = {
      {0, "Error", "non_object"},      {0, " Long ", "non_object"},
      {0, "Object", "object"},         {0, "Variant", "undecided"},
      {0, "New Class1", "object"},     {0, "Class1()", "object"},
      {0, "New New Class1()()", "object"},
      {0, "Shared", "undecided"},      // a UDT and a class share the name
      {0, "Tint", "non_object"},       {1, "Tint", "non_object"},
      {0, "Hidden", "non_object"},     {1, "Hidden", "undecided"},  // Private elsewhere
      {0, "Twice", "undecided"},       {3, "Twice", "undecided"},
      {0, "Nothing", "undecided"},     {99, "Class1", "undecided"},
  };
  // Streaming the module and the text names the failing row.
  for (const Case& c : cases) {
    EXPECT_STREQ(show(classify_type_objectness(index, c.module, c.text)), c.expected)
        << c.module << " " << c.text;
  }
}

// Unlike classify_type_objectness, this classifier treats declared Variant and Nothing as object
// and Error as undecided. "String * 10" with spaces is a fixed-length string, while "String*10" is
// undecided. Range counts as object only when the Excel flag is set, and "Excel.Range" stays
// undecided even then.
TEST(Objectness, DeclaredTypes) {
  auto project = analyzed({
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nPublic Type Point\n  X As Single\nEnd Type\n"
                      "Public Enum Tint\n  Red\nEnd Enum\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\n"},
  });
  const ProjectIndex& index = project->index;
  struct Case {
    const char* text;
    bool excel;
    const char* expected;
  };
  const Case cases[] = {
      {"Nothing", false, "object"},       {"Variant", false, "object"},
      {"object", false, "object"},        {"Error", false, "undecided"},
      {"String * 10", false, "non_object"}, {"String*10", false, "undecided"},
      {"Long", false, "non_object"},      {"Tint", false, "non_object"},
      {"Point", false, "non_object"},     {"Class1", false, "object"},
      {"New Class1", false, "object"},    {"Range", false, "undecided"},
      {"Range", true, "object"},          {"Excel.Range", true, "undecided"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(show(declared_type_object_class(index, 0, c.text, c.excel)), c.expected)
        << c.text << " " << c.excel;
  }
}

// The check ignores case but is otherwise exact: no trimming, no library qualifier, and no plural
// form.
TEST(Objectness, ExcelObjectTypeNames) {
  EXPECT_TRUE(is_excel_object_type_name("Range"));
  EXPECT_TRUE(is_excel_object_type_name("RANGE"));
  EXPECT_TRUE(is_excel_object_type_name("ReferstoRange"));
  EXPECT_FALSE(is_excel_object_type_name("Range "));
  EXPECT_FALSE(is_excel_object_type_name("Excel.Range"));
  EXPECT_FALSE(is_excel_object_type_name("Ranges"));
}

// Positions: Module1 0, Class1 1, Twin.cls 2, Twin.frm 3, Module2 4. The name Twin is shared by a
// class and a form.
TEST(ModuleLookups, ClassesUserTypesAndNames) {
  auto project = analyzed({
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nPublic Type Point\n  X As Single\nEnd Type\n"
                      "Private Type Local\n  X As Single\nEnd Type\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\nPrivate Type Inner\n  X As Long\nEnd Type\n"},
      {"Twin.cls", "Attribute VB_Name = \"Twin\"\n"},
      {"Twin.frm", "Attribute VB_Name = \"Twin\"\n"},
      {"Module2.bas", "Attribute VB_Name = \"Module2\"\nPublic Type Point\n  X As Single\nEnd Type\n"
                      "Public Type Point\n  Y As Single\nEnd Type\n"},
  });
  const ProjectIndex& index = project->index;
  // find_class_module strips New and (), ignores case, and gives nullopt when two modules share
  // the name (Twin) or when the name belongs to a standard module.
  EXPECT_EQ(find_class_module(index, " New Class1() "), std::optional<size_t>(1));
  EXPECT_EQ(find_class_module(index, "class1"), std::optional<size_t>(1));
  EXPECT_EQ(find_class_module(index, "Twin"), std::nullopt);
  EXPECT_EQ(find_class_module(index, "Module1"), std::nullopt);
  // Both lookups return every matching position, in ascending order.
  EXPECT_EQ(class_like_modules_named(index, "twin"), (Positions{2, 3}));
  EXPECT_EQ(modules_named(index, "TWIN"), (Positions{2, 3}));

  // Point: the current module's own, else exactly one standard module's
  // Public one (two declarations in one module count once).
  EXPECT_EQ(resolve_user_type_module(index, 0, "Point"), std::optional<size_t>(0));
  // Module 4 declares Point twice, yet the prefixed name still resolves to module 4 itself.
  EXPECT_EQ(resolve_user_type_module(index, 4, "New Point"), std::optional<size_t>(4));
  EXPECT_EQ(resolve_user_type_module(index, 1, "Point"), std::nullopt);  // two modules
  // Local is Private to Module1, so module 1 cannot reach it.
  EXPECT_EQ(resolve_user_type_module(index, 1, "Local"), std::nullopt);
  // A Private UDT is reachable from the module that declares it, even a class module.
  EXPECT_EQ(resolve_user_type_module(index, 1, "Inner"), std::optional<size_t>(1));
  EXPECT_EQ(resolve_user_type_module(index, 0, "Inner"), std::nullopt);  // not a standard module

  // The resumable walk finds each module of a key once, in order.
  ModuleCursor cursor;
  // The cursor keeps its place between calls, so each call resumes after the previous match and
  // returns nullopt once the matches run out.
  EXPECT_EQ(find_declaration_by_key(index, cursor, "twin"), std::optional<size_t>(2));
  EXPECT_EQ(find_declaration_by_key(index, cursor, "twin"), std::optional<size_t>(3));
  EXPECT_EQ(find_declaration_by_key(index, cursor, "twin"), std::nullopt);
  // A fresh cursor starts again from the first module.
  ModuleCursor other;
  EXPECT_EQ(find_declaration_by_key(index, other, "module2"), std::optional<size_t>(4));
  EXPECT_EQ(find_declaration_by_key(index, other, "module2"), std::nullopt);
}

TEST(ModuleLookups, UnicodeNameKeys) {
  auto project = analyzed({
      {"A.cls", "Attribute VB_Name = \"\xC3\x84rger\"\n"},  // Ärger
  });
  const ProjectIndex& index = project->index;
  // The Unicode key folds Ä; the ASCII key does not.
  EXPECT_EQ(modules_named(index, "\xC3\xA4rger").size(), 1u);
  EXPECT_TRUE(class_like_modules_named(index, "\xC3\xA4rger").empty());
  // The upper-case spelling still classifies as object, so this classifier folds non-ASCII case as
  // well.
  EXPECT_STREQ(show(classify_type_objectness(index, 0, "\xC3\xA4RGER")), "object");
  ModuleCursor cursor;
  EXPECT_EQ(find_declaration_by_key(index, cursor, "\xC3\xA4rger"), std::optional<size_t>(0));
}

// Each Enum member's enclosing Enum: the Enum whose span holds it. An Enum
// without End Enum spans its head line only, so the members after it have
// none; unicode keys list declarations and procedures by identifier_key.
TEST(ProjectIndex, EnclosingEnumsAndUnicodeKeys) {
  // Enum Open has no End Enum, so C and D follow a span that covers its head line only.
  auto project = analyzed({
      {"M.bas", "Enum E\n A\nEnd Enum\nDim \u00c4rger\nEnum F\n B\nEnd Enum\n"
                "Sub \u00e4rger()\nEnd Sub\nEnum Open\n C\n D\n"},
  });
  const Module& module = project->modules[0];
  const ModuleNames& names = project->index.names[0];
  std::string shown;
  // Declarations of every kind are walked. enclosing_enum is indexed by declaration position and
  // holds the Enum's own declaration position, or kNoEnum.
  for (size_t d = 0; d < module.declarations.size(); ++d) {
    if (module.declarations[d].kind != DeclarationKind::kEnumMember) continue;
    const size_t parent = names.enclosing_enum[d];
    shown += module.declarations[d].name + ":" +
             (parent == kNoEnum ? "-" : module.declarations[parent].name) + " ";
  }
  EXPECT_EQ(shown, "A:E B:F C:- D:- ");
  EXPECT_TRUE(names.enum_spans_disjoint);
  // All three Enums are listed by start, including Open, which has no End Enum.
  EXPECT_EQ(names.enums_by_start.size(), 3u);
  EXPECT_EQ(index_lookup(names.declarations_by_unicode_key, "\u00e4rger").size(), 1u);
  EXPECT_EQ(index_lookup(names.procedures_by_unicode_key, "\u00e4rger").size(), 1u);
  // The project-wide key index maps the Unicode-folded name to module 0.
  EXPECT_EQ(index_lookup(project->index.modules_by_declared_unicode_key, "\u00e4rger"),
            Positions{0});
  // The ASCII keys tell the two spellings apart.
  EXPECT_TRUE(index_lookup(names.declarations_by_key, "\u00e4rger").empty());
}

// Enum spans that overlap, as no parser makes them: a member belongs to the
// first Enum in declaration order that holds it.
TEST(ProjectIndex, OverlappingEnumSpansAreSearchedInOrder) {
  // The module is built by hand, without parsing, so that two Enum spans can overlap.
  std::vector<Module> modules(1);
  auto add = [&](const char* name, KindText kind, uint64_t start, uint64_t end) {
    Declaration d;
    d.name = name;
    d.kind = kind;
    d.span = SourceSpan{start, end, 1, 1};
    modules[0].declarations.push_back(std::move(d));
  };
  // Declaration positions: Late 0, Early 1, X 2, Y 3, Z 4.
  add("Late", DeclarationKind::kEnum, 50, 150);
  add("Early", DeclarationKind::kEnum, 0, 100);
  add("X", DeclarationKind::kEnumMember, 60, 70);
  add("Y", DeclarationKind::kEnumMember, 10, 20);
  add("Z", DeclarationKind::kEnumMember, 120, 130);
  const ProjectIndex index = build_project_index(modules);
  EXPECT_FALSE(index.names[0].enum_spans_disjoint);
  // X (60–70) lies in both Enums and takes Late, because Late comes first in declaration order. Y
  // (10–20) lies only in Early, and Z (120–130) only in Late. The Enums themselves get kNoEnum.
  EXPECT_EQ(index.names[0].enclosing_enum, (std::vector<size_t>{kNoEnum, kNoEnum, 0, 1, 0}));
}

}  // namespace
