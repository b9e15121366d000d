#include "resolve/resolve_file_io.h"

#include <gtest/gtest.h>

#include "base/identifier.h"

namespace {

struct Flow {
  std::string target;
  std::vector<std::string> inputs;
  std::string transfer;
  bool operator==(const Flow&) const = default;
};

// The flows of the first statement keyword of `text` (the first token, or
// the token `keyword` when given).
std::vector<Flow> flows_of(const std::string& text, size_t keyword = 0) {
  const ModuleTokens tokens = index_module_tokens(tokenize(text, 1 << 16));
  const Token& token = tokens.tokens()[keyword];
  std::vector<DataFlowCandidate> out;
  collect_file_io_flows(tokens, keyword, identifier_key(token.text), "Module1", "S",
                        SourceSpan{token.start, token.end, token.line, token.column}, out);
  std::vector<Flow> flows;
  for (const DataFlowCandidate& f : out) {
    EXPECT_EQ(f.module, "Module1");
    EXPECT_EQ(f.procedure, "S");
    EXPECT_EQ(f.span.start, token.start);
    flows.push_back(Flow{f.target, f.inputs, std::string(f.transfer)});
  }
  return flows;
}

TEST(FileIoFlows, Statements) {
  const std::string read = "file_read_candidate";
  const std::string write = "file_write_candidate";
  struct Case {
    const char* text;
    std::vector<Flow> flows;
  };
  const Case cases[] = {
      {"Input #1, a, b", {{"a", {"file#1"}, read}, {"b", {"file#1"}, read}}},
      {"Line Input #fh, s", {{"s", {"file#fh"}, read}}},
      {"Get #1, , rec", {{"rec", {"file#1"}, read}}},
      {"Get #1, 5, rec", {{"rec", {"file#1"}, read}}},
      {"Get 1, , rec", {{"rec", {"file#1"}, read}}},
      {"Get #1", {}},
      {"Put #2, , total", {{"file#2", {"total"}, write}}},
      {"Print #1, \"Total: \"; total", {{"file#1", {"total"}, write}}},
      {"Print #1; x", {{"file#1", {"x"}, write}}},
      {"Print x", {}},
      {"Input 1, a", {}},
      {"Write #1, a, a", {{"file#1", {"a", "a"}, write}}},
      {"Write #1, a + Len(b), c.Value: x = 1", {{"file#1", {"a", "b", "c"}, write}}},
      {"Input #(n + 1), a(i, j)", {{"a(i, j)", {"file#(n + 1)"}, read}}},
  };
  for (const Case& c : cases) EXPECT_EQ(flows_of(c.text), c.flows) << c.text;
}

TEST(FileIoFlows, OnlyAKeywordThatOpensItsLine) {
  // After Then, after a label and after ":" the keyword is no statement of
  // its own line; on the next line it is.
  EXPECT_TRUE(flows_of("If a Then Get #1, , rec", 3).empty());
  EXPECT_TRUE(flows_of("L1: Put #1, , rec", 2).empty());
  EXPECT_TRUE(flows_of("x = 1: Write #1, x", 4).empty());
  EXPECT_EQ(flows_of("x = 1\nWrite #1, x", 4).size(), 1u);
  // Debug.Print is a method, not the file statement.
  EXPECT_TRUE(flows_of("Debug.Print #1, x", 2).empty());
}

}  // namespace
