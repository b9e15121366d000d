// Block headers and block ends repeated across the alternatives of an
// undecided #If chain. Code such as
//
//   #If Win64 Then
//       If m_data.Meta(i) And IS_ITEM_OBJ Then
//   #Else
//       If m_data.Keys(i).IsItemObj Then
//   #End If
//           Set Item = m_data.Items(i)
//       End If
//
// opens one If in every compilation; with both alternatives kept, the parser
// would see two If headers and one End If. When every alternative of a chain
// leaves the same blocks open (or closes the same enclosing blocks), those
// lines are read from one alternative only.

#include <algorithm>
#include <utility>

#include "syntax/parser_module.h"

namespace {

// One block a line opens or closes, as the merge compares them: its kind
// and, for a procedure, its kind and name.
struct BlockMark {
  BlockKind kind = BlockKind::None;
  std::string procedure;  // procedure_header_key of an opening procedure header
  size_t line = 0;        // the line that opens or closes it

  bool same_block(const BlockMark& other) const {
    return kind == other.kind && procedure == other.procedure;
  }
};

// What one alternative does to the blocks around it: the enclosing blocks
// it closes and the blocks it leaves open, in line order.
struct AlternativeEffect {
  std::vector<BlockMark> closes;
  std::vector<BlockMark> leaves_open;

  bool same_as(const AlternativeEffect& other) const {
    auto same = [](const std::vector<BlockMark>& a, const std::vector<BlockMark>& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                        [](const BlockMark& x, const BlockMark& y) { return x.same_block(y); });
    };
    return same(closes, other.closes) && same(leaves_open, other.leaves_open);
  }
};

size_t line_offset(const TokenLine& line) { return line.front().start; }

// The lines [first, last) whose first token lies in [start, end).
std::pair<size_t, size_t> lines_in(std::span<const TokenLine> lines, uint64_t start, uint64_t end) {
  auto at = [&](uint64_t offset) {
    return static_cast<size_t>(
        std::lower_bound(lines.begin(), lines.end(), offset,
                         [](const TokenLine& line, uint64_t o) { return line_offset(line) < o; }) -
        lines.begin());
  };
  return {at(start), at(end)};
}

AlternativeEffect alternative_effect(std::span<const TokenLine> lines, size_t first, size_t last,
                                     const std::vector<uint8_t>& repeated) {
  AlternativeEffect effect;
  for (size_t i = first; i < last; ++i) {
    if (repeated[i]) continue;
    const BlockLineEffect line = block_line_effect(lines[i]);
    if (line.opens != BlockKind::None) {
      BlockMark mark{line.opens, {}, i};
      if (line.opens == BlockKind::Procedure) mark.procedure = procedure_header_key(lines[i]);
      effect.leaves_open.push_back(std::move(mark));
      continue;
    }
    for (uint32_t k = 0; k < line.closed; ++k) {
      if (!effect.leaves_open.empty() && effect.leaves_open.back().kind == line.closes) {
        effect.leaves_open.pop_back();
      } else {
        effect.closes.push_back(BlockMark{line.closes, {}, i});
      }
    }
  }
  return effect;
}

void mark_lines(const std::vector<BlockMark>& marks, std::vector<uint8_t>& repeated) {
  for (const BlockMark& mark : marks) repeated[mark.line] = 1;
}

}  // namespace

AlternativeLines repeated_alternative_lines(std::span<const TokenLine> lines,
                                            const AlternativeIndex& index) {
  AlternativeLines result;
  std::vector<uint8_t>& repeated = result.repeated;
  repeated.assign(lines.size(), 0);
  // Per alternative: 1 when the blocks it opens end with it.
  std::vector<uint8_t> bounded(index.alternatives.size(), 0);
  // The alternatives grouped by chain, inner chains first: a chain becomes
  // undecided after every chain that holds it, so it has a higher number,
  // and what it repeats must not count twice in the alternative around it.
  std::vector<std::pair<uint32_t, uint32_t>> by_chain;  // (chain, alternative)
  by_chain.reserve(index.alternatives.size());
  for (uint32_t id = 0; id < index.alternatives.size(); ++id) {
    by_chain.emplace_back(index.alternatives[id].chain, id);
  }
  std::sort(by_chain.begin(), by_chain.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<AlternativeEffect> effects;
  for (size_t run = 0; run < by_chain.size();) {
    size_t run_end = run;
    while (run_end < by_chain.size() && by_chain[run_end].first == by_chain[run].first) ++run_end;
    effects.clear();
    for (size_t k = run; k < run_end && run_end - run >= 2; ++k) {
      const UndecidedAlternative& alternative = index.alternatives[by_chain[k].second];
      const auto [first, last] = lines_in(lines, alternative.start, alternative.end);
      effects.push_back(alternative_effect(lines, first, last, repeated));
    }
    const size_t chain_first = run;
    run = run_end;
    if (effects.empty()) continue;
    const bool alike = std::all_of(effects.begin(), effects.end(), [&](const AlternativeEffect& e) {
      return e.same_as(effects.front());
    });
    // When one alternative leaves the blocks around it as they are, the
    // lines after the chain expect no block of the chain. Another
    // alternative that ends blocks it did not open and leaves others open
    // («While a» … «Loop») is broken code: its blocks end with it instead
    // of taking the rest of the procedure. One that only leaves blocks open
    // may have their ends in a later chain of the same condition.
    const bool some_balanced =
        std::any_of(effects.begin(), effects.end(), [](const AlternativeEffect& e) {
          return e.closes.empty() && e.leaves_open.empty();
        });
    if (some_balanced && !alike) {
      for (size_t k = chain_first; k < run_end; ++k) {
        if (!effects[k - chain_first].closes.empty()) bounded[by_chain[k].second] = 1;
      }
    }
    if (!alike) continue;
    const bool closes = !effects.front().closes.empty();
    const bool opens = !effects.front().leaves_open.empty();
    for (size_t k = 0; k < effects.size(); ++k) {
      if (closes && !opens) {
        // Only block ends: the last alternative's close the blocks, after
        // the statements of every alternative.
        if (k + 1 < effects.size()) mark_lines(effects[k].closes, repeated);
      } else if (k > 0) {
        // Headers (and ends before them): the first alternative's open the
        // blocks, which then hold the statements of every alternative.
        mark_lines(effects[k].closes, repeated);
        mark_lines(effects[k].leaves_open, repeated);
      }
    }
  }
  // Alternatives come outer before inner, so an alternative's holder is
  // settled before it.
  result.block_end.assign(index.alternatives.size(), kNoBlockEnd);
  for (size_t id = 0; id < index.alternatives.size(); ++id) {
    uint64_t end = bounded[id] ? index.alternatives[id].end : kNoBlockEnd;
    if (index.parent[id] != kNoAlternative) end = std::min(end, result.block_end[index.parent[id]]);
    result.block_end[id] = end;
  }
  return result;
}
