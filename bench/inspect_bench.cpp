// Whole inspections of the real Office files of the shared corpus, as the
// Python functions run them: container, extraction, analysis, p-code,
// stomping and the text, through the entry the binding calls (the JSON
// document stays in the mapping it was written to; the binding decodes its
// str from there, which is not measured here). For each of the three texts (inspection JSON, SARIF,
// Markdown) it reports files per second and MB of input per second, the
// slowest file, and the peak memory of a process that does only that work.
//
// Usage: inspect_bench [corpus directory] [repetitions]
// The corpus directory defaults to ../shared/corpus/office beside the
// project root; repetitions default to 3.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_child.h"
#include "lib_entry.h"
#include "test_corpus.h"

namespace {

struct CorpusFile {
  std::string name;
  std::string bytes;
};

std::vector<CorpusFile> read_corpus(const std::filesystem::path& corpus) {
  std::vector<CorpusFile> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!item.is_regular_file() || item.path().filename() == "manifest.jsonl") continue;
    // Samples of another macro analysis tool are not used.
    if (item.path().parent_path().filename().string().starts_with("decalage2+")) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files.push_back({item.path().lexically_relative(corpus).string(),
                     std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return files;
}

enum class Output { Json, Sarif, Markdown };

template <class Text>
Result<size_t> text_size(const Result<Text>& text) {
  if (!text) return Error{text.error()};
  return text.value().size();
}

// The size of the text the binding turns into a str.
Result<size_t> inspect(Output output, std::string_view bytes) {
  switch (output) {
    case Output::Json: return text_size(inspect_json_text(bytes, true));
    case Output::Sarif: return text_size(inspect_sarif_document(bytes, "macro_container"));
    case Output::Markdown: return text_size(inspect_markdown_document(bytes));
  }
  return Error{"unknown output"};
}

// Runs every file `repetitions` times and prints one line; meant to run in a
// process of its own so that its peak memory is its own.
void run(Output output, const char* label, const std::vector<CorpusFile>& files, int repetitions) {
  using Clock = std::chrono::steady_clock;
  uint64_t input_bytes = 0;
  uint64_t output_bytes = 0;
  size_t failures = 0;
  double slowest = 0;
  std::string slowest_name;
  const auto start = Clock::now();
  for (int r = 0; r < repetitions; ++r) {
    for (const CorpusFile& file : files) {
      const auto t0 = Clock::now();
      Result<size_t> size = inspect(output, file.bytes);
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      if (seconds > slowest) {
        slowest = seconds;
        slowest_name = file.name;
      }
      input_bytes += file.bytes.size();
      if (size.ok()) {
        output_bytes += size.value();
      } else {
        ++failures;
      }
    }
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  const double runs = static_cast<double>(files.size()) * repetitions;
  // The CPU time of this process (it does only this work), which a loaded
  // machine disturbs far less than the wall-clock rate.
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  const double cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  std::printf("%-9s %7.1f files/s %7.2f MB/s  cpu %6.1f s  output %6.1f MB/run  failures %zu  slowest %.1f ms (%s)\n",
              label, runs / total, static_cast<double>(input_bytes) / (1024.0 * 1024.0) / total,
              cpu, static_cast<double>(output_bytes) / (1024.0 * 1024.0) / repetitions,
              failures / static_cast<size_t>(repetitions), slowest * 1000.0, slowest_name.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus =
      argc > 1 ? std::filesystem::path(argv[1])
               : test_corpus::corpus_dir();
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (!std::filesystem::is_directory(corpus)) {
    std::printf("corpus directory %s not found\n", corpus.string().c_str());
    return 0;
  }
  const std::vector<CorpusFile> files = read_corpus(corpus);
  uint64_t total_bytes = 0;
  size_t largest = 0;
  for (const CorpusFile& file : files) {
    total_bytes += file.bytes.size();
    largest = std::max(largest, file.bytes.size());
  }
  std::printf("corpus: %zu files, %.1f MB (largest %.1f MB), %d repetitions\n", files.size(),
              static_cast<double>(total_bytes) / (1024.0 * 1024.0),
              static_cast<double>(largest) / (1024.0 * 1024.0), repetitions);
  std::fflush(stdout);

  const struct {
    Output output;
    const char* label;
  } outputs[] = {{Output::Json, "json"}, {Output::Sarif, "sarif"}, {Output::Markdown, "markdown"}};
  for (const auto& [output, label] : outputs) {
    // A child per text: its peak resident memory counts the corpus it holds
    // (read before the fork) and that text's work only.
    const double peak = run_in_child([&] { run(output, label, files, repetitions); });
    if (peak < 0) return 1;
    std::printf("%-9s peak resident memory %.1f MB\n", label, peak);
  }
  return 0;
}
