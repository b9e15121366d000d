#pragma once
// Reader of Compound File Binary files (versions 3 and 4) held whole in
// memory: header, DIFAT, FAT, directory tree, mini FAT and mini stream, and
// random access to streams by path. Every fault is an error text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"
#include "base/result.h"

// A sector number of this value or above ends a chain.
inline constexpr uint32_t kCfbEndOfChain = 0xFFFFFFFE;
inline constexpr uint32_t kCfbFreeSector = 0xFFFFFFFF;

struct CfbDirectoryEntry {
  uint32_t id = 0;    // slot position in the directory
  std::string name;   // UTF-8, U+0000 removed at both ends
  // Storage names from the root down joined with "/", without the root's own
  // name; "[unlinked]/{name}" for an entry that the tree reaches from nowhere.
  std::string path;
  uint8_t object_type = 0;  // 0 unallocated, 1 storage, 2 stream, 5 root
  uint32_t start_sector = 0;
  uint64_t stream_size = 0;
  uint32_t left_sibling = kCfbFreeSector;
  uint32_t right_sibling = kCfbFreeSector;
  uint32_t child = kCfbFreeSector;
  // False for an unallocated slot whose name length is out of range: such a
  // slot keeps its position but takes part in nothing.
  bool decoded = false;
};

struct CompoundFile {
  std::span<const uint8_t> data;  // borrowed input bytes
  uint32_t sector_size = 512;
  uint32_t mini_sector_size = 64;
  uint32_t mini_stream_cutoff = 4096;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> mini_fat;
  std::vector<uint8_t> mini_stream;
  std::vector<CfbDirectoryEntry> entries;  // directory order; entries[i].id == i
  uint64_t max_sectors = 0;
  uint64_t max_stream_bytes = 0;
};

// Opens the file; the result borrows `bytes`, which must outlive it.
Result<CompoundFile> open_compound_file(std::span<const uint8_t> bytes,
                                        const ContainerLimits& limits);

// The first stream entry whose path equals `path` ("\" read as "/", ASCII
// case-insensitive). Storages and the root are never found.
const CfbDirectoryEntry* find_cfb_entry(const std::vector<CfbDirectoryEntry>& entries,
                                        std::string_view path);

// The whole stream of a stream entry, exactly stream_size bytes.
Result<std::vector<uint8_t>> read_cfb_stream(const CompoundFile& file,
                                             const CfbDirectoryEntry& entry);

// The sectors of a FAT chain in chain order. An exact read yields exactly
// `declared_size` bytes and reads no sector beyond those it needs; an inexact
// read yields the whole chain.
Result<std::vector<uint8_t>> read_cfb_chain(std::span<const uint8_t> data,
                                            const std::vector<uint32_t>& fat,
                                            uint32_t sector_size, uint32_t start,
                                            bool exact, uint64_t declared_size,
                                            uint64_t byte_limit, uint64_t step_limit);

Result<uint32_t> read_cfb_u32(std::span<const uint8_t> bytes, uint64_t offset);

// The bytes of sector n, which begins at (n + 1) * sector_size.
Result<std::span<const uint8_t>> cfb_sector_bytes(std::span<const uint8_t> bytes,
                                                  uint32_t sector_size, uint32_t n);
