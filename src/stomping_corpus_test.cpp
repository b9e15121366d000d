// Stomping detection on real Office files: benign projects saved by Office
// must grade clean or low, and variants of them tampered with by the test
// helper must not. Skipped when the shared corpus is absent.

#include "stomping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extract.h"
#include "identifier.h"
#include "opc.h"
#include "test_corpus.h"
#include "test_pcode_writer.h"
#include "zip.h"

namespace {

using test_corpus::corpus_files;
using test_corpus::extract_corpus_project;
using test_corpus::vba_project_entry;

// Evaluated once when the tests start. Each test checks whether this directory or a file in it
// exists and skips instead of failing.
const std::filesystem::path kCorpus = test_corpus::corpus_dir();

// Benign modules that grade above low, each for a reason in the file itself.
struct AllowedModule {
  // Matched against the bare file name, path.filename(), with no directory part.
  std::string_view file;
  std::string_view module;
  std::string_view reason;
};

// The reason texts are never read by the checks; allowed() matches only the file and module.
constexpr std::string_view kNoConverter =
    "the project's code page 10081 (Mac Turkish) has no converter in iconv, so the source "
    "cannot be decoded and the compiled code stands without readable source";
constexpr std::string_view kManifestBytes =
    "the dir stream names the module M\\x97dulo (Mac Roman) and the PROJECT stream "
    "M\\xE3dulo, so the module's manifest line names another module and it looks hidden";

// The benign test counts the modules it excused and expects that count to equal the number of
// entries here. An entry whose module now grades clean or low makes the test fail until the entry
// is removed.
constexpr AllowedModule kAllowed[] = {
    {"700e0f3ade60-gitlab.xlsm", "Module1", kNoConverter},
    {"03350dd3d52c-62624.bin", "M\u00F3dulo1", kManifestBytes},
    {"03350dd3d52c-62624.bin", "M\u00F3dulo2", kManifestBytes},
    {"03350dd3d52c-62624.bin", "M\u00F3dulo3", kManifestBytes},
};

// Linear search by exact file and module name; nullptr means the module is not excused.
const AllowedModule* allowed(std::string_view file, std::string_view module) {
  for (const AllowedModule& entry : kAllowed) {
    if (entry.file == file && entry.module == module) return &entry;
  }
  return nullptr;
}

// Builds the failure message: one line with the module's name, severity text and confidence, then
// each finding's description on its own indented line.
std::string describe(const ModuleStompingReport& r) {
  std::ostringstream out;
  out << r.module_name << ": " << stomping_severity_text(r.severity) << ", confidence "
      << int(r.confidence_score);
  for (const StompingFinding& f : r.findings) out << "\n    " << f.description;
  return out.str();
}

TEST(StompingCorpus, BenignProjectsGradeCleanOrLow) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "corpus not present";
  size_t projects = 0;
  size_t modules_with_lines = 0;
  std::map<StompingSeverity, size_t> grades;
  std::vector<std::string> allowed_seen;
  for (const std::filesystem::path& path : corpus_files()) {
    const std::string file = path.filename().string();
    SCOPED_TRACE(file);
    auto project = extract_corpus_project(test_corpus::read_file_bytes(path));
    // An ASSERT inside the loop ends the whole test at the first file that fails to extract.
    ASSERT_TRUE(project.ok()) << project.error();
    ++projects;

    // Every cache disassembles, completely, with one plausible line map.
    size_t caches = 0;
    // Counts the modules with a non-empty performance cache; the disassembly list must hold
    // exactly one entry per such module.
    for (const ExtractedModule& module : project.value().modules) {
      caches += module.performance_cache.empty() ? 0 : 1;
    }
    const std::vector<ModuleDisassembly> list = disassemble_module_caches(project.value());
    EXPECT_EQ(list.size(), caches);
    for (const ModuleDisassembly& d : list) {
      // No disassembly may be truncated. A disassembly may still have no lines, and only modules
      // with lines count toward the floor checked below.
      EXPECT_FALSE(d.truncated) << d.module_name;
      modules_with_lines += d.lines.empty() ? 0 : 1;
    }

    // Passes in the disassemblies just checked; inspect below calls the one-argument form.
    const StompingReport report = detect_stomping(project.value(), list);
    ASSERT_EQ(report.modules.size(), project.value().modules.size());
    // Office writes CMG, DPB and GC into every PROJECT stream.
    EXPECT_EQ(report.project_findings.size(), 1u);
    for (const ModuleStompingReport& r : report.modules) {
      ++grades[r.severity];
      // Clean and Low both pass. This comparison takes every severity ordered above Low to be a
      // concern.
      if (r.severity <= StompingSeverity::Low) continue;
      if (allowed(file, r.module_name) != nullptr) {
        allowed_seen.push_back(file + "/" + r.module_name);
        continue;
      }
      ADD_FAILURE() << describe(r);
    }
  }
  // These floors on the corpus size keep the test from passing on a nearly empty directory.
  EXPECT_GT(projects, 100u);
  EXPECT_GT(modules_with_lines, 700u);
  EXPECT_GT(grades[StompingSeverity::Clean], 1000u);
  // Every allowance names a module of the corpus that still needs it.
  EXPECT_EQ(allowed_seen.size(), std::size(kAllowed));
}

