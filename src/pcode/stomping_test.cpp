/*
 * Tests detect_stomping, which sets a module's readable VBA source against its compiled p-code and
 * reports findings, a confidence score and a severity grade. Most tests build p-code lines with
 * the PcodeWriter helpers in OneModule, wrap them in a cache with build_cafe_cache and pair that
 * cache with source text in an ExtractedProject. They then compare the ordered finding kinds, the
 * exact descriptions, the scores and the grades. Source parsing alone is checked through
 * collect_stomping_source_facts and grading through grade_stomping_score. Some tests hand
 * detect_stomping their own ModuleDisassembly list, so they control exactly what the listing
 * holds. The last section builds whole compound files and runs extraction before detection.
 */
#include "pcode/stomping.h"

#include <gtest/gtest.h>

#include <random>

#include "base/identifier.h"
#include "container/extract.h"
#include "testing/test_pcode_writer.h"

namespace {

using test_pcode::build_cafe_cache;
using test_pcode::CacheLine;
using test_pcode::code_lines;
using test_pcode::DeclarationTable;
using test_pcode::PcodeWriter;

// Shared by every helper below; run passes its is_64bit to build_cafe_cache, so the cache layout
// matches the writer that encoded the lines.
const PcodeWriter kWriter{7, false};  // profile of a project without version tag

// Copies the cache text byte for byte and records its size as cache_length. An empty cache string
// gives a module with no compiled cache, which the purging cases rely on.
ExtractedModule make_module(std::string name, std::optional<std::string> source,
                            const std::string& cache) {
  ExtractedModule module;
  module.name = std::move(name);
  module.source = std::move(source);
  module.performance_cache.assign(cache.begin(), cache.end());
  module.cache_length = cache.size();
  return module;
}

// A project of one module whose p-code is given as lines of code.
struct OneModule {
  // Holds the identifier table that id() fills. run clears and refills the module list on each
  // call, so one instance can be run again after its project is changed.
  ExtractedProject project;
  std::vector<std::string> lines;
  DeclarationTable table;

  // Interns names by linear search, so repeated names share one index and declare and call agree
  // on it. Example: id("Main") gives 0 on every call, and a later id("X") gives 1.
  size_t id(const std::string& name) {
    auto& ids = project.identifiers;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i] == name) return i;
    }
    ids.push_back(name);
    return ids.size() - 1;
  }
  // Each entry becomes one p-code line; an empty string is a line with no instructions.
  void line(std::string code) { lines.push_back(std::move(code)); }
  // func_defn also records the declaration in table, and run passes table to build_cafe_cache
  // along with the lines.
  void declare(const std::string& name) {
    std::string code;
    kWriter.func_defn(code, table, id(name));
    line(code);
  }
  void call(const std::string& name) {
    std::string code;
    kWriter.call(code, id(name), 1);
    line(code);
  }
  void literal(const std::string& text) {
    std::string code;
    kWriter.lit_str(code, text);
    line(code);
  }
  // Rebuilds the single module from the current lines on every call. at(0) throws rather than
  // reading past the end if the report holds no module.
  ModuleStompingReport run(std::optional<std::string> source, std::string name = "Module1") {
    project.modules.clear();
    project.modules.push_back(
        make_module(std::move(name), std::move(source),
                    build_cafe_cache(code_lines(lines), table, kWriter.is_64bit)));
    const StompingReport report = detect_stomping(project);
    EXPECT_EQ(report.modules.size(), 1u);
    return report.modules.at(0);
  }
};

// Keeps the findings' order, so tests compare ordered vectors of kinds.
std::vector<FindingKind> kinds(const ModuleStompingReport& r) {
  std::vector<FindingKind> out;
  for (const StompingFinding& f : r.findings) out.push_back(f.kind);
  return out;
}

