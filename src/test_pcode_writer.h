#pragma once
// Test helper: writes module performance caches with a 0xCAFE line map for a
// chosen decoding profile, so tests can state p-code by mnemonic and by
// project identifier instead of by raw opcode numbers. Included by tests only.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pcode.h"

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
    for (uint32_t word = 0x200; word <= 0xFFFE; word += 2) {
      size_t j = (word >> 1) - 256;
      if (profile == 7) {
        j = j < 4 ? 0 : j - 4;
        if (is_64bit) j = j < 3 ? 0 : j - 3;
        if (j >= 191) j -= 1;
      }
      if (j == index) return static_cast<uint16_t>(word);
    }
    throw std::invalid_argument("identifier index cannot be named");
  }

  void op(std::string& code, std::string_view mnemonic, uint16_t op_type = 0) const {
    put_u16(code, static_cast<uint16_t>(stored_opcode(mnemonic) | (op_type << 10)));
  }
  // A procedure declaration naming project identifier `index`.
  void func_defn(std::string& code, size_t index, std::string_view mnemonic = "FuncDefn") const {
    op(code, mnemonic);
    put_u32(code, identifier_word(index));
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
  void lit_str(std::string& code, std::string_view payload) const {
    op(code, "LitStr");
    put_u16(code, static_cast<uint16_t>(payload.size()));
    code += payload;
    if (payload.size() % 2 != 0) code.push_back('\0');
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
};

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
  std::string cache = options.before_marker;
  put_u16(cache, 0xCAFE);
  put_u16(cache, options.profile_header);
  put_u16(cache, static_cast<uint16_t>(lines.size()));
  cache += records;
  cache.append(10, '\0');
  cache += code_area;
  cache += options.after_code;
  return cache;
}

inline std::vector<CacheLine> code_lines(const std::vector<std::string>& codes) {
  std::vector<CacheLine> lines;
  for (const std::string& code : codes) lines.push_back(CacheLine{code, 0});
  return lines;
}

}  // namespace test_pcode
