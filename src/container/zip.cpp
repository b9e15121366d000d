/*
 * Reads a ZIP archive from an in-memory byte span. open_zip_archive finds the
 * end-of-central-directory record near the end of the input, rejects multi-disk and ZIP64 forms,
 * and turns the central directory into a list of entries with decoded names. read_zip_entry then
 * checks an entry's local header against its central record, copies or inflates the data, and
 * verifies the length and CRC-32. Part names are compared with leading separators ignored, "\"
 * treated as "/" and ASCII case folded. An optional ZipReadBudget is charged with each entry's
 * declared uncompressed size before any data is read.
 */
#include "container/zip.h"

#include <algorithm>

#include "base/byte_reader.h"
#include "base/crc32.h"
#include "base/identifier.h"
#include "base/utf8.h"
#include "container/deflate.h"
#include "container/source.h"

namespace {

// Record sizes are in bytes. 22 is the end record without its comment, and the comment length, at
// most 65535, bounds how far back from the end the search for that record goes.
constexpr uint32_t kEndOfCentralDirectorySignature = 0x06054B50;
constexpr uint32_t kCentralRecordSignature = 0x02014B50;
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr size_t kEndOfCentralDirectorySize = 22;
constexpr size_t kMaxCommentLength = 65535;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kLocalHeaderSize = 30;

// Whether `length` bytes at `offset` lie inside an input of `size` bytes.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }


// The name without its leading "/" and "\" characters (both become "/" and
// leading "/" are removed by the normalisation).
std::string_view strip_leading_separators(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == '/' || name[i] == '\\')) ++i;
  return name.substr(i);
}

}  // namespace

