/*
 * Drives record_unresolved_member through a full analysis of one-Sub projects and compares, per
 * case, the records of one member flattened to text: its calls, then its references, then the data
 * accesses that share a start byte with one of its references. Each case fixes the body, the
 * member, the host profile and the whole expected list, so an extra, absent or reordered record
 * fails the case.
 */
#include "resolve/resolve_unresolved_members.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "testing/test_project.h"

namespace {

using Texts = std::vector<std::string>;

// The records of the member `name` in Sub S of Module1 under `profile`:
// its calls («call resolution: arguments», «count?» when the count is
// absent), then its references, then its data accesses («operation
// target»).
Texts records_of(const std::string& body, const std::string& name, HostProfile profile) {
  // Wraps the body between an Attribute line with Sub S and End Sub, in a module named Module1.
  const AnalysisResult result = test_project::analysis_of(
      {{"Module1.bas", "Attribute VB_Name = \"Module1\"\nSub S()\n" + body + "\nEnd Sub\n"}},
      profile);
  Texts records;
  for (const CallResolution& c : result.calls) {
    // Calls are picked by exact, case-sensitive target text, so every call of any member spelled
    // like name counts, in record order.
    if (c.target != name) continue;
    std::string text = "call " + c.resolution + ":";
    for (const std::string& argument : c.arguments) text += " " + argument;
    // An empty argument list with a count gives a bare "call kind:"; only an absent count adds "
    // count?".
    if (!c.argument_count) text += " count?";
    records.push_back(text);
  }
  for (const NameReference& r : result.references) {
    if (r.name == name) records.push_back("reference " + r.resolution);
  }
  for (const DataAccessCandidate& a : result.data_access_candidates) {
    // A member token cannot start at byte 0 here, since the Attribute line comes first, so such
    // candidates are never the member's.
    if (a.span.start == 0) continue;
    // A data access belongs to the member when one of its references starts at the same byte; each
    // such reference adds the access once more.
    for (const NameReference& r : result.references) {
      if (r.name == name && r.span.start == a.span.start) {
        records.push_back(a.operation + " " + a.target);
      }
    }
  }
  return records;
}

TEST(UnresolvedMembers, RecordsOfMembersNoModuleExplains) {
  struct Case {
    const char* body;
    const char* member;
    HostProfile profile;
    Texts records;
  };
  const HostProfile unknown = HostProfile::Unknown;
  const HostProfile excel = HostProfile::Excel;
  // The same body is checked for more than one member and host: «ws.Range(r).Value = 5» gives the
  // write for both Range and Value under Excel, and under Unknown Range keeps only its undecided
  // call and plain reference.
  const Case cases[] = {
      {"Dim obj As Object\nobj.DoWork 1, 2", "DoWork", unknown,
       {"call unresolved_member_call_candidate: 1 2",
        "reference member_or_host_property_unresolved"}},
      {"Dim obj As Object\nCall obj.DoWork", "DoWork", unknown,
       {"call unresolved_member_call_candidate:", "reference member_or_host_property_unresolved"}},
      {"Dim obj As Object\nIf ok Then obj.DoWork", "DoWork", unknown,
       {"call unresolved_member_call_candidate:", "reference member_or_host_property_unresolved"}},
      // Read or assigned: no call.
      {"Dim obj As Object\nx = obj.Value", "Value", unknown,
       {"reference member_or_host_property_unresolved"}},
      {"Dim obj As Object\nobj.Value = 5", "Value", unknown,
       {"reference member_or_host_property_unresolved"}},
      {"Dim rs As Object\nx = rs!Name", "Name", unknown,
       {"reference member_or_host_property_unresolved"}},
      // Excel's object model under the Excel host only.
      {"Dim ws As Worksheet\nws.Range(r).Value = 5", "Range", excel,
       {"call unresolved_member_call_candidate: r", "call excel_object_model_call_candidate: r",
        "reference excel_object_model_member_candidate", "write_candidate ws.Range(r).Value"}},
      {"Dim ws As Worksheet\nws.Range(r).Value = 5", "Value", excel,
       {"reference excel_object_model_member_candidate", "write_candidate ws.Range(r).Value"}},
      {"Dim ws As Worksheet\nws.Range(r).Value = 5", "Range", unknown,
       {"call unresolved_member_call_candidate: r",
        "reference member_or_host_property_unresolved"}},
      {"x = ws.Cells(1, 2).Value", "Cells", excel,
       {"call unresolved_member_call_candidate: 1 2", "call excel_object_model_call_candidate: 1 2",
        "reference excel_object_model_member_candidate", "read_candidate ws.Cells(1, 2).Value"}},
      // A list that is never closed: the Excel call has no count.
      {"x = ws.Range(", "Range", excel,
       {"call unresolved_member_call_candidate:", "call excel_object_model_call_candidate: count?",
        "reference excel_object_model_member_candidate", "read_candidate ws.Range("}},
      {"ws.Rows.Delete", "Delete", excel,
       {"call unresolved_member_call_candidate:", "reference excel_object_model_member_candidate",
        "write_candidate Delete"}},
  };
  // The body is streamed into the failure message, naming the case that differs.
  for (const Case& c : cases) {
    EXPECT_EQ(records_of(c.body, c.member, c.profile), c.records) << c.body;
  }
}

}  // namespace
