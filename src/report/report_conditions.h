#pragma once
// What the writers of the path record lists share: the numbered record
// list, and the condition lists of the records. A record's list is a leading part
// of its path's conditions (or two leading parts one after the other), and
// records name the same paths over and over: each path's conditions are
// escaped once, on first use, into one text with the end of each element,
// and a list is a copy of its leading part.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flow/paths.h"
#include "report/json_writer.h"
#include "report/report.h"

class RoleConditions {
 public:
  explicit RoleConditions(std::span<const ExecutionPath> paths)
      : paths_(paths), escaped_(paths.size()) {}

  // The leading `count` conditions of the path as a role list: in the
  // redacted form "{role}_condition_{record}_{j}".
  void write(JsonWriter& w, uint64_t path_id, uint64_t count, std::string_view role,
             uint64_t record_number);
  // The same as a plain list: in the redacted form "condition_{j}".
  void write_plain(JsonWriter& w, uint64_t path_id, uint64_t count);
  // The leading `first` conditions followed by the leading `second` ones,
  // as a role list.
  void write_joined(JsonWriter& w, uint64_t path_id, uint64_t first, uint64_t second,
                    std::string_view role, uint64_t record_number);

  // The path's conditions from position `from` to its end: as a role list,
  // and as a text list (null in the redacted form).
  void write_from(JsonWriter& w, uint64_t path_id, uint64_t from, std::string_view role,
                  uint64_t record_number);
  void write_text_from(JsonWriter& w, uint64_t path_id, uint64_t from);
  // How many conditions the path has from position `from` on.
  uint64_t count_from(uint64_t path_id, uint64_t from) const;
  // The leading conditions of several paths one after the other, as one
  // role list; each part names `path_id` and `count`.
  template <typename Parts>
  void write_concatenated(JsonWriter& w, const Parts& parts, std::string_view role,
                          uint64_t record_number) {
    uint64_t total = 0;
    joined_.clear();
    for (const auto& part : parts) {
      const uint64_t size = count(part.path_id, part.count);
      if (size == 0) continue;
      total += size;
      if (w.include_source()) {
        if (!joined_.empty()) joined_ += ',';
        joined_ += escaped_prefix(part.path_id, size);
      }
    }
    write_joined_text(w, total, role, record_number);
  }
  template <typename Parts>
  uint64_t count_concatenated(const Parts& parts) const {
    uint64_t total = 0;
    for (const auto& part : parts) total += count(part.path_id, part.count);
    return total;
  }

  // The number of conditions such a list holds.
  uint64_t count(uint64_t path_id, uint64_t count) const;

  // Leading parts of several paths one after the other (each part has a
  // `path_id` and a `count`), as a role list; and the number of conditions
  // it holds.
  template <typename Parts>
  void write_chain(JsonWriter& w, const Parts& parts, std::string_view role,
                   uint64_t record_number) {
    if (!w.include_source()) {
      write_condition_ids_json(w, chain_count(parts), role, record_number);
      return;
    }
    joined_.clear();
    for (const auto& part : parts) {
      const uint64_t size = count(part.path_id, part.count);
      if (size == 0) continue;
      if (!joined_.empty()) joined_ += ',';
      joined_ += escaped_prefix(part.path_id, size);
    }
    w.raw_array(joined_);
  }
  template <typename Parts>
  uint64_t chain_count(const Parts& parts) const {
    uint64_t total = 0;
    for (const auto& part : parts) total += count(part.path_id, part.count);
    return total;
  }
  // The leading `count` conditions of the path followed by `extra` (when
  // not null), as a role list; and the number of conditions it holds.
  void write_with_extra(JsonWriter& w, uint64_t path_id, uint64_t count,
                        const std::string* extra, std::string_view role, uint64_t record_number);
  uint64_t count_with_extra(uint64_t path_id, uint64_t count, const std::string* extra) const {
    return this->count(path_id, count) + (extra != nullptr ? 1 : 0);
  }

  // "caller_conditions", "callee_conditions" and their two counts.
  void write_pair(JsonWriter& w, uint64_t caller_path, uint64_t caller_count,
                  std::string_view caller_role, uint64_t callee_path, uint64_t callee_count,
                  std::string_view callee_role, uint64_t record_number);

 private:
  // The escaped leading `count` conditions joined by commas; `count` is at
  // least 1 and at most the path's number of conditions.
  std::string_view escaped_prefix(uint64_t path_id, uint64_t count);
  // The role ids of `count` conditions in the redacted form, else the
  // escaped text gathered in `joined_`.
  void write_joined_text(JsonWriter& w, uint64_t count, std::string_view role,
                         uint64_t record_number);
  // The escaped conditions from position `from` (below their number) on.
  std::string_view escaped_suffix(uint64_t path_id, uint64_t from);

  // A path's conditions as JSON strings joined by commas, and where each
  // element ends in that text.
  struct EscapedConditions {
    std::string text;
    std::vector<size_t> ends;
  };
  std::span<const ExecutionPath> paths_;
  std::vector<EscapedConditions> escaped_;  // per path
  std::string joined_;                      // scratch of write_joined
};

// One compact object per record, written by `members(record, n)` with the
// record's position n in its list.
template <typename Record, typename Members>
void write_numbered(JsonWriter& w, const std::vector<Record>& records, Members&& members) {
  w.begin_array();
  for (size_t n = 0; n < records.size(); ++n) {
    w.object([&] { members(records[n], n); });
  }
  w.end_array();
}
