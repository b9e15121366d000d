/*
 * Tests the Compound File Binary reader against files built by test_cfb::CfbBuilder and then
 * patched in place through Layout's byte helpers. Each case changes one header field, directory
 * slot, link or FAT entry, then checks either the exact error text or that the file still opens
 * and its streams read back. Chain and mini-chain handling is also exercised directly through
 * read_cfb_chain, and through CompoundFile values altered after opening. The helpers below compute
 * sector and FAT entry offsets by the reader's own rule, with sector n at (n + 1) times the sector
 * size.
 */
#include "container/cfb.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/test_cfb_writer.h"

using test_cfb::Bytes;
using test_cfb::CfbBuilder;
using test_cfb::Layout;
using test_cfb::get_u32;
using test_cfb::set_u16;
using test_cfb::set_u32;

namespace {

Bytes filled(size_t n, uint8_t value) { return Bytes(n, value); }

template <class T>
std::string error_of(const Result<T>& result) {
  // Collapses a result to "ok" or to its error text, so both can be compared with one EXPECT_EQ.
  return result ? std::string("ok") : result.error();
}

// Uses default limits unless the test passes its own.
std::string open_error(const Bytes& file, ContainerLimits limits = {}) {
  auto opened = open_compound_file(file, limits);
  return opened ? std::string("ok") : opened.error();
}

// A small version 3 file: a 4096-byte stream in sectors 0-7 (the first
// sectors of the plan) and a 100-byte stream in the mini stream.
Layout small_file() {
  CfbBuilder builder;
  builder.add_stream(0, "Big", filled(4096, 0xAB));
  builder.add_stream(0, "Small", filled(100, 0xCD));
  return builder.build();
}

// Mirrors cfb_sector_bytes: the header takes the first sector.
size_t sector_offset(const Layout& layout, uint32_t n) { return size_t{n + 1} * layout.sector_size; }

// Uses only the first header DIFAT slot, so it reaches only sectors covered by the first FAT
// sector, which is 128 entries with 512-byte sectors.
size_t fat_entry_offset(const Layout& layout, uint32_t sector) {
  const uint32_t fat_sector = get_u32(layout.file, 76);
  return sector_offset(layout, fat_sector) + 4 * size_t{sector};
}

// Appends one sector filled with `value` and returns its number.
uint32_t append_sector(Layout& layout, uint8_t value) {
  // The new sector's number is the sector count without the header, taken before resizing.
  // Example: a 2560-byte file has sectors 0 to 3, so the appended sector is 4.
  const uint32_t n = static_cast<uint32_t>(layout.file.size() / layout.sector_size - 1);
  layout.file.resize(layout.file.size() + layout.sector_size, value);
  return n;
}

TEST(CfbOpen, HeaderFaultsGiveTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> patch;
    std::string expected;
  };
  // Each case patches one copy of small_file, and the order of checks in open_compound_file
  // decides which text appears when a patch could trip more than one. A listed sector of
  // 0xFFFFFFFE is widened to 64 bits before its offset is computed, so it is reported as outside
  // the file, and an end-marker directory start yields an empty directory.
  const Case cases[] = {
      {"511 bytes", [](Layout& l) { l.file.resize(511); }, "not a Compound File Binary file"},
      {"eighth signature byte", [](Layout& l) { l.file[7] = 0xE0; }, "not a Compound File Binary file"},
      {"version 3 with sector shift 12", [](Layout& l) { set_u16(l.file, 30, 12); },
       "unsupported or inconsistent CFB sector geometry"},
      {"mini sector shift 7", [](Layout& l) { set_u16(l.file, 32, 7); },
       "unsupported or inconsistent CFB sector geometry"},
      {"version 4 shorter than one sector",
       [](Layout& l) {
         // Version 4 with shift 12 passes the geometry check, so 4095 bytes, more than 512, fail
         // on the 4096-byte header sector instead.
         set_u16(l.file, 26, 4);
         set_u16(l.file, 30, 12);
         l.file.resize(4095);
       },
       "truncated CFB header sector"},
      {"cutoff 4095", [](Layout& l) { set_u32(l.file, 56, 4095); }, "invalid CFB mini-stream cutoff"},
      {"DIFAT slot 0xFFFFFFFE", [](Layout& l) { set_u32(l.file, 76, 0xFFFFFFFE); },
       "CFB sector 4294967294 lies outside the file"},
      {"FAT sectors fewer than declared",
       [](Layout& l) {
         // Declares two FAT sectors and frees the second header slot, so only one is gathered.
         set_u32(l.file, 44, 2);
         set_u32(l.file, 80, 0xFFFFFFFF);
       },
       "CFB DIFAT contains fewer FAT sectors than declared"},
      // The reader's own checks come before the bounds that keep the FAT
      // small: their texts stand where they refuse a file.
      {"FAT count 0xFFFFFFFF", [](Layout& l) { set_u32(l.file, 44, 0xFFFFFFFF); },
       "CFB DIFAT contains fewer FAT sectors than declared"},
      {"FAT count above the sector limit and the file", [](Layout& l) { set_u32(l.file, 44, 300000); },
       "CFB DIFAT contains fewer FAT sectors than declared"},
      {"a FAT sector listed twice, then one outside the file",
       [](Layout& l) {
         // Declares three: the first number twice, then 5000. The bounds loop covers every listed
         // sector before duplicates are checked, so the outside sector is the one reported.
         set_u32(l.file, 44, 3);
         set_u32(l.file, 80, get_u32(l.file, 76));
         set_u32(l.file, 84, 5000);
       },
       "CFB sector 5000 lies outside the file"},
      {"DIFAT chain names itself",
       [](Layout& l) {
         // The appended sector is all 0xFF, so gathering finds only free markers in it, and its
         // last four bytes point to itself. With a count of 2, the second pass meets the same
         // sector again.
         const uint32_t s = append_sector(l, 0xFF);
         set_u32(l.file, sector_offset(l, s) + l.sector_size - 4, s);
         set_u32(l.file, 68, s);
         set_u32(l.file, 72, 2);
       },
       "invalid or cyclic CFB DIFAT chain"},
      {"DIFAT chain at an end marker",
       [](Layout& l) {
         // A count of 1 whose chain starts at an end marker is refused before any sector is read.
         set_u32(l.file, 68, 0xFFFFFFFE);
         set_u32(l.file, 72, 1);
       },
       "invalid or cyclic CFB DIFAT chain"},
      {"directory of 64 bytes",
       [](Layout& l) { set_u32(l.file, 48, 0xFFFFFFFE); }, "CFB root directory entry is missing"},
      {"root entry of type 1", [](Layout& l) { l.file[l.entry_offset(0) + 66] = 1; },
       "CFB root directory entry is missing"},
      {"directory sector without FAT entry", [](Layout& l) { set_u32(l.file, 48, 100000); },
       "CFB sector 100000 has no FAT entry"},
  };
  // Each case starts from a fresh small_file, so patches never accumulate.
  for (const Case& c : cases) {
    Layout layout = small_file();
    c.patch(layout);
    EXPECT_EQ(open_error(layout.file), c.expected) << c.what;
  }
}