// For example, "\\word\\doc.xml" becomes "word/doc.xml"; letter case is kept.
std::string normalize_part_name(std::string_view name) {
  std::string out(strip_leading_separators(name));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Compares without allocating by mapping each byte on the fly. Because the mapping keeps lengths,
// comparing sizes after stripping is enough, and "/Word\\Doc.XML" equals "word/doc.xml". Only
// ASCII letters are case-folded; other bytes must match exactly.
bool part_names_equal(std::string_view a, std::string_view b) {
  a = strip_leading_separators(a);
  b = strip_leading_separators(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : ascii_lower(a[i]);
    char y = b[i] == '\\' ? '/' : ascii_lower(b[i]);
    if (x != y) return false;
  }
  return true;
}

std::string decode_zip_entry_name(std::span<const uint8_t> bytes, bool utf8) {
  // Ill-formed UTF-8 gives one U+FFFD per maximal ill-formed subsequence.
  if (utf8) return utf8_lossy(bytes);
  std::string out;
  out.reserve(bytes.size());
  // Without the UTF-8 flag, each byte is passed to append_utf8 as a code point equal to its value.
  for (uint8_t b : bytes) append_utf8(out, b);
  return out;
}

Result<ZipArchive> open_zip_archive(std::span<const uint8_t> input, const ContainerLimits& limits) {
  const uint64_t size = input.size();
  if (size > limits.max_input_bytes) return Error{"ZIP input exceeds configured limit"};
  if (size < kEndOfCentralDirectorySize) return Error{"truncated ZIP file"};
  const uint8_t* data = input.data();

  // The record nearest the end whose comment fits inside the input.
  const uint64_t highest = size - kEndOfCentralDirectorySize;
  const uint64_t lowest =
      size > kMaxCommentLength + kEndOfCentralDirectorySize ? size - kMaxCommentLength - kEndOfCentralDirectorySize
                                                            : 0;
  const uint8_t* eocd = nullptr;
  // Counts down from highest to lowest, both included. Testing with offset-- > lowest avoids
  // wrapping below zero when lowest is 0.
  for (uint64_t offset = highest + 1; offset-- > lowest;) {
    const uint8_t* p = data + offset;
    if (load_le32(p) != kEndOfCentralDirectorySignature) continue;
    // A signature is accepted only if the comment length stored at byte 20 keeps the record inside
    // the input, so a matching byte pattern whose comment would run past the end is skipped.
    if (offset + kEndOfCentralDirectorySize + load_le16(p + 20) <= size) {
      eocd = p;
      break;
    }
  }
  if (!eocd) return Error{"ZIP end-of-central-directory record not found"};

  const uint16_t disk = load_le16(eocd + 4);
  const uint16_t directory_disk = load_le16(eocd + 6);
  const uint16_t records_here = load_le16(eocd + 8);
  const uint16_t records_total = load_le16(eocd + 10);
  const uint32_t directory_size = load_le32(eocd + 12);
  const uint32_t directory_offset = load_le32(eocd + 16);
  if (disk != 0 || directory_disk != 0 || records_here != records_total) {
    return Error{"multi-disk ZIP archives are not supported"};
  }
  // The all-ones values in these fields are the ZIP64 markers and are refused.
  if (records_here == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    return Error{"ZIP64 archives are not supported"};
  }
  if (records_total > limits.max_entry_count) return Error{"ZIP entry count exceeds configured limit"};
  // The sum of two 32-bit fields cannot overflow in 64 bits.
  const uint64_t directory_end = uint64_t(directory_offset) + directory_size;
  if (directory_end > size) return Error{"central directory is outside the file"};

  ZipArchive archive;
  archive.data = input;
  archive.limits = limits;
  archive.entries.reserve(records_total);
  uint64_t offset = directory_offset;
  for (uint32_t i = 0; i < records_total; ++i) {
    // The signature is checked before the full 46-byte record so that a wrong or missing signature
    // gets its own error, which includes the offset.
    if (!fits(offset, 4, size) || load_le32(data + offset) != kCentralRecordSignature) {
      return Error{"invalid central directory record at " + std::to_string(offset)};
    }
    if (!fits(offset, kCentralRecordSize, size)) return Error{"truncated central entry"};
    const uint8_t* p = data + offset;
    const uint16_t name_length = load_le16(p + 28);
    const uint16_t extra_length = load_le16(p + 30);
    const uint16_t comment_length = load_le16(p + 32);
    // At most 46 + 3 * 65535 past the offset, computed in 64 bits. Records must lie inside the
    // directory's stated extent, and each one must start right where the previous one ends.
    const uint64_t record_end = offset + kCentralRecordSize + name_length + extra_length + comment_length;
    if (record_end > directory_end) return Error{"central entry exceeds central directory"};
    ZipEntry entry;
    entry.flags = load_le16(p + 8);
    entry.method = load_le16(p + 10);
    entry.crc32 = load_le32(p + 16);
    entry.compressed_size = load_le32(p + 20);
    entry.uncompressed_size = load_le32(p + 24);
    entry.local_header_offset = load_le32(p + 42);
    // Flag bit 0x0800 selects UTF-8 decoding of the name.
    entry.name = decode_zip_entry_name(std::span(p + kCentralRecordSize, name_length), entry.flags & 0x0800);
    archive.entries.push_back(std::move(entry));
    offset = record_end;
  }
  return archive;
}

// Linear search in directory order; when several names compare equal, the first one is returned.
const ZipEntry* find_zip_entry(const std::vector<ZipEntry>& entries, std::string_view wanted) {
  for (const ZipEntry& entry : entries) {
    if (part_names_equal(entry.name, wanted)) return &entry;
  }
  return nullptr;
}

namespace {

// Checks run in a fixed order: encryption, the decompression limit, the budget charge, the local
// header, and finally the data. The budget is charged before the local header and the data are
// checked, and the charge is not returned if a later check fails.
Result<std::vector<uint8_t>> read_entry(const ZipArchive& archive, const ZipEntry& entry, ZipReadBudget* budget) {
  const std::string& name = entry.name;
  const uint64_t size = archive.data.size();
  const uint8_t* data = archive.data.data();
  if (entry.flags & 0x0001) return Error{"encrypted ZIP entry is unsupported: " + name};
  if (entry.uncompressed_size > archive.limits.max_decompressed_bytes) {
    return Error{"ZIP entry exceeds decompression limit: " + name};
  }
  if (budget != nullptr) {
    if (entry.uncompressed_size > budget->remaining) return Error{std::string(budget->exceeded_message)};
    budget->remaining -= entry.uncompressed_size;
  }
  const uint64_t offset = entry.local_header_offset;
  if (!fits(offset, 4, size) || load_le32(data + offset) != kLocalHeaderSignature) {
    return Error{"invalid local header for " + name};
  }
  if (!fits(offset, 10, size)) return Error{"truncated local header"};
  const uint8_t* p = data + offset;
  const uint16_t local_flags = load_le16(p + 6);
  const uint16_t local_method = load_le16(p + 8);
  // The local flags must equal the central flags exactly, not only in the encryption bit.
  if (local_flags != entry.flags || (local_flags & 0x0001) || local_method != entry.method) {
    return Error{"local and central headers disagree for " + name};
  }
  // When flag bit 0x0008 is set, the local CRC and size fields are not compared, and only the
  // central values are checked against the result.
  if (!(entry.flags & 0x0008)) {
    if (!fits(offset, 26, size)) return Error{"truncated local header"};
    if (load_le32(p + 14) != entry.crc32 || load_le32(p + 18) != entry.compressed_size ||
        load_le32(p + 22) != entry.uncompressed_size) {
      return Error{"local and central sizes or CRC disagree for " + name};
    }
  }
  if (!fits(offset, kLocalHeaderSize, size)) return Error{"truncated local header"};
  const uint16_t name_length = load_le16(p + 26);
  const uint16_t extra_length = load_le16(p + 28);
  // The local name, decoded with the central flags, must equal the central name byte for byte;
  // part_names_equal is not used here.
  if (!fits(offset + kLocalHeaderSize, name_length, size) ||
      decode_zip_entry_name(std::span(p + kLocalHeaderSize, name_length), entry.flags & 0x0800) != name) {
    return Error{"local and central filenames disagree for " + name};
  }
  // The data begins after the local header's own name and extra field, whose length can differ
  // from the central extra length.
  const uint64_t data_start = offset + kLocalHeaderSize + name_length + extra_length;
  if (!fits(data_start, entry.compressed_size, size)) return Error{"truncated compressed ZIP data for " + name};
  std::span<const uint8_t> stored(data + data_start, static_cast<size_t>(entry.compressed_size));

  std::vector<uint8_t> result;
  if (entry.method == 0) {
    result.assign(stored.begin(), stored.end());
  } else if (entry.method == 8) {
    // Inflation is capped at the archive's decompression limit; the exact declared size is checked
    // afterwards.
    auto inflated = inflate(stored, archive.limits.max_decompressed_bytes);
    if (!inflated) return Error{name + ": " + inflated.error()};
    result = inflated.take();
  } else {
    return Error{"unsupported ZIP compression method " + std::to_string(entry.method) + " for " + name};
  }
  // Both methods must give exactly the declared uncompressed size before the CRC-32 is computed
  // over the result.
  if (result.size() != entry.uncompressed_size) return Error{"uncompressed size mismatch for " + name};
  if (crc32(result) != entry.crc32) return Error{"CRC-32 mismatch for " + name};
  return result;
}

}  // namespace

// Reads with no budget; only the archive's limits apply.
Result<std::vector<uint8_t>> read_zip_entry(const ZipArchive& archive, const ZipEntry& entry) {
  return read_entry(archive, entry, nullptr);
}

Result<std::vector<uint8_t>> read_zip_entry(const ZipArchive& archive, const ZipEntry& entry,
                                            ZipReadBudget& budget) {
  // Same read as the unbudgeted form, but each entry's declared uncompressed size is subtracted
  // from budget.remaining before its data is read.
  return read_entry(archive, entry, &budget);
}
