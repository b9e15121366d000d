#pragma once
// Workbook references in VBA code: the places where a procedure reaches,
// through ThisWorkbook (or Application.ThisWorkbook), into the workbook that
// was read from the same package: Worksheets and Sheets selectors, Range and
// Cells calls, tables (ListObjects with their columns, rows, Add, Delete and
// Resize) and the targets of defined names. Each becomes an
// ExcelWorksheetAccessCandidate linked to the workbook's sheets, tables,
// defined names and, later, cells; the Value and Formula properties taken of
// it are paired with the data accesses the analysis recorded there.
//
// Only the syntax records are read: a walker goes through the statements of
// one procedure, applies its visitor to every expression slot and appends
// what the visitor makes to the caller's list. Nothing here fails; code that
// does not fit a form is simply not linked. Names are compared ASCII
// case-insensitively (A to Z folded, every other byte exact, type-declaration
// characters kept).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/diagnostic.h"
#include "container/workbook_model.h"
#include "resolve/resolve.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/parser_module.h"
#include "workbook/workbook_a1.h"

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

// One place where the code reaches into a sheet of the inspected workbook, in
// the order of the document. Positions refer to the workbook's lists; the
// span is that of the member-name token the candidate is anchored on (Range,
// Cells, DataBodyRange, Add, RefersToRange, ...).
struct ExcelWorksheetAccessCandidate {
  std::string module;
  std::optional<std::string> procedure;
  std::string sheet_selector_kind;  // "name", "index", "dynamic" or "defined_name"
  std::optional<std::string> sheet_selector;
  std::optional<uint64_t> sheet_index_candidate;
  std::optional<std::string> sheet_candidate;
  std::string sheet_resolution;
  std::string access_kind;  // "range", "cells", "listobject_range", ...
  std::optional<std::string> member_selector_candidate;
  std::optional<CellRangeBounds> cell_range_bounds;
  std::optional<std::string> defined_name_candidate;
  std::optional<std::string> defined_name_resolution;
  std::optional<uint64_t> table_id_candidate;
  std::optional<std::string> table_candidate;
  std::optional<uint64_t> table_column_id_candidate;
  std::optional<std::string> table_column_candidate;
  std::optional<uint64_t> table_row_index_candidate;  // a data row or insert position, 1-based
  std::optional<std::string> table_resolution;
  std::optional<std::string> table_section;
  std::vector<uint64_t> data_access_ids;    // positions in the data-access candidates
  std::vector<uint64_t> workbook_cell_ids;  // positions in the workbook's cells
  bool workbook_cell_matches_truncated = false;
  SourceSpan span;
};

// ---------------------------------------------------------------------------
// The workbook as the code walkers look it up
// ---------------------------------------------------------------------------

enum class SheetCollection : uint8_t { worksheets, sheets };

// "worksheets" or "sheets".
std::string_view sheet_collection_text(SheetCollection collection);

// The sheets of one collection: their positions in the workbook's sheets, in
// workbook order, and the same positions by ASCII-lower-cased name.
struct SheetCollectionIndex {
  std::vector<uint64_t> positions;
  std::unordered_map<std::string, std::vector<uint64_t>> positions_by_key;
};

// The tables of one sheet in workbook order, and by ASCII-lower-cased name or
// display name (a table under both counts once).
struct SheetTablesIndex {
  std::vector<uint64_t> positions;
  std::unordered_map<std::string, std::vector<uint64_t>> positions_by_key;
};

// The defined names of one ASCII-lower-cased name, in workbook order, and
// the same split by scope for Range's name selectors.
struct DefinedNamesOfKey {
  std::vector<uint64_t> positions;
  std::vector<uint64_t> workbook_scoped;
  // Sheet-scoped names by their local sheet's ASCII-lower-cased name.
  std::unordered_map<std::string, std::vector<uint64_t>> sheet_scoped_by_sheet;
  bool invalid_scope = false;  // one of them has "invalid_local_sheet_id"
};

