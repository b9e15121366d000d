#pragma once
// The references in the formulas of a workbook: A1 references with their
// sheet prefixes, defined names under the workbook's scoping rules,
// structured table references and INDIRECT/OFFSET calls, found by four
// forward scans of each formula text; the references of a shared formula
// moved from its master cell to every follower; and the stored cells that
// each resolved reference covers.
//
// Nothing is evaluated and nothing fails: text that is no reference is
// stepped over, limits and odd input end as status texts and truncation
// flags. Positions are byte offsets into the UTF-8 formula text, ends
// exclusive.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "container/workbook_model.h"
#include "workbook/workbook_a1.h"

// ---------------------------------------------------------------------------
// Candidate budget and scan results
// ---------------------------------------------------------------------------

// The one candidate budget of a workbook's formula analysis: how many more
// candidates may be made, and how many more bytes their texts (reference,
// sheet selector, sheet name) may take. Copies of long references to every
// follower of a shared formula would otherwise hold gigabytes.
struct FormulaCandidateBudget {
  uint64_t candidates = 0;
  uint64_t text_bytes = 0;
};

// Spends the budget on `candidate`; false when it cannot take it. A
// candidate whose texts would pass the byte total ends the budget as if its
// count had run out, so everything after it is cut the same way.
bool take_formula_candidate(FormulaCandidateBudget& budget, const FormulaReferenceCandidate& candidate);

// What each of the four scans of one formula gives: its candidates in the
// order found, and whether it met a further reference once the budget could
// take no more.
struct FormulaScanResult {
  std::vector<FormulaReferenceCandidate> candidates;
  bool truncated = false;
};

// ---------------------------------------------------------------------------
// Lexical routines shared by the scans
// ---------------------------------------------------------------------------

// From just after an opening double quote: the position just after the
// closing one ("" inside is an escaped quote); the end of the text when the
// literal does not close.
size_t skip_formula_string_literal(std::string_view text, size_t position);

// A quoted sheet prefix such as 'My Sheet'! or 'It''s'!.
struct QuotedSheetPrefix {
  std::string name;  // unescaped, possibly empty
  size_t bang = 0;   // position of the "!"
  size_t after = 0;  // just after the "!"
};

// The prefix that begins at the apostrophe at `position`, or none.
std::optional<QuotedSheetPrefix> scan_quoted_sheet_prefix(std::string_view text, size_t position);

// Inside a bracket group, the end of the token at `position`: two bytes for
// an apostrophe that escapes the next character (# ' @ [ ]), else one.
size_t bracket_token_end(std::string_view text, size_t position);

// From the "[" at `position`: the position just after the "]" that closes
// it (nested groups counted, an apostrophe before # ' @ [ ] escaping that
// character), or none when the text ends first.
std::optional<size_t> skip_bracket_group(std::string_view text, size_t position);

// The end of the run of ASCII letters, ASCII digits, "." and "_" from
// `position` (the position itself for an empty run).
size_t scan_unquoted_name_end(std::string_view text, size_t position);

// True at position 0, or after a character that is not Unicode alphanumeric
// (Alphabetic or numeric) and not ".", "\" or "_".
bool is_name_start_boundary(std::string_view text, size_t position);

// The two lexical answers a scan may ask at many positions of one formula.
// A walk steps one byte past every apostrophe that opens no sheet prefix and
// (in the structured scan) past every "[" whose group does not close; read
// forward from each, a long run of them would be read again from every one.
// The answers equal scan_quoted_sheet_prefix and skip_bracket_group, but
// cost linear time over the whole walk, whatever the order of the questions:
// - a prefix depends only on the run of apostrophes the reading enters and
//   the runs after it, so the answer of the run being asked about and of the
//   chain of runs after it are kept;
// - the groups that do not close are found by one pass with a stack, kept
//   as their positions; a group that closes is read forward, and a walk then
//   goes on after it.
struct FormulaLexis {
  explicit FormulaLexis(std::string_view formula) : text(formula) {}

  std::optional<QuotedSheetPrefix> quoted_prefix(size_t apostrophe);
  std::optional<size_t> bracket_group_end(size_t bracket);

  std::string_view text;
  // The run of apostrophes holding the last apostrophe asked about: from
  // run_first to run_last, and the "!" that reading on after the whole run
  // reaches (npos for none; unknown until run_next_known).
  size_t run_first = std::string_view::npos;
  size_t run_last = 0;
  size_t run_next_bang = std::string_view::npos;
  bool run_next_known = false;
  // Runs of apostrophes starting from chain_from to chain_to, each entered
  // at its first apostrophe, all read on to chain_bang.
  size_t chain_from = std::string_view::npos;
  size_t chain_to = 0;
  size_t chain_bang = std::string_view::npos;
  // The "[" whose groups do not close, in text order, once a group that does
  // not close was met.
  std::optional<std::vector<uint32_t>> unclosed;
  size_t unclosed_cursor = 0;  // where the last question about them ended
};

