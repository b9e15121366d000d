/*
 * Parses a Compound File Binary image held in memory into a CompoundFile and reads streams out of
 * it. open_compound_file checks the header, gathers FAT sector numbers from the header and the
 * DIFAT chain, and builds the FAT. It then reads the directory through read_cfb_chain, decodes
 * each 128-byte slot, and walks the sibling trees with DirectoryWalk to give entries their paths.
 * Last it loads the mini stream and the mini FAT. find_cfb_entry matches a stream by path, and
 * read_cfb_stream follows either the FAT or the mini FAT from the entry's start sector; every
 * sector lookup goes through cfb_sector_bytes, which treats the header as the sector before sector
 * 0.
 */
#include "container/cfb.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "base/byte_reader.h"
#include "base/identifier.h"
#include "container/source.h"

namespace {

// The eight bytes every input must begin with; they are compared before any header field is read.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The directory stream must be a whole multiple of this slot size.
constexpr uint32_t kDirectoryEntrySize = 128;
// A walk_siblings or walk_directory call deeper than this returns an error, which caps the
// recursion of both.
constexpr uint64_t kMaxWalkDepth = 128;


// Shared text for any sector that would end past the input, so header, DIFAT and chain reads
// report the same fault.
Error sector_outside(uint32_t n) {
  return Error{"CFB sector " + std::to_string(n) + " lies outside the file"};
}

// The tree walk that gives every reachable entry its path. One visited set of
// entries serves the whole walk, so an entry is named at most once however
// many storages point into its subtree; the recursion is bounded by the walk
// depth. The path text of all entries together is bounded by the stream
// limit: a deep chain of storages above a wide sibling tree would otherwise
// multiply one long path by every entry below it.
struct DirectoryWalk {
  // Borrowed from the caller's CompoundFile; paths are written into it in place.
  std::vector<CfbDirectoryEntry>& entries;
  // Indexed by entry id; marks storages whose child tree was already entered. An id past its size
  // is not tracked.
  std::vector<bool> storage_seen;
  // Indexed by entry id; a second visit from any parent is reported as a cycle, which also catches
  // two storages that share one subtree.
  std::vector<bool> entry_seen;
  // Running total of stored path bytes, including the unlinked names added after the walk.
  uint64_t path_bytes = 0;
  uint64_t path_byte_limit = 0;
  // Set once the paths pass their bound; from then on no path is stored, but
  // the walk goes on, so that a fault of the tree itself is what is reported.
  bool paths_over_limit = false;

  // Adds the path's length to the total before storing it, so the entry that crosses the limit
  // stays unnamed and sets the flag. Example: limit 100 and total 90, then a 15-byte path makes
  // 105, so nothing is stored and every later call returns at once.
  void name_entry(CfbDirectoryEntry& entry, std::string path) {
    if (paths_over_limit) return;
    path_bytes += path.size();
    if (path_bytes > path_byte_limit) {
      paths_over_limit = true;
      return;
    }
    entry.path = std::move(path);
  }

  // Enters a storage's child tree one level deeper. An undecoded or out-of-range id walks nothing,
  // because child stays the free marker, which walk_siblings treats as an end.
  Status walk_directory(uint32_t storage_id, const std::string& path, uint64_t depth) {
    if (depth > kMaxWalkDepth) return Error{"CFB directory nesting limit exceeded"};
    if (storage_id < storage_seen.size()) {
      if (storage_seen[storage_id]) return Error{"CFB directory storage contains a cycle"};
      storage_seen[storage_id] = true;
    }
    uint32_t child = kCfbFreeSector;
    if (storage_id < entries.size() && entries[storage_id].decoded) {
      child = entries[storage_id].child;
    }
    return walk_siblings(child, path, depth);
  }

