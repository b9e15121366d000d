#pragma once
// Reader of the ZIP container of an Office Open XML package: single-disk
// archives without ZIP64 or encryption, entries stored or DEFLATE-compressed.
// Every offset and length is tested against the input, the local header of an
// entry must agree with its central-directory record, and each entry's size
// and CRC-32 are verified after it is read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/options.h"
#include "base/result.h"

struct ZipEntry {
  std::string name;  // decoded by decode_zip_entry_name, as stored
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;  // 0 stored, 8 DEFLATE; others are refused on reading
  uint16_t flags = 0;   // bit 0 encrypted, bit 3 data descriptor, bit 11 UTF-8 name
};

struct ZipArchive {
  std::vector<ZipEntry> entries;  // central-directory order
  std::span<const uint8_t> data;  // the caller's buffer; must outlive the archive
  ContainerLimits limits;
};

Result<ZipArchive> open_zip_archive(std::span<const uint8_t> input, const ContainerLimits& limits);

// The first entry whose normalised name equals the normalised wanted name,
// A to Z folded, every other byte exact; nullptr when none.
const ZipEntry* find_zip_entry(const std::vector<ZipEntry>& entries, std::string_view wanted);

// The entry's uncompressed bytes, checked against its size and CRC-32.
Result<std::vector<uint8_t>> read_zip_entry(const ZipArchive& archive, const ZipEntry& entry);

// A total of decompressed bytes that several reads share, so that many reads
// of one part cannot multiply the per-entry limit.
struct ZipReadBudget {
  uint64_t remaining = 0;
  std::string_view exceeded_message;  // the error of a read that would pass it
};

// As above, the read charged to the budget by the entry's declared size
// after the entry's own limit is tested and before anything is inflated;
// a failing read stays charged.
Result<std::vector<uint8_t>> read_zip_entry(const ZipArchive& archive, const ZipEntry& entry,
                                            ZipReadBudget& budget);

// UTF-8 (ill-formed sequences replaced by U+FFFD) with the flag, else each byte
// as the code point of the same value (ISO 8859-1).
std::string decode_zip_entry_name(std::span<const uint8_t> bytes, bool utf8);

// Every "\" becomes "/", then every leading "/" is removed; nothing else.
std::string normalize_part_name(std::string_view name);

// Whether two names are equal after normalize_part_name, A to Z folded.
bool part_names_equal(std::string_view a, std::string_view b);
