#pragma once
// Where variables receive values: the names a Const initializer reads, and
// per procedure every assignment (Let and Set), For and For Each control
// variable, ReDim and Erase. Each becomes one data-flow record whose transfer
// says which kind of write it is; the path passes place them as the
// definitions of their targets.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_scope.h"
#include "syntax/parser_module.h"

// Appends one "constant_initializer" record for a declaration with an
// initializer: the names it reads (no reserved words or intrinsic
// functions, once per key). `procedure` is absent for a module-level Const.
void collect_constant_initializer_reads(const std::string& module,
                                        const std::optional<std::string>& procedure,
                                        const Declaration& declaration,
                                        std::vector<DataFlowCandidate>& out);

// Appends the write records of a statement tree of `procedure`, each
// statement before its children; values are read through `table`.
void collect_write_sites(const Module& module, const Procedure& procedure,
                         const std::vector<Statement>& statements,
                         const ProcedureScopeTable& table, std::vector<DataFlowCandidate>& out);
