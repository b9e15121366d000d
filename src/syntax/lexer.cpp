/*
 * Splits VBA source text into tokens with byte offsets and one-based line and column, plus
 * diagnostics for unterminated strings and a spent token budget. tokenize builds a Lexer, whose
 * run loop looks at the byte at pos and hands it to one lex_* helper; each helper appends one
 * token and moves pos and column past it. Newlines, line continuations, white space and comments
 * only move the position. After each token, run decides whether the next word starts a statement
 * and checks the two budgets, and every return from run follows an End token. The free functions
 * share the same white-space and type-character rules with the parser and build source spans from
 * token ranges.
 */
#include "syntax/lexer.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Newline and End tokens view these constants rather than the source, so a CRLF or a lone CR
// newline still reads as a line feed.
constexpr std::string_view kNewlineText = "\n";
constexpr std::string_view kEndText = "";
constexpr size_t kNoPosition = std::numeric_limits<size_t>::max();

// Byte classes for the ASCII range; every byte at or above 0x80 is classified
// by decoding.
enum ByteClass : uint8_t {
  kOther = 0,
  kNameStart = 1,  // A-Z a-z _
  kDigit = 2,
  kSpace = 3,  // tab, U+0019, space (carriage return is handled on its own)
};

// Built at compile time. The table is only read for bytes below 0x80, so its upper half stays
// kOther.
constexpr std::array<uint8_t, 256> make_byte_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kNameStart;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kNameStart;
  t['_'] = kNameStart;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['\t'] = kSpace;
  t[0x19] = kSpace;
  t[' '] = kSpace;
  return t;
}
constexpr std::array<uint8_t, 256> kByteClass = make_byte_classes();

inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Byte length of the VBA white-space character at `pos`, or 0.
inline size_t whitespace_length_at(const unsigned char* p, size_t n, size_t pos) {
  unsigned char c = p[pos];
  // The carriage return counts as white space here, so loops that must stop at a line end test
  // is_line_end_at first.
  if (c < 0x80) return (c == ' ' || c == '\t' || c == '\r' || c == 0x19) ? 1 : 0;
  // This is the UTF-8 form of the set in is_vba_whitespace: U+00A0 takes two bytes, and U+1680,
  // U+2000 to U+200A, U+202F, U+205F and U+3000 take three.
  if (c == 0xC2) return (pos + 1 < n && p[pos + 1] == 0xA0) ? 2 : 0;
  // A three-byte form needs two more bytes in the text; a cut-off sequence counts as no white
  // space.
  if (c < 0xE1 || c > 0xE3 || pos + 2 >= n) return 0;
  unsigned char c1 = p[pos + 1];
  unsigned char c2 = p[pos + 2];
  if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  if (c1 == 0x80) return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xAF) ? 3 : 0;  // U+2000..200A, U+202F
  if (c1 == 0x81) return c2 == 0x9F ? 3 : 0;  // U+205F
  return 0;
}

// A line feed, or a carriage return not followed by a line feed.
inline bool is_line_end_at(const unsigned char* p, size_t n, size_t pos) {
  if (p[pos] == '\n') return true;
  // A CRLF therefore ends its line at the LF only, and the CR before it reads as white space.
  return p[pos] == '\r' && (pos + 1 >= n || p[pos + 1] != '\n');
}

// Whether the character ending just before `pos` (a `_`) is VBA white space.
// A carriage return there is a lone one, which ended the previous line.
bool preceded_by_whitespace(const unsigned char* p, size_t n, size_t pos) {
  // The one-byte case leaves out the carriage return. The multi-byte spaces are matched by their
  // exact byte length behind `pos`.
  if (pos >= 1 && p[pos - 1] != '\r' && whitespace_length_at(p, n, pos - 1) == 1) return true;
  if (pos >= 2 && p[pos - 2] == 0xC2 && p[pos - 1] == 0xA0) return true;
  if (pos >= 3 && whitespace_length_at(p, n, pos - 3) == 3) return true;
  return false;
}

