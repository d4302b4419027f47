#include "iraf_adapter.h"

#include <fstream>
#include <string>

#include "scratch_directory.h"
#include "standard_streams.h"
#include "table_error_checks.h"
#include "table_fixtures.h"

namespace tables {
namespace {

TEST(IrafAdapter, FormatsBooleansAndTextsWithIrafsOwnCodes) {
  EXPECT_EQ(iraf::FormatBool("%-3b", true), "yes");
  EXPECT_EQ(iraf::FormatBool("%4b|", false), "  no|");
  EXPECT_EQ(iraf::FormatText("%-6s|", "ab"), "ab    |");
}

TEST(IrafAdapter, BadFormatNeitherEndsTheProcessNorSpoilsTheNext) {
  // IRAF warns about a format without a conversion letter; whether it then
  // posts an error or not, the adapter returns and the formatter recovers.
  ::testing::internal::CaptureStderr();
  try {
    iraf::FormatText("%5", "x");
  } catch (const TableError&) {
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(iraf::FormatText("%4s", "ab"), "  ab");
}

TEST(IrafAdapter, ScansBooleans) {
  bool b = false;
  EXPECT_TRUE(iraf::ScanBool(" yes", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(iraf::ScanBool("n", b));
  EXPECT_FALSE(b);
  b = true;
  EXPECT_FALSE(iraf::ScanBool("maybe", b));
  EXPECT_TRUE(b);  // left alone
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
