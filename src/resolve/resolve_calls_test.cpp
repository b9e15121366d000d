/*
 * Checks how unqualified calls, calls with argument lists and RaiseEvent statements are resolved
 * across small in-memory VBA projects. Each test builds its units through analyze, which puts a
 * VB_Name attribute taken from the file name in front of every body. It then flattens the result
 * into strings with calls_in, findings or flows and compares whole vectors, so both the order and
 * the count of records matter. The cases cover resolution kinds, the diagnostics VBA2020, VBA2021,
 * VBA2022 and VBA2138, data-flow candidates for arguments, returns and ByRef writes, and dispatch
 * to WithEvents handlers.
 */
#include "resolve/resolve_calls.h"

#include <gtest/gtest.h>

#include "base/options.h"
#include "driver/analyze.h"
#include "testing/test_project.h"

namespace {

// One module's file name and its source text without the VB_Name line, which analyze supplies.
struct Unit {
  std::string name;  // "Module1.bas", "Clock.cls"
  std::string body;  // the lines after the VB_Name attribute
};

// Units become SourceUnits in the given order, so list order is project order. The whole analysis
// then runs under the chosen host profile, which defaults to Unknown.
AnalysisResult analyze(const std::vector<Unit>& units,
                       HostProfile host = HostProfile::Unknown) {
  std::vector<SourceUnit> sources;
  for (const Unit& unit : units) {
    // The stem is everything before the first dot, so "Clock.cls" gives module Clock. A name with
    // no dot keeps the whole string, because find returns npos and substr then takes everything.
    const std::string stem = unit.name.substr(0, unit.name.find('.'));
    // The attribute is always the first line, so module names in records and dispatch texts come
    // from the file name and never from the body.
    std::string text = "Attribute VB_Name = \"" + stem + "\"\n" + unit.body;
    sources.push_back(SourceUnit{unit.name, std::move(text)});
  }
  return test_project::analysis_of(sources, host);
}

// "target resolution" of each call record in `module`.
std::vector<std::string> calls_in(const AnalysisResult& a, std::string_view module) {
  std::vector<std::string> out;
  for (const CallResolution& c : a.calls) {
    // The module match is exact and record order is kept. For example, a call to Foo resolved in
    // Module1 yields "Foo resolved_project_procedure".
    if (c.module == module) out.push_back(c.target + " " + c.resolution);
  }
  return out;
}

// "code severity message" of each diagnostic whose code is one of `codes`.
std::vector<std::string> findings(const AnalysisResult& a, std::vector<std::string> codes) {
  std::vector<std::string> out;
  for (const Diagnostic& d : a.diagnostics) {
    // The outer loop runs over diagnostics, so output follows diagnostic order and not the order
    // of codes. A code listed twice would emit each match twice.
    for (const std::string& code : codes) {
      if (d.code == code) {
        // Any severity other than Error prints as warning.
        out.push_back(d.code + " " + (d.severity == Severity::Error ? "error" : "warning") + " " +
                      d.message);
      }
    }
  }
  return out;
}

// "transfer target <- inputs" of each record with one of the transfers.
std::vector<std::string> flows(const AnalysisResult& a, std::vector<std::string> transfers) {
  std::vector<std::string> out;
  for (const DataFlowCandidate& f : a.data_flow_candidates) {
    for (const std::string& transfer : transfers) {
      // A record is printed once for each listed transfer equal to its own. Each input is appended
      // after one space, so a record without inputs ends in "<-".
      if (f.transfer != transfer) continue;
      std::string text = f.transfer + " " + f.target + " <-";
      for (const std::string& input : f.inputs) text += " " + input;
      out.push_back(text);
    }
  }
  return out;
}

using V = std::vector<std::string>;

TEST(UnqualifiedCalls, ResolutionOfProcedureNames) {
  const std::string foo = "Public Sub Foo()\nEnd Sub\n";
  // Foo is Public in both Module1 and Module2. Module1's call binds to its own Foo, while Module3,
  // which defines none, sees two equal candidates and gets ambiguous_procedure_name.
  const AnalysisResult a = analyze({{"Module1.bas", foo + "Sub Main()\n    Foo\nEnd Sub\n"},
                                    {"Module2.bas", foo},
                                    {"Module3.bas", "Sub Main()\n    Call Foo\nEnd Sub\n"}});
  EXPECT_EQ(calls_in(a, "Module1"), V{"Foo resolved_project_procedure"});
  EXPECT_EQ(calls_in(a, "Module3"), V{"Foo ambiguous_procedure_name"});
  // Only the two Foo statements make records; calls[1] is Module3's «Call Foo», whose absent list
  // counts as zero arguments.
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.calls[1].argument_count, 0u);