TEST(CfbOpen, InputAndSectorLimits) {
  const Layout layout = small_file();
  ContainerLimits limits;
  // One byte over the configured input limit.
  limits.max_input_bytes = layout.file.size() - 1;
  EXPECT_EQ(open_error(layout.file, limits), "CFB input exceeds configured limit");
  limits = {};
  // A version 3 file of k*512 bytes holds k-1 sectors after the header, so a limit of k-2 is one
  // short and k-1 is exactly enough.
  limits.max_cfb_sectors = layout.file.size() / 512 - 2;
  EXPECT_EQ(open_error(layout.file, limits), "CFB sector count exceeds configured limit");
  limits.max_cfb_sectors = layout.file.size() / 512 - 1;
  EXPECT_EQ(open_error(layout.file, limits), "ok");
  Layout difat = small_file();
  // One DIFAT sector more than the limit is refused from the header count alone, before any DIFAT
  // sector is read.
  set_u32(difat.file, 72, static_cast<uint32_t>(limits.max_cfb_sectors + 1));
  EXPECT_EQ(open_error(difat.file, limits), "CFB DIFAT sector count exceeds configured limit");
}

TEST(CfbOpen, DirectoryEntryFaults) {
  struct Case {
    const char* what;
    uint16_t name_length;
    uint8_t type;
    std::string expected;
  };
  // Each case gives entry 2 a nonzero type, so a bad name length is refused instead of kept as a
  // free slot.
  const Case cases[] = {
      {"typed entry, length 0", 0, 2, "invalid CFB directory name length in entry 2"},
      {"typed entry, length 66", 66, 2, "invalid CFB directory name length in entry 2"},
      {"typed entry, odd length", 7, 1, "invalid CFB directory name length in entry 2"},
  };
  for (const Case& c : cases) {
    Layout layout = small_file();
    set_u16(layout.file, layout.entry_offset(2) + 64, c.name_length);
    layout.file[layout.entry_offset(2) + 66] = c.type;
    EXPECT_EQ(open_error(layout.file), c.expected) << c.what;
  }
  Layout surrogate = small_file();
  // Writes a lone high surrogate as the first UTF-16 unit of entry 1's name, which the conversion
  // refuses.
  set_u16(surrogate.file, surrogate.entry_offset(1), 0xD800);
  EXPECT_EQ(open_error(surrogate.file), "invalid UTF-16 CFB directory name in entry 1");
}

