#include "syntax/alternatives.h"

#include <algorithm>

AlternativeIndex index_alternatives(std::vector<UndecidedAlternative> sorted) {
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const UndecidedAlternative& a, const UndecidedAlternative& b) {
                     return a.start != b.start ? a.start < b.start : a.end > b.end;
                   });
  AlternativeIndex index;
  index.alternatives.reserve(sorted.size());
  // The alternatives that hold the current position, outermost first.
  std::vector<uint32_t> open;
  for (UndecidedAlternative alternative : sorted) {
    while (!open.empty() && index.alternatives[open.back()].end <= alternative.start) open.pop_back();
    if (open.size() >= kMaxAlternativeNesting) continue;
    if (!open.empty()) {
      // The preprocessor nests alternatives properly; a range that would
      // reach past its holder is cut at the holder's end.
      alternative.end = std::min(alternative.end, index.alternatives[open.back()].end);
    }
    open.push_back(static_cast<uint32_t>(index.alternatives.size()));
    index.parent.push_back(open.size() >= 2 ? open[open.size() - 2] : kNoAlternative);
    index.depth.push_back(static_cast<uint32_t>(open.size() - 1));
    index.alternatives.push_back(alternative);
  }
  return index;
}

uint32_t innermost_alternative(const AlternativeIndex& index, uint64_t offset) {
  const auto& alternatives = index.alternatives;
  const auto after = std::upper_bound(
      alternatives.begin(), alternatives.end(), offset,
      [](uint64_t o, const UndecidedAlternative& a) { return o < a.start; });
  if (after == alternatives.begin()) return kNoAlternative;
  // Every alternative that holds the offset holds the last one that starts
  // before it: walking out from that one finds the innermost (at most
  // kMaxAlternativeNesting steps).
  uint32_t candidate = static_cast<uint32_t>(after - alternatives.begin()) - 1;
  while (candidate != kNoAlternative && alternatives[candidate].end <= offset) {
    candidate = index.parent[candidate];
  }
  return candidate;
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
