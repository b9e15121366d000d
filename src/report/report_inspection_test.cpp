/*
 * Tests the report writers by rebuilding their exact output or searching it for telling pieces.
 * The writers covered are the SARIF log, the Markdown report and its three hardening helpers, the
 * inspection JSON document in full and redacted form, and the compiled-representation section.
 * Small builders make findings, module reports and a sample inspection, and each test changes only
 * the fields it is about. `count_of`, `cell_separators`, `lines_of` and `json_string_values` take
 * the written text apart for the checks. One test runs the whole inspection over a shared corpus
 * of real files and skips itself when no file can be inspected.
 */
#include "report/report_inspection.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "container/source.h"
#include "report/report.h"
#include "testing/test_corpus.h"

namespace {

// Every finding gets the same fixed subject, so a test can check that this text never reaches an
// output; the SARIF test does exactly that.
StompingFinding finding(FindingKind kind, StompingSeverity severity, std::string description) {
  return StompingFinding{kind, std::move(description), severity, "subject-not-printed"};
}

// The line and procedure counts are fixed at 12, 10, 2 and 3 for every module. That is why each
// module row and each JSON module in the expected texts shows those numbers whatever its name or
// severity.
ModuleStompingReport module_report(std::string name, StompingSeverity severity, uint8_t score,
                                   std::vector<StompingFinding> findings = {}) {
  ModuleStompingReport module;
  module.module_name = std::move(name);
  module.severity = severity;
  module.confidence_score = score;
  module.source_lines = 12;
  module.pcode_lines = 10;
  module.source_procedures = 2;
  module.pcode_procedures = 3;
  module.findings = std::move(findings);
  return module;
}

// Counts overlapping matches, because each search resumes one byte after the last hit. For
// example, "aaa" holds "aa" twice.
size_t count_of(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The pipes of a table row that separate cells (not preceded by a backslash).
size_t cell_separators(std::string_view row) {
  size_t count = 0;
  for (size_t i = 0; i < row.size(); ++i) {
    // A pipe at the very start of the row always counts, since it has no byte before it, and a
    // pipe right after a backslash is taken as escaped text.
    if (row[i] == '|' && (i == 0 || row[i - 1] != '\\')) ++count;
  }
  return count;
}

// Splits on line feeds and drops them. A final line feed adds no empty line, but two line feeds in
// a row give an empty piece; for example, "a\n\nb\n" yields "a", "", "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    // The `min` keeps the last piece, which has no line feed, from removing one byte more than the
    // view holds.
    text.remove_prefix(std::min(text.size(), end + 1));
  }
  return lines;
}

