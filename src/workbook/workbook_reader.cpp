// The workbook part: its code name, its sheets with their relationships
// followed to the sheet parts, and its defined names with their scopes.

#include <algorithm>

#include "base/identifier.h"
#include "container/opc_uris.h"
#include "container/source.h"
#include "workbook/workbook.h"

namespace {

// Error text for the shared decompression budget that `open_workbook_package` attaches to the
// package.
constexpr std::string_view kTotalExceeded = "total decompressed workbook parts exceed configured limit";
constexpr std::string_view kNameTooLong = "workbook name exceeds configured limit";

// The element budget is 16 per allowed workbook entry, never below 256: a limit of 10 entries
// gives 256, and 1000 gives 16000.
XmlScanSettings workbook_settings(uint64_t max_workbook_entries) {
  XmlScanSettings s;
  s.element_budget = std::max<uint64_t>(saturating_mul(16, max_workbook_entries), 256);
  s.budget_message = "workbook XML element limit exceeded";
  s.unterminated_cdata_message = "unterminated XML CDATA section";
  s.declaration_message = "DTD and XML declarations are not supported in workbook metadata";
  s.closing_tag_at_root_message = "mismatched closing tag in workbook XML";
  s.mismatched_closing_tag_message = "mismatched closing tag in workbook XML";
  s.root_message = "invalid SpreadsheetML workbook root or namespace";
  s.incomplete_message = "incomplete SpreadsheetML workbook XML";
  s.root_local_name = "workbook";
  s.root_namespace = kSpreadsheetMlNamespace;
  s.root_namespace_strict = kSpreadsheetMlNamespaceStrict;
  return s;
}

// The name attribute of a sheet or definedName: required, and no longer than
// the name limit.
Result<std::string> required_name(const XmlStartElement& e, std::string_view missing_message) {
  // An empty name passes; only an absent one or one over `kMaxWorkbookNameBytes` fails.
  auto name = find_xml_attribute(e.attributes, "name");
  if (!name) return Error{std::string(missing_message)};
  if (name->size() > kMaxWorkbookNameBytes) return Error{std::string(kNameTooLong)};
  return std::move(*name);
}

// A definedName whose end tag has not come yet.
struct OpenDefinedName {
  std::string name;
  std::optional<uint32_t> local_sheet_id;
  // Separates a `localSheetId` that was present but unparsable from an absent one, since both
  // leave `local_sheet_id` empty.
  bool invalid_local_sheet_id = false;
  std::optional<bool> hidden;
  // Collects decoded text and raw CDATA until the end tag arrives.
  std::string formula;
};

// The workbook scan's own state besides the scan loop's.
struct WorkbookScan {
  WorkbookPackage& package;
  std::string_view workbook_part_name;
  // Maps relationship ids to the relationships of the workbook part; it holds pointers, so the
  // relationship vector must outlive the scan.
  const RelationshipIdIndex& relationships;
  const WorkbookReadLimits& limits;
  WorkbookModel& model;
  // Set only between a `definedName` start tag that is not self-closing and its end tag.
  std::optional<OpenDefinedName> open_name;

  // The sheet's relationship followed as far as it goes; only an ambiguous
  // part name fails the read.
  Status resolve_sheet_part(WorkbookSheet& sheet) {
    // Each outcome is recorded in `resolution` and the sheet is still kept;
    // `worksheet_relationship_notes` later turns the unresolved ones into notes.
    if (!sheet.relationship_id) {
      sheet.kind = "unknown";
      sheet.resolution = "missing_relationship_id";
      return ok_status();
    }
    auto found = relationships.find(*sheet.relationship_id);
    if (found == relationships.end()) {
      sheet.kind = "unknown";
      sheet.resolution = "unresolved_relationship";
      return ok_status();
    }
    const OpcRelationship& relationship = *found->second;
    // The kind is set before the external check, so external sheets still report their kind.
    sheet.kind = sheet_kind_from_relationship_type(relationship.type);
    if (relationship.external) {
      sheet.resolution = "external_target";
      return ok_status();
    }
    auto target = resolve_relationship_target(workbook_part_name, relationship.target);
    if (!target) {
      sheet.resolution = "invalid_target";
      return ok_status();
    }
    // Uses the case-insensitive part index; an ambiguous name is the one failure that stops the
    // read.
    auto entry = find_indexed_package_part(package.parts, target.value());
    if (!entry) return Error{entry.error()};
    if (entry.value() == nullptr) {
      sheet.resolution = "missing_part";
      return ok_status();
    }
    sheet.resolution = "resolved_internal";
    sheet.part_name = entry.value()->name;
    return ok_status();
  }

