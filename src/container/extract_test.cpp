#include "container/extract.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pcode/stomping.h"
#include "testing/test_cfb_writer.h"
#include "testing/test_corpus.h"

using namespace test_cfb;

namespace {

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("ok") : result.error();
}

ProjectSpec two_module_spec() {
  ProjectSpec spec;
  spec.modules = {{"Module1", "Attribute VB_Name = \"Module1\"\r\nSub Main()\r\nEnd Sub\r\n", Bytes(40, 0xCA), true},
                  {"ThisWorkbook", "Attribute VB_Name = \"ThisWorkbook\"\r\n", Bytes(12, 0xFE), false}};
  return spec;
}

Result<ExtractedProject> extract(const Bytes& file, const ContainerLimits& limits = {}) {
  return extract_vba_project_from_cfb(file, limits);
}

TEST(ExtractCfb, BareProject) {
  auto extracted = extract(build_project(two_module_spec()));
  ASSERT_TRUE(extracted) << extracted.error();
  const ExtractedProject& p = extracted.value();
  ASSERT_EQ(p.modules.size(), 2u);
  EXPECT_EQ(p.modules[0].name, "Module1");
  EXPECT_EQ(p.modules[0].stream_name, "Module1");
  EXPECT_EQ(p.modules[0].kind, "procedural");
  EXPECT_EQ(p.modules[0].source, "Attribute VB_Name = \"Module1\"\r\nSub Main()\r\nEnd Sub\r\n");
  EXPECT_EQ(p.modules[0].performance_cache, Bytes(40, 0xCA));
  EXPECT_EQ(p.modules[0].cache_fingerprint_fnv1a64, fnv1a64(Bytes(40, 0xCA)));
  EXPECT_EQ(p.modules[0].text_offset, 40u);
  EXPECT_EQ(p.modules[0].pcode_layout_status, "not_requested");
  EXPECT_EQ(p.modules[1].kind, "document_or_class");
  EXPECT_EQ(p.project_name, "VBAProject");
  EXPECT_EQ(p.code_page, 1252);
  EXPECT_EQ(p.system_kind, 1u);
  EXPECT_EQ(p.project_version_tag, 0x00B2);
  EXPECT_EQ(p.project_properties,
            (std::vector<std::pair<std::string, std::string>>{{"VBA project version field", "0x00B2"}}));
  EXPECT_EQ(p.project_cache.length, 0u);
  EXPECT_EQ(p.status, "opaque_version_dependent_performance_cache; SRP streams inventoried; not disassembled or verified");
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_TRUE(p.hidden_module_names.empty());
  EXPECT_FALSE(p.locked_or_unviewable);
  EXPECT_TRUE(p.identifiers.empty()) << "a 7-byte header holds no identifier table";
  const auto units = extracted_module_units(p.modules);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].name, "Module1.bas");
  EXPECT_EQ(units[1].name, "ThisWorkbook.cls");
}

TEST(ExtractCfb, StorageLayouts) {
  struct Case {
    const char* what;
    std::string storage;
    std::string project_parent;
    std::string extra_root_project;  // a root PROJECT stream besides, "" for none
    std::vector<std::string> expected_manifest_hidden;
  };
  // The PROJECT stream the extraction should read lists only Module1, so
  // ThisWorkbook is reported hidden exactly when that stream was read; a root
  // PROJECT that lists both serves as the decoy.
  const Case cases[] = {
      {".doc", "Macros/VBA", "Macros", "Module=Module1\r\nDocument=ThisWorkbook/&H0\r\n", {"ThisWorkbook"}},
      {".xls", "_VBA_PROJECT_CUR/VBA", "_VBA_PROJECT_CUR", "", {"ThisWorkbook"}},
      {"mixed-case Vba reads the root PROJECT", "Macros/Vba", "", "", {"ThisWorkbook"}},
      {"other storage", "Foo", "", "", {"ThisWorkbook"}},
  };
  for (const Case& c : cases) {
    ProjectSpec spec = two_module_spec();
    spec.storage = c.storage;
    spec.project_parent = c.project_parent;
    spec.project_text = "Module=Module1\r\n";
    CfbBuilder builder;
    add_project(builder, spec);
    if (!c.extra_root_project.empty()) builder.add_stream(0, "PROJECT", bytes_of(c.extra_root_project));
    auto extracted = extract(builder.build().file);
    ASSERT_TRUE(extracted) << c.what << ": " << extracted.error();
    EXPECT_EQ(extracted.value().hidden_module_names, c.expected_manifest_hidden) << c.what;
    ASSERT_EQ(extracted.value().modules.size(), 2u) << c.what;
    EXPECT_TRUE(extracted.value().modules[1].source) << c.what;
    EXPECT_EQ(extracted.value().project_version_tag, 0x00B2) << c.what;
  }
}

