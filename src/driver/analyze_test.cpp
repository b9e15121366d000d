/*
 * Tests the project analysis driver and the Option and DefType line readers it runs on each
 * module. The driver tests cover the limits on unit count, bytes, tokens and nested argument text,
 * the fields of the result, how module names and kinds are derived, the order of diagnostics, and
 * the blanking of class headers. The helpers build units in the order given and call
 * analyze_project. They flatten diagnostics, module options and implicit type rules into strings,
 * so each case compares one value. read_lines feeds both readers the same logical lines, cut from
 * tokens that were selected from the lexed text.
 */
#include "driver/analyze.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "resolve/resolve.h"
#include "syntax/lexer.h"
#include "syntax/parser_module.h"
#include "types/analyze_declarations.h"
#include "types/analyze_options.h"

namespace {

// Keeps the pairs in order, and unit names may repeat; the duplicate-module tests rely on both.
std::vector<SourceUnit> units_of(std::initializer_list<std::pair<const char*, std::string>> list) {
  std::vector<SourceUnit> units;
  for (const auto& [name, text] : list) units.push_back(SourceUnit{name, text});
  return units;
}

// Passes no project name and the exported-text input kind. An empty kind map leaves the module
// kind to the unit's extension, as the kind-map test shows for Module1.bas.
Result<AnalysisResult> analyze(const std::vector<SourceUnit>& units,
                               const AnalysisOptions& options =
                                   default_analysis_options(HostProfile::Unknown),
                               const ModuleKindMap& kinds = {}) {
  return analyze_project(units, options, std::nullopt, kInputKindExportedText, kinds);
}

// "CODE:message" per diagnostic, in order.
std::vector<std::string> describe(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) out.push_back(d.code + ":" + d.message);
  return out;
}

// Codes alone, for tests that check only the order of findings and not their wording.
std::vector<std::string> codes(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) out.emplace_back(d.code);
  return out;
}

// The Option and DefType readers run on a module as the driver gives it to
// them: the tokens of the text and the parser's procedures and declarations.
struct ReadLines {
  // Result of the Option reader: the module options and their findings.
  OptionLinesResult options;
  // Result of the DefType reader: the implicit type rules and their findings.
  DefTypeLinesResult deftype;
};

ReadLines read_lines(const std::string& text, HostProfile host = HostProfile::Unknown,
                     std::optional<std::string> kind = std::nullopt, bool compile_unknown = false) {
  // The module is parsed and the text lexed separately, from the same text. Only the parse
  // supplies procedures and declarations; only the lexing supplies tokens.
  Module module = parse_module("M", "M.bas", text, 4'000'000, 512);
  LexResult lexed = tokenize(text, 4'000'000);
  // Besides the chosen tokens, it reports whether an Option/Compare pair appeared anywhere. That
  // is why "x = OPTION compare" in a procedure, with compile_unknown set, still marks compare as
  // invalid.
  OptionAndDefTypeTokens selected = select_option_and_deftype_lines(lexed.tokens);
  const std::vector<TokenLine> lines = cut_logical_lines(selected.tokens);
  ReadLines read;
  // The Option reader sees an undecided #If only when the text also has an Option/Compare pair.
  // The DefType reader takes compile_unknown as given, so one flag can affect the two readers
  // differently.
  read.options = read_option_lines(lines, module.procedures, module.declarations, kind, "M.bas",
                                   host, compile_unknown && selected.option_compare_pair);
  read.deftype =
      read_deftype_lines(lines, module.procedures, module.declarations, "M.bas", compile_unknown);
  return read;
}

// "!" marks a setting written in the text and "?" one found invalid. For example, two Option
// Compare lines give "compare=Text!?": the first value is kept, but it is not valid.
std::string describe(const ModuleOptions& o) {
  std::string out;
  out += o.is_explicit ? "explicit " : "";
  out += "compare=" + o.compare_mode;
  out += o.compare_explicit ? "!" : "";
  out += o.compare_valid ? "" : "?";
  out += " base=" + std::to_string(o.array_base);
  out += o.array_base_explicit ? "!" : "";
  out += o.array_base_valid ? "" : "?";
  out += o.private_module ? " private" : "";
  return out;
}

// "valid|universal|A=Integer,B=Long" with "-" for a missing universal type.
std::string describe(const ImplicitTypeRules& rules) {
  // Letters are listed in the map's iteration order; the cases expect them alphabetical, e.g.
  // "B=Boolean,X=Integer".
  std::string out = rules.valid ? "valid|" : "invalid|";
  out += rules.universal.value_or("-");
  out += "|";
  bool first = true;
  for (const auto& [letter, type] : rules.by_initial) {
    if (!first) out += ",";
    first = false;
    out += letter + "=" + type;
  }
  return out;
}

// The same code, VBA2066, covers two messages, so the cases compare the whole "code:message"
// string to tell placement from malformed lines apart.
constexpr const char* kPlacement = "VBA2066:module Option statements must appear before all procedures";
constexpr const char* kMalformed = "VBA2066:unrecognized or malformed module Option statement";

}  // namespace

