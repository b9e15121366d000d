#pragma once
// The VBA project streams of MS-OVBA: the compressed container, the dir
// stream, the PROJECT stream and the parse of a project's dir, PROJECT,
// _VBA_PROJECT and module streams into a ParsedVbaProject.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// FNV-1a 64: the one fingerprint of compiled caches.
inline constexpr uint64_t kFnv1a64Offset = 0xcbf29ce484222325ULL;
uint64_t fnv1a64(std::span<const uint8_t> bytes);

// Undoes MS-OVBA compression. The output never exceeds `max_output` bytes (it
// may reach it exactly). When `produced` is given it receives the number of
// bytes written before success or failure, so callers can charge failed work.
Result<std::vector<uint8_t>> decompress_ovba(std::span<const uint8_t> container,
                                             uint64_t max_output,
                                             uint64_t* produced = nullptr);

// The most output a container of `container_size` bytes can decompress to:
// no chunk yields more than 4096 bytes for every six bytes it takes.
uint64_t ovba_output_bound(uint64_t container_size);

// The decompressed length of a container, under the same checks and limit as
// decompress_ovba, holding no more than one 4096-byte chunk of output.
Result<uint64_t> ovba_decompressed_size(std::span<const uint8_t> container, uint64_t max_output,
                                        uint64_t* produced = nullptr);

// A parsed LibidReference ("*\G{guid}#major.minor#lcid#path#name").
struct LibidInfo {
  std::string path_kind;  // "windows" (*\G) or "macintosh" (*\H)
  std::string guid;       // the 38 characters with braces as written
  uint16_t major_version = 0;
  uint16_t minor_version = 0;
  uint32_t lcid = 0;
  std::string path;
  std::string display_name;
};

// A parsed project reference path ("*\A" .. "*\D" and a path).
struct ProjectReferencePath {
  // "standalone_windows", "standalone_macintosh", "embedded_windows",
  // "embedded_macintosh".
  std::string project_kind;
  std::string path;
};

// One reference of the project; the field names are the report keys.
struct VbaReference {
  // "registered_type_library", "vba_project",
  // "activex_control_with_original_typelib", "activex_control",
  // "project_stream_entry".
  std::string kind;
  std::optional<std::string> name;
  std::optional<std::string> extended_name;
  std::optional<std::string> libid;
  std::optional<LibidInfo> libid_info;
  std::optional<std::string> libid_absolute;
  std::optional<ProjectReferencePath> libid_absolute_info;
  std::optional<std::string> libid_relative;
  std::optional<ProjectReferencePath> libid_relative_info;
  std::optional<uint32_t> major_version;
  std::optional<uint16_t> minor_version;
  std::optional<std::string> original_libid;
  std::optional<std::string> libid_twiddled;
  std::optional<LibidInfo> libid_twiddled_info;
  std::optional<std::string> libid_extended;
  std::optional<LibidInfo> libid_extended_info;
  std::optional<std::string> original_type_lib_guid_bytes;  // 32 lower-case hex digits
  std::optional<uint32_t> cookie;
};

// One module's record group of the dir stream.
struct ModuleDescriptor {
  std::optional<std::vector<uint8_t>> name_bytes;  // code-page bytes, undecoded
  std::optional<std::string> name_unicode;
  std::optional<std::vector<uint8_t>> stream_name_bytes;
  std::optional<std::string> stream_name_unicode;
  std::optional<std::string> kind;  // "procedural" or "document_or_class"
  std::optional<uint32_t> text_offset;
};

// Project constants, ordered by the bytes of the name.
using ProjectConstantMap = std::map<std::string, std::string>;

struct DirStreamInfo {
  uint32_t system_kind = 0;
  uint16_t code_page = 0;
  std::optional<std::string> project_name;
  ProjectConstantMap project_constants;
  std::vector<VbaReference> references;
  std::vector<std::string> reference_names;
  uint16_t module_count = 0;
  std::vector<ModuleDescriptor> modules;
};

// The fixed number of references a dir stream may hold.
inline constexpr size_t kMaxDirReferences = 1024;

Result<DirStreamInfo> parse_dir_stream(std::span<const uint8_t> dir, uint64_t max_modules);

