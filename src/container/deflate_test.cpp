/*
 * Tests inflate and build_huffman_table against hand-built bit streams, a bit-at-a-time reference
 * decoder and fixture files paired with their expected output. BitWriter and the helpers
 * canonical_codes, fixed_literal, dynamic_header and dynamic_tables compose streams field by
 * field. ReferenceInflater decodes the same bytes one bit at a time and acts as the oracle for
 * both the output bytes and the exact failure text. Hand-made cases are checked against both
 * decoders. The fixture tests check agreement with the expected bytes, the inclusive size limit,
 * failure at many cut points, and random bit flips compared with the reference.
 */
#include "container/deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/test_corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a DEFLATE bit stream: fields least significant bit first, Huffman
// codes most significant bit first.
struct BitWriter {
  // The stream so far; its last byte may be only partly filled.
  Bytes bytes;
  unsigned used = 0;  // bits used in the last byte

  // Appends the low n bits of value, least significant first, each at position `used` of the last
  // byte; a fresh zero byte is pushed whenever `used` has wrapped to 0. Example: bits(5, 3) on an
  // empty writer gives the byte 0x05 with used = 3.
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used == 0) bytes.push_back(0);
      bytes.back() |= ((value >> i) & 1) << used;
      used = (used + 1) % 8;
    }
  }
  // Emits the n bits from the most significant down, so the code 0b10 of length 2 enters the
  // stream as 1 then 0, the order in which the decoder matches Huffman codes.
  void code(uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits((value >> i) & 1, 1);
  }
};

