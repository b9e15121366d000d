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
// There is no document tree: every call appends at once. Keys are fixed ASCII
// texts of the program and are written unescaped; every text value goes
// through write_json_string. A container chooses its layout when it opens:
// compact ({"a":1,"b":2}), spaced ({"a": 1, "b": 2}) or one member per line,
// indented two spaces per level, the closing bracket on a line of its own.

#include <concepts>
#include <cstdint>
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
  JsonWriter& key(std::string_view name);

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
  JsonWriter& boolean(bool value) { return raw(value ? "true" : "false"); }
  JsonWriter& null() { return raw("null"); }
  // A value formatted by the caller (a fixed piece of JSON, or a whole
  // document embedded verbatim).
  JsonWriter& raw(std::string_view json) {
    value_prefix();
    out_ += json;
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
  JsonWriter& open(char bracket, Layout layout);
  JsonWriter& close(char bracket);
  // What goes before a value: nothing after its key, else the separator from
  // the previous element of the open array.
  void value_prefix() {
    if (after_key_) {
      after_key_ = false;
    } else {
      separate();
    }
  }
  // The comma (unless first) and, one per line, the line break and indent.
  void separate();

  std::string& out_;
  std::vector<Layout> open_;  // the layouts of the open containers, outermost first
  bool include_source_;
  bool first_ = true;     // nothing written yet in the innermost open container
  bool after_key_ = false;
};
