// Throughput of our DEFLATE decoder and CRC-32, measured against zlib on the
// same streams when zlib is present on the machine.
//
// zlib is not a dependency: the bench loads libz.so.1 at run time with dlopen
// and uses zlib.h only for its types. Without them it decodes the streams of
// tests/fixtures/deflate (or a .deflate/.bin pair given on the command line)
// and reports our figures alone.
//
//   deflate_bench [stream.deflate expected.bin]

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "container/deflate.h"
#include "testing/test_corpus.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
// This macro is set only when zlib.h is available at build time, and it gates the loader and every
// comparison below. have_zlib separately records whether the library actually loaded at run time.
#define VANTREL_BENCH_HAVE_ZLIB_H 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Best wall time of `runs` calls, in seconds.
template <class F>
double best_time(int runs, F&& f) {
  // Starting at 1e30 means the first run always replaces it.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    std::chrono::duration<double> d = Clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

// Office-like data: worksheet XML, VBA source text and table-like binary.
Bytes make_data(size_t size) {
  // The fixed seed makes the data, and therefore the zlib streams built from it, the same on every
  // run.
  std::mt19937 rng(42);
  static const char* words[] = {"Dim",  "As",     "String", "Set",      "Range", "Cells",   "Value",
                                "If",   "Then",   "End",    "Sub",      "For",   "Next",    "Call",
                                "With", "Sheet1", "Integer", "Function", "Else", "workbook"};
  Bytes out;
  out.reserve(size + 1024);
  unsigned row = 1;
  while (out.size() < size) {
    // Each iteration appends one of three block kinds until `size` is reached. XML rows and words
    // repeat a lot, while the records repeat little.
    switch (rng() % 3) {
      case 0: {
        // Each block holds forty rows of six cells. row keeps counting across blocks, so no row
        // number repeats.
        for (int r = 0; r < 40; ++r, ++row) {
          std::string line = "<row r=\"" + std::to_string(row) + "\">";
          for (char c = 'A'; c <= 'F'; ++c) {
            line += "<c r=\"" + std::string(1, c) + std::to_string(row) + "\"><v>" +
                    std::to_string(rng() % 100000) + "</v></c>";
          }
          line += "</row>";
          out.insert(out.end(), line.begin(), line.end());
        }
        break;
      }
      case 1: {
        // 600 words drawn from the 20-entry list. About one in twelve is followed by CRLF and
        // indentation, like source lines.
        for (int w = 0; w < 600; ++w) {
          std::string word = words[rng() % 20];
          word += (rng() % 12 == 0) ? "\r\n    " : " ";
          out.insert(out.end(), word.begin(), word.end());
        }
        break;
      }
      default: {
        uint32_t v = rng();
        // 512 six-byte records: a slowly rising 32-bit value stored low byte first, a tag from 0
        // to 3, and one random byte.
        for (int i = 0; i < 512; ++i) {
          v += rng() % 5;
          for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
          out.push_back(uint8_t(rng() % 4));
          out.push_back(uint8_t(rng()));
        }
      }
    }
  }
  // The last block overshoots the target, so the output is cut back to exactly `size` bytes.
  out.resize(size);
  return out;
}

#ifdef VANTREL_BENCH_HAVE_ZLIB_H
// The zlib functions the bench needs, loaded at run time.
struct Zlib {
  void* handle = nullptr;
  // Spelled out: our own inflate and crc32 overload zlib's names.
  int (*deflate_init)(z_streamp, int, int, int, int, int, const char*, int) = nullptr;
  int (*deflate_run)(z_streamp, int) = nullptr;
  int (*deflate_end)(z_streamp) = nullptr;
  int (*inflate_init)(z_streamp, int, const char*, int) = nullptr;
  int (*inflate_run)(z_streamp, int) = nullptr;
  int (*inflate_end)(z_streamp) = nullptr;
  uLong (*crc)(uLong, const Bytef*, uInt) = nullptr;
  const char* (*version)() = nullptr;

  bool load() {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than at the
    // first call.
    handle = dlopen("libz.so.1", RTLD_NOW);
    if (!handle) return false;
    // deflateInit2_ and inflateInit2_ are the exported functions behind zlib's init macros. That
    // is why they take the version string and the struct size.
    deflate_init = reinterpret_cast<decltype(deflate_init)>(dlsym(handle, "deflateInit2_"));
    deflate_run = reinterpret_cast<decltype(deflate_run)>(dlsym(handle, "deflate"));
    deflate_end = reinterpret_cast<decltype(deflate_end)>(dlsym(handle, "deflateEnd"));
    inflate_init = reinterpret_cast<decltype(inflate_init)>(dlsym(handle, "inflateInit2_"));
    inflate_run = reinterpret_cast<decltype(inflate_run)>(dlsym(handle, "inflate"));
    inflate_end = reinterpret_cast<decltype(inflate_end)>(dlsym(handle, "inflateEnd"));
    crc = reinterpret_cast<decltype(crc)>(dlsym(handle, "crc32"));
    version = reinterpret_cast<decltype(version)>(dlsym(handle, "zlibVersion"));
    // Loading succeeds only if every symbol was found; otherwise the bench behaves as if zlib were
    // absent.
    return deflate_init && deflate_run && deflate_end && inflate_init && inflate_run && inflate_end && crc &&
           version;
  }

  // A raw DEFLATE stream (no zlib wrapper).
  Bytes compress(const Bytes& data, int level) const {
    z_stream s{};
    // Window bits of -15 select a raw DEFLATE stream with a 32 KiB window and no zlib header or
    // trailer, the form our inflate reads.
    deflate_init(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION, int(sizeof(z_stream)));
    // The buffer is the input plus 1% plus 1024 bytes; for 32 MiB that is 33,554,432 + 335,544 +
    // 1024 = 33,891,000. It is trimmed to total_out afterwards.
    Bytes out(data.size() + data.size() / 100 + 1024);
    s.next_in = const_cast<Bytes::value_type*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    deflate_run(&s, Z_FINISH);
    out.resize(s.total_out);
    deflate_end(&s);
    return out;
  }

  bool decompress(const Bytes& in, Bytes& out) const {
    z_stream s{};
    // This is raw inflate, matching the raw streams produced by compress.
    inflate_init(&s, -15, ZLIB_VERSION, int(sizeof(z_stream)));
    s.next_in = const_cast<Bytes::value_type*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    int rc = inflate_run(&s, Z_FINISH);
    inflate_end(&s);
    // Success needs both the end of the stream and exactly out.size() bytes, so the caller must
    // size out to the expected length.
    return rc == Z_STREAM_END && s.total_out == out.size();
  }
};
#endif

double mb_per_s(size_t bytes, double seconds) { return double(bytes) / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  struct Stream {
    std::string name;
    Bytes compressed;
    Bytes expected;
  };
  std::vector<Stream> streams;
  bool have_zlib = false;
#ifdef VANTREL_BENCH_HAVE_ZLIB_H
  Zlib zlib;
  have_zlib = zlib.load();
#endif
  // Two arguments name a stream and its expected output. Otherwise the loaded zlib compresses
  // generated data at levels 1, 6 and 9, and without zlib the bench falls back to the fixture
  // files.
  if (argc == 3) {
    streams.push_back({argv[1], test_corpus::read_file_bytes(argv[1]), test_corpus::read_file_bytes(argv[2])});
  } else if (have_zlib) {
#ifdef VANTREL_BENCH_HAVE_ZLIB_H
    // 32u << 20 = 33,554,432 bytes.
    Bytes data = make_data(32u << 20);
    for (int level : {1, 6, 9}) {
      streams.push_back({"office-like 32 MiB, zlib level " + std::to_string(level), zlib.compress(data, level), data});
    }
#endif
  } else {
    std::filesystem::path dir = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "deflate";
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      if (item.path().extension() != ".deflate") continue;
      std::string file = item.path().filename().string();
      // The expected file is the name up to its first dot plus .bin: a.deflate maps to a.bin, and
      // x.y.deflate maps to x.bin.
      streams.push_back({file, test_corpus::read_file_bytes(item.path()),
                         test_corpus::read_file_bytes(dir / (file.substr(0, file.find('.')) + ".bin"))});
    }
  }

#ifdef VANTREL_BENCH_HAVE_ZLIB_H
  if (have_zlib) std::printf("zlib %s loaded from libz.so.1\n", zlib.version());
#endif
  if (!have_zlib) std::printf("zlib not available: our figures only\n");

  size_t total_out = 0;
  double ours_total = 0, zlib_total = 0;
  for (const Stream& s : streams) {
    // Streams over 1 MiB get 5 runs and smaller ones 200, so short decodes still take measurable
    // time.
    const int runs = s.expected.size() > (1u << 20) ? 5 : 200;
    // Our output is checked once, before any timing. An error or wrong bytes ends the bench with
    // status 1.
    auto check = inflate(s.compressed, s.expected.size());
    if (!check || check.value() != s.expected) {
      std::printf("%s: our decoder disagrees (%s)\n", s.name.c_str(), check ? "wrong bytes" : check.error().c_str());
      return 1;
    }
    double ours = best_time(runs, [&] {
      auto r = inflate(s.compressed, s.expected.size());
      // Aborting keeps a failed decode from being timed as a fast run.
      if (!r) std::abort();
    });
    total_out += s.expected.size();
    ours_total += ours;
    std::printf("%s: %zu -> %zu bytes\n  ours %8.1f MB/s\n", s.name.c_str(), s.compressed.size(),
                s.expected.size(), mb_per_s(s.expected.size(), ours));
#ifdef VANTREL_BENCH_HAVE_ZLIB_H
    if (have_zlib) {
      // The buffer is allocated once, outside the timing, and reused by every run.
      Bytes out(s.expected.size());
      double theirs = best_time(runs, [&] {
        if (!zlib.decompress(s.compressed, out)) std::abort();
      });
      zlib_total += theirs;
      // The ratio is zlib time over ours, so above 1 means ours is faster: 0.5 s against 0.25 s
      // prints 2.00.
      std::printf("  zlib %8.1f MB/s   ours/zlib %.2f\n", mb_per_s(s.expected.size(), theirs), theirs / ours);
    }
#endif
  }
  if (streams.size() > 1) {
    std::printf("all streams: ours %.1f MB/s", mb_per_s(total_out, ours_total));
    // Both aggregates divide total output by summed best times, so long streams weigh more than a
    // plain average of rates would give them.
    if (have_zlib) std::printf(", zlib %.1f MB/s, ours/zlib %.2f", mb_per_s(total_out, zlib_total), zlib_total / ours_total);
    std::printf("\n");
  }

  Bytes crc_data = make_data(64u << 20);
  volatile uint32_t sink = 0;  // keeps the CRC loops from being optimised away
  // XOR into the volatile sink makes each result observable, so every call has to run.
  double crc_time = best_time(5, [&] { sink = sink ^ crc32(crc_data); });
  std::printf("CRC-32 over 64 MiB: ours %.1f MB/s", mb_per_s(crc_data.size(), crc_time));
#ifdef VANTREL_BENCH_HAVE_ZLIB_H
  if (have_zlib) {
    // Both CRCs start from 0 and must agree before zlib's is timed; a mismatch exits with status
    // 1.
    uint32_t expected = uint32_t(zlib.crc(0, crc_data.data(), uInt(crc_data.size())));
    if (expected != crc32(crc_data)) {
      std::printf("\nCRC-32 disagrees with zlib\n");
      return 1;
    }
    double zlib_crc = best_time(5, [&] { sink = sink ^ uint32_t(zlib.crc(0, crc_data.data(), uInt(crc_data.size()))); });
    std::printf(", zlib %.1f MB/s", mb_per_s(crc_data.size(), zlib_crc));
  }
#endif
  std::printf("\n");
  return 0;
}
