#include "container/ovba.h"

#include <cstring>

#include "base/byte_reader.h"

uint64_t fnv1a64(std::span<const uint8_t> bytes) {
  uint64_t hash = kFnv1a64Offset;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

namespace {

constexpr size_t kChunkOutput = 4096;
constexpr const char* kOvbaSizeLimitError = "OVBA decompressed-size limit exceeded";

// The number of offset bits of a copy token when the chunk has produced
// `difference` bytes (1 to 4096): the smallest n with 2^n >= difference, at
// least 4.
unsigned copy_token_bit_count(size_t difference) {
  unsigned bits = 4;
  while ((size_t{1} << bits) < difference) ++bits;
  return bits;
}

// Undoes the compression into `out`. With `keep` false only the chunk being
// decoded is held: a copy token refers within its own chunk, so earlier
// chunks are dropped and only counted in `dropped`. Returns null on success,
// else the error text; `out` and `dropped` then hold what was produced.
const char* inflate_ovba(std::span<const uint8_t> container, uint64_t max_output, bool keep,
                         std::vector<uint8_t>& out, uint64_t& dropped) {
  if (container.empty() || container[0] != 0x01) {
    return "OVBA compressed-container signature must be 0x01";
  }
  const uint8_t* c = container.data();
  const size_t end = container.size();
  size_t pos = 1;
  while (pos != end) {
    if (!keep) {
      dropped += out.size();
      out.clear();
    }
    // Output of earlier chunks dropped or not, this is what the limit sees.
    const uint64_t limit = max_output > dropped ? max_output - dropped : 0;
    if (end - pos < 2) return "truncated OVBA compressed chunk header";
    const uint16_t header = load_le16(c + pos);
    if (((header >> 12) & 0x7) != 0x3) return "invalid OVBA compressed chunk signature";
    const size_t size_field = header & 0x0FFF;
    if (size_field + 3 > end - pos) return "OVBA chunk extends beyond compressed container";
    const size_t chunk_end = pos + size_field + 3;
    const size_t chunk_start = out.size();
    size_t at = pos + 2;
    if ((header & 0x8000) == 0) {
      if (size_field != 0x0FFF) return "raw OVBA chunk must contain exactly 4096 bytes";
      if (out.size() + kChunkOutput > limit) return kOvbaSizeLimitError;
      out.insert(out.end(), c + at, c + at + kChunkOutput);
    } else {
      while (at < chunk_end) {
        // A flag byte with no token after it ends the chunk.
        if (at + 1 == chunk_end) break;
        const uint8_t flags = c[at++];
        for (unsigned bit = 0; bit < 8 && at < chunk_end; ++bit) {
          const size_t difference = out.size() - chunk_start;
          if (((flags >> bit) & 1) == 0) {
            if (difference > kChunkOutput - 1) return "compressed OVBA chunk exceeds 4096 output bytes";
            if (out.size() >= limit) return kOvbaSizeLimitError;
            out.push_back(c[at++]);
            continue;
          }
          if (chunk_end - at < 2) return "truncated OVBA copy token";
          if (difference == 0) return "OVBA copy token cannot refer before chunk start";
          const uint16_t token = load_le16(c + at);
          at += 2;
          const unsigned bits = copy_token_bit_count(difference);
          const uint16_t length_mask = static_cast<uint16_t>(0xFFFF >> bits);
          const size_t offset = (static_cast<size_t>(token & ~length_mask) >> (16 - bits)) + 1;
          const size_t length = static_cast<size_t>(token & length_mask) + 3;
          if (offset > difference) return "OVBA copy token points before the current chunk";
          if (difference + length > kChunkOutput) return "OVBA copy sequence crosses its 4096-byte chunk";
          if (out.size() + length > limit) return kOvbaSizeLimitError;
          const size_t from = out.size() - offset;
          out.resize(out.size() + length);
          uint8_t* data = out.data();
          const size_t to = out.size() - length;
          if (offset >= length) {
            std::memcpy(data + to, data + from, length);
          } else {
            // Overlapping: each byte may repeat one written by this copy.
            for (size_t k = 0; k < length; ++k) data[to + k] = data[from + k];
          }
        }
      }
    }
    if (out.size() == chunk_start) return "empty OVBA compressed chunk";
    pos = chunk_end;
  }
  return nullptr;
}

}  // namespace

Result<std::vector<uint8_t>> decompress_ovba(std::span<const uint8_t> container,
                                             uint64_t max_output, uint64_t* produced) {
  std::vector<uint8_t> out;
  uint64_t dropped = 0;
  const char* error = inflate_ovba(container, max_output, true, out, dropped);
  if (produced) *produced = out.size();
  if (error) return Error{error};
  return out;
}

uint64_t ovba_output_bound(uint64_t container_size) {
  // A chunk of 4096 bytes takes a header, a flag byte, the literal a chunk
  // must begin with and a copy token; shorter chunks yield a byte or two.
  constexpr uint64_t kSmallestFullChunk = 6;
  const uint64_t chunks = container_size / kSmallestFullChunk + 1;
  return chunks * kChunkOutput;
}

Result<uint64_t> ovba_decompressed_size(std::span<const uint8_t> container, uint64_t max_output,
                                        uint64_t* produced) {
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunkOutput);
  uint64_t dropped = 0;
  const char* error = inflate_ovba(container, max_output, false, chunk, dropped);
  if (produced) *produced = dropped + chunk.size();
  if (error) return Error{error};
  return dropped + chunk.size();
}
