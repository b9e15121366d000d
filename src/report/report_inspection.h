#pragma once
// The texts of an inspection: the inspection JSON document (the analysis
// document with the stomping assessment and the p-code beside it), the
// compiled-representation section of the analysis document, the SARIF 2.1.0
// log of the stomping findings and the Markdown report. None of the writers
// fails; each reads its records without changing them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/extract.h"
#include "container/ovba.h"
#include "driver/inspection.h"
#include "pcode/stomping.h"
#include "report/json_writer.h"

// The inspection document: compact JSON around the analysis document, which
// is embedded as written. Without `include_source` no part carries a name or
// text of the VBA project: the project's name, the findings' descriptions and
// the literal and listing texts of the p-code print null, the list of a
// module's string literals its count, a module "module_{}" by its position in
// the project's module list and a name of the p-code "identifier_{}" by its
// position in the project's identifier table (built-in names stay).
std::string write_inspection_json(const InspectionResult& result, bool include_source);
// The same appended to `out`, where a long text stays in its mapping.
void write_inspection_json(DocumentText& out, const InspectionResult& result,
                           bool include_source);
// The same from an inspection the caller gives up, its analysis spent as the
// analysis document is written.
void write_inspection_json(DocumentText& out, InspectionResult&& result, bool include_source);

// The value of "compiled_representation" in the analysis document, one
// member per line: the fixed object of source input without a project, else
// the project's streams, references, constants and cache inventory, redacted
// by the writer's choice.
void write_compiled_representation_json(JsonWriter& w, const ExtractedProject* project_or_null);

// The value of "workbook_structure" in the analysis document: null without a
// project, else one compact object with the workbook's code name, sheets,
// defined names, tables and cells. In the redacted form the names and texts
// taken from the file print null, and so do the table and cell lists; counts,
// positions, kinds and statuses stay.
void write_workbook_structure_json(JsonWriter& w, const ExtractedProject* project_or_null);

// {"first_row":..,"first_column":..,"last_row":..,"last_column":..}, or null.
void write_cell_range_bounds_json(JsonWriter& w, const std::optional<CellRangeBounds>& bounds);

// The compact list of the references found in one formula.
std::string write_formula_reference_candidates_json(const std::vector<FormulaReferenceCandidate>& candidates);

// The addresses in the SARIF tool description.
inline constexpr std::string_view kSarifSchemaUri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
inline constexpr std::string_view kToolInformationUri = "https://github.com/vba-vantrel/vba_vantrel";

// The SARIF log: one run, the ten stomping rules, one result per finding,
// each located at `file_uri` (printed as given, escaped as a JSON string).
std::string write_sarif_report(const StompingReport& stomping, std::string_view file_uri);

// The Markdown report: container summary, stomping and tampering report,
// p-code disassembly report. Texts taken from the file are made harmless
// first: valid UTF-8, no control characters, Markdown markup escaped outside
// code, code spans and fences longer than any backtick run they hold.
std::string render_markdown_report(const InspectionResult& result);

// The pieces of that hardening, exposed for their tests.
// `text` as plain Markdown text: markup characters backslash-escaped.
std::string markdown_text(std::string_view text);
// `text` as one code span, its fence longer than any backtick run inside;
// `in_table` also escapes "|", which would otherwise end a table cell.
std::string markdown_code_span(std::string_view text, bool in_table);
// Valid UTF-8 with every control character but tab and line feed (when
// `keep_line_feeds`) replaced by U+FFFD.
std::string markdown_clean(std::string_view text, bool keep_line_feeds);
