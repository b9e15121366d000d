/*
 * Checks split_unit_name on a plain name, a path mixing "/" and "\" whose file name has several
 * dots, and a name with no dot.
 */
#include "base/options.h"

#include <gtest/gtest.h>

TEST(SplitUnitName, TakesFileNameStemAndExtensionFromTheLastSeparators) {
  struct Case { const char* name; const char* file; const char* stem; const char* ext; };
  const Case cases[] = {
      {"Module1.bas", "Module1.bas", "Module1", "bas"},
      {"dir/sub\\a.b.CLS", "a.b.CLS", "a.b", "CLS"},
      {"NoExtension", "NoExtension", "NoExtension", ""},
  };
  for (const Case& c : cases) {
    UnitNameParts parts = split_unit_name(c.name);
    EXPECT_EQ(parts.file_name, c.file) << c.name;
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.ext) << c.name;
  }
}
