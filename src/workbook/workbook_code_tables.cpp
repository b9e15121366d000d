// Tables reached from code: ThisWorkbook.Worksheets(s).ListObjects(t) with
// its sections, columns and rows, ListRows.Add, Delete and Resize.

#include <string>

#include "base/identifier.h"
#include "workbook/workbook_code.h"

namespace {

// Status of a table that resolved internally; later steps compute bounds only while the status
// still equals this text.
constexpr std::string_view kResolvedTable = "resolved_table_candidate";

// ListObjects(t) on a sheet selector, optionally narrowed by ListColumns(c)
// or ListRows(n).
struct TableForm {
  SheetCollection collection = SheetCollection::sheets;
  SheetSelection selection;
  TableSelection table;
  // At most one of column_selector and row_selector is set; each points into the walked expression
  // and is null when absent.
  const Expression* column_selector = nullptr;
  const Expression* row_selector = nullptr;
};

// With with_column_or_row, one ListColumns(c) or ListRows(n) layer is peeled first; the rest must
// be ListObjects(t) on a sheet selector, else nullopt. The sheet is resolved before the table
// because the table lookup needs the sheet position.
std::optional<TableForm> table_form(const Expression& object, const WorkbookCodeIndex& workbook,
                                    bool with_column_or_row) {
  TableForm form;
  const Expression* tables = &object;
  if (with_column_or_row) {
    if (const auto column = single_argument_member_call(object, "listcolumns")) {
      tables = column->object;
      form.column_selector = column->argument;
    } else if (const auto row = single_argument_member_call(object, "listrows")) {
      tables = row->object;
      form.row_selector = row->argument;
    }
  }
  const std::optional<MemberCallParts> list_objects =
      single_argument_member_call(*tables, "listobjects");
  if (!list_objects) return std::nullopt;
  const std::optional<SheetSelectorCall> sheet = sheet_selector_call(*list_objects->object);
  if (!sheet) return std::nullopt;
  form.collection = sheet->collection;
  form.selection = resolve_sheet_selector(sheet->collection, *sheet->argument, workbook);
  form.table = resolve_table_selector(*list_objects->argument, form.selection, workbook);
  return form;
}

ExcelWorksheetAccessCandidate table_access_candidate(const CodeWalkContext& context,
                                                     const TableForm& form,
                                                     std::string_view access_kind,
                                                     const SourceSpan& token) {
  ExcelWorksheetAccessCandidate candidate =
      sheet_access_candidate(context, form.collection, form.selection, access_kind, token);
  candidate.table_id_candidate = form.table.table_index;
  candidate.table_candidate = form.table.table_name;
  return candidate;
}

// The reported name is the display name; a resolution other than "resolved_internal" becomes the
// status itself, which stops later bounds.
void select_table(TableSelection& selection, const WorkbookTable& table, uint64_t position) {
  selection.table_index = position;
  selection.table_name = table.display_name;
  selection.status =
      table.resolution == "resolved_internal" ? kResolvedTable : std::string_view(table.resolution);
}

// The column a ListColumns selector picks, or the status that says why none.
struct ColumnSelection {
  std::optional<uint64_t> position;
  std::optional<std::string> name;
  std::string_view failure;  // empty when a column was picked
};

// table_position must index workbook.tables, so callers check a table was found first. A literal
// matches without case; on a miss or duplicate the written name is kept with the failure. A
// constant is 1-based: with 4 columns, 4 gives position 3, 5 is unresolved and 0 invalid.
ColumnSelection select_column(const Expression& selector, const WorkbookCodeIndex& workbook,
                              uint64_t table_position) {
  const WorkbookTable& table = workbook.tables[table_position];
  ColumnSelection column;
  if (const auto literal = string_literal_argument(selector)) {
    const auto& by_key = workbook.columns_by_key[table_position];
    const auto it = by_key.find(ascii_lowercase(literal->first));
    if (it != by_key.end() && it->second.size() == 1) {
      column.position = it->second[0];
      column.name = table.columns[it->second[0]];
    } else {
      column.name = std::string(literal->first);
      column.failure = it == by_key.end() ? "unresolved_table_column" : "ambiguous_table_column";
    }
  } else if (const auto index = constant_index_argument(selector)) {
    if (index->first == 0) {
      column.failure = "invalid_table_column_index";
    } else if (index->first <= table.columns.size()) {
      column.position = index->first - 1;
      column.name = table.columns[index->first - 1];
    } else {
      column.failure = "unresolved_table_column_index";
    }
  } else {
    column.failure = "dynamic_table_column_selector_unresolved";
  }
  return column;
}

// member must be lowercase; any other name, such as "range", means the whole table.
std::string_view member_section(std::string_view member) {
  if (member == "databodyrange") return "data";
  if (member == "headerrowrange") return "headers";
  if (member == "totalsrowrange") return "totals";
  return "all";
}

// The data rows of a table: below its header rows, above its totals rows
// (the subtraction stops at 0); none when there are none. Wide enough that
// no count read from a file wraps.
std::optional<std::pair<uint64_t, uint64_t>> table_data_rows(const WorkbookTable& table,
                                                             const CellRangeBounds& bounds) {
  // Rows 5 to 10 with one header and one totals row give data rows 6 to 9; a table of row 5 alone
  // with a header gives top 6 and bottom 5, so none.
  const uint64_t top = uint64_t(bounds.first_row) + table.header_row_count;
  const uint64_t bottom =
      bounds.last_row >= table.totals_row_count ? bounds.last_row - table.totals_row_count : 0;
  if (bottom < top) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{top, bottom};
}

}  // namespace

