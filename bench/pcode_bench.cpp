// P-code disassembly throughput on the real Office files of the shared
// corpus (MB of performance cache per second), and the stomping grade of each
// of their modules.
//
// Usage: pcode_bench [corpus directory] [repetitions]
// The corpus directory defaults to ../shared/corpus/office beside the
// project root.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extract.h"
#include "identifier.h"
#include "pcode.h"
#include "stomping.h"
#include "zip.h"

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The VBA project of a corpus file: the file itself when it is a compound
// file, else the vbaProject.bin entries of the ZIP package.
std::vector<std::vector<uint8_t>> project_files(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> out;
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') {
    auto archive = open_zip_archive(bytes, ContainerLimits{});
    if (!archive.ok()) return out;
    for (const ZipEntry& entry : archive.value().entries) {
      if (!ascii_lowercase(entry.name).ends_with("vbaproject.bin")) continue;
      auto data = read_zip_entry(archive.value(), entry);
      if (data.ok()) out.push_back(data.take());
    }
  } else {
    out.push_back(bytes);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(VANTREL_SOURCE_DIR) / ".." / "shared" / "corpus" / "office";
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  if (!std::filesystem::is_directory(corpus)) {
    std::printf("corpus directory %s not found\n", corpus.string().c_str());
    return 0;
  }

  std::vector<std::filesystem::path> paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!item.is_regular_file() || item.path().filename() == "manifest.jsonl") continue;
    // The samples of another macro analysis tool are not used.
    if (item.path().parent_path().filename().string().starts_with("decalage2+")) continue;
    paths.push_back(item.path());
  }
  std::sort(paths.begin(), paths.end());

  std::vector<ExtractedProject> projects;
  uint64_t cache_bytes = 0;
  size_t modules = 0;
  size_t failed_files = 0;
  size_t protected_projects = 0;
  for (const auto& path : paths) {
    const std::vector<uint8_t> bytes = read_file(path);
    const auto files = project_files(bytes);
    if (files.empty()) {
      std::printf("no VBA project: %s\n", path.filename().string().c_str());
      ++failed_files;
      continue;
    }
    for (const auto& file : files) {
      auto project = extract_vba_project_from_cfb(file, ContainerLimits{});
      if (!project.ok()) {
        std::printf("extraction failed: %s: %s\n", path.filename().string().c_str(),
                    project.error().c_str());
        ++failed_files;
        continue;
      }
      const PcodeProfileChoice choice =
          choose_pcode_profile(project.value().project_version_tag, project.value().system_kind);
      for (const ExtractedModule& module : project.value().modules) {
        cache_bytes += module.performance_cache.size();
        ++modules;
        if (module.performance_cache.empty()) continue;
        const std::string_view cache(
            reinterpret_cast<const char*>(module.performance_cache.data()),
            module.performance_cache.size());
        auto d = disassemble_pcode_module(module.name, cache, project.value().identifiers,
                                          choice.is_64bit, choice.profile,
                                          project.value().code_page);
        if (!d.ok()) {
          std::printf("disassembly failed: %s / %s: %s\n", path.filename().string().c_str(),
                      module.name.c_str(), d.error().c_str());
        } else if (d.value().lines.empty()) {
          std::printf("no line map: %s / %s (%zu cache bytes)\n",
                      path.filename().string().c_str(), module.name.c_str(), cache.size());
        }
      }
      const StompingReport report = detect_stomping(project.value());
      if (!report.project_findings.empty()) ++protected_projects;
      for (const ModuleStompingReport& m : report.modules) {
        if (m.severity <= StompingSeverity::Clean) continue;
        std::printf("%s: %s / %s (confidence %u)\n",
                    std::string(stomping_severity_text(m.severity)).c_str(),
                    path.filename().string().c_str(), m.module_name.c_str(), m.confidence_score);
        for (const StompingFinding& f : m.findings) {
          std::printf("    %s: %s\n", std::string(finding_kind_text(f.kind)).c_str(),
                      f.description.c_str());
        }
      }
      projects.push_back(project.take());
    }
  }

  size_t instructions = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repetitions; ++r) {
    for (const ExtractedProject& project : projects) {
      for (const ModuleDisassembly& d : disassemble_module_caches(project)) {
        for (const PcodeLine& line : d.lines) instructions += line.instructions.size();
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const auto stomp_start = std::chrono::steady_clock::now();
  for (int r = 0; r < repetitions; ++r) {
    for (const ExtractedProject& project : projects) (void)detect_stomping(project);
  }
  const double stomp_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stomp_start).count();

  const double megabytes = static_cast<double>(cache_bytes) * repetitions / 1e6;
  std::printf("files: %zu, projects: %zu, modules: %zu, failed files: %zu\n", paths.size(),
              projects.size(), modules, failed_files);
  std::printf("projects with CMG/DPB/GC: %zu\n", protected_projects);
  std::printf("cache bytes: %llu, instructions per pass: %zu\n",
              static_cast<unsigned long long>(cache_bytes), instructions / repetitions);
  std::printf("disassembly: %.1f MB of cache/s (%d passes, %.3f s)\n", megabytes / seconds,
              repetitions, seconds);
  std::printf("disassembly and stomping detection: %.1f MB of cache/s (%.3f s)\n",
              megabytes / stomp_seconds, stomp_seconds);
  return 0;
}