// ---------------------------------------------------------------------------
// Input checks and failures

TEST(AnalyzeProject, RefusesNoUnitsAndMoreUnitsThanTheModuleLimit) {
  const AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
  // All copies share the name Module1.bas, so every copy after the first is a duplicate module.
  const SourceUnit unit{"Module1.bas", "Sub A()\nEnd Sub\n"};
  // With no units the call fails outright instead of returning an empty result.
  Result<AnalysisResult> none = analyze({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "at least one VBA source unit is required");

  // 4097 is one unit above the count the next call admits.
  Result<AnalysisResult> too_many = analyze(std::vector<SourceUnit>(4097, unit));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error(), "source module count exceeds configured limit");

  // Exactly the limit is allowed; every later copy is a duplicate module.
  Result<AnalysisResult> at_limit = analyze(std::vector<SourceUnit>(4096, unit));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit.value().modules.size(), 4096u);
  // 4096 modules give 4095 diagnostics, one duplicate-name finding for each copy after the first.
  EXPECT_EQ(at_limit.value().diagnostics.size(), 4095u);
}

TEST(AnalyzeProject, FailsOnTheSizeAndTokenBudgets) {
  struct Case {
    const char* label;
    uint64_t max_input_bytes;
    uint64_t max_tokens;
    std::vector<SourceUnit> units;
    const char* error;  // nullptr: the analysis succeeds
  };
  // «Sub A()\n» is 5 tokens with its newline; the end token makes 6 per unit.
  const std::string sub = "Sub A()\n";
  // sub is 8 bytes, so a limit of 8 admits one unit and 7 refuses it. max_input_bytes bounds each
  // unit and also the total: two units are 16. In the each-unit case, b.bas has 9 bytes, and its
  // own message is reported. Two units make 12 tokens, so 12 passes and 11 fails. Twelve newlines
  // plus the end token make 13. After a.bas uses 6, b.bas needs 7 (6 newlines and the end token),
  // which gives 13.
  const std::vector<Case> cases = {
      {"unit at the size limit", 8, 100, units_of({{"a.bas", sub}}), nullptr},
      {"unit above the size limit", 7, 100, units_of({{"dir/a.bas", sub}}),
       "source unit dir/a.bas exceeds configured input limit"},
      {"total size at the limit", 16, 100, units_of({{"a.bas", sub}, {"b.bas", sub}}), nullptr},
      {"total size above the limit", 15, 100, units_of({{"a.bas", sub}, {"b.bas", sub}}),
       "total VBA source size exceeds configured limit"},
      {"each unit checked in its turn", 8, 100,
       units_of({{"a.bas", sub}, {"b.bas", sub + " "}}),
       "source unit b.bas exceeds configured input limit"},
      {"tokens at the limit", 100, 12, units_of({{"a.bas", sub}, {"b.bas", sub}}), nullptr},
      {"tokens above the limit", 100, 11, units_of({{"a.bas", sub}, {"b.bas", sub}}),
       "total VBA token count exceeds configured limit"},
      {"one unit reaching the lexer budget", 100, 3, units_of({{"a.bas", sub}}),
       "total VBA token count exceeds configured limit"},
      // Line breaks are tokens of the count too, although the lexer's own
      // budget never stops at them: eleven newline tokens and the end token.
      {"line breaks at the limit", 100, 12, units_of({{"a.bas", std::string(11, '\n')}}),
       nullptr},
      {"line breaks above the limit", 100, 12, units_of({{"a.bas", std::string(12, '\n')}}),
       "total VBA token count exceeds configured limit"},
      {"line breaks above what the first unit left", 100, 12,
       units_of({{"a.bas", sub}, {"b.bas", std::string(6, '\n')}}),
       "total VBA token count exceeds configured limit"},
  };
  // Only the two limits under test change; every other limit keeps its default.
  for (const Case& c : cases) {
    AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
    options.limits.max_input_bytes = c.max_input_bytes;
    options.limits.max_tokens = c.max_tokens;
    Result<AnalysisResult> result = analyze(c.units, options);
    // A null error marks a case that must succeed; the result's error is printed only to explain a
    // failure.
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.label << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << c.label;
      EXPECT_EQ(result.error(), c.error) << c.label;
    }
  }
}