// Without a sheet position the table stays unresolved, but a literal name is kept for display. A
// sheet with no tables uses the empty static index, so every lookup fails as unresolved. Literals
// match name or display name without case; a constant counts the sheet's tables from 1 in workbook
// order.
TableSelection resolve_table_selector(const Expression& selector, const SheetSelection& selection,
                                      const WorkbookCodeIndex& workbook) {
  TableSelection result;
  const auto literal = string_literal_argument(selector);
  if (!selection.sheet_index) {
    result.status = "worksheet_selector_unresolved";
    if (literal) result.table_name = std::string(literal->first);
    return result;
  }
  static const SheetTablesIndex kNoTables;
  const auto sheet_it = workbook.tables_by_sheet.find(*selection.sheet_index);
  const SheetTablesIndex& tables =
      sheet_it == workbook.tables_by_sheet.end() ? kNoTables : sheet_it->second;
  if (literal) {
    const auto it = tables.positions_by_key.find(ascii_lowercase(literal->first));
    if (it != tables.positions_by_key.end() && it->second.size() == 1) {
      select_table(result, workbook.tables[it->second[0]], it->second[0]);
    } else {
      result.table_name = std::string(literal->first);
      result.status = it == tables.positions_by_key.end() ? "unresolved_table_name"
                                                          : "ambiguous_table_name";
    }
  } else if (const auto index = constant_index_argument(selector)) {
    if (index->first == 0) {
      result.status = "invalid_table_index";
    } else if (index->first <= tables.positions.size()) {
      const uint64_t position = tables.positions[index->first - 1];
      select_table(result, workbook.tables[position], position);
    } else {
      result.status = "unresolved_table_index";
    }
  } else {
    result.status = "dynamic_table_selector_unresolved";
  }
  return result;
}

