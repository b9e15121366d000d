#pragma once
// Test helper: writes module performance caches as Office lays them out (a
// header that locates the procedure declaration table, the table, then the
// 0xCAFE line map and the code) for a chosen decoding profile, so tests can
// state p-code by mnemonic and by project identifier instead of by raw opcode
// numbers; and derives tampered variants of a whole VBA project file
// (stomped, purged, hidden, locked). Included by tests and benchmarks only.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/identifier.h"
#include "container/cfb.h"
#include "container/extract.h"
#include "pcode/pcode.h"
#include "testing/test_cfb_writer.h"

namespace test_pcode {

inline void put_u16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

inline void put_u32(std::string& out, uint32_t value) {
  put_u16(out, static_cast<uint16_t>(value & 0xFFFF));
  put_u16(out, static_cast<uint16_t>(value >> 16));
}

inline void put_u64(std::string& out, uint64_t value) {
  put_u32(out, static_cast<uint32_t>(value & 0xFFFFFFFFu));
  put_u32(out, static_cast<uint32_t>(value >> 32));
}

// The procedure declaration table of a cache being written. A FuncDefn
// operand is the offset of its procedure's record here; a record starts with
// a 16-bit kind and the procedure's identifier word.
struct DeclarationTable {
  static constexpr size_t kRecordSize = 16;
  std::string bytes;

  // Appends a record naming `word` (at `at` when given, padding the table up
  // to it) and returns its offset.
  uint32_t add(uint16_t word, std::optional<uint32_t> at = std::nullopt) {
    if (at) {
      if (*at < bytes.size()) throw std::invalid_argument("record offset already used");
      bytes.resize(*at, '\xFF');
    }
    const auto offset = static_cast<uint32_t>(bytes.size());
    put_u16(bytes, 0x110C);
    put_u16(bytes, word);
    put_u32(bytes, 0xFFFFFFFFu);
    bytes.resize(offset + kRecordSize, '\0');
    return offset;
  }
};

// Encodes instructions for one profile: the stored opcode of a mnemonic is
// the number that the profile's translation maps onto the mnemonic's row.
struct PcodeWriter {
  PcodeProfile profile = 7;
  bool is_64bit = false;

  uint16_t stored_opcode(std::string_view mnemonic) const {
    for (uint16_t opcode = 0; opcode < 1024; ++opcode) {
      const OpcodeRow* row = find_opcode_row(translate_opcode(opcode, profile, is_64bit));
      if (row != nullptr && row->mnemonic == mnemonic) return opcode;
    }
    throw std::invalid_argument("mnemonic has no stored opcode in this profile");
  }

  // The identifier word that names entry `index` of the project identifiers.
  uint16_t identifier_word(size_t index) const {
    const size_t skipped = profile == 7 ? (is_64bit ? 7 : 4) : 0;
    const size_t word = 2 * (index + skipped + 256);
    if (word > 0xFFFE) throw std::invalid_argument("identifier index cannot be named");
    return static_cast<uint16_t>(word);
  }