TEST(AnalyzeProject, FailsWhenNestedArgumentsWouldCopyTooMuchText) {
  // g stands in one parenthesis, h in two, abc in three: 1 + 2 + 9 bytes.
  const std::string nested = "x = f(g(h(abc)))\n";
  struct Case {
    const char* label;
    uint64_t limit;
    std::vector<SourceUnit> units;
    bool refused;
  };
  // 12 bytes is exactly the nested text of one line. Two units sum to 24, which exceeds 23
  // although each alone would pass.
  const std::vector<Case> cases = {
      {"at the limit", 12, units_of({{"a.bas", nested}}), false},
      {"above the limit", 11, units_of({{"a.bas", nested}}), true},
      {"summed over the units", 23, units_of({{"a.bas", nested}, {"b.bas", nested}}), true},
      // A parenthesis left open ends with its line: only «a» counts.
      {"an open parenthesis ends with its line", 1, units_of({{"a.bas", "x = f(a\ny = b\n"}}),
       false},
  };
  for (const Case& c : cases) {
    AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
    // Only the nested-argument limit changes, so any refusal comes from that check.
    options.limits.max_nested_argument_bytes = c.limit;
    Result<AnalysisResult> result = analyze(c.units, options);
    // The inspections that print no analysis refuse the same inputs.
    Status admitted = check_front_end_admission(c.units, options);
    EXPECT_EQ(result.ok(), !c.refused) << c.label;
    EXPECT_EQ(admitted.ok(), !c.refused) << c.label;
    if (c.refused) {
      EXPECT_EQ(result.error(), "total VBA nested argument text exceeds configured limit")
          << c.label;
      // The analysis and the admission check must refuse with the same text.
      EXPECT_EQ(admitted.error(), result.error()) << c.label;
    }
  }
}

// ---------------------------------------------------------------------------
// Result fields and the per-unit front end

TEST(AnalyzeProject, FillsTheResultFromTheOptionsAndInput) {
  // An Excel host, which the result must echo back unchanged.
  AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  options.reference_names = {"stdole", "Office"};
  options.selected_compile_constants = {{"win64", "True"}};
  // Called directly to supply a project name and the VBA-project input kind, which the wrapper
  // fixes otherwise.
  Result<AnalysisResult> result = analyze_project(
      units_of({{"Module1.bas", "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n"}}),
      options, std::string("VBAProject"), kInputKindVbaProject, {});
  ASSERT_TRUE(result.ok()) << result.error();
  const AnalysisResult& r = result.value();
  EXPECT_EQ(r.reference_names, options.reference_names);
  // The text that kInputKindVbaProject stands for in the result.
  EXPECT_EQ(r.input_kind, "xlsm_vba_project");
  EXPECT_EQ(r.project_name, "VBAProject");
  EXPECT_EQ(r.selected_compile_constants, options.selected_compile_constants);
  EXPECT_EQ(r.host_profile, HostProfile::Excel);
  // Stays false even for this clean, fully parsed module.
  EXPECT_FALSE(r.semantic_analysis_complete);
  ASSERT_EQ(r.modules.size(), 1u);
  const Module& m = r.modules[0];
  // The name comes from the VB_Name attribute. CR LF line ends must neither stop that nor produce
  // findings.
  EXPECT_EQ(m.name, "Module1");
  EXPECT_EQ(m.source_name, "Module1.bas");
  EXPECT_EQ(m.kind, "standard");
  ASSERT_EQ(m.procedures.size(), 1u);
  EXPECT_EQ(m.procedures[0].name, "A");
  EXPECT_TRUE(m.diagnostics.empty());
  EXPECT_TRUE(r.diagnostics.empty());
}

// The stem is the part after the last "/" or "\" and before the last dot. A dot inside a directory
// name does not count. The extension decides the kind without regard to case: bas is standard, cls
// is class, frm is form, anything else has no kind. ".bas" leaves an empty name. With no VB_Name
// attribute in the text, the unit name is all there is to go on.
TEST(AnalyzeProject, DerivesTheStemAndKindFromTheUnitName) {
  struct Case {
    const char* unit_name;
    const char* module_name;
    std::optional<std::string> kind;
  };
  const Case cases[] = {
      {"src/Module1.bas", "Module1", "standard"},
      {"a.b.CLS", "a.b", "class"},
      {"C:\\vba\\Form1.FRM", "Form1", "form"},
      {"Sheet1", "Sheet1", std::nullopt},
      {"Sheet1.cls", "Sheet1", "class"},
      {"notes.txt", "notes", std::nullopt},
      {"dir.x/Thing", "Thing", std::nullopt},
      {"Trailing.", "Trailing", std::nullopt},
      {".bas", "", "standard"},
  };
  for (const Case& c : cases) {
    Result<AnalysisResult> result = analyze(units_of({{c.unit_name, "Sub A()\nEnd Sub\n"}}));
    ASSERT_TRUE(result.ok()) << c.unit_name;
    EXPECT_EQ(result.value().modules[0].name, c.module_name) << c.unit_name;
    EXPECT_EQ(result.value().modules[0].kind, c.kind) << c.unit_name;
  }
}

// The map keys are lower case. "SHEET1" in x.cls still finds sheet1, so both the name from VB_Name
// and the key are compared in lower case.
TEST(AnalyzeProject, TakesTheKindFromTheModuleKindMapByLowerCasedName) {
  const ModuleKindMap kinds = {{"thisworkbook", "workbook_document"}, {"sheet1", "worksheet_document"}};
  Result<AnalysisResult> result = analyze(
      units_of({{"ThisWorkbook.cls", "Attribute VB_Name = \"ThisWorkbook\"\n"},
                {"x.cls", "Attribute VB_Name = \"SHEET1\"\n"},
                {"Module1.bas", "Attribute VB_Name = \"Module1\"\n"}}),
      default_analysis_options(HostProfile::Excel), kinds);
  ASSERT_TRUE(result.ok());
  // Modules stay in the order of their units, which is why the test can index them.
  const std::vector<Module>& modules = result.value().modules;
  EXPECT_EQ(modules[0].kind, "workbook_document");
  EXPECT_EQ(modules[1].kind, "worksheet_document");
  EXPECT_EQ(modules[2].kind, "standard");  // no hit: the extension decides
}

