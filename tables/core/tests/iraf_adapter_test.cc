#include "iraf_adapter.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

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

// Texts convert in blocks of characters with the rest one at a time: the
// lengths around the block edges, bytes above 127 kept unsigned.
TEST(IrafAdapter, TextsConvertWholeOnEitherSideOfEveryBlockEdge) {
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 50}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(i % 3 == 0 ? '\xE9' : 'a' + i % 26);
    const std::vector<iraf::XCHAR> lib = iraf::ToLib(text);
    ASSERT_EQ(lib.size(), length + 1);
    if (length > 0) {
      EXPECT_EQ(lib[0], 0xE9) << length;
    }
    EXPECT_EQ(lib[length], 0);
    EXPECT_EQ(iraf::FromLib(lib.data()), text) << length;
    for (long maxch : {0L, 15L, 16L, 17L, 32L, 40L}) {
      // A slot of maxch + 1 characters, the rest of it not yet cleared.
      std::vector<iraf::XCHAR> slot(static_cast<std::size_t>(maxch) + 1, 'z');
      iraf::CopyToLib(text, slot.data(), maxch);
      const std::string cut = text.substr(0, static_cast<std::size_t>(maxch));
      EXPECT_EQ(slot[cut.size()], 0) << length << " " << maxch;
      std::string back = "stale";
      iraf::AssignFromSlot(slot.data(), static_cast<std::size_t>(maxch), back);
      EXPECT_EQ(back, cut) << length << " " << maxch;
      // A slot full to its last character without a 0 ends there.
      std::fill(slot.begin(), slot.end(), 'q');
      iraf::AssignFromSlot(slot.data(), static_cast<std::size_t>(maxch), back);
      EXPECT_EQ(back, std::string(static_cast<std::size_t>(maxch), 'q'));
    }
  }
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
