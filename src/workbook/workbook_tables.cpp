// Table parts (ListObjects) and the A1 cell-reference grammar that reads a
// table's range and a cell's position.

#include <unordered_set>

#include "base/identifier.h"
#include "container/opc_uris.h"
#include "workbook/workbook.h"
#include "workbook/workbook_a1.h"

namespace {

// Shared by the checks on table name, display name and column name against kMaxWorkbookNameBytes.
constexpr std::string_view kTableNameTooLong = "table name exceeds configured limit";
// A fixed element budget, unlike the shared string table's, which grows with the cell limit.
constexpr uint64_t kTablePartElementBudget = 266'240;

XmlScanSettings table_settings() {
  XmlScanSettings s;
  s.element_budget = kTablePartElementBudget;
  s.budget_message = "table XML element limit exceeded";
  s.unterminated_cdata_message = "unterminated table CDATA section";
  s.declaration_message = "DTD and XML declarations are not supported in table XML";
  s.closing_tag_at_root_message = "mismatched closing tag in table XML";
  s.mismatched_closing_tag_message = "mismatched closing tag in table XML";
  s.root_message = "invalid SpreadsheetML table root or namespace";
  s.incomplete_message = "incomplete SpreadsheetML table XML";
  s.root_local_name = "table";
  s.root_namespace = kSpreadsheetMlNamespace;
  s.root_namespace_strict = kSpreadsheetMlNamespaceStrict;
  return s;
}

// The root's name, display name, range and row counts.
Status read_table_root(const XmlStartElement& e, ParsedTablePart& table) {
  table.name = find_xml_attribute(e.attributes, "name").value_or("");
  // An absent displayName falls back to the name, but one given as empty stays empty.
  table.display_name = find_xml_attribute(e.attributes, "displayName").value_or(table.name);
  table.ref = find_xml_attribute(e.attributes, "ref").value_or("");
  auto header = parse_table_row_count_attribute(e.attributes, "headerRowCount");
  if (!header) return Error{header.error()};
  auto totals = parse_table_row_count_attribute(e.attributes, "totalsRowCount");
  if (!totals) return Error{totals.error()};
  // An absent headerRowCount means one header row.
  table.header_row_count = header.value().value_or(1);
  // An explicit totalsRowCount wins. Only without it does totalsRowShown of 1 or true give one
  // totals row; any other value gives none.
  if (totals.value()) {
    table.totals_row_count = *totals.value();
  } else {
    const auto shown = find_xml_attribute(e.attributes, "totalsRowShown");
    table.totals_row_count = shown && (*shown == "1" || *shown == "true") ? 1 : 0;
  }
  // Only 0 or 1 of each is accepted; 2 or more fails the whole part.
  if (table.header_row_count > 1 || table.totals_row_count > 1) {
    return Error{"unsupported table header/totals row count"};
  }
  if (table.name.size() > kMaxWorkbookNameBytes || table.display_name.size() > kMaxWorkbookNameBytes) {
    return Error{std::string(kTableNameTooLong)};
  }
  return ok_status();
}

// Every note starts with worksheet '<sheet>, so before_id must close that quote. For example,
// before_id "' table relationship '", id t9 and after_id "' is missing" give worksheet 'Data'
// table relationship 't9' is missing.
std::string sheet_note(std::string_view sheet_name, std::string_view before_id, std::string_view id,
                       std::string_view after_id) {
  std::string note = "worksheet '";
  note += sheet_name;
  note += before_id;
  note += id;
  note += after_id;
  return note;
}

}  // namespace

Result<std::optional<uint32_t>> parse_table_row_count_attribute(const std::vector<XmlAttribute>& attributes,
                                                                std::string_view name) {
  // An absent attribute is not an error but an empty count, which leaves the default to the
  // caller. A present one must parse as unsigned, or the error message names the attribute.
  const auto value = find_xml_attribute(attributes, name);
  if (!value) return std::optional<uint32_t>{};
  const auto count = parse_unsigned_attribute(*value);
  if (!count) return Error{"invalid table " + std::string(name)};
  return count;
}