  Status add_sheet(const XmlStartElement& e) {
    // Checked before anything is parsed, so the count never passes the limit.
    if (model.sheets.size() >= limits.max_workbook_entries) {
      return Error{"workbook sheet count exceeds configured limit"};
    }
    auto name = required_name(e, "SpreadsheetML sheet element has no name attribute");
    if (!name) return Error{name.error()};
    WorkbookSheet sheet;
    sheet.name = name.take();
    // An unparsable `sheetId` leaves `sheet_id` empty with no error.
    if (auto id = find_xml_attribute(e.attributes, "sheetId")) sheet.sheet_id = parse_unsigned_attribute(*id);
    sheet.state = find_xml_attribute(e.attributes, "state");
    sheet.relationship_id = find_relationship_id_attribute(e.attributes, e.namespaces);
    Status resolved = resolve_sheet_part(sheet);
    if (!resolved) return resolved;
    model.sheets.push_back(std::move(sheet));
    return ok_status();
  }

  Status add_defined_name(const XmlStartElement& e) {
    if (model.defined_names.size() >= limits.max_workbook_entries) {
      return Error{"workbook defined-name count exceeds configured limit"};
    }
    auto name = required_name(e, "SpreadsheetML definedName element has no name attribute");
    if (!name) return Error{name.error()};
    // The formula starts empty and fills from text and CDATA until the end tag.
    OpenDefinedName open{name.take(), std::nullopt, false, std::nullopt, {}};
    if (auto id = find_xml_attribute(e.attributes, "localSheetId")) {
      open.local_sheet_id = parse_unsigned_attribute(*id);
      // For example, `-1`, `abc` or `4294967296` all mark the id invalid.
      open.invalid_local_sheet_id = !open.local_sheet_id;
    }
    if (auto hidden = find_xml_attribute(e.attributes, "hidden")) open.hidden = parse_xml_boolean(*hidden);
    // A self-closing name is stored at once with an empty formula.
    if (e.self_closing) {
      finish_defined_name(std::move(open));
    } else {
      open_name = std::move(open);
    }
    return ok_status();
  }

  void finish_defined_name(OpenDefinedName open) {
    model.defined_names.push_back(new_defined_name_record(std::move(open.name), std::move(open.formula),
                                                          open.local_sheet_id, open.invalid_local_sheet_id,
                                                          open.hidden));
  }

  Status start(const XmlStartElement& e) {
    // Any child element inside a definedName fails the whole read.
    if (open_name) return Error{"nested elements in SpreadsheetML definedName are unsupported"};
    const bool spreadsheetml = is_spreadsheetml_namespace(e.namespace_uri);
    // Depth 1 is a child of the root. `workbookPr` is ignored outside SpreadsheetML, while
    // `sheets` or `definedNames` in another namespace is an error.
    if (e.depth == 1) {
      if (e.local_name == "workbookPr" && spreadsheetml) {
        model.workbook_code_name = find_xml_attribute(e.attributes, "codeName");
      } else if (e.local_name == "sheets" && !spreadsheetml) {
        return Error{"invalid SpreadsheetML sheets namespace"};
      } else if (e.local_name == "definedNames" && !spreadsheetml) {
        return Error{"invalid SpreadsheetML definedNames namespace"};
      }
    } else if (e.depth == 2 && spreadsheetml) {
      if (e.parent_local_name == "sheets" && e.local_name == "sheet") return add_sheet(e);
      if (e.parent_local_name == "definedNames" && e.local_name == "definedName") return add_defined_name(e);
    }
    return ok_status();
  }

  // Inside an open definedName the text is entity-decoded and appended; elsewhere it must be
  // whitespace outside the root.
  Status text(std::string_view text, size_t depth, std::string_view outside_message) {
    if (open_name) {
      auto decoded = decode_xml_text(text);
      if (!decoded) return Error{decoded.error()};
      open_name->formula += decoded.value();
      return ok_status();
    }
    return whitespace_outside_root(text, depth, outside_message);
  }