// Length of the character at `pos` if it continues a name (name start or
// ASCII digit), else 0.
inline size_t name_char_length(std::string_view text, const unsigned char* p, size_t n,
                               size_t pos) {
  unsigned char c = p[pos];
  if (c < 0x80) return (kByteClass[c] == kNameStart || kByteClass[c] == kDigit) ? 1 : 0;
  // Any non-ASCII character that is not VBA white space continues the name; its byte length comes
  // from decode_utf8_at.
  if (whitespace_length_at(p, n, pos) != 0) return 0;
  size_t len = 1;
  decode_utf8_at(text, pos, &len);
  return len;
}

inline bool is_name_start_at(const unsigned char* p, size_t n, size_t pos) {
  unsigned char c = p[pos];
  if (c < 0x80) return kByteClass[c] == kNameStart;
  // Like name_char_length without the digits: every non-ASCII character except white space may
  // start a name.
  return whitespace_length_at(p, n, pos) == 0;
}

// The position just after "keyword + one white-space character" when the line
// starting at `line_start` opens with a declaration keyword, else kNoPosition.
size_t declaration_keyword_end(const unsigned char* p, size_t n, size_t line_start) {
  static constexpr std::string_view kKeywords[] = {
      "dim",      "redim", "public",   "private", "friend", "global",
      "static",   "const", "type",     "function", "sub",   "property",
      "declare",  "byval", "byref",    "optional", "paramarray",
  };
  // Leading white space is skipped, but a line end stops the skip, so a blank line yields
  // kNoPosition.
  size_t pos = line_start;
  while (pos < n && !is_line_end_at(p, n, pos)) {
    size_t w = whitespace_length_at(p, n, pos);
    if (w == 0) break;
    pos += w;
  }
  size_t word_end = pos;
  while (word_end < n && is_ascii_letter(p[word_end]) && word_end - pos <= 10) ++word_end;
  size_t length = word_end - pos;
  // A word at the very end of the text has no white space after it, so it cannot qualify.
  if (length < 3 || length > 10 || word_end >= n) return kNoPosition;
  for (std::string_view keyword : kKeywords) {
    if (keyword.size() != length) continue;
    bool same = true;
    for (size_t i = 0; i < length; ++i) {
      if (ascii_lower(p[pos + i]) != static_cast<unsigned char>(keyword[i])) {
        same = false;
        break;
      }
    }
    if (!same) continue;
    size_t w = whitespace_length_at(p, n, word_end);
    if (w == 0 || is_line_end_at(p, n, word_end)) return kNoPosition;
    // Example: «  Dim x» with its line starting at 0 gives pos 2 and word_end 5, and returns 6, so
    // only places from «x» on count as inside the declaration.
    return word_end + w;
  }
  return kNoPosition;
}

// Cursor state of one tokenize call. Column counts characters, not bytes. statement_start is read
// only by the Rem test.
struct Lexer {
  std::string_view text;
  const unsigned char* p;
  size_t n;
  // Read only by budget_spent, which runs after non-newline tokens and adds a diagnostic.
  uint64_t max_tokens;
  // Checked after every token, newlines included; reaching it adds no diagnostic.
  uint64_t max_listed;
  LexResult result;

  size_t pos = 0;
  uint32_t line = 1;
  uint32_t column = 1;
  bool statement_start = true;
  // Moved by newlines, by line continuations and by continued comments; it is also the key of the
  // declaration cache.
  size_t line_start = 0;
  // Cache of the declaration-keyword test for the current physical line.
  size_t declaration_cache_line = kNoPosition;
  size_t declaration_cache_end = kNoPosition;

  Lexer(std::string_view t, uint64_t budget, uint64_t listed)
      : text(t), p(reinterpret_cast<const unsigned char*>(t.data())), n(t.size()),
        max_tokens(budget), max_listed(listed) {}

  void push(TokenKind kind, std::string_view token_text, size_t start, size_t end,
            uint32_t token_line, uint32_t token_column, bool bracketed = false) {
    Token& t = result.tokens.emplace_back();
    t.text = token_text;
    t.start = start;
    t.end = end;
    t.line = token_line;
    t.column = token_column;
    t.bracketed = bracketed;
    t.kind = kind;
  }

  std::string_view slice(size_t start, size_t end) const {
    return text.substr(start, end - start);
  }