// Five CRLF lines give raw_line_count 5. Only "Sub A()" counts as code, so the attribute and blank
// lines count as neither code nor comment, while the apostrophe and Rem lines give 2 comments.
TEST(StompingSourceFacts, LinesAndDeclarations) {
  const StompingSourceFacts five = collect_stomping_source_facts(
      "Attribute VB_Name = \"Module1\"\r\n\r\n' only a comment\r\nRem note\r\nSub A()\r\n");
  EXPECT_EQ(five.raw_line_count, 5u);
  EXPECT_EQ(five.code_line_count, 1u);
  EXPECT_EQ(five.comment_line_count, 2u);
  EXPECT_EQ(five.source_procedures, std::vector<std::string>{"A"});

  struct Case {
    std::string line;
    std::vector<std::string> declared;
  };
  const Case cases[] = {
      {"Sub A ' comment", {"A"}},
      {"x = 1 ' Sub B()", {}},
      {"MsgBox \"it's\": Sub C()", {}},
      {"Public Sub Main()", {"MAIN"}},
      {"Private Static Function Calc_1(x)", {"CALC_1"}},
      {"Public Property Get Value() As Long", {"VALUE"}},
      {"Friend Property Let Value(v)", {"VALUE"}},
      {"End Sub", {}},
      {"Declare Function GetTickCount Lib \"kernel32\" () As Long", {}},
      {"Call Sub_A", {}},
      {"Sub A(): Function B()", {"A"}},
      {"Sub Pr\u00FCfung()", {"PR\u00FCFUNG"}},
      {"Function N\u00E4me-x()", {"N\u00E4ME"}},
      {"\u3000Sub \u3000Wide()", {"WIDE"}},
      {"Sub  ()", {}},
      {"Rem Sub Hidden()", {}},
      {"REM", {}},
      {"Remark = 1: Sub D()", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_stomping_source_facts(c.line).source_procedures, c.declared) << c.line;
  }

  // A final line break does not open another line, but a lone "\n" is one line. A bare "\r" also
  // ends a line, so "a\r\nb\rc" gives 3.
  const std::pair<std::string, uint64_t> counts[] = {
      {"", 0}, {"a", 1}, {"a\nb\n", 2}, {"a\n\nb", 3}, {"a\r\nb\rc", 3}, {"\n", 1},
  };
  for (const auto& [text, expected] : counts) {
    EXPECT_EQ(collect_stomping_source_facts(text).raw_line_count, expected)
        << testing::PrintToString(text);
  }
  EXPECT_EQ(collect_stomping_source_facts(std::nullopt).raw_line_count, 0u);
}

TEST(StompingGrades, ScoreBoundaries) {
  // Grade bands: 0 is clean, 1–24 low, 25–49 medium, 50–79 high and 80 and up critical; each pair
  // sits on one side of a band edge.
  const std::pair<uint8_t, StompingSeverity> cases[] = {
      {0, StompingSeverity::Clean},     {1, StompingSeverity::Low},
      {24, StompingSeverity::Low},      {25, StompingSeverity::Medium},
      {49, StompingSeverity::Medium},   {50, StompingSeverity::High},
      {79, StompingSeverity::High},     {80, StompingSeverity::Critical},
      {255, StompingSeverity::Critical},
  };
  for (const auto& [score, grade] : cases) {
    EXPECT_EQ(grade_stomping_score(score), grade) << int(score);
  }
  EXPECT_EQ(stomping_severity_text(StompingSeverity::Medium), "medium");
  EXPECT_EQ(finding_kind_text(FindingKind::SourceCorruptedWithValidPcode),
            "source_corrupted_with_valid_pcode");
  EXPECT_EQ(finding_rule_id(FindingKind::SourceCorruptedWithValidPcode), "VBA-STOMP-010");
  EXPECT_EQ(finding_rule_id(FindingKind::ProjectLockedOrUnviewable), "VBA-STOMP-009");
}

// The literal and the call both appear in the source, so nothing is reported. pcode_lines is 4
// because the empty line counts, and source_lines is 5 raw lines.
TEST(Stomping, MatchingSourceAndPcodeIsClean) {
  OneModule m;
  m.declare("Main");
  m.literal("Hello, world");
  m.call("CreateObject");
  m.line(std::string());
  const auto r = m.run(
      "Attribute VB_Name = \"Module1\"\nSub Main()\n  Set o = CreateObject(\"x\")\n"
      "  MsgBox \"Hello, world\"\nEnd Sub\n");
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.severity, StompingSeverity::Clean);
  EXPECT_EQ(r.source_lines, 5u);
  EXPECT_EQ(r.pcode_lines, 4u);
  EXPECT_EQ(r.source_procedures, 1u);
  EXPECT_EQ(r.pcode_procedures, 1u);
}

