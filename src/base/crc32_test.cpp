#include "base/crc32.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

uint32_t bitwise_crc32(std::span<const uint8_t> data) {
  uint32_t c = 0xFFFFFFFF;
  for (uint8_t b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32({}), 0u);
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32(bytes_of("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Crc32, TableFormMatchesBitwiseAtEveryLengthAndAlignment) {
  std::vector<uint8_t> data(300);
  uint32_t x = 1;
  for (auto& b : data) b = uint8_t((x = x * 1664525 + 1013904223) >> 24);
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; start + length <= data.size(); length += 7) {
      std::span<const uint8_t> slice(data.data() + start, length);
      ASSERT_EQ(crc32(slice), bitwise_crc32(slice)) << start << "+" << length;
    }
  }
  // Continuing a CRC over a second piece gives the CRC of the whole.
  std::span<const uint8_t> all(data);
  EXPECT_EQ(crc32_update(crc32(all.first(123)), all.subspan(123)), crc32(all));
}

}  // namespace