// Views of the workbook's lists with the look-ups the visitors make, built
// once per linking run so that no visitor scans a list.
struct WorkbookCodeIndex {
  std::span<const WorkbookSheet> sheets;
  std::span<const WorkbookDefinedName> defined_names;
  std::span<const WorkbookTable> tables;
  SheetCollectionIndex all_sheets;  // the collection Sheets
  SheetCollectionIndex worksheets;  // the collection Worksheets: kind "worksheet" only
  std::unordered_map<std::string, DefinedNamesOfKey> defined_names_by_key;
  std::unordered_map<uint64_t, SheetTablesIndex> tables_by_sheet;
  // Per table: its column positions by ASCII-lower-cased name.
  std::vector<std::unordered_map<std::string, std::vector<uint64_t>>> columns_by_key;
};

WorkbookCodeIndex index_workbook_for_code(std::span<const WorkbookSheet> sheets,
                                          std::span<const WorkbookDefinedName> defined_names,
                                          std::span<const WorkbookTable> tables);

// What every visitor of one procedure reads: the names copied into its
// records, the workbook and the module's tokens (lexed from the module's
// source text as the caller gave it).
struct CodeWalkContext {
  std::string_view module;
  std::string_view procedure;
  const WorkbookCodeIndex& workbook;
  std::span<const Token> tokens;
  // Set by a walker for its walk: the subtrees held by several parents (the
  // object of a With block is shared by every member access in the block)
  // that were visited already. Their records would repeat the first ones
  // exactly, so each is visited once.
  std::unordered_set<const Expression*>* visited_shared = nullptr;
};

// How a visitor goes through an expression tree: at a call it checks the
// call, then visits the callee and the arguments in order; at a member
// access without the bang flag it checks the member, then visits its
// object (visits the object first, then checks the member, when
// `member_after_object`). A member with the bang flag ends that branch,
// unless `enter_bang_members`: then its object is visited, the member
// unchecked. Every other node visits its operands in order.
struct CodeExpressionChecks {
  std::function<void(const Call&)> at_call;      // may be empty
  std::function<void(const Member&)> at_member;  // may be empty
  bool enter_bang_members = false;
  bool member_after_object = false;
};
void visit_code_expression(const Expression& expression, const CodeExpressionChecks& checks,
                           const CodeWalkContext& context);

// ---------------------------------------------------------------------------
// Receivers, argument forms and member tokens
// ---------------------------------------------------------------------------

// Whether a procedure must be left out by every walker because the name
// ThisWorkbook is declared again in its module (a variable, constant,
// static, WithEvents or Declare at module level, or a procedure of that
// name) or in the procedure (a parameter, or a declaration in its body at
// any depth).
bool shadows_this_workbook(const Module& module, const Procedure& procedure);
// Its two halves: the module part is the same for every procedure of the
// module, so a caller walking many procedures asks it once.
bool module_declares_this_workbook(const Module& module);
bool procedure_declares_this_workbook(const Procedure& procedure);
// Whether the statement, or one nested in it, declares `name` (Case clauses
// are not searched).
bool scope_declares_name(const Statement& statement, std::string_view name);

// ThisWorkbook or Application.ThisWorkbook, inside any parentheses.
bool is_this_workbook_receiver(const Expression& expression);
// The member of the workbook a callee names: X in ThisWorkbook.X and in
// ThisWorkbook.X.Item.
std::optional<std::string_view> workbook_member_name(const Expression& callee);
// The collection of a callee whose workbook member is Worksheets or Sheets.
std::optional<SheetCollection> worksheet_collection_name(const Expression& callee);

// X.Name(a) or X.Name.Item(a) with exactly one argument: (X, a).
struct MemberCallParts {
  const Expression* object = nullptr;
  const Expression* argument = nullptr;
};
std::optional<MemberCallParts> single_argument_member_call(const Expression& expression,
                                                           std::string_view name);

// ThisWorkbook.Worksheets(s) or ThisWorkbook.Sheets(s) in any accepted form:
// the collection and the selector argument s.
struct SheetSelectorCall {
  SheetCollection collection = SheetCollection::sheets;
  const Expression* argument = nullptr;
};
std::optional<SheetSelectorCall> sheet_selector_call(const Expression& expression);
std::optional<SheetSelectorCall> sheet_selector_call(const Call& call);