// The protection flag alone yields one project finding, and it sets the overall grade to medium
// without marking stomping. A module with no source and an empty cache adds no module finding.
TEST(Stomping, ProtectionOnlyGivesTheProjectFinding) {
  ExtractedProject project;
  project.dpb = "0E0CD1";
  project.locked_or_unviewable = true;
  project.modules.push_back(make_module("Module1", "Sub A()\nEnd Sub\n", ""));
  project.modules.back().source = std::nullopt;
  const StompingReport report = detect_stomping(project);
  EXPECT_EQ(report.overall_severity, StompingSeverity::Medium);
  EXPECT_FALSE(report.has_stomping);
  ASSERT_EQ(report.project_findings.size(), 1u);
  EXPECT_EQ(report.project_findings[0].description,
            "VBA project contains protection/lock attributes (CMG/DPB/GC); project may appear "
            "locked or unviewable in VBA IDE");
  ASSERT_EQ(report.modules.size(), 1u);
  EXPECT_TRUE(report.modules[0].findings.empty());
}

TEST(Stomping, HiddenModuleRule) {
  struct Case {
    std::string name;
    std::string source;
    StompingSeverity severity;
  };
  // Each case scores 80. The grade rises from high to critical when the module's name, or a name
  // found in its text, is an auto-run name.
  const Case cases[] = {
      {"Module2", "x = 1\n", StompingSeverity::High},
      {"AutoOpen", "", StompingSeverity::Critical},
      // Declared behind other words, the name still counts for this rule.
      {"Module2", "x = 1: Sub Document_Open()\nEnd Sub\n", StompingSeverity::Critical},
      // Nor is the line cut at an apostrophe.
      {"Module2", "  ' private sub workbook_open\n", StompingSeverity::Critical},
  };
  for (const Case& c : cases) {
    ExtractedProject project;
    // The mixed case shows that names are compared without regard to case: "MODULE2" matches
    // "Module2".
    project.hidden_module_names = {"MODULE2", "autoopen"};
    project.modules.push_back(make_module(c.name, c.source, ""));
    const StompingReport report = detect_stomping(project);
    const ModuleStompingReport& r = report.modules.at(0);
    SCOPED_TRACE(c.name + ": " + c.source);
    ASSERT_EQ(kinds(r), std::vector<FindingKind>{FindingKind::HiddenGuiModule});
    EXPECT_EQ(r.confidence_score, 80);
    EXPECT_EQ(r.severity, c.severity);
    EXPECT_TRUE(r.is_stomped);
    EXPECT_TRUE(report.has_stomping);
    EXPECT_EQ(r.findings[0].description,
              "Module '" + c.name +
                  "' is compiled in dir stream but omitted from PROJECT stream manifest; "
                  "invisible in Office VBA IDE (Evil Clippy GUI hiding)");
  }
}

TEST(Stomping, ScoresSaturateAndGrade) {
  struct Case {
    int plain_literals;
    int hidden_auto;
    uint8_t confidence;
    StompingSeverity severity;
    bool stomped;
  };
  // Each unmatched long literal adds 5, so 5 literals give 25 and 10 give 50. One hidden AutoOpen
  // alone scores 60 (see ProcedureComparison), so six of them would pass 100 and the score stops
  // at 100. is_stomped holds here only from 50.
  const Case cases[] = {
      {5, 0, 25, StompingSeverity::Medium, false},
      {10, 0, 50, StompingSeverity::High, true},
      {0, 6, 100, StompingSeverity::Critical, true},
  };
  const char* autos[] = {"AutoOpen", "AutoClose", "Document_Open", "Workbook_Open",
                         "AutoExec", "Auto_Open"};
  for (const Case& c : cases) {
    OneModule m;
    // Every literal is at least 15 characters long and absent from "x = 1", so each yields exactly
    // one finding.
    for (int i = 0; i < c.plain_literals; ++i) m.literal("literal text #" + std::to_string(i));
    for (int i = 0; i < c.hidden_auto; ++i) m.declare(autos[i]);
    const auto r = m.run("x = 1\n");
    EXPECT_EQ(r.findings.size(), static_cast<size_t>(c.plain_literals + c.hidden_auto));
    EXPECT_EQ(r.confidence_score, c.confidence);
    EXPECT_EQ(r.severity, c.severity);
    EXPECT_EQ(r.is_stomped, c.stomped);
  }
}

