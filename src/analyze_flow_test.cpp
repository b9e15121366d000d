/*
 * Tests the analysis driver's flow-graph phase. Small tests run the whole analysis on
 * exported-text modules held in memory, then read either the graphs in result.control_flow or the
 * diagnostics that with_code selects. One test checks conditional_compile_unknown on its own. The
 * last test runs real Office files from the shared corpus and is skipped when the corpus directory
 * is absent.
 */
#include "analyze_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analyze.h"
#include "lib_inspect.h"
#include "test_corpus.h"

namespace {

// Runs the whole analysis on exported-text units with an Unknown host, so no host profile shapes
// the outcome.
AnalysisResult analyze(std::vector<SourceUnit> units) {
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, {});
  EXPECT_TRUE(result.ok());
  return std::move(result.value());
}

// The pointers point into result.diagnostics, so they are only valid while that result lives.
std::vector<const Diagnostic*> with_code(const AnalysisResult& result, std::string_view code) {
  std::vector<const Diagnostic*> out;
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code == code) out.push_back(&d);
  }
  return out;
}

// B.bas has only a module-level Dim, so it gives no graph; the graphs follow module order and then
// procedure order.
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

// The Win64 condition stays undecided and draws one VBA3001. Both Undecided graphs lose
// completeness, Q's too although Q is outside the #If, because the flag applies to the whole
// module. The #If 1 = 1 condition is decided, so S stays complete.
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

// Flags are read by module position; a position past the end of the span counts as decided.
TEST(FlowPhase, CompileUnknownFlagsByModulePosition) {
  const std::vector<uint8_t> flags{0, 1};
  EXPECT_FALSE(conditional_compile_unknown(flags, 0));
  EXPECT_TRUE(conditional_compile_unknown(flags, 1));
  EXPECT_FALSE(conditional_compile_unknown(flags, 2));
}

// Real projects: every graph is well formed, none of their Returns runs
// without a GoSub, and a graph is incomplete only for a reason the code
// shows (undecided conditional compilation, error handling, Stop, an
// unparsed statement, a computed jump).
TEST(FlowPhase, CorpusGraphsAreWellFormedAndIncompleteOnlyForAReason) {
  const std::filesystem::path corpus = test_corpus::corpus_dir();
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "corpus absent";
  // Node kinds whose flow the graph only approximates; one of them anywhere in a graph allows the
  // graph to be incomplete.
  const std::set<std::string> approximated{"on_error", "resume", "stop", "unknown", "on_goto",
                                           "on_gosub"};
  size_t graphs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // manifest.jsonl is a list of corpus files, not a document to extract.
    if (!entry.is_regular_file() || entry.path().filename() == "manifest.jsonl") continue;
    // Samples of another macro analysis tool are not used.
    if (entry.path().parent_path().filename().string().starts_with("decalage2+")) continue;
    Result<ExtractedProject> project =
        test_corpus::extract_corpus_project(test_corpus::read_file_bytes(entry.path()));
    if (!project.ok()) continue;
    Result<AnalysisResult> analysed = analyze_extracted_project(
        project.value(), default_analysis_options(HostProfile::Excel));
    ASSERT_TRUE(analysed.ok()) << entry.path();
    const AnalysisResult& result = analysed.value();

    for (const Diagnostic& d : result.diagnostics) {
      EXPECT_NE(d.code, "VBA2123") << entry.path() << " line " << d.line;
    }
    const std::set<std::string> undecided_sources =
        test_corpus::undecided_sources(result.diagnostics);
    std::map<std::string, std::string> source_of_module;
    for (const Module& m : result.modules) source_of_module.emplace(m.name, m.source_name);

    for (const FlowGraph& g : result.control_flow) {
      ++graphs;
      const std::string where = entry.path().string() + " " + g.module + "." + g.procedure;
      // Every graph has at least its entry node and its exit node.
      ASSERT_GE(g.nodes.size(), 2u) << where;
      EXPECT_EQ(g.nodes[g.entry].kind, "entry") << where;
      EXPECT_EQ(g.nodes[g.exit].kind, "exit") << where;
      // A module whose source drew an undecided conditional-compilation finding gives an allowed
      // reason from the start.
      bool approximation = undecided_sources.count(source_of_module[g.module]) != 0;
      for (size_t i = 0; i < g.nodes.size(); ++i) {
        // Node ids must equal their positions, since edges and entry/exit index nodes by id.
        EXPECT_EQ(g.nodes[i].id, i) << where;
        approximation = approximation || approximated.count(g.nodes[i].kind) != 0;
      }
      for (const FlowEdge& e : g.edges) {
        EXPECT_LT(e.from, g.nodes.size()) << where;
        EXPECT_LT(e.to, g.nodes.size()) << where;
      }
      // A graph may be incomplete only if one of the reasons gathered above applies.
      EXPECT_TRUE(g.complete || approximation) << where;
    }
  }
  EXPECT_GT(graphs, 0u);
}

}  // namespace