// Canonical codes of a length list, as a DEFLATE encoder assigns them.
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  // count[l] is the number of symbols with code length l.
  uint32_t count[16] = {};
  for (uint8_t l : lengths) ++count[l];
  // Length 0 means no code, so it must not shift the first code of length 1.
  count[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  // The first code of length l is (first code of length l - 1 + count of length l - 1) * 2.
  // Example: lengths {2, 1, 3, 3} give first codes 0, 2 and 6 for lengths 1, 2 and 3.
  for (int l = 1; l < 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  // Within one length, codes go to symbols in increasing symbol order; for {2, 1, 3, 3} the codes
  // are 2, 0, 6 and 7. Symbols of length 0 keep code 0 and are never emitted.
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// Fixed-code block helpers.
void fixed_literal(BitWriter& w, unsigned symbol) {
  // The fixed literal/length code: 0-143 take 8-bit codes from 0x30, 144-255 take 9-bit codes from
  // 0x190, 256-279 take 7-bit codes from 0, and 280-287 take 8-bit codes from 0xC0. Example: 'x'
  // (120) becomes 0xA8 in 8 bits.
  if (symbol < 144) w.code(0x30 + symbol, 8);
  else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.code(symbol - 256, 7);
  else w.code(0xC0 + symbol - 280, 8);
}

// One code-length symbol of a dynamic header whose code-length code gives
// all 19 symbols length 5 (an incomplete code, so symbol s is the code s).
void code_length_symbol(BitWriter& w, unsigned symbol) { w.code(symbol, 5); }

// Fills all 19 code-length lengths (the HCLEN field 15 means 19) with 5. With 19 codes of equal
// length assigned in symbol order from 0, code-length symbol s has the code s, which
// code_length_symbol relies on.
void dynamic_header(BitWriter& w, unsigned hlit, unsigned hdist) {
  w.bits(hlit - 257, 5);
  w.bits(hdist - 1, 5);
  w.bits(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.bits(5, 3);
}

// A dynamic block header with the given literal/length and distance lengths,
// each length written as a plain code-length symbol.
void dynamic_tables(BitWriter& w, const std::vector<uint8_t>& literal_lengths,
                    const std::vector<uint8_t>& distance_lengths) {
  // Uses only plain symbols 0-15, never repeats, so each listed length costs one 5-bit code; the
  // 5-bit fields limit the lists to 257-288 and 1-32 entries.
  dynamic_header(w, static_cast<unsigned>(literal_lengths.size()),
                 static_cast<unsigned>(distance_lengths.size()));
  for (uint8_t l : literal_lengths) code_length_symbol(w, l);
  for (uint8_t l : distance_lengths) code_length_symbol(w, l);
}


// A bit-at-a-time decoder that searches the code list after every bit: slow
// and plain, the oracle for the table-driven decoder, which must give the same
// bytes and the same failure text for every input.
struct ReferenceInflater {
  // The input is held by reference and must outlive the inflater.
  const Bytes& in;
  // The next bit to read, counted from bit 0 of byte 0.
  uint64_t pos = 0;
  uint64_t limit;
  Bytes out;
  struct Code {
    uint32_t code;
    unsigned length;
    unsigned symbol;
  };
  struct Table {
    std::vector<Code> codes;
    unsigned max_length = 0;
  };

  // Takes bit pos % 8 of byte pos / 8, so bytes are consumed least significant bit first; false
  // once every input bit is used.
  bool bit(unsigned& b) {
    if (pos >= in.size() * 8) return false;
    b = (in[pos / 8] >> (pos % 8)) & 1;
    ++pos;
    return true;
  }
  // Assembles a field least significant bit first, the order of every non-Huffman field.
  bool bits(unsigned n, uint32_t& v) {
    v = 0;
    for (unsigned i = 0; i < n; ++i) {
      unsigned b;
      if (!bit(b)) return false;
      v |= b << i;
    }
    return true;
  }
  // Applies the same checks in the same order as the table builder so the failure texts match; an
  // empty string means success. Example: {1, 1, 1} leaves 1 * 2 - 3 = -1 at length 1, so it is
  // oversubscribed.
  static std::string build(const std::vector<uint8_t>& lengths, Table& t) {
    unsigned max = 0;
    for (auto l : lengths) max = std::max<unsigned>(max, l);
    if (lengths.empty() || max == 0 || max > 15) return "invalid Huffman code lengths";
    int64_t left = 1;
    for (unsigned l = 1; l <= 15; ++l) {
      left = left * 2 - std::count(lengths.begin(), lengths.end(), l);
      if (left < 0) return "oversubscribed Huffman tree";
    }
    auto codes = canonical_codes(lengths);
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s]) t.codes.push_back({codes[s], lengths[s], unsigned(s)});
    }
    t.max_length = max;
    return "";
  }
  // Shifts in one bit at a time, most significant first, and searches for a code of exactly that
  // many bits. Running out of input always gives the truncated text, even when no longer code
  // could match; the invalid-code text appears only after max_length bits without a match.
  std::string symbol(const Table& t, unsigned& sym) {
    uint32_t code = 0;
    for (unsigned n = 1; n <= t.max_length; ++n) {
      unsigned b;
      if (!bit(b)) return "truncated deflate bitstream";
      code = code << 1 | b;
      for (const Code& c : t.codes) {
        if (c.length == n && c.code == code) {
          sym = c.symbol;
          return "";
        }
      }
    }
    return "invalid Huffman code";
  }
  // Decodes one compressed block until symbol 256, appending to `out` and checking the limit in
  // the order the table-driven decoder must follow.
  std::string block(const Table& lit, const Table& dist) {
    static const unsigned lbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lextra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned dbase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    for (;;) {
      unsigned s = 0;
      if (auto e = symbol(lit, s); !e.empty()) return e;
      if (s < 256) {
        // The limit is tested before each literal, so a limit of 0 fails on the first literal.
        if (out.size() >= limit) return "decompressed size limit exceeded";
        out.push_back(uint8_t(s));
        continue;
      }
      if (s == 256) return "";
      if (s > 285) return "reserved literal/length symbol";
      uint32_t extra;
      if (!bits(lextra[s - 257], extra)) return "truncated deflate bitstream";
      uint64_t length = lbase[s - 257] + extra;
      unsigned d = 0;
      if (auto e = symbol(dist, d); !e.empty()) return e;
      if (d > 29) return "reserved distance symbol";
      // Distance symbols 0-3 have no extra bits, and symbol d >= 4 has d / 2 - 1 of them; for
      // example symbol 10 reads 4 bits on top of base 33.
      if (!bits(d < 4 ? 0 : d / 2 - 1, extra)) return "truncated deflate bitstream";
      uint64_t distance = dbase[d] + extra;
      if (distance > out.size()) return "invalid deflate back-reference distance";
      // The whole match is checked against the limit before any byte is copied, so a match that
      // would overrun adds nothing.
      if (out.size() + length > limit) return "decompressed size limit exceeded";
      // Copying one byte at a time reads bytes this same loop has just written, so a distance
      // shorter than the length repeats the recent output.
      for (uint64_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
  }
  // Decodes blocks until one with the final bit set. Bytes after that block are never read.
  std::string run() {
    for (;;) {
      uint32_t final_block, type;
      if (!bits(1, final_block) || !bits(2, type)) return "truncated deflate bitstream";
      if (type == 0) {
        // A stored block skips to the next byte boundary before its LEN and NLEN fields.
        pos = (pos + 7) / 8 * 8;
        uint32_t len, nlen;
        if (!bits(16, len) || !bits(16, nlen)) return "truncated deflate bitstream";
        if ((len ^ nlen) != 0xFFFF) return "invalid stored-block length check";
        for (uint32_t i = 0; i < len; ++i) {
          // The limit is tested before each byte is read, so when the limit and the end of input
          // fall on the same byte, the limit error wins.
          if (out.size() >= limit) return "decompressed size limit exceeded";
          uint32_t v;
          if (!bits(8, v)) return "truncated deflate bitstream";
          out.push_back(uint8_t(v));
        }
      } else if (type == 1) {
        // The fixed tables are rebuilt for every fixed block, since speed does not matter here.
        std::vector<uint8_t> l(288), d(32, 5);
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        Table lit, dist;
        build(l, lit);
        build(d, dist);
        if (auto e = block(lit, dist); !e.empty()) return e;
      } else if (type == 2) {
        uint32_t hlit, hdist, hclen;
        if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return "truncated deflate bitstream";
        hlit += 257;
        hdist += 1;
        hclen += 4;
        // The code-length code lengths arrive in this order, not by symbol.
        static const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::vector<uint8_t> cl(19, 0);
        for (uint32_t i = 0; i < hclen; ++i) {
          uint32_t v;
          if (!bits(3, v)) return "truncated deflate bitstream";
          cl[order[i]] = uint8_t(v);
        }
        Table clt;
        if (auto e = build(cl, clt); !e.empty()) return e;
        std::vector<uint8_t> lengths;
        while (lengths.size() < hlit + hdist) {
          unsigned s = 0;
          if (auto e = symbol(clt, s); !e.empty()) return e;
          uint32_t v, repeat;
          uint8_t value = 0;
          if (s < 16) {
            lengths.push_back(uint8_t(s));
            continue;
          }
          if (s == 16) {
            if (lengths.empty()) return "repeat code without prior length";
            value = lengths.back();
            if (!bits(2, v)) return "truncated deflate bitstream";
            repeat = 3 + v;
          } else if (s == 17) {
            if (!bits(3, v)) return "truncated deflate bitstream";
            repeat = 3 + v;
          } else {
            if (!bits(7, v)) return "truncated deflate bitstream";
            repeat = 11 + v;
          }
          // A repeat may cross from the literal/length lengths into the distance lengths but not
          // past their combined total.
          if (lengths.size() + repeat > hlit + hdist) return "code-length repeat exceeds table";
          lengths.insert(lengths.end(), repeat, value);
        }
        std::vector<uint8_t> l(lengths.begin(), lengths.begin() + hlit), d(lengths.begin() + hlit, lengths.end());
        if (l[256] == 0) return "literal/length tree has no end-of-block code";
        if (std::all_of(d.begin(), d.end(), [](uint8_t x) { return x == 0; })) return "empty distance tree";
        Table lit, dist;
        if (auto e = build(l, lit); !e.empty()) return e;
        if (auto e = build(d, dist); !e.empty()) return e;
        if (auto e = block(lit, dist); !e.empty()) return e;
      } else {
        return "reserved deflate block type";
      }
      if (final_block) return "";
    }
  }
};

// Fills `out` with whatever was decoded, even when an error text is returned.
std::string reference_inflate(const Bytes& data, uint64_t limit, Bytes& out) {
  ReferenceInflater r{data, 0, limit, {}};
  std::string error = r.run();
  out = std::move(r.out);
  return error;
}

// Formats the result as "ok:<size>" or the error text, the form Case::expected uses.
std::string inflate_error(const Bytes& data, uint64_t limit = 1 << 20) {
  auto result = inflate(data, limit);
  return result ? std::string("ok:") + std::to_string(result.value().size()) : result.error();
}

TEST(Deflate, HandMadeStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    uint64_t limit;
    std::string expected;  // "ok:<size>" or the error text
  };
  std::vector<Case> cases;
  cases.push_back({"empty input", {}, 100, "truncated deflate bitstream"});
  // 0x01 sets the final bit with block type 0; after alignment, LEN 0 and NLEN 0xFFFF follow.
  cases.push_back({"empty final stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 100, "ok:0"});
  // LEN is 0x0002 and NLEN is 0xFEFD, whose XOR is 0xFEFF, not 0xFFFF.
  cases.push_back({"stored NLEN not the complement", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'a', 'b'}, 100,
                   "invalid stored-block length check"});
  // LEN 3 with only two data bytes present.
  cases.push_back({"stored block cut short", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, 100,
                   "truncated deflate bitstream"});
  // All three bytes are present, but the limit is 2.
  cases.push_back({"stored block over the limit", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2,
                   "decompressed size limit exceeded"});
  // Limit and end of input reached at the same byte: the limit is tested first.
  cases.push_back({"stored block at limit and end", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}, 2,
                   "decompressed size limit exceeded"});
  // NLEN is cut after its first byte.
  cases.push_back({"stored header cut short", {0x01, 0x03, 0x00, 0xFC}, 100, "truncated deflate bitstream"});
  // 0x07 sets the final bit and block type 3.
  cases.push_back({"reserved block type", {0x07}, 100, "reserved deflate block type"});
  cases.push_back({"bytes after the final block", {0x01, 0x00, 0x00, 0xFF, 0xFF, 0x12, 0x34}, 100, "ok:0"});
  {
    // Three header bits plus five zero bits align LEN and NLEN to the next byte.
    BitWriter w;  // non-final empty stored block with nothing after it
    w.bits(0, 1);
    w.bits(0, 2);
    w.bits(0, 5);
    w.bits(0, 16);
    w.bits(0xFFFF, 16);
    cases.push_back({"last block not final", w.bytes, 100, "truncated deflate bitstream"});
  }
  // Wraps body in a final fixed-code block header: final bit 1, then type 1.
  auto fixed = [](auto body) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    body(w);
    return w.bytes;
  };
  Bytes one_literal = fixed([](BitWriter& w) {
    fixed_literal(w, 'x');
    fixed_literal(w, 256);
  });
  cases.push_back({"fixed literal", one_literal, 1, "ok:1"});
  cases.push_back({"fixed literal over limit 0", one_literal, 0, "decompressed size limit exceeded"});
  // literal, then length 257 (symbol 284, extra 30) or 258 (symbol 285) at distance 1
  auto run = [&](unsigned symbol, int extra) {
    return fixed([=](BitWriter& w) {
      fixed_literal(w, 'x');
      fixed_literal(w, symbol);
      if (extra >= 0) w.bits(extra, 5);
      w.code(0, 5);  // distance symbol 0: distance 1
      fixed_literal(w, 256);
    });
  };
  // Symbol 284 has base 227 and 5 extra bits, so extra 30 gives length 257 and 258 bytes in all.
  // Symbol 285 is length 258 with no extra bits, giving 259 bytes.
  Bytes run258 = run(284, 30);  // 1 + 257 bytes
  Bytes run259 = run(285, -1);  // 1 + 258 bytes
  cases.push_back({"258 bytes at limit 258", run258, 258, "ok:258"});
  cases.push_back({"258 bytes at limit 257", run258, 257, "decompressed size limit exceeded"});
  cases.push_back({"match of 258 at limit 259", run259, 259, "ok:259"});
  cases.push_back({"match of 258 at limit 258", run259, 258, "decompressed size limit exceeded"});
  // Symbol 257 is length 3 at distance 1, but nothing has been output yet.
  cases.push_back({"first reference has no history", fixed([](BitWriter& w) {
                     fixed_literal(w, 257);
                     w.code(0, 5);
                     fixed_literal(w, 256);
                   }),
                   100, "invalid deflate back-reference distance"});
  cases.push_back({"distance beyond the output", fixed([](BitWriter& w) {
                     fixed_literal(w, 'a');
                     fixed_literal(w, 257);
                     w.code(1, 5);  // distance 2
                     fixed_literal(w, 256);
                   }),
                   100, "invalid deflate back-reference distance"});
  // Symbols 286 and 287 have codes in the fixed code (0xC6 and 0xC7) but no meaning.
  cases.push_back({"reserved literal/length symbol", fixed([](BitWriter& w) { fixed_literal(w, 286); }), 100,
                   "reserved literal/length symbol"});
  cases.push_back({"reserved distance symbol", fixed([](BitWriter& w) {
                     fixed_literal(w, 'a');
                     fixed_literal(w, 257);
                     w.code(30, 5);
                   }),
                   100, "reserved distance symbol"});
  // The stream ends in the padding after 'a', before any end-of-block code.
  cases.push_back({"fixed block without end of block", fixed([](BitWriter& w) { fixed_literal(w, 'a'); }),
                   100, "truncated deflate bitstream"});
  {
    // Two blocks; the second copies from the first.
    BitWriter w;
    w.bits(0, 1);
    w.bits(1, 2);
    for (char c : std::string("abc")) fixed_literal(w, c);
    fixed_literal(w, 256);
    w.bits(1, 1);
    w.bits(1, 2);
    // Symbol 258 is length 4 and distance code 2 is distance 3, so "abc" becomes "abcabca", 7
    // bytes.
    fixed_literal(w, 258);  // length 4
    w.code(2, 5);           // distance 3
    fixed_literal(w, 256);
    cases.push_back({"reference into an earlier block", w.bytes, 100, "ok:7"});
  }

  // Dynamic blocks. Literal/length code: 'a' and 'b' and 256 and 257 with
  // length 2 each; distance code as each case says.
  std::vector<uint8_t> literals(258, 0);
  // Four codes of length 2 form a complete code; canonically, 'a' = 0, 'b' = 1, 256 = 2 and 257 =
  // 3.
  literals['a'] = literals['b'] = literals[256] = literals[257] = 2;
  auto dynamic = [&](std::vector<uint8_t> lit, std::vector<uint8_t> dist, auto body) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_tables(w, lit, dist);
    body(w, canonical_codes(lit));
    return w.bytes;
  };
  auto body_ab_match = [](BitWriter& w, const std::vector<uint32_t>& c) {
    w.code(c['a'], 2);
    w.code(c['b'], 2);
    w.code(c[257], 2);  // length 3
    // A single distance length of 1 gives the code 0, so the output is "ab" followed by three
    // copies of 'b', 5 bytes.
    w.code(0, 1);       // the single distance code: distance 1
    w.code(c[256], 2);
  };
  cases.push_back({"single distance code of length 1", dynamic(literals, {1}, body_ab_match), 100, "ok:5"});
  cases.push_back({"empty distance tree", dynamic(literals, {0, 0}, [](BitWriter&, const auto&) {}), 100,
                   "empty distance tree"});
  {
    auto no_eob = literals;
    no_eob[256] = 0;
    cases.push_back({"no end-of-block code", dynamic(no_eob, {1}, [](BitWriter&, const auto&) {}), 100,
                     "literal/length tree has no end-of-block code"});
    auto over = literals;
    // After length 1, one code is left, and four codes of length 2 need two at the next length: 1
    // * 2 - 4 = -2.
    over['c'] = 1;
    cases.push_back({"oversubscribed literal code", dynamic(over, {1}, [](BitWriter&, const auto&) {}), 100,
                     "oversubscribed Huffman tree"});
  }
  {
    // The distance code's one code is 0; the pattern 1 matches nothing.
    Bytes bad = dynamic(literals, {1}, [](BitWriter& w, const std::vector<uint32_t>& c) {
      w.code(c['a'], 2);
      w.code(c[257], 2);
      // The pattern 1 matches no distance code even though a full max_length of bits is present.
      w.code(1, 1);
      w.code(c[256], 2);
    });
    cases.push_back({"unmatched distance pattern", bad, 100, "invalid Huffman code"});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, 257, 1);
    // Symbol 16 repeats the previous length, and none exists yet.
    code_length_symbol(w, 16);
    w.bits(0, 2);
    cases.push_back({"repeat before any length", w.bytes, 100, "repeat code without prior length"});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    dynamic_header(w, 257, 1);
    // 138 + 138 = 276 lengths exceeds 257 + 1 = 258.
    code_length_symbol(w, 18);
    w.bits(127, 7);  // 138 zeros
    code_length_symbol(w, 18);
    w.bits(127, 7);  // 276 > 258
    cases.push_back({"repeat past the lengths", w.bytes, 100, "code-length repeat exceeds table"});
  }
  {
    // A repeat may run from the literal/length lengths into the distance
    // lengths, but not past the last distance length.
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    // The total is 259 lengths: 138 + 118 zeros fill 0-255, symbol 256 makes 257, and a repeat of
    // 3 would reach 260.
    dynamic_header(w, 257, 2);
    code_length_symbol(w, 18);
    w.bits(127, 7);  // 138 zeros
    code_length_symbol(w, 18);
    w.bits(107, 7);  // 118 zeros: symbols 0..255
    code_length_symbol(w, 1);  // symbol 256: length 1
    code_length_symbol(w, 16);
    w.bits(0, 2);  // three more 1s: over the border, past the end of 259
    cases.push_back({"repeat across the border past the end", w.bytes, 100, "code-length repeat exceeds table"});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    // HCLEN 15 with every code-length length 0 leaves a maximum length of 0.
    for (int i = 0; i < 19; ++i) w.bits(0, 3);
    cases.push_back({"code-length code all zero", w.bytes, 100, "invalid Huffman code lengths"});
  }
  {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    // Only 5 of the 14 dynamic header bits are present.
    cases.push_back({"dynamic header cut short", w.bytes, 100, "truncated deflate bitstream"});
  }

  // Each case is checked against both decoders, so the reference is also held to the hand-computed
  // expectations.
  for (const Case& c : cases) {
    EXPECT_EQ(inflate_error(c.stream, c.limit), c.expected) << c.what;
    Bytes reference;
    std::string error = reference_inflate(c.stream, c.limit, reference);
    EXPECT_EQ(error.empty() ? "ok:" + std::to_string(reference.size()) : error, c.expected) << c.what;
  }
}