// "module1$" counts as the same name as Module1. The finding is charged to the later unit,
// other/Second.bas, and comes before that unit's own parser finding for "x = 1".
TEST(AnalyzeProject, ReportsADuplicateModuleNameBeforeTheUnitsOwnFindings) {
  Result<AnalysisResult> result = analyze(units_of({
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nSub A()\nEnd Sub\n"},
      {"other/Second.bas", "Attribute VB_Name = \"module1$\"\nx = 1\n"},
      {"Third.bas", "Sub B()\nEnd Sub\n"},
  }));
  ASSERT_TRUE(result.ok());
  const std::vector<Diagnostic>& d = result.value().diagnostics;
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].code, "VBA2001");
  EXPECT_EQ(d[0].severity, Severity::Error);
  EXPECT_EQ(d[0].message, "duplicate module name 'module1$'");
  EXPECT_EQ(d[0].source, "other/Second.bas");
  EXPECT_EQ(d[0].start, 0u);
  // The duplicate finding has no position: start, end, line and column are all zero.
  EXPECT_EQ(d[0].end, 0u);
  EXPECT_EQ(d[0].line, 0u);
  EXPECT_EQ(d[0].column, 0u);
  EXPECT_EQ(d[1].code, "VBA1006");
  EXPECT_EQ(d[1].source, "other/Second.bas");
  for (const Module& m : result.value().modules) EXPECT_TRUE(m.diagnostics.empty());
}

// The parser's finding for "x = 1" comes first, then Option Base 5, then DefDec, then the stray
// #End If. This order is the reverse of the text's, so it cannot come from sorting by position.
TEST(AnalyzeProject, OrdersEachUnitsFindingsParserOptionDefTypeThenConditionalCompilation) {
  // One finding of each source, written in the reverse of the run's order.
  const std::string text =
      "#End If\n"
      "DefDec A\n"
      "Option Base 5\n"
      "x = 1\n";
  Result<AnalysisResult> result = analyze(units_of({{"M.bas", text}}));
  ASSERT_TRUE(result.ok());
  const std::vector<std::string> got = codes(result.value().diagnostics);
  ASSERT_EQ(got.size(), 4u) << testing::PrintToString(describe(result.value().diagnostics));
  EXPECT_EQ(got[0], "VBA1006");
  EXPECT_EQ(got[1], "VBA2069");
  EXPECT_EQ(got[2], "VBA2080");
  EXPECT_EQ(got[3], "VBA3006");
}

TEST(AnalyzeProject, CompletesTheModuleWithTheTextsAndConstantsOfItsUnit) {
  AnalysisOptions options = default_analysis_options(HostProfile::Unknown);
  // A constant selected for the whole run; its name is stored in lower case as "shared".
  options.selected_compile_constants = {{"Shared", "1"}};
  const std::string first = "#Const Local = 2\nSub A()\nEnd Sub\n";
  const std::string second = "Sub B()\nEnd Sub\n";
  Result<AnalysisResult> result =
      analyze(units_of({{"A.bas", first}, {"B.bas", second}}), options);
  ASSERT_TRUE(result.ok());
  const Module& a = result.value().modules[0];
  const Module& b = result.value().modules[1];
  EXPECT_EQ(a.source, first);
  // The 16 bytes of the #Const line become spaces, and its line break stays, so every later offset
  // is unchanged.
  EXPECT_EQ(a.preprocessed_text, std::string(16, ' ') + "\nSub A()\nEnd Sub\n");
  // Constants from a unit's own #Const line are keyed in lower case: Local becomes "local".
  EXPECT_EQ(a.module_compile_constants.count("local"), 1u);
  EXPECT_EQ(a.module_compile_constants.count("shared"), 1u);
  // Each unit starts from the selected constants alone.
  EXPECT_EQ(b.module_compile_constants.count("local"), 0u);
  EXPECT_EQ(b.module_compile_constants.count("shared"), 1u);
}

