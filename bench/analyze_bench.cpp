// Writes the analysis document of a generated project of 200 modules (several
// megabytes of source) and reports the throughput and the peak memory, with
// and without the source text in the document. Each measurement runs in a
// child process of its own, so each peak is that configuration's alone.
//
// Then times the type-check phase alone (the type facts of every assignment,
// the Set, loop, built-in call and With checks and the Let-coercion findings)
// on generated projects of 200 and 2,000 smaller modules: its time per module
// should stay flat as the project grows.
//
// Usage: analyze_bench [kilobytes per module, default 25] [rounds, default 3]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_document.h"
#include "report/documents.h"
#include "testing/test_project.h"
#include "types/analyze_types.h"

namespace {

constexpr size_t kModules = 200;

// A standard module, a class or a form, each a mix of the constructs of real
// modules: options, declarations, Declare lines, nested blocks, loops,
// Select Case, With, error handling and conditional compilation.
std::string make_module(size_t index, size_t target_bytes, std::string* unit_name) {
  const size_t kind = index % 4;
  const std::string name = (kind == 1 ? "Class" : kind == 2 ? "Form" : "Module") +
                           std::to_string(index);
  *unit_name = "src/" + name + (kind == 1 ? ".cls" : kind == 2 ? ".frm" : ".bas");
  std::string text;
  text.reserve(target_bytes + 1024);
  if (kind == 1) {
    text += "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n";
  }
  text += "Attribute VB_Name = \"" + name + "\"\r\n";
  text += "Option Explicit\r\nOption Compare Text\r\nOption Base 1\r\nDefLng I-N\r\n";
  text += "#Const DEBUG_MODE = 1\r\n";
  text += "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\r\n";
  text += "Public Const BASE_URL As String = \"https://example.invalid/api?id=\"\r\n";
  text += "Private cache(10) As Variant, counter As Long\r\n";
  text += "Public Enum Mode\r\n  ModeRead = 1\r\n  ModeWrite = 2\r\nEnd Enum\r\n";
  for (size_t p = 0; text.size() < target_bytes; ++p) {
    const std::string n = std::to_string(p);
    text += "Public Function Compute" + n + "(ByVal sheetName As String, Optional count As Long = 0) As Double\r\n";
    text += "    Dim ws As Object, i As Long, total As Double, label$\r\n";
    text += "    On Error GoTo Failed\r\n";
    text += "    Set ws = ThisWorkbook.Worksheets(sheetName)\r\n";
    text += "    For i = 1 To 10 Step 2\r\n";
    text += "        If ws.Cells(i, 1).Value <> \"\" And i > 3 Then\r\n";
    text += "            total = total + CDbl(ws.Cells(i, 3).Value) * 1.5 / &H10\r\n";
    text += "        ElseIf i = 2 Then\r\n";
    text += "            label = Trim$(ws.Cells(i, 1).Value) & \" said \"\"hello\"\"\"\r\n";
    text += "        Else\r\n";
    text += "            Debug.Print \"row \"; i: counter = counter + 1\r\n";
    text += "        End If\r\n";
    text += "    Next i\r\n";
    text += "#If DEBUG_MODE Then\r\n";
    text += "    Debug.Print \"total\", total\r\n";
    text += "#Else\r\n";
    text += "    Debug.Print total\r\n";
    text += "#End If\r\n";
    text += "    Select Case total\r\n";
    text += "        Case Is < 0: total = 0\r\n";
    text += "        Case 1 To 10, 20: total = total * 2\r\n";
    text += "        Case Else\r\n";
    text += "            With ws.Range(\"A1\")\r\n";
    text += "                .Value = total\r\n";
    text += "            End With\r\n";
    text += "    End Select\r\n";
    text += "    Do While counter < 5\r\n";
    text += "        counter = counter + 1\r\n";
    text += "    Loop\r\n";
    text += "    Compute" + n + " = total\r\n";
    text += "    Exit Function\r\n";
    text += "Failed:\r\n";
    text += "    Resume Next\r\n";
    text += "End Function\r\n\r\n";
  }
  return text;
}

void bench_type_checks(size_t modules, int rounds) {
  std::vector<SourceUnit> units;
  for (size_t i = 0; i < modules; ++i) {
    SourceUnit unit;
    unit.text = make_module(i, 4 << 10, &unit.name);
    units.push_back(std::move(unit));
  }
  auto project = test_project::analyzed(std::move(units));
  const AnalyzedProject analyzed{project->index, std::nullopt};
  double best = 1e30;
  size_t facts = 0;
  size_t findings = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<TypeFact> type_facts = collect_project_type_facts(analyzed, false);
    std::vector<Diagnostic> diagnostics;
    run_type_checks(analyzed, false, type_facts, diagnostics);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count());
    facts = type_facts.size();
    findings = diagnostics.size();
  }
  std::printf("type-check phase, %5zu modules: %zu facts, %zu findings, best %.1f ms, "
              "%.1f us per module\n",
              project->modules.size(), facts, findings, best * 1e3,
              best * 1e6 / static_cast<double>(project->modules.size()));
}

}  // namespace

int main(int argc, char** argv) {
  size_t kib_per_module = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 25;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (kib_per_module == 0) kib_per_module = 25;
  if (rounds <= 0) rounds = 3;

  std::vector<SourceUnit> units;
  size_t source_bytes = 0;
  for (size_t i = 0; i < kModules; ++i) {
    SourceUnit unit;
    unit.text = make_module(i, kib_per_module << 10, &unit.name);
    source_bytes += unit.text.size();
    units.push_back(std::move(unit));
  }
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  std::printf("project: %zu modules, %.2f MB of source; input held: %ld KiB resident\n",
              kModules, source_bytes / 1e6, self.ru_maxrss);

  for (bool include_source : {true, false}) {
    bench_document::Measurement m;
    if (!bench_document::measure(units, include_source, rounds, &m)) {
      std::fprintf(stderr, "measurement failed\n");
      return 1;
    }
    std::printf(
        "include_source=%-5s best of %d: %.3f s, %.1f MB/s of source, document %.2f MB, "
        "peak %.1f MB resident\n",
        include_source ? "true" : "false", rounds, m.seconds, source_bytes / 1e6 / m.seconds,
        m.document_bytes / 1e6, m.peak_kib / 1024.0);
  }
  for (size_t modules : {200, 2000}) bench_type_checks(modules, rounds);
  return 0;
}
