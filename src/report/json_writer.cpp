#include "report/json_writer.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <utility>

#include "base/result.h"

DocumentText::DocumentText(DocumentText&& other) noexcept
    : own_head_(std::move(other.own_head_)),
      head_(other.head_ == &other.own_head_ ? &own_head_ : other.head_),
      mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

DocumentText& DocumentText::operator=(DocumentText&& other) noexcept {
  if (this != &other) {
    release_mapping();
    own_head_ = std::move(other.own_head_);
    head_ = other.head_ == &other.own_head_ ? &own_head_ : other.head_;
    mapped_ = std::exchange(other.mapped_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

namespace {

// The mapping of the last long text this thread released, kept for the next
// one: a run of inspections then writes into pages that are already in place
// instead of faulting in every page of every text, which costs about as much
// as writing the text. The pages are given back lazily (the system takes them
// when it needs memory), so holding them costs no more than the largest text
// did; the mapping itself goes at thread exit.
struct SpareMapping {
  char* data = nullptr;
  size_t capacity = 0;
  SpareMapping() = default;
  SpareMapping(const SpareMapping&) = delete;
  SpareMapping& operator=(const SpareMapping&) = delete;
  ~SpareMapping() {
    if (data != nullptr) ::munmap(data, capacity);
    data = nullptr;
    capacity = 0;
  }
};

thread_local SpareMapping spare_mapping;

}  // namespace

void DocumentText::release_mapping() {
  if (mapped_ != nullptr) {
    SpareMapping& spare = spare_mapping;
    // The larger of the two stays (the next long text will likely be as long).
    if (capacity_ > spare.capacity) {
      std::swap(mapped_, spare.data);
      std::swap(capacity_, spare.capacity);
      ::madvise(spare.data, spare.capacity, MADV_FREE);
    }
    if (mapped_ != nullptr) ::munmap(mapped_, capacity_);
  }
  mapped_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void DocumentText::append_mapped(std::string_view text) {
  const size_t held = mapped_ != nullptr ? size_ : head_->size();
  const size_t needed = held + text.size();
  if (mapped_ == nullptr && spare_mapping.data != nullptr) {
    // The short text moves over once; the head keeps its capacity for the
    // text's return.
    mapped_ = std::exchange(spare_mapping.data, nullptr);
    capacity_ = std::exchange(spare_mapping.capacity, 0);
    std::memcpy(mapped_, head_->data(), head_->size());
    size_ = head_->size();
    head_->clear();
  }
  if (needed > capacity_) {
    size_t capacity = std::max(capacity_ * 2, 4 * kShortText);
    while (capacity < needed) capacity *= 2;
    // Small pages only: with large pages asked for, a long text took up to
    // twice as long whenever the system was short of free large pages.
    void* grown = mapped_ == nullptr
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(mapped_, capacity_, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    if (mapped_ == nullptr) {
      std::memcpy(grown, head_->data(), head_->size());
      size_ = head_->size();
      head_->clear();
    }
    mapped_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  if (!text.empty()) std::memcpy(mapped_ + size_, text.data(), text.size());
  size_ += text.size();
}

std::string& DocumentText::settled() {
  if (mapped_ == nullptr) return *head_;
  std::string& head = *head_;
  head.reserve(size_);
  // Each megabyte goes back to the system once copied, so the text is held
  // about once throughout.
  size_t released = 0;
  while (released + kShortText <= size_) {
    head.append(mapped_ + released, kShortText);
    ::munmap(mapped_ + released, kShortText);
    released += kShortText;
  }
  head.append(mapped_ + released, size_ - released);
  if (released < capacity_) ::munmap(mapped_ + released, capacity_ - released);
  mapped_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  return head;
}

void JsonWriter::line_break() {
  put('\n');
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
  put(open_.empty() || open_.back() == Layout::kCompact ? ":" : ": ");
  after_key_ = true;
}

JsonWriter& JsonWriter::close(char bracket) {
  if (open_.empty()) throw InternalError("JSON writer closes a container it did not open");
  const Layout layout = open_.back();
  open_.pop_back();
  if (layout == Layout::kLines) line_break();
  put(bracket);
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
  used_ += static_cast<size_t>(std::to_chars(p, p + kLongestNumber, n).ptr - p);
  put('"');
  return value_done();
}
