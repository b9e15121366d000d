/*
 * Extracts a VBA project from a compound file. It opens the container, finds a dir stream and
 * takes its storage prefix, reads the PROJECT and _VBA_PROJECT streams, and reads every other
 * stream under the prefix. All of this goes to parse_vba_dir_and_project. The parsed result is
 * moved into an ExtractedProject, with warnings added for the ANSI code page, locked projects,
 * hidden modules, null bytes in names and source errors. read_vba_project_identifiers walks the
 * _VBA_PROJECT stream only to reach its identifier table; if it fails, the identifiers are left
 * empty and extraction does not fail. extracted_module_units then turns modules into named text
 * units.
 */
#include "container/extract.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/byte_reader.h"
#include "base/identifier.h"
#include "container/cfb.h"
#include "container/source.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "__SRP_" (any case) and one or more hexadecimal digits, 7 to 31 bytes.
bool is_srp_stream_name(std::string_view name) {
  // The 7-byte minimum leaves at least one digit after the 6-byte prefix. For example, "__srp_1f"
  // passes, while "__SRP_" (6 bytes) and "__SRP_g" fail.
  if (name.size() < 7 || name.size() > 31 || !ascii_iequals(name.substr(0, 6), "__SRP_")) return false;
  for (char c : name.substr(6)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

// A directory name as the encryption test sees it: leading U+0006 removed,
// U+0000 at both ends, then white space at both ends.
std::string_view encryption_test_name(std::string_view name) {
  while (!name.empty() && name.front() == '\x06') name.remove_prefix(1);
  while (!name.empty() && name.front() == '\0') name.remove_prefix(1);
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  // Leading U+0006 is stripped before the nulls, so in "\0\x06Name" the first loop removes nothing
  // and the U+0006 is still there when whitespace trimming runs.
  return trim_unicode_whitespace(name);
}

// A missing entry and a failed read both give nullopt, so callers cannot tell absence from a read
// error.
std::optional<Bytes> read_optional(const CompoundFile& file, const CfbDirectoryEntry* entry) {
  if (!entry) return std::nullopt;
  auto bytes = read_cfb_stream(file, *entry);
  if (!bytes) return std::nullopt;
  return bytes.take();
}

// A stream at `path`, else the first stream at `fallback`; read errors dropped.
std::optional<Bytes> read_with_fallback(const CompoundFile& file, const std::string& path,
                                        std::string_view fallback) {
  if (auto bytes = read_optional(file, find_cfb_entry(file.entries, path))) return bytes;
  // The fallback is read only when the first path is absent or unreadable. With prefix "VBA/",
  // both paths name the same entry, which is then tried twice.
  return read_optional(file, find_cfb_entry(file.entries, fallback));
}

// Characters outside printable ASCII as \u{hex}; tab, CR and LF as \t, \r
// and \n; backslash and both quotes preceded by a backslash.
std::string escape_module_name(std::string_view name) {
  std::string out;
  size_t i = 0;
  // Decodes UTF-8 leniently. The lead byte picks the length only when enough bytes follow, and
  // continuation bytes are not checked; only their low six bits are used.
  while (i < name.size()) {
    const auto b0 = static_cast<uint8_t>(name[i]);
    uint32_t cp = b0;
    size_t length = 1;
    if (b0 >= 0xF0 && i + 3 < name.size()) {
      cp = (b0 & 0x07u) << 18 | (name[i + 1] & 0x3Fu) << 12 | (name[i + 2] & 0x3Fu) << 6 | (name[i + 3] & 0x3Fu);
      length = 4;
    } else if (b0 >= 0xE0 && i + 2 < name.size()) {
      cp = (b0 & 0x0Fu) << 12 | (name[i + 1] & 0x3Fu) << 6 | (name[i + 2] & 0x3Fu);
      length = 3;
    } else if (b0 >= 0xC0 && i + 1 < name.size()) {
      cp = (b0 & 0x1Fu) << 6 | (name[i + 1] & 0x3Fu);
      length = 2;
    }
    i += length;
    switch (cp) {
      // Each escape continues the loop, so these characters skip the printable test below.
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (cp >= 0x20 && cp <= 0x7E) {
      out.push_back(static_cast<char>(cp));
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", cp);
      out += buffer;
    }
  }
  return out;
}

std::optional<uint64_t> read_u16_at(std::span<const uint8_t> bytes, uint64_t position) {
  // Returns uint64_t so callers can add the result straight to positions.
  if (position + 2 > bytes.size()) return std::nullopt;
  return load_le16(bytes.data() + position);
}

// The position after a counted block: a count (16 or 32 bits) and that many
// elements; with `ffff_empty` an all-ones count adds none.
std::optional<uint64_t> skip_vba_project_block(std::span<const uint8_t> bytes, uint64_t position,
                                               unsigned width, uint64_t element_size,
                                               bool ffff_empty) {
  if (position + width > bytes.size()) return std::nullopt;
  uint64_t count = 0;
  // The count is little-endian. Example: at position 10, width 2, bytes "03 00" and element size 2
  // give an end of 10 + 2 + 6 = 18.
  for (unsigned k = 0; k < width; ++k) count |= uint64_t{bytes[position + k]} << (8 * k);
  // With width 4, a count of 0xFFFF also counts as empty, as does 0xFFFFFFFF.
  const bool empty = ffff_empty && (count == 0xFFFF || (width == 4 && count == 0xFFFFFFFF));
  const uint64_t end = position + width + (empty ? 0 : element_size * count);
  // An end equal to the size is accepted, so a block may finish the stream exactly.
  if (end > bytes.size()) return std::nullopt;
  return end;
}

// An identifier's bytes as text: in the project's code page when it is known
// and the bytes are valid in it, else as UTF-8 with U+FFFD for invalid bytes.
std::string decode_identifier(std::span<const uint8_t> bytes, std::optional<uint16_t> code_page) {
  if (code_page) {
    SourceDecodeResult decoded = decode_source_text(bytes, true, *code_page);
    // If decode_source_text returns anything other than a string, the UTF-8 fallback is used.
    if (auto* text = std::get_if<std::string>(&decoded)) return std::move(*text);
  }
  return utf8_lossy(bytes);
}

}  // namespace

// Walks the stream in order with one cursor, pos. Header, reference, module and pre-table errors
// fail the call, but a truncated identifier table only cuts the list short.
Result<std::vector<std::string>> read_vba_project_identifiers(std::span<const uint8_t> d,
                                                              std::optional<uint16_t> code_page) {
  const uint64_t length = d.size();
  auto u16 = [&](uint64_t position) { return read_u16_at(d, position); };
  if (length <= 29) return Error{"VBA project stream too small for header"};
  // Length is at least 30 here, so the words at offsets 0 and 2 exist.
  const uint64_t magic = *u16(0);
  if (magic != 0x61CC) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "invalid _VBA_PROJECT magic: 0x%04X", static_cast<unsigned>(magic));
    return Error{buffer};
  }
  const uint64_t v = *u16(2);
  // The version picks the layout flags. Example: 0x5A sets only wide_modules; 0x61 sets
  // wide_references, wide_modules and narrow_modules together; 0x4E sets both wide flags but not
  // narrow_modules.
  const bool excluded = v == 0x60 || v == 0x62 || v == 0x63;
  const bool wide_references = v == 0x4E || (v >= 0x5B && !excluded);
  const bool wide_modules = v == 0x4E || (v >= 0x59 && !excluded);
  const bool narrow_modules = (v < 0x5A && v != 0x4E) || (v >= 0x60 && v <= 0x6A);
  if (length <= 31) return Error{"cannot read numRefs"};
  // Safe because length is at least 32 after the check above.
  const uint64_t reference_count = *u16(30);
  if (reference_count > 1024) return Error{"too many references in _VBA_PROJECT stream"};

  // Reference entries start at offset 34; the two bytes after the count are not read.
  uint64_t pos = 34;
  for (uint64_t r = 0; r < reference_count; ++r) {
    const auto n = u16(pos);
    if (!n) return Error{"truncated reference entries"};
    if (*n == 0) {
      // An entry with a zero length word takes up a fixed 8 bytes.
      pos += 8;
      continue;
    }
    const uint64_t body_end = pos + 2 + *n;
    const uint64_t kind_at = pos + (wide_references ? 6 : 4);
    // The kind byte sits 6 or 4 bytes into the entry. If the body is too short to hold it, or the
    // byte lies past the stream, the entry is skipped by its length alone.
    if (*n < (wide_references ? 5u : 3u) || kind_at >= length) {
      pos = body_end;
    } else if (d[kind_at] == 'C' || d[kind_at] == 'D') {
      // Kinds 'C' and 'D' carry a 16-bit-counted byte block right after the body.
      const auto end = skip_vba_project_block(d, body_end, 2, 1, false);
      if (!end) return Error{"failed skipping ref struct"};
      pos = *end;
    } else {
      pos = body_end;
    }
    // If fewer than 12 bytes remain, the cursor moves 10 and reference parsing stops; the block
    // skips below then fail if pos is past the end.
    if (pos + 12 > length) {
      pos += 10;
      break;
    }
    // The read is in bounds because pos + 12 <= length.
    if (*u16(pos + 10) == 0) {
      pos += 12;
      continue;
    }
    const auto q = skip_vba_project_block(d, pos + 12, 2, 1, false);
    if (!q) return Error{"failed skipping ref word"};
    const auto value = u16(*q);
    // Example: at q = 100 with word 5, pos becomes 100 + 4 + 5 + 30 = 139. If the word is zero or
    // unreadable, pos becomes 132.
    pos = (!value || *value == 0) ? *q + 32 : *q + 4 + *value + 30;
  }

  // Each call advances the shared pos, so the order of the skips below must follow the stream's
  // layout.
  auto skip = [&](unsigned width, uint64_t element_size, bool ffff_empty, const char* error) -> Status {
    const auto end = skip_vba_project_block(d, pos, width, element_size, ffff_empty);
    if (!end) return Error{error};
    pos = *end;
    return ok_status();
  };
  if (Status s = skip(2, 2, false, "failed skipping class table"); !s) return Error{s.error()};
  if (Status s = skip(2, 4, false, "failed skipping compile pairs"); !s) return Error{s.error()};
  // Two bytes are passed over unread.
  pos += 2;
  for (const char* error : {"failed skipping typeinfo", "failed skipping desc", "failed skipping help"}) {
    if (Status s = skip(2, 1, true, error); !s) return Error{s.error()};
  }
  // Guarantees that the module count at pos + 0x64 can be read.
  if (pos + 0x66 > length) return Error{"truncated before module descriptors"};
  const uint64_t module_count = *u16(pos + 0x64);
  // Both caps limit how much work a hostile count can cause. The module cap is 4096 and the
  // reference cap is 1024.
  if (module_count > 4096) return Error{"too many module descriptors in _VBA_PROJECT stream"};
  pos += 0x66;
  for (uint64_t m = 0; m < module_count; ++m) {
    const auto w = u16(pos);
    if (!w) return Error{"cannot read module wLength"};
    pos += 2;
    // For versions where both flags hold, the descriptor loses its wLength bytes and then a second
    // counted field.
    if (wide_modules) pos += *w;
    if (narrow_modules && *w != 0) {
      const auto w2 = u16(pos);
      // If the second length word cannot be read, only 2 bytes are skipped, and the next skip
      // reports the failure.
      pos += w2 ? 2 + *w2 : 2;
    }
    if (Status s = skip(2, 1, false, "failed skipping stream time"); !s) return Error{s.error()};
    if (Status s = skip(2, 1, true, "failed skipping module doc"); !s) return Error{s.error()};
    pos += 2;
    // The module help block appears only for versions above 0x6A.
    if (v > 0x6A) {
      if (Status s = skip(2, 1, true, "failed skipping module help"); !s) return Error{s.error()};
    }
    if (Status s = skip(2, 1, true, "failed skipping module extra"); !s) return Error{s.error()};
    pos += v == 0x51 ? 2 : 6;
    // This block's elements are 8 bytes each.
    if (Status s = skip(2, 8, false, "failed skipping module tail"); !s) return Error{s.error()};
    pos += 11;
  }
  pos += 6;
  // The block before the identifiers has a 32-bit count.
  if (Status s = skip(4, 1, false, "failed skipping table before IDs"); !s) return Error{s.error()};
  const uint64_t q = pos;
  // The three count words at q + 6, q + 8 and q + 10 must be in bounds.
  if (q + 12 > length) return Error{"truncated before identifier table counts"};
  const int64_t w0 = static_cast<int64_t>(*u16(q + 6));
  const int64_t id_count = static_cast<int64_t>(*u16(q + 8));
  const int64_t w1 = static_cast<int64_t>(*u16(q + 10));
  // Example: w0 = 50, id_count = 60, w1 = 10 give count 40 and junk 20, and junk + count equals
  // id_count. Signed arithmetic lets negative results be rejected.
  const int64_t junk = id_count + w1 - w0;
  const int64_t count = w0 - w1;
  if (junk < 0 || count < 0) return Error{"inconsistent identifier table counts"};
  // Entries start 16 bytes after q.
  pos = q + 16;
  // Every entry stores its name length before its type byte (in real
  // projects "05 04 Excel", "09 80 ... _Evaluate"); reading them the other
  // way round yields no identifier of any project.
  for (int64_t j = 0; j < junk; ++j) {
    if (pos + 6 > length) return Error{"truncated in junk IDs"};
    const uint8_t len = d[pos + 4];
    const uint8_t type = d[pos + 5];
    // Example: length 5 with type 0x04 advances 11 bytes; with type 0x84 it advances 17.
    pos += (type & 0x80 ? 12 : 6) + uint64_t{len};
  }
  std::vector<std::string> identifiers;
  // The count comes from the file and can reach 65535, so the reservation is capped at 4096.
  identifiers.reserve(static_cast<size_t>(std::min<int64_t>(count, 4096)));
  for (int64_t i = 0; i < count; ++i) {
    // A truncated table ends the loop and returns the identifiers gathered so far; it is not an
    // error.
    if (pos + 2 > length) break;
    // Two leading zero bytes mark the 6-byte header form. Other entries have a 2-byte header and
    // four trailing bytes.
    const bool keyword = d[pos] == 0 && d[pos + 1] == 0;
    uint8_t type = 0, len = 0;
    if (keyword) {
      if (length - pos < 6) break;
      len = d[pos + 4];
      type = d[pos + 5];
      pos += 6;
    } else {
      len = d[pos];
      type = d[pos + 1];
      pos += 2;
    }
    if (type & 0x80) pos += 6;
    // A zero length, or a name running past the end, pushes an empty string so each entry keeps
    // its position in the list. pos is then not moved by len.
    if (len != 0 && pos + len <= length) {
      identifiers.push_back(decode_identifier(d.subspan(pos, len), code_page));
      pos += len;
    } else {
      identifiers.emplace_back();
    }
    if (!keyword) pos += 4;
  }
  return identifiers;
}