  // In-order walk of one sibling tree: the left subtree, then the entry itself (descending into it
  // when it is a storage), then the right subtree, all under the same parent path. Every call goes
  // one level deeper, so a long one-sided sibling chain meets the depth bound just as nested
  // storages do. End markers are tested before depth, so an empty link at the limit is no fault.
  Status walk_siblings(uint32_t id, const std::string& parent_path, uint64_t depth) {
    if (id >= kCfbEndOfChain) return ok_status();
    if (depth > kMaxWalkDepth) return Error{"CFB directory tree depth exceeded"};
    // An id past the slot list, or one naming an undecoded slot, cannot belong to the tree.
    if (id >= entries.size() || !entries[id].decoded) {
      return Error{"CFB directory tree contains an invalid entry id"};
    }
    if (entry_seen[id]) return Error{"CFB directory tree contains a cycle"};
    entry_seen[id] = true;
    CfbDirectoryEntry& entry = entries[id];
    if (!paths_over_limit) {
      // Children of the root get their bare name, because the root's own name is left out of every
      // path.
      name_entry(entry, parent_path.empty() ? entry.name : parent_path + "/" + entry.name);
    }
    if (Status s = walk_siblings(entry.left_sibling, parent_path, depth + 1); !s) return s;
    // The entry list is never resized during the walk, and an entry is named
    // once, so `entry` and its path stay valid below.
    if (entry.object_type == 1) {
      // Type 1 is a storage, and its children take this entry's path as their parent. Once paths
      // are over the limit, that path may be empty, but the walk still runs so that faults of the
      // tree are found.
      if (Status s = walk_directory(id, entry.path, depth + 1); !s) return s;
    }
    return walk_siblings(entry.right_sibling, parent_path, depth + 1);
  }
};

// Decodes one 128-byte slot at fixed offsets. The name length counts bytes including a two-byte
// terminator, so it must be even and from 2 to 64. Example: a 5-character name has length 12, and
// 10 bytes are converted.
Result<CfbDirectoryEntry> decode_directory_entry(const uint8_t* slot, uint32_t id) {
  CfbDirectoryEntry entry;
  entry.id = id;
  entry.object_type = slot[66];
  const uint16_t name_length = load_le16(slot + 64);
  // An out-of-range length is tolerated only for type 0, which returns an entry whose decoded flag
  // is still false.
  if (name_length < 2 || name_length > 64 || name_length % 2 != 0) {
    if (entry.object_type == 0) return entry;  // a free slot: kept, not decoded
    return Error{"invalid CFB directory name length in entry " + std::to_string(id)};
  }
  std::string name;
  // Converting name_length - 2 bytes drops the terminator.
  if (!utf16_to_utf8(std::span<const uint8_t>(slot, name_length - 2u), false, name)) {
    return Error{"invalid UTF-16 CFB directory name in entry " + std::to_string(id)};
  }
  // Leading and trailing U+0000 units are stripped, so padding inside the counted length never
  // reaches paths.
  size_t begin = 0, end = name.size();
  while (begin < end && name[begin] == '\0') ++begin;
  while (end > begin && name[end - 1] == '\0') --end;
  entry.name = name.substr(begin, end - begin);
  entry.left_sibling = load_le32(slot + 68);
  entry.right_sibling = load_le32(slot + 72);
  entry.child = load_le32(slot + 76);
  entry.start_sector = load_le32(slot + 116);
  entry.stream_size = load_le64(slot + 120);
  // Only entries with this flag take part in the walk and in lookups.
  entry.decoded = true;
  return entry;
}

}  // namespace

Result<uint32_t> read_cfb_u32(std::span<const uint8_t> bytes, uint64_t offset) {
  // Written as a subtraction so that a huge offset cannot wrap the sum past the end.
  if (offset > bytes.size() || bytes.size() - offset < 4) {
    return Error{"truncated CFB structure"};
  }
  return load_le32(bytes.data() + offset);
}

// Sector n starts one sector in, because the header fills the first sector-size bytes. The
// multiply and the add are both checked in 64 bits. Example: with 512-byte sectors, n = 3 covers
// bytes 2048 to 2559, so a 2560-byte input holds sectors 0 to 3.
Result<std::span<const uint8_t>> cfb_sector_bytes(std::span<const uint8_t> bytes,
                                                  uint32_t sector_size, uint32_t n) {
  uint64_t offset = 0;
  if (__builtin_mul_overflow(uint64_t{n} + 1, uint64_t{sector_size}, &offset)) {
    return Error{"CFB sector offset overflow"};
  }
  uint64_t end = 0;
  if (__builtin_add_overflow(offset, uint64_t{sector_size}, &end) || end > bytes.size()) {
    return sector_outside(n);
  }
  return bytes.subspan(offset, sector_size);
}

