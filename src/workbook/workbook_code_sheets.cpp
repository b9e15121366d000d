// The workbook's look-ups for the code walkers, and the Worksheets and
// Sheets selectors resolved against the workbook's sheets.

#include <string>

#include "base/identifier.h"
#include "workbook/workbook_code.h"

namespace {

// Stores the workbook-wide position both in collection order and under the lowercased name, so
// Worksheets(n) can count only worksheets while still pointing into the full sheet list; names
// differing only in case share one key.
void add_sheet(SheetCollectionIndex& collection, const WorkbookSheet& sheet, uint64_t position) {
  collection.positions.push_back(position);
  collection.positions_by_key[ascii_lowercase(sheet.name)].push_back(position);
}

// Returns an empty span for an unknown key; otherwise a view of the vector held in the map, valid
// while the map is unchanged.
std::span<const uint64_t> positions_of(
    const std::unordered_map<std::string, std::vector<uint64_t>>& by_key, std::string_view text) {
  const auto it = by_key.find(ascii_lowercase(text));
  if (it == by_key.end()) return {};
  return it->second;
}

// The selection of the sheet at `position` with the status of a found sheet.
void select_sheet(SheetSelection& selection, const WorkbookSheet& sheet, uint64_t position,
                  KindText resolved_status, KindText metadata_status) {
  selection.sheet_index = position;
  selection.sheet_name = sheet.name;
  selection.sheet_kind = sheet.kind;
  // A sheet whose resolution is not "resolved_internal" is still recorded but gets the metadata
  // status instead of the found one.
  selection.status = sheet.resolution == "resolved_internal" ? resolved_status : metadata_status;
}

}  // namespace

// The index holds spans of the three inputs, not copies, so those arrays must outlive it; every
// stored position indexes into them.
WorkbookCodeIndex index_workbook_for_code(std::span<const WorkbookSheet> sheets,
                                          std::span<const WorkbookDefinedName> defined_names,
                                          std::span<const WorkbookTable> tables) {
  WorkbookCodeIndex index;
  index.sheets = sheets;
  index.defined_names = defined_names;
  index.tables = tables;
  for (uint64_t i = 0; i < sheets.size(); ++i) {
    add_sheet(index.all_sheets, sheets[i], i);
    // Every sheet goes into all_sheets; only sheets whose kind is "worksheet", compared without
    // case, also go into worksheets.
    if (ascii_iequals(sheets[i].kind, "worksheet")) add_sheet(index.worksheets, sheets[i], i);
  }
  for (uint64_t i = 0; i < defined_names.size(); ++i) {
    const WorkbookDefinedName& name = defined_names[i];
    DefinedNamesOfKey& names = index.defined_names_by_key[ascii_lowercase(name.name)];
    names.positions.push_back(i);
    // Every name is listed under its lowercase key; workbook-scoped names and sheet-scoped names
    // with a local sheet name are also grouped, and one invalid local sheet id marks the whole
    // key.
    if (name.scope_resolution == "workbook_scope") {
      names.workbook_scoped.push_back(i);
    } else if (name.scope_resolution == "sheet_scope_candidate" && name.local_sheet_name) {
      names.sheet_scoped_by_sheet[ascii_lowercase(*name.local_sheet_name)].push_back(i);
    } else if (name.scope_resolution == "invalid_local_sheet_id") {
      names.invalid_scope = true;
    }
  }
  // Sized first so columns_by_key[i] belongs to table i, mapping lowercase column names to 0-based
  // positions; a repeated name gets several positions, which select_column treats as ambiguous.
  index.columns_by_key.resize(tables.size());
  for (uint64_t i = 0; i < tables.size(); ++i) {
    const WorkbookTable& table = tables[i];
    SheetTablesIndex& sheet_tables = index.tables_by_sheet[table.sheet_index];
    sheet_tables.positions.push_back(i);
    const std::string name_key = ascii_lowercase(table.name);
    const std::string display_key = ascii_lowercase(table.display_name);
    sheet_tables.positions_by_key[name_key].push_back(i);
    // The display name is added only when its key differs, so a table whose two names match has
    // one entry and is not seen as ambiguous.
    if (display_key != name_key) sheet_tables.positions_by_key[display_key].push_back(i);
    for (uint64_t c = 0; c < table.columns.size(); ++c) {
      index.columns_by_key[i][ascii_lowercase(table.columns[c])].push_back(c);
    }
  }
  return index;
}

const SheetCollectionIndex& collection_sheets(const WorkbookCodeIndex& workbook,
                                              SheetCollection collection) {
  return collection == SheetCollection::worksheets ? workbook.worksheets : workbook.all_sheets;
}

std::span<const uint64_t> match_sheets_by_name(const SheetCollectionIndex& sheets,
                                               std::string_view name) {
  return positions_of(sheets.positions_by_key, name);
}

