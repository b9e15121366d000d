/*
 * Formats integers with std::to_chars into a stack buffer and appends the digits to the caller's
 * string, zero-padding the unsigned form on the left.
 */
#include "base/number_text.h"

#include <charconv>

// 64 bytes hold the longest result, 64 binary digits. For example, 255 in base 16 with width 4
// appends "00ff".
void append_unsigned(std::string& out, uint64_t value, int base, int width) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  const auto length = static_cast<int>(result.ptr - buffer);
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(buffer, result.ptr);
}

void append_signed(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}
