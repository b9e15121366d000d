// The structured-reference scan: bracket groups that name a table's columns
// and sections (Sales[Amount], Sales[[#Totals],[Amount]], [@Amount]), read
// and resolved against the workbook's tables to a rectangle of cells.

#include <algorithm>

#include "base/identifier.h"
#include "base/utf8.h"
#include "container/source.h"
#include "syntax/vba_date.h"
#include "workbook/workbook_formula.h"

namespace {

// The data rows of a table: below its header row, above its totals row
// (the subtraction stops at 0); first > last when there are none.
std::pair<uint32_t, uint32_t> data_rows(const WorkbookTable& table, const CellRangeBounds& bounds) {
  // A table A1:B4 with one header and one totals row gives 2..3; A1:B1 with one header row gives
  // 2..1, which callers treat as no data rows.
  const uint32_t first = bounds.first_row + table.header_row_count;
  // The test on the unsigned last row keeps the subtraction from wrapping below 0.
  const uint32_t last = bounds.last_row >= table.totals_row_count ? bounds.last_row - table.totals_row_count : 0;
  return {first, last};
}

// The table name written just before the "[" at `bracket`: the longest run
// of name characters ending there, when it begins like a name.
std::optional<std::string_view> table_name_before(std::string_view text, size_t bracket) {
  size_t start = bracket;
  // Walks back one UTF-8 character at a time while it is a name character, so "SUM(Sales[" yields
  // "Sales".
  while (start > 0) {
    size_t length = 0;
    if (!is_formula_name_character(decode_utf8_before(text, start, &length))) break;
    start -= length;
  }
  if (start == bracket) return std::nullopt;
  const uint32_t first = decode_utf8_at(text, start, nullptr);
  // The whole run is rejected, not shortened, when it starts with anything but a letter, backslash
  // or underscore: "2Tab[" gives none.
  if (!(is_unicode_alphabetic(first) || first == '\\' || first == '_')) return std::nullopt;
  return text.substr(start, bracket - start);
}

// Whether a group written without a table name, in a formula whose own cell
// is known, is a reference by what follows it: the end of the text, a
// character that cannot continue a name or sheet (not "!", no ASCII letter
// or digit, not "_"), or a dotted run not followed by "!". So [1]Sheet1!A1
// and [Book]Name are no references.
bool ends_like_a_reference(std::string_view text, size_t end) {
  if (end >= text.size()) return true;
  const char c = text[end];
  if (c == '!') return false;
  // Any other character, such as "+" or ")", ends the group as a reference.
  if (!is_a1_letter(c) && !is_a1_digit(c) && c != '_') return true;
  // A following name run counts only when it holds a dot and is not a sheet prefix before "!".
  const size_t run_end = scan_unquoted_name_end(text, end);
  return text.substr(end, run_end - end).find('.') != std::string_view::npos &&
         (run_end >= text.size() || text[run_end] != '!');
}

// Adds a column-name item to the parse, with the tests on the item before.
void add_column(StructuredReferenceParse& parse, std::string column, bool previous_was_column,
                char separator) {
  const size_t held = parse.columns.size();
  if (previous_was_column) {
    // A column right after a column is allowed only as the second end of a colon range, as in
    // [[Region]:[Amount]]; [[Region],[Amount]] or a third column is unsupported.
    if (separator == ':' && held == 1) {
      parse.column_range = true;
    } else {
      parse.unsupported = true;
    }
  } else if (held > 0) {
    parse.unsupported = true;
  }
  parse.columns.push_back(std::move(column));
}

void set_this_row(StructuredReferenceParse& parse, const StructuredReferenceItem& item) {
  // Marks the current row; a column written with "@" is added without add_column's order tests.
  parse.section = "this_row";
  parse.this_row = true;
  if (item.has_column) parse.columns.push_back(item.text);
}

// A list of bracketed items separated by "," or ":"; none when unreadable.
std::optional<StructuredReferenceParse> parse_item_list(std::string_view inner) {
  StructuredReferenceParse parse;
  // Advances over Unicode whitespace, decoding UTF-8 so multi-byte spaces are skipped whole.
  auto skip_space = [&](size_t i) {
    while (i < inner.size()) {
      size_t length = 1;
      if (!is_unicode_whitespace(decode_utf8_at(inner, i, &length))) break;
      i += length;
    }
    return i;
  };
  bool previous_was_column = false;
  char separator = '\0';
  size_t i = skip_space(0);
  while (i < inner.size()) {
    // Every item must itself be bracketed: in [[#Data],[Amount]] the inner text is read as two
    // groups.
    if (inner[i] != '[') return std::nullopt;
    const auto close = skip_bracket_group(inner, i);
    if (!close) return std::nullopt;
    // The close position lies just past the closing "]", so the substring drops both brackets.
    const StructuredReferenceItem item = parse_structured_reference_item(inner.substr(i + 1, *close - i - 2));
    switch (item.kind) {
      case StructuredReferenceItem::Kind::invalid:
        return std::nullopt;
      case StructuredReferenceItem::Kind::section:
        parse_structured_section(parse, item.text);
        break;
      case StructuredReferenceItem::Kind::this_row:
        set_this_row(parse, item);
        break;
      case StructuredReferenceItem::Kind::column:
        add_column(parse, item.text, previous_was_column, separator);
        break;
    }
    // Only a column directly before the next item lets that item become the second end of a column
    // range.
    previous_was_column = item.kind == StructuredReferenceItem::Kind::column;
    i = skip_space(*close);
    if (i == inner.size()) break;
    // Items must be split by "," or ":"; anything else makes the whole group unreadable.
    if (inner[i] != ',' && inner[i] != ':') return std::nullopt;
    separator = inner[i];
    i = skip_space(i + 1);  // a separator at the very end is accepted
  }
  return parse;
}

bool has_unescaped_bracket(std::string_view inner) {
  // Stepping by bracket tokens passes an apostrophe-escaped bracket inside its two-character
  // token, so only a bare "[" counts.
  for (size_t i = 0; i < inner.size(); i = bracket_token_end(inner, i)) {
    if (inner[i] == '[') return true;
  }
  return false;
}

// The inner text of a group read into a parse; none when unreadable.
std::optional<StructuredReferenceParse> parse_inner_text(std::string_view inner, bool has_table_name) {
  if (inner.empty()) return std::nullopt;
  std::optional<StructuredReferenceParse> parse;
  // "@" followed by a bracket must be exactly one group running to the end; anything after it
  // makes the text unreadable.
  if (inner.size() > 1 && inner[0] == '@' && inner[1] == '[') {
    // [@[Column]]: one bracketed column in the current row.
    const auto close = skip_bracket_group(inner, 1);
    if (!close || *close != inner.size()) return std::nullopt;
    parse.emplace();
    parse->section = "this_row";
    parse->this_row = true;
    // Drops "@[" and the closing "]"; a name that unescapes to empty leaves the row with no
    // column.
    if (auto column = unescape_structured_column_name(inner.substr(2, inner.size() - 3))) {
      parse->columns.push_back(std::move(*column));
    }
  } else if (has_unescaped_bracket(inner)) {
    parse = parse_item_list(inner);
    if (!parse) return std::nullopt;
  } else {
    const StructuredReferenceItem item = parse_structured_reference_item(inner);
    parse.emplace();
    switch (item.kind) {
      case StructuredReferenceItem::Kind::invalid:
        return std::nullopt;
      case StructuredReferenceItem::Kind::section:
        parse_structured_section(*parse, item.text);
        break;
      case StructuredReferenceItem::Kind::this_row:
        set_this_row(*parse, item);
        break;
      case StructuredReferenceItem::Kind::column:
        parse->columns.push_back(item.text);
        break;
    }
  }
  // A group with no valid section defaults by context: Sales[Amount] means the data rows, while a
  // nameless [Amount] means the formula's own row.
  if (!parse->section) {
    parse->section = has_table_name ? "data" : "this_row";
    parse->this_row = !has_table_name;
  }
  return parse;
}

// The tables whose data rows and columns hold the cell (at most two: more
// than one is ambiguous either way).
std::vector<uint64_t> tables_holding_cell(const FormulaTables& index, uint64_t sheet, uint32_t row,
                                          uint32_t column) {
  std::vector<uint64_t> found;
  // Sheets with no table holding data rows have no tree.
  const auto it = index.data_rows_by_sheet.find(sheet);
  if (it == index.data_rows_by_sheet.end()) return found;
  const FormulaTables::RowTree& tree = it->second;
  const std::vector<uint32_t>& coordinates = tree.coordinates;
  // The last coordinate is one past the last data row of any table on the sheet, so a row at or
  // past it, or before the first, lies in no table.
  if (coordinates.empty() || row < coordinates.front() || row >= coordinates.back()) return found;
  // The leaf is the interval starting at the last coordinate not above row: with coordinates
  // {2,4,5,10}, row 6 falls in leaf 2, rows 5..9.
  const size_t leaf = size_t(std::upper_bound(coordinates.begin(), coordinates.end(), row) - coordinates.begin()) - 1;
  const size_t leaves = coordinates.size() - 1;
  // Leaves sit at indexes leaves..2·leaves-1 and halving climbs to the root; each node holds
  // tables whose data rows cover its whole interval, so only the column still needs testing.
  for (size_t node = leaf + leaves; node >= 1 && found.size() < 2; node >>= 1) {
    for (uint64_t id : tree.nodes[node]) {
      const CellRangeBounds& bounds = *index.tables[id].cell_range_bounds;
      if (column >= bounds.first_column && column <= bounds.last_column) found.push_back(id);
      // Two tables already show ambiguity, so the search stops there.
      if (found.size() == 2) break;
    }
  }
  return found;
}

const std::unordered_map<std::string, std::vector<uint64_t>>& column_index(FormulaTables& index, uint64_t table) {
  // Built on first use per table and cached; the slot exists only because index_formula_tables
  // sized column_positions to the tables.
  std::optional<std::unordered_map<std::string, std::vector<uint64_t>>>& columns = index.column_positions[table];
  if (!columns) {
    columns.emplace();
    const std::vector<std::string>& names = index.tables[table].columns;
    // Names are keyed in ASCII lowercase and positions gathered per key, so a repeated name shows
    // up as ambiguous.
    for (uint64_t k = 0; k < names.size(); ++k) (*columns)[ascii_lowercase(names[k])].push_back(k);
  }
  return *columns;
}

// What a reference to one table resolves to.
struct TableOutcome {
  std::string_view status;
  std::optional<CellRangeBounds> bounds = std::nullopt;  // resolved only
  std::optional<uint64_t> column_id = std::nullopt;
};

TableOutcome resolve_on_table(FormulaTables& index, uint64_t table_id,
                              const std::optional<StructuredReferenceParse>& parse,
                              std::optional<uint32_t> own_row) {
  const WorkbookTable& table = index.tables[table_id];
  // Checks run in this order, so the first failing one names the status: specifier, the table's
  // own status, its range, then its column metadata.
  if (!parse || parse->unsupported) return {"unsupported_structured_table_specifier"};
  // A table not resolved internally passes its own status on unchanged.
  if (table.resolution != "resolved_internal") return {table.resolution};
  if (!table.cell_range_bounds) return {"table_range_unresolved"};
  const CellRangeBounds& bounds = *table.cell_range_bounds;
  // Column positions are added to the first column, so the names must match the range width
  // exactly: A1:B4 needs two names.
  if (table.columns.size() != uint64_t(bounds.last_column) - bounds.first_column + 1) {
    return {"table_column_metadata_unresolved"};
  }
  std::vector<uint64_t> positions;
  for (const std::string& name : parse->columns) {
    const auto& columns = column_index(index, table_id);
    const auto it = columns.find(ascii_lowercase(name));
    if (it == columns.end()) return {"unresolved_table_column_name"};
    if (it->second.size() > 1) return {"ambiguous_table_column_name"};
    positions.push_back(it->second.front());
  }
  // Several columns are accepted only as a two-column range written left to right:
  // [[Region]:[Amount]] is kept, [[Amount]:[Region]] is not.
  if (positions.size() > 1 && (positions.size() > 2 || !parse->column_range || positions[0] > positions[1])) {
    return {"unsupported_table_column_selection"};
  }
  const auto [data_first, data_last] = data_rows(table, bounds);
  uint32_t first_row = 0;
  uint32_t last_row = 0;
  std::string_view status;
  const std::string& section = *parse->section;
  if (section == "all") {
    first_row = bounds.first_row;
    last_row = bounds.last_row;
    status = "structured_table_all_candidate";
  } else if (section == "data") {
    if (data_first > data_last) return {"table_data_rows_empty"};
    first_row = data_first;
    last_row = data_last;
    status = "structured_table_data_candidate";
  } else if (section == "headers") {
    if (table.header_row_count == 0) return {"table_has_no_header_row"};
    first_row = bounds.first_row;
    last_row = bounds.first_row + table.header_row_count - 1;
    status = "structured_table_headers_candidate";
  } else if (section == "totals") {
    if (table.totals_row_count == 0) return {"table_has_no_totals_row"};
    // Totals are the last totals_row_count rows: A1:B4 with one totals row gives 4..4.
    first_row = bounds.last_row - table.totals_row_count + 1;
    last_row = bounds.last_row;
    status = "structured_table_totals_candidate";
  } else if (section == "this_row") {
    if (!own_row) return {"current_table_row_unresolved"};
    // The formula's own row must be a data row of this table, not a header or totals row.
    if (*own_row < data_first || *own_row > data_last) return {"current_row_outside_table_data"};
    first_row = last_row = *own_row;
    status = "structured_table_current_row_candidate";
  } else {
    return {"unresolved_table_section"};
  }
  // Starts from the table's full width and narrows to the chosen columns: Sales A1:B4 with
  // [Amount] in the data section gives rows 2..3 and column 1+1, bounds 2,2,3,2.
  TableOutcome outcome{status, CellRangeBounds{first_row, bounds.first_column, last_row, bounds.last_column}, {}};
  if (positions.size() == 1) {
    outcome.bounds->first_column = outcome.bounds->last_column = bounds.first_column + uint32_t(positions[0]);
    // A column id is given only for a single column.
    outcome.column_id = positions[0];
  } else if (positions.size() == 2) {
    outcome.bounds->first_column = bounds.first_column + uint32_t(positions[0]);
    outcome.bounds->last_column = bounds.first_column + uint32_t(positions[1]);
  }
  return outcome;
}

}  // namespace

