/*
 * Checks the JSON analysis document that write_analysis_json builds, and the section writers
 * behind it, in two forms chosen by the include_source flag: a full form and a redacted form. Most
 * tests build an AnalysisResult by hand or get one from analyze_project through analyze_sources.
 * They then compare whole texts or search for fragments. The redacted form keeps the header, the
 * structure, kinds, lines and flags. It replaces names with positional identifiers such as
 * module_0, and prints null for source text. Small writers such as write_array_bounds_json and
 * write_statement_json are driven directly through a JsonWriter over a local string.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "container/extract.h"
#include "driver/analyze.h"
#include "report/report.h"
#include "syntax/parser_module.h"
#include "testing/test_parser_support.h"

namespace {

using test_parser::make_declaration;

constexpr const char* kModuleSource = "Attribute VB_Name = \"Module1\"\r\nSub A()\r\nEnd Sub\r\n";

// Builds by hand the record that analysing kModuleSource should give: one Public Sub with no
// parameters or statements.
Module one_sub_module() {
  Module m;
  m.name = "Module1";
  m.source_name = "Module1.bas";
  m.source = kModuleSource;
  Procedure a;
  a.name = "A";
  a.kind = "Sub";
  // Column 5 is where the name A sits in "Sub A()": S, u, b and the space take columns 1 to 4.
  a.span.line = 2;
  a.span.column = 5;
  m.procedures.push_back(std::move(a));
  return m;
}

// A result with the input kind of exported text files and the one module. Every other list stays
// empty, so those sections print as [] and the header flags print false or 0.
AnalysisResult source_result() {
  AnalysisResult result;
  result.input_kind = std::string(kInputKindExportedText);
  result.modules.push_back(one_sub_module());
  return result;
}

// Builds an Error diagnostic. The message and the source are the two fields the redacted form
// prints as null.
Diagnostic make_error(KindText code, std::string message, std::string source, uint32_t line,
                      uint32_t column) {
  Diagnostic d;
  d.code = code;
  d.message = std::move(message);
  d.source = std::move(source);
  d.line = line;
  d.column = column;
  d.severity = Severity::Error;
  return d;
}

// The text between `key` and the next `terminator`, for one-line checks.
std::string value_after(const std::string& text, const std::string& key, size_t from = 0) {
  size_t at = text.find(key, from);
  // A missing key gives a marker string instead of throwing, so a failing EXPECT_EQ shows which
  // key was absent. When no newline follows, the value runs to the end of the text.
  if (at == std::string::npos) return "<missing " + key + ">";
  at += key.size();
  size_t end = text.find('\n', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The header members, which must come out the same in both forms, ending just before
// "workbook_structure". The counts are unsigned numbers and the truncation markers are booleans.
const char* const kHeader =
    "{\n"
    "  \"schema_version\": \"0.1\",\n"
    "  \"input_kind\": \"exported_vba_text\",\n"
    "  \"host_profile\": \"unknown\",\n"
    "  \"code_executed\": false,\n"
    "  \"external_network_used\": false,\n"
    "  \"semantic_analysis_complete\": false,\n"
    "  \"path_enumeration_truncated\": false,\n"
    "  \"data_flow_paths_truncated\": false,\n"
    "  \"data_flow_path_unassociated_count\": 0,\n"
    "  \"interprocedural_data_flow_paths_truncated\": false,\n"
    "  \"interprocedural_argument_value_paths_truncated\": false,\n"
    "  \"interprocedural_argument_composition_paths_truncated\": false,\n"
    "  \"interprocedural_return_paths_truncated\": false,\n"
    "  \"interprocedural_return_compositions_truncated\": false,\n"
    "  \"interprocedural_byref_write_paths_truncated\": false,\n"
    "  \"interprocedural_byref_value_paths_truncated\": false,\n"
    "  \"interprocedural_error_paths_truncated\": false,\n"
    "  \"data_access_paths_truncated\": false,\n"
    "  \"data_access_path_unassociated_count\": 0,\n"
    "  \"path_value_flows_truncated\": false,\n"
    "  \"path_aliases_truncated\": false,\n"
    "  \"path_alias_dispatches_truncated\": false,\n"
    "  \"data_access_value_flows_truncated\": false,\n"
    "  \"data_access_predicate_unassociated_count\": 0,\n";

// The list members that fall between "modules" and "diagnostics". For a module with no calls,
// flows or paths, each one prints as an empty inline array on its own line.
const char* const kLaterLists =
    "  \"calls\": [],\n"
    "  \"references\": [],\n"
    "  \"data_access_candidates\": [],\n"
    "  \"excel_worksheet_access_candidates\": [],\n"
    "  \"data_flow_candidates\": [],\n"
    "  \"data_flow_paths\": [],\n"
    "  \"interprocedural_data_flow_paths\": [],\n"
    "  \"interprocedural_argument_value_paths\": [],\n"
    "  \"interprocedural_argument_composition_paths\": [],\n"
    "  \"interprocedural_return_paths\": [],\n"
    "  \"interprocedural_return_compositions\": [],\n"
    "  \"interprocedural_byref_write_paths\": [],\n"
    "  \"interprocedural_byref_value_paths\": [],\n"
    "  \"interprocedural_error_paths\": [],\n"
    "  \"path_value_flows\": [],\n"
    "  \"path_aliases\": [],\n"
    "  \"path_alias_dispatches\": [],\n"
    "  \"data_access_paths\": [],\n"
    "  \"data_access_value_flows\": [],\n"
    "  \"data_access_predicates\": [],\n"
    "  \"type_facts\": [],\n"
    "  \"error_handling\": [],\n"
    "  \"control_flow\": [],\n"
    "  \"entry_points\": [],\n"
    "  \"paths\": [],\n"
    "  \"decision_table\": [],\n";

// Pins the complete text for one hand-built module. This covers member order, two-space
// indentation, inline objects inside a module, and the escaped CRLF source text.
TEST(AnalysisDocument, WholeDocumentOfOneModule) {
  const std::string expected =
      std::string(kHeader) +
      "  \"workbook_structure\": null,\n"
      "  \"compiled_representation\": {\n"
      "    \"status\": \"not_present_in_source_input\",\n"
      "    \"pcode_disassembled\": false,\n"
      "    \"pcode_verified\": false\n"
      "  },\n"
      "  \"selected_compile_constants\": [],\n"
      "  \"modules\": [\n"
      "    {\n"
      "      \"name\": \"Module1\",\n"
      "      \"source_name\": \"Module1.bas\",\n"
      "      \"predeclared_id\": null,\n"
      "      \"global_namespace\": null,\n"
      "      \"options\": {\"explicit\":false,\"compare_mode\":\"Binary\","
      "\"compare_explicit\":false,\"compare_valid\":true,\"array_base\":0,"
      "\"array_base_explicit\":false,\"array_base_valid\":true,\"private_module\":false},\n"
      "      \"implicit_type_rules\": {\"valid\":true,\"universal\":false,\"letter_count\":0,"
      "\"by_initial\":{}},\n"
      "      \"implemented_interfaces\": [],\n"
      "      \"module_compile_constants\": [],\n"
      "      \"procedures\": [{\"name\":\"A\",\"kind\":\"Sub\",\"visibility\":\"Public\","
      "\"return_type\":null,\"effective_return_type\":null,\"automation_member_id\":null,"
      "\"default_member_candidate\":false,\"line\":2,\"parameters\":[],\"statements\":[]}],\n"
      "      \"declarations\": [],\n"
      "      \"source\": \"Attribute VB_Name = \\\"Module1\\\"\\r\\nSub A()\\r\\nEnd Sub\\r\\n\"\n"
      "    }\n"
      "  ],\n" +
      kLaterLists + "  \"diagnostics\": []\n}\n";
  // A null project pointer means source input. So "workbook_structure" is null and
  // compiled_representation reports "not_present_in_source_input".
  EXPECT_EQ(write_analysis_json(source_result(), nullptr, true), expected);
}

// A result with no modules, used to check that the header reflects the result's own values rather
// than fixed defaults.
TEST(AnalysisDocument, NoModulesAndHeaderValues) {
  AnalysisResult result;
  result.input_kind = std::string(kInputKindVbaProject);
  result.host_profile = HostProfile::Excel;
  // The largest uint64_t value, to show the count prints as all 20 digits with no rounding or
  // sign.
  result.data_access_path_unassociated_count = 18'446'744'073'709'551'615ULL;
  result.path_aliases_truncated = true;
  const std::string doc = write_analysis_json(result, nullptr, true);
  EXPECT_NE(doc.find("\"input_kind\": \"xlsm_vba_project\",\n  \"host_profile\": \"excel\",\n"),
            std::string::npos);
  EXPECT_NE(doc.find("\"data_access_path_unassociated_count\": 18446744073709551615,\n"),
            std::string::npos);
  EXPECT_NE(doc.find("\"path_aliases_truncated\": true,\n"), std::string::npos);
  // An empty modules list still opens and closes on separate lines, "[\n  ]", unlike the other
  // empty lists that print as [].
  EXPECT_NE(doc.find("\"modules\": [\n  ],\n  \"calls\": []"), std::string::npos);
}

// Redaction must leave the header byte-identical and change only what comes from the source:
// names, messages, file names and text.
TEST(AnalysisDocument, RedactedFormKeepsHeaderAndStructure) {
  AnalysisResult result = source_result();
  result.diagnostics.push_back(make_error("VBA1006", "unrecognized: x = 1", "Module1.bas", 3, 1));
  const std::string full = write_analysis_json(result, nullptr, true);
  const std::string redacted = write_analysis_json(result, nullptr, false);

  // The header ends where "workbook_structure" begins, so the prefix before that point is compared
  // across the two forms.
  const size_t header_end = full.find("  \"workbook_structure\"");
  ASSERT_NE(header_end, std::string::npos);
  EXPECT_EQ(redacted.substr(0, header_end), full.substr(0, header_end));
  EXPECT_EQ(redacted.substr(0, header_end), kHeader);

  // No "source" key and no occurrence of the module name may survive anywhere in the redacted
  // text.
  EXPECT_EQ(redacted.find("\"source\": "), std::string::npos);
  EXPECT_EQ(redacted.find("Module1"), std::string::npos);
  EXPECT_EQ(value_after(redacted, "      \"name\": "), "\"module_0\",");
  EXPECT_EQ(value_after(redacted, "      \"source_name\": "), "null,");
  EXPECT_NE(redacted.find("\"procedures\": [{\"name\":\"procedure_0\",\"kind\":\"Sub\""),
            std::string::npos);
  // A redacted diagnostic keeps code, severity, line and column, and nulls the message and the
  // source file name.
  EXPECT_EQ(value_after(redacted, "  \"diagnostics\": "),
            "[{\"code\":\"VBA1006\",\"severity\":\"error\",\"message\":null,\"source\":null,"
            "\"line\":3,\"column\":1}]");
  EXPECT_EQ(value_after(full, "  \"diagnostics\": "),
            "[{\"code\":\"VBA1006\",\"severity\":\"error\",\"message\":\"unrecognized: x = 1\","
            "\"source\":\"Module1.bas\",\"line\":3,\"column\":1}]");
  // The document ends with the closing of the diagnostics array, then the object, then a final
  // newline.
  EXPECT_EQ(redacted.substr(redacted.size() - 4), "]\n}\n");
}

// Each entry shows the form an extraction warning takes in the diagnostics list: code EXTRACT,
// severity warning, null source, and line and column 0.
TEST(AnalysisDocument, ExtractEntriesFollowTheDiagnostics) {
  auto entry = [](std::string_view message) {
    return R"({"code":"EXTRACT","severity":"warning","message":)" + std::string(message) +
           R"(,"source":null,"line":0,"column":0})";
  };
  ExtractedProject project;
  // Two notes: one with a module name and embedded quotes, and one with the fixed locked-project
  // wording. The locked note is the one expected to survive redaction word for word.
  project.warnings = {"Module 'first' note with \"text\"", std::string(kLockedProjectNote)};
  const std::string locked = "\"" + std::string(kLockedProjectNote) + "\"";

  // Each note prints its own text; without source text only the notes of
  // fixed wording do, the others name things of the file.
  AnalysisResult result = source_result();
  const std::string full = write_analysis_json(result, &project, true);
  EXPECT_EQ(value_after(full, "  \"diagnostics\": "),
            "[" + entry(R"("Module 'first' note with \"text\"")") + "," + entry(locked) + "]");
  const std::string redacted = write_analysis_json(result, &project, false);
  // Redaction nulls the note that names a module but keeps kLockedProjectNote. The "first" check
  // confirms the module name leaks nowhere else either.
  EXPECT_EQ(value_after(redacted, "  \"diagnostics\": "), "[" + entry("null") + "," + entry(locked) + "]");
  EXPECT_EQ(redacted.find("first"), std::string::npos);
  // With a project pointer, workbook_structure becomes an object rather than null. Here it shows
  // no code name and zero sheets.
  EXPECT_NE(full.find("  \"workbook_structure\": {\"workbook_code_name\":null,\"sheet_count\":0,"),
            std::string::npos);

  // After an analysis diagnostic is added, the EXTRACT entries must come after it. The tail check
  // below matches the closing brace of that diagnostic and then the two notes.
  result.diagnostics.push_back(make_error("VBA2001", "m", "s", 1, 1));
  const std::string doc = write_analysis_json(result, &project, false);
  const std::string diagnostics = value_after(doc, "  \"diagnostics\": ");
  const std::string tail = "}," + entry("null") + "," + entry(locked) + "]";
  EXPECT_EQ(diagnostics.substr(diagnostics.size() - tail.size()), tail);

  // Source input carries no such entry.
  EXPECT_EQ(write_analysis_json(result, nullptr, true).find("EXTRACT"), std::string::npos);
}

// Exercises the string escaper on one name that mixes every escape class.
TEST(AnalysisDocument, ModuleNameEscapes) {
  AnalysisResult result = source_result();
  // Input bytes, in order: a quote, a backslash, a tab, a form feed, the UTF-8 bytes of é, a
  // slash, DEL (0x7F) and the control byte 0x01.
  result.modules[0].name = "a\"b\\c\td\fe\xC3\xA9/\x7F\x01";
  const std::string doc = write_analysis_json(result, nullptr, true);
  EXPECT_EQ(value_after(doc, "      \"name\": "),
            "\"a\\\"b\\\\c\\td\\u000ce\xC3\xA9/\x7F\\u0001\",");
}

// The analysis of source units as the Python entry runs it.
AnalysisResult analyze_sources(std::vector<SourceUnit> units) {
  // Runs the real analysis with default options for an unknown host, no compile-constant
  // selection, exported-text input and an empty module-kind map.
  Result<AnalysisResult> result =
      analyze_project(units, default_analysis_options(HostProfile::Unknown), std::nullopt,
                      kInputKindExportedText, ModuleKindMap{});
  // A failed analysis throws, so the calling test fails with the analysis error text instead of
  // reading an empty result.
  if (!result) throw std::runtime_error(result.error());
  return result.take();
}

// Asserts that the analyser fills exactly the records built here and nothing more: both forms of
// the two documents must match byte for byte.
TEST(AnalysisDocument, AnalysedUnitPrintsLikeTheRecordBuiltByHand) {
  AnalysisResult analysed = analyze_sources({{"Module1.bas", kModuleSource}});
  AnalysisResult by_hand = source_result();
  // The empty Sub's graph: entry and exit on its line, joined by one edge.
  FlowGraph graph{"Module1", "A", {}, {FlowEdge{std::nullopt, 0, 1}}, 0, 1, true};
  graph.nodes.push_back(FlowNode{"entry", "entry", 0, SourceSpan{0, 0, 2, 5}});
  graph.nodes.push_back(FlowNode{"exit", "exit", 1, SourceSpan{0, 0, 2, 5}});
  by_hand.control_flow.push_back(std::move(graph));
  // Its one path, and that path's row (without actions: entry and exit are
  // structural).
  by_hand.paths.push_back(ExecutionPath{"Module1", "A", {0, 1}, {}, "exit", "not_checked", true});
  // One decision-table row, for path 0.
  by_hand.decision_table.push_back(DecisionTableRow{0});
  EXPECT_EQ(write_analysis_json(analysed, nullptr, true),
            write_analysis_json(by_hand, nullptr, true));
  EXPECT_EQ(write_analysis_json(analysed, nullptr, false),
            write_analysis_json(by_hand, nullptr, false));
}

// Two units: one uses Option Base 1, a For loop with no Step and a Beep call, and the other uses
// DefInt A-Z with an untyped Function.
TEST(AnalysisDocument, AnalysedModuleOptionsTypesAndLoops) {
  AnalysisResult result = analyze_sources({
      {"Based.bas",
       "Attribute VB_Name = \"Based\"\r\nOption Base 1\r\nDim a(5)\r\n"
       "Function F()\r\n  For i = 1 To 10\r\n    Beep\r\n  Next\r\nEnd Function\r\n"},
      {"Typed.bas", "DefInt A-Z\r\nFunction G()\r\nEnd Function\r\n"},
  });
  // These fragments contain no source text, so they must appear in the redacted form as well as
  // the full one.
  for (bool include_source : {true, false}) {
    const std::string doc = write_analysis_json(result, nullptr, include_source);
    EXPECT_NE(doc.find(R"("lower_bound_source":"module_option_base","effective_lower_bound_expression":"1")"),
              std::string::npos);
    EXPECT_NE(doc.find(R"("loop_header_valid":true)"), std::string::npos);
    EXPECT_NE(doc.find(R"("loop_step_omitted":true,"children":[{"kind":"call)"),
              std::string::npos);
    // The body statement has no children and so no "children" key.
    EXPECT_NE(doc.find(R"("line":6)"), std::string::npos);
    EXPECT_EQ(doc.find(R"("line":6,"children")"), std::string::npos);
    // Empty child lists are expected to be left out entirely rather than printed as [].
    EXPECT_EQ(doc.find("\"children\":[]"), std::string::npos);
  }
  const std::string doc = write_analysis_json(result, nullptr, true);
  // F declares no type and its module has no Def rule, so its effective return type falls back to
  // Variant.
  EXPECT_NE(doc.find(R"({"name":"F","kind":"Function","visibility":"Public","return_type":null,"effective_return_type":"Variant")"),
            std::string::npos);
  // DefInt A-Z gives G an effective Integer return type. The module's rules show universal true
  // with no per-letter entries.
  EXPECT_NE(doc.find(R"({"name":"G","kind":"Function","visibility":"Public","return_type":null,"effective_return_type":"Integer")"),
            std::string::npos);
  EXPECT_NE(doc.find(R"("implicit_type_rules": {"valid":true,"universal":true,"letter_count":0,"by_initial":{}})"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Modules section

// What `write` prints as the value of a top-level member of the document.
template <class Write>
std::string top_level_value(bool include_source, Write write) {
  // Opens a lines-layout object and writes one key, so write runs in the same writer state as it
  // would inside the real document. Only the text after that key is returned.
  std::string out;
  JsonWriter w(out, include_source);
  w.begin_object(JsonWriter::Layout::kLines).key("member");
  const size_t start = w.text().size();
  write(w);
  return w.text().substr(start);
}

// The modules section on its own, using the same document context (including the redaction index)
// that the whole document would build.
std::string modules_section(const AnalysisResult& result, bool include_source) {
  AnalysisDocumentContext context = make_document_context(result, include_source);
  return top_level_value(include_source, [&](JsonWriter& w) { write_modules(w, context); });
}

ArrayDimension dimension(std::optional<std::string> lower, std::optional<std::string> upper) {
  ArrayDimension d;
  d.lower = std::move(lower);
  d.upper = std::move(upper);
  return d;
}

// Table of how write_array_bounds_json picks the lower-bound source and the effective lower bound
// from the dimension and the module's Option Base.
TEST(ModulesSection, ArrayBoundsByOptionBase) {
  struct Case {
    ArrayDimension dimension;
    uint8_t base;
    bool base_valid;
    bool include_source;
    const char* expected;
  };
  // The cases in turn: no lower bound with a valid base uses the base, "1". An invalid base gives
  // invalid_module_option and null. An explicit lower bound wins over any base. Redaction nulls
  // the bound texts, but keeps an effective bound that comes from the base number.
  const Case cases[] = {
      {dimension(std::nullopt, "5"), 1, true, true,
       R"({"lower_bound":null,"upper_bound":"5","lower_bound_present":false,"upper_bound_present":true,"lower_bound_source":"module_option_base","effective_lower_bound_expression":"1"})"},
      {dimension(std::nullopt, "5"), 1, true, false,
       R"({"lower_bound":null,"upper_bound":null,"lower_bound_present":false,"upper_bound_present":true,"lower_bound_source":"module_option_base","effective_lower_bound_expression":"1"})"},
      {dimension(std::nullopt, "n"), 0, false, true,
       R"({"lower_bound":null,"upper_bound":"n","lower_bound_present":false,"upper_bound_present":true,"lower_bound_source":"invalid_module_option","effective_lower_bound_expression":null})"},
      {dimension("-1", "n + 1"), 1, false, true,
       R"({"lower_bound":"-1","upper_bound":"n + 1","lower_bound_present":true,"upper_bound_present":true,"lower_bound_source":"explicit_expression","effective_lower_bound_expression":"-1"})"},
      {dimension("-1", "n + 1"), 1, true, false,
       R"({"lower_bound":null,"upper_bound":null,"lower_bound_present":true,"upper_bound_present":true,"lower_bound_source":"explicit_expression","effective_lower_bound_expression":null})"},
  };
  // Each case gets a fresh writer, so the expected text is the whole bounds object with nothing
  // before it.
  for (const Case& c : cases) {
    std::string out;
    JsonWriter w(out, c.include_source);
    write_array_bounds_json(w, c.dimension, c.base, c.base_valid);
    EXPECT_EQ(out, c.expected);
  }
}

// One array with a declared dimension and one dynamic array with no dimensions, under an explicit
// Option Base 1.
TEST(ModulesSection, OptionBaseArrayDeclaration) {
  AnalysisResult result = source_result();
  Module& m = result.modules[0];
  m.options.array_base = 1;
  m.options.array_base_explicit = true;
  Declaration a = make_declaration("a", DeclarationKind::kVariable, "Dim");
  a.array = true;
  a.array_dimensions.push_back(dimension(std::nullopt, "5"));
  a.span.line = 3;
  m.declarations.push_back(a);
  Declaration dynamic = make_declaration("d", DeclarationKind::kVariable, "Private", "Long");
  dynamic.array = true;
  m.declarations.push_back(dynamic);

  for (bool include_source : {true, false}) {
    const std::string section = modules_section(result, include_source);
    EXPECT_NE(section.find(
                  R"("lower_bound_source":"module_option_base","effective_lower_bound_expression":"1")"),
              std::string::npos);
    EXPECT_NE(section.find("\"array_base\":1,\"array_base_explicit\":true"), std::string::npos);
    // An array declared without bounds reports array_bounds_not_declared and an empty dimension
    // list.
    EXPECT_NE(section.find(
                  R"("array":true,"array_dimensions_status":"array_bounds_not_declared","array_dimensions":[])"),
              std::string::npos);
  }
  // The Dim array has no As clause, so its effective type is Variant and its dimensions are
  // reported as parsed.
  EXPECT_NE(modules_section(result, true)
                .find(R"({"name":"a","kind":"variable","visibility":"Dim","type":null,"effective_type":"Variant","enum_value_status":"not_applicable","enum_value":null,"array":true,"array_dimensions_status":"dimension_bounds_parsed")"),
            std::string::npos);
  // Redacted declarations are named by their position in the module's declaration list: "d" is
  // second, so it becomes declaration_1. The visibility keyword is kept, and both types become
  // null.
  EXPECT_NE(modules_section(result, false)
                .find(R"({"name":"declaration_1","kind":"variable","visibility":"Private","type":null,"effective_type":null)"),
            std::string::npos);
}

// Collects each effective_return_type value in order, to trace how type suffixes and Def rules
// combine.
TEST(ModulesSection, EffectiveReturnTypes) {
  AnalysisResult result = source_result();
  Module& m = result.modules[0];
  m.procedures.clear();
  Procedure f;
  f.name = "F";
  f.kind = "Function";
  m.procedures.push_back(std::move(f));
  Procedure g;
  g.name = "G$";
  g.kind = "Function";
  m.procedures.push_back(std::move(g));
  auto return_types = [&]() {
    std::string section = modules_section(result, true);
    std::string found;
    for (size_t at = section.find("\"effective_return_type\":"); at != std::string::npos;
         at = section.find("\"effective_return_type\":", at + 1)) {
      size_t start = at + std::string("\"effective_return_type\":").size();
      found += section.substr(start, section.find(',', start) - start) + " ";
    }
    return found;
  };
  // F has no suffix and no rule, so it gets Variant. G$ takes String from its $ suffix.
  EXPECT_EQ(return_types(), "\"Variant\" \"String\" ");
  m.implicit_type_rules.universal = "Integer";  // DefInt A-Z
  // The universal rule changes F to Integer but not G$, whose suffix still decides.
  EXPECT_EQ(return_types(), "\"Integer\" \"String\" ");
  m.implicit_type_rules.valid = false;
  // With the rules marked invalid, F's type can no longer be derived and prints null. G$ keeps
  // String from its suffix.
  EXPECT_EQ(return_types(), "null \"String\" ");
}

// Given out of order on purpose, to show which lists the writer sorts and which it keeps in input
// order.
TEST(ModulesSection, RulesConstantsInterfacesAndMemberIds) {
  AnalysisResult result = source_result();
  result.selected_compile_constants = {{"B", "2"}, {"A", "\"x\""}};
  Module& m = result.modules[0];
  m.predeclared_id = kAttributeTrue;
  m.global_namespace = kAttributeFalse;
  m.implicit_type_rules.by_initial = {{"S", "String"}, {"B", "Boolean"}};
  m.implemented_interfaces = {"IFoo", "IBar"};
  m.module_compile_constants = {{"Z", "1"}, {"Y", "True"}};
  m.procedures[0].automation_member_id = 0;
  Declaration member = make_declaration("Red", DeclarationKind::kEnumMember, "Public", "Color");
  member.enum_value = -5;
  m.declarations.push_back(member);
  m.declarations.push_back(
      make_declaration("Green", DeclarationKind::kEnumMember, "Public", "Color"));

  AnalysisDocumentContext full_context = make_document_context(result, true);
  std::string constants;
  JsonWriter full_writer(constants, true);
  write_selected_compile_constants(full_writer, full_context);
  // Selected constants come out sorted by name, A before B. A value keeps its own quotes, escaped
  // inside the string.
  EXPECT_EQ(constants, R"([{"name":"A","value":"\"x\""},{"name":"B","value":"2"}])");
  AnalysisDocumentContext redacted_context = make_document_context(result, false);
  constants.clear();
  JsonWriter redacted_writer(constants, false);
  write_selected_compile_constants(redacted_writer, redacted_context);
  // Redacted constants are numbered in that sorted order, and all their values are null.
  EXPECT_EQ(constants, R"([{"name":"constant_0","value":null},{"name":"constant_1","value":null}])");

  const std::string full = modules_section(result, true);
  // The attribute constants print as JSON booleans.
  EXPECT_EQ(value_after(full, "\"predeclared_id\": "), "true,");
  EXPECT_EQ(value_after(full, "\"global_namespace\": "), "false,");
  EXPECT_EQ(value_after(full, "\"implicit_type_rules\": "),
            R"({"valid":true,"universal":false,"letter_count":2,"by_initial":{"B":"Boolean","S":"String"}},)");
  EXPECT_EQ(value_after(full, "\"implemented_interfaces\": "), R"(["IFoo","IBar"],)");
  EXPECT_EQ(value_after(full, "\"module_compile_constants\": "),
            R"([{"name":"Y","value":"True"},{"name":"Z","value":"1"}],)");
  // A member id of 0 makes the procedure a default-member candidate. The redacted form below nulls
  // the id but keeps the flag.
  EXPECT_NE(full.find(R"("automation_member_id":0,"default_member_candidate":true)"),
            std::string::npos);
  EXPECT_NE(full.find(R"("enum_value_status":"computed","enum_value":-5)"), std::string::npos);
  EXPECT_NE(full.find(R"("enum_value_status":"unresolved","enum_value":null)"),
            std::string::npos);

  // In the redacted form, per-letter rules print as null while letter_count stays 2. Interfaces
  // keep their input order and become interface_0 and interface_1.
  const std::string redacted = modules_section(result, false);
  EXPECT_EQ(value_after(redacted, "\"implicit_type_rules\": "),
            R"({"valid":true,"universal":false,"letter_count":2,"by_initial":null},)");
  EXPECT_EQ(value_after(redacted, "\"implemented_interfaces\": "),
            R"(["interface_0","interface_1"],)");
  EXPECT_EQ(value_after(redacted, "\"module_compile_constants\": "),
            R"([{"name":"constant_0","value":null},{"name":"constant_1","value":null}],)");
  // A computed enum value keeps its status when redacted, but the value itself becomes null.
  EXPECT_NE(redacted.find(R"("automation_member_id":null,"default_member_candidate":true)"),
            std::string::npos);
  EXPECT_NE(redacted.find(R"("enum_value_status":"computed","enum_value":null)"),
            std::string::npos);
}

// A second module declares the enum Shade, so a parameter of that type in the first module must
// resolve across modules.
TEST(ModulesSection, ParametersAndEnumTypes) {
  AnalysisResult result = source_result();
  Module other;
  other.name = "Colors";
  other.declarations.push_back(make_declaration("Shade", DeclarationKind::kEnum, "Public"));
  result.modules.push_back(std::move(other));
  Procedure& a = result.modules[0].procedures[0];
  Parameter s;
  s.name = "s";
  // Shade is an enum, so the parameter's effective type is Long.
  s.type = "Shade";
  s.passing = "ByVal";
  s.passing_explicit = true;
  Parameter rest;
  rest.name = "rest";
  rest.type = "Variant()";
  rest.param_array = true;
  rest.array = true;
  Parameter opt;
  opt.name = "n%";
  // The % suffix gives n% an effective Integer type with no As clause. The default value text "3"
  // appears only in the full form.
  opt.optional = true;
  opt.default_value = "3";
  a.parameters = {s, rest, opt};

  // Parameters without an explicit passing keyword print ByRef with passing_explicit false. The
  // ParamArray keeps its declared type "Variant()" and has an effective type of Variant.
  const std::string full = modules_section(result, true);
  EXPECT_NE(full.find(
                R"("parameters":[{"name":"s","type":"Shade","effective_type":"Long","default_value":null,"passing":"ByVal","passing_explicit":true,"array":false,"optional":false,"param_array":false},)"
                R"x({"name":"rest","type":"Variant()","effective_type":"Variant","default_value":null,"passing":"ByRef","passing_explicit":false,"array":true,"optional":false,"param_array":true},)x"
                R"({"name":"n%","type":null,"effective_type":"Integer","default_value":"3","passing":"ByRef","passing_explicit":false,"array":false,"optional":true,"param_array":false}])"),
            std::string::npos);
  // Redacted parameters are named argument_N by position. Type texts become null, but the passing
  // mode stays.
  const std::string redacted = modules_section(result, false);
  EXPECT_NE(redacted.find(
                R"("parameters":[{"name":"argument_0","type":null,"effective_type":null,"default_value":null,"passing":"ByVal")"),
            std::string::npos);
  EXPECT_NE(redacted.find(R"({"name":"argument_2","type":null)"), std::string::npos);
  // The second module, "Colors", takes the positional name module_1.
  EXPECT_NE(redacted.find("\"name\": \"module_1\""), std::string::npos);
}

// ---------------------------------------------------------------------------
// Statement trees

Statement statement(std::string_view kind, uint32_t line,
                    std::optional<std::string> text = std::nullopt) {
  Statement s;
  s.kind = kind;
  s.span.line = line;
  s.expression = std::move(text);
  return s;
}

// Writes a statement list on its own, stripped of the surrounding array brackets.
std::string statements_json(const std::vector<Statement>& statements, const Module& module,
                            bool include_source) {
  std::vector<Module> modules;
  // An index built from no modules, so no type name resolves as an enum in these statement tests.
  EnumTypeIndex enums = build_enum_type_index(modules);
  // The elements between the brackets of the procedure's "statements".
  std::string out;
  JsonWriter w(out, include_source);
  w.array([&] { write_statement_json(w, statements, enums, 0, module); });
  // The writer output is "[...]", so dropping the first and last characters leaves only the
  // elements.
  return out.substr(1, out.size() - 2);
}

// A For loop with start 1 and end 10. With a step it also names the variable after Next. Without a
// step it instead gets one assignment child.
Statement for_loop(bool with_step) {
  Statement loop = statement(StatementKind::kFor, 2, "For i = 1 To 10");
  LoopParts& header = loop.loop_parts_to_fill();
  header.loop_control_variable = "i";
  header.loop_start = "1";
  header.loop_end = "10";
  if (with_step) {
    header.loop_step = "2";
    header.next_control_variable = "i";
  } else {
    loop.children.push_back(statement(StatementKind::kAssignment, 3, "x = i"));
  }
  return loop;
}

// A For loop with no end is built to show how an incomplete header is reported.
TEST(StatementTree, LoopHeadersChildrenAndExpressions) {
  Module module;
  Statement broken = statement(StatementKind::kFor, 5);
  LoopParts& broken_header = broken.loop_parts_to_fill();
  broken_header.loop_control_variable = "i";
  broken_header.loop_start = "1";
  Statement each = statement(StatementKind::kForEach, 6, "For Each c In items");
  each.loop_parts_to_fill().loop_control_variable = "c";
  std::vector<Statement> statements;
  statements.push_back(for_loop(false));
  statements.push_back(for_loop(true));
  statements.push_back(std::move(broken));
  statements.push_back(std::move(each));

  const std::string full = statements_json(statements, module, true);
  // Expected details: a statement without expression text has no "expression" key. The header is
  // valid only with a control variable, a start and an end. loop_step_omitted is true only for the
  // valid header that lacks a step. For Each prints only the control-variable pair.
  EXPECT_EQ(full,
            R"({"kind":"for","line":2,"expression":"For i = 1 To 10",)"
            R"("loop_control_variable_present":true,"loop_control_variable":"i",)"
            R"("next_control_variable_present":false,"next_control_variable":null,)"
            R"("loop_header_valid":true,"loop_start_present":true,"loop_start":"1",)"
            R"("loop_end_present":true,"loop_end":"10","loop_step_present":false,"loop_step":null,)"
            R"("loop_step_omitted":true,"children":[{"kind":"assignment","line":3,"expression":"x = i"}]},)"
            R"({"kind":"for","line":2,"expression":"For i = 1 To 10",)"
            R"("loop_control_variable_present":true,"loop_control_variable":"i",)"
            R"("next_control_variable_present":true,"next_control_variable":"i",)"
            R"("loop_header_valid":true,"loop_start_present":true,"loop_start":"1",)"
            R"("loop_end_present":true,"loop_end":"10","loop_step_present":true,"loop_step":"2",)"
            R"("loop_step_omitted":false},)"
            R"({"kind":"for","line":5,)"
            R"("loop_control_variable_present":true,"loop_control_variable":"i",)"
            R"("next_control_variable_present":false,"next_control_variable":null,)"
            R"("loop_header_valid":false,"loop_start_present":true,"loop_start":"1",)"
            R"("loop_end_present":false,"loop_end":null,"loop_step_present":false,"loop_step":null,)"
            R"("loop_step_omitted":false},)"
            R"({"kind":"for_each","line":6,"expression":"For Each c In items",)"
            R"("loop_control_variable_present":true,"loop_control_variable":"c",)"
            R"("next_control_variable_present":false,"next_control_variable":null})");

  std::vector<Statement> one;
  one.push_back(for_loop(false));
  // Redaction drops expression keys and nulls the header texts, while every presence and validity
  // flag stays.
  const std::string redacted = statements_json(one, module, false);
  EXPECT_EQ(redacted,
            R"({"kind":"for","line":2,)"
            R"("loop_control_variable_present":true,"loop_control_variable":null,)"
            R"("next_control_variable_present":false,"next_control_variable":null,)"
            R"("loop_header_valid":true,"loop_start_present":true,"loop_start":null,)"
            R"("loop_end_present":true,"loop_end":null,"loop_step_present":false,"loop_step":null,)"
            R"("loop_step_omitted":true,"children":[{"kind":"assignment","line":3}]})");
}

// A Select Case with one arm holding a range and a comparison clause, an arm with no clauses, and
// a Dim statement holding its declared name.
TEST(StatementTree, CaseRangesAndDeclarations) {
  Module module;
  module.options.array_base = 1;
  Statement select = statement(StatementKind::kSelectCase, 2, "x");
  Statement arm = statement(StatementKind::kCase, 3, "Case 1 To 3, Is > 5");
  CaseClause range;
  range.kind = "range";
  range.valid = true;
  range.span.line = 3;
  range.start_value = "1";
  range.end_value = "3";
  CaseClause comparison;
  comparison.kind = "comparison";
  comparison.valid = true;
  comparison.span.line = 3;
  comparison.expression = "5";
  comparison.comparison_operator = ">";
  // emplace creates the optional clause list, so the arm prints those clauses. The Case Else arm
  // never creates one, yet it is still expected to print "case_ranges":[].
  arm.case_ranges.emplace().push_back(std::move(range));
  arm.case_ranges->push_back(std::move(comparison));
  select.children.push_back(std::move(arm));
  select.children.push_back(statement(StatementKind::kCase, 4, "Case Else"));

  // The module has array_base 1 without the explicit flag, yet v(3) is expected to take its lower
  // bound from the module option as "1".
  Statement dim = statement(StatementKind::kDeclaration, 5, "Dim v(3) As Shade");
  Statement name = statement(StatementKind::kDeclaredName, 5);
  Declaration v = make_declaration("v", DeclarationKind::kVariable, "Dim", "Long");
  v.array = true;
  v.array_dimensions.push_back(dimension(std::nullopt, "3"));
  name.declaration = v;
  dim.children.push_back(std::move(name));

  std::vector<Statement> both;
  both.push_back(std::move(select));
  both.push_back(std::move(dim));
  // A declaration inside a statement prints without the visibility member that module-level
  // declarations carry.
  EXPECT_EQ(statements_json(both, module, true),
            R"({"kind":"select_case","line":2,"expression":"x","children":[)"
            R"({"kind":"case","line":3,"expression":"Case 1 To 3, Is > 5","case_ranges":[)"
            R"({"kind":"range","valid":true,"line":3,"expression":null,"start_value":"1","end_value":"3","comparison_operator":null},)"
            R"({"kind":"comparison","valid":true,"line":3,"expression":"5","start_value":null,"end_value":null,"comparison_operator":">"}]},)"
            R"({"kind":"case","line":4,"expression":"Case Else","case_ranges":[]}]},)"
            R"({"kind":"declaration","line":5,"expression":"Dim v(3) As Shade","children":[)"
            R"({"kind":"declared_name","line":5,"declaration":{"name":"v","kind":"variable","type":"Long","effective_type":"Long","array":true,"array_dimensions_status":"dimension_bounds_parsed","array_dimensions":[)"
            R"({"lower_bound":null,"upper_bound":"3","lower_bound_present":false,"upper_bound_present":true,"lower_bound_source":"module_option_base","effective_lower_bound_expression":"1"}]}}]})");
  std::vector<Statement> declaration_only;
  declaration_only.push_back(std::move(both[1]));
  // Redacted, the declared name and type become null, but the base-derived bound "1" stays, just
  // as in the bounds table.
  EXPECT_EQ(statements_json(declaration_only, module, false),
            R"({"kind":"declaration","line":5,"children":[)"
            R"({"kind":"declared_name","line":5,"declaration":{"name":null,"kind":"variable","type":null,"effective_type":null,"array":true,"array_dimensions_status":"dimension_bounds_parsed","array_dimensions":[)"
            R"({"lower_bound":null,"upper_bound":null,"lower_bound_present":false,"upper_bound_present":true,"lower_bound_source":"module_option_base","effective_lower_bound_expression":"1"}]}}]})");
}

// Tears a tree down level by level so the test itself does not recurse.
void release_iteratively(std::vector<Statement>& list) {
  // Moving the whole list out leaves the caller's vector empty. The loop then holds at most the
  // pending siblings and children.
  std::vector<Statement> pending = std::move(list);
  while (!pending.empty()) {
    Statement s = std::move(pending.back());
    pending.pop_back();
    // Each child is moved onto the stack before s is destroyed at the end of the iteration. So
    // destroying s never walks a deep chain.
    for (Statement& child : s.children) pending.push_back(std::move(child));
  }
}

// A chain of 20,000 nested Then branches checks that the statement writer handles a depth that
// would strain recursion.
TEST(StatementTree, DeepNestingIsWrittenWithoutRecursion) {
  constexpr size_t kDepth = 20'000;
  Statement root = statement(StatementKind::kIf, 1);
  {
    Statement* at = &root;
    for (size_t i = 0; i < kDepth; ++i) {
      at->children.push_back(statement(StatementKind::kThenBranch, 1));
      at = &at->children.back();
    }
  }
  Module module;
  std::vector<Statement> list;
  list.push_back(std::move(root));
  const std::string out = statements_json(list, module, true);
  const std::string leaf = R"({"kind":"then_branch","line":1})";
  // Size traced: one root prefix, 19,999 identical Then prefixes, one leaf, and "]}" closing each
  // of the 20,000 levels that have children.
  EXPECT_EQ(out.size(), std::string(R"({"kind":"if","line":1,"children":[)").size() +
                            (kDepth - 1) *
                                std::string(R"({"kind":"then_branch","line":1,"children":[)")
                                    .size() +
                            leaf.size() + kDepth * 2);
  // The leaf must sit right before those 2 × 20,000 closing characters, which shows the nesting
  // order was kept.
  EXPECT_EQ(out.find(leaf), out.size() - leaf.size() - 2 * kDepth);
  // The default destruction of the list would recurse once per level.
  release_iteratively(list);
}

// ---------------------------------------------------------------------------
// Replacement identifiers

TEST(Redaction, ModuleAndProcedurePositions) {
  // Four modules, where Util and UTIL differ only in ASCII case, and names with non-ASCII letters
  // for the case-folding cases.
  std::vector<Module> modules(4);
  modules[0].name = "Main";
  modules[1].name = "Util";
  modules[2].name = "UTIL";
  modules[3].name = "\xC3\x89t\xC3\xA9";  // Été
  auto procedure = [](const char* name) {
    Procedure p;
    p.name = name;
    return p;
  };
  for (const char* name : {"Run", "Stop", "RUN", "x$"}) {
    modules[2].procedures.push_back(procedure(name));
    modules[0].procedures.push_back(procedure(name));
  }
  modules[1].procedures.push_back(procedure("Stop"));
  // Main and UTIL each get Run, Stop, RUN and x$ in that order. Util gets only Stop.
  const RedactionIndex index = build_redaction_index(modules);

  struct Case {
    const char* module;
    std::optional<std::string> procedure;
    const char* expected_module;
    const char* expected_procedure;
  };
  // Cases as the table shows them. Names match across ASCII case, and the first match keeps its
  // position, so util, UTIL, Run and RUN resolve to the earlier entry. x does not match x$. An
  // unknown module gives module_0. É and é are not folded together, but ASCII T and t are.
  const Case cases[] = {
      {"util", "stop", "\"module_1\"", "\"procedure_0\""},
      {"UTIL", "Stop", "\"module_1\"", "\"procedure_0\""},
      {"Main", "run", "\"module_0\"", "\"procedure_0\""},
      {"Main", "Stop", "\"module_0\"", "\"procedure_1\""},
      {"Main", "x", "\"module_0\"", "\"procedure_0\""},  // "x$" is another name
      {"Main", "X$", "\"module_0\"", "\"procedure_3\""},
      {"Nowhere", "x$", "\"module_0\"", "\"procedure_3\""},
      {"\xC3\xA9t\xC3\xA9", "Run", "\"module_0\"", "\"procedure_0\""},
      {"\xC3\x89T\xC3\xA9", "Run", "\"module_3\"", "\"procedure_0\""},
      {"Main", std::nullopt, "\"module_0\"", "null"},
  };
  for (const Case& c : cases) {
    std::string module_ref;
    JsonWriter module_writer(module_ref, false);
    write_module_ref_json(module_writer, index, c.module);
    EXPECT_EQ(module_ref, c.expected_module) << c.module;
    std::string procedure_ref;
    JsonWriter procedure_writer(procedure_ref, false);
    write_procedure_ref_json(procedure_writer, index, c.module, c.procedure);
    EXPECT_EQ(procedure_ref, c.expected_procedure) << c.module;
  }
  // In the full form the same calls print the given names, escaped, and an absent procedure prints
  // null.
  std::string full;
  JsonWriter full_writer(full, true);
  full_writer.array([&] {
    write_procedure_ref_json(full_writer, index, "Main", std::string("Ru\"n"));
    write_module_ref_json(full_writer, index, "Main");
    write_procedure_ref_json(full_writer, index, "Main", std::nullopt);
  });
  EXPECT_EQ(full, "[\"Ru\\\"n\",\"Main\",null]");

  // Even an empty index yields position 0 for any lookup, rather than null or an error.
  const RedactionIndex empty = build_redaction_index({});
  std::string none;
  JsonWriter none_writer(none, false);
  none_writer.array([&] {
    write_procedure_ref_json(none_writer, empty, "A", std::string("B"));
    write_module_ref_json(none_writer, empty, "A");
  });
  EXPECT_EQ(none, "[\"procedure_0\",\"module_0\"]");
}

// Maps edge condition texts to labels. A null pointer gives no label.
TEST(Redaction, EdgeLabelsAndLists) {
  struct Case {
    std::optional<std::string> condition;
    const char* label;
  };
  // Expected labels: a trailing " = True" or " = False" picks the true or false label, a For
  // continuation gives "next iteration", and the two Select texts get different labels. "x=True"
  // with no spaces falls to branch condition.
  const Case cases[] = {
      {"x > 1 = True", "condition true"},
      {"x > 1 = False", "condition false"},
      {"a = False Or b = True", "condition true"},
      {"next iteration of For i", "next iteration"},
      {"Select Case x: Case 1", "branch condition"},
      {"Select Case x: Case showcase", "case selection"},
      {"x=True", "branch condition"},
      {std::nullopt, "absent"},
  };
  for (const Case& c : cases) {
    // The optional comes back empty for a null condition, and value_or turns that into "absent"
    // for comparison.
    EXPECT_EQ(edge_condition_label(c.condition ? &*c.condition : nullptr).value_or("absent"),
              c.label);
  }

  const std::vector<std::string> conditions = {"a = True", "b"};
  std::string out;
  JsonWriter redacted(out, false);
  // Both writers append to the same string, so the four outputs can be checked in one comparison,
  // separated by spaces.
  JsonWriter full(out, true);
  // Redacted conditions become <prefix>_condition_<id>_<position>, here caller with id 3 and
  // positions 0 and 1.
  write_condition_list_json(redacted, conditions, "caller", 3);
  out += ' ';
  write_condition_list_json(full, conditions, "caller", 3);
  out += ' ';
  write_condition_list_json(redacted, {}, "alias", 0);
  out += ' ';
  // The id list prints in the given order, unsorted, and an empty list prints as [].
  const std::vector<uint64_t> ids = {3, 0, 12};
  full.id_list(ids);
  full.id_list({});
  EXPECT_EQ(out,
            R"(["caller_condition_3_0","caller_condition_3_1"] ["a = True","b"] [] [3,0,12][])");
}

}  // namespace
