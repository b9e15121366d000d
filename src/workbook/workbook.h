#pragma once
// The workbook reader: the workbook part of a SpreadsheetML package (code
// name, sheets, defined names and their scopes), its shared string table,
// every worksheet, macro sheet and dialog sheet part with its cells and its
// table parts, assembled into one WorkbookModel.
//
// Everything wrong with the workbook part itself fails the read; a problem
// of any other part becomes a note of the model and the rest of the workbook
// is still read. Budgets shared by the whole workbook (cells, tables, the
// bytes of the parts read and of the texts kept in cells) bound what one
// package can cost however many sheets name the same parts; reaching the
// cell or table budget sets the model's truncation flag, it is no error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/options.h"
#include "base/result.h"
#include "container/opc.h"
#include "container/workbook_model.h"
#include "container/xml.h"
#include "container/zip.h"

// A sheet or defined name, and a table, display or column name, longer than
// this fails its part: names are copied into every record that points back
// at their owner.
inline constexpr uint64_t kMaxWorkbookNameBytes = 1'024;

// The limits of a workbook read taken from the container limits: the
// relationship limit of the package (max_entry_count, at least 1) for the
// relationships and workbook entries, and the cell, table, formula and
// decompression limits as they stand.
WorkbookReadLimits workbook_read_limits(const ContainerLimits& limits);

// The model of the workbook whose part is `workbook_part_name` (normalised)
// with the relationships of that part, or the error that stops the read.
Result<WorkbookModel> read_workbook_model(const ZipArchive& archive, std::string_view workbook_part_name,
                                          const std::vector<OpcRelationship>& workbook_relationships,
                                          const WorkbookReadLimits& limits);

// Appends "worksheet '{}' relationship is {}" for every sheet, in order,
// whose part could not be followed.
void worksheet_relationship_notes(std::vector<std::string>& notes, const std::vector<WorkbookSheet>& sheets);

// ---------------------------------------------------------------------------
// Shared by the readers of the workbook's parts
// ---------------------------------------------------------------------------

// The main SpreadsheetML namespace, transitional or strict.
bool is_spreadsheetml_namespace(std::optional<std::string_view> namespace_uri);

// The value of the first attribute p:id whose prefix p is bound to the
// officeDocument relationships namespace (transitional or strict); an
// unprefixed id does not count.
std::optional<std::string> find_relationship_id_attribute(const std::vector<XmlAttribute>& attributes,
                                                          const NamespaceScopes& namespaces);

// An optional "+", then one or more ASCII digits whose value is at most
// `max`; nothing else.
std::optional<uint64_t> parse_plus_decimal(std::string_view text, uint64_t max);

// parse_plus_decimal up to 32 bits.
std::optional<uint32_t> parse_unsigned_attribute(std::string_view text);

// Exactly "true" or "1", "false" or "0"; anything else is none.
std::optional<bool> parse_xml_boolean(std::string_view text);

// "worksheet", "chartsheet", "dialogsheet", "macrosheet" or "unknown", by the
// type's last path segment, A to Z folded.
std::string_view sheet_kind_from_relationship_type(std::string_view type);

// A defined name as the workbook part gives it, before its scope is fixed:
// "invalid_local_sheet_id" when the flag is set, "workbook_scope" without a
// local sheet id, else "unresolved_sheet_scope".
WorkbookDefinedName new_defined_name_record(std::string name, std::string formula,
                                            std::optional<uint32_t> local_sheet_id,
                                            bool invalid_local_sheet_id, std::optional<bool> hidden);

// The package a workbook read runs over: the archive, its entries indexed by
// part name once, and the total of decompressed bytes that every part read
// of the workbook is charged to.
struct WorkbookPackage {
  const ZipArchive& archive;
  PackagePartIndex parts;
  ZipReadBudget part_bytes;
};
WorkbookPackage open_workbook_package(const ZipArchive& archive, uint64_t max_decompressed_bytes);

// The text of a part entry: read (charged to the package's total) and
// decoded as UTF-8 or by its byte-order mark.
Result<std::string> read_workbook_part_text(WorkbookPackage& package, const ZipEntry& entry);

// The first half of a read: the workbook part found, read and scanned for
// its code name, sheets (each sheet's relationship followed to its part)
// and defined names, whose scopes are then fixed. The model's other lists
// stay empty.
Result<WorkbookModel> read_workbook_part(WorkbookPackage& package, std::string_view workbook_part_name,
                                         const std::vector<OpcRelationship>& workbook_relationships,
                                         const WorkbookReadLimits& limits);

// The relationships of a part by id; the first of an id wins.
using RelationshipIdIndex = std::unordered_map<std::string_view, const OpcRelationship*>;
RelationshipIdIndex index_relationships_by_id(const std::vector<OpcRelationship>& relationships);