TEST(ExtractCfb, EncryptedAndMissingProjects) {
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"EncryptionInfo", kEncryptedContainerError},
      {"EncryptedPackage", kEncryptedContainerError},
      {"\x06" "encryptedpackage ", kEncryptedContainerError},
      {"WordDocument", "VBA storage has no dir stream"},
  };
  for (const Case& c : cases) {
    CfbBuilder builder;
    builder.add_stream(0, c.name, Bytes(100, 1));
    EXPECT_EQ(error_of(extract(builder.build().file)), c.expected) << c.name;
  }
  EXPECT_EQ(error_of(extract(Bytes(511, 0))), "not a Compound File Binary file");
}

TEST(ExtractCfb, SrpStreamsAndStreamTotal) {
  ProjectSpec spec = two_module_spec();
  CfbBuilder builder;
  add_project(builder, spec);
  builder.add_stream_at("VBA/__SRP_0", Bytes(5000, 3));
  builder.add_stream_at("VBA/__srp_1a", Bytes(10, 4));
  builder.add_stream_at("VBA/__SRP_", Bytes(10, 5));
  builder.add_stream_at("VBA/__SRP_x", Bytes(10, 6));
  const Bytes file = builder.build().file;
  auto extracted = extract(file);
  ASSERT_TRUE(extracted) << extracted.error();
  const ExtractedProject& p = extracted.value();
  ASSERT_EQ(p.srp_caches.size(), 2u);
  EXPECT_EQ(p.srp_caches[0].stream_name, "__SRP_0");
  EXPECT_EQ(p.srp_caches[0].length, 5000u);
  EXPECT_EQ(p.srp_caches[0].fingerprint_fnv1a64, fnv1a64(Bytes(5000, 3)));
  EXPECT_EQ(p.srp_caches[1].stream_name, "__srp_1a");
  EXPECT_EQ(p.modules.size(), 2u) << "__SRP_ and __SRP_x are module streams no module names";

  ContainerLimits limits;
  limits.max_decompressed_bytes = 5000;
  EXPECT_EQ(error_of(extract(file, limits)), "total VBA streams exceed configured limit");
}