  // Each defined name's scope, once every sheet is known.
  void fix_scopes() {
    for (WorkbookDefinedName& name : model.defined_names) {
      // An id already found unparsable keeps its resolution.
      if (name.scope_resolution == "invalid_local_sheet_id") continue;
      if (!name.local_sheet_id) {
        name.scope_resolution = "workbook_scope";
      } else if (*name.local_sheet_id >= model.sheets.size()) {
        name.scope_resolution = "invalid_local_sheet_id";
      } else {
        name.local_sheet_name = model.sheets[*name.local_sheet_id].name;
        name.scope_resolution = "sheet_scope_candidate";
      }
    }
  }
};

bool is_office_relationships_namespace(std::string_view uri) {
  return uri == kOfficeRelationshipsNamespace || uri == kOfficeRelationshipsNamespaceStrict;
}

}  // namespace

// Workbook entries share the package relationship limit, so sheets and defined names may each
// reach that count.
WorkbookReadLimits workbook_read_limits(const ContainerLimits& limits) {
  WorkbookReadLimits read;
  read.max_relationships = package_relationship_limit(limits);
  read.max_workbook_entries = read.max_relationships;
  read.max_workbook_cells = limits.max_workbook_cells;
  read.max_formula_references = limits.max_formula_references;
  read.max_formula_cell_ids = limits.max_formula_cell_ids;
  read.max_workbook_tables = limits.max_workbook_tables;
  read.max_decompressed_bytes = limits.max_decompressed_bytes;
  return read;
}

bool is_spreadsheetml_namespace(std::optional<std::string_view> namespace_uri) {
  return namespace_uri && (*namespace_uri == kSpreadsheetMlNamespace || *namespace_uri == kSpreadsheetMlNamespaceStrict);
}

// Looks for any prefixed attribute whose local name is `id`. An unprefixed `id` has no colon and
// is skipped, and the first match bound to an office relationships namespace wins.
std::optional<std::string> find_relationship_id_attribute(const std::vector<XmlAttribute>& attributes,
                                                          const NamespaceScopes& namespaces) {
  for (const XmlAttribute& a : attributes) {
    const size_t colon = a.name.find(':');
    if (colon == std::string::npos || std::string_view(a.name).substr(colon + 1) != "id") continue;
    // The prefix is resolved as an element name with that prefix would be.
    const std::optional<std::string_view> uri = resolve_qname(a.name, namespaces);
    if (uri && is_office_relationships_namespace(*uri)) return a.value;
  }
  return std::nullopt;
}

// Allows one leading `+`, then only digits; an empty string or a lone `+` gives no value.
std::optional<uint64_t> parse_plus_decimal(std::string_view text, uint64_t max) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = unsigned(c - '0');
    // Rejects the digit when `value * 10 + digit` would pass `max`. With max 4294967295, reading
    // `4294967296` reaches value 429496729 and digit 6, and (4294967295 − 6) / 10 = 429496728 is
    // smaller, so parsing fails.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<uint32_t> parse_unsigned_attribute(std::string_view text) {
  const std::optional<uint64_t> value = parse_plus_decimal(text, 0xFFFFFFFFu);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Only these four spellings are accepted; anything else, including `True`, gives no value.
