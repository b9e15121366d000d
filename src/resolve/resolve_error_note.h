#pragma once
// The note that a module's On Error handling is modelled conservatively:
// the analysis assumes that any statement under an active handler may fault
// and jump to it, without proving which statements can fail.

#include <string_view>
#include <vector>

#include "base/diagnostic.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"

// Whether the statement, or a statement nested in its children, has the
// kind text `kind` exactly (Case clauses are not statements).
bool contains_statement_kind(std::string_view kind, const Statement& statement);

// One VBA2012 warning at line 0, column 0 when some procedure of the module
// holds an On Error statement; nothing otherwise.
void append_on_error_note(const Module& module, std::vector<Diagnostic>& diagnostics);
