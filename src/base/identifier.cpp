#include "base/identifier.h"

#include <algorithm>
#include <vector>

#include "base/unicode_data.h"
#include "base/utf8.h"

namespace {


std::string_view strip_type_characters(std::string_view name) {
  while (!name.empty() && is_type_declaration_character(name.back())) name.remove_suffix(1);
  return name;
}

bool in_ranges(const UnicodeRange* ranges, size_t count, uint32_t cp) {
  const UnicodeRange* end = ranges + count;
  const UnicodeRange* it = std::upper_bound(
      ranges, end, cp, [](uint32_t value, const UnicodeRange& r) { return value < r.first; });
  if (it == ranges) return false;
  --it;
  return cp <= it->last;
}

uint32_t simple_lowercase(uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  const UnicodeLowerRange* begin = unicode_lower_ranges;
  const UnicodeLowerRange* end = begin + unicode_lower_ranges_count;
  const UnicodeLowerRange* it = std::upper_bound(
      begin, end, cp, [](uint32_t value, const UnicodeLowerRange& r) { return value < r.first; });
  if (it == begin) return cp;
  --it;
  if (cp > it->last || (cp - it->first) % it->stride != 0) return cp;
  return static_cast<uint32_t>(static_cast<int64_t>(cp) + it->delta);
}

const UnicodeSpecialLower* special_lowercase(uint32_t cp) {
  const UnicodeSpecialLower* begin = unicode_special_lower;
  const UnicodeSpecialLower* end = begin + unicode_special_lower_count;
  const UnicodeSpecialLower* it = std::lower_bound(
      begin, end, cp,
      [](const UnicodeSpecialLower& s, uint32_t value) { return s.code_point < value; });
  return (it != end && it->code_point == cp) ? it : nullptr;
}

// Writes `text` with A to Z lower-cased to `out` (room for text.size()
// bytes); false, with `out` partly written, when a byte is not ASCII.
bool fold_ascii_into(std::string_view text, char* out) {
  unsigned char high = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    high |= static_cast<unsigned char>(c);
    out[i] = ascii_lower(c);
  }
  return high < 0x80;
}

// Bytes that are not well-formed UTF-8 are kept as they are, marked so that
// they are never mistaken for a code point.
constexpr uint32_t kRawByte = 0x80000000u;

bool is_case_ignorable(uint32_t cp) {
  return (cp & kRawByte) == 0 &&
         in_ranges(unicode_case_ignorable, unicode_case_ignorable_count, cp);
}

bool is_cased(uint32_t cp) {
  return (cp & kRawByte) == 0 && in_ranges(unicode_cased, unicode_cased_count, cp);
}

// Capital sigma at `i` becomes final sigma when a cased character comes
// before it and none after it, case-ignorable characters skipped. Each scan
// stops at the first other character, so a text is walked at most a few
// times over in total.
bool is_final_sigma(const std::vector<uint32_t>& cps, size_t i) {
  size_t j = i;
  while (j > 0 && is_case_ignorable(cps[j - 1])) --j;
  if (j == 0 || !is_cased(cps[j - 1])) return false;
  size_t k = i + 1;
  while (k < cps.size() && is_case_ignorable(cps[k])) ++k;
  return k == cps.size() || !is_cased(cps[k]);
}

}  // namespace

bool is_type_declaration_character(char c) {
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '@': case '^':
      return true;
    default:
      return false;
  }
}

std::string ascii_identifier_key(std::string_view name) {
  return ascii_lowercase(strip_type_characters(name));
}

FoldedName::FoldedName(std::string_view text, bool strip_type_characters_too) {
  if (strip_type_characters_too) text = strip_type_characters(text);
  char* out = inline_;
  if (text.size() > kInline) {
    spill_.resize(text.size());
    out = spill_.data();
  }
  for (size_t i = 0; i < text.size(); ++i) out[i] = ascii_lower(text[i]);
  view_ = std::string_view(out, text.size());
}

std::string identifier_key(std::string_view name) {
  return unicode_lowercase(strip_type_characters(name));
}

bool identifier_keys_equal(std::string_view a, std::string_view b) {
  const std::string_view left = strip_type_characters(a);
  const std::string_view right = strip_type_characters(b);
  if (is_ascii_text(left) && is_ascii_text(right)) return ascii_iequals(left, right);
  return identifier_key(left) == identifier_key(right);
}

bool ascii_identifier_key_equals(std::string_view name, std::string_view key) {
  name = strip_type_characters(name);
  if (name.size() != key.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower(name[i]) != key[i]) return false;
  }
  return true;
}

void append_identifier_key(std::string& out, std::string_view name) {
  name = strip_type_characters(name);
  const size_t base = out.size();
  out.resize(base + name.size());
  if (fold_ascii_into(name, out.data() + base)) return;
  out.resize(base);
  out += unicode_lowercase(name);
}

std::string unicode_lowercase(std::string_view text) {
  // Names are nearly always ASCII: fold them in one pass, and decode only
  // the texts that have a byte above 127.
  std::string ascii(text.size(), '\0');
  if (fold_ascii_into(text, ascii.data())) return ascii;

  std::vector<uint32_t> cps;
  cps.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    uint32_t cp = decode_utf8_at(text, i, &length);
    if (cp == 0xFFFD && length == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      cp = kRawByte | static_cast<unsigned char>(text[i]);
    }
    cps.push_back(cp);
    i += length;
  }

  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t cp = cps[i];
    if (cp & kRawByte) {
      out += static_cast<char>(cp & 0xFF);
    } else if (cp == 0x03A3) {
      append_utf8(out, is_final_sigma(cps, i) ? 0x03C2 : 0x03C3);
    } else if (const UnicodeSpecialLower* special = special_lowercase(cp)) {
      for (uint32_t k = 0; k < special->length; ++k) append_utf8(out, special->mapping[k]);
    } else {
      append_utf8(out, simple_lowercase(cp));
    }
  }
  return out;
}

bool is_unicode_whitespace(uint32_t code_point) {
  return in_ranges(unicode_white_space, unicode_white_space_count, code_point);
}

bool is_unicode_alphabetic(uint32_t code_point) {
  return in_ranges(unicode_alphabetic, unicode_alphabetic_count, code_point);
}

bool is_unicode_numeric(uint32_t code_point) {
  return in_ranges(unicode_numeric, unicode_numeric_count, code_point);
}

bool is_deftype_keyword(std::string_view word) {
  // Every DefType keyword is "def" and three to six letters.
  if (word.size() < 6 || word.size() > 9 || !starts_with_ascii_ci(word, "def")) return false;
  static constexpr std::string_view kWords[] = {
      "defbool", "defbyte", "defint", "deflng", "deflnglng", "deflngptr", "defcur",
      "defsng",  "defdbl",  "defdec", "defdate", "defstr",   "defobj",    "defvar",
  };
  for (std::string_view w : kWords) {
    if (ascii_iequals(word, w)) return true;
  }
  return false;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}