// Returns a copy of the first module report with that name, or nullopt; callers ASSERT on the
// result before using it.
std::optional<ModuleStompingReport> module_report(const StompingReport& report,
                                                  std::string_view name) {
  for (const ModuleStompingReport& m : report.modules) {
    if (m.module_name == name) return m;
  }
  return std::nullopt;
}

bool has_kind(const ModuleStompingReport& r, FindingKind kind) {
  return std::any_of(r.findings.begin(), r.findings.end(),
                     [kind](const StompingFinding& f) { return f.kind == kind; });
}

// If extraction fails, records a non-fatal failure and returns an empty report. module_report then
// finds nothing, and the caller's ASSERT stops the test.
StompingReport inspect(const std::vector<uint8_t>& file) {
  auto project = extract_vba_project_from_cfb(file, ContainerLimits{});
  EXPECT_TRUE(project.ok()) << project.error();
  if (!project.ok()) return {};
  return detect_stomping(project.value());
}

TEST(StompingCorpus, TamperedVariantsOfARealDocument) {
  const auto path = kCorpus / "apache+poi" / "39e9608c711d-SimpleMacro.doc";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present";
  const std::vector<uint8_t> original = test_corpus::read_file_bytes(path);
  // The unaltered file is the baseline: it grades Clean with one p-code procedure, so the findings
  // below come from the tampering.
  const auto benign = module_report(inspect(original), "Module1");
  ASSERT_TRUE(benign);
  EXPECT_EQ(benign->severity, StompingSeverity::Clean);
  EXPECT_EQ(benign->pcode_procedures, 1u);

  // Same p-code, other code in the source: the p-code's procedure and
  // literal are nowhere in it, and its own procedure is not compiled.
  auto stomped = test_pcode::stomp_module_source(
      original, "Module1",
      "Attribute VB_Name = \"Module1\"\r\nSub Innocent()\r\n    x = 1\r\nEnd Sub\r\n");
  ASSERT_TRUE(stomped.ok()) << stomped.error();
  const auto s = module_report(inspect(stomped.value()), "Module1");
  ASSERT_TRUE(s);
  // at(0) requires the missing-procedure finding to come first, so the order of findings matters
  // here.
  EXPECT_EQ(s->findings.at(0).description,
            "Procedure 'TestMacro' is compiled into P-code but does not exist in the readable "
            "VBA source.");
  EXPECT_TRUE(has_kind(*s, FindingKind::ProcedureMissingInPcode));
  EXPECT_TRUE(has_kind(*s, FindingKind::SuspiciousLiteralInPcode));
  EXPECT_GE(s->severity, StompingSeverity::High);
  EXPECT_TRUE(s->is_stomped);

  // Same p-code, a source without code: the source was stomped out.
  auto emptied = test_pcode::stomp_module_source(
      original, "Module1", "Attribute VB_Name = \"Module1\"\r\n' nothing to see here\r\n");
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  const auto e = module_report(inspect(emptied.value()), "Module1");
  ASSERT_TRUE(e);
  EXPECT_TRUE(has_kind(*e, FindingKind::SourcePurged));
  EXPECT_EQ(e->severity, StompingSeverity::Critical);
  EXPECT_TRUE(e->is_stomped);

  // Here the hiding finding is expected last in the list, and a severity of High or above is
  // enough.
  auto hidden = test_pcode::hide_module(original, "Module1");
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  const auto h = module_report(inspect(hidden.value()), "Module1");
  ASSERT_TRUE(h);
  ASSERT_FALSE(h->findings.empty());
  EXPECT_EQ(h->findings.back().kind, FindingKind::HiddenGuiModule);
  EXPECT_GE(h->severity, StompingSeverity::High);

  // Only the kind of finding is checked for a zeroed cache, not the severity.
  auto purged = test_pcode::zero_module_cache(original, "Module1");
  ASSERT_TRUE(purged.ok()) << purged.error();
  const auto p = module_report(inspect(purged.value()), "Module1");
  ASSERT_TRUE(p);
  EXPECT_TRUE(has_kind(*p, FindingKind::PerformanceCachePurged));
}