  // After a token other than a newline: true when the budget is spent (the
  // diagnostic and the end token have then been appended).
  bool budget_spent() {
    // Example: with max_tokens 3 on «a b c», the third name triggers this, the diagnostic sits at
    // the end of «c», and End makes four tokens. A newline that fills the budget is only caught at
    // the next token.
    if (result.tokens.size() < max_tokens) return false;
    const Token& last = result.tokens.back();
    result.diagnostics.push_back(
        LexDiagnostic{last.end, last.end, line, column, "token limit exceeded"});
    push_end();
    return true;
  }

  void push_end() { push(TokenKind::End, kEndText, n, n, line, column); }

  // After any token: true when the list holds more than max_listed tokens
  // (the end token has then been appended).
  bool listed_spent() {
    // Example: with max_listed 2, «a b c» stops after «c» with three tokens, and then End is
    // added.
    if (result.tokens.size() <= max_listed) return false;
    push_end();
    return true;
  }

  // `at` is the byte that ends the line (the LF of a CRLF, or a lone CR or LF). The next line
  // starts right after it and begins a statement.
  void push_newline(size_t at) {
    push(TokenKind::Newline, kNewlineText, at, at + 1, line, column);
    pos = at + 1;
    ++line;
    column = 1;
    statement_start = true;
    line_start = pos;
  }

  bool line_is_declaration(size_t position) {
    // The test is recomputed only when the physical line changes, so repeated `^` tests on one
    // line scan its start once.
    if (declaration_cache_line != line_start) {
      declaration_cache_line = line_start;
      declaration_cache_end = declaration_keyword_end(p, n, line_start);
    }
    // Only positions at or after the white space that follows the keyword count, so the keyword
    // itself is not inside the declaration.
    return declaration_cache_end != kNoPosition && declaration_cache_end <= position;
  }

  bool is_rem_at(size_t at) const {
    if (at + 3 > n) return false;
    if (ascii_lower(p[at]) != 'r' || ascii_lower(p[at + 1]) != 'e' ||
        ascii_lower(p[at + 2]) != 'm')
      return false;
    size_t after = at + 3;
    if (after == n) return true;
    unsigned char c = p[after];
    // Rem must stand as a whole word, followed by a line end, a colon or white space (the CR of a
    // CRLF counts), so «Remark» lexes as a name.
    return c == '\n' || c == ':' || whitespace_length_at(p, n, after) != 0;
  }

  // Comments run to the line end, which they do not consume. As in VBA, a
  // comment whose line ends in a line continuation (white space and `_`
  // directly before the line break, the rule of code lines) goes on over
  // the next physical line.
  void skip_comment() {
    // `segment` is where the current physical line of the comment starts; only its bytes are added
    // to the column at the end.
    size_t segment = pos;
    size_t i = pos;
    for (;;) {
      while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
      // The `_` needs white space before it, so «' note _» goes on over the next line, but «'
      // note_» ends at its own line.
      const bool continued = i < n && i > segment + 1 && p[i - 1] == '_' &&
                             preceded_by_whitespace(p, n, i - 1);
      if (!continued) break;
      // A CRLF is stepped over as one break. line_start moves too, so the declaration cache sees
      // the new physical line.
      i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
      ++line;
      column = 1;
      segment = i;
      line_start = i;
    }
    // A carriage return directly before a line feed is skipped by the main
    // loop with one column, exactly as if the comment had included it.
    column += static_cast<uint32_t>(i - segment);
    pos = i;
  }

