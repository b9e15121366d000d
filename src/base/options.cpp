/*
 * Names host profiles, builds default options, and splits unit names into views of the caller's
 * text, which must outlive the returned parts.
 */
#include "base/options.h"

std::string_view host_profile_text(HostProfile profile) {
  switch (profile) {
    case HostProfile::Unknown: return "unknown";
    case HostProfile::Excel: return "excel";
    case HostProfile::Word: return "word";
    case HostProfile::PowerPoint: return "powerpoint";
    case HostProfile::Access: return "access";
  }
  // Reached only for a value outside the listed enumerators, which also reads as "unknown".
  return "unknown";
}

AnalysisOptions default_analysis_options(HostProfile profile) {
  AnalysisOptions options;
  options.host_profile = profile;
  return options;
}

UnitNameParts split_unit_name(std::string_view name) {
  UnitNameParts parts;
  size_t slash = name.find_last_of("/\\");
  parts.file_name = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // The dot is searched for only within the file name, so a dot in a directory never counts.
  // ".bas" gives an empty stem and the extension "bas".
  size_t dot = parts.file_name.rfind('.');
  if (dot == std::string_view::npos) {
    parts.stem = parts.file_name;
  } else {
    parts.stem = parts.file_name.substr(0, dot);
    parts.extension = parts.file_name.substr(dot + 1);
  }
  return parts;
}
