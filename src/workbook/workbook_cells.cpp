// The value of one cell as its type code says to understand it, with the
// kind of value it turned out to be.

#include <limits>

#include "base/identifier.h"
#include "workbook/workbook.h"

namespace {

// The outcome of reading one cell: `resolution` always views a string literal, so it stays valid
// after the function returns, and `value` is the understood text, absent where nothing could be
// understood.
struct CellValue {
  std::string_view resolution;
  std::optional<std::string> value;
};

// Picks the branch by the lower-cased type code and, within it, by whether a formula and a stored
// text exist. For example, code "b" with text "1" gives ("boolean_value", "true"), and code "s"
// with text "3" against two shared strings gives ("unresolved_shared_string_index", none).
CellValue understood_value(const std::string& code, const PendingCell& cell,
                           const std::vector<std::string>& shared_strings) {
  const bool formula = cell.formula.has_value();
  const std::optional<std::string>& v = cell.value_text;
  // An empty code counts as numeric. A formula cell without cached text is the only numeric case
  // that loses its value.
  if (code.empty() || code == "n") {
    if (!formula) return {"stored_numeric_value", v};
    return v ? CellValue{"formula_cached_value", v} : CellValue{"formula_without_cached_value", std::nullopt};
  }
  if (code == "b") {
    if (!v) return {"missing_boolean_value", std::nullopt};
    if (*v == "1") return {"boolean_value", "true"};
    if (*v == "0") return {"boolean_value", "false"};
    // Any boolean text other than "1" or "0" is passed through unchanged, flagged as invalid.
    return {"invalid_boolean_value", v};
  }
  if (code == "d") return {"stored_date_value", v};
  if (code == "e") return {"stored_error_value", v};
  if (code == "s") {
    // A missing text and text that parse_plus_decimal rejects both end as an invalid index. Only a
    // parsed index is compared with the table.
    const std::optional<uint64_t> index = v ? parse_plus_decimal(*v, std::numeric_limits<uint64_t>::max()) : std::nullopt;
    if (!index) return {"invalid_shared_string_index", std::nullopt};
    // An index equal to the table size or beyond it has no string, for example index 2 with two
    // strings.
    if (*index >= shared_strings.size()) return {"unresolved_shared_string_index", std::nullopt};
    return {formula ? "formula_cached_shared_string" : "shared_string", shared_strings[*index]};
  }
  if (code == "str") return {formula ? "formula_cached_string" : "stored_string_value", v};
  // Inline strings take their text from inline_text, not value_text, so a stored value text is
  // ignored here.
  if (code == "inlinestr") return {"inline_string", cell.inline_text};
  // Unrecognised codes keep the raw stored text so nothing is lost.
  return {"unknown_cell_type", v};
}

// An absent text adds no bytes.
uint64_t optional_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

}  // namespace

// Returns none for a cell with neither formula nor value text, unless its code is inlinestr, whose
// text lives in inline_text. Otherwise it copies the cell's parts into a WorkbookCell along with
// the understood value.
std::optional<WorkbookCell> resolve_cell_value(PendingCell cell, uint64_t sheet_index, std::string_view sheet_name,
                                               const std::vector<std::string>& shared_strings) {
  // Lower-casing first makes "S" and "s" take the same branch below and the same stored cell_type.
  std::string code = ascii_lowercase(cell.cell_type);
  if (!cell.formula && !cell.value_text && code != "inlinestr") return std::nullopt;
  CellValue understood = understood_value(code, cell, shared_strings);

  WorkbookCell out;
  out.sheet_index = sheet_index;
  out.sheet_name = sheet_name;
  out.cell_ref = cell.cell_reference.value_or("");
  // Row and column keep their defaults when the reference is missing (empty text) or is not a
  // plain A1 reference.
  if (const auto position = parse_a1_cell_reference(out.cell_ref)) {
    out.row = position->first;
    out.column = position->second;
  }
  out.cell_type = std::move(code);
  // This must be set before `cell.formula` is moved out on the next line.
  out.formula_reference_resolution = cell.formula ? "unscanned" : "no_formula";
  out.formula = std::move(cell.formula);
  out.formula_type = std::move(cell.formula_type);
  out.formula_ref = std::move(cell.formula_reference);
  out.formula_shared_index = cell.shared_index;
  out.stored_value = std::move(cell.value_text);
  out.value = std::move(understood.value);
  out.resolution = understood.resolution;
  return out;
}

// Adds the lengths of every text field of the cell; the numeric fields are not counted. A
// shared-string cell counts both its stored index text and the resolved string.
uint64_t cell_text_bytes(const WorkbookCell& cell) {
  return cell.sheet_name.size() + cell.cell_ref.size() + cell.cell_type.size() + optional_size(cell.formula) +
         optional_size(cell.formula_type) + optional_size(cell.formula_ref) + optional_size(cell.stored_value) +
         optional_size(cell.value);
}
