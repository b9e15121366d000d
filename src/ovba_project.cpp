// The PROJECT stream and the parse of a whole VBA project's streams.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "byte_reader.h"
#include "identifier.h"
#include "ovba.h"
#include "source.h"

namespace {

// Trimmed of white space, then every double quote removed at both ends.
std::string project_value(std::string_view rest) {
  std::string_view value = trim_unicode_whitespace(rest);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

// The lookup key of a stream name: U+0000 removed at both ends, A-Z folded.
std::string stream_key(std::string_view name) {
  while (!name.empty() && name.front() == '\0') name.remove_prefix(1);
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  return ascii_lowercase(name);
}

std::optional<std::string> decode_name(const std::optional<std::vector<uint8_t>>& bytes,
                                       uint16_t code_page) {
  if (!bytes) return std::nullopt;
  SourceDecodeResult decoded = decode_source_text(*bytes, true, code_page);
  if (auto* text = std::get_if<std::string>(&decoded)) return std::move(*text);
  return std::nullopt;
}

// A module's decompressed source, or the text of its own decompression error.
struct ModuleSource {
  std::vector<uint8_t> bytes;
  std::optional<std::string> error;
};

// The module's source, or an error of the whole project when the sources
// together pass the limit. `total` is the text held so far and `failed_work`
// the output of failed decompressions so far; both are kept within `limit`.
Result<ModuleSource> decompress_module_source(std::span<const uint8_t> compressed, uint64_t limit,
                                              uint64_t& total, uint64_t& failed_work) {
  const uint64_t room = limit - total;
  uint64_t produced = 0;
  auto charge_failure = [&](const std::string& error) -> Result<ModuleSource> {
    if (__builtin_add_overflow(failed_work, produced, &failed_work) || failed_work > limit) {
      return Error{"total decompressed VBA project text exceeds configured limit"};
    }
    return ModuleSource{{}, error};
  };
  // A source that could pass what remains of the limit is measured first,
  // holding one chunk at a time: one that fails, or passes the limit on its
  // own, is the module's fault and is never held; one that fits alone but
  // not beside the text held so far is the project's.
  if (ovba_output_bound(compressed.size()) > room) {
    auto size = ovba_decompressed_size(compressed, limit, &produced);
    if (!size) return charge_failure(size.error());
    if (size.value() > room) return Error{"total decompressed VBA project text exceeds configured limit"};
  }
  auto source = decompress_ovba(compressed, room, &produced);
  if (!source) return charge_failure(source.error());
  total += produced;
  return ModuleSource{source.take(), std::nullopt};
}

}  // namespace

void parse_project_stream(std::optional<std::span<const uint8_t>> project_stream,
                          uint16_t code_page, ParsedVbaProject& project) {
  if (!project_stream) return;
  SourceDecodeResult decoded = decode_source_text(*project_stream, true, code_page);
  auto* text = std::get_if<std::string>(&decoded);
  if (!text) return;
  const bool dir_had_references = !project.references.empty();
  std::string_view rest(*text);
  while (!rest.empty()) {
    // A line ends at LF, CR LF or a lone CR.
    const size_t end = rest.find_first_of("\r\n");
    std::string_view raw = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      const size_t skip = (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') ? 2 : 1;
      rest.remove_prefix(end + skip);
    }
    const std::string_view line = trim_unicode_whitespace(raw);
    if (line.starts_with("Name=")) {
      if (!project.project_name) project.project_name = project_value(line.substr(5));
    } else if (line.starts_with("CMG=")) {
      project.cmg = project_value(line.substr(4));
    } else if (line.starts_with("DPB=")) {
      project.dpb = project_value(line.substr(4));
    } else if (line.starts_with("GC=")) {
      project.gc = project_value(line.substr(3));
    } else if (line.starts_with("Module=")) {
      project.manifest_names.push_back(project_value(line.substr(7)));
    } else if (line.starts_with("Class=")) {
      project.manifest_names.push_back(project_value(line.substr(6)));
    } else if (line.starts_with("BaseClass=")) {
      project.manifest_names.push_back(project_value(line.substr(10)));
    } else if (line.starts_with("Document=")) {
      const std::string_view value = line.substr(9);
      project.manifest_names.push_back(project_value(value.substr(0, value.find('/'))));
    } else if (line.starts_with("Reference=")) {
      if (dir_had_references) continue;
      const std::string value(trim_unicode_whitespace(line.substr(10)));
      project.reference_names.push_back(value);
      VbaReference ref;
      ref.kind = "project_stream_entry";
      ref.name = value;
      project.references.push_back(std::move(ref));
    }
  }
}

Result<ParsedVbaProject> parse_vba_dir_and_project(
    std::span<const uint8_t> dir_stream, std::optional<std::span<const uint8_t>> project_stream,
    std::optional<std::span<const uint8_t>> vba_project_stream,
    const std::vector<ModuleStream>& module_streams, uint64_t max_decompressed_bytes,
    uint64_t max_modules) {
  auto dir = decompress_ovba(dir_stream, max_decompressed_bytes);
  if (!dir) return Error{dir.error()};
  auto parsed_dir = parse_dir_stream(dir.value(), max_modules);
  if (!parsed_dir) return Error{parsed_dir.error()};
  DirStreamInfo info = parsed_dir.take();

  ParsedVbaProject project;
  project.reference_names = std::move(info.reference_names);
  project.references = std::move(info.references);
  project.project_name = std::move(info.project_name);
  project.system_kind = info.system_kind;
  project.code_page = info.code_page;
  project.project_constants = std::move(info.project_constants);
  const uint16_t code_page = info.code_page;

  parse_project_stream(project_stream, code_page, project);

  if (vba_project_stream) {
    const std::span<const uint8_t> header = *vba_project_stream;
    if (header.size() < 7) return Error{"_VBA_PROJECT stream is shorter than its 7-byte header"};
    project.project_version_tag = load_le16(header.data() + 2);
    project.project_cache_length = header.size() - 7;
    project.project_cache_fingerprint = fnv1a64(header.subspan(7));
  }

  // First stream per lookup key, so each module finds its stream at once.
  std::unordered_map<std::string, size_t> stream_index;
  for (size_t i = 0; i < module_streams.size(); ++i) {
    stream_index.emplace(stream_key(module_streams[i].name), i);
  }

  // The text held (the dir stream and every decompressed source) stays within
  // the limit. A failed decompression holds nothing afterwards, but its work
  // is charged to a budget of the same size: many module records naming one
  // stream that inflates far and then fails would otherwise repeat that work
  // without bound.
  uint64_t total = dir.value().size();
  uint64_t failed_work = 0;
  uint64_t cache_total = 0;
  bool caches_over_limit = false;
  project.modules.reserve(info.modules.size());
  for (ModuleDescriptor& descriptor : info.modules) {
    ParsedModule module;
    if (descriptor.name_unicode) {
      module.name = std::move(*descriptor.name_unicode);
    } else if (auto name = decode_name(descriptor.name_bytes, code_page)) {
      module.name = std::move(*name);
    } else {
      module.name = "<undecodable module name>";
    }
    if (descriptor.stream_name_unicode) {
      module.stream_name = std::move(*descriptor.stream_name_unicode);
    } else if (auto name = decode_name(descriptor.stream_name_bytes, code_page)) {
      module.stream_name = std::move(*name);
    } else {
      module.stream_name = module.name;
    }
    module.kind = descriptor.kind;

    const auto found = stream_index.find(stream_key(module.stream_name));
    if (found == stream_index.end()) {
      module.source_error =
          "module stream missing for " + module.name + " (" + module.stream_name + ")";
    } else if (!descriptor.text_offset) {
      module.source_error = "module offset missing for " + module.name;
    } else {
      const std::vector<uint8_t>& stream = module_streams[found->second].bytes;
      const uint32_t offset = *descriptor.text_offset;
      module.text_offset = offset;
      if (offset > stream.size()) {
        module.source_error = "module text offset " + std::to_string(offset) +
                              " is outside stream of length " + std::to_string(stream.size()) +
                              " for " + module.name;
      } else {
        // Each stream is at most the stream limit, but module records may
        // name one stream many times, and every one keeps its own cache copy.
        // Past the bound no further copy is made; the extraction still runs
        // to the end, so that its own faults are reported first.
        if (__builtin_add_overflow(cache_total, uint64_t{offset}, &cache_total) ||
            cache_total > max_decompressed_bytes) {
          caches_over_limit = true;
        }
        if (!caches_over_limit) {
          module.performance_cache.assign(stream.begin(), stream.begin() + offset);
          module.cache_length = offset;
          module.cache_fingerprint_fnv1a64 = fnv1a64(module.performance_cache);
        }
        if (offset < stream.size()) {
          auto source = decompress_module_source(std::span<const uint8_t>(stream).subspan(offset),
                                                 max_decompressed_bytes, total, failed_work);
          if (!source) return Error{source.error()};
          if (source.value().error) {
            module.source_error = "source decompression error: " + *source.value().error;
          } else {
            module.decompressed_source = std::move(source.value().bytes);
            SourceDecodeResult decoded =
                decode_source_text(module.decompressed_source, true, code_page);
            if (auto* text = std::get_if<std::string>(&decoded)) {
              module.source = std::move(*text);
            } else {
              module.source_error = source_decode_error_message(std::get<SourceDecodeError>(decoded));
            }
          }
        }
      }
    }
    project.modules.push_back(std::move(module));
  }
  if (caches_over_limit) return Error{"total VBA streams exceed configured limit"};

  if (!project.manifest_names.empty()) {
    std::unordered_set<std::string> manifest;
    for (const std::string& name : project.manifest_names) manifest.insert(ascii_lowercase(name));
    for (const ParsedModule& module : project.modules) {
      if (!manifest.count(ascii_lowercase(module.name))) project.hidden_module_names.push_back(module.name);
    }
  }
  return project;
}