TEST(CfbOpen, ReadsStreamsThroughFatAndMiniStream) {
  // 4096 bytes meets the cutoff and goes through FAT sectors, 4095 stays in the mini stream, and
  // the empty stream reads nothing.
  Bytes fat_stream(4096), mini(4095);
  for (size_t i = 0; i < fat_stream.size(); ++i) fat_stream[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < mini.size(); ++i) mini[i] = static_cast<uint8_t>(i * 13);
  // Version 4 uses 4096-byte sectors, as checked just below.
  for (int version : {3, 4}) {
    CfbBuilder builder(version);
    builder.add_stream_at("VBA/Exactly4096", fat_stream);
    builder.add_stream_at("VBA/Below4096", mini);
    builder.add_stream_at("VBA/Empty", {});
    const Layout layout = builder.build();
    auto opened = open_compound_file(layout.file, {});
    ASSERT_TRUE(opened) << opened.error();
    const CompoundFile& file = opened.value();
    EXPECT_EQ(file.sector_size, version == 4 ? 4096u : 512u);
    // The lookups mix case and backslashes, yet the stored path keeps its own spelling.
    const CfbDirectoryEntry* big = find_cfb_entry(file.entries, "vba\\EXACTLY4096");
    const CfbDirectoryEntry* small = find_cfb_entry(file.entries, "VBA/below4096");
    const CfbDirectoryEntry* empty = find_cfb_entry(file.entries, "VBA/Empty");
    ASSERT_TRUE(big && small && empty);
    EXPECT_EQ(big->path, "VBA/Exactly4096");
    EXPECT_EQ(read_cfb_stream(file, *big).value(), fat_stream);
    EXPECT_EQ(read_cfb_stream(file, *small).value(), mini);
    EXPECT_TRUE(read_cfb_stream(file, *empty).value().empty());
    EXPECT_EQ(find_cfb_entry(file.entries, "VBA"), nullptr) << "storages are never found";
    // The lengths differ, so the entry is skipped without comparing characters.
    EXPECT_EQ(find_cfb_entry(file.entries, "VBA/Exactly409"), nullptr);
    // Slot 1 is the VBA storage in this layout, as the expected error text shows.
    const CfbDirectoryEntry& storage = file.entries[1];
    EXPECT_EQ(error_of(read_cfb_stream(file, storage)), "CFB entry is not a stream: VBA");
    // A copy with a lower stream limit: 4096 exceeds 4095, while 4095 does not.
    CompoundFile limited = file;
    limited.max_stream_bytes = 4095;
    EXPECT_EQ(error_of(read_cfb_stream(limited, *big)), "CFB stream exceeds limit: VBA/Exactly4096");
    EXPECT_TRUE(read_cfb_stream(limited, *small));
  }
}

