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
// There is no document tree: the writer keeps only the stack of open
// containers and a small buffer of the pieces not yet appended (keys,
// punctuation, numbers and fixed words gather there and go to the text in one
// append). The text is a DocumentText (below): past its first megabyte it
// lives in one mapping from the system that grows in place, so a long text is
// never copied while it grows. A writer on a caller's std::string moves the
// text into that string once it is complete: after the outermost value, and
// at text(). Keys are fixed ASCII texts of the program and are written
// unescaped; every text value goes through append_json_string, but for a text
// that needs no escaping, which is copied as it stands. A container chooses
// its layout when it opens: compact ({"a":1,"b":2}), spaced ({"a": 1, "b": 2})
// or one member per line, indented two spaces per level, the closing bracket
// on a line of its own.

#include <charconv>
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

#include "base/number_text.h"
#include "report/json.h"

// The text of a document: an ordinary string while it is short; past a
// megabyte the whole text moves to one mapping from the system that grows in
// place (the system moves its pages instead of copying the bytes), so a long
// text is neither copied as it grows nor held twice, and it is one piece at
// any time. Pages reserved but never written are not resident. The mapping of
// a released long text is kept for the thread's next long text, its pages
// given back lazily.
class DocumentText {
 public:
  DocumentText() : head_(&own_head_) {}
  // A text that continues `head`: while short the text is `head` itself; a
  // long text comes back into it at settled().
  explicit DocumentText(std::string& head) : head_(&head) {}
  DocumentText(DocumentText&& other) noexcept;
  DocumentText& operator=(DocumentText&& other) noexcept;
  DocumentText(const DocumentText&) = delete;
  DocumentText& operator=(const DocumentText&) = delete;
  ~DocumentText() { release_mapping(); }

  // The whole text.
  std::string_view view() const {
    return mapped_ != nullptr ? std::string_view(mapped_, size_) : std::string_view(*head_);
  }
  size_t size() const { return mapped_ != nullptr ? size_ : head_->size(); }
  void append(std::string_view text) {
    // A head that is long already (a text settled before) simply grows.
    if (mapped_ == nullptr &&
        (head_->size() + text.size() <= kShortText || head_->size() > kShortText)) {
      head_->append(text);
    } else {
      append_mapped(text);
    }
  }
  // The whole text in the head string: a mapped text is copied there, each
  // part of the mapping returned to the system as soon as it is copied.
  std::string& settled();
  // The whole text as a string of its own (of a text without a caller's head).
  std::string take_string() { return std::move(settled()); }

 private:
  static constexpr size_t kShortText = size_t{1} << 20;
  void append_mapped(std::string_view text);
  void release_mapping();

  std::string own_head_;
  std::string* head_;        // own_head_ or the caller's string
  char* mapped_ = nullptr;   // the whole text once it is long
  size_t size_ = 0;          // of the mapped text
  size_t capacity_ = 0;      // of the mapping, a multiple of kShortText
};

class JsonWriter {
 public:
  enum class Layout : uint8_t { kCompact, kSpaced, kLines };

  // Appends to `out`. `include_source` false is the redacted form: the
  // source_* and name values below print null or a position identifier
  // instead of the text.
  explicit JsonWriter(std::string& out, bool include_source = true)
      : own_text_(out), text_(&own_text_), settles_(true), include_source_(include_source) {}
  // Appends to `out`, which keeps the text where it grows (no final copy).
  explicit JsonWriter(DocumentText& out, bool include_source = true)
      : text_(&out), settles_(false), include_source_(include_source) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() {
    flush();
    if (settles_) text_->settled();
  }

