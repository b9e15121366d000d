#include "container/deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/byte_reader.h"

namespace {

constexpr const char* kTruncated = "truncated deflate bitstream";
constexpr const char* kLimit = "decompressed size limit exceeded";
constexpr const char* kInvalidCode = "invalid Huffman code";

constexpr unsigned kLiteralRootBits = 10;
constexpr unsigned kDistanceRootBits = 8;
constexpr unsigned kCodeLengthRootBits = 7;

// Length symbols 257 to 285 and distance symbols 0 to 29 (RFC 1951 3.2.5).
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code lengths are stored (RFC 1951 3.2.7).
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t make_entry(uint32_t kind, uint32_t length, uint32_t value) {
  return kind << 24 | length << 16 | value;
}
inline uint32_t entry_kind(uint32_t e) { return e >> 24; }
inline unsigned entry_length(uint32_t e) { return (e >> 16) & 0xFF; }
inline unsigned entry_value(uint32_t e) { return e & 0xFFFF; }

uint32_t reverse_bits(uint32_t code, unsigned length) {
  uint32_t r = 0;
  for (unsigned i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

Result<HuffmanTable> build_table(std::span<const uint8_t> lengths, unsigned root_limit) {
  unsigned max_length = 0;
  for (uint8_t l : lengths) max_length = std::max<unsigned>(max_length, l);
  if (lengths.empty() || max_length == 0 || max_length > 15) {
    return Error{"invalid Huffman code lengths"};
  }
  std::array<uint32_t, 16> count{};
  for (uint8_t l : lengths) ++count[l];
  int64_t available = 1;
  for (unsigned l = 1; l <= 15; ++l) {
    available = available * 2 - count[l];
    if (available < 0) return Error{"oversubscribed Huffman tree"};
  }
  // Canonical codes: the first code of length 1 is 0, and the first code of
  // length L + 1 is (first code of length L + count of length L) * 2.
  std::array<uint32_t, 16> next_code{};
  uint32_t code = 0;
  for (unsigned l = 1; l <= 15; ++l) {
    next_code[l] = code;
    code = (code + count[l]) << 1;
  }

  HuffmanTable table;
  table.max_length = static_cast<uint8_t>(max_length);
  const unsigned root = std::min(root_limit, max_length);
  table.root_bits = static_cast<uint8_t>(root);
  const uint32_t root_size = 1u << root;
  const uint32_t invalid = make_entry(kHuffmanInvalidEntry, 0, 0);

  // Reversed code of every coded symbol, and the widest second level that
  // each first-level prefix needs.
  std::vector<uint16_t> reversed(lengths.size());
  std::vector<uint8_t> sub_bits;
  if (max_length > root) sub_bits.assign(root_size, 0);
  for (size_t s = 0; s < lengths.size(); ++s) {
    unsigned l = lengths[s];
    if (l == 0) continue;
    reversed[s] = static_cast<uint16_t>(reverse_bits(next_code[l]++, l));
    if (l > root) {
      uint32_t prefix = reversed[s] & (root_size - 1);
      sub_bits[prefix] = std::max<uint8_t>(sub_bits[prefix], static_cast<uint8_t>(l - root));
    }
  }
  uint32_t total = root_size;
  std::vector<uint32_t> sub_offset;
  if (max_length > root) {
    sub_offset.assign(root_size, 0);
    for (uint32_t prefix = 0; prefix < root_size; ++prefix) {
      if (sub_bits[prefix] == 0) continue;
      sub_offset[prefix] = total;
      total += 1u << sub_bits[prefix];
    }
  }
  table.entries.assign(total, invalid);
  if (max_length > root) {
    for (uint32_t prefix = 0; prefix < root_size; ++prefix) {
      if (sub_bits[prefix] != 0) {
        table.entries[prefix] = make_entry(kHuffmanLinkEntry, sub_bits[prefix], sub_offset[prefix]);
      }
    }
  }
  for (size_t s = 0; s < lengths.size(); ++s) {
    unsigned l = lengths[s];
    if (l == 0) continue;
    uint32_t entry = make_entry(kHuffmanSymbolEntry, l, static_cast<uint32_t>(s));
    uint32_t rev = reversed[s];
    if (l <= root) {
      for (uint32_t i = rev; i < root_size; i += 1u << l) table.entries[i] = entry;
    } else {
      uint32_t prefix = rev & (root_size - 1);
      uint32_t width = sub_bits[prefix];
      uint32_t base = sub_offset[prefix];
      for (uint32_t i = rev >> root; i < (1u << width); i += 1u << (l - root)) {
        table.entries[base + i] = entry;
      }
    }
  }
  return table;
}

// Bits are taken from each byte least significant bit first. The buffer holds
// `count` valid bits; bits above them are either zero or the true following
// bits of the stream, so a table lookup past the end behaves as if the stream
// were padded with zeros, and a code or field longer than `count` after a
// refill means the stream is truncated.
struct BitReader {
  const uint8_t* start;
  const uint8_t* next;
  const uint8_t* end;
  uint64_t buffer = 0;
  unsigned count = 0;

  BitReader(std::span<const uint8_t> data)
      : start(data.data()), next(data.data()), end(data.data() + data.size()) {}

  // Afterwards either count >= 56 or the whole input has been loaded.
  void refill() {
    if (end - next >= 8) {
      buffer |= load_le64(next) << count;
      next += (63 - count) >> 3;
      count |= 56;
    } else {
      while (count <= 56 && next < end) {
        buffer |= uint64_t(*next++) << count;
        count += 8;
      }
    }
  }

  void consume(unsigned n) {
    buffer >>= n;
    count -= n;
  }

  // Reads n bits (n <= 32); false when the stream ends first.
  bool read(unsigned n, uint32_t& value) {
    if (count < n) {
      refill();
      if (count < n) return false;
    }
    value = static_cast<uint32_t>(buffer & ((uint64_t(1) << n) - 1));
    consume(n);
    return true;
  }

  uint64_t bit_position() const { return uint64_t(next - start) * 8 - count; }

  // Moves to the given byte and forgets the buffered bits.
  void seek_byte(size_t offset) {
    next = start + offset;
    buffer = 0;
    count = 0;
  }
};

// Decodes one symbol; nullptr on success, else the failure text. A bit
// pattern that no code matches is "invalid Huffman code" only once as many
// bits as the longest code are present; with fewer left the stream is
// truncated, exactly as a bit-at-a-time search would find.
inline const char* decode_symbol(const HuffmanTable& table, BitReader& reader, unsigned& symbol) {
  if (reader.count < 15) reader.refill();
  uint32_t e = table.entries[reader.buffer & ((1u << table.root_bits) - 1)];
  if (entry_kind(e) == kHuffmanLinkEntry) {
    uint32_t index = (reader.buffer >> table.root_bits) & ((1u << entry_length(e)) - 1);
    e = table.entries[entry_value(e) + index];
  }
  if (entry_kind(e) == kHuffmanInvalidEntry) {
    return reader.count >= table.max_length ? kInvalidCode : kTruncated;
  }
  unsigned length = entry_length(e);
  if (length > reader.count) return kTruncated;
  reader.consume(length);
  symbol = entry_value(e);
  return nullptr;
}

// The growing output. `data` is kept larger than `size` so that matches can be
// copied in 8-byte steps; its length never exceeds the limit by more than the
// slack.
struct Output {
  std::vector<uint8_t> data;
  size_t size = 0;
  uint64_t limit;

  static constexpr size_t kSlack = 16;

  explicit Output(uint64_t output_limit, size_t input_size) : limit(output_limit) {
    uint64_t initial = std::max<uint64_t>(uint64_t(input_size) * 4, 4096);
    data.resize(static_cast<size_t>(std::min(initial, capped(limit))));
  }

  static uint64_t capped(uint64_t n) {
    constexpr uint64_t kMax = uint64_t(1) << 62;
    return std::min(n, kMax) + kSlack;
  }

  // Makes room for `extra` more bytes plus the slack; size + extra <= limit.
  void reserve_more(size_t extra) {
    uint64_t needed = uint64_t(size) + extra + kSlack;
    if (needed <= data.size()) return;
    uint64_t grown = std::max<uint64_t>(needed, uint64_t(data.size()) * 2);
    grown = std::min(grown, std::max(needed, capped(limit)));
    data.resize(static_cast<size_t>(grown));
  }
};

const char* inflate_block(BitReader& reader, Output& out, const HuffmanTable& literals,
                          const HuffmanTable& distances) {
  const uint64_t limit = out.limit;
  for (;;) {
    if (reader.count < 48) reader.refill();
    unsigned symbol;
    if (const char* error = decode_symbol(literals, reader, symbol)) return error;
    if (symbol < 256) {
      if (out.size >= limit) return kLimit;
      if (out.size >= out.data.size()) out.reserve_more(1);
      out.data[out.size++] = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return nullptr;
    if (symbol > 285) return "reserved literal/length symbol";
    uint32_t length = kLengthBase[symbol - 257];
    if (unsigned extra = kLengthExtra[symbol - 257]) {
      uint32_t bits;
      if (!reader.read(extra, bits)) return kTruncated;
      length += bits;
    }
    unsigned dsym;
    if (const char* error = decode_symbol(distances, reader, dsym)) return error;
    if (dsym > 29) return "reserved distance symbol";
    uint32_t distance = kDistanceBase[dsym];
    if (unsigned extra = kDistanceExtra[dsym]) {
      uint32_t bits;
      if (!reader.read(extra, bits)) return kTruncated;
      distance += bits;
    }
    if (distance > out.size) return "invalid deflate back-reference distance";
    if (uint64_t(out.size) + length > limit) return kLimit;
    out.reserve_more(length);
    uint8_t* dst = out.data.data() + out.size;
    const uint8_t* src = dst - distance;
    if (distance >= 8) {
      // Each 8-byte step reads only bytes written before it; the last step
      // may write up to 7 bytes of slack past the match.
      for (uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    out.size += length;
  }
}

const char* inflate_stored(BitReader& reader, Output& out, std::span<const uint8_t> input) {
  size_t offset = static_cast<size_t>((reader.bit_position() + 7) / 8);
  if (input.size() - offset < 4) return kTruncated;
  const uint8_t* p = input.data() + offset;
  uint32_t len = load_le16(p);
  uint32_t nlen = load_le16(p + 2);
  if ((len ^ nlen) != 0xFFFF) return "invalid stored-block length check";
  offset += 4;
  // Bytes are copied one by one in the stream's terms: the limit is tested
  // before the presence of each byte, so whichever runs out first decides.
  uint64_t room = out.limit - out.size;
  size_t present = input.size() - offset;
  if (len > room || len > present) return room <= present ? kLimit : kTruncated;
  out.reserve_more(len);
  if (len > 0) std::memcpy(out.data.data() + out.size, input.data() + offset, len);
  out.size += len;
  reader.seek_byte(offset + len);
  return nullptr;
}

struct FixedTables {
  HuffmanTable literals;
  HuffmanTable distances;
};

const FixedTables& fixed_tables() {
  static const FixedTables tables = [] {
    std::array<uint8_t, 288> literal_lengths{};
    for (size_t i = 0; i < 288; ++i) {
      literal_lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    }
    std::array<uint8_t, 32> distance_lengths;
    distance_lengths.fill(5);
    FixedTables t;
    t.literals = build_table(literal_lengths, kLiteralRootBits).take();
    t.distances = build_table(distance_lengths, kDistanceRootBits).take();
    return t;
  }();
  return tables;
}

// Reads the code lengths of a dynamic block and builds its two tables.
Result<FixedTables> read_dynamic_tables(BitReader& reader) {
  uint32_t hlit, hdist, hclen;
  if (!reader.read(5, hlit) || !reader.read(5, hdist) || !reader.read(4, hclen)) {
    return Error{kTruncated};
  }
  hlit += 257;
  hdist += 1;
  hclen += 4;
  std::array<uint8_t, 19> code_length_lengths{};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!reader.read(3, v)) return Error{kTruncated};
    code_length_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(v);
  }
  auto code_lengths = build_table(code_length_lengths, kCodeLengthRootBits);
  if (!code_lengths) return Error{code_lengths.error()};

  const uint32_t total = hlit + hdist;
  std::array<uint8_t, 288 + 32> lengths{};
  uint32_t n = 0;
  while (n < total) {
    unsigned symbol;
    if (const char* error = decode_symbol(code_lengths.value(), reader, symbol)) return Error{error};
    if (symbol < 16) {
      lengths[n++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat, bits;
    if (symbol == 16) {
      if (n == 0) return Error{"repeat code without prior length"};
      value = lengths[n - 1];
      if (!reader.read(2, bits)) return Error{kTruncated};
      repeat = 3 + bits;
    } else if (symbol == 17) {
      if (!reader.read(3, bits)) return Error{kTruncated};
      repeat = 3 + bits;
    } else {
      if (!reader.read(7, bits)) return Error{kTruncated};
      repeat = 11 + bits;
    }
    if (n + repeat > total) return Error{"code-length repeat exceeds table"};
    std::fill_n(lengths.begin() + n, repeat, value);
    n += repeat;
  }
  std::span<const uint8_t> literal_lengths(lengths.data(), hlit);
  std::span<const uint8_t> distance_lengths(lengths.data() + hlit, hdist);
  if (literal_lengths[256] == 0) return Error{"literal/length tree has no end-of-block code"};
  if (std::all_of(distance_lengths.begin(), distance_lengths.end(), [](uint8_t l) { return l == 0; })) {
    return Error{"empty distance tree"};
  }
  auto literals = build_table(literal_lengths, kLiteralRootBits);
  if (!literals) return Error{literals.error()};
  auto distances = build_table(distance_lengths, kDistanceRootBits);
  if (!distances) return Error{distances.error()};
  return FixedTables{literals.take(), distances.take()};
}

}  // namespace

Result<HuffmanTable> build_huffman_table(std::span<const uint8_t> lengths) {
  return build_table(lengths, kLiteralRootBits);
}

Result<std::vector<uint8_t>> inflate(std::span<const uint8_t> compressed, uint64_t output_limit) {
  BitReader reader(compressed);
  Output out(output_limit, compressed.size());
  for (;;) {
    uint32_t header;
    if (!reader.read(3, header)) return Error{kTruncated};
    const bool final_block = header & 1;
    const uint32_t type = header >> 1;
    const char* error = nullptr;
    if (type == 0) {
      error = inflate_stored(reader, out, compressed);
    } else if (type == 1) {
      const FixedTables& fixed = fixed_tables();
      error = inflate_block(reader, out, fixed.literals, fixed.distances);
    } else if (type == 2) {
      auto tables = read_dynamic_tables(reader);
      if (!tables) return Error{tables.error()};
      error = inflate_block(reader, out, tables.value().literals, tables.value().distances);
    } else {
      return Error{"reserved deflate block type"};
    }
    if (error) return Error{error};
    if (final_block) break;
  }
  out.data.resize(out.size);
  return std::move(out.data);
}
