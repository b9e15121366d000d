/*
 * Checks OVBA decompression, dir stream parsing, PROJECT stream parsing, protection value
 * decryption and the whole-project parse against inputs built with the test_cfb writers. Most
 * tests are tables of cases run in a loop, with each case's label streamed into its failure
 * message. Success and failure are both compared as strings: error_of turns a Result into "ok" or
 * its error text. The whole-project tests go through `parse`, which compresses the dir stream
 * itself. Their budget cases trace how decompressed text, the work of failed decompressions and
 * per-module cache copies are each held to the one configured limit.
 */
#include "container/ovba.h"

#include <gtest/gtest.h>

#include "testing/test_cfb_writer.h"

using namespace test_cfb;

namespace {

// Folds a Result into one comparable string, "ok" on success or the error text otherwise, so one
// EXPECT_EQ covers both outcomes.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("ok") : result.error();
}

// The bytes taken as characters, so decompressed output compares directly with the expected text
// of a case.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---------------------------------------------------------------------------
// Decompression.

TEST(OvbaDecompress, TokenSequencesAndFaults) {
  // One decompression case: a label for the failure message, the whole compressed container, and
  // either the expected output or the expected error.
  struct Case {
    const char* what;
    Bytes container;
    std::string expected;  // the output, or the error text
  };
  // Under the chunk-header layout of the OVBA format (low 12 bits size minus 3, bits 12 to 14
  // signature 011, bit 15 compressed), 0xA002 and 0x2002 carry signature 010. For the copy token
  // 0x0002 after three literals, offset is 0 + 1 and length is 2 + 3, so "abc" gains five copies
  // of 'c'. With 0x3000 the offset is 4, one past the three bytes held. Token 0x0FFC copies 4095
  // bytes after 'a', filling 4096, so the next literal overflows; 0x0FFD copies 4096 and crosses
  // the chunk.
  const Case cases[] = {
      {"signature only", {0x01}, ""},
      {"empty", {}, "OVBA compressed-container signature must be 0x01"},
      {"signature 0", {0x00}, "OVBA compressed-container signature must be 0x01"},
      {"one header byte", {0x01, 0xB0}, "truncated OVBA compressed chunk header"},
      {"signature bits 010, compressed", {0x01, 0x02, 0xA0, 0x00, 'a', 'b'},
       "invalid OVBA compressed chunk signature"},
      {"signature bits 010, raw", {0x01, 0x02, 0x20, 0x00, 'a', 'b'},
       "invalid OVBA compressed chunk signature"},
      {"chunk past the container", {0x01, 0x05, 0xB0, 0x00, 'a'},
       "OVBA chunk extends beyond compressed container"},
      {"lone flag byte", ovba_chunk({0x00}), "empty OVBA compressed chunk"},
      {"trailing flag byte", ovba_chunk({0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00}), "abcdefgh"},
      {"copy 0x0002 after three literals", ovba_chunk({0x08, 'a', 'b', 'c', 0x02, 0x00}),
       "abcccccc"},
      {"copy 0x3000 after three literals", ovba_chunk({0x08, 'a', 'b', 'c', 0x00, 0x30}),
       "OVBA copy token points before the current chunk"},
      {"copy as first token", ovba_chunk({0x01, 0x00, 0x00}),
       "OVBA copy token cannot refer before chunk start"},
      {"copy token cut short", ovba_chunk({0x08, 'a', 'b', 'c', 0x02}), "truncated OVBA copy token"},
      {"literal after 4096 bytes", ovba_chunk({0x02, 'a', 0xFC, 0x0F, 'x'}),
       "compressed OVBA chunk exceeds 4096 output bytes"},
      {"copy past 4096 bytes", ovba_chunk({0x02, 'a', 0xFD, 0x0F}),
       "OVBA copy sequence crosses its 4096-byte chunk"},
      {"copy reaching earlier chunk output",
       [] {
         // A chunk of two literals, then a second chunk whose first token is a copy.
         Bytes c = ovba_chunk({0x00, 'a', 'b'});
         Bytes second = ovba_chunk({0x01, 0x00, 0x00});
         // The second container's leading signature byte is dropped so both chunks sit in one
         // container; the copy still fails, because a copy may not reach output of an earlier
         // chunk.
         c.insert(c.end(), second.begin() + 1, second.end());
         return c;
       }(),
       "OVBA copy token cannot refer before chunk start"},
  };
  // Each case runs through both the decompressor and the size-only measure under a 1 MiB limit
  // that none of them reaches.
  for (const Case& c : cases) {
    // On success the output is compared as text; on failure the error text takes its place, so one
    // comparison covers both kinds of expectation.
    auto out = decompress_ovba(c.container, 1 << 20);
    EXPECT_EQ(out ? text_of(out.value()) : out.error(), c.expected) << c.what;
    // Measuring without keeping the output passes the same checks.
    auto size = ovba_decompressed_size(c.container, 1 << 20);
    // The measure must agree case by case: the same byte count on success and the same error text
    // on failure.
    EXPECT_EQ(size ? std::to_string(size.value()) : size.error(),
              out ? std::to_string(out.value().size()) : out.error())
        << c.what;
  }
}

// Header bytes FF 3F read as 0x3FFF: bit 15 clear marks a raw chunk, the signature is 011, and
// size field 0xFFF gives 0xFFF + 3 = 4098 bytes, two of header and 4096 of data.
TEST(OvbaDecompress, RawChunks) {
  Bytes raw{0x01, 0xFF, 0x3F};
  Bytes data(4096);
  // Bytes from a simple formula fill a chunk that is copied verbatim; the values matter only in
  // that the output must equal them.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  raw.insert(raw.end(), data.begin(), data.end());
  // A limit equal to the 4096 raw bytes passes, and one byte less must fail.
  EXPECT_EQ(decompress_ovba(raw, 4096).value(), data);
  EXPECT_EQ(error_of(decompress_ovba(raw, 4095)), "OVBA decompressed-size limit exceeded");
  Bytes short_size = raw;
  // Field 0xFFE declares 4097 bytes in all, so 4095 of data, and a raw chunk accepts only exactly
  // 4096.
  short_size[1] = 0xFE;  // size field 0xFFE
  EXPECT_EQ(error_of(decompress_ovba(short_size, 1 << 20)), "raw OVBA chunk must contain exactly 4096 bytes");
  Bytes cut = raw;
  // One byte short: the declared 4098 bytes now run past the end of the container.
  cut.resize(cut.size() - 1);
  EXPECT_EQ(error_of(decompress_ovba(cut, 1 << 20)), "OVBA chunk extends beyond compressed container");
  // With the smaller size field the chunk fits the shortened container again, so the 4096-byte
  // rule is the check that fires.
  cut[1] = 0xFE;
  EXPECT_EQ(error_of(decompress_ovba(cut, 1 << 20)), "raw OVBA chunk must contain exactly 4096 bytes")
      << "a raw chunk that fits its declared size but not 4096 bytes";
}

