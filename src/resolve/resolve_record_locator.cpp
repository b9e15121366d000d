/*
 * Builds the record locator's indexes lazily. Each look-up first extends its own index from where
 * that index stopped up to the list's current end, then answers from the map. So records appended
 * since the last look-up are found, and records that existed before the locator was made are never
 * indexed. The four progress counters move independently, so an index nobody asks for is never
 * built. Span look-ups return references into the maps, or the shared empty vector when the key is
 * absent.
 */
#include "resolve/resolve_record_locator.h"

#include <algorithm>
#include <functional>

#include "base/identifier.h"

namespace {

// Returned for any absent key, so callers get a reference without a copy. It lives for the whole
// program.
const std::vector<size_t> kNoPositions;

template <class Map, class Key>
const std::vector<size_t>& positions_of(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? kNoPositions : it->second;
}

// Resumes at indexed_calls. Positions are pushed in rising order, so each vector stays in list
// order.
void index_calls(RecordLocator& locator, std::span<const CallResolution> calls) {
  for (; locator.indexed_calls < calls.size(); ++locator.indexed_calls) {
    locator.calls_by_span[full_span_key(calls[locator.indexed_calls].span)].push_back(
        locator.indexed_calls);
  }
}

void index_calls_by_start(RecordLocator& locator, std::span<const CallResolution> calls) {
  for (; locator.indexed_calls_by_start < calls.size(); ++locator.indexed_calls_by_start) {
    locator.calls_by_start[calls[locator.indexed_calls_by_start].span.start].push_back(
        locator.indexed_calls_by_start);
  }
}

void index_references(RecordLocator& locator, std::span<const NameReference> references) {
  for (; locator.indexed_references < references.size(); ++locator.indexed_references) {
    locator.references_by_span[full_span_key(references[locator.indexed_references].span)]
        .push_back(locator.indexed_references);
  }
}

}  // namespace

size_t FullSpanKeyHash::operator()(const FullSpanKey& key) const noexcept {
  size_t hash = std::hash<uint64_t>{}(key.start);
  auto mix = [&hash](uint64_t value) {
    hash ^= std::hash<uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  };
  mix(key.end);
  mix((static_cast<uint64_t>(key.line) << 32) | key.column);
  return hash;
}

FullSpanKey full_span_key(const SourceSpan& span) {
  return FullSpanKey{span.start, span.end, span.line, span.column};
}

// Every counter begins at the current list sizes. With 3 calls already present, first_call and all
// three call counters are 3, so indexing starts at the first call this module appends.
RecordLocator start_record_locator(const ResolutionOutput& output) {
  RecordLocator locator;
  locator.first_call = locator.indexed_calls = locator.indexed_calls_by_start =
      locator.indexed_calls_by_target = output.calls.size();
  locator.first_reference = locator.indexed_references = output.references.size();
  return locator;
}

const std::vector<size_t>& calls_at_span(RecordLocator& locator,
                                         std::span<const CallResolution> calls,
                                         const SourceSpan& span) {
  index_calls(locator, calls);
  return positions_of(locator.calls_by_span, full_span_key(span));
}

const std::vector<size_t>& calls_starting_at(RecordLocator& locator,
                                             std::span<const CallResolution> calls,
                                             uint64_t start) {
  index_calls_by_start(locator, calls);
  return positions_of(locator.calls_by_start, start);
}

std::vector<size_t> calls_within_span(RecordLocator& locator,
                                      std::span<const CallResolution> calls,
                                      std::string_view target_key, const SourceSpan& span) {
  // Extends the two-level index, by target key and then by start byte, just like the span indexes.
  for (; locator.indexed_calls_by_target < calls.size(); ++locator.indexed_calls_by_target) {
    const CallResolution& call = calls[locator.indexed_calls_by_target];
    locator.calls_by_target[identifier_key(call.target)][call.span.start].push_back(
        locator.indexed_calls_by_target);
  }
  std::vector<size_t> found;
  const auto by_start = locator.calls_by_target.find(target_key);
  if (by_start == locator.calls_by_target.end()) return found;
  // Visits only starts from span.start through span.end. For span (20,30), a call at (18,23) is
  // skipped by lower_bound, and one at (29,31) fails the end test below.
  for (auto it = by_start->second.lower_bound(span.start);
       it != by_start->second.end() && it->first <= span.end; ++it) {
    for (size_t p : it->second) {
      // The key is checked again because a target edited after indexing stays under its old key's
      // bucket.
      if (calls[p].span.end <= span.end && identifier_key(calls[p].target) == target_key) {
        found.push_back(p);
      }
    }
  }
  // The map is walked in start-byte order, so sorting restores list order.
  std::sort(found.begin(), found.end());
  return found;
}

const std::vector<size_t>& references_at_span(RecordLocator& locator,
                                              std::span<const NameReference> references,
                                              const SourceSpan& span) {
  index_references(locator, references);
  return positions_of(locator.references_by_span, full_span_key(span));
}
