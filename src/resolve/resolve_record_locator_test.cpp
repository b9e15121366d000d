#include "resolve/resolve_record_locator.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

SourceSpan at(uint64_t start, uint64_t end, uint32_t line = 1, uint32_t column = 1) {
  return SourceSpan{start, end, line, column};
}

CallResolution call(std::string module, std::string target, SourceSpan span) {
  CallResolution record;
  record.module = std::move(module);
  record.procedure = "Main";
  record.target = std::move(target);
  record.span = span;
  return record;
}

NameReference reference(std::string module, std::string name, SourceSpan span) {
  return NameReference{std::move(module), "Main", std::move(name), "declared_symbol",
                       std::nullopt, span};
}

std::optional<size_t> first_call_of(RecordLocator& locator, const ResolutionOutput& output,
                                    std::string_view module, const SourceSpan& span) {
  return first_accepted(calls_at_span(locator, output.calls, span),
                        std::span<const CallResolution>(output.calls),
                        [&](const CallResolution& c) { return c.module == module; });
}

// The answers equal those of a search from the module's first record: the
// first match in list order, spans compared in all four parts, records
// appended after the locator was made found too.
TEST(RecordLocator, FindsTheFirstMatchInListOrder) {
  ResolutionOutput output;
  output.calls.push_back(call("Module1", "c", at(10, 11)));  // an earlier module's
  RecordLocator locator = start_record_locator(output);
  output.calls.push_back(call("Module1", "c", at(10, 11)));
  output.calls.push_back(call("Module1", "c", at(10, 11, 2, 1)));  // another line
  output.calls.push_back(call("Module1", "c", at(10, 12)));        // another end
  output.calls.push_back(call("Module1", "c", at(10, 11)));        // a second at the span

  EXPECT_EQ(first_call_of(locator, output, "Module1", at(10, 11)), 1u);
  EXPECT_EQ(first_call_of(locator, output, "Module1", at(10, 11, 2, 1)), 2u);
  EXPECT_EQ(first_call_of(locator, output, "Module2", at(10, 11)), std::nullopt);
  EXPECT_EQ(calls_at_span(locator, output.calls, at(10, 11)), (std::vector<size_t>{1, 4}));
  EXPECT_EQ(calls_starting_at(locator, output.calls, 10), (std::vector<size_t>{1, 2, 3, 4}));
  EXPECT_TRUE(calls_starting_at(locator, output.calls, 11).empty());

  // Appended after the last look-up: indexed on the next one.
  output.calls.push_back(call("Module2", "c", at(10, 11)));
  EXPECT_EQ(first_call_of(locator, output, "Module2", at(10, 11)), 5u);
  EXPECT_EQ(calls_starting_at(locator, output.calls, 10).size(), 5u);
}

TEST(RecordLocator, ReferencesByFullSpan) {
  ResolutionOutput output;
  RecordLocator locator = start_record_locator(output);
  EXPECT_TRUE(references_at_span(locator, output.references, at(0, 1)).empty());
  output.references.push_back(reference("Module1", "c", at(5, 6)));
  output.references.push_back(reference("Module1", "d", at(5, 7)));
  output.references.push_back(reference("Module1", "c", at(5, 6)));
  EXPECT_EQ(references_at_span(locator, output.references, at(5, 6)),
            (std::vector<size_t>{0, 2}));
  // An edit in place keeps the span, so the index stays right.
  output.references[0].resolution = "default_member_receiver_reference";
  EXPECT_EQ(references_at_span(locator, output.references, at(5, 7)), (std::vector<size_t>{1}));
}

}  // namespace

// Calls by target key inside a span: containment in start and end bytes,
// list order, the key the record has now, an earlier module left out.
TEST(RecordLocator, CallsWithinASpanByTargetKey) {
  ResolutionOutput output;
  output.calls.push_back(call("Module1", "Run", at(20, 23)));  // an earlier module's
  RecordLocator locator = start_record_locator(output);
  output.calls.push_back(call("Module1", "Run", at(40, 43)));  // after the span
  output.calls.push_back(call("Module1", "RUN$", at(25, 28)));
  output.calls.push_back(call("Module1", "Run", at(18, 23)));  // starts before
  output.calls.push_back(call("Module1", "Run", at(20, 23)));
  output.calls.push_back(call("Module1", "OnTime", at(21, 27)));
  output.calls.push_back(call("Module1", "Run", at(29, 31)));  // ends after

  EXPECT_EQ(calls_within_span(locator, output.calls, "run", at(20, 30)),
            (std::vector<size_t>{2, 4}));
  EXPECT_EQ(calls_within_span(locator, output.calls, "ontime", at(20, 30)),
            (std::vector<size_t>{5}));
  EXPECT_TRUE(calls_within_span(locator, output.calls, "callbyname", at(20, 30)).empty());

  // An edited target no longer answers to its old key; an appended record
  // is indexed on the next look-up.
  output.calls[2].target = "Application.Run";
  output.calls.push_back(call("Module1", "Run", at(22, 24)));
  EXPECT_EQ(calls_within_span(locator, output.calls, "run", at(20, 30)),
            (std::vector<size_t>{4, 7}));
}