// Narrows the table range first to a column, then to a section; the status is empty on success.
// column is 0-based from the first column: with columns 3 to 6, positions 0 to 3 are valid and 3
// picks column 6. A section other than all, headers, totals or data picks one data row and needs
// row.
TableSectionBounds table_section_bounds(const WorkbookTable& table, std::string_view section,
                                        std::optional<uint64_t> column,
                                        std::optional<uint64_t> row) {
  if (!table.cell_range_bounds) return {std::nullopt, "table_range_unresolved"};
  CellRangeBounds bounds = *table.cell_range_bounds;
  if (column) {
    // A position past the last column, however large, is out of range.
    if (*column > uint64_t(bounds.last_column - bounds.first_column)) {
      return {std::nullopt, "table_column_index_out_of_range"};
    }
    bounds.first_column = bounds.last_column = bounds.first_column + uint32_t(*column);
  }
  const uint64_t first_row = bounds.first_row;
  const uint64_t last_row = bounds.last_row;
  if (section == "all") return {bounds, {}};
  if (section == "headers") {
    if (table.header_row_count == 0) return {std::nullopt, "table_has_no_header_row"};
    // Headers start at the first row and span header_row_count rows, capped at the last row: rows
    // 5 to 10 with one header give 5 to 5.
    bounds.last_row = uint32_t(std::min(last_row, first_row + table.header_row_count - 1));
    return {bounds, {}};
  }
  if (section == "totals") {
    if (table.totals_row_count == 0) return {std::nullopt, "table_has_no_totals_row"};
    // Totals end at the last row; min keeps the subtraction from wrapping when the count exceeds
    // last_row, and max keeps the top inside the table: rows 5 to 10 with one totals row give 10
    // to 10.
    const uint64_t totals_top = last_row + 1 - std::min<uint64_t>(table.totals_row_count, last_row);
    bounds.first_row = uint32_t(std::max(first_row, totals_top));
    return {bounds, {}};
  }
  const auto data = table_data_rows(table, bounds);
  if (section == "data") {
    if (!data) return {std::nullopt, "table_data_rows_empty"};
    bounds.first_row = uint32_t(data->first);
    bounds.last_row = uint32_t(data->second);
    return {bounds, {}};
  }
  // One data row: the n-th below the header rows. n may be any 64-bit
  // number; comparing n - 1 with the count of data rows cannot wrap.
  if (!row || *row == 0 || !data || *row - 1 > data->second - data->first) {
    return {std::nullopt, "table_row_index_out_of_range"};
  }
  // With data rows 6 to 9, row 2 gives row 7, while row 5 failed above since 4 is more than 3.
  bounds.first_row = bounds.last_row = uint32_t(data->first + (*row - 1));
  return {bounds, {}};
}

// Names match without case and the first match wins; the named argument's value is returned, and
// positional arguments are skipped.
const Expression* find_named_argument(std::span<const ExpressionPtr> arguments,
                                      std::string_view name) {
  for (const ExpressionPtr& argument : arguments) {
    const NamedArgument* named = argument->get_if<NamedArgument>();
    if (named != nullptr && ascii_iequals(named->name, name)) return named->value.get();
  }
  return nullptr;
}

bool has_named_argument(std::span<const ExpressionPtr> arguments, std::string_view name) {
  return find_named_argument(arguments, name) != nullptr;
}

