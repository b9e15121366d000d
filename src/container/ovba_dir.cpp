// The dir stream of a VBA project: project information, references and
// module records, read strictly in one forward pass.

#include <cstdio>
#include <string>
#include <unordered_set>

#include "base/byte_reader.h"
#include "base/identifier.h"
#include "container/ovba.h"
#include "container/source.h"

namespace {

// Binds `name` to the value of a Result-returning expression, or returns its
// error from the enclosing function.
#define OVBA_TRY(name, expr)                          \
  auto name##_result = (expr);                        \
  if (!name##_result) return Error{name##_result.error()}; \
  auto name = name##_result.take()

// Formats a record id as four lower-case hex digits for error text, e.g. 0x2B becomes "002b"; the
// buffer holds those four digits and the terminator.
std::string hex4(uint16_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04x", value);
  return buffer;
}

using Span = std::span<const uint8_t>;

// A forward-only reader over the dir stream. Every read advances `pos`, and the parse stages below
// share one cursor, so each stage starts exactly where the previous one stopped.
struct DirCursor {
  Span data;
  uint64_t pos = 0;

  // Clamped to zero so that `remaining` cannot wrap when `pos` stands beyond the data.
  uint64_t remaining() const { return pos <= data.size() ? data.size() - pos : 0; }

  // Returns the next n bytes as a view into `data` and advances. An overflowing pos + n is
  // reported on its own. A size larger than what is left, e.g. 0xFFFFFFFF, fails as truncation and
  // leaves `pos` where it was.
  Result<Span> bytes(uint64_t n) {
    uint64_t end = 0;
    if (__builtin_add_overflow(pos, n, &end)) return Error{"OVBA dir-stream offset overflow"};
    if (end > data.size()) return Error{"truncated OVBA dir stream"};
    Span out = data.subspan(pos, n);
    pos = end;
    return out;
  }
  // A little-endian 16-bit value. On a short read the error propagates and `pos` stays put.
  Result<uint16_t> u16() {
    OVBA_TRY(b, bytes(2));
    return load_le16(b.data());
  }
  Result<uint32_t> u32() {
    OVBA_TRY(b, bytes(4));
    return load_le32(b.data());
  }
  // The next 16-bit id without moving; none when fewer than 2 bytes remain.
  std::optional<uint16_t> peek() const {
    if (remaining() < 2) return std::nullopt;
    return load_le16(data.data() + pos);
  }
  // Moves past up to n bytes, stopping at the end.
  void skip_clamped(uint64_t n) { pos = n > remaining() ? data.size() : pos + n; }
};

// Reads a record header (16-bit id, 32-bit size) and requires both to match exactly, then returns
// the body; e.g. PROJECTSYSKIND must be id 0x0001 with size 4. When the mismatch is reported, the
// cursor has already moved past the header.
Result<Span> read_fixed_dir_record(DirCursor& cursor, uint16_t id, uint32_t size) {
  OVBA_TRY(found, cursor.u16());
  OVBA_TRY(found_size, cursor.u32());
  if (found != id || found_size != size) {
    return Error{"invalid OVBA dir record 0x" + hex4(found) + " (expected 0x" + hex4(id) +
                 ", size " + std::to_string(size) + ")"};
  }
  return cursor.bytes(size);
}

// Like the fixed reader, but the declared size may be anything up to `maximum`; e.g. the project
// name record accepts 0 to 128 bytes.
Result<Span> read_variable_dir_record(DirCursor& cursor, uint16_t id, uint32_t maximum) {
  OVBA_TRY(found, cursor.u16());
  OVBA_TRY(size, cursor.u32());
  if (found != id || size > maximum) return Error{"invalid OVBA variable record 0x" + hex4(found)};
  return cursor.bytes(size);
}

// Code-page text, absent when it cannot be decoded.
std::optional<std::string> optional_dir_text(Span bytes, uint16_t code_page) {
  // The decode error is dropped here, so a field that cannot be decoded becomes absent instead of
  // aborting the dir parse.
  auto text = decode_dir_text(bytes, code_page);
  if (!text) return std::nullopt;
  return text.take();
}

// A 16-bit id that must equal `id` (else `message`).
Status expect_id(DirCursor& cursor, uint16_t id, const char* message) {
  OVBA_TRY(found, cursor.u16());
  if (found != id) return Error{message};
  return ok_status();
}

// A reserved id, then a 32-bit size (even when `even_message` is given) and
// that many bytes, passed over.
Status skip_unicode_twin(DirCursor& cursor, uint16_t id, const char* id_message,
                         const char* even_message) {
  // The reserved id is checked first, and a mismatch fails before the size is read.
  if (Status s = expect_id(cursor, id, id_message); !s) return s;
  OVBA_TRY(size, cursor.u32());
  // Only some twins must hold whole UTF-16 units; the help-file-path twin passes nullptr and so
  // accepts any size.
  if (even_message && size % 2 != 0) return Error{even_message};
  // The Unicode text is passed over undecoded; only the code-page form read before it is used.
  OVBA_TRY(skipped, cursor.bytes(size));
  (void)skipped;
  return ok_status();
}

// Splits "A = 1 : B = 2" on " : " into pieces and each piece at its first " = ", trimming both
// sides, which gives {"A": "1", "B": "2"}. Pieces without " = " are ignored, and a repeated name
// keeps its last value.
ProjectConstantMap parse_constants(std::string_view text) {
  ProjectConstantMap constants;
  size_t start = 0;
  // The `<=` lets an empty text or a trailing separator still yield a final empty piece, which is
  // ignored because it has no " = ".
  while (start <= text.size()) {
    size_t end = text.find(" : ", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    const size_t equals = piece.find(" = ");
    if (equals != std::string_view::npos) {
      const std::string_view name = trim_unicode_whitespace(piece.substr(0, equals));
      const std::string_view value = trim_unicode_whitespace(piece.substr(equals + 3));
      constants[std::string(name)] = std::string(value);
    }
    // Here end equal to the size means the last piece was just handled; without the break, start =
    // end + 3 would point past the text.
    if (end == text.size()) break;
    start = end + 3;
  }
  return constants;
}

// Returns the reference's name: the Unicode twin when it decodes, otherwise the code-page bytes
// decoded with the project's code page.
Result<std::string> parse_reference_name_record(DirCursor& cursor, uint16_t code_page) {
  if (Status s = expect_id(cursor, 0x0016, "invalid REFERENCENAME record"); !s) return Error{s.error()};
  OVBA_TRY(size, cursor.u32());
  OVBA_TRY(name, cursor.bytes(size));
  // Some producers (Office for Mac) write no Unicode twin; the record that a
  // name precedes then follows at once, and the code-page name stands alone.
  const std::optional<uint16_t> next = cursor.peek();
  // These are the ids a REFERENCENAME can directly precede: 0x000D registered, 0x000E project,
  // 0x0033 original, 0x002F control, and 0x0030, which follows an extended name inside a control
  // record.
  if (next == uint16_t{0x000D} || next == uint16_t{0x000E} || next == uint16_t{0x002F} ||
      next == uint16_t{0x0033} || next == uint16_t{0x0030}) {
    return decode_dir_text(name, code_page);
  }
  if (Status s = expect_id(cursor, 0x003E, "invalid REFERENCENAME reserved id"); !s) {
    return Error{s.error()};
  }
  OVBA_TRY(unicode_size, cursor.u32());
  if (unicode_size % 2 != 0) return Error{"odd-sized REFERENCENAME Unicode value"};
  OVBA_TRY(unicode, cursor.bytes(unicode_size));
  // A twin that fails UTF-16 decoding falls back to the code-page name instead of failing the
  // parse.
  if (auto text = decode_utf16_dir_field(unicode)) return text.take();
  return decode_dir_text(name, code_page);
}

// Writes two lower-case hex digits per byte in stored order, so the 16 bytes of a type-library
// GUID become 32 digits.
std::string hex_bytes(Span bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

// Reads a REFERENCECONTROL in a fixed order: twiddled libid, reserved fields, an optional extended
// name, the 0x0030 part with its extended libid, reserved fields, a 16-byte original type-library
// GUID and a cookie. The record sizes are read and ignored, because each inner field carries its
// own size.
Status parse_reference_control_record(DirCursor& cursor, uint16_t code_page, VbaReference& ref) {
  if (Status s = expect_id(cursor, 0x002F, "REFERENCECONTROL record is missing"); !s) return s;
  OVBA_TRY(record_size, cursor.u32());
  (void)record_size;
  OVBA_TRY(twiddled_size, cursor.u32());
  OVBA_TRY(twiddled, cursor.bytes(twiddled_size));
  ref.libid_twiddled = optional_dir_text(twiddled, code_page);
  // A libid that does not parse leaves the info absent while its text is kept.
  if (ref.libid_twiddled) ref.libid_twiddled_info = parse_libid(*ref.libid_twiddled);
  OVBA_TRY(reserved1, cursor.u32());
  OVBA_TRY(reserved2, cursor.u16());
  (void)reserved1;
  (void)reserved2;
  // An extended name is present only when the next id is 0x0016.
  if (cursor.peek() == uint16_t{0x0016}) {
    OVBA_TRY(extended_name, parse_reference_name_record(cursor, code_page));
    ref.extended_name = std::move(extended_name);
  }
  if (Status s = expect_id(cursor, 0x0030, "invalid REFERENCECONTROL reserved id"); !s) return s;
  OVBA_TRY(extended_record_size, cursor.u32());
  (void)extended_record_size;
  OVBA_TRY(extended_size, cursor.u32());
  OVBA_TRY(extended, cursor.bytes(extended_size));
  ref.libid_extended = optional_dir_text(extended, code_page);
  if (ref.libid_extended) ref.libid_extended_info = parse_libid(*ref.libid_extended);
  OVBA_TRY(reserved4, cursor.u32());
  OVBA_TRY(reserved5, cursor.u16());
  (void)reserved4;
  (void)reserved5;
  OVBA_TRY(type_lib, cursor.bytes(16));
  ref.original_type_lib_guid_bytes = hex_bytes(type_lib);
  OVBA_TRY(cookie, cursor.u32());
  ref.cookie = cookie;
  return ok_status();
}

// reference_names with an index of its ASCII-lower-cased entries, so that
// each name is tested once.
struct ReferenceNameCollector {
  // Refers to the caller's vector, so the collector must not outlive it.
  std::vector<std::string>& names;
  std::unordered_set<std::string> keys;

  // Seeds the index with the names already in the vector, so that a new collector over the same
  // vector still skips them.
  explicit ReferenceNameCollector(std::vector<std::string>& target) : names(target) {
    for (const std::string& name : names) keys.insert(ascii_lowercase(name));
  }
  // Offers the name and the extended name when either exists, otherwise the three libids. A
  // candidate is appended only when its lower-cased form is new, so "Office" after "OFFICE" is
  // skipped and the first spelling stays.
  void add(const VbaReference& ref) {
    auto offer = [&](const std::optional<std::string>& candidate) {
      if (candidate && keys.insert(ascii_lowercase(*candidate)).second) names.push_back(*candidate);
    };
    if (ref.name || ref.extended_name) {
      offer(ref.name);
      offer(ref.extended_name);
    } else {
      offer(ref.libid);
      offer(ref.libid_absolute);
      offer(ref.original_libid);
    }
  }
};

// Reads the PROJECTINFORMATION records in the one order accepted here, so any record out of place
// fails. Only the system kind, code page, project name and constants are kept; the other records
// are read just to advance.
Status parse_project_information(DirCursor& cursor, DirStreamInfo& info) {
  OVBA_TRY(sys_kind, read_fixed_dir_record(cursor, 0x0001, 4));
  info.system_kind = load_le32(sys_kind.data());
  // The compatibility record 0x004A is optional and can only appear between SYSKIND and LCID.
  if (cursor.peek() == uint16_t{0x004A}) {
    OVBA_TRY(compat, read_fixed_dir_record(cursor, 0x004A, 4));
    (void)compat;
  }
  OVBA_TRY(lcid, read_fixed_dir_record(cursor, 0x0002, 4));
  OVBA_TRY(lcid_invoke, read_fixed_dir_record(cursor, 0x0014, 4));
  (void)lcid;
  (void)lcid_invoke;
  // The code page is read before any text record, because the project name and the constants
  // decode with it.
  OVBA_TRY(code_page, read_fixed_dir_record(cursor, 0x0003, 2));
  info.code_page = load_le16(code_page.data());
  OVBA_TRY(name, read_variable_dir_record(cursor, 0x0004, 128));
  info.project_name = optional_dir_text(name, info.code_page);
  OVBA_TRY(doc, read_variable_dir_record(cursor, 0x0005, 2000));
  (void)doc;
  if (Status s = skip_unicode_twin(cursor, 0x0040, "invalid PROJECTDOCSTRING reserved id",
                                   "odd-sized PROJECTDOCSTRING Unicode field");
      !s) {
    return s;
  }
  OVBA_TRY(help, read_variable_dir_record(cursor, 0x0006, 260));
  (void)help;
  if (Status s = skip_unicode_twin(cursor, 0x003D, "invalid PROJECTHELPFILEPATH reserved id", nullptr);
      !s) {
    return s;
  }
  OVBA_TRY(help_context, read_fixed_dir_record(cursor, 0x0007, 4));
  OVBA_TRY(lib_flags, read_fixed_dir_record(cursor, 0x0008, 4));
  (void)help_context;
  (void)lib_flags;
  if (Status s = expect_id(cursor, 0x0009, "PROJECTVERSION record is missing"); !s) return s;
  OVBA_TRY(version_reserved, cursor.u32());
  OVBA_TRY(version_major, cursor.u32());
  OVBA_TRY(version_minor, cursor.u16());
  (void)version_reserved;
  (void)version_major;
  (void)version_minor;
  // The constants record is optional and holds at most 1015 bytes. Constants that fail to decode
  // leave the map empty without an error.
  if (cursor.peek() == uint16_t{0x000C}) {
    OVBA_TRY(constants, read_variable_dir_record(cursor, 0x000C, 1015));
    if (Status s = skip_unicode_twin(cursor, 0x003C, "invalid PROJECTCONSTANTS reserved id",
                                     "odd-sized PROJECTCONSTANTS Unicode field");
        !s) {
      return s;
    }
    if (auto text = decode_dir_text(constants, info.code_page)) {
      info.project_constants = parse_constants(text.value());
    }
  }
  return ok_status();
}

// Reads references until the PROJECTMODULES id 0x000F appears. Each reference is an optional name
// record followed by one of the four record kinds below, and running out of data before 0x000F is
// an error.
Status parse_references(DirCursor& cursor, DirStreamInfo& info) {
  ReferenceNameCollector collector(info.reference_names);
  while (true) {
    const std::optional<uint16_t> id = cursor.peek();
    if (!id) return Error{"OVBA dir stream ended before PROJECTMODULES"};
    std::optional<std::string> name;
    // The 0x000F check sits only on the branch without a name, so a name followed directly by
    // 0x000F reaches the switch and fails as an unsupported record.
    if (*id == 0x0016) {
      OVBA_TRY(text, parse_reference_name_record(cursor, info.code_page));
      name = std::move(text);
    } else if (*id == 0x000F) {
      return ok_status();
    }
    const std::optional<uint16_t> record = cursor.peek();
    if (!record) return Error{"truncated PROJECTREFERENCES record"};
    VbaReference ref;
    ref.name = std::move(name);
    switch (*record) {
      // REFERENCEREGISTERED holds only a libid; its record size is read but not used, since the
      // libid carries its own size.
      case 0x000D: {
        ref.kind = "registered_type_library";
        OVBA_TRY(record_id, cursor.u16());
        OVBA_TRY(record_size, cursor.u32());
        OVBA_TRY(libid_size, cursor.u32());
        OVBA_TRY(libid, cursor.bytes(libid_size));
        OVBA_TRY(reserved1, cursor.u32());
        OVBA_TRY(reserved2, cursor.u16());
        (void)record_id;
        (void)record_size;
        (void)reserved1;
        (void)reserved2;
        ref.libid = optional_dir_text(libid, info.code_page);
        if (ref.libid) ref.libid_info = parse_libid(*ref.libid);
        break;
      }
      // REFERENCEPROJECT: the absolute and relative paths are each parsed into a project kind and
      // a path. The major version keeps its full 32 bits.
      case 0x000E: {
        ref.kind = "vba_project";
        OVBA_TRY(record_id, cursor.u16());
        OVBA_TRY(record_size, cursor.u32());
        (void)record_id;
        (void)record_size;
        OVBA_TRY(absolute_size, cursor.u32());
        OVBA_TRY(absolute, cursor.bytes(absolute_size));
        OVBA_TRY(relative_size, cursor.u32());
        OVBA_TRY(relative, cursor.bytes(relative_size));
        OVBA_TRY(major, cursor.u32());
        OVBA_TRY(minor, cursor.u16());
        ref.libid_absolute = optional_dir_text(absolute, info.code_page);
        if (ref.libid_absolute) ref.libid_absolute_info = parse_project_reference_path(*ref.libid_absolute);
        ref.libid_relative = optional_dir_text(relative, info.code_page);
        if (ref.libid_relative) ref.libid_relative_info = parse_project_reference_path(*ref.libid_relative);
        ref.major_version = major;
        ref.minor_version = minor;
        break;
      }
      // REFERENCEORIGINAL holds the original libid, and a REFERENCECONTROL must follow it, parsed
      // into the same reference.
      case 0x0033: {
        ref.kind = "activex_control_with_original_typelib";
        OVBA_TRY(record_id, cursor.u16());
        (void)record_id;
        OVBA_TRY(original_size, cursor.u32());
        OVBA_TRY(original, cursor.bytes(original_size));
        ref.original_libid = optional_dir_text(original, info.code_page);
        if (Status s = parse_reference_control_record(cursor, info.code_page, ref); !s) return s;
        break;
      }
      case 0x002F:
        ref.kind = "activex_control";
        if (Status s = parse_reference_control_record(cursor, info.code_page, ref); !s) return s;
        break;
      default:
        return Error{"unsupported OVBA reference record 0x" + hex4(*record)};
    }
    // Names are collected before the reference is moved into the list.
    collector.add(ref);
    info.references.push_back(std::move(ref));
    // Checked after the push, so 1024 references are accepted and the 1025th fails.
    if (info.references.size() > kMaxDirReferences) {
      return Error{"OVBA project references exceed configured limit"};
    }
  }
}

// One module's record group, up to and including its terminator.
Result<ModuleDescriptor> parse_module(DirCursor& cursor) {
  ModuleDescriptor module;
  // Each record other than the terminator uses one unit of the budget, so a group can hold at most
  // 31 records before its terminator, and the 32nd fails.
  int budget = 32;
  while (true) {
    const std::optional<uint16_t> id = cursor.peek();
    if (!id) return Error{"truncated OVBA MODULE record"};
    // The record's start, kept only for the error message.
    const uint64_t record_offset = cursor.pos;
    switch (*id) {
      case 0x0019:
      case 0x0047: {
        // Each branch checks the length before reading, so the .value() calls below never meet an
        // error; the 6 bytes cover the id and the size.
        if (cursor.remaining() < 6) return Error{"truncated module name record"};
        // Steps over the id that peek already read.
        cursor.pos += 2;
        const uint32_t size = cursor.u32().value();
        if (size > cursor.remaining()) return Error{"truncated module name"};
        const Span data = cursor.bytes(size).value();
        // 0x0019 is the code-page name, kept undecoded; 0x0047 is the UTF-16 name, which must
        // decode or the module fails.
        if (*id == 0x0019) {
          module.name_bytes = std::vector<uint8_t>(data.begin(), data.end());
        } else {
          OVBA_TRY(name, decode_utf16_dir_field(data));
          module.name_unicode = std::move(name);
        }
        break;
      }
      case 0x001A: {
        if (cursor.remaining() < 6) return Error{"truncated stream name record"};
        cursor.pos += 2;
        const uint32_t size = cursor.u32().value();
        if (size > cursor.remaining()) return Error{"truncated stream name"};
        const Span data = cursor.bytes(size).value();
        module.stream_name_bytes = std::vector<uint8_t>(data.begin(), data.end());
        // The stream name must be followed at once by its Unicode twin 0x0032, and both forms are
        // kept.
        if (cursor.peek() != uint16_t{0x0032}) return Error{"missing OVBA MODULESTREAMNAME Unicode record"};
        cursor.pos += 2;
        if (cursor.remaining() < 4) return Error{"truncated Unicode stream name"};
        const uint32_t unicode_size = cursor.u32().value();
        if (unicode_size % 2 != 0) return Error{"odd-sized OVBA Unicode stream name"};
        if (unicode_size > cursor.remaining()) return Error{"truncated Unicode stream name bytes"};
        OVBA_TRY(name, decode_utf16_dir_field(cursor.bytes(unicode_size).value()));
        module.stream_name_unicode = std::move(name);
        break;
      }
      case 0x001C: {
        if (cursor.remaining() < 6) return Error{"truncated module docstring"};
        cursor.pos += 2;
        const uint32_t size = cursor.u32().value();
        if (size > cursor.remaining()) return Error{"missing OVBA MODULEDOCSTRING Unicode record"};
        cursor.pos += size;
        if (cursor.peek() != uint16_t{0x0048}) return Error{"missing OVBA MODULEDOCSTRING Unicode record"};
        cursor.pos += 2;
        if (cursor.remaining() < 4) return Error{"truncated module docstring"};
        // The Unicode docstring is passed over; skip_clamped stops at the end of the data, so an
        // over-long size just leaves nothing to read.
        cursor.skip_clamped(cursor.u32().value());
        break;
      }
      case 0x001E:
      case 0x0021:
      case 0x0022:
      case 0x0025:
      case 0x0028:
      // These records are skipped by their declared size. Only 0x0021 and 0x0022 set the kind, and
      // if both occur the later one wins.
      case 0x002C: {
        if (cursor.remaining() < 6) return Error{"truncated fixed module record"};
        cursor.pos += 2;
        const uint32_t size = cursor.u32().value();
        if (size > cursor.remaining()) return Error{"truncated fixed module record"};
        cursor.pos += size;
        if (*id == 0x0021) module.kind = "procedural";
        if (*id == 0x0022) module.kind = "document_or_class";
        break;
      }
      case 0x0031: {
        cursor.pos += 2;
        if (cursor.remaining() < 4) return Error{"invalid MODULEOFFSET record size"};
        if (cursor.u32().value() != 4) return Error{"invalid MODULEOFFSET record size"};
        // With fewer than 4 bytes left the offset is not read and the cursor moves to the end, so
        // the next peek reports truncation.
        if (cursor.remaining() < 4) {
          cursor.pos = cursor.data.size();
        } else {
          module.text_offset = cursor.u32().value();
        }
        break;
      }
      case 0x002B: {
        cursor.pos += 2;
        // The terminator's reserved field must be zero, and the group must have held a name and a
        // stream name, each in either form.
        if (cursor.remaining() < 4 || cursor.u32().value() != 0) {
          return Error{"invalid MODULE terminator reserved field"};
        }
        if (!module.name_bytes && !module.name_unicode) return Error{"OVBA module has no name"};
        if (!module.stream_name_bytes && !module.stream_name_unicode) {
          return Error{"OVBA module has no stream name"};
        }
        return module;
      }
      default:
        return Error{"unexpected OVBA MODULE record 0x" + hex4(*id) + " at offset " +
                     std::to_string(record_offset)};
    }
    if (--budget == 0) return Error{"too many records in OVBA MODULE record"};
  }
}

// Expects the PROJECTMODULES header with size 2, the count, then PROJECTCOOKIE, then exactly that
// many module groups. The count is checked against max_modules before reserve, so a count of 65535
// under a limit of 100 fails before any allocation.
Status parse_modules(DirCursor& cursor, uint64_t max_modules, DirStreamInfo& info) {
  OVBA_TRY(modules_id, cursor.u16());
  OVBA_TRY(modules_size, cursor.u32());
  if (modules_id != 0x000F || modules_size != 2) return Error{"invalid PROJECTMODULES record"};
  OVBA_TRY(count, cursor.u16());
  if (count > max_modules) return Error{"OVBA module count exceeds configured limit"};
  info.module_count = count;
  OVBA_TRY(cookie_id, cursor.u16());
  OVBA_TRY(cookie_size, cursor.u32());
  if (cookie_id != 0x0013 || cookie_size != 2) return Error{"invalid PROJECTCOOKIE record"};
  OVBA_TRY(cookie, cursor.u16());
  (void)cookie;
  info.modules.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    OVBA_TRY(module, parse_module(cursor));
    info.modules.push_back(std::move(module));
  }
  return ok_status();
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts 1 to max_digits hex digits in either case; e.g. "1F" gives 31. Since max_digits is at
// most 8, the value fits in 32 bits.
std::optional<uint32_t> parse_hex(std::string_view text, size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (!is_hex_digit(c)) return std::nullopt;
    // The `c | 0x20` lower-cases A-F, so one subtraction serves both cases.
    const uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value << 4 | digit;
  }
  return value;
}

// Checks the "{8-4-4-4-12}" shape: 38 characters, braces at both ends, dashes at 9, 14, 19 and 24,
// and hex digits everywhere else.
bool is_braced_guid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<uint16_t> parse_hex_u16(std::string_view text) {
  auto value = parse_hex(text, 4);
  if (!value) return std::nullopt;
  // At most 4 digits means at most 0xFFFF, so the cast loses nothing.
  return static_cast<uint16_t>(*value);
}

std::optional<uint32_t> parse_hex_u32(std::string_view text) { return parse_hex(text, 8); }

// Parses text such as "*\G{guid}#2.0#0#path#name": after the prefix and the kind letter, the rest
// splits on '#' into exactly five parts. The versions are hex split at the first dot, and the lcid
// is hex of up to 8 digits.
std::optional<LibidInfo> parse_libid(std::string_view text) {
  if (text.size() <= 2 || text.substr(0, 2) != "*\\") return std::nullopt;
  LibidInfo info;
  if (text[2] == 'G') {
    info.path_kind = "windows";
  } else if (text[2] == 'H') {
    info.path_kind = "macintosh";
  } else {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = text.substr(3);
  while (true) {
    const size_t hash = rest.find('#');
    parts.push_back(rest.substr(0, hash));
    // Collecting stops once a sixth part exists, so extra '#' separators make the count wrong and
    // the text is rejected without splitting further.
    if (hash == std::string_view::npos || parts.size() > 5) break;
    rest = rest.substr(hash + 1);
  }
  if (parts.size() != 5) return std::nullopt;
  if (!is_braced_guid(parts[0])) return std::nullopt;
  // The path and the display name must contain no NUL.
  if (parts[3].find('\0') != std::string_view::npos || parts[4].find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const size_t dot = parts[1].find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_hex_u16(parts[1].substr(0, dot));
  const auto minor = parse_hex_u16(parts[1].substr(dot + 1));
  const auto lcid = parse_hex_u32(parts[2]);
  if (!major || !minor || !lcid) return std::nullopt;
  info.guid = std::string(parts[0]);
  info.major_version = *major;
  info.minor_version = *minor;
  info.lcid = *lcid;
  info.path = std::string(parts[3]);
  info.display_name = std::string(parts[4]);
  return info;
}

// The kind letter A to D selects one of the four project kinds. The rest is the path, which may be
// empty but must contain no NUL.
std::optional<ProjectReferencePath> parse_project_reference_path(std::string_view text) {
  if (text.size() < 3 || text.substr(0, 2) != "*\\") return std::nullopt;
  ProjectReferencePath path;
  switch (text[2]) {
    case 'A': path.project_kind = "standalone_windows"; break;
    case 'B': path.project_kind = "standalone_macintosh"; break;
    case 'C': path.project_kind = "embedded_windows"; break;
    case 'D': path.project_kind = "embedded_macintosh"; break;
    default: return std::nullopt;
  }
  const std::string_view rest = text.substr(3);
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  path.path = std::string(rest);
  return path;
}

// Odd lengths are rejected before conversion, and a conversion failure from utf16_to_utf8 becomes
// an error.
Result<std::string> decode_utf16_dir_field(std::span<const uint8_t> bytes) {
  if (bytes.size() % 2 != 0) return Error{"odd-length UTF-16 field in OVBA dir stream"};
  std::string out;
  if (!utf16_to_utf8(bytes, false, out)) return Error{"invalid UTF-16 field in OVBA dir stream"};
  return out;
}

// Decodes through decode_source_text with the dir's code page and turns a decode error into its
// message.
Result<std::string> decode_dir_text(std::span<const uint8_t> bytes, uint16_t code_page) {
  SourceDecodeResult decoded = decode_source_text(bytes, true, code_page);
  if (auto* error = std::get_if<SourceDecodeError>(&decoded)) {
    return Error{source_decode_error_message(*error)};
  }
  return std::move(std::get<std::string>(decoded));
}

// A fresh collector re-indexes the whole vector on each call, so every call costs time in
// proportion to the names already held.
void collect_reference_names(const VbaReference& reference,
                             std::vector<std::string>& reference_names) {
  ReferenceNameCollector(reference_names).add(reference);
}

// Runs three stages on one cursor in a fixed order: project information, references, then modules.
// The first error ends the parse with its message, and bytes after the last module group are not
// examined.
Result<DirStreamInfo> parse_dir_stream(std::span<const uint8_t> dir, uint64_t max_modules) {
  DirCursor cursor{dir, 0};
  DirStreamInfo info;
  if (Status s = parse_project_information(cursor, info); !s) return Error{s.error()};
  if (Status s = parse_references(cursor, info); !s) return Error{s.error()};
  if (Status s = parse_modules(cursor, max_modules, info); !s) return Error{s.error()};
  return info;
}