// Hidden auto-run procedure: critical finding, score 60. Other hidden procedure: score 40, grade
// high. Procedure in source only: medium. "SETUP" matches "Setup", so that procedure is not
// reported.
TEST(Stomping, ProcedureComparison) {
  {
    OneModule m;
    m.declare("AutoOpen");
    m.declare("Setup");
    const auto r = m.run("Sub SETUP()\nEnd Sub\n");
    ASSERT_EQ(kinds(r), std::vector<FindingKind>{FindingKind::ProcedureHiddenInPcode});
    EXPECT_EQ(r.findings[0].severity, StompingSeverity::Critical);
    EXPECT_EQ(r.findings[0].description,
              "Auto-executing procedure hook 'AutoOpen' is compiled into P-code but completely "
              "hidden from readable VBA source.");
    EXPECT_EQ(r.confidence_score, 60);
    EXPECT_EQ(r.severity, StompingSeverity::Critical);
  }
  {
    // A high finding with a medium score: the module is high, not stomped.
    OneModule m;
    m.declare("Payload");
    m.declare("Main");
    const auto r = m.run("Sub Main()\nEnd Sub\n");
    ASSERT_EQ(kinds(r), std::vector<FindingKind>{FindingKind::ProcedureHiddenInPcode});
    EXPECT_EQ(r.findings[0].description,
              "Procedure 'Payload' is compiled into P-code but does not exist in the readable "
              "VBA source.");
    EXPECT_EQ(r.confidence_score, 40);
    EXPECT_EQ(r.severity, StompingSeverity::High);
    EXPECT_FALSE(r.is_stomped);
  }
  {
    OneModule m;
    m.declare("Main");
    const auto r = m.run("Sub Main()\nEnd Sub\nFunction Extra()\nEnd Function\n");
    ASSERT_EQ(kinds(r), std::vector<FindingKind>{FindingKind::ProcedureMissingInPcode});
    // Source-only names are reported upper-cased, as collect_stomping_source_facts stores them.
    EXPECT_EQ(r.findings[0].description,
              "Procedure 'EXTRA' declared in source text is missing in the compiled P-code "
              "stream.");
    EXPECT_EQ(r.severity, StompingSeverity::Medium);
  }
}

// The p-code declares external procedures and events like procedures; the
// source's Declare and Event statements account for them, while a p-code
// procedure that the source gives by no statement is still hidden.
TEST(Stomping, DeclaredExternalsAndEventsAreNotHidden) {
  OneModule m;
  m.declare("Sleep");
  m.declare("GetTickCount");
  m.declare("Changed");
  m.declare("Main");
  m.declare("Payload");
  const auto r = m.run(
      "Private Declare PtrSafe Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n"
      "Public Declare Function GetTickCount Lib \"kernel32\" () As Long\n"
      "Public Event Changed(ByVal value As Long)\n"
      "Sub Main()\nEnd Sub\n");
  ASSERT_EQ(kinds(r), std::vector<FindingKind>{FindingKind::ProcedureHiddenInPcode});
  // The subject keeps the p-code's spelling.
  EXPECT_EQ(r.findings[0].subject, "Payload");
  // The statements declare no procedure of the source.
  const StompingSourceFacts facts = collect_stomping_source_facts(
      "Declare Sub Sleep Lib \"k\" ()\nPrivate Event Changed()\nDeclare Sub\n"
      "Static Declare Function X Lib \"k\" ()\nCall Declare_It\n");
  EXPECT_TRUE(facts.source_procedures.empty());
  // Declare and Event names go to external_declarations, upper-cased, even after Static. A bare
  // "Declare Sub" and "Call Declare_It" add nothing.
  EXPECT_EQ(facts.external_declarations,
            (std::vector<std::string>{"SLEEP", "CHANGED", "X"}));
}