TEST(Deflate, MatchesOverlapTheirOwnOutput) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  for (char c : std::string("xyz")) fixed_literal(w, c);
  // Symbol 265 has base 11 and one extra bit; distance 3 then copies from output the match itself
  // is still writing.
  fixed_literal(w, 265);  // length 11 + 1 extra bit
  w.bits(1, 1);           // length 12
  w.code(2, 5);           // distance 3
  fixed_literal(w, 256);
  auto out = inflate(w.bytes, 100);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(std::string(out.value().begin(), out.value().end()), "xyzxyzxyzxyzxyz");
}

TEST(Deflate, HuffmanTableChecks) {
  struct Case {
    std::vector<uint8_t> lengths;
    std::string expected;
  };
  // {3} is an incomplete code and is accepted. 288 codes of length 15 exceed the 10 root bits, so
  // every symbol lands in a second-level table.
  const std::vector<Case> cases = {
      {{}, "invalid Huffman code lengths"},
      {{0, 0, 0}, "invalid Huffman code lengths"},
      {{16, 1}, "invalid Huffman code lengths"},
      {{1, 1, 1}, "oversubscribed Huffman tree"},
      {{1, 2, 3, 3, 3}, "oversubscribed Huffman tree"},
      {{1, 1}, "ok"},
      {{3}, "ok"},  // incomplete
      {std::vector<uint8_t>(288, 15), "ok"},
  };
  for (const Case& c : cases) {
    auto table = build_huffman_table(c.lengths);
    EXPECT_EQ(table ? std::string("ok") : table.error(), c.expected);
  }
}

