#pragma once
// Open Packaging Conventions over a ZIP package: part lookup by part name,
// relationships parts, the resolution of relationship targets to part names,
// and the extraction of the VBA project of an Office Open XML package by
// following its relationships from the package to the main document part and
// on to the VBA project part.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/options.h"
#include "base/result.h"
#include "container/extract.h"
#include "container/zip.h"

// One Relationship element; the texts are the decoded attribute values as
// written, neither trimmed nor case-folded.
struct OpcRelationship {
  std::string id;
  std::string type;
  std::string target;  // not yet resolved
  bool external = false;  // TargetMode "External"
};

// The entry whose normalised name equals the wanted part name (A to Z
// folded), nullptr when none, or an error when two entries match.
Result<const ZipEntry*> find_package_part(const std::vector<ZipEntry>& entries, std::string_view part_name);

// The entries of an archive by part name (normalised, A to Z folded), built
// once for a reader that looks many parts up; an entry whose name another
// entry shares is marked ambiguous.
struct PackagePartIndex {
  struct Slot {
    const ZipEntry* entry = nullptr;
    bool ambiguous = false;
  };
  std::unordered_map<std::string, Slot> by_key;
};
PackagePartIndex build_package_part_index(const std::vector<ZipEntry>& entries);

// What find_package_part gives, through the index.
Result<const ZipEntry*> find_indexed_package_part(const PackagePartIndex& index, std::string_view part_name);

// The relationships of one relationships part, in document order.
Result<std::vector<OpcRelationship>> read_relationships_part(const ZipArchive& archive, std::string_view name,
                                                             uint64_t relationship_limit);
Result<std::vector<OpcRelationship>> parse_relationships_xml(std::string_view text, uint64_t relationship_limit);

// The normalised part name (without a leading "/") that an internal target
// names, relative to the source part's folder, or to the package root when
// there is no source (the package's own relationships) or the target begins
// with "/".
Result<std::string> resolve_relationship_target(std::optional<std::string_view> source, std::string_view target);

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
Result<std::string> relationships_part_name(std::string_view source);

// The one relationship of the VBA project type.
Result<OpcRelationship> select_vba_project_relationship(const std::vector<OpcRelationship>& relationships);

// The relationship limit of every relationships part: max_entry_count, or 1
// when that is 0.
uint64_t package_relationship_limit(const ContainerLimits& limits);

// The entry a direct extraction reads when the package relationships cannot be
// followed: a well-known name (vbaProject.bin at the root or in the xl, word
// or ppt folder, in that order), else the first entry whose name ends in
// vbaProject.bin (A to Z folded); null when none.
const ZipEntry* find_project_entry(const std::vector<ZipEntry>& entries);

// The direct extraction; nothing when any step fails, whose error is dropped
// in favour of the relationship path's. `same_named` receives the number of
// entries whose name equals the one read (more than 1 when it is duplicated).
std::optional<ExtractedProject> extract_project_entry_directly(std::span<const uint8_t> bytes,
                                                               const ContainerLimits& limits,
                                                               std::string& entry_name,
                                                               size_t& same_named);