// Where the scans other than the A1 scan go on from text no reference lies
// in: after a string literal that begins at `position`, or after the "!" of
// a quoted sheet prefix (one byte on from an apostrophe that opens none);
// none at any other character.
std::optional<size_t> skip_quoted_formula_text(FormulaLexis& lexis, size_t position);
// The same, and after the bracket group of a "[" (the end of the text when
// it does not close: nothing after it is read).
std::optional<size_t> skip_unscanned_formula_text(FormulaLexis& lexis, size_t position);

// Unicode Alphabetic or numeric, ".", "\" or "_": the characters of a name
// in a formula (a defined name, a table name).
bool is_formula_name_character(uint32_t code_point);

// ---------------------------------------------------------------------------
// A1 references with their sheet prefixes
// ---------------------------------------------------------------------------

// The workbook's sheets with an index by ASCII-lower-cased name.
struct FormulaSheets {
  std::span<const WorkbookSheet> sheets;
  std::unordered_map<std::string, std::vector<uint64_t>> positions_by_key;
};
FormulaSheets index_formula_sheets(std::span<const WorkbookSheet> sheets);

// A candidate for text[start, end) with kind, selector and bounds set, an
// empty sheet resolution, every other optional field absent.
FormulaReferenceCandidate new_formula_reference_candidate(std::string_view text, size_t start, size_t end,
                                                          std::string_view kind,
                                                          std::optional<std::string> sheet_selector,
                                                          std::optional<CellRangeBounds> bounds);

// Fills sheet_resolution, sheet_index_candidate and sheet_name_candidate of
// an A1 candidate from its selector, or from the formula's own sheet when it
// has none.
void resolve_formula_sheet_selector(FormulaReferenceCandidate& candidate, std::optional<uint64_t> own_sheet,
                                    const FormulaSheets& sheets, bool external, bool three_dimensional);

// The A1 references of a formula whose own sheet is `own_sheet` (none for a
// workbook-level defined name).
FormulaScanResult scan_formula_references(std::string_view text, std::optional<uint64_t> own_sheet,
                                          const FormulaSheets& sheets, FormulaCandidateBudget& budget);

// ---------------------------------------------------------------------------
// Defined names
// ---------------------------------------------------------------------------

// The defined names as the name scan sees them, with an index from the
// ASCII-lower-cased name to the positions that carry it, in workbook order.
struct FormulaNameContext {
  const FormulaSheets* sheets = nullptr;
  std::span<const WorkbookDefinedName> names;
  std::unordered_map<std::string, std::vector<uint64_t>> positions_by_key;
};
FormulaNameContext build_formula_name_context(const FormulaSheets& sheets,
                                              std::span<const WorkbookDefinedName> names);

// The words of a formula that name defined names, resolved by scope: a name
// scoped to `own_sheet` first, then a workbook-level one. Words inside the
// formula's A1 candidates (sorted, as scan_formula_references gives them)
// are passed over.
FormulaScanResult resolve_defined_name_reference(std::string_view text, const FormulaNameContext& context,
                                                 std::optional<uint64_t> own_sheet,
                                                 const std::vector<FormulaReferenceCandidate>& a1_candidates,
                                                 FormulaCandidateBudget& budget);

// ---------------------------------------------------------------------------
// Structured table references
// ---------------------------------------------------------------------------

// One bracketed item of a structured reference.
struct StructuredReferenceItem {
  enum class Kind : uint8_t { invalid, column, section, this_row };
  Kind kind = Kind::invalid;
  std::string text;  // the column name, or the section specifier lower-cased
  bool has_column = false;  // a this-row item that names a column
};
StructuredReferenceItem parse_structured_reference_item(std::string_view text);

// What the bracket text of one structured reference asks for.
struct StructuredReferenceParse {
  std::vector<std::string> columns;
  std::optional<std::string> section;  // "all", "data", "headers", "totals", "this_row"
  bool this_row = false;
  bool column_range = false;  // two columns joined by ":"
  bool unsupported = false;
};

// Sets the section a specifier names; an unknown or empty specifier, or a
// second section, makes the parse unsupported.
void parse_structured_section(StructuredReferenceParse& parse, std::string_view specifier);

// An apostrophe before # ' @ [ ] stands for that character; the result is
// trimmed of Unicode white space; none when empty.
std::optional<std::string> unescape_structured_column_name(std::string_view text);

