#include "resolve/resolve_host_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "testing/test_project.h"

namespace {

// An operation and target pair compared as a value; the defaulted == lets EXPECT_EQ compare whole
// vectors of them.
struct Access {
  std::string operation;
  std::string target;
  bool operator==(const Access&) const = default;
};

// Used by gtest failure messages, so a mismatch shows each access as its operation followed by its
// target in guillemets.
std::ostream& operator<<(std::ostream& out, const Access& access) {
  return out << access.operation << " «" << access.target << "»";
}

AnalysisResult analyzed(const std::vector<SourceUnit>& units, HostProfile profile) {
  return test_project::analysis_of(units, profile);
}

std::string module_text(const std::string& name, const std::string& lines) {
  return "Attribute VB_Name = \"" + name + "\"\n" + lines;
}

// The data accesses of a procedure S whose body is `body`.
std::vector<Access> accesses_of(const std::string& body, HostProfile profile,
                                const std::string& before = "") {
  const AnalysisResult result = analyzed(
      {{"Module1.bas", module_text("Module1", before + "Sub S()\n" + body + "\nEnd Sub\n")}},
      profile);
  std::vector<Access> accesses;
  for (const DataAccessCandidate& a : result.data_access_candidates) {
    EXPECT_EQ(a.module, "Module1");
    EXPECT_TRUE(a.host_dependent);
    EXPECT_EQ(a.span.line, 3 + std::count(before.begin(), before.end(), '\n')) << body;
    accesses.push_back(Access{std::string(a.operation), a.target});
  }
  return accesses;
}

TEST(HostOperations, TheHostOperationTable) {
  struct Case {
    const char* body;
    std::vector<Access> accesses;
  };
  const Case cases[] = {
      {"Open p For Input As #1", {{"file_io_candidate", "Open p For Input As # 1"}}},
      {"Line Input #1, s", {{"file_io_candidate", "Line Input # 1, s"}}},
      {"Line x", {}},
      {"Close #1", {{"file_io_candidate", "Close # 1"}}},
      {"x = Environ$(\"PATH\")", {{"environment_read_candidate", "Environ$(PATH)"}}},
      {"x = ENVIRON(\"PATH\")", {{"environment_read_candidate", "ENVIRON(PATH)"}}},
      {"Kill path", {{"filesystem_operation_candidate", "Kill path"}}},
      {"Name a As b", {{"filesystem_operation_candidate", "Name a As b"}}},
      {"FileCopy a, b", {{"filesystem_operation_candidate", "FileCopy a, b"}}},
      {"x = Dir$(p)", {{"filesystem_metadata_read_candidate", "Dir$(p)"}}},
      {"x = FileLen(p)", {{"filesystem_metadata_read_candidate", "FileLen(p)"}}},
      {"Shell cmd", {{"process_execution_candidate", "Shell cmd"}}},
      {"Set o = CreateObject(\"WScript.Shell\")",
       {{"automation_or_com_object_candidate", "CreateObject(WScript.Shell)"}}},
      {"Set o = GetObject(, c)", {{"automation_or_com_object_candidate", "GetObject(,c)"}}},
      {"x = CallByName(o, m, 1)", {{"dynamic_invocation_candidate", "CallByName(o,m,1)"}}},
      {"x = ExecuteExcel4Macro(m)",
       {{"legacy_macro_execution_candidate", "ExecuteExcel4Macro(m)"}}},
      // A member is no VBA statement or function.
      {"o.Kill path", {}},
      {"Debug.Print x", {}},
      // Only the whole name counts.
      {"Shell2 cmd", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accesses_of(c.body, HostProfile::Unknown), c.accesses) << c.body;
  }
}

// Input produces one file read per variable from file#1. Write produces one file write into file#1
// that lists every input, keeping the repeated a. Each statement also leaves one access record, in
// statement order.
TEST(HostOperations, FileStatementsRecordTheirFlows) {
  const AnalysisResult result = analyzed(
      {{"Module1.bas",
        module_text("Module1", "Sub S()\nInput #1, a, b\nWrite #1, a, a\nEnd Sub\n")}},
      HostProfile::Unknown);
  std::vector<std::string> flows;
  for (const DataFlowCandidate& f : result.data_flow_candidates) {
    if (f.transfer != "file_read_candidate" && f.transfer != "file_write_candidate") continue;
    std::string inputs;
    for (const std::string& input : f.inputs) inputs += " " + input;
    flows.push_back(f.transfer + " " + f.target + " <-" + inputs);
  }
  EXPECT_EQ(flows, (std::vector<std::string>{"file_read_candidate a <- file#1",
                                             "file_read_candidate b <- file#1",
                                             "file_write_candidate file#1 <- a a"}));
  ASSERT_EQ(result.data_access_candidates.size(), 2u);
  EXPECT_EQ(result.data_access_candidates[0].target, "Input # 1, a, b");
  EXPECT_EQ(result.data_access_candidates[1].target, "Write # 1, a, a");
}

// Under Excel, "Range(\"A1\").Value = 1" yields two writes, one from the name step and one from
// the member step. "Rows(3).Delete" reads Rows(3) and writes through Delete. A bare Add counts as
// a write. The "=" of an If or Do While condition is a comparison, so the name there is read.
TEST(HostOperations, ExcelRangeAndEvaluationAccesses) {
  struct Case {
    const char* body;
    std::vector<Access> excel;
  };
  const Case cases[] = {
      // The member Value writes through the range too (the member step).
      {"Range(\"A1\").Value = 1",
       {{"write_candidate", "Range(\"A1\").Value"}, {"write_candidate", "Range(\"A1\").Value"}}},
      {"x = Cells(1, 1)", {{"read_candidate", "Cells(1, 1)"}}},
      {"Rows(3).Delete", {{"read_candidate", "Rows(3)"}, {"write_candidate", "Delete"}}},
      {"Add", {{"write_candidate", "Add"}}},
      // The "=" of a condition compares; after Then it assigns.
      {"If Range(\"A1\") = 0 Then x = 1", {{"read_candidate", "Range(A1)"}}},
      {"If c Then Range(\"A1\") = 0", {{"write_candidate", "Range(A1)"}}},
      {"Do While Cells(r, 1) = \"\"", {{"read_candidate", "Cells(r,1)"}}},
      {"y = [A1]", {{"excel_evaluate_candidate", "[A1]"}}},
      {"x = Sheets![A1]", {{"read_candidate", "Sheets![A1]"}}},
      // A range property after "." is recorded by the member step.
      {"x = ws.Range(\"A1\")", {{"read_candidate", "ws.Range(\"A1\")"}}},
  };
  // Every case must yield nothing under Word, since both the range step and the evaluation step
  // return early for any host other than Excel.
  for (const Case& c : cases) {
    EXPECT_EQ(accesses_of(c.body, HostProfile::Excel), c.excel) << c.body;
    EXPECT_EQ(accesses_of(c.body, HostProfile::Word), std::vector<Access>{}) << c.body;
  }
}

// Bracketed Enum members, a bracketed variable and c.[_NewEnum] are bound by VBA and produce no
// evaluation. Me.[Total] names nothing the project declares, so it is still recorded.
TEST(HostOperations, BracketedNamesVbaBindsAreNotEvaluated) {
  const std::string declarations =
      "Private Enum Bounds\n[_First] = 0\n[_Last] = 9\nEnd Enum\nDim [my value]\n";
  const char* bodies[] = {"x = [_First] + 1", "For i = Bounds.[_First] To Bounds.[_Last]",
                          "[my value] = 1", "Set e = c.[_NewEnum]"};
  for (const char* body : bodies) {
    EXPECT_EQ(accesses_of(body, HostProfile::Excel, declarations), std::vector<Access>{})
        << body;
  }
  // A worksheet's name evaluated through its sheet object is Excel's.
  EXPECT_EQ(accesses_of("x = Me.[Total]", HostProfile::Excel, declarations),
            (std::vector<Access>{{"excel_evaluate_candidate", "Me.[Total]"}}));
}

// The module declares Names, Add and Rows, and one body declares a local Value, so
// is_project_name_in_scope suppresses the range access for each of them. This test calls analyzed
// directly because one body spans two lines, which accesses_of's line check would not allow.
TEST(HostOperations, ProjectNamesAreNoRangeProperties) {
  const std::string declarations =
      "Private Names As Long\nSub Add(x)\nEnd Sub\nFunction Rows()\nEnd Function\n";
  const char* bodies[] = {"Dim Value\nValue = 1", "Names = 2", "Add 1", "x = Rows + 1"};
  for (const char* body : bodies) {
    const AnalysisResult result = analyzed(
        {{"Module1.bas", module_text("Module1", declarations + "Sub S()\n" + body + "\nEnd Sub\n")}},
        HostProfile::Excel);
    EXPECT_TRUE(result.data_access_candidates.empty()) << body;
  }
}

// At module level no procedure holds the token, so record_excel_evaluation returns before
// recording anything.
TEST(HostOperations, EvaluationOnlyInsideProcedures) {
  // A bracketed name at module level is passed over.
  EXPECT_EQ(accesses_of("", HostProfile::Excel, "Const C = [A1]\n"), std::vector<Access>{});
}

TEST(HostOperations, IIfNoteOnEveryUse) {
  for (HostProfile profile : {HostProfile::Unknown, HostProfile::Excel}) {
    const AnalysisResult result = analyzed(
        {{"Module1.bas",
          module_text("Module1", "Sub S()\nr = IIf(a, b, c)\nIIf a, IIf(b, 1, 2), 3\nEnd Sub\n")}},
        profile);
    std::vector<uint32_t> columns;
    for (const Diagnostic& d : result.diagnostics) {
      if (d.code != "VBA2010") continue;
      EXPECT_EQ(d.severity, Severity::Note);
      EXPECT_EQ(d.message,
                "VBA IIf evaluates both result expressions; both operands are retained rather "
                "than modeled as short-circuit branches");
      EXPECT_EQ(d.source, "Module1.bas");
      columns.push_back(d.line * 100 + d.column);
    }
    EXPECT_EQ(columns, (std::vector<uint32_t>{305, 401, 408}));
  }
}

// The host-operation table does not check project scope, unlike the range step. A project Sub
// named Shell therefore still leaves a process_execution_candidate, attributed to S.
TEST(HostOperations, AProjectProcedureNamedLikeAHostOperationStillCounts) {
  const AnalysisResult result = analyzed(
      {{"Module1.bas",
        module_text("Module1", "Sub Shell(c)\nEnd Sub\nSub S()\nShell \"calc\"\nEnd Sub\n")}},
      HostProfile::Unknown);
  ASSERT_EQ(result.data_access_candidates.size(), 1u);
  EXPECT_EQ(result.data_access_candidates[0].operation, "process_execution_candidate");
  EXPECT_EQ(result.data_access_candidates[0].procedure, "S");
}

}  // namespace