struct Fixture {
  std::string name;
  Bytes compressed;
  Bytes expected;
};

// Pairs every .deflate file with the .bin file named by the text before its first dot. Sorting by
// name keeps the run order stable across filesystems.
std::vector<Fixture> load_fixtures() {
  std::filesystem::path dir = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "deflate";
  std::vector<Fixture> fixtures;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    if (item.path().extension() != ".deflate") continue;
    std::string file = item.path().filename().string();
    std::string data_set = file.substr(0, file.find('.'));
    fixtures.push_back({file, test_corpus::read_file_bytes(item.path()), test_corpus::read_file_bytes(dir / (data_set + ".bin"))});
  }
  std::sort(fixtures.begin(), fixtures.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return fixtures;
}

TEST(Deflate, AgreesWithZlibOnFixtures) {
  auto fixtures = load_fixtures();
  // Requires a corpus of at least 100 fixtures, so an empty or misplaced directory fails instead
  // of passing vacuously.
  ASSERT_GE(fixtures.size(), 100u);
  for (const Fixture& f : fixtures) {
    auto out = inflate(f.compressed, 1 << 24);
    ASSERT_TRUE(out) << f.name << ": " << out.error();
    EXPECT_TRUE(out.value() == f.expected) << f.name;
    // The limit is inclusive: exactly the output size decodes, one less fails.
    EXPECT_TRUE(inflate(f.compressed, f.expected.size()).ok()) << f.name;
    if (!f.expected.empty()) {
      auto short_limit = inflate(f.compressed, f.expected.size() - 1);
      ASSERT_FALSE(short_limit) << f.name;
      EXPECT_EQ(short_limit.error(), "decompressed size limit exceeded") << f.name;
    }
  }
}

