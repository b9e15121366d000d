/*
 * Checks the two Enum phases end to end. Most tests analyse small source texts with
 * analyze_project and compare each member's value and the Enum findings as text. The sweep tests
 * analyse a project once, clear the values, then run collect_project_enums and
 * compute_enum_member_values again to read EnumValueStats. The cases trace the first pass, the
 * sweeps and the sweep limit, then cover Global Enums in class-like modules, name conflicts,
 * forward names, and the order in which the two phases append their findings. A final test runs
 * the analysis over a corpus of real projects when one is available.
 */
#include "types/analyze_enums.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/analyze.h"
#include "driver/inspection.h"
#include "testing/test_corpus.h"
#include "testing/test_project.h"
#include "types/analyze_options.h"

namespace {

struct Analysed {
  std::vector<Module> modules;
  std::vector<Diagnostic> diagnostics;
};

// Uses the Unknown host profile and exported-text input. A failed analysis records a test failure
// and returns no modules, so the comparisons that follow fail rather than crash.
Analysed analyze(std::vector<SourceUnit> units) {
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, {});
  EXPECT_TRUE(result.ok());
  if (!result.ok()) return {};
  return Analysed{std::move(result.value().modules), std::move(result.value().diagnostics)};
}

// "name=value" or "name=?" for every Enum member, in module and
// declaration order.
std::string values(const std::vector<Module>& modules) {
  std::string out;
  for (const Module& module : modules) {
    for (const Declaration& d : module.declarations) {
      if (d.kind != DeclarationKind::kEnumMember) continue;
      if (!out.empty()) out += " ";
      // Open members print as "?", so a value left absent stays distinguishable from 0.
      out += d.name + "=" + (d.enum_value ? std::to_string(*d.enum_value) : "?");
    }
  }
  return out;
}

// "CODE:message" of the Enum findings, in order.
std::vector<std::string> enum_findings(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) {
    const KindText c = d.code;
    // VBA2086 is also the code of other LongLong coercion findings.
    const bool enum_longlong =
        c == "VBA2086" && d.message.rfind("LongLong value for Enum member", 0) == 0;
    // The codes are compared as text. Codes of this width and prefix order like their numbers, so
    // the range takes VBA1043 through VBA1050.
    if ((c >= "VBA1043" && c <= "VBA1050") || enum_longlong) out.push_back(c + ":" + d.message);
  }
  return out;
}

// Each case is one standard module. In the first, A=0 and B=1 are implicit, C=10, and D=11 is one
// more than C. With M at the largest Long, X overflows and is reported, while Y follows an open X
// and stays open with no second finding.
TEST(EnumMemberValues, ValuesAndFindingsOfOneModule) {
  struct Case {
    const char* text;
    const char* values;
    std::vector<std::string> findings;
  };
  // Values fold constants and earlier members across Enums: X=4, A=4*2=8, B=4+8=12. Each objection
  // kind yields its own code and leaves the member open, while A = 1.5 + 1 and A = 3000000000.25 +
  // 0.25 are expected to stay open with no finding.
  const std::vector<Case> cases = {
      {"Enum E\nA\nB\nC = 10\nD\nEnd Enum\n", "A=0 B=1 C=10 D=11", {}},
      {"Enum E\nM = 2147483647\nX\nY\nEnd Enum\n", "M=2147483647 X=? Y=?",
       {"VBA1043:implicit value for Enum member 'X' exceeds the Long range after the preceding "
        "member value 2147483647"}},
      {"Enum E\nA = A\nB\nEnd Enum\n", "A=? B=?",
       {"VBA1045:Enum member 'A' initializer references itself or an Enum member that is not yet "
        "declared 'A'"}},
      {"Enum E\nA = F.X\nEnd Enum\nEnum F\nX\nEnd Enum\n", "A=? X=0",
       {"VBA1045:Enum member 'A' initializer references itself or an Enum member that is not yet "
        "declared 'X'"}},
      {"Enum F\nX = 4\nEnd Enum\nEnum E\nA = F.X * 2\nB = X + A\nEnd Enum\n", "X=4 A=8 B=12", {}},
      {"Const K As Integer = 3\nEnum E\nA = K\nB = -K\nC = K \\ 2 + 0.5\nEnd Enum\n",
       "A=3 B=-3 C=2",
       {}},
      {"Enum E\nA = 1.5 + 1\nB\nEnd Enum\n", "A=? B=?", {}},
      {"Dim Arr(3)\nEnum E\nA = Arr(1)\nB = TypeOf x Is Object\nC = Len(\"a\")\nEnd Enum\n",
       "A=? B=? C=?",
       {"VBA1049:Enum member 'A' initializer references module variable 'Arr' instead of a "
        "constant expression",
        "VBA1048:Enum member 'B' initializer is not a constant expression because it contains a "
        "run-time TypeOf...Is test",
        "VBA1048:Enum member 'C' initializer is not a constant expression because it contains a "
        "procedure call"}},
      {"Function F()\nEnd Function\nEnum E\nA = F + 1\nEnd Enum\n", "A=?",
       {"VBA1048:Enum member 'A' initializer is not a constant expression because it contains a "
        "procedure call"}},
      {"Enum E\nA = 2147483648#\nB = 2147483647.5\nC = -2147483648.5\nD = 1E21\nEnd Enum\n",
       "A=? B=? C=? D=?",
       {"VBA1046:integral value 2147483648 for Enum member 'A' is outside the Long range",
        "VBA1047:floating-point value 2147483647.5 for Enum member 'B' is outside the Long range",
        "VBA1047:floating-point value -2147483648.5 for Enum member 'C' is outside the Long range",
        "VBA1047:floating-point value 1000000000000000000000 for Enum member 'D' is outside the "
        "Long range"}},
      {"Enum E\nA = 3000000000.25 + 0.25\nEnd Enum\n", "A=?", {}},
      {"Enum E\nA = 7 Mod 2\nB = 7.5 Mod 2\nC = &H7FFFFFFF\nEnd Enum\n",
       "A=1 B=0 C=2147483647", {}},
  };
  // Each case gets a fresh single-module analysis, and its text is printed on failure.
  for (const Case& c : cases) {
    Analysed run = analyze({SourceUnit{"M.bas", c.text}});
    EXPECT_EQ(values(run.modules), c.values) << c.text;
    EXPECT_EQ(enum_findings(run.diagnostics), c.findings) << c.text;
  }
}

