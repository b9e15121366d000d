// The shared corpus projects, built once per process for the tests and
// benchmarks that read them.

#include "testing/test_corpus.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test_corpus {

const std::vector<ExcusedFile>& excused_files() {
  // Empty today: every file the tests read carries a readable project (the
  // manifest's has_vba). The corpus's encrypted files lie among the samples
  // of another tool, which corpus_files() leaves out; a file that cannot
  // give a project for a reason of its own goes here with that reason.
  static const std::vector<ExcusedFile> files = {};
  return files;
}

const std::string_view* excused_reason(const std::filesystem::path& path) {
  const std::string relative = std::filesystem::relative(path, corpus_dir()).generic_string();
  for (const ExcusedFile& f : excused_files()) {
    if (f.file == relative) return &f.reason;
  }
  return nullptr;
}

namespace {

// VANTREL_TEST_JOBS when set, else the processors this process may run on.
unsigned worker_count() {
  if (const char* jobs = std::getenv("VANTREL_TEST_JOBS")) {
    const int n = std::atoi(jobs);
    if (n > 0) return static_cast<unsigned>(n);
  }
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Corpus {
  // The analyses may point into their projects, so no entry moves once made.
  std::vector<AnalyzedProject> slots;
  std::vector<const AnalyzedProject*> projects;
  std::string faults;  // one line per file that broke the excused list
};

Corpus build_corpus() {
  const std::vector<std::filesystem::path> paths = corpus_files();
  // Each slot is filled by one worker; the analysis is made from the project
  // already in its final place.
  Corpus corpus;
  std::vector<AnalyzedProject>& slots = corpus.slots;
  slots.resize(paths.size());
  std::vector<std::string> errors(paths.size());
  std::vector<char> analysed(paths.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < paths.size(); i = next++) {
      slots[i].path = paths[i];
      Result<ExtractedProject> project = extract_corpus_project(read_file_bytes(paths[i]));
      if (!project.ok()) {
        errors[i] = "extraction: " + project.error();
        continue;
      }
      slots[i].project = project.take();
      Result<AnalysisResult> analysis = analyze_extracted_project(
          slots[i].project, default_analysis_options(HostProfile::Excel));
      if (!analysis.ok()) {
        errors[i] = "analysis: " + analysis.error();
        continue;
      }
      slots[i].analysis = analysis.take();
      analysed[i] = 1;
    }
  };
  const unsigned workers =
      static_cast<unsigned>(std::min<size_t>(worker_count(), std::max<size_t>(paths.size(), 1)));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string_view* excused = excused_reason(paths[i]);
    if (analysed[i] && excused == nullptr) {
      corpus.projects.push_back(&slots[i]);
    } else if (analysed[i]) {
      corpus.faults += paths[i].string() + ": excused (" + std::string(*excused) +
                       ") but it now extracts and analyses; take it off the list\n";
    } else if (excused == nullptr) {
      corpus.faults += paths[i].string() + ": " + errors[i] + "\n";
    }
  }
  return corpus;
}

}  // namespace

const std::vector<const AnalyzedProject*>& analyzed_projects() {
  static const Corpus corpus = build_corpus();
  if (!corpus.faults.empty()) {
    throw std::runtime_error("corpus files that broke the excused list:\n" + corpus.faults);
  }
  return corpus.projects;
}

}  // namespace test_corpus
