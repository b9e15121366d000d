/*
 * Tests the flow-graph phase in two ways: through the whole analysis driver on in-memory sources,
 * and by calling build_procedure_flow_graphs, HostEntryIndex and conditional_compile_unknown
 * directly. The helper analyze runs the driver with the Unknown host profile and exported-text
 * input, and with_code picks out diagnostics by code, keeping their order. The cases cover the
 * order of the graphs, where VBA2122 and VBA2123 point, the order of VBA2041 and the source it
 * names, and when a graph's complete flag is cleared. A final case walks a corpus directory, if
 * one exists, and checks that every graph keeps the invariants.
 */
#include "flow/analyze_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/analyze.h"
#include "driver/inspection.h"
#include "testing/test_corpus.h"

namespace {

// The test records a driver failure as an expectation failure, so a failing analysis is reported
// as such and not through some later assertion.
AnalysisResult analyze(std::vector<SourceUnit> units) {
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, {});
  EXPECT_TRUE(result.ok());
  return std::move(result.value());
}

// Keeps the order of result.diagnostics, so tests can compare positions. The pointers stay valid
// only while `result` lives.
std::vector<const Diagnostic*> with_code(const AnalysisResult& result, std::string_view code) {
  std::vector<const Diagnostic*> out;
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code == code) out.push_back(&d);
  }
  return out;
}

// B.bas declares only a module-level variable and so gives no graph. The class module's Property
// Get gets a graph like any other procedure.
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
  // Graph 2 is R: its Return follows Exit Sub, and its graph stays complete.
  EXPECT_TRUE(result.control_flow.at(2).complete);
}

// Keys are ASCII-lowercased module and procedure names joined by a line break. Because of that
// separator, "Module\n1Main" cannot equal "Module1\nMain". A class_lifecycle_candidate trigger is
// not a host-entry kind, so Class_Initialize is never added.
TEST(FlowPhase, HostEntriesByNameWithAToZFoldedAndHostTriggersOnly) {
  HostEntryIndex index;
  index.add("Module1", "Main", "manual_macro_candidate");
  index.add("ThisWorkbook", "Workbook_Open", "workbook_event_candidate");
  index.add("Class1", "Class_Initialize", "class_lifecycle_candidate");
  index.add("\xC3\x84rger", "Run", "manual_macro_candidate");  // Ärger
  EXPECT_TRUE(index.contains("MODULE1", "main"));
  EXPECT_TRUE(index.contains("thisworkbook", "WORKBOOK_OPEN"));
  EXPECT_FALSE(index.contains("Class1", "Class_Initialize"));
  EXPECT_FALSE(index.contains("Module1", "Mai"));
  EXPECT_FALSE(index.contains("Module", "1Main"));
  // Only the ASCII letters of "Ärger" fold. "ÄRGER" matches, but "ärger", whose first character
  // has other bytes, does not.
  EXPECT_TRUE(index.contains("\xC3\x84RGER", "run"));
  EXPECT_FALSE(index.contains("\xC3\xA4rger", "Run"));  // ärger: only A to Z fold
}

// The walker's findings come first, each Return once even when the graph's
// captions name it too; procedures in order.
TEST(FlowPhase, ResumeAndReturnFindingsOfTheErrorHandlingWalk) {
  std::vector<Module> modules;
  modules.push_back(parse_module(
      "Module1", "Module1.bas",
      "Sub Main()\n  Return\nEnd Sub\n"
      "Sub P()\n  x = 1\n  Resume Next\nEnd Sub\n"
      "Sub Q()\n  On Error GoTo H\n  Exit Sub\nH:\n  Resume\n  Return\nEnd Sub\n",
      4'000'000, 512));
  HostEntryIndex hosts;
  hosts.add("Module1", "Main", "manual_macro_candidate");
  std::vector<Diagnostic> diagnostics;
  // One flag per module, all zero, so no graph is incomplete because of undecided compilation.
  const std::vector<uint8_t> flags(1, 0);
  const std::vector<FlowGraph> graphs =
      build_procedure_flow_graphs(modules, flags, hosts, diagnostics);
  ASSERT_EQ(graphs.size(), 3u);
  std::vector<std::string> found;
  for (const Diagnostic& d : diagnostics) {
    found.push_back(d.code + " " + std::to_string(d.line) + ":" + std::to_string(d.column));
    EXPECT_EQ(d.severity, Severity::Warning);
    EXPECT_EQ(d.source, "Module1.bas");
  }
  // Q's handler is entered only by falling through to it (no statement of Q
  // faults before the Exit Sub), so neither its Resume nor its Return runs.
  EXPECT_EQ(found, (std::vector<std::string>{"VBA2123 2:3", "VBA2122 6:3"}));
  EXPECT_EQ(diagnostics.at(1).message,
            "Resume may be reached without an active error and raise runtime error 20; "
            "control-flow and fault-path feasibility are not proven");
  // Main is incomplete as a host entry, and P and Q because they have Resume or On Error nodes.
  for (const FlowGraph& g : graphs) EXPECT_FALSE(g.complete) << g.procedure;
}

