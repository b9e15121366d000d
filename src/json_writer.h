#pragma once
// The JSON writer of the report texts: appends members and values to one
// growing text and puts the commas, colons, brackets, line breaks and
// indentation between them, so that a record's writer is the list of its keys:
//
//   JsonWriter w(out, include_source);
//   w.object([&] {
//     w.key("kind").string(record.kind);
//     w.key("target").source_string(record.target);   // null when redacted
//     w.key("line").number(record.span.line);
//   });
//
// There is no document tree: every call appends at once, except that a
// container's opening bracket waits for its first member or its end (it
// takes the place of the comma before the first member, so that a key goes
// out as one piece of fixed length). Keys are fixed ASCII texts of the
// program and are written unescaped; every text value goes through
// write_json_string. A container chooses its layout when it opens: compact
// ({"a":1,"b":2}), spaced ({"a": 1, "b": 2}) or one member per line,
// indented two spaces per level, the closing bracket on a line of its own.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json.h"

// The digits of `value` in `base` (lower-case letters above 9), zero-padded on
// the left to `width` digits.
void append_unsigned(std::string& out, uint64_t value, int base = 10, int width = 0);
// Decimal, with "-" before a negative value.
void append_signed(std::string& out, int64_t value);

class JsonWriter {
 public:
  enum class Layout : uint8_t { kCompact, kSpaced, kLines };

  // Appends to `out`. `include_source` false is the redacted form: the
  // source_* and name values below print null or a position identifier
  // instead of the text.
  explicit JsonWriter(std::string& out, bool include_source = true)
      : out_(out), include_source_(include_source) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // The text written so far; a container still open may lack its opening
  // bracket until its first member.
  std::string& text() { return out_; }
  bool include_source() const { return include_source_; }

  // Containers. end_object / end_array close the innermost open container.
  JsonWriter& begin_object(Layout layout = Layout::kCompact) { return open('{', layout); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array(Layout layout = Layout::kCompact) { return open('[', layout); }
  JsonWriter& end_array() { return close(']'); }
  template <class Members>
  JsonWriter& object(Members&& members, Layout layout = Layout::kCompact) {
    begin_object(layout);
    members();
    return end_object();
  }
  template <class Elements>
  JsonWriter& array(Elements&& elements, Layout layout = Layout::kCompact) {
    begin_array(layout);
    elements();
    return end_array();
  }
  // One element per item, written by `element(item)`.
  template <class Range, class Element>
  JsonWriter& array_of(const Range& items, Element&& element) {
    begin_array();
    for (const auto& item : items) element(item);
    return end_array();
  }

  // The key of the next member; its value follows with one of the calls below.
  JsonWriter& key(std::string_view name) { return key_in_layout(name); }
  // A key written as a literal, the usual case: the separator, the quoted key
  // and the colon go out in one append of fixed length.
  template <size_t N>
  JsonWriter& key(const char (&name)[N]) {
    constexpr size_t length = N - 1;
    if (!compact_) return key_in_layout(std::string_view(name, length));
    char piece[length + 4];
    piece[0] = separator_char();
    piece[1] = '"';
    std::memcpy(piece + 2, name, length);
    piece[length + 2] = '"';
    piece[length + 3] = ':';
    out_.append(piece, sizeof piece);
    first_ = false;
    after_key_ = true;
    return *this;
  }
  // A key taken from the data (a map's key), escaped like a string value.
  JsonWriter& data_key(std::string_view text);

  // Values.
  JsonWriter& string(std::string_view text) {
    value_prefix();
    write_json_string(out_, text);
    return *this;
  }
  JsonWriter& optional_string(const std::optional<std::string>& text) {
    return text ? string(*text) : null();
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& number(T value) {
    value_prefix();
    if constexpr (std::is_signed_v<T>) {
      append_signed(out_, value);
    } else {
      append_unsigned(out_, value);
    }
    return *this;
  }
  template <std::integral T>
  JsonWriter& optional_number(const std::optional<T>& value) {
    return value ? number(*value) : null();
  }
  JsonWriter& boolean(bool value) {
    value_prefix();
    if (value) {
      out_.append("true", 4);
    } else {
      out_.append("false", 5);
    }
    return *this;
  }
  JsonWriter& null() {
    value_prefix();
    out_.append("null", 4);
    return *this;
  }
  // A value formatted by the caller (a fixed piece of JSON).
  JsonWriter& raw(std::string_view json) {
    value_prefix();
    out_ += json;
    return *this;
  }
  // A whole document that `append(text)` appends in place of a value; it
  // brings its own layout, line breaks included.
  template <class Append>
  JsonWriter& embedded(Append&& append) {
    value_prefix();
    append(out_);
    return *this;
  }
  JsonWriter& string_list(std::span<const std::string> texts);
  // "[3,0,12]"; "[]" when empty.
  JsonWriter& id_list(std::span<const uint64_t> ids);

  // The redaction choice.
  // The text, or null in the redacted form.
  JsonWriter& source_string(std::string_view text) {
    return include_source_ ? string(text) : null();
  }
  JsonWriter& source_text(const std::optional<std::string>& text) {
    return include_source_ ? optional_string(text) : null();
  }
  // The position identifier "prefix_n" (`prefix` without the underscore).
  JsonWriter& identifier(std::string_view prefix, uint64_t n);
  // The name, or its position identifier in the redacted form.
  JsonWriter& name(std::string_view name, std::string_view prefix, uint64_t n) {
    return include_source_ ? string(name) : identifier(prefix, n);
  }

 private:
  struct Open {
    Layout layout;
    char bracket;  // '{' or '['
  };

  // Before the first member the container's own opening bracket, else a comma.
  char separator_char() const { return first_ ? open_.back().bracket : ','; }
  JsonWriter& open(char bracket, Layout layout) {
    value_prefix();
    open_.push_back(Open{layout, bracket});
    compact_ = layout == Layout::kCompact;
    first_ = true;
    return *this;
  }
  JsonWriter& close(char bracket) {
    if (!compact_) return close_in_layout(bracket);
    if (first_) out_ += open_.back().bracket;  // an empty container
    out_ += bracket;
    open_.pop_back();
    compact_ = !open_.empty() && open_.back().layout == Layout::kCompact;
    first_ = false;
    after_key_ = false;
    return *this;
  }
  // What goes before a value: nothing after its key, else the separator from
  // the previous element of the open array.
  void value_prefix() {
    if (after_key_) {
      after_key_ = false;
    } else if (compact_) {
      out_ += separator_char();
      first_ = false;
    } else {
      separate();
    }
  }
  // The same for the other layouts and outside every container: the comma or
  // opening bracket and, one per line, the line break and indent.
  void separate();
  JsonWriter& key_in_layout(std::string_view name);
  JsonWriter& close_in_layout(char bracket);
  void key_colon();

  std::string& out_;
  std::vector<Open> open_;  // the open containers, outermost first
  bool include_source_;
  bool compact_ = false;  // the innermost open container is compact
  bool first_ = true;     // nothing written yet in the innermost open container
  bool after_key_ = false;
};
