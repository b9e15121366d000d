/*
 * Tests of the p-code disassembler, run on byte images that the test writer helpers build:
 * build_cafe_cache lays out a line map with its code, and optionally Office's cache header and a
 * declaration table, while PcodeWriter emits instructions by mnemonic for a given profile and
 * width. The fixed tables and the identifier arithmetic are checked first, then single lines
 * decoded through decode_one_line. Next the line-map search is compared with a plain marker scan
 * and stressed with random, dense and cut-short caches. The last groups check code-page decoding,
 * profile choice and the per-project driver with its shared decoding budget.
 */
#include "pcode/pcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "container/extract.h"
#include "testing/test_pcode_writer.h"

namespace {

using test_pcode::build_cafe_cache;
using test_pcode::CacheLine;
using test_pcode::code_lines;
using test_pcode::DeclarationTable;
using test_pcode::PcodeWriter;
using test_pcode::put_u16;
using test_pcode::put_u32;

// Makes the names ident0, ident1 and so on, so a resolved word shows at once which table index it
// reached.
std::vector<std::string> numbered_identifiers(size_t count) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back("ident" + std::to_string(i));
  return ids;
}

// Returns the IEEE-754 bit pattern of a double, copied with memcpy to avoid a pointer cast, so a
// LitDate or LitR8 operand can be written as the eight bytes it stores.
uint64_t bits_of(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Disassembles a cache holding one line of `code` (profile 7, 64-bit: no
// opcode translation) and returns that line.
PcodeLine decode_one_line(const std::string& code,
                          const std::vector<std::string>& ids = numbered_identifiers(300),
                          bool is_64bit = true, PcodeProfile profile = 7) {
  // The cache holds this one line and no declaration table, so function operands in `code` name
  // nothing here.
  const std::string cache = build_cafe_cache(code_lines({code}));
  auto result = disassemble_pcode_module("M", cache, ids, is_64bit, profile);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.value().lines.size(), 1u);
  // at(0) throws instead of reading past an empty vector when the checks above have already
  // failed.
  return result.value().lines.at(0);
}

TEST(PcodeTables, IdentifierWordsByProfile) {
  const auto ids = numbered_identifiers(300);
  struct Case {
    uint16_t word;
    PcodeProfile profile;
    bool is_64bit;
    std::string expected;
  };
  // Words from 0x0200 count two per entry: 0x0234 is (0x234 - 0x200) / 2 = 26 entries in, so
  // profiles 5 and 6 give ident26. Profile 7 gives 26 - 4 = 22 and, in a 64-bit project, 26 - 7 =
  // 19, because these numbered tables hold no VBA6 name. In the same way 0x0380 gives 192, 188 or
  // 185. Below 0x0200 the built-in names apply and differ by profile: 0x0186 is Xor under 5 and 6
  // but Write under 7. 0x0601 lies far past the 300 entries and falls back to its id_ text.
  const Case cases[] = {
      {0x0234, 6, false, "ident26"},  {0x0234, 7, false, "ident22"},
      {0x0234, 7, true, "ident19"},   {0x0234, 5, true, "ident26"},
      {0x0380, 7, false, "ident188"}, {0x0380, 7, true, "ident185"},
      {0x0390, 7, false, "ident196"}, {0x0390, 7, true, "ident193"},
      {0x0004, 5, false, "Abs"},      {0x0004, 6, false, "Abs"},
      {0x0004, 7, true, "Abs"},       {0x0186, 6, false, "Xor"},
      {0x0186, 5, false, "Xor"},      {0x0186, 7, false, "Write"},
      {0x01FE, 6, false, "id_01FE"},  {0x01FF, 5, false, "id_01FF"},
      {0x01FE, 7, false, ":="},       {0x0200, 6, false, "ident0"},
      {0x0200, 7, true, "ident0"},    {0x0601, 6, false, "id_0601"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_identifier_word(c.word, ids, c.profile, c.is_64bit), c.expected)
        << std::hex << c.word << " profile " << c.profile << " 64-bit " << c.is_64bit;
  }
  // An empty entry names nothing visible but is still that entry.
  EXPECT_EQ(resolve_identifier_word(0x0200, {""}, 6, false), "");
}

// The names a disassembly gives of its own, which a redacted document can
// print, against names only a project's identifier table can give.
TEST(PcodeTables, ProgramNamesAreTheDisassemblersOwn) {
  // Matching is exact and case-sensitive. Lowercase hex digits, three or five digits, a trailing
  // space and a lowercase built-in name all fail. id_ABCD passes on its form alone.
  const std::pair<std::string_view, bool> cases[] = {
      {"Abs", true},          {":=", true},          {"VB_Name", true},
      {"Resume Next", true},  {"0 (Resume 0)", true}, {"id_01FE", true},
      {"id_ABCD", true},      {"id_abcd", false},    {"id_1FE", false},
      {"id_01FE0", false},    {"abs", false},        {"Helper", false},
      {"", false},            {"Resume", true},      {"Resume Next ", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_pcode_program_name(name), expected) << name;
  }
}

// Profile 7 counts identifier words 4 entries (7 in a 64-bit project) ahead
// of a table that VBA7 wrote; a table that VBA6 wrote (no Win64 and VBA7
// among its leading names) is counted from its first entry.
TEST(PcodeTables, IdentifierShiftFollowsTheTable) {
  // Identifier tables in the two layouts: the first has Win64 and VBA7 among its leading names,
  // the second has VBA6 and goes on with other names.
  const std::vector<std::string> vba7 = {"Excel", "VBA",  "Win16", "Win32",     "Win64",
                                         "Mac",   "VBA6", "VBA7",  "VBAProject"};
  const std::vector<std::string> vba6 = {"Excel", "VBA",  "Win16",
                                         "Win32", "Mac",  "VBA6",
                                         "MAC_OFFICE_VERSION", "VBAProject"};
  // A VBA6 table that ends at VBA6, so the check for a following VBA7 must stop at the table's
  // end.
  const std::vector<std::string> vba6_last = {"Word", "VBA", "Win16", "Win32", "Mac", "VBA6"};
  struct Case {
    std::vector<std::string> identifiers;
    PcodeProfile profile;
    bool is_64bit;
    size_t shift;
  };
  // Only profile 7 shifts. A table with no VBA6 entry at all, numbered or empty, counts as VBA7's
  // and gets 4 or 7; only the tables that name VBA6 without VBA7 get 0.
  const Case cases[] = {
      {vba7, 7, false, 4},          {vba7, 7, true, 7},      {vba7, 6, false, 0},
      {vba6, 7, false, 0},          {vba6, 7, true, 0},      {vba6, 5, false, 0},
      {vba6_last, 7, false, 0},     {numbered_identifiers(20), 7, false, 4},
      {numbered_identifiers(20), 7, true, 7}, {{}, 7, false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pcode_identifier_shift(c.identifiers, c.profile, c.is_64bit), c.shift)
        << testing::PrintToString(c.identifiers) << " profile " << c.profile << " 64-bit "
        << c.is_64bit;
  }
  // The word for Mac names Mac under both layouts: #If Mac Then compiles to
  // LbMark, Ld Mac, LbIf.
  EXPECT_EQ(resolve_identifier_word(0x0212, vba7, 7, false), "Mac");
  // Mac is entry 5 of vba7 and entry 4 of vba6. 0x0212 gives 0x12 / 2 = 9, less the VBA7 shift of
  // 4, which is 5. 0x0208 gives 4, with no shift.
  EXPECT_EQ(resolve_identifier_word(0x0208, vba6, 7, false), "Mac");
  // The same directive decoded end to end: the Ld operand word 0x0208 must resolve through the
  // vba6 table with profile 7's zero shift.
  const PcodeWriter w{7, false};
  std::string code;
  w.op(code, "LbMark");
  w.op(code, "Ld");
  put_u16(code, 0x0208);
  w.op(code, "LbIf");
  auto d = disassemble_pcode_module("M", build_cafe_cache(code_lines({code})), vba6, false, 7);
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d.value().lines.size(), 1u);
  ASSERT_EQ(d.value().lines[0].instructions.size(), 3u);
  EXPECT_EQ(d.value().lines[0].instructions[1].formatted, "0020 Ld Mac");
}