// The workbook's tables with the lookups the structured scan needs: by name
// or display name (a table under both counts once), and by sheet and data
// rows for references written without a table name. Each table's columns
// are indexed by name the first time a reference names one of them.
struct FormulaTables {
  std::span<const WorkbookTable> tables;
  std::unordered_map<std::string, std::vector<uint64_t>> positions_by_name;
  // Per sheet, the tables with bounds in a segment tree over their data
  // rows (see workbook_formula_tables.cpp).
  struct RowTree {
    std::vector<uint32_t> coordinates;           // sorted distinct row bounds
    std::vector<std::vector<uint64_t>> nodes;    // tables covering each node's rows
  };
  std::map<uint64_t, RowTree> data_rows_by_sheet;
  std::vector<std::optional<std::unordered_map<std::string, std::vector<uint64_t>>>> column_positions;
};
FormulaTables index_formula_tables(std::span<const WorkbookTable> tables);

// The structured references of a formula; the own row and column are those
// of the formula's cell (both none for a defined name).
FormulaScanResult resolve_structured_table_reference(std::string_view text, std::optional<uint64_t> own_sheet,
                                                     std::optional<uint32_t> own_row,
                                                     std::optional<uint32_t> own_column, FormulaTables& tables,
                                                     FormulaCandidateBudget& budget);

// ---------------------------------------------------------------------------
// INDIRECT and OFFSET
// ---------------------------------------------------------------------------

// Every call of INDIRECT or OFFSET, its target unresolved.
FormulaScanResult find_dynamic_reference_functions(std::string_view text, FormulaCandidateBudget& budget);

// ---------------------------------------------------------------------------
// Reference to cell matching
// ---------------------------------------------------------------------------

// The stored cells with a position, ordered by sheet, row, column and id,
// with a merge-sort tree over that order: level l holds, for each block of
// 2^l consecutive cells, the block's cells ordered by column. A rectangle of
// one sheet is a run of consecutive cells (its rows) cut to its columns, so
// it is answered from O(log n) blocks, each searched by column, whatever the
// rows between hold.
struct CellPositionIndex {
  struct Cell {
    uint64_t sheet = 0;
    uint32_t row = 0;
    uint32_t column = 0;
    uint64_t id = 0;
  };
  struct Slot {
    uint32_t column = 0;
    uint32_t position = 0;  // into cells
  };
  std::vector<Cell> cells;
  std::vector<std::vector<Slot>> levels;  // levels[0] stands for cells itself and stays empty
};
CellPositionIndex build_cell_position_index(const std::vector<WorkbookCell>& cells);

// The cell-id budget of a workbook: the limit, the ids attached so far and
// whether the limit was met.
struct CellIdBudget {
  uint64_t limit = 0;
  uint64_t attached = 0;
  bool exhausted = false;
};

// Attaches to each candidate that names a known sheet area the ids of the
// stored cells inside it, row by row, then by column, then by id.
void match_reference_cells(std::vector<FormulaReferenceCandidate>& candidates, const CellPositionIndex& index,
                           CellIdBudget& budget, bool cells_truncated);

// ---------------------------------------------------------------------------
// Shared formulas
// ---------------------------------------------------------------------------

struct SharedFormulaGroup {
  CellRangeBounds bounds;  // the master's ref
  uint64_t master = 0;     // the master's cell id
};
// Keyed by (sheet index, shared index); only keys claimed by exactly one
// master.
using SharedFormulaGroups = std::map<std::pair<uint64_t, uint32_t>, SharedFormulaGroup>;

bool is_shared_formula_cell(const WorkbookCell& cell);

SharedFormulaGroups find_shared_formula_groups(const std::vector<WorkbookCell>& cells);

// For a cell of a shared formula: none when the cell is its group's master
// and is scanned like any formula, else the status it keeps until its
// group's followers are translated.
std::optional<std::string_view> shared_formula_placeholder(const WorkbookCell& cell, uint64_t cell_id,
                                                           const SharedFormulaGroups& groups);

// Gives every follower the master's candidates moved by its offset from the
// master, spending the candidate budget as it goes.
void translate_shared_formula_followers(std::vector<WorkbookCell>& cells, const SharedFormulaGroups& groups,
                                        std::span<const WorkbookTable> tables, FormulaCandidateBudget& budget);

// ---------------------------------------------------------------------------
// The whole workbook
// ---------------------------------------------------------------------------

// Completes the formula fields of every cell and defined name of the model:
// scan status, candidates, truncation flag and, for cells, the cell whose
// formula the candidates' offsets point into. Of the limits it reads
// max_formula_references (candidates), max_formula_cell_ids (cell ids, over
// the whole workbook) and max_decompressed_bytes (a total of its own for
// the candidates' texts).
void analyze_workbook_formulas(WorkbookModel& model, const WorkbookReadLimits& limits);
