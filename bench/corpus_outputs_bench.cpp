// Every text the library returns, for every file of the shared corpus: the
// inspection JSON document with and without source, the SARIF log, the
// Markdown report, and the analysis document (with and without source) of the
// project's extracted module sources, as analyze_sources_json gets them; the
// JSON documents through the entries the binding calls. It
// prints one line per text, "<fnv1a64> <bytes> <file>.<text>", so that two
// builds can be compared for byte-identical output with diff, and with an
// output directory it also writes each text there to find where two differ.
//
// Usage: corpus_outputs_bench [output directory or "-"] [corpus directory]

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/documents.h"
#include "testing/test_corpus.h"

namespace {

uint64_t fnv1a64(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The text, or the error text after "error: " so that a changed failure
// counts as a changed output too.
std::string text_or_error(const Result<std::string>& result) {
  return result.ok() ? result.value() : "error: " + result.error();
}
std::string text_or_error(const Result<DocumentText>& result) {
  return result.ok() ? std::string(result.value().view()) : "error: " + result.error();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out_dir = argc > 1 ? argv[1] : "-";
  const std::filesystem::path corpus =
      argc > 2 ? std::filesystem::path(argv[2]) : test_corpus::corpus_dir();
  if (!std::filesystem::is_directory(corpus)) {
    std::printf("corpus directory %s not found\n", corpus.string().c_str());
    return 0;
  }
  if (out_dir != "-") std::filesystem::create_directories(out_dir);

  std::vector<std::filesystem::path> paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!item.is_regular_file() || item.path().filename() == "manifest.jsonl") continue;
    // Samples of another macro analysis tool are not used.
    if (item.path().parent_path().filename().string().starts_with("decalage2+")) continue;
    paths.push_back(item.path());
  }
  std::sort(paths.begin(), paths.end());

  for (const std::filesystem::path& path : paths) {
    const std::string name = path.lexically_relative(corpus).string();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});

    const auto emit = [&](std::string_view suffix, const std::string& text) {
      std::string flat = name;
      for (char& c : flat) {
        if (c == '/') c = '@';
      }
      flat += '.';
      flat += suffix;
      std::printf("%016llx %10zu %s\n", static_cast<unsigned long long>(fnv1a64(text)),
                  text.size(), flat.c_str());
      if (out_dir != "-") {
        std::ofstream out(std::filesystem::path(out_dir) / flat, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
      }
    };
    emit("inspect.json", text_or_error(inspect_json_text(bytes, true)));
    emit("inspect.redacted.json", text_or_error(inspect_json_text(bytes, false)));
    emit("sarif", text_or_error(inspect_sarif_document(bytes, name)));
    emit("md", text_or_error(inspect_markdown_document(bytes)));

    const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
    Result<ExtractedProject> project = test_corpus::extract_corpus_project(raw);
    if (!project.ok()) continue;
    std::vector<SourceUnit> units;
    for (ExtractedModuleUnit& unit : extracted_module_units(project.value().modules)) {
      units.push_back(SourceUnit{std::move(unit.name), std::move(unit.text)});
    }
    if (units.empty()) continue;
    emit("sources.json", text_or_error(analyze_sources_text(units, true)));
    emit("sources.redacted.json", text_or_error(analyze_sources_text(units, false)));
    std::fflush(stdout);
  }
  return 0;
}