  // With a single other module defining Foo, the parenthesised call from Module3 resolves across
  // modules.
  const AnalysisResult b = analyze({{"Module2.bas", foo},
                                    {"Module3.bas", "Sub Main()\n    x = Foo()\nEnd Sub\n"}});
  EXPECT_EQ(calls_in(b, "Module3"), V{"Foo resolved_cross_module_procedure"});
}

// Covers a Private Sub in another module and a Private Declare in another module, both
// inaccessible and warned about with VBA2021. It also covers a Public Sub named like its own
// module, which is an error (VBA2138) when called unqualified from elsewhere but fine inside its
// module.
TEST(UnqualifiedCalls, PrivateTargetsAndQualification) {
  // Each case gives the units, the expected call strings of Module1 and the expected VBA2021 and
  // VBA2138 findings.
  struct Case {
    std::vector<Unit> units;
    V calls;     // of Module1
    V findings;  // VBA2021, VBA2138
  } cases[] = {
      {{{"Module1.bas", "Sub Main()\n    Refresh\nEnd Sub\n"},
        {"Module2.bas", "Private Sub Refresh()\nEnd Sub\n"}},
       {"Refresh inaccessible_private_procedure"},
       {"VBA2021 warning call to private procedure 'Refresh' from another module is not "
        "accessible"}},
      {{{"Module1.bas", "Sub Main()\n    Tools\nEnd Sub\n"},
        {"Tools.bas", "Public Sub Tools()\nEnd Sub\n"}},
       {"Tools unqualified_procedure_requires_qualification"},
       {"VBA2138 error public procedure 'Tools' shares a project or module name and must be "
        "qualified outside its defining module"}},
      // Inside its own module the name needs no qualifier.
      {{{"Module1.bas", "Public Sub Module1()\nEnd Sub\nSub Main()\n    Module1\nEnd Sub\n"}},
       {"Module1 resolved_project_procedure"},
       {}},
      {{{"Module1.bas", "Sub Main()\n    t = GetTickCount()\nEnd Sub\n"},
        {"Module2.bas", "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As "
                        "Long\n"}},
       {"GetTickCount inaccessible_private_external_declaration"},
       {"VBA2021 warning call to private external declaration 'GetTickCount' from another "
        "module is not accessible"}},
  };
  for (const Case& c : cases) {
    const AnalysisResult a = analyze(c.units);
    // The body of the first unit is streamed so that a failure names its case.
    EXPECT_EQ(calls_in(a, "Module1"), c.calls) << c.units[0].body;
    EXPECT_EQ(findings(a, {"VBA2021", "VBA2138"}), c.findings) << c.units[0].body;
  }
}

// Both Declares live in Module1, so the Private one is accessible. The first call has no Alias,
// the second has Alias "Beep". Each call also yields an external_api_call_candidate whose target
// is the call's source text.
TEST(UnqualifiedCalls, ExternalDeclaration) {
  const AnalysisResult a = analyze(
      {{"Module1.bas",
        "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\n"
        "Declare Function Beep Lib \"kernel32\" Alias \"Beep\" (ByVal f As Long, ByVal d As "
        "Long) As Long\n"
        "Sub Main()\n    t = GetTickCount()\n    Beep ByVal 1, 2\nEnd Sub\n"}});
  ASSERT_EQ(a.calls.size(), 2u);
  EXPECT_EQ(a.calls[0].resolution, "resolved_external_declaration");
  EXPECT_EQ(a.calls[0].external_library, "kernel32");
  EXPECT_FALSE(a.calls[0].external_alias.has_value());
  EXPECT_EQ(a.calls[1].external_alias, "Beep");
  ASSERT_EQ(a.data_access_candidates.size(), 2u);
  EXPECT_EQ(a.data_access_candidates[0].operation, "external_api_call_candidate");
  EXPECT_EQ(a.data_access_candidates[0].target, "GetTickCount()");
  EXPECT_EQ(a.data_access_candidates[1].target, "Beep ByVal 1, 2");
  // ByVal at the call site is legal for a Declare.
  EXPECT_EQ(findings(a, {"VBA2020", "VBA2022"}), V{});
}

