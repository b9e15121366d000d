/*
 * Tests the Application.Run and Application.OnTime steps on small projects built from source text.
 * `run_calls_of` analyses a Module1 whose only procedure is Main, finds Main's Run calls directly,
 * and renders each call as a line of text. `macro_records` runs the whole analysis under a chosen
 * host and renders the Run and OnTime call records, the macro-name references and the
 * VBA2141/VBA2142 findings, in that order. Each table test compares those lines exactly, so the
 * order of records and the number of records are checked as well as their text.
 */
#include "resolve/resolve_macro_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "driver/analyze.h"
#include "testing/test_project.h"

namespace {

using Texts = std::vector<std::string>;

// Builds a .bas unit whose first line is the VB_Name attribute, so the module is known by `name`;
// the given lines follow unchanged.
SourceUnit standard(const std::string& name, const std::string& lines) {
  return {name + ".bas", "Attribute VB_Name = \"" + name + "\"\n" + lines};
}

// DoWork's only parameter is Optional, so Run can name it without arguments, yet OnTime still
// treats it as unschedulable; Tick takes no parameters at all.
const char* const kWork =
    "Public Function DoWork(Optional n)\nEnd Function\n"
    "Public Sub Tick()\nEnd Sub\n";

// «literal-or-dash named? @callee [arguments]» per Application.Run call of
// Sub Main in Module1.
Texts run_calls_of(const std::string& body) {
  // Attribute line, then Sub Main, then the body, so Main is the only procedure of Module1 and
  // procedures[0] below is Main.
  const std::string text = "Sub Main()\n" + body + "\nEnd Sub\n";
  const auto project = test_project::analyzed({standard("Module1", text)});
  const size_t m = project->module_named("Module1");
  // A module that is not found comes back as modules.size(); returning "no Main" makes the
  // comparison fail with a readable line instead of indexing out of range.
  if (m == project->modules.size() || project->modules[m].procedures.empty()) return {"no Main"};
  const Module& module = project->modules[m];
  const ReceiverContext context =
      make_receiver_context(project->index, m, module.procedures[0], true);
  std::vector<ApplicationRunCall> calls;
  find_application_run_calls(module.procedures[0].statements, context, calls);
  // Call spans are offsets into the preprocessed text, so the callee is sliced from that text,
  // with `end` exclusive.
  const std::string& source = module.preprocessed_text;
  Texts shown;
  for (const ApplicationRunCall& call : calls) {
    // For example, a call without a literal and with a named argument renders as "- named
    // @Application.Run [Macro:=\"DoWork\";]", and each argument is followed by ";".
    std::string line = call.macro_literal.value_or("-") + (call.has_named_arguments ? " named" : "") +
                       " @" +
                       source.substr(call.callee_span.start, call.callee_span.end - call.callee_span.start) +
                       " [";
    for (const std::string& argument : call.argument_texts) line += argument + ";";
    shown.push_back(line + "]");
  }
  return shown;
}

TEST(MacroCalls, ApplicationRunCallsFound) {
  const struct {
    std::string body;
    Texts calls;
  } cases[] = {
      {"x = Application.Run(\"Module1.DoWork\", 5)",
       {"Module1.DoWork @Application.Run [\"Module1.DoWork\";5;]"}},
      {"Application.Run \"Do\" & \"Work\"", {"DoWork @Application.Run [\"Do\" & \"Work\";]"}},
      {"Application.Run name, 1", {"- @Application.Run [name;1;]"}},
      {"x = Application.Run(Macro:=\"DoWork\")", {"- named @Application.Run [Macro:=\"DoWork\";]"}},
      {"ThisWorkbook.Application.Run \"Tick\"", {"Tick @ThisWorkbook.Application.Run [\"Tick\";]"}},
      {"With Application\n.Run \"Tick\"\nEnd With", {"Tick @.Run [\"Tick\";]"}},
      // A call inside another call's argument comes after it.
      {"Application.Run \"Tick\", Application.Run(\"DoWork\")",
       {"Tick @Application.Run [\"Tick\";Application.Run(\"DoWork\");]",
        "DoWork @Application.Run [\"DoWork\";]"}},
      // Not Excel's Application: unqualified, bang, a declared name.
      {"Run \"Tick\"", {}},
      {"Application!Run \"Tick\"", {}},
      {"Dim Application As Object\nApplication.Run \"Tick\"", {}},
  };
  // Streaming the body names the failing case, because every case runs in the same loop.
  for (const auto& c : cases) EXPECT_EQ(run_calls_of(c.body), c.calls) << c.body;
}

// Module1 holds DoWork and Tick besides Main; each Application.Run or
// Application.OnTime call as «target resolution [arguments] [candidates]
// @line», then the macro-name references «resolution name», then the
// VBA2141 and VBA2142 findings.
Texts macro_records(const std::string& body, const std::vector<SourceUnit>& others = {},
                    HostProfile profile = HostProfile::Excel) {
  std::vector<SourceUnit> units = {
      standard("Module1", std::string(kWork) + "Sub Main()\n" + body + "\nEnd Sub\n")};
  units.insert(units.end(), others.begin(), others.end());
  const AnalysisResult result = test_project::analysis_of(units, profile);
  Texts shown;
  for (const CallResolution& call : result.calls) {
    // Only the Run and OnTime records are kept, so other calls the analysis records do not disturb
    // the comparison.
    if (call.target != "Application.Run" && call.target != "Application.OnTime") continue;
    std::string line = call.target + " " + call.resolution + " [";
    for (const std::string& argument : call.arguments) line += argument + ";";
    line += "] [";
    for (const std::string& candidate : call.dispatch_candidates()) line += candidate + ";";
    shown.push_back(line + "] @" + std::to_string(call.span.line));
    // Every kept record must carry an argument_count that matches its argument list, including
    // records the macro steps edit.
    EXPECT_EQ(call.argument_count, call.arguments.size());
  }
  // Only the two macro-name reference kinds are shown; the references the token pass makes for
  // other names are skipped.
  for (const NameReference& reference : result.references) {
    if (reference.resolution == NameReferenceKind::kApplicationRunMacroNameCandidate ||
        reference.resolution == NameReferenceKind::kApplicationOntimeProcedureNameCandidate) {
      shown.push_back(reference.resolution + " " + reference.name);
    }
  }
  // Findings are rendered as line:column. For example, "x = Application.Run(...)" reports VBA2141
  // at 7:5, where Application begins after the four characters "x = ".
  for (const Diagnostic& d : result.diagnostics) {
    if (d.code == "VBA2141" || d.code == "VBA2142") {
      shown.push_back(d.code + " " + d.message + " @" + std::to_string(d.line) + ":" +
                      std::to_string(d.column));
    }
  }
  return shown;
}

TEST(MacroCalls, ApplicationRunResolutions) {
  // Module2's Public DoWork makes the unqualified literal "DoWork" match two procedures, which
  // gives the ambiguous resolution with both candidates in declaration order.
  const SourceUnit other = standard("Module2", "Public Sub DoWork()\nEnd Sub\n");
  const struct {
    std::string body;
    Texts records;
    // Defaults to no extra units; only the cases that need a second module give one.
    std::vector<SourceUnit> others = {};
  } cases[] = {
      {"x = Application.Run(\"Module1.DoWork\", 5)",
       {"Application.Run literal_macro_target_candidate [\"Module1.DoWork\";5;] [Module1.DoWork;] @7",
        "application_run_macro_name_candidate Module1.DoWork"}},
      {"Application.Run \"Module1.\" & \"DoWork\"",
       {"Application.Run literal_macro_target_candidate [\"Module1.\" & \"DoWork\";] "
        "[Module1.DoWork;] @7",
        "application_run_macro_name_candidate Module1.DoWork"}},
      {"Application.Run \"DoWork\"",
       {"Application.Run ambiguous_literal_macro_target_candidates [\"DoWork\";] "
        "[Module1.DoWork;Module2.DoWork;] @7",
        "application_run_macro_name_candidate DoWork"},
       {other}},
      {"Application.Run name",
       {"Application.Run dynamic_macro_invocation_candidate [name;] [] @7"}},
      // A literal that names nothing is still a name.
      {"Application.Run \"Missing\"",
       {"Application.Run dynamic_macro_invocation_candidate [\"Missing\";] [] @7",
        "application_run_macro_name_candidate Missing"}},
      {"x = Application.Run(Macro:=\"Module1.DoWork\")",
       {"Application.Run invalid_application_run_named_arguments [Macro:=\"Module1.DoWork\";] [] @7",
        "VBA2141 Excel Application.Run does not support named arguments @7:5"}},
      {"With Application\n.Run \"Tick\"\nEnd With",
       {"Application.Run literal_macro_target_candidate [\"Tick\";] [Module1.Tick;] @8",
        "application_run_macro_name_candidate Tick"}},
  };
  // Uses the default Excel host, so both steps run.
  for (const auto& c : cases) EXPECT_EQ(macro_records(c.body, c.others), c.records) << c.body;
}

TEST(MacroCalls, ApplicationOnTimeResolutions) {
  const struct {
    std::string body;
    Texts records;
    // As above, only the ambiguous case adds a second module, here one declaring its own Public
    // Tick.
    std::vector<SourceUnit> others = {};
  } cases[] = {
      {"Application.OnTime Now, \"Tick\"",
       {"Application.OnTime excel_ontime_schedule_target_candidate [Now;\"Tick\";] "
        "[Module1.Tick;] @7",
        "application_ontime_procedure_name_candidate Tick"}},
      {"Application.OnTime Now, \"Tick\"",
       {"Application.OnTime ambiguous_excel_ontime_schedule_targets [Now;\"Tick\";] "
        "[Module1.Tick;Module2.Tick;] @7",
        "application_ontime_procedure_name_candidate Tick"},
       {standard("Module2", "Public Sub Tick()\nEnd Sub\n")}},
      // A macro with parameters is not scheduled by name.
      {"Application.OnTime Now, \"DoWork\"",
       {"Application.OnTime dynamic_excel_ontime_schedule_candidate [Now;\"DoWork\";] [] @7",
        "application_ontime_procedure_name_candidate DoWork"}},
      {"Application.OnTime Now, name",
       {"Application.OnTime dynamic_excel_ontime_schedule_candidate [Now;name;] [] @7"}},
      {"Application.OnTime Now, \"Tick\", , Schedule:=False",
       {"Application.OnTime excel_ontime_cancel_candidate [Now;\"Tick\";;Schedule:=False;] "
        "[Module1.Tick;] @7",
        "application_ontime_procedure_name_candidate Tick"}},
      {"Application.OnTime Procedure:=\"Tick\"",
       {"Application.OnTime invalid_excel_ontime_required_arguments [Procedure:=\"Tick\";] [] @7",
        "application_ontime_procedure_name_candidate Tick",
        "VBA2142 Excel Application.OnTime requires EarliestTime and Procedure arguments @7:1"}},
      {"With Application\n.OnTime Now, \"Tick\"\nEnd With",
       {"Application.OnTime excel_ontime_schedule_target_candidate [Now;\"Tick\";] "
        "[Module1.Tick;] @8",
        "application_ontime_procedure_name_candidate Tick"}},
  };
  for (const auto& c : cases) EXPECT_EQ(macro_records(c.body, c.others), c.records) << c.body;
}

TEST(MacroCalls, OnlyUnderTheExcelHost) {
  // Under the Unknown and Word hosts there must be no record, reference or finding at all. This
  // includes the named-argument call, which gives VBA2141 under Excel.
  for (HostProfile profile : {HostProfile::Unknown, HostProfile::Word}) {
    EXPECT_EQ(macro_records("Application.Run \"Tick\"\nApplication.OnTime Now, \"Tick\"\n"
                            "x = Application.Run(Macro:=\"Tick\")",
                            {}, profile),
              Texts{});
  }
}

// The call record the token pass made for the member is edited in place,
// not doubled; a call found twice is handled once.
TEST(MacroCalls, TheTokenPassRecordIsEdited) {
  // Main holds one Run call and one OnTime call, each of which the token pass has already recorded
  // as a member call.
  const AnalysisResult result = test_project::analysis_of(
      {standard("Module1", std::string(kWork) +
                               "Sub Main()\nx = Application.Run(\"Tick\")\n"
                               "Application.OnTime Now, \"Tick\"\nEnd Sub\n")},
      HostProfile::Excel);
  Texts targets;
  for (const CallResolution& call : result.calls) {
    // Only the records of Main are taken. Expecting exactly two lines shows that each macro step
    // rewrote the token pass's record instead of adding a second one.
    if (call.module == "Module1" && call.procedure == "Main") {
      targets.push_back(call.target + " " + call.resolution);
    }
  }
  EXPECT_EQ(targets, (Texts{"Application.Run literal_macro_target_candidate",
                            "Application.OnTime excel_ontime_schedule_target_candidate"}));
}

}  // namespace