// Compression round trip, the output limit and the `produced` count of work done before failing.
TEST(OvbaDecompress, RoundTripAndOutputLimit) {
  std::string text;
  // Seven hundred copies of a three-line procedure drawing on 37 names compress well, which the
  // next assertion requires.
  for (int i = 0; i < 700; ++i) text += "Sub Proc" + std::to_string(i % 37) + "()\r\n  x = x + 1\r\nEnd Sub\r\n";
  const Bytes data = bytes_of(text);
  const Bytes container = ovba_compress(data);
  ASSERT_LT(container.size(), data.size() / 4);
  EXPECT_EQ(decompress_ovba(container, data.size()).value(), data);
  uint64_t produced = 0;
  // One byte under the output size must fail even though the failure comes in the last chunk.
  EXPECT_EQ(error_of(decompress_ovba(container, data.size() - 1, &produced)),
            "OVBA decompressed-size limit exceeded");
  // `produced` stays within the limit and exceeds data.size() - 4096, so it counts the chunks
  // finished before the limit was hit rather than zero.
  EXPECT_LE(produced, data.size() - 1);
  EXPECT_GT(produced, data.size() - 4096) << "failed work is reported";

  // The upper bound taken from the compressed size alone must cover the real output.
  EXPECT_LE(data.size(), ovba_output_bound(container.size()));
  // For these containers the bound comes out as one chunk more than the real output: 8192 for one
  // repeated chunk, 12288 for two, 413696 for one hundred.
  for (size_t chunks : {1, 2, 100}) {
    EXPECT_EQ(ovba_output_bound(ovba_repeated_chunks('z', chunks).size()), (chunks + 1) * 4096)
        << "six bytes per chunk of 4096 is the densest container";
  }

  // The measure sees the same limit across the chunks it no longer holds.
  EXPECT_EQ(ovba_decompressed_size(container, data.size()).value(), data.size());
  // The measure must fail at the same point as the decompressor and report the same amount of
  // work.
  uint64_t measured = 0;
  EXPECT_EQ(error_of(ovba_decompressed_size(container, data.size() - 1, &measured)),
            "OVBA decompressed-size limit exceeded");
  EXPECT_EQ(measured, produced);
}

// FNV-1a 64 with its offset basis for empty input and the standard vectors for "a" and "foobar".
TEST(Fnv1a64, KnownValues) {
  EXPECT_EQ(fnv1a64({}), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64(bytes_of("a")), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64(bytes_of("foobar")), 0x85944171f73967e8ULL);
}

// ---------------------------------------------------------------------------
// dir stream.

// A dir stream: project information, `references`, then `count` and the
// given module records.
Bytes make_dir(const DirProjectInfo& info, const Bytes& references, uint16_t count,
               const Bytes& modules) {
  // Project information first, then the reference records, then the PROJECTMODULES header
  // declaring `count` modules, then the module records as given.
  Bytes dir = dir_project_information(info);
  append(dir, references);
  append(dir, dir_modules_header(count));
  append(dir, modules);
  return dir;
}

// The smallest valid module list: a module named Module1 whose text starts at offset 10, as the
// parse test below confirms.
Bytes one_module() { return dir_module(DirModule{"Module1", "", 10, true, true}); }

// A full dir stream holding project information, three kinds of reference and two modules.
TEST(OvbaDir, ParsesProjectReferencesAndModules) {
  DirProjectInfo info;
  info.system_kind = 3;
  // Byte E9 under the default code page 1252 decodes to U+00E9, which the name check expects as
  // UTF-8 C3 A9.
  info.name = bytes_of("Projekt\xE9");
  // Expected map: the later A replaces the earlier one, the spaceless "C=1" entry is left out, and
  // D's padding is trimmed to "x".
  info.constants = bytes_of("A = 1 : B = -2 : A = 3 : C=1 :  D =  x  ");
  Bytes refs = dir_reference_name("stdole");
  append(refs, dir_reference_registered(
                   "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#C:\\Windows\\stdole2.tlb#OLE Automation"));
  // A libid that does not follow the grammar still yields a reference, with libid_info left empty.
  append(refs, dir_reference_registered("*\\Gbroken"));
  append(refs, dir_reference_name("Other"));
  // A project reference with absolute and relative paths and versions 7 and 2, checked at
  // references[2].
  append(refs, dir_reference_project("*\\CC:\\a.xlsm", "*\\E..\\a.xlsm", 7, 2));
  Bytes modules = one_module();
  append(modules, dir_module(DirModule{"ThisWorkbook", "", 20, false, false}));
  // Bytes after the declared two modules must never be read.
  append(modules, bytes_of("trailing bytes are never read"));
  auto parsed = parse_dir_stream(make_dir(info, refs, 2, modules), 4096);
  ASSERT_TRUE(parsed) << parsed.error();
  const DirStreamInfo& dir = parsed.value();
  EXPECT_EQ(dir.system_kind, 3u);
  EXPECT_EQ(dir.code_page, 1252);
  EXPECT_EQ(dir.project_name, "Projekt\xC3\xA9");
  EXPECT_EQ(dir.project_constants, (ProjectConstantMap{{"A", "3"}, {"B", "-2"}, {"D", "x"}}));
  ASSERT_EQ(dir.references.size(), 3u);
  EXPECT_EQ(dir.references[0].kind, "registered_type_library");
  EXPECT_EQ(dir.references[0].name, "stdole");
  ASSERT_TRUE(dir.references[0].libid_info);
  EXPECT_EQ(dir.references[0].libid_info->display_name, "OLE Automation");
  // The reference without a REFERENCENAME has no name, so reference_names carries its libid in
  // that place instead.
  EXPECT_FALSE(dir.references[1].name);
  EXPECT_EQ(dir.references[1].libid, "*\\Gbroken");
  EXPECT_FALSE(dir.references[1].libid_info) << "a libid outside the grammar stays unparsed";
  EXPECT_EQ(dir.references[2].kind, "vba_project");
  EXPECT_EQ(dir.references[2].major_version, 7u);
  EXPECT_EQ(dir.references[2].minor_version, 2);
  ASSERT_TRUE(dir.references[2].libid_absolute_info);
  EXPECT_EQ(dir.references[2].libid_absolute_info->project_kind, "embedded_windows");
  EXPECT_FALSE(dir.references[2].libid_relative_info);
  EXPECT_EQ(dir.reference_names, (std::vector<std::string>{"stdole", "*\\Gbroken", "Other"}));
  ASSERT_EQ(dir.modules.size(), 2u);
  EXPECT_EQ(dir.modules[0].name_unicode, "Module1");
  EXPECT_EQ(dir.modules[0].kind, "procedural");
  EXPECT_EQ(dir.modules[0].text_offset, 10u);
  // ThisWorkbook, built with both flags off, has no Unicode name, keeps its code-page bytes and
  // counts as a document or class module.
  EXPECT_FALSE(dir.modules[1].name_unicode);
  EXPECT_EQ(dir.modules[1].name_bytes, bytes_of("ThisWorkbook"));
  EXPECT_EQ(dir.modules[1].stream_name_unicode, "ThisWorkbook");
  EXPECT_EQ(dir.modules[1].kind, "document_or_class");
}

// The optional records may be absent, and text that does not decode under the code page drops only
// the field it fills.
TEST(OvbaDir, OptionalRecordsAndTolerance) {
  DirProjectInfo bare;
  bare.compat_version = false;
  auto parsed = parse_dir_stream(make_dir(bare, {}, 1, one_module()), 4096);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed.value().project_constants.empty());
  // With no COMPATVERSION record the parse still succeeds, and the builder's default name comes
  // through.
  EXPECT_EQ(parsed.value().project_name, "VBAProject");

  DirProjectInfo empty_name;
  empty_name.name = {};
  // An empty PROJECTNAME yields an empty string, not an absent name.
  EXPECT_EQ(parse_dir_stream(make_dir(empty_name, {}, 0, {}), 4096).value().project_name, "");

  // Code page 65001 is UTF-8, so each 0xFF below is invalid: name, constants and libid are dropped
  // while the stream still parses.
  DirProjectInfo bad_utf8;
  bad_utf8.code_page = 65001;
  bad_utf8.name = {0xFF};
  bad_utf8.constants = Bytes{'A', ' ', '=', ' ', 0xFF};
  auto tolerant = parse_dir_stream(make_dir(bad_utf8, dir_reference_registered("\xFF"), 0, {}), 4096);
  ASSERT_TRUE(tolerant) << tolerant.error();
  EXPECT_FALSE(tolerant.value().project_name);
  EXPECT_TRUE(tolerant.value().project_constants.empty());
  EXPECT_FALSE(tolerant.value().references[0].libid);
}