TEST(UnqualifiedCalls, ArgumentProblems) {
  struct Case {
    const char* callee;
    const char* call;
    V findings;
    // The expected argument count, or nullopt when the list cannot be read.
    std::optional<uint64_t> argument_count;
  } cases[] = {
      {"Sub Foo(a, b, c)", "Call Foo(1, , 3)",
       {"VBA2022 error call to 'Foo' has invalid arguments: required positional parameter 'b' "
        "is omitted"},
       3},
      {"Sub Foo(a)", "Foo 1, x:=2",
       {"VBA2022 warning call to 'Foo' has invalid arguments: unknown named argument 'x'"},
       2},
      {"Sub Foo(a, b)", "Foo 1",
       {"VBA2020 error call to 'Foo' supplies 1 arguments but omits required parameter(s): b"},
       1},
      {"Sub Foo(a, b)", "Call Foo(a, b", {}, std::nullopt},
      {"Sub Foo(ByVal a)", "Foo ByVal x",
       {"VBA2022 warning call to 'Foo' has invalid arguments: ByVal is valid at a call site "
        "only for external procedures"},
       1},
  };
  for (const Case& c : cases) {
    // The callee header is closed with End Sub and followed by a Main holding the call, so the
    // module has exactly one call site.
    const AnalysisResult a = analyze({{"Module1.bas", std::string(c.callee) +
                                                          "\nEnd Sub\nSub Main()\n    " +
                                                          c.call + "\nEnd Sub\n"}});
    // «Call Foo(1, , 3)» counts the omitted middle argument, giving 3, and is an error. An unknown
    // named argument or ByVal on a non-external callee is only a warning.
    EXPECT_EQ(findings(a, {"VBA2020", "VBA2022"}), c.findings) << c.call;
    ASSERT_EQ(a.calls.size(), 1u) << c.call;
    EXPECT_EQ(a.calls[0].argument_count, c.argument_count) << c.call;
    // An unterminated list such as «Call Foo(a, b» still yields one call record, but with no
    // count, no arguments and neither finding.
    if (!c.argument_count) {
      EXPECT_TRUE(a.calls[0].arguments.empty());
    }
  }
}

// Without a host profile, Range is an unresolved external or host call. Under HostProfile::Excel
// it becomes an object-model candidate, while MsgBox and the unknown Zap resolve the same under
// both profiles.
TEST(UnqualifiedCalls, HostAndIntrinsicNames) {
  const std::string body = "Sub Main()\n    MsgBox \"hi\"\n    Range(\"A1\").Select\n    Zap 1\n"
                           "End Sub\n";
  EXPECT_EQ(calls_in(analyze({{"Module1.bas", body}}), "Module1"),
            (V{"MsgBox intrinsic_or_host_function", "Range unresolved_external_or_host_call",
               "Zap unresolved_external_or_host_call"}));
  EXPECT_EQ(calls_in(analyze({{"Module1.bas", body}}, HostProfile::Excel), "Module1"),
            (V{"MsgBox intrinsic_or_host_function", "Range excel_object_model_call_candidate",
               "Zap unresolved_external_or_host_call"}));
}

TEST(UnqualifiedCalls, ByRefWriteBacks) {
  // S assigns to its ByRef parameter n.
  const std::string s = "Sub S(ByRef n As Long)\n    n = n + 1\nEnd Sub\n";
  // Passing the plain variable x yields a write-back from S's n into x.
  EXPECT_EQ(flows(analyze({{"Module1.bas", s + "Sub Main()\n    S x\nEnd Sub\n"}}),
                  {"byref_argument_write"}),
            V{"byref_argument_write x <- S n"});
  // The expression x + 1 holds no variable to receive the write, so no flow is recorded.
  EXPECT_EQ(flows(analyze({{"Module1.bas", s + "Sub Main()\n    S x + 1\nEnd Sub\n"}}),
                  {"byref_argument_write"}),
            V{});
}

