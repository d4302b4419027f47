/*
 * Tests for the kelmlib string helpers: bounded copy and append, matching a word against
 * "|"-separated alternatives, in-place field splitting, wildcard matching, blank removal, blank
 * skipping and backslash continuation. Each test checks both return values and what the helper
 * left in its buffer.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

TEST(SafeCopy, CopiesAtMostNCharacters) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  // With n = 5, "abcde" and its 0 fill out[0..5]; the unwritten out[6] is the check.
  EXPECT_STREQ(safecopy(out, "abcdefghij", 5), "abcde");
  EXPECT_EQ(out[6], 'x');  // nothing written past n + 1 bytes
  EXPECT_STREQ(safecopy(out, "ab", 5), "ab");
}

TEST(SafeCat, StopsAtNCharacters) {
  char out[8] = "abc";
  EXPECT_STREQ(safecat(out, "defgh", 5), "abcde");
  EXPECT_STREQ(safecat(out, "zz", 5), "abcde");  // already full: no-op
  char over[8] = "abcdefg";                       // holds more than n
  EXPECT_STREQ(safecat(over, "z", 5), "abcdefg");

  // The std::string overload keeps the same limit of n characters.
  std::string s = "abc";
  safecat(s, "defgh", 5);
  EXPECT_EQ(s, "abcde");
  safecat(s, "z", 5);
  EXPECT_EQ(s, "abcde");
}

TEST(StrMatch, ExactAlternativeIgnoringCaseOfInput) {
  struct Case {
    const char *s, *alternatives;
    int want;
  };
  // strmatch gives the 1-based position of the alternative equal to the input, ignoring its case,
  // or 0; a prefix such as "tab" is not enough, and empty input is expected to give 1.
  for (const Case &c : std::vector<Case>{
           {"Table", "image|table|loadfile", 2},
           {"image", "image|table|loadfile", 1},
           {"LOADFILE", "image|table|loadfile", 3},
           {"tab", "image|table|loadfile", 0},
           {"", "image|table|loadfile", 1},
           {"r+", "r|r+|w|a", 2},
           {"a", "r|r+|w|a", 4},
       }) {
    EXPECT_EQ(strmatch(c.s, c.alternatives), c.want) << c.s;
  }
}

TEST(StrAbbrev, UniquePrefixOnly) {
  struct Case {
    const char *s, *alternatives;
    int want;
  };
  const char *months =
      "january|february|march|april|may|june|july|august|september|october|"
      "november|december";
  // strabbrev needs the input to pick out one alternative: "ju" fits june and july, "r" also
  // starts "r+", and "decemberx" is longer than any month, so each gives 0.
  for (const Case &c : std::vector<Case>{
           {"ta", "image|table|loadfile", 2},
           {"IMAGE", "image|table|loadfile", 1},
           {"", "image|table|loadfile", 0},
           {"x", "image|table|loadfile", 0},
           {"r", "r|r+|w|a", 0},  // equal to one, prefix of another
           {"w", "r|r+|w|a", 3},
           {"Jan", months, 1},
           {"ju", months, 0},
           {"decemberx", months, 0},
       }) {
    EXPECT_EQ(strabbrev(c.s, c.alternatives), c.want) << c.s;
  }
}

TEST(StrMatch, LeavesItsArgumentAlone) {
  char s[] = "Table";
  strmatch(s, "table");
  strabbrev(s, "table");
  EXPECT_STREQ(s, "Table");
}

// strsplit writes into its input, so the text is copied into a 0-terminated buffer. All max
// entries are returned, and found gets strsplit's count of real fields.
std::vector<std::string> split(int separator, std::string text, int max,
                               int *found = nullptr) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  std::vector<char *> fields(static_cast<std::size_t>(max), nullptr);
  const int n = strsplit(separator, buf.data(), fields.data(), max);
  if (found != nullptr) *found = n;
  std::vector<std::string> out;
  // strsplit is expected to set every entry, pointing unused ones at the end of the input, so no
  // null reaches emplace_back.
  for (char *f : fields) out.emplace_back(f);
  return out;
}

using Fields = std::vector<std::string>;

TEST(StrSplit, FieldsQuotesAndLimits) {
  EXPECT_EQ(split(' ', "a  \"b c\" d", 2), (Fields{"a", "b c"}));
  EXPECT_EQ(split(' ', "a  \"b c\" d", 3), (Fields{"a", "b c", "d"}));
  int found = 0;
  // Leading and trailing blanks make no fields: two found, the last two entries empty.
  EXPECT_EQ(split(' ', "  a\tb  ", 4, &found), (Fields{"a", "b", "", ""}));
  EXPECT_EQ(found, 2);
  // ",," is one run of separators, so "x+" is field 1.
  EXPECT_EQ(split(',', "v=no,,x+", 50).at(1), "x+");  // runs make no field
  EXPECT_EQ(split(' ', "'x y'z w", 3), (Fields{"x y", "z", "w"}));
  // Quotes inside a field stay; an unclosed quote runs to the end.
  EXPECT_EQ(split(' ', "a\"b c\" 'd e", 3), (Fields{"a\"b", "c\"", "d e"}));
  // Control characters become blanks, inside fields too.
  EXPECT_EQ(split('-', "jan-1\t2", 3), (Fields{"jan", "1 2", ""}));
  EXPECT_EQ(split(' ', "", 2), (Fields{"", ""}));
}

TEST(StrSplit, EmptyEntriesPointAtTheEndOfTheInput) {
  char text[] = "one";
  char *fields[3];
  EXPECT_EQ(strsplit(' ', text, fields, 3), 1);
  // Unused entries point at the terminating 0, text + 3 for "one".
  EXPECT_EQ(fields[1], text + 3);
  EXPECT_EQ(fields[2], text + 3);
}

TEST(PatMatch, WildcardsOverTheWholeString) {
  struct Case {
    const char *pattern, *s;
    int want;
  };
  // Matching is case-sensitive and covers the whole string: "*" takes any run, even an empty one,
  // and "?" exactly one character.
  for (const Case &c : std::vector<Case>{
           {"*.fits", "a.fits", 1},
           {"*.fits", "a.fits.gz", 0},
           {"*.FITS", "a.fits", 0},
           {"*a*b", "aXaYb", 1},
           {"*a*b", "aXaYbc", 0},
           {"a?c", "abc", 1},
           {"a?c", "ac", 0},
           {"*", "", 1},
           {"", "", 1},
           {"", "a", 0},
           {"**x", "x", 1},
           {"?*", "", 0},
           {".c?h", ".c0h", 1},
       }) {
    EXPECT_EQ(patmatch(c.pattern, c.s), c.want) << c.pattern << " " << c.s;
  }
}

TEST(NoSpaces, DropsBlanksAndControlCharacters) {
  EXPECT_EQ(nospaces(" a b\tc\n"), "abc");
  // Bytes with the high bit set are kept.
  EXPECT_EQ(nospaces("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
  // 64 characters are the most kept; trailing blanks beyond them do not count.
  EXPECT_EQ(nospaces(std::string(64, 'x').append("  ").c_str()),
            std::string(64, 'x'));
}

TEST(NoSpacesDeathTest, SixtyFifthCharacterIsFatal) {
  const std::string long_value = std::string(65, 'y');
  // A 65th non-blank character ends the process with code 1 and this message.
  EXPECT_EXIT(nospaces(long_value.c_str()), testing::ExitedWithCode(1),
              "^String too long for internal buffer \\(y+\\)\n$");
}

TEST(FirstChar, SkipsBlanksAndControlCharacters) {
  // The result is the index of the first other character, or the length when there is none.
  EXPECT_EQ(first_char(" \t\r x"), 4u);
  EXPECT_EQ(first_char("   "), 3u);
  EXPECT_EQ(first_char(""), 0u);
}

TEST(IsContinued, CutsAtATrailingBackslash) {
  struct Case {
    const char *line;
    int want;
    const char *after;
  };
  // A backslash as the last non-blank character gives 1 and cuts the line there; one followed by
  // other text leaves the line as it was.
  for (const Case &c : std::vector<Case>{
           {"x \\", 1, "x "},
           {"x\\ \t\r", 1, "x"},
           {"x\\y", 0, "x\\y"},
           {"\\", 1, ""},
           {"   ", 0, "   "},
       }) {
    std::string buf = c.line;
    EXPECT_EQ(is_continued(buf.data()), c.want) << c.line;
    EXPECT_STREQ(buf.c_str(), c.after);
  }
}

}  // namespace