  void op(std::string& code, std::string_view mnemonic, uint16_t op_type = 0) const {
    put_u16(code, static_cast<uint16_t>(stored_opcode(mnemonic) | (op_type << 10)));
  }
  // A procedure declaration naming project identifier `index` through a new
  // record of `table`.
  void func_defn(std::string& code, DeclarationTable& table, size_t index,
                 std::string_view mnemonic = "FuncDefn") const {
    op(code, mnemonic);
    put_u32(code, table.add(identifier_word(index)));
  }
  // A call of project identifier `index` with `argc` arguments.
  void call(std::string& code, size_t index, uint16_t argc = 0,
            std::string_view mnemonic = "ArgsCall") const {
    op(code, mnemonic);
    put_u16(code, identifier_word(index));
    put_u16(code, argc);
  }
  void name_op(std::string& code, std::string_view mnemonic, size_t index) const {
    op(code, mnemonic);
    put_u16(code, identifier_word(index));
  }
  // A payload: its 16-bit length, its bytes and a padding byte when odd.
  static void payload(std::string& code, std::string_view bytes) {
    put_u16(code, static_cast<uint16_t>(bytes.size()));
    code += bytes;
    if (bytes.size() % 2 != 0) code.push_back('\0');
  }
  void lit_str(std::string& code, std::string_view text) const {
    op(code, "LitStr");
    payload(code, text);
  }
  // A comment after an apostrophe that stands at `column` of its line.
  void quote_rem(std::string& code, std::string_view text, uint16_t column = 0) const {
    op(code, "QuoteRem");
    put_u16(code, column);
    payload(code, text);
  }
  void lit_u64(std::string& code, std::string_view mnemonic, uint64_t bits) const {
    op(code, mnemonic);
    put_u64(code, bits);
  }
};

struct CacheLine {
  std::optional<std::string> code;  // none: a record without code
  uint32_t gap_before = 0;          // unused code-area bytes before this line's code
};

struct CacheLayoutOptions {
  std::string before_marker = std::string(8, '\x11');  // bytes ahead of the marker
  uint16_t profile_header = 0x0007;
  std::string after_code = std::string(4, '\x22');  // bytes after the code area
  // With a table the cache starts with Office's header and the declaration
  // table (in the layout of a 64-bit project when `is_64bit`); without one
  // it starts with `before_marker`.
  std::optional<std::string> declarations;
  bool is_64bit = false;
};

// Office's cache header and the declaration table: 01 16, the layout number,
// a byte and four 32-bit fields, the last locating the block before the
// table, then at byte 0x19 the line map's position less 0x3C (set by
// `build_cafe_cache`); the block (8 or 10 bytes, 01 01, the table length)
// and the table.
inline std::string cache_header_with_table(const std::string& table, bool is_64bit) {
  std::string out;
  out.push_back('\x01');
  out.push_back('\x16');
  put_u16(out, is_64bit ? 3 : 1);
  out.push_back('\x06');
  for (int k = 0; k < 3; ++k) put_u32(out, 0xFFFFFFFFu);
  const size_t block = 0x25;
  put_u32(out, static_cast<uint32_t>(block));
  out.resize(block, '\0');
  put_u32(out, 7);
  if (is_64bit) put_u16(out, 0);
  put_u32(out, 0xFFFFFFFFu);
  out += "\x01\x01";
  put_u32(out, static_cast<uint32_t>(table.size()));
  out += table;
  return out;
}

// Points the header of a cache written with Office's header at a line map.
inline void set_map_position(std::string& cache, size_t marker) {
  if (cache.size() < 0x1D || marker < 0x3C) throw std::invalid_argument("no room for the map position");
  std::string field;
  put_u32(field, static_cast<uint32_t>(marker - 0x3C));
  cache.replace(0x19, 4, field);
}

// A cache whose single line map lists `lines` in order.
inline std::string build_cafe_cache(const std::vector<CacheLine>& lines,
                                    const CacheLayoutOptions& options = {}) {
  std::string records;
  std::string code_area;
  for (const CacheLine& line : lines) {
    put_u32(records, 0x00000000u);
    if (line.code) {
      code_area.append(line.gap_before, '\0');
      put_u16(records, static_cast<uint16_t>(line.code->size()));
      put_u16(records, 0);
      put_u32(records, static_cast<uint32_t>(code_area.size()));
      code_area += *line.code;
    } else {
      put_u16(records, 0);
      put_u16(records, 0);
      put_u32(records, 0xFFFFFFFFu);
    }
  }
  std::string cache;
  if (options.declarations) cache = cache_header_with_table(*options.declarations, options.is_64bit);
  cache += options.before_marker;
  if (options.declarations) {
    // Office's map lies beyond its header's fields.
    if (cache.size() < 0x3C) cache.resize(0x3C, '\x11');
    set_map_position(cache, cache.size());
  }
  put_u16(cache, 0xCAFE);
  put_u16(cache, options.profile_header);
  put_u16(cache, static_cast<uint16_t>(lines.size()));
  cache += records;
  cache.append(10, '\0');
  cache += code_area;
  cache += options.after_code;
  return cache;
}

// A cache with Office's header, the declaration table and the line map.
inline std::string build_cafe_cache(const std::vector<CacheLine>& lines,
                                    const DeclarationTable& table, bool is_64bit) {
  CacheLayoutOptions options;
  options.declarations = table.bytes;
  options.is_64bit = is_64bit;
  return build_cafe_cache(lines, options);
}

inline std::vector<CacheLine> code_lines(const std::vector<std::string>& codes) {
  std::vector<CacheLine> lines;
  for (const std::string& code : codes) lines.push_back(CacheLine{code, 0});
  return lines;
}

// ---------------------------------------------------------------------------
// Tampered variants of a VBA project file

struct StreamCopy {
  std::string path;  // storage names and the stream name joined with "/"
  std::vector<uint8_t> data;
};

// Every stream that the directory tree reaches, in directory order.
inline Result<std::vector<StreamCopy>> read_all_streams(std::span<const uint8_t> file) {
  auto opened = open_compound_file(file, ContainerLimits{});
  if (!opened.ok()) return Error{opened.error()};
  std::vector<StreamCopy> streams;
  for (const CfbDirectoryEntry& entry : opened.value().entries) {
    if (!entry.decoded || entry.object_type != 2 || entry.path.starts_with("[unlinked]")) continue;
    auto data = read_cfb_stream(opened.value(), entry);
    if (!data.ok()) return Error{data.error()};
    streams.push_back(StreamCopy{entry.path, data.take()});
  }
  return streams;
}

inline std::vector<uint8_t> write_all_streams(const std::vector<StreamCopy>& streams) {
  test_cfb::CfbBuilder builder(3);
  for (const StreamCopy& stream : streams) builder.add_stream_at(stream.path, stream.data);
  return builder.build().file;
}

// The streams of a project file with the paths of its dir and PROJECT streams
// and its extracted project.
struct ProjectFile {
  std::vector<StreamCopy> streams;
  std::string prefix;  // path of the VBA storage with a final "/"
  std::optional<size_t> project_stream;
  ExtractedProject project;

