#pragma once
// Entry-point detection: the procedures that the host application can start
// without a caller inside the project (class lifecycle procedures, Excel's
// automatic macros, workbook and worksheet events, a public Main, procedures
// scheduled by Application.OnTime, and the handlers of WithEvents
// variables). A procedure that matches no rule does not appear; nothing
// here reports a diagnostic or fails.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "resolve/resolve.h"
#include "types/typecheck.h"

// The triggers, and the reason texts that go with them ("{}" stands for an
// argument named in the text).
struct EntryPointTrigger {
  static constexpr std::string_view kClassLifecycle = "class_lifecycle_candidate";
  static constexpr std::string_view kLegacyExcelAutoMacro = "legacy_excel_auto_macro_candidate";
  static constexpr std::string_view kWorkbookEvent = "workbook_event_candidate";
  static constexpr std::string_view kWorksheetEvent = "worksheet_event_candidate";
  static constexpr std::string_view kManualMacro = "manual_macro_candidate";
  static constexpr std::string_view kExcelOnTimeScheduledMacro =
      "excel_ontime_scheduled_macro_candidate";
  static constexpr std::string_view kWithEventsEventHandler = "withevents_event_handler_candidate";
  static constexpr std::string_view kExcelApplicationEventHandler =
      "excel_application_event_handler_candidate";
};

// One detected entry point.
struct EntryPointCandidate {
  std::string module;     // as declared
  std::string procedure;  // as declared
  std::string trigger;    // an EntryPointTrigger text
  std::string reason;
  SourceSpan span;  // the procedure's own span
};

// The entry points of the project, in the order of the four passes: the
// name rules per procedure, the OnTime targets (Excel host), the handlers of
// WithEvents variables of project classes, and the handlers of Excel
// Application events (Excel host). `excel_host` is true exactly for the
// Excel host profile.
std::vector<EntryPointCandidate> find_entry_point_candidates(const ProjectIndex& project,
                                                             const ProceduresByKey& procedures,
                                                             bool excel_host);
