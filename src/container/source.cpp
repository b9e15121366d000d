#include "container/source.h"

#include <iconv.h>

#include <algorithm>
#include <string_view>

#include "base/code_page_data.h"
#include "base/utf8.h"

namespace {

// The longest prefix of a well-formed sequence at p: its byte count (at
// least 1) and, through `length`, the byte count of the whole sequence its
// first byte announces (1 to 4; 0 when that byte starts none).
size_t utf8_well_formed_prefix(const uint8_t* p, size_t remaining, size_t* length) {
  const uint8_t b0 = p[0];
  uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 < 0x80) {
    *length = 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    *length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    *length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    *length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *length = 0;
    return 1;
  }
  size_t k = 1;
  while (k < *length && k < remaining) {
    const uint8_t low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    if (p[k] < low || p[k] > high) break;
    ++k;
  }
  return k;
}

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes
// there do not start one.
size_t utf8_sequence_length(const uint8_t* p, size_t remaining) {
  size_t length = 0;
  const size_t prefix = utf8_well_formed_prefix(p, remaining, &length);
  return prefix == length ? length : 0;
}

// Length (1 to 3) of the longest prefix of a well-formed sequence at p, for
// bytes where utf8_sequence_length finds none.
size_t utf8_maximal_subpart(const uint8_t* p, size_t remaining) {
  size_t length = 0;
  return utf8_well_formed_prefix(p, remaining, &length);
}

