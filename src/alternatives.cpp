#include "alternatives.h"

#include <algorithm>

AlternativeIndex index_alternatives(std::span<const UndecidedAlternative> alternatives) {
  std::vector<UndecidedAlternative> sorted(alternatives.begin(), alternatives.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const UndecidedAlternative& a, const UndecidedAlternative& b) {
                     return a.start != b.start ? a.start < b.start : a.end > b.end;
                   });
  AlternativeIndex index;
  // The alternatives that hold the current position, outermost first.
  std::vector<uint32_t> open;
  auto close_up_to = [&](uint64_t offset) {
    while (!open.empty() && index.alternatives[open.back()].end <= offset) {
      const uint32_t closed = open.back();
      open.pop_back();
      index.boundary_offsets.push_back(index.alternatives[closed].end);
      index.boundary_alternatives.push_back(index.parent[closed]);
    }
  };
  for (UndecidedAlternative alternative : sorted) {
    close_up_to(alternative.start);
    if (open.size() >= kMaxAlternativeNesting) continue;
    if (!open.empty()) {
      // The preprocessor nests alternatives properly; a range that would
      // reach past its holder is cut at the holder's end.
      alternative.end = std::min(alternative.end, index.alternatives[open.back()].end);
    }
    const auto id = static_cast<uint32_t>(index.alternatives.size());
    index.parent.push_back(open.empty() ? kNoAlternative : open.back());
    index.depth.push_back(static_cast<uint32_t>(open.size()));
    index.alternatives.push_back(alternative);
    index.boundary_offsets.push_back(alternative.start);
    index.boundary_alternatives.push_back(id);
    open.push_back(id);
  }
  close_up_to(UINT64_MAX);
  return index;
}

uint32_t innermost_alternative(const AlternativeIndex& index, uint64_t offset) {
  const auto& offsets = index.boundary_offsets;
  const auto after = std::upper_bound(offsets.begin(), offsets.end(), offset);
  if (after == offsets.begin()) return kNoAlternative;
  return index.boundary_alternatives[static_cast<size_t>(after - offsets.begin()) - 1];
}

bool in_exclusive_alternatives(const AlternativeIndex& index, uint64_t a, uint64_t b) {
  uint32_t x = innermost_alternative(index, a);
  uint32_t y = innermost_alternative(index, b);
  if (x == kNoAlternative || y == kNoAlternative) return false;
  while (index.depth[x] > index.depth[y]) x = index.parent[x];
  while (index.depth[y] > index.depth[x]) y = index.parent[y];
  while (x != y && index.parent[x] != index.parent[y]) {
    x = index.parent[x];
    y = index.parent[y];
  }
  // One place lies in the alternative that holds the other: they can be
  // compiled together. Otherwise x and y are siblings: two alternatives of
  // one chain, or of two chains side by side.
  return x != y && index.alternatives[x].chain == index.alternatives[y].chain;
}