TEST(PcodeTables, OpcodeTranslationAndRows) {
  struct Case {
    uint16_t opcode;
    PcodeProfile profile;
    bool is_64bit;
    uint16_t table_number;
  };
  // Stored numbers map to table numbers by profile and width. Profile 5 moves 0x70 to 0x73, and
  // 0x47 to 0x48 in a 64-bit project. Profile 6 leaves 0xAD but moves 0xB3 to 0xB6. Profile 7
  // moves 0xAE to 0xAF only in 32-bit projects. 0x3FF is left as it is and has no row.
  const Case cases[] = {
      {0x44, 5, false, 0x44}, {0x47, 5, true, 0x48},  {0x70, 5, false, 0x73},
      {0xAB, 5, true, 0xB6},  {0xAD, 6, false, 0xAD}, {0xAE, 7, false, 0xAF},
      {0xB3, 6, false, 0xB6}, {0xB3, 7, true, 0xB3},  {0x3FF, 7, true, 0x3FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_opcode(c.opcode, c.profile, c.is_64bit), c.table_number)
        << std::hex << c.opcode << " profile " << c.profile;
  }
  // Row 263 is the last (kOpcodeTableRows is 264), so 264 must already give null.
  ASSERT_NE(find_opcode_row(263), nullptr);
  EXPECT_EQ(find_opcode_row(263)->mnemonic, "Illegal");
  EXPECT_EQ(find_opcode_row(264), nullptr);
  EXPECT_EQ(find_opcode_row(0x96)->mnemonic, "FuncDefn");
  EXPECT_EQ(find_opcode_row(0xB9)->mnemonic, "LitStr");
  EXPECT_TRUE(find_opcode_row(0xB9)->variable_length);
  EXPECT_EQ(find_opcode_row(227)->mnemonic, "QuoteRem");
  EXPECT_EQ(find_opcode_row(227)->operand_count, 1);
  EXPECT_EQ(special_variant_name(7), "Nothing");
  EXPECT_EQ(special_variant_name(8), "SpecialVariant");
}

// The tests state p-code by mnemonic through the writer, which finds the
// stored number through the decoder's own tables; these numbers, written out
// by hand per VBA version, catch a wrong number that would otherwise
// round-trip unnoticed. Office 97 (profile 5) has no Assert and no AddressOf;
// 32-bit projects have no eight-byte literals.
TEST(PcodeTables, StoredOpcodesArePinnedPerVersion) {
  struct Case {
    PcodeProfile profile;
    bool is_64bit;
    std::string_view mnemonic;
    std::optional<uint16_t> stored;
  };
  // Each case gives the number a mnemonic is stored as, or nothing where that version cannot store
  // it. The same mnemonic moves between versions: FuncDefn is 0x8F under profile 5 and 0x96 later,
  // and LitStr is 0xAE, 0xB6 or 0xB9.
  const Case cases[] = {
      {5, false, "ArgsCall", 0x41},   {5, false, "Assert", std::nullopt},
      {5, false, "BoS", 0x45},        {5, false, "LdAddressOf", std::nullopt},
      {5, false, "Case", 0x48},       {5, false, "EndSub", 0x6C},
      {5, false, "FuncDefn", 0x8F},   {5, false, "LitStr", 0xAE},
      {6, false, "ArgsCall", 0x41},   {6, false, "FuncDefn", 0x96},
      {6, false, "LitStr", 0xB6},     {6, false, "LitDI8", std::nullopt},
      {7, false, "LitDI4", 0xAD},     {7, false, "LitHI2", 0xAE},
      {7, false, "LitNothing", 0xB0}, {7, false, "LitOI4", 0xB2},
      {7, false, "LitStr", 0xB6},     {7, false, "LitOI8", std::nullopt},
      {7, true, "ArgsCall", 0x41},    {7, true, "FuncDefn", 0x96},
      {7, true, "LitDI8", 0xAE},      {7, true, "LitStr", 0xB9},
      {7, true, "EndEnum", 0x106},
  };
  for (const Case& c : cases) {
    const PcodeWriter writer{c.profile, c.is_64bit};
    SCOPED_TRACE(std::string(c.mnemonic) + " profile " + std::to_string(c.profile) +
                 (c.is_64bit ? " 64-bit" : ""));
    // A mnemonic that the version lacks makes the writer throw invalid_argument instead of writing
    // some other opcode.
    if (!c.stored) {
      EXPECT_THROW(writer.stored_opcode(c.mnemonic), std::invalid_argument);
      continue;
    }
    EXPECT_EQ(writer.stored_opcode(c.mnemonic), *c.stored);
    // The pinned number must also lead back through translate_opcode and find_opcode_row to the
    // same mnemonic, so a wrong row or translation fails here even when the writer agrees with it.
    const OpcodeRow* row = find_opcode_row(translate_opcode(*c.stored, c.profile, c.is_64bit));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mnemonic, c.mnemonic);
  }
}

// The function operand 0x00010234 is the offset of Main's record in the
// declaration table, and the record names Main by the word 0x0234.
TEST(PcodeDisassembly, WorkedExampleLineThree) {
  // In a 64-bit profile-7 project the word 0x0234 reaches entry 26 - 7 = 19, so renaming that
  // entry makes the procedure's name visible in the listing.
  auto ids = numbered_identifiers(300);
  ids[19] = "Main";
  DeclarationTable table;
  // The record naming word 0x0234 goes at the requested offset 0x00010234, and add returns that
  // offset; the FuncDefn operand below repeats it.
  ASSERT_EQ(table.add(0x0234, 0x00010234), 0x00010234u);
  std::string code;
  put_u16(code, 0x0096);
  put_u32(code, 0x00010234);
  // LitStr with a 5-byte payload takes 2 + 2 + 5 = 9 bytes, so one NUL pads it to an even length.
  put_u16(code, 0x00B9);
  put_u16(code, 5);
  code += "hello";
  code.push_back('\0');
  std::vector<CacheLine> lines = {{}, {}, {}, {code, 0}};
  const std::string cache = build_cafe_cache(lines, table, true);
  auto result = disassemble_pcode_module("Module1", cache, ids, true, 7);
  ASSERT_TRUE(result.ok());
  const ModuleDisassembly& d = result.value();
  EXPECT_EQ(d.module_name, "Module1");
  ASSERT_EQ(d.lines.size(), 4u);
  EXPECT_EQ(d.lines[0].text, "Line #0:\n");
  EXPECT_TRUE(d.lines[0].instructions.empty());
  const PcodeLine& line = d.lines[3];
  EXPECT_EQ(line.source_line, 3u);
  // Each instruction adds a tab, its formatted text and a space before the newline under the
  // line's heading.
  EXPECT_EQ(line.text,
            "Line #3:\n\t0096 FuncDefn 0x00010234 (Main) \n\t00B9 LitStr \"hello\" \n");
  ASSERT_EQ(line.instructions.size(), 2u);
  const PcodeInstruction& defn = line.instructions[0];
  EXPECT_EQ(defn.offset, 0u);
  EXPECT_EQ(defn.mnemonic, "FuncDefn");
  EXPECT_EQ(defn.formatted, "0096 FuncDefn 0x00010234 (Main)");
  EXPECT_EQ(defn.target_name, std::optional<std::string>("Main"));
  ASSERT_EQ(defn.operands.size(), 1u);
  // The raw operand keeps the offset itself. The name comes only from the table lookup and shows
  // in target_name and in the formatted suffix.
  EXPECT_EQ(defn.operands[0], PcodeOperand(PcodeRawDword{0x00010234}));
  const PcodeInstruction& lit = line.instructions[1];
  // FuncDefn takes 2 bytes for its opcode and 4 for its operand, so LitStr starts at 6.
  EXPECT_EQ(lit.offset, 6u);
  EXPECT_EQ(lit.formatted, "00B9 LitStr \"hello\"");
  EXPECT_EQ(lit.string_literal, std::optional<std::string>("hello"));
  EXPECT_EQ(lit.operands, std::vector<PcodeOperand>{PcodeStringLit{"hello"}});
  EXPECT_EQ(d.declared_procedures, std::vector<std::string>{"Main"});
  EXPECT_EQ(d.string_literals, std::vector<std::string>{"hello"});
  // A FuncDefn declares a procedure but is not a call.
  EXPECT_TRUE(d.called_procedures.empty());
}