// After named-argument wrappers and parentheses are removed: a string
// literal (its text) or a decimal integer literal with at most one type
// character % & ^ (its value).
std::optional<std::pair<std::string_view, SourceSpan>> string_literal_argument(
    const Expression& expression);
std::optional<std::pair<uint64_t, SourceSpan>> constant_index_argument(const Expression& expression);

// The token of a member's name: the first token that ends where the member
// expression ends, on the line the expression starts on, with the member's
// name as its text. `tokens` are in text order.
std::optional<SourceSpan> find_member_token(std::span<const Token> tokens, const Member& member);

// ---------------------------------------------------------------------------
// Sheet selectors
// ---------------------------------------------------------------------------

// A resolved sheet selector.
struct SheetSelection {
  std::optional<uint64_t> sheet_index;  // one sheet selected
  std::string_view selector_kind;       // "name", "index" or "dynamic"
  KindText status;                      // a worksheet selector status
  std::optional<std::string> selector;  // the literal's text, or the index in decimal
  std::optional<std::string> sheet_name;
  std::optional<std::string> sheet_kind;
};

const SheetCollectionIndex& collection_sheets(const WorkbookCodeIndex& workbook,
                                              SheetCollection collection);
// The sheets of the collection whose name equals `name` (ASCII
// case-insensitive), in workbook order.
std::span<const uint64_t> match_sheets_by_name(const SheetCollectionIndex& sheets,
                                               std::string_view name);

SheetSelection resolve_sheet_selector(SheetCollection collection, const Expression& argument,
                                      const WorkbookCodeIndex& workbook);

// The sheet status and sheet name an access candidate carries: the
// selection's, except that a chartsheet, dialogsheet or sheet of another
// kind selected through Sheets is named as such.
struct SheetResolution {
  std::string_view status;
  std::optional<std::string> sheet_name;
};
SheetResolution sheet_resolution_for_collection(SheetCollection collection,
                                                const SheetSelection& selection);

// The visitor of walk_worksheet_selectors: a selector whose argument is a
// string literal or a constant index becomes a reference at the literal,
// named by the literal's text or by the selected sheet (else the index in
// decimal), with the selection's status. Dynamic selectors give none.
void resolve_worksheet_references(const Expression& expression, const CodeWalkContext& context,
                                  std::vector<NameReference>& out);

// A reference of the context's module and procedure at a literal.
NameReference workbook_code_reference(const CodeWalkContext& context, std::string name,
                                      KindText resolution, const SourceSpan& literal);

// A candidate of the context's module and procedure anchored at `token`,
// with the sheet fields of a selection made through `collection` and every
// other field empty.
ExcelWorksheetAccessCandidate sheet_access_candidate(const CodeWalkContext& context,
                                                     SheetCollection collection,
                                                     const SheetSelection& selection,
                                                     std::string_view access_kind,
                                                     const SourceSpan& token);

// ---------------------------------------------------------------------------
// Range and Cells
// ---------------------------------------------------------------------------

// The visitor of walk_range_accesses at one expression: Range(...) and
// Cells(...) called on a sheet selector.
void resolve_range_references(const Expression& expression, const CodeWalkContext& context,
                              std::vector<ExcelWorksheetAccessCandidate>& out);

// What selects the cells of a Range or Cells call (`member` lower-cased):
// the A1 text(s) of Range, row=r,column=c or index=n of Cells.
std::optional<std::string> range_call_selector_text(std::string_view member,
                                                    std::span<const ExpressionPtr> arguments);
std::optional<CellRangeBounds> range_call_bounds(std::string_view member,
                                                 std::span<const ExpressionPtr> arguments);

// The A1 texts of code, read whole: nothing may precede or follow, no sheet
// prefix, no blank. Columns are one to three letters (A to XFD), rows 1 to
// 1,048,576.
//
// A cell: B7, $B$7, b$7 and $B7 (row and column set).
std::optional<A1Endpoint> parse_a1_text_cell(std::string_view text);
bool is_a1_text_cell(std::string_view text);
// A cell, a whole column (C, $C; not C$) or a whole row (5, $5); kind none
// for anything else.
A1Endpoint parse_a1_text_endpoint(std::string_view text);
// One cell, or two cells, whole columns or whole rows of one kind joined by
// ":" in order; none for anything else.
std::optional<CellRangeBounds> parse_range_text_bounds(std::string_view text);

