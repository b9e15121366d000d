#pragma once
// The driver's type-check phase: the type fact of every assignment, the Set,
// loop, built-in call and With findings, and the Let-coercion findings that
// the facts' statuses call for.

#include <vector>

#include "base/diagnostic.h"
#include "types/typecheck.h"

// One fact per assignment of every procedure, in module order, procedure
// order and statement pre-order.
std::vector<TypeFact> collect_project_type_facts(const AnalyzedProject& project, bool excel_host);

// Appends, in this order: the Set findings of every procedure, the loop and
// built-in call findings, the With findings, then the Let-coercion findings
// of `type_facts` grouped by status (VBA2086, VBA2127, VBA2132, VBA2128,
// VBA2131, VBA2135, VBA2129, VBA2130), each group in list order.
void run_type_checks(const AnalyzedProject& project, bool excel_host,
                     const std::vector<TypeFact>& type_facts,
                     std::vector<Diagnostic>& diagnostics);

// The Let-coercion findings alone. A fact's source is the source name of the
// first module whose name equals its module with A to Z folded (empty when
// none does).
void append_let_coercion_diagnostics(std::span<const Module> modules,
                                     const std::vector<TypeFact>& type_facts,
                                     std::vector<Diagnostic>& diagnostics);
