#pragma once
// The limits and settings every request is analysed under, and the unit of
// input of the analysis driver. Nothing here is configurable by a caller: each
// entry point builds the defaults and sets only the host profile.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class HostProfile : uint8_t {
  Unknown = 0,
  Excel = 1,
  Word = 2,
  PowerPoint = 3,
  Access = 4,
};

std::string_view host_profile_text(HostProfile profile);

// "exported_vba_text" for source text, "xlsm_vba_project" for any container.
inline constexpr std::string_view kInputKindExportedText = "exported_vba_text";
inline constexpr std::string_view kInputKindVbaProject = "xlsm_vba_project";

// The limits handed as a whole to the container and workbook readers.
struct ContainerLimits {
  uint64_t max_input_bytes = 134'217'728;
  uint64_t max_decompressed_bytes = 67'108'864;
  uint64_t max_entry_count = 16'384;
  uint64_t max_workbook_cells = 100'000;
  uint64_t max_workbook_tables = 16'384;
  uint64_t max_access_cell_ids = 200'000;
  uint64_t max_formula_references = 200'000;
  uint64_t max_formula_cell_ids = 200'000;
  uint64_t max_cfb_sectors = 262'144;
  uint64_t max_modules = 4'096;
  uint64_t max_tokens = 4'000'000;
  // Every call keeps the source text of each of its arguments, so the text
  // inside n nested parentheses is held n times: this bounds the sum over
  // the tokens of their bytes times their depth (real projects stay under a
  // megabyte; a line of a million nested calls would need terabytes).
  uint64_t max_nested_argument_bytes = 67'108'864;
  uint64_t max_block_depth = 512;
  uint64_t max_enumerated_paths = 256;
  uint64_t max_path_nodes = 128;
  uint64_t max_data_flow_paths = 65'536;
  uint64_t max_data_flow_steps = 2'000'000;
  uint64_t max_interprocedural_records = 65'536;
  uint64_t max_interprocedural_steps = 1'000'000;
  uint64_t max_access_flow_records = 65'536;
  uint64_t max_access_flow_steps = 1'000'000;
};

// Ordered by the bytes of the name.
using CompileConstantMap = std::map<std::string, std::string>;

struct AnalysisOptions {
  std::vector<std::string> reference_names;
  ContainerLimits limits;
  CompileConstantMap selected_compile_constants;
  HostProfile host_profile = HostProfile::Unknown;
};

AnalysisOptions default_analysis_options(HostProfile profile);

struct SourceUnit {
  std::string name;  // as the caller passed it: a file name or a path
  std::string text;  // UTF-8 VBA source of an exported module
};

// The parts of a unit name: the file name after the last "/" or "\", its stem
// before the last "." and its extension after it (empty without a ".").
struct UnitNameParts {
  std::string_view file_name;
  std::string_view stem;
  std::string_view extension;
};
UnitNameParts split_unit_name(std::string_view name);
