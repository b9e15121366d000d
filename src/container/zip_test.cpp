/*
 * Tests the ZIP reader by building archives with the test writer, patching little-endian fields at
 * known offsets, and comparing a one-line outcome (entry names, entry text or the error message)
 * with the expected text. The archive-level tests cover the end-record search, the multi-disk and
 * ZIP64 refusals and the bounds on the central directory. Later tests cover name decoding and
 * lookup, per-entry header and size checks, a budget shared by several reads, local headers cut at
 * every length, and thousands of randomly damaged archives that must only ever fail cleanly.
 */
#include "container/zip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "testing/zip_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first (little-endian), as every ZIP field is stored; the caller must leave
// room for both bytes.
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Writes two 16-bit halves, low half first, so 0x06054B50 lands as 50 4B 05 06.
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// Fixtures live under the source tree, so the tests do not depend on the working directory.
Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "deflate" / name,
                   std::ios::binary);
  // A file that cannot be opened yields an empty vector; EntryChecks asserts its text fixture is
  // non-empty so that case fails loudly.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The archive's text, or its error.
std::string open_outcome(const Bytes& zip, const ContainerLimits& limits = {}) {
  auto archive = open_zip_archive(zip, limits);
  // An error is returned as its bare message, so a case can expect either a name list or an error
  // in one string.
  if (!archive) return archive.error();
  // Each name is preceded by a space, so an archive with no entries gives exactly "entries:".
  std::string names = "entries:";
  for (const ZipEntry& e : archive.value().entries) names += " " + e.name;
  return names;
}

// Only the signature is set, so the disk numbers, both entry counts, the directory size and offset
// and the comment length are all zero; callers patch the fields they need.
Bytes empty_end_record() {
  Bytes b(22, 0);
  put32(b, 0, 0x06054B50);
  return b;
}

TEST(ZipOpen, ArchiveLevelChecks) {
  const Bytes two = write_test_zip({stored_test_entry("a.txt", test_bytes("A")), stored_test_entry("b", {})});
  // Offset of the end record in the two-entry archive; its fields sit at +4 (disk), +8 and +10
  // (entry counts), +12 (directory size), +16 (directory offset) and +20 (comment length).
  const size_t eocd = test_zip_end_record(two);
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"21 bytes", [] { return Bytes(21, 0); }, "truncated ZIP file"},
      {"empty end record alone", [] { return empty_end_record(); }, "entries:"},
      {"no end record", [] { return Bytes(100, 0); }, "ZIP end-of-central-directory record not found"},
      {"two entries", [&] { return two; }, "entries: a.txt b"},
      {"disk number", [&] { Bytes b = two; put16(b, eocd + 4, 1); return b; },
       "multi-disk ZIP archives are not supported"},
      {"records on this disk differ", [&] { Bytes b = two; put16(b, eocd + 8, 1); return b; },
       "multi-disk ZIP archives are not supported"},
      {"ZIP64 entry count", [&] { Bytes b = two; put16(b, eocd + 8, 0xFFFF); put16(b, eocd + 10, 0xFFFF); return b; },
       "ZIP64 archives are not supported"},
      {"ZIP64 differing counts are multi-disk first",
       [&] { Bytes b = two; put16(b, eocd + 8, 0xFFFF); return b; }, "multi-disk ZIP archives are not supported"},
      {"ZIP64 directory size", [&] { Bytes b = two; put32(b, eocd + 12, 0xFFFFFFFF); return b; },
       "ZIP64 archives are not supported"},
      {"ZIP64 directory offset", [&] { Bytes b = two; put32(b, eocd + 16, 0xFFFFFFFF); return b; },
       "ZIP64 archives are not supported"},
      {"directory past the end", [&] { Bytes b = two; put32(b, eocd + 12, 0x10000); return b; },
       "central directory is outside the file"},
      {"a directory one byte short", [&] { Bytes b = two; put32(b, eocd + 12, 51 + 47 - 1); return b; },
       "central entry exceeds central directory"},
      {"more records claimed than held",
       [&] { Bytes b = two; put16(b, eocd + 8, 3); put16(b, eocd + 10, 3); return b; },
       "invalid central directory record at " + std::to_string(eocd)},
      {"a record cut by the end of the file", [] {
         // A central record signature 26 bytes before the end; its 46 bytes do not fit.
         Bytes b(4, 0);
         put32(b, 0, 0x02014B50);
         Bytes e = empty_end_record();
         // Both counts are set to 1 so the multi-disk test, which rejects differing counts, does
         // not fire first.
         put16(e, 8, 1);
         put16(e, 10, 1);
         put32(e, 16, 0);
         b.insert(b.end(), e.begin(), e.end());
         return b;
       },
       "truncated central entry"},
  };
  // Every case runs with default limits; the description is printed only when a case fails.
  for (const Case& c : cases) EXPECT_EQ(open_outcome(c.make()), c.expected) << c.what;
}