  StreamCopy* find(std::string_view path) {
    for (StreamCopy& stream : streams) {
      if (ascii_iequals(stream.path, path)) return &stream;
    }
    return nullptr;
  }
};

inline Result<ProjectFile> open_project_file(std::span<const uint8_t> file) {
  ProjectFile out;
  auto streams = read_all_streams(file);
  if (!streams.ok()) return Error{streams.error()};
  out.streams = streams.take();
  auto project = extract_vba_project_from_cfb(file, ContainerLimits{});
  if (!project.ok()) return Error{project.error()};
  out.project = project.take();
  for (const StreamCopy& stream : out.streams) {
    const std::string lower = ascii_lowercase(stream.path);
    if (lower == "vba/dir" || lower.ends_with("/vba/dir")) {
      out.prefix = stream.path.substr(0, stream.path.size() - 3);
      break;
    }
  }
  std::string parent = out.prefix;
  if (parent.ends_with("VBA/") || parent.ends_with("vba/")) parent.resize(parent.size() - 4);
  for (size_t i = 0; i < out.streams.size(); ++i) {
    if (ascii_iequals(out.streams[i].path, parent + "PROJECT")) out.project_stream = i;
  }
  return out;
}

inline const ExtractedModule* find_module(const ExtractedProject& project, std::string_view name) {
  for (const ExtractedModule& module : project.modules) {
    if (module.name == name) return &module;
  }
  return nullptr;
}

// Opens the file, finds the module's stream and lets `edit` change it, given
// the stream's bytes and the module's text offset; the file is written anew.
template <class Edit>
inline Result<std::vector<uint8_t>> edit_module_stream(std::span<const uint8_t> file,
                                                       std::string_view module_name, Edit edit) {
  auto opened = open_project_file(file);
  if (!opened.ok()) return Error{opened.error()};
  ProjectFile& pf = opened.value();
  const ExtractedModule* module = find_module(pf.project, module_name);
  if (module == nullptr) return Error{"no such module"};
  StreamCopy* stream = pf.find(pf.prefix + module->stream_name);
  if (stream == nullptr || module->text_offset > stream->data.size()) {
    return Error{"module stream not found"};
  }
  edit(stream->data, static_cast<size_t>(module->text_offset));
  return write_all_streams(pf.streams);
}

// Stomped: the module keeps its p-code while its compressed source is
// replaced by `new_source` (code-page bytes).
inline Result<std::vector<uint8_t>> stomp_module_source(std::span<const uint8_t> file,
                                                        std::string_view module_name,
                                                        std::string_view new_source) {
  return edit_module_stream(file, module_name, [&](std::vector<uint8_t>& data, size_t text_offset) {
    data.resize(text_offset);
    test_cfb::append(data, test_cfb::ovba_compress(test_cfb::bytes_of(new_source)));
  });
}

// Purged: the module's performance cache is overwritten with zeros (its
// length and so the text offset stay).
inline Result<std::vector<uint8_t>> zero_module_cache(std::span<const uint8_t> file,
                                                      std::string_view module_name) {
  return edit_module_stream(file, module_name, [](std::vector<uint8_t>& data, size_t text_offset) {
    std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(text_offset), 0);
  });
}