TEST(Stomping, LiteralsAndCalls) {
  struct Case {
    std::vector<std::string> literals;
    std::vector<std::string> calls;
    std::string source;
    std::vector<std::string> descriptions;
  };
  // Matching ignores case, and doubled quotes in the source stand for one quote. An 11-character
  // literal is reported but a 10-character one is not, and an empty literal is skipped. A literal
  // containing "powershell" gets the suspicious wording. A CreateObject call is reported unless
  // the name appears somewhere in the source, even in a comment; "Helper" is never reported.
  const Case cases[] = {
      {{"Run PowerShell now"}, {}, "Sub A()\n", {"Suspicious literal \"Run PowerShell now\" is "
       "embedded in compiled P-code but entirely missing from VBA source text."}},
      {{"run powershell now"}, {}, "x = \"RUN POWERSHELL NOW\"", {}},
      {{"elevenbytes"}, {}, "x = 1\n", {"String literal \"elevenbytes\" in P-code is not found in "
       "source text."}},
      {{"ten bytes!"}, {}, "x = 1\n", {}},
      // The source doubles the quotation marks inside a literal.
      {{"say \"hello\" twice"}, {}, "MsgBox \"say \"\"hello\"\" twice\"\n", {}},
      {{"say \"hello\" twice"}, {}, "MsgBox \"say hello twice\"\n", {"String literal \"say "
       "\"hello\" twice\" in P-code is not found in source text."}},
      {{""}, {}, "x = 1\n", {}},
      {{}, {"CREATEOBJECT"}, "Sub A()\n", {"Potentially hazardous call to 'CREATEOBJECT' found "
       "in P-code is not visible in source text."}},
      {{}, {"CREATEOBJECT"}, "Sub A() ' createobject is mentioned here\n", {}},
      {{}, {"Helper"}, "Sub A()\n", {}},
  };
  for (const Case& c : cases) {
    OneModule m;
    for (const std::string& text : c.literals) m.literal(text);
    for (const std::string& name : c.calls) m.call(name);
    const auto r = m.run(c.source);
    std::vector<std::string> descriptions;
    for (const StompingFinding& f : r.findings) descriptions.push_back(f.description);
    EXPECT_EQ(descriptions, c.descriptions) << c.source;
  }
}

TEST(Stomping, LineCountDiscrepancy) {
  struct Case {
    size_t pcode_lines;
    size_t source_lines;
    bool expected;
  };
  // The cases bracket the limit: one p-code line fewer, or one source line more, and the finding
  // disappears.
  const Case cases[] = {{21, 5, true}, {20, 4, false}, {21, 6, false}};
  for (const Case& c : cases) {
    OneModule m;
    // These lines have no instructions, so the module is never taken as purged; only the line
    // counts differ.
    for (size_t i = 0; i < c.pcode_lines; ++i) m.line(std::string());
    std::string source;
    for (size_t i = 0; i < c.source_lines; ++i) source += "' line\n";
    const auto r = m.run(source);
    EXPECT_EQ(r.findings.size(), c.expected ? 1u : 0u) << c.pcode_lines << "/" << c.source_lines;
    if (c.expected) {
      EXPECT_EQ(r.findings[0].description,
                "P-code has 21 lines while source text has only 5 lines (large divergence).");
    }
  }
}