  void lex_string() {
    size_t open = pos;
    uint32_t open_line = line;
    uint32_t open_column = column;
    size_t i = pos + 1;
    uint32_t col = column + 1;
    size_t segment = i;
    std::string* owned = nullptr;
    // The literal's text up to `end`: a view of the source, or the owned copy
    // once a doubled quote has been folded into one.
    auto content_up_to = [&](size_t end) -> std::string_view {
      if (owned == nullptr) return slice(segment, end);
      owned->append(text.data() + segment, end - segment);
      return *owned;
    };
    for (;;) {
      // An unterminated literal keeps the text read so far and stops at the line end, which run
      // then turns into a newline token.
      if (i >= n || is_line_end_at(p, n, i)) {
        const std::string_view content = content_up_to(i);
        result.diagnostics.push_back(
            LexDiagnostic{open, i, open_line, open_column, "unterminated string literal"});
        push(TokenKind::String, content, open, i, open_line, open_column);
        pos = i;
        column = col;
        return;
      }
      unsigned char c = p[i];
      if (c == '"') {
        if (i + 1 < n && p[i + 1] == '"') {
          if (owned == nullptr) {
            // Example: for «"a""b"» the copy first takes «a"», the first quote of the pair, and
            // skips the second. The closing step appends «b», so the token text is «a"b», while
            // start and end still cover the literal in the source.
            result.owned_texts.emplace_front(text.data() + segment, i + 1 - segment);
            owned = &result.owned_texts.front();
          } else {
            owned->append(text.data() + segment, i + 1 - segment);
          }
          i += 2;
          col += 2;
          segment = i;
          continue;
        }
        const std::string_view content = content_up_to(i);
        push(TokenKind::String, content, open, i + 1, open_line, open_column);
        pos = i + 1;
        column = col + 1;
        return;
      }
      if (c < 0x80) {
        ++i;
      } else {
        size_t len = 1;
        decode_utf8_at(text, i, &len);
        i += len;
      }
      // col counts characters: a multi-byte UTF-8 character advances it once, and a doubled quote
      // advances it twice.
      ++col;
    }
  }

  // The look-ahead stays linear overall: a `#` either takes everything up to
  // its partner into the date token, or finds none, and then the stretch it
  // scanned holds no other `#` that could start a second look-ahead.
  void lex_hash() {
    size_t start = pos;
    size_t i = start + 1;
    while (i < n && p[i] != '#' && !is_line_end_at(p, n, i)) ++i;
    // A date literal must close on the same line: «#1/2/2000#» becomes one Date token whose text
    // keeps both hashes; otherwise the `#` alone becomes a symbol.
    if (i < n && p[i] == '#') {
      push(TokenKind::Date, slice(start, i + 1), start, i + 1, line, column);
      column += static_cast<uint32_t>(i + 1 - start);
      pos = i + 1;
      return;
    }
    push_symbol(1);
  }

  void push_symbol(size_t length) {
    push(TokenKind::Symbol, slice(pos, pos + length), pos, pos + length, line, column);
    column += static_cast<uint32_t>(length);
    pos += length;
  }

  void lex_name() {
    size_t start = pos;
    size_t i = pos;
    uint32_t characters = 0;
    for (;;) {
      if (i >= n) break;
      unsigned char c = p[i];
      if (c < 0x80) {
        uint8_t cls = kByteClass[c];
        if (cls != kNameStart && cls != kDigit) break;
        ++i;
      } else {
        size_t len = name_char_length(text, p, n, i);
        if (len == 0) break;
        i += len;
      }
      ++characters;
    }
    if (i < n) {
      unsigned char c = p[i];
      if (c == '!') {
        // A `!` before `[` or before a name start is the bang member operator («rs!Field») and
        // stays for the next token. Otherwise it is the Single type character and ends the name.
        bool bang = i + 1 < n && (p[i + 1] == '[' || is_name_start_at(p, n, i + 1));
        if (!bang) {
          ++i;
          ++characters;
        }
      } else if (c == '#' || c == '$' || c == '%' || c == '&' || c == '@') {
        ++i;
        ++characters;
      } else if (c == '^') {
        // `^` is taken as LongLong's type character only where type_character_ends_identifier
        // allows it. In «x^2» it stays behind for the exponent operator.
        if (type_character_ends_identifier(text, i, line_is_declaration(start))) {
          ++i;
          ++characters;
        }
      }
    }
    push(TokenKind::Identifier, slice(start, i), start, i, line, column);
    // The column moves by characters, so a multi-byte letter in a name counts once.
    column += characters;
    pos = i;
  }