  // The text written so far.
  std::string& text() {
    flush();
    return text_->settled();
  }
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
  // null when `value` is absent, else an object whose members
  // `members(*value)` writes.
  template <class T, class Members>
  JsonWriter& optional_object(const std::optional<T>& value, Members&& members) {
    if (!value) return null();
    return object([&] { members(*value); });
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
  // A key written as a literal, the usual case: its length is known here.
  template <size_t N>
  JsonWriter& key(const char (&name)[N]) {
    static_assert(N + 3 <= kBuffer / 4, "keys are short names");
    if (open_.empty() || open_.back() != Layout::kCompact) return key(std::string_view(name, N - 1));
    char* p = room(N + 3);
    size_t n = 0;
    if (!first_) p[n++] = ',';
    p[n++] = '"';
    std::memcpy(p + n, name, N - 1);
    n += N - 1;
    p[n++] = '"';
    p[n++] = ':';
    used_ += n;
    first_ = false;
    after_key_ = true;
    return *this;
  }
  // A key taken from the data (a map's key), escaped like a string value.
  JsonWriter& data_key(std::string_view text);

  // Values.
  JsonWriter& string(std::string_view text) {
    value_prefix();
    // A short text that needs no escaping goes into the buffer whole.
    if (text.size() <= kBuffer / 4 && json_plain_prefix(text) == text.size()) {
      char* p = room(text.size() + 2);
      p[0] = '"';
      // An empty view may carry no pointer at all, which memcpy must not see.
      if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
      p[text.size() + 1] = '"';
      used_ += text.size() + 2;
      return value_done();
    }
    append_json_string(text, [this](std::string_view piece) { put(piece); });
    return value_done();
  }
  // A literal: a fixed text of the program, which mostly needs no escaping
  // and then goes straight into the buffer.
  template <size_t N>
  JsonWriter& string(const char (&text)[N]) {
    static_assert(N + 2 <= kBuffer / 4, "long texts go through the string_view form");
    for (size_t i = 0; i + 1 < N; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
        return string(std::string_view(text, N - 1));
      }
    }
    value_prefix();
    char* p = room(N + 1);
    p[0] = '"';
    std::memcpy(p + 1, text, N - 1);
    p[N] = '"';
    used_ += N + 1;
    return value_done();
  }
  JsonWriter& optional_string(const std::optional<std::string>& text) {
    return text ? string(*text) : null();
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  JsonWriter& number(T value) {
    value_prefix();
    char* p = room(kLongestNumber);
    used_ += static_cast<size_t>(std::to_chars(p, p + kLongestNumber, value).ptr - p);
    return value_done();
  }
  template <std::integral T>
  JsonWriter& optional_number(const std::optional<T>& value) {
    return value ? number(*value) : null();
  }
  JsonWriter& boolean(bool value) { return value ? word("true") : word("false"); }
  JsonWriter& null() { return word("null"); }
  // A value formatted by the caller (a fixed piece of JSON).
  JsonWriter& raw(std::string_view json) {
    value_prefix();
    put(json);
    return value_done();
  }
  // A compact array of elements formatted by the caller: `elements` is their
  // JSON joined by commas.
  JsonWriter& raw_array(std::string_view elements) {
    value_prefix();
    put('[');
    put(elements);
    put(']');
    return value_done();
  }
  // A whole document in place of a value, which `write(inner)` writes
  // through a writer of its own: its layout starts at the left margin, its
  // redaction choice is `include_source`, and it appends to this writer's
  // text in place.
  template <class Write>
  JsonWriter& nested_document(bool include_source, Write&& write) {
    value_prefix();
    flush();
    {
      JsonWriter inner(*this, include_source);
      write(inner);
    }
    return value_done();
  }
  // A line feed after the outermost value, which ends a document.
  JsonWriter& final_line_feed() {
    put('\n');
    return value_done();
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
  // The same for an optional text of another kind that reads as a view.
  template <class Text>
    requires(!std::same_as<Text, std::string> && std::convertible_to<const Text&, std::string_view>)
  JsonWriter& source_text(const std::optional<Text>& text) {
    return include_source_ && text ? string(*text) : null();
  }
  // The position identifier "prefix_n" (`prefix` without the underscore).
  JsonWriter& identifier(std::string_view prefix, uint64_t n);
  // The name, or its position identifier in the redacted form.
  JsonWriter& name(std::string_view name, std::string_view prefix, uint64_t n) {
    return include_source_ ? string(name) : identifier(prefix, n);
  }

 private:
  static constexpr size_t kBuffer = 1024;
  static constexpr size_t kLongestNumber = 24;  // 20 digits and a sign
  // A writer that appends to `outer`'s text (see nested_document).
  JsonWriter(JsonWriter& outer, bool include_source)
      : text_(outer.text_), settles_(false), include_source_(include_source) {}

  // The next `n` bytes of the buffer (n at most kBuffer).
  [[gnu::always_inline]] char* room(size_t n) {
    if (kBuffer - used_ < n) flush();
    return buffer_ + used_;
  }
  [[gnu::always_inline]] void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    if (text.size() > kBuffer / 4) {
      flush();
      text_->append(text);
      return;
    }
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void flush() {
    if (used_ != 0) {
      text_->append(std::string_view(buffer_, used_));
      used_ = 0;
    }
  }
  template <size_t N>
  JsonWriter& word(const char (&text)[N]) {
    value_prefix();
    std::memcpy(room(N - 1), text, N - 1);
    used_ += N - 1;
    return value_done();
  }
  JsonWriter& open(char bracket, Layout layout) {
    value_prefix();
    put(bracket);
    open_.push_back(layout);
    first_ = true;
    return *this;
  }
  JsonWriter& close(char bracket);
  // What goes before a value: nothing after its key, else the separator from
  // the previous element of the open array.
  [[gnu::always_inline]] void value_prefix() {
    if (after_key_) {
      after_key_ = false;
    } else if (!open_.empty() && open_.back() == Layout::kCompact) {
      if (!first_) put(',');
      first_ = false;
    } else {
      separate();
    }
  }
  // A value outside every container is the whole text: it goes out at once,
  // into the caller's string when that is where the text goes.
  [[gnu::always_inline]] JsonWriter& value_done() {
    if (open_.empty()) {
      flush();
      if (settles_) text_->settled();
    }
    return *this;
  }
  // The comma (unless first) and, one per line, the line break and indent.
  void separate();
  // A line feed and two spaces per open container.
  void line_break();
  void key_colon();

  DocumentText own_text_;  // of a writer on a caller's std::string
  DocumentText* text_;     // own_text_, the caller's, or the outer writer's
  bool settles_;           // moves the text into the caller's std::string
  std::vector<Layout> open_;  // the layouts of the open containers, outermost first
  bool include_source_;
  bool first_ = true;     // nothing written yet in the innermost open container
  bool after_key_ = false;
  size_t used_ = 0;
  char buffer_[kBuffer] = {};  // what waits to be appended to the text
};