TEST(AnalyzeProject, NameResolutionReadsTheTokensTheModulesWouldLexTo) {
  // The front end hands its token lists on to name resolution. A text of
  // up to 15 bytes is held inside its string, so moving it into the module
  // moves the bytes; longer ones keep their buffer. A collapsed string
  // literal is a token text of the lexer's own.
  const std::string tiny = "Sub A:B:End Sub";
  const std::string longer = "Sub B()\r\nC \"a\"\"b\"\r\nEnd Sub\r\nSub C(s)\r\nB\r\nEnd Sub\r\n";
  const std::string endless = "Sub D()\r\nA: x = \"open\r\nEnd Sub\r\n";
  Result<AnalysisResult> result =
      analyze(units_of({{"T.bas", tiny}, {"L.bas", longer}, {"E.bas", endless}}));
  ASSERT_TRUE(result.ok());
  const AnalysisResult& analysed = result.value();
  // Confirms the tiny text really is under 16 bytes, so the short-string case the test targets is
  // actually exercised.
  ASSERT_LT(analysed.modules[0].preprocessed_text.size(), 16u);

  // The same pass, lexing each module itself.
  const ProjectIndex index = build_project_index(analysed.modules);
  const ProcedureIndex procedures = build_procedure_index(analysed.modules);
  const std::optional<std::string> no_name;
  std::vector<Diagnostic> diagnostics;
  const ResolutionOutput relexed = resolve_project_names(
      ResolutionInputs{index, no_name, procedures.by_key,
                       default_analysis_options(HostProfile::Unknown).limits.max_tokens,
                       HostProfile::Unknown},
      diagnostics);
  // A call is described by its module, procedure, target, resolution and start offset. Equal lists
  // therefore mean the same calls in the same places.
  const auto describe_calls = [](const std::vector<CallResolution>& calls) {
    std::vector<std::string> out;
    for (const CallResolution& call : calls) {
      out.push_back(call.module + "." + call.procedure.value_or("") + ":" + call.target + ":" +
                    call.resolution + "@" + std::to_string(call.span.start));
    }
    return out;
  };
  EXPECT_EQ(describe_calls(analysed.calls), describe_calls(relexed.calls));
  EXPECT_EQ(analysed.calls.size(), 3u);
  EXPECT_EQ(analysed.references.size(), relexed.references.size());
  EXPECT_EQ(analysed.data_flow_candidates.size(), relexed.data_flow_candidates.size());
  // Each finding of the pass, the lexer's unterminated string among them,
  // is among the driver's.
  const std::vector<std::string> findings = describe(diagnostics);
  const std::vector<std::string> reported = describe(analysed.diagnostics);
  // The open string in E.bas must yield VBA1001 from the rerun, which proves the rerun lexed the
  // text itself.
  EXPECT_NE(std::find(findings.begin(), findings.end(), "VBA1001:unterminated string literal"),
            findings.end());
  for (const std::string& finding : findings) {
    EXPECT_NE(std::find(reported.begin(), reported.end(), finding), reported.end()) << finding;
  }
}

TEST(AnalyzeProject, BlanksAClassHeaderButKeepsItsLinesAndTheCallersSource) {
  // The header is four lines, ending in CR LF, before the VB_Name line.
  const std::string header =
      "VERSION 1.0 CLASS\r\n"
      "BEGIN\r\n"
      "  MultiUse = -1  'True\r\n"
      "END\r\n";
  const std::string body =
      "Attribute VB_Name = \"Widget\"\r\n"
      "Option Explicit\r\n"
      "x = 1\r\n";
  // Blanking applies to .cls in either case and to .frm.
  for (const char* unit_name : {"Widget.cls", "Widget.CLS", "Widget.frm"}) {
    Result<AnalysisResult> result = analyze(units_of({{unit_name, header + body}}));
    ASSERT_TRUE(result.ok());
    const Module& m = result.value().modules[0];
    EXPECT_EQ(m.name, "Widget") << unit_name;
    // The module's source stays the caller's text with the header in it; only preprocessed_text is
    // blanked.
    EXPECT_EQ(m.source, header + body);
    EXPECT_EQ(m.preprocessed_text.size(), (header + body).size());
    EXPECT_EQ(m.preprocessed_text.substr(header.size()), body);
    EXPECT_TRUE(m.options.is_explicit);
    // The one finding of the front end is on line 7 of the caller's text
    // (name resolution may add the undeclared x on the same line).
    std::erase_if(result.value().diagnostics,
                  [](const Diagnostic& d) { return d.code == "VBA2030"; });
    ASSERT_EQ(result.value().diagnostics.size(), 1u) << unit_name;
    EXPECT_EQ(result.value().diagnostics[0].code, "VBA1006");
    EXPECT_EQ(result.value().diagnostics[0].line, 7u);
    EXPECT_EQ(result.value().diagnostics[0].start, (header + body).find("x = 1"));
  }
  // A standard module is never blanked: its header lines reach the parser.
  Result<AnalysisResult> standard = analyze(units_of({{"Widget.bas", header + body}}));
  ASSERT_TRUE(standard.ok());
  EXPECT_EQ(standard.value().modules[0].preprocessed_text, header + body);
  EXPECT_GT(standard.value().diagnostics.size(), 1u);
}

// ---------------------------------------------------------------------------
// Header blanking

