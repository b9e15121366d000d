// The condition lists of the path records, escaped once per path.

#include "report/report_conditions.h"

#include "dataflow/path_facts.h"
#include "report/report.h"

// Escapes a path's whole condition list on first use and keeps it. text holds the escaped elements
// joined by commas, and ends holds the offset just past each element. For conditions a and b, text
// is "a","b" and ends is {3, 7}. path_id is indexed without a bound check, and count must be from
// 1 to the list's size. Each caller here rules out a zero count first.
std::string_view RoleConditions::escaped_prefix(uint64_t path_id, uint64_t count) {
  EscapedConditions& escaped = escaped_[path_id];
  if (escaped.ends.empty()) {
    for (const std::string& condition : paths_[path_id].conditions) {
      if (!escaped.ends.empty()) escaped.text += ',';
      write_json_string(escaped.text, condition);
      escaped.ends.push_back(escaped.text.size());
    }
  }
  // ends[count - 1] is the end of the count-th element, so the cut stops before the comma that
  // follows it. With ends {3, 7}, count 1 gives "a".
  return std::string_view(escaped.text).substr(0, escaped.ends[count - 1]);
}

std::string_view RoleConditions::escaped_suffix(uint64_t path_id, uint64_t from) {
  const std::string_view whole = escaped_prefix(path_id, paths_[path_id].conditions.size());
  // A from of 0 skips nothing. Otherwise the text starts one past the end of element from-1,
  // skipping its comma: with ends {3, 7}, from 1 gives "b". from must be below the list's size.
  if (from == 0) return whole;
  // Past the comma after the element before `from`.
  return whole.substr(escaped_[path_id].ends[from - 1] + 1);
}

// Writes joined_ as the last write_joined or write_with_extra left it, so one of them must run
// first for the same record. Without source, only count is used.
void RoleConditions::write_joined_text(JsonWriter& w, uint64_t count, std::string_view role,
                                       uint64_t record_number) {
  if (!w.include_source()) {
    write_condition_ids_json(w, count, role, record_number);
    return;
  }
  w.raw_array(joined_);
}

// Counts the elements from position from to the end. An unknown path, or a from at or past the
// end, gives 0; five conditions with from 2 give 3.
uint64_t RoleConditions::count_from(uint64_t path_id, uint64_t from) const {
  if (path_id >= paths_.size()) return 0;
  const uint64_t size = paths_[path_id].conditions.size();
  return from < size ? size - from : 0;
}

void RoleConditions::write_from(JsonWriter& w, uint64_t path_id, uint64_t from,
                                std::string_view role, uint64_t record_number) {
  const uint64_t size = count_from(path_id, from);
  // Without source, or with nothing to list, only the counted size goes to
  // write_condition_ids_json, and no condition text is read.
  if (!w.include_source() || size == 0) {
    write_condition_ids_json(w, size, role, record_number);
    return;
  }
  w.raw_array(escaped_suffix(path_id, from));
}

// Unlike write_from, leaving out source gives null rather than ids, and an empty remainder gives
// an empty array.
void RoleConditions::write_text_from(JsonWriter& w, uint64_t path_id, uint64_t from) {
  if (!w.include_source()) {
    w.null();
    return;
  }
  if (count_from(path_id, from) == 0) {
    w.begin_array().end_array();
    return;
  }
  w.raw_array(escaped_suffix(path_id, from));
}

void RoleConditions::write(JsonWriter& w, uint64_t path_id, uint64_t count,
                               std::string_view role, uint64_t record_number) {
  // The raw prefix uses the span's size rather than count, so it matches what count() reports for
  // the same arguments.
  const std::span<const std::string> conditions = leading_conditions(paths_, path_id, count);
  if (!w.include_source() || conditions.empty()) {
    write_condition_list_json(w, conditions, role, record_number);
    return;
  }
  w.raw_array(escaped_prefix(path_id, conditions.size()));
}

void RoleConditions::write_plain(JsonWriter& w, uint64_t path_id, uint64_t count) {
  const uint64_t size = this->count(path_id, count);
  if (w.include_source() && size != 0) {
    w.raw_array(escaped_prefix(path_id, size));
    return;
  }
  w.begin_array();
  // Without source or with no conditions, identifiers numbered from 0 stand in, with no role or
  // record number.
  for (uint64_t j = 0; j < size; ++j) w.identifier("condition", j);
  w.end_array();
}

// Both parts are prefixes of the same path, each clamped through count(), and the result stays in
// joined_ for write_joined_text. With first 2 and second 1 on conditions a and b, the array holds
// a, b, a.
void RoleConditions::write_joined(JsonWriter& w, uint64_t path_id, uint64_t first,
                                      uint64_t second, std::string_view role,
                                      uint64_t record_number) {
  first = count(path_id, first);
  second = count(path_id, second);
  if (!w.include_source()) {
    write_condition_ids_json(w, first + second, role, record_number);
    return;
  }
  joined_.clear();
  if (first != 0) joined_ += escaped_prefix(path_id, first);
  if (first != 0 && second != 0) joined_ += ',';
  if (second != 0) joined_ += escaped_prefix(path_id, second);
  w.raw_array(joined_);
}

uint64_t RoleConditions::count(uint64_t path_id, uint64_t count) const {
  return leading_conditions(paths_, path_id, count).size();
}

void RoleConditions::write_pair(JsonWriter& w, uint64_t caller_path, uint64_t caller_count,
                                    std::string_view caller_role, uint64_t callee_path,
                                    uint64_t callee_count, std::string_view callee_role,
                                    uint64_t record_number) {
  w.key("caller_conditions");
  write(w, caller_path, caller_count, caller_role, record_number);
  w.key("callee_conditions");
  write(w, callee_path, callee_count, callee_role, record_number);
  w.key("caller_condition_count").number(count(caller_path, caller_count));
  w.key("callee_condition_count").number(count(callee_path, callee_count));
}

void RoleConditions::write_with_extra(JsonWriter& w, uint64_t path_id, uint64_t count,
                                      const std::string* extra, std::string_view role,
                                      uint64_t record_number) {
  if (extra == nullptr) {
    write(w, path_id, count, role, record_number);
    return;
  }
  const uint64_t size = this->count(path_id, count);
  if (!w.include_source()) {
    // Without source, the extra condition counts as one more id: two path conditions give three.
    write_condition_ids_json(w, size + 1, role, record_number);
    return;
  }
  joined_.clear();
  // The comma is added only when a prefix comes before the extra, so a path with no conditions
  // yields an array holding only the extra.
  if (size != 0) {
    joined_ += escaped_prefix(path_id, size);
    joined_ += ',';
  }
  write_json_string(joined_, *extra);
  w.raw_array(joined_);
}
