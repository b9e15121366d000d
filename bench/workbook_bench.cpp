// The workbook reader on generated and real packages: a 100,000-cell
// workbook, a real workbook of the shared corpus, 16,384 sheets that all
// name one large part (the reads stop at the total of decompressed bytes),
// and a sheet whose every element nests deeper and declares a namespace.
// Each case runs in a process of its own and reports MB of part text per
// second, what the model kept, and its peak resident memory.
//
// Usage: workbook_bench [repetitions [case]]   (default 5 repetitions, every
// case; a case is its position in the list above, from 0)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_child.h"
#include "container/opc.h"
#include "testing/test_corpus.h"
#include "testing/test_workbook_package.h"
#include "workbook/workbook.h"

namespace {

using namespace test_workbook;

struct Workbook {
  std::string label;
  std::vector<uint8_t> zip;
  uint64_t part_bytes = 0;  // what one read decompresses when nothing stops it
};

// One sheet of `cells` cells in rows of 10: shared strings, numbers and
// formulas in turn.
Workbook generated_cells(int cells) {
  std::string strings;
  for (int i = 0; i < 1'000; ++i) strings += "<si><t>text " + std::to_string(i) + "</t></si>";
  std::string rows;
  for (int r = 0; r < cells / 10; ++r) {
    rows += "<row r='" + std::to_string(r + 1) + "'>";
    for (int c = 0; c < 10; ++c) {
      const std::string ref = std::string(1, char('A' + c)) + std::to_string(r + 1);
      switch (c % 3) {
        case 0: rows += "<c r='" + ref + "' t='s'><v>" + std::to_string((r * 10 + c) % 1'000) + "</v></c>"; break;
        case 1: rows += "<c r='" + ref + "'><v>" + std::to_string(r * 1.5) + "</v></c>"; break;
        default: rows += "<c r='" + ref + "'><f>SUM(A" + std::to_string(r + 1) + ":B" + std::to_string(r + 1) +
                         ")</f><v>1</v></c>";
      }
    }
    rows += "</row>";
  }
  Package package;
  package.add("xl/workbook.xml", workbook_xml("<sheets>" + sheet_element("Data", "rId1") + "</sheets>"))
      .add("xl/_rels/workbook.xml.rels",
           rels(relationship("rId1", kWorksheetType, "worksheets/sheet1.xml") +
                relationship("rId2", kSharedStringsType, "sharedStrings.xml")))
      .add("xl/sharedStrings.xml", "<sst xmlns='" + kMain + "'>" + strings + "</sst>")
      .add("xl/worksheets/sheet1.xml", worksheet_xml(rows));
  Workbook w{"generated " + std::to_string(cells) + " cells", package.bytes(), 0};
  for (const auto& part : package.parts) w.part_bytes += part.second.size();
  return w;
}

// `sheets` sheets whose relationships all name one part of about 1 MB.
Workbook sheets_on_one_part(int sheets) {
  std::string elements;
  std::string relationships;
  for (int i = 0; i < sheets; ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    elements += sheet_element("S" + std::to_string(i + 1), id);
    relationships += relationship(id, kWorksheetType, "worksheets/sheet1.xml");
  }
  std::string rows;
  for (int r = 0; rows.size() < 1'000'000; ++r) {
    rows += "<row><c r='A" + std::to_string(r + 1) + "' s='1'/></row>";  // styled, never a kept cell
  }
  Package package;
  package.add("xl/workbook.xml", workbook_xml("<sheets>" + elements + "</sheets>"))
      .add("xl/_rels/workbook.xml.rels", rels(relationships))
      .add("xl/worksheets/sheet1.xml", worksheet_xml(rows));
  Workbook w{std::to_string(sheets) + " sheets on one part", package.bytes(), 0};
  w.part_bytes = package.parts[0].second.size() + uint64_t(sheets) * package.parts[2].second.size();
  return w;
}

// One sheet whose elements nest `depth` deep, each declaring a namespace.
Workbook nested_namespaces(int depth) {
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += "<p" + std::to_string(i) + ":g xmlns:p" + std::to_string(i) + "='urn:n" + std::to_string(i) + "'>";
  }
  for (int i = depth; i-- > 0;) close += "</p" + std::to_string(i) + ":g>";
  Package package;
  package.add("xl/workbook.xml", workbook_xml("<sheets>" + sheet_element("Deep", "rId1") + "</sheets>"))
      .add("xl/_rels/workbook.xml.rels", rels(relationship("rId1", kWorksheetType, "worksheets/sheet1.xml")))
      .add("xl/worksheets/sheet1.xml", worksheet_xml("", open + close));
  Workbook w{"nesting " + std::to_string(depth) + " deep", package.bytes(), package.parts[2].second.size()};
  return w;
}

Workbook corpus_workbook(const std::string& name) {
  const std::filesystem::path root = test_corpus::corpus_dir();
  if (!std::filesystem::is_directory(root)) return {};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().filename() != name) continue;
    std::vector<uint8_t> bytes = test_corpus::read_file_bytes(entry.path());
    auto archive = open_zip_archive(bytes, {});
    uint64_t xml_bytes = 0;
    if (archive) {
      for (const ZipEntry& e : archive.value().entries) {
        if (e.name.starts_with("xl/") && e.name.ends_with(".xml")) xml_bytes += e.uncompressed_size;
      }
    }
    return {name, std::move(bytes), xml_bytes};
  }
  return {};
}

