/*
 * Tests rdlines, which reads logical lines from a file. It joins lines ended by a backslash, skips
 * blank and comment lines, and stops on a physical line that is too long. logical_lines writes the
 * text to a temporary file and collects lines until rdlines returns nonzero.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

// Every logical line of text, read with at most n characters each.
std::vector<std::string> logical_lines(const std::string &text,
                                       std::size_t n = 511) {
  std::FILE *file = std::tmpfile();
  std::fputs(text.c_str(), file);
  std::rewind(file);
  std::vector<std::string> out;
  // Starting from a non-empty value lets the check below show that rdlines empties the line when
  // it reports the end of the file.
  std::string line = "stale";
  while (rdlines(file, line, n) == 0) out.push_back(line);
  EXPECT_EQ(line, "");
  std::fclose(file);
  return out;
}

using Lines = std::vector<std::string>;

TEST(RdLines, ContinuationCommentsAndBlankLines) {
  struct Case {
    const char *text;
    Lines want;
  };
  // A backslash joins the next line with that line's leading blanks dropped, while blanks before
  // the backslash stay. Blanks after a backslash still continue the line, and a carriage return is
  // kept as text.
  for (const Case &c : std::vector<Case>{
           {"x \\\n  y\n", {"x y"}},
           {"x \\\n\ny\n", {"x ", "y"}},        // blank line ends it
           {"x \\\n  # c\ny\n", {"x ", "y"}},   // so does a comment
           {"# c\n\n  \t\na b\n", {"a b"}},
           {"a \\  \t\n b\\\n c\n", {"a bc"}},
           {"last", {"last"}},
           {"a\\\n", {"a"}},                     // continued at end of file
           {"", {}},
           {"\n#\n", {}},
           {"  lead\r\n", {"  lead\r"}},
       }) {
    EXPECT_EQ(logical_lines(c.text), c.want) << c.text;
  }
}

TEST(RdLines, LogicalLineIsCutAtN) {
  // "abc" continued by "def" makes "abcdef", and the limit of 5 keeps "abcde".
  EXPECT_EQ(logical_lines("abc\\\ndef\n", 5), Lines{"abcde"});
}

TEST(RdLines, PhysicalLineOf510CharactersIsRead) {
  EXPECT_EQ(logical_lines(std::string(510, 'a') + "\n"),
            Lines{std::string(510, 'a')});
  EXPECT_EQ(logical_lines(std::string(510, 'a')), Lines{std::string(510, 'a')});
}

TEST(RdLinesDeathTest, LongerPhysicalLineIsFatal) {
  // 511 characters is one more than the 510 a physical line may hold. The message quotes the first
  // 40 characters (the ten digits and 30 z) followed by " ...".
  const std::string text = "0123456789" + std::string(501, 'z') + "\n";
  EXPECT_EXIT(logical_lines(text), testing::ExitedWithCode(1),
              testing::Eq("String too long for internal buffer (0123456789" +
                          std::string(30, 'z') + " ...)\n"));
}

}  // namespace