TEST(ZipOpen, LimitsAreInclusive) {
  const Bytes zip = write_test_zip({stored_test_entry("a", test_bytes("x")), stored_test_entry("b", {})});
  ContainerLimits limits;
  // The input exactly at the limit must open; one byte less must be refused, which shows the test
  // is inclusive.
  limits.max_input_bytes = zip.size();
  EXPECT_EQ(open_outcome(zip, limits), "entries: a b");
  limits.max_input_bytes = zip.size() - 1;
  EXPECT_EQ(open_outcome(zip, limits), "ZIP input exceeds configured limit");
  // Reset so that only the entry-count limit is in play below.
  limits = {};
  limits.max_entry_count = 2;
  EXPECT_EQ(open_outcome(zip, limits), "entries: a b");
  limits.max_entry_count = 1;
  EXPECT_EQ(open_outcome(zip, limits), "ZIP entry count exceeds configured limit");
}

TEST(ZipOpen, EndRecordSearch) {
  // A comment that holds a second end record: the one nearer the end wins
  // while its comment fits; when its comment runs past the end the earlier
  // record is used.
  const Bytes inner = write_test_zip({stored_test_entry("first", {})});
  Bytes decoy = empty_end_record();  // no entries
  // The decoy's 22 bytes become the archive comment, so they are the last 22 bytes of the file and
  // form a valid end record with a zero-length comment.
  std::string comment(decoy.begin(), decoy.end());
  Bytes zip = write_test_zip({stored_test_entry("first", {})}, comment);
  EXPECT_EQ(open_outcome(zip), "entries:");
  // The last two bytes are the decoy's comment-length field; 5 claims five bytes past the end, so
  // the decoy no longer fits and the real record, whose 22-byte comment ends exactly at the end,
  // is taken.
  put16(zip, zip.size() - 2, 5);  // the decoy's comment now runs past the end
  EXPECT_EQ(open_outcome(zip), "entries: first");
  // A comment need not end at the end of the input.
  Bytes padded = inner;
  // One trailing byte not covered by the comment length is still accepted.
  padded.push_back(0);
  EXPECT_EQ(open_outcome(padded), "entries: first");
  // The record is searched no further back than 65,535 + 22 bytes from the end.
  Bytes far = inner;
  // With 65,536 padding bytes the record starts 65,536 + 22 bytes from the end, one beyond the
  // search window; after pop_back it sits exactly at the limit and is found.
  far.insert(far.end(), 65536, 0);
  EXPECT_EQ(open_outcome(far), "ZIP end-of-central-directory record not found");
  far.pop_back();
  EXPECT_EQ(open_outcome(far), "entries: first");
}

