/*
 * Tests LineReader on strings. A table of cases checks each line class, and single tests check the
 * line count across continuations, the refusal of an open quote, and the buffer length limit.
 * LinesOf collects every line until kEndOfFile, and ErrorOf turns a refusal into its message,
 * which is empty when there is none.
 */
#include "text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_error.h"

namespace tables::text {
namespace {

struct Line {
  int kind;
  std::string text;
  bool operator==(const Line&) const = default;
};

// Lets gtest print a Line when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "{" << l.kind << ", \"" << l.text << "\"}";
}

std::vector<Line> LinesOf(const std::string& content) {
  LineReader reader(content);
  std::vector<Line> lines;
  std::string text;
  for (int kind; (kind = reader.Next(text)) != kEndOfFile;) lines.push_back({kind, text});
  return lines;
}

std::string ErrorOf(const std::string& content) {
  try {
    LinesOf(content);
  } catch (const TableError& e) {
    // Every refusal from the reader carries code 1.
    EXPECT_EQ(e.code(), 1);
    return e.what();
  }
  return "";
}

struct ClassCase {
  const char* name;
  std::string content;
  std::vector<Line> lines;
};

// Names a failing case by its name field rather than by its content.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class LineClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(LineClasses, ReadAsExpected) { EXPECT_EQ(LinesOf(GetParam().content), GetParam().lines); }

// Each case's name also becomes its test name. In Prefixes, "#c \n" is only 4 characters with its
// newline, so it is a comment. In CommentCutsData, the quote after the cutting "#" is never
// scanned.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineClasses,
    ::testing::Values(
        ClassCase{"Empty", "", {}},
        ClassCase{"Prefixes",
                  "#k A = 1\n#K B = 2\n#k\tC\n#kD\n#c x d\n#C y\n#c \n",
                  {{kKeywordLine, "#k A = 1"},
                   {kKeywordLine, "#K B = 2"},
                   {kCommentLine, "#k\tC\n"},
                   {kCommentLine, "#kD\n"},
                   {kColumnLine, "#c x d"},
                   {kColumnLine, "#C y"},
                   {kCommentLine, "#c \n"}}},
        ClassCase{"BlankAndIndentedComments",
                  "\n  \t\n   # note\n1 2\n",
                  {{kCommentLine, "\n"},
                   {kCommentLine, "  \t\n"},
                   {kCommentLine, "   # note\n"},
                   {kDataLine, "1 2"}}},
        ClassCase{"CommentCutsData",
                  "1 2 # x\n1 'a # b' 2\n1 a\\#b\n\"x#\" 3 # 'odd\n",
                  {{kDataLine, "1 2 "},
                   {kDataLine, "1 'a # b' 2"},
                   {kDataLine, "1 a\\#b"},
                   {kDataLine, "\"x#\" 3 "}}},
        ClassCase{"LastLineWithoutNewline", "1 2\n3 4", {{kDataLine, "1 2"}, {kDataLine, "3 4"}}},
        ClassCase{"Continuations",
                  "1 \\\n2\n# a \\\n   # b\n",
                  {{kDataLine, "1 2"}, {kCommentLine, "# a      b\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReader, ContinuationCountsEveryPhysicalLine) {
  LineReader reader("1 \\\n2 \\\n3\n4\n");
  std::string text;
  EXPECT_EQ(reader.Next(text), kDataLine);
  EXPECT_EQ(text, "1 2 3");
  // Three physical lines made up the first logical line.
  EXPECT_EQ(reader.line_number(), 3);
  EXPECT_EQ(reader.Next(text), kDataLine);
  EXPECT_EQ(reader.line_number(), 4);
  EXPECT_EQ(reader.Next(text), kEndOfFile);
}

TEST(LineReader, QuoteLeftOpenIsRefused) {
  EXPECT_EQ(ErrorOf("1 'abc\n"), "tbzlin:  newline within string");
  // Each quote character toggles its own state, inside the other quotes too.
  EXPECT_EQ(ErrorOf("1 \"it's\" 2\n"), "tbzlin:  newline within string");
  EXPECT_EQ(ErrorOf("'a\n"), "tbzlin:  newline within string");
}

TEST(LineReader, LineLengthLimit) {
  const std::string too_long = "Unknown table type, or line too long for text file.";
  // 5114 characters and the newline fit; one more does not.
  EXPECT_EQ(ErrorOf(std::string(5114, 'x') + "\n1\n"), "");
  // The room at 0 is five pieces of 1023, which is 5115 characters with the newline included.
  EXPECT_EQ(ErrorOf(std::string(5115, 'x') + "\n1\n"), too_long);
  // A last line without its newline may use the whole room.
  EXPECT_EQ(ErrorOf(std::string(5115, 'x')), "");
  EXPECT_EQ(ErrorOf(std::string(5116, 'x')), too_long);
  // Keyword lines are held to the same limit, never split into two lines.
  EXPECT_EQ(ErrorOf("#k A = " + std::string(6000, 'x') + "\n"), too_long);
  // A continued line gets only the room left after its first part.
  EXPECT_EQ(ErrorOf(std::string(3000, 'x') + "\\\n" + std::string(3000, 'y') + "\n"), too_long);
  // The first part leaves 2119 of the 5119, which is two pieces or 2046. So 3000 y's and a newline
  // overflow it, while 1000 y's and a newline fit.
  EXPECT_EQ(ErrorOf(std::string(3000, 'x') + "\\\n" + std::string(1000, 'y') + "\n"), "");
}

}  // namespace
}  // namespace tables::text