// Modules Chain0 ... Chain{n-1}, each with a Public Enum whose member names
// the member of the next module: L0 = L1 + 1, ..., L{n-1} = 1.
std::vector<SourceUnit> cross_module_chain(size_t n) {
  std::vector<SourceUnit> units;
  for (size_t k = 0; k < n; ++k) {
    std::string text = "Public Enum E" + std::to_string(k) + "\nL" + std::to_string(k) + " = ";
    text += k + 1 < n ? "L" + std::to_string(k + 1) + " + 1\n" : "1\n";
    text += "End Enum\n";
    units.push_back(SourceUnit{"Chain" + std::to_string(k) + ".bas", text});
  }
  return units;
}

// The phase run again on the analysed modules, values cleared first.
EnumValueStats rerun(test_project::Project& project, std::vector<Diagnostic>& diagnostics) {
  for (Module& module : project.modules) {
    for (Declaration& d : module.declarations) d.enum_value.reset();
  }
  EnumValueStats stats;
  const ProjectEnums enums = collect_project_enums(project.modules, project.index);
  compute_enum_member_values(project.modules, project.index, enums, diagnostics, &stats);
  return stats;
}

// With 131 members the limit is min(131, 128) = 128 sweeps. The first pass resolves only L130 = 1.
// Each sweep then resolves one link, because the walk visits L(k-1) before L(k) gains its value in
// that sweep. Sweep 1 visits 130 open members, and sweep 128 visits L0, L1 and L2, resolving L2 =
// 131 - 2 = 129 while L0 and L1 stay open.
TEST(EnumMemberValues, SweepsResolveOneLinkOfAChainEachUpToTheLimit) {
  auto project = test_project::analyzed(cross_module_chain(131));
  std::vector<Diagnostic> diagnostics;
  EnumValueStats stats = rerun(*project, diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  EXPECT_EQ(stats.first_pass_evaluations, 131u);
  // 131 members: at most 128 sweeps, each resolving the next link and
  // evaluating only the member whose missing value has arrived.
  ASSERT_EQ(stats.sweep_visits.size(), 128u);
  EXPECT_EQ(stats.sweep_visits.front(), 130u);
  EXPECT_EQ(stats.sweep_visits.back(), 3u);
  // The missing lists hold each sweep to the one member whose name has just gained a value, not to
  // every open member.
  for (size_t evaluations : stats.sweep_evaluations) EXPECT_EQ(evaluations, 1u);
  EXPECT_FALSE(project->modules[0].declarations[1].enum_value);
  EXPECT_FALSE(project->modules[1].declarations[1].enum_value);
  EXPECT_EQ(project->modules[2].declarations[1].enum_value, 129);
  EXPECT_EQ(project->modules[130].declarations[1].enum_value, 1);
}

TEST(EnumMemberValues, AMemberNamingALaterModuleResolvesInTheFirstSweep) {
  auto project = test_project::analyzed({
      SourceUnit{"Module1.bas", "Enum E1\nX = Y + 1\nZ\nEnd Enum\n"},
      SourceUnit{"Module2.bas", "Public Enum E2\nY = 5\nEnd Enum\n"},
  });
  // X reads Y before Module2 is walked, so the first pass leaves X open with Y missing and Z open
  // after it. Y is 5 by the time sweep 1 runs.
  std::vector<Diagnostic> diagnostics;
  EnumValueStats stats = rerun(*project, diagnostics);
  EXPECT_EQ(values(project->modules), "X=6 Z=7 Y=5");
  // Sweep 1 visits X and Z and resolves both; sweep 2 finds nothing open.
  EXPECT_EQ(stats.sweep_visits, (std::vector<size_t>{2, 0}));
  EXPECT_EQ(stats.sweep_evaluations, (std::vector<size_t>{1, 0}));
}

// Nothing that A = Len(x) read gains a value, so sweep 1 visits A without evaluating it and ends
// the pass. An Enum without members leaves no enum_member declaration, so no sweep runs at all.
TEST(EnumMemberValues, ASweepThatResolvesNothingEndsThePass) {
  auto single = test_project::analyzed({SourceUnit{"M.bas", "Enum E\nA = Len(x)\nEnd Enum\n"}});
  std::vector<Diagnostic> diagnostics;
  EnumValueStats stats = rerun(*single, diagnostics);
  EXPECT_EQ(stats.sweep_visits, std::vector<size_t>{1});
  EXPECT_EQ(stats.sweep_evaluations, std::vector<size_t>{0});

  auto none = test_project::analyzed({SourceUnit{"M.bas", "Enum E\nEnd Enum\nDim x\n"}});
  stats = rerun(*none, diagnostics);
  EXPECT_TRUE(stats.sweep_visits.empty());
}

// A = Module2.Top resolves only in sweep 1, so B's overflow is found there and reported once,
// though sweep 2 revisits B. W = 2000000000 * 2 is re-evaluated in a sweep, which reports no
// objections, and C after the open B gets no value.
TEST(EnumMemberValues, ValuesFromLaterModulesAndTheirFindings) {
  Analysed run = analyze({
      SourceUnit{"Module1.bas", "Enum E1\nX = Y + 1\nZ\nW = E2.Big * 2\nEnd Enum\n"
                                "Enum E3\nA = Module2.Top\nB\nC\nEnd Enum\n"},
      SourceUnit{"Module2.bas",
                 "Public Enum E2\nY = 5\nBig = 2000000000\nTop = 2147483647\nEnd Enum\n"},
  });
  EXPECT_EQ(values(run.modules),
            "X=6 Z=7 W=? A=2147483647 B=? C=? Y=5 Big=2000000000 Top=2147483647");
  // The implicit value after a member resolved in a sweep is reported once,
  // from the sweep; the overflow of W appears only after the first pass and
  // is not reported.
  EXPECT_EQ(enum_findings(run.diagnostics),
            std::vector<std::string>{
                "VBA1043:implicit value for Enum member 'B' exceeds the Long range after the "
                "preceding member value 2147483647"});
}

// Y belongs to a Private Enum of another module, so neither X = Y + 1 nor V = Module2.Y resolves,
// yet no Enum finding is expected.
TEST(EnumMemberValues, MembersOfPrivateEnumsElsewhereStayOpen) {
  Analysed run = analyze({
      SourceUnit{"Module1.bas", "Enum E1\nX = Y + 1\nV = Module2.Y\nEnd Enum\n"},
      SourceUnit{"Module2.bas", "Private Enum E2\nY = 5\nEnd Enum\n"},
  });
  EXPECT_EQ(values(run.modules), "X=? V=? Y=5");
  EXPECT_TRUE(enum_findings(run.diagnostics).empty());
}

// Only the .cls and .frm units are treated as class-like here: Global in any letter case is
// flagged there, while Public, a standard module or an extensionless unit passes. The expected
// findings show that x% and X$ share a key, and that the A conflict and the forward name B are
// both reported.
TEST(EnumDeclarations, GlobalEnumsInClassModulesAndConflictingNames) {
  struct Case {
    const char* unit;
    const char* text;
    std::vector<std::string> findings;
  };
  const std::string global = "VBA1050:Global Enum 'G' is not allowed in a class module";
  const std::vector<Case> cases = {
      {"C.cls", "Global Enum G\nA\nEnd Enum\n", {global}},
      {"C.cls", "GLOBAL Enum G\nEnd Enum\n", {global}},
      {"F.frm", "global Enum G\nA\nEnd Enum\n", {global}},
      {"C.cls", "Public Enum G\nA\nEnd Enum\n", {}},
      {"M.bas", "Global Enum G\nA\nEnd Enum\n", {}},
      {"M", "Global Enum G\nA\nEnd Enum\n", {}},
      {"M.bas", "Dim count\nConst COUNT& = 1\nEnum E\nCount\nEnd Enum\n",
       {"VBA1044:Enum member 'Count' conflicts with module declaration 'count'"}},
      {"M.bas", "Enum E\nx%\nEnd Enum\nPublic X$\n",
       {"VBA1044:Enum member 'x%' conflicts with module declaration 'X$'"}},
      {"M.bas",
       "Sub Count()\nEnd Sub\nType Count\nn As Long\nEnd Type\nEnum Count\nCount\nEnd Enum\n"
       "Enum F\nCount\nEnd Enum\n",
       {}},
      {"M.bas", "Dim A\nEnum E\nA = B\nB\nEnd Enum\n",
       {"VBA1044:Enum member 'A' conflicts with module declaration 'A'",
        "VBA1045:Enum member 'A' initializer references itself or an Enum member that is not yet "
        "declared 'B'"}},
  };
  for (const Case& c : cases) {
    Analysed run = analyze({SourceUnit{c.unit, c.text}});
    EXPECT_EQ(enum_findings(run.diagnostics), c.findings) << c.unit << ": " << c.text;
  }
}

// The expected order puts the value findings first: VBA1046 from C.cls, then VBA1043 for V, whose
// predecessor W is resolved in the first pass. The declaration findings VBA1050 and VBA1045
// follow. Z = Q.W resolves in a sweep and has no implicit successor.
TEST(EnumDeclarations, FindingsFollowTheValuesInPhaseOrder) {
  Analysed run = analyze({
      SourceUnit{"C.cls", "Global Enum G\nA = 3000000000\nEnd Enum\n"},
      SourceUnit{"M.bas", "Enum E\nX = Y\nY\nZ = Q.W\nEnd Enum\n"},
      SourceUnit{"Q.bas", "Public Enum H\nW = 2147483647\nV\nEnd Enum\n"},
  });
  EXPECT_EQ(values(run.modules), "A=? X=? Y=? Z=2147483647 W=2147483647 V=?");
  EXPECT_EQ(enum_findings(run.diagnostics),
            (std::vector<std::string>{
                "VBA1046:integral value 3000000000 for Enum member 'A' is outside the Long range",
                "VBA1043:implicit value for Enum member 'V' exceeds the Long range after the "
                "preceding member value 2147483647",
                "VBA1050:Global Enum 'G' is not allowed in a class module",
                "VBA1045:Enum member 'X' initializer references itself or an Enum member that is "
                "not yet declared 'Y'",
            }));
}

}  // namespace

