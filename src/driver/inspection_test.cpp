/*
 * Tests the inspection driver from its helpers up to whole inspections: document and extracted
 * module kinds, merged reference names and compile constants, the analysis of an extracted
 * project, container detection, the ZIP fallback to a vbaProject.bin entry, and full results fed
 * to the JSON, SARIF and Markdown writers. Inputs are built in memory with the test compound-file
 * and ZIP writers, so each case sets exactly which streams, entries and relationships exist. Where
 * an error comes from a lower reader, the expected text is taken from that reader for the same
 * bytes, so the tests follow its wording. A last test runs over the corpus files and is skipped
 * when there are none.
 */
#include "driver/inspection.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "container/opc.h"
#include "container/source.h"
#include "report/report_inspection.h"
#include "syntax/parser_module.h"
#include "testing/test_cfb_writer.h"
#include "testing/test_corpus.h"
#include "testing/zip_test_support.h"

namespace {

using test_cfb::Bytes;

// Compared verbatim: every input whose first bytes are neither signature must fail with exactly
// this text.
constexpr std::string_view kUnrecognized =
    "unrecognized macro container format (expected ZIP or CFB/OLE header)";

// Most cases use the Excel defaults; the fallback test uses Unknown instead to show the host
// profile the inspection settles on.
AnalysisOptions excel_options() { return default_analysis_options(HostProfile::Excel); }

// A view over the builder's bytes with no copy, valid only while `bytes` lives;
// inspect_macro_container takes text, the builders give bytes.
std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A bare vbaProject.bin with one standard module and one document module.
test_cfb::ProjectSpec two_module_spec() {
  test_cfb::ProjectSpec spec;
  // The two modules differ in their last field, and the analysis test expects Module1 to come out
  // as "standard" and Sheet1 as "worksheet_document".
  spec.modules.push_back(test_cfb::ProjectModule{
      "Module1", "Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\n  MsgBox \"hi\"\r\nEnd Sub\r\n",
      {}, true});
  spec.modules.push_back(test_cfb::ProjectModule{
      "Sheet1", "Attribute VB_Name = \"Sheet1\"\r\nPrivate Sub Worksheet_Activate()\r\nEnd Sub\r\n",
      {}, false});
  return spec;
}

// Only names and kinds are set, so the project has no source, no workbook code name and no sheets;
// any kind that appears must come from the name rules.
ExtractedProject project_named(std::vector<std::pair<std::string, std::optional<std::string>>> modules) {
  ExtractedProject project;
  for (auto& [name, kind] : modules) {
    ExtractedModule module;
    module.name = name;
    module.kind = kind;
    project.modules.push_back(std::move(module));
  }
  return project;
}

// Every sheet is named "S": document_module_kind is tested only through each sheet's kind and code
// name.
WorkbookSheet sheet(std::string kind, std::optional<std::string> code_name) {
  WorkbookSheet s;
  s.name = "S";
  s.kind = std::move(kind);
  s.code_name = std::move(code_name);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Module kinds

TEST(DocumentModuleKind, WorkbookCodeNameWorksheetCodeNamesAndNameRules) {
  // Each case fills the workbook code name and sheets of an otherwise empty project and names one
  // module.
  struct Case {
    std::optional<std::string> workbook_code_name;
    std::vector<WorkbookSheet> sheets;
    std::string name;
    std::string_view expected;
  };
  // The second kind is capitalised; the "Daten" case expects that sheet to count as a worksheet
  // all the same.
  const std::vector<WorkbookSheet> two_sheets = {sheet("worksheet", "Tabelle1"),
                                                 sheet("Worksheet", "Daten")};
  // Traced: "diesearbeitsmappe" matches the workbook code name with case folded; "TABELLE1"
  // matches "Tabelle1"; "Sheet9" under a chart sheet is still a worksheet by the name rule while
  // "Chart1" is not; a code name held by two worksheets, or by both the workbook and a worksheet,
  // gives "class_or_document". Without a model, "Sheet", "Sheet1" and "sheetData" match but "Shee"
  // and the empty name do not.
  const Case cases[] = {
      // A localised workbook code name; ThisWorkbook then falls to the name rules.
      {"DieseArbeitsmappe", two_sheets, "diesearbeitsmappe", "workbook_document"},
      {"DieseArbeitsmappe", two_sheets, "ThisWorkbook", "workbook_document"},
      {std::nullopt, two_sheets, "ThisWorkbook", "workbook_document"},
      {std::nullopt, two_sheets, "TABELLE1", "worksheet_document"},
      {std::nullopt, two_sheets, "Daten", "worksheet_document"},
      // A chart sheet's code name does not count.
      {std::nullopt, {sheet("chartsheet", "Chart1")}, "Chart1", "class_or_document"},
      {std::nullopt, {sheet("chartsheet", "Sheet9")}, "Sheet9", "worksheet_document"},
      // Two worksheets sharing a code name.
      {std::nullopt, {sheet("worksheet", "Twin"), sheet("worksheet", "twin")}, "Twin",
       "class_or_document"},
      // The workbook's name matching a worksheet code name.
      {"Book", {sheet("worksheet", "Book")}, "Book", "class_or_document"},
      // Without a workbook model.
      {std::nullopt, {}, "Sheet1", "worksheet_document"},
      {std::nullopt, {}, "sheetData", "worksheet_document"},
      {std::nullopt, {}, "Sheet", "worksheet_document"},
      {std::nullopt, {}, "Shee", "class_or_document"},
      {std::nullopt, {}, "UserForm1", "class_or_document"},
      {std::nullopt, {}, "", "class_or_document"},
      {std::nullopt, {}, "thisworkbook", "workbook_document"},
      {"Wb", {}, "Wb", "workbook_document"},
  };
  // A fresh project per case keeps state from carrying over; the streamed name tells which case
  // failed.
  for (const Case& c : cases) {
    ExtractedProject project;
    project.workbook_code_name = c.workbook_code_name;
    project.sheets = c.sheets;
    EXPECT_EQ(document_module_kind(project, c.name), c.expected) << c.name;
  }
}

TEST(ExtractedModuleKinds, KeysAreAsciiLowerCasedAndTheLaterModuleWins) {
  const ExtractedProject project = project_named({{"Module1", "procedural"},
                                                  {"ThisWorkbook", "document_or_class"},
                                                  {"NoKind", std::nullopt},
                                                  {"Odd$", ""},
                                                  {"Custom", "designer"},
                                                  {"MODULE1", "document_or_class"},
                                                  {"\xC3\x84rger", "procedural"}});
  // Traced: "procedural" becomes "standard"; "document_or_class" is settled by the document rules,
  // so ThisWorkbook becomes a workbook and MODULE1, matching no rule, "class_or_document"; a
  // missing kind drops the module, an empty one is kept; "designer" passes unchanged. MODULE1
  // replaces Module1 under the same key, and the non-ASCII name keeps its bytes because only A to
  // Z are lowered.
  const ModuleKindMap expected = {{"module1", "class_or_document"},
                                  {"thisworkbook", "workbook_document"},
                                  {"odd$", ""},
                                  {"custom", "designer"},
                                  {"\xC3\x84rger", "standard"}};
  EXPECT_EQ(extracted_module_kinds(project), expected);
}

TEST(MergedOptions, ReferenceNamesFoldAToZAndCompileConstantsCompareExactly) {
  // "Excel" is dropped because "EXCEL" is already there with case folded, and "STDOLE" because
  // "stdole" came first; the caller's names lead, then the project's in their own order.
  EXPECT_EQ(merged_reference_names({"EXCEL", "Office"}, {"Excel", "stdole", "STDOLE", "VBA"}),
            (std::vector<std::string>{"EXCEL", "Office", "stdole", "VBA"}));
  const CompileConstantMap caller = {{"DEBUG", "1"}, {"Win64", "0"}};
  const ProjectConstantMap project = {{"Debug", "-1"}, {"Win64", "-1"}, {"Beta", "2"}};
  // "Debug" is added beside "DEBUG" since names compare exactly, "Win64" keeps the caller's "0",
  // and "Beta" is new; the map orders keys, so "Beta" comes first.
  EXPECT_EQ(merged_compile_constants(caller, project),
            (CompileConstantMap{{"Beta", "2"}, {"DEBUG", "1"}, {"Debug", "-1"}, {"Win64", "0"}}));
}

// ---------------------------------------------------------------------------
// Analysis of an extracted project

TEST(AnalyzeExtractedProject, ModulesBecomeNamedUnitsWithTheirKinds) {
  // The project is built and extracted from a real compound file, so the analysis sees the module
  // types the extractor reads.
  Result<ExtractedProject> project =
      extract_vba_project_from_cfb(test_cfb::build_project(two_module_spec()), ContainerLimits{});
  ASSERT_TRUE(project.ok()) << project.error();
  // Two properties share the key "Name"; project_facts is expected to hold the later value,
  // "Second".
  project.value().project_properties = {{"Name", "VBAProject"}, {"Name", "Second"}};
  AnalysisOptions options = excel_options();
  // The caller's name is expected first in the result's reference names, ahead of the project's.
  options.reference_names = {"vba"};
  Result<AnalysisResult> analysis = analyze_extracted_project(project.value(), options);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  const AnalysisResult& result = analysis.value();
  EXPECT_EQ(result.input_kind, "xlsm_vba_project");
  EXPECT_EQ(result.host_profile, HostProfile::Excel);
  ASSERT_EQ(result.modules.size(), 2u);
  EXPECT_EQ(result.modules[0].name, "Module1");
  EXPECT_EQ(result.modules[0].kind, std::optional<std::string>("standard"));
  EXPECT_EQ(result.modules[1].name, "Sheet1");
  EXPECT_EQ(result.modules[1].kind, std::optional<std::string>("worksheet_document"));
  EXPECT_EQ(result.reference_names.front(), "vba");
  EXPECT_EQ(result.project_name, project.value().project_name);
  EXPECT_EQ(result.project_facts.at("Name"), "Second");
}

TEST(AnalyzeExtractedProject, AProjectWithoutSourceGivesAnEmptyAnalysisWithItsData) {
  // The module has a kind but no source, so it yields no unit; the project's name, references,
  // properties, system kind and code page are still expected to reach the result.
  ExtractedProject project = project_named({{"Module1", "procedural"}});
  project.project_name = "Locked";
  project.reference_names = {"stdole", "Office"};
  project.project_constants = {{"DEBUG", "1"}};
  project.project_properties = {{"ID", "{1}"}};
  project.system_kind = 3;
  project.code_page = 1251;
  AnalysisOptions options = default_analysis_options(HostProfile::Word);
  // The caller selects a constant, yet the result's selected constants are expected to be empty
  // for this sourceless project.
  options.selected_compile_constants = {{"X", "1"}};
  Result<AnalysisResult> analysis = analyze_extracted_project(project, options);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  const AnalysisResult& result = analysis.value();
  EXPECT_TRUE(result.modules.empty());
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_TRUE(result.selected_compile_constants.empty());
  EXPECT_EQ(result.project_name, std::optional<std::string>("Locked"));
  EXPECT_EQ(result.reference_names, (std::vector<std::string>{"stdole", "Office"}));
  EXPECT_EQ(result.project_facts, (std::map<std::string, std::string>{{"ID", "{1}"}}));
  EXPECT_EQ(result.system_kind, std::optional<uint32_t>(3));
  EXPECT_EQ(result.code_page, std::optional<uint16_t>(1251));
  EXPECT_EQ(result.input_kind, "xlsm_vba_project");
  // Here the host profile is the caller's Word profile, unlike the ZIP fallback test, where
  // Unknown options come out as Excel.
  EXPECT_EQ(result.host_profile, HostProfile::Word);
}

// ---------------------------------------------------------------------------
// Container choice and the ZIP fallback

TEST(DetectContainerFormat, TestsZipBeforeCompoundFile) {
  using namespace std::string_literals;
  // Twelve bytes, the ZIP signature followed by the compound-file one: Zip wins because it is
  // tested first.
  Result<ContainerFormat> zip = detect_container_format("PK\x03\x04\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s);
  ASSERT_TRUE(zip.ok());
  EXPECT_EQ(zip.value(), ContainerFormat::Zip);
  Result<ContainerFormat> cfb = detect_container_format("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s);
  ASSERT_TRUE(cfb.ok());
  EXPECT_EQ(cfb.value(), ContainerFormat::CompoundFile);
}

TEST(InspectMacroContainer, ChoosesTheContainerBySignature) {
  using namespace std::string_literals;
  // The expected error of a bare ZIP signature is asked of the relationship-path reader itself, so
  // the cases below hold whatever text it gives.
  Result<ExtractedProject> opc_error =
      extract_ooxml_project(test_bytes("PK\x03\x04"s), ContainerLimits{});
  ASSERT_FALSE(opc_error.ok());
  struct Case {
    std::string bytes;
    std::string expected_error;
  };
  // Only the four-byte local entry signature at offset zero counts as ZIP; another PK record, the
  // compound-file signature one byte short, and the ZIP signature at offset one are all
  // unrecognised.
  const Case cases[] = {
      {"", std::string(kUnrecognized)},
      {"abc", std::string(kUnrecognized)},
      {"PK\x05\x06"s + std::string(18, '\0'), std::string(kUnrecognized)},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, std::string(kUnrecognized)},
      {"xPK\x03\x04"s, std::string(kUnrecognized)},
      // Exactly the ZIP signature: the error of the relationship path.
      {"PK\x03\x04"s, opc_error.error()},
      // The compound-file signature after a ZIP signature is never looked at.
      {"PK\x03\x04\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, opc_error.error()},
  };
  for (const Case& c : cases) {
    // The byte count labels a failing case, since the bytes themselves may not print.
    Result<InspectionResult> result = inspect_macro_container(c.bytes, excel_options());
    ASSERT_FALSE(result.ok()) << c.bytes.size();
    EXPECT_EQ(result.error(), c.expected_error) << c.bytes.size();
  }
}

TEST(InspectMacroContainer, EncryptedPackageGivesTheEncryptedContainerError) {
  // A compound file holding only the two encryption streams, 64 filler bytes each, must be
  // reported with kEncryptedContainerError.
  test_cfb::CfbBuilder builder;
  builder.add_stream(0, "EncryptionInfo", test_cfb::Bytes(64, 1));
  builder.add_stream(0, "EncryptedPackage", test_cfb::Bytes(64, 2));
  const Bytes file = builder.build().file;
  Result<InspectionResult> result = inspect_macro_container(as_text(file), excel_options());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), kEncryptedContainerError);
}

TEST(InspectMacroContainer, ZipWithoutRelationshipsIsReadFromAWellKnownEntry) {
  const Bytes project = test_cfb::build_project(two_module_spec());
  struct Case {
    std::vector<std::string> names;  // entries holding the project, in archive order
    std::string used;
    std::optional<std::string> package_relationships;  // absent: no _rels/.rels part
  };
  // Traced choices: with no relationships, "vbaProject.bin" at the root is taken over "xl/…", and
  // "word/…" over "ppt/…"; names are matched by a case-insensitive suffix, the first in archive
  // order winning among other paths, and a backslash path is accepted. The last case keeps a
  // relationships part that cannot be read.
  const Case cases[] = {
      {{"xl/vbaProject.bin"}, "xl/vbaProject.bin", std::nullopt},
      {{"xl/vbaProject.bin", "vbaProject.bin"}, "vbaProject.bin", std::nullopt},
      {{"ppt/vbaProject.bin", "word/vbaProject.bin"}, "word/vbaProject.bin", std::nullopt},
      {{"custom/x/MyVBAPROJECT.Bin", "other/vbaproject.bin"}, "custom/x/MyVBAPROJECT.Bin",
       std::nullopt},
      {{"XL\\VBAPROJECT.BIN"}, "XL\\VBAPROJECT.BIN", std::nullopt},
      // A relationships part that is present but cannot be read.
      {{"xl/vbaProject.bin"}, "xl/vbaProject.bin", "<Relationships"},
  };
  for (const Case& c : cases) {
    // A content-types part is always present, so the relationship step is what fails.
    std::vector<TestZipEntry> entries = {
        stored_test_entry("[Content_Types].xml", test_bytes("<Types/>"))};
    if (c.package_relationships) {
      entries.push_back(stored_test_entry("_rels/.rels", test_bytes(*c.package_relationships)));
    }
    for (const std::string& name : c.names) entries.push_back(stored_test_entry(name, project));
    const std::vector<uint8_t> zip = write_test_zip(entries);
    Result<ExtractedProject> opc = extract_ooxml_project(zip, ContainerLimits{});
    // The relationship path must fail on its own, otherwise the fallback would not be exercised.
    ASSERT_FALSE(opc.ok()) << c.used;
    // The exact text is fixed only for a missing part; the unreadable part's error is still quoted
    // through opc.error() in the warning.
    if (!c.package_relationships) {
      EXPECT_EQ(opc.error(), "missing OPC relationships part: _rels/.rels");
    }
    Result<InspectionResult> result =
        inspect_macro_container(as_text(zip), default_analysis_options(HostProfile::Unknown));
    ASSERT_TRUE(result.ok()) << c.used << ": " << result.error();
    const InspectionResult& inspection = result.value();
    ASSERT_FALSE(inspection.project.warnings.empty());
    // The fallback note is the last warning and names both the relationship error and the entry
    // used.
    EXPECT_EQ(inspection.project.warnings.back(),
              "OPC resolution failed (" + opc.error() + "); extracted directly from entry '" +
                  c.used + "'");
    // The direct read takes no workbook, so no sheets are known; every case, the word and ppt
    // entries included, is still expected to analyse with the Excel profile.
    EXPECT_TRUE(inspection.project.sheets.empty());
    EXPECT_EQ(inspection.analysis.host_profile, HostProfile::Excel);
    EXPECT_EQ(inspection.analysis.modules.size(), 2u);
    EXPECT_EQ(inspection.stomping.modules.size(), 2u);
  }
}

TEST(InspectMacroContainer, FailedFallbackReportsTheRelationshipError) {
  const Bytes project = test_cfb::build_project(two_module_spec());
  Bytes broken = project;
  // A candidate entry is cut to 600 bytes so that its compound file cannot be read.
  broken.resize(600);  // a compound file cut short
  const std::vector<std::vector<TestZipEntry>> archives = {
      {stored_test_entry("a.txt", test_bytes("x"))},
      {stored_test_entry("xl/vbaProject.bin", broken)},
      // A name shorter than the suffix rule needs is not taken.
      {stored_test_entry("notes.bin", project)},
  };
  for (const auto& entries : archives) {
    const std::vector<uint8_t> zip = write_test_zip(entries);
    Result<InspectionResult> result = inspect_macro_container(as_text(zip), excel_options());
    ASSERT_FALSE(result.ok()) << entries[0].name;
    // Whether there is no candidate, a broken one or a name too short for the suffix rule, the
    // error reported is the relationship path's, never the fallback's.
    EXPECT_EQ(result.error(), "missing OPC relationships part: _rels/.rels") << entries[0].name;
  }
}

// ---------------------------------------------------------------------------
// Whole inspections

TEST(InspectMacroContainer, BareProjectGivesAnalysisPcodeAndStomping) {
  // A bare compound file takes the direct compound-file path.
  const Bytes file = test_cfb::build_project(two_module_spec());
  Result<InspectionResult> result = inspect_macro_container(as_text(file), excel_options());
  ASSERT_TRUE(result.ok()) << result.error();
  const InspectionResult& inspection = result.value();
  EXPECT_EQ(inspection.analysis.input_kind, "xlsm_vba_project");
  ASSERT_EQ(inspection.analysis.modules.size(), 2u);
  EXPECT_EQ(inspection.stomping.modules.size(), 2u);
  // The direct path adds no notes, unlike the ZIP fallback.
  EXPECT_TRUE(inspection.project.warnings.empty());

  const std::string document = write_inspection_json(inspection, true);
  // Only the opening of the JSON document is fixed: schema version and project name come before
  // the analysis object.
  EXPECT_TRUE(document.starts_with("{\"schema_version\":\"0.1\",\"project_name\":\"VBAProject\","
                                   "\"analysis\":{\n"))
      << document.substr(0, 200);
  EXPECT_NE(document.find("\"compiled_representation\": {\n    \"status\": \"opaque_"),
            std::string::npos);
  const std::string markdown = render_markdown_report(inspection);
  EXPECT_NE(markdown.find("| `Module1` | "), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("- **Modules:** 2\n"), std::string::npos) << markdown;
}

TEST(InspectMacroContainer, InvalidBytesInAModuleNameReachNoWriter) {
  // The module name record in the project's code page (UTF-8 here) holds a
  // byte sequence that is not valid in it, and no Unicode twin.
  test_cfb::ProjectSpec spec;
  // Code page 65001 makes the name bytes be read as UTF-8, which they are not.
  spec.code_page = 65001;
  const std::string name = "Mod\xFF\xC3";
  spec.modules.push_back(
      test_cfb::ProjectModule{name, "Attribute VB_Name = \"M\"\r\nSub A()\r\nEnd Sub\r\n", {}, true});
  test_cfb::DirProjectInfo info;
  info.code_page = spec.code_page;
  Bytes dir = test_cfb::dir_project_information(info);
  test_cfb::append(dir, test_cfb::dir_modules_header(1));
  test_cfb::DirModule module;
  module.name = name;
  module.stream_name = "Module1";
  // No Unicode name record, so there is no second spelling to take instead.
  module.unicode_name = false;
  test_cfb::append(dir, test_cfb::dir_module(module));
  test_cfb::append(dir, test_cfb::dir_terminator());
  test_cfb::CfbBuilder builder;
  builder.add_stream_at("VBA/dir", test_cfb::ovba_compress(dir));
  builder.add_stream_at("VBA/_VBA_PROJECT", test_cfb::vba_project_header());
  builder.add_stream_at("VBA/Module1", test_cfb::ovba_compress(test_cfb::bytes_of(spec.modules[0].source)));
  // The PROJECT stream names the module with the same bytes and gives the project a name holding
  // an invalid byte as well.
  builder.add_stream_at("PROJECT", test_cfb::bytes_of("Module=" + name + "\r\nName=\"P\xFF\"\r\n"));
  const Bytes file = builder.build().file;

  Result<InspectionResult> result = inspect_macro_container(as_text(file), excel_options());
  ASSERT_TRUE(result.ok()) << result.error();
  const InspectionResult& inspection = result.value();
  ASSERT_EQ(inspection.project.modules.size(), 1u);
  // The extracted name must already be valid UTF-8; then JSON with and without source, SARIF and
  // Markdown are each checked for valid output.
  EXPECT_TRUE(is_valid_utf8(inspection.project.modules[0].name));
  for (bool include_source : {true, false}) {
    EXPECT_TRUE(is_valid_utf8(write_inspection_json(inspection, include_source)));
  }
  EXPECT_TRUE(is_valid_utf8(write_sarif_report(inspection.stomping, "book.xlsm")));
  EXPECT_TRUE(is_valid_utf8(render_markdown_report(inspection)));
}

// ---------------------------------------------------------------------------
// Real files

TEST(InspectMacroContainer, CorpusFilesInspectOrFailWithAText) {
  const std::vector<std::filesystem::path> paths = test_corpus::corpus_files();
  if (paths.empty()) GTEST_SKIP() << "corpus absent";
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; no newline translation, since the stream is binary.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    Result<InspectionResult> result = inspect_macro_container(bytes, excel_options());
    // Every real file inspects but the few known not to give a project,
    // and those fail with a text.
    if (test_corpus::excused_reason(path) != nullptr) {
      // An excused file that starts to inspect is reported, so the excused list cannot keep stale
      // entries.
      if (result.ok()) {
        ADD_FAILURE() << path << " inspects: take it off the excused list";
      } else {
        EXPECT_FALSE(result.error().empty()) << path;
      }
      continue;
    }
    if (!result.ok()) {
      ADD_FAILURE() << path << ": " << result.error();
      continue;
    }
    const InspectionResult& inspection = result.value();
    // Office compiles every one of these modules: a duplicate member or an
    // unclosed If can only come from reading the alternatives of undecided
    // conditional compilation as if they were compiled together.
    for (const Diagnostic& d : inspection.analysis.diagnostics) {
      // Any of these three diagnostic codes fails the file, with its source, line and message
      // printed.
      const bool structure = d.code == "VBA1020" || d.code == "VBA1032" || d.code == "VBA1042";
      EXPECT_FALSE(structure) << path << " " << d.source << ":" << d.line << " " << d.code
                              << " " << d.message;
    }
    // Every extracted module must have a stomping entry, one for one.
    EXPECT_EQ(inspection.stomping.modules.size(), inspection.project.modules.size()) << path;
    EXPECT_TRUE(is_valid_utf8(write_inspection_json(inspection, true))) << path;
    EXPECT_TRUE(is_valid_utf8(write_inspection_json(inspection, false))) << path;
    EXPECT_TRUE(is_valid_utf8(render_markdown_report(inspection))) << path;
  }
}
