// The SARIF log and the Markdown report skip the source analysis: over every
// real file they must still print what the whole inspection prints, and fail
// where it fails, with the same error.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "driver/inspection.h"
#include "report/documents.h"
#include "report/report_inspection.h"
#include "testing/test_corpus.h"

TEST(InspectDocumentsCorpus, SarifAndMarkdownAreTheTextsOfTheWholeInspection) {
  const auto paths = test_corpus::corpus_files();
  if (paths.empty()) GTEST_SKIP() << "corpus absent";
  const AnalysisOptions options = default_analysis_options(HostProfile::Excel);
  size_t inspected = 0;
  for (const auto& path : paths) {
    const std::vector<uint8_t> file = test_corpus::read_file_bytes(path);
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string name = path.filename().string();
    Result<InspectionResult> full = inspect_macro_container(bytes, options, InspectionScope::Full);
    Result<std::string> sarif = inspect_sarif_document(bytes, "macro_container");
    Result<std::string> markdown = inspect_markdown_document(bytes);
    ASSERT_EQ(sarif.ok(), full.ok()) << name;
    ASSERT_EQ(markdown.ok(), full.ok()) << name;
    if (!full.ok()) {
      EXPECT_EQ(sarif.error(), full.error()) << name;
      EXPECT_EQ(markdown.error(), full.error()) << name;
      continue;
    }
    ++inspected;
    EXPECT_EQ(sarif.value(), write_sarif_report(full.value().stomping, "macro_container")) << name;
    EXPECT_EQ(markdown.value(), render_markdown_report(full.value())) << name;
  }
  EXPECT_GT(inspected, 0u);
}
