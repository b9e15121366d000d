#pragma once
// Decoder for raw DEFLATE streams (RFC 1951, no zlib or gzip wrapper), used
// for ZIP entries of compression method 8. Every malformed stream ends in one
// error text; the output never grows past the caller's limit.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"

// The decoding form of one canonical Huffman code. Codes are read from the
// stream most significant bit first, so the table is indexed by the next
// `root_bits` stream bits taken least significant bit first (the bit-reversed
// code). Codes longer than `root_bits` continue in a second-level table that
// the first-level entry links to.
//
// Entry layout: bits 0-15 the symbol (for a link: the offset of the second
// level), bits 16-23 the code length (for a link: the index width of the
// second level), bits 24-31 the entry kind.
struct HuffmanTable {
  std::vector<uint32_t> entries;
  uint8_t root_bits = 0;
  uint8_t max_length = 0;  // the longest code length of the table
};

inline constexpr uint32_t kHuffmanSymbolEntry = 0;
inline constexpr uint32_t kHuffmanLinkEntry = 1;
inline constexpr uint32_t kHuffmanInvalidEntry = 2;

// Builds the table of the canonical code with one length (0 to 15, 0 meaning
// "no code") per symbol. Incomplete codes are accepted.
Result<HuffmanTable> build_huffman_table(std::span<const uint8_t> lengths);

// Decodes a whole raw DEFLATE stream. Input after the final block is ignored.
Result<std::vector<uint8_t>> inflate(std::span<const uint8_t> compressed, uint64_t output_limit);
