// Times the driver's two Enum phases (member values with their sweeps, and
// the Enum declaration checks) on generated projects, and reports how many
// initializers each sweep evaluates again.
//
// - mixed projects of 10^4 and 10^5 members: references within an Enum,
//   across Enums and into the next module (resolved in the first sweep),
//   forward references, calls, module variables, out-of-range and floating
//   initializers, literals;
// - a stuck project: about 10^5 members that all name one member that never
//   gets a value, beside a chain of 128 Enums in 128 modules, each member
//   naming the member of the next module (one link resolves per sweep);
// - an Enum without End Enum followed by 10^5 member lines, which belong to
//   no Enum.
// Each line also gives the time to build the project index, which finds the
// Enum that holds each member.
//
// Usage: enum_values_bench [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/test_project.h"
#include "types/analyze_enums.h"

namespace {

constexpr size_t kEnumsPerModule = 20;
constexpr size_t kMembersPerEnum = 50;

std::string member_name(size_t module, size_t e, size_t i) {
  return "M" + std::to_string(module) + "_" + std::to_string(e) + "_" + std::to_string(i);
}

std::vector<SourceUnit> mixed_project(size_t modules) {
  std::vector<SourceUnit> units;
  for (size_t k = 0; k < modules; ++k) {
    const std::string n = std::to_string(k);
    std::string text = "Const K" + n + " As Integer = " + std::to_string(k % 100) + "\n";
    text += "Dim V" + n + "\n";
    for (size_t e = 0; e < kEnumsPerModule; ++e) {
      text += "Public Enum E" + n + "_" + std::to_string(e) + "\n";
      for (size_t i = 0; i < kMembersPerEnum; ++i) {
        text += member_name(k, e, i);
        switch (i % 10) {
          case 1: text += " = " + member_name(k, e, i - 1) + " * 2 Mod 1000"; break;
          case 2:
            text += e == 0 ? " = K" + n + " + 1"
                           : " = E" + n + "_" + std::to_string(e - 1) + "." +
                                 member_name(k, e - 1, i) + " + 1";
            break;
          case 3:
            text += k + 1 < modules ? " = " + member_name(k + 1, e, 0) + " + 1"
                                    : " = K" + n + " * 3";
            break;
          case 4: text += " = " + member_name(k, e, i + 1); break;
          case 6: text += " = Len(\"x\")"; break;
          case 7: text += " = 3000000000"; break;
          case 8: text += " = 1.25 * 3"; break;
          case 5: text += " = V" + n; break;
          case 9: text += " = " + std::to_string(i); break;
          default: break;
        }
        text += "\n";
      }
      text += "End Enum\n";
    }
    units.push_back(SourceUnit{"Mod" + n + ".bas", std::move(text)});
  }
  return units;
}

std::vector<SourceUnit> stuck_project(size_t stuck_members, size_t chain) {
  std::vector<SourceUnit> units;
  for (size_t k = 0; k < chain; ++k) {
    std::string text = "Public Enum C" + std::to_string(k) + "\nL" + std::to_string(k) + " = ";
    text += k + 1 < chain ? "L" + std::to_string(k + 1) + " + 1\n" : "1\n";
    text += "End Enum\n";
    units.push_back(SourceUnit{"Chain" + std::to_string(k) + ".bas", std::move(text)});
  }
  std::string text = "Enum S\nS0 = 1.5 + 1\n";
  for (size_t i = 1; i < stuck_members; ++i) {
    text += "S" + std::to_string(i) + " = S0 + " + std::to_string(i % 1000) + "\n";
  }
  text += "End Enum\n";
  units.push_back(SourceUnit{"Stuck.bas", std::move(text)});
  return units;
}

std::vector<SourceUnit> unclosed_project(size_t members) {
  std::string text = "Enum Open\n";
  for (size_t i = 0; i < members; ++i) {
    text += "U" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  return {SourceUnit{"Open.bas", std::move(text)}};
}

struct Measured {
  double index_seconds = 0;
  double seconds = 0;
  size_t members = 0;
  size_t computed = 0;
  size_t diagnostics = 0;
  EnumValueStats stats;
};

// Both phases on the analysed modules, values cleared first; the best of
// `rounds`.
Measured measure(test_project::Project& project, int rounds) {
  Measured best;
  best.seconds = 1e30;
  best.index_seconds = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto index_start = std::chrono::steady_clock::now();
    const ProjectIndex index = build_project_index(project.modules);
    best.index_seconds = std::min(
        best.index_seconds,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - index_start).count());
    for (Module& module : project.modules) {
      for (Declaration& d : module.declarations) d.enum_value.reset();
    }
    std::vector<Diagnostic> diagnostics;
    EnumValueStats stats;
    const auto start = std::chrono::steady_clock::now();
    const ProjectEnums enums = collect_project_enums(project.modules, project.index);
    compute_enum_member_values(project.modules, project.index, enums, diagnostics, &stats);
    check_enum_declarations(project.modules, project.index, enums, diagnostics);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best.seconds) {
      best.seconds = seconds;
      best.members = enums.member_count;
      best.diagnostics = diagnostics.size();
      best.stats = std::move(stats);
    }
  }
  for (const Module& module : project.modules) {
    for (const Declaration& d : module.declarations) {
      if (d.kind == DeclarationKind::kEnumMember && d.enum_value) ++best.computed;
    }
  }
  return best;
}

void report(const char* label, const Measured& m) {
  const std::vector<size_t>& evaluations = m.stats.sweep_evaluations;
  size_t total = 0;
  size_t most = 0;
  for (size_t e : evaluations) {
    total += e;
    most = std::max(most, e);
  }
  size_t visits = 0;
  for (size_t v : m.stats.sweep_visits) visits += v;
  std::printf(
      "%-22s %7zu members: index %7.3f ms, Enum phases %8.3f ms (%5.2f us/member), %zu computed, "
      "%zu findings; first pass %zu evaluations; %zu sweeps, %zu visits, evaluations per sweep "
      "max %zu, total %zu\n",
      label, m.members, m.index_seconds * 1e3, m.seconds * 1e3,
      m.seconds * 1e6 / std::max<size_t>(m.members, 1),
      m.computed, m.diagnostics, m.stats.first_pass_evaluations, evaluations.size(), visits, most,
      total);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
  const size_t per_module = kEnumsPerModule * kMembersPerEnum;
  for (size_t members : {size_t{10'000}, size_t{100'000}}) {
    auto project = test_project::analyzed(mixed_project(members / per_module));
    const std::string label = "mixed " + std::to_string(members);
    report(label.c_str(), measure(*project, rounds));
  }
  for (size_t members : {size_t{10'000}, size_t{99'000}}) {
    auto project = test_project::analyzed(stuck_project(members, 128));
    const std::string label = "stuck " + std::to_string(members) + " + chain 128";
    report(label.c_str(), measure(*project, rounds));
  }
  for (size_t members : {size_t{10'000}, size_t{100'000}}) {
    auto project = test_project::analyzed(unclosed_project(members));
    const std::string label = "unclosed " + std::to_string(members);
    report(label.c_str(), measure(*project, rounds));
  }
  return 0;
}
