/*
 * Tests package extraction on ZIP packages built in memory from a `PackageSpec` whose defaults
 * make a valid workbook package with a two-module project. Single fields are changed to check each
 * error message along the relationship path. Other tests check that the project matches a bare
 * compound-file extraction and that workbook data and notes land in the project. Further tests
 * cover unreadable workbook parts, where only a note is added, and random byte flips. When a
 * corpus manifest exists, real Office files are also read entry by entry and their projects
 * compared with the bare VBA part.
 */
#include "workbook/workbook_package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/opc.h"
#include "container/opc_uris.h"
#include "testing/test_cfb_writer.h"
#include "testing/test_corpus.h"
#include "testing/test_workbook_package.h"
#include "testing/zip_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_workbook::relationship;
using test_workbook::rels;

// ---------------------------------------------------------------------------
// Package extraction.

const std::string kOfficeDocument(kOfficeDocumentRelationshipType);
const std::string kVba(kVbaProjectRelationshipType);

// A project with a standard module `Module1` and a `ThisWorkbook` module, so a good extraction
// reads `Module1;ThisWorkbook;`.
Bytes small_project() {
  test_cfb::ProjectSpec spec;
  spec.modules.push_back({"Module1", "Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\nEnd Sub\r\n", {}, true});
  spec.modules.push_back({"ThisWorkbook", "Attribute VB_Name = \"ThisWorkbook\"\r\n", {}, false});
  return test_cfb::build_project(spec);
}

// Defaults form a complete package, and each case changes one field and resets with `p = {}`
// before the next.
struct PackageSpec {
  std::string package_rels = rels(relationship("rId1", kOfficeDocument, "xl/workbook.xml"));
  std::string main_rels = rels(relationship("rId9", kVba, "vbaProject.bin"));
  // Setting another name leaves the main part without its relationships part while still storing
  // the text.
  std::string main_rels_name = "xl/_rels/workbook.xml.rels";
  std::string vba_name = "xl/vbaProject.bin";
  Bytes vba = small_project();
  std::string workbook = "<workbook xmlns='" + std::string(kSpreadsheetMlNamespace) + "'/>";
  std::vector<std::pair<std::string, std::string>> parts;  // further parts
};

// All entries are stored uncompressed; extra `parts` follow the five fixed ones.
Bytes package(const PackageSpec& p) {
  std::vector<TestZipEntry> entries = {stored_test_entry("[Content_Types].xml", test_bytes("<Types/>")),
                                       stored_test_entry("_rels/.rels", test_bytes(p.package_rels)),
                                       stored_test_entry("xl/workbook.xml", test_bytes(p.workbook)),
                                       stored_test_entry(p.main_rels_name, test_bytes(p.main_rels)),
                                       stored_test_entry(p.vba_name, p.vba)};
  for (const auto& [name, text] : p.parts) entries.push_back(stored_test_entry(name, test_bytes(text)));
  return write_test_zip(entries);
}

std::string module_names(const ExtractedProject& project) {
  std::string out;
  for (const ExtractedModule& m : project.modules) out += m.name + ";";
  return out;
}

// Collapses success to the module list and failure to the error text, so every case compares a
// single string.
std::string extracted(const PackageSpec& p) {
  auto r = extract_ooxml_project(package(p), {});
  return r ? module_names(r.value()) : r.error();
}