// Appends whole sectors by following fat from start. Before each sector it checks, in order, the
// step limit, a repeat visit, the FAT entry and the sector's bounds. The size test amounts to
// out.size() > byte_limit before appending, so an inexact read can return up to one sector more
// than byte_limit. Example: a limit of 4096 with 512-byte sectors still admits a ninth sector
// after 4096 bytes.
Result<std::vector<uint8_t>> read_cfb_chain(std::span<const uint8_t> data,
                                            const std::vector<uint32_t>& fat,
                                            uint32_t sector_size, uint32_t start,
                                            bool exact, uint64_t declared_size,
                                            uint64_t byte_limit, uint64_t step_limit) {
  std::vector<uint8_t> out;
  // Any value at or above the end marker, the free marker included, means an empty chain. Only an
  // exact read of nonzero size refuses it.
  if (start >= kCfbEndOfChain) {
    if (exact && declared_size != 0) return Error{"CFB stream starts at an end marker"};
    return out;
  }
  // An exact read stops after the sectors its declared size needs: a short
  // stream on a long (or cyclic) chain costs only its own sectors.
  if (exact && declared_size == 0) return out;
  if (exact) {
    // The reservation is capped by the limit and by the input size, so a large declared size
    // cannot reserve memory on its own.
    out.reserve(static_cast<size_t>(std::min({declared_size, byte_limit, uint64_t{data.size()}})));
  }
  // Saturates on overflow, so a very large limit simply never trips the check.
  uint64_t byte_limit_with_sector = 0;
  if (__builtin_add_overflow(byte_limit, uint64_t{sector_size}, &byte_limit_with_sector)) {
    byte_limit_with_sector = UINT64_MAX;
  }
  std::unordered_set<uint32_t> visited;
  uint32_t sector = start;
  while (true) {
    if (visited.size() >= step_limit) return Error{"CFB sector chain exceeds traversal limit"};
    // The visited set also counts the steps tested against the limit above.
    if (!visited.insert(sector).second) return Error{"cyclic CFB sector chain"};
    // A missing FAT entry is reported before the sector's bounds are checked.
    if (sector >= fat.size()) {
      return Error{"CFB sector " + std::to_string(sector) + " has no FAT entry"};
    }
    const uint32_t next = fat[sector];
    auto bytes = cfb_sector_bytes(data, sector_size, sector);
    if (!bytes) return Error{bytes.error()};
    if (out.size() + uint64_t{sector_size} > byte_limit_with_sector) {
      return Error{"CFB stream exceeds size limit"};
    }
    out.insert(out.end(), bytes.value().begin(), bytes.value().end());
    // An exact read stops once it holds enough bytes, without following the next link, so links
    // after the last needed sector are never read.
    if (exact && out.size() >= declared_size) break;
    if (next >= kCfbEndOfChain) break;
    sector = next;
  }
  if (exact) {
    if (out.size() < declared_size) return Error{"CFB chain shorter than declared stream size"};
    // Trims the tail of the last sector. Example: declared 700 with 512-byte sectors reads two
    // sectors, 1024 bytes, and keeps 700.
    out.resize(static_cast<size_t>(declared_size));
  }
  return out;
}

