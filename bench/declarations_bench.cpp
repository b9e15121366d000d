// The project declaration phases (user-type and Enum name conflicts, the
// procedure index, the per-module declaration pass) on generated projects of
// 10^5 and 2 x 10^5 declarations spread over 200 and over 2,000 modules, and
// on one module that declares a name in 20,000 alternatives of undecided #If
// blocks. The time per declaration should stay flat as the project grows:
// every "first declaration of that name" is a look-up, never a scan.
//
// Usage: declarations_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/analyze.h"
#include "types/analyze_declarations.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Modules alternate between standard modules and classes; each declares its
// share of Public user types and Enums (some names shared by many modules),
// procedures (some of one name), Declares and events, in blocks of ten.
std::vector<SourceUnit> generated_project(size_t modules, size_t declarations) {
  std::vector<SourceUnit> units;
  const size_t blocks = std::max<size_t>(1, declarations / modules / 10);
  for (size_t m = 0; m < modules; ++m) {
    const bool is_class = m % 2 == 1;
    const std::string name = (is_class ? "Class" : "Module") + std::to_string(m);
    std::string text = "Attribute VB_Name = \"" + name + "\"\n";
    if (is_class) text += "Implements Class1\n";
    for (size_t b = 0; b < blocks; ++b) {
      const std::string n = std::to_string(m) + "_" + std::to_string(b);
      text += "Public Type Pair" + n + "\n  a As Long\nEnd Type\n";
      text += "Public Enum Kind" + n + "\n  K" + n + "\nEnd Enum\n";
      text += "Public Type Shared" + std::to_string(b) + "\n  a As Long\nEnd Type\n";
      text += "Private Declare PtrSafe Sub Api" + n + " Lib \"k\" (ByVal p As LongPtr)\n";
      if (is_class) text += "Public Event Changed" + n + "(ByVal v As Long)\n";
      text += "Dim Value" + n + " As Long\n";
      text += "Public Sub Run" + n + "(ByVal a As Long, Optional b As Long = 1)\nEnd Sub\n";
      text += "Public Function Main() As Long\nEnd Function\n";
      text += "Public Property Get Item" + n + "() As Long\nEnd Property\n";
      text += "Public Property Let Item" + n + "(ByVal v As Long)\nEnd Property\n";
    }
    units.push_back(SourceUnit{"src/" + name + (is_class ? ".cls" : ".bas"), std::move(text)});
  }
  return units;
}

// One module whose Sub A and Declare B stand in every alternative of one
// undecided block: none of them is a duplicate of another.
std::vector<SourceUnit> alternatives_project(size_t alternatives) {
  std::string text = "Attribute VB_Name = \"Alternatives\"\n#If Mac Then\n";
  for (size_t i = 0; i < alternatives; ++i) {
    if (i > 0) text += "#ElseIf Mac Then\n";
    text += "Declare PtrSafe Sub B Lib \"k\" ()\nSub A()\nEnd Sub\n";
  }
  text += "#End If\n";
  return {SourceUnit{"Alternatives.bas", std::move(text)}};
}

struct Timing {
  double seconds = 0;
  size_t declarations = 0;  // procedures and declarations of the project
  size_t findings = 0;
};

Timing time_phases(const std::vector<SourceUnit>& units, int rounds) {
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  Result<AnalysisResult> analysed =
      analyze_project(units, options, std::nullopt, kInputKindExportedText, {});
  if (!analysed.ok()) {
    std::fprintf(stderr, "analysis failed: %s\n", analysed.error().c_str());
    std::exit(1);
  }
  const std::vector<Module>& modules = analysed.value().modules;
  std::vector<uint8_t> flags;
  for (const Module& module : modules) {
    flags.push_back(analysed.value().project_facts.at(conditional_compile_fact_key(module.name)) ==
                    "true");
  }
  const ProjectIndex index = build_project_index(modules);
  Timing timing;
  for (const Module& module : modules) {
    timing.declarations += module.declarations.size() + module.procedures.size();
  }
  timing.seconds = 1e30;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Diagnostic> diagnostics;
    std::map<std::string, std::string> facts;
    const auto start = Clock::now();
    const ProjectLevelNames names = collect_project_level_names(modules, std::nullopt, {});
    check_type_name_conflicts(modules, names, diagnostics);
    check_enum_name_conflicts(modules, names, diagnostics);
    const ProcedureIndex procedures = build_procedure_index(modules);
    const AnalyzedProject project{index, std::nullopt};
    const DeclarationPassInputs inputs{project, options.host_profile,
                                       options.selected_compile_constants, kInputKindExportedText,
                                       flags};
    for (size_t m = 0; m < modules.size(); ++m) {
      check_module_declarations(inputs, m, facts, diagnostics);
    }
    timing.seconds = std::min(timing.seconds, seconds_since(start));
    timing.findings = diagnostics.size();
  }
  return timing;
}

void report(const char* label, const Timing& timing) {
  std::printf("  %-44s %8zu declarations: %8.3f s, %6.0f ns per declaration, %zu findings\n",
              label, timing.declarations, timing.seconds,
              timing.seconds * 1e9 / static_cast<double>(timing.declarations), timing.findings);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds <= 0) rounds = 3;
  std::printf("declaration phases, best of %d:\n", rounds);
  for (size_t declarations : {100'000, 200'000}) {
    for (size_t modules : {200, 2'000}) {
      const std::string label = std::to_string(declarations) + " generated over " +
                                std::to_string(modules) + " modules";
      report(label.c_str(), time_phases(generated_project(modules, declarations), rounds));
    }
  }
  for (size_t alternatives : {10'000, 20'000}) {
    const std::string label =
        "one name in " + std::to_string(alternatives) + " undecided alternatives";
    report(label.c_str(), time_phases(alternatives_project(alternatives), rounds));
  }
  return 0;
}
