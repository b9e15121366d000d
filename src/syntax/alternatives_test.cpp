#include "syntax/alternatives.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Chain 0 has alternatives [10, 20) and [30, 40); chain 1 lies in the first
// with [12, 15) and [16, 19); chain 2 stands beside chain 0 with [50, 60)
// and [60, 70). Listed in the order the preprocessor ends them.
const std::vector<UndecidedAlternative> kAlternatives = {
    {12, 15, 1, 0}, {16, 19, 1, 1}, {10, 20, 0, 0}, {30, 40, 0, 1}, {50, 60, 2, 0}, {60, 70, 2, 1},
};

TEST(Alternatives, InnermostAlternativeByOffset) {
  const AlternativeIndex index = index_alternatives(kAlternatives);
  struct Case {
    uint64_t offset;
    uint64_t start;  // of the innermost alternative; 0: none
  };
  const Case cases[] = {{0, 0},   {10, 10}, {11, 10}, {12, 12}, {14, 12}, {15, 10},
                        {18, 16}, {19, 10}, {20, 0},  {35, 30}, {59, 50}, {60, 60},
                        {69, 60}, {70, 0}};
  for (const Case& c : cases) {
    const uint32_t found = innermost_alternative(index, c.offset);
    const uint64_t start = found == kNoAlternative ? 0 : index.alternatives[found].start;
    EXPECT_EQ(start, c.start) << c.offset;
  }
}

TEST(Alternatives, ExclusiveOnlyAcrossAlternativesOfOneChain) {
  const AlternativeIndex index = index_alternatives(kAlternatives);
  struct Case {
    uint64_t a;
    uint64_t b;
    bool exclusive;
  };
  const Case cases[] = {
      {11, 35, true},   // the two alternatives of chain 0
      {13, 35, true},   // nested in the first, against the second
      {13, 17, true},   // the two alternatives of the nested chain
      {11, 13, false},  // the first alternative holds the nested chain
      {13, 14, false},  // one alternative
      {35, 55, false},  // chains side by side
      {55, 65, true},
      {5, 35, false},   // outside every alternative
      {25, 65, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_exclusive_alternatives(index, c.a, c.b), c.exclusive) << c.a << " " << c.b;
    EXPECT_EQ(in_exclusive_alternatives(index, c.b, c.a), c.exclusive) << c.b << " " << c.a;
  }
  EXPECT_FALSE(in_exclusive_alternatives(index_alternatives({}), 1, 2));
}

TEST(Alternatives, DeepNestingIsBoundedAndNotToldApart) {
  // Chain k has alternatives [k, 1000 - k) and [1000 - k, 1000 - k + 1)
  // inside the first alternative of chain k - 1.
  std::vector<UndecidedAlternative> nested;
  const uint32_t levels = 1000;
  for (uint32_t k = 0; k < levels / 2 - 1; ++k) {
    nested.push_back({k, 1000u - k - 1, k, 0});
    nested.push_back({1000u - k - 1, 1000u - k, k, 1});
  }
  const AlternativeIndex index = index_alternatives(nested);
  EXPECT_LE(index.alternatives.size(), 2 * kMaxAlternativeNesting);
  for (uint32_t depth : index.depth) EXPECT_LT(depth, kMaxAlternativeNesting);
  // Within the bound the chains are told apart; beyond it they are not.
  EXPECT_TRUE(in_exclusive_alternatives(index, 3, 996));
  EXPECT_FALSE(in_exclusive_alternatives(index, 400, 1000 - 400));
}

}  // namespace
