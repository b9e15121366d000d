// The PROJECT stream and the parse of a whole VBA project's streams.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/byte_reader.h"
#include "base/identifier.h"
#include "container/ovba.h"
#include "container/source.h"

namespace {

// Trimmed of white space, then every double quote removed at both ends.
std::string project_value(std::string_view rest) {
  std::string_view value = trim_unicode_whitespace(rest);
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  return std::string(value);
}

// Calls `f` with every line of the text, trimmed of white space; a line ends
// at LF, CR LF or a lone CR.
template <class F>
void for_each_project_line(std::string_view rest, F&& f) {
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("\r\n");
    std::string_view raw = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      const size_t skip = (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') ? 2 : 1;
      rest.remove_prefix(end + skip);
    }
    f(trim_unicode_whitespace(raw));
  }
}

// The module name a Module=, Class=, BaseClass= or Document= line declares.
std::optional<std::string> manifest_value(std::string_view line) {
  for (std::string_view key : {"Module=", "Class=", "BaseClass="}) {
    if (line.starts_with(key)) return project_value(line.substr(key.size()));
  }
  if (line.starts_with("Document=")) {
    const std::string_view value = line.substr(9);
    return project_value(value.substr(0, value.find('/')));
  }
  return std::nullopt;
}

bool starts_with_byte_order_mark(std::span<const uint8_t> b) {
  return (b.size() > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ||
         (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)));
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

std::optional<std::vector<uint8_t>> decrypt_project_value(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::vector<uint8_t> encrypted;
  encrypted.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    encrypted.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  // Seed, version and project key, then at least the 32-bit length.
  if (encrypted.size() < 3) return std::nullopt;
  const uint8_t seed = encrypted[0];
  if ((seed ^ encrypted[1]) != 2) return std::nullopt;
  const size_t ignored = (seed & 6) / 2;
  const size_t header = 3 + ignored + 4;
  if (encrypted.size() < header) return std::nullopt;
  uint8_t plain_before = seed ^ encrypted[2];  // the project key
  uint8_t encrypted_before = encrypted[2];
  uint8_t encrypted_two_before = encrypted[1];
  auto next = [&](uint8_t byte) {
    const uint8_t plain = byte ^ static_cast<uint8_t>(encrypted_two_before + plain_before);
    encrypted_two_before = encrypted_before;
    encrypted_before = byte;
    plain_before = plain;
    return plain;
  };
  size_t at = 3;
  for (; at < 3 + ignored; ++at) next(encrypted[at]);
  uint64_t length = 0;
  for (unsigned k = 0; k < 4; ++k, ++at) length |= uint64_t{next(encrypted[at])} << (8 * k);
  if (length != encrypted.size() - header) return std::nullopt;
  std::vector<uint8_t> data;
  data.reserve(encrypted.size() - header);
  for (; at < encrypted.size(); ++at) data.push_back(next(encrypted[at]));
  return data;
}

bool project_appears_locked(const std::optional<std::string>& cmg, const std::optional<std::string>& dpb,
                            const std::optional<std::string>& gc) {
  constexpr uint32_t kPasswordProtected = 0x2, kEditorProtected = 0x4;
  if (cmg) {
    const auto state = decrypt_project_value(*cmg);
    if (!state || state->size() != 4) return true;
    if (load_le32(state->data()) & (kPasswordProtected | kEditorProtected)) return true;
  }
  if (dpb) {
    // One zero byte when there is no password; a hash or the password itself
    // otherwise.
    const auto password = decrypt_project_value(*dpb);
    if (!password || password->size() != 1 || (*password)[0] != 0) return true;
  }
  if (gc) {
    const auto visibility = decrypt_project_value(*gc);
    if (!visibility || visibility->size() != 1 || (*visibility)[0] != 0xFF) return true;
  }
  return false;
}

void parse_project_stream(std::optional<std::span<const uint8_t>> project_stream,
                          uint16_t code_page, ParsedVbaProject& project) {
  if (!project_stream) return;
  SourceDecodeResult decoded = decode_source_text(*project_stream, true, code_page);
  auto* text = std::get_if<std::string>(&decoded);
  if (!text) return;
  const bool dir_had_references = !project.references.empty();
  for_each_project_line(*text, [&](std::string_view line) {
    if (auto name = manifest_value(line)) {
      project.manifest_names.push_back(std::move(*name));
    } else if (line.starts_with("Name=")) {
      if (!project.project_name) project.project_name = project_value(line.substr(5));
    } else if (line.starts_with("CMG=")) {
      project.cmg = project_value(line.substr(4));
    } else if (line.starts_with("DPB=")) {
      project.dpb = project_value(line.substr(4));
    } else if (line.starts_with("GC=")) {
      project.gc = project_value(line.substr(3));
    } else if (line.starts_with("Reference=")) {
      if (dir_had_references) return;
      const std::string value(trim_unicode_whitespace(line.substr(10)));
      project.reference_names.push_back(value);
      VbaReference ref;
      ref.kind = "project_stream_entry";
      ref.name = value;
      project.references.push_back(std::move(ref));
    }
  });
  // The manifest names as stored, for modules whose code-page name is only
  // equal to them byte for byte (a name written by an editor with another
  // character set than the project's code page). A stream with a byte-order
  // mark holds no code-page bytes.
  if (!starts_with_byte_order_mark(*project_stream)) {
    const std::string_view raw(reinterpret_cast<const char*>(project_stream->data()), project_stream->size());
    for_each_project_line(raw, [&](std::string_view line) {
      if (auto name = manifest_value(line)) project.manifest_name_bytes.push_back(std::move(*name));
    });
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
              const SourceDecodeError& error = std::get<SourceDecodeError>(decoded);
              module.source_error = source_decode_error_message(error);
              if (error.kind == SourceDecodeErrorKind::Unsupported) {
                module.substitute_source = decode_ascii_with_replacement(module.decompressed_source);
              }
            }
          }
        }
      }
    }
    project.modules.push_back(std::move(module));
  }
  if (caches_over_limit) return Error{"total VBA streams exceed configured limit"};

  // A module is declared when its code-page name equals a manifest line byte
  // for byte, or its Unicode or decoded code-page name equals the line's
  // decoding (A to Z folded).
  if (!project.manifest_names.empty()) {
    std::unordered_set<std::string> manifest, manifest_bytes;
    for (const std::string& name : project.manifest_names) manifest.insert(ascii_lowercase(name));
    for (const std::string& bytes : project.manifest_name_bytes) manifest_bytes.insert(bytes);
    for (size_t i = 0; i < project.modules.size(); ++i) {
      const std::string& name = project.modules[i].name;
      if (manifest.count(ascii_lowercase(name))) continue;
      const auto& name_bytes = info.modules[i].name_bytes;
      if (name_bytes && manifest_bytes.count(std::string(name_bytes->begin(), name_bytes->end()))) continue;
      const auto decoded = decode_name(name_bytes, code_page);
      if (decoded && manifest.count(ascii_lowercase(*decoded))) continue;
      project.hidden_module_names.push_back(name);
    }
  }
  return project;
}