TEST(PcodeDisassembly, EightByteLiterals) {
  const PcodeWriter w{7, true};
  struct Case {
    std::string mnemonic;
    uint64_t bits;
    std::string expected;  // formatted text
    PcodeOperand operand;
  };
  // Dates count days from 1899-12-30, with the fraction as the time of day: 0 is 1899-12-30, 2 is
  // 1900-01-01, 61 is 1900-03-01, and 45000.5 adds noon. Values outside the calendar form, such as
  // -1 or anything past 2958465 (9999-12-31), print as the number with four decimals inside the
  // hashes. LitR8 prints 2 without a fraction and 1e21 in full digits. LitCy divides the stored
  // integer by 10000, so 12345 prints as 1.2345@.
  const Case cases[] = {
      {"LitDate", bits_of(45000.5), "00AA LitDate #2023-03-15 12:00:00#",
       PcodeDate{"#2023-03-15 12:00:00#"}},
      {"LitDate", bits_of(0.0), "00AA LitDate #1899-12-30#", PcodeDate{"#1899-12-30#"}},
      {"LitDate", bits_of(-1.0), "00AA LitDate #-1.0000#", PcodeDate{"#-1.0000#"}},
      {"LitDate", bits_of(2.0), "00AA LitDate #1900-01-01#", PcodeDate{"#1900-01-01#"}},
      {"LitDate", bits_of(61.0), "00AA LitDate #1900-03-01#", PcodeDate{"#1900-03-01#"}},
      {"LitDate", bits_of(2958465.0), "00AA LitDate #9999-12-31#", PcodeDate{"#9999-12-31#"}},
      {"LitDate", bits_of(2958465.5), "00AA LitDate #2958465.5000#",
       PcodeDate{"#2958465.5000#"}},
      {"LitDate", bits_of(0.999999999), "00AA LitDate #1899-12-30 00:00:00#",
       PcodeDate{"#1899-12-30 00:00:00#"}},
      {"LitDate", 0x7FF8000000000000ull, "00AA LitDate #NaN#", PcodeDate{"#NaN#"}},
      {"LitR8", bits_of(1.5), "00B7 LitR8 1.5", PcodeFloat{"1.5"}},
      {"LitR8", bits_of(2.0), "00B7 LitR8 2", PcodeFloat{"2"}},
      {"LitR8", bits_of(0.1), "00B7 LitR8 0.1", PcodeFloat{"0.1"}},
      {"LitR8", bits_of(1e21), "00B7 LitR8 1000000000000000000000",
       PcodeFloat{"1000000000000000000000"}},
      {"LitR8", bits_of(-0.0), "00B7 LitR8 -0", PcodeFloat{"-0"}},
      {"LitR8", bits_of(-1.0 / 0.0), "00B7 LitR8 -inf", PcodeFloat{"-inf"}},
      {"LitCy", 12345, "00A9 LitCy 1.2345@", PcodeCurrency{"1.2345@"}},
      {"LitCy", static_cast<uint64_t>(-10000), "00A9 LitCy -1.0000@",
       PcodeCurrency{"-1.0000@"}},
  };
  // Each case is written as one instruction with its eight bytes and decoded alone.
  for (const Case& c : cases) {
    std::string code;
    w.lit_u64(code, c.mnemonic, c.bits);
    const PcodeLine line = decode_one_line(code);
    ASSERT_EQ(line.instructions.size(), 1u) << c.expected;
    EXPECT_EQ(line.instructions[0].formatted, c.expected);
    EXPECT_EQ(line.instructions[0].operands, std::vector<PcodeOperand>{c.operand}) << c.expected;
  }
  // Cut short: the words read so far stay raw.
  std::string code;
  // Dropping the last two bytes leaves three of the four words, so they print as raw hex words
  // instead of a date.
  w.lit_u64(code, "LitDate", bits_of(45000.5));
  code.resize(code.size() - 2);
  const PcodeLine line = decode_one_line(code);
  EXPECT_EQ(line.instructions[0].formatted, "00AA LitDate 0x0000 0x0000 0xF910");
}

