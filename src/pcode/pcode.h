#pragma once
// Disassembly of the compiled p-code that a module stream keeps in its
// performance cache: the fixed opcode and identifier tables, the 0xCAFE line
// map, and the decoding of every line into instructions and listing texts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

struct ExtractedProject;

// 5, 6 or 7; selects the opcode translation and the identifier arithmetic.
using PcodeProfile = uint16_t;

// ---------------------------------------------------------------------------
// Fixed tables

enum class OpcodeOperandKind : uint8_t {
  Name = 0,      // 2 bytes: identifier word
  Word = 1,      // 2 bytes: raw value
  Import = 2,    // 2 bytes: raw value
  Function = 3,  // 4 bytes: identifier words of a procedure
  Variable = 4,  // 4 bytes
  Record = 5,    // 4 bytes
  Type = 6,      // 4 bytes
  Context = 7,   // 4 bytes, 8 in a 64-bit project
};

struct OpcodeRow {
  std::string_view mnemonic;
  std::array<OpcodeOperandKind, 4> operands{};
  uint8_t operand_count = 0;
  bool variable_length = false;  // a 16-bit length and a payload follow
};

inline constexpr uint16_t kOpcodeTableRows = 264;
inline constexpr size_t kBuiltinIdentifierCount = 255;

// The row of a table number, or null for 264 and above.
const OpcodeRow* find_opcode_row(uint16_t table_number);
// The table number of a stored opcode number under a profile.
uint16_t translate_opcode(uint16_t opcode, PcodeProfile profile, bool is_64bit);
// Entry `index` (below 255) of the built-in identifier names.
std::string_view builtin_identifier_name(size_t index);
// The name of a LitVarSpecial value by its operand type: 0 False, 1 True,
// 2 Null, 3 Empty, 4 to 7 True, False, Missing, Nothing; "SpecialVariant"
// for 8 and above.
std::string_view special_variant_name(uint16_t op_type);
// How many entries identifier words of 0x200 and more count ahead of the
// project's identifier table: 0 with profiles 5 and 6; with profile 7, 4 (7
// in a 64-bit project) for a table that VBA7 wrote and 0 for one that VBA6
// wrote, which the table's leading names tell (VBA6 not followed by VBA7).
size_t pcode_identifier_shift(const std::vector<std::string>& identifiers, PcodeProfile profile,
                              bool is_64bit);
// The name an identifier word stands for: a built-in name below 0x200, else an
// entry of the project's identifier table; "id_XXXX" when it names nothing.
std::string resolve_identifier_word(uint16_t word, const std::vector<std::string>& identifiers,
                                    PcodeProfile profile, bool is_64bit);
// Whether a name that the disassembly gives an operand can be the
// disassembler's own text rather than a project identifier: a built-in name,
// an On Error action or the "id_XXXX" of a word that names nothing.
bool is_pcode_program_name(std::string_view name);

// ---------------------------------------------------------------------------
// Disassembly records

struct PcodeInteger {
  int64_t value = 0;
  friend bool operator==(const PcodeInteger&, const PcodeInteger&) = default;
};
struct PcodeFloat {
  std::string text;
  friend bool operator==(const PcodeFloat&, const PcodeFloat&) = default;
};
struct PcodeDate {
  std::string text;
  friend bool operator==(const PcodeDate&, const PcodeDate&) = default;
};
struct PcodeCurrency {
  std::string text;
  friend bool operator==(const PcodeCurrency&, const PcodeCurrency&) = default;
};
struct PcodeSpecialVariant {
  std::string_view text;  // static
  friend bool operator==(const PcodeSpecialVariant&, const PcodeSpecialVariant&) = default;
};
struct PcodeStringLit {
  std::string text;
  friend bool operator==(const PcodeStringLit&, const PcodeStringLit&) = default;
};
struct PcodeNameRef {
  std::string text;
  friend bool operator==(const PcodeNameRef&, const PcodeNameRef&) = default;
};
struct PcodeRawWord {
  uint16_t value = 0;
  friend bool operator==(const PcodeRawWord&, const PcodeRawWord&) = default;
};
struct PcodeRawDword {
  uint32_t value = 0;
  friend bool operator==(const PcodeRawDword&, const PcodeRawDword&) = default;
};
struct PcodeTargetAddress {
  uint64_t value = 0;
  friend bool operator==(const PcodeTargetAddress&, const PcodeTargetAddress&) = default;
};

// The alternatives stand in the order of their kind numbers 0 to 9.
using PcodeOperand =
    std::variant<PcodeInteger, PcodeFloat, PcodeDate, PcodeCurrency, PcodeSpecialVariant,
                 PcodeStringLit, PcodeNameRef, PcodeRawWord, PcodeRawDword, PcodeTargetAddress>;

// "integer", "float", "date", "currency", "special_variant", "string_lit",
// "name_ref", "raw_word", "raw_dword" or "target_address".
std::string_view pcode_operand_kind_text(const PcodeOperand& operand);

struct PcodeInstruction {
  uint64_t offset = 0;   // of the opcode word within the line's code
  uint16_t opcode = 0;   // 10-bit number as stored, before translation
  uint16_t op_type = 0;  // upper 6 bits of the opcode word
  // Static text: the opcode row's mnemonic, or "Op_0x" and the opcode number
  // in hex for a number no row names.
  std::string_view mnemonic;
  std::string formatted;
  std::optional<std::string> target_name;
  std::optional<std::string> string_literal;
  bool is_call = false;
  bool is_branch = false;
  std::optional<uint64_t> jump_target;  // never set by the decoder
  std::vector<PcodeOperand> operands;
};