Result<ParsedTablePart> parse_table_part(std::string_view text) {
  ParsedTablePart table;
  bool stop = false;
  XmlScanHandlers handlers;
  ignore_text_inside_root(handlers, "unexpected text outside table XML root",
                          "non-whitespace text outside table XML root", "unexpected CDATA outside table XML root");
  // read_table_root runs on the depth-0 root, and its errors end the scan; all later start events
  // only collect columns.
  handlers.start = [&](const XmlStartElement& e) -> Status {
    // The scan has tested the root: a table element in the SpreadsheetML
    // namespace.
    if (e.depth == 0) return read_table_root(e, table);
    // Columns are taken only at depth 2, under an element named tableColumns whose own namespace
    // is not checked, and only in SpreadsheetML. A tableColumn deeper or elsewhere is ignored.
    if (e.depth != 2 || e.parent_local_name != "tableColumns" || e.local_name != "tableColumn" ||
        !is_spreadsheetml_namespace(e.namespace_uri)) {
      return ok_status();
    }
    // At kMaxTableColumns the list stops growing and the scan stops, so nothing after that column
    // is read, malformed or not.
    if (table.columns.size() >= kMaxTableColumns) {
      table.columns_truncated = true;
      stop = true;
      return ok_status();
    }
    // A column without a name is kept as an empty string, so it still counts toward the range
    // check.
    std::string column = find_xml_attribute(e.attributes, "name").value_or("");
    if (column.size() > kMaxWorkbookNameBytes) return Error{std::string(kTableNameTooLong)};
    table.columns.push_back(std::move(column));
    return ok_status();
  };
  handlers.stop = &stop;
  Status scanned = scan_part_xml(text, table_settings(), handlers);
  if (!scanned) return Error{scanned.error()};
  return table;
}

// Reads an optional $, one to three column letters, an optional $, then a row that
// parse_unsigned_attribute takes from the rest of the text, so trailing characters fail. For
// example, $B$7 gives the pair (7, 2), ordered row then column.
std::optional<std::pair<uint32_t, uint32_t>> parse_a1_cell_reference(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  const A1ColumnLetters letters = scan_a1_column_letters(text, i);
  if (letters.count == 0 || letters.count > 3) return std::nullopt;
  i = letters.end;
  if (i < text.size() && text[i] == '$') ++i;
  const std::optional<uint32_t> row = parse_unsigned_attribute(text.substr(i));
  // The row must lie in 1..kMaxA1Row and the column must be at most kMaxA1Column; three letters
  // can reach past the last column, as XFE1 does.
  if (!row || *row < 1 || *row > kMaxA1Row || letters.column > kMaxA1Column) return std::nullopt;
  return std::pair{*row, letters.column};
}

// Without a colon the one cell is both corners, so B2 becomes a one-cell range.
std::optional<CellRangeBounds> parse_a1_range_reference(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view first_text = text.substr(0, colon);
  const std::string_view last_text = colon == std::string_view::npos ? text : text.substr(colon + 1);
  // A second colon, found in the text after the first one, rejects A1:B2:C3.
  if (last_text.find(':') != std::string_view::npos) return std::nullopt;
  const auto first = parse_a1_cell_reference(first_text);
  const auto last = parse_a1_cell_reference(last_text);
  // The corners must run top-left to bottom-right, so C10:A1 or A3:C1 gives no bounds; an empty
  // side such as A1: fails to parse.
  if (!first || !last || last->first < first->first || last->second < first->second) return std::nullopt;
  return CellRangeBounds{first->first, first->second, last->first, last->second};
}