TEST(BlankClassHeader, BlanksEveryByteBeforeTheVbNameLineExceptLineBreaks) {
  struct Case {
    const char* label;
    std::string text;
    std::string expected;
  };
  // Each blanked byte becomes one space, and CR and LF stay. "VERSION 1.0 CLASS" is 17 bytes, so
  // 17 spaces; é (2 bytes) and € (3 bytes) give 5. The marker line may be indented, including by
  // U+3000, and its case may differ. "Attribute  VB_Name" with two spaces, or a line cut short, is
  // no marker, so nothing changes. Only lines before the first marker are blanked.
  const Case cases[] = {
      {"CR LF header", "VERSION 1.0 CLASS\r\nBEGIN\r\nEND\r\nAttribute VB_Name = \"C\"\r\n",
       std::string(17, ' ') + "\r\n     \r\n   \r\nAttribute VB_Name = \"C\"\r\n"},
      {"LF and lone CR line ends", "AB\rCD\nAttribute VB_Name\n",
       "  \r  \nAttribute VB_Name\n"},
      {"indented, in capitals", "V\n \t ATTRIBUTE VB_NAME = \"C\"\n",
       " \n \t ATTRIBUTE VB_NAME = \"C\"\n"},
      {"Unicode white space before the word", "V\n\u3000Attribute VB_Name\n",
       " \n\u3000Attribute VB_Name\n"},
      {"multi-byte characters become one space per byte", "\u00e9\u20ac\nattribute vb_name",
       "     \nattribute vb_name"},
      {"white-space-only lines are passed over", "X\n   \n\nAttribute VB_Name\n",
       " \n   \n\nAttribute VB_Name\n"},
      {"two spaces inside the marker", "VERSION 1.0 CLASS\nAttribute  VB_Name = \"C\"\n",
       "VERSION 1.0 CLASS\nAttribute  VB_Name = \"C\"\n"},
      {"marker on the first line", "Attribute VB_Name = \"C\"\nVERSION\n",
       "Attribute VB_Name = \"C\"\nVERSION\n"},
      {"no marker at all", "VERSION 1.0 CLASS\nBEGIN\n", "VERSION 1.0 CLASS\nBEGIN\n"},
      {"marker cut short", "V\nAttribute VB_Nam", "V\nAttribute VB_Nam"},
      {"the first matching line ends the header", "V\nAttribute VB_Name\nAttribute VB_Name\n",
       " \nAttribute VB_Name\nAttribute VB_Name\n"},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(blank_class_header(c.text), c.expected) << c.label;
  }
}

// ---------------------------------------------------------------------------
// Option lines

