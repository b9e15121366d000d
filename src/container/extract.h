#pragma once
// The VBA project taken out of a container: modules with their source text
// and compiled caches, the project information of the dir and PROJECT
// streams, the caches found beside them, the workbook read from a package and
// the notes made on the way; and its extraction from a compound file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/options.h"
#include "base/result.h"
#include "container/ovba.h"
#include "container/workbook_model.h"

struct ExtractedModule {
  std::string name;         // JSON "module"
  std::string stream_name;
  std::vector<uint8_t> decompressed_source;  // before code-page decoding
  std::vector<uint8_t> performance_cache;    // module stream before the text offset
  uint64_t cache_length = 0;                 // JSON "length"
  uint64_t cache_fingerprint_fnv1a64 = 0;    // JSON "fingerprint_fnv1a64"
  std::string pcode_layout_status = "not_requested";
  std::optional<std::string> source;         // decoded module text
  std::optional<std::string> kind;           // "procedural" or "document_or_class"
  std::optional<std::string> source_error;   // why source is absent
  // Analysed in place of a source whose code page has no converter: ASCII
  // kept, every other byte U+FFFD. The p-code and stomping checks read
  // `source` and `source_error` only.
  std::optional<std::string> substitute_source;
  uint32_t text_offset = 0;                  // MODULEOFFSET, 0 when unusable
};

struct SrpCacheEntry {
  std::string stream_name;  // directory entry name as stored, e.g. "__SRP_2"
  uint64_t length = 0;
  uint64_t fingerprint_fnv1a64 = 0;
};

// The _VBA_PROJECT stream after its 7-byte header; zeros without the stream.
struct ProjectCacheInfo {
  uint64_t length = 0;
  uint64_t fingerprint_fnv1a64 = 0;
};

inline constexpr const char* kExtractedProjectStatus =
    "opaque_version_dependent_performance_cache; SRP streams inventoried; "
    "not disassembled or verified";

struct ExtractedProject {
  std::vector<ExtractedModule> modules;  // dir-stream order
  std::vector<WorkbookSheet> sheets;
  std::vector<WorkbookDefinedName> defined_names;
  std::vector<WorkbookTable> tables;
  std::vector<WorkbookCell> cells;
  std::vector<std::string> reference_names;
  std::vector<VbaReference> references;
  // The _VBA_PROJECT identifier table by position (entries may be empty).
  std::vector<std::string> identifiers;
  ProjectCacheInfo project_cache;
  std::vector<SrpCacheEntry> srp_caches;
  std::vector<std::pair<std::string, std::string>> project_properties;
  std::vector<std::string> warnings;  // notes in the order made
  std::string status = kExtractedProjectStatus;
  std::vector<std::string> hidden_module_names;
  std::optional<std::string> project_name;
  std::optional<std::string> workbook_code_name;
  std::optional<std::string> cmg;
  std::optional<std::string> dpb;
  std::optional<std::string> gc;
  std::optional<uint32_t> system_kind;
  ProjectConstantMap project_constants;
  std::optional<uint16_t> code_page;
  std::optional<uint16_t> project_version_tag;  // _VBA_PROJECT Version field
  bool tables_truncated = false;
  bool cells_truncated = false;                 // JSON "workbook_cells_truncated"
  // A password, the editor's protection or a hidden project, as the CMG, DPB
  // and GC values tell once decrypted; or one of them unreadable.
  bool locked_or_unviewable = false;
};

struct ExtractedModuleUnit {
  std::string name;  // "Module1.bas", "Sheet1.cls" or the bare module name
  std::string text;
};

// The source units of the modules that have source (or a substitute for it),
// in module order.
std::vector<ExtractedModuleUnit> extracted_module_units(
    const std::vector<ExtractedModule>& modules);

inline constexpr const char* kEncryptedContainerError =
    "encrypted Office container detected (contains EncryptedPackage/EncryptionInfo); "
    "password decryption required to inspect macros";

// The extraction notes whose text is fixed, carrying nothing taken from the
// file; every other note names a module, part, sheet or formula of it.
inline constexpr std::string_view kAnsiCodePageNote =
    "VBA project code page is 0 (the system's ANSI code page); its texts are decoded as Windows-1252";
inline constexpr std::string_view kLockedProjectNote =
    "VBA project has protection/lock attributes (CMG/DPB/GC); project may appear locked or unviewable "
    "in VBA IDE";
bool is_fixed_extraction_note(std::string_view note);

// Extracts the VBA project of a compound file (a bare vbaProject.bin, the
// vbaProject.bin part of a package or a legacy document with a VBA storage).
Result<ExtractedProject> extract_vba_project_from_cfb(std::span<const uint8_t> bytes,
                                                      const ContainerLimits& limits);

// The identifier table of a _VBA_PROJECT stream. Names are decoded with the
// project's code page, as the module source is, so that a name in p-code
// equals its spelling in the source; without a code page, or where the bytes
// are not text in it, they are read as UTF-8 with U+FFFD for invalid bytes.
Result<std::vector<std::string>> read_vba_project_identifiers(
    std::span<const uint8_t> bytes, std::optional<uint16_t> code_page = std::nullopt);
