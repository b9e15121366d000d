// The workbook formula analysis on generated models: formulas of 1, 2 and
// 4 MiB made of one long run of apostrophes or of "[" (the time per MiB
// stays flat when the scans are linear), 200,000 whole-column references to
// an empty column beside 100,000 stored cells, and 100,000 formula cells
// with A1 ranges, sheet prefixes, defined names and structured references.
// Each case runs in a process of its own and reports its processor time (the
// benchmark shares its machine, so wall time would measure the others too),
// its rate and its peak resident memory.
//
// Usage: workbook_formula_bench [repetitions [case]]   (default 3
// repetitions, every case; a case is its position in the list above, 0 to 2)

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_child.h"
#include "testing/test_workbook_formula.h"
#include "workbook/workbook_formula.h"

namespace {

using namespace test_workbook_formula;

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Outcome {
  double seconds = 0;
  uint64_t candidates = 0;
  uint64_t cell_ids = 0;
};

// Analyses a fresh copy of the model `repetitions` times; the best time.
Outcome analyze(const WorkbookModel& model, int repetitions) {
  Outcome outcome;
  outcome.seconds = 1e30;
  for (int r = 0; r < repetitions; ++r) {
    WorkbookModel copy = model;
    const double start = cpu_seconds();
    analyze_workbook_formulas(copy, WorkbookReadLimits{});
    const double seconds = cpu_seconds() - start;
    outcome.seconds = std::min(outcome.seconds, seconds);
    outcome.candidates = 0;
    outcome.cell_ids = 0;
    for (const WorkbookCell& c : copy.cells) {
      outcome.candidates += c.formula_reference_candidates.size();
      for (const FormulaReferenceCandidate& candidate : c.formula_reference_candidates) {
        outcome.cell_ids += candidate.workbook_cell_ids.size();
      }
    }
  }
  return outcome;
}

WorkbookModel one_formula(std::string formula) {
  WorkbookModel model;
  model.sheets = {sheet("Data")};
  model.defined_names = {defined_name("Rate", "0.2")};
  model.tables = {table("Sales", 0, "A1:B10", {"Region", "Amount"})};
  model.cells = {cell(0, "C5", std::move(formula))};
  return model;
}

void long_runs(int repetitions) {
  for (char c : {'\'', '['}) {
    for (size_t mib : {1, 2, 4}) {
      const size_t bytes = mib << 20;
      const Outcome o = analyze(one_formula(std::string(bytes, c) + "Sales[Amount]+Rate+A1"), repetitions);
      std::printf("%4zu MiB of %c %10.1f ms %8.1f ms/MiB  candidates %llu\n", mib, c, o.seconds * 1000.0,
                  o.seconds * 1000.0 / double(mib), static_cast<unsigned long long>(o.candidates));
    }
  }
}

void empty_column(int repetitions) {
  WorkbookModel model;
  model.sheets = {sheet("Data")};
  std::string formula = "B:B";
  for (int i = 1; i < 200'000; ++i) formula += "+B:B";
  for (uint32_t row = 1; row <= 100'000; ++row) model.cells.push_back(cell(0, "A" + std::to_string(row)));
  model.cells[0].formula = formula;
  const Outcome o = analyze(model, repetitions);
  std::printf("200,000 x B:B beside 100,000 cells %10.1f ms  candidates %llu  cell ids %llu\n", o.seconds * 1000.0,
              static_cast<unsigned long long>(o.candidates), static_cast<unsigned long long>(o.cell_ids));
}

void formula_cells(int repetitions) {
  WorkbookModel model;
  model.sheets = {sheet("Data"), sheet("Other Sheet")};
  model.defined_names = {defined_name("Rate", "0.2"), defined_name("Box", "Data!$A$1:$B$10")};
  model.tables = {table("Sales", 0, "A1:B10001", {"Region", "Amount"})};
  for (uint32_t row = 1; row <= 10'000; ++row) {
    const std::string r = std::to_string(row);
    for (const char* column : {"A", "B"}) model.cells.push_back(cell(0, column + r));
    for (int k = 0; k < 10; ++k) {
      const std::string ref = std::string(1, char('C' + k)) + r;
      std::string formula;
      switch (k % 4) {
        case 0: formula = "SUM(A" + r + ":B" + r + ")*Rate"; break;
        case 1: formula = "'Other Sheet'!A" + r + "+Data!$B$1"; break;
        case 2: formula = "[@Amount]+Sales[[#Totals],[Amount]]+OFFSET(A1,1,1)"; break;
        default: formula = "IF(A" + r + ">0,\"yes\",Box)"; break;
      }
      model.cells.push_back(cell(0, ref, formula));
    }
  }
  const size_t formulas = 100'000;
  const Outcome o = analyze(model, repetitions);
  std::printf("100,000 formula cells %10.1f ms %10.0f cells/s  candidates %llu  cell ids %llu\n",
              o.seconds * 1000.0, double(formulas) / o.seconds, static_cast<unsigned long long>(o.candidates),
              static_cast<unsigned long long>(o.cell_ids));
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int only = argc > 2 ? std::atoi(argv[2]) : -1;
  const std::vector<std::function<void(int)>> cases = {long_runs, empty_column, formula_cells};
  for (size_t i = 0; i < cases.size(); ++i) {
    if (only >= 0 && size_t(only) != i) continue;
    const double peak = run_in_child([&] { cases[i](repetitions); });
    if (peak < 0) return 1;
    std::printf("%-36s peak resident memory %.1f MB\n", "", peak);
  }
  return 0;
}