WorkbookTable build_workbook_table(ParsedTablePart parsed, uint64_t sheet_index, std::string_view sheet_name,
                                   std::string part_name) {
  WorkbookTable table;
  table.name = std::move(parsed.name);
  table.display_name = std::move(parsed.display_name);
  table.sheet_index = sheet_index;
  table.sheet_name = sheet_name;
  table.part_name = std::move(part_name);
  table.cell_range_bounds = parse_a1_range_reference(parsed.ref);
  table.header_row_count = parsed.header_row_count;
  table.totals_row_count = parsed.totals_row_count;
  table.columns = std::move(parsed.columns);
  // Resolution records the first problem found, in this order: missing names, a truncated column
  // list, an unreadable range, then a column count that differs from the range width.
  const auto& bounds = table.cell_range_bounds;
  if (table.name.empty() || table.display_name.empty()) {
    table.resolution = "table_name_metadata_unresolved";
  } else if (parsed.columns_truncated) {
    table.resolution = "table_column_inventory_truncated";
  } else if (!bounds) {
    table.resolution = "table_range_unresolved";
  } else if (table.columns.size() != uint64_t(bounds->last_column) - bounds->first_column + 1) {
    // Reached when the width differs. A1:C10 spans columns 1 to 3, computed in uint64_t as 3 - 1 +
    // 1 = 3, so four tableColumn entries land here.
    table.resolution = "table_column_count_mismatch";
  } else {
    table.resolution = "resolved_internal";
  }
  return table;
}

// A missing or unreadable relationships part, an unresolvable target or a failed read fails the
// whole sheet. A problem with one tablePart id becomes a note and that id is skipped, so the other
// tables are still returned.
Result<WorksheetTables> read_worksheet_tables(WorkbookPackage& package, uint64_t sheet_index,
                                              std::string_view sheet_name, std::string_view part_name,
                                              const std::vector<std::string>& table_part_ids,
                                              uint64_t max_relationships) {
  auto relationships_name = relationships_part_name(part_name);
  if (!relationships_name) return Error{relationships_name.error()};
  auto relationships_entry = find_indexed_package_part(package.parts, relationships_name.value());
  if (!relationships_entry) return Error{relationships_entry.error()};
  if (relationships_entry.value() == nullptr) {
    return Error{"missing worksheet relationships part: " + relationships_name.value()};
  }
  auto relationships_text = read_workbook_part_text(package, *relationships_entry.value());
  if (!relationships_text) return Error{relationships_text.error()};
  auto relationships = parse_relationships_xml(relationships_text.value(), max_relationships);
  if (!relationships) return Error{relationships.error()};
  const RelationshipIdIndex by_id = index_relationships_by_id(relationships.value());

  WorksheetTables result;
  // Holds views into table_part_ids, which outlives the loop. The first occurrence of an id is
  // processed, and each repeat gets a note.
  std::unordered_set<std::string_view> met;
  for (const std::string& id : table_part_ids) {
    if (!met.insert(id).second) {
      result.notes.push_back(sheet_note(sheet_name, "' repeats table relationship id '", id, "'"));
      continue;
    }
    auto found = by_id.find(id);
    if (found == by_id.end()) {
      result.notes.push_back(sheet_note(sheet_name, "' table relationship '", id, "' is missing"));
      continue;
    }
    const OpcRelationship& relationship = *found->second;
    // Both the transitional and the strict table relationship types are accepted.
    if (relationship.type != kTableRelationshipType && relationship.type != kTableRelationshipTypeStrict) {
      result.notes.push_back(
          sheet_note(sheet_name, "' tablePart '", id, "' does not target a table relationship"));
      continue;
    }
    if (relationship.external) {
      result.notes.push_back(sheet_note(sheet_name, "' table relationship '", id, "' targets an external part"));
      continue;
    }
    // An error here, such as a target escaping the package root, is returned rather than noted.
    auto target = resolve_relationship_target(part_name, relationship.target);
    if (!target) return Error{target.error()};
    auto entry = find_indexed_package_part(package.parts, target.value());
    if (!entry) return Error{entry.error()};
    if (entry.value() == nullptr) {
      result.notes.push_back(sheet_note(sheet_name, "' table relationship '", id, "' target is missing"));
      continue;
    }
    auto text = read_workbook_part_text(package, *entry.value());
    if (!text) return Error{text.error()};
    auto parsed = parse_table_part(text.value());
    // An invalid part is reported by its resolved name together with the parse error.
    if (!parsed) {
      result.notes.push_back(
          sheet_note(sheet_name, "' table part '", target.value(), "' is invalid: " + parsed.error()));
      continue;
    }
    // part_name is the resolved target, so two ids pointing at one part each yield a table.
    result.tables.push_back(build_workbook_table(parsed.take(), sheet_index, sheet_name, target.take()));
  }
  return result;
}
