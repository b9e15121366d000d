// Expression typing on the VBA projects of real Office files: every
// expression of every procedure gets a type, and names the projects declare
// are typed by their declarations. Skipped when the shared corpus is absent.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/inspection.h"
#include "testing/test_corpus.h"
#include "testing/test_project.h"
#include "types/typecheck.h"

namespace {

using test_project::collect_expressions;

// Every expression slot of every procedure of every corpus project is
// typed, with and without the Excel host; none comes back empty.
TEST(TypecheckCorpus, EveryExpressionOfEveryProjectIsTyped) {
  size_t expressions_typed = 0;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
    const std::vector<Module>& modules = analysis.modules;
    const ProjectIndex index = build_project_index(modules);
    for (size_t m = 0; m < modules.size(); ++m) {
      for (const Procedure& procedure : modules[m].procedures) {
        std::vector<const Expression*> expressions;
        collect_expressions(procedure.statements, expressions);
        const TypeScope scope{index, m, procedure};
        for (const Expression* e : expressions) {
          for (bool excel_host : {false, true}) {
            EXPECT_FALSE(infer_expression_type(scope, *e, excel_host).empty())
                << path.filename() << " " << modules[m].name << "." << procedure.name << ": "
                << expression_source_text(modules[m].preprocessed_text, *e);
          }
          ++expressions_typed;
        }
      }
    }
  });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  EXPECT_GT(expressions_typed, 10'000u);
}

// VBA-JSON's specs call the converter's Public functions through the module
// name and make the test framework's classes with New.
TEST(TypecheckCorpus, JsonConverterCallsAreTypedByTheirDeclarations) {
  const auto path = test_corpus::corpus_dir() / "VBA-tools+VBA-JSON" / "1a6d183354c4-VBA-JSON - Specs.xlsm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus absent";
  auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(path));
  ASSERT_TRUE(project.ok());
  auto analysis =
      analyze_extracted_project(project.value(), default_analysis_options(HostProfile::Excel));
  ASSERT_TRUE(analysis.ok());
  const std::vector<Module>& modules = analysis.value().modules;
  const ProjectIndex index = build_project_index(modules);
  size_t specs = modules.size();
  size_t dictionary = modules.size();
  for (size_t m = 0; m < modules.size(); ++m) {
    if (modules[m].name == "Specs") specs = m;
    if (modules[m].name == "Dictionary") dictionary = m;
  }
  ASSERT_LT(specs, modules.size());
  ASSERT_LT(dictionary, modules.size());
  struct Case {
    size_t module;
    const char* procedure;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {specs, "Specs", "JsonConverter.ParseJson(JsonString)", "Object"},
      {specs, "Specs", "JsonConverter.ConvertToJson(JsonObject)", "String"},
      {specs, "Specs", "ParseJson(JsonString)", "Object"},
      {specs, "Specs", "New SpecSuite", "New SpecSuite"},
      {specs, "Specs", "JsonString & \"x\"", "String"},
      {dictionary, "Exists", "Me.Count + 1", "Long"},
      {dictionary, "Exists", "Me.Exists(Key)", "Boolean"},
      {dictionary, "Exists", "Me(Key)", "Variant"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infer_text_type_in_procedure(index, c.module, c.procedure, c.text, true)
                  .value_or("absent"),
              c.expected)
        << c.text;
  }
}

}  // namespace