// The checks run in a fixed order so that each fault yields its own text: size limit and
// signature, then geometry, header fields, sector counts, FAT gathering, directory, tree walk,
// mini stream and mini FAT, with the path bound last.
Result<CompoundFile> open_compound_file(std::span<const uint8_t> bytes,
                                        const ContainerLimits& limits) {
  if (bytes.size() > limits.max_input_bytes) return Error{"CFB input exceeds configured limit"};
  if (bytes.size() < 512 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    return Error{"not a Compound File Binary file"};
  }
  const uint8_t* header = bytes.data();
  const uint16_t major = load_le16(header + 26);
  const uint16_t sector_shift = load_le16(header + 30);
  const uint16_t mini_shift = load_le16(header + 32);
  // Accepted geometries are version 3 with 512-byte sectors and version 4 with 4096-byte sectors,
  // each with 64-byte mini sectors.
  if (!((major == 3 && sector_shift == 9) || (major == 4 && sector_shift == 12)) ||
      mini_shift != 6) {
    return Error{"unsupported or inconsistent CFB sector geometry"};
  }
  CompoundFile file;
  file.data = bytes;
  file.sector_size = uint32_t{1} << sector_shift;
  file.max_sectors = limits.max_cfb_sectors;
  file.max_stream_bytes = limits.max_decompressed_bytes;
  const uint32_t ss = file.sector_size;
  // Version 4 needs the full 4096-byte header sector, beyond the 512 bytes checked above.
  if (bytes.size() < ss) return Error{"truncated CFB header sector"};

  auto field = [&](uint64_t offset) { return read_cfb_u32(bytes, offset); };
  auto fat_count = field(44);
  auto first_dir = field(48);
  auto cutoff = field(56);
  auto first_mini_fat = field(60);
  auto mini_fat_count = field(64);
  auto first_difat = field(68);
  auto difat_count = field(72);
  // Any header field that cannot be read stops the open with its own error.
  for (auto* r : {&fat_count, &first_dir, &cutoff, &first_mini_fat, &mini_fat_count,
                  &first_difat, &difat_count}) {
    if (!*r) return Error{r->error()};
  }
  if (cutoff.value() != 4096) return Error{"invalid CFB mini-stream cutoff"};
  // Counts the sectors after the header; a partial trailing sector is dropped by the division.
  // Example: 5120 bytes with 512-byte sectors gives 9.
  const uint64_t file_sectors = (bytes.size() - ss) / ss;
  if (file_sectors > limits.max_cfb_sectors) {
    return Error{"CFB sector count exceeds configured limit"};
  }

  // Only the declared number of FAT sector numbers is ever kept.
  const uint64_t declared_fat = fat_count.value();
  std::vector<uint32_t> fat_sectors;
  // Skips free markers and drops anything past the declared count, so the vector never holds more
  // than fat_count numbers, whatever the DIFAT lists.
  auto gather = [&](uint32_t value) {
    if (value != kCfbFreeSector && fat_sectors.size() < declared_fat) {
      fat_sectors.push_back(value);
    }
  };
  // The header holds up to 109 FAT sector numbers, four bytes each, from offset 76 through 511.
  for (uint64_t offset = 76; offset < 512; offset += 4) gather(load_le32(header + offset));
  if (difat_count.value() > limits.max_cfb_sectors) {
    return Error{"CFB DIFAT sector count exceeds configured limit"};
  }
  if (difat_count.value() != 0) {
    std::unordered_set<uint32_t> seen;
    uint32_t sector = first_difat.value();
    // The loop runs exactly difat_count times, a number already bounded by the limit. Each DIFAT
    // sector holds sector-size/4 - 1 FAT numbers, and its last four bytes give the next DIFAT
    // sector; an end-marker or repeated sector is refused.
    for (uint32_t i = 0; i < difat_count.value(); ++i) {
      if (sector >= kCfbEndOfChain || !seen.insert(sector).second) {
        return Error{"invalid or cyclic CFB DIFAT chain"};
      }
      auto data = cfb_sector_bytes(bytes, ss, sector);
      if (!data) return Error{data.error()};
      const uint8_t* p = data.value().data();
      const uint32_t per_sector = ss / 4;
      for (uint32_t k = 0; k + 1 < per_sector; ++k) gather(load_le32(p + 4 * k));
      sector = load_le32(p + 4 * (per_sector - 1));
    }
  }
  // A DIFAT that lists too few sectors is refused before anything is sized from the declared
  // count.
  if (fat_sectors.size() < declared_fat) {
    return Error{"CFB DIFAT contains fewer FAT sectors than declared"};
  }
  // A listed sector outside the file refuses the file as reading it would.
  // Only then is a sector listed twice refused: a few hundred bytes of DIFAT
  // naming one sector again and again would demand a huge FAT, while
  // distinct sectors inside the file keep it within the file's size.
  for (uint32_t sector : fat_sectors) {
    // A sector that passes this check ends inside the file, so its number is below file_sectors,
    // the size of listed.
    if (auto data = cfb_sector_bytes(bytes, ss, sector); !data) return Error{data.error()};
  }
  // One flag per file sector. Example: 5120 bytes with 512-byte sectors gives 9 flags, while any
  // sector that passed the bounds loop is at most 8.
  std::vector<bool> listed(static_cast<size_t>(file_sectors), false);
  for (uint32_t sector : fat_sectors) {
    if (listed[sector]) return Error{"invalid or cyclic CFB DIFAT chain"};
    listed[sector] = true;
  }
  // Each FAT sector adds sector-size/4 entries in listing order, so the FAT entry of sector s sits
  // at position s.
  file.fat.reserve(fat_sectors.size() * (ss / 4));
  for (uint32_t sector : fat_sectors) {
    auto data = cfb_sector_bytes(bytes, ss, sector);
    if (!data) return Error{data.error()};
    const uint8_t* p = data.value().data();
    for (uint32_t k = 0; k < ss / 4; ++k) file.fat.push_back(load_le32(p + 4 * k));
  }

  // The directory is read whole, as an inexact read, under the decompressed-byte limit and the
  // sector limit.
  auto directory = read_cfb_chain(bytes, file.fat, ss, first_dir.value(), false, 0,
                                  limits.max_decompressed_bytes, limits.max_cfb_sectors);
  if (!directory) return Error{directory.error()};
  const std::vector<uint8_t>& dir = directory.value();
  if (dir.size() % kDirectoryEntrySize != 0) {
    return Error{"CFB directory stream has a partial entry"};
  }
  if (dir.size() < kDirectoryEntrySize) return Error{"CFB root directory entry is missing"};
  // Slot k gets id k, which keeps entries[i].id == i; the walk indexes by id.
  const size_t slot_count = dir.size() / kDirectoryEntrySize;
  file.entries.reserve(slot_count);
  for (size_t k = 0; k < slot_count; ++k) {
    auto entry = decode_directory_entry(dir.data() + k * kDirectoryEntrySize,
                                        static_cast<uint32_t>(k));
    if (!entry) return Error{entry.error()};
    file.entries.push_back(entry.take());
  }
  // Slot 0 must decode and have type 5, because the walk starts from it.
  if (!file.entries[0].decoded || file.entries[0].object_type != 5) {
    return Error{"CFB root directory entry is missing"};
  }

  // Both visited vectors are sized to the slot count, and the path bound reuses the
  // decompressed-byte limit.
  DirectoryWalk walk{file.entries, std::vector<bool>(slot_count, false),
                     std::vector<bool>(slot_count, false), 0,
                     limits.max_decompressed_bytes};
  if (Status s = walk.walk_directory(0, std::string(), 0); !s) return Error{s.error()};
  // Storages and streams that the walk never reached get a path under "[unlinked]/" so that they
  // can still be found. These names also count toward the path bound; the root and undecoded slots
  // are skipped.
  for (CfbDirectoryEntry& entry : file.entries) {
    if (entry.decoded && entry.id != 0 && (entry.object_type == 1 || entry.object_type == 2) &&
        entry.path.empty()) {
      walk.name_entry(entry, "[unlinked]/" + entry.name);
    }
  }

  const CfbDirectoryEntry& root = file.entries[0];
  // The root's start sector and size describe the mini stream, which is read exactly through the
  // FAT.
  auto mini_stream = read_cfb_chain(bytes, file.fat, ss, root.start_sector, true,
                                    root.stream_size, limits.max_decompressed_bytes,
                                    limits.max_cfb_sectors);
  if (!mini_stream) return Error{mini_stream.error()};
  file.mini_stream = mini_stream.take();

  if (mini_fat_count.value() != 0) {
    // The mini FAT is read as exactly mini_fat_count whole sectors, with four bytes per
    // mini-sector link.
    auto mini_fat = read_cfb_chain(bytes, file.fat, ss, first_mini_fat.value(), true,
                                   uint64_t{mini_fat_count.value()} * ss,
                                   limits.max_decompressed_bytes, limits.max_cfb_sectors);
    if (!mini_fat) return Error{mini_fat.error()};
    const std::vector<uint8_t>& raw = mini_fat.value();
    file.mini_fat.reserve(raw.size() / 4);
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) file.mini_fat.push_back(load_le32(raw.data() + i));
  }
  // The path bound is reported only after every other fault, and it shares the nesting text.
  if (walk.paths_over_limit) return Error{"CFB directory nesting limit exceeded"};
  return file;
}