TEST(PcodeDisassembly, OperandForms) {
  const PcodeWriter w{7, true};
  auto ids = numbered_identifiers(300);
  ids[19] = "Helper";
  struct Case {
    std::string code;
    std::string formatted;
    std::vector<PcodeOperand> operands;
  };
  auto words = [](std::initializer_list<uint16_t> values) {
    std::string out;
    for (uint16_t v : values) put_u16(out, v);
    return out;
  };
  // The opcode word keeps the opcode in its low 10 bits and the operand type above them, so a
  // shift of 10 sets op_type without touching the opcode.
  const uint16_t op_type_shift = 10;
  // The two-byte literals show the form each opcode chooses: LitDI2 is signed (0xFFFF is -1),
  // LitHI2 is &H with four hex digits, and LitOI2 is octal (8 is &O10). LitSmallI2 and
  // LitVarSpecial take their value from op_type and read no operand word. OnError reads its word
  // as an action: under op_type 0 the words 1 and 0 print Resume Next and 0 (Resume 0). Under
  // op_types 1 and 2 the word 0 gives those same texts, and 0x0234 names the label Helper.
  const Case cases[] = {
      {words({0x00AC, 0xFFFF}), "00AC LitDI2 -1", {PcodeInteger{-1}}},
      {words({0x00AF, 0x00FF}), "00AF LitHI2 &H00FF", {PcodeRawWord{255}}},
      {words({0x00B3, 8}), "00B3 LitOI2 &O10", {PcodeRawWord{8}}},
      {words({0x00AD, 1, 2}), "00AD LitDI4 0x0001 0x0002", {PcodeRawWord{1}, PcodeRawWord{2}}},
      {words({static_cast<uint16_t>(0x00B8 | (5 << op_type_shift))}), "00B8 LitSmallI2 5",
       {PcodeInteger{5}}},
      {words({static_cast<uint16_t>(0x00BA | (7 << op_type_shift))}),
       "00BA LitVarSpecial Nothing", {PcodeSpecialVariant{"Nothing"}}},
      {words({static_cast<uint16_t>(0x00BA | (9 << op_type_shift))}),
       "00BA LitVarSpecial SpecialVariant", {PcodeSpecialVariant{"SpecialVariant"}}},
      {words({0x00CC, 1}), "00CC OnError Resume Next", {PcodeNameRef{"Resume Next"}}},
      {words({0x00CC, 0}), "00CC OnError 0 (Resume 0)", {PcodeNameRef{"0 (Resume 0)"}}},
      // As Office compiles them: the literals x = False, True, Null, Empty
      // and On Error Resume Next, On Error GoTo 0 and On Error GoTo Helper.
      {words({static_cast<uint16_t>(0x00BA | (0 << op_type_shift))}), "00BA LitVarSpecial False",
       {PcodeSpecialVariant{"False"}}},
      {words({static_cast<uint16_t>(0x00BA | (1 << op_type_shift))}), "00BA LitVarSpecial True",
       {PcodeSpecialVariant{"True"}}},
      {words({static_cast<uint16_t>(0x00BA | (2 << op_type_shift))}), "00BA LitVarSpecial Null",
       {PcodeSpecialVariant{"Null"}}},
      {words({static_cast<uint16_t>(0x00BA | (3 << op_type_shift))}), "00BA LitVarSpecial Empty",
       {PcodeSpecialVariant{"Empty"}}},
      {words({static_cast<uint16_t>(0x00CC | (1 << op_type_shift)), 0}),
       "00CC OnError Resume Next", {PcodeNameRef{"Resume Next"}}},
      {words({static_cast<uint16_t>(0x00CC | (2 << op_type_shift)), 0}),
       "00CC OnError 0 (Resume 0)", {PcodeNameRef{"0 (Resume 0)"}}},
      {words({0x00CC, 0x0234}), "00CC OnError Helper", {PcodeNameRef{"Helper"}}},
      {words({0x005A, 1, 0, 2, 0}), "005A Context 0x00000001 0x00000002",
       {PcodeRawDword{1}, PcodeRawDword{2}}},
      {words({0x03FF}), "03FF Op_0x03FF", {}},
      // A name operand that fits and a word operand that does not.
      {words({0x0041, 0x0234}), "0041 ArgsCall Helper", {PcodeNameRef{"Helper"}}},
      {words({0x00B9, 10, 0x6261, 0x0063}), "00B9 LitStr [truncated payload 4/10 bytes]", {}},
      {words({0x00A6, 4, 0, 0}), "00A6 LineCont [payload 4 bytes]", {}},
      {words({0x00E3, 7, 2, 0x6968}), "00E3 QuoteRem 0x0007 \"hi\"", {PcodeRawWord{7}}},
  };
  for (const Case& c : cases) {
    const PcodeLine line = decode_one_line(c.code, ids);
    ASSERT_FALSE(line.instructions.empty()) << c.formatted;
    EXPECT_EQ(line.instructions[0].formatted, c.formatted);
    EXPECT_EQ(line.instructions[0].operands, c.operands) << c.formatted;
  }
  // Without 64-bit, Context reads one double word.
  {
    // Profile 6 in a 32-bit project gives Context a 4-byte operand, so only the first double word
    // shows.
    std::string code = words({0x005A, 1, 0, 2, 0});
    const PcodeLine line = decode_one_line(code, ids, false, 6);
    EXPECT_EQ(line.instructions[0].formatted, "005A Context 0x00000001");
  }
  // VarDefn with bit 0x10 of its operand type carries one more word, and the
  // instruction after it decodes from the right place.
  {
    // op_types 0x02 and 0x12 differ only in bit 0x10.
    const uint16_t plain = 0x00F5 | (0x02 << op_type_shift);
    const uint16_t flagged = 0x00F5 | (0x12 << op_type_shift);
    // The plain VarDefn takes 2 + 4 = 6 bytes and the flagged one 2 + 4 + 2 = 8, so LitDI2 starts
    // at 14; stopping one word short would leave 0x0021 to be read as an opcode.
    const PcodeLine line =
        decode_one_line(words({plain, 0x10D8, 0, flagged, 0x9E20, 0, 0x0021, 0x00AC, 7}), ids);
    ASSERT_EQ(line.instructions.size(), 3u);
    EXPECT_EQ(line.instructions[0].formatted, "00F5 VarDefn 0x000010D8");
    EXPECT_EQ(line.instructions[1].formatted, "00F5 VarDefn 0x00009E20 0x0021");
    EXPECT_EQ(line.instructions[1].operands,
              (std::vector<PcodeOperand>{PcodeRawDword{0x9E20}, PcodeRawWord{0x21}}));
    EXPECT_EQ(line.instructions[2].formatted, "00AC LitDI2 7");
  }
  // An unknown opcode resumes decoding two bytes later.
  {
    // 0x03FF has no row, so only its own word is consumed, and LitDI2 at offset 2 must still
    // decode.
    const PcodeLine line = decode_one_line(words({0x03FF, 0x00AC, 3}), ids);
    ASSERT_EQ(line.instructions.size(), 2u);
    EXPECT_EQ(line.instructions[1].offset, 2u);
    EXPECT_EQ(line.instructions[1].formatted, "00AC LitDI2 3");
  }
  (void)w;
}

TEST(PcodeDisassembly, PayloadTextsAndPadding) {
  const PcodeWriter w{7, true};
  std::string code;
  // "hi" at 0 takes 2 + 2 + 2 = 6 bytes; "abc" at 6 takes 7 plus its padding byte, so the third
  // literal starts at 14.
  put_u16(code, 0x00B9);
  put_u16(code, 2);
  code += "hi";
  put_u16(code, 0x00B9);
  put_u16(code, 3);
  code += "abc";
  code.push_back('\x7F');  // padding, skipped
  put_u16(code, 0x00B9);
  put_u16(code, 2);
  code += "\xC3\x28";  // not UTF-8: read byte by byte
  put_u16(code, 0x00B9);
  put_u16(code, 2);
  code += "hi";  // a repeated literal is listed once
  const PcodeLine line = decode_one_line(code);
  ASSERT_EQ(line.instructions.size(), 4u);
  EXPECT_EQ(line.instructions[1].formatted, "00B9 LitStr \"abc\"");
  EXPECT_EQ(line.instructions[2].offset, 14u);
  // The bytes C3 28 are not valid UTF-8, so each byte becomes its own code point.
  EXPECT_EQ(line.instructions[2].string_literal, std::optional<std::string>("\u00C3("));
  const std::string cache = build_cafe_cache(code_lines({code}));
  // An empty identifier table leaves the literals alone. string_literals keeps first-seen order
  // and lists the repeated "hi" once.
  auto d = disassemble_pcode_module("M", cache, {}, true, 7);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value().string_literals, (std::vector<std::string>{"hi", "abc", "\u00C3("}));
  (void)w;
}