  void lex_bracketed_name() {
    size_t start = pos;
    size_t i = start + 1;
    while (i < n && p[i] != ']' && !is_line_end_at(p, n, i)) ++i;
    size_t end = i;
    std::string_view name = slice(start + 1, i);
    if (i < n && p[i] == ']') end = i + 1;
    // The token text leaves out the brackets. With no `]` before the line end, the token stops at
    // the line end.
    push(TokenKind::Identifier, name, start, end, line, column, true);
    column += static_cast<uint32_t>(end - start);
    pos = end;
  }

  // Whether white space and then a word that can only follow an operand
  // («5^ Mod 1», «5^ And m», «If n = 5^ Then») come after the `^` at
  // `caret`: nothing can be raised to such a word, so the caret types the
  // number.
  bool operand_word_follows(size_t caret) const {
    static constexpr std::string_view kWords[] = {"mod", "and", "or",   "xor",  "eqv", "imp",
                                                  "like", "then", "else", "to", "step"};
    size_t i = caret + 1;
    size_t blanks = 0;
    while (i < n && !is_line_end_at(p, n, i)) {
      size_t w = whitespace_length_at(p, n, i);
      if (w == 0) break;
      i += w;
      ++blanks;
    }
    // Example: in «5^ Mod 1» there is one blank after the caret, then the letters «Mod», which
    // match, so the caret types the 5. In «5^Mod» there is no blank, and the other test decides.
    if (blanks == 0) return false;
    size_t end = i;
    while (end < n && is_ascii_letter(p[end])) ++end;
    // The word must end where its letters end: «5^ and2» is rejected because the digit continues
    // the word.
    if (end < n && name_char_length(text, p, n, end) != 0) return false;
    for (std::string_view keyword : kWords) {
      if (end - i != keyword.size()) continue;
      bool same = true;
      for (size_t k = 0; k < keyword.size() && same; ++k) {
        same = ascii_lower(p[i + k]) == static_cast<unsigned char>(keyword[k]);
      }
      if (same) return true;
    }
    return false;
  }

  // One of ! # % & @, or ^ under the caret test; returns the new end.
  size_t number_type_character(size_t i, bool caret_allowed) const {
    if (i >= n) return i;
    unsigned char c = p[i];
    if (c == '!' || c == '#' || c == '%' || c == '&' || c == '@') return i + 1;
    // caret_allowed is false after a fraction or an exponent, so in «1.5^2» the caret is always
    // the operator.
    if (c == '^' && caret_allowed &&
        (type_character_ends_identifier(text, i, false) || operand_word_follows(i))) {
      return i + 1;
    }
    return i;
  }

  void lex_number() {
    size_t start = pos;
    size_t i = pos;
    bool plain_integer = true;  // no `.` and no exponent letter so far
    // run enters here with a `.` only when a digit follows, so «.5» is a number.
    if (p[i] == '.') {
      ++i;
      plain_integer = false;
    }
    while (i < n && is_ascii_digit(p[i])) ++i;
    if (i < n && p[i] == '.') {
      plain_integer = false;
      ++i;
      while (i < n && is_ascii_digit(p[i])) ++i;
    }
    if (i < n && (p[i] == 'E' || p[i] == 'e' || p[i] == 'D' || p[i] == 'd')) {
      size_t j = i + 1;
      if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
      if (j < n && is_ascii_digit(p[j])) {
        while (j < n && is_ascii_digit(p[j])) ++j;
        i = j;
        plain_integer = false;
      }
    }
    // Example: «1.5E+3#» takes the fraction, the signed exponent and the Double type character.
    // «1e» has no exponent digits, so the number ends before «e», which then lexes as a name.
    i = number_type_character(i, plain_integer);
    push(TokenKind::Number, slice(start, i), start, i, line, column);
    column += static_cast<uint32_t>(i - start);
    pos = i;
  }