TEST(ExtractCfb, NotesInOrder) {
  ProjectSpec spec = two_module_spec();
  spec.modules.push_back({"Module3", "x", {}, true});
  spec.project_text = "DPB=\"0A0B\"\r\nModule=Module1\r\nModule=Module3\r\n";
  CfbBuilder builder;
  add_project(builder, spec);
  Layout layout = builder.build();
  auto extracted = extract(layout.file);
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_TRUE(extracted.value().locked_or_unviewable);
  EXPECT_EQ(extracted.value().dpb, "0A0B");
  EXPECT_EQ(extracted.value().warnings,
            (std::vector<std::string>{
                "VBA project has protection/lock attributes (CMG/DPB/GC); project may appear locked or unviewable in VBA IDE",
                "Module 'ThisWorkbook' is present in dir stream but omitted from PROJECT stream manifest (hidden in VBA IDE)"}));

  // A module whose text offset lies one past its stream, and a module name
  // with a NUL character.
  ProjectSpec faulty = two_module_spec();
  faulty.modules[0].cache = Bytes(10, 1);
  CfbBuilder b2;
  const std::string odd_name = std::string("Mod") + '\0' + "ule\t'\xC3\xA9";
  {
    DirProjectInfo info;
    Bytes dir = dir_project_information(info);
    append(dir, dir_modules_header(2));
    append(dir, dir_module(DirModule{"Module1", "", 11, true, true}));
    Bytes named;
    dir_record(named, 0x0019, bytes_of("X"));
    Bytes wide;
    for (char ch : std::string("Mod") + '\0' + "ule\t'") put_u16(wide, static_cast<uint8_t>(ch));
    put_u16(wide, 0xE9);
    dir_record(named, 0x0047, wide);
    dir_record(named, 0x001A, bytes_of("S"));
    dir_record(named, 0x0032, utf16le("S"));
    dir_record(named, 0x0031, le32(0));
    put_u16(named, 0x002B);
    put_u32(named, 0);
    append(dir, named);
    b2.add_stream_at("VBA/dir", ovba_compress(dir));
    b2.add_stream_at("VBA/Module1", Bytes(10, 1));
    Bytes s = ovba_compress(bytes_of("x"));
    b2.add_stream_at("VBA/S", s);
  }
  auto with_faults = extract(b2.build().file);
  ASSERT_TRUE(with_faults) << with_faults.error();
  EXPECT_EQ(with_faults.value().modules[1].name, odd_name);
  EXPECT_EQ(with_faults.value().warnings,
            (std::vector<std::string>{"Module1: module text offset 11 is outside stream of length 10 for Module1",
                                      "Security warning: Module name contains null byte (evasion attempt): "
                                      "'Mod\\u{0}ule\\t\\'\\u{e9}'"}));
  EXPECT_EQ(with_faults.value().project_properties[0].second, "unavailable");
  EXPECT_FALSE(with_faults.value().project_version_tag);
}

// PowerPoint add-ins record code page 0, "the system's ANSI code page": it
// is decoded as Windows-1252, and the notes say so. Mac Turkish (10081) has
// no converter in glibc's iconv and decodes by a table of its own.
TEST(ExtractCfb, CodePageZeroAndMacTurkishDecode) {
  const std::string header = "Attribute VB_Name = \"Module1\"\r\n";
  struct Case {
    uint16_t code_page;
    std::string stored;
    std::string expected;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {0, "' caf\xE9 \x80 \x85", "' caf\u00E9 \u20AC \u2026",
       {"VBA project code page is 0 (the system's ANSI code page); its texts are decoded as "
        "Windows-1252"}},
      {10081, "'ilk sat\xF5r\xF5 ge\x8D" "elim", "'ilk sat\u0131r\u0131 ge\u00E7elim", {}},
  };
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.code_page = c.code_page;
    spec.modules.push_back({"Module1", header + c.stored, {}, true});
    auto extracted = extract(build_project(spec));
    ASSERT_TRUE(extracted) << c.code_page << ": " << extracted.error();
    const ExtractedProject& p = extracted.value();
    EXPECT_EQ(p.code_page, c.code_page) << "the recorded code page is reported as it stands";
    EXPECT_EQ(p.modules[0].source, header + c.expected) << c.code_page;
    EXPECT_EQ(p.modules[0].source_error, std::nullopt) << c.code_page;
    EXPECT_EQ(p.warnings, c.warnings) << c.code_page;
  }
}