TEST(PcodeDisassembly, ProceduresAndCallsAcrossProfiles) {
  // The same declarations and calls are written under every profile and width, so a
  // version-specific opcode number or identifier shift that goes wrong shows up as a wrong name.
  for (const PcodeWriter w : {PcodeWriter{5, false}, PcodeWriter{6, false}, PcodeWriter{6, true},
                              PcodeWriter{7, false}, PcodeWriter{7, true}}) {
    std::vector<std::string> ids = numbered_identifiers(250);
    ids[3] = "AutoOpen";
    ids[200] = "Shell";
    ids[201] = "Helper";
    DeclarationTable table;
    std::string first;
    w.func_defn(first, table, 3);
    std::string second;
    // Shell is called twice, and Helper by ArgsMemCall and again by GoSub, yet each appears once
    // in called_procedures, in first-call order.
    w.call(second, 200, 1);
    w.call(second, 201, 0, "ArgsMemCall");
    w.call(second, 200, 2);
    w.name_op(second, "GoSub", 201);
    std::string third;
    w.func_defn(third, table, 201, "FuncDefnSave");
    w.op(third, "EndSub");
    // The line with nullopt code has no code at all, yet decoding still gives all four lines in
    // record order.
    const std::string cache = build_cafe_cache(
        {{first, 0}, {std::nullopt, 0}, {second, 6}, {third, 0}}, table, w.is_64bit);
    auto d = disassemble_pcode_module("M", cache, ids, w.is_64bit, w.profile);
    ASSERT_TRUE(d.ok());
    SCOPED_TRACE(testing::Message() << "profile " << w.profile << " 64-bit " << w.is_64bit);
    // FuncDefn and FuncDefnSave both declare, and their names come through the declaration table's
    // records.
    EXPECT_EQ(d.value().declared_procedures, (std::vector<std::string>{"AutoOpen", "Helper"}));
    EXPECT_EQ(d.value().called_procedures, (std::vector<std::string>{"Shell", "Helper"}));
    ASSERT_EQ(d.value().lines.size(), 4u);
    EXPECT_EQ(d.value().lines[2].instructions.size(), 4u);
    EXPECT_TRUE(d.value().lines[2].instructions[0].is_call);
    EXPECT_EQ(d.value().lines[3].instructions[1].mnemonic, "EndSub");
  }
}

// A function operand is an offset into the declaration table, never an
// identifier word itself.
TEST(PcodeDisassembly, FunctionOperandsNameTheirDeclarationRecords) {
  auto ids = numbered_identifiers(10);
  ids[2] = "Visible";
  DeclarationTable table;
  // Records are 16 bytes apart, so the four sit at offsets 0x00, 0x10, 0x20 and 0x30, as the
  // expected texts show.
  const uint32_t visible = table.add(0x0204);       // project identifier 2 (profile 6)
  const uint32_t load = table.add(0x00EC);          // the built-in name Load
  const uint32_t unnamed = table.add(0x0400);       // beyond the identifiers
  const uint32_t last = table.add(0x0206);          // identifier 3, the table's last record
  struct Case {
    uint32_t operand;
    std::string formatted;
  };
  // 0x0400 names nothing among ten identifiers, so that FuncDefn prints bare and declares nothing.
  // 0x40 starts just after the last record, and 0x00010204 lies far beyond the table.
  const Case cases[] = {
      {visible, "0096 FuncDefn 0x00000000 (Visible)"},
      {load, "0096 FuncDefn 0x00000010 (Load)"},
      {unnamed, "0096 FuncDefn 0x00000020"},
      {last, "0096 FuncDefn 0x00000030 (ident3)"},
      // A record that does not fit in the table names nothing, even though
      // the bytes after the table would.
      {last + 16, "0096 FuncDefn 0x00000040"},
      {0x00010204, "0096 FuncDefn 0x00010204"},
  };
  for (const bool is_64bit : {false, true}) {
    std::string code;
    for (const Case& c : cases) {
      put_u16(code, 0x0096);
      put_u32(code, c.operand);
    }
    CacheLine line{code, 0};
    test_pcode::CacheLayoutOptions options;
    options.declarations = table.bytes;
    // The builder sizes the header's block for `is_64bit`, so the table is found only when the
    // decoder reads with the same width.
    options.is_64bit = is_64bit;
    options.before_marker = std::string("\x0C\x11\x04\x02", 4) + std::string(4, '\0');
    const std::string cache = build_cafe_cache({line}, options);
    auto d = disassemble_pcode_module("M", cache, ids, is_64bit, 6);
    ASSERT_TRUE(d.ok());
    const PcodeLine& decoded = d.value().lines.at(0);
    ASSERT_EQ(decoded.instructions.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(decoded.instructions[i].formatted, cases[i].formatted) << is_64bit;
    }
    EXPECT_EQ(d.value().declared_procedures,
              (std::vector<std::string>{"Visible", "Load", "ident3"}));
    // Read with the other project width, the header's block does not lead to
    // the table, and no operand names anything.
    auto other = disassemble_pcode_module("M", cache, ids, !is_64bit, 6);
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other.value().declared_procedures.empty()) << is_64bit;
  }
}

TEST(PcodeDisassembly, DeclarationTableOnlyBehindOfficesHeader) {
  DeclarationTable table;
  table.add(0x0204);
  // The field at byte 17 points to 0x25. After the 8-byte block, the 01 01 bytes and the 4-byte
  // length, the table starts at 0x25 + 14.
  const std::string good = test_pcode::cache_header_with_table(table.bytes, false);
  auto find = [](const std::string& cache) { return find_pcode_declaration_table(cache, false); };
  ASSERT_TRUE(find(good).has_value());
  EXPECT_EQ(find(good)->offset, 0x25u + 14);
  EXPECT_EQ(find(good)->length, table.bytes.size());
  // Each copy breaks one thing: byte 1 of the 01 16 signature, the second 01 of the marker at
  // block + 9, the position field (moving the block to 0x10025), or the table's last byte. The
  // 20-byte prefix cuts the position field short.
  std::string wrong_signature = good;
  wrong_signature[1] = 0x17;
  std::string wrong_marker = good;
  wrong_marker[0x25 + 9] = 0x02;
  std::string block_past_end = good;
  block_past_end[17 + 2] = 0x01;  // block at 0x10025
  std::string table_past_end = good;
  table_past_end.resize(table_past_end.size() - 1);
  for (const std::string& cache :
       {wrong_signature, wrong_marker, block_past_end, table_past_end, good.substr(0, 20),
        std::string()}) {
    EXPECT_FALSE(find(cache).has_value()) << testing::PrintToString(cache);
  }
  // Without a table an operand names nothing, even one whose words would
  // name identifiers if they were read as identifier words.
  std::string code;
  put_u16(code, 0x0096);
  // Read as two identifier words, 0x0204 would name ident2 under profile 6; with no table the
  // operand stays a bare offset.
  put_u32(code, 0x02040204);
  const std::string cache = build_cafe_cache(code_lines({code}));
  auto d = disassemble_pcode_module("M", cache, numbered_identifiers(10), false, 6);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.value().declared_procedures.empty());
  EXPECT_EQ(d.value().lines.at(0).instructions.at(0).formatted, "0096 FuncDefn 0x02040204");
}