void run(const Workbook& workbook, int repetitions) {
  using Clock = std::chrono::steady_clock;
  auto archive = open_zip_archive(workbook.zip, {});
  if (!archive) {
    std::printf("%-32s %s\n", workbook.label.c_str(), archive.error().c_str());
    return;
  }
  auto relationships = read_relationships_part(archive.value(), "xl/_rels/workbook.xml.rels", 16'384);
  if (!relationships) {
    std::printf("%-32s %s\n", workbook.label.c_str(), relationships.error().c_str());
    return;
  }
  const WorkbookReadLimits limits = workbook_read_limits(ContainerLimits{});
  size_t cells = 0;
  size_t notes = 0;
  bool truncated = false;
  const auto start = Clock::now();
  for (int r = 0; r < repetitions; ++r) {
    auto model = read_workbook_model(archive.value(), "xl/workbook.xml", relationships.value(), limits);
    if (!model) {
      std::printf("%-32s %s\n", workbook.label.c_str(), model.error().c_str());
      return;
    }
    cells = model.value().cells.size();
    notes = model.value().notes.size();
    truncated = model.value().cells_truncated;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / repetitions;
  // A read decompresses no more than the total lets it.
  const uint64_t read_bytes = std::min(workbook.part_bytes, limits.max_decompressed_bytes);
  std::printf("%-32s %8.1f ms/read %8.1f MB/s of parts  cells %zu%s  notes %zu\n", workbook.label.c_str(),
              seconds * 1000.0, static_cast<double>(read_bytes) / (1024.0 * 1024.0) / seconds, cells,
              truncated ? " (truncated)" : "", notes);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int only = argc > 2 ? std::atoi(argv[2]) : -1;
  const std::vector<std::function<Workbook()>> cases = {
      [] { return generated_cells(100'000); },
      [] { return corpus_workbook("2cf7459faa9d-57181.xlsm"); },
      [] { return sheets_on_one_part(16'384); },
      [] { return nested_namespaces(100'000); },
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    if (only >= 0 && size_t(only) != i) continue;
    const auto& make = cases[i];
    // A child per case, so that the peak memory is that case's own.
    const double peak = run_in_child([&] {
      const Workbook workbook = make();
      if (workbook.zip.empty()) {
        std::printf("(corpus file absent)\n");
      } else {
        run(workbook, repetitions);
      }
    });
    if (peak < 0) return 1;
    std::printf("%-32s peak resident memory %.1f MB\n", "", peak);
  }
  return 0;
}
