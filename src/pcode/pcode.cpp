// P-code disassembly: finding the one plausible 0xCAFE line map of a module's
// performance cache and decoding each line's code into instructions, operands
// and listing texts.

#include "pcode/pcode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_set>

#include "base/byte_reader.h"
#include "base/identifier.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "container/extract.h"
#include "container/source.h"
#include "syntax/vba_date.h"

namespace {

uint16_t read_u16(std::string_view bytes, size_t pos) {
  return load_le16(reinterpret_cast<const uint8_t*>(bytes.data()) + pos);
}

uint32_t read_u32(std::string_view bytes, size_t pos) {
  return load_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + pos);
}

void append_hex(std::string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[16];
  int count = 0;
  do {
    buffer[count++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0 && count < 16);
  for (int i = count; i < digits; ++i) out.push_back('0');
  while (count > 0) out.push_back(buffer[--count]);
}

bool append_special_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

// The shortest decimal that reads back to the same Double, in positional
// notation; whole values have no fractional part.
std::string shortest_double_text(double value) {
  std::string out;
  if (append_special_double(out, value)) return out;
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.assign(buffer, result.ptr);
  return out;
}

// The value with exactly four decimals.
std::string fixed4_text(double value) {
  std::string out;
  if (append_special_double(out, value)) return out;
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  out.assign(buffer, result.ptr);
  return out;
}

// The date text of a LitDate value: day 0 is 1899-12-30.
std::string date_text(double value) {
  if (!std::isfinite(value) || value < 0 || value > 2958465.0) {
    return "#" + fixed4_text(value) + "#";
  }
  const double days = std::floor(value);
  const double seconds_real = std::fabs(value - days) * 86400.0 + 0.5;
  uint64_t seconds = 0;
  if (seconds_real >= 4294967295.0) {
    seconds = 4294967295u;
  } else if (seconds_real > 0) {
    seconds = static_cast<uint64_t>(seconds_real);
  }
  const VbaDateTime date = date_of_day_number(static_cast<int64_t>(days));
  std::string out = "#";
  append_unsigned(out, static_cast<uint64_t>(date.year), 10, 4);
  out.push_back('-');
  append_unsigned(out, static_cast<uint64_t>(date.month), 10, 2);
  out.push_back('-');
  append_unsigned(out, static_cast<uint64_t>(date.day), 10, 2);
  if (seconds != 0) {
    out.push_back(' ');
    append_unsigned(out, (seconds / 3600) % 24, 10, 2);
    out.push_back(':');
    append_unsigned(out, (seconds / 60) % 60, 10, 2);
    out.push_back(':');
    append_unsigned(out, seconds % 60, 10, 2);
  }
  out.push_back('#');
  return out;
}

double double_from_bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The texts a module's list already holds, so that keeping a list free of
// repeats costs one lookup per instruction instead of a pass over the list.
struct DistinctTexts {
  std::vector<std::string>& list;
  std::unordered_set<std::string> held;

  explicit DistinctTexts(std::vector<std::string>& texts)
      : list(texts), held(texts.begin(), texts.end()) {}
  // Appends `text` unless the list holds it already.
  void add(const std::string& text) {
    if (held.insert(text).second) list.push_back(text);
  }
};

// The mnemonics the decoder treats apart from their operand kinds.
enum class DecodeRole : uint8_t {
  Plain,
  LitSmallI2,
  LitVarSpecial,
  VarDefn,
  OnError,
  LitDI2,
  LitHI2,
  LitOI2,
  LitDate,
  LitR8,
  LitCy,
};

// What the decoder needs to know of an opcode row beyond its operands.
struct RowTraits {
  DecodeRole role = DecodeRole::Plain;
  bool is_call = false;
  bool is_branch = false;
  bool text_payload = false;  // its variable-length payload is text
  bool literal_string = false;  // LitStr: the payload is a string literal
};

RowTraits traits_of(std::string_view m) {
  RowTraits traits;
  traits.is_call = m == "GoSub" || m == "ArgsCall" || m == "ArgsMemCall" || m == "ArgsMemCallWith";
  traits.is_branch = m == "If" || m == "GoTo" || m == "OnGoto" || m == "OnGosub" ||
                     m == "IfBlock" || m == "ElseIfBlock";
  traits.text_payload = m == "Rem" || m == "LitStr" || m == "Reparse" || m == "QuoteRem";
  traits.literal_string = m == "LitStr";
  static constexpr std::pair<std::string_view, DecodeRole> kRoles[] = {
      {"LitSmallI2", DecodeRole::LitSmallI2}, {"LitVarSpecial", DecodeRole::LitVarSpecial},
      {"VarDefn", DecodeRole::VarDefn},       {"OnError", DecodeRole::OnError},
      {"LitDI2", DecodeRole::LitDI2},         {"LitHI2", DecodeRole::LitHI2},
      {"LitOI2", DecodeRole::LitOI2},         {"LitDate", DecodeRole::LitDate},
      {"LitR8", DecodeRole::LitR8},           {"LitCy", DecodeRole::LitCy},
  };
  for (const auto& [mnemonic, role] : kRoles) {
    if (m == mnemonic) traits.role = role;
  }
  return traits;
}

// The traits of every opcode row by table number, worked out once instead
// of by comparing mnemonics at every instruction.
const RowTraits& row_traits(uint16_t table_number) {
  static const std::array<RowTraits, kOpcodeTableRows> table = [] {
    std::array<RowTraits, kOpcodeTableRows> rows{};
    for (uint16_t i = 0; i < kOpcodeTableRows; ++i) rows[i] = traits_of(find_opcode_row(i)->mnemonic);
    return rows;
  }();
  return table[table_number];
}

// "Op_0x" and the four hex digits of an opcode number no row names, for
// each of the 1024 numbers a 10-bit opcode can take; made once, so that an
// instruction's mnemonic is always a view of static text.
std::string_view unknown_opcode_mnemonic(uint16_t opcode) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> texts(0x400);
    for (uint16_t i = 0; i < texts.size(); ++i) {
      texts[i] = "Op_0x";
      append_hex(texts[i], i, 4);
    }
    return texts;
  }();
  return names[opcode & 0x3FF];
}

