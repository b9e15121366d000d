// Whole inspections of the real Office files of the shared corpus, as the
// Python functions run them: container, extraction, analysis, p-code,
// stomping and the text, through the entry the binding calls (the JSON
// document stays in the mapping it was written to; the binding decodes its
// str from there, which is not measured here). For each of the three texts (inspection JSON, SARIF,
// Markdown) it reports files per second and MB of input per second, the
// slowest file, and the peak memory of a process that does only that work;
// for JSON also the five largest documents.
//
// Then, once over the corpus in a process of its own, the interprocedural
// part: the CPU time of each whole inspection up to its analysis result,
// each interprocedural pass run again alone on that result (records, files
// whose run of the pass reached a limit, CPU time), and each interprocedural
// list printed alone as the document prints it (bytes, CPU time, rate).
// Passes and lists are tables of rows, one per pass or list.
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

#include <time.h>

#include <functional>

#include "bench_child.h"
#include "driver/analyze.h"
#include "driver/inspection.h"
#include "flow/analyze_paths.h"
#include "report/documents.h"
#include "report/report.h"
#include "report/report_interprocedural.h"
#include "testing/test_corpus.h"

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
  std::vector<std::pair<size_t, std::string>> sizes;  // of the first repetition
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
        if (r == 0) sizes.emplace_back(size.value(), file.name);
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
  if (output == Output::Json) {
    std::sort(sizes.rbegin(), sizes.rend());
    for (size_t i = 0; i < std::min<size_t>(5, sizes.size()); ++i) {
      std::printf("%-9s largest %zu: %7.1f MB  %s\n", label, i + 1,
                  static_cast<double>(sizes[i].first) / (1024.0 * 1024.0), sizes[i].second.c_str());
    }
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// The interprocedural passes and lists
// ---------------------------------------------------------------------------

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the evaluating passes read besides the result, rebuilt from it.
struct PassInputs {
  const AnalysisResult& result;
  const EvalProject& project;
  const CallRecords& calls;
  const CallerBindings& constants;
  const ContainerLimits& limits;
};

// One pass: run alone on an inspection's result, it returns its record
// count and whether it reached a limit.
struct PassRow {
  const char* name;
  std::function<std::pair<size_t, bool>(const PassInputs&)> run;
  bool added = false;  // one of the passes the figure "new passes" sums
};

template <typename Record>
std::pair<size_t, bool> counted(const PathPassResult<Record>& pass) {
  return {pass.records.size(), pass.truncated};
}

const std::vector<PassRow>& pass_rows() {
  static const std::vector<PassRow> rows = {
      {"data flow",
       [](const PassInputs& in) {
         return counted(compose_interprocedural_data_flow_paths(
             in.project.modules(), in.result.data_flow_candidates, in.result.data_flow_paths,
             in.result.paths, in.limits.max_interprocedural_records,
             in.limits.max_interprocedural_steps));
       }},
      {"argument values",
       [](const PassInputs& in) {
         return counted(compose_argument_value_paths(
             in.project, in.calls, in.result.data_flow_candidates, in.result.data_flow_paths,
             in.result.control_flow, in.result.paths, in.constants,
             in.limits.max_interprocedural_records, in.limits.max_interprocedural_steps));
       }},
      {"argument compositions",
       [](const PassInputs& in) {
         return counted(compose_argument_composition_paths(
             in.project, in.result.interprocedural_argument_value_paths, in.result.control_flow,
             in.result.paths, in.calls, in.constants, in.limits.max_interprocedural_records,
             in.limits.max_interprocedural_steps));
       }},
      {"return paths",
       [](const PassInputs& in) {
         return counted(compose_return_paths(in.project, in.result.data_flow_candidates,
                                             in.result.data_flow_paths, in.result.paths,
                                             in.limits.max_interprocedural_records,
                                             in.limits.max_interprocedural_steps));
       },
       true},
      {"return compositions",
       [](const PassInputs& in) {
         return counted(compose_return_compositions(
             in.project, in.result.interprocedural_return_paths, in.result.data_flow_candidates,
             in.result.paths, in.limits.max_interprocedural_records,
             in.limits.max_interprocedural_steps));
       },
       true},
      // Works on copies of the pairs and of both lists, made inside the
      // timing, as the driver extends and values them in place.
      {"return chains",
       [](const PassInputs& in) {
         std::vector<ReturnComposition> compositions;
         for (const ReturnComposition& c : in.result.interprocedural_return_compositions) {
           if (c.depth == 2) compositions.push_back(c);
         }
         const size_t pairs = compositions.size();
         const bool truncated = extend_return_composition_chains(
             in.project, in.result.interprocedural_return_paths, compositions,
             in.result.data_flow_candidates, in.result.paths,
             in.limits.max_interprocedural_records, in.limits.max_interprocedural_steps);
         return std::pair<size_t, bool>{compositions.size() - pairs, truncated};
       },
       true},
      {"return values",
       [](const PassInputs& in) {
         std::vector<ReturnPath> returns = in.result.interprocedural_return_paths;
         std::vector<ReturnComposition> compositions =
             in.result.interprocedural_return_compositions;
         const bool truncated = resolve_return_values_from_argument_snapshots(
             in.project, returns, compositions, in.result.data_flow_candidates, in.result.paths,
             in.result.interprocedural_argument_value_paths,
             in.limits.max_interprocedural_steps);
         size_t valued = 0;
         for (const ReturnPath& r : returns) valued += r.resolved_return_value ? 1 : 0;
         return std::pair<size_t, bool>{valued, truncated};
       },
       true},
      {"byref writes",
       [](const PassInputs& in) {
         return counted(compose_byref_write_paths(
             in.project.index(), in.result.data_flow_candidates, in.result.data_flow_paths,
             in.result.paths, in.limits.max_interprocedural_records,
             in.limits.max_interprocedural_steps));
       },
       true},
      {"byref values",
       [](const PassInputs& in) {
         return counted(compose_byref_value_paths(
             in.project, in.result.data_flow_candidates,
             in.result.interprocedural_argument_value_paths,
             in.result.interprocedural_byref_write_paths, in.result.paths,
             in.limits.max_interprocedural_records,
             in.limits.max_interprocedural_steps));
       },
       true},
      {"error paths",
       [](const PassInputs& in) {
         return counted(compose_error_paths(in.project.index(), in.result.calls,
                                            in.result.entry_points, in.result.control_flow,
                                            in.result.paths, in.limits.max_interprocedural_records,
                                            in.limits.max_interprocedural_steps));
       },
       true},
  };
  return rows;
}

// One printed list: its key and the writer of its value.
struct ListRow {
  const char* key;
  void (*write)(JsonWriter&, const AnalysisDocumentContext&);
};

constexpr ListRow kListRows[] = {
    {"interprocedural_data_flow_paths", write_interprocedural_data_flow_paths},
    {"interprocedural_argument_value_paths", write_interprocedural_argument_value_paths},
    {"interprocedural_argument_composition_paths",
     write_interprocedural_argument_composition_paths},
    {"interprocedural_return_paths", write_interprocedural_return_paths},
    {"interprocedural_return_compositions", write_interprocedural_return_compositions},
    {"interprocedural_byref_write_paths", write_interprocedural_byref_write_paths},
    {"interprocedural_byref_value_paths", write_interprocedural_byref_value_paths},
    {"interprocedural_error_paths", write_interprocedural_error_paths},
};

void run_interprocedural(const std::vector<CorpusFile>& files) {
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  const std::vector<PassRow>& passes = pass_rows();
  struct Totals {
    uint64_t records = 0;
    size_t capped_files = 0;
    double seconds = 0;
  };
  std::vector<Totals> pass_totals(passes.size());
  struct Printed {
    uint64_t bytes = 0;
    double seconds = 0;
  };
  std::vector<Printed> list_totals(std::size(kListRows));
  double inspection_seconds = 0;
  size_t inspected = 0;
  for (const CorpusFile& file : files) {
    const double start = thread_cpu_seconds();
    Result<InspectionResult> inspection = inspect_macro_container(file.bytes, options);
    inspection_seconds += thread_cpu_seconds() - start;
    if (!inspection) continue;
    ++inspected;
    const AnalysisResult& result = inspection.value().analysis;
    const ProjectIndex index = build_project_index(result.modules);
    const EvalProject project = build_eval_project(index, result.project_name, result.project_facts);
    const CallRecords calls = build_call_records(result.calls);
    const CallerBindings constants = compute_parameter_constants(
        project, result.calls, options.limits.max_interprocedural_steps);
    const PassInputs inputs{result, project, calls, constants, options.limits};
    for (size_t p = 0; p < passes.size(); ++p) {
      const double pass_start = thread_cpu_seconds();
      const auto [records, truncated] = passes[p].run(inputs);
      pass_totals[p].seconds += thread_cpu_seconds() - pass_start;
      pass_totals[p].records += records;
      if (truncated) {
        ++pass_totals[p].capped_files;
        std::printf("  capped: %-22s %s\n", passes[p].name, file.name.c_str());
      }
    }
    const AnalysisDocumentContext context = make_document_context(result, true);
    for (size_t l = 0; l < std::size(kListRows); ++l) {
      DocumentText text;
      const double print_start = thread_cpu_seconds();
      {
        JsonWriter w(text, true);
        kListRows[l].write(w, context);
      }
      list_totals[l].seconds += thread_cpu_seconds() - print_start;
      list_totals[l].bytes += text.size();
    }
  }
  std::printf("inspections %zu of %zu: cpu %.3f s (container, analysis, p-code; no text)\n",
              inspected, files.size(), inspection_seconds);
  double all_passes = 0;
  double added_passes = 0;
  for (size_t p = 0; p < passes.size(); ++p) {
    std::printf("  pass %-22s %9llu records  %3zu files capped  cpu %7.3f s\n", passes[p].name,
                static_cast<unsigned long long>(pass_totals[p].records),
                pass_totals[p].capped_files, pass_totals[p].seconds);
    all_passes += pass_totals[p].seconds;
    if (passes[p].added) added_passes += pass_totals[p].seconds;
  }
  std::printf("  interprocedural passes cpu %.3f s (%.1f%% of the inspections); "
              "return, byref and error passes %.3f s (%.1f%%)\n",
              all_passes, 100.0 * all_passes / inspection_seconds, added_passes,
              100.0 * added_passes / inspection_seconds);
  uint64_t all_bytes = 0;
  double all_seconds = 0;
  for (size_t l = 0; l < std::size(kListRows); ++l) {
    const Printed& printed = list_totals[l];
    std::printf("  list %-44s %9.1f MB  cpu %7.3f s  %6.2f GB/s\n", kListRows[l].key,
                static_cast<double>(printed.bytes) / (1024.0 * 1024.0), printed.seconds,
                printed.seconds > 0 ? static_cast<double>(printed.bytes) / 1e9 / printed.seconds
                                    : 0.0);
    all_bytes += printed.bytes;
    all_seconds += printed.seconds;
  }
  std::printf("  lists together %.1f MB  cpu %.3f s  %.2f GB/s\n",
              static_cast<double>(all_bytes) / (1024.0 * 1024.0), all_seconds,
              all_seconds > 0 ? static_cast<double>(all_bytes) / 1e9 / all_seconds : 0.0);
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
  if (run_in_child([&] { run_interprocedural(files); }) < 0) return 1;
  return 0;
}