TEST(OvbaDir, ProjectInformationFaults) {
  struct Case {
    const char* what;
    std::function<Bytes()> dir;
    std::string expected;
  };
  // Returns a builder that writes the default dir stream and overwrites bytes from `at`, so each
  // case breaks exactly one field.
  auto patched = [](size_t at, std::vector<uint8_t> values) {
    return [at, values] {
      Bytes dir = make_dir(DirProjectInfo{}, {}, 1, one_module());
      std::copy(values.begin(), values.end(), dir.begin() + at);
      return dir;
    };
  };
  // Offsets in the default project information: SYSKIND at 0 (10 bytes),
  // COMPATVERSION at 10, LCID at 20, LCIDINVOKE at 30, CODEPAGE at 40 (8
  // bytes), NAME at 48 (6 + 10 bytes), DOCSTRING at 64.
  const Case cases[] = {
      {"COMPATVERSION of size 8", patched(12, {8}), "invalid OVBA dir record 0x004a (expected 0x004a, size 4)"},
      {"SYSKIND id", patched(0, {0x02}), "invalid OVBA dir record 0x0002 (expected 0x0001, size 4)"},
      {"CODEPAGE size", patched(42, {4}), "invalid OVBA dir record 0x0003 (expected 0x0003, size 2)"},
      {"PROJECTNAME of 129 bytes",
       [] {
         // A 129-byte name must be rejected as a variable record fault.
         DirProjectInfo info;
         info.name = Bytes(129, 'n');
         return make_dir(info, {}, 0, {});
       },
       "invalid OVBA variable record 0x0004"},
      {"DOCSTRING reserved id", patched(70, {0x41}), "invalid PROJECTDOCSTRING reserved id"},
      {"DOCSTRING Unicode size odd", patched(72, {1}), "odd-sized PROJECTDOCSTRING Unicode field"},
      {"HELPFILEPATH reserved id", patched(82, {0x3E}), "invalid PROJECTHELPFILEPATH reserved id"},
      {"PROJECTVERSION id", patched(108, {0x0A}), "PROJECTVERSION record is missing"},
      {"stream ends in the information", [] { return Bytes{0x01, 0x00, 0x04, 0x00}; }, "truncated OVBA dir stream"},
      {"no PROJECTMODULES",
       [] { return dir_project_information(DirProjectInfo{}); },
       "OVBA dir stream ended before PROJECTMODULES"},
      {"constants reserved id",
       [] {
         DirProjectInfo info;
         info.constants = bytes_of("A = 1");
         Bytes dir = make_dir(info, {}, 0, {});
         // The constants record starts at 120; six bytes of id and size plus the five bytes of "A
         // = 1" land on the following reserved id, replaced by 0x3D.
         dir[120 + 6 + 5] = 0x3D;
         return dir;
       },
       "invalid PROJECTCONSTANTS reserved id"},
  };
  // Builders run inside the loop so each case starts from a fresh stream.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(parse_dir_stream(c.dir(), 4096)), c.expected) << c.what;
  }
}

// Reference records out of order, malformed names, the code-page-only name form and the cap on the
// number of references.
TEST(OvbaDir, ReferenceFaultsAndLimits) {
  struct Case {
    const char* what;
    Bytes references;
    std::string expected;
  };
  Bytes odd_name = dir_reference_name("A");
  // Byte 9 is the low byte of the Unicode size field that follows the seven-byte code-page part
  // holding "A"; size 1 cannot hold a UTF-16 unit.
  odd_name[7 + 2] = 1;  // Unicode size 1
  Bytes bad_unicode_name;
  dir_record(bad_unicode_name, 0x0016, bytes_of("Fallback"));
  // Unit 0xDC00 (bytes 00 DC, little-endian) is a lone low surrogate, so the Unicode name cannot
  // be decoded and the code-page "Fallback" is used instead (checked below).
  dir_record(bad_unicode_name, 0x003E, {0x00, 0xDC});
  append(bad_unicode_name, dir_reference_registered("x"));
  const Case cases[] = {
      {"name then PROJECTMODULES", dir_reference_name("Office"), "unsupported OVBA reference record 0x000f"},
      {"unknown record", Bytes{0x99, 0x00, 0, 0, 0, 0}, "unsupported OVBA reference record 0x0099"},
      {"two names in a row",
       [] {
         // Two REFERENCENAME records in a row: the second arrives where a reference body is
         // required and is rejected by its id.
         Bytes b = dir_reference_name("A");
         append(b, dir_reference_name("B"));
         return b;
       }(),
       "unsupported OVBA reference record 0x0016"},
      {"odd Unicode name", odd_name, "odd-sized REFERENCENAME Unicode value"},
      {"control without REFERENCECONTROL",
       [] {
         // An original-typelib record (0x0033) must be followed by REFERENCECONTROL; here the next
         // id is 0x0030, so the parser reports the control record missing.
         Bytes b;
         dir_record(b, 0x0033, bytes_of("orig"));
         put_u16(b, 0x0030);
         return b;
       }(),
       "REFERENCECONTROL record is missing"},
  };
  // Each reference blob goes before an empty module list, so only the reference parser can fail.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(parse_dir_stream(make_dir(DirProjectInfo{}, c.references, 0, {}), 4096)), c.expected)
        << c.what;
  }
  // Office for Mac writes REFERENCENAME without its Unicode twin.
  Bytes mac_name;
  // A REFERENCENAME holding only its code-page text, directly followed by a registered reference,
  // must still give the reference its name.
  dir_record(mac_name, 0x0016, bytes_of("stdole"));
  append(mac_name, dir_reference_registered("*\\Hx"));
  auto mac = parse_dir_stream(make_dir(DirProjectInfo{}, mac_name, 0, {}), 4096);
  ASSERT_TRUE(mac) << mac.error();
  EXPECT_EQ(mac.value().references[0].name, "stdole");
  Bytes stray_name;
  // Here the code-page name is followed by id 0x003F, neither a reference record nor the expected
  // Unicode marker, which fails as a bad reserved id.
  dir_record(stray_name, 0x0016, bytes_of("stdole"));
  dir_record(stray_name, 0x003F, {});
  EXPECT_EQ(error_of(parse_dir_stream(make_dir(DirProjectInfo{}, stray_name, 0, {}), 4096)),
            "invalid REFERENCENAME reserved id");

  auto fallback = parse_dir_stream(make_dir(DirProjectInfo{}, bad_unicode_name, 0, {}), 4096);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback.value().references[0].name, "Fallback");

  // Names are compared without case when reference_names is built, so "OFFICE" does not add a
  // second entry beside "Office".
  Bytes names = dir_reference_name("Office");
  append(names, dir_reference_registered("*\\Gx"));
  append(names, dir_reference_name("OFFICE"));
  append(names, dir_reference_registered("*\\Gy"));
  auto deduplicated = parse_dir_stream(make_dir(DirProjectInfo{}, names, 0, {}), 4096);
  ASSERT_TRUE(deduplicated);
  EXPECT_EQ(deduplicated.value().reference_names, std::vector<std::string>{"Office"});

  // 1024 references are accepted and 1025 exceed the limit.
  for (size_t count : {size_t{1024}, size_t{1025}}) {
    Bytes many;
    for (size_t i = 0; i < count; ++i) append(many, dir_reference_registered("*\\Gr" + std::to_string(i)));
    auto parsed = parse_dir_stream(make_dir(DirProjectInfo{}, many, 0, {}), 4096);
    EXPECT_EQ(error_of(parsed), count == 1024 ? "ok" : "OVBA project references exceed configured limit");
  }
}

