#include "json_writer.h"

#include <charconv>

#include "result.h"

void append_unsigned(std::string& out, uint64_t value, int base, int width) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  const auto length = static_cast<int>(result.ptr - buffer);
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(buffer, result.ptr);
}

void append_signed(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void JsonWriter::separate() {
  if (open_.empty()) return;
  const Open& open = open_.back();
  out_ += first_ ? open.bracket : ',';
  if (open.layout == Layout::kSpaced && !first_) {
    out_ += ' ';
  } else if (open.layout == Layout::kLines) {
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }
  first_ = false;
}

JsonWriter& JsonWriter::key_in_layout(std::string_view name) {
  separate();
  out_ += '"';
  out_ += name;
  out_ += '"';
  key_colon();
  return *this;
}

JsonWriter& JsonWriter::data_key(std::string_view text) {
  separate();
  write_json_string(out_, text);
  key_colon();
  return *this;
}

void JsonWriter::key_colon() {
  out_ += open_.empty() || open_.back().layout == Layout::kCompact ? ":" : ": ";
  after_key_ = true;
}

JsonWriter& JsonWriter::close_in_layout(char bracket) {
  if (open_.empty()) throw InternalError("JSON writer closes a container it did not open");
  const Open open = open_.back();
  open_.pop_back();
  compact_ = !open_.empty() && open_.back().layout == Layout::kCompact;
  if (first_) out_ += open.bracket;  // an empty container
  if (open.layout == Layout::kLines) {
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }
  out_ += bracket;
  first_ = false;
  after_key_ = false;
  return *this;
}

JsonWriter& JsonWriter::string_list(std::span<const std::string> texts) {
  begin_array();
  for (const std::string& text : texts) string(text);
  return end_array();
}

JsonWriter& JsonWriter::id_list(std::span<const uint64_t> ids) {
  begin_array();
  for (uint64_t id : ids) number(id);
  return end_array();
}

JsonWriter& JsonWriter::identifier(std::string_view prefix, uint64_t n) {
  value_prefix();
  out_ += '"';
  out_ += prefix;
  out_ += '_';
  append_unsigned(out_, n);
  out_ += '"';
  return *this;
}
