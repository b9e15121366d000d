// P-code and stomping detection on real Office files: listings must agree
// with the source lines they were compiled from, benign projects saved by
// Office must grade clean or low, and variants of them tampered with by the
// test helper must not. Skipped when the shared corpus is absent.

#include "pcode/stomping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/identifier.h"
#include "container/extract.h"
#include "container/opc.h"
#include "container/zip.h"
#include "testing/test_corpus.h"
#include "testing/test_pcode_writer.h"

namespace {

using test_corpus::corpus_files;
using test_corpus::extract_corpus_project;
using test_corpus::vba_project_entry;

const std::filesystem::path kCorpus = test_corpus::corpus_dir();

// The projects of the corpus locked by a password (and, most of them, hidden):
// the only ones that get the project finding. Office writes CMG, DPB and GC
// into every project it saves; the others' values say no password, visible.
constexpr std::string_view kLockedProjects[] = {
    "1dc089b4b6c4-31749.xls",
    "412550132969-xlwings.xlam",
    "74f192e35225-47034.xls",
    "7e7121abc054-mv-calculator-final-2-20-2013.xlsm",
};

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
  std::vector<std::string> locked;
  for (const std::filesystem::path& path : corpus_files()) {
    const std::string file = path.filename().string();
    SCOPED_TRACE(file);
    auto project = extract_corpus_project(test_corpus::read_file_bytes(path));
    ASSERT_TRUE(project.ok()) << project.error();
    ++projects;

    // Every cache disassembles, completely, with one plausible line map.
    size_t caches = 0;
    for (const ExtractedModule& module : project.value().modules) {
      caches += module.performance_cache.empty() ? 0 : 1;
    }
    const std::vector<ModuleDisassembly> list = disassemble_module_caches(project.value());
    EXPECT_EQ(list.size(), caches);
    for (const ModuleDisassembly& d : list) {
      EXPECT_FALSE(d.truncated) << d.module_name;
      modules_with_lines += d.lines.empty() ? 0 : 1;
    }

    const StompingReport report = detect_stomping(project.value(), list);
    ASSERT_EQ(report.modules.size(), project.value().modules.size());
    if (!report.project_findings.empty()) locked.push_back(file);
    for (const ModuleStompingReport& r : report.modules) {
      ++grades[r.severity];
      if (r.severity > StompingSeverity::Low) ADD_FAILURE() << describe(r);
    }
  }
  EXPECT_GT(projects, 100u);
  EXPECT_GT(modules_with_lines, 700u);
  EXPECT_GT(grades[StompingSeverity::Clean], 1000u);
  std::sort(locked.begin(), locked.end());
  EXPECT_EQ(locked, std::vector<std::string>(std::begin(kLockedProjects), std::end(kLockedProjects)));
}

// The source lines that a line map has records for: physical lines, joined
// where one ends in a line continuation, without the Attribute lines.
std::vector<std::string> line_map_source_lines(std::string_view source) {
  std::vector<std::string> lines;
  bool continued = false;
  size_t start = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (continued) {
      lines.back().append("\n").append(line);
    } else if (!starts_with_ascii_ci(line, "Attribute ")) {
      lines.emplace_back(line);
    }
    std::string_view trimmed = line.substr(0, line.find_last_not_of(" \t") + 1);
    continued = trimmed.size() >= 2 && trimmed.back() == '_' &&
                (trimmed[trimmed.size() - 2] == ' ' || trimmed[trimmed.size() - 2] == '\t');
    start = end + 1;
  }
  return lines;
}

// A line lower-cased, with every run of white space as one space.
std::string folded(std::string_view line) {
  std::string out;
  for (char c : ascii_lowercase(line)) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  return out;
}

bool contains_word(std::string_view folded_line, std::string_view lower_word) {
  auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t at = folded_line.find(lower_word); at != std::string_view::npos;
       at = folded_line.find(lower_word, at + 1)) {
    const size_t end = at + lower_word.size();
    if ((at == 0 || !is_name_char(folded_line[at - 1])) &&
        (end == folded_line.size() || !is_name_char(folded_line[end]))) {
      return true;
    }
  }
  return false;
}