// F(y + z) records y and z as inputs of parameter Module1.F.a and, because it is assigned, a
// function_return_candidate into x. The statement «F y» records only the input. The Declare's
// parameter is named library!procedure.parameter, as in kernel32!Beep.f.
TEST(UnqualifiedCalls, ArgumentInputsAndFunctionReturns) {
  const AnalysisResult a = analyze(
      {{"Module1.bas",
        "Function F(a)\n    F = a * 2\nEnd Function\n"
        "Declare Function Beep Lib \"kernel32\" (ByVal f As Long) As Long\n"
        "Sub Main()\n    x = F(y + z)\n    F y\n    Beep k\nEnd Sub\n"}});
  EXPECT_EQ(flows(a, {"procedure_argument_input_candidate", "function_return_candidate",
                      "external_argument_input_candidate"}),
            (V{"procedure_argument_input_candidate Module1.F.a <- y z",
               "function_return_candidate x <- y z",
               "procedure_argument_input_candidate Module1.F.a <- y",
               "external_argument_input_candidate kernel32!Beep.f <- k"}));
}

// An event name called without RaiseEvent still resolves to the module's event. Its two arguments
// are checked against the one parameter, and no event argument input is recorded.
TEST(UnqualifiedCalls, ModuleEventCalledWithoutRaiseEvent) {
  const AnalysisResult a = analyze(
      {{"Clock.cls", "Public Event Tick(ByVal n As Long)\nSub Fire()\n    Tick 1, 2\nEnd Sub\n"}});
  EXPECT_EQ(calls_in(a, "Clock"), V{"Tick resolved_module_event"});
  EXPECT_EQ(flows(a, {"event_argument_input_candidate"}), V{});
  EXPECT_EQ(findings(a, {"VBA2022"}),
            V{"VBA2022 warning call to 'Tick' has invalid arguments: too many positional "
              "arguments"});
}

// A Clock class raising Tick and a Watcher handling it through a WithEvents
// variable.
AnalysisResult clock_and_watcher(const std::string& event, const std::string& raise,
                                 const std::string& handler) {
  // Fire takes k and total so that raise texts can pass variables. The handler text may carry body
  // lines, since only End Sub is appended after it.
  return analyze({{"Clock.cls", event + "\nSub Fire(k As Long, total As Long)\n    " + raise +
                                    "\nEnd Sub\n"},
                  {"Watcher.cls", "Private WithEvents c As Clock\n" + handler + "\nEnd Sub\n"}});
}

// Only a Public Event raised positionally, with a handler of matching parameters, dispatches to
// Watcher.c_Tick. A named argument makes the list invalid, and an unknown event is unresolved. The
// last four cases resolve to the event without any dispatch candidate.
TEST(RaiseEvent, DispatchToWithEventsHandlers) {
  const std::string tick = "Public Event Tick(ByVal n As Long)";
  const std::string handler = "Private Sub c_Tick(ByVal n As Long)";
  struct Case {
    std::string event;
    std::string raise;
    std::string handler;
    std::string resolution;
    V dispatch;
  } cases[] = {
      {tick, "RaiseEvent Tick(5)", handler, "event_dispatch_candidate", {"Watcher.c_Tick"}},
      {tick, "RaiseEvent Tick(n:=5)", handler, "invalid_event_argument_list", {}},
      {tick, "RaiseEvent Missing(1)", handler, "unresolved_raiseevent_target", {}},
      // Not dispatched: a Private Event, an underscore, an Optional parameter,
      // a handler whose parameters differ.
      {"Private Event Tick(ByVal n As Long)", "RaiseEvent Tick(5)", handler,
       "resolved_module_event", {}},
      {"Public Event My_Tick(ByVal n As Long)", "RaiseEvent My_Tick(5)",
       "Private Sub c_My_Tick(ByVal n As Long)", "resolved_module_event", {}},
      {"Public Event Tick(Optional ByVal n As Long)", "RaiseEvent Tick(5)",
       "Private Sub c_Tick(Optional ByVal n As Long)", "resolved_module_event", {}},
      {tick, "RaiseEvent Tick(5)", "Private Sub c_Tick(ByVal n As String)",
       "resolved_module_event", {}},
  };
  for (const Case& c : cases) {
    const AnalysisResult a = clock_and_watcher(c.event, c.raise, c.handler);
    // The RaiseEvent in Fire is the project's only call record, since the handlers make no calls.
    ASSERT_EQ(a.calls.size(), 1u) << c.raise;
    EXPECT_EQ(a.calls[0].resolution, c.resolution) << c.event << " " << c.raise;
    EXPECT_EQ(a.calls[0].dispatch_candidates(), c.dispatch) << c.event << " " << c.raise;
  }
}

