#pragma once
// The record locator: the steps that run after the token pass of a module
// (default members, CallByName, Application.Run and OnTime, the members of
// With blocks) look for a call or name reference that an earlier step of the
// same module made at a place, to edit it instead of appending a second one.
// Searching the lists from their start for every such look-up costs the
// whole list per call site; the locator indexes the module's records by
// their span once and answers each look-up with the same first match.
//
// A module's records are appended in its own turn, so the locator starts at
// the list sizes of that moment: records of earlier modules are never
// candidates, even when two modules share a name. Records appended later
// (by the step that asks, or by a later step) are indexed on the next
// look-up. Edits in place keep a record's span, so they never stale the
// index; no step removes or moves a record.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve.h"

// A span compared in start, end, line and column.
struct FullSpanKey {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const FullSpanKey&) const = default;
};
struct FullSpanKeyHash {
  size_t operator()(const FullSpanKey& key) const noexcept;
};
FullSpanKey full_span_key(const SourceSpan& span);

struct RecordLocator {
  // Where the current module's records begin in the pass's two lists.
  size_t first_call = 0;
  size_t first_reference = 0;
  // How far the lists have been indexed. Each index is made on its first
  // look-up: a module with millions of calls builds only those its steps ask.
  size_t indexed_calls = 0;
  size_t indexed_calls_by_start = 0;
  size_t indexed_references = 0;
  // Positions in the lists, ascending (list order).
  std::unordered_map<FullSpanKey, std::vector<size_t>, FullSpanKeyHash> calls_by_span;
  std::map<uint64_t, std::vector<size_t>> calls_by_start;  // ordered for range look-ups
  std::unordered_map<FullSpanKey, std::vector<size_t>, FullSpanKeyHash> references_by_span;
  // Per identifier_key of a call's target, its positions by start byte; made
  // on the first look-up by target, for the steps that ask by key.
  size_t indexed_calls_by_target = 0;
  TextMap<std::map<uint64_t, std::vector<size_t>>> calls_by_target;
};

// A locator for the module whose turn starts now: its records are those the
// lists receive from here on.
RecordLocator start_record_locator(const ResolutionOutput& output);

// The module's calls whose span equals `span` in start, end, line and column,
// in list order.
const std::vector<size_t>& calls_at_span(RecordLocator& locator,
                                         std::span<const CallResolution> calls,
                                         const SourceSpan& span);
// The module's calls whose span starts at byte `start`, in list order.
const std::vector<size_t>& calls_starting_at(RecordLocator& locator,
                                             std::span<const CallResolution> calls,
                                             uint64_t start);
// The module's calls whose target has the identifier_key `target_key` and
// whose span lies within `span` (its start at or after the start byte, its
// end at or before the end byte), in list order. A record whose target was
// edited to another key since it was indexed is left out.
std::vector<size_t> calls_within_span(RecordLocator& locator,
                                      std::span<const CallResolution> calls,
                                      std::string_view target_key, const SourceSpan& span);
// The module's name references whose span equals `span` in start, end, line
// and column, in list order.
const std::vector<size_t>& references_at_span(RecordLocator& locator,
                                              std::span<const NameReference> references,
                                              const SourceSpan& span);

// The first of `positions` (list order) whose record `accept` takes.
template <class Record, class Accept>
std::optional<size_t> first_accepted(const std::vector<size_t>& positions,
                                     std::span<const Record> list, Accept accept) {
  for (size_t p : positions) {
    if (accept(list[p])) return p;
  }
  return std::nullopt;
}