  void lex_ampersand() {
    size_t start = pos;
    if (start + 2 < n) {
      unsigned char prefix = p[start + 1];
      size_t i = start + 2;
      if (prefix == 'h' || prefix == 'H') {
        auto hex = [](unsigned char c) {
          return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        };
        while (i < n && hex(p[i])) ++i;
      } else if (prefix == 'o' || prefix == 'O') {
        while (i < n && p[i] >= '0' && p[i] <= '7') ++i;
      }
      // The prefix must be followed by at least one digit: «&HFF&» is one Number carrying its type
      // character, while «&H» at the end of the text, «&Hz» or a bare «&» leave `&` as a one-byte
      // symbol.
      if (i > start + 2) {
        i = number_type_character(i, true);
        push(TokenKind::Number, slice(start, i), start, i, line, column);
        column += static_cast<uint32_t>(i - start);
        pos = i;
        return;
      }
    }
    push_symbol(1);
  }

  void lex_symbol() {
    size_t length = 1;
    if (pos + 1 < n) {
      unsigned char a = p[pos];
      unsigned char b = p[pos + 1];
      // Only these pairs form two-byte symbols. «:=» has a text other than «:», so the word after
      // it never starts a statement.
      if ((a == ':' && b == '=') || (a == '<' && (b == '=' || b == '>')) ||
          (a == '=' && b == '>') || (a == '>' && b == '=')) {
        length = 2;
      }
    }
    push_symbol(length);
  }

  void run() {
    for (;;) {
      if (pos >= n) {
        push_end();
        return;
      }
      unsigned char c = p[pos];
      switch (c) {
        case '\n':
          push_newline(pos);
          if (listed_spent()) return;
          continue;
        case '\r':
          // For a CRLF the CR only moves pos and column; the LF on the next turn yields the single
          // newline token.
          if (pos + 1 < n && p[pos + 1] == '\n') {
            ++pos;
            ++column;
          } else {
            push_newline(pos);
            if (listed_spent()) return;
          }
          continue;
        case ' ':
        case '\t':
        case 0x19:
          // A tab counts as one column, like any other character.
          ++pos;
          ++column;
          continue;
        case '_':
          // A `_` right before a line break and after white space joins the next physical line to
          // this one, and no token is pushed. Any other `_` starts a name.
          if (pos > 0 && pos + 1 < n && (p[pos + 1] == '\n' || p[pos + 1] == '\r') &&
              preceded_by_whitespace(p, n, pos)) {
            // Steps over the `_` and its CR, LF or CRLF.
            pos += (p[pos + 1] == '\r' && pos + 2 < n && p[pos + 2] == '\n') ? 3 : 2;
            ++line;
            column = 1;
            line_start = pos;
            continue;
          }
          lex_name();
          break;
        case '\'':
          skip_comment();
          continue;
        case '"':
          lex_string();
          break;
        case '#':
          lex_hash();
          break;
        case '&':
          lex_ampersand();
          break;
        case '[':
          lex_bracketed_name();
          break;
        case '.':
          if (pos + 1 < n && is_ascii_digit(p[pos + 1])) {
            lex_number();
          } else {
            lex_symbol();
          }
          break;
        default:
          if (c >= 0x80) {
            size_t w = whitespace_length_at(p, n, pos);
            if (w != 0) {
              pos += w;
              // Non-ASCII white space counts as one column whatever its byte length; any other
              // non-ASCII character starts a name.
              ++column;
              continue;
            }
            lex_name();
          } else if (kByteClass[c] == kNameStart) {
            // Rem starts a comment only at the start of a statement, that is after a newline or a
            // «:» symbol. Elsewhere «Rem» lexes as an ordinary name.
            if (statement_start && (c == 'r' || c == 'R') && is_rem_at(pos)) {
              skip_comment();
              continue;
            }
            lex_name();
          } else if (kByteClass[c] == kDigit) {
            lex_number();
          } else {
            lex_symbol();
          }
          break;
      }
      // A token other than a newline was appended.
      const Token& last = result.tokens.back();
      // Example: in «x = 1: Rem note» the «:» makes Rem a comment.
      statement_start = last.kind == TokenKind::Symbol && last.text == ":";
      // Short-circuit: once budget_spent has appended End, listed_spent is not asked, so End is
      // never pushed twice.
      if (budget_spent() || listed_spent()) return;
    }
  }
};

}  // namespace