// ---------------------------------------------------------------------------
// Defined names
// ---------------------------------------------------------------------------

// The defined names whose name equals `text` (ASCII case-insensitive), in
// workbook order.
std::span<const uint64_t> find_defined_names_by_name(const WorkbookCodeIndex& workbook,
                                                     std::string_view text);
// The same with their split by scope; null when there are none.
const DefinedNamesOfKey* defined_names_of_key(const WorkbookCodeIndex& workbook,
                                               std::string_view text);

// The visitor of walk_defined_name_targets: ThisWorkbook.Names("x").RefersToRange.
void resolve_defined_name_targets(const Expression& expression, const CodeWalkContext& context,
                                  std::vector<ExcelWorksheetAccessCandidate>& out);
// The "defined_name_range" candidate of the name `text` anchored at `token`:
// the defined name's formula read as a sheet and an A1 range.
ExcelWorksheetAccessCandidate resolve_defined_name_target(const CodeWalkContext& context,
                                                          std::string_view text,
                                                          const SourceSpan& token);

// The visitor of walk_names_collection: ThisWorkbook.Names("x") becomes a
// reference at the literal with the status of the defined names called x.
void resolve_names_references(const Expression& expression, const CodeWalkContext& context,
                              std::vector<NameReference>& out);

// For a "range" candidate whose selector text may be a defined name (Range
// ("Total")): the defined-name fields from the names of that text that are
// workbook-scoped or scoped to the candidate's sheet. Fields stay as they
// are when no name fits.
void resolve_range_defined_name_selector(ExcelWorksheetAccessCandidate& candidate,
                                         const WorkbookCodeIndex& workbook);

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

// A resolved table selector.
struct TableSelection {
  std::optional<uint64_t> table_index;  // one table selected
  std::optional<std::string> table_name;
  std::string_view status;
};
TableSelection resolve_table_selector(const Expression& selector, const SheetSelection& selection,
                                      const WorkbookCodeIndex& workbook);

// The cells of a section of a resolved table ("all", "data", "headers",
// "totals", "row"), narrowed to one column when `column` (a position in
// the table's columns) is given; `row` is the data-row number of "row".
// Either bounds or the status text that says why there are none.
struct TableSectionBounds {
  std::optional<CellRangeBounds> bounds;
  std::string_view status;  // empty with bounds
};
TableSectionBounds table_section_bounds(const WorkbookTable& table, std::string_view section,
                                        std::optional<uint64_t> column,
                                        std::optional<uint64_t> row);

// The visitor of walk_table_accesses.
void resolve_listobject_references(const Expression& expression, const CodeWalkContext& context,
                                   std::vector<ExcelWorksheetAccessCandidate>& out);

// The candidates of one table member, each made at the member's token, or
// none when the object does not have a table's form. `member` is
// lower-cased ("range", "databodyrange", "headerrowrange",
// "totalsrowrange").
std::optional<ExcelWorksheetAccessCandidate> resolve_table_range_access(
    const Expression& object, std::string_view member, const CodeWalkContext& context,
    const SourceSpan& token);
std::optional<ExcelWorksheetAccessCandidate> resolve_listrows_add(
    const Expression& object, std::span<const ExpressionPtr> arguments,
    const CodeWalkContext& context, const SourceSpan& token);
std::optional<ExcelWorksheetAccessCandidate> resolve_table_delete(const Expression& object,
                                                                  const CodeWalkContext& context,
                                                                  const SourceSpan& token);
std::optional<ExcelWorksheetAccessCandidate> resolve_table_resize(
    const Expression& object, std::span<const ExpressionPtr> arguments,
    const CodeWalkContext& context, const SourceSpan& token);

// The value of the first named argument called `name` (ASCII
// case-insensitive), and whether there is one.
const Expression* find_named_argument(std::span<const ExpressionPtr> arguments,
                                      std::string_view name);
