#include "iraf_adapter.h"

#include <fstream>
#include <string>

#include "scratch_directory.h"
#include "standard_streams.h"
#include "table_error_checks.h"
#include "table_fixtures.h"

namespace tables {
namespace {

TEST(IrafAdapter, FormatsWithIrafsOwnCodesAndIndef) {
  EXPECT_EQ(iraf::FormatDouble("%15.7g", 1e10), "    1.000000E10");
  EXPECT_EQ(iraf::FormatDouble("%g", 3.0), "3.");
  EXPECT_EQ(iraf::FormatDouble("%25.16g", 99.75), "        99.74999999999999");
  EXPECT_EQ(iraf::FormatDouble("%-8.3g", 1.6e308), "INDEF   ");
  EXPECT_EQ(iraf::FormatReal("%7.2f", 1.6e38f), "  INDEF");
  EXPECT_EQ(iraf::FormatInt("%5d", -2147483647), "INDEF");
  EXPECT_EQ(iraf::FormatInt("%-4d|", 42), "42  |");
  EXPECT_EQ(iraf::FormatBool("%-3b", true), "yes");
  EXPECT_EQ(iraf::FormatText("%-6s|", "ab"), "ab    |");
}

TEST(IrafAdapter, BadFormatNeitherEndsTheProcessNorSpoilsTheNext) {
  // IRAF warns about a format without a conversion letter; whether it then
  // posts an error or not, the adapter returns and the formatter recovers.
  ::testing::internal::CaptureStderr();
  try {
    iraf::FormatDouble("%5", 1.0);
  } catch (const TableError&) {
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(iraf::FormatDouble("%6.1f", 2.25), "   2.3");
}

TEST(IrafAdapter, Scans) {
  double d = 0;
  EXPECT_TRUE(iraf::ScanDouble(" 12:30:00 ", d));
  EXPECT_DOUBLE_EQ(d, 12.5);
  EXPECT_TRUE(iraf::ScanDouble("INDEF", d));
  EXPECT_EQ(d, 1.6e308);
  d = 7;
  EXPECT_FALSE(iraf::ScanDouble("abc", d));
  EXPECT_EQ(d, 7);  // left alone
  long i = 0;
  EXPECT_TRUE(iraf::ScanInt("2.5", i));
  EXPECT_EQ(i, 2);
  bool b = false;
  EXPECT_TRUE(iraf::ScanBool("yes", b));
  EXPECT_TRUE(b);
}

TEST(IrafAdapter, TokensAndPatterns) {
  std::vector<iraf::XCHAR> text = iraf::ToLib(" 2x e=3");
  long ip = 1;
  iraf::Token t = iraf::NextToken(text, ip);
  EXPECT_EQ(t.type, iraf::kTokNumber);
  EXPECT_EQ(t.text, "2x");
  EXPECT_EQ(iraf::NextToken(text, ip).type, iraf::kTokIdentifier);
  iraf::Pattern pattern;
  ASSERT_TRUE(pattern.Compile("^flux?*$"));
  EXPECT_TRUE(pattern.Matches("flux"));
  EXPECT_FALSE(pattern.Matches("xflux"));
  EXPECT_FALSE(pattern.Compile("^[a$"));
}

TEST(IrafAdapter, ListFilesAreOrdinaryFilesReadWhole) {
  testing::ScratchDirectory scratch("list-file");
  // Longer than IRAF's line, and no newline at the end.
  const std::string content = "flux  # first\n" + std::string(3000, 'x') + "\nlast";
  std::ofstream(scratch.Path("names")) << content;
  EXPECT_EQ(iraf::ListFile(scratch.Path("names")).ReadAll(), content);

  // The names IRAF gives the process's own streams open no file here, so
  // nothing can close a stream.
  const auto streams = testing::StandardStreamsOpen();
  std::vector<std::string> unopenable(std::begin(testing::kStreamNames),
                                      std::end(testing::kStreamNames));
  unopenable.push_back(scratch.Path("missing"));
  unopenable.push_back(scratch.path().string());
  for (const std::string& name : unopenable) {
    SCOPED_TRACE(name);
    testing::ExpectTableError([&] { iraf::ListFile file(name); }, iraf::kErrCannotOpenFile,
                     "Cannot open file (" + name + ")");
  }
  EXPECT_EQ(testing::StandardStreamsOpen(), streams);
}

}  // namespace
}  // namespace tables