// Scans in directory order, so the first matching stream wins. Only decoded type-2 entries of
// equal length are compared; backslashes in the query are read as slashes, and both sides are
// lowered in ASCII. Unlinked entries match with their "[unlinked]/" prefix.
const CfbDirectoryEntry* find_cfb_entry(const std::vector<CfbDirectoryEntry>& entries,
                                        std::string_view path) {
  for (const CfbDirectoryEntry& entry : entries) {
    if (entry.object_type != 2 || !entry.decoded || entry.path.size() != path.size()) continue;
    bool equal = true;
    for (size_t i = 0; i < path.size() && equal; ++i) {
      const char wanted = path[i] == '\\' ? '/' : path[i];
      equal = ascii_lower(entry.path[i]) == ascii_lower(wanted);
    }
    if (equal) return &entry;
  }
  return nullptr;
}

Result<std::vector<uint8_t>> read_cfb_stream(const CompoundFile& file,
                                             const CfbDirectoryEntry& entry) {
  // Storages, the root and free slots are refused, and the declared size is checked against the
  // limit before any sector is read.
  if (entry.object_type != 2) return Error{"CFB entry is not a stream: " + entry.path};
  if (entry.stream_size > file.max_stream_bytes) {
    return Error{"CFB stream exceeds limit: " + entry.path};
  }
  std::vector<uint8_t> out;
  if (entry.stream_size == 0) return out;
  // Streams of cutoff size or more live in FAT sectors, and smaller ones in the mini stream.
  // Example: a 4096-byte stream goes through the FAT, while a 4095-byte one goes through mini
  // sectors.
  if (entry.stream_size >= file.mini_stream_cutoff) {
    return read_cfb_chain(file.data, file.fat, file.sector_size, entry.start_sector, true,
                          entry.stream_size, file.max_stream_bytes, file.max_sectors);
  }
  if (entry.start_sector >= kCfbEndOfChain) return Error{"mini stream starts at an end marker"};
  // Like an exact FAT read, the mini chain is followed only as far as the
  // stream needs.
  out.reserve(static_cast<size_t>(entry.stream_size));
  // The mini chain keeps its own visited set and step limit, as read_cfb_chain does.
  std::unordered_set<uint32_t> visited;
  uint32_t m = entry.start_sector;
  while (true) {
    if (visited.size() >= file.max_sectors) {
      return Error{"CFB mini-sector chain exceeds traversal limit"};
    }
    if (!visited.insert(m).second) return Error{"cyclic CFB mini-sector chain"};
    uint64_t offset = 0;
    // Mini sector m begins at m times the mini sector size inside the mini stream, with no header
    // offset.
    if (__builtin_mul_overflow(uint64_t{m}, uint64_t{file.mini_sector_size}, &offset)) {
      return Error{"mini-sector offset overflow"};
    }
    // A mini sector that runs past the loaded mini stream is refused, and so is any mini sector
    // when that stream is empty.
    if (offset + file.mini_sector_size > file.mini_stream.size()) {
      return Error{"mini-sector outside root mini stream"};
    }
    out.insert(out.end(), file.mini_stream.begin() + offset,
               file.mini_stream.begin() + offset + file.mini_sector_size);
    // Stops as soon as the stream is covered, before the MiniFAT lookup, so the last sector's link
    // is never read. Example: 100 bytes take mini sectors 0 and 1, 128 bytes, which are trimmed to
    // 100.
    if (out.size() >= entry.stream_size) break;
    if (m >= file.mini_fat.size()) return Error{"mini-sector has no MiniFAT entry"};
    m = file.mini_fat[m];
    // An end marker here means the stream is not yet covered.
    if (m >= kCfbEndOfChain) {
      return Error{"mini-sector chain shorter than declared stream size"};
    }
  }
  out.resize(static_cast<size_t>(entry.stream_size));
  return out;
}
