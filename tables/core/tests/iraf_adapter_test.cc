#include "iraf_adapter.h"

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

}  // namespace
}  // namespace tables