// An ActiveX control reference with its original type library and an
// extended name.
TEST(OvbaDir, ControlReference) {
  // An ActiveX control reference: name, original typelib, REFERENCECONTROL, then a second name and
  // the extended part.
  Bytes b = dir_reference_name("MSForms");
  dir_record(b, 0x0033, bytes_of("*\\G{0D452EE1-E08F-101A-852E-02608C4D0BB4}#2.0#0#FM20.DLL#Forms"));
  Bytes control;
  const std::string twiddled = "*\\G{00000000-0000-0000-0000-000000000000}#0.0#0##";
  // The twiddled libid is length-prefixed and followed by a 32-bit and a 16-bit zero field.
  put_u32(control, static_cast<uint32_t>(twiddled.size()));
  append(control, twiddled);
  put_u32(control, 0);
  put_u16(control, 0);
  dir_record(b, 0x002F, control);
  // A name record inside the control reference supplies its extended name, and reference_names
  // lists both names.
  append(b, dir_reference_name("Extended"));
  Bytes extended;
  const std::string ext = "*\\G{11111111-2222-3333-4444-555555555555}#1.a#409#C:\\x.exd#Ext";
  put_u32(extended, static_cast<uint32_t>(ext.size()));
  append(extended, ext);
  put_u32(extended, 0);
  put_u16(extended, 0);
  // Sixteen GUID bytes 00, 11, 22 up to FF, expected back as lowercase hex in stored byte order.
  for (uint8_t i = 0; i < 16; ++i) extended.push_back(static_cast<uint8_t>(i * 17));
  // Cookie 42 closes the extended part.
  put_u32(extended, 42);
  dir_record(b, 0x0030, extended);
  auto parsed = parse_dir_stream(make_dir(DirProjectInfo{}, b, 0, {}), 4096);
  ASSERT_TRUE(parsed) << parsed.error();
  const VbaReference& ref = parsed.value().references.at(0);
  EXPECT_EQ(ref.kind, "activex_control_with_original_typelib");
  EXPECT_EQ(ref.name, "MSForms");
  EXPECT_EQ(ref.extended_name, "Extended");
  EXPECT_EQ(ref.libid_twiddled, twiddled);
  ASSERT_TRUE(ref.libid_extended_info);
  EXPECT_EQ(ref.libid_extended_info->minor_version, 0xa);
  EXPECT_EQ(ref.libid_extended_info->lcid, 0x409u);
  EXPECT_EQ(ref.original_type_lib_guid_bytes, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(ref.cookie, 42u);
  EXPECT_EQ(parsed.value().reference_names, (std::vector<std::string>{"MSForms", "Extended"}));
}

// Libid and project-path grammar, plus the hexadecimal helpers.
TEST(OvbaDir, LibidAndProjectPathGrammar) {
  const std::string guid = "{00020430-0000-0000-c000-000000000046}";
  // "2.0" gives major 2 and minor 0, and the LCID field "409" is hexadecimal, so 0x409.
  auto info = parse_libid("*\\G" + guid + "#2.0#409#C:\\stdole2.tlb#OLE Automation");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path_kind, "windows");
  EXPECT_EQ(info->guid, guid);
  EXPECT_EQ(info->major_version, 2);
  EXPECT_EQ(info->minor_version, 0);
  EXPECT_EQ(info->lcid, 0x409u);
  EXPECT_EQ(info->path, "C:\\stdole2.tlb");
  EXPECT_EQ(parse_libid("*\\H" + guid + "#1.1#0##")->path_kind, "macintosh");
  // Each rejected libid breaks one rule: a five-digit major version, lowercase g, an extra field,
  // a version without a dot, a GUID one digit short, a signed LCID, a bare prefix, or a NUL inside
  // the path.
  for (const std::string& bad : std::vector<std::string>{"*\\G" + guid + "#12345.0#409#p#n", "*\\g" + guid + "#2.0#409#p#n",
                                 "*\\G" + guid + "#2.0#409#p#n#extra", "*\\G" + guid + "#20#409#p#n",
                                 "*\\G{00020430-0000-0000-c000-00000000004}#2.0#0#p#n",
                                 "*\\G" + guid + "#2.0#+9#p#n", std::string("*\\G"),
                                 "*\\G" + guid + "#2.0#0#p" + std::string(1, '\0') + "#n"}) {
    EXPECT_FALSE(parse_libid(bad)) << bad;
  }
  // "*\C" with nothing after it is an embedded project with an empty path, while "*\E" and a bare
  // "*\" are refused.
  EXPECT_EQ(parse_project_reference_path("*\\C")->project_kind, "embedded_windows");
  EXPECT_EQ(parse_project_reference_path("*\\C")->path, "");
  EXPECT_EQ(parse_project_reference_path("*\\Bx:y")->project_kind, "standalone_macintosh");
  EXPECT_FALSE(parse_project_reference_path("*\\Ex"));
  EXPECT_FALSE(parse_project_reference_path("*\\"));
  // Eight hex digits are the most parse_hex_u32 takes, and neither helper accepts an empty string
  // or a "0x" prefix.
  EXPECT_EQ(parse_hex_u32("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_FALSE(parse_hex_u32("123456789"));
  EXPECT_FALSE(parse_hex_u16(""));
  EXPECT_FALSE(parse_hex_u16("0x1"));
}

TEST(OvbaDir, ModuleRecords) {
  // A dir stream with default project information and no references, around the given module
  // records.
  auto modules_dir = [](uint16_t count, const Bytes& records) {
    return make_dir(DirProjectInfo{}, {}, count, records);
  };
  // Module terminator: id 0x002B and a reserved field that must be 0.
  auto terminator = [] {
    Bytes b;
    put_u16(b, 0x002B);
    put_u32(b, 0);
    return b;
  };
  // Any order: offset, stream name, name, terminator.
  Bytes reordered;
  dir_record(reordered, 0x0031, le32(77));
  dir_record(reordered, 0x001A, bytes_of("S"));
  dir_record(reordered, 0x0032, utf16le("S"));
  dir_record(reordered, 0x0019, bytes_of("M"));
  dir_record(reordered, 0x0021, le32(0));  // MODULETYPE of size 4 is passed over
  append(reordered, terminator());
  auto parsed = parse_dir_stream(modules_dir(1, reordered), 4096);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().modules[0].text_offset, 77u);
  EXPECT_EQ(parsed.value().modules[0].kind, "procedural");

  // Name, stream name and its Unicode twin, then records - 2 filler records of id 0x0025 (29 or
  // 30) before the terminator; the smaller count passes and the larger exceeds the record cap.
  for (int records : {31, 32}) {
    Bytes b;
    dir_record(b, 0x0019, bytes_of("M"));
    dir_record(b, 0x001A, bytes_of("S"));
    dir_record(b, 0x0032, utf16le("S"));
    for (int i = 2; i < records; ++i) dir_record(b, 0x0025, {});
    append(b, terminator());
    EXPECT_EQ(error_of(parse_dir_stream(modules_dir(1, b), 4096)),
              records == 31 ? "ok" : "too many records in OVBA MODULE record");
  }

  struct Case {
    const char* what;
    Bytes records;
    std::string expected;
  };
  // Module name, optionally the stream name pair, then whatever `middle` adds; no terminator
  // unless `middle` supplies one.
  auto with_name = [&](std::function<void(Bytes&)> middle, bool stream = true) {
    Bytes b;
    dir_record(b, 0x0019, bytes_of("M"));
    if (stream) {
      dir_record(b, 0x001A, bytes_of("S"));
      dir_record(b, 0x0032, utf16le("S"));
    }
    middle(b);
    return b;
  };
  const Case cases[] = {
      {"no stream name", with_name([&](Bytes& b) { append(b, terminator()); }, false),
       "OVBA module has no stream name"},
      {"no name",
       [&] {
         // A module with a stream name but no name.
         Bytes b;
         dir_record(b, 0x001A, bytes_of("S"));
         dir_record(b, 0x0032, utf16le("S"));
         append(b, terminator());
         return b;
       }(),
       "OVBA module has no name"},
      {"terminator reserved", with_name([](Bytes& b) {
         // Terminator with reserved field 1.
         put_u16(b, 0x002B);
         put_u32(b, 1);
       }),
       "invalid MODULE terminator reserved field"},
      {"MODULEOFFSET of size 2", with_name([](Bytes& b) { dir_record(b, 0x0031, le16(0)); }),
       "invalid MODULEOFFSET record size"},
      {"unexpected record", with_name([](Bytes& b) { dir_record(b, 0x0099, {}); }),
       "unexpected OVBA MODULE record 0x0099 at offset 158"},
      {"stream name without Unicode", with_name([](Bytes& b) { dir_record(b, 0x001A, bytes_of("S")); }),
       "missing OVBA MODULESTREAMNAME Unicode record"},
      {"odd Unicode stream name",
       with_name([](Bytes& b) {
         dir_record(b, 0x001A, bytes_of("S"));
         dir_record(b, 0x0032, {0x53});
       }),
       "odd-sized OVBA Unicode stream name"},
      {"docstring without Unicode", with_name([](Bytes& b) { dir_record(b, 0x001C, {}); }),
       "missing OVBA MODULEDOCSTRING Unicode record"},
      {"odd Unicode name", with_name([](Bytes& b) { dir_record(b, 0x0047, {0x41}); }),
       "odd-length UTF-16 field in OVBA dir stream"},
      {"surrogate Unicode name", with_name([](Bytes& b) { dir_record(b, 0x0047, {0x00, 0xD8}); }),
       "invalid UTF-16 field in OVBA dir stream"},
      {"ends in a module", with_name([](Bytes&) {}), "truncated OVBA MODULE record"},
      {"name cut short", with_name([](Bytes& b) { put_u16(b, 0x0019); put_u32(b, 9); }),
       "truncated module name"},
      {"fixed record cut short", with_name([](Bytes& b) { put_u16(b, 0x0025); put_u32(b, 9); }),
       "truncated fixed module record"},
      {"Unicode docstring past the end",
       with_name([](Bytes& b) {
         dir_record(b, 0x001C, {});
         put_u16(b, 0x0048);
         put_u32(b, 1000);
       }),
       "truncated OVBA MODULE record"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(parse_dir_stream(modules_dir(1, c.records), 4096)), c.expected) << c.what;
  }

  // With a count of zero no module record is read, so trailing garbage is harmless.
  auto none = parse_dir_stream(modules_dir(0, bytes_of("garbage")), 4096);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none.value().modules.empty());
  // A count of 3 against a module limit of 2 fails before any module record is read.
  EXPECT_EQ(error_of(parse_dir_stream(modules_dir(3, {}), 2)), "OVBA module count exceeds configured limit");
  Bytes bad_count = modules_dir(1, one_module());
  // `at` is where PROJECTMODULES starts: id at +0, size at +2, count at +6, and the PROJECTCOOKIE
  // id at +8.
  const size_t at = dir_project_information(DirProjectInfo{}).size();
  // The PROJECTMODULES size field becomes 3.
  bad_count[at + 2] = 3;
  EXPECT_EQ(error_of(parse_dir_stream(bad_count, 4096)), "invalid PROJECTMODULES record");
  Bytes bad_cookie = modules_dir(1, one_module());
  // The PROJECTCOOKIE id's low byte becomes 0x14.
  bad_cookie[at + 8] = 0x14;
  EXPECT_EQ(error_of(parse_dir_stream(bad_cookie, 4096)), "invalid PROJECTCOOKIE record");
}