// The entry of the built-in names that a word below 0x200 names.
std::optional<size_t> builtin_identifier_index(uint16_t word, PcodeProfile profile) {
  if (word >= 0x200) return std::nullopt;
  size_t index = word >> 1;
  if (profile == 7 && word >= 0x186) index -= 1;
  if (index >= kBuiltinIdentifierCount) return std::nullopt;
  return index;
}

// The name a word stands for: a built-in name below 0x200, else the entry of
// the project identifiers that it names when its number counts `shift`
// entries ahead of the table; nothing when it names neither.
std::optional<std::string> identifier_word_name(uint16_t word,
                                                const std::vector<std::string>& identifiers,
                                                PcodeProfile profile, size_t shift) {
  if (auto index = builtin_identifier_index(word, profile)) {
    return std::string(builtin_identifier_name(*index));
  }
  if (word < 0x200) return std::nullopt;
  const size_t i = static_cast<size_t>(word >> 1) - 256;
  const size_t j = i < shift ? 0 : i - shift;
  if (j >= identifiers.size()) return std::nullopt;
  return identifiers[j];
}

// The same with "id_XXXX" for a word that names nothing.
std::string identifier_word_text(uint16_t word, const std::vector<std::string>& identifiers,
                                 PcodeProfile profile, size_t shift) {
  if (auto name = identifier_word_name(word, identifiers, profile, shift)) return std::move(*name);
  std::string fallback = "id_";
  append_hex(fallback, word, 4);
  return fallback;
}

// The actions of an On Error instruction that names no handler.
constexpr std::string_view kResumeNextAction = "Resume Next";
constexpr std::string_view kGotoZeroAction = "0 (Resume 0)";