StructuredReferenceItem parse_structured_reference_item(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  StructuredReferenceItem item;
  // An empty item is returned default-constructed.
  if (trimmed.empty()) return item;
  // A leading "#" marks a section; every "#" is stripped and the rest lowercased, so "#This Row"
  // becomes "this row" for parse_structured_section.
  if (trimmed[0] == '#') {
    item.kind = StructuredReferenceItem::Kind::section;
    // When the text is all "#", find_first_not_of gives npos and min clamps it to the end, leaving
    // an empty name that parse_structured_section treats as unknown.
    const size_t after_marks = std::min(trimmed.find_first_not_of('#'), trimmed.size());
    item.text = ascii_lowercase(trimmed.substr(after_marks));
    return item;
  }
  // "@Amount" names a column in the current row; "@" alone leaves has_column false.
  if (trimmed[0] == '@') {
    item.kind = StructuredReferenceItem::Kind::this_row;
    if (auto column = unescape_structured_column_name(trimmed.substr(1))) {
      item.has_column = true;
      item.text = std::move(*column);
    }
    return item;
  }
  // A column name, an apostrophe-escaped one included.
  if (auto column = unescape_structured_column_name(trimmed)) {
    item.kind = StructuredReferenceItem::Kind::column;
    item.text = std::move(*column);
  }
  return item;
}