// «As New Clock» still dispatches; a type naming another class gives no candidate, and so does the
// lowercase «new» spelling.
TEST(RaiseEvent, WithEventsTypesAndDuplicates) {
  struct Case {
    std::string declaration;
    V dispatch;
  } cases[] = {
      {"Private WithEvents c As New Clock", {"Watcher.c_Tick"}},
      {"Private WithEvents c As Clock2", {}},
      {"Private WithEvents c As new Clock", {}},
  };
  for (const Case& c : cases) {
    const AnalysisResult a = analyze(
        {{"Clock.cls", "Public Event Tick()\nSub Fire()\n    RaiseEvent Tick\nEnd Sub\n"},
         {"Clock2.cls", ""},
         {"Watcher.cls", c.declaration + "\nPrivate Sub c_Tick()\nEnd Sub\n"}});
    ASSERT_EQ(a.calls.size(), 1u) << c.declaration;
    EXPECT_EQ(a.calls[0].dispatch_candidates(), c.dispatch) << c.declaration;
  }
  // Two handler modules: sorted by name key, whatever the project order.
  const AnalysisResult a = analyze(
      {{"Clock.cls", "Public Event Tick()\nSub Fire()\n    RaiseEvent Tick()\nEnd Sub\n"},
       {"Zed.cls", "Private WithEvents c As Clock\nPrivate Sub c_Tick()\nEnd Sub\n"},
       {"Alpha.cls", "Private WithEvents c As Clock\nPrivate Sub c_Tick()\nEnd Sub\n"}});
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].dispatch_candidates(), (V{"Alpha.c_Tick", "Zed.c_Tick"}));
}

TEST(RaiseEvent, HandlerArgumentsAndByRefWrites) {
  // The variable k flows into the handler's parameter n. Because n is declared without ByVal and
  // assigned in the handler, it also flows back into k.
  const AnalysisResult a =
      clock_and_watcher("Public Event Tick(n As Long)", "RaiseEvent Tick(k)",
                        "Private Sub c_Tick(n As Long)\n    n = 2");
  EXPECT_EQ(flows(a, {"event_handler_argument_candidate", "event_handler_byref_write_candidate"}),
            (V{"event_handler_argument_candidate Watcher.c_Tick.n <- k",
               "event_handler_byref_write_candidate k <- c_Tick n"}));
  // With the literal 5 as argument, neither flow is recorded.
  const AnalysisResult literal = clock_and_watcher(
      "Public Event Tick(n As Long)", "RaiseEvent Tick(5)", "Private Sub c_Tick(n As Long)\n    n = 2");
  EXPECT_EQ(flows(literal,
                  {"event_handler_argument_candidate", "event_handler_byref_write_candidate"}),
            V{});
}

}  // namespace

