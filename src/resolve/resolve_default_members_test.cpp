#include "resolve/resolve_default_members.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/test_corpus.h"
#include "testing/test_project.h"

namespace {

CallFact fact_at(SourceSpan span) {
  CallFact fact;
  fact.name = "c";
  fact.arguments = {"1"};
  fact.span = span;
  return fact;
}

CallResolution call_at(std::string procedure, SourceSpan span) {
  CallResolution call;
  call.module = "Module1";
  call.procedure = std::move(procedure);
  call.target = "c";
  call.resolution = "unresolved_external_or_host_call";
  call.external_library = "kept";
  call.span = span;
  return call;
}

// The record an earlier step made at the fact's span is rewritten, its other
// fields kept; the receiver's reference (same key) changes; nothing at
// another procedure or span is touched.
TEST(DefaultMemberCall, RewritesTheRecordsAtTheFactsSpan) {
  const SourceSpan span{40, 41, 3, 5};
  ResolutionOutput output;
  RecordLocator locator = start_record_locator(output);
  output.calls.push_back(call_at("Other", span));
  output.calls.push_back(call_at("Main", span));
  output.references.push_back(
      NameReference{"Module1", "Main", "C", "declared_symbol", std::nullopt, span});
  output.references.push_back(
      NameReference{"Module1", "Main", "d", "declared_symbol", std::nullopt, span});

  build_default_member_call(fact_at(span), "Module1", "Main", "resolved_default_member_candidate",
                            {"Class1.Item"}, locator, output);
  ASSERT_EQ(output.calls.size(), 2u);
  EXPECT_EQ(output.calls[0].target, "c");
  const CallResolution& edited = output.calls[1];
  EXPECT_EQ(edited.target, "Item");
  EXPECT_EQ(edited.resolution, "resolved_default_member_candidate");
  EXPECT_EQ(edited.argument_count, 1u);
  EXPECT_EQ(edited.arguments, std::vector<std::string>{"1"});
  EXPECT_EQ(edited.dispatch_candidates(), std::vector<std::string>{"Class1.Item"});
  EXPECT_EQ(edited.external_library, "kept");
  EXPECT_EQ(output.references[0].resolution, "default_member_receiver_reference");
  EXPECT_EQ(output.references[1].resolution, "declared_symbol");

  // Another column: a new record, named after the fact without a candidate.
  build_default_member_call(fact_at(SourceSpan{40, 41, 3, 6}), "Module1", "Main",
                            "unresolved_default_member_index", {}, locator, output);
  ASSERT_EQ(output.calls.size(), 3u);
  EXPECT_EQ(output.calls[2].target, "c");
  EXPECT_EQ(output.calls[2].procedure, "Main");
  EXPECT_FALSE(output.calls[2].external_library);
}

TEST(DefaultMemberTables, DefaultMembersAndPublicArrays) {
  const auto project = test_project::analyzed({
      {"Class1.cls",
       "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\nAttribute VB_Name = \"Class1\"\n"
       "Private Function Hidden()\nAttribute Hidden.VB_UserMemId = 0\nEnd Function\n"
       "Public Function Value()\nAttribute Value.VB_UserMemId = 0\nEnd Function\n"
       "Property Get Item(i)\nAttribute Item.VB_UserMemId = 0\nEnd Property\n"
       "Public Sub Other()\nEnd Sub\n"},
      {"Module1.bas", "Attribute VB_Name = \"Module1\"\nPublic Items(3) As Long\n"
                      "Private Hidden(3) As Long\nPublic Single As Long\n"
                      "Public Function Value()\nAttribute Value.VB_UserMemId = 0\nEnd Function\n"},
  });
  const DefaultMemberTables tables = build_default_member_tables(project->modules);
  ASSERT_EQ(tables.default_members.size(), 2u);
  std::vector<std::string> names;
  for (const Procedure* p : tables.default_members[0]) names.push_back(p->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Value", "Item"}));
  EXPECT_TRUE(tables.default_members[1].empty());  // a standard module has none
  EXPECT_EQ(index_lookup(tables.public_arrays_by_key, "items"), (Positions{1}));
  EXPECT_TRUE(index_lookup(tables.public_arrays_by_key, "hidden").empty());
  EXPECT_TRUE(index_lookup(tables.public_arrays_by_key, "single").empty());
}

// Office compiles the corpus projects: an indexed use of a class variable
// that finds no default member, or a CallByName member that is not there,
// is a fault of the analysis on them. Their Functions returning project
// classes («Set d = ParseObject(json, i)») are calls, not indexed uses.
TEST(DefaultMemberCorpus, RealProjectsHaveNoDefaultMemberOrCallByNameFindings) {
  size_t resolved = 0;
  std::vector<std::string> unexpected;
  const size_t projects = test_corpus::for_each_analyzed_project(
      [&](const auto& path, const ExtractedProject&, const AnalysisResult& analysis) {
        for (const CallResolution& c : analysis.calls) {
          if (c.resolution == CallResolutionKind::kResolvedDefaultMemberCandidate) ++resolved;
        }
        for (const Diagnostic& d : analysis.diagnostics) {
          static const std::set<std::string, std::less<>> kCodes = {
              "VBA2110", "VBA2111", "VBA2112", "VBA2113", "VBA2124", "VBA2125"};
          if (!kCodes.contains(d.code)) continue;
          unexpected.push_back(path.filename().string() + " " + d.source + ":" +
                               std::to_string(d.line) + " " + d.code + " " + d.message + " | " +
                               test_corpus::line_of(analysis, d.source, d.line));
        }
      });
  if (projects == 0) GTEST_SKIP() << "corpus absent";
  std::string listed;
  for (size_t i = 0; i < unexpected.size() && i < 100; ++i) listed += unexpected[i] + "\n";
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " findings\n" << listed;
  // The VBA-Dictionary class the VBA-tools projects carry has Item as its
  // default member, and their code indexes it throughout.
  EXPECT_GT(resolved, 0u);
}

}  // namespace