// Every prefix and every single-byte change of a valid dir stream ends in a
// result or an error text.
TEST(OvbaDir, HostileBytesNeverCrash) {
  // The dir stream used for truncation and byte changes contains constants, one reference and two
  // modules.
  DirProjectInfo info;
  info.constants = bytes_of("A = 1");
  Bytes refs = dir_reference_name("R");
  append(refs, dir_reference_registered("*\\G{00020430-0000-0000-c000-000000000046}#2.0#0#p#n"));
  Bytes modules = one_module();
  append(modules, dir_module(DirModule{"Sheet1", "", 5, false, true}));
  const Bytes dir = make_dir(info, refs, 2, modules);
  ASSERT_TRUE(parse_dir_stream(dir, 4096));
  // Every strict prefix stops short of a complete stream, so each must fail.
  for (size_t length = 0; length < dir.size(); ++length) {
    auto parsed = parse_dir_stream(std::span<const uint8_t>(dir.data(), length), 4096);
    EXPECT_FALSE(parsed) << "prefix " << length;
  }
  for (size_t i = 0; i < dir.size(); ++i) {
    // Each byte is set to 0, 0xFF and its own value plus one; only a returned result matters, so
    // the result is discarded.
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(dir[i] + 1)}) {
      Bytes changed = dir;
      changed[i] = value;
      (void)parse_dir_stream(changed, 4096);
    }
  }
}

// ---------------------------------------------------------------------------
// PROJECT stream.

ParsedVbaProject project_from(std::string_view text, bool dir_references = false,
                              uint16_t code_page = 1252) {
  // Runs parse_project_stream over `text` into a fresh project, optionally seeded with one
  // dir-stream reference.
  ParsedVbaProject project;
  if (dir_references) {
    VbaReference ref;
    ref.kind = "registered_type_library";
    project.references.push_back(ref);
  }
  const Bytes bytes = bytes_of(text);
  parse_project_stream(std::span<const uint8_t>(bytes), code_page, project);
  return project;
}

