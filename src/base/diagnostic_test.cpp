#include "base/diagnostic.h"

#include <gtest/gtest.h>

namespace {

TEST(Diagnostic, SeverityTexts) {
  EXPECT_EQ(severity_text(Severity::Note), "note");
  EXPECT_EQ(severity_text(Severity::Warning), "warning");
  EXPECT_EQ(severity_text(Severity::Error), "error");
}

}  // namespace