struct PcodeLine {
  uint64_t source_line = 0;  // position of the line's record in the line map
  std::vector<PcodeInstruction> instructions;
  std::string text;  // "Line #n:\n" and one listing line per instruction
};

struct ModuleDisassembly {
  std::string module_name;
  std::vector<PcodeLine> lines;
  std::vector<std::string> declared_procedures;
  std::vector<std::string> called_procedures;
  std::vector<std::string> string_literals;
  // The project's decoding budget ran out in or before this module: the
  // listing stops early, so what it lacks may still be in the cache.
  bool truncated = false;
};

// ---------------------------------------------------------------------------
// Line map

struct PcodeLayoutLine {
  uint64_t source_line = 0;
  uint32_t record_prefix_raw = 0;
  uint16_t length = 0;
  uint16_t record_middle_raw = 0;
  uint32_t relative_code_offset_raw = 0;
  std::optional<uint64_t> cache_offset;  // absent for a line without code
  uint64_t raw_word_count = 0;
  bool has_partial_word = false;
};

struct PcodeLayout {
  uint64_t cafe_offset = 0;
  uint16_t profile_header_raw = 0;
  uint16_t line_count = 0;
  uint64_t code_bytes_total = 0;
  std::vector<PcodeLayoutLine> lines;
};

inline constexpr std::string_view kMultipleCafeMapsError =
    "multiple plausible CAFE line maps found in the selected cache profile";

// The line map of a cache: the one that Office's cache header names (its
// 32-bit field at byte 0x19 plus 0x3C) when a plausible map stands there;
// else the one plausible map of the cache, nothing when there is none, or the
// error above when two are plausible. Linear in the cache length.
Result<std::optional<PcodeLayout>> find_pcode_layout(std::string_view cache);

// ---------------------------------------------------------------------------
// Procedure declarations

// The table in which a module cache keeps the records of its procedures. The
// operand of FuncDefn, FuncDefnSave and EventDecl is the byte offset of the
// procedure's record in this table, and the record names the procedure by an
// identifier word at its byte 2. The cache starts with the bytes 01 16; its
// 32-bit field at byte 17 gives the position of a block of 8 bytes (10 in a
// 64-bit project), the bytes 01 01, the table's 32-bit length and the table.
struct PcodeDeclarationTable {
  uint64_t offset = 0;  // first byte of the table within the cache
  uint64_t length = 0;
};

// The declaration table of a cache, or nothing when the cache does not have
// the header above or the table does not lie within the cache.
std::optional<PcodeDeclarationTable> find_pcode_declaration_table(std::string_view cache,
                                                                  bool is_64bit);

// The procedure a function operand names: the name of the identifier word in
// the record at `operand` of the declaration table (a built-in name below
// 0x200, for procedures such as Load or Format, else a project identifier).
// Nothing without a table, for a record that does not fit in the table, or
// for a word that names nothing.
std::optional<std::string> resolve_function_operand(
    uint32_t operand, std::string_view cache, const std::optional<PcodeDeclarationTable>& table,
    const std::vector<std::string>& identifiers, PcodeProfile profile, size_t identifier_shift);

// ---------------------------------------------------------------------------
// Disassembly

// Every decoded instruction and every line of the listing spends one entry
// of a project's budget; a decoded instruction costs a few hundred bytes, so a
// large hostile cache would otherwise need gigabytes for its listing. When the
// budget is spent, decoding stops and the module is marked truncated.
inline constexpr uint64_t kMaxProjectPcodeEntries = 2'000'000;

struct PcodeDecodeBudget {
  uint64_t remaining = kMaxProjectPcodeEntries;
};

// Disassembles one performance cache. Literal and comment payloads are decoded
// with `code_page` (the project's code page) when it is known; without one, or
// when the bytes are not valid in it, they are read as UTF-8 when valid, else
// byte by byte as U+0000 to U+00FF. Without a budget the call has one of its
// own.
Result<ModuleDisassembly> disassemble_pcode_module(std::string_view module_name,
                                                   std::string_view cache,
                                                   const std::vector<std::string>& identifiers,
                                                   bool is_64bit, PcodeProfile profile,
                                                   std::optional<uint16_t> code_page = std::nullopt,
                                                   PcodeDecodeBudget* budget = nullptr);

struct PcodeProfileChoice {
  PcodeProfile profile = 7;
  bool is_64bit = false;
};
PcodeProfileChoice choose_pcode_profile(std::optional<uint16_t> project_version_tag,
                                        std::optional<uint32_t> system_kind);

// Disassembles every module with a non-empty cache, in module order; a module
// whose cache holds two plausible line maps has no entry. The modules share
// one budget of kMaxProjectPcodeEntries. Never fails.
std::vector<ModuleDisassembly> disassemble_module_caches(const ExtractedProject& project);
// The same with a budget of the caller's.
std::vector<ModuleDisassembly> disassemble_module_caches(const ExtractedProject& project,
                                                         PcodeDecodeBudget& budget);

// ---------------------------------------------------------------------------
// Text helpers

// The payload rule without a code page: UTF-8 when valid, else Latin-1.
std::string decode_pcode_fallback_text(std::string_view bytes);
// Decodes p-code text with the project's code page when known (see above).
std::string decode_pcode_text(std::string_view bytes, std::optional<uint16_t> code_page);

// Unicode Alphabetic or Number (Nd, Nl, No).
bool is_unicode_alphanumeric(uint32_t code_point);
