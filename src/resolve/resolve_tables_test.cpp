/*
 * Checks build_project_tables on small analyzed projects and checks the intrinsic name list. Each
 * project is built by test_project::analyzed from file names and source texts, and its tables are
 * read by identifier_key. symbol_places turns a key's DeclarationRefs back into Module.Declaration
 * texts, so expectations read as names in project order.
 */
#include <gtest/gtest.h>

#include "resolve/resolve.h"
#include "testing/test_project.h"

namespace {

std::vector<std::string> symbol_places(const test_project::Project& project,
                                       const ProjectTables& tables, std::string_view key) {
  std::vector<std::string> places;
  for (const DeclarationRef& ref : index_lookup(tables.public_symbol_table, key)) {
    places.push_back(project.modules[ref.module].name + "." +
                     project.modules[ref.module].declarations[ref.declaration].name);
  }
  return places;
}

TEST(ProjectTables, PublicSymbolsAndModuleSymbols) {
  auto project = test_project::analyzed({
      {"Globals.bas",
       "Public Counter As Long\nPrivate Hidden As Long\nDim Local2 As Long\n"
       "Global Const LIMIT = 3\nPublic Enum Colors\n  Red\nEnd Enum\n"
       "Private Enum Secret\n  Blue\nEnd Enum\n"
       "Public Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\n"
       "Private Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n"},
      {"Shape.cls",
       "Public Total As Long\nPublic Enum Kinds\n  Round\nEnd Enum\nPrivate Enum Inner\n  Flat\n"
       "End Enum\n"},
      {"Untyped.txt", "Public Counter As Long\n"},
  });
  const ProjectTables tables = build_project_tables(project->modules);
  using Texts = std::vector<std::string>;
  // A module without a kind is a standard module.
  EXPECT_EQ(symbol_places(*project, tables, "counter"),
            (Texts{"Globals.Counter", "Untyped.Counter"}));
  // A Global Const is Public and variable-like, so it is a public symbol.
  EXPECT_EQ(symbol_places(*project, tables, "limit"), (Texts{"Globals.LIMIT"}));
  EXPECT_EQ(symbol_places(*project, tables, "red"), (Texts{"Globals.Red"}));
  // Shape is a class module, so only a member of its Public Enum gets in, not its Public Total.
  EXPECT_EQ(symbol_places(*project, tables, "round"), (Texts{"Shape.Round"}));
  // Each is absent for its own reason: Hidden is Private, Local2 is Dim, Blue and Flat are members
  // of Private Enums, Total belongs to a class module, and Colors is an Enum's own name, not a
  // variable-like kind.
  for (const char* key : {"hidden", "local2", "blue", "total", "flat", "colors"}) {
    EXPECT_TRUE(symbol_places(*project, tables, key).empty()) << key;
  }
  ASSERT_EQ(tables.module_symbol_keys.size(), 3u);
  // Module symbol keys take variable-like names of every visibility, enum members included.
  for (const char* key : {"counter", "hidden", "local2", "limit", "red", "blue"}) {
    EXPECT_EQ(tables.module_symbol_keys[0].count(key), 1u) << key;
  }
  // Declares go to the module's declare keys, not its symbol keys.
  EXPECT_EQ(tables.module_symbol_keys[0].count("gettickcount"), 0u);
  EXPECT_EQ(tables.module_symbol_keys[1].count("total"), 1u);

  // Sleep is Private, so only GetTickCount is public.
  EXPECT_EQ(tables.public_declare_keys, (TextSet{"gettickcount"}));
  EXPECT_EQ(tables.module_declare_keys[0], (TextSet{"gettickcount", "sleep"}));
  EXPECT_TRUE(tables.module_declare_keys[1].empty());
}

TEST(ProjectTables, ModuleNames) {
  auto project = test_project::analyzed({
      {"Utils.bas", "Sub A()\nEnd Sub\n"},
      {"Other.bas", "Attribute VB_Name = \"UTILS\"\n"},
      {"Tools.bas", ""},
      {"Form1.frm", "Attribute VB_Name = \"Form1\"\nAttribute VB_PredeclaredId = True\n"},
      {"Class1.cls", "Attribute VB_Name = \"Class1\"\nAttribute VB_PredeclaredId = False\n"},
  });
  const ProjectTables tables = build_project_tables(project->modules);
  // Utils.bas and Other.bas both carry the name utils, so that name indexes neither of them. Only
  // Tools, at position 2, is left.
  EXPECT_EQ(tables.standard_module_index.size(), 1u);
  EXPECT_EQ(index_lookup(tables.standard_module_index, "tools"), 2u);
  // The shared name utils appears once in the set.
  EXPECT_EQ(tables.module_name_keys, (TextSet{"utils", "tools", "form1", "class1"}));
  EXPECT_EQ(tables.predeclared_module_keys, (TextSet{"form1"}));
}

TEST(ProjectTables, IntrinsicFunctionNames) {
  // The count pins the list, so a name added or removed shows up here.
  EXPECT_EQ(intrinsic_function_names().size(), 126u);
  // Mixed case and "LEN$" are expected to fold to keys in the list.
  for (const char* name : {"LEN$", "len", "CreateObject", "vbMethod", "Shell", "getobject"}) {
    EXPECT_TRUE(is_intrinsic_function_name(name)) << name;
  }
  for (const char* name : {"debug", "print", "Application", "Kill", ""}) {
    EXPECT_FALSE(is_intrinsic_function_name(name)) << name;
  }
}

}  // namespace
