#pragma once
// Test and benchmark helper: where the shared corpus of real Office files
// lies beside the project, and the small readers the corpus tests share.
// Included only by tests and benchmarks (VANTREL_SOURCE_DIR is defined for
// both).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/identifier.h"
#include "base/options.h"
#include "base/result.h"
#include "container/extract.h"
#include "container/opc.h"
#include "container/zip.h"
#include "driver/inspection.h"
#include "workbook/workbook_package.h"

namespace test_corpus {

inline std::filesystem::path corpus_dir() {
  return std::filesystem::path(VANTREL_SOURCE_DIR) / ".." / "shared" / "corpus" / "office";
}

// Every file of the corpus except its manifest and the samples of another
// macro analysis tool, in name order; empty when the corpus is absent.
inline std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> paths;
  if (!std::filesystem::is_directory(corpus_dir())) return paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    if (!item.is_regular_file() || item.path().filename() == "manifest.jsonl") continue;
    if (item.path().parent_path().filename().string().starts_with("decalage2+")) continue;
    paths.push_back(item.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The value of `key` in one line of the corpus manifest (`"key": value`), a
// string's quotes removed; empty when the key is absent.
inline std::string manifest_field(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\": ";
  const size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  size_t start = at + marker.size();
  if (line[start] == '"') {
    const size_t end = line.find('"', start + 1);
    return line.substr(start + 1, end - start - 1);
  }
  const size_t end = line.find_first_of(",}", start);
  return line.substr(start, end - start);
}

inline bool is_zip(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K';
}

// The vbaProject.bin entry of a package, or nothing.
inline std::vector<uint8_t> vba_project_entry(const std::vector<uint8_t>& bytes) {
  auto archive = open_zip_archive(bytes, ContainerLimits{});
  if (!archive.ok()) return {};
  for (const ZipEntry& entry : archive.value().entries) {
    if (!ascii_lowercase(entry.name).ends_with("vbaproject.bin")) continue;
    auto data = read_zip_entry(archive.value(), entry);
    if (data.ok()) return data.take();
  }
  return {};
}

// The project of a corpus file as an inspection reads it: a package through
// its relationships (else from its vbaProject.bin entry), a compound file
// directly.
inline Result<ExtractedProject> extract_corpus_project(const std::vector<uint8_t>& bytes) {
  if (!is_zip(bytes)) return extract_vba_project_from_cfb(bytes, ContainerLimits{});
  auto project = extract_ooxml_project(bytes, ContainerLimits{});
  if (project.ok()) return project;
  const std::vector<uint8_t> entry = vba_project_entry(bytes);
  if (entry.empty()) return Error{project.error()};
  return extract_vba_project_from_cfb(entry, ContainerLimits{});
}

// A corpus file's project as an inspection extracts and analyses it (the
// Excel host).
struct AnalyzedProject {
  std::filesystem::path path;
  ExtractedProject project;
  AnalysisResult analysis;
};

// The corpus files that are known not to give a project, each with the reason;
// every other corpus file must extract and analyse.
struct ExcusedFile {
  std::string_view file;  // relative to corpus_dir()
  std::string_view reason;
};
const std::vector<ExcusedFile>& excused_files();

// The reason a corpus file is excused, or null when it must give a project.
const std::string_view* excused_reason(const std::filesystem::path& path);

// Every corpus file's project, extracted and analysed once per process (on as
// many threads as the process may use) and shared by every caller, in name
// order; empty when the corpus is absent. Throws std::runtime_error naming the
// files when a file off the excused list fails, or one on it succeeds, so a
// regression that breaks real files fails every test that reads them.
const std::vector<const AnalyzedProject*>& analyzed_projects();

// Calls visit(path, project, analysis) for every corpus project of
// analyzed_projects(), in name order; returns how many there were.
template <class Visit>
size_t for_each_analyzed_project(Visit&& visit) {
  const std::vector<const AnalyzedProject*>& projects = analyzed_projects();
  for (const AnalyzedProject* p : projects) visit(p->path, p->project, p->analysis);
  return projects.size();
}

// The sources of the modules whose conditional compilation stayed undecided
// (a condition that could not be evaluated, a block left open): all their
// alternatives were kept, so their code may not be the code that runs.
inline std::set<std::string> undecided_sources(const std::vector<Diagnostic>& diagnostics) {
  std::set<std::string> sources;
  for (const Diagnostic& d : diagnostics) {
    if (d.code == "VBA3001" || d.code == "VBA3007" || d.code == "VBA3010" ||
        d.code == "VBA3011") {
      sources.insert(d.source);
    }
  }
  return sources;
}

// The text of line `line` of the module whose source is `source`, to show a
// finding in its context; empty when there is no such line.
inline std::string line_of(const AnalysisResult& analysis, std::string_view source,
                           uint32_t line) {
  for (const Module& m : analysis.modules) {
    if (m.source_name != source) continue;
    size_t at = 0;
    for (uint32_t l = 1; l < line && at != std::string::npos; ++l) {
      at = m.preprocessed_text.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return m.preprocessed_text.substr(at, m.preprocessed_text.find('\n', at) - at);
  }
  return {};
}

}  // namespace test_corpus
