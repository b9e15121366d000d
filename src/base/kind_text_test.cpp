#include "base/kind_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <type_traits>

// A runtime text can never be stored: it could dangle.
static_assert(!std::is_constructible_v<KindText, std::string>);
static_assert(!std::is_constructible_v<KindText, const std::string&>);
static_assert(!std::is_assignable_v<KindText&, std::string>);
static_assert(!std::is_assignable_v<KindText&, const std::string&>);
static_assert(std::is_assignable_v<KindText&, std::string_view>);
static_assert(sizeof(KindText) == sizeof(std::string_view));

namespace {

constexpr std::string_view kCall = "call";

TEST(KindText, ComparesAndConvertsLikeItsText) {
  const KindText kind = kCall;
  const std::string runtime = "call";
  EXPECT_TRUE(kind == "call");
  EXPECT_TRUE("call" == kind);
  EXPECT_TRUE(kind == runtime);
  EXPECT_TRUE(kind == KindText("call"));
  EXPECT_TRUE(kind != "callx");
  EXPECT_TRUE(kind != KindText());
  EXPECT_TRUE(kind < KindText("do"));
  EXPECT_EQ(std::string(kind), runtime);
  const std::string_view view = kind;
  EXPECT_EQ(view.data(), kCall.data());  // a view of the constant, no copy
  EXPECT_TRUE(KindText().empty());

  // Usable as an ordered key; looks up with a plain view.
  std::map<KindText, int, std::less<>> counts{{kind, 1}};
  EXPECT_EQ(counts.find(std::string_view("call"))->second, 1);
}

}  // namespace