TEST(CfbOpen, FreeSlotsKeepPositionsAndUnlinkedEntriesAreNamed) {
  CfbBuilder builder;
  builder.add_stream(0, "A", filled(10, 1));
  builder.add_stream(0, "Free", filled(10, 2));
  builder.add_stream(0, "C", filled(10, 3));
  builder.add_stream(0, "Lost", filled(10, 4));
  Layout layout = builder.build();
  // Entry 2 becomes a free slot with no name; entry 4 is reached from nowhere.
  set_u16(layout.file, layout.entry_offset(2) + 64, 0);
  layout.file[layout.entry_offset(2) + 66] = 0;
  // The root's child is 1 and 1's right sibling is 3, so the tree reaches only 1 and 3; entry 4
  // keeps no links and is named after the walk.
  layout.set_links(0, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  layout.set_links(1, 0xFFFFFFFF, 3, 0xFFFFFFFF);
  layout.set_links(3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  layout.set_links(4, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  auto opened = open_compound_file(layout.file, {});
  ASSERT_TRUE(opened) << opened.error();
  const CompoundFile& file = opened.value();
  ASSERT_EQ(file.entries.size(), 8u);  // the last sector is padded with free slots
  // The undecoded slot keeps position 2, so entry 3 still has id 3.
  EXPECT_FALSE(file.entries[2].decoded);
  EXPECT_EQ(file.entries[3].id, 3u);
  EXPECT_EQ(file.entries[3].path, "C");
  // Unlinked entries are found and read like any other stream.
  const CfbDirectoryEntry* lost = find_cfb_entry(file.entries, "[unlinked]/Lost");
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(read_cfb_stream(file, *lost).value(), filled(10, 4));
}

// Entries 1..n below the root, each the left sibling of the one before.
Layout left_chain(uint32_t n) {
  CfbBuilder builder;
  for (uint32_t i = 1; i <= n; ++i) builder.add_stream(0, "S" + std::to_string(i), {});
  Layout layout = builder.build();
  layout.set_links(0, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  // Each entry's left link names the next one and the last ends the chain, so walk_siblings meets
  // entry i at depth i - 1.
  for (uint32_t i = 1; i <= n; ++i) layout.set_links(i, i < n ? i + 1 : 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  return layout;
}

TEST(CfbOpen, SiblingTreeDepthIsBounded) {
  // Entry 129 sits at depth 128, the bound itself, and its empty links end before the depth check;
  // entry 130, at depth 129, is refused.
  EXPECT_EQ(open_error(left_chain(129).file), "ok");
  EXPECT_EQ(open_error(left_chain(130).file), "CFB directory tree depth exceeded");
}

TEST(CfbOpen, StorageNestingIsBounded) {
  // Each nested storage adds a level through walk_directory; 65 levels stay under the bound of
  // 128, and 130 pass it.
  for (auto [depth, expected] : {std::pair<int, std::string>{65, "ok"},
                                 {130, "CFB directory nesting limit exceeded"}}) {
    CfbBuilder builder;
    int parent = 0;
    for (int i = 0; i < depth; ++i) parent = builder.add_storage(parent, "D");
    EXPECT_EQ(open_error(builder.build().file), expected) << depth;
  }
}

TEST(CfbOpen, TreeFaults) {
  Layout cycle = small_file();
  // Entries 1 and 2 name each other as left sibling, so the walk comes back to 1.
  cycle.set_links(1, 2, 0xFFFFFFFF, 0xFFFFFFFF);
  cycle.set_links(2, 1, 0xFFFFFFFF, 0xFFFFFFFF);
  cycle.set_links(0, 0xFFFFFFFF, 0xFFFFFFFF, 1);
  EXPECT_EQ(open_error(cycle.file), "CFB directory tree contains a cycle");
  Layout invalid = small_file();
  // Child 9 lies past the four slots of small_file's single directory sector.
  invalid.set_links(0, 0xFFFFFFFF, 0xFFFFFFFF, 9);
  EXPECT_EQ(open_error(invalid.file), "CFB directory tree contains an invalid entry id");
}

// A DIFAT may not list one sector twice, and so not more FAT sectors than the
// file holds: a few hundred bytes would otherwise demand a FAT of many sectors.
TEST(CfbOpen, FatIsBoundedByTheFile) {
  Layout repeated = small_file();
  const uint32_t fat_sector = get_u32(repeated.file, 76);
  // Two FAT sectors are declared, both with the same number, so the bounds pass and the repeat is
  // refused.
  set_u32(repeated.file, 44, 2);
  set_u32(repeated.file, 80, fat_sector);
  EXPECT_EQ(open_error(repeated.file), "invalid or cyclic CFB DIFAT chain");

  Layout oversized = small_file();
  const uint32_t file_sectors = static_cast<uint32_t>(oversized.file.size() / 512 - 1);
  // The 109 copies fill every header DIFAT slot. The file has fewer sectors than that, so distinct
  // numbers could never all fit, and the first repeat is refused.
  set_u32(oversized.file, 44, 109);
  for (uint32_t i = 0; i < 109; ++i) set_u32(oversized.file, 76 + 4 * i, fat_sector);
  ASSERT_LT(file_sectors, 109u);
  EXPECT_EQ(open_error(oversized.file), "invalid or cyclic CFB DIFAT chain");
}

// An exact read follows only the sectors its size needs.
TEST(CfbChain, ExactReadStopsAtDeclaredSize) {
  Layout layout = small_file();
  // The 4096-byte stream occupies sectors 0-7; send sector 7 back to sector 0.
  set_u32(layout.file, fat_entry_offset(layout, 7), 0);
  auto opened = open_compound_file(layout.file, {});
  ASSERT_TRUE(opened) << opened.error();
  const CfbDirectoryEntry* big = find_cfb_entry(opened.value().entries, "Big");
  ASSERT_NE(big, nullptr);
  auto read = read_cfb_stream(opened.value(), *big);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), filled(4096, 0xAB));
  // The inexact read of the same chain still finds the cycle.
  auto whole = read_cfb_chain(layout.file, opened.value().fat, 512, 0, false, 0, 1 << 20, 1000);
  EXPECT_EQ(error_of(whole), "cyclic CFB sector chain");
}

TEST(CfbChain, MiniChainStopsAtDeclaredSize) {
  Layout layout = small_file();
  auto opened = open_compound_file(layout.file, {});
  ASSERT_TRUE(opened);
  // "Small" (100 bytes) lives in mini sectors 0 and 1; send 1 back to 0.
  const uint32_t mini_fat_sector = get_u32(layout.file, 60);
  set_u32(layout.file, sector_offset(layout, mini_fat_sector) + 4, 0);
  // Reopened so that the patched MiniFAT is loaded.
  opened = open_compound_file(layout.file, {});
  ASSERT_TRUE(opened) << opened.error();
  const CfbDirectoryEntry* small = find_cfb_entry(opened.value().entries, "Small");
  ASSERT_NE(small, nullptr);
  // 100 bytes are covered after mini sectors 0 and 1, which hold 128 bytes, so the bad link is
  // never read.
  EXPECT_EQ(read_cfb_stream(opened.value(), *small).value(), filled(100, 0xCD));
}

TEST(CfbChain, ChainFaults) {
  // Nine sectors chained 0 -> 1 -> ... -> 8.
  Bytes data(10 * 512, 0x11);
  std::vector<uint32_t> fat = {1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFE};
  // A step limit of 9 admits nine sectors, since the count is checked before each insert; a limit
  // of 8 fails at the ninth.
  EXPECT_EQ(read_cfb_chain(data, fat, 512, 0, false, 0, 1 << 20, 9).value().size(), 9u * 512);
  EXPECT_EQ(error_of(read_cfb_chain(data, fat, 512, 0, false, 0, 1 << 20, 8)),
            "CFB sector chain exceeds traversal limit");
  // The limit is tested before each sector on the bytes gathered so far.
  EXPECT_EQ(error_of(read_cfb_chain(data, fat, 512, 0, false, 0, 8 * 512 - 1, 100)),
            "CFB stream exceeds size limit");
  // At exactly 8*512, the 4096 bytes gathered do not exceed the limit, so the ninth sector is
  // still appended and the result is one sector over.
  EXPECT_EQ(read_cfb_chain(data, fat, 512, 0, false, 0, 8 * 512, 100).value().size(), 9u * 512);
  // The whole chain is 9*512 bytes, one short of the declared size.
  EXPECT_EQ(error_of(read_cfb_chain(data, fat, 512, 0, true, 9 * 512 + 1, 1 << 20, 100)),
            "CFB chain shorter than declared stream size");
  // 700 bytes need two sectors, and the 1024 bytes read are trimmed.
  EXPECT_EQ(read_cfb_chain(data, fat, 512, 0, true, 700, 1 << 20, 100).value().size(), 700u);
  EXPECT_EQ(error_of(read_cfb_chain(data, fat, 512, 0xFFFFFFFE, true, 1, 1 << 20, 100)),
            "CFB stream starts at an end marker");
  // The free marker also ends a chain, and a size of 0 makes that no fault.
  EXPECT_TRUE(read_cfb_chain(data, fat, 512, 0xFFFFFFFF, true, 0, 1 << 20, 100).value().empty());
  // The chain 0, 1, 2, 3, 3 meets sector 3 twice.
  std::vector<uint32_t> cyclic = {1, 2, 3, 3};
  EXPECT_EQ(error_of(read_cfb_chain(data, cyclic, 512, 0, false, 0, 1 << 20, 100)),
            "cyclic CFB sector chain");
  std::vector<uint32_t> outside = {20};
  // Sector 0 links to 20, and the resize gives 20 a FAT entry, so the bounds check is what fails:
  // the data holds only sectors 0 to 8.
  outside.resize(21, 0xFFFFFFFE);
  EXPECT_EQ(error_of(read_cfb_chain(data, outside, 512, 0, false, 0, 1 << 20, 100)),
            "CFB sector 20 lies outside the file");
  // The FAT has nine entries, indices 0 to 8.
  EXPECT_EQ(error_of(read_cfb_chain(data, fat, 512, 9, false, 0, 1 << 20, 100)),
            "CFB sector 9 has no FAT entry");
  // Seven bytes leave only three past offset 4.
  EXPECT_EQ(error_of(read_cfb_u32(Bytes(7), 4)), "truncated CFB structure");
  EXPECT_EQ(read_cfb_u32(Bytes{1, 2, 3, 4}, 0).value(), 0x04030201u);
}

TEST(CfbChain, MiniStreamFaults) {
  struct Case {
    const char* what;
    std::function<void(CompoundFile&, CfbDirectoryEntry&)> patch;
    std::string expected;
  };
  // Each case reopens the file and patches the copy's MiniFAT, its limits or a copy of the entry.
  const Case cases[] = {
      {"end marker", [](CompoundFile&, CfbDirectoryEntry& e) { e.start_sector = 0xFFFFFFFE; },
       "mini stream starts at an end marker"},
      {"outside", [](CompoundFile&, CfbDirectoryEntry& e) { e.start_sector = 1000; },
       "mini-sector outside root mini stream"},
      {"no MiniFAT entry", [](CompoundFile& f, CfbDirectoryEntry&) { f.mini_fat.clear(); },
       "mini-sector has no MiniFAT entry"},
      {"cycle", [](CompoundFile& f, CfbDirectoryEntry&) { f.mini_fat[1] = 0; f.mini_fat[0] = 0; },
       "cyclic CFB mini-sector chain"},
      {"short", [](CompoundFile& f, CfbDirectoryEntry&) { f.mini_fat[0] = 0xFFFFFFFE; },
       "mini-sector chain shorter than declared stream size"},
      {"limit", [](CompoundFile& f, CfbDirectoryEntry&) { f.max_sectors = 1; },
       "CFB mini-sector chain exceeds traversal limit"},
  };
  const Layout layout = small_file();
  for (const Case& c : cases) {
    auto opened = open_compound_file(layout.file, {});
    ASSERT_TRUE(opened);
    CompoundFile file = opened.take();
    // The entry is copied so that its start sector can change without touching the file's list.
    CfbDirectoryEntry entry = *find_cfb_entry(file.entries, "Small");
    c.patch(file, entry);
    // Start 1000 puts the first mini sector at byte 64000, past the mini stream. A cleared MiniFAT
    // fails on the link after sector 0, and mini_fat[0] = 0 loops onto itself. An end marker after
    // 64 of 100 bytes is short, and a step limit of 1 stops before the second sector.
    EXPECT_EQ(error_of(read_cfb_stream(file, entry)), c.expected) << c.what;
  }
}

// One visited set serves the whole walk: storages that share a sibling
// subtree would otherwise walk it once each.
TEST(CfbOpen, SharedSubtreeIsACycle) {
  CfbBuilder builder;
  const int a = builder.add_storage(0, "A");
  const int b = builder.add_storage(0, "B");
  builder.add_stream(a, "X", {});
  Layout layout = builder.build();
  layout.set_links(0, 0xFFFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(a));
  // A's right sibling is B, and both name entry 3 as child; A's walk marks 3, so B reaching it
  // again is a cycle.
  layout.set_links(a, 0xFFFFFFFF, static_cast<uint32_t>(b), 3);
  layout.set_links(b, 0xFFFFFFFF, 0xFFFFFFFF, 3);
  EXPECT_EQ(open_error(layout.file), "CFB directory tree contains a cycle");
}

// The path text of all entries is bounded: a deep chain of storages above
// many entries would otherwise repeat one long path for each of them.
TEST(CfbOpen, PathTextIsBounded) {
  CfbBuilder builder;
  int parent = 0;
  for (int i = 0; i < 10; ++i) parent = builder.add_storage(parent, std::string(31, 'N'));
  const Layout layout = builder.build();  // 11 entries: 1408 bytes in 3 sectors
  size_t path_bytes = 0;
  // A storage at depth d has d names of 31 characters and d - 1 slashes, which is 32d - 1 bytes;
  // depths 1 to 10 total 1750.
  for (size_t depth = 1; depth <= 10; ++depth) path_bytes += depth * 32 - 1;
  ASSERT_GT(path_bytes, 1536u);
  ContainerLimits limits;
  // 1536 equals the three directory sectors, so the directory read itself passes and only the path
  // bound fails, with the nesting text.
  limits.max_decompressed_bytes = 1536;
  EXPECT_EQ(open_error(layout.file, limits), "CFB directory nesting limit exceeded");
  // The exact total is allowed, since only a sum above the limit trips the bound.
  limits.max_decompressed_bytes = path_bytes;
  EXPECT_EQ(open_error(layout.file, limits), "ok");

  // The bound comes after the faults of the tree itself: the deepest storage
  // names a child that does not exist.
  Layout broken = layout;
  // Storage 10 names child 99, past the slot count. With the path bound already crossed, the walk
  // still runs and reports this instead.
  broken.set_links(10, 0xFFFFFFFF, 0xFFFFFFFF, 99);
  limits.max_decompressed_bytes = 1536;
  EXPECT_EQ(open_error(broken.file, limits), "CFB directory tree contains an invalid entry id");
}

}  // namespace