// A code page that no converter reads (Mac Japanese, 10001): the module keeps
// its fault for the p-code and stomping checks, and its text is analysed with
// ASCII kept and every other byte U+FFFD; the note says so.
TEST(ExtractCfb, CodePageWithoutConverterIsAnalysedWithReplacements) {
  const std::string header = "Attribute VB_Name = \"Module1\"\r\n";
  ProjectSpec spec;
  spec.code_page = 10001;
  spec.modules.push_back({"Module1", header + "Sub Run()\r\n  MsgBox \"\x93\xFA\x96\x7B\"\r\nEnd Sub\r\n", {}, true});
  spec.modules.push_back({"Module2", header + "Sub Plain()\r\nEnd Sub\r\n", {}, true});
  auto extracted = extract(build_project(spec));
  ASSERT_TRUE(extracted) << extracted.error();
  const ExtractedProject& p = extracted.value();
  EXPECT_FALSE(p.modules[0].source);
  EXPECT_EQ(p.modules[0].source_error, "unsupported source encoding: Windows code page 10001");
  EXPECT_EQ(p.modules[0].substitute_source,
            header + "Sub Run()\r\n  MsgBox \"\uFFFD\uFFFD\uFFFD{\"\r\nEnd Sub\r\n");
  EXPECT_EQ(p.modules[1].source, header + "Sub Plain()\r\nEnd Sub\r\n") << "ASCII needs no converter";
  EXPECT_FALSE(p.modules[1].substitute_source);
  EXPECT_EQ(p.warnings, std::vector<std::string>{
                            "Module1: unsupported source encoding: Windows code page 10001; its text is analysed "
                            "with every byte outside ASCII read as U+FFFD"});
  const auto units = extracted_module_units(p.modules);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].name, "Module1.bas");
  EXPECT_EQ(units[0].text, *p.modules[0].substitute_source);
}

// The protection values of the PROJECT stream, decrypted: only a password,
// the editor's protection or a hidden project (or a value that cannot be
// read) marks the project locked, with its note and its project finding.
TEST(ExtractCfb, ProtectionValuesDecideTheLock) {
  const std::string state_none = "CMG=\"" + encrypt_project_value({0, 0, 0, 0}) + "\"\r\n";
  const std::string no_password = "DPB=\"" + encrypt_project_value({0}) + "\"\r\n";
  const std::string visible = "GC=\"" + encrypt_project_value({0xFF}) + "\"\r\n";
  struct Case {
    const char* what;
    std::string lines;
    bool locked;
  };
  const Case cases[] = {
      {"no password, visible", state_none + no_password + visible, false},
      {"a password hash", state_none + "DPB=\"" + encrypt_project_value(password_hash_record(), 0x37) + "\"\r\n" +
                              visible, true},
      {"not visible", state_none + no_password + "GC=\"" + encrypt_project_value({0}) + "\"\r\n", true},
      {"a DPB that does not decode", state_none + "DPB=\"0E0CD1ECDFF4E7F5E7\"\r\n" + visible, true},
  };
  for (const Case& c : cases) {
    ProjectSpec spec;
    spec.modules.push_back({"Module1", "Attribute VB_Name = \"Module1\"\r\n", {}, true});
    spec.project_text = default_project_text(spec) + c.lines;
    auto extracted = extract(build_project(spec));
    ASSERT_TRUE(extracted) << extracted.error();
    const ExtractedProject& p = extracted.value();
    EXPECT_EQ(p.locked_or_unviewable, c.locked) << c.what;
    EXPECT_EQ(p.warnings, c.locked ? std::vector<std::string>{std::string(kLockedProjectNote)}
                                   : std::vector<std::string>{})
        << c.what;
    const StompingReport report = detect_stomping(p);
    EXPECT_EQ(report.project_findings.size(), c.locked ? 1u : 0u) << c.what;
    EXPECT_EQ(report.overall_severity, c.locked ? StompingSeverity::Medium : StompingSeverity::Clean) << c.what;
  }
}

// A module named by a Mac editor: MODULENAME and the manifest line hold the
// same bytes, which the project's code page reads as another name than
// MODULENAMEUNICODE. The module is declared, not hidden.
TEST(ExtractCfb, MacNamedModuleIsDeclared) {
  ProjectSpec spec;
  spec.modules.push_back({"M\x97" "dulo1", "Attribute VB_Name = \"M\x97" "dulo1\"\r\n", {}, true,
                          "M\u00F3dulo1"});
  auto extracted = extract(build_project(spec));
  ASSERT_TRUE(extracted) << extracted.error();
  const ExtractedProject& p = extracted.value();
  EXPECT_EQ(p.modules[0].name, "M\u00F3dulo1");
  EXPECT_TRUE(p.hidden_module_names.empty());
  EXPECT_TRUE(p.warnings.empty());
  const StompingReport report = detect_stomping(p);
  EXPECT_FALSE(report.has_stomping);
  EXPECT_EQ(report.modules[0].severity, StompingSeverity::Clean);
}

