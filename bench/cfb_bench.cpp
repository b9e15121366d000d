// Throughput of compound-file reading, MS-OVBA decompression and whole
// project extraction on a large generated VBA project. Figures are MB/s of
// output (stream bytes read, bytes decompressed, source text extracted).

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "container/cfb.h"
#include "container/extract.h"
#include "container/ovba.h"
#include "testing/test_cfb_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// VBA-like module text of about `bytes` bytes, varied enough that the
// compression ratio resembles real modules.
std::string module_text(int module, size_t bytes) {
  // The text opens with an Attribute VB_Name line and Option Explicit, then grows one function at
  // a time. The loop tests the size only before appending, so the result overshoots `bytes` by up
  // to one function's text.
  std::string text = "Attribute VB_Name = \"Module" + std::to_string(module) + "\"\r\nOption Explicit\r\n\r\n";
  // The seed mixes in the module number, so each module gets its own sequence of names and
  // constants, and every run of the bench builds identical input.
  uint32_t seed = 2166136261u ^ static_cast<uint32_t>(module);
  int proc = 0;
  while (text.size() < bytes) {
    // A linear congruential step; uint32_t arithmetic wraps modulo 2^32. The remainders taken
    // below vary the names and literals, so the boilerplate lines repeat while the functions
    // differ.
    seed = seed * 1664525u + 1013904223u;
    // The running proc counter keeps every name unique within the module even when seed % 9973
    // repeats.
    const std::string name = "Proc" + std::to_string(proc++) + "_" + std::to_string(seed % 9973);
    text += "Public Function " + name + "(ByVal value As Long, ByRef items() As String) As Long\r\n";
    text += "    Dim index As Long, total As Long\r\n";
    text += "    For index = LBound(items) To UBound(items)\r\n";
    text += "        If Len(items(index)) > " + std::to_string(seed % 97) + " Then total = total + " +
            std::to_string(seed % 31) + "\r\n";
    text += "        Debug.Print \"" + name + ": \" & items(index) & \" \" & CStr(value * " +
            std::to_string(seed % 1000) + ")\r\n";
    text += "    Next index\r\n    " + name + " = total\r\nEnd Function\r\n\r\n";
  }
  return text;
}

// steady_clock is monotonic, so a system clock change during a run cannot give a negative or
// jumped time.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs body `runs` times and keeps the shortest time, the one least disturbed by other load. With
// zero runs it returns 1e30.
template <class F>
double best_of(int runs, F&& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main() {
  constexpr int kModules = 400;
  // 400 modules of about 100,000 bytes each come to roughly 40 MB of source text before
  // compression.
  constexpr size_t kModuleBytes = 100'000;
  test_cfb::ProjectSpec spec;
  size_t source_bytes = 0;
  for (int i = 0; i < kModules; ++i) {
    test_cfb::ProjectModule module;
    module.name = "Module" + std::to_string(i);
    module.source = module_text(i, kModuleBytes);
    // The cache part is filled with the module index truncated to a byte, and its size cycles
    // every 50 modules. For example, i = 51 gives 2000 + 37 * 1 = 2037 bytes of value 51, and the
    // largest is 2000 + 37 * 49 = 3813.
    module.cache = test_cfb::Bytes(2000 + 37 * static_cast<size_t>(i % 50), static_cast<uint8_t>(i));
    source_bytes += module.source.size();
    spec.modules.push_back(std::move(module));
  }
  // The file is built once, outside every timed loop, so only reading is measured.
  const test_cfb::Bytes file = test_cfb::build_project(spec);
  std::printf("project: %d modules, %.1f MB of source text, compound file %.1f MB\n", kModules,
              source_bytes / 1e6, file.size() / 1e6);

  // Compound-file reading: open and read every stream.
  size_t stream_bytes = 0;
  // Each run reopens the in-memory file, so the figure includes parsing the header and directory
  // as well as reading the streams.
  const double read_time = best_of(5, [&] {
    auto opened = open_compound_file(file, ContainerLimits{});
    if (!opened) {
      std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
      std::exit(1);
    }
    // The lambda captures by reference, so this reset keeps five runs from adding up five times
    // the bytes.
    stream_bytes = 0;
    for (const CfbDirectoryEntry& entry : opened.value().entries) {
      // Entries whose object_type is not 2 are neither read nor counted.
      if (entry.object_type != 2) continue;
      auto bytes = read_cfb_stream(opened.value(), entry);
      // A stream that fails to read adds zero instead of stopping the run, so failures show up as
      // lower throughput.
      stream_bytes += bytes ? bytes.value().size() : 0;
    }
  });
  std::printf("CFB open + read all streams: %.1f MB in %.2f ms = %.0f MB/s\n", stream_bytes / 1e6,
              read_time * 1e3, stream_bytes / 1e6 / read_time);

  // MS-OVBA decompression of every module's source part.
  std::vector<test_cfb::Bytes> containers;
  size_t compressed_bytes = 0;
  for (const auto& module : spec.modules) {
    // Compression happens once, before timing. compressed_bytes only feeds the printed line.
    containers.push_back(test_cfb::ovba_compress(test_cfb::bytes_of(module.source)));
    compressed_bytes += containers.back().size();
  }
  size_t decompressed_bytes = 0;
  const double decompress_time = best_of(5, [&] {
    decompressed_bytes = 0;
    for (const auto& container : containers) {
      // Output is capped at 64u << 20 = 67,108,864 bytes, far above the roughly 100 KB each module
      // yields.
      auto out = decompress_ovba(container, 64u << 20);
      decompressed_bytes += out ? out.value().size() : 0;
    }
  });
  std::printf("OVBA decompression: %.1f MB from %.1f MB in %.2f ms = %.0f MB/s of output\n",
              decompressed_bytes / 1e6, compressed_bytes / 1e6, decompress_time * 1e3,
              decompressed_bytes / 1e6 / decompress_time);

  // The whole extraction: open, dir, PROJECT, modules, decoding.
  size_t extracted_bytes = 0;
  const double extract_time = best_of(5, [&] {
    // Each run reparses the compound file, so this time includes the open measured above.
    auto project = extract_vba_project_from_cfb(file, ContainerLimits{});
    if (!project) {
      std::fprintf(stderr, "extraction failed: %s\n", project.error().c_str());
      std::exit(1);
    }
    extracted_bytes = 0;
    // Modules without source add nothing. Only decoded source text counts, not cache or other
    // streams.
    for (const auto& module : project.value().modules) extracted_bytes += module.source ? module.source->size() : 0;
  });
  std::printf("extract_vba_project_from_cfb: %.1f MB of source in %.2f ms = %.0f MB/s\n", extracted_bytes / 1e6,
              extract_time * 1e3, extracted_bytes / 1e6 / extract_time);
  return 0;
}