std::optional<bool> parse_xml_boolean(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// Uses the last path segment, lowercased, so `.../xlMacrosheet` and `.../intlMacrosheet` both give
// `macrosheet`; a type with no slash is matched whole.
std::string_view sheet_kind_from_relationship_type(std::string_view type) {
  const size_t slash = type.rfind('/');
  const std::string segment = ascii_lowercase(slash == std::string_view::npos ? type : type.substr(slash + 1));
  if (segment == "worksheet") return "worksheet";
  if (segment == "chartsheet") return "chartsheet";
  if (segment == "dialogsheet") return "dialogsheet";
  if (segment == "xlmacrosheet" || segment == "intlmacrosheet") return "macrosheet";
  return "unknown";
}

WorkbookDefinedName new_defined_name_record(std::string name, std::string formula,
                                            std::optional<uint32_t> local_sheet_id,
                                            bool invalid_local_sheet_id, std::optional<bool> hidden) {
  WorkbookDefinedName record;
  // Names beginning with `_xlnm.` in any letter case count as built-in.
  record.built_in = starts_with_ascii_ci(name, "_xlnm.");
  record.name = std::move(name);
  record.formula = std::move(formula);
  record.local_sheet_id = local_sheet_id;
  record.hidden = hidden;
  // `unresolved_sheet_scope` stands until `fix_scopes` replaces it with a sheet name or an invalid
  // id.
  record.scope_resolution = invalid_local_sheet_id ? "invalid_local_sheet_id"
                            : !local_sheet_id      ? "workbook_scope"
                                                   : "unresolved_sheet_scope";
  // The formula's references have not been examined when the record is made.
  record.formula_reference_resolution = "unscanned";
  return record;
}

// The part index is built once, and the budget is shared by every part read through this package.
WorkbookPackage open_workbook_package(const ZipArchive& archive, uint64_t max_decompressed_bytes) {
  return WorkbookPackage{archive, build_package_part_index(archive.entries),
                         ZipReadBudget{max_decompressed_bytes, kTotalExceeded}};
}

Result<std::string> read_workbook_part_text(WorkbookPackage& package, const ZipEntry& entry) {
  // Each read is charged against `package.part_bytes`, so the total across workbook parts is
  // capped by `max_decompressed_bytes`.
  auto bytes = read_zip_entry(package.archive, entry, package.part_bytes);
  if (!bytes) return Error{bytes.error()};
  SourceDecodeResult text = decode_source_text(bytes.value(), false, 0);
  if (const auto* error = std::get_if<SourceDecodeError>(&text)) return Error{source_decode_error_message(*error)};
  return std::move(std::get<std::string>(text));
}

RelationshipIdIndex index_relationships_by_id(const std::vector<OpcRelationship>& relationships) {
  RelationshipIdIndex index;
  index.reserve(relationships.size());
  // `try_emplace` keeps the first relationship for a repeated id and ignores later ones.
  for (const OpcRelationship& r : relationships) index.try_emplace(r.id, &r);
  return index;
}

Result<WorkbookModel> read_workbook_part(WorkbookPackage& package, std::string_view workbook_part_name,
                                         const std::vector<OpcRelationship>& workbook_relationships,
                                         const WorkbookReadLimits& limits) {
  auto entry = find_indexed_package_part(package.parts, workbook_part_name);
  if (!entry) return Error{entry.error()};
  // A null entry means no part matched the name, which differs from the ambiguous-name error
  // returned above.
  if (entry.value() == nullptr) {
    return Error{"workbook relationship target is missing: " + std::string(workbook_part_name)};
  }
  auto text = read_workbook_part_text(package, *entry.value());
  if (!text) return Error{text.error()};

  const RelationshipIdIndex relationships = index_relationships_by_id(workbook_relationships);
  WorkbookModel model;
  WorkbookScan scan{package, workbook_part_name, relationships, limits, model, std::nullopt};
  XmlScanHandlers handlers;
  handlers.text = [&scan](std::string_view t, size_t depth) {
    return scan.text(t, depth, "unexpected text outside workbook XML root");
  };
  handlers.trailing_text = [&scan](std::string_view t, size_t depth) {
    return scan.text(t, depth, "non-whitespace text outside workbook XML root");
  };
  // CDATA is appended without entity decoding, and only inside an open definedName.
  handlers.cdata = [&scan](std::string_view content, size_t) {
    if (scan.open_name) scan.open_name->formula += content;
    return ok_status();
  };
  handlers.start = [&scan](const XmlStartElement& e) { return scan.start(e); };
  handlers.end = [&scan](const XmlEndElement& e) {
    // Only the closing tag at the defined-name depth finishes the record; before `reset`, the
    // moved-from optional still counts as open.
    if (scan.open_name && e.depth == 2 && e.local_name == "definedName") {
      scan.finish_defined_name(std::move(*scan.open_name));
      scan.open_name.reset();
    }
    return ok_status();
  };
  Status scanned = scan_part_xml(text.value(), workbook_settings(limits.max_workbook_entries), handlers);
  if (!scanned) return Error{scanned.error()};
  // Runs after the scan because scopes need every sheet, whatever order sheets and defined names
  // appear in.
  scan.fix_scopes();
  return model;
}

// Adds one note per sheet that is not `resolved_internal`, for example `worksheet 'Data'
// relationship is missing_relationship_id`.
void worksheet_relationship_notes(std::vector<std::string>& notes, const std::vector<WorkbookSheet>& sheets) {
  for (const WorkbookSheet& sheet : sheets) {
    if (sheet.resolution == "resolved_internal") continue;
    notes.push_back("worksheet '" + sheet.name + "' relationship is " + sheet.resolution);
  }
}
