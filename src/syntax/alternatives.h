#pragma once
// The alternatives of undecided conditional compilation. When a condition
// cannot be decided, the preprocessor keeps every alternative of its #If
// chain, so the parser and the checks see lines that are never compiled
// together: a member declared once in each branch, or an If header written
// once per branch above one shared End If. These records say which byte
// ranges of a unit are such alternatives, and answer whether two places of
// the unit lie in alternatives that exclude each other.

#include <cstddef>
#include <cstdint>
#include <vector>

// One kept alternative of an undecided #If chain: the lines after the
// directive that opens it (#If, #ElseIf or #Else) up to the next directive
// of the same chain, or to the end of the text when the chain is never
// closed. Alternatives of one chain exclude each other; those of a chain
// nested inside an alternative lie within that alternative's range.
struct UndecidedAlternative {
  uint64_t start = 0;  // first byte after the opening directive's logical line
  uint64_t end = 0;    // first byte of the next directive of the chain
  uint32_t chain = 0;  // chains are numbered from 0 in the order they became undecided
  uint32_t index = 0;  // the alternative's place among its chain's kept alternatives
};

inline constexpr uint32_t kNoAlternative = UINT32_MAX;

// Alternatives nested in more undecided alternatives than this are not told
// apart from the alternative that holds them: places in them never count as
// exclusive, so the checks stay as strict as without conditional
// compilation. Real code nests two or three levels; the bound keeps every
// query and the parser's merging constant-time per line.
inline constexpr size_t kMaxAlternativeNesting = 16;

// The alternatives of one unit, indexed for lookups by byte offset: the
// innermost alternative of an offset is the last one that starts at or
// before it, or the nearest of its enclosing alternatives that reaches past
// it.
struct AlternativeIndex {
  std::vector<UndecidedAlternative> alternatives;  // by start, outer before inner
  std::vector<uint32_t> parent;  // the enclosing alternative, or kNoAlternative
  std::vector<uint32_t> depth;   // 0 for an alternative inside no other
};

AlternativeIndex index_alternatives(std::vector<UndecidedAlternative> alternatives);

// The innermost alternative that holds `offset`, or kNoAlternative.
uint32_t innermost_alternative(const AlternativeIndex& index, uint64_t offset);

// Whether the places at offsets `a` and `b` lie in two different
// alternatives of one chain, so that no compilation sees both.
bool in_exclusive_alternatives(const AlternativeIndex& index, uint64_t a, uint64_t b);