// The line-map search as a plain scan of every marker, for comparison.
Result<std::optional<size_t>> reference_find_map(std::string_view cache) {
  // Little-endian readers; the loop below checks bounds before each read.
  auto u16 = [&](size_t pos) {
    return static_cast<uint16_t>(static_cast<uint8_t>(cache[pos]) |
                                 (static_cast<uint8_t>(cache[pos + 1]) << 8));
  };
  auto u32 = [&](size_t pos) { return u16(pos) | (static_cast<uint32_t>(u16(pos + 2)) << 16); };
  std::optional<size_t> found;
  // Each 0xCAFE marker is judged alone. It needs a nonzero count, and room for its records plus
  // ten more bytes (code_area = m + 16 + 12n). Every record that has code must end within the
  // cache.
  for (size_t m = 0; m + 1 < cache.size(); ++m) {
    if (static_cast<uint8_t>(cache[m]) != 0xFE || static_cast<uint8_t>(cache[m + 1]) != 0xCA) {
      continue;
    }
    if (m + 6 > cache.size()) continue;
    const size_t n = u16(m + 4);
    const size_t code_area = m + 16 + 12 * n;
    if (n == 0 || code_area > cache.size()) continue;
    bool plausible = true;
    for (size_t j = 0; j < n && plausible; ++j) {
      const size_t p = m + 6 + 12 * j;
      const uint16_t length = u16(p + 4);
      const uint32_t offset = u32(p + 8);
      // A zero length or an all-ones offset marks a line without code, which cannot make a map
      // implausible.
      if (length == 0 || offset == 0xFFFFFFFFu) continue;
      if (code_area + offset + length > cache.size()) plausible = false;
    }
    if (!plausible) continue;
    // A second plausible marker is an error at once, whatever comes after it.
    if (found) return Error{std::string(kMultipleCafeMapsError)};
    found = m;
  }
  return found;
}

// A cache that is only the line map and its code, with `before` ahead of it.
test_pcode::CacheLayoutOptions bare_layout(std::string before, uint16_t profile_header = 7) {
  // Clearing after_code leaves nothing behind the code, so the last byte of the code is the last
  // byte of the cache, and any offset pushed by one runs past the end.
  test_pcode::CacheLayoutOptions options;
  options.before_marker = std::move(before);
  options.profile_header = profile_header;
  options.after_code.clear();
  return options;
}

TEST(PcodeLineMap, SearchCases) {
  // Renders each outcome as one comparable string: the error text, "none" or the marker's offset.
  auto map_at = [](const std::string& cache) -> std::string {
    auto result = find_pcode_layout(cache);
    if (!result.ok()) return result.error();
    if (!result.value()) return "none";
    return std::to_string(result.value()->cafe_offset);
  };
  std::string valid = build_cafe_cache(code_lines({std::string("\xAC\x00\x01\x00", 4)}), bare_layout(""));
  // A count of 1 needs code_area = 16 + 12 = 28 bytes, and this cache has 4.
  std::string tiny = "\xFE\xCA\x01\x00";
  std::string zero_lines = valid;
  zero_lines[4] = 0;
  std::string records_past_end = valid.substr(0, 20);
  // A second plausible map inside the first one's code area.
  std::string nested_code = build_cafe_cache(code_lines({std::string("\xAC\x00\x01\x00", 4)}), bare_layout(""));
  // The inner map lies whole inside the outer map's code, so both are plausible and the search
  // must report both rather than take the first.
  std::string nested =
      build_cafe_cache(code_lines({nested_code}), bare_layout("\x01\x02"));
  // Overlapping and out-of-order code, as real caches hold for edited lines.
  std::string overlapping;
  // Two 4-byte records at relative offsets 0 and 2 share code bytes 2 and 3. The code area starts
  // at 16 + 24 = 40 of 48 bytes, so both end within the cache.
  put_u16(overlapping, 0xCAFE);
  put_u16(overlapping, 0);
  put_u16(overlapping, 2);
  for (uint32_t offset : {0u, 2u}) {
    put_u32(overlapping, 0);
    put_u16(overlapping, 4);
    put_u16(overlapping, 0);
    put_u32(overlapping, offset);
  }
  overlapping.append(10 + 8, '\0');
  std::string out_of_order = overlapping;
  out_of_order[6 + 8] = 4;  // the first line's code after the second line's
  std::string gap_past_end = valid;
  gap_past_end[6 + 8] = 1;  // relative offset 1: the code ends one byte past the cache
  // Prefixing FE CA adds a marker at 0 whose count is the real map's profile word, 7. Seven
  // records need 16 + 84 = 100 bytes of the 34, so only the marker at 2 is plausible.
  const std::pair<std::string, std::string> cases[] = {
      {valid, "0"},
      {tiny, "none"},
      {"\xFE", "none"},
      {zero_lines, "none"},
      {records_past_end, "none"},
      {nested, std::string(kMultipleCafeMapsError)},
      {overlapping, "0"},
      {out_of_order, "0"},
      {gap_past_end, "none"},
      {"\xFE\xCA" + valid, "2"},
  };
  for (const auto& [cache, expected] : cases) {
    EXPECT_EQ(map_at(cache), expected) << testing::PrintToString(cache);
  }
}

// Real caches can hold a second map that passes every test; Office's header
// names the module's own map, and the search decides only where the header
// names none.
TEST(PcodeLineMap, OfficesHeaderNamesTheMap) {
  const PcodeWriter w{7, false};
  DeclarationTable table;
  std::string declaring;
  w.func_defn(declaring, table, 0);
  // A map with Office's header and a declaration table, followed by a second bare map; both pass
  // the plausibility test, so only the header can choose.
  const std::string own = build_cafe_cache(code_lines({declaring, std::string()}), table, false);
  std::string second_code;
  w.op(second_code, "ExitSub");
  const std::string both = own + build_cafe_cache(code_lines({second_code}), bare_layout(""));
  const uint64_t first = find_pcode_layout(own).value()->cafe_offset;
  const uint64_t second = own.size();

  auto map_at = [](const std::string& cache) -> std::string {
    auto result = find_pcode_layout(cache);
    if (!result.ok()) return result.error();
    if (!result.value()) return "none";
    return std::to_string(result.value()->cafe_offset);
  };
  // set_map_position rewrites the header's position field to name the second map, or a byte one
  // past its marker.
  std::string to_second = both;
  test_pcode::set_map_position(to_second, second);
  std::string to_nothing = both;
  test_pcode::set_map_position(to_nothing, second + 1);
  std::string past_end = both;
  // All-ones in the field at 0x19 names a position beyond the cache, so the search sees both maps.
  past_end.replace(0x19, 4, std::string(4, '\xFF'));
  std::string no_header = both;
  // Changing the signature's second byte removes the header altogether.
  no_header[1] = 0x17;
  // The header names a marker whose records reach past the cache.
  std::string to_implausible = own;
  const size_t broken = to_implausible.size();
  to_implausible += build_cafe_cache(code_lines({second_code}), bare_layout(""));
  to_implausible[broken + 6 + 8] = '\x40';  // the record's code lies far beyond the end
  // The header names the broken marker, which fails the plausibility test, and the search then
  // finds own's map as the only plausible one.
  test_pcode::set_map_position(to_implausible, broken);
  const std::pair<std::string, std::string> cases[] = {
      {both, std::to_string(first)},
      {to_second, std::to_string(second)},
      {to_nothing, std::string(kMultipleCafeMapsError)},
      {past_end, std::string(kMultipleCafeMapsError)},
      {no_header, std::string(kMultipleCafeMapsError)},
      {to_implausible, std::to_string(first)},
  };
  for (const auto& [cache, expected] : cases) {
    EXPECT_EQ(map_at(cache), expected) << testing::PrintToString(cache);
  }
  // The chosen map is decoded: its procedure and its two lines.
  auto d = disassemble_pcode_module("M", both, {"Main"}, false, 7);
  // Decoding follows the header's choice: own's two lines and its FuncDefn of the table's only
  // name.
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d.value().lines.size(), 2u);
  EXPECT_EQ(d.value().declared_procedures, std::vector<std::string>{"Main"});
}