const DefinedNamesOfKey* defined_names_of_key(const WorkbookCodeIndex& workbook,
                                               std::string_view text) {
  const auto it = workbook.defined_names_by_key.find(ascii_lowercase(text));
  return it == workbook.defined_names_by_key.end() ? nullptr : &it->second;
}

std::span<const uint64_t> find_defined_names_by_name(const WorkbookCodeIndex& workbook,
                                                     std::string_view text) {
  const DefinedNamesOfKey* names = defined_names_of_key(workbook, text);
  if (names == nullptr) return {};
  return names->positions;
}

SheetSelection resolve_sheet_selector(SheetCollection collection, const Expression& argument,
                                      const WorkbookCodeIndex& workbook) {
  const bool worksheets = collection == SheetCollection::worksheets;
  const SheetCollectionIndex& sheets = collection_sheets(workbook, collection);
  SheetSelection selection;
  // A literal selects by name without case: one match resolves, none is unresolved, several (names
  // differing only in case) are ambiguous.
  if (const auto literal = string_literal_argument(argument)) {
    selection.selector_kind = "name";
    selection.selector = std::string(literal->first);
    const std::span<const uint64_t> matches = match_sheets_by_name(sheets, literal->first);
    if (matches.size() == 1) {
      select_sheet(selection, workbook.sheets[matches[0]], matches[0],
                   worksheets ? "workbook_worksheet_name_candidate" : "workbook_sheet_name_candidate",
                   "workbook_sheet_metadata_candidate");
    } else if (matches.empty()) {
      selection.status =
          worksheets ? "unresolved_workbook_worksheet_name" : "unresolved_workbook_sheet_name";
    } else {
      selection.status = "ambiguous_workbook_sheet_name";
    }
    return selection;
  }
  // A constant is a 1-based position within the collection, mapped through positions to the
  // workbook-wide index: Sheets(2) on Data and Chart1 picks position 1, Chart1, while
  // Worksheets(n) skips other kinds. 0 is invalid and anything past the end unresolved.
  if (const auto index = constant_index_argument(argument)) {
    const uint64_t n = index->first;
    selection.selector_kind = "index";
    selection.selector = std::to_string(n);
    if (n == 0) {
      selection.status = "invalid_workbook_sheet_index";
    } else if (n <= sheets.positions.size()) {
      const uint64_t position = sheets.positions[n - 1];
      select_sheet(selection, workbook.sheets[position], position,
                   worksheets ? "workbook_worksheet_index_candidate" : "workbook_sheet_index_candidate",
                   "workbook_sheet_index_metadata_candidate");
    } else {
      selection.status =
          worksheets ? "unresolved_workbook_worksheet_index" : "unresolved_workbook_sheet_index";
    }
    return selection;
  }
  // Any other argument, such as a variable, leaves the sheet unknown.
  selection.selector_kind = "dynamic";
  selection.status = "dynamic_workbook_sheet_selector_unresolved";
  return selection;
}

// Only the Sheets collection can hold other kinds, so only it is re-checked when the kind is
// known: chart and dialog sheets become known non-worksheets, any other non-worksheet kind is
// marked unresolved. Worksheets keeps the selection's status.
SheetResolution sheet_resolution_for_collection(SheetCollection collection,
                                                const SheetSelection& selection) {
  SheetResolution resolution{selection.status, selection.sheet_name};
  if (collection == SheetCollection::sheets && selection.sheet_kind) {
    const std::string& kind = *selection.sheet_kind;
    if (ascii_iequals(kind, "chartsheet") || ascii_iequals(kind, "dialogsheet")) {
      resolution.status = "known_nonworksheet_sheet_candidate";
    } else if (!ascii_iequals(kind, "worksheet")) {
      resolution.status = "workbook_sheet_kind_unresolved_candidate";
    }
  }
  return resolution;
}

void resolve_worksheet_references(const Expression& expression, const CodeWalkContext& context,
                                  std::vector<NameReference>& out) {
  CodeExpressionChecks checks;
  checks.at_call = [&](const Call& call) {
    const std::optional<SheetSelectorCall> selector = sheet_selector_call(call);
    if (!selector) return;
    const SheetSelection selection =
        resolve_sheet_selector(selector->collection, *selector->argument, context.workbook);
    // Dynamic selectors emit no reference.
    if (selection.selector_kind == "dynamic") return;
    // A literal is reported with its own text and span. Otherwise resolve_sheet_selector only
    // returns a non-dynamic kind for a constant, so the dereference below finds a value; the
    // reference uses the sheet name or, if none was found, the index digits.
    if (const auto literal = string_literal_argument(*selector->argument)) {
      out.push_back(workbook_code_reference(context, std::string(literal->first),
                                            selection.status, literal->second));
    } else {
      out.push_back(workbook_code_reference(context,
                                            selection.sheet_name.value_or(*selection.selector),
                                            selection.status,
                                            constant_index_argument(*selector->argument)->second));
    }
  };
  visit_code_expression(expression, checks, context);
}