TEST(OoxmlExtraction, FollowsTheRelationships) {
  auto check = [](const char* what, PackageSpec p, const std::string& expected) {
    EXPECT_EQ(extracted(p), expected) << what;
  };
  const std::string strict = std::string(kOfficeDocumentRelationshipTypeStrict);
  PackageSpec p;
  check("transitional package", p, "Module1;ThisWorkbook;");
  // A strict type with a leading slash on the target still reaches the same main part.
  p.package_rels = rels(relationship("rId1", strict, "/xl/workbook.xml"));
  check("strict officeDocument type", p, "Module1;ThisWorkbook;");
  p = {};
  p.package_rels = rels(relationship("a", kOfficeDocument, "xl/workbook.xml") + relationship("b", strict, "xl/workbook.xml"));
  check("transitional and strict", p, "multiple package officeDocument relationships");
  p = {};
  // Relationship types are compared exactly, so a type differing only in letter case is not found.
  p.package_rels = rels(relationship("a", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/OfficeDocument",
                                     "xl/workbook.xml"));
  check("type in another letter case", p, "missing package officeDocument relationship");
  p = {};
  p.package_rels = rels(relationship("a", kOfficeDocument, "xl/workbook.xml", " TargetMode='External'"));
  check("external main part", p, "officeDocument relationship must target a package part");
  p = {};
  p.package_rels = rels(relationship("a", kOfficeDocument, "../workbook.xml"));
  check("main part outside the package", p, "OPC relationship target escapes the package root");
  p = {};
  p.main_rels_name = "xl/_rels/other.xml.rels";
  check("main part without relationships", p, "missing OPC relationships part: xl/_rels/workbook.xml.rels");
  p = {};
  p.main_rels = rels(relationship("rId9", kVba, "vbaProject.bin", " TargetMode='External'"));
  check("external VBA project", p, "VBA project relationship must target a package part");
  p = {};
  p.main_rels = rels(relationship("rId9", kVba, "../vba/vbaProject.bin"));
  check("missing VBA part", p, "VBA project relationship target is missing: vba/vbaProject.bin");
  p = {};
  // The target and the stored name differ only in case, and the VBA part is still found.
  p.main_rels = rels(relationship("rId9", kVba, "../VBA/VBAPROJECT.BIN"));
  p.vba_name = "vba/vbaProject.bin";
  check("VBA part found case-insensitively", p, "Module1;ThisWorkbook;");
  p = {};
  p.main_rels = rels(relationship("rId1", "urn:styles", "styles.xml"));
  check("no VBA relationship", p, "missing workbook VBA project relationship");
  p = {};
  // The expected message comes from calling the compound-file reader directly on the same bytes,
  // so the test does not fix its wording.
  p.vba = test_cfb::bytes_of("not a compound file at all, but long enough to be looked at as one.............");
  auto cfb_error = extract_vba_project_from_cfb(p.vba, {});
  ASSERT_FALSE(cfb_error);
  check("the compound-file error passes through", p, cfb_error.error());
  p = {};
  // A root element with no namespace fails the package relationships read.
  p.package_rels = "<Relationships/>";
  check("package relationships in no namespace", p, "invalid OPC relationships XML root or namespace");
}