// Keys are case-sensitive: the "module=" line adds nothing. The first Name wins, with its doubled
// quotes stripped, while a later CMG replaces an earlier one. "DPB=" keeps an empty value, and the
// section header is ignored.
TEST(OvbaProjectStream, LinesAndKeys) {
  const std::string lines[] = {"Name=\"\"First\"\"", "Name=Second", "  Module=Module1  ", "module=Lower",
                               "Class=Class1", "BaseClass=\"Form1\"", "Document=ThisWorkbook/&H00000000",
                               "Document=Sheet1", "CMG=\"AB\"", "CMG=\"CD\"", "DPB=", "[Host Extender Info]",
                               "Reference=*\\G{x}#1.0#0#a#b", "Reference=*\\G{x}#1.0#0#a#b"};
  // The same lines end in CR LF, LF and lone CR in turn, and all three must parse alike.
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    std::string text;
    for (const std::string& line : lines) text += line + eol;
    const ParsedVbaProject p = project_from(text);
    EXPECT_EQ(p.project_name, "First") << eol;
    EXPECT_EQ(p.manifest_names,
              (std::vector<std::string>{"Module1", "Class1", "Form1", "ThisWorkbook", "Sheet1"}));
    EXPECT_EQ(p.cmg, "CD");
    EXPECT_EQ(p.dpb, "");
    EXPECT_FALSE(p.gc);
    EXPECT_EQ(p.reference_names,
              (std::vector<std::string>{"*\\G{x}#1.0#0#a#b", "*\\G{x}#1.0#0#a#b"}));
    ASSERT_EQ(p.references.size(), 2u);
    EXPECT_EQ(p.references[0].kind, "project_stream_entry");
    // With a reference already taken from the dir stream, the Reference= lines add nothing to
    // either list.
    const ParsedVbaProject with_dir = project_from(text, true);
    EXPECT_EQ(with_dir.references.size(), 1u) << "Reference= lines only stand in for an empty dir list";
    EXPECT_TRUE(with_dir.reference_names.empty());
  }
  // A project name already taken from the dir stream is not replaced by the Name= line.
  ParsedVbaProject named;
  named.project_name = "FromDir";
  const Bytes bytes = bytes_of("Name=\"Other\"\n");
  parse_project_stream(std::span<const uint8_t>(bytes), 1252, named);
  EXPECT_EQ(named.project_name, "FromDir");
}

// A UTF-8 byte-order mark overrides code page 932; invalid UTF-8 under 65001 drops the whole
// stream; an absent stream leaves the project unchanged.
TEST(OvbaProjectStream, EncodingDecidesOrNothing) {
  EXPECT_EQ(project_from("\xEF\xBB\xBFModule=M\xC3\xA9\n", false, 932).manifest_names,
            std::vector<std::string>{"M\xC3\xA9"});
  EXPECT_TRUE(project_from("Module=M\xFF\n", false, 65001).manifest_names.empty());
  ParsedVbaProject untouched;
  parse_project_stream(std::nullopt, 1252, untouched);
  EXPECT_TRUE(untouched.manifest_names.empty());
}

// ---------------------------------------------------------------------------
// Protection values.

TEST(OvbaProjectProtection, DecryptsTheEditorsValues) {
  // What the editor writes into a project without a password, visible.
  EXPECT_EQ(decrypt_project_value("0705D8E3D8EDDBF1DBF1DBF1DBF1"), (Bytes{0, 0, 0, 0}));
  // Expected plain bytes only; the ciphertext is taken as given.
  EXPECT_EQ(decrypt_project_value("0E0CD1ECDFF4E7F5E7F5E7"), (Bytes{0}));
  EXPECT_EQ(decrypt_project_value("1517caf1d6f9d7f9d706"), (Bytes{0xFF}));
  // Every seed (0 to 3 ignored bytes) and a 29-byte hash round-trip.
  for (unsigned seed = 0; seed < 256; seed += 5) {
    // Seeds step by 5 over 0 to 255, each with project key 0x41 and the 29-byte hash record.
    EXPECT_EQ(decrypt_project_value(encrypt_project_value(password_hash_record(), static_cast<uint8_t>(seed), 0x41)),
              password_hash_record())
        << seed;
  }
  // Default encryption of one zero byte, used as the base for the broken variants below.
  const std::string none = encrypt_project_value({0});
  std::string version_3 = none;
  // decrypt_project_value requires the second byte XOR the seed to equal 2, so changing that byte
  // must fail.
  version_3[3] = '1';  // version byte 0C -> 0D: version 3
  // These fail for an odd digit count, too few bytes for the header, a non-hex digit, or a length
  // field that disagrees with the bytes present.
  const char* undecodable[] = {"", "0E0", "0E0CD1", "0E0CD1ECDFF4E7F5E7F5EG", "0E0CD1ECDFF4E7F5E7F5"};
  for (const char* hex : undecodable) EXPECT_FALSE(decrypt_project_value(hex)) << hex;
  EXPECT_FALSE(decrypt_project_value(version_3));
  // One extra byte makes the data longer than the decrypted length field says.
  EXPECT_FALSE(decrypt_project_value(none + "00")) << "a byte more than the length says";
}

TEST(OvbaProjectProtection, LockedOnlyWhenProtectedHiddenOrUnreadable) {
  // The three values an unprotected, visible project holds: a zero state word, a single zero
  // password byte, and visibility 0xFF.
  const std::string state_none = encrypt_project_value({0, 0, 0, 0});
  const std::string no_password = encrypt_project_value({0});
  const std::string visible = encrypt_project_value({0xFF});
  struct Case {
    const char* what;
    std::optional<std::string> cmg, dpb, gc;
    bool locked;
  };
  // Locked when the state has bit 2 or bit 4 set, when the password is anything but one zero byte,
  // when visibility is anything but 0xFF, or when any present value fails to decrypt. Absent
  // values count as unlocked.
  const Case cases[] = {
      {"no value", std::nullopt, std::nullopt, std::nullopt, false},
      {"no password, visible", state_none, no_password, visible, false},
      {"only some values", std::nullopt, no_password, std::nullopt, false},
      {"password hash", state_none, encrypt_project_value(password_hash_record()), visible, true},
      {"password in clear", state_none, encrypt_project_value(bytes_of("secret")), visible, true},
      {"password bit", encrypt_project_value({2, 0, 0, 0}), no_password, visible, true},
      {"protected by the editor", encrypt_project_value({4, 0, 0, 0}), no_password, visible, true},
      {"not visible", state_none, no_password, encrypt_project_value({0}), true},
      {"visibility of another value", state_none, no_password, encrypt_project_value({1}), true},
      {"DPB not hexadecimal", state_none, std::string("0A0B0X"), visible, true},
      {"DPB length disagrees", state_none, no_password + "00", visible, true},
      {"CMG of the wrong size", encrypt_project_value({0, 0}), no_password, visible, true},
      {"empty GC", state_none, no_password, std::string(), true},
  };
  // The label streamed into each failure names the case.
  for (const Case& c : cases) EXPECT_EQ(project_appears_locked(c.cmg, c.dpb, c.gc), c.locked) << c.what;
}

// ---------------------------------------------------------------------------
// Whole project parse.

struct ProjectInput {
  // The streams of one project: plain dir stream, optional PROJECT and _VBA_PROJECT streams, and
  // named module streams.
  Bytes dir;
  std::optional<Bytes> project;
  // By default a _VBA_PROJECT header with version tag 0x00B2 and no cache after it.
  std::optional<Bytes> vba_project = vba_project_header(0x00B2);
  std::vector<ModuleStream> streams;
};

// Compresses the dir stream, passes the optional streams as spans, and allows 4096 modules under a
// default 1 MiB limit.
Result<ParsedVbaProject> parse(const ProjectInput& in, uint64_t limit = 1 << 20) {
  std::optional<std::span<const uint8_t>> project, vba;
  if (in.project) project = std::span<const uint8_t>(*in.project);
  if (in.vba_project) vba = std::span<const uint8_t>(*in.vba_project);
  return parse_vba_dir_and_project(ovba_compress(in.dir), project, vba, in.streams, limit, 4096);
}

// A cache block followed by the compressed source, so a module's text offset must equal
// cache.size().
Bytes module_stream(const Bytes& cache, std::string_view source) {
  Bytes b = cache;
  append(b, ovba_compress(bytes_of(source)));
  return b;
}