bool valid_utf8_bytes(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII.
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(bytes.data() + i, bytes.size() - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string bytes_to_string(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

SourceDecodeError invalid(std::string text) {
  return SourceDecodeError{SourceDecodeErrorKind::Invalid, std::move(text)};
}

// windows-1252 as the WHATWG Encoding Standard maps 0x80-0x9F; the five bytes
// it leaves undefined map to the C1 controls of the same value.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_cp1252(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are copied whole.
    size_t run = i;
    while (run < bytes.size() && bytes[run] < 0x80) ++run;
    out.append(reinterpret_cast<const char*>(bytes.data() + i), run - i);
    if (run == bytes.size()) break;
    const uint8_t b = bytes[run];
    i = run + 1;
    if (b < 0xA0) {
      append_utf8(out, kCp1252High[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
  return out;
}

// The table of a code page that iconv lacks, or null.
const CodePageTable* find_code_page_table(uint16_t code_page) {
  const CodePageTable* end = code_page_tables + code_page_tables_count;
  const CodePageTable* found = std::lower_bound(
      code_page_tables, end, code_page,
      [](const CodePageTable& table, uint16_t wanted) { return table.code_page < wanted; });
  return found != end && found->code_page == code_page ? found : nullptr;
}

// Whole or not at all, as an iconv conversion: a byte the code page leaves
// undefined makes the text invalid.
SourceDecodeResult decode_with_table(std::span<const uint8_t> bytes, const CodePageTable& table) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    const uint16_t character = table.high[b - 0x80];
    if (character == 0) return invalid("Windows code page " + std::to_string(table.code_page));
    append_utf8(out, character);
  }
  return out;
}

// An iconv conversion descriptor, closed on every path.
struct IconvConverter {
  iconv_t handle = reinterpret_cast<iconv_t>(-1);

  explicit IconvConverter(iconv_t opened) : handle(opened) {}
  ~IconvConverter() {
    if (is_open()) iconv_close(handle);
  }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool is_open() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// Names under which the platform's iconv knows some Windows code pages when it
// has no "CP" alias for them; asked for only after "CP{n}" cannot be opened.
const char* iconv_alias(uint16_t code_page) {
  switch (code_page) {
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10017: return "MAC-UK";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    default: return nullptr;
  }
}

// A converter to UTF-8 from "CP{n}", else from the alias of the code page.
iconv_t open_code_page_converter(uint16_t code_page) {
  const std::string name = "CP" + std::to_string(code_page);
  iconv_t handle = iconv_open("UTF-8", name.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    if (const char* alias = iconv_alias(code_page)) handle = iconv_open("UTF-8", alias);
  }
  return handle;
}

SourceDecodeResult decode_with_iconv(std::span<const uint8_t> bytes, uint16_t code_page) {
  const std::string label = "Windows code page " + std::to_string(code_page);
  IconvConverter converter(open_code_page_converter(code_page));
  if (!converter.is_open()) {
    return SourceDecodeError{SourceDecodeErrorKind::Unsupported, label};
  }
  // Worst case: 4 output bytes per input byte; allocated once.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in_ptr = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  size_t in_left = bytes.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  const size_t converted = iconv(converter.handle, &in_ptr, &in_left, &out_ptr, &out_left);
  if (converted == static_cast<size_t>(-1) || in_left != 0) return invalid(label);
  const size_t flushed = iconv(converter.handle, nullptr, nullptr, &out_ptr, &out_left);
  if (flushed == static_cast<size_t>(-1)) return invalid(label);
  out.resize(out.size() - out_left);
  if (!is_valid_utf8(out)) return invalid(label);
  return out;
}

SourceDecodeResult decode_utf16_with_mark(std::span<const uint8_t> bytes, bool big_endian) {
  const char* odd = big_endian ? "UTF-16BE odd byte count" : "UTF-16LE odd byte count";
  const char* surrogate =
      big_endian ? "UTF-16BE surrogate sequence" : "UTF-16LE surrogate sequence";
  if (bytes.size() % 2 != 0) return invalid(odd);
  std::string out;
  if (!utf16_to_utf8(bytes.subspan(2), big_endian, out)) return invalid(surrogate);
  return out;
}


// Length of the White_Space character at the end of `text`, or 0.
size_t whitespace_suffix(std::string_view text) {
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (unicode_whitespace_prefix(tail) == length) return length;
  }
  return 0;
}

}  // namespace

size_t unicode_whitespace_prefix(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  if (n == 0) return 0;
  if (p[0] == 0x20 || (p[0] >= 0x09 && p[0] <= 0x0D)) return 1;
  if (n >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
  if (n >= 3) {
    if (p[0] == 0xE1 && p[1] == 0x9A && p[2] == 0x80) return 3;  // U+1680
    if (p[0] == 0xE2 && p[1] == 0x80 &&
        ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) {
      return 3;  // U+2000-U+200A, U+2028, U+2029, U+202F
    }
    if (p[0] == 0xE2 && p[1] == 0x81 && p[2] == 0x9F) return 3;  // U+205F
    if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return 3;  // U+3000
  }
  return 0;
}

bool is_valid_utf8(std::string_view text) {
  return valid_utf8_bytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool utf16_to_utf8(std::span<const uint8_t> bytes, bool big_endian, std::string& out) {
  const size_t units = bytes.size() / 2;
  out.reserve(out.size() + units * 3);
  auto unit_at = [&](size_t i) -> uint32_t {
    const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
    return big_endian ? (uint32_t{a} << 8 | b) : (uint32_t{b} << 8 | a);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return false;
      const uint32_t low = unit_at(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

std::string utf8_lossy(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t n = utf8_sequence_length(bytes.data() + i, bytes.size() - i);
    if (n != 0) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
      i += n;
      continue;
    }
    // One replacement character per maximal subpart: the longest prefix of a
    // well-formed sequence that starts here, or the single byte when none
    // does. A stray continuation byte is a subpart of its own.
    append_utf8(out, 0xFFFD);
    i += utf8_maximal_subpart(bytes.data() + i, bytes.size() - i);
  }
  return out;
}

std::string decode_ascii_with_replacement(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (size_t n = unicode_whitespace_prefix(text)) text.remove_prefix(n);
  while (size_t n = whitespace_suffix(text)) text.remove_suffix(n);
  return text;
}

std::string source_decode_error_message(const SourceDecodeError& error) {
  return (error.kind == SourceDecodeErrorKind::Unsupported ? "unsupported source encoding: "
                                                           : "invalid source encoding: ") +
         error.text;
}

SourceDecodeResult decode_source_text(std::span<const uint8_t> bytes,
                                      bool code_page_allowed, uint16_t code_page) {
  if (bytes.size() > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    const auto rest = bytes.subspan(3);
    if (!valid_utf8_bytes(rest)) return invalid("UTF-8 BOM");
    return bytes_to_string(rest);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    return decode_utf16_with_mark(bytes, false);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return decode_utf16_with_mark(bytes, true);
  }
  if (!code_page_allowed) {
    if (!valid_utf8_bytes(bytes)) return invalid("UTF-8 (try an explicit encoding conversion)");
    return bytes_to_string(bytes);
  }
  // Code page 0 is "the system's ANSI code page" (PowerPoint add-ins record
  // it); Windows-1252 is the one such projects are written in.
  if (code_page == 1252 || code_page == kAnsiCodePage) return decode_cp1252(bytes);
  if (code_page == 65001) {
    if (!valid_utf8_bytes(bytes)) return invalid("UTF-8");
    return bytes_to_string(bytes);
  }
  bool ascii = true;
  for (uint8_t b : bytes) {
    if (b >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return bytes_to_string(bytes);
  if (const CodePageTable* table = find_code_page_table(code_page)) {
    return decode_with_table(bytes, *table);
  }
  return decode_with_iconv(bytes, code_page);
}
