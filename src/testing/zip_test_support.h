/*
 * Builds ZIP archives byte by byte for tests. TestZipEntry holds the central-directory view of an
 * entry, plus optional local-header values used in place of it. stored_test_entry and
 * deflated_test_entry take the CRC and size from the uncompressed data. write_test_zip then writes
 * the local headers with their data, the central directory and the end record through the
 * little-endian TestZipWriter. Because the local and central fields come from separate sources, a
 * test can make the two disagree.
 */
#pragma once
// Writes small ZIP archives for the unit tests, with every header field open
// to being set wrong on purpose.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/crc32.h"

struct TestZipEntry {
  std::string name;
  std::vector<uint8_t> payload;  // the entry data as stored in the archive
  // This is the ZIP compression method: 0 means stored, and 8 (set by deflated_test_entry) means
  // deflate.
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;  // of the uncompressed data
  uint32_t uncompressed_size = 0;
  // Local-header fields that differ from the central record.
  std::optional<std::string> local_name;
  // Each unset override falls back to the matching central field when the local header is written.
  std::optional<uint16_t> local_flags;
  std::optional<uint32_t> local_crc;
  std::optional<uint32_t> local_compressed_size;
  std::optional<uint32_t> local_uncompressed_size;
};

inline std::vector<uint8_t> test_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The payload is the data itself, so the compressed and uncompressed sizes written are equal.
inline TestZipEntry stored_test_entry(std::string name, std::vector<uint8_t> data) {
  TestZipEntry e;
  e.name = std::move(name);
  e.crc = crc32(data);
  e.uncompressed_size = static_cast<uint32_t>(data.size());
  e.payload = std::move(data);
  return e;
}

// The caller supplies the compressed stream; the CRC and uncompressed size come from `data`, and
// nothing checks that the stream inflates to it.
inline TestZipEntry deflated_test_entry(std::string name, std::vector<uint8_t> stream,
                                        const std::vector<uint8_t>& data) {
  TestZipEntry e;
  e.name = std::move(name);
  e.method = 8;
  e.crc = crc32(data);
  e.uncompressed_size = static_cast<uint32_t>(data.size());
  e.payload = std::move(stream);
  return e;
}

struct TestZipWriter {
  std::vector<uint8_t> out;

  // Low byte first, so 0x1234 is written as 0x34 then 0x12; bits above 16 are dropped.
  void u16(uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
};

// Local headers and data, then the central directory, then the end record.
inline std::vector<uint8_t> write_test_zip(const std::vector<TestZipEntry>& entries, std::string_view comment = "") {
  TestZipWriter w;
  std::vector<uint32_t> offsets;
  for (const TestZipEntry& e : entries) {
    // This offset is recorded before the local header is written, so it marks where the header
    // starts; the central record points back to it.
    offsets.push_back(static_cast<uint32_t>(w.out.size()));
    const std::string& local_name = e.local_name ? *e.local_name : e.name;
    w.u32(0x04034B50);
    // Version needed to extract is 20, and the modification time and date that follow are zero.
    w.u16(20);
    w.u16(e.local_flags.value_or(e.flags));
    w.u16(e.method);
    w.u16(0);
    w.u16(0);
    w.u32(e.local_crc.value_or(e.crc));
    w.u32(e.local_compressed_size.value_or(static_cast<uint32_t>(e.payload.size())));
    w.u32(e.local_uncompressed_size.value_or(e.uncompressed_size));
    // The name length is written as 16 bits, followed by an empty extra field.
    w.u16(static_cast<uint32_t>(local_name.size()));
    w.u16(0);
    w.text(local_name);
    w.out.insert(w.out.end(), e.payload.begin(), e.payload.end());
  }
  // The central directory starts right after the last entry's data; the end record stores this
  // offset.
  const uint32_t directory_offset = static_cast<uint32_t>(w.out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TestZipEntry& e = entries[i];
    w.u32(0x02014B50);
    w.u16(20);
    w.u16(20);
    w.u16(e.flags);
    w.u16(e.method);
    w.u16(0);
    w.u16(0);
    w.u32(e.crc);
    w.u32(static_cast<uint32_t>(e.payload.size()));
    w.u32(e.uncompressed_size);
    w.u16(static_cast<uint32_t>(e.name.size()));
    // The extra length, comment length, disk number, internal attributes and external attributes
    // are all zero.
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u32(0);
    w.u32(offsets[i]);
    w.text(e.name);
  }
  const uint32_t directory_size = static_cast<uint32_t>(w.out.size()) - directory_offset;
  w.u32(0x06054B50);
  w.u16(0);
  w.u16(0);
  // The number of entries is written twice, once for this disk and once for the whole archive,
  // since everything is on a single disk.
  w.u16(static_cast<uint32_t>(entries.size()));
  w.u16(static_cast<uint32_t>(entries.size()));
  w.u32(directory_size);
  w.u32(directory_offset);
  w.u16(static_cast<uint32_t>(comment.size()));
  w.text(comment);
  return w.out;
}

// Offset of the end-of-central-directory record written by write_test_zip.
inline size_t test_zip_end_record(const std::vector<uint8_t>& zip, size_t comment_length = 0) {
  // The end record is 22 fixed bytes followed by the comment. For example, a 100-byte archive with
  // a 5-byte comment has its record at offset 73.
  return zip.size() - 22 - comment_length;
}