// Every line map has a record per source line, and every special value and
// On Error action in the listings is the one its source line states: x =
// False, True, Null or Empty; On Error Resume Next, GoTo 0 or GoTo a label.
TEST(StompingCorpus, ListingsAgreeWithTheirSourceLines) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "corpus not present";
  std::map<std::string, size_t> checked;
  for (const std::filesystem::path& path : corpus_files()) {
    SCOPED_TRACE(path.filename().string());
    auto project = extract_corpus_project(test_corpus::read_file_bytes(path));
    ASSERT_TRUE(project.ok()) << project.error();
    const std::vector<ModuleDisassembly> list = disassemble_module_caches(project.value());
    for (const ModuleDisassembly& d : list) {
      const ExtractedModule* module = test_pcode::find_module(project.value(), d.module_name);
      if (module == nullptr || !module->source || d.lines.empty()) continue;
      const std::vector<std::string> lines = line_map_source_lines(*module->source);
      ASSERT_EQ(d.lines.size(), lines.size()) << d.module_name;
      for (const PcodeLine& line : d.lines) {
        const std::string source = folded(lines[line.source_line]);
        for (const PcodeInstruction& ins : line.instructions) {
          if (ins.mnemonic == "LitVarSpecial") {
            const auto& name = std::get<PcodeSpecialVariant>(ins.operands.at(0)).text;
            EXPECT_TRUE(contains_word(source, ascii_lowercase(name)))
                << d.module_name << ": " << ins.formatted << " | " << source;
            ++checked[std::string(name)];
          } else if (ins.mnemonic == "OnError") {
            const std::string name = ins.target_name.value_or("");
            std::string statement = "on error goto";
            if (name == "Resume Next") {
              statement = "on error resume next";
            } else if (name == "0 (Resume 0)") {
              statement += " 0";
            } else if (!project.value().identifiers.empty()) {
              // A label is named only through the project's identifier table.
              statement += " " + ascii_lowercase(name);
            }
            EXPECT_TRUE(contains_word(source, statement))
                << d.module_name << ": " << ins.formatted << " | " << source;
            ++checked[name == "Resume Next" || name == "0 (Resume 0)" ? name : "label"];
          }
        }
      }
    }
  }
  // Each form is met often enough for the comparison to mean something.
  for (std::string_view form : {"False", "True", "Null", "Empty", "Resume Next", "0 (Resume 0)",
                                "label"}) {
    EXPECT_GT(checked[std::string(form)], 20u) << form;
  }
}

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

StompingReport inspect(const std::vector<uint8_t>& file) {
  auto project = extract_vba_project_from_cfb(file, ContainerLimits{});
  EXPECT_TRUE(project.ok()) << project.error();
  if (!project.ok()) return {};
  return detect_stomping(project.value());
}

// With the module's source replaced by `source` and its p-code kept, the
// module is graded purged.
void expect_purged_with_source(const std::vector<uint8_t>& file, std::string_view module,
                               std::string_view source) {
  auto emptied = test_pcode::stomp_module_source(file, module, source);
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  const auto e = module_report(inspect(emptied.value()), module);
  ASSERT_TRUE(e);
  EXPECT_TRUE(has_kind(*e, FindingKind::SourcePurged));
  EXPECT_EQ(e->severity, StompingSeverity::Critical);
  EXPECT_TRUE(e->is_stomped);
}

TEST(StompingCorpus, TamperedVariantsOfARealDocument) {
  const auto path = kCorpus / "apache+poi" / "39e9608c711d-SimpleMacro.doc";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present";
  const std::vector<uint8_t> original = test_corpus::read_file_bytes(path);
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
  EXPECT_EQ(s->findings.at(0).description,
            "Procedure 'TestMacro' is compiled into P-code but does not exist in the readable "
            "VBA source.");
  EXPECT_TRUE(has_kind(*s, FindingKind::ProcedureMissingInPcode));
  EXPECT_TRUE(has_kind(*s, FindingKind::SuspiciousLiteralInPcode));
  EXPECT_GE(s->severity, StompingSeverity::High);
  EXPECT_TRUE(s->is_stomped);

  // Same p-code, a source without code: the source was stomped out.
  expect_purged_with_source(original, "Module1",
                            "Attribute VB_Name = \"Module1\"\r\n' nothing to see here\r\n");

  auto hidden = test_pcode::hide_module(original, "Module1");
  ASSERT_TRUE(hidden.ok()) << hidden.error();
  const auto h = module_report(inspect(hidden.value()), "Module1");
  ASSERT_TRUE(h);
  ASSERT_FALSE(h->findings.empty());
  EXPECT_EQ(h->findings.back().kind, FindingKind::HiddenGuiModule);
  EXPECT_GE(h->severity, StompingSeverity::High);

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
  const std::vector<uint8_t> original = vba_project_entry(test_corpus::read_file_bytes(path));
  auto project = extract_vba_project_from_cfb(original, ContainerLimits{});
  ASSERT_TRUE(project.ok()) << project.error();
  std::string target;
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
  EXPECT_EQ(s->severity, StompingSeverity::Critical);
  EXPECT_TRUE(s->is_stomped);
}

