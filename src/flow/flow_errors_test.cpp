#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow/flow.h"
#include "testing/test_flow.h"

namespace {

using namespace test_flow;

struct Modelled {
  FlowGraph graph;
  size_t builder_edges = 0;  // the edges before the walk (Resume edges included)
  std::vector<ResumeReturnFinding> findings;
};

Modelled model(FlowGraph graph, bool host_entry = false, ErrorStateBudget* budget = nullptr) {
  ErrorStateBudget own;
  Modelled m{std::move(graph), 0, {}};
  m.builder_edges = m.graph.edges.size();
  m.findings = model_error_handling(m.graph, host_entry, budget ? *budget : own);
  return m;
}

// The edges the walk appended, after the builder's that it kept.
Lines added_edges(const Modelled& m, size_t kept) {
  const Lines all = edges(m.graph);
  return Lines(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
}

std::string finding_text(const ResumeReturnFinding& f) {
  return std::to_string(f.node) + (f.is_return ? " return" : " resume");
}

Lines findings(const Modelled& m) {
  Lines out;
  for (const ResumeReturnFinding& f : m.findings) out.push_back(finding_text(f));
  return out;
}

TEST(ErrorModel, ResumeNextFaultsContinueAlongTheStatementsEdges) {
  const Modelled m = model(graph_of({"On Error Resume Next", "x = 1", "y = 2"}));
  EXPECT_EQ(edges(m.graph), (Lines{"0>2", "2>3", "3>4", "4>1",
                                   "3>4 possible fault; On Error Resume Next",
                                   "4>1 possible fault; On Error Resume Next"}));
  EXPECT_TRUE(m.findings.empty());
  EXPECT_FALSE(m.graph.complete);
}

// Each fault reaching the handler carries its own node, so the handler's
// Resume Next continues after each of them; a fault inside the handler is
// unhandled and its edge is added once, whichever fault led there.
TEST(ErrorModel, HandlerResumeNextContinuesAfterEachFaultNode) {
  const Modelled m = model(graph_of(
      {"On Error GoTo H", "x = 1", "y = 2", "Exit Sub", "H:", "z = 3", "Resume Next"}));
  EXPECT_EQ(nodes(m.graph)[8], "8 resume 'Resume Next'");
  EXPECT_EQ(added_edges(m, 7),
            (Lines{"3>6 possible fault; transfer to handler h",
                   "4>6 possible fault; transfer to handler h",
                   "7>1 possible unhandled error leaves this procedure",
                   "8>4 Resume Next continues after fault node 3",
                   "8>5 Resume Next continues after fault node 4"}));
  // The Resume's own edge to the exit is gone.
  EXPECT_EQ(edges(m.graph)[6], "7>8");
  EXPECT_EQ(edges_from(m.graph, 8).size(), 2u);
  EXPECT_TRUE(m.findings.empty());
}

TEST(ErrorModel, ResumeRetriesTransfersOrFindsNoLabel) {
  struct Case {
    std::vector<std::string_view> lines;
    Lines added;  // after the builder's edges, Resume edges removed
    size_t kept;
  };
  const std::vector<Case> cases = {
      {{"On Error GoTo H", "x = 1", "Exit Sub", "H:", "Resume"},
       {"3>5 possible fault; transfer to handler h", "6>3 Resume retries the faulting statement"},
       5},
      {{"On Error GoTo H", "x = 1", "Exit Sub", "H:", "Resume 0"},
       {"3>5 possible fault; transfer to handler h", "6>3 Resume retries the faulting statement"},
       5},
      {{"On Error GoTo Handler", "x = 1", "Fin:", "Exit Sub", "Handler:", "Resume FIN"},
       {"3>6 possible fault; transfer to handler handler", "7>4 Resume transfers to fin"},
       6},
      {{"On Error GoTo H", "x = 1", "Exit Sub", "H:", "Resume Nowhere"},
       {"3>5 possible fault; transfer to handler h"},
       5},
  };
  for (const Case& c : cases) {
    const Modelled m = model(graph_of(c.lines));
    EXPECT_EQ(added_edges(m, c.kept), c.added) << c.lines.back();
    EXPECT_FALSE(m.graph.complete);
  }
}

TEST(ErrorModel, OnErrorForms) {
  // GoTo -1 ends the error being handled but keeps the handler, so the
  // handler's next fault goes to the handler again.
  const Modelled cleared = model(graph_of(
      {"On Error GoTo H", "x = 1", "Exit Sub", "H:", "On Error GoTo -1", "y = 2"}));
  EXPECT_EQ(added_edges(cleared, 7),
            (Lines{"3>5 possible fault; transfer to handler h",
                   "7>5 possible fault; transfer to handler h"}));
  const Modelled kept = model(graph_of({"On Error Resume Next", "On Error GoTo -1", "x = 1"}));
  EXPECT_EQ(added_edges(kept, 4), (Lines{"4>1 possible fault; On Error Resume Next"}));
  // A missing label, an unrecognised form and GoTo 0 leave faults unhandled.
  for (auto form : {"On Error GoTo Missing", "On Error Resume", "On Error GoTo 0"}) {
    const Modelled m = model(graph_of({"On Error Resume Next", form, "x = 1"}));
    EXPECT_EQ(added_edges(m, 4), (Lines{"4>1 possible unhandled error leaves this procedure"}))
        << form;
  }
}

TEST(ErrorModel, GoSubAndReturnUnderResumeNext) {
  // GoSub pushes its continuation; the Return pops it. Falling into the
  // subroutine after it has returned reaches the Return with nothing
  // pending: a finding, and Resume Next goes on after the failed Return.
  const Modelled m = model(graph_of({"On Error Resume Next", "GoSub L", "L:", "Return"}));
  EXPECT_EQ(nodes(m.graph), (Lines{"0 entry 'entry'", "1 exit 'exit'",
                                   "2 on_error 'On Error Resume Next'", "3 gosub 'GoSub L'",
                                   "4 gosub_resume 'GoSub continuation'", "5 label 'L'",
                                   "6 gosub_return 'Return'",
                                   "7 gosub_return_next 'statement after Return when error "
                                   "handling resumes next'"}));
  EXPECT_EQ(added_edges(m, 6),
            (Lines{"3>4 possible fault; On Error Resume Next; then Resume Next continues after "
                   "failed GoSub",
                   "6>4 Return resumes the most recent GoSub",
                   "6>7 possible fault; On Error Resume Next; then Resume Next continues after "
                   "failed Return"}));
  EXPECT_EQ(findings(m), (Lines{"6 return"}));
}

TEST(ErrorModel, ResumeWithoutAnActiveErrorRaisesOneItself) {
  const Modelled m = model(graph_of({"x = 1", "Resume Next", "y = 2"}));
  // Control never passes the Resume's own edge, so y = 2 is not reached.
  EXPECT_EQ(added_edges(m, 3), (Lines{"2>1 possible unhandled error leaves this procedure",
                                      "3>1 possible unhandled error leaves this procedure"}));
  EXPECT_EQ(findings(m), (Lines{"3 resume"}));
  // Under Resume Next the failing Resume goes on along the edges it had.
  const Modelled next = model(graph_of({"On Error Resume Next", "Resume", "x = 1"}));
  EXPECT_EQ(added_edges(next, 3), (Lines{"3>4 possible fault; On Error Resume Next",
                                         "4>1 possible fault; On Error Resume Next"}));
  EXPECT_EQ(findings(next), (Lines{"3 resume"}));
  // Reached in two states (called and started by the host): reported once.
  const Modelled host = model(graph_of({"Resume"}), true);
  EXPECT_EQ(findings(host), (Lines{"2 resume"}));
  EXPECT_EQ(added_edges(host, 1), (Lines{"2>1 possible unhandled error leaves this procedure",
                                         "2>1 possible unhandled error terminates host entry"}));
}

TEST(ErrorModel, HostEntriesAddTheHostsUnhandledFaults) {
  const Modelled plain = model(graph_of({"x = 1"}), true);
  EXPECT_EQ(added_edges(plain, 2), (Lines{"2>1 possible unhandled error leaves this procedure",
                                          "2>1 possible unhandled error terminates host entry"}));
  EXPECT_FALSE(plain.graph.complete);
  // Both runs fault to the same successor under Resume Next: one edge.
  const Modelled resume_next = model(graph_of({"On Error Resume Next", "x = 1"}), true);
  EXPECT_EQ(added_edges(resume_next, 3), (Lines{"3>1 possible fault; On Error Resume Next"}));
  // The caption of the builder and both runs name the same Return.
  const Modelled ret = model(graph_of({"Return"}), true);
  EXPECT_EQ(findings(ret), (Lines{"2 return"}));
}

// In an unfolded graph, a GoSub reached with two different pending stacks
// has two continuation copies with its span: nothing tells which one its
// Return leads to, so the walk does not enter the subroutine from there.
TEST(ErrorModel, UnfoldedGoSubWithCopiedContinuation) {
  const Modelled m = model(graph_of({"GoSub C", "GoSub C", "Exit Sub", "C:", "GoSub B", "Return",
                               "B:", "x = 1", "Return"}),
                     true);
  ASSERT_FALSE(has_error_handling_nodes(m.graph));
  // The first GoSub C enters C with its one continuation pending; inside C
  // the GoSub B (node 4) has two continuations, 8 and 17, and only faults.
  EXPECT_EQ(nodes(m.graph)[4], "4 gosub 'GoSub B'");
  EXPECT_EQ(added_edges(m, m.builder_edges),
            (Lines{"2>1 possible unhandled error leaves this procedure",
                   "2>1 possible unhandled error terminates host entry",
                   "4>1 possible unhandled error leaves this procedure",
                   "4>1 possible unhandled error terminates host entry"}));
  EXPECT_FALSE(m.graph.complete);
}

// Two On...GoSub statements that call each other make a different stack of
// pending returns on every route: the walk ends at its limit.
TEST(ErrorModel, SelfFeedingOnGoSubEndsAtTheWalksLimit) {
  ErrorStateBudget budget;
  const Modelled m = model(graph_of({"On Error Resume Next", "L1: On k GoSub L1, L2",
                                     "L2: On k GoSub L1, L2"}),
                           false, &budget);
  EXPECT_FALSE(m.graph.complete);
  EXPECT_EQ(budget.remaining, kErrorStateBudget - kMaxErrorStates);
  // Each (from, to, condition) once, however many stacks reach it.
  Lines added = added_edges(m, m.builder_edges);
  std::sort(added.begin(), added.end());
  EXPECT_EQ(std::adjacent_find(added.begin(), added.end()), added.end());
  EXPECT_LT(added.size(), 20u);
}

// A procedure whose handler meets every fault node separately: 400 faults
// times 400 handler statements.
FlowGraph many_faults_graph() {
  std::string text = "Sub P()\nOn Error GoTo H\n";
  for (int i = 0; i < 400; ++i) text += "x = 1\n";
  text += "Exit Sub\nH:\n";
  for (int i = 0; i < 400; ++i) text += "y = 1\n";
  text += "End Sub\n";
  Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  GoSubExpansionBudget budget;
  return build_flow_graph("M", module.procedures.at(0), budget);
}

TEST(ErrorModel, WalksStopAtTheirLimitAndAtTheProjectBudget) {
  ErrorStateBudget budget;
  const Modelled big = model(many_faults_graph(), false, &budget);
  EXPECT_FALSE(big.graph.complete);
  EXPECT_EQ(budget.remaining, kErrorStateBudget - kMaxErrorStates);

  // What is left of the budget bounds the next walk.
  budget.remaining = 50;
  const Modelled partial = model(many_faults_graph(), false, &budget);
  EXPECT_EQ(budget.remaining, 0u);
  EXPECT_LT(partial.graph.edges.size(), big.graph.edges.size());
  EXPECT_GT(partial.graph.edges.size(), partial.builder_edges);

  // Nothing left: the walk adds nothing, and the graph is not complete.
  const Modelled none = model(graph_of({"x = 1"}), false, &budget);
  EXPECT_EQ(none.graph.edges.size(), none.builder_edges);
  EXPECT_FALSE(none.graph.complete);
}

TEST(ErrorModel, HostEntryAndFaultableKindsAreExactTexts) {
  for (auto kind : {"manual_macro_candidate", "workbook_event_candidate",
                    "worksheet_event_candidate", "legacy_excel_auto_macro_candidate",
                    "excel_ontime_scheduled_macro_candidate",
                    "excel_application_event_handler_candidate"}) {
    EXPECT_TRUE(is_host_entry_kind(kind)) << kind;
  }
  for (auto kind : {"class_lifecycle_candidate", "withevents_event_handler_candidate",
                    "Manual_macro_candidate", "manual_macro", ""}) {
    EXPECT_FALSE(is_host_entry_kind(kind)) << kind;
  }
  for (auto kind : {"call", "with", "redim", "erase", "gosub", "unknown", "on_goto", "decision",
                    "on_gosub", "case_test", "loop_test", "assignment", "raise_event",
                    "declaration", "gosub_return", "select_expression", "call_or_expression"}) {
    EXPECT_TRUE(is_faultable_node_kind(kind)) << kind;
  }
  for (auto kind : {"resume", "on_error", "label", "entry", "exit", "termination", "goto",
                    "stop", "for_repeat_test", "Assignment", "gosub_resume"}) {
    EXPECT_FALSE(is_faultable_node_kind(kind)) << kind;
  }
}

}  // namespace