TEST(Stomping, PurgedAndCorruptedSources) {
  OneModule base;
  // Three lines of one instruction each give "3 P-code instructions across 3 lines" below.
  for (const char* mnemonic : {"LitNothing", "ExitSub", "EndSub"}) {
    std::string code;
    kWriter.op(code, mnemonic);
    base.line(code);
  }
  const std::string with_code = build_cafe_cache(code_lines(base.lines));
  const std::string no_code_lines = build_cafe_cache({{}, {}, {}});
  // What Office compiles a module of comments to: a QuoteRem per apostrophe
  // comment (one after a line continuation) and a Rem per REM line.
  std::vector<std::string> comment_code(4);
  kWriter.quote_rem(comment_code[0], " License of this module");
  kWriter.quote_rem(comment_code[1], "");
  kWriter.op(comment_code[2], "LineCont");
  test_pcode::PcodeWriter::payload(comment_code[2], std::string("\x01\x00\x04\x00", 4));
  kWriter.quote_rem(comment_code[2], " first _\r\n    ' second", 4);
  kWriter.op(comment_code[3], "Rem");
  test_pcode::PcodeWriter::payload(comment_code[3], " note");
  const std::string comments_only = build_cafe_cache(code_lines(comment_code));
  // The continued comment spans two source lines but matches the single p-code line whose QuoteRem
  // carries both parts.
  const std::string comment_source =
      "Attribute VB_Name = \"M\"\r\n' License of this module\r\n'\r\n    ' first _\r\n    ' second\r\n"
      "Rem note\r\n";
  // Its 35 characters are the "35 bytes" in the descriptions. Having no line map, it decodes to no
  // listing, and the wording names the byte count instead.
  const std::string no_map = "compiled bytes without any line map";
  struct Case {
    std::string cache;
    std::optional<std::string> source;
    std::optional<std::string> source_error;
    std::vector<std::string> descriptions;
    uint8_t confidence;
    StompingSeverity severity;
    bool stomped;
  };
  // If the source is emptied, whitespace only or failed to load while the cache decodes to code or
  // comments, the score is 95, critical. If procedures are declared but no instruction or no cache
  // exists, the score is 35, medium and not stomped. With no cache and no source the module is
  // clean. Comments in the source do not count as code.
  const Case cases[] = {
      {with_code, "", std::nullopt,
       {"Module 'M' has 3 P-code instructions across 3 lines, but source code is completely "
        "purged or empty."},
       95, StompingSeverity::Critical, true},
      {with_code, std::nullopt, "bad container",
       {"Module 'M' has 3 P-code instructions across 3 lines, but its source code container is "
        "corrupted or malformed ('bad container') (anti-analysis stomping evasion)."},
       95, StompingSeverity::Critical, true},
      {no_map, std::nullopt, "bad container",
       {"Module 'M' contains 35 bytes of compiled performance cache but source extraction "
        "failed: bad container"},
       95, StompingSeverity::Critical, true},
      {no_map, " \n\t", std::nullopt,
       {"Module 'M' contains 35 bytes of compiled performance cache but source code is "
        "completely purged/empty (VBA Stomping pattern)"},
       95, StompingSeverity::Critical, true},
      {no_code_lines, "Sub A()\nEnd Sub\n", std::nullopt,
       {"Module 'M' contains declared VBA procedures (A) but has 0 compiled P-code "
        "instructions (VBA Purging pattern)."},
       35, StompingSeverity::Medium, false},
      {no_map, "Sub A()\nFunction B()\n", std::nullopt,
       {"Module 'M' contains declared VBA procedures (A, B) but has 0 compiled P-code "
        "instructions (VBA Purging pattern)."},
       35, StompingSeverity::Medium, false},
      {"", "Sub A()\nFunction B()\n", std::nullopt,
       {"Module 'M' contains declared VBA procedures (A, B) but lacks compiled P-code "
        "performance cache (VBA Purging pattern)."},
       35, StompingSeverity::Medium, false},
      {"", std::nullopt, std::nullopt, {}, 0, StompingSeverity::Clean, false},
      // Comments against their compiled comments are what Office writes.
      {comments_only, comment_source, std::nullopt, {}, 0, StompingSeverity::Clean, false},
      // The cache's comments without any in the source, or its code without
      // code in the source: the source was emptied.
      {comments_only, "Attribute VB_Name = \"M\"\r\n", std::nullopt,
       {"Module 'M' has 5 P-code instructions across 4 lines, but source code is completely "
        "purged or empty."},
       95, StompingSeverity::Critical, true},
      {comments_only, "", std::nullopt,
       {"Module 'M' has 5 P-code instructions across 4 lines, but source code is completely "
        "purged or empty."},
       95, StompingSeverity::Critical, true},
      {with_code, comment_source, std::nullopt,
       {"Module 'M' has 3 P-code instructions across 3 lines, but source code is completely "
        "purged or empty."},
       95, StompingSeverity::Critical, true},
      {comments_only, std::nullopt, "bad container",
       {"Module 'M' has 5 P-code instructions across 4 lines, but its source code container is "
        "corrupted or malformed ('bad container') (anti-analysis stomping evasion)."},
       95, StompingSeverity::Critical, true},
  };
  for (const Case& c : cases) {
    // A fresh copy per case gives each case a one-module project, so the overall grade equals the
    // module's grade.
    ExtractedProject project = base.project;
    project.modules.push_back(make_module("M", c.source, c.cache));
    project.modules.back().source_error = c.source_error;
    const StompingReport report = detect_stomping(project);
    const ModuleStompingReport& r = report.modules.at(0);
    std::vector<std::string> descriptions;
    for (const StompingFinding& f : r.findings) descriptions.push_back(f.description);
    SCOPED_TRACE(c.descriptions.empty() ? "clean" : c.descriptions[0]);
    EXPECT_EQ(descriptions, c.descriptions);
    EXPECT_EQ(r.confidence_score, c.confidence);
    EXPECT_EQ(r.severity, c.severity);
    EXPECT_EQ(r.is_stomped, c.stomped);
    EXPECT_EQ(report.overall_severity, c.severity);
  }
}

