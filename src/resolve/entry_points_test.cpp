/*
 * Checks entry-point detection end to end. Each case lexes small module texts into a project, may
 * replace module kinds, rebuilds the index and the procedure table, and compares the candidates as
 * "Module.Procedure trigger" strings in the order they are produced. The cases cover the name
 * rules, OnTime targets and WithEvents handlers, including the inputs each rule must reject.
 */
#include "resolve/entry_points.h"

#include <gtest/gtest.h>

#include "base/identifier.h"
#include "testing/test_project.h"

namespace {

// One source file of a test project; the extension in `name` decides the module kind unless `kind`
// replaces it.
struct Unit {
  const char* name;
  const char* kind;  // nullptr: the kind the extension gives
  std::string text;
};

// "Module.Procedure trigger" of each candidate, in order.
std::vector<std::string> detected(std::vector<Unit> units, bool excel_host,
                                  std::vector<std::string>* reasons = nullptr) {
  std::vector<SourceUnit> sources;
  for (const Unit& unit : units) sources.push_back(SourceUnit{unit.name, unit.text});
  auto project = test_project::analyzed(sources);
  for (size_t m = 0; m < units.size(); ++m) {
    if (units[m].kind != nullptr) project->modules[m].kind = std::string(units[m].kind);
  }
  // Rebuilt after the kind overrides so that the index reflects the replaced kinds.
  project->index = build_project_index(project->modules);
  // Filled in module order and then procedure order, so a lookup by key meets the procedures as a
  // walk over the modules would.
  ProceduresByKey procedures;
  for (size_t m = 0; m < project->modules.size(); ++m) {
    for (size_t p = 0; p < project->modules[m].procedures.size(); ++p) {
      procedures[identifier_key(project->modules[m].procedures[p].name)].push_back({m, p});
    }
  }
  std::vector<std::string> found;
  for (const EntryPointCandidate& c :
       find_entry_point_candidates(project->index, procedures, excel_host)) {
    found.push_back(c.module + "." + c.procedure + " " + c.trigger);
    if (reasons != nullptr) reasons->push_back(c.reason);
  }
  return found;
}

using Texts = std::vector<std::string>;

// Each case is one module. In Book.cls as workbook_document, Workbook_BeforeClose is kept because
// its signature matches the known event, and Workbook_BeforeSave is dropped because its signature
// differs. Workbook_Anything is kept because the table does not know that event. In M.bas, Main
// with only Optional and ParamArray parameters and Function main both count, MAIN is private and
// Main(x) needs an argument. The name rules append without the duplicate check, so Main and main
// both appear.
TEST(EntryPoints, ProcedureRules) {
  struct Case {
    const char* unit;
    const char* kind;
    const char* text;
    bool excel_host;
    Texts expected;
  };
  const Case cases[] = {
      {"C.cls", nullptr, "Sub Class_Initialize()\nEnd Sub\n", false,
       {"C.Class_Initialize class_lifecycle_candidate"}},
      {"C.cls", "class_or_document", "Sub Class_Terminate()\nEnd Sub\n", false,
       {"C.Class_Terminate class_lifecycle_candidate"}},
      {"C.cls", "document_or_class", "Sub Class_Initialize()\nEnd Sub\n", false, {}},
      {"C.frm", nullptr, "Sub Class_Initialize()\nEnd Sub\n", false, {}},
      {"C.cls", nullptr, "Sub Auto_Open()\nEnd Sub\n", true,
       {"C.Auto_Open legacy_excel_auto_macro_candidate"}},
      {"M.bas", nullptr, "Sub AUTO_CLOSE()\nEnd Sub\nSub Auto_Open()\nEnd Sub\n", false, {}},
      {"ThisWorkbook.cls", nullptr, "Sub Workbook_Open()\nEnd Sub\n", false, {}},
      {"ThisWorkbook.cls", nullptr, "Sub Workbook_Open()\nEnd Sub\n", true,
       {"ThisWorkbook.Workbook_Open workbook_event_candidate"}},
      {"Book.cls", "workbook_document",
       "Sub Workbook_BeforeClose(Cancel As Boolean)\nEnd Sub\n"
       "Sub Workbook_BeforeSave(a As Boolean)\nEnd Sub\nSub Workbook_Anything(a, b)\nEnd Sub\n",
       true,
       {"Book.Workbook_BeforeClose workbook_event_candidate",
        "Book.Workbook_Anything workbook_event_candidate"}},
      {"Sheet1.cls", nullptr,
       "Private Sub Worksheet_Change(ByVal Target As Excel.Range)\nEnd Sub\n"
       "Sub Worksheet_Calculate(x)\nEnd Sub\nSub Worksheet_Unknown()\nEnd Sub\n",
       true,
       {"Sheet1.Worksheet_Change worksheet_event_candidate",
        "Sheet1.Worksheet_Unknown worksheet_event_candidate"}},
      {"Data.cls", "worksheet_document",
       "Sub Worksheet_SelectionChange(ByVal Target As Variant)\nEnd Sub\n", true, {}},
      // A worksheet procedure whose signature differs is not a Main either.
      {"Sheet1.cls", nullptr, "Sub Worksheet_Change(Target)\nEnd Sub\nSub Main()\nEnd Sub\n", true,
       {"Sheet1.Main manual_macro_candidate"}},
      {"M.bas", nullptr,
       "Public Sub Main(Optional a, ParamArray b())\nEnd Sub\n"
       "Function main()\nEnd Function\nPrivate Sub MAIN()\nEnd Sub\nSub Main(x)\nEnd Sub\n",
       false,
       {"M.Main manual_macro_candidate", "M.main manual_macro_candidate"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detected({{c.unit, c.kind, c.text}}, c.excel_host), c.expected) << c.text;
  }
}

// Tick is listed once although First names it and Second names it again as Timer.TICK, and the
// reason names First, the earlier scheduler. Tock is dropped because it has a parameter, even an
// Optional one. Without the Excel host no OnTime call is read.
TEST(EntryPoints, OnTimeTargets) {
  const Unit scheduler{"Timer.bas", nullptr,
                       "Public Sub Tick()\nEnd Sub\n"
                       "Sub First()\n  Application.OnTime Now, \"Tick\"\nEnd Sub\n"
                       "Sub Second()\n  Application.OnTime Now, \"Timer.TICK\"\n"
                       "  Application.OnTime Now, \"Tock\"\nEnd Sub\n"};
  const Unit other{"Other.bas", nullptr, "Public Sub Tock(Optional x)\nEnd Sub\n"};
  Texts reasons;
  EXPECT_EQ(detected({scheduler, other}, true, &reasons),
            (Texts{"Timer.Tick excel_ontime_scheduled_macro_candidate"}));
  EXPECT_EQ(reasons, (Texts{"Excel Application.OnTime in Timer.First names a public "
                            "zero-argument procedure; schedule execution and cancellation state "
                            "are not established"}));
  EXPECT_EQ(detected({scheduler, other}, false), Texts{});
}

// Of Clock's events only Tick is handled: Half_Tick has an underscore, Hidden is private and Maybe
// has an Optional parameter. The array variable arr is skipped. C_TICK has the same key as c_Tick,
// so the first procedure with that key is the handler and it is listed once.
TEST(EntryPoints, WithEventsHandlers) {
  const Unit clock{"Clock.cls", nullptr,
                   "Public Event Tick(ByVal n As Long)\nPublic Event Half_Tick()\n"
                   "Private Event Hidden()\nPublic Event Maybe(Optional n)\n"};
  const Unit watcher{"Watcher.cls", nullptr,
                     "Private WithEvents c As New Clock\nPrivate WithEvents arr() As Clock\n"
                     "Sub c_Tick(ByVal n As Long)\nEnd Sub\nSub c_Half_Tick()\nEnd Sub\n"
                     "Sub c_Hidden()\nEnd Sub\nSub c_Maybe(Optional n)\nEnd Sub\n"
                     "Sub C_TICK(ByVal n As Long)\nEnd Sub\n"};
  Texts reasons;
  EXPECT_EQ(detected({clock, watcher}, false, &reasons),
            (Texts{"Watcher.c_Tick withevents_event_handler_candidate"}));
  EXPECT_EQ(reasons, (Texts{"WithEvents variable 'c' can receive event 'Tick' from class "
                            "'Clock'; runtime assignment is not established"}));
  // Two classes of the name, or a standard module of it, raise nothing.
  EXPECT_EQ(detected({clock, watcher, {"CLOCK.cls", nullptr, "Public Event Tick(ByVal n As Long)\n"}},
                     false),
            Texts{});
  EXPECT_EQ(detected({{"Clock.bas", nullptr, clock.text}, watcher}, false), Texts{});
  // A module's own class is no source of events for itself.
  EXPECT_EQ(detected({{"Clock.cls", nullptr, clock.text +
                                                  "Private WithEvents c As Clock\n"
                                                  "Sub c_Tick(ByVal n As Long)\nEnd Sub\n"}},
                     false),
            Texts{});
}

}  // namespace