// The Enums of real projects, which Office compiles: no Enum finding is
// reported. Members stay open only where the project leaves the value to
// something outside it (VBA's own constants such as vbTextCompare) or where
// a constant is declared twice because the conditional compilation that
// picks one is undecided. Skipped when the corpus is absent.
TEST(EnumCorpus, RealProjectsGiveNoEnumFindings) {
  // These counters span every analysed project and feed the printed summary and the final ratio.
  size_t projects = 0;
  size_t members = 0;
  size_t computed = 0;
  for (const auto& path : test_corpus::corpus_files()) {
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(path));
    // Projects that fail to extract or analyse are skipped and not counted.
    if (!project.ok()) continue;
    auto analysis =
        analyze_extracted_project(project.value(), default_analysis_options(HostProfile::Excel));
    if (!analysis.ok()) continue;
    ++projects;
    for (const Module& module : analysis.value().modules) {
      for (const Declaration& d : module.declarations) {
        if (d.kind != DeclarationKind::kEnumMember) continue;
        ++members;
        if (d.enum_value) ++computed;
      }
    }
    // Any Enum finding fails the test and names the file it came from.
    for (const std::string& finding : enum_findings(analysis.value().diagnostics)) {
      ADD_FAILURE() << path.filename() << ": " << finding;
    }
  }
  // The test is skipped rather than passed when no project was analysed.
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::printf("corpus: %zu of %zu Enum members computed in %zu projects\n", computed, members,
              projects);
  // More than nine tenths must be computed. With 1000 members the bound is 900, so at least 901
  // are needed, and the integer division rounds the bound down.
  EXPECT_GT(computed, members * 9 / 10);
}