bool has_named_argument(std::span<const ExpressionPtr> arguments, std::string_view name);

// ---------------------------------------------------------------------------
// Cell values and formulas
// ---------------------------------------------------------------------------

// Records of the code by module and procedure (each compared with A to Z
// folded) and span: per procedure, the (start byte, end byte, position) of
// its records sorted by start byte, end byte and position. Built once per
// linking run, so that finding the records at a span, or inside one, is a
// look-up and not a scan of the list.
struct CodeSpanEntry {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t position = 0;
};
struct FoldedProcedureLess {
  using is_transparent = void;
  bool operator()(std::pair<std::string_view, std::string_view> a,
                  std::pair<std::string_view, std::string_view> b) const;
};
struct CodeSpanIndex {
  std::map<std::pair<std::string, std::string>, std::vector<CodeSpanEntry>, FoldedProcedureLess>
      by_procedure;
};

// The data-access candidates by span; those without a procedure are left
// out, since no workbook access can be theirs.
CodeSpanIndex index_data_access_spans(std::span<const DataAccessCandidate> data_accesses);
// The access candidates by span; an absent procedure counts as the empty
// name.
CodeSpanIndex index_access_candidate_spans(
    std::span<const ExcelWorksheetAccessCandidate> candidates);

// The entries of one procedure, in index order; empty when it has none.
std::span<const CodeSpanEntry> procedure_span_entries(const CodeSpanIndex& index,
                                                      std::string_view module,
                                                      std::string_view procedure);
// The entries of `entries` (one procedure's) whose span is exactly
// [start, end), in ascending position.
std::span<const CodeSpanEntry> entries_at_span(std::span<const CodeSpanEntry> entries,
                                               uint64_t start, uint64_t end);
// The first data-access candidate, in list order, of the module and
// procedure with exactly that span.
std::optional<uint64_t> find_data_access_at(const CodeSpanIndex& data_accesses,
                                            std::string_view module, std::string_view procedure,
                                            uint64_t start, uint64_t end);

// A data access made through a workbook access: (access id, data-access id).
struct CellValuePair {
  uint64_t access_id = 0;
  uint64_t data_access_id = 0;
};

// What the cell-value visitor looks up: the two indexes above.
struct CellValueIndexes {
  const CodeSpanIndex& data_accesses;
  const CodeSpanIndex& access_candidates;
};

// The visitor of walk_cell_value_accesses. At a Value, Value2, Formula,
// Formula2, FormulaR1C1 or Formula2R1C1 member (not a bang member), once the
// member's object has been visited: the data access recorded from the
// member's name token to the end of the member expression, read or written
// alike, is paired with every access candidate of the procedure that lies
// inside the object expression, in list order.
void find_cell_value_accesses(const Expression& expression, const CodeWalkContext& context,
                              const CellValueIndexes& indexes, std::vector<CellValuePair>& out);

// ---------------------------------------------------------------------------
// Walkers
// ---------------------------------------------------------------------------

// Each applies its visitor to every expression slot of the statements (the
// six of a statement, then the three of each Case clause, then the nested
// statements), depth first, and appends what it makes in that order; a
// shared subtree is visited once per walk (CodeWalkContext).
void walk_worksheet_selectors(const std::vector<Statement>& statements,
                              const CodeWalkContext& context, std::vector<NameReference>& out);
void walk_range_accesses(const std::vector<Statement>& statements, const CodeWalkContext& context,
                         std::vector<ExcelWorksheetAccessCandidate>& out);
void walk_defined_name_targets(const std::vector<Statement>& statements,
                               const CodeWalkContext& context,
                               std::vector<ExcelWorksheetAccessCandidate>& out);
void walk_table_accesses(const std::vector<Statement>& statements, const CodeWalkContext& context,
                         std::vector<ExcelWorksheetAccessCandidate>& out);
void walk_names_collection(const std::vector<Statement>& statements,
                           const CodeWalkContext& context, std::vector<NameReference>& out);
void walk_cell_value_accesses(const std::vector<Statement>& statements,
                              const CodeWalkContext& context, const CellValueIndexes& indexes,
                              std::vector<CellValuePair>& out);
