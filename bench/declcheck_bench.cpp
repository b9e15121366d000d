// Declaration checks: the time per procedure when every check of the
// declaration pass runs over a generated project of 200 and of 2,000 modules
// (it should stay flat as the project grows, since every name look-up goes
// through the project and procedure indexes), and the time per statement of
// one procedure with 1,000, 10,000 and 40,000 ReDim, label and GoTo lines (it
// should stay flat as the body grows).
//
// Usage: declcheck_bench [rounds, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_declcheck.h"
#include "testing/test_project.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best time of `rounds` runs of every check over the project, and the
// number of findings.
double best_time(const test_project::Project& project, int rounds, size_t* findings) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    *findings = test_declcheck::run_declaration_checks(project.index, HostProfile::Excel).size();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// A standard module and a class per pair, each naming constants, Enums,
// types and classes of other modules in its defaults, declarations and
// type tests.
std::vector<SourceUnit> generated_project(size_t modules) {
  std::vector<SourceUnit> units;
  const size_t pairs = modules / 2;
  for (size_t i = 0; i < pairs; ++i) {
    const std::string n = std::to_string(i);
    const std::string j = std::to_string((i * 7 + 3) % pairs);
    std::string text = "Attribute VB_Name = \"Mod" + n + "\"\n";
    text += "Public Const Size" + n + " = 16\nPublic Counter" + n + " As Long\n";
    text += "Public Enum Mode" + n + "\n  Read" + n + " = 1\n  Write" + n + "\nEnd Enum\n";
    text += "Public Type Rec" + n + "\n  Name As String * Size" + n + "\nEnd Type\n";
    text += "Public Sub Work" + n + "(Optional ByVal m As Long = Mod" + j + ".Size" + j +
            ", Optional ByVal k As Mode" + j + " = Mode" + j + ".Write" + j +
            ", Optional c As Cls" + j + " = Nothing)\n";
    text += "  Dim r As Rec" + j + ", buffer As String * Size" + j + ", a() As Long\n";
    text += "  ReDim a(1 To m, 5)\n  ReDim Preserve a(1 To m, 6)\n";
    text += "  If TypeOf c Is Cls" + j + " Then Counter" + j + " = Counter" + j + " + 1\n";
    text += "  If c Is Nothing Then GoTo Done\n";
    text += "  On k GoTo Done, Again\nAgain:\n  Erase a\nDone:\nEnd Sub\n";
    units.push_back(SourceUnit{"Mod" + n + ".bas", std::move(text)});

    std::string cls = "Attribute VB_Name = \"Cls" + n + "\"\n";
    cls += "Public Event Changed(ByVal value As Long)\nPrivate mItems(1 To 4) As Long\n";
    cls += "Public Property Get Item(ByVal i As Long) As Long\n  Item = mItems(i)\nEnd Property\n";
    cls += "Public Property Let Item(ByVal i As Long, ByVal v As Long)\n  mItems(i) = v\n";
    cls += "  RaiseEvent Changed(v)\nEnd Property\n";
    cls += "Public Property Set Child(ByVal v As Cls" + j + ")\nEnd Property\n";
    units.push_back(SourceUnit{"Cls" + n + ".cls", std::move(cls)});
  }
  return units;
}

void bench_project(size_t modules, int rounds) {
  auto project = test_project::analyzed(generated_project(modules));
  size_t procedures = 0;
  for (const Module& module : project->modules) procedures += module.procedures.size();
  size_t findings = 0;
  const double best = best_time(*project, rounds, &findings);
  std::printf("  %5zu modules, %5zu procedures: %8.2f ms, %6.2f us per procedure (%zu findings)\n",
              modules, procedures, best * 1e3, best * 1e6 / static_cast<double>(procedures),
              findings);
}

void bench_long_body(size_t lines, int rounds) {
  std::string text = "Attribute VB_Name = \"Long\"\nSub Work(ByVal n As Long)\n";
  for (size_t i = 0; i < lines / 4; ++i) {
    const std::string k = std::to_string(i);
    text += "L" + k + ":\n  ReDim a" + k + "(n, 2)\n  ReDim Preserve a" + k + "(n, 3)\n";
    text += "  If n Then GoTo L" + std::to_string(i / 2) + "\n";
  }
  text += "End Sub\n";
  auto project = test_project::analyzed({{"Long.bas", text}});
  size_t findings = 0;
  const double best = best_time(*project, rounds, &findings);
  std::printf("  %6zu lines: %8.2f ms, %6.0f ns per line (%zu findings)\n", lines, best * 1e3,
              best * 1e9 / static_cast<double>(lines), findings);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("every declaration check over a generated project:\n");
  for (size_t modules : {200, 2000}) bench_project(modules, rounds);
  std::printf("every declaration check over one long procedure:\n");
  for (size_t lines : {1000, 10000, 40000}) bench_long_body(lines, rounds);
  return 0;
}