bool is_fixed_extraction_note(std::string_view note) {
  // Matches only the two fixed strings extract_vba_project_from_cfb adds for the ANSI code page
  // and locked projects. Its other warnings embed module names.
  return note == kAnsiCodePageNote || note == kLockedProjectNote;
}

std::vector<ExtractedModuleUnit> extracted_module_units(const std::vector<ExtractedModule>& modules) {
  std::vector<ExtractedModuleUnit> units;
  for (const ExtractedModule& module : modules) {
    // Decoded source is preferred over the substitute text. Modules with neither are left out, so
    // units may be fewer than modules.
    const std::optional<std::string>& text = module.source ? module.source : module.substitute_source;
    if (!text) continue;
    std::string name = module.name;
    // Kinds other than these two keep the bare module name.
    if (module.kind == "procedural") name += ".bas";
    if (module.kind == "document_or_class") name += ".cls";
    units.push_back(ExtractedModuleUnit{std::move(name), *text});
  }
  return units;
}

Result<ExtractedProject> extract_vba_project_from_cfb(std::span<const uint8_t> bytes,
                                                      const ContainerLimits& limits) {
  auto opened = open_compound_file(bytes, limits);
  if (!opened) return Error{opened.error()};
  const CompoundFile& file = opened.value();

  // The dir stream and the storage prefix.
  std::optional<Bytes> dir;
  std::string prefix;
  // The exact path "VBA/dir" is tried first. If it fails to read, the whole call fails, unlike the
  // fallback candidates below.
  if (const CfbDirectoryEntry* entry = find_cfb_entry(file.entries, "VBA/dir")) {
    auto read = read_cfb_stream(file, *entry);
    if (!read) return Error{read.error()};
    dir = read.take();
    prefix = "VBA/";
  } else {
    // Candidates that fail to read are passed over, but what they cost is
    // charged: many entries named "dir" on one long broken chain would
    // otherwise walk it once each. Once the stream limit is spent on failed
    // reads, no further candidate is tried.
    uint64_t failed_bytes = 0;
    for (const CfbDirectoryEntry& candidate : file.entries) {
      if (!candidate.decoded || candidate.object_type != 2) continue;
      const std::string lower = ascii_lowercase(candidate.path);
      // Candidates are matched case-insensitively in directory order, and the first one that reads
      // wins.
      if (lower != "vba/dir" && !lower.ends_with("/vba/dir") && !ascii_iequals(candidate.name, "dir")) {
        continue;
      }
      // A read refused for its declared size walks nothing; any other failed
      // read walked at most its declared size and no more than the file holds.
      const uint64_t cost =
          candidate.stream_size > file.max_stream_bytes
              ? 0
              : std::min<uint64_t>(candidate.stream_size, file.data.size());
      // The check runs before each read, so the candidate that would push the total over the limit
      // is never read.
      if (failed_bytes + cost > limits.max_decompressed_bytes) break;
      auto read = read_cfb_stream(file, candidate);
      if (!read) {
        failed_bytes += cost;
        continue;
      }
      dir = read.take();
      // Drops the trailing "dir": "Macros/VBA/dir" gives "Macros/VBA/", and a path shorter than 3
      // characters gives an empty prefix.
      prefix = candidate.path.substr(0, candidate.path.size() >= 3 ? candidate.path.size() - 3 : 0);
      break;
    }
  }
  // The encryption test runs only when no dir stream was found, so an encrypted container reports
  // its own error rather than the generic one.
  if (!dir) {
    for (const CfbDirectoryEntry& entry : file.entries) {
      if (!entry.decoded) continue;
      const std::string_view name = encryption_test_name(entry.name);
      if (ascii_iequals(name, "EncryptedPackage") || ascii_iequals(name, "EncryptionInfo")) {
        return Error{kEncryptedContainerError};
      }
    }
    return Error{"VBA storage has no dir stream"};
  }

  std::string parent;
  // Example: prefix "Macros/VBA/" gives parent "Macros/", so PROJECT is sought at "Macros/PROJECT"
  // before the root. A prefix ending in any other case, such as "Vba/", leaves parent empty.
  if (prefix.ends_with("VBA/") || prefix.ends_with("vba/")) parent = prefix.substr(0, prefix.size() - 4);
  const std::optional<Bytes> project_stream = read_with_fallback(file, parent + "PROJECT", "PROJECT");
  const std::optional<Bytes> vba_project =
      read_with_fallback(file, prefix + "_VBA_PROJECT", "VBA/_VBA_PROJECT");

  // The streams of the VBA storage: SRP caches and candidate module streams.
  const std::string lower_prefix = ascii_lowercase(prefix);
  std::vector<ModuleStream> module_streams;
  std::vector<SrpCacheEntry> srp_caches;
  uint64_t total = 0;
  for (const CfbDirectoryEntry& entry : file.entries) {
    if (!entry.decoded || entry.object_type != 2) continue;
    const std::string lower = ascii_lowercase(entry.path);
    // An empty prefix matches every stream.
    if (lower.compare(0, lower_prefix.size(), lower_prefix) != 0) continue;
    // dir and _VBA_PROJECT streams are skipped at any depth, not only directly under the prefix.
    if (lower == lower_prefix + "dir" || lower == lower_prefix + "_vba_project" || lower.ends_with("/dir") ||
        lower.ends_with("/_vba_project")) {
      continue;
    }
    auto read = read_cfb_stream(file, entry);
    // Unlike dir candidates, any unreadable stream under the prefix fails extraction.
    if (!read) return Error{read.error()};
    Bytes data = read.take();
    // The overflow test comes before the limit test, so a wrapped total cannot slip under the
    // limit.
    if (__builtin_add_overflow(total, uint64_t{data.size()}, &total)) {
      return Error{"VBA streams size overflow"};
    }
    if (total > limits.max_decompressed_bytes) return Error{"total VBA streams exceed configured limit"};
    if (is_srp_stream_name(entry.name)) {
      // SRP streams count toward the total, but only their name, size and fingerprint are kept.
      srp_caches.push_back(SrpCacheEntry{entry.name, data.size(), fnv1a64(data)});
      continue;
    }
    const size_t slash = entry.path.rfind('/');
    // Module streams are keyed by the last path component only.
    module_streams.push_back(
        ModuleStream{slash == std::string::npos ? entry.path : entry.path.substr(slash + 1), std::move(data)});
  }

  std::optional<std::span<const uint8_t>> project_span, vba_span;
  if (project_stream) project_span = std::span<const uint8_t>(*project_stream);
  if (vba_project) vba_span = std::span<const uint8_t>(*vba_project);
  // The spans borrow project_stream and vba_project, which live until the function returns.
  auto parsed_result = parse_vba_dir_and_project(*dir, project_span, vba_span, module_streams,
                                                 limits.max_decompressed_bytes, limits.max_modules);
  if (!parsed_result) return Error{parsed_result.error()};
  ParsedVbaProject parsed = parsed_result.take();
  // Nothing below reads the stream copies, so they are dropped once parsing is done.
  module_streams.clear();

  ExtractedProject project;
  project.project_cache = ProjectCacheInfo{parsed.project_cache_length, parsed.project_cache_fingerprint};
  std::string version = "unavailable";
  if (parsed.project_version_tag) {
    char buffer[8];
    // "0xFFFF" plus its terminator is 7 bytes, which fits the buffer.
    std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(*parsed.project_version_tag));
    version = buffer;
  }
  project.project_properties.emplace_back("VBA project version field", version);
  project.cmg = std::move(parsed.cmg);
  project.dpb = std::move(parsed.dpb);
  project.gc = std::move(parsed.gc);
  // Called after cmg, dpb and gc are moved, so it reads the project's copies.
  project.locked_or_unviewable = project_appears_locked(project.cmg, project.dpb, project.gc);
  project.hidden_module_names = std::move(parsed.hidden_module_names);
  project.references = std::move(parsed.references);
  project.reference_names = std::move(parsed.reference_names);
  project.project_name = std::move(parsed.project_name);
  project.system_kind = parsed.system_kind;
  project.code_page = parsed.code_page;
  project.project_constants = std::move(parsed.project_constants);
  project.project_version_tag = parsed.project_version_tag;
  project.srp_caches = std::move(srp_caches);

  // Warning order is: ANSI note, lock note, hidden modules, then per-module notes in module order.
  if (project.code_page == kAnsiCodePage) project.warnings.emplace_back(kAnsiCodePageNote);
  if (project.locked_or_unviewable) project.warnings.emplace_back(kLockedProjectNote);
  for (const std::string& name : project.hidden_module_names) {
    project.warnings.push_back("Module '" + name +
                               "' is present in dir stream but omitted from PROJECT stream manifest "
                               "(hidden in VBA IDE)");
  }
  project.modules.reserve(parsed.modules.size());
  for (ParsedModule& module : parsed.modules) {
    // Only the warning is escaped; the stored module name keeps its raw bytes.
    if (module.name.find('\0') != std::string::npos) {
      project.warnings.push_back("Security warning: Module name contains null byte (evasion attempt): '" +
                                 escape_module_name(module.name) + "'");
    }
    if (module.source_error) {
      std::string note = module.name + ": " + *module.source_error;
      if (module.substitute_source) {
        note += "; its text is analysed with every byte outside ASCII read as U+FFFD";
      }
      project.warnings.push_back(std::move(note));
    }
    ExtractedModule extracted;
    extracted.name = std::move(module.name);
    extracted.stream_name = std::move(module.stream_name);
    extracted.decompressed_source = std::move(module.decompressed_source);
    extracted.performance_cache = std::move(module.performance_cache);
    extracted.cache_length = module.cache_length;
    extracted.cache_fingerprint_fnv1a64 = module.cache_fingerprint_fnv1a64;
    extracted.source = std::move(module.source);
    extracted.kind = std::move(module.kind);
    extracted.source_error = std::move(module.source_error);
    extracted.substitute_source = std::move(module.substitute_source);
    extracted.text_offset = module.text_offset;
    project.modules.push_back(std::move(extracted));
  }
  if (vba_project) {
    // Uses the code page from the dir stream. A failure is dropped and leaves identifiers at their
    // default.
    if (auto identifiers = read_vba_project_identifiers(*vba_project, project.code_page)) {
      project.identifiers = identifiers.take();
    }
  }
  return project;
}
