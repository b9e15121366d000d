#pragma once
// Integers as text, appended to a growing string: the documents print them
// through the JSON writer, and the p-code listing prints dates and offsets
// with the same digits.

#include <cstdint>
#include <string>

// The digits of `value` in `base` (lower-case letters above 9), zero-padded on
// the left to `width` digits.
void append_unsigned(std::string& out, uint64_t value, int base = 10, int width = 0);
// Decimal, with "-" before a negative value.
void append_signed(std::string& out, int64_t value);
