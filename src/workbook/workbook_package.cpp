/*
 * Opens a ZIP package and follows its relationships from `_rels/.rels` to the main part, and from
 * the main part's relationships to the VBA project part. It extracts that part as a compound-file
 * VBA project. The main part is then read as a workbook, and its sheets, names, tables, cells and
 * notes are moved into the project. A security scan runs over the combined result. Every failure
 * before the workbook read ends the extraction with an error, while a workbook that cannot be read
 * only adds a note.
 */
#include "workbook/workbook_package.h"

#include <iterator>
#include <string>
#include <vector>

#include "container/opc.h"
#include "container/opc_uris.h"
#include "container/zip.h"
#include "workbook/workbook.h"
#include "workbook/workbook_security.h"

Result<ExtractedProject> extract_ooxml_project(std::span<const uint8_t> bytes, const ContainerLimits& limits) {
  auto opened = open_zip_archive(bytes, limits);
  if (!opened) return Error{opened.error()};
  const ZipArchive& archive = opened.value();
  const uint64_t relationship_limit = package_relationship_limit(limits);

  auto package_relationships = read_relationships_part(archive, "_rels/.rels", relationship_limit);
  if (!package_relationships) return Error{package_relationships.error()};
  const OpcRelationship* office_document = nullptr;
  for (const OpcRelationship& r : package_relationships.value()) {
    if (r.type != kOfficeDocumentRelationshipType && r.type != kOfficeDocumentRelationshipTypeStrict) continue;
    // Transitional and strict types count together, so a package with one of each fails here
    // rather than picking one.
    if (office_document) return Error{"multiple package officeDocument relationships"};
    office_document = &r;
  }
  if (!office_document) return Error{"missing package officeDocument relationship"};
  if (office_document->external) return Error{"officeDocument relationship must target a package part"};
  // With no source part the target is resolved from the package root, so both `xl/workbook.xml`
  // and `/xl/workbook.xml` name the same part, while `../workbook.xml` fails.
  auto main_part = resolve_relationship_target(std::nullopt, office_document->target);
  if (!main_part) return Error{main_part.error()};

  // For `xl/workbook.xml` this yields `xl/_rels/workbook.xml.rels`; a main part without that part
  // fails the extraction.
  auto main_relationships_name = relationships_part_name(main_part.value());
  if (!main_relationships_name) return Error{main_relationships_name.error()};
  auto main_relationships = read_relationships_part(archive, main_relationships_name.value(), relationship_limit);
  if (!main_relationships) return Error{main_relationships.error()};

  auto vba_relationship = select_vba_project_relationship(main_relationships.value());
  if (!vba_relationship) return Error{vba_relationship.error()};
  if (vba_relationship.value().external) return Error{"VBA project relationship must target a package part"};
  // Resolved against the main part: `vbaProject.bin` from `xl/workbook.xml` gives
  // `xl/vbaProject.bin`, and `../vba/vbaProject.bin` gives `vba/vbaProject.bin`.
  auto vba_target = resolve_relationship_target(main_part.value(), vba_relationship.value().target);
  if (!vba_target) return Error{vba_target.error()};
  // The lookup can match a name in another letter case, and it returns an error when two entries
  // are ambiguous; a null pointer means no entry matched.
  auto vba_part = find_package_part(archive.entries, vba_target.value());
  if (!vba_part) return Error{vba_part.error()};
  if (!vba_part.value()) return Error{"VBA project relationship target is missing: " + vba_target.value()};
  // Keeps the entry's stored spelling, which can differ in case from the relationship target, for
  // the later lookup by name.
  const std::string vba_part_name = vba_part.value()->name;

  // Every package is read as a workbook: one that is none (a document or a
  // presentation) keeps an empty model and a note saying why.
  WorkbookModel workbook;
  std::vector<std::string> workbook_notes;
  auto read = read_workbook_model(archive, main_part.value(), main_relationships.value(),
                                  workbook_read_limits(limits));
  if (read) {
    workbook = read.take();
    // The model's own notes are taken first so that the sheet-resolution notes follow them.
    workbook_notes = std::move(workbook.notes);
    worksheet_relationship_notes(workbook_notes, workbook.sheets);
  } else {
    workbook_notes.push_back("workbook metadata unavailable: " + read.error());
  }

  const ZipEntry* vba_entry = find_zip_entry(archive.entries, vba_part_name);
  if (!vba_entry) return Error{"OOXML VBA project part is missing: " + vba_part_name};
  auto vba_bytes = read_zip_entry(archive, *vba_entry);
  if (!vba_bytes) return Error{vba_bytes.error()};
  auto extracted = extract_vba_project_from_cfb(vba_bytes.value(), limits);
  // A compound-file error is returned unchanged, with no workbook notes added.
  if (!extracted) return extracted;

  ExtractedProject& project = extracted.value();
  // After a failed read these fields move from a default model, leaving the project's sheets,
  // names, tables and cells empty.
  project.sheets = std::move(workbook.sheets);
  project.defined_names = std::move(workbook.defined_names);
  project.tables = std::move(workbook.tables);
  project.cells = std::move(workbook.cells);
  project.workbook_code_name = std::move(workbook.workbook_code_name);
  project.tables_truncated = workbook.tables_truncated;
  project.cells_truncated = workbook.cells_truncated;
  // Workbook notes go after the warnings the compound-file extraction already produced.
  project.warnings.insert(project.warnings.end(), std::make_move_iterator(workbook_notes.begin()),
                          std::make_move_iterator(workbook_notes.end()));
  // Runs last, so it sees the sheets, defined names and cells just moved in, and its warnings
  // follow the workbook notes.
  scan_workbook_security(project);
  return extracted;
}
