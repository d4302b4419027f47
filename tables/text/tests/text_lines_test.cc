#include "text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table_error.h"

namespace tables::text {
namespace {

struct Line {
  int kind;
  std::string text;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "{" << l.kind << ", \"" << l.text << "\"}";
}

// A file of `content` that gives at most `block` bytes at a time.
LineReader::Source FileOf(const std::string& content, std::size_t block) {
  auto given = std::make_shared<std::size_t>(0);
  return [content, block, given](char* buffer, std::size_t room) {
    const std::size_t n = std::min({room, block, content.size() - *given});
    content.copy(buffer, n, *given);
    *given += n;
    return n;
  };
}

// The lines of `content` read from a file that gives `block` bytes at a
// time, each line no longer than `most` characters.
std::vector<Line> LinesOf(const std::string& content, std::size_t block = kReadBlock,
                          std::size_t most = kMostLineCharacters) {
  LineReader reader(FileOf(content, block), most, block);
  std::vector<Line> lines;
  std::string_view text;
  for (int kind; (kind = reader.Next(text)) != kEndOfFile;) lines.push_back({kind, std::string(text)});
  return lines;
}

// The error reading `content` raises ("" for none), with the line the
// reader names.
std::string ErrorOf(const std::string& content, std::size_t block = kReadBlock,
                    std::size_t most = kMostLineCharacters) {
  LineReader reader(FileOf(content, block), most, block);
  std::string_view text;
  try {
    while (reader.Next(text) != kEndOfFile) {
    }
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), 1);
    return "line " + std::to_string(reader.line_number()) + ": " + e.what();
  }
  return "";
}

struct ClassCase {
  const char* name;
  std::string content;
  std::vector<Line> lines;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class LineClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(LineClasses, ReadAsExpected) { EXPECT_EQ(LinesOf(GetParam().content), GetParam().lines); }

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
                  {{kDataLine, "1 2"}, {kCommentLine, "# a      b\n"}}},
        // A CR before the newline is part of the line's end, on every
        // class of line; a CR elsewhere is a character of the line.
        ClassCase{"CarriageReturnsBeforeNewlines",
                  "#k A = 1\r\n#c x d\r\n\r\n# note\r\n1 yes\r\n2 \\\r\n3\r\n4\r5\n6\r",
                  {{kKeywordLine, "#k A = 1"},
                   {kColumnLine, "#c x d"},
                   {kCommentLine, "\n"},
                   {kCommentLine, "# note\n"},
                   {kDataLine, "1 yes"},
                   {kDataLine, "2 3"},
                   {kDataLine, "4\r5"},
                   {kDataLine, "6\r"}}},
        // One kind of quote inside the other is an ordinary character.
        ClassCase{"QuotesOfOneKindInsideTheOther",
                  "1 \"it's\" yes # it's\n'say \"hi' 2\n\"it's\" 'x\"' # z\n"
                  "\"a\"'b'\n",
                  {{kDataLine, "1 \"it's\" yes "},
                   {kDataLine, "'say \"hi' 2"},
                   {kDataLine, "\"it's\" 'x\"' "},
                   {kDataLine, "\"a\"'b'"}}},
        // A quote opens a quoted value only where a word begins: inside a
        // word it is one of its characters, and a "#" after it begins a
        // comment. Inside quotes a backslash escapes the quote after it.
        ClassCase{"QuotesInsideWords",
                  "1 it's # O'Brien 2\n2 O'Brien 3\n1 5' 2\n2 10\" 3\na'b # c'd\n"
                  "'x\\'y' z # w\n\"a\\\"b\" # c\n",
                  {{kDataLine, "1 it's "},
                   {kDataLine, "2 O'Brien 3"},
                   {kDataLine, "1 5' 2"},
                   {kDataLine, "2 10\" 3"},
                   {kDataLine, "a'b "},
                   {kDataLine, "'x\\'y' z "},
                   {kDataLine, "\"a\\\"b\" "}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReader, LineNumberIsWhereTheLineBegins) {
  LineReader reader("1 \\\n2 \\\n3\n4\n");
  std::string_view text;
  EXPECT_EQ(reader.Next(text), kDataLine);
  EXPECT_EQ(text, "1 2 3");
  EXPECT_EQ(reader.line_number(), 1);
  EXPECT_EQ(reader.Next(text), kDataLine);
  EXPECT_EQ(reader.line_number(), 4);
  EXPECT_EQ(reader.Next(text), kEndOfFile);
}

TEST(LineReader, QuoteLeftOpenIsRefused) {
  EXPECT_EQ(ErrorOf("1 'abc\n"), "line 1: a quoted text is not closed");
  EXPECT_EQ(ErrorOf("1 2\n\n1 \"it's\n"), "line 3: a quoted text is not closed");
  EXPECT_EQ(ErrorOf("1\n'a\\\nb\n"), "line 2: a quoted text is not closed");
}

TEST(LineReader, ZeroByteIsRefusedNamingItsLine) {
  EXPECT_EQ(ErrorOf(std::string("1 2\n3 4\n5\0\n", 11), 4),
            "line 3: Unknown table type, or line too long for text file: it holds a 0 byte");
}

// Lines of any length are read, across the blocks the file is read in,
// up to the longest line of a table the library can hold; a longer one is
// refused once that much has been read, not after the whole file.
TEST(LineReader, LinesOfAnyLengthUpToTheMost) {
  const std::string wide = std::string(5000, 'x') + " " + std::string(7000, 'y');
  EXPECT_EQ(LinesOf(wide + "\r\n" + wide, 1000),
            (std::vector<Line>{{kDataLine, wide}, {kDataLine, wide}}));
  EXPECT_EQ(LinesOf("#k A = '" + wide + "'\n", 64),
            (std::vector<Line>{{kKeywordLine, "#k A = '" + wide + "'"}}));
  EXPECT_EQ(LinesOf(wide + "\\\n" + wide + "\n", 700),
            (std::vector<Line>{{kDataLine, wide + wide}}));

  const std::string too_long =
      ": Unknown table type, or line too long for text file: a line of more than 100 "
      "characters, longer than any table the library can hold";
  EXPECT_EQ(ErrorOf(std::string(100, 'x') + "\r\n1\n", 16, 100), "");
  EXPECT_EQ(ErrorOf(std::string(100, 'x'), 16, 100), "");
  EXPECT_EQ(ErrorOf("1\n" + std::string(101, 'x') + "\n", 16, 100), "line 2" + too_long);
  EXPECT_EQ(ErrorOf("1\n" + std::string(101, 'x'), 16, 100), "line 2" + too_long);
  EXPECT_EQ(ErrorOf(std::string(60, 'x') + "\\\n" + std::string(60, 'y') + "\n", 16, 100),
            "line 1" + too_long);

  // The reader stops asking for more of a line that is already too long.
  std::size_t asked = 0;
  LineReader endless(
      [&](char* buffer, std::size_t room) {
        std::fill_n(buffer, room, 'x');
        asked += room;
        return room;
      },
      1000, 64);
  std::string_view text;
  EXPECT_THROW(endless.Next(text), TableError);
  EXPECT_LE(asked, 3000u);
}

}  // namespace
}  // namespace tables::text
