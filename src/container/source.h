#pragma once
// The one byte-to-text decoding of the container layer. A byte-order mark
// always decides the encoding; without one the caller either allows a Windows
// code page (module text, dir-stream and PROJECT-stream texts) or requires
// UTF-8 (package parts). The result is UTF-8, decoded whole or not at all.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

enum class SourceDecodeErrorKind : uint8_t {
  Invalid,      // the bytes are not valid in the encoding chosen
  Unsupported,  // the platform has no converter for the encoding chosen
};

struct SourceDecodeError {
  SourceDecodeErrorKind kind = SourceDecodeErrorKind::Invalid;
  std::string text;  // names the encoding, e.g. "UTF-16LE odd byte count"
};

// Either the decoded text or why it could not be decoded.
using SourceDecodeResult = std::variant<std::string, SourceDecodeError>;

// PROJECTCODEPAGE 0, "the system's ANSI code page", decoded as Windows-1252.
inline constexpr uint16_t kAnsiCodePage = 0;

SourceDecodeResult decode_source_text(std::span<const uint8_t> bytes,
                                      bool code_page_allowed, uint16_t code_page);

// "invalid source encoding: {}" or "unsupported source encoding: {}".
std::string source_decode_error_message(const SourceDecodeError& error);

// Text of bytes in a code page that no converter reads: ASCII bytes kept, every
// other byte U+FFFD. Keywords, names and most literals of VBA source survive.
std::string decode_ascii_with_replacement(std::span<const uint8_t> bytes);

// Strict UTF-16 (no unpaired surrogate) to UTF-8; false when ill-formed. The
// bytes must be of even length; `big_endian` selects the unit byte order.
bool utf16_to_utf8(std::span<const uint8_t> bytes, bool big_endian, std::string& out);

bool is_valid_utf8(std::string_view text);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::span<const uint8_t> bytes);

// Length of the Unicode White_Space character at the start of UTF-8 text, or 0.
size_t unicode_whitespace_prefix(std::string_view text);

// Unicode White_Space trimmed at both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);