// What an On Error instruction does when it names no handler. Caches store
// On Error Resume Next and On Error GoTo 0 both with the word 0 and tell them
// apart by the operand type (1 and 2); with operand type 0 the word names the
// handler's label, and the words 1 and 0 stand for the two actions.
std::optional<std::string_view> on_error_action(uint16_t op_type, uint16_t word) {
  if (op_type == 1) return kResumeNextAction;
  if (op_type == 2) return kGotoZeroAction;
  if (word == 1) return kResumeNextAction;
  if (word == 0) return kGotoZeroAction;
  return std::nullopt;
}

struct DecodeContext {
  const std::vector<std::string>& identifiers;
  PcodeProfile profile;
  bool is_64bit;
  size_t identifier_shift;
  std::optional<uint16_t> code_page;
  std::string_view cache;
  const std::optional<PcodeDeclarationTable>& declarations;
  ModuleDisassembly& module;
  DistinctTexts& called_procedures;  // the module's lists
  DistinctTexts& declared_procedures;
  DistinctTexts& string_literals;
};

// Decodes the instruction at `pos` of a line's code; returns where the next
// one starts (always beyond `pos`). The instruction's listing line is written
// straight into `text`, the line's text being built.
size_t decode_instruction(const DecodeContext& ctx, std::string_view code, size_t pos,
                          PcodeLine& line, std::string& text) {
  const size_t len = code.size();
  PcodeInstruction ins;
  ins.offset = pos;
  const uint16_t word = read_u16(code, pos);
  ins.opcode = word & 0x03FF;
  ins.op_type = word >> 10;
  const uint16_t table_number = translate_opcode(ins.opcode, ctx.profile, ctx.is_64bit);
  const OpcodeRow* row = find_opcode_row(table_number);

  const size_t text_start = text.size();
  text.push_back('\t');
  append_hex(text, ins.opcode, 4);
  text.push_back(' ');
  if (row == nullptr) {
    ins.mnemonic = unknown_opcode_mnemonic(ins.opcode);
    text += ins.mnemonic;
    text.push_back(' ');
    pos += 2;
  } else {
    const RowTraits& traits = row_traits(table_number);
    const DecodeRole role = traits.role;
    ins.mnemonic = row->mnemonic;
    text += ins.mnemonic;
    text.push_back(' ');
    ins.is_call = traits.is_call;
    ins.is_branch = traits.is_branch;

    // VarDefn with bit 0x10 of its operand type is followed by one more
    // word; read without it, that word and the rest of the line decode as
    // unrelated instructions.
    std::array<OpcodeOperandKind, 5> kinds{};
    std::copy(row->operands.begin(), row->operands.begin() + row->operand_count, kinds.begin());
    uint8_t kind_count = row->operand_count;
    if (role == DecodeRole::VarDefn && (ins.op_type & 0x10) != 0) {
      kinds[kind_count++] = OpcodeOperandKind::Word;
    }
    // One operand per kind that fits (a 64-bit context adds one more), and
    // the one a LitSmallI2 or LitVarSpecial carries in its operand type.
    const size_t leading =
        role == DecodeRole::LitSmallI2 || role == DecodeRole::LitVarSpecial ? 1 : 0;
    if (kind_count + leading != 0) ins.operands.reserve(kind_count + leading);
    if (role == DecodeRole::LitSmallI2) {
      ins.operands.push_back(PcodeInteger{ins.op_type});
      append_signed(text, ins.op_type);
      text.push_back(' ');
    } else if (role == DecodeRole::LitVarSpecial) {
      const std::string_view name = special_variant_name(ins.op_type);
      ins.operands.push_back(PcodeSpecialVariant{name});
      text += name;
      text.push_back(' ');
    }
    pos += 2;

    for (uint8_t i = 0; i < kind_count; ++i) {
      const OpcodeOperandKind kind = kinds[i];
      size_t size = 4;
      if (kind == OpcodeOperandKind::Name || kind == OpcodeOperandKind::Word ||
          kind == OpcodeOperandKind::Import) {
        size = 2;
      } else if (kind == OpcodeOperandKind::Context && ctx.is_64bit) {
        size = 8;
      }
      if (len - pos < size) continue;  // does not fit: skipped, position stays

      if (kind == OpcodeOperandKind::Name) {
        const uint16_t w = read_u16(code, pos);
        std::string name;
        const std::optional<std::string_view> action =
            role == DecodeRole::OnError ? on_error_action(ins.op_type, w) : std::nullopt;
        if (action) {
          name = std::string(*action);
        } else {
          name = identifier_word_text(w, ctx.identifiers, ctx.profile, ctx.identifier_shift);
        }
        text += name;
        text.push_back(' ');
        if (!ins.target_name) ins.target_name = name;
        if (ins.is_call) ctx.called_procedures.add(name);
        ins.operands.push_back(PcodeNameRef{std::move(name)});
      } else if (kind == OpcodeOperandKind::Word || kind == OpcodeOperandKind::Import) {
        const uint16_t v = read_u16(code, pos);
        if (role == DecodeRole::LitDI2) {
          const auto signed_value = static_cast<int16_t>(v);
          ins.operands.push_back(PcodeInteger{signed_value});
          append_signed(text, signed_value);
        } else if (role == DecodeRole::LitHI2) {
          ins.operands.push_back(PcodeRawWord{v});
          text += "&H";
          append_hex(text, v, 4);
        } else if (role == DecodeRole::LitOI2) {
          ins.operands.push_back(PcodeRawWord{v});
          text += "&O";
          append_unsigned(text, v, 8);
        } else {
          ins.operands.push_back(PcodeRawWord{v});
          text += "0x";
          append_hex(text, v, 4);
        }
        text.push_back(' ');
      } else {
        const uint32_t d = read_u32(code, pos);
        ins.operands.push_back(PcodeRawDword{d});
        text += "0x";
        append_hex(text, d, 8);
        text.push_back(' ');
        if (kind == OpcodeOperandKind::Function) {
          std::optional<std::string> name =
              resolve_function_operand(d, ctx.cache, ctx.declarations, ctx.identifiers,
                                       ctx.profile, ctx.identifier_shift);
          if (name) {
            text.push_back('(');
            text += *name;
            text += ") ";
            ctx.declared_procedures.add(*name);
            if (!ins.target_name) ins.target_name = std::move(*name);
          }
        } else if (kind == OpcodeOperandKind::Context && ctx.is_64bit) {
          const uint32_t second = read_u32(code, pos + 4);
          ins.operands.push_back(PcodeRawDword{second});
          text += "0x";
          append_hex(text, second, 8);
          text.push_back(' ');
        }
      }
      pos += size;
    }

    // Eight-byte literals arrive as four words; combine them when all four
    // were read.
    if ((role == DecodeRole::LitDate || role == DecodeRole::LitR8 ||
         role == DecodeRole::LitCy) &&
        ins.operands.size() >= 4 &&
        std::all_of(ins.operands.end() - 4, ins.operands.end(), [](const PcodeOperand& op) {
          return std::holds_alternative<PcodeRawWord>(op);
        })) {
      uint64_t bits = 0;
      for (int k = 0; k < 4; ++k) {
        const auto& op = ins.operands[ins.operands.size() - 4 + k];
        bits |= static_cast<uint64_t>(std::get<PcodeRawWord>(op).value) << (16 * k);
      }
      ins.operands.resize(ins.operands.size() - 4);
      std::string value_text;
      if (role == DecodeRole::LitDate) {
        value_text = date_text(double_from_bits(bits));
        ins.operands.push_back(PcodeDate{value_text});
      } else if (role == DecodeRole::LitR8) {
        value_text = shortest_double_text(double_from_bits(bits));
        ins.operands.push_back(PcodeFloat{value_text});
      } else {
        value_text = fixed4_text(static_cast<double>(static_cast<int64_t>(bits)) / 10000.0) + "@";
        ins.operands.push_back(PcodeCurrency{value_text});
      }
      text.resize(text_start);
      text.push_back('\t');
      append_hex(text, ins.opcode, 4);
      text.push_back(' ');
      text += ins.mnemonic;
      text.push_back(' ');
      text += value_text;
      text.push_back(' ');
    }

    if (row->variable_length && len - pos >= 2) {
      const uint16_t payload_length = read_u16(code, pos);
      const size_t start = pos + 2;
      if (payload_length > len - start) {
        text += "[truncated payload ";
        append_unsigned(text, len - start);
        text.push_back('/');
        append_unsigned(text, payload_length);
        text += " bytes] ";
        pos = len;
      } else {
        const std::string_view payload = code.substr(start, payload_length);
        if (traits.text_payload) {
          std::string decoded = decode_pcode_text(payload, ctx.code_page);
          text.push_back('"');
          text += decoded;
          text += "\" ";
          if (traits.literal_string) {
            ctx.string_literals.add(decoded);
            ins.string_literal = decoded;
            ins.operands.push_back(PcodeStringLit{std::move(decoded)});
          }
        } else {
          text += "[payload ";
          append_unsigned(text, payload_length);
          text += " bytes] ";
        }
        pos = start + payload_length;
        if ((payload_length & 1) != 0 && pos < len) ++pos;
      }
    }
  }

  ins.formatted = std::string(trim_unicode_whitespace(std::string_view(text).substr(text_start)));
  text.push_back('\n');
  line.instructions.push_back(std::move(ins));
  return pos;
}