// A listing cut short by the decoding budget shows what the p-code holds;
// what it does not show may still be compiled, so nothing is reported missing
// or purged for it.
TEST(Stomping, TruncatedListingsReportNoAbsence) {
  // Payload is compiled but not in the source, Helper is in the source but not compiled, and the
  // literal is missing from the source. The whole listing reports all three.
  OneModule m;
  m.declare("Main");
  m.declare("Payload");
  m.literal("Run PowerShell now");
  const std::string source = "Sub Main()\nEnd Sub\nSub Helper()\nEnd Sub\n";
  // The report is discarded; the call only fills m.project with the module.
  m.run(source);  // builds the module
  PcodeDecodeBudget budget{4};  // the first two lines with their instructions
  std::vector<ModuleDisassembly> list = disassemble_module_caches(m.project, budget);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(list[0].truncated);
  // The truncated listing still proves Payload is hidden. Helper and the literal fall outside what
  // was decoded, so neither is reported.
  const ModuleStompingReport partial = detect_stomping(m.project, list).modules.at(0);
  ASSERT_EQ(kinds(partial), std::vector<FindingKind>{FindingKind::ProcedureHiddenInPcode});
  EXPECT_EQ(partial.findings[0].subject, "Payload");
  // Nothing decoded at all: no purging finding, no cache finding.
  list[0].lines.clear();
  list[0].declared_procedures.clear();
  // The truncated flag stays set, so an empty listing is not taken as purged code.
  EXPECT_TRUE(detect_stomping(m.project, list).modules.at(0).findings.empty());
  // The whole listing reports the missing procedure and the literal as well.
  const ModuleStompingReport whole = m.run(source);
  EXPECT_EQ(kinds(whole), (std::vector<FindingKind>{FindingKind::ProcedureHiddenInPcode,
                                                    FindingKind::ProcedureMissingInPcode,
                                                    FindingKind::SuspiciousLiteralInPcode}));
}

// A cp1252 project: the source is decoded with the project code page, and
// so must the p-code's literals be, or benign text looks planted.
TEST(Stomping, CodePageLiteralsMatchTheirSource) {
  OneModule m;
  m.declare("Pr\u00FCfung");  // identifiers as the extraction decoded them
  // The literal holds raw code-page bytes, and the identifier is already decoded. With code_page
  // 1252 the literal's bytes must decode to the source's UTF-8 text for the two to match.
  m.literal("Preis: 5 \x80 \x93netto\x94");
  m.line(std::string());
  const std::string source =
      "Sub Pr\u00FCfung()\n  MsgBox \"Preis: 5 \u20AC \u201Cnetto\u201D\"\nEnd Sub\n";
  m.project.code_page = 1252;
  const auto clean = m.run(source);
  EXPECT_TRUE(clean.findings.empty());
  EXPECT_EQ(clean.severity, StompingSeverity::Clean);
  // Without a code page the literal is read byte by byte and does not match.
  m.project.code_page = std::nullopt;
  const auto unmatched = m.run(source);
  EXPECT_EQ(kinds(unmatched), std::vector<FindingKind>{FindingKind::SuspiciousLiteralInPcode});
}