// Benign files that once graded high or critical: the comment-only License
// module of an add-in, a Mac project whose identifier table VBA6 wrote, and a
// module whose cache holds a second plausible line map.
TEST(StompingCorpus, FormerFalseVerdictsGradeCleanOrLow) {
  struct Case {
    std::string_view file;
    std::string_view module;  // a module that must have its line map
    bool locked;              // the project has a password
  };
  const Case cases[] = {
      {"xlwings+xlwings/412550132969-xlwings.xlam", "License", true},
      {"xlwings+xlwings/4554812121fb-quickstart.xlsm", "xlwings", false},
      {"VBA-tools+VBA-Web/7a42bb0703bd-VBA-Web - Specs.xlsm", "WebHelpers", false},
  };
  for (const Case& c : cases) {
    const auto path = kCorpus / c.file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present";
    SCOPED_TRACE(c.file);
    auto project = extract_corpus_project(test_corpus::read_file_bytes(path));
    ASSERT_TRUE(project.ok()) << project.error();
    const std::vector<ModuleDisassembly> list = disassemble_module_caches(project.value());
    const StompingReport report = detect_stomping(project.value(), list);
    // A locked project's lock is its only finding.
    EXPECT_EQ(report.project_findings.size(), c.locked ? 1u : 0u);
    EXPECT_EQ(report.overall_severity, c.locked ? StompingSeverity::Medium : StompingSeverity::Clean);
    for (const ModuleStompingReport& r : report.modules) {
      EXPECT_LE(r.severity, StompingSeverity::Low) << describe(r);
    }
    const ExtractedModule* module = test_pcode::find_module(project.value(), c.module);
    ASSERT_NE(module, nullptr);
    const auto d = std::find_if(list.begin(), list.end(), [&](const ModuleDisassembly& m) {
      return m.module_name == c.module;
    });
    ASSERT_NE(d, list.end());
    EXPECT_EQ(d->lines.size(), line_map_source_lines(module->source.value_or("")).size());
  }
}

// Every name in the Mac project's listings stands in the source line it was
// compiled from (#If Mac Then lists as Ld Mac), apart from the words of On
// Error GoTo 0.
TEST(StompingCorpus, MacProjectNamesMatchTheirSourceLines) {
  const auto path = kCorpus / "xlwings+xlwings" / "4554812121fb-quickstart.xlsm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present";
  auto project = extract_corpus_project(test_corpus::read_file_bytes(path));
  ASSERT_TRUE(project.ok()) << project.error();
  size_t names = 0;
  for (const ModuleDisassembly& d : disassemble_module_caches(project.value())) {
    const ExtractedModule* module = test_pcode::find_module(project.value(), d.module_name);
    ASSERT_NE(module, nullptr);
    const std::vector<std::string> lines = line_map_source_lines(module->source.value_or(""));
    ASSERT_EQ(d.lines.size(), lines.size()) << d.module_name;
    for (const PcodeLine& line : d.lines) {
      const std::string source = folded(lines[line.source_line]);
      for (const PcodeInstruction& ins : line.instructions) {
        for (const PcodeOperand& operand : ins.operands) {
          const auto* name = std::get_if<PcodeNameRef>(&operand);
          if (name == nullptr || name->text == "0 (Resume 0)") continue;
          ++names;
          EXPECT_TRUE(contains_word(source, ascii_lowercase(name->text)))
              << d.module_name << ": " << ins.formatted << " | " << source;
        }
      }
    }
  }
  EXPECT_GT(names, 500u);
}

// The add-in's License module is 29 comment lines; with its comments taken
// out of the source, the same cache shows what the source lost.
TEST(StompingCorpus, CommentOnlyModuleAgainstItsEmptiedSource) {
  const auto path = kCorpus / "xlwings+xlwings" / "412550132969-xlwings.xlam";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file not present";
  const std::vector<uint8_t> original = vba_project_entry(test_corpus::read_file_bytes(path));
  const auto benign = module_report(inspect(original), "License");
  ASSERT_TRUE(benign);
  EXPECT_EQ(benign->severity, StompingSeverity::Clean);
  EXPECT_GT(benign->pcode_lines, 20u);

  expect_purged_with_source(original, "License", "Attribute VB_Name = \"License\"\r\n");
}

}  // namespace