// What the offline search keeps of one record with code while it walks a
// chain of record positions downwards.
struct CodeRecordMax {
  uint64_t record_index;
  uint64_t code_end;  // relative offset + length
};

}  // namespace

uint16_t translate_opcode(uint16_t opcode, PcodeProfile profile, bool is_64bit) {
  if (profile == 5) {
    if (opcode < 0x45) return opcode;
    if (opcode < 0x48) return opcode + 1;
    if (opcode < 0x71) return opcode + 3;
    if (opcode < 0x98) return opcode + 7;
    if (opcode < 0xA6) return opcode + 8;
    if (opcode < 0xA8) return opcode + 9;
    if (opcode < 0xAB) return opcode + 10;
    return opcode + 11;
  }
  if (is_64bit || opcode < 0xAE) return opcode;
  if (opcode < 0xB0) return opcode + 1;
  if (opcode < 0xB3) return opcode + 2;
  return opcode + 3;
}

size_t pcode_identifier_shift(const std::vector<std::string>& identifiers, PcodeProfile profile,
                              bool is_64bit) {
  if (profile != 7) return 0;
  // The table starts with the names of conditional compilation: the host,
  // VBA, Win16, Win32, (Win64,) Mac, VBA6, (VBA7,). Where VBA6 is not
  // followed by VBA7, VBA6 wrote the table (a Mac project of Office 2011
  // saved by a later version, say) and its words count from its first entry.
  constexpr size_t kLeadingNames = 16;
  for (size_t k = 0; k < std::min(identifiers.size(), kLeadingNames); ++k) {
    if (!ascii_iequals(identifiers[k], "VBA6")) continue;
    if (k + 1 == identifiers.size() || !ascii_iequals(identifiers[k + 1], "VBA7")) return 0;
    break;
  }
  return is_64bit ? 7 : 4;
}