// A dir stream of the given module records under `code_page`, with no references.
Bytes dir_of(const std::vector<DirModule>& modules, uint16_t code_page = 1252) {
  DirProjectInfo info;
  info.code_page = code_page;
  Bytes records;
  for (const DirModule& m : modules) append(records, dir_module(m));
  return make_dir(info, {}, static_cast<uint16_t>(modules.size()), records);
}

// Module 1's empty stream name falls back to its name and matches "MODULE1" by case-folded key.
// The later "Module1" stream is ignored because the first stream per key wins. Sheet1's stream
// name matches once its two NULs are trimmed.
TEST(OvbaProject, ModulesCachesAndSources) {
  ProjectInput in;
  in.dir = dir_of({{"Module1", "", 4, true, true},
                   {"Sheet1", "Sheet1", 3, false, true},
                   {"Module2", "Module2", 10, true, true},
                   {"Module3", "Module3", 11, true, true},
                   {"Module4", "Gone", 0, true, true},
                   {"Module5", "Module5", std::nullopt, true, true}});
  in.project = bytes_of("Module=Module1\r\nDocument=Sheet1/&H0\r\nModule=module3\r\nModule=Module4\r\n"
                        "Module=Module5\r\n");
  in.streams = {{"MODULE1", module_stream({1, 2, 3, 4}, "Sub A()\r\nEnd Sub\r\n")},
                {std::string("Sheet1") + '\0' + '\0', module_stream({9, 9, 9}, "x\x80")},
                {"Module2", Bytes(10, 7)},
                {"Module3", Bytes(10, 7)},
                {"Module5", Bytes(10, 7)},
                {"Module1", module_stream({}, "not this one")}};
  auto parsed = parse(in);
  ASSERT_TRUE(parsed) << parsed.error();
  const ParsedVbaProject& p = parsed.value();
  ASSERT_EQ(p.modules.size(), 6u);
  EXPECT_EQ(p.modules[0].source, "Sub A()\r\nEnd Sub\r\n");
  EXPECT_EQ(p.modules[0].performance_cache, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(p.modules[0].cache_length, 4u);
  EXPECT_EQ(p.modules[0].cache_fingerprint_fnv1a64, fnv1a64(Bytes{1, 2, 3, 4}));
  EXPECT_EQ(p.modules[0].kind, "procedural");
  // Byte 0x80 under code page 1252 is the euro sign, UTF-8 E2 82 AC, while the raw bytes stay in
  // decompressed_source.
  EXPECT_EQ(p.modules[1].source, "x\xE2\x82\xAC");
  EXPECT_EQ(p.modules[1].decompressed_source, bytes_of("x\x80"));
  EXPECT_EQ(p.modules[1].kind, "document_or_class");
  // Offset equal to the stream length: all cache, no source, no fault.
  EXPECT_EQ(p.modules[2].cache_length, 10u);
  EXPECT_FALSE(p.modules[2].source);
  EXPECT_FALSE(p.modules[2].source_error);
  // Offset 11 in a 10-byte stream leaves no source, no cache copy and a zero fingerprint.
  EXPECT_EQ(p.modules[3].source_error, "module text offset 11 is outside stream of length 10 for Module3");
  EXPECT_EQ(p.modules[3].text_offset, 11u);
  EXPECT_EQ(p.modules[3].cache_length, 0u);
  EXPECT_EQ(p.modules[3].cache_fingerprint_fnv1a64, 0u);
  EXPECT_EQ(p.modules[4].source_error, "module stream missing for Module4 (Gone)");
  EXPECT_EQ(p.modules[5].source_error, "module offset missing for Module5");
  // "module3" matches Module3 once both are case-folded, so only Module2, absent from the
  // manifest, is hidden.
  EXPECT_EQ(p.hidden_module_names, std::vector<std::string>{"Module2"});
  EXPECT_EQ(p.project_version_tag, 0x00B2);
  // A header of exactly seven bytes leaves a cache of zero length, whose fingerprint is the FNV
  // offset basis.
  EXPECT_EQ(p.project_cache_length, 0u);
  EXPECT_EQ(p.project_cache_fingerprint, kFnv1a64Offset);
  EXPECT_EQ(p.code_page, 1252);
  EXPECT_EQ(p.system_kind, 1u);
}

TEST(OvbaProject, ModuleFaultsAndNames) {
  ProjectInput in;
  // Good has a Unicode name; the record for S2 is built with its second flag off.
  DirModule unicode_only{"Good", "", 0, true, true};
  DirModule undecodable{"", "S2", 0, true, false};
  in.dir = dir_of({unicode_only, undecodable, {"Broken", "", 0, true, true}, {"BadText", "", 0, true, true}},
                  65001);
  // Replace the code-page names by bytes that are not UTF-8.
  for (size_t i = 0; i + 6 < in.dir.size(); ++i) {
    // Matches a MODULENAME record (id 0x0019, size 4) whose first name byte is 'G', so only Good's
    // code-page name gets 0xFF; its Unicode name still applies.
    if (in.dir[i] == 0x19 && in.dir[i + 1] == 0x00 && in.dir[i + 2] == 4 && in.dir[i + 6] == 'G') {
      in.dir[i + 6] = 0xFF;
    }
  }
  // Dropping the last compressed byte leaves a chunk reaching past its container.
  Bytes truncated = ovba_compress(bytes_of("abcdefgh"));
  truncated.resize(truncated.size() - 1);
  in.streams = {{"Good", module_stream({}, "ok")},
                {"S2", module_stream({}, "ok2")},
                {"Broken", truncated},
                {"BadText", module_stream({}, "\xC3")}};
  // Without _VBA_PROJECT the version tag is absent and the fingerprint stays 0.
  in.vba_project.reset();
  auto parsed = parse(in);
  ASSERT_TRUE(parsed) << parsed.error();
  const ParsedVbaProject& p = parsed.value();
  EXPECT_EQ(p.modules[0].name, "Good");
  EXPECT_EQ(p.modules[1].name, "");
  EXPECT_EQ(p.modules[1].source, "ok2");
  EXPECT_EQ(p.modules[2].source_error, "source decompression error: OVBA chunk extends beyond compressed container");
  EXPECT_EQ(p.modules[3].source_error, "invalid source encoding: UTF-8");
  EXPECT_FALSE(p.project_version_tag);
  EXPECT_EQ(p.project_cache_fingerprint, 0u);
  EXPECT_TRUE(p.hidden_module_names.empty()) << "no manifest, nothing hidden";

  ProjectInput named = in;
  // A name of byte FF alone, invalid UTF-8 under 65001, gets the placeholder name.
  named.dir = dir_of({{"\xFF", "", 0, true, false}}, 65001);
  named.streams = {{"\xFF", module_stream({}, "x")}};
  auto fallback = parse(named);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback.value().modules[0].name, "<undecodable module name>");

  ProjectInput short_header = in;
  // Six bytes fall one short of the seven-byte header, which fails the whole project.
  short_header.vba_project = Bytes(6, 0);
  EXPECT_EQ(error_of(parse(short_header)), "_VBA_PROJECT stream is shorter than its 7-byte header");
}

