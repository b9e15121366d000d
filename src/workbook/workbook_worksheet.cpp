// A worksheet, macro sheet or dialog sheet part, read in two passes over its
// text: the cells of its sheetData, then the code name of its sheetPr and
// the relationship ids of its tablePart elements. Each pass has its own tag
// budget, bounded by what the model may still take, and stops as a success
// when the model's budget runs out.

#include "base/identifier.h"
#include "container/opc_uris.h"
#include "workbook/workbook.h"

namespace {

constexpr std::string_view kCellRootMessage = "invalid SpreadsheetML worksheet root or namespace";
constexpr std::string_view kTableRootMessage = "invalid SpreadsheetML worksheet root for table parts";

uint64_t pass_budget(uint64_t remaining) { return saturating_add(saturating_mul(64, remaining), 65'536); }

XmlScanSettings cell_pass_settings(uint64_t remaining_cells) {
  XmlScanSettings s;
  s.element_budget = pass_budget(remaining_cells);
  s.budget_message = "worksheet cell XML element limit exceeded";
  s.unterminated_cdata_message = "unterminated worksheet CDATA section";
  s.declaration_message = "DTD and XML declarations are not supported in worksheet cells";
  s.closing_tag_at_root_message = "mismatched closing tag in worksheet XML";
  s.mismatched_closing_tag_message = "mismatched closing tag in worksheet XML";
  s.root_message = kCellRootMessage;
  s.incomplete_message = "incomplete SpreadsheetML worksheet XML";
  return s;  // the root is tested by the pass's start handler
}

XmlScanSettings table_pass_settings(uint64_t remaining_tables) {
  XmlScanSettings s;
  s.element_budget = pass_budget(remaining_tables);
  s.budget_message = "worksheet table-part XML element limit exceeded";
  s.unterminated_cdata_message = "unterminated worksheet CDATA section";
  s.declaration_message = "DTD and XML declarations are not supported in worksheet XML";
  s.closing_tag_at_root_message = "mismatched closing tag in worksheet table-part XML";
  s.mismatched_closing_tag_message = "mismatched closing tag in worksheet table-part XML";
  s.root_message = kTableRootMessage;
  s.incomplete_message = "incomplete worksheet table-part XML";
  return s;
}

// A worksheet, macrosheet or dialogsheet element (A to Z folded) in the
// SpreadsheetML namespace, or a macrosheet element in Excel's own namespace,
// as Excel writes the root of an Excel 4.0 macro sheet.
bool is_sheet_root(const XmlStartElement& e) {
  if (e.namespace_uri == kExcelMainNamespace) return ascii_iequals(e.local_name, "macrosheet");
  return is_spreadsheetml_namespace(e.namespace_uri) &&
         (ascii_iequals(e.local_name, "worksheet") || ascii_iequals(e.local_name, "macrosheet") ||
          ascii_iequals(e.local_name, "dialogsheet"));
}

enum class CaptureTarget : uint8_t { Formula, Value, InlineText };

// The text of the f, v or inline t element being read.
struct TextCapture {
  std::string text;
  size_t depth = 0;  // open elements before the capturing one
  CaptureTarget target = CaptureTarget::Formula;
};

struct CellPass {
  CellPass(uint64_t index, std::string_view name, const std::vector<std::string>& strings,
           const WorksheetBudgets& budgets, WorksheetPartContents& contents)
      : sheet_index(index),
        sheet_name(name),
        shared_strings(strings),
        remaining_cells(budgets.cells),
        remaining_text_bytes(budgets.cell_text_bytes),
        out(contents) {}

  uint64_t sheet_index;
  std::string_view sheet_name;
  const std::vector<std::string>& shared_strings;
  uint64_t remaining_cells;
  uint64_t remaining_text_bytes;
  WorksheetPartContents& out;
  bool root_seen = false;
  bool in_sheet_data = false;  // the element open at depth 1 is sheetData
  std::optional<PendingCell> pending;
  std::optional<TextCapture> capture;
  bool stop = false;
  uint64_t tags = 0;  // tags read, up to and including the one the pass stopped at

  void open_capture(size_t depth, CaptureTarget target) { capture = TextCapture{{}, depth, target}; }

  void finish_cell() {
    std::optional<WorkbookCell> cell =
        resolve_cell_value(std::move(*pending), sheet_index, sheet_name, shared_strings);
    pending.reset();
    if (!cell) return;
    const uint64_t text_bytes = cell_text_bytes(*cell);
    if (out.cells.size() >= remaining_cells || text_bytes > remaining_text_bytes - out.cell_text_bytes) {
      out.cells_truncated = true;
      stop = true;
      return;
    }
    out.cell_text_bytes += text_bytes;
    out.cells.push_back(std::move(*cell));
  }

  Status start(const XmlStartElement& e) {
    if (e.depth == 0) {
      if (root_seen || !is_sheet_root(e)) return Error{std::string(kCellRootMessage)};
      root_seen = true;
      return ok_status();
    }
    if (e.depth == 1) in_sheet_data = e.local_name == "sheetData";
    const bool spreadsheetml = is_spreadsheetml_namespace(e.namespace_uri);
    if (e.depth == 3 && e.parent_local_name == "row" && in_sheet_data && e.local_name == "c" && spreadsheetml) {
      PendingCell cell;
      cell.cell_type = find_xml_attribute(e.attributes, "t").value_or("n");
      cell.cell_reference = find_xml_attribute(e.attributes, "r");
      pending = std::move(cell);
      if (e.self_closing) finish_cell();
      return ok_status();
    }
    if (!pending || !spreadsheetml) return ok_status();
    if (e.depth == 4 && e.parent_local_name == "c") {
      if (e.local_name == "f") {
        pending->formula.emplace();
        pending->formula_type = find_xml_attribute(e.attributes, "t");
        pending->formula_reference = find_xml_attribute(e.attributes, "ref");
        const auto si = find_xml_attribute(e.attributes, "si");
        pending->shared_index = si ? parse_unsigned_attribute(*si) : std::nullopt;
        if (!e.self_closing) open_capture(e.depth, CaptureTarget::Formula);
      } else if (e.local_name == "v") {
        pending->value_text.emplace();
        if (!e.self_closing) open_capture(e.depth, CaptureTarget::Value);
      }
    }
    if (e.local_name == "t" && !e.self_closing && (e.parent_local_name == "is" || e.parent_local_name == "r") &&
        ascii_iequals(pending->cell_type, "inlinestr")) {
      open_capture(e.depth, CaptureTarget::InlineText);
    }
    return ok_status();
  }

  void end(const XmlEndElement& e) {
    if (capture && e.depth == capture->depth) {
      if (pending) {
        switch (capture->target) {
          case CaptureTarget::Formula: pending->formula = std::move(capture->text); break;
          case CaptureTarget::Value: pending->value_text = std::move(capture->text); break;
          case CaptureTarget::InlineText: pending->inline_text += capture->text; break;
        }
      }
      capture.reset();
    }
    if (e.local_name == "c" && e.depth == 3 && pending) finish_cell();
  }

  Status text(std::string_view raw, size_t depth, std::string_view outside_message) {
    if (!capture) return whitespace_outside_root(raw, depth, outside_message);
    auto decoded = decode_xml_text(raw);
    if (!decoded) return Error{decoded.error()};
    capture->text += decoded.value();
    return ok_status();
  }
};

Status run_cell_pass(std::string_view text, CellPass& pass) {
  XmlScanHandlers handlers;
  handlers.text = [&pass](std::string_view t, size_t depth) {
    return pass.text(t, depth, "unexpected text outside worksheet root");
  };
  handlers.trailing_text = [&pass](std::string_view t, size_t depth) {
    return pass.text(t, depth, "non-whitespace text outside worksheet root");
  };
  handlers.cdata = [&pass](std::string_view content, size_t) {
    if (pass.capture) pass.capture->text += content;
    return ok_status();
  };
  handlers.start = [&pass](const XmlStartElement& e) {
    ++pass.tags;
    return pass.start(e);
  };
  handlers.end = [&pass](const XmlEndElement& e) {
    ++pass.tags;
    pass.end(e);
    return ok_status();
  };
  handlers.stop = &pass.stop;
  const XmlScanSettings settings = cell_pass_settings(pass.remaining_cells);
  Status scanned = scan_part_xml(text, settings, handlers);
  if (scanned && !pass.stop && pass.pending) return Error{std::string(settings.incomplete_message)};
  return scanned;
}

// The table-part pass. Its budget is never smaller than the cell pass's, so it
// reads at least as far. When the cell pass stopped early (`cell_stop_tags`,
// the tags it read), what comes after that point is no more read than the
// cells there: should the pass fail beyond it, the code name and table parts
// found up to it are kept and the table parts are marked truncated, instead
// of the whole sheet failing and losing the cells read.
Status run_table_part_pass(std::string_view text, const WorksheetBudgets& budgets,
                           std::optional<uint64_t> cell_stop_tags, WorksheetPartContents& out) {
  bool root_seen = false;
  bool root_is_worksheet = false;  // the open top-level element is named worksheet
  bool stop = false;
  uint64_t tags = 0;
  struct Reached {
    std::optional<std::string> code_name;
    size_t table_part_ids = 0;
  };
  std::optional<Reached> at_cell_stop;
  auto count_tag = [&] {
    if (++tags == cell_stop_tags) at_cell_stop = Reached{out.code_name, out.table_part_ids.size()};
  };
  XmlScanHandlers handlers;
  ignore_text_inside_root(handlers, "unexpected text outside worksheet XML root",
                          "non-whitespace text outside worksheet XML root",
                          "unexpected CDATA outside worksheet XML root");
  auto start = [&](const XmlStartElement& e) -> Status {
    if (e.depth == 0) {
      // Only the first top-level element is tested; a later one is only
      // tracked.
      if (!root_seen && !is_sheet_root(e)) return Error{std::string(kTableRootMessage)};
      root_seen = true;
      root_is_worksheet = e.local_name == "worksheet";
      return ok_status();
    }
    if (!is_spreadsheetml_namespace(e.namespace_uri)) return ok_status();
    if (e.depth == 1 && e.local_name == "sheetPr" && e.parent_local_name == "worksheet") {
      out.code_name = find_xml_attribute(e.attributes, "codeName");
    } else if (e.depth == 2 && e.local_name == "tablePart" && e.parent_local_name == "tableParts" &&
               root_is_worksheet) {
      if (out.table_part_ids.size() >= budgets.tables) {
        out.table_parts_truncated = true;
        stop = true;
        return ok_status();
      }
      auto id = find_relationship_id_attribute(e.attributes, e.namespaces);
      if (!id) return Error{"worksheet tablePart has no relationship id"};
      out.table_part_ids.push_back(std::move(*id));
    }
    return ok_status();
  };
  handlers.start = [&](const XmlStartElement& e) -> Status {
    Status s = start(e);
    if (s) count_tag();
    return s;
  };
  handlers.end = [&](const XmlEndElement&) -> Status {
    count_tag();
    return ok_status();
  };
  handlers.stop = &stop;
  Status scanned =
      scan_part_xml(text, table_pass_settings(std::max(budgets.tables, budgets.cells)), handlers);
  if (!scanned && at_cell_stop) {
    out.code_name = std::move(at_cell_stop->code_name);
    out.table_part_ids.resize(at_cell_stop->table_part_ids);
    out.table_parts_truncated = true;
    return ok_status();
  }
  return scanned;
}

}  // namespace

Result<WorksheetPartContents> parse_worksheet_text(std::string_view text, uint64_t sheet_index,
                                                   std::string_view sheet_name,
                                                   const std::vector<std::string>& shared_strings,
                                                   const WorksheetBudgets& budgets) {
  WorksheetPartContents out;
  CellPass cells(sheet_index, sheet_name, shared_strings, budgets, out);
  Status cell_pass = run_cell_pass(text, cells);
  if (!cell_pass) return Error{cell_pass.error()};
  const std::optional<uint64_t> cell_stop_tags = cells.stop ? std::optional<uint64_t>(cells.tags) : std::nullopt;
  Status table_pass = run_table_part_pass(text, budgets, cell_stop_tags, out);
  if (!table_pass) return Error{table_pass.error()};
  return out;
}

Result<WorksheetPartContents> parse_worksheet(WorkbookPackage& package, std::string_view part_name,
                                              uint64_t sheet_index, std::string_view sheet_name,
                                              const std::vector<std::string>& shared_strings,
                                              const WorksheetBudgets& budgets) {
  auto entry = find_indexed_package_part(package.parts, part_name);
  if (!entry) return Error{entry.error()};
  if (entry.value() == nullptr) return Error{"worksheet relationship target is missing: " + std::string(part_name)};
  auto text = read_workbook_part_text(package, *entry.value());
  if (!text) return Error{text.error()};
  return parse_worksheet_text(text.value(), sheet_index, sheet_name, shared_strings, budgets);
}