std::string resolve_identifier_word(uint16_t word, const std::vector<std::string>& identifiers,
                                    PcodeProfile profile, bool is_64bit) {
  return identifier_word_text(word, identifiers, profile,
                              pcode_identifier_shift(identifiers, profile, is_64bit));
}

bool is_pcode_program_name(std::string_view name) {
  if (name == kResumeNextAction || name == kGotoZeroAction) return true;
  // "id_" and four upper-case hexadecimal digits.
  if (name.size() == 7 && name.starts_with("id_") &&
      std::all_of(name.begin() + 3, name.end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); })) {
    return true;
  }
  static const std::unordered_set<std::string_view> builtins = [] {
    std::unordered_set<std::string_view> names;
    for (size_t i = 0; i < kBuiltinIdentifierCount; ++i) names.insert(builtin_identifier_name(i));
    return names;
  }();
  return builtins.count(name) != 0;
}

std::optional<PcodeDeclarationTable> find_pcode_declaration_table(std::string_view cache,
                                                                  bool is_64bit) {
  // Header: 01 16, the 16-bit layout number, five bytes, four 32-bit fields;
  // the fourth, at byte 17, locates the block before the table.
  if (cache.size() < 21 || static_cast<uint8_t>(cache[0]) != 0x01 ||
      static_cast<uint8_t>(cache[1]) != 0x16) {
    return std::nullopt;
  }
  const uint64_t block = read_u32(cache, 17);
  const uint64_t marker = block + (is_64bit ? 10 : 8);
  if (marker + 6 > cache.size() || static_cast<uint8_t>(cache[marker]) != 0x01 ||
      static_cast<uint8_t>(cache[marker + 1]) != 0x01) {
    return std::nullopt;
  }
  const uint64_t length = read_u32(cache, marker + 2);
  const uint64_t offset = marker + 6;
  if (length > cache.size() - offset) return std::nullopt;
  return PcodeDeclarationTable{offset, length};
}

