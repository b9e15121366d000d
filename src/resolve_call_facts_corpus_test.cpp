// Call facts over the VBA projects of real Office files: every procedure body
// is walked, and each fact must point at its own name in the module text (a
// call at the callee identifier, a bang access at the whole access starting
// with the name). Prints the counts by kind and the most frequent names so a
// change in what counts as a fact shows. Skipped when the shared corpus is
// absent.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "resolve_call_facts.h"
#include "test_corpus.h"

namespace {

const char* kind_text(CallFactKind kind) {
  switch (kind) {
    case CallFactKind::value_read: return "value_read";
    case CallFactKind::let_target: return "let_target";
    case CallFactKind::set_target: return "set_target";
    case CallFactKind::call_statement: return "call_statement";
  }
  return "?";
}

// What is wrong with a fact, or empty. A call spans its callee name; a bang
// access spans the access (inside With only «!member» is written) and
// carries the member as a string literal first.
std::string fact_problem(const CallFact& fact, std::string_view text) {
  if (fact.name.empty()) return "empty name";
  if (fact.span.start > fact.span.end || fact.span.end > text.size()) return "span off the text";
  const std::string_view spanned = text.substr(fact.span.start, fact.span.end - fact.span.start);
  const bool call = spanned == fact.name || spanned == "[" + fact.name + "]";
  const bool bang = spanned.find('!') != std::string_view::npos && !fact.arguments.empty() &&
                    fact.arguments[0].starts_with('"');
  if (!call && !bang) return "span text '" + std::string(spanned) + "'";
  const std::string key = ascii_identifier_key(fact.name);
  for (std::string_view word : {"dim", "static", "const", "private", "public", "global", "friend",
                                "redim", "set", "let", "call"}) {
    if (key == word) return "a statement keyword";
  }
  if ((fact.kind == CallFactKind::let_target || fact.kind == CallFactKind::set_target) &&
      (fact.arguments.empty() || fact.assigned_target)) {
    return "assignment target without its value or with a target";
  }
  return {};
}

TEST(CallFactsCorpus, RealProceduresGiveWellPlacedFacts) {
  std::map<std::string, size_t> by_kind;
  std::map<std::string, size_t> by_name;
  std::vector<std::string> problems;
  size_t procedures = 0;
  size_t with_target = 0;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        for (const Module& module : analysis.modules) {
          for (const Procedure& procedure : module.procedures) {
            ++procedures;
            std::vector<CallFact> facts;
            collect_call_facts(procedure.statements, module.preprocessed_text, facts);
            for (const CallFact& fact : facts) {
              ++by_kind[kind_text(fact.kind)];
              ++by_name[ascii_identifier_key(fact.name)];
              if (fact.assigned_target) ++with_target;
              const std::string problem = fact_problem(fact, module.preprocessed_text);
              if (!problem.empty()) {
                problems.push_back(path.filename().string() + " " + module.source_name + ":" +
                                   std::to_string(fact.span.line) + " " + fact.name + ": " +
                                   problem);
              }
            }
          }
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::cout << "call facts corpus: " << projects << " projects, " << procedures
            << " procedures, " << with_target << " facts with an assigned target\n";
  for (const auto& [kind, count] : by_kind) {
    std::cout << "call facts corpus: " << kind << " " << count << "\n";
  }
  std::vector<std::pair<size_t, std::string>> names;
  for (const auto& [name, count] : by_name) names.emplace_back(count, name);
  std::sort(names.rbegin(), names.rend());
  std::string top;
  for (size_t i = 0; i < names.size() && i < 25; ++i) {
    top += " " + names[i].second + "=" + std::to_string(names[i].first);
  }
  std::cout << "call facts corpus: most frequent names:" << top << "\n";
  std::string listed;
  for (size_t i = 0; i < problems.size() && i < 100; ++i) listed += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems\n" << listed;
}

}  // namespace