// A module whose source alone decompresses to more than the limit fails on
// its own; the modules beside it, after it too, keep their source.
TEST(ExtractCfb, OversizedModuleFailsAlone) {
  ProjectSpec spec = two_module_spec();
  spec.modules.insert(spec.modules.begin(), {"Big", "", {}, true});
  const ContainerLimits limits;
  ASSERT_EQ(limits.max_decompressed_bytes, uint64_t{64} << 20);
  spec.stored_sources["Big"] = ovba_repeated_chunks('x', (64 << 20) / 4096 + 1);  // 64 MiB + 4 KiB
  auto extracted = extract(build_project(spec), limits);
  ASSERT_TRUE(extracted) << extracted.error();
  const ExtractedProject& p = extracted.value();
  ASSERT_EQ(p.modules.size(), 3u);
  EXPECT_EQ(p.modules[0].source_error, "source decompression error: OVBA decompressed-size limit exceeded");
  EXPECT_FALSE(p.modules[0].source);
  EXPECT_TRUE(p.modules[0].decompressed_source.empty());
  EXPECT_EQ(p.modules[1].source, two_module_spec().modules[0].source);
  EXPECT_EQ(p.modules[2].source, two_module_spec().modules[1].source);
  EXPECT_EQ(p.warnings,
            (std::vector<std::string>{"Big: source decompression error: OVBA decompressed-size limit exceeded"}));
}

// Dir candidates that fail to read are passed over, but their reads are
// charged against the stream limit: many broken "dir" entries on one long
// chain cannot each walk it.
TEST(ExtractCfb, FailedDirCandidatesAreCharged) {
  ProjectSpec spec = two_module_spec();
  spec.storage = "Foo";
  CfbBuilder builder;
  std::vector<int> broken;
  for (int i = 0; i < 3; ++i) broken.push_back(builder.add_stream_at("X" + std::to_string(i) + "/dir", Bytes(5000, 1)));
  add_project(builder, spec);
  Layout layout = builder.build();
  for (int id : broken) set_u32(layout.file, layout.entry_offset(static_cast<uint32_t>(id)) + 120, 8192);
  auto found = extract(layout.file);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found.value().modules.size(), 2u);
  ContainerLimits limits;
  limits.max_decompressed_bytes = 20000;
  EXPECT_EQ(error_of(extract(layout.file, limits)), "VBA storage has no dir stream");
}

// A candidate refused at once for its declared size costs nothing, so it
// cannot use up the budget that the real dir stream needs.
TEST(ExtractCfb, OversizedDirCandidateDoesNotHideTheRealOne) {
  ProjectSpec spec = two_module_spec();
  spec.storage = "Foo";
  CfbBuilder builder;
  const int oversized = builder.add_stream_at("X0/dir", Bytes(5000, 1));
  add_project(builder, spec);
  Layout layout = builder.build();
  ContainerLimits limits;
  limits.max_decompressed_bytes = 20000;
  set_u32(layout.file, layout.entry_offset(static_cast<uint32_t>(oversized)) + 120, 20001);
  auto found = extract(layout.file, limits);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found.value().modules.size(), 2u);
}