std::optional<std::string> resolve_function_operand(
    uint32_t operand, std::string_view cache, const std::optional<PcodeDeclarationTable>& table,
    const std::vector<std::string>& identifiers, PcodeProfile profile, size_t identifier_shift) {
  if (!table || uint64_t{operand} + 4 > table->length) return std::nullopt;
  // A procedure whose name is also a built-in word (Load, Format, Output)
  // is named by that word.
  const uint16_t word = read_u16(cache, table->offset + operand + 2);
  return identifier_word_name(word, identifiers, profile, identifier_shift);
}

std::string_view pcode_operand_kind_text(const PcodeOperand& operand) {
  static constexpr std::string_view kTexts[] = {
      "integer",   "float",    "date",     "currency",  "special_variant",
      "string_lit", "name_ref", "raw_word", "raw_dword", "target_address",
  };
  return kTexts[operand.index()];
}

namespace {

// The map that Office's cache header names: its 32-bit field at byte 0x19
// holds the map's position less 0x3C. Nothing without the header.
std::optional<uint64_t> header_map_position(std::string_view cache) {
  if (cache.size() < 0x1D || static_cast<uint8_t>(cache[0]) != 0x01 ||
      static_cast<uint8_t>(cache[1]) != 0x16) {
    return std::nullopt;
  }
  return uint64_t{read_u32(cache, 0x19)} + 0x3C;
}

// Whether a plausible map starts at `m`: its marker, header and records lie
// within the cache, it has records, and every record's code ends within the
// cache. Linear in the number of records.
bool plausible_map_at(std::string_view cache, uint64_t m) {
  const uint64_t len = cache.size();
  if (m + 6 > len || static_cast<uint8_t>(cache[m]) != 0xFE ||
      static_cast<uint8_t>(cache[m + 1]) != 0xCA) {
    return false;
  }
  const uint16_t n = read_u16(cache, m + 4);
  const uint64_t code_area = m + 16 + 12 * uint64_t{n};
  if (n == 0 || code_area > len) return false;
  for (uint64_t p = m + 6; p < m + 6 + 12 * uint64_t{n}; p += 12) {
    const uint16_t length = read_u16(cache, p + 4);
    const uint32_t offset = read_u32(cache, p + 8);
    if (length != 0 && offset != 0xFFFFFFFFu && code_area + offset + length > len) return false;
  }
  return true;
}

// The map at `m`, which must be plausible.
PcodeLayout read_pcode_layout(std::string_view cache, uint64_t m) {
  PcodeLayout layout;
  layout.cafe_offset = m;
  layout.profile_header_raw = read_u16(cache, m + 2);
  layout.line_count = read_u16(cache, m + 4);
  const uint64_t code_area = m + 16 + 12 * static_cast<uint64_t>(layout.line_count);
  layout.lines.reserve(layout.line_count);
  for (size_t j = 0; j < layout.line_count; ++j) {
    const size_t p = m + 6 + 12 * j;
    PcodeLayoutLine line;
    line.source_line = j;
    line.record_prefix_raw = read_u32(cache, p);
    line.length = read_u16(cache, p + 4);
    line.record_middle_raw = read_u16(cache, p + 6);
    line.relative_code_offset_raw = read_u32(cache, p + 8);
    if (line.length != 0 && line.relative_code_offset_raw != 0xFFFFFFFFu) {
      line.cache_offset = code_area + line.relative_code_offset_raw;
      line.raw_word_count = line.length / 2;
      line.has_partial_word = (line.length & 1) != 0;
      layout.code_bytes_total += line.length;
    }
    layout.lines.push_back(line);
  }
  return layout;
}

}  // namespace

