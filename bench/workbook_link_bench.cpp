// The linking of code to its workbook on generated modules of 25,000,
// 50,000 and 100,000 Range accesses, each written as
// ThisWorkbook.Worksheets("Data").Range("A…").Value = …, one per 40 tokens,
// among Cells, table, Names and With-block accesses, over a workbook of
// 100,000 cells on the sheet the code names. Each Value carries the data
// access the resolution pass records there, with one data-access path, so
// that the pairing of values with their Range accesses and the claims are
// timed too. The time per million tokens stays flat when the linking is
// linear: member tokens are found by bisection, sheets, names, tables,
// data accesses and access candidates through indexes, and the cell
// matching is bounded by its budgets. Each size runs in a process of its
// own and reports its processor time (the machine is shared, so wall time
// would measure the others too) and its peak resident memory.
//
// The whole linking is timed, the sheet-selector and Names references
// included. The peak memory of the parsed module and the workbook is
// reported apart from what the linking adds (mostly the module's tokens,
// lexed again).
//
// Usage: workbook_link_bench [repetitions]   (default 3)

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "bench_child.h"
#include "driver/analyze.h"
#include "driver/inspection.h"
#include "syntax/lexer.h"
#include "syntax/parser_module.h"
#include "workbook/workbook_link.h"

namespace {

double peak_megabytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

WorkbookSheet sheet(std::string name) {
  WorkbookSheet s;
  s.name = std::move(name);
  s.kind = "worksheet";
  s.resolution = "resolved_internal";
  return s;
}

// The sheets Data and Report, the defined name Rates, the table Sales and
// 100,000 cells on Data.
ExtractedProject workbook() {
  ExtractedProject w;
  w.sheets = {sheet("Data"), sheet("Report")};
  WorkbookDefinedName rates;
  rates.name = "Rates";
  rates.formula = "=Data!$B$2:$C$10";
  rates.scope_resolution = "workbook_scope";
  w.defined_names.push_back(rates);
  WorkbookTable sales;
  sales.name = sales.display_name = "Sales";
  sales.cell_range_bounds = CellRangeBounds{1, 1, 1000, 3};
  sales.header_row_count = 1;
  sales.columns = {"Region", "Month", "Amount"};
  sales.resolution = "resolved_internal";
  w.tables.push_back(sales);
  for (uint32_t row = 1; row <= 100'000; ++row) {
    WorkbookCell cell;
    cell.sheet_name = "Data";
    cell.row = row;
    cell.column = 1;
    w.cells.push_back(cell);
  }
  return w;
}

// One block of 40 tokens per Range access: the access, a filler, and every
// tenth block a Cells, table, defined-name or With access instead of the
// filler.
std::string module_text(size_t accesses) {
  std::string text;
  const size_t per_procedure = 100;
  for (size_t i = 0; i < accesses; ++i) {
    if (i % per_procedure == 0) {
      if (i > 0) text += "End Sub\n";
      text += "Sub P" + std::to_string(i / per_procedure) + "()\n";
    }
    const std::string row = std::to_string(i % 1000 + 1);
    // 15 tokens and a line end.
    text += "ThisWorkbook.Worksheets(\"Data\").Range(\"A" + row + ":B" + row + "\").Value = " +
            row + "\n";
    switch (i % 40) {
      case 10:
        text += "y = ThisWorkbook.Sheets(1).Cells(" + row + ", 2) + a + b + c + d + e\n";
        break;
      case 20:
        text += "Set r = ThisWorkbook.Worksheets(\"Data\").ListObjects(\"Sales\").ListColumns(2).DataBodyRange\n";
        break;
      case 30:
        text += "With ThisWorkbook.Worksheets(\"Data\")\n.Range(\"C1\").Value = .Cells(1, 1)\nEnd With\n";
        break;
      case 35:
        text += "v = ThisWorkbook.Names(\"Rates\").RefersToRange.Value + a + b + c + d + e\n";
        break;
      default:
        // 23 tokens and a line end.
        text += "z = a + b + c + d + e + f + g + h + i + j + k + l\n";
        break;
    }
  }
  text += "End Sub\n";
  return text;
}

// A data access at every Value token, in the procedure around it, and one
// path through each, as the analysis would have made them.
void add_value_accesses(AnalysisResult& result, std::span<const Token> tokens) {
  std::string_view procedure;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.text == "Sub" && (i == 0 || tokens[i - 1].text != "End")) procedure = tokens[i + 1].text;
    if (t.text != "Value") continue;
    DataAccessCandidate access;
    access.module = "M";
    access.procedure = std::string(procedure);
    access.operation = "excel_range_write";
    access.span = SourceSpan{t.start, t.end, t.line, t.column};
    DataAccessPath path;
    path.data_access_id = result.data_access_candidates.size();
    path.module = "M";
    path.procedure = std::string(procedure);
    result.data_access_candidates.push_back(std::move(access));
    result.data_access_paths.push_back(std::move(path));
  }
}