namespace {

// Code Office compiles whose calls once gave findings or wrong records.
TEST(UnqualifiedCalls, CompilingCodeGivesNoCallFindings) {
  // Each case lists Module1's calls as target, resolution and argument count. Any VBA2020,
  // VBA2021, VBA2022 or VBA2138 finding fails the case.
  struct Case {
    std::vector<Unit> units;
    V calls;  // "target resolution count" of Module1's calls
  } cases[] = {
      // Inside a Function its own name without "(" is its result.
      // (Its member is called on an object of undecided type.)
      {{{"Module1.bas", "Function Msg(a)\n    Msg = Msg & a\n    Msg.Add a\nEnd Function\n"}},
       {"Add unresolved_member_call_candidate 1"}},
      // A call without "(" inside an expression, or qualified, passes nothing.
      {{{"Module1.bas", "Property Get Sheet()\nEnd Property\nFunction Total()\nEnd Function\n"
                        "Sub Main()\n    Sheet.Cells(1, 2) = Total + 1\n"
                        "    If x >= Total Then Sheet.Range(\"A1\").Clear\nEnd Sub\n"}},
       {"Cells unresolved_member_call_candidate 2", "Total resolved_project_procedure 0",
        "Total resolved_project_procedure 0", "Sheet resolved_project_procedure 0",
        "Range unresolved_member_call_candidate 1"}},
      // A member of the result after a parenthesised list.
      {{{"Module1.bas", "Function Cast(o)\nEnd Function\nSub Main()\n    Cast(a).Move b, c\n"
                        "End Sub\n"}},
       {"Cast resolved_project_procedure 1"}},
      // Inside With, «Fill .Range, 2» passes a member of the With object.
      {{{"Module1.bas", "Sub Fill(r, n)\nEnd Sub\nSub Main()\n    With x\n        Fill .Range, 2\n"
                        "    End With\nEnd Sub\n"}},
       {"Fill resolved_project_procedure 2"}},
      // A ":=" inside a string is no named argument.
      {{{"Module1.bas", "Sub Log(m)\nEnd Sub\nSub Main()\n    Log \"Use Mode:=1\" & x\nEnd Sub\n"}},
       {"Log resolved_project_procedure 1"}},
      // Each module calls its own Private Declare.
      {{{"Module1.bas", "Private Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n"
                        "Sub Main()\n    Sleep 1\nEnd Sub\n"},
        {"Module2.bas", "Private Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\n"}},
       {"Sleep resolved_external_declaration 1"}},
      // Another module's Private IsArray is invisible: VBA's IsArray is called.
      {{{"Module1.bas", "Sub Main()\n    y = IsArray(x)\nEnd Sub\n"},
        {"Module2.bas", "Private Function IsArray(v) As Boolean\nEnd Function\n"}},
       {"IsArray intrinsic_or_host_function 1"}},
      // After Call, an object whose member is called is no callee; the
      // member is.
      {{{"Module1.bas", "Sub Main()\n    Dim obj As Object\n    Call obj.Method(1)\n"
                        "    Call Me.Refresh\nEnd Sub\n"}},
       {"Method unresolved_member_call_candidate 1", "Refresh unresolved_typed_object_member 0"}},
      // AddressOf takes an address and calls nothing.
      {{{"Module1.bas", "Function Proc(a, b)\nEnd Function\nSub Main()\n"
                        "    h = Hook(AddressOf Proc)\nEnd Sub\n"}},
       {"Hook unresolved_external_or_host_call 1"}},
      // The alternatives of an undecided #If declare one procedure and one
      // Declare per platform.
      {{{"Module1.bas", "#If Mac Then\nFunction Pick(a)\nEnd Function\n#Else\n"
                        "Function Pick(a)\nEnd Function\n#End If\nSub Main()\n    y = Pick(1)\n"
                        "End Sub\n"}},
       {"Pick resolved_project_procedure 1"}},
      {{{"Module1.bas", "#If Win64 Then\nPrivate Declare PtrSafe Function At Lib \"user32\" "
                        "(ByVal p As LongLong) As LongPtr\n#Else\nPrivate Declare Function At "
                        "Lib \"user32\" (ByVal x As Long, ByVal y As Long) As Long\n#End If\n"
                        "Sub Main()\n#If Win64 Then\n    h = At(p)\n#Else\n    h = At(a, b)\n"
                        "#End If\nEnd Sub\n"}},
       {"At resolved_external_declaration 1", "At resolved_external_declaration 2"}},
  };
  // Among the cases, AddressOf Proc records only Hook, and both branches of an undecided #If
  // count, so each At call appears once with its own count.
  for (const Case& c : cases) {
    const AnalysisResult a = analyze(c.units);
    V calls;
    for (const CallResolution& call : a.calls) {
      // Calls from other modules are skipped, so a second module's declarations or bodies never
      // add strings.
      if (call.module != "Module1") continue;
      // An absent argument count prints as "none", keeping it distinct from 0.
      calls.push_back(call.target + " " + call.resolution + " " +
                      (call.argument_count ? std::to_string(*call.argument_count) : "none"));
    }
    EXPECT_EQ(calls, c.calls) << c.units[0].body;
    EXPECT_EQ(findings(a, {"VBA2020", "VBA2021", "VBA2022", "VBA2138"}), V{})
        << c.units[0].body;
  }
}

}  // namespace
