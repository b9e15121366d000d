#pragma once
// The names an expression reads. Two walks over expression trees:
//
// - the condition walk records, per procedure, one "expression_read_candidate"
//   data-flow record for every decision expression (If, ElseIf, loops,
//   Select Case and its Case clauses, With) that reads at least one name,
//   classifying names against the project tables;
// - the scoped walk lists the names an expression reads, classified against
//   a procedure's scope table (the values of writes, argument texts).
//
// Both keep the names as written, in order of first appearance, one entry
// per identifier_key. Also here: the Excel object-model and range property
// word lists, the property setters an assignment to a module member can
// reach, and the reads of an argument or item text.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolve/resolve.h"
#include "resolve/resolve_scope.h"
#include "syntax/parser_module.h"

// What the condition walk reads for one procedure.
struct ReadContext {
  std::span<const Module> modules;
  const Module& module;
  const Procedure& procedure;
  const ProjectTables& tables;
  const ProceduresByKey& procedure_index;
  const std::optional<std::string>& project_name_key;
  // The keys of the procedure's parameters, of every name declared in its
  // body and of its For control variables.
  const TextSet& read_scope_keys;
  size_t module_index = 0;
  bool excel_host = false;
};

// The (start byte, end byte) pairs of the expressions already recorded.
using SpanPairSet = std::set<std::pair<uint64_t, uint64_t>>;

// Appends the read records of a statement tree: each statement's own
// expressions, then its children, before the next statement.
void collect_condition_reads(const ReadContext& context, const std::vector<Statement>& statements,
                             SpanPairSet& handled, std::vector<DataFlowCandidate>& out);

// The names the expression reads as the procedure of `table` sees them.
std::vector<std::string> collect_scoped_reads(const ProcedureScopeTable& table,
                                              const Expression& expression);

// The names an argument or expression text reads: the part after ":=" (a
// leading ByVal dropped); with a scope table and a text that is one
// expression, its scoped reads; else every identifier that is no member
// name, reserved word or intrinsic function, once per key.
std::vector<std::string> collect_expression_reads(std::string_view text,
                                                  const ProcedureScopeTable* table = nullptr);
// The identifiers of tokens[from...] that are no member names (after "."
// or "!"), reserved words or intrinsic functions, once per key, as written.
std::vector<std::string> collect_token_reads(TokenSlice tokens, size_t from);
// collect_expression_reads of the text of each item, concatenated (a name
// read by two items stands twice).
std::vector<std::string> collect_item_reads(std::span<const TokenSlice> items);

// Excel's object-model members (46 names: Range, Cells, Add, Save, Font ...)
// and its range and list properties that read or write workbook data (27
// names: Range, Value, Offset, ListObjects, ReferStoRange ...). The text is
// compared whole, A to Z case ignored; a type character makes no match.
bool is_excel_object_model_member(std::string_view text);
bool is_excel_range_property(std::string_view text);

// A cursor over the procedures of module `target_module` that an assignment
// to its member `member_key` from module `current_module` can reach: its
// Property Let and Property Set procedures of that key, only the Public
// ones (written so or without a visibility) from another module; in
// procedure order.
struct PropertySetterCursor {
  std::span<const Procedure> procedures;  // of the target module
  std::string member_key;
  size_t target_module = 0;
  size_t current_module = 0;
  size_t position = 0;  // the next procedure looked at
};
// The next match, moving the cursor behind it; absent when none is left.
std::optional<ProcedureRef> next_normalized_name(PropertySetterCursor& cursor);