void run(size_t accesses, int repetitions) {
  const std::string text = module_text(accesses);
  AnalysisResult analysed;
  uint64_t tokens = 0;
  {
    const LexResult lexed = tokenize(text, UINT64_MAX);
    tokens = lexed.tokens.size();
    add_value_accesses(analysed, lexed.tokens);
  }
  std::vector<Module> modules;
  modules.push_back(parse_module("M", "M.bas", text, UINT64_MAX, 512, {}));
  const ExtractedProject project = workbook();
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  const double setup_peak = peak_megabytes();
  double best = 1e30;
  size_t candidates = 0;
  size_t references = 0;
  uint64_t cell_ids = 0;
  uint64_t paired = 0;
  uint64_t claimed = 0;
  bool truncated = false;
  for (int r = 0; r < repetitions; ++r) {
    AnalysisResult result;
    result.modules = std::move(modules);
    result.data_access_candidates = analysed.data_access_candidates;
    result.data_access_paths = analysed.data_access_paths;
    const double start = cpu_seconds();
    link_workbook_code(result, project, options);
    best = std::min(best, cpu_seconds() - start);
    modules = std::move(result.modules);  // the linking only reads them
    const auto& found = result.excel_worksheet_access_candidates;
    candidates = found.size();
    references = result.references.size();
    cell_ids = 0;
    paired = 0;
    for (const auto& c : found) {
      cell_ids += c.workbook_cell_ids.size();
      paired += c.data_access_ids.size();
    }
    claimed = 0;
    for (const auto& p : result.data_access_paths) claimed += p.excel_worksheet_access_id ? 1 : 0;
    truncated = !found.empty() && found.back().workbook_cell_matches_truncated;
  }
  std::printf("%9llu tokens %7zu Range accesses %9.1f ms %7.1f ms/Mtoken  candidates %zu  "
              "references %zu  cell ids %llu%s\n",
              static_cast<unsigned long long>(tokens), accesses, best * 1000.0,
              best * 1000.0 / (double(tokens) / 1e6), candidates, references,
              static_cast<unsigned long long>(cell_ids), truncated ? "  (cell budget reached)" : "");
  std::printf("%-40s data accesses %zu, listed by candidates %llu, paths claimed %llu of %zu\n",
              "", analysed.data_access_candidates.size(),
              static_cast<unsigned long long>(paired), static_cast<unsigned long long>(claimed),
              analysed.data_access_paths.size());
  std::printf("%-40s parsed module and workbook %.1f MB, linking added %.1f MB\n", "", setup_peak,
              peak_megabytes() - setup_peak);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  for (const size_t accesses : {25'000, 50'000, 100'000}) {
    const double peak = run_in_child([&] { run(accesses, repetitions); });
    if (peak < 0) return 1;
    std::printf("%-40s peak resident memory %.1f MB\n", "", peak);
  }
  return 0;
}