TEST(ZipNames, Decoding) {
  struct Case {
    Bytes bytes;
    bool utf8;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{0xC3, 0xA9}, true, "\xC3\xA9"},
      {{0xC3, 0xA9}, false, "\xC3\x83\xC2\xA9"},
      {{'a', 0xFF, 'b'}, true, "a\xEF\xBF\xBD" "b"},
      {{0xE2, 0x82}, true, "\xEF\xBF\xBD"},                             // one truncated sequence
      {{0xF0, 0x80}, true, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // F0 80 cannot start a sequence
      {{0xED, 0xA0, 0x80}, true, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {{0xF0, 0x9F, 0x98, 0x80}, true, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_zip_entry_name(c.bytes, c.utf8), c.expected);
}

TEST(ZipNames, NormalisationAndLookup) {
  EXPECT_EQ(normalize_part_name("\\xl\\vbaProject.bin"), "xl/vbaProject.bin");
  // Only leading slashes go: dot segments and letter case are kept.
  EXPECT_EQ(normalize_part_name("//a/./b/../C"), "a/./b/../C");
  std::vector<ZipEntry> entries(3);
  entries[0].name = "docProps/app.xml";
  entries[1].name = "xl/vbaProject.bin";
  entries[2].name = "\xC3\x89.xml";  // U+00C9
  // Each spelling differs from the stored name only by backslashes, a leading slash or A to Z
  // case, so all three must find entries[1].
  for (const char* wanted : {"xl/vbaProject.bin", "XL\\vbaProject.bin", "/xl/VBAPROJECT.BIN"}) {
    EXPECT_EQ(find_zip_entry(entries, wanted), &entries[1]) << wanted;
  }
  // A proper prefix is not a match.
  EXPECT_EQ(find_zip_entry(entries, "xl/vbaProject.bi"), nullptr);
  EXPECT_EQ(find_zip_entry(entries, "\xC3\xA9.xml"), nullptr);  // U+00E9 is not folded
}

// Reads the one entry of an archive; the entry's text or the error.
std::string read_outcome(const std::vector<TestZipEntry>& entries, const ContainerLimits& limits = {},
                         std::function<void(Bytes&)> patch = nullptr) {
  Bytes zip = write_test_zip(entries);
  if (patch) patch(zip);
  auto archive = open_zip_archive(zip, limits);
  // Open errors carry an "open: " prefix so a case cannot confuse a refused archive with a refused
  // read.
  if (!archive) return "open: " + archive.error();
  // The last entry is read, which is the only entry in every EntryChecks case.
  auto data = read_zip_entry(archive.value(), archive.value().entries.back());
  if (!data) return data.error();
  return "ok:" + std::string(data.value().begin(), data.value().end());
}

TEST(ZipRead, EntryChecks) {
  const Bytes text = read_fixture("text.bin");
  const Bytes stream = read_fixture("text.l6.deflate");
  ASSERT_FALSE(text.empty());
  // A stored "hello" entry under "x/data.bin", changed by the callback before the archive is
  // written.
  auto entry = [](std::function<void(TestZipEntry&)> change) {
    TestZipEntry e = stored_test_entry("x/data.bin", test_bytes("hello"));
    change(e);
    return std::vector<TestZipEntry>{e};
  };
  struct Case {
    const char* what;
    std::vector<TestZipEntry> entries;
    std::string expected;
    ContainerLimits limits = {};
    std::function<void(Bytes&)> patch = nullptr;
  };
  ContainerLimits five;
  five.max_decompressed_bytes = 5;
  ContainerLimits four;
  four.max_decompressed_bytes = 4;
  ContainerLimits deflate_limit;
  // One byte under the fixture's real size, so the correct declared size is refused before
  // inflating.
  deflate_limit.max_decompressed_bytes = text.size() - 1;
  std::vector<Case> cases = {
      {"stored", entry([](auto&) {}), "ok:hello"},
      {"empty stored entry", {stored_test_entry("e", {})}, "ok:"},
      {"method 12", entry([](auto& e) { e.method = 12; }), "unsupported ZIP compression method 12 for x/data.bin"},
      {"flipped CRC", entry([](auto& e) { e.crc ^= 1; }), "CRC-32 mismatch for x/data.bin"},
      {"encrypted", entry([](auto& e) { e.flags = 1; }), "encrypted ZIP entry is unsupported: x/data.bin"},
      {"size at the limit", entry([](auto&) {}), "ok:hello", five},
      {"size over the limit", entry([](auto&) {}), "ZIP entry exceeds decompression limit: x/data.bin", four},
      {"local flags differ", entry([](auto& e) { e.local_flags = 2; }),
       "local and central headers disagree for x/data.bin"},
      {"local CRC differs", entry([](auto& e) { e.local_crc = 0; }),
       "local and central sizes or CRC disagree for x/data.bin"},
      {"local size differs", entry([](auto& e) { e.local_uncompressed_size = 4; }),
       "local and central sizes or CRC disagree for x/data.bin"},
      {"data descriptor: local fields not read", entry([](auto& e) {
         // Bit 3 marks a data descriptor, so the zeroed local CRC and sizes are not compared and
         // the read still succeeds.
         e.flags = 8;
         e.local_crc = 0;
         e.local_compressed_size = 0;
         e.local_uncompressed_size = 0;
       }),
       "ok:hello"},
      {"local name differs in case", entry([](auto& e) { e.local_name = "X/data.bin"; }),
       "local and central filenames disagree for x/data.bin"},
      {"stored sizes differ", entry([](auto& e) { e.uncompressed_size = 4; e.crc = crc32(test_bytes("hell")); }),
       "uncompressed size mismatch for x/data.bin"},
      {"deflated", {deflated_test_entry("t.txt", stream, text)}, "ok:" + std::string(text.begin(), text.end())},
      {"deflated past the limit", {deflated_test_entry("t.txt", stream, text)},
       "ZIP entry exceeds decompression limit: t.txt", deflate_limit},
      {"declared small, inflates past the limit",
       {[&] {
         TestZipEntry e = deflated_test_entry("t.txt", stream, text);
         // A declared size of 10 passes the per-entry test, so the limit is caught only while
         // inflating, with the inflater's own message.
         e.uncompressed_size = 10;
         return e;
       }()},
       "t.txt: decompressed size limit exceeded", deflate_limit},
      {"corrupt stream", {deflated_test_entry("t.txt", Bytes{0x07}, text)}, "t.txt: reserved deflate block type"},
      {"local header offset past the end", entry([](auto&) {}), "invalid local header for x/data.bin", {},
       [](Bytes& zip) { put32(zip, test_zip_end_record(zip) - 46 - 10 + 42, 0x10000); }},
      {"data runs past the end", entry([](auto&) {}), "truncated compressed ZIP data for x/data.bin", {},
       [](Bytes& zip) {
         // Move the end record's directory to claim a larger stored size in
         // both headers.
         put32(zip, 18, 0x1000);
         // Offset 20 of the central record and offset 18 of the local header are both the
         // compressed size; with both at 0x1000 the headers agree, and the read fails only because
         // the data runs past the input.
         put32(zip, test_zip_end_record(zip) - 46 - 10 + 20, 0x1000);
       }},
  };
  // Each case supplies its own limits and optional patch of the written archive.
  for (const Case& c : cases) EXPECT_EQ(read_outcome(c.entries, c.limits, c.patch), c.expected) << c.what;
}

TEST(ZipRead, SharedTotal) {
  // Each read is charged its declared size; the entry's own limit is tested
  // first, and a read that fails afterwards stays charged.
  TestZipEntry bad_crc = stored_test_entry("bad.bin", test_bytes("four"));
  bad_crc.crc ^= 1;
  const Bytes zip = write_test_zip({stored_test_entry("a.bin", test_bytes("hello")), bad_crc});
  ContainerLimits limits;
  limits.max_decompressed_bytes = 5;
  auto archive = open_zip_archive(zip, limits);
  ASSERT_TRUE(archive) << archive.error();
  const ZipEntry& a = archive.value().entries[0];
  const ZipEntry& bad = archive.value().entries[1];
  // Budget of 14: reading a (5) leaves 9, the failing bad read (4) stays charged and leaves 5, a
  // second read of a leaves 0, and a fourth read of a is refused without any change.
  ZipReadBudget budget{14, "total exceeded"};
  auto outcome = [&](const ZipEntry& entry) {
    auto r = read_zip_entry(archive.value(), entry, budget);
    return (r ? std::string("ok") : r.error()) + "/" + std::to_string(budget.remaining);
  };
  EXPECT_EQ(outcome(a), "ok/9");
  EXPECT_EQ(outcome(bad), "CRC-32 mismatch for bad.bin/5");
  EXPECT_EQ(outcome(a), "ok/0");
  EXPECT_EQ(outcome(a), "total exceeded/0");
  // Already zero; kept exhausted so the next expectation shows the per-entry limit is tested
  // before the budget.
  budget.remaining = 0;
  archive.value().limits.max_decompressed_bytes = 4;
  EXPECT_EQ(outcome(a), "ZIP entry exceeds decompression limit: a.bin/0");
}

TEST(ZipRead, TruncatedLocalHeaders) {
  // The entry's local header is the last thing in the input: cut it at every
  // length and put a central directory that points at it in front.
  Bytes zip = write_test_zip({stored_test_entry("name", test_bytes("data"))});
  const size_t eocd = test_zip_end_record(zip);
  // The single central record starts 46 fixed bytes plus the four-byte name "name" before the end
  // record.
  const size_t directory = eocd - 46 - 4;
  Bytes central(zip.begin() + directory, zip.begin() + eocd);
  // The whole local entry: 30-byte fixed header, 4-byte name and 4 stored data bytes.
  Bytes local(zip.begin(), zip.begin() + 30 + 4 + 4);
  // Cutting starts at 4 so the local signature is always present; the end record is still found
  // because bytes after it need not be covered by its comment.
  for (size_t keep = 4; keep < 34; ++keep) {
    Bytes b = central;
    Bytes end = empty_end_record();
    put16(end, 8, 1);
    put16(end, 10, 1);
    put32(end, 12, uint32_t(central.size()));
    put32(end, 16, 0);
    b.insert(b.end(), end.begin(), end.end());
    const uint32_t local_offset = uint32_t(b.size());
    // Offset 42 of the central record is the local header offset, pointed just past the end
    // record.
    put32(b, 42, local_offset);
    b.insert(b.end(), local.begin(), local.begin() + keep);
    auto archive = open_zip_archive(b, {});
    ASSERT_TRUE(archive) << archive.error();
    auto data = read_zip_entry(archive.value(), archive.value().entries[0]);
    ASSERT_FALSE(data);
    // Below 30 the fixed header itself is incomplete; from 30 to 33 the header is whole but the
    // name is cut, so the name comparison fails.
    const char* expected = keep < 30 ? "truncated local header" : "local and central filenames disagree for name";
    EXPECT_EQ(data.error(), expected) << keep;
  }
}

TEST(ZipRead, MutatedArchivesNeverCrash) {
  const Bytes text = read_fixture("xml.l9.deflate");
  Bytes zip = write_test_zip({stored_test_entry("[Content_Types].xml", test_bytes("<Types/>")),
                              deflated_test_entry("xl/a.xml", text, read_fixture("xml.bin")),
                              stored_test_entry("xl/vbaProject.bin", Bytes(300, 7))});
  uint32_t seed = 99;
  // A fixed seed gives the same damage on every run, so a failure can be reproduced.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 8; };
  size_t opened = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes b = zip;
    // One to four random bytes are overwritten before any truncation, so b is never empty when the
    // index is drawn.
    for (int flips = 1 + next() % 4; flips > 0; --flips) b[next() % b.size()] = uint8_t(next());
    // Every fifth round also truncates to a random length strictly below the current size,
    // possibly zero.
    if (round % 5 == 0) b.resize(next() % b.size());
    auto archive = open_zip_archive(b, {});
    if (!archive) continue;
    ++opened;
    for (const ZipEntry& e : archive.value().entries) {
      auto data = read_zip_entry(archive.value(), e);
      if (data) {
        // A read that succeeds must have delivered exactly the size the central directory
        // declared.
        EXPECT_EQ(data.value().size(), e.uncompressed_size);
      }
    }
  }
  // Ensures enough damaged archives still open that the read path is actually exercised.
  EXPECT_GT(opened, 100u);
}

}  // namespace