TEST(OptionLines, ReadTheOptionsAndReportTheirFindings) {
  struct Case {
    const char* text;
    const char* options;
    std::vector<std::string> diagnostics;
    // Defaults let most cases leave out host, kind and compile_unknown; only the cases that differ
    // set them.
    HostProfile host = HostProfile::Unknown;
    std::optional<std::string> kind = std::nullopt;
    bool compile_unknown = false;
  };
  // A repeated Option Compare or Option Base keeps the first value but is marked invalid. Database
  // is accepted on an unknown host but refused on Excel. "01" reads as 1, and 2 or 256 is refused,
  // leaving base 0. A later Option Base after a Dim with bounds keeps the value but gives VBA2071.
  // A misplaced line still sets its option. In a worksheet_document, two Private Module lines give
  // three findings: object module, duplicate, object module again.
  const std::vector<Case> cases = {
      {"Sub A()\nEnd Sub\n", "compare=Binary base=0", {}},
      {"Option Explicit\nOption Compare Text\nOption Base 1\nOption Private Module\n",
       "explicit compare=Text! base=1! private", {}},
      {"option compare text\noption compare binary\n", "compare=Text!?",
       {"VBA2067:Option Compare appears more than once in the module"}},
      {"Option Compare Database\n", "compare=Database! base=0", {}},
      {"Option Compare Database\n", "compare=Database!? base=0",
       {"VBA2068:Option Compare Database is supported only by Microsoft Access"},
       HostProfile::Excel},
      {"Option Compare Nonsense\n", "compare=Binary!? base=0",
       {"VBA2068:Option Compare must be Binary, Text, or Database"}},
      {"Option Compare\n", "compare=Binary? base=0", {kMalformed}},
      {"Option Base 2\n", "compare=Binary base=0!?", {"VBA2069:Option Base must be either 0 or 1"}},
      {"Option Base 01\n", "compare=Binary base=1!", {}},
      {"Option Base 256\n", "compare=Binary base=0!?", {"VBA2069:Option Base must be either 0 or 1"}},
      {"Option Base 0\nOption Base 1\n", "compare=Binary base=0!?",
       {"VBA2067:Option Base appears more than once in the module"}},
      {"Dim a(10)\nOption Base 1\n", "compare=Binary base=1!?",
       {"VBA2071:Option Base must precede module-level array declarations"}},
      {"Dim a As Long\nOption Base 1\n", "compare=Binary base=1!", {}},
      {"Option Base 7\nDim a(10)\n", "compare=Binary base=0!?",
       {"VBA2069:Option Base must be either 0 or 1"}},
      {"Sub A()\nEnd Sub\nOption Explicit\n", "explicit compare=Binary base=0", {kPlacement}},
      {"Sub A()\nEnd Sub\nOption Base 1\n", "compare=Binary base=1!?", {kPlacement}},
      {"Option Explicit On\n", "compare=Binary base=0", {kMalformed}},
      {"Option Explicit: Dim x\n", "compare=Binary base=0", {kMalformed}},
      {"Option\n", "compare=Binary base=0", {kMalformed}},
      {"Option Explicit\nOption Explicit\n", "explicit compare=Binary base=0",
       {"VBA2067:Option Explicit appears more than once in the module"}},
      {"Option Private Module\n", "compare=Binary base=0 private",
       {"VBA2070:Option Private Module is not permitted in an object module"},
       HostProfile::Unknown, "class"},
      {"Option Private Module\nOption Private Module\n", "compare=Binary base=0 private",
       {"VBA2070:Option Private Module is not permitted in an object module",
        "VBA2067:Option Private Module appears more than once in the module",
        "VBA2070:Option Private Module is not permitted in an object module"},
       HostProfile::Unknown, "worksheet_document"},
      {"Option Private Module\n", "compare=Binary base=0 private", {}, HostProfile::Unknown,
       "standard"},
      // An undecided #If may hide another Option Compare anywhere.
      {"Option Compare Text\n", "compare=Text!?", {}, HostProfile::Unknown, std::nullopt, true},
      {"Option Explicit\n", "explicit compare=Binary base=0", {}, HostProfile::Unknown,
       std::nullopt, true},
      {"Sub A()\nx = OPTION compare\nEnd Sub\n", "compare=Binary?", {}, HostProfile::Unknown,
       std::nullopt, true},
      {"Sub A()\nx = Option\ncompare = 1\nEnd Sub\n", "compare=Binary", {},
       HostProfile::Unknown, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ReadLines read = read_lines(c.text, c.host, c.kind, c.compile_unknown);
    std::string got = describe(read.options.options);
    std::string expected = c.options;
    // Cases that leave out base expect "base=0" with no marks, so expected strings stay short.
    if (expected.find(" base=") == std::string::npos) expected += " base=0";
    EXPECT_EQ(got, expected) << c.text;
    EXPECT_EQ(describe(read.options.diagnostics), c.diagnostics) << c.text;
  }
}

TEST(OptionLines, PointEachFindingAtItsLine) {
  // "Sub A()\n" and "End Sub\n" are 8 bytes each, and two spaces of indent follow. The statement
  // therefore starts at offset 18, column 3.
  ReadLines read = read_lines("Sub A()\nEnd Sub\n  Option   Explicit\n");
  ASSERT_EQ(read.options.diagnostics.size(), 1u);
  const Diagnostic& d = read.options.diagnostics[0];
  EXPECT_EQ(d.source, "M.bas");
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.line, 3u);
  EXPECT_EQ(d.column, 3u);
  EXPECT_EQ(d.start, 18u);
  // 18 plus the 17 bytes of "Option   Explicit" gives 35; the span covers the statement and not
  // its line break.
  EXPECT_EQ(d.end, 35u);
}

// ---------------------------------------------------------------------------
// DefType lines