TEST(FlowPhase, UndefinedLabelsAfterEveryOtherFinding) {
  const AnalysisResult result = analyze({
      {"Module1.bas",
       "Attribute VB_Name = \"Module1\"\nSub P()\n  On Error GoTo Missing\n  x = 1\n"
       "  Resume Gone:\n  On Error GoTo\nEnd Sub\n"},
      {"Other.bas", "Attribute VB_Name = \"Module1\"\nSub Q()\n  Resume Nowhere\nEnd Sub\n"},
  });
  ASSERT_EQ(result.error_handling.size(), 4u);
  std::vector<const Diagnostic*> undefined = with_code(result, "VBA2041");
  ASSERT_EQ(undefined.size(), 3u);
  EXPECT_EQ(undefined[0]->message,
            "label 'Missing' referenced by goto_label is not defined in this procedure");
  EXPECT_EQ(undefined[1]->message,
            "label 'Gone' referenced by resume_label is not defined in this procedure");
  EXPECT_EQ(undefined[0]->severity, Severity::Error);
  EXPECT_EQ(undefined[0]->line, 3u);
  // Both modules are named Module1: the first one's source is named.
  EXPECT_EQ(undefined[2]->source, "Module1.bas");
  EXPECT_EQ(undefined[2]->line, 3u);
  // classify_project_error_handling runs after the flow phase, so its VBA2041 diagnostics come
  // after every flow finding.
  EXPECT_EQ(&result.diagnostics.back(), undefined[2]);
}

// Win64 stays undecided under the Unknown profile. The flag is per module, so Q, which lies
// outside the #If block, is incomplete too. The `1 = 1` test is decided, so S stays complete.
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

// A position past the end of the flags counts as decided.
TEST(FlowPhase, CompileUnknownFlagsByModulePosition) {
  const std::vector<uint8_t> flags{0, 1};
  EXPECT_FALSE(conditional_compile_unknown(flags, 0));
  EXPECT_TRUE(conditional_compile_unknown(flags, 1));
  EXPECT_FALSE(conditional_compile_unknown(flags, 2));
}

// Real projects: every graph is well formed, none of their Returns runs
// without a GoSub, every On Error has a known form and names an existing
// label, and a graph is incomplete only for a reason the code
// shows (undecided conditional compilation, error handling, a host entry,
// Stop, an unparsed statement, a computed jump).
TEST(FlowPhase, CorpusGraphsAreWellFormedAndIncompleteOnlyForAReason) {
  const std::filesystem::path corpus = test_corpus::corpus_dir();
  // Without the corpus directory the test is skipped, not failed.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "corpus absent";
  const std::set<std::string> approximated{"on_error", "resume", "stop", "unknown", "on_goto",
                                           "on_gosub"};
  size_t graphs = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().filename() == "manifest.jsonl") continue;
    // Samples of another macro analysis tool are not used.
    if (entry.path().parent_path().filename().string().starts_with("decalage2+")) continue;
    Result<ExtractedProject> project =
        test_corpus::extract_corpus_project(test_corpus::read_file_bytes(entry.path()));
    // Files that do not extract into a project are passed over without a failure.
    if (!project.ok()) continue;
    Result<AnalysisResult> analysed = analyze_extracted_project(
        project.value(), default_analysis_options(HostProfile::Excel));
    ASSERT_TRUE(analysed.ok()) << entry.path();
    const AnalysisResult& result = analysed.value();

    for (const Diagnostic& d : result.diagnostics) {
      EXPECT_NE(d.code, "VBA2123") << entry.path() << " line " << d.line;
      // Office compiles no jump to a label its procedure lacks.
      EXPECT_NE(d.code, "VBA2041") << entry.path() << " line " << d.line;
    }
    for (const ErrorHandlingStatement& r : result.error_handling) {
      EXPECT_NE(r.operation, ErrorPolicy::kUnknownPolicy)
          << entry.path() << " line " << r.span.line;
    }
    const std::set<std::string> undecided_sources =
        test_corpus::undecided_sources(result.diagnostics);
    std::map<std::string, std::string> source_of_module;
    for (const Module& m : result.modules) source_of_module.emplace(m.name, m.source_name);
    HostEntryIndex host_entries;
    for (const EntryPointCandidate& e : result.entry_points) {
      host_entries.add(e.module, e.procedure, e.trigger);
    }

    for (const FlowGraph& g : result.control_flow) {
      ++graphs;
      const std::string where = entry.path().string() + " " + g.module + "." + g.procedure;
      ASSERT_GE(g.nodes.size(), 2u) << where;
      EXPECT_EQ(g.nodes[g.entry].kind, "entry") << where;
      EXPECT_EQ(g.nodes[g.exit].kind, "exit") << where;
      // A graph may be incomplete when its module's source had undecided compilation, when it is a
      // host entry, or when it holds one of the approximated node kinds.
      bool approximation = undecided_sources.count(source_of_module[g.module]) != 0 ||
                           host_entries.contains(g.module, g.procedure);
      for (size_t i = 0; i < g.nodes.size(); ++i) {
        // Node ids must equal list positions, because later passes look nodes up by id.
        EXPECT_EQ(g.nodes[i].id, i) << where;
        approximation = approximation || approximated.count(std::string(g.nodes[i].kind)) != 0;
      }
      for (const FlowEdge& e : g.edges) {
        EXPECT_LT(e.from, g.nodes.size()) << where;
        EXPECT_LT(e.to, g.nodes.size()) << where;
      }
      // Every incomplete graph needs one of the reasons gathered above.
      EXPECT_TRUE(g.complete || approximation) << where;
    }
  }
  // Guards against a corpus that yielded no project at all.
  EXPECT_GT(graphs, 0u);
}

}  // namespace
