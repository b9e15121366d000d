#pragma once
// Benchmark helper: the analysis document of a set of source units, written
// in a child process of its own, so that the peak memory read afterwards is
// that run's alone and not the benchmark's.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "report/documents.h"

namespace bench_document {

struct Measurement {
  double seconds = 0;
  size_t document_bytes = 0;
  long peak_kib = 0;
};

// Runs the rounds in a child process; the child reports its best time and
// document size through a pipe, the parent reads the child's peak memory.
inline bool measure(const std::vector<SourceUnit>& units, bool include_source, int rounds,
                    Measurement* out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(fds[0]);
    double best = 1e30;
    size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      Result<std::string> document = analyze_sources_document(units, include_source);
      auto stop = std::chrono::steady_clock::now();
      if (!document.ok()) {
        std::fprintf(stderr, "analysis failed: %s\n", document.error().c_str());
        ::_exit(1);
      }
      bytes = document.value().size();
      best = std::min(best, std::chrono::duration<double>(stop - start).count());
    }
    Measurement m{best, bytes, 0};
    (void)!::write(fds[1], &m, sizeof m);
    ::_exit(0);
  }
  ::close(fds[1]);
  Measurement m;
  const bool got = ::read(fds[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child || !got || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return false;
  }
  m.peak_kib = usage.ru_maxrss;
  *out = m;
  return true;
}

// Measures the series of sizes `first`, 2 * first, ... up to `last` and
// prints the growth exponents; false when a measurement fails.
inline bool series(const char* label, size_t first, size_t last, int rounds,
            const std::function<std::vector<SourceUnit>(size_t)>& make) {
  double previous_seconds = 0;
  size_t previous_size = 0;
  double first_seconds = 0;
  long previous_kib = 0;
  long first_kib = 0;
  for (size_t size = first; size <= last; size *= 2) {
    const std::vector<SourceUnit> units = make(size);
    size_t bytes = 0;
    for (const SourceUnit& unit : units) bytes += unit.text.size();
    bench_document::Measurement m;
    if (!bench_document::measure(units, true, rounds, &m)) {
      std::fprintf(stderr, "measurement failed at %s = %zu\n", label, size);
      return false;
    }
    std::printf("%s = %6zu, %6.2f MB source: best of %d %.3f s, peak %.1f MB, "
                "document %.1f MB",
                label, size, bytes / 1e6, rounds, m.seconds, m.peak_kib / 1024.0,
                m.document_bytes / 1e6);
    if (previous_size != 0) {
      const double size_ratio = std::log(static_cast<double>(size) / previous_size);
      std::printf(", growth exponent %.2f, memory exponent %.2f",
                  std::log(m.seconds / previous_seconds) / size_ratio,
                  std::log(static_cast<double>(m.peak_kib) / previous_kib) / size_ratio);
    } else {
      first_seconds = m.seconds;
      first_kib = m.peak_kib;
    }
    std::printf("\n");
    previous_seconds = m.seconds;
    previous_kib = m.peak_kib;
    previous_size = size;
  }
  if (previous_size > first) {
    const double size_ratio = std::log(static_cast<double>(previous_size) / first);
    std::printf("growth exponent from %s = %zu to %zu: %.2f, memory exponent %.2f\n", label,
                first, previous_size, std::log(previous_seconds / first_seconds) / size_ratio,
                std::log(static_cast<double>(previous_kib) / first_kib) / size_ratio);
  }
  return true;
}

// The opening lines of a class module named `name`, up to Option Explicit.
inline std::string class_module_header(const std::string& name) {
  return "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n"
         "Attribute VB_Name = \"" +
         name + "\"\r\nOption Explicit\r\n";
}

// A project of `modules` units: for each of the modules / 2 pairs, the
// standard module «{standard_prefix}i.bas» and the class «{class_prefix}i.cls»,
// their texts made by `standard` and `object_class` from (i, pairs).
inline std::vector<SourceUnit> paired_project(
    size_t modules, const std::string& standard_prefix, const std::string& class_prefix,
    const std::function<std::string(size_t, size_t)>& standard,
    const std::function<std::string(size_t, size_t)>& object_class) {
  const size_t pairs = modules / 2;
  std::vector<SourceUnit> units;
  for (size_t i = 0; i < pairs; ++i) {
    units.push_back(SourceUnit{standard_prefix + std::to_string(i) + ".bas", standard(i, pairs)});
    units.push_back(SourceUnit{class_prefix + std::to_string(i) + ".cls", object_class(i, pairs)});
  }
  return units;
}

// The usual arguments of a series benchmark: [rounds, default 3] [largest
// N, default 400, at least 50].
struct SeriesArguments {
  int rounds = 3;
  size_t largest = 400;
};
inline SeriesArguments series_arguments(int argc, char** argv) {
  SeriesArguments arguments;
  if (argc > 1 && std::atoi(argv[1]) > 0) arguments.rounds = std::atoi(argv[1]);
  if (argc > 2 && std::strtoul(argv[2], nullptr, 10) >= 50) {
    arguments.largest = std::strtoul(argv[2], nullptr, 10);
  }
  return arguments;
}

}  // namespace bench_document