TEST(OvbaProject, ManifestMatchesNameBytesOrEitherDecoding) {
  // A Mac editor writes the code-page name in its own character set: in a
  // project of code page 1252, MODULENAME and the manifest line both hold
  // 4D 97 64 75 6C 6F 31 (Mac Roman for "Módulo1"), which 1252 reads as
  // "M—dulo1", while MODULENAMEUNICODE says "Módulo1".
  ProjectInput in;
  // Module 1 matches the manifest byte for byte. Module 2 matches because its manifest line
  // decodes under 1252 to its Unicode name. Module 3 matches by its decoded code-page name, folded
  // to lower case. Plain4 matches by its code-page name although its Unicode name differs. Module
  // 5 has no line, and Module6's line holds other bytes, so these two are hidden.
  in.dir = dir_of({{"M\x97" "dulo1", "S1", 0, true, true, "M\u00F3dulo1"},
                   {"M\x97" "dulo2", "S2", 0, true, true, "M\u00F3dulo2"},
                   {"M\xF3" "dulo3", "S3", 0, true, false},
                   {"Plain4", "S4", 0, true, true, "Other4"},
                   {"M\x97" "dulo5", "S5", 0, true, true, "M\u00F3dulo5"},
                   {"Module6", "S6", 0, true, true}});
  in.project = bytes_of("Module=M\x97" "dulo1\r\nModule=M\xF3" "dulo2\r\nModule=m\xF3" "dulo3\r\n"
                        "Module=plain4\r\nModule=M\x97" "dulo6\r\n");
  auto parsed = parse(in);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed.value().hidden_module_names,
            (std::vector<std::string>{"M\u00F3dulo5", "Module6"}));

  // With a byte-order mark the stream holds no code-page bytes to compare.
  in.project = bytes_of("\xEF\xBB\xBFModule=M\xC2\x97" "dulo1\r\n");
  auto marked = parse(in);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_TRUE(marked.value().manifest_name_bytes.empty());
  EXPECT_EQ(marked.value().hidden_module_names.size(), 6u);
}

// The dir stream and two sources of 3000 bytes: a limit of dir size + 6000 fits them exactly, and
// one byte less fails the project.
TEST(OvbaProject, ProjectWideBudget) {
  const std::string text(3000, 'a');
  ProjectInput in;
  in.dir = dir_of({{"A", "", 0, true, true}, {"B", "", 0, true, true}});
  in.streams = {{"A", module_stream({}, text)}, {"B", module_stream({}, text)}};
  const uint64_t dir_length = in.dir.size();
  EXPECT_EQ(error_of(parse(in, dir_length + 6000)), "ok");
  EXPECT_EQ(error_of(parse(in, dir_length + 5999)),
            "total decompressed VBA project text exceeds configured limit");
}

// A source larger than the limit on its own is that module's fault; sources
// that fit alone but not together (with the dir stream) fail the project.
TEST(OvbaProject, ModuleLimitAndProjectBudget) {
  // Error text of a module whose source is too large for the limit on its own.
  constexpr const char* kTooLarge = "source decompression error: OVBA decompressed-size limit exceeded";
  struct Case {
    std::vector<size_t> chunks;  // 4096 output bytes each, one module per entry
    std::string expected;        // "ok" or the project's error
    std::vector<std::optional<std::string>> errors;
  };
  // The limit is dir size + 8192. For {3,1}, 12288 bytes pass it alone, so that module fails and
  // the other fits. For {1,3}, the 12288-byte measure fails in the second module. For {2}, the fit
  // is exact. For {2,1}, 4096 fits alone, but the room left is 0.
  const Case cases[] = {
      {{3, 1}, "ok", {kTooLarge, std::nullopt}},
      {{1, 3}, "ok", {std::nullopt, kTooLarge}},
      {{2}, "ok", {std::nullopt}},
      {{1, 1}, "ok", {std::nullopt, std::nullopt}},
      {{2, 1}, "total decompressed VBA project text exceeds configured limit", {}},
  };
  for (const Case& c : cases) {
    ProjectInput in;
    std::vector<DirModule> modules;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const std::string name = "M" + std::to_string(i);
      modules.push_back({name, "", 0, true, true});
      in.streams.push_back({name, ovba_repeated_chunks('a', c.chunks[i])});
    }
    in.dir = dir_of(modules);
    // Room for the dir stream and exactly two chunks.
    auto parsed = parse(in, in.dir.size() + 2 * 4096);
    ASSERT_EQ(error_of(parsed), c.expected) << ::testing::PrintToString(c.chunks);
    if (!parsed) continue;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const ParsedModule& m = parsed.value().modules[i];
      EXPECT_EQ(m.source_error, c.errors[i]) << ::testing::PrintToString(c.chunks) << " " << i;
      // A module has text exactly when it has no error, and the text holds every one of its
      // chunks.
      EXPECT_EQ(m.source.has_value(), !c.errors[i]) << ::testing::PrintToString(c.chunks) << " " << i;
      if (m.source) {
        EXPECT_EQ(m.source->size(), c.chunks[i] * 4096);
      }
    }
  }
}

// Failed decompressions are charged too: many module records naming one
// stream that inflates and then fails cannot repeat that work for free.
TEST(OvbaProject, FailedAttemptsAreCharged) {
  // 8000 bytes of 'z' compress into a container followed by a lone byte where the next two-byte
  // chunk header would start.
  Bytes failing = ovba_compress(bytes_of(std::string(8000, 'z')));
  failing.push_back(0x00);  // a chunk header cut short after 8000 bytes of output
  std::vector<DirModule> modules;
  // All twenty records name the one stream, so each repeats the same failing decompression.
  for (int i = 0; i < 20; ++i) modules.push_back({"M" + std::to_string(i), "Shared", 0, true, true});
  ProjectInput in;
  in.dir = dir_of(modules);
  in.streams = {{"Shared", failing}};
  // Twenty failures of 8000 bytes, 160000 in all, stay under 1 MiB, and each module gets the
  // header error.
  auto few = parse(in, 1 << 20);
  ASSERT_TRUE(few) << few.error();
  EXPECT_EQ(few.value().modules[19].source_error,
            "source decompression error: truncated OVBA compressed chunk header");
  // The extra 80000 bytes cover ten failures of 8000, and the later records push the charged work
  // past the limit.
  EXPECT_EQ(error_of(parse(in, in.dir.size() + 10 * 8000)),
            "total decompressed VBA project text exceeds configured limit");
}

// Module records may name one stream many times; every cache copy counts.
TEST(OvbaProject, SharedStreamCachesAreCharged) {
  std::vector<DirModule> modules;
  // Twenty records name the one 5000-byte stream with offset 5000, so each copies the whole stream
  // as its cache.
  for (int i = 0; i < 20; ++i) modules.push_back({"M" + std::to_string(i), "Shared", 5000, true, true});
  ProjectInput in;
  in.dir = dir_of(modules);
  in.streams = {{"Shared", Bytes(5000, 9)}};
  // The copies total exactly 100000 and pass, since only a total above the limit fails; at 99999
  // the twentieth copy exceeds it.
  EXPECT_EQ(error_of(parse(in, 100000)), "ok");
  EXPECT_EQ(error_of(parse(in, 99999)), "total VBA streams exceed configured limit");

  // The sources behind those caches pass the project's text budget as well:
  // that fault of the extraction itself is the one reported.
  ProjectInput with_sources = in;
  // Each source adds 5000 bytes of text. With the dir stream counted, the text total passes 99999
  // at the twentieth module, and that error returns inside the loop before the cache flag is
  // reported after it.
  with_sources.streams = {{"Shared", module_stream(Bytes(5000, 9), std::string(5000, 's'))}};
  EXPECT_EQ(error_of(parse(with_sources, 99999)),
            "total decompressed VBA project text exceeds configured limit");
}

}  // namespace