// The two VBA entries differ only in letter case, so the lookup is ambiguous. No workbook part is
// stored, but the error comes first because the VBA part is located before the workbook is read.
TEST(OoxmlExtraction, DuplicatePartNames) {
  PackageSpec p;
  Bytes zip = write_test_zip({stored_test_entry("_rels/.rels", test_bytes(p.package_rels)),
                              stored_test_entry(p.main_rels_name, test_bytes(p.main_rels)),
                              stored_test_entry("xl/vbaProject.bin", p.vba),
                              stored_test_entry("XL/vbaproject.bin", p.vba)});
  auto r = extract_ooxml_project(zip, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ambiguous duplicate ZIP part name: xl/vbaProject.bin");
}

// The default workbook has no sheets or code name, so equal warnings show that an empty workbook
// adds no notes.
TEST(OoxmlExtraction, SameProjectAsTheBareCompoundFile) {
  PackageSpec p;
  auto from_package = extract_ooxml_project(package(p), {});
  auto bare = extract_vba_project_from_cfb(p.vba, {});
  ASSERT_TRUE(from_package) << from_package.error();
  ASSERT_TRUE(bare) << bare.error();
  ASSERT_EQ(from_package.value().modules.size(), bare.value().modules.size());
  for (size_t i = 0; i < bare.value().modules.size(); ++i) {
    EXPECT_EQ(from_package.value().modules[i].name, bare.value().modules[i].name);
    EXPECT_EQ(from_package.value().modules[i].source, bare.value().modules[i].source);
  }
  EXPECT_EQ(from_package.value().warnings, bare.value().warnings);
  EXPECT_FALSE(from_package.value().workbook_code_name);
  EXPECT_TRUE(from_package.value().sheets.empty());
}

// `Data` has no relationship id and the shared-strings target is absent. The warnings therefore
// come in this order: workbook notes, sheet notes, then security warnings for the hidden
// `Auto_Open` name and the DDE-style formula.
TEST(OoxmlExtraction, TheWorkbookMovesIntoTheProjectWithItsNotes) {
  using namespace test_workbook;
  PackageSpec p;
  p.main_rels = rels(relationship("rId9", kVba, "vbaProject.bin") +
                     relationship("rId1", kWorksheetType, "worksheets/sheet1.xml") +
                     relationship("rId2", kSharedStringsType, "missing.xml"));
  p.workbook = workbook_xml("<workbookPr codeName='MyBook'/><sheets>" + sheet_element("Sheet1", "rId1") +
                            "<sheet name='Data' sheetId='2'/></sheets>"
                            "<definedNames><definedName name='Auto_Open' hidden='1'>Sheet1!A1</definedName>"
                            "</definedNames>");
  p.parts = {{"xl/worksheets/sheet1.xml",
              worksheet_xml("<row><c r='A1'><f>cmd|'/c calc'!A1</f><v>0</v></c></row>", "",
                            "<sheetPr codeName='MySheet'/>")}};
  auto r = extract_ooxml_project(package(p), {});
  ASSERT_TRUE(r) << r.error();
  const ExtractedProject& project = r.value();
  EXPECT_EQ(project.workbook_code_name, "MyBook");
  ASSERT_EQ(project.sheets.size(), 2u);
  EXPECT_EQ(project.sheets[0].code_name, "MySheet");
  ASSERT_EQ(project.cells.size(), 1u);
  EXPECT_EQ(project.defined_names.size(), 1u);
  EXPECT_EQ(project.warnings,
            (std::vector<std::string>{
                "shared string table unavailable: shared string table relationship target is missing: xl/missing.xml",
                "worksheet 'Data' relationship is missing_relationship_id",
                "Security warning: Workbook defined name 'Auto_Open' triggers auto-execution on open/close (target: "
                "'Sheet1!A1', hidden: true)",
                "Security warning: Potential DDE execution formula in cell 'Sheet1'!A1: 'cmd|'/c calc'!A1'"}));
}

// Each main part fails the workbook read, yet the modules are still extracted, and the only
// warning is the one note saying why.
TEST(OoxmlExtraction, AWorkbookThatCannotBeReadLeavesOneNote) {
  struct Case {
    const char* what;
    std::string workbook;
    std::string note;
  };
  const std::string doctype_note =
      "workbook metadata unavailable: DTD and XML declarations are not supported in workbook metadata";
  const std::vector<Case> cases = {
      {"a document's main part",
       "<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'/>",
       "workbook metadata unavailable: invalid SpreadsheetML workbook root or namespace"},
      {"a document type", "<!DOCTYPE workbook>" + test_workbook::workbook_xml(""), doctype_note},
      {"billion laughs",
       "<!DOCTYPE lolz [<!ENTITY lol 'lol'><!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>]>"
       "<workbook xmlns='" + test_workbook::kMain + "'><definedNames><definedName name='x'>&lol1;</definedName>"
       "</definedNames></workbook>",
       doctype_note},
  };
  for (const Case& c : cases) {
    PackageSpec p;
    p.workbook = c.workbook;
    auto r = extract_ooxml_project(package(p), {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().warnings, std::vector<std::string>{c.note}) << c.what;
    EXPECT_TRUE(r.value().sheets.empty());
    EXPECT_EQ(module_names(r.value()), "Module1;ThisWorkbook;") << c.what;
  }
}

// Flips one to three random bytes per round. Each round must end with either a project or an error
// with a non-empty message, and at least one round must fail.
TEST(OoxmlExtraction, MutatedPackagesEndInAnErrorOrAProject) {
  PackageSpec p;
  p.package_rels = rels(relationship("rId1", kOfficeDocument, "xl/workbook.xml") +
                        relationship("rId2", "urn:core", "docProps/core.xml"));
  const Bytes zip = package(p);
  uint32_t seed = 7;
  // A fixed-seed linear congruential step, so the rounds repeat from run to run; the shift drops
  // the low bits.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  size_t errors = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes b = zip;
    // Mostly inside the relationships parts, which sit before the project.
    const size_t span = round % 2 ? b.size() : std::min<size_t>(b.size(), 900);
    for (int flips = 1 + next() % 3; flips > 0; --flips) b[next() % span] = uint8_t(next());
    auto r = extract_ooxml_project(b, {});
    if (!r) {
      ++errors;
      EXPECT_FALSE(r.error().empty());
    }
  }
  EXPECT_GT(errors, 0u);
}

// ---------------------------------------------------------------------------
// The Office files of the shared corpus, when present.

struct CorpusFile {
  std::filesystem::path path;
  bool zip = false;
  bool has_vba = false;
};

// Each manifest line describes one file; a missing manifest reads no lines, so the corpus tests
// skip.
std::vector<CorpusFile> corpus_files() {
  using test_corpus::manifest_field;
  const std::filesystem::path root = test_corpus::corpus_dir();
  std::ifstream manifest(root / "manifest.jsonl");
  std::vector<CorpusFile> files;
  std::string line;
  while (std::getline(manifest, line)) {
    files.push_back({root / manifest_field(line, "file"), manifest_field(line, "container") == "zip",
                     manifest_field(line, "has_vba") == "true"});
  }
  return files;
}

// Every entry of every ZIP corpus file must decompress with the default limits.
TEST(OoxmlCorpus, EveryEntryOfEveryPackageReads) {
  auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  size_t entries = 0;
  for (const CorpusFile& f : files) {
    if (!f.zip) continue;
    Bytes data = test_corpus::read_file_bytes(f.path);
    auto archive = open_zip_archive(data, {});
    ASSERT_TRUE(archive) << f.path << ": " << archive.error();
    for (const ZipEntry& e : archive.value().entries) {
      auto bytes = read_zip_entry(archive.value(), e);
      EXPECT_TRUE(bytes) << f.path << ": " << bytes.error();
      ++entries;
    }
  }
  EXPECT_GT(entries, 0u);
}

// Only ZIP files the manifest marks as having VBA are compared.
TEST(OoxmlCorpus, PackagesYieldTheProjectOfTheirVbaPart) {
  auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  size_t packages = 0;
  for (const CorpusFile& f : files) {
    if (!f.zip || !f.has_vba) continue;
    ++packages;
    Bytes data = test_corpus::read_file_bytes(f.path);
    auto from_package = extract_ooxml_project(data, {});
    ASSERT_TRUE(from_package) << f.path << ": " << from_package.error();

    // The vbaProject.bin part found without the relationships, read by the
    // ZIP reader and extracted as a bare compound file.
    auto archive = open_zip_archive(data, {});
    ASSERT_TRUE(archive);
    const ZipEntry* part = nullptr;
    // Matches by lowercased suffix, and the last matching entry wins.
    for (const ZipEntry& e : archive.value().entries) {
      std::string lower = e.name;
      for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (lower.ends_with("vbaproject.bin")) part = &e;
    }
    ASSERT_NE(part, nullptr) << f.path;
    auto bytes = read_zip_entry(archive.value(), *part);
    ASSERT_TRUE(bytes) << f.path;
    auto bare = extract_vba_project_from_cfb(bytes.value(), {});
    ASSERT_TRUE(bare) << f.path << ": " << bare.error();

    const auto& a = from_package.value().modules;
    const auto& b = bare.value().modules;
    // The relationship path and the direct name search must reach the same modules in the same
    // order with the same sources.
    ASSERT_EQ(a.size(), b.size()) << f.path;
    EXPECT_FALSE(a.empty()) << f.path;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].name, b[i].name) << f.path;
      EXPECT_EQ(a[i].source, b[i].source) << f.path << " " << a[i].name;
    }
  }
  EXPECT_GT(packages, 0u);
}

}  // namespace