// Same p-code, other code in the source: the p-code's web address is nowhere
// in the new source.
TEST(StompingCorpus, StompedWorkbookModuleKeepsItsAddressInPcode) {
  const auto path = kCorpus / "VBA-tools+VBA-Web" / "01ad349dd6a9-VBA-Web - Blank.xlsm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present";
  // Only the workbook's VBA project entry is kept, and both extraction and tampering work on those
  // bytes.
  const std::vector<uint8_t> original = vba_project_entry(test_corpus::read_file_bytes(path));
  auto project = extract_vba_project_from_cfb(original, ContainerLimits{});
  ASSERT_TRUE(project.ok()) << project.error();
  std::string target;
  // Picks the first module, in disassembly order, whose p-code holds a literal with an http or
  // https address. The break ends the outer loop once a module is found.
  for (const ModuleDisassembly& d : disassemble_module_caches(project.value())) {
    for (const std::string& literal : d.string_literals) {
      if (literal.find("http://") != std::string::npos ||
          literal.find("https://") != std::string::npos) {
        target = d.module_name;
      }
    }
    if (!target.empty()) break;
  }
  ASSERT_FALSE(target.empty());
  // The untouched module must grade Low or below before it is tampered with.
  const auto benign = module_report(detect_stomping(project.value()), target);
  ASSERT_TRUE(benign);
  EXPECT_LE(benign->severity, StompingSeverity::Low);

  auto stomped = test_pcode::stomp_module_source(
      original, target,
      "Attribute VB_Name = \"" + target + "\"\r\nPublic Function Version()\r\n"
      "    Version = \"4.0\"\r\nEnd Function\r\n");
  ASSERT_TRUE(stomped.ok()) << stomped.error();
  const auto s = module_report(inspect(stomped.value()), target);
  ASSERT_TRUE(s);
  EXPECT_TRUE(has_kind(*s, FindingKind::SuspiciousLiteralInPcode));
  EXPECT_TRUE(has_kind(*s, FindingKind::ProcedureHiddenInPcode));
  // This case must reach Critical, while the document variant above needed only High or above.
  EXPECT_EQ(s->severity, StompingSeverity::Critical);
  EXPECT_TRUE(s->is_stomped);
}

}  // namespace