// A _VBA_PROJECT stream laid out as the identifier reader walks it: no
// references, one module descriptor, one junk entry, four identifiers.
Bytes vba_project_with_identifiers() {
  Bytes d = vba_project_header(0x00B2);
  d.resize(30, 0);
  put_u16(d, 0);        // 30: no references
  put_u16(d, 0);        // 32
  put_u16(d, 0);        // 34: class table
  put_u16(d, 0);        // 36: compile pairs
  put_u16(d, 0);        // 38
  put_u16(d, 0xFFFF);   // 40: typeinfo
  put_u16(d, 0xFFFF);   // 42: desc
  put_u16(d, 0);        // 44: help
  d.resize(46 + 0x64, 0);
  put_u16(d, 1);        // module count at 146; descriptors from 148
  put_u16(d, 4);        // 148: wLength, then 4 bytes of wide name
  append(d, Bytes(4, 'n'));
  put_u16(d, 2);        // stream time
  append(d, Bytes(2, 0));
  put_u16(d, 0xFFFF);   // module doc
  put_u16(d, 0);
  put_u16(d, 0xFFFF);   // module help
  put_u16(d, 0xFFFF);   // module extra
  append(d, Bytes(6, 0));
  put_u16(d, 1);        // module tail: one 8-byte element
  append(d, Bytes(8, 0));
  append(d, Bytes(11, 0));
  append(d, Bytes(6, 0));
  put_u32(d, 3);        // table before IDs
  append(d, Bytes(3, 0));
  // q: w0 = 5, numIDs = 5, w1 = 1: four identifiers after one junk entry.
  append(d, Bytes(6, 0));
  put_u16(d, 5);
  put_u16(d, 5);
  put_u16(d, 1);
  append(d, Bytes(4, 0));
  // Each entry: name length, then type (high bit: six more bytes), the name
  // and, outside keyword entries, four bytes.
  append(d, Bytes{0, 0, 0, 0, 2, 0x04, 'j', 'k'});              // junk
  append(d, Bytes{3, 0x04, 'F', 'o', 'o', 0, 0, 0, 0});         // identifier
  append(d, Bytes{0, 0, 0, 0, 2, 0x80, 0, 0, 0, 0, 0, 0, 'H', 'i'});  // keyword entry
  append(d, Bytes{0, 0x04, 0, 0, 0, 0});                        // empty identifier
  append(d, Bytes{2, 0x04, 0xC3, 0x28, 0, 0, 0, 0});            // not UTF-8
  return d;
}

TEST(ExtractCfb, IdentifierTable) {
  const Bytes d = vba_project_with_identifiers();
  auto ids = read_vba_project_identifiers(d);
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(ids.value(), (std::vector<std::string>{"Foo", "Hi", "", "\xEF\xBF\xBD("}));
  // With the project's code page the names read as the module source does;
  // bytes that are not text in it, or a code page without a converter (Mac
  // Hebrew), keep the UTF-8 reading.
  const std::pair<uint16_t, std::string> decoded[] = {
      {1252, "\u00C3("},  {1251, "\u0413("},  {65001, "\xEF\xBF\xBD("},
      {10081, "\u221A("}, {0, "\u00C3("}, {10005, "\xEF\xBF\xBD("},
  };
  for (const auto& [code_page, last] : decoded) {
    auto with_page = read_vba_project_identifiers(d, code_page);
    ASSERT_TRUE(with_page) << with_page.error();
    EXPECT_EQ(with_page.value(), (std::vector<std::string>{"Foo", "Hi", "", last})) << code_page;
  }
  // Cut after the keyword entry: the identifiers read so far are kept.
  const size_t cut = d.size() - 8 - 6 + 1;
  auto partial = read_vba_project_identifiers(std::span<const uint8_t>(d.data(), cut));
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(partial.value(), (std::vector<std::string>{"Foo", "Hi"}));

  struct Case {
    size_t at;
    std::vector<uint8_t> values;
    size_t length;  // 0: the whole stream
    std::string expected;
  };
  const Case cases[] = {
      {0, {0xCD}, 0, "invalid _VBA_PROJECT magic: 0x61CD"},
      {30, {0x01, 0x04}, 0, "too many references in _VBA_PROJECT stream"},
      {30, {0x01}, 35, "truncated reference entries"},
      {30, {0x01}, 31, "cannot read numRefs"},
      {146, {0x01, 0x10}, 0, "too many module descriptors in _VBA_PROJECT stream"},
      {34, {0xFF, 0x7F}, 0, "failed skipping class table"},
      {0, {0xCC}, 210, "truncated before identifier table counts"},
  };
  for (const Case& c : cases) {
    Bytes changed = d;
    std::copy(c.values.begin(), c.values.end(), changed.begin() + c.at);
    if (c.length) changed.resize(c.length);
    EXPECT_EQ(error_of(read_vba_project_identifiers(changed)), c.expected) << c.expected;
  }
  EXPECT_EQ(error_of(read_vba_project_identifiers(Bytes(20, 0))), "VBA project stream too small for header");

  ProjectSpec spec = two_module_spec();
  spec.vba_project_stream = false;
  CfbBuilder builder;
  add_project(builder, spec);
  builder.add_stream_at("VBA/_VBA_PROJECT", d);
  auto extracted = extract(builder.build().file);
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(extracted.value().identifiers.size(), 4u);
  EXPECT_EQ(extracted.value().project_cache.length, d.size() - 7);

  CfbBuilder short_stream;
  add_project(short_stream, spec);
  short_stream.add_stream_at("VBA/_VBA_PROJECT", Bytes(d.begin(), d.begin() + 20));
  auto small = extract(short_stream.build().file);
  ASSERT_TRUE(small) << small.error();
  EXPECT_TRUE(small.value().identifiers.empty());
  EXPECT_TRUE(small.value().warnings.empty());
  EXPECT_EQ(small.value().project_properties[0].second, "0x00B2");
}