std::optional<LibidInfo> parse_libid(std::string_view text);
std::optional<ProjectReferencePath> parse_project_reference_path(std::string_view text);
std::optional<uint16_t> parse_hex_u16(std::string_view text);  // 1 to 4 hex digits
std::optional<uint32_t> parse_hex_u32(std::string_view text);  // 1 to 8 hex digits

// Even-length, well-formed UTF-16LE to text.
Result<std::string> decode_utf16_dir_field(std::span<const uint8_t> bytes);
// Code-page text of the dir stream.
Result<std::string> decode_dir_text(std::span<const uint8_t> bytes, uint16_t code_page);

// Appends the reference's names (name and extended name, else its libids)
// unless already present ASCII case-insensitively.
void collect_reference_names(const VbaReference& reference,
                             std::vector<std::string>& reference_names);

// One stream of the VBA storage handed to the project parse.
struct ModuleStream {
  std::string name;  // the stream's own name, without any path
  std::vector<uint8_t> bytes;
};

struct ParsedModule {
  std::string name;
  std::string stream_name;
  std::vector<uint8_t> decompressed_source;
  std::vector<uint8_t> performance_cache;
  std::optional<std::string> kind;
  std::optional<std::string> source;
  std::optional<std::string> source_error;
  // The text analysed when the code page has no converter (source_error says
  // so): ASCII kept, every other byte U+FFFD. Never set beside `source`.
  std::optional<std::string> substitute_source;
  uint64_t cache_length = 0;
  uint64_t cache_fingerprint_fnv1a64 = 0;
  uint32_t text_offset = 0;
};

struct ParsedVbaProject {
  std::vector<std::string> reference_names;
  std::vector<VbaReference> references;
  std::vector<ParsedModule> modules;
  std::vector<std::string> manifest_names;
  // The same names as their bytes stand in the stream (none when the stream
  // starts with a byte-order mark).
  std::vector<std::string> manifest_name_bytes;
  std::vector<std::string> hidden_module_names;
  std::optional<std::string> project_name;
  std::optional<std::string> cmg;
  std::optional<std::string> dpb;
  std::optional<std::string> gc;
  std::optional<uint32_t> system_kind;
  ProjectConstantMap project_constants;
  uint64_t project_cache_length = 0;
  uint64_t project_cache_fingerprint = 0;
  std::optional<uint16_t> code_page;
  std::optional<uint16_t> project_version_tag;
};

// Undoes the data encryption that protects the PROJECT stream's CMG, DPB and
// GC values: hexadecimal text of a seed, a version (2), a project key, 0 to 3
// ignored bytes, a 32-bit length and that many data bytes, each byte masked
// by the two encrypted bytes before it and the plain byte before it. Nothing
// when the text is not pairs of hexadecimal digits, the version is not 2 or
// the length disagrees with the bytes that follow it.
std::optional<std::vector<uint8_t>> decrypt_project_value(std::string_view hex);

// Whether the project may appear locked or unviewable in the editor: it has a
// password (DPB other than the one zero byte of "none", or the password bit
// of CMG), is protected by the editor (that bit of CMG) or is not visible
// (GC 0x00). A value present but unreadable (not decryptable, of the wrong
// size, or a visibility other than 0x00 and 0xFF) counts as locked: its
// protection cannot be told. Absent values say nothing.
bool project_appears_locked(const std::optional<std::string>& cmg,
                            const std::optional<std::string>& dpb,
                            const std::optional<std::string>& gc);

// Reads the PROJECT stream (when given) into the project under construction:
// manifest names, CMG/DPB/GC, a fallback name and fallback references. Never
// fails; an undecodable stream contributes nothing.
void parse_project_stream(std::optional<std::span<const uint8_t>> project_stream,
                          uint16_t code_page, ParsedVbaProject& project);

// Decompresses and parses the dir stream, reads the PROJECT stream, the
// _VBA_PROJECT header and every module's cache and source.
Result<ParsedVbaProject> parse_vba_dir_and_project(
    std::span<const uint8_t> dir_stream,
    std::optional<std::span<const uint8_t>> project_stream,
    std::optional<std::span<const uint8_t>> vba_project_stream,
    const std::vector<ModuleStream>& module_streams,
    uint64_t max_decompressed_bytes, uint64_t max_modules);