// Builds one candidate for a table section, a ListColumns column or a ListRows row. The status
// starts as the table's and each later failing check replaces it, so the last failure is reported;
// bounds are computed only if it still equals kResolvedTable.
std::optional<ExcelWorksheetAccessCandidate> resolve_table_range_access(
    const Expression& object, std::string_view member, const CodeWalkContext& context,
    const SourceSpan& token) {
  const std::optional<TableForm> form = table_form(object, context.workbook, true);
  if (!form) return std::nullopt;
  const WorkbookCodeIndex& workbook = context.workbook;
  const std::optional<uint64_t> table_position = form->table.table_index;
  std::string_view status = form->table.status;

  ColumnSelection column;
  if (form->column_selector) {
    // Without a table position no column lookup is possible, so the status becomes
    // table_metadata_unresolved whatever the table's own status was.
    if (!table_position) {
      status = "table_metadata_unresolved";
    } else {
      column = select_column(*form->column_selector, workbook, *table_position);
      if (!column.failure.empty()) status = column.failure;
    }
  }
  std::optional<uint64_t> row;
  std::string_view section;
  bool supported = true;
  // A ListRows(n) selector needs a nonzero constant and supports only .Range; a ListColumns(c)
  // selector supports .Range and .DataBodyRange but not the header or totals sections.
  if (form->row_selector) {
    const auto index = constant_index_argument(*form->row_selector);
    if (!index) {
      status = "dynamic_table_row_selector_unresolved";
    } else if (index->first == 0) {
      status = "invalid_table_row_index";
    } else {
      row = index->first;
    }
    section = "row";
    supported = member == "range";
  } else {
    section = member_section(member);
    supported = !form->column_selector || member == "range" || member == "databodyrange";
  }
  // Set only when a table was found, so an unresolved table keeps its own status.
  if (!supported && table_position) status = "listcolumn_member_not_supported";

  std::optional<CellRangeBounds> bounds;
  if (status == kResolvedTable) {
    const TableSectionBounds found =
        table_section_bounds(workbook.tables[*table_position], section, column.position, row);
    bounds = found.bounds;
    if (!found.bounds) status = found.status;
  }

  // Row forms are always "listrow_range"; others append the member, giving e.g.
  // "listcolumn_databodyrange" or "listobject_headerrowrange".
  std::string access_kind = form->row_selector      ? "listrow_range"
                            : form->column_selector ? "listcolumn_"
                                                    : "listobject_";
  if (!form->row_selector) access_kind += member;
  ExcelWorksheetAccessCandidate candidate =
      table_access_candidate(context, *form, access_kind, token);
  candidate.table_column_id_candidate = column.position;
  candidate.table_column_candidate = column.name;
  candidate.table_row_index_candidate = row;
  candidate.table_resolution = std::string(status);
  candidate.table_section = std::string(section);
  candidate.cell_range_bounds = bounds;
  // Selector text is the table name, "T[C]" with a column, or "T[data row n]" with 0 when no row
  // was read; without a table name it is "unresolved_table_selector".
  if (const auto& name = form->table.table_name) {
    if (form->row_selector) {
      candidate.member_selector_candidate =
          *name + "[data row " + std::to_string(row.value_or(0)) + "]";
    } else if (column.name) {
      candidate.member_selector_candidate = *name + "[" + *column.name + "]";
    } else {
      candidate.member_selector_candidate = *name;
    }
  } else {
    candidate.member_selector_candidate = "unresolved_table_selector";
  }
  return candidate;
}