Result<std::optional<PcodeLayout>> find_pcode_layout(std::string_view cache) {
  // Office's cache header names its map; some caches hold a second map that
  // passes every test, so the header decides where it points at one.
  if (auto m = header_map_position(cache); m && plausible_map_at(cache, *m)) {
    return std::optional<PcodeLayout>{read_pcode_layout(cache, *m)};
  }
  const size_t len = cache.size();
  // A marker at m is plausible when its header fits, its records fit before
  // the code area, and the code of every record with code lies within the
  // cache. Real caches list the code of edited lines out of line order, so
  // the order of the code is not a test of plausibility.
  //
  // Checking every marker record by record would cost up to 65535 records per
  // marker, so the markers are judged offline: the records at the positions
  // of one residue modulo 12 form a chain of which every marker of that
  // residue reads a window. Walking each chain downwards keeps the running
  // maxima of the code ends on a monotonic stack, which answers each marker
  // in logarithmic time.
  size_t plausible_count = 0;
  size_t first_plausible = 0;
  std::vector<CodeRecordMax> maxima;

  for (size_t residue = 0; residue < 12 && residue + 12 <= len; ++residue) {
    maxima.clear();
    const size_t record_count = (len - residue) / 12;
    for (size_t k = record_count; k-- > 0;) {
      const size_t p = residue + 12 * k;
      const uint16_t length = read_u16(cache, p + 4);
      const uint32_t offset = read_u32(cache, p + 8);
      if (length != 0 && offset != 0xFFFFFFFFu) {
        const uint64_t end = static_cast<uint64_t>(offset) + length;
        while (!maxima.empty() && maxima.back().code_end <= end) maxima.pop_back();
        maxima.push_back({k, end});
      }
      if (p < 6 || static_cast<uint8_t>(cache[p - 6]) != 0xFE ||
          static_cast<uint8_t>(cache[p - 5]) != 0xCA) {
        continue;
      }
      const size_t m = p - 6;
      const uint16_t n = read_u16(cache, m + 4);
      const uint64_t code_area = m + 16 + 12 * static_cast<uint64_t>(n);
      if (n == 0 || code_area > len) continue;
      const uint64_t window_end = k + n;  // first record index after the window
      // The stack holds record indices in descending order from its bottom;
      // the deepest entry inside the window has the largest code end.
      auto inside = std::partition_point(
          maxima.begin(), maxima.end(),
          [window_end](const CodeRecordMax& entry) { return entry.record_index >= window_end; });
      if (inside != maxima.end() && code_area + inside->code_end > len) continue;
      if (plausible_count == 0 || m < first_plausible) first_plausible = m;
      ++plausible_count;
    }
    if (plausible_count >= 2) return Error{std::string(kMultipleCafeMapsError)};
  }
  if (plausible_count == 0) return std::optional<PcodeLayout>{};
  return std::optional<PcodeLayout>{read_pcode_layout(cache, first_plausible)};
}