// The literal checks against a plain search of the source, on random texts.
TEST(Stomping, LiteralContainmentAgreesWithPlainSearch) {
  // Fixed seed, so any failure reproduces.
  std::mt19937 rng(11);
  const std::string alphabet = "abAB .x";
  auto random_text = [&](size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out.push_back(alphabet[rng() % alphabet.size()]);
    return out;
  };
  for (int iteration = 0; iteration < 300; ++iteration) {
    ExtractedProject project;
    ExtractedModule module;
    module.name = "M";
    // Sources of 0–299 characters from a small alphabet without quotes, so plain substring search
    // is the expected answer.
    module.source = random_text(rng() % 300);
    project.modules.push_back(module);
    ModuleDisassembly d;
    d.module_name = "M";
    // One line with no instructions, so the listing is not empty.
    d.lines.resize(1);
    std::vector<std::string> expected;
    std::string lower_source = ascii_lowercase(*module.source);
    for (int k = 0; k < 40; ++k) {
      // Literals are 11–15 characters long, so each is long enough to be reported when absent.
      std::string literal = random_text(11 + rng() % 5);
      if (std::find(d.string_literals.begin(), d.string_literals.end(), literal) !=
          d.string_literals.end()) {
        continue;
      }
      // About one time in three the literal is cut from the source. It takes 11 or 12 characters,
      // and at below size − 12 keeps the cut inside the source.
      if (rng() % 3 == 0 && module.source->size() > 20) {
        const size_t at = rng() % (module.source->size() - 12);
        literal = module.source->substr(at, 11 + rng() % 2);
      }
      // A second check, because the cut literal may equal an earlier one; the list stays distinct,
      // one expected entry per literal.
      if (std::find(d.string_literals.begin(), d.string_literals.end(), literal) !=
          d.string_literals.end()) {
        continue;
      }
      d.string_literals.push_back(literal);
      // Expected findings follow the literal order, one for each literal whose ASCII-lowercased
      // text is not in the lowercased source.
      if (lower_source.find(ascii_lowercase(literal)) == std::string::npos) {
        expected.push_back("String literal \"" + literal + "\" in P-code is not found in source text.");
      }
    }
    const StompingReport report = detect_stomping(project, {d});
    std::vector<std::string> actual;
    for (const StompingFinding& f : report.modules[0].findings) actual.push_back(f.description);
    ASSERT_EQ(actual, expected);
  }
}

// Many distinct literals against a large source: searching the source once
// per literal would take hours; the check must stay linear.
TEST(Stomping, ManyLiteralsAgainstLargeSourceStayLinear) {
  ExtractedProject project;
  ExtractedModule module;
  module.name = "M";
  std::string source;
  // Builds at least 4 MiB (4u << 20 bytes) of assignments of quoted "v<number>" values.
  for (int i = 0; source.size() < (4u << 20); ++i) source += "x = \"v" + std::to_string(i) + "\"\n";
  module.source = source;
  project.modules.push_back(module);
  ModuleDisassembly d;
  d.module_name = "M";
  d.lines.resize(1);
  // None of these 200,000 "w…" literals occurs in the source, and the last one does. All are
  // shorter than the eleven characters a reported literal needs in LiteralsAndCalls, so no finding
  // is expected; the test's point is the running time.
  for (int i = 0; i < 200000; ++i) d.string_literals.push_back("w" + std::to_string(i) + "\"");
  d.string_literals.push_back("v12345\"");
  const StompingReport report = detect_stomping(project, {d});
  EXPECT_TRUE(report.modules[0].findings.empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// Tampered variants of a generated project (real Office files are tried in
// stomping_corpus_test.cpp).

namespace {

// If extraction fails, the test records the error and returns an empty report, so the checks fail
// instead of reading a missing value.
StompingReport inspect(const std::vector<uint8_t>& file) {
  auto project = extract_vba_project_from_cfb(file, ContainerLimits{});
  EXPECT_TRUE(project.ok()) << project.error();
  if (!project.ok()) return {};
  return detect_stomping(project.value());
}

// A generated project without CMG, DPB or GC lines, before and after a DPB
// line is added (Office itself writes all three into every PROJECT stream).
TEST(StompingVariants, LockedProject) {
  test_cfb::ProjectSpec spec;
  std::string cache;
  DeclarationTable table;
  // Declares the procedure with identifier index 0, and the same table goes into the cache below.
  kWriter.func_defn(cache, table, 0);
  spec.modules.push_back(
      {"Module1", "Attribute VB_Name = \"Module1\"\r\nSub Main()\r\nEnd Sub\r\n",
       test_cfb::bytes_of(build_cafe_cache(code_lines({cache}), table, false)), true});
  const std::vector<uint8_t> file = test_cfb::build_project(spec);
  // Without protection lines, the file yields no project finding.
  EXPECT_TRUE(inspect(file).project_findings.empty());
  auto locked = test_pcode::lock_project(file);
  ASSERT_TRUE(locked.ok()) << locked.error();
  // After lock_project, exactly one project finding of the locked kind appears, and it alone makes
  // the overall grade medium.
  const StompingReport report = inspect(locked.value());
  ASSERT_EQ(report.project_findings.size(), 1u);
  EXPECT_EQ(report.project_findings[0].kind, FindingKind::ProjectLockedOrUnviewable);
  EXPECT_EQ(report.overall_severity, StompingSeverity::Medium);
}

}  // namespace
