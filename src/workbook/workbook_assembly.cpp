// The second half of a workbook read: the shared string table, every sheet
// part with its cells and tables, the sheets' code names and the formula
// analysis, assembled into the model. Nothing here fails the read: a part
// that cannot be read becomes a note and the rest of the workbook is read.

#include <algorithm>
#include <iterator>

#include "container/opc_uris.h"
#include "workbook/workbook.h"
#include "workbook/workbook_formula.h"

namespace {

// Every shared-string failure note is this prefix followed by the error text.
constexpr std::string_view kSharedStringsUnavailable = "shared string table unavailable: ";

// Both the transitional and the strict type count, so one relationship of each makes two.
bool is_shared_strings_relationship(const OpcRelationship& r) {
  return r.type == kSharedStringsRelationshipType || r.type == kSharedStringsRelationshipTypeStrict;
}

// The shared strings of the workbook, or why there are none; nothing and no
// note for a workbook without a shared string table.
Result<SharedStringTable> read_shared_strings(WorkbookPackage& package, std::string_view workbook_part_name,
                                              const std::vector<OpcRelationship>& relationships,
                                              uint64_t max_workbook_cells) {
  // The scan goes through every relationship, so a second shared-string relationship is an error
  // wherever it appears. Finding none gives an empty table, with no error and no note.
  const OpcRelationship* found = nullptr;
  for (const OpcRelationship& r : relationships) {
    if (!is_shared_strings_relationship(r)) continue;
    if (found) return Error{"multiple shared string table relationships"};
    found = &r;
  }
  if (!found) return SharedStringTable{};
  if (found->external) return Error{"shared string table relationship targets an external resource"};
  auto target = resolve_relationship_target(workbook_part_name, found->target);
  if (!target) return Error{target.error()};
  // The lookup can fail with its own error; a null part pointer means the resolved name is not in
  // the package.
  auto entry = find_indexed_package_part(package.parts, target.value());
  if (!entry) return Error{entry.error()};
  if (entry.value() == nullptr) return Error{"shared string table relationship target is missing: " + target.value()};
  auto text = read_workbook_part_text(package, *entry.value());
  if (!text) return Error{text.error()};
  // The workbook cell limit caps the items read, and the table reports whether any were dropped.
  return parse_shared_strings(text.value(), max_workbook_cells);
}

bool has_cell_part(const WorkbookSheet& sheet) {
  // Only these three kinds with a resolved part are parsed, so a chart sheet gets no cells and no
  // code name.
  return sheet.part_name && (sheet.kind == "worksheet" || sheet.kind == "macrosheet" || sheet.kind == "dialogsheet");
}

// For example: "worksheet 'One' table metadata unavailable: " followed by the error.
std::string sheet_note(std::string_view sheet_name, std::string_view what, std::string_view error) {
  std::string note = "worksheet '";
  note += sheet_name;
  note += "' ";
  note += what;
  note += error;
  return note;
}

}  // namespace

Result<WorkbookModel> read_workbook_model(const ZipArchive& archive, std::string_view workbook_part_name,
                                          const std::vector<OpcRelationship>& workbook_relationships,
                                          const WorkbookReadLimits& limits) {
  WorkbookPackage package = open_workbook_package(archive, limits.max_decompressed_bytes);
  auto read = read_workbook_part(package, workbook_part_name, workbook_relationships, limits);
  // A failed workbook part read ends the whole read and is returned as it is; every later failure
  // becomes a note instead.
  if (!read) return read;
  WorkbookModel& model = read.value();

  // After a failure this stays empty, so shared-string cells are left unresolved while their
  // sheets are still read.
  std::vector<std::string> shared_strings;
  auto table = read_shared_strings(package, workbook_part_name, workbook_relationships, limits.max_workbook_cells);
  if (table) {
    shared_strings = std::move(table.value().strings);
    model.cells_truncated = table.value().truncated;
  } else {
    model.notes.push_back(std::string(kSharedStringsUnavailable) + table.error());
  }

  // The budgets hold what remains for the whole workbook: cells, tables and kept cell text bytes,
  // the last starting from the decompression limit. Each parse_worksheet call sees what earlier
  // sheets left.
  WorksheetBudgets budgets{limits.max_workbook_cells, limits.max_workbook_tables, limits.max_decompressed_bytes};
  for (size_t index = 0; index < model.sheets.size(); ++index) {
    WorkbookSheet& sheet = model.sheets[index];
    if (!has_cell_part(sheet)) continue;
    auto contents = parse_worksheet(package, *sheet.part_name, index, sheet.name, shared_strings, budgets);
    // A failed sheet leaves the budgets untouched and gets no code name.
    if (!contents) {
      model.notes.push_back(sheet_note(sheet.name, "cell metadata unavailable: ", contents.error()));
      continue;
    }
    WorksheetPartContents& part = contents.value();
    // Only sheets whose parts were read get a code name.
    sheet.code_name = std::move(part.code_name);
    // The min keeps the unsigned remainder from wrapping if a sheet returns more cells than
    // remained.
    budgets.cells -= std::min<uint64_t>(budgets.cells, part.cells.size());
    budgets.cell_text_bytes -= part.cell_text_bytes;
    // The first sheet's vector is moved in whole; later sheets are moved onto its end, keeping
    // sheet order.
    if (model.cells.empty()) {
      model.cells = std::move(part.cells);
    } else {
      model.cells.insert(model.cells.end(), std::make_move_iterator(part.cells.begin()),
                         std::make_move_iterator(part.cells.end()));
    }
    model.cells_truncated = model.cells_truncated || part.cells_truncated;
    model.tables_truncated = model.tables_truncated || part.table_parts_truncated;
    if (part.table_part_ids.empty()) continue;
    auto tables = read_worksheet_tables(package, index, sheet.name, *sheet.part_name, part.table_part_ids,
                                       limits.max_relationships);
    // A failed table read drops all of this sheet's tables, but its cells and code name are
    // already stored.
    if (!tables) {
      model.notes.push_back(sheet_note(sheet.name, "table metadata unavailable: ", tables.error()));
      continue;
    }
    // Later sheets receive a tables budget reduced by what this sheet added, clamped at zero.
    budgets.tables -= std::min<uint64_t>(budgets.tables, tables.value().tables.size());
    model.tables.insert(model.tables.end(), std::make_move_iterator(tables.value().tables.begin()),
                        std::make_move_iterator(tables.value().tables.end()));
    model.notes.insert(model.notes.end(), std::make_move_iterator(tables.value().notes.begin()),
                       std::make_move_iterator(tables.value().notes.end()));
  }

  // Formula analysis runs once after every sheet is read, so it sees all cells and tables
  // together.
  analyze_workbook_formulas(model, limits);
  // The model was filled through the reference into read, so returning read returns it.
  return read;
}