// Single-byte changes and truncations of a whole project end in a result or
// an error text, never a crash or a hang.
TEST(ExtractCfb, HostileBytePatches) {
  ProjectSpec spec = two_module_spec();
  spec.modules[0].source = std::string(6000, 'x') + "\r\nSub A()\r\nEnd Sub\r\n";
  const Bytes file = build_project(spec);
  ASSERT_TRUE(extract(file));
  size_t failures = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0xFE}, static_cast<uint8_t>(file[i] ^ 0x41)}) {
      if (file[i] == value) continue;
      Bytes changed = file;
      changed[i] = value;
      failures += extract(changed) ? 0 : 1;
    }
  }
  EXPECT_GT(failures, 0u);
  for (size_t length = 0; length < file.size(); length += 61) {
    (void)extract(Bytes(file.begin(), file.begin() + length));
  }
}

// ---------------------------------------------------------------------------
// The real Office files of the shared corpus (skipped when absent).

struct CorpusFile {
  std::string file;
  bool has_vba = false;
  bool negative = false;
};

using test_corpus::manifest_field;

TEST(ExtractCorpus, CompoundFilesExtract) {
  const std::string root = std::string(VANTREL_SOURCE_DIR) + "/../shared/corpus/office/";
  std::ifstream manifest(root + "manifest.jsonl");
  if (!manifest) GTEST_SKIP() << "corpus absent";
  std::vector<CorpusFile> files;
  for (std::string line; std::getline(manifest, line);) {
    if (manifest_field(line, "container") != "cfb") continue;
    files.push_back({manifest_field(line, "file"), manifest_field(line, "has_vba") == "true",
                     manifest_field(line, "negative") == "true"});
  }
  size_t extracted_count = 0, module_count = 0, vba_files = 0, encrypted_count = 0;
  for (const CorpusFile& f : files) {
    std::ifstream in(root + f.file, std::ios::binary);
    ASSERT_TRUE(in) << f.file;
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto result = extract(data);
    if (f.has_vba && !f.negative) {
      ++vba_files;
      EXPECT_TRUE(result) << f.file << ": " << result.error();
      if (!result) continue;
      const ExtractedProject& p = result.value();
      EXPECT_FALSE(p.modules.empty()) << f.file;
      for (const ExtractedModule& m : p.modules) {
        EXPECT_FALSE(m.name.empty()) << f.file;
        EXPECT_TRUE(m.kind) << f.file << " " << m.name;
        EXPECT_TRUE(m.source) << f.file << " " << m.name << ": " << m.source_error.value_or("");
        EXPECT_TRUE(!m.source || m.source->find("Attribute VB_Name") != std::string::npos)
            << f.file << " " << m.name;
      }
      // The identifier table of every real project begins with the names
      // the host and VBA define.
      EXPECT_GE(p.identifiers.size(), 3u) << f.file;
      if (p.identifiers.size() >= 3) {
        EXPECT_EQ(p.identifiers[1], "VBA") << f.file;
        EXPECT_EQ(p.identifiers[2], "Win16") << f.file;
      }
      ++extracted_count;
      module_count += p.modules.size();
    } else if (f.negative) {
      // An encrypted OOXML package is a compound file with EncryptionInfo and
      // EncryptedPackage: refused as encrypted. Legacy binary encryption keeps
      // no such stream; its documents here hold no VBA storage, except one
      // workbook whose VBA storage stays in clear and extracts.
      const std::string extension = f.file.substr(f.file.rfind('.') + 1);
      if (f.has_vba) {
        EXPECT_TRUE(result) << f.file << ": " << result.error();
        if (result) {
          ++extracted_count;
          ++vba_files;
          module_count += result.value().modules.size();
        }
      } else if (extension.size() == 4) {
        EXPECT_EQ(error_of(result), kEncryptedContainerError) << f.file;
        ++encrypted_count;
      } else {
        EXPECT_EQ(error_of(result), "VBA storage has no dir stream") << f.file;
      }
    }
  }
  std::printf("corpus: %zu of %zu compound files with VBA extracted, %zu modules; %zu refused as encrypted\n",
              extracted_count, vba_files, module_count, encrypted_count);
}