Result<ModuleDisassembly> disassemble_pcode_module(std::string_view module_name,
                                                   std::string_view cache,
                                                   const std::vector<std::string>& identifiers,
                                                   bool is_64bit, PcodeProfile profile,
                                                   std::optional<uint16_t> code_page,
                                                   PcodeDecodeBudget* budget) {
  PcodeDecodeBudget own_budget;
  if (budget == nullptr) budget = &own_budget;
  ModuleDisassembly module;
  module.module_name = std::string(module_name);
  if (cache.size() < 2) return module;
  auto found = find_pcode_layout(cache);
  if (!found.ok()) return Error{found.error()};
  if (!found.value()) return module;
  const PcodeLayout& layout = *found.value();

  const std::optional<PcodeDeclarationTable> declarations =
      find_pcode_declaration_table(cache, is_64bit);
  const size_t identifier_shift = pcode_identifier_shift(identifiers, profile, is_64bit);
  DistinctTexts called_procedures(module.called_procedures);
  DistinctTexts declared_procedures(module.declared_procedures);
  DistinctTexts string_literals(module.string_literals);
  const DecodeContext ctx{identifiers,       profile,          is_64bit,
                          identifier_shift,  code_page,        cache,
                          declarations,      module,           called_procedures,
                          declared_procedures, string_literals};
  module.lines.reserve(std::min<uint64_t>(layout.lines.size(), budget->remaining));
  std::string text;
  for (const PcodeLayoutLine& record : layout.lines) {
    if (budget->remaining == 0) {
      module.truncated = true;
      break;
    }
    --budget->remaining;
    PcodeLine line;
    line.source_line = record.source_line;
    // The text is built in one buffer kept across lines and copied once,
    // at its final size.
    text.assign("Line #");
    append_unsigned(text, record.source_line);
    text += ":\n";
    if (record.cache_offset && record.length >= 2) {
      const std::string_view code = cache.substr(*record.cache_offset, record.length);
      size_t pos = 0;
      while (code.size() - pos >= 2) {
        if (budget->remaining == 0) {
          module.truncated = true;
          break;
        }
        --budget->remaining;
        pos = decode_instruction(ctx, code, pos, line, text);
      }
    }
    line.text = text;
    module.lines.push_back(std::move(line));
    if (module.truncated) break;
  }
  return module;
}

PcodeProfileChoice choose_pcode_profile(std::optional<uint16_t> project_version_tag,
                                        std::optional<uint32_t> system_kind) {
  PcodeProfileChoice choice;
  if (project_version_tag && *project_version_tag <= 150) {
    choice.profile = *project_version_tag < 107 ? 5 : 6;
  }
  choice.is_64bit = system_kind && *system_kind == 3;
  return choice;
}

std::vector<ModuleDisassembly> disassemble_module_caches(const ExtractedProject& project) {
  PcodeDecodeBudget budget;
  return disassemble_module_caches(project, budget);
}

std::vector<ModuleDisassembly> disassemble_module_caches(const ExtractedProject& project,
                                                         PcodeDecodeBudget& budget) {
  const PcodeProfileChoice choice =
      choose_pcode_profile(project.project_version_tag, project.system_kind);
  std::vector<ModuleDisassembly> result;
  for (const ExtractedModule& module : project.modules) {
    if (module.performance_cache.empty()) continue;
    const std::string_view cache(reinterpret_cast<const char*>(module.performance_cache.data()),
                                 module.performance_cache.size());
    auto disassembly = disassemble_pcode_module(module.name, cache, project.identifiers,
                                                choice.is_64bit, choice.profile, project.code_page,
                                                &budget);
    if (disassembly.ok()) result.push_back(disassembly.take());
  }
  return result;
}

std::string decode_pcode_fallback_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) append_utf8(out, static_cast<uint8_t>(c));
  return out;
}

std::string decode_pcode_text(std::string_view bytes, std::optional<uint16_t> code_page) {
  // The source text is decoded with the project's code page; p-code texts
  // must be too, or a benign literal with a non-ASCII character would differ
  // from its source and look planted.
  if (code_page) {
    const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size());
    SourceDecodeResult decoded = decode_source_text(raw, true, *code_page);
    if (auto* text = std::get_if<std::string>(&decoded)) return std::move(*text);
  }
  return decode_pcode_fallback_text(bytes);
}