// Matches ListRows, optionally parenthesized, as a plain member without an argument list, followed
// by Add; that layer is removed here, so table_form is told not to peel one.
std::optional<ExcelWorksheetAccessCandidate> resolve_listrows_add(
    const Expression& object, std::span<const ExpressionPtr> arguments,
    const CodeWalkContext& context, const SourceSpan& token) {
  const Expression* rows = &object;
  if (const Parenthesized* p = rows->get_if<Parenthesized>()) rows = p->inner.get();
  const Member* member = rows->get_if<Member>();
  if (member == nullptr || member->is_bang || !ascii_iequals(member->name, "listrows")) {
    return std::nullopt;
  }
  const std::optional<TableForm> form = table_form(*member->object, context.workbook, false);
  if (!form) return std::nullopt;

  std::string_view status = form->table.status;
  const Expression* position = nullptr;
  // Three or more arguments are rejected. A named Position is used first; a positional one is read
  // only when no AlwaysInsert is named: the first argument, or the second when the first is named.
  if (arguments.size() >= 3) {
    status = "invalid_listrows_add_argument_count";
  } else if (const Expression* named = find_named_argument(arguments, "position")) {
    position = named;
  } else if (!has_named_argument(arguments, "alwaysinsert") && !arguments.empty()) {
    if (!arguments[0]->is<NamedArgument>()) {
      position = arguments[0].get();
    } else if (arguments.size() == 2 && !arguments[1]->is<NamedArgument>()) {
      position = arguments[1].get();
    }
  }
  std::optional<uint64_t> insert_row;
  // Checked only for a resolved table. The position is 1-based and may be one past the last data
  // row: data rows 6 to 9 are 4 rows, so 1 to 5 pass; 0, a non-constant or a table without data
  // rows fails.
  if (position != nullptr && status == kResolvedTable) {
    const auto index = constant_index_argument(*position);
    const WorkbookTable& table = context.workbook.tables[*form->table.table_index];
    const std::optional<CellRangeBounds> data = table_section_bounds(table, "data", {}, {}).bounds;
    if (!index) {
      status = "dynamic_table_insert_position_unresolved";
    } else if (index->first == 0) {
      status = "invalid_table_insert_position";
    } else if (!data) {
      status = "table_insert_position_unresolved";
    } else if (index->first <= uint64_t(data->last_row) - data->first_row + 2) {
      status = "table_insert_row_candidate";
      insert_row = index->first;
    } else {
      status = "table_insert_position_out_of_range";
    }
  } else if (position == nullptr && status == kResolvedTable) {
    status = "table_append_row_candidate";
  }

  ExcelWorksheetAccessCandidate candidate =
      table_access_candidate(context, *form, "listrows_add", token);
  candidate.table_resolution = std::string(status);
  candidate.table_section = "insert_row";
  candidate.table_row_index_candidate = insert_row;
  // Selector text is "T[insert row n]" or "T[add]"; with no table name it stays unset.
  if (const auto& name = form->table.table_name) {
    candidate.member_selector_candidate =
        insert_row ? *name + "[insert row " + std::to_string(*insert_row) + "]" : *name + "[add]";
  }
  return candidate;
}

// Reuses the Range access so the table's or row's status and bounds carry over; only
// ListObjects(t).Delete and ListRows(n).Delete are kept, and a ListColumns form is dropped.
std::optional<ExcelWorksheetAccessCandidate> resolve_table_delete(const Expression& object,
                                                                  const CodeWalkContext& context,
                                                                  const SourceSpan& token) {
  std::optional<ExcelWorksheetAccessCandidate> candidate =
      resolve_table_range_access(object, "range", context, token);
  if (!candidate) return std::nullopt;
  if (candidate->access_kind == "listobject_range") {
    candidate->access_kind = "listobject_delete";
    candidate->table_section = "delete_table";
  } else if (candidate->access_kind == "listrow_range") {
    candidate->access_kind = "listrow_delete";
    candidate->table_section = "delete_row";
  } else {
    return std::nullopt;
  }
  return candidate;
}