TEST(PcodeLineMap, AgreesWithPlainScanOnRandomCaches) {
  // A fixed seed keeps failures reproducible. The alphabet favours zeros and marker bytes and
  // lacks 0x16, so no cache starts with the 01 16 signature, and both searches decide by
  // plausibility alone.
  std::mt19937 rng(20240607);
  const uint8_t alphabet[] = {0x00, 0x00, 0x01, 0x02, 0x03, 0xFE, 0xCA, 0xFF};
  int outcomes[3] = {0, 0, 0};
  for (int iteration = 0; iteration < 20000; ++iteration) {
    // A background of 20 to 219 bytes, then up to three maps of 1 to 5 records with short or
    // missing code, pasted at random places and clipped at the end; a later map can overwrite an
    // earlier one.
    std::string cache(20 + rng() % 200, '\0');
    for (char& c : cache) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    const int maps = static_cast<int>(rng() % 4);
    for (int k = 0; k < maps; ++k) {
      std::string map;
      put_u16(map, 0xCAFE);
      put_u16(map, static_cast<uint16_t>(rng()));
      const uint16_t n = static_cast<uint16_t>(1 + rng() % 5);
      put_u16(map, n);
      for (uint16_t j = 0; j < n; ++j) {
        put_u32(map, rng());
        put_u16(map, static_cast<uint16_t>(rng() % 5));
        put_u16(map, 0);
        put_u32(map, rng() % 6 == 0 ? 0xFFFFFFFFu : rng() % 24);
      }
      const size_t at = rng() % cache.size();
      cache.replace(at, std::min(map.size(), cache.size() - at), map);
    }
    auto expected = reference_find_map(cache);
    auto actual = find_pcode_layout(cache);
    // Index 0 counts errors, 1 found maps and 2 caches with none.
    ++outcomes[!expected.ok() ? 0 : expected.value() ? 1 : 2];
    ASSERT_EQ(actual.ok(), expected.ok()) << testing::PrintToString(cache);
    if (!expected.ok()) continue;
    ASSERT_EQ(actual.value().has_value(), expected.value().has_value())
        << testing::PrintToString(cache);
    if (expected.value()) {
      EXPECT_EQ(actual.value()->cafe_offset, *expected.value());
    }
  }
  // The generator must reach every outcome often for the comparison to mean much.
  EXPECT_GT(outcomes[0], 100);
  EXPECT_GT(outcomes[1], 100);
  EXPECT_GT(outcomes[2], 100);
}

// The first line's 5 bytes make two whole words and one byte left over. The middle CacheLine has
// no code, and the third line's 2 bytes make code_bytes_total 7.
TEST(PcodeLineMap, LayoutFields) {
  const std::string cache =
      build_cafe_cache({{std::string("\xAC\x00\x01\x00\x02", 5), 0}, {}, {std::string(2, '\0'), 3}},
                       bare_layout("abc", 0x1234));
  auto found = find_pcode_layout(cache);
  ASSERT_TRUE(found.ok() && found.value());
  const PcodeLayout& layout = *found.value();
  EXPECT_EQ(layout.cafe_offset, 3u);
  EXPECT_EQ(layout.profile_header_raw, 0x1234);
  EXPECT_EQ(layout.line_count, 3);
  EXPECT_EQ(layout.code_bytes_total, 7u);
  // The marker follows the 3 bytes of "abc", and its code area starts 16 + 12 * 3 bytes after it.
  const uint64_t code_area = 3 + 16 + 36;
  EXPECT_EQ(layout.lines[0].cache_offset, std::optional<uint64_t>(code_area));
  EXPECT_EQ(layout.lines[0].raw_word_count, 2u);
  EXPECT_TRUE(layout.lines[0].has_partial_word);
  EXPECT_FALSE(layout.lines[1].cache_offset.has_value());
  EXPECT_EQ(layout.lines[1].relative_code_offset_raw, 0xFFFFFFFFu);
  // The third line's code begins 8 bytes in: the first line's 5 bytes and 3 more bytes set by its
  // CacheLine.
  EXPECT_EQ(layout.lines[2].cache_offset, std::optional<uint64_t>(code_area + 8));
}

// Markers every four bytes whose record windows are each broken only far
// from their start: a marker-by-marker scan reads tens of thousands of records
// per marker; the search must stay linear and find nothing.
TEST(PcodeLineMap, DenseMarkersWithLateFaultsStayLinear) {
  std::string cache;
  // Each marker in this pattern reads the next marker as its count, 0xCAFE = 51966 records over
  // 600,000 bytes. Every length word lands on 00 00, so those records count as lines without code.
  // Only the 16-byte patches of 0x11 every 300,000 bytes give records with code far beyond the
  // cache, so no marker is plausible.
  const size_t size = 4 << 20;
  cache.reserve(size);
  while (cache.size() < size) cache += std::string("\xFE\xCA\x00\x00", 4);
  for (size_t at = 300000; at + 16 < size; at += 300000) {
    cache.replace(at, 16, std::string(16, '\x11'));
  }
  auto found = find_pcode_layout(cache);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found.value().has_value());
  // The disassembler finds no map in the same cache and returns an empty listing rather than an
  // error.
  auto d = disassemble_pcode_module("M", cache, {}, false, 7);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.value().lines.empty());
}

TEST(PcodeLineMap, HostileCachesEndInPartialOrNoDisassembly) {
  const PcodeWriter w{7, false};
  const auto ids = numbered_identifiers(20);
  std::string code;
  w.call(code, 10, 1);
  w.lit_str(code, "payload text");
  const std::string valid = build_cafe_cache(code_lines({code, code}));
  // With Office's header and a declaration table in front, mutations reach
  // the header, the table and the procedure operands as well.
  DeclarationTable table;
  std::string declaring;
  w.func_defn(declaring, table, 3);
  w.func_defn(declaring, table, 4, "FuncDefnSave");
  const std::string with_table = build_cafe_cache(code_lines({declaring, code}), table, false);
  std::mt19937 rng(7);
  for (const std::string& cache : {valid, with_table}) {
    // Every prefix of both caches, down to the empty one, must decode without an error, wherever
    // the cut lands.
    for (size_t cut = 0; cut <= cache.size(); ++cut) {
      auto d = disassemble_pcode_module("M", cache.substr(0, cut), ids, false, 7);
      EXPECT_TRUE(d.ok());
    }
  }
  // Four random byte overwrites per copy, decoded with a random width and profile 5 to 7. A failed
  // result is allowed; an ok one may not list more instructions in a line than the cache has
  // two-byte words.
  for (int iteration = 0; iteration < 6000; ++iteration) {
    std::string mutated = iteration % 2 == 0 ? valid : with_table;
    for (int flips = 0; flips < 4; ++flips) {
      mutated[rng() % mutated.size()] = static_cast<char>(rng());
    }
    auto d = disassemble_pcode_module("M", mutated, ids, rng() % 2 == 0, 5 + rng() % 3);
    if (d.ok()) {
      for (const PcodeLine& line : d.value().lines) {
        EXPECT_LE(line.instructions.size(), mutated.size() / 2);
      }
    }
  }
  // A record count of 65535 over a cache too short for it.
  std::string huge = valid;
  // Bytes 12 and 13 hold the count of the map that this builder puts at byte 8; 65535 records need
  // 786,420 bytes.
  huge[8 + 4] = '\xFF';
  huge[8 + 5] = '\xFF';
  auto d = disassemble_pcode_module("M", huge, {}, false, 7);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d.value().lines.empty());
}

}  // namespace