// Every module of every project in the corpus, packages included, has its
// source: among them a PowerPoint add-in with code page 0 and a workbook
// written on a Turkish Mac (code page 10081).
TEST(ExtractCorpus, EveryModuleHasSource) {
  const std::filesystem::path root = test_corpus::corpus_dir();
  std::ifstream manifest(root / "manifest.jsonl");
  if (!manifest) GTEST_SKIP() << "corpus absent";
  struct Expected {
    std::string file;
    uint16_t code_page;
    std::string module;
    std::string text;  // a line of the module's source
    std::string note;  // the first extraction note; empty: none
  };
  const Expected expected[] = {
      {"iappyx+Instrumenta/197ad9ba60e4-InstrumentaPowerpointToolbar.ppam", 0, "PyramidForm", "\u2026",
       "VBA project code page is 0 (the system's ANSI code page); its texts are decoded as Windows-1252"},
      {"VBA-tools+VBA-Web/700e0f3ade60-gitlab.xlsm", 10081, "Module1", "'ilk sat\u0131r\u0131 ge\u00E7elim", ""},
  };
  size_t projects = 0, checked = 0;
  for (std::string line; std::getline(manifest, line);) {
    const std::string file = manifest_field(line, "file");
    if (manifest_field(line, "has_vba") != "true" || file.starts_with("decalage2+")) continue;
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(root / file));
    if (manifest_field(line, "negative") == "true" && !project) continue;
    ASSERT_TRUE(project) << file << ": " << project.error();
    const ExtractedProject& p = project.value();
    ++projects;
    for (const ExtractedModule& m : p.modules) {
      EXPECT_TRUE(m.source) << file << " " << m.name << ": " << m.source_error.value_or("");
    }
    for (const Expected& e : expected) {
      if (e.file != file) continue;
      ++checked;
      EXPECT_EQ(p.code_page, e.code_page) << file;
      const auto module = std::find_if(p.modules.begin(), p.modules.end(),
                                       [&](const ExtractedModule& m) { return m.name == e.module; });
      ASSERT_NE(module, p.modules.end()) << file;
      EXPECT_NE(module->source.value_or("").find(e.text), std::string::npos) << file;
      EXPECT_EQ(p.warnings.empty() ? std::string() : p.warnings.front(), e.note) << file;
    }
  }
  EXPECT_GT(projects, 100u);
  EXPECT_EQ(checked, std::size(expected));
}

}  // namespace