// Reuses the Range access for the table, then checks the single Resize argument: a Range call,
// optionally named Range:= and parenthesized, on a sheet selector for the table's own sheet, with
// literal bounds. An unresolved table is returned with its status unchanged.
std::optional<ExcelWorksheetAccessCandidate> resolve_table_resize(
    const Expression& object, std::span<const ExpressionPtr> arguments,
    const CodeWalkContext& context, const SourceSpan& token) {
  std::optional<ExcelWorksheetAccessCandidate> candidate =
      resolve_table_range_access(object, "range", context, token);
  if (!candidate) return std::nullopt;
  candidate->access_kind = "listobject_resize";
  candidate->table_section = "resize_target";
  if (candidate->table_resolution != kResolvedTable) return candidate;

  // Each failure keeps the candidate but replaces the status and drops the table's bounds, so only
  // a valid target's bounds remain.
  auto fail = [&](std::string_view status) {
    candidate->table_resolution = std::string(status);
    candidate->cell_range_bounds.reset();
    return candidate;
  };
  if (arguments.size() != 1) return fail("invalid_listobject_resize_argument_count");
  const Expression* target = arguments[0].get();
  if (const NamedArgument* named = target->get_if<NamedArgument>()) {
    if (!ascii_iequals(named->name, "range")) return fail("dynamic_resize_target_unresolved");
    target = named->value.get();
  }
  if (const Parenthesized* p = target->get_if<Parenthesized>()) target = p->inner.get();
  const Call* range = target->get_if<Call>();
  const Member* member = range != nullptr ? range->callee->get_if<Member>() : nullptr;
  if (member == nullptr || member->is_bang || !ascii_iequals(member->name, "range")) {
    return fail("dynamic_resize_target_unresolved");
  }
  const std::optional<SheetSelectorCall> sheet = sheet_selector_call(*member->object);
  if (!sheet) return fail("resize_range_worksheet_unresolved");
  const SheetSelection selection =
      resolve_sheet_selector(sheet->collection, *sheet->argument, context.workbook);
  // Sheet positions are compared, so the target may name the sheet by name or index as long as
  // both reach the same sheet; an unresolved target never matches the table's known sheet.
  if (selection.sheet_index != candidate->sheet_index_candidate) {
    return fail("resize_range_sheet_mismatch_unresolved");
  }
  // Range("A1:D20") and Range("A1", "D20") both give rows 1 to 20, columns 1 to 4, with selector
  // text "T resize to A1:D20" or "T resize to A1,D20".
  const std::optional<CellRangeBounds> bounds = range_call_bounds("range", range->arguments);
  if (!bounds) return fail("dynamic_resize_target_unresolved");
  candidate->table_resolution = "table_resize_target_candidate";
  candidate->cell_range_bounds = bounds;
  candidate->member_selector_candidate =
      candidate->table_candidate.value_or("") + " resize to " +
      range_call_selector_text("range", range->arguments).value_or("");
  return candidate;
}

// Members without an argument list go through at_member and calls through at_call; both need the
// member's token and drop the access without it.
void resolve_listobject_references(const Expression& expression, const CodeWalkContext& context,
                                   std::vector<ExcelWorksheetAccessCandidate>& out) {
  auto add = [&](std::optional<ExcelWorksheetAccessCandidate> candidate) {
    if (candidate) out.push_back(std::move(*candidate));
  };
  CodeExpressionChecks checks;
  checks.enter_bang_members = true;
  checks.at_member = [&](const Member& member) {
    std::string_view section_member;
    // section_member keeps the lowercase spelling from this list, which member_section and the
    // access kind compare and append exactly.
    for (const std::string_view name : {"range", "databodyrange", "headerrowrange", "totalsrowrange"}) {
      if (ascii_iequals(member.name, name)) section_member = name;
    }
    const bool is_add = ascii_iequals(member.name, "add");
    const bool is_delete = ascii_iequals(member.name, "delete");
    if (section_member.empty() && !is_add && !is_delete) return;
    const std::optional<SourceSpan> token = find_member_token(context.tokens, member);
    if (!token) return;
    const Expression& object = *member.object;
    if (!section_member.empty()) {
      add(resolve_table_range_access(object, section_member, context, *token));
    } else if (is_add) {
      // A bare Add has no arguments, so it always appends.
      add(resolve_listrows_add(object, {}, context, *token));
    } else {
      add(resolve_table_delete(object, context, *token));
    }
  };
  checks.at_call = [&](const Call& call) {
    const Member* member = call.callee->get_if<Member>();
    if (member == nullptr || member->is_bang) return;
    const bool is_add = ascii_iequals(member->name, "add");
    const bool is_resize = ascii_iequals(member->name, "resize");
    // Delete counts as a call only with empty parentheses.
    const bool is_delete = ascii_iequals(member->name, "delete") && call.arguments.empty();
    if (!is_add && !is_resize && !is_delete) return;
    const std::optional<SourceSpan> token = find_member_token(context.tokens, *member);
    if (!token) return;
    const Expression& object = *member->object;
    if (is_add) {
      add(resolve_listrows_add(object, call.arguments, context, *token));
    } else if (is_resize) {
      add(resolve_table_resize(object, call.arguments, context, *token));
    } else {
      add(resolve_table_delete(object, context, *token));
    }
  };
  visit_code_expression(expression, checks, context);
}