// ---------------------------------------------------------------------------
// Shared strings
// ---------------------------------------------------------------------------

struct SharedStringTable {
  std::vector<std::string> strings;  // position i is shared string index i
  bool truncated = false;            // reading stopped at the item limit
};

// The items of a shared string table part, at most `max_workbook_cells`.
Result<SharedStringTable> parse_shared_strings(std::string_view text, uint64_t max_workbook_cells);

// ---------------------------------------------------------------------------
// Table parts and A1 references
// ---------------------------------------------------------------------------

inline constexpr uint64_t kMaxTableColumns = 16'384;

struct ParsedTablePart {
  std::string name;
  std::string display_name;  // the name when the attribute is missing
  std::string ref;
  std::vector<std::string> columns;  // at most kMaxTableColumns
  uint32_t header_row_count = 1;
  uint32_t totals_row_count = 0;
  bool columns_truncated = false;  // a column beyond the cap was met
};

Result<ParsedTablePart> parse_table_part(std::string_view text);

// None without the attribute; its value as an unsigned 32-bit number, else
// the error "invalid table {name}".
Result<std::optional<uint32_t>> parse_table_row_count_attribute(const std::vector<XmlAttribute>& attributes,
                                                                std::string_view name);

// (row, column) of one cell reference such as "$B$7"; none outside the grid
// (rows 1 to 1,048,576, columns A to XFD) or off the grammar.
std::optional<std::pair<uint32_t, uint32_t>> parse_a1_cell_reference(std::string_view text);

// One cell or one "first:last" range whose corners are in order.
std::optional<CellRangeBounds> parse_a1_range_reference(std::string_view text);

// The model's table with its status.
WorkbookTable build_workbook_table(ParsedTablePart table, uint64_t sheet_index, std::string_view sheet_name,
                                   std::string part_name);

// ---------------------------------------------------------------------------
// Worksheet parts and cell values
// ---------------------------------------------------------------------------

// The c element being read.
struct PendingCell {
  std::string cell_type = "n";  // the t attribute as written
  std::optional<std::string> cell_reference;
  std::string inline_text;
  std::optional<std::string> formula;
  std::optional<std::string> formula_type;
  std::optional<std::string> formula_reference;
  std::optional<std::string> value_text;
  std::optional<uint32_t> shared_index;
};

// The cell as the model keeps it, or none for a cell with no formula, no
// value and no inline string (such cells are not recorded or counted).
std::optional<WorkbookCell> resolve_cell_value(PendingCell cell, uint64_t sheet_index, std::string_view sheet_name,
                                               const std::vector<std::string>& shared_strings);

// What one sheet part may still add to the model.
struct WorksheetBudgets {
  uint64_t cells = 0;             // cells
  uint64_t tables = 0;            // tablePart ids
  uint64_t cell_text_bytes = 0;   // the texts kept in those cells
};

struct WorksheetPartContents {
  std::vector<WorkbookCell> cells;
  std::vector<std::string> table_part_ids;  // document order, duplicates kept
  std::optional<std::string> code_name;
  uint64_t cell_text_bytes = 0;  // what the cells' texts cost
  bool cells_truncated = false;
  bool table_parts_truncated = false;
};

// Both passes over the decoded text of a worksheet, macro sheet or dialog
// sheet part: its cells, then the code name of its sheetPr and the
// relationship ids of its tablePart elements.
Result<WorksheetPartContents> parse_worksheet_text(std::string_view text, uint64_t sheet_index,
                                                   std::string_view sheet_name,
                                                   const std::vector<std::string>& shared_strings,
                                                   const WorksheetBudgets& budgets);

// The sheet part found, read and decoded, then read as above.
Result<WorksheetPartContents> parse_worksheet(WorkbookPackage& package, std::string_view part_name,
                                              uint64_t sheet_index, std::string_view sheet_name,
                                              const std::vector<std::string>& shared_strings,
                                              const WorksheetBudgets& budgets);

// The bytes a kept cell costs against the cell-text budget.
uint64_t cell_text_bytes(const WorkbookCell& cell);

struct WorksheetTables {
  std::vector<WorkbookTable> tables;
  std::vector<std::string> notes;
};

// The tables that a worksheet's tablePart ids name, through the sheet's
// relationships part, with a note for every id that names no readable
// table; an error when the relationships part or a table part cannot be
// read at all.
Result<WorksheetTables> read_worksheet_tables(WorkbookPackage& package, uint64_t sheet_index,
                                              std::string_view sheet_name, std::string_view part_name,
                                              const std::vector<std::string>& table_part_ids,
                                              uint64_t max_relationships);