// Hidden: the module's line (Module=, Document=, Class= or BaseClass=) is
// dropped from the PROJECT stream.
inline Result<std::vector<uint8_t>> hide_module(std::span<const uint8_t> file,
                                                std::string_view module_name) {
  auto opened = open_project_file(file);
  if (!opened.ok()) return Error{opened.error()};
  ProjectFile& pf = opened.value();
  if (!pf.project_stream) return Error{"no PROJECT stream"};
  std::vector<uint8_t>& data = pf.streams[*pf.project_stream].data;
  const std::string text(data.begin(), data.end());
  std::string kept;
  bool dropped = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + start, end - start);
    const size_t equals = line.find('=');
    bool match = false;
    if (equals != std::string_view::npos) {
      const std::string_view key = line.substr(0, equals);
      std::string_view value = line.substr(equals + 1);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.remove_suffix(1);
      }
      value = value.substr(0, value.find('/'));
      match = (key == "Module" || key == "Document" || key == "Class" || key == "BaseClass") &&
              value == module_name;
    }
    if (match) {
      dropped = true;
    } else {
      kept.append(line);
    }
    start = end;
  }
  if (!dropped) return Error{"module not in the PROJECT stream"};
  data.assign(kept.begin(), kept.end());
  return write_all_streams(pf.streams);
}

// Locked: a DPB= line holding a password hash is added to the PROJECT stream
// after its first line.
inline Result<std::vector<uint8_t>> lock_project(std::span<const uint8_t> file) {
  auto opened = open_project_file(file);
  if (!opened.ok()) return Error{opened.error()};
  ProjectFile& pf = opened.value();
  if (!pf.project_stream) return Error{"no PROJECT stream"};
  std::vector<uint8_t>& data = pf.streams[*pf.project_stream].data;
  std::string text(data.begin(), data.end());
  const size_t first_end = text.find('\n');
  const size_t at = first_end == std::string::npos ? text.size() : first_end + 1;
  text.insert(at, "DPB=\"" + test_cfb::encrypt_project_value(test_cfb::password_hash_record()) + "\"\r\n");
  data.assign(text.begin(), text.end());
  return write_all_streams(pf.streams);
}

}  // namespace test_pcode
