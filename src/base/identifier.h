#pragma once
// The keys by which the whole system compares VBA names: case-insensitive,
// ignoring trailing type-declaration characters.

#include <cstdint>
#include <string>
#include <string_view>

bool is_type_declaration_character(char c);  // ! # $ % & @ ^

// Trailing type characters removed (the whole run), then A to Z lower-cased.
std::string ascii_identifier_key(std::string_view name);
// Trailing type characters removed, then full Unicode lower-casing.
std::string identifier_key(std::string_view name);
// Whether identifier_key(a) == identifier_key(b). Two ASCII names are
// compared in place (type-declaration characters dropped, A to Z case
// ignored); a name with other bytes is compared through its key.
bool identifier_keys_equal(std::string_view a, std::string_view b);
// Whether ascii_identifier_key(name) == key, compared in place.
bool ascii_identifier_key_equals(std::string_view name, std::string_view key);
// A folded name held in an inline buffer, for a lookup by std::string_view
// that needs no key string of its own: a name longer than the buffer spills
// to the heap. The view points into the object, which is therefore neither
// copied nor moved; make it with the functions below.
class FoldedName {
 public:
  FoldedName(std::string_view text, bool strip_type_characters);
  FoldedName(const FoldedName&) = delete;
  FoldedName& operator=(const FoldedName&) = delete;
  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }

 private:
  static constexpr size_t kInline = 48;
  char inline_[kInline];
  std::string spill_;
  std::string_view view_;
};
// ascii_identifier_key(name), held inline.
inline FoldedName ascii_identifier_key_view(std::string_view name) {
  return FoldedName(name, true);
}
// ascii_lowercase(text), held inline.
inline FoldedName ascii_lowercase_view(std::string_view text) { return FoldedName(text, false); }
// identifier_key(name) appended to `out` (for tables that hold many keys in
// one buffer).
void append_identifier_key(std::string& out, std::string_view name);
// Full Unicode lower-casing of UTF-8 text (final sigma included).
std::string unicode_lowercase(std::string_view text);
// Whether a code point has the Unicode White_Space property.
bool is_unicode_whitespace(uint32_t code_point);
// Whether a code point has the Unicode Alphabetic property.
bool is_unicode_alphabetic(uint32_t code_point);
// Whether a code point is numeric: general category Nd, Nl or No.
bool is_unicode_numeric(uint32_t code_point);

bool is_deftype_keyword(std::string_view word);

// A to Z folded to lower case; all other bytes unchanged.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
std::string ascii_lowercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Whether `text` begins (ends) with `affix`, A to Z compared case-blind.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);
// Whether every byte of `text` is below 128.
inline bool is_ascii_text(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
