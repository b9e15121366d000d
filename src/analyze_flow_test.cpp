#include "analyze_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyze.h"

namespace {

AnalysisResult analyze(std::vector<SourceUnit> units) {
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, {});
  EXPECT_TRUE(result.ok());
  return std::move(result.value());
}

std::vector<const Diagnostic*> with_code(const AnalysisResult& result, std::string_view code) {
  std::vector<const Diagnostic*> out;
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code == code) out.push_back(&d);
  }
  return out;
}

TEST(FlowPhase, OneGraphPerProcedureInModuleAndProcedureOrder) {
  const AnalysisResult result = analyze({
      {"A.bas", "Attribute VB_Name = \"A\"\nSub One()\nEnd Sub\nFunction Two()\nEnd Function\n"},
      {"B.bas", "Attribute VB_Name = \"B\"\nDim x\n"},
      {"C.cls", "Attribute VB_Name = \"C\"\nProperty Get Three()\nEnd Property\n"},
  });
  std::vector<std::string> names;
  for (const FlowGraph& g : result.control_flow) names.push_back(g.module + "." + g.procedure);
  EXPECT_EQ(names, (std::vector<std::string>{"A.One", "A.Two", "C.Three"}));
}

TEST(FlowPhase, ReturnWithoutGoSubIsReportedOncePerReturn) {
  const AnalysisResult result = analyze({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nSub P()\n  x = 1\n  Return\nEnd Sub\n"
       "Sub Q()\n  GoSub L\nL:\n  Return\nEnd Sub\nSub R()\n  Exit Sub\n  Return\nEnd Sub\n"},
  });
  const std::vector<const Diagnostic*> found = with_code(result, "VBA2123");
  ASSERT_EQ(found.size(), 2u);
  // P's Return runs with nothing pending; so does Q's once execution falls
  // into L after the GoSub has returned. R's Return cannot run.
  for (const Diagnostic* d : found) {
    EXPECT_EQ(d->severity, Severity::Warning);
    EXPECT_EQ(d->message,
              "Return may be reached without a matching active GoSub and raise runtime error 3; "
              "control-flow and path feasibility are not proven");
    EXPECT_EQ(d->source, "Module1.bas");
    EXPECT_EQ(d->column, 3u);
  }
  EXPECT_EQ(found[0]->line, 4u);
  EXPECT_EQ(found[1]->line, 9u);
  EXPECT_TRUE(result.control_flow.at(2).complete);
}

TEST(FlowPhase, UndecidedConditionalCompilationLeavesGraphsIncomplete) {
  const AnalysisResult result = analyze({
      {"Undecided.bas",
       "Attribute VB_Name = \"Undecided\"\n#If Win64 Then\nSub P()\nEnd Sub\n#End If\n"
       "Sub Q()\nEnd Sub\n"},
      {"Decided.bas", "Attribute VB_Name = \"Decided\"\n#If 1 = 1 Then\n#End If\nSub S()\nEnd Sub\n"},
  });
  ASSERT_EQ(with_code(result, "VBA3001").size(), 1u);
  ASSERT_EQ(result.control_flow.size(), 3u);
  EXPECT_FALSE(result.control_flow[0].complete);
  EXPECT_FALSE(result.control_flow[1].complete);
  EXPECT_TRUE(result.control_flow[2].complete);
}

TEST(FlowPhase, CompileUnknownFlagsByModulePosition) {
  const std::vector<uint8_t> flags{0, 1};
  EXPECT_FALSE(conditional_compile_unknown(flags, 0));
  EXPECT_TRUE(conditional_compile_unknown(flags, 1));
  EXPECT_FALSE(conditional_compile_unknown(flags, 2));
}

}  // namespace