// The sample has three project modules but only two stomping reports and two disassemblies. The
// expected Markdown therefore shows "Modules: 3" yet "Total Modules Inspected: 2", so both counts
// are read from different records. Module2's disassembly is left empty to exercise the "none"
// lists and an empty fence.
InspectionResult sample_inspection() {
  InspectionResult result;
  result.analysis.input_kind = "xlsm_vba_project";
  result.project.project_name = "VBAProject";
  result.project.modules.resize(3);
  result.stomping.overall_severity = StompingSeverity::High;
  result.stomping.has_stomping = true;
  result.stomping.project_findings.push_back(finding(
      FindingKind::ProjectLockedOrUnviewable, StompingSeverity::Low, "Project is locked."));
  result.stomping.modules.push_back(module_report(
      "Module1", StompingSeverity::High, 60,
      {finding(FindingKind::ProcedureHiddenInPcode, StompingSeverity::High,
               "Procedure 'Auto_Open' is compiled into P-code but does not exist in the "
               "readable VBA source.")}));
  result.stomping.modules.push_back(module_report("ThisWorkbook", StompingSeverity::Clean, 0));
  ModuleDisassembly disassembly;
  disassembly.module_name = "Module1";
  disassembly.declared_procedures = {"Auto_Open"};
  disassembly.called_procedures = {"Shell", "MsgBox"};
  // A backtick and double quotes in literals test the code spans. In the Markdown the backticks
  // come out as apostrophes inside a quoted span, while the JSON keeps them as they are.
  disassembly.string_literals = {"cmd `x`", "say \"hi\""};
  PcodeLine line;
  line.source_line = 0;
  line.text = "Line #0:\n\tFuncDefn (Sub Auto_Open())\n";
  disassembly.lines.push_back(line);
  result.module_disassemblies.push_back(disassembly);
  ModuleDisassembly empty;
  empty.module_name = "Module2";
  result.module_disassemblies.push_back(empty);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// SARIF

TEST(SarifReport, WithoutFindingsWritesTheFullToolAndArtifactAndNoResults) {
  // An empty report still lists all ten rules and the artifact; only the results list is empty.
  const std::string log = write_sarif_report(StompingReport{}, "macro_container");
  EXPECT_TRUE(log.starts_with(
      "{\"$schema\":\"https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/"
      "sarif-schema-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":"
      "{\"name\":\"vba-vantrel\",\"version\":\"0.1.0\",\"informationUri\":"
      "\"https://github.com/vba-vantrel/vba_vantrel\",\"rules\":[{\"id\":\"VBA-STOMP-001\","
      "\"name\":\"SourcePurged\",\"shortDescription\":{\"text\":\"VBA Source Code Purged\"},"
      "\"fullDescription\":{\"text\":\"VBA source code has been completely stripped or purged "
      "while compiled P-code instructions remain executable.\"},\"defaultConfiguration\":"
      "{\"level\":\"error\"}},{\"id\":\"VBA-STOMP-002\""))
      << log;
  EXPECT_TRUE(log.ends_with(
      "\"defaultConfiguration\":{\"level\":\"error\"}}]}},\"artifacts\":[{\"location\":{\"uri\":"
      "\"macro_container\"}}],\"results\":[]}]}"))
      << log;
  // The ten rules in id order, each once.
  size_t previous = 0;
  // Pads to three digits, so 1 gives "VBA-STOMP-001" and 10 gives "VBA-STOMP-010".
  for (int id = 1; id <= 10; ++id) {
    const std::string rule = "{\"id\":\"VBA-STOMP-0" + std::string(id < 10 ? "0" : "") +
                             std::to_string(id) + "\"";
    ASSERT_EQ(count_of(log, rule), 1u) << rule;
    // Each rule must stand after the one before it, which proves ascending id order. The first
    // search can start from 0 because the schema member precedes every rule.
    EXPECT_GT(log.find(rule), previous) << rule;
    previous = log.find(rule);
  }
  // The log is written on a single line.
  EXPECT_EQ(log.find('\n'), std::string::npos);
}

// Critical and High map to "error", Medium to "warning" and Low to "note". Only a Clean finding
// falls back to its rule's default level. The three Clean cases show that the default differs per
// rule: 009 is a note, 007 a warning and 010 an error.
TEST(SarifReport, LevelFollowsTheSeverityAndTheRuleDefaultOnlyForClean) {
  struct Case {
    FindingKind kind;
    StompingSeverity severity;
    std::string_view rule;
    std::string_view level;
  };
  const Case cases[] = {
      {FindingKind::SourcePurged, StompingSeverity::Critical, "VBA-STOMP-001", "error"},
      {FindingKind::LineCountDiscrepancy, StompingSeverity::High, "VBA-STOMP-005", "error"},
      {FindingKind::ProcedureMissingInPcode, StompingSeverity::Medium, "VBA-STOMP-006", "warning"},
      {FindingKind::SuspiciousLiteralInPcode, StompingSeverity::Low, "VBA-STOMP-003", "note"},
      {FindingKind::ProjectLockedOrUnviewable, StompingSeverity::Clean, "VBA-STOMP-009", "note"},
      {FindingKind::PerformanceCachePurged, StompingSeverity::Clean, "VBA-STOMP-007", "warning"},
      {FindingKind::SourceCorruptedWithValidPcode, StompingSeverity::Clean, "VBA-STOMP-010",
       "error"},
  };
  for (const Case& c : cases) {
    StompingReport report;
    report.modules.push_back(
        module_report("Module1", c.severity, 50, {finding(c.kind, c.severity, "why")}));
    const std::string log = write_sarif_report(report, "f.xlsm");
    // The single module finding is the last thing in the log. Its location pairs the given URI
    // with the module name as a logical location of kind "module".
    const std::string expected =
        "\"results\":[{\"ruleId\":\"" + std::string(c.rule) + "\",\"level\":\"" +
        std::string(c.level) +
        "\",\"message\":{\"text\":\"why\"},\"locations\":[{\"physicalLocation\":{"
        "\"artifactLocation\":{\"uri\":\"f.xlsm\"}},\"logicalLocations\":[{\"name\":\"Module1\","
        "\"kind\":\"module\"}]}]}]}]}";
    EXPECT_TRUE(log.ends_with(expected)) << c.rule << "\n" << log;
  }
}

// One report covers four things here. A project finding is written before module findings, a
// module without findings contributes nothing, and results are separated by single commas. The URI
// is escaped the same way wherever it is printed.
TEST(SarifReport, ProjectFindingsComeFirstJoinedByOneCommaAndTheUriIsEscapedEverywhere) {
  StompingReport report;
  report.overall_severity = StompingSeverity::Critical;
  report.has_stomping = true;
  report.project_findings.push_back(
      finding(FindingKind::HiddenGuiModule, StompingSeverity::High, "hidden \"M\""));
  report.modules.push_back(module_report("Empty", StompingSeverity::Clean, 0));
  report.modules.push_back(module_report(
      "M\"od", StompingSeverity::Critical, 90,
      {finding(FindingKind::SourcePurged, StompingSeverity::Critical, "a"),
       finding(FindingKind::SensitiveCallInPcode, StompingSeverity::Medium, "b")}));
  // The URI holds a backslash, a quote and a trailing line feed. They become `\\`, `\"` and `\n`
  // in the log.
  const std::string uri = "C:\\dir\\\"q\".xlsm\n";
  const std::string log = write_sarif_report(report, uri);
  const std::string escaped_uri = "\"uri\":\"C:\\\\dir\\\\\\\"q\\\".xlsm\\n\"";
  // One artifact plus three results (one project finding and the two findings of "M\"od") give
  // four copies.
  EXPECT_EQ(count_of(log, escaped_uri), 4u) << log;  // the artifact and three results
  const size_t results = log.find("\"results\":[");
  ASSERT_NE(results, std::string::npos);
  const std::string_view tail = std::string_view(log).substr(results);
  EXPECT_TRUE(tail.starts_with("\"results\":[{\"ruleId\":\"VBA-STOMP-008\",\"level\":\"error\","
                               "\"message\":{\"text\":\"hidden \\\"M\\\"\"}"))
      << tail;
  // A project finding is located at the logical name "PROJECT" of kind "project". It is followed
  // directly by the first module result, with nothing between them but one comma.
  EXPECT_NE(tail.find("\"logicalLocations\":[{\"name\":\"PROJECT\",\"kind\":\"project\"}]}]},"
                      "{\"ruleId\":\"VBA-STOMP-001\",\"level\":\"error\""),
            std::string_view::npos)
      << tail;
  // SensitiveCallInPcode takes rule VBA-STOMP-004, and its Medium severity prints as "warning".
  EXPECT_NE(tail.find("{\"name\":\"M\\\"od\",\"kind\":\"module\"}]}]},{\"ruleId\":\"VBA-STOMP-004\","
                      "\"level\":\"warning\""),
            std::string_view::npos)
      << tail;
  EXPECT_EQ(count_of(log, "\"ruleId\""), 3u);
  // Neither scores nor the overall grade reach the log.
  EXPECT_EQ(log.find("critical"), std::string::npos);
  EXPECT_EQ(log.find("90"), std::string::npos);
  EXPECT_EQ(log.find("subject-not-printed"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Markdown

TEST(MarkdownReport, CleanNamesPrintTheWholeReportAsLaidOut) {
  // The whole report is compared byte for byte. The score prints with a percent sign. Each p-code
  // listing sits in a "vba-pcode" fence, and its own trailing line feed ends the last line before
  // the closing fence. An empty listing gives the opening and closing fence lines with nothing
  // between them.
  const std::string report = render_markdown_report(sample_inspection());
  const std::string expected =
      "# Comprehensive Macro Container Inspection\n"
      "\n"
      "- **Project Name:** `VBAProject`\n"
      "- **Input Kind:** `xlsm_vba_project`\n"
      "- **Modules:** 3\n"
      "- **Stomping Severity:** `high`\n"
      "\n"
      "# VBA Stomping & Tampering Inspection Report\n"
      "\n"
      "- **Overall Assessment:** \xF0\x9F\x9F\xA0 **HIGH RISK (LIKELY STOMPED)**\n"
      "- **Tampering Detected:** YES\n"
      "- **Total Modules Inspected:** 2\n"
      "\n"
      "### Project-Level Indicators\n"
      "\n"
      "- \xE2\x84\xB9\xEF\xB8\x8F **[LOW]** Project is locked.\n"
      "\n"
      "| Module Name | Severity | Score | Source Lines | P-Code Lines | Findings |\n"
      "| :--- | :--- | :--- | :--- | :--- | :--- |\n"
      "| `Module1` | \xF0\x9F\x9F\xA0 High | 60% | 12 | 10 | 1 |\n"
      "| `ThisWorkbook` | \xF0\x9F\x9F\xA2 Clean | 0% | 12 | 10 | 0 |\n"
      "\n"
      "### Detailed Findings\n"
      "\n"
      "- \xF0\x9F\x9F\xA0 **[HIGH]** [`Module1`] Procedure 'Auto_Open' is compiled into P-code "
      "but does not exist in the readable VBA source.\n"
      "\n"
      "# VBA P-Code Disassembly Report\n"
      "\n"
      "## Module: `Module1`\n"
      "\n"
      "- **Declared Procedures (1):** Auto_Open\n"
      "- **Called Procedures (2):** Shell, MsgBox\n"
      "- **String Literals (2):** `\"cmd 'x'\"`, `\"say \"hi\"\"`\n"
      "\n"
      "```vba-pcode\n"
      "Line #0:\n"
      "\tFuncDefn (Sub Auto_Open())\n"
      "```\n"
      "\n"
      "## Module: `Module2`\n"
      "\n"
      "- **Declared Procedures (0):** none\n"
      "- **Called Procedures (0):** none\n"
      "- **String Literals (0):** none\n"
      "\n"
      "```vba-pcode\n"
      "```\n"
      "\n";
  EXPECT_EQ(report, expected);
}

// This inspection has no project findings, no module findings and no disassemblies, so each
// optional block is left out.
TEST(MarkdownReport, OptionalBlocksAndTheProjectNameForms) {
  InspectionResult result;
  result.analysis.input_kind = "xlsm_vba_project";
  result.stomping.modules.push_back(module_report("Module1", StompingSeverity::Clean, 0));
  std::string report = render_markdown_report(result);
  // A default-constructed project name prints as `unnamed`; the empty name set below prints as an
  // empty code span instead.
  EXPECT_NE(report.find("- **Project Name:** `unnamed`\n"), std::string::npos);
  // Without project findings the summary runs straight into the module table, with no
  // "Project-Level Indicators" block.
  EXPECT_NE(report.find("- **Total Modules Inspected:** 1\n\n| Module Name |"), std::string::npos);
  // With no disassemblies the report ends right after the p-code heading and its blank line.
  EXPECT_TRUE(report.ends_with("| 0 |\n\n# VBA P-Code Disassembly Report\n\n")) << report;
  // No "###" heading at all: both the project-level block and the detailed findings are dropped
  // when there is nothing to list.
  EXPECT_EQ(report.find("###"), std::string::npos);

  result.project.project_name = "";
  report = render_markdown_report(result);
  EXPECT_NE(report.find("- **Project Name:** ``\n"), std::string::npos);
}

TEST(MarkdownReport, HostileNamesBreakNeitherTheTableNorTheFences) {
  InspectionResult result = sample_inspection();
  // One backtick, a pipe and an HTML tag: each could end a code span, split a table cell or be
  // rendered as markup.
  const std::string hostile = "a`b|c <img src=x>";
  // The line feed in the name would start a heading if it passed through.
  result.project.project_name = "P` [x](http://e)\n# title";
  result.stomping.modules[0].module_name = hostile;
  result.stomping.modules[0].findings[0].description =
      "see ![i](http://e/i.png) <script>x</script>\n| injected | row |\r\n```";
  result.stomping.project_findings[0].description = "*bold* _em_ ~~s~~ \\";
  result.module_disassemblies[0].module_name = hostile;
  result.module_disassemblies[0].declared_procedures = {"<b>x</b>", "Workbook_Open", "_x_"};
  result.module_disassemblies[0].string_literals = {"a\nb|c"};
  result.module_disassemblies[0].lines[0].text = "Line #0:\n\tLitStr \"```\n````\"\x1b[31m\n";
  const std::string report = render_markdown_report(result);

  const std::vector<std::string_view> lines = lines_of(report);
  // Every table row still has its seven cell borders.
  size_t rows = 0;
  for (std::string_view line : lines) {
    if (!line.starts_with("|")) continue;
    ++rows;
    // Six cells need seven pipes. The header, the separator row and both module rows must all keep
    // that count, so the pipe inside the hostile name must be escaped.
    EXPECT_EQ(cell_separators(line), 7u) << line;
  }
  // Header, separator and two module rows: four rows in all.
  EXPECT_EQ(rows, 4u);
  // Inside the table the name's single backtick forces a double-backtick fence, and its pipe is
  // backslash-escaped.
  EXPECT_NE(report.find("| ``a`b\\|c <img src=x>`` | "), std::string::npos) << report;
  // In the module heading the same name keeps its pipe unescaped, since a heading is not a table
  // cell.
  EXPECT_NE(report.find("## Module: ``a`b|c <img src=x>``\n"), std::string::npos) << report;
  // The line feed became a replacement character, so "# title" stays inside the code span and
  // starts no heading.
  EXPECT_NE(report.find("- **Project Name:** ``P` [x](http://e)\xEF\xBF\xBD# title``\n"),
            std::string::npos)
      << report;
  // Outside code nothing opens markup, and no text adds a line.
  EXPECT_NE(report.find("see !\\[i\\](http://e/i.png) \\<script\\>x\\</script\\>\xEF\xBF\xBD\\| "
                        "injected \\| row \\|\xEF\xBF\xBD\xEF\xBF\xBD\\`\\`\\`\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("**[LOW]** \\*bold\\* \\_em\\_ \\~\\~s\\~\\~ \\\\\n"), std::string::npos)
      << report;
  // Underscores around a whole word are escaped, but the one inside "Workbook_Open" is left as it
  // is.
  EXPECT_NE(report.find("(3):** \\<b\\>x\\</b\\>, Workbook_Open, \\_x\\_\n"), std::string::npos)
      << report;
  // In a list item the literal's line feed is replaced and its pipe is kept, because the span is
  // not in a table.
  EXPECT_NE(report.find("(1):** `\"a\xEF\xBF\xBD" "b|c\"`\n"), std::string::npos) << report;
  // The fence is longer than the longest backtick run of the listing, and the
  // escape sequence's control character is gone.
  EXPECT_NE(report.find("\n`````vba-pcode\nLine #0:\n\tLitStr \"```\n````\"\xEF\xBF\xBD[31m\n`````\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_EQ(report.find('\r'), std::string::npos);
  // The report itself begins with "# ", so only the second and third top-level headings are
  // preceded by a line feed. No text taken from the file may add a third.
  EXPECT_EQ(count_of(report, "\n# "), 2u);  // only the section headings
}

TEST(MarkdownReport, InvalidUtf8FromTheFileBecomesReplacementCharacters) {
  InspectionResult result = sample_inspection();
  // The explicit length of 4 keeps the lone lead byte at the end. That truncated two-byte sequence
  // turns into one replacement character.
  result.project.project_name = std::string("Pro\xC3", 4);
  // Each of the two invalid bytes becomes its own replacement character, as the table row checked
  // below shows.
  result.stomping.modules[0].module_name = "Mod\xFF\xFE" "ule";
  result.stomping.modules[0].findings[0].description = "cut \xE2\x82";
  result.module_disassemblies[0].module_name = "Mod\xFF\xFE" "ule";
  result.module_disassemblies[0].string_literals = {"\xED\xA0\x80"};  // a lone surrogate
  result.module_disassemblies[0].lines[0].text = "Line #0:\n\tLitStr \"\x80\"\n";
  const std::string report = render_markdown_report(result);
  // `is_valid_utf8` checks the whole report, so every one of these invalid inputs must have been
  // cleaned on its way out.
  EXPECT_TRUE(is_valid_utf8(report));
  EXPECT_NE(report.find("| `Mod\xEF\xBF\xBD\xEF\xBF\xBDule` |"), std::string::npos) << report;
  EXPECT_NE(report.find("`Pro\xEF\xBF\xBD`"), std::string::npos) << report;

  // The JSON writers replace the same bytes.
  const std::string log = write_sarif_report(result.stomping, "u\xFF");
  EXPECT_TRUE(is_valid_utf8(log));
  EXPECT_NE(log.find("\"Mod\xEF\xBF\xBD\xEF\xBF\xBDule\""), std::string::npos);
}

// Clean text, including apostrophes, parentheses and slashes, passes through unchanged.
TEST(MarkdownText, EscapesMarkupButLeavesCleanTextAlone) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // The cases show which underscores are escaped. A single underscore between two letters stays as
  // it is, while one at a word edge and both of a doubled pair are escaped. A tab stays; a line
  // feed, DEL and the two multi-byte separator and control characters each become one replacement
  // character.
  const Case cases[] = {
      {"Module1", "Module1"},
      {"Procedure 'Auto_Open' is missing (CMG/DPB/GC).", "Procedure 'Auto_Open' is missing (CMG/DPB/GC)."},
      {"a_b _c d_ e__f", "a_b \\_c d\\_ e\\_\\_f"},
      {"[t](u) ![i](u)", "\\[t\\](u) !\\[i\\](u)"},
      {"<a href=x>", "\\<a href=x\\>"},
      {"x|y`z*w~v\\", "x\\|y\\`z\\*w\\~v\\\\"},
      {"line\nbreak\ttab\x7f", "line\xEF\xBF\xBD" "break\ttab\xEF\xBF\xBD"},
      {"sep\xE2\x80\xA8" "nel\xC2\x85", "sep\xEF\xBF\xBDnel\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_text(c.text), c.expected) << c.text;
}

// The fence is always one backtick longer than the longest run inside the span.
TEST(MarkdownCodeSpan, FenceOutrunsEveryBacktickRun) {
  struct Case {
    std::string_view text;
    bool in_table;
    std::string_view expected;
  };
  // A space is added on each side when the content starts or ends with a backtick, or when it
  // starts and ends with a space, as in " padded ". Without that padding a Markdown renderer would
  // strip or merge those edges. All-space content is left unpadded. An empty span is just "``",
  // and a pipe is escaped only in table mode.
  const Case cases[] = {
      {"Module1", false, "`Module1`"},
      {"", false, "``"},
      {"a`b", false, "``a`b``"},
      {"``x", false, "``` ``x ```"},
      {"x`", false, "`` x` ``"},
      {" padded ", false, "`  padded  `"},
      {"   ", false, "`   `"},
      {"a|b", false, "`a|b`"},
      {"a|b", true, "`a\\|b`"},
      {"two\nlines", false, "`two\xEF\xBF\xBDlines`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markdown_code_span(c.text, c.in_table), c.expected) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Inspection document

namespace {

// The first instruction carries one operand of every kind, with the integer types at their largest
// values (65535, 4294967295 and 2^64−1) to test unsigned printing. The second keeps default fields
// apart from its mnemonic, literal and branch target. Opcode 0x0041 is checked as the decimal 65
// in the JSON.
InspectionResult inspection_with_pcode() {
  InspectionResult result = sample_inspection();
  PcodeInstruction call;
  call.offset = 4;
  call.opcode = 0x0041;
  call.op_type = 2;
  call.mnemonic = "ArgsCall";
  call.formatted = "0041 ArgsCall Shell 0x0001";
  call.target_name = "Shell";
  call.is_call = true;
  call.operands = {PcodeInteger{-7},        PcodeFloat{"1.5"},
                   PcodeDate{"#1/2/2000#"}, PcodeCurrency{"2.5"},
                   PcodeSpecialVariant{"Empty"}, PcodeStringLit{"a\"b\n"},
                   PcodeNameRef{"Shell"},   PcodeRawWord{65535},
                   PcodeRawDword{4294967295u}, PcodeTargetAddress{18446744073709551615u}};
  PcodeInstruction bare;
  bare.mnemonic = "EndSub";
  bare.formatted = "EndSub";
  bare.string_literal = "lit";
  bare.is_branch = true;
  bare.jump_target = 12;
  result.module_disassemblies[0].lines[0].source_line = 3;
  result.module_disassemblies[0].lines[0].instructions = {call, bare};
  return result;
}

}  // namespace

// The analysis document is embedded exactly as written on its own. It is the only part with line
// breaks; the stomping and p-code parts are compact.
TEST(InspectionDocument, EmbedsTheAnalysisVerbatimAndWritesStompingAndPcodeCompactly) {
  const InspectionResult result = inspection_with_pcode();
  const std::string document = write_inspection_json(result, true);
  const std::string analysis = write_analysis_json(result.analysis, &result.project, true);
  // Unset optional fields print null: the call's string literal and jump target, and the bare
  // instruction's target name.
  const std::string expected =
      "{\"schema_version\":\"0.1\",\"project_name\":\"VBAProject\",\"analysis\":" + analysis +
      ",\"stomping\":{\"schema_version\":\"0.1\",\"overall_severity\":\"high\","
      "\"has_stomping\":true,\"project_findings\":[{\"severity\":\"low\",\"kind\":"
      "\"project_locked_or_unviewable\",\"description\":\"Project is locked.\"}],"
      "\"module_count\":2,\"modules\":[{\"module_name\":\"Module1\",\"severity\":\"high\","
      "\"confidence_score\":60,\"is_stomped\":false,\"source_lines\":12,\"pcode_lines\":10,"
      "\"source_procedures\":2,\"pcode_procedures\":3,\"findings\":[{\"severity\":\"high\","
      "\"kind\":\"procedure_hidden_in_pcode\",\"description\":\"Procedure 'Auto_Open' is "
      "compiled into P-code but does not exist in the readable VBA source.\"}]},"
      "{\"module_name\":\"ThisWorkbook\",\"severity\":\"clean\",\"confidence_score\":0,"
      "\"is_stomped\":false,\"source_lines\":12,\"pcode_lines\":10,\"source_procedures\":2,"
      "\"pcode_procedures\":3,\"findings\":[]}]},"
      "\"pcode\":{\"schema_version\":\"0.1\",\"module_count\":2,\"modules\":["
      "{\"module_name\":\"Module1\",\"line_count\":1,\"declared_procedures\":[\"Auto_Open\"],"
      "\"called_procedures\":[\"Shell\",\"MsgBox\"],\"string_literals\":[\"cmd `x`\","
      "\"say \\\"hi\\\"\"],\"lines\":[{\"source_line\":3,\"instruction_count\":2,"
      "\"instructions\":[{\"offset\":4,\"opcode\":65,\"op_type\":2,\"mnemonic\":\"ArgsCall\","
      "\"formatted\":\"0041 ArgsCall Shell 0x0001\",\"target_name\":\"Shell\","
      "\"string_literal\":null,\"is_call\":true,\"is_branch\":false,\"jump_target\":null,"
      "\"operands\":[{\"kind\":\"integer\",\"value\":-7},{\"kind\":\"float\",\"value\":\"1.5\"},"
      "{\"kind\":\"date\",\"value\":\"#1/2/2000#\"},{\"kind\":\"currency\",\"value\":\"2.5\"},"
      "{\"kind\":\"special_variant\",\"value\":\"Empty\"},{\"kind\":\"string_lit\",\"value\":"
      "\"a\\\"b\\n\"},{\"kind\":\"name_ref\",\"value\":\"Shell\"},{\"kind\":\"raw_word\","
      "\"value\":65535},{\"kind\":\"raw_dword\",\"value\":4294967295},{\"kind\":"
      "\"target_address\",\"value\":18446744073709551615}]},{\"offset\":0,\"opcode\":0,"
      "\"op_type\":0,\"mnemonic\":\"EndSub\",\"formatted\":\"EndSub\",\"target_name\":null,"
      "\"string_literal\":\"lit\",\"is_call\":false,\"is_branch\":true,\"jump_target\":12,"
      "\"operands\":[]}]}]},{\"module_name\":\"Module2\",\"line_count\":0,"
      "\"declared_procedures\":[],\"called_procedures\":[],\"string_literals\":[],"
      "\"lines\":[]}]}}";
  EXPECT_EQ(document, expected);
  // Line breaks only inside the analysis document, the last directly
  // before the stomping member.
  EXPECT_NE(document.find("}\n,\"stomping\":"), std::string::npos);
}

// The module names and identifiers set here are what the redacted form numbers by position.
TEST(InspectionDocument, RedactedFormNamesModulesAndIdentifiersByPositionAndPrintsNoText) {
  InspectionResult result = inspection_with_pcode();
  result.project.modules[0].name = "Module1";
  result.project.modules[1].name = "ThisWorkbook";
  result.project.modules[2].name = "Module2";
  // "Shell" appears at positions 2 and 4. The expected output uses identifier_2, so the first
  // position wins. Auto_Open and MsgBox become identifier_1 and identifier_3.
  result.project.identifiers = {"VBA", "Auto_Open", "Shell", "MsgBox", "Shell"};
  // A built-in name, the text of a word that names nothing, and a name that
  // is neither the disassembler's nor in the identifier table.
  result.module_disassemblies[0].lines[0].instructions[0].operands.insert(
      result.module_disassemblies[0].lines[0].instructions[0].operands.end(),
      {PcodeNameRef{"Len"}, PcodeNameRef{"id_01FE"}, PcodeNameRef{"Stray"}});
  // In the expected text the kinds, mnemonics, numbers, flags and "Empty" stay. The float, date,
  // currency and string texts become null, and the literal list is replaced by its count, 2. "Len"
  // and "id_01FE" print unchanged, while "Stray" becomes null.
  const std::string document = write_inspection_json(result, false);
  const std::string analysis = write_analysis_json(result.analysis, &result.project, false);
  const std::string expected =
      "{\"schema_version\":\"0.1\",\"project_name\":null,\"analysis\":" + analysis +
      ",\"stomping\":{\"schema_version\":\"0.1\",\"overall_severity\":\"high\","
      "\"has_stomping\":true,\"project_findings\":[{\"severity\":\"low\",\"kind\":"
      "\"project_locked_or_unviewable\",\"description\":null}],"
      "\"module_count\":2,\"modules\":[{\"module_name\":\"module_0\",\"severity\":\"high\","
      "\"confidence_score\":60,\"is_stomped\":false,\"source_lines\":12,\"pcode_lines\":10,"
      "\"source_procedures\":2,\"pcode_procedures\":3,\"findings\":[{\"severity\":\"high\","
      "\"kind\":\"procedure_hidden_in_pcode\",\"description\":null}]},"
      "{\"module_name\":\"module_1\",\"severity\":\"clean\",\"confidence_score\":0,"
      "\"is_stomped\":false,\"source_lines\":12,\"pcode_lines\":10,\"source_procedures\":2,"
      "\"pcode_procedures\":3,\"findings\":[]}]},"
      "\"pcode\":{\"schema_version\":\"0.1\",\"module_count\":2,\"modules\":["
      "{\"module_name\":\"module_0\",\"line_count\":1,\"declared_procedures\":[\"identifier_1\"],"
      "\"called_procedures\":[\"identifier_2\",\"identifier_3\"],\"string_literals\":2,"
      "\"lines\":[{\"source_line\":3,\"instruction_count\":2,"
      "\"instructions\":[{\"offset\":4,\"opcode\":65,\"op_type\":2,\"mnemonic\":\"ArgsCall\","
      "\"formatted\":null,\"target_name\":\"identifier_2\","
      "\"string_literal\":null,\"is_call\":true,\"is_branch\":false,\"jump_target\":null,"
      "\"operands\":[{\"kind\":\"integer\",\"value\":-7},{\"kind\":\"float\",\"value\":null},"
      "{\"kind\":\"date\",\"value\":null},{\"kind\":\"currency\",\"value\":null},"
      "{\"kind\":\"special_variant\",\"value\":\"Empty\"},{\"kind\":\"string_lit\",\"value\":"
      "null},{\"kind\":\"name_ref\",\"value\":\"identifier_2\"},{\"kind\":\"raw_word\","
      "\"value\":65535},{\"kind\":\"raw_dword\",\"value\":4294967295},{\"kind\":"
      "\"target_address\",\"value\":18446744073709551615},{\"kind\":\"name_ref\",\"value\":"
      "\"Len\"},{\"kind\":\"name_ref\",\"value\":\"id_01FE\"},{\"kind\":\"name_ref\","
      "\"value\":null}]},{\"offset\":0,\"opcode\":0,"
      "\"op_type\":0,\"mnemonic\":\"EndSub\",\"formatted\":null,\"target_name\":null,"
      "\"string_literal\":null,\"is_call\":false,\"is_branch\":true,\"jump_target\":12,"
      "\"operands\":[]}]}]},{\"module_name\":\"module_2\",\"line_count\":0,"
      "\"declared_procedures\":[],\"called_procedures\":[],\"string_literals\":0,"
      "\"lines\":[]}]}}";
  EXPECT_EQ(document, expected);
}

// Two modules share the name "A", so the redacted number cannot be found by name alone.
TEST(InspectionDocument, RedactedModulesOfOneNameKeepTheirOwnPositions) {
  InspectionResult result;
  result.analysis.input_kind = "xlsm_vba_project";
  for (const char* name : {"A", "B", "A", "C"}) {
    ExtractedModule module;
    module.name = name;
    result.project.modules.push_back(module);
    result.stomping.modules.push_back(module_report(name, StompingSeverity::Clean, 0));
  }
  // The disassemblies of some modules, in module order, then two records
  // out of that order: one of a known name, one of no module's.
  for (const char* name : {"A", "A", "C", "B", "Zed"}) {
    ModuleDisassembly disassembly;
    disassembly.module_name = name;
    result.module_disassemblies.push_back(disassembly);
  }
  // The stomping reports number by their own position (module_0 to module_3). The disassemblies
  // map in order: the first "A" takes position 0 and the second takes the next unused "A",
  // position 2. "C" gets 3 and "B" gets 1, and "Zed", which matches no module, prints null.
  const std::string document = write_inspection_json(result, false);
  std::vector<std::string> names;
  for (size_t at = document.find("\"module_name\":"); at != std::string::npos;
       at = document.find("\"module_name\":", at + 1)) {
    // 14 is the length of `"module_name":`, so `start` points at the value.
    const size_t start = at + 14;
    // Each name value ends at the next comma, which keeps the quotes and also works for a bare
    // null.
    names.push_back(document.substr(start, document.find(',', start) - start));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\"module_0\"", "\"module_1\"", "\"module_2\"",
                                             "\"module_3\"", "\"module_0\"", "\"module_2\"",
                                             "\"module_3\"", "\"module_1\"", "null"}));
}

namespace {

// The string values (not the keys) of a compact JSON text, escapes left as
// they stand.
std::vector<std::string_view> json_string_values(std::string_view json) {
  std::vector<std::string_view> values;
  for (size_t at = json.find('"'); at != std::string_view::npos; at = json.find('"', at)) {
    size_t end = at + 1;
    while (json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    // A string followed directly by a colon is a key and is not collected.
    if (end + 1 >= json.size() || json[end + 1] != ':') values.push_back(json.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return values;
}

// Every text the redacted stomping and p-code parts may print: the
// identifiers, the vocabularies and the disassembler's own names.
bool is_program_text(std::string_view text) {
  // Built once on the first call. It holds the schema version, the five severity texts, the ten
  // finding-kind texts, every mnemonic of the opcode table, the special-variant names 0 to 8 and
  // the ten operand kinds.
  static const std::set<std::string, std::less<>> fixed = [] {
    std::set<std::string, std::less<>> texts = {"0.1"};
    for (int i = 0; i <= 4; ++i) {
      texts.emplace(stomping_severity_text(static_cast<StompingSeverity>(i)));
    }
    for (int i = 0; i <= 9; ++i) texts.emplace(finding_kind_text(static_cast<FindingKind>(i)));
    for (uint16_t i = 0; i < kOpcodeTableRows; ++i) texts.emplace(find_opcode_row(i)->mnemonic);
    for (uint16_t i = 0; i <= 8; ++i) texts.emplace(special_variant_name(i));
    for (const char* kind : {"integer", "float", "date", "currency", "special_variant",
                             "string_lit", "name_ref", "raw_word", "raw_dword", "target_address"}) {
      texts.emplace(kind);
    }
    return texts;
  }();
  // Accepts the prefix followed by at least one digit and nothing else; for example "module_12"
  // passes, while "module_" and "module_1a" fail.
  auto numbered = [&](std::string_view prefix) {
    return text.size() > prefix.size() && text.starts_with(prefix) &&
           text.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
  };
  // Besides the fixed set, any nine-character text starting "Op_0x" is accepted.
  return fixed.count(text) != 0 || numbered("module_") || numbered("identifier_") ||
         (text.size() == 9 && text.starts_with("Op_0x")) || is_pcode_program_name(text);
}

}  // namespace

// Real projects: every text of the redacted stomping and p-code parts is one
// of the program's own, so none can come from the project.
TEST(InspectionDocument, RedactedStompingAndPcodeOfRealFilesHoldOnlyProgramTexts) {
  size_t files = 0;
  size_t values = 0;
  // Files the inspection rejects are skipped; only inspected files count towards `files`.
  for (const auto& path : test_corpus::corpus_files()) {
    const std::vector<uint8_t> bytes = test_corpus::read_file_bytes(path);
    Result<InspectionResult> result = inspect_macro_container(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        default_analysis_options(HostProfile::Excel));
    if (!result.ok()) continue;
    ++files;
    const std::string document = write_inspection_json(result.value(), false);
    EXPECT_TRUE(document.starts_with("{\"schema_version\":\"0.1\",\"project_name\":null,"))
        << path;
    // Adding 2 skips "}\n", so the tail begins at the stomping member and leaves out the analysis
    // document.
    const std::string_view tail =
        std::string_view(document).substr(document.rfind("}\n,\"stomping\":") + 2);
    // Only string values are checked, because keys are the writer's own.
    for (std::string_view value : json_string_values(tail)) {
      ++values;
      EXPECT_TRUE(is_program_text(value)) << path << ": " << value;
    }
  }
  // No file could be inspected, so there is nothing to assert.
  if (files == 0) GTEST_SKIP() << "shared corpus absent";
  // At least one string must have been checked, so a wrongly parsed tail cannot pass unnoticed.
  EXPECT_GT(values, 0u);
}

// A default inspection prints its project name as "" in JSON, where the Markdown report prints
// `unnamed`. Its stomping and p-code parts come out clean with empty lists.
TEST(InspectionDocument, ANamelessProjectPrintsAnEmptyName) {
  InspectionResult result;
  result.analysis.input_kind = "xlsm_vba_project";
  const std::string document = write_inspection_json(result, true);
  EXPECT_TRUE(document.starts_with("{\"schema_version\":\"0.1\",\"project_name\":\"\",\"analysis\":{\n"))
      << document;
  EXPECT_TRUE(document.ends_with(
      "\"stomping\":{\"schema_version\":\"0.1\",\"overall_severity\":\"clean\",\"has_stomping\":"
      "false,\"project_findings\":[],\"module_count\":0,\"modules\":[]},\"pcode\":{"
      "\"schema_version\":\"0.1\",\"module_count\":0,\"modules\":[]}}"))
      << document;
}

// ---------------------------------------------------------------------------
// Compiled representation

namespace {

// The two references fill separate sets of fields, so each prints null where the other has a
// value.
ExtractedProject project_with_streams() {
  ExtractedProject project;
  project.project_name = "VBAProject";
  project.system_kind = 3;
  // Printed as a four-digit hex string, "0x00b2", in both full and redacted form.
  project.project_version_tag = 0x00b2;
  project.code_page = 1252;
  VbaReference stdole;
  stdole.kind = "registered_type_library";
  stdole.name = "stdole";
  stdole.libid = "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#C:\\stdole2.tlb#OLE Automation";
  stdole.libid_info = LibidInfo{"windows", "{00020430-0000-0000-C000-000000000046}", 2, 0, 0,
                                "C:\\stdole2.tlb", "OLE Automation"};
  project.references.push_back(stdole);
  VbaReference other;
  other.kind = "vba_project";
  other.libid_absolute = "*\\CC:\\a.xlam";
  other.libid_absolute_info = ProjectReferencePath{"standalone_windows", "C:\\a.xlam"};
  other.major_version = 1;
  other.minor_version = 2;
  other.cookie = 7;
  project.references.push_back(other);
  // The constants print sorted by byte value: "B" and "DEBUG" come before "a" because capitals
  // sort before lower case.
  project.project_constants = {{"a", "1"}, {"DEBUG", "-1"}, {"B", "x"}};
  project.project_cache = ProjectCacheInfo{100, 0x1};
  // A 64-bit fingerprint printed as 16 lowercase hex digits.
  project.srp_caches.push_back(SrpCacheEntry{"__SRP_0", 20, 0xabcdef0123456789ULL});
  ExtractedModule module;
  module.name = "Module1";
  module.cache_length = 5;
  module.cache_fingerprint_fnv1a64 = 0xff;
  project.modules.push_back(module);
  module.name = "Sheet1";
  module.cache_length = 0;
  // A zero-length cache still gets its entry, with a zero fingerprint.
  module.cache_fingerprint_fnv1a64 = 0;
  project.modules.push_back(module);
  return project;
}

// The section as it stands in the analysis document: the value of a
// top-level member.
std::string compiled_representation(const ExtractedProject* project, bool include_source) {
  std::string out;
  // The second argument chooses the full or the redacted form.
  JsonWriter w(out, include_source);
  w.begin_object(JsonWriter::Layout::kLines).key("compiled_representation");
  const size_t start = w.text().size();
  write_compiled_representation_json(w, project);
  return w.text().substr(start);
}

}  // namespace

TEST(CompiledRepresentation, SourceInputHasTheFixedObject) {
  // Without a project the same fixed object is written whether or not source is included.
  for (bool include_source : {true, false}) {
    const std::string out = compiled_representation(nullptr, include_source);
    EXPECT_EQ(out,
              "{\n    \"status\": \"not_present_in_source_input\",\n    \"pcode_disassembled\": "
              "false,\n    \"pcode_verified\": false\n  }");
  }
}

TEST(CompiledRepresentation, ProjectInFullAndRedacted) {
  const ExtractedProject project = project_with_streams();
  // The project cache object keeps a space after each colon, while the references and caches print
  // compactly. Fingerprints are zero-padded, so 0x1 becomes "0000000000000001" and 0xff becomes
  // "00000000000000ff".
  const std::string full = compiled_representation(&project, true);
  EXPECT_EQ(
      full,
      "{\n"
      "    \"status\": \"opaque_version_dependent_performance_cache; SRP streams inventoried; "
      "not disassembled or verified\",\n"
      "    \"project_name\": \"VBAProject\",\n"
      "    \"system_kind\": 3,\n"
      "    \"project_version_tag\": \"0x00b2\",\n"
      "    \"pcode_disassembled\": false,\n"
      "    \"pcode_verified\": false,\n"
      "    \"code_page\": 1252,\n"
      "    \"reference_count\": 2,\n"
      "    \"references\": [{\"kind\":\"registered_type_library\",\"name\":\"stdole\","
      "\"extended_name\":null,\"libid\":\"*\\\\G{00020430-0000-0000-C000-000000000046}#2.0#0#"
      "C:\\\\stdole2.tlb#OLE Automation\",\"libid_info\":{\"path_kind\":\"windows\",\"guid\":"
      "\"{00020430-0000-0000-C000-000000000046}\",\"major_version\":2,\"minor_version\":0,"
      "\"lcid\":0,\"path\":\"C:\\\\stdole2.tlb\",\"display_name\":\"OLE Automation\"},"
      "\"libid_absolute\":null,\"libid_absolute_info\":null,\"libid_relative\":null,"
      "\"libid_relative_info\":null,\"major_version\":null,\"minor_version\":null,"
      "\"original_libid\":null,\"libid_twiddled\":null,\"libid_twiddled_info\":null,"
      "\"libid_extended\":null,\"libid_extended_info\":null,\"original_type_lib_guid_bytes\":"
      "null,\"cookie\":null},{\"kind\":\"vba_project\",\"name\":null,\"extended_name\":null,"
      "\"libid\":null,\"libid_info\":null,\"libid_absolute\":\"*\\\\CC:\\\\a.xlam\","
      "\"libid_absolute_info\":{\"project_kind\":\"standalone_windows\",\"path\":"
      "\"C:\\\\a.xlam\"},\"libid_relative\":null,\"libid_relative_info\":null,"
      "\"major_version\":1,\"minor_version\":2,\"original_libid\":null,\"libid_twiddled\":null,"
      "\"libid_twiddled_info\":null,\"libid_extended\":null,\"libid_extended_info\":null,"
      "\"original_type_lib_guid_bytes\":null,\"cookie\":7}],\n"
      "    \"project_constants\": [{\"name\":\"B\",\"value\":\"x\"},{\"name\":\"DEBUG\","
      "\"value\":\"-1\"},{\"name\":\"a\",\"value\":\"1\"}],\n"
      "    \"project_cache\": {\"length\": 100, \"fingerprint_fnv1a64\": \"0000000000000001\"},\n"
      "    \"srp_cache_count\": 1,\n"
      "    \"srp_caches\": [{\"stream_name\":\"__SRP_0\",\"length\":20,\"fingerprint_fnv1a64\":"
      "\"abcdef0123456789\",\"interpretation\":\"opaque version-dependent SRP cache; ignored on "
      "read\"}],\n"
      "    \"module_caches\": [{\"module\":\"Module1\",\"length\":5,\"fingerprint_fnv1a64\":"
      "\"00000000000000ff\",\"pcode_layout_status\":\"not_requested\"},{\"module\":\"Sheet1\","
      "\"length\":0,\"fingerprint_fnv1a64\":\"0000000000000000\",\"pcode_layout_status\":"
      "\"not_requested\"}]\n"
      "  }");

  const std::string redacted = compiled_representation(&project, false);
  // The redacted form keeps GUIDs, versions, the LCID, the cookie, path kinds, lengths and the
  // version tag. It turns names, paths and display names to null, drops the whole constant list to
  // null, and numbers modules by position.
  for (std::string_view kept :
       {"\"project_name\": null,", "\"project_version_tag\": \"0x00b2\"",
        "\"libid\":null,\"libid_info\":{\"path_kind\":\"windows\",\"guid\":"
        "\"{00020430-0000-0000-C000-000000000046}\",\"major_version\":2,\"minor_version\":0,"
        "\"lcid\":0,\"path\":null,\"display_name\":null}",
        "\"libid_absolute_info\":{\"project_kind\":\"standalone_windows\",\"path\":null}",
        "\"major_version\":1,\"minor_version\":2,", "\"cookie\":7}",
        "\"project_constants\": null,", "{\"stream_name\":null,\"length\":20,",
        "{\"module\":\"module_0\",\"length\":5,", "{\"module\":\"module_1\",\"length\":0,"}) {
    EXPECT_NE(redacted.find(kept), std::string::npos) << kept << "\n" << redacted;
  }
  // None of these names or paths may appear anywhere in the redacted text.
  for (std::string_view gone : {"stdole", "VBAProject", "a.xlam", "Module1", "__SRP", "DEBUG"}) {
    EXPECT_EQ(redacted.find(gone), std::string::npos) << gone;
  }
}

// An empty project prints null for each absent scalar, empty lists, and a reference count and SRP
// cache count of 0.
TEST(CompiledRepresentation, EmptyProjectListsAndAbsentValues) {
  ExtractedProject project;
  const std::string out = compiled_representation(&project, true);
  for (std::string_view part :
       {"\"project_name\": null,\n", "\"system_kind\": null,\n", "\"project_version_tag\": null,\n",
        "\"code_page\": null,\n", "\"reference_count\": 0,\n    \"references\": [],\n",
        "\"project_constants\": [],\n", "\"srp_cache_count\": 0,\n    \"srp_caches\": [],\n",
        "\"module_caches\": []\n  }"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
}
