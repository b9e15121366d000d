// P-code disassembly throughput on the real Office files of the shared
// corpus (MB of performance cache per second), the stomping grades of their
// modules with every module graded medium or above and its findings, and the
// time and peak memory of disassembling a hostile cache of the largest size a
// project may hold.
//
// Usage: pcode_bench [corpus directory] [repetitions]
// The corpus directory defaults to ../shared/corpus/office beside the
// project root.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/identifier.h"
#include "container/extract.h"
#include "container/opc.h"
#include "container/zip.h"
#include "pcode/pcode.h"
#include "pcode/stomping.h"
#include "testing/test_corpus.h"
#include "testing/test_pcode_writer.h"

namespace {

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A cache of about 64 MB whose line map lists lines of ExitSub instructions:
// two bytes per instruction, the densest code a cache can hold.
std::string hostile_cache() {
  const test_pcode::PcodeWriter writer{7, false};
  std::string code;
  while (code.size() < 60000) writer.op(code, "ExitSub");
  std::vector<test_pcode::CacheLine> lines(1100, test_pcode::CacheLine{code, 0});
  return test_pcode::build_cafe_cache(lines);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus =
      argc > 1 ? std::filesystem::path(argv[1])
               : test_corpus::corpus_dir();
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

  std::vector<std::filesystem::path> paths;
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& item : std::filesystem::recursive_directory_iterator(corpus)) {
      if (!item.is_regular_file() || item.path().filename() == "manifest.jsonl") continue;
      // The samples of another macro analysis tool are not used.
      if (item.path().parent_path().filename().string().starts_with("decalage2+")) continue;
      paths.push_back(item.path());
    }
  } else {
    std::printf("corpus directory %s not found\n", corpus.string().c_str());
  }
  std::sort(paths.begin(), paths.end());

  std::vector<ExtractedProject> projects;
  uint64_t cache_bytes = 0;
  size_t modules = 0;
  size_t failed_files = 0;
  size_t protected_projects = 0;
  std::map<StompingSeverity, size_t> grades;
  for (const auto& path : paths) {
    auto project = test_corpus::extract_corpus_project(test_corpus::read_file_bytes(path));
    if (!project.ok()) {
      std::printf("extraction failed: %s: %s\n", path.filename().string().c_str(),
                  project.error().c_str());
      ++failed_files;
      continue;
    }
    for (const ExtractedModule& module : project.value().modules) {
      cache_bytes += module.performance_cache.size();
      ++modules;
    }
    const StompingReport report = detect_stomping(project.value());
    if (!report.project_findings.empty()) ++protected_projects;
    for (const ModuleStompingReport& m : report.modules) {
      ++grades[m.severity];
      if (m.severity < StompingSeverity::Medium) continue;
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
  std::printf("module grades:");
  for (StompingSeverity s : {StompingSeverity::Clean, StompingSeverity::Low,
                             StompingSeverity::Medium, StompingSeverity::High,
                             StompingSeverity::Critical}) {
    std::printf(" %s %zu", std::string(stomping_severity_text(s)).c_str(), grades[s]);
  }
  std::printf("\n");
  if (!projects.empty()) {
    std::printf("cache bytes: %llu, instructions per pass: %zu\n",
                static_cast<unsigned long long>(cache_bytes), instructions / repetitions);
    std::printf("disassembly: %.1f MB of cache/s (%d passes, %.3f s)\n", megabytes / seconds,
                repetitions, seconds);
    std::printf("disassembly and stomping detection: %.1f MB of cache/s (%.3f s)\n",
                megabytes / stomp_seconds, stomp_seconds);
  }

  // The hostile cache: without the project budget its 33 million
  // instructions would need several gigabytes.
  const std::string cache = hostile_cache();
  const long rss_before = peak_rss_kb();
  const auto hostile_start = std::chrono::steady_clock::now();
  auto d = disassemble_pcode_module("Hostile", cache, {}, false, 7);
  const double hostile_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - hostile_start).count();
  size_t hostile_instructions = 0;
  if (d.ok()) {
    for (const PcodeLine& line : d.value().lines) hostile_instructions += line.instructions.size();
  }
  std::printf(
      "hostile cache of %.1f MB: %zu lines, %zu instructions, truncated %s, %.3f s, "
      "peak memory %ld MB (before %ld MB)\n",
      static_cast<double>(cache.size()) / 1e6, d.ok() ? d.value().lines.size() : 0,
      hostile_instructions, d.ok() && d.value().truncated ? "yes" : "no", hostile_seconds,
      peak_rss_kb() / 1024, rss_before / 1024);
  return 0;
}