namespace {

TEST(PcodeDisassembly, LiteralsDecodeWithTheProjectCodePage) {
  struct Case {
    std::string payload;
    std::optional<uint16_t> code_page;
    std::string expected;
  };
  // The project's code page maps single bytes, such as 0x80 under 1252, to their characters in
  // that page. Code page 65001 is UTF-8, so the lone lead byte C3 is invalid in it and falls back
  // to Latin-1.
  const Case cases[] = {
      {"\x80 5", 1252, "\u20AC 5"},
      {"\x93quoted\x94", 1252, "\u201Cquoted\u201D"},
      {"Pr\xFC" "fung", 1252, "Pr\u00FCfung"},
      {"\xE0", 1251, "\u0430"},
      {"plain", 932, "plain"},
      // Without a code page, or where the bytes are not valid in it, the
      // UTF-8-else-Latin-1 rule reads them.
      {"\x80 5", std::nullopt, "\u0080 5"},
      {"caf\xC3\xA9", std::nullopt, "caf\u00E9"},
      {"\xC3", 65001, "\u00C3"},
  };
  for (const Case& c : cases) {
    std::string code;
    PcodeWriter{7, true}.lit_str(code, c.payload);
    const std::string cache = build_cafe_cache(code_lines({code}));
    auto d = disassemble_pcode_module("M", cache, {}, true, 7, c.code_page);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.value().string_literals, std::vector<std::string>{c.expected})
        << testing::PrintToString(c.payload);
  }
}

TEST(PcodeDriver, ProfileChoice) {
  struct Case {
    std::optional<uint16_t> tag;
    std::optional<uint32_t> system_kind;
    PcodeProfile profile;
    bool is_64bit;
  };
  // Tag 0x0060 gives profile 5, 0x006B and 0x0096 give 6, and 0x0097, 0x00B2 or no tag give 7. In
  // these cases system kind 3 makes the project 64-bit whatever the profile, and 1, 2 or none
  // leave it 32-bit.
  const Case cases[] = {
      {0x0060, std::nullopt, 5, false}, {0x006B, 1, 6, false}, {0x0096, 3, 6, true},
      {0x0097, std::nullopt, 7, false}, {std::nullopt, 3, 7, true}, {0x0060, 3, 5, true},
      {0x00B2, 2, 7, false},
  };
  for (const Case& c : cases) {
    const PcodeProfileChoice choice = choose_pcode_profile(c.tag, c.system_kind);
    EXPECT_EQ(choice.profile, c.profile);
    EXPECT_EQ(choice.is_64bit, c.is_64bit);
  }
}

// performance_cache holds bytes, so the string is copied into a uint8_t vector.
std::vector<uint8_t> to_bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(PcodeDriver, ModulesInOrderWithoutEmptyOrAmbiguousCaches) {
  const PcodeWriter w{6, false};
  ExtractedProject project;
  project.project_version_tag = 0x0070;  // profile 6
  project.identifiers = {"First", "Second"};
  DeclarationTable table;
  std::string first;
  w.func_defn(first, table, 0);
  std::string second;
  w.func_defn(second, table, 1);
  // Modules A and B each carry their own header and declaration table and share the project's
  // identifiers.
  const std::string one_map = build_cafe_cache(code_lines({first}), table, false);
  auto add = [&project](std::string name, const std::string& cache) {
    ExtractedModule module;
    module.name = std::move(name);
    module.performance_cache = to_bytes(cache);
    module.cache_length = cache.size();
    project.modules.push_back(std::move(module));
  };
  add("A", one_map);
  // An empty cache gives no entry at all.
  add("Empty", "");
  // Two plausible maps and no header that names one of them.
  add("Two", build_cafe_cache(code_lines({first})) + build_cafe_cache(code_lines({second})));
  // A cache without a marker still gives an entry, with no lines.
  add("NoMarker", "no line map here");
  add("B", build_cafe_cache(code_lines({second}), table, false));
  const auto list = disassemble_module_caches(project);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].module_name, "A");
  EXPECT_EQ(list[0].declared_procedures, std::vector<std::string>{"First"});
  EXPECT_EQ(list[1].module_name, "NoMarker");
  EXPECT_TRUE(list[1].lines.empty());
  EXPECT_EQ(list[2].module_name, "B");
  EXPECT_EQ(list[2].declared_procedures, std::vector<std::string>{"Second"});
  // A project without modules gives an empty list.
  EXPECT_TRUE(disassemble_module_caches(ExtractedProject{}).empty());
}

}  // namespace

namespace {

// Every line and every instruction spends one entry of the budget; when it
// is spent, decoding stops, the module is marked truncated and the modules
// after it keep their names but no lines.
TEST(PcodeDriver, DecodingBudgetBoundsTheListing) {
  const PcodeWriter w{6, false};
  ExtractedProject project;
  project.project_version_tag = 0x0070;
  std::string code;
  for (int i = 0; i < 3; ++i) w.op(code, "ExitSub");
  // Each module costs 2 line entries and 3 + 3 instruction entries.
  const std::string cache = build_cafe_cache(code_lines({code, code}));  // 8 entries
  for (const char* name : {"A", "B", "C"}) {
    ExtractedModule module;
    module.name = name;
    module.performance_cache.assign(cache.begin(), cache.end());
    project.modules.push_back(module);
  }
  struct Case {
    uint64_t budget;
    std::vector<size_t> lines;         // per module
    std::vector<size_t> instructions;  // per module
    std::vector<bool> truncated;
  };
  // With 12, A spends 8, and B spends its first line and three instructions, leaving nothing for
  // its second line. With 10, B gets one line and one instruction, since a line's entry is spent
  // before its instructions. Each case ends with the budget at 0.
  const Case cases[] = {
      {24, {2, 2, 2}, {6, 6, 6}, {false, false, false}},
      {12, {2, 1, 0}, {6, 3, 0}, {false, true, true}},
      {10, {2, 1, 0}, {6, 1, 0}, {false, true, true}},
      {0, {0, 0, 0}, {0, 0, 0}, {true, true, true}},
  };
  for (const Case& c : cases) {
    PcodeDecodeBudget budget{c.budget};
    const auto list = disassemble_module_caches(project, budget);
    ASSERT_EQ(list.size(), 3u);
    for (size_t m = 0; m < 3; ++m) {
      SCOPED_TRACE(testing::Message() << "budget " << c.budget << " module " << m);
      EXPECT_EQ(list[m].module_name, project.modules[m].name);
      EXPECT_EQ(list[m].lines.size(), c.lines[m]);
      size_t instructions = 0;
      for (const PcodeLine& line : list[m].lines) instructions += line.instructions.size();
      EXPECT_EQ(instructions, c.instructions[m]);
      EXPECT_EQ(list[m].truncated, c.truncated[m]);
    }
    EXPECT_EQ(budget.remaining, 0u);
  }
  // A single module without a budget of the caller's has one of its own.
  auto d = disassemble_pcode_module("A", cache, {}, false, 6);
  ASSERT_TRUE(d.ok());
  EXPECT_FALSE(d.value().truncated);
  // A cache without a line map spends nothing and is not truncated.
  PcodeDecodeBudget empty{0};
  // A budget of 0 would truncate any decoding, so this result shows that the missing map is found
  // before anything is spent.
  auto none = disassemble_pcode_module("A", "no map", {}, false, 6, std::nullopt, &empty);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().truncated);
}

}  // namespace