TEST(DefTypeLines, BuildTheRulesAndRefuseOverlapsAndMisplacedLines) {
  struct Case {
    const char* text;
    const char* rules;
    std::vector<std::string> diagnostics;
    bool compile_unknown = false;
  };
  const char* kOverlap = "VBA2081:DefType letter specs overlap within the module";
  const char* kPlaced =
      "VBA2082:DefType directives must appear at module level before declarations and "
      "procedures";
  // An overlap makes the rules invalid and drops the later line, so the earlier rules remain.
  // "A-Z" in capitals gives a universal type, while "defint a-z" gives 26 entries per letter. A
  // reversed range such as Z-X covers X to Z, and lower-case letters are stored in upper case. Any
  // malformed range, or DefDec, invalidates the rules and adds none. With compile_unknown, any
  // DefType line gives one warning and no rules, while a text with no DefType lines stays valid.
  const std::vector<Case> cases = {
      {"Sub A()\nEnd Sub\n", "valid|-|", {}},
      {"DefInt A-Z\n", "valid|Integer|", {}},
      {"DefInt A-Z\nDefLng B\n", "invalid|Integer|", {kOverlap}},
      {"DefLng B\nDefInt A-Z\n", "invalid|-|B=Long", {kOverlap}},
      {"DefInt A-Z, A-Z\n", "invalid|-|", {kOverlap}},
      {"DefInt A-Z, B\n", "invalid|-|", {kOverlap}},
      {"defint a-z\n", "valid|-|A=Integer,B=Integer,C=Integer,D=Integer,E=Integer,F=Integer,"
                       "G=Integer,H=Integer,I=Integer,J=Integer,K=Integer,L=Integer,M=Integer,"
                       "N=Integer,O=Integer,P=Integer,Q=Integer,R=Integer,S=Integer,T=Integer,"
                       "U=Integer,V=Integer,W=Integer,X=Integer,Y=Integer,Z=Integer",
       {}},
      {"DefStr S\nDefStr S\n", "invalid|-|S=String", {kOverlap}},
      {"DefInt A-C, B\n", "invalid|-|", {kOverlap}},
      {"DefInt Z-X\nDefBool b\n", "valid|-|B=Boolean,X=Integer,Y=Integer,Z=Integer", {}},
      {"DefLngLng L\nDefLngPtr P\nDefCur C\nDefSng S\nDefDbl D\nDefDate T\nDefObj O\n"
       "DefVar V\nDefByte Y\n",
       "valid|-|C=Currency,D=Double,L=LongLong,O=Object,P=LongPtr,S=Single,T=Date,V=Variant,"
       "Y=Byte",
       {}},
      {"DefInt\n", "invalid|-|", {"VBA2080:DefType directive 'DefInt' contains an invalid letter range"}},
      {"DEFINT A,\n", "invalid|-|", {"VBA2080:DefType directive 'DEFINT' contains an invalid letter range"}},
      {"DefInt AB\n", "invalid|-|", {"VBA2080:DefType directive 'DefInt' contains an invalid letter range"}},
      {"DefInt A-\n", "invalid|-|", {"VBA2080:DefType directive 'DefInt' contains an invalid letter range"}},
      {"DefInt A - B - C\n", "invalid|-|", {"VBA2080:DefType directive 'DefInt' contains an invalid letter range"}},
      {"DefInt 1\n", "invalid|-|", {"VBA2080:DefType directive 'DefInt' contains an invalid letter range"}},
      {"DefDec A\n", "invalid|-|", {"VBA2080:DefType directive 'DefDec' is unsupported or malformed"}},
      {"Dim x\nDefInt A\n", "invalid|-|", {kPlaced}},
      {"Sub A()\nDefInt A\nEnd Sub\n", "invalid|-|", {kPlaced}},
      {"Sub A()\nEnd Sub\nDefInt A\n", "invalid|-|", {kPlaced}},
      {"DefInt A\nDim x\nSub A()\nEnd Sub\n", "valid|-|A=Integer", {}},
      // Undecided conditional compilation: one warning for the first line,
      // and no rule at all.
      {"DefLng A\nDefLng A-Z\nDefDec B\n", "invalid|-|",
       {"VBA2084:DefType defaults remain unresolved because conditional-compilation "
        "alternatives are unknown"},
       true},
      {"Option Explicit\n", "valid|-|", {}, true},
  };
  for (const Case& c : cases) {
    ReadLines read = read_lines(c.text, HostProfile::Unknown, std::nullopt, c.compile_unknown);
    EXPECT_EQ(describe(read.deftype.rules), c.rules) << c.text;
    EXPECT_EQ(describe(read.deftype.diagnostics), c.diagnostics) << c.text;
  }
}

TEST(DefTypeLines, TheUndecidedWarningIsAWarningOnTheFirstDefTypeLine) {
  // compile_unknown is set, so the DefType readers report only the undecided-alternatives warning.
  ReadLines read = read_lines("Option Explicit\nDefLng A\nDefInt B\n", HostProfile::Unknown,
                              std::nullopt, true);
  ASSERT_EQ(read.deftype.diagnostics.size(), 1u);
  EXPECT_EQ(read.deftype.diagnostics[0].severity, Severity::Warning);
  EXPECT_EQ(read.deftype.diagnostics[0].line, 2u);
  // "Option Explicit\n" is 16 bytes, so DefLng A starts at 16 and, at 8 bytes, ends at 24. Only
  // the first DefType line is marked.
  EXPECT_EQ(read.deftype.diagnostics[0].start, 16u);
  EXPECT_EQ(read.deftype.diagnostics[0].end, 24u);
}

TEST(AnalyzeProject, StoresTheOptionsAndRulesInTheModule) {
  // Both readers run through the whole driver, so their results must reach the module and their
  // findings the result.
  Result<AnalysisResult> result = analyze(units_of({{"M.bas",
                                                     "Option Compare Text\r\n"
                                                     "Option Compare Binary\r\n"
                                                     "DefInt A-Z\r\n"
                                                     "DefLng B\r\n"}}));
  ASSERT_TRUE(result.ok());
  const Module& m = result.value().modules[0];
  EXPECT_EQ(m.options.compare_mode, "Text");
  EXPECT_FALSE(m.options.compare_valid);
  // DefInt A-Z stays as the universal type. The overlapping DefLng B adds no entry, though it
  // makes the rules invalid.
  EXPECT_EQ(m.implicit_type_rules.universal, "Integer");
  EXPECT_TRUE(m.implicit_type_rules.by_initial.empty());
  EXPECT_EQ(describe(result.value().diagnostics),
            (std::vector<std::string>{
                "VBA2067:Option Compare appears more than once in the module",
                "VBA2081:DefType letter specs overlap within the module"}));
  // The overlap finding is on the line of DefLng B, the second, overlapping directive.
  EXPECT_EQ(result.value().diagnostics[1].line, 4u);
}
