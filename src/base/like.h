#pragma once
// VBA `Like` pattern matching by character code, bounded in work.

#include <cstddef>
#include <optional>
#include <string_view>

// Patterns and texts whose match table would exceed this many cells are not
// matched (the result is unknown).
inline constexpr size_t kMaxLikeCells = 250'000;

// Whether `text` matches the `Like` pattern: * ? # [list] [!list] with ranges,
// byte for byte and case-sensitively. Absent (unknown) for non-ASCII input, a
// malformed character list, or a text and pattern too long to match cheaply.
std::optional<bool> like_match(std::string_view text, std::string_view pattern);