TEST(Deflate, TruncatedFixturesFailAsTruncated) {
  for (const Fixture& f : load_fixtures()) {
    const size_t n = f.compressed.size();
    // Cuts about every n / 97 bytes, then steps one byte at a time through the last 16, where the
    // final block and its end-of-block code sit.
    const size_t step = std::max<size_t>(1, n / 97);
    for (size_t cut = 0; cut < n; cut += (n - cut <= 16 ? 1 : step)) {
      Bytes prefix(f.compressed.begin(), f.compressed.begin() + cut);
      auto out = inflate(prefix, 1 << 24);
      // Every proper prefix must fail with the truncated text, whatever the cut point.
      ASSERT_FALSE(out) << f.name << " cut at " << cut;
      EXPECT_EQ(out.error(), "truncated deflate bitstream") << f.name << " cut at " << cut;
    }
  }
}

TEST(Deflate, CorruptedFixturesFailLikeABitAtATimeDecoder) {
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so each run flips the same bits; it returns
  // the upper 24 bits.
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
  };
  size_t failures = 0;
  for (const Fixture& f : load_fixtures()) {
    // Large fixtures are skipped because the reference decoder searches every code after every
    // bit.
    if (f.compressed.empty() || f.compressed.size() > 6000) continue;
    for (int round = 0; round < 12; ++round) {
      Bytes corrupt = f.compressed;
      // Flips 1 to 3 random bits per round.
      for (int flips = 1 + next() % 3; flips > 0; --flips) {
        corrupt[next() % corrupt.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
      }
      // Every third round also cuts the stream to a random shorter length.
      if (round % 3 == 0) corrupt.resize(next() % corrupt.size());
      // A small limit as well, so the limit check meets corrupted lengths.
      for (uint64_t limit : {uint64_t(1) << 20, uint64_t(f.expected.size())}) {
        Bytes expected;
        std::string expected_error = reference_inflate(corrupt, limit, expected);
        auto out = inflate(corrupt, limit);
        if (expected_error.empty()) {
          ASSERT_TRUE(out) << f.name << " round " << round << ": " << out.error();
          EXPECT_TRUE(out.value() == expected) << f.name << " round " << round;
        } else {
          ++failures;
          ASSERT_FALSE(out) << f.name << " round " << round;
          EXPECT_EQ(out.error(), expected_error) << f.name << " round " << round;
        }
      }
    }
  }
  // Requires over 100 failing comparisons, so the error paths are exercised and not just
  // successful decodes.
  EXPECT_GT(failures, 100u);
}

}  // namespace
