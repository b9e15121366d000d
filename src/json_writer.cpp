/*
 * Out-of-line parts of the JSON writer: number formatting, a text store that gathers output in
 * memory-mapped pieces and joins them onto a target string, and the separators, keys and closing
 * brackets of the non-compact layouts. Every key and value call first places the comma, line break
 * and indent from the open-container stack, and each closing call marks the container as a
 * finished member of its parent.
 */
#include "json_writer.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "result.h"

// Any base from 2 to 36 fits in 64 bytes, since base 2 gives at most 64 digits; for example 255 in
// base 16 with width 4 gives "ff", padded to "00ff".
void append_unsigned(std::string& out, uint64_t value, int base, int width) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  const auto length = static_cast<int>(result.ptr - buffer);
  if (length < width) out.append(static_cast<size_t>(width - length), '0');
  out.append(buffer, result.ptr);
}

// 24 bytes hold the longest value, the 20 characters of the most negative int64_t.
void append_signed(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

JsonWriter::Piece::Piece() {
  // One anonymous private block of kPiece bytes; a failed mapping becomes std::bad_alloc, as with
  // a failed new.
  void* mapped = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  data = static_cast<char*>(mapped);
}

JsonWriter::Piece::~Piece() {
  if (data != nullptr) ::munmap(data, kPiece);
}

// Fills the last piece and opens a new one when it is full, so a text longer than the room left
// spans several pieces.
void JsonWriter::Text::append_to_pieces(std::string_view text) {
  while (!text.empty()) {
    if (pieces.empty() || pieces.back().size == kPiece) pieces.emplace_back();
    Piece& piece = pieces.back();
    const size_t n = std::min(text.size(), kPiece - piece.size);
    std::memcpy(piece.data + piece.size, text.data(), n);
    piece.size += n;
    text.remove_prefix(n);
  }
}

void JsonWriter::Text::join() {
  if (pieces.empty()) return;
  // The total size is added up first so that the target grows by a single reserve.
  size_t size = target->size();
  for (const Piece& piece : pieces) size += piece.size;
  target->reserve(size);
  // Each piece goes back to the system once copied, so the text is held
  // about once throughout.
  for (Piece& piece : pieces) {
    target->append(piece.data, piece.size);
    // The local Piece's destructor runs at the end of each iteration, releasing that block right
    // after its bytes are copied.
    Piece dropped(std::move(piece));
  }
  pieces.clear();
}

void JsonWriter::line_break() {
  put('\n');
  // Two spaces per open container, so a line's indent is its nesting depth.
  for (size_t i = 0; i < open_.size(); ++i) put("  ");
}

void JsonWriter::separate() {
  if (open_.empty()) return;
  switch (open_.back()) {
    case Layout::kCompact:
      if (!first_) put(',');
      break;
    case Layout::kSpaced:
      if (!first_) put(", ");
      break;
    case Layout::kLines:
      if (!first_) put(',');
      // In the one-per-line layout the first member also starts on a new line, only without a
      // comma.
      line_break();
      break;
  }
  first_ = false;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  put('"');
  put(name);
  put('"');
  key_colon();
  return *this;
}

JsonWriter& JsonWriter::data_key(std::string_view text) {
  separate();
  append_json_string(text, [this](std::string_view piece) { put(piece); });
  key_colon();
  return *this;
}

void JsonWriter::key_colon() {
  // Compact containers and the top level get ":" alone; spaced and one-per-line containers get ":
  // ".
  put(open_.empty() || open_.back() == Layout::kCompact ? ":" : ": ");
  after_key_ = true;
}

JsonWriter& JsonWriter::close(char bracket) {
  if (open_.empty()) throw InternalError("JSON writer closes a container it did not open");
  const Layout layout = open_.back();
  open_.pop_back();
  // Popped before the line break, so the closing bracket is indented to the parent's depth.
  if (layout == Layout::kLines) line_break();
  put(bracket);
  // The closed container counts as a member of its parent, so the next sibling gets a comma.
  first_ = false;
  after_key_ = false;
  return value_done();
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
  put('"');
  put(prefix);
  put('_');
  char* p = room(kLongestNumber);
  // The digits go straight into the reserved room; used_ grows by their count, so "proc" and 12
  // give "proc_12".
  used_ += static_cast<size_t>(std::to_chars(p, p + kLongestNumber, n).ptr - p);
  put('"');
  return value_done();
}