LexResult tokenize(std::string_view text, uint64_t max_tokens, uint64_t max_listed) {
  Lexer lexer(text, max_tokens, max_listed);
  // Typical code has one token per five to eight bytes; the budgets cap it.
  const uint64_t estimate = std::min<uint64_t>({text.size() / 6, max_tokens, max_listed}) + 2;
  // Example: 600 bytes with large budgets reserve 102 slots.
  lexer.result.tokens.reserve(static_cast<size_t>(estimate));
  lexer.run();
  // Most token texts view `text`, so it has to outlive the result.
  return std::move(lexer.result);
}

bool is_vba_whitespace(uint32_t cp) {
  switch (cp) {
    // The code-point form of the set that whitespace_length_at finds in UTF-8: tab, CR, 0x19,
    // space, no-break space, U+1680, U+202F, U+205F and U+3000.
    case 9: case 13: case 25: case 32: case 160: case 5760: case 8239: case 8287: case 12288:
      return true;
    default:
      // U+2000 to U+200A, the run of typographic spaces.
      return cp >= 8192 && cp <= 8202;
  }
}

std::string_view skip_vba_whitespace(std::string_view text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t pos = 0;
  // Drops leading white space only, carriage returns included; a line feed stops the skip.
  while (pos < n) {
    size_t w = whitespace_length_at(p, n, pos);
    if (w == 0) break;
    pos += w;
  }
  return text.substr(pos);
}

bool line_starts_with_declaration_keyword(std::string_view text, size_t position) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  // `position` is clamped to the text size. The line is found by walking back past the previous
  // line end, then it is tested as the lexer tests it, so `position` must lie at or after the
  // white space that follows the keyword.
  if (position > n) position = n;
  size_t start = position;
  while (start > 0 && !is_line_end_at(p, n, start - 1)) --start;
  size_t end = declaration_keyword_end(p, n, start);
  return end != kNoPosition && end <= position;
}

bool type_character_ends_identifier(std::string_view text, size_t position, bool in_declaration) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t after = position + 1;
  // At the end of the text or of the line, the character can only be a type character.
  if (after >= n || is_line_end_at(p, n, after)) return true;
  if (p[after] == '(') {
    if (in_declaration) return true;
    // In a declaration, «Dim a^(3)» types an array name. Elsewhere only empty parentheses («x^()»)
    // count, since «x^(2)» raises to a power.
    return after + 1 < n && p[after + 1] == ')';
  }
  size_t i = after;
  while (i < n && !is_line_end_at(p, n, i)) {
    size_t w = whitespace_length_at(p, n, i);
    if (w == 0) break;
    i += w;
  }
  if (i >= n || is_line_end_at(p, n, i)) return true;
  // In a declaration, a following «As» word also ends the name.
  if (in_declaration && i + 1 < n && ascii_lower(p[i]) == 'a' && ascii_lower(p[i + 1]) == 's' &&
      (i + 2 == n || whitespace_length_at(p, n, i + 2) != 0)) {
    return true;
  }
  // Otherwise only punctuation that cannot begin an operand ends the name, as in «x^ = 1» or
  // «f(x^, y)». A digit, a letter or `(` after white space leaves `^` as the operator.
  switch (p[i]) {
    case '!': case '&': case '\'': case ')': case '*': case '+': case ',': case '-':
    case '.': case '/': case ':': case '<': case '=': case '>': case '\\': case ']':
      return true;
    default:
      return false;
  }
}

SourceSpan token_range_span(const Token& first, const Token& last) {
  SourceSpan span;
  // min and max make the span cover both tokens whichever comes first in the text; the line and
  // column still come from `first`.
  span.start = std::min(first.start, last.start);
  span.end = std::max(first.end, last.end);
  span.line = first.line;
  span.column = first.column;
  return span;
}

SourceSpan token_range_span(std::span<const Token> tokens) {
  // An empty range yields a default-constructed span.
  if (tokens.empty()) return SourceSpan{};
  return token_range_span(tokens.front(), tokens.back());
}

Diagnostic make_token_span_diagnostic(KindText code, std::string message,
                                      std::string_view source, std::span<const Token> tokens) {
  // The diagnostic always has Error severity and covers the whole token range, or the default span
  // when there are no tokens.
  return make_diagnostic(code, Severity::Error, std::move(message), source,
                         token_range_span(tokens));
}