void parse_structured_section(StructuredReferenceParse& parse, std::string_view specifier) {
  static constexpr std::pair<std::string_view, std::string_view> kSections[] = {
      {"all", "all"}, {"data", "data"}, {"headers", "headers"}, {"totals", "totals"}, {"this row", "this_row"}};
  const std::string key = ascii_lowercase(trim_unicode_whitespace(specifier));
  const auto it = std::find_if(std::begin(kSections), std::end(kSections),
                               [&](const auto& entry) { return entry.first == key; });
  // An unknown section name makes the parse unsupported without setting a section.
  if (it == std::end(kSections)) {
    parse.unsupported = true;
    return;
  }
  // Combining two sections, such as [#Headers],[#Data], is unsupported; the later section still
  // replaces the earlier one.
  if (parse.section) parse.unsupported = true;
  parse.section = std::string(it->second);
  parse.this_row = it->second == "this_row";
}

std::optional<std::string> unescape_structured_column_name(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (size_t i = 0; i < text.size(); i = bracket_token_end(text, i)) {
    // An escaping apostrophe stands for the character after it.
    name += bracket_token_end(text, i) == i + 2 ? text[i + 1] : text[i];
  }
  const std::string_view trimmed = trim_unicode_whitespace(name);
  // A name that trims to empty is no name.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

FormulaTables index_formula_tables(std::span<const WorkbookTable> tables) {
  FormulaTables index;
  // The span is stored as given, so the tables it views must outlive the index.
  index.tables = tables;
  // One lazily filled column-cache slot per table, used by column_index.
  index.column_positions.resize(tables.size());
  std::map<uint64_t, std::vector<uint64_t>> with_data_by_sheet;
  for (uint64_t i = 0; i < tables.size(); ++i) {
    const WorkbookTable& table = tables[i];
    const std::string display_key = ascii_lowercase(table.display_name);
    const std::string name_key = ascii_lowercase(table.name);
    // Each table is found by its display name and, when different, by its name, both lowercased;
    // several tables under one key become ambiguous at lookup.
    index.positions_by_name[display_key].push_back(i);
    if (name_key != display_key) index.positions_by_name[name_key].push_back(i);
    // Tables without a range or with empty data rows stay findable by name but never enter the row
    // tree.
    if (!table.cell_range_bounds) continue;
    const auto [first, last] = data_rows(table, *table.cell_range_bounds);
    if (first <= last) with_data_by_sheet[table.sheet_index].push_back(i);
  }
  // A segment tree over the elementary row intervals between the tables'
  // data-row bounds; each table is stored at the O(log n) nodes that cover
  // its data rows exactly, so a row meets each table holding it once on its
  // way from leaf to root.
  for (const auto& [sheet, ids] : with_data_by_sheet) {
    FormulaTables::RowTree& tree = index.data_rows_by_sheet[sheet];
    for (uint64_t id : ids) {
      const auto [first, last] = data_rows(tables[id], *tables[id].cell_range_bounds);
      // Bounds are half-open: data rows 2..3 add 2 and 4.
      tree.coordinates.push_back(first);
      tree.coordinates.push_back(last + 1);
    }
    std::sort(tree.coordinates.begin(), tree.coordinates.end());
    // Sorted, distinct coordinates split the rows into leaves-many intervals.
    tree.coordinates.erase(std::unique(tree.coordinates.begin(), tree.coordinates.end()), tree.coordinates.end());
    const size_t leaves = tree.coordinates.size() - 1;
    // Bottom-up layout: node 1 is the root, leaves sit at leaves..2·leaves-1, and node 0 goes
    // unused.
    tree.nodes.resize(2 * leaves);
    auto leaf_of = [&](uint32_t row) {
      return size_t(std::lower_bound(tree.coordinates.begin(), tree.coordinates.end(), row) -
                    tree.coordinates.begin());
    };
    for (uint64_t id : ids) {
      const auto [first, last] = data_rows(tables[id], *tables[id].cell_range_bounds);
      // Bottom-up range insert over the half-open leaf span [leaf(first), leaf(last+1)): an odd l
      // or odd r stores the table at that node and steps inward, so the table lands only on nodes
      // covering its data rows. One table with rows 2..3 gives coordinates {2,4}, one leaf, and is
      // stored at node 1.
      for (size_t l = leaf_of(first) + leaves, r = leaf_of(last + 1) + leaves; l < r; l >>= 1, r >>= 1) {
        if (l & 1) tree.nodes[l++].push_back(id);
        if (r & 1) tree.nodes[--r].push_back(id);
      }
    }
  }
  return index;
}

FormulaScanResult resolve_structured_table_reference(std::string_view text, std::optional<uint64_t> own_sheet,
                                                     std::optional<uint32_t> own_row,
                                                     std::optional<uint32_t> own_column, FormulaTables& tables,
                                                     FormulaCandidateBudget& budget) {
  FormulaScanResult result;
  FormulaLexis lexis(text);
  const bool own_cell_known = own_row && own_column;
  // The tables holding the own cell, asked for at most once per formula.
  std::optional<std::vector<uint64_t>> holding_own_cell;
  size_t p = 0;
  while (p < text.size()) {
    // Text that skip_quoted_formula_text reports as quoted is skipped whole, so brackets inside it
    // are never read.
    if (const auto next = skip_quoted_formula_text(lexis, p)) {
      p = *next;
      continue;
    }
    if (text[p] != '[') {
      size_t length = 1;
      decode_utf8_at(text, p, &length);
      // Steps one UTF-8 character, at least one byte, so malformed input still advances.
      p += std::max<size_t>(length, 1);
      continue;
    }
    const auto end = lexis.bracket_group_end(p);
    // An unclosed "[" is passed over by one byte so a later group can still be found.
    if (!end) {
      ++p;
      continue;
    }
    const size_t start = p;
    // Scanning resumes after the group, so brackets nested inside it are not read as new
    // references.
    p = *end;
    const std::optional<std::string_view> table_name = table_name_before(text, start);
    const std::string_view inner = trim_unicode_whitespace(text.substr(start + 1, *end - start - 2));
    // A group without a table name is taken only if it starts with "@" or exactly "[#This Row]",
    // or when the formula's own cell is known and the group ends like a reference.
    if (!table_name && !inner.starts_with('@') && !inner.starts_with("[#This Row]") &&
        !(own_cell_known && ends_like_a_reference(text, *end))) {
      continue;
    }
    const std::optional<StructuredReferenceParse> parse = parse_inner_text(inner, table_name.has_value());

    std::vector<uint64_t> candidates;
    if (table_name) {
      const auto it = tables.positions_by_name.find(ascii_lowercase(*table_name));
      if (it != tables.positions_by_name.end()) candidates = it->second;
    } else if (own_sheet && own_cell_known) {
      if (!holding_own_cell) holding_own_cell = tables_holding_cell(tables, *own_sheet, *own_row, *own_column);
      candidates = *holding_own_cell;
    }

    // The candidate spans only the bracket group, from "[" to past "]": in Sales[Amount] it covers
    // [Amount].
    FormulaReferenceCandidate candidate = new_formula_reference_candidate(
        text, start, *end, "structured_table_reference_candidate", std::nullopt, std::nullopt);
    if (candidates.empty()) {
      candidate.table_resolution = table_name ? "unresolved_workbook_table_name" : "unresolved_current_table_context";
      candidate.sheet_resolution = "unresolved_workbook_table_candidate";
    } else if (candidates.size() > 1) {
      candidate.table_resolution = "ambiguous_workbook_table_name";
      candidate.sheet_resolution = "ambiguous_workbook_table_candidate";
    } else {
      const uint64_t id = candidates.front();
      const TableOutcome outcome = resolve_on_table(tables, id, parse, own_row);
      // Table and sheet are recorded even when the table outcome is a failure status.
      candidate.table_id_candidate = id;
      candidate.sheet_index_candidate = tables.tables[id].sheet_index;
      candidate.sheet_name_candidate = tables.tables[id].sheet_name;
      candidate.sheet_resolution = "workbook_table_candidate";
      candidate.table_resolution = std::string(outcome.status);
      if (outcome.bounds) {
        // The section is kept only with resolved bounds; shared-formula translation reads it to
        // find this_row references to move.
        candidate.table_section = parse->section;
        candidate.cell_range_bounds = outcome.bounds;
        candidate.table_column_id_candidate = outcome.column_id;
      }
    }
    // When the budget refuses a candidate, scanning stops and the result is marked truncated.
    if (!take_formula_candidate(budget, candidate)) {
      result.truncated = true;
      break;
    }
    result.candidates.push_back(std::move(candidate));
  }
  return result;
}
