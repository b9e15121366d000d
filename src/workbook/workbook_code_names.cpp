// Defined names reached from code: ThisWorkbook.Names("x").RefersToRange
// followed to the sheet and A1 range of the name's formula, and the names
// that a Range call's text may stand for.

#include <string>

#include "base/identifier.h"
#include "container/source.h"
#include "workbook/workbook_code.h"

namespace {

// The sheet and the A1 reference a defined name's formula points at.
struct DefinedNameTarget {
  // Owned rather than a view because a quoted sheet name is unescaped ('' becomes '), so the
  // result can differ from the formula text.
  std::string sheet;
  // Points into the defined name's formula, so it is valid only while that WorkbookDefinedName
  // lives.
  std::string_view reference;
};

// A sheet name written in a formula: 'My Sheet' with '' for an apostrophe,
// or a bare name without blanks and punctuation.
std::optional<std::string> formula_sheet_name(std::string_view part) {
  // The quoted form needs an apostrophe at both ends. A lone "'" has size 1, so it falls through
  // to the bare check, which rejects it because an apostrophe is punctuation there.
  if (part.size() >= 2 && part.front() == '\'' && part.back() == '\'') {
    const std::string_view inner = part.substr(1, part.size() - 2);
    // "=''!A1" gives an empty inner name and is rejected.
    if (inner.empty()) return std::nullopt;
    std::string name;
    for (size_t i = 0; i < inner.size(); ++i) {
      // Each apostrophe inside must be doubled: 'Bob''s' gives Bob's. In 'a'b' the inner text a'b
      // has an unpaired apostrophe, so the whole name is rejected.
      if (inner[i] == '\'') {
        if (i + 1 >= inner.size() || inner[i + 1] != '\'') return std::nullopt;
        // Skips the first apostrophe of the pair; the second is appended just below, so one
        // survives.
        ++i;
      }
      name += inner[i];
    }
    return name;
  }
  // A bare name with a blank, a tab or any of !':[] is rejected, so "=My Sheet!A1" is unreadable
  // unless it is quoted.
  if (part.empty() || part.find_first_of(" \t!':[]") != std::string_view::npos) return std::nullopt;
  return std::string(part);
}

// The formula of a defined name read as Sheet!A1 or Sheet!A1:B2 (a
// sheet-scoped name may leave out its own sheet). None for anything else:
// external workbooks, structured references, unions, error values,
// functions, whole columns or rows.
std::optional<DefinedNameTarget> read_defined_name_target(const WorkbookDefinedName& name) {
  // Trims Unicode whitespace, not only ASCII, on both sides of the "=". An em space before "=" is
  // allowed, and so is a trailing blank after the reference.
  std::string_view text = trim_unicode_whitespace(name.formula);
  if (!text.empty() && text.front() == '=') text = trim_unicode_whitespace(text.substr(1));
  // Rejects '#' (error values such as #REF!), ',' (unions and function argument lists such as
  // OFFSET(Data!A1,0,0)), brackets (external or structured references) and line breaks.
  if (text.find_first_of("\t\r\n#,[]") != std::string_view::npos) return std::nullopt;
  DefinedNameTarget target;
  const size_t bang = text.find('!');
  if (bang != std::string_view::npos) {
    target.reference = text.substr(bang + 1);
    // The split is at the first '!'. A second one, as in Data!A1!B1, makes the formula unreadable.
    if (target.reference.find('!') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> sheet = formula_sheet_name(text.substr(0, bang));
    if (!sheet) return std::nullopt;
    target.sheet = std::move(*sheet);
  } else {
    // The name of a sheet, not text written in the formula: taken as it is.
    if (!name.local_sheet_name) return std::nullopt;
    // With no '!', only a sheet-scoped name has a sheet to fall back on. A workbook-scoped "$A$1"
    // yields none.
    target.sheet = *name.local_sheet_name;
    target.reference = text;
  }
  const std::string_view reference = target.reference;
  // Catches blanks left between '!' and the reference, as in "Data! A1", since only the whole
  // formula was trimmed.
  if (reference.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  const size_t colon = reference.find(':');
  // Accepts one cell, or exactly one colon with a cell on each side. In A1:B2:C3 the right side
  // "B2:C3" must pass as one cell. The order of the cells is not checked, so B2:A1 passes here.
  if (colon == std::string_view::npos) {
    if (!is_a1_text_cell(reference)) return std::nullopt;
  } else if (!is_a1_text_cell(reference.substr(0, colon)) ||
             !is_a1_text_cell(reference.substr(colon + 1))) {
    return std::nullopt;
  }
  return target;
}

// An exact, case-sensitive match on the scope tag.
bool is_scope(const WorkbookDefinedName& name, std::string_view scope) {
  return name.scope_resolution == scope;
}

}  // namespace

// Starts from an unresolved candidate and fills in fields step by step. Each early return keeps
// the defaults for every field not yet reached, so a status always shows how far resolution got.
ExcelWorksheetAccessCandidate resolve_defined_name_target(const CodeWalkContext& context,
                                                          std::string_view text,
                                                          const SourceSpan& token) {
  ExcelWorksheetAccessCandidate candidate;
  candidate.module = std::string(context.module);
  candidate.procedure = std::string(context.procedure);
  candidate.sheet_selector_kind = "defined_name";
  candidate.sheet_selector = std::string(text);
  candidate.sheet_resolution = "unresolved_defined_name_target";
  candidate.access_kind = "defined_name_range";
  candidate.span = token;

  const std::span<const uint64_t> matches = find_defined_names_by_name(context.workbook, text);
  // A workbook-scoped and a sheet-scoped name with the same text are two matches, which stops here
  // as ambiguous before either formula is read.
  if (matches.size() != 1) {
    candidate.defined_name_resolution =
        matches.empty() ? "unresolved_workbook_defined_name" : "ambiguous_workbook_defined_name";
    return candidate;
  }
  const WorkbookDefinedName& name = context.workbook.defined_names[matches[0]];
  candidate.defined_name_candidate = name.name;
  const bool sheet_scoped = is_scope(name, "sheet_scope_candidate");
  // Any other scope tag, such as one from an invalid local sheet id, is reported as metadata only,
  // and the formula is not read.
  if (!sheet_scoped && !is_scope(name, "workbook_scope")) {
    candidate.defined_name_resolution = "workbook_defined_name_metadata_candidate";
    return candidate;
  }
  const std::optional<DefinedNameTarget> target = read_defined_name_target(name);
  if (!target) {
    candidate.defined_name_resolution = "defined_name_formula_target_unresolved";
    return candidate;
  }
  // The reference and its bounds are set before the sheet lookup, so an unknown sheet still
  // reports A1 and its bounds. Bounds may be absent, for example for the reversed B2:A1.
  candidate.member_selector_candidate = std::string(target->reference);
  candidate.cell_range_bounds = parse_range_text_bounds(target->reference);

  const std::span<const uint64_t> sheets =
      match_sheets_by_name(context.workbook.all_sheets, target->sheet);
  if (sheets.size() != 1) {
    // The same status goes into both resolution fields.
    const char* status = sheets.empty() ? "unresolved_defined_name_target_sheet"
                                        : "ambiguous_defined_name_target_sheet";
    candidate.sheet_resolution = status;
    candidate.defined_name_resolution = status;
    return candidate;
  }
  const WorkbookSheet& sheet = context.workbook.sheets[sheets[0]];
  candidate.sheet_index_candidate = sheets[0];
  candidate.sheet_candidate = sheet.name;
  // A chart sheet still gets its index and name recorded; only the statuses mark it as not a
  // worksheet.
  if (!ascii_iequals(sheet.kind, "worksheet")) {
    candidate.sheet_resolution = "known_nonworksheet_sheet_candidate";
    candidate.defined_name_resolution = "defined_name_target_nonworksheet_candidate";
  } else if (sheet.resolution == "resolved_internal") {
    candidate.sheet_resolution = "defined_name_target_worksheet_candidate";
    candidate.defined_name_resolution = sheet_scoped
                                            ? "sheet_scoped_defined_name_a1_target_candidate"
                                            : "defined_name_a1_target_candidate";
  } else {
    candidate.sheet_resolution = "defined_name_target_worksheet_metadata_candidate";
    candidate.defined_name_resolution = "defined_name_target_sheet_metadata_candidate";
  }
  return candidate;
}

// Emits one candidate for each X.Names("literal").RefersToRange where the callee is a workbook
// member named Names and there is exactly one argument, a string literal. Anything else, such as a
// variable argument, a bang member or RefersTo, emits nothing.
void resolve_defined_name_targets(const Expression& expression, const CodeWalkContext& context,
                                  std::vector<ExcelWorksheetAccessCandidate>& out) {
  CodeExpressionChecks checks;
  checks.at_member = [&](const Member& member) {
    if (!ascii_iequals(member.name, "referstorange")) return;
    const Expression* object = member.object.get();
    // Strips one level of parentheses, so (….Names.Item(…)).RefersToRange is still seen.
    if (const Parenthesized* p = object->get_if<Parenthesized>()) object = p->inner.get();
    const Call* call = object->get_if<Call>();
    if (call == nullptr || call->arguments.size() != 1) return;
    const std::optional<std::string_view> collection = workbook_member_name(*call->callee);
    if (!collection || !ascii_iequals(*collection, "names")) return;
    const auto literal = string_literal_argument(*call->arguments.front());
    if (!literal) return;
    // Without a source token for the member, no candidate is emitted at all.
    const std::optional<SourceSpan> token = find_member_token(context.tokens, member);
    if (!token) return;
    out.push_back(resolve_defined_name_target(context, literal->first, *token));
  };
  visit_code_expression(expression, checks, context);
}

void resolve_names_references(const Expression& expression, const CodeWalkContext& context,
                              std::vector<NameReference>& out) {
  CodeExpressionChecks checks;
  // Also walks into bang members, so Names("Rates")!Value still yields a reference.
  checks.enter_bang_members = true;
  checks.at_call = [&](const Call& call) {
    if (call.arguments.size() != 1) return;
    const std::optional<std::string_view> collection = workbook_member_name(*call.callee);
    if (!collection || !ascii_iequals(*collection, "names")) return;
    const auto literal = string_literal_argument(*call.arguments.front());
    if (!literal) return;
    const std::span<const uint64_t> matches = find_defined_names_by_name(context.workbook,
                                                                         literal->first);
    // Zero matches keeps this default; the literal is reported even when no defined name has that
    // text.
    KindText status = "unresolved_workbook_defined_name";
    if (matches.size() > 1) {
      status = "ambiguous_workbook_defined_name";
    } else if (matches.size() == 1) {
      const WorkbookDefinedName& name = context.workbook.defined_names[matches[0]];
      status = is_scope(name, "workbook_scope")          ? "workbook_defined_name_candidate"
               : is_scope(name, "sheet_scope_candidate") ? "worksheet_scoped_defined_name_candidate"
                                                         : "workbook_defined_name_metadata_candidate";
    }
    // Reports the literal as written, not the defined name's spelling, at the literal's own
    // position.
    out.push_back(
        workbook_code_reference(context, std::string(literal->first), status, literal->second));
  };
  visit_code_expression(expression, checks, context);
}

// Looks up a Range call's selector text as a defined name key. Workbook-scoped names always count.
// A sheet-scoped name counts only when it is scoped to the candidate's known sheet, found by the
// lowercased sheet name.
void resolve_range_defined_name_selector(ExcelWorksheetAccessCandidate& candidate,
                                         const WorkbookCodeIndex& workbook) {
  if (!candidate.member_selector_candidate) return;
  const std::string& selector = *candidate.member_selector_candidate;
  const DefinedNamesOfKey* names = defined_names_of_key(workbook, selector);
  // No name with this key leaves the candidate untouched.
  if (names == nullptr) return;
  // The workbook-scoped names, and those scoped to the candidate's sheet.
  std::span<const uint64_t> on_sheet;
  if (candidate.sheet_candidate) {
    const auto it = names->sheet_scoped_by_sheet.find(ascii_lowercase(*candidate.sheet_candidate));
    if (it != names->sheet_scoped_by_sheet.end()) on_sheet = it->second;
  }
  // Example: a workbook-scoped Total and a TOTAL scoped to Data give 1 + 1 = 2 for
  // Worksheets("Data").Range("Total"), so the selector is ambiguous. With Worksheets(i) there is
  // no sheet candidate, so the count is 1 and the workbook-scoped name wins.
  const size_t chosen = names->workbook_scoped.size() + on_sheet.size();
  if (chosen == 1) {
    const bool workbook_scoped = !names->workbook_scoped.empty();
    const uint64_t position = workbook_scoped ? names->workbook_scoped[0] : on_sheet[0];
    candidate.defined_name_candidate = workbook.defined_names[position].name;
    candidate.defined_name_resolution = workbook_scoped
                                            ? "workbook_defined_name_selector_candidate"
                                            : "sheet_scoped_defined_name_selector_candidate";
  } else if (chosen > 1) {
    // When the selector is ambiguous, it is reported as written.
    candidate.defined_name_candidate = selector;
    candidate.defined_name_resolution = "ambiguous_workbook_defined_name_selector";
  } else if (names->invalid_scope) {
    candidate.defined_name_candidate = selector;
    candidate.defined_name_resolution = "workbook_defined_name_metadata_candidate";
  }
}
