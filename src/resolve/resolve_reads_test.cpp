/*
 * Tests the read collectors, the Excel word lists and the property-setter cursor against literal
 * texts and small analyzed projects. The expression cases check that reads come out in order of
 * first appearance, one per identifier key, spelled as first written, with member names, literals
 * and intrinsic functions dropped. The scoped cases build the three-level scope table first,
 * because the table only points at the project and module keys. The setter cases run a cursor
 * until it is empty and compare the procedure positions it returned.
 */
#include "resolve/resolve_reads.h"

#include <gtest/gtest.h>

#include "base/identifier.h"
#include "testing/test_project.h"

namespace {

using Names = std::vector<std::string>;

// The second case shows that an intrinsic function name is dropped in any spelling, even where it
// is used as a plain value. "Total$ + total" gives a single entry because both names share one
// key.
TEST(ExpressionReads, WithoutAScope) {
  struct Case {
    const char* text;
    Names reads;
  };
  const Case cases[] = {
      {"total + Abs(delta) * ratio", {"total", "delta", "ratio"}},
      {"Rate(n, p, v) + rate", {"n", "p", "v"}},  // Rate is a VBA function
      {"x:=ByVal count", {"count"}},
      {"obj.Value + obj!Key", {"obj"}},
      {"Total$ + total", {"Total$"}},
      {"\"text\" & 1", {}},
      {"Not done And Len(s) > 0", {"done", "s"}},
  };
  // Streaming the text names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(collect_expression_reads(c.text), c.reads) << c.text;
}

// The table belongs to Module2's first procedure S, so arr and k are its own keys. Module1's names
// reach S only through the project keys.
TEST(ExpressionReads, ThroughAProcedureScope) {
  auto project = test_project::analyzed({
      {"Module1.bas", "Public Total As Long\nPrivate Hidden As Long\n"
                      "Public Function Twice(ByVal n As Long) As Long\nEnd Function\n"},
      {"Module2.bas", "Sub S(ByVal arr As Variant)\n  Dim k As Long\nEnd Sub\n"
                      "Sub Handler()\nEnd Sub\n"},
  });
  const ProjectScopeKeys keys = build_project_scope_keys(project->modules);
  const size_t m = project->module_named("Module2");
  const ModuleScopeKeys module_keys = build_module_scope_keys(project->modules[m]);
  // The table keeps pointers to keys and module_keys, so both must outlive it. Here they are
  // locals of the same scope.
  const ProcedureScopeTable table =
      build_procedure_scope_table(keys, module_keys, m, project->modules[m].procedures[0]);
  struct Case {
    const char* text;
    Names reads;
  };
  // Twice is dropped as a callable, but Unknown is kept as a read. Module1.Hidden is Private to
  // another module, so only the Public qualified name stays, written whole. "k + K" keeps its
  // first spelling.
  const Case cases[] = {
      {"AddressOf Handler", {}},
      {"Module1.Total + Module1.Hidden", {"Module1.Total"}},
      {"Twice(k) + arr(1) + Unknown(2)", {"k", "arr", "Unknown"}},
      {"New Collection", {}},
      {"k + K", {"k"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_expression_reads(c.text, &table), c.reads) << c.text;
  }
  // A text that is no single expression falls back to the token scan.
  EXPECT_EQ(collect_expression_reads("a, b", &table), (Names{"a", "b"}));
}

// Case is ignored, but a type character or an empty text never matches. ReferStoRange belongs only
// to the range list, while Select and Font belong only to the object-model list.
TEST(ExcelWords, Lists) {
  for (const char* word : {"Range", "RANGE", "range", "Font", "Select", "TotalsRowRange"}) {
    EXPECT_TRUE(is_excel_object_model_member(word)) << word;
  }
  for (const char* word : {"ranges", "Range$", "", "ReferStoRange"}) {
    EXPECT_FALSE(is_excel_object_model_member(word)) << word;
  }
  for (const char* word : {"ReferStoRange", "Value2", "Add"}) {
    EXPECT_TRUE(is_excel_range_property(word)) << word;
  }
  for (const char* word : {"Select", "Activate", "Font"}) {
    EXPECT_FALSE(is_excel_range_property(word)) << word;
  }
}

// Shape's procedures by position are 0 Get, 1 Public Let, 2 Private Set and 3 Let without a
// visibility word. A Get is never returned, and the Private Set counts only from inside Shape.
TEST(PropertySetters, VisibilityDecidesFromOutside) {
  auto project = test_project::analyzed({
      {"Shape.cls", "Public Property Get Size()\nEnd Property\n"
                    "Public Property Let Size(v)\nEnd Property\n"
                    "Private Property Set Size(o)\nEnd Property\n"
                    "Property Let Other(v)\nEnd Property\n"},
      {"Module1.bas", "Sub S()\nEnd Sub\n"},
  });
  const size_t shape = project->module_named("Shape");
  const size_t other = project->module_named("Module1");
  // The cursor starts at position 0, and each call moves it past the match it returns. The loop
  // ends at the first absent result.
  auto setters = [&](size_t current, const char* key) {
    PropertySetterCursor cursor{project->modules[shape].procedures, key, shape, current};
    std::vector<size_t> found;
    while (std::optional<ProcedureRef> ref = next_normalized_name(cursor)) {
      EXPECT_EQ(ref->module, shape);
      found.push_back(ref->procedure);
    }
    return found;
  };
  EXPECT_EQ(setters(other, "size"), (std::vector<size_t>{1}));
  EXPECT_EQ(setters(shape, "size"), (std::vector<size_t>{1, 2}));
  // Written without a visibility word, a property is Public.
  EXPECT_EQ(setters(other, "other"), (std::vector<size_t>{3}));
}

}  // namespace
