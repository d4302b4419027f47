#include "text_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>

#include "text_table_support.h"

namespace tables::text::testing {
namespace {

class TextReader : public TextTableTest {
 protected:
  // The message with which opening `content` fails ("" when it opens).
  std::string OpenError(const std::string& content) {
    return ErrorOf([&] { OpenContent(content); });
  }
};

struct ColumnShape {
  std::string name;
  int type;
  std::string format;
};

std::vector<ColumnShape> ShapesOf(Table& table) {
  std::vector<ColumnShape> shapes;
  for (int k = 1; k <= table.ncols; ++k) {
    const Column& c = *ColumnNumber(table, k);
    shapes.push_back({c.name, c.type, c.format});
  }
  return shapes;
}

void PrintTo(const ColumnShape& s, std::ostream* os) {
  *os << s.name << " " << s.type << " " << s.format;
}

MATCHER_P3(Shape, name, type, format, "") {
  return arg.name == name && arg.type == type && arg.format == format;
}

TEST_F(TextReader, EmptyFileAndCommentsOnlyGiveNoColumnsNoRows) {
  Table& empty = OpenContent("", "empty.txt");
  EXPECT_EQ(empty.subtype, kSimpleText);
  EXPECT_EQ(empty.ncols, 0);
  EXPECT_EQ(empty.nrows, 0);

  Table& t = OpenContent("# a note\n#k GAIN = 2.5\n\n#K NAME = 'x'\n", "notes.txt");
  EXPECT_EQ(t.subtype, kSimpleText);
  EXPECT_EQ(t.ncols, 0);
  EXPECT_EQ(t.nrows, 0);
  EXPECT_EQ(t.npar, 2);
  EXPECT_EQ(t.keyword_lines[0], "#k GAIN = 2.5");
  EXPECT_EQ(t.keyword_lines[1], "#K NAME = 'x'");
  EXPECT_EQ(t.comment_buffer, "# a note\n\n");
}

TEST_F(TextReader, FirstLineDefinesColumnsAndLaterLinesRetypeThem) {
  Table& t = OpenContent(
      "1 2.5 abc 7\n"
      "2 12.25 x INDEF\n"
      "1.5 3 abcdef 8\n");
  using ::testing::ElementsAre;
  // c1 int -> double; c2 double, widest value 6 wide with 4 digits; c3 text
  // widened; an INDEF word leaves c4 an int column (5 wide).
  EXPECT_THAT(ShapesOf(t), ElementsAre(Shape("c1", kDouble, "%4.2g"), Shape("c2", kDouble, "%6.4g"),
                                       Shape("c3", -6, "%-6s"), Shape("c4", kInt, "%5d")));
  EXPECT_EQ(t.nrows, 3);
  EXPECT_EQ(Get<double>(t, 1, 1), 1.0);
  EXPECT_EQ(Get<double>(t, 1, 3), 1.5);
  EXPECT_EQ(Get<std::string>(t, 3, 3), "abcdef");
  EXPECT_EQ(Get<std::int32_t>(t, 4, 2), kUndefInt);
  EXPECT_EQ(Get<std::int32_t>(t, 4, 3), 8);
  EXPECT_EQ(t.rowlen, 4 + 4 + 3 + 2);
  EXPECT_EQ(t.allrowlen, t.rowlen);
}

TEST_F(TextReader, IntColumnTurnedTextKeepsEarlierValuesAsWritten) {
  Table& t = OpenContent("007\n12\nx\n");
  EXPECT_EQ(Col(t, 1).type, -4);  // "007" is 4 wide as a number
  EXPECT_EQ(Get<std::string>(t, 1, 1), "007");
  EXPECT_EQ(Get<std::string>(t, 1, 2), "12");
  EXPECT_EQ(Get<std::string>(t, 1, 3), "x");
}

TEST_F(TextReader, FormatLettersRiseWithSexagesimalValues) {
  Table& t = OpenContent("1.25 3\n12:30 4\n12:30:15.25 5.5\n");
  EXPECT_EQ(Col(t, 1).type, kDouble);
  EXPECT_EQ(Col(t, 1).format.back(), 'h');
  EXPECT_EQ(Get<double>(t, 1, 2), 12.5);
  EXPECT_EQ(Col(t, 2).format.back(), 'g');
}

TEST_F(TextReader, ShortLinesAndCommasLeaveCellsUndefined) {
  Table& t = OpenContent("1 2.5 abc\n2\n3 ,5 ',x'\n");
  EXPECT_EQ(t.nrows, 3);
  EXPECT_EQ(Get<double>(t, 2, 2), kUndefDouble);
  EXPECT_EQ(Get<std::string>(t, 3, 2), "");
  EXPECT_EQ(Get<double>(t, 2, 3), kUndefDouble);
  EXPECT_EQ(Get<std::string>(t, 3, 3), "");
}

TEST_F(TextReader, QuotesAndCommentsInDataLines) {
  Table& t = OpenContent("1 2 3 # x y z\n1 'a # b' 2\n4 a\\#b 5\n");
  EXPECT_EQ(t.ncols, 3);
  EXPECT_EQ(Col(t, 2).type, -5);
  EXPECT_EQ(Get<std::string>(t, 2, 1), "2");
  EXPECT_EQ(Get<std::string>(t, 2, 2), "a # b");
  EXPECT_EQ(Get<std::string>(t, 2, 3), "a\\#b");
  EXPECT_EQ(Get<std::int32_t>(t, 3, 3), 5);
}

TEST_F(TextReader, ColumnDefinitions) {
  Table& t = OpenContent(
      "#k TELESCOP = 'x'\n"
      "#c flux\n"
      "#c \"obj name\" ch*12 A12 \"per day\"\n"
      "#c n s I6.3\n"
      "#c ok b\n"
      "#c r r F8.2 m\n"
      "# between\n"
      "1.5 'Alpha Cen' 12, yes 2.25\n"
      "2.5\n");
  EXPECT_EQ(t.subtype, kTextWithDefinitions);
  EXPECT_EQ(t.npar, 1);
  using ::testing::ElementsAre;
  EXPECT_THAT(ShapesOf(t),
              ElementsAre(Shape("flux", kDouble, "%25.16g"), Shape("obj name", -12, "%-12s"),
                          Shape("n", kInt, "%06d"), Shape("ok", -8, "%-8s"),
                          Shape("r", kDouble, "%8.2f")));
  EXPECT_EQ(Col(t, 2).units, "per day");
  EXPECT_EQ(Col(t, 5).units, "m");
  EXPECT_EQ(Get<std::string>(t, 2, 1), "Alpha Cen");
  EXPECT_EQ(Get<std::int32_t>(t, 3, 1), 12);
  EXPECT_TRUE(Get<bool>(t, 4, 1));
  EXPECT_EQ(Get<double>(t, 1, 2), 2.5);
  EXPECT_EQ(Get<double>(t, 5, 2), kUndefDouble);
  EXPECT_EQ(t.nrows, 2);
}

// Files written elsewhere: CR LF line ends, and one kind of quote inside
// the other, read as the same file with LF ends and escaped quotes.
TEST_F(TextReader, TextFromOutside) {
  struct Case {
    const char* what;
    std::string content, same_as;
  };
  const Case cases[] = {
      {"CR LF ends", "1 yes 2.5\r\n\r\n2 no 3\r\n# note\r\n3 yes \\\r\n4\r\n",
       "1 yes 2.5\n\n2 no 3\n# note\n3 yes \\\n4\n"},
      {"CR LF ends, column definitions", "#c a i\r\n#c b ch*8\r\n#k K = 'v'\r\n1 yes\r\n",
       "#c a i\n#c b ch*8\n#k K = 'v'\n1 yes\n"},
      {"apostrophe in double quotes", "1 \"it's\" yes # it's\n2 'x' no\n",
       "1 \"it\\047s\" yes\n2 'x' no\n"},
      {"double quote in single quotes", "1 'say \"hi\"' yes\n",
       "1 \"say \\042hi\\042\" yes\n"},
  };
  for (const Case& c : cases) {
    Table& t = OpenContent(c.content, "outside.txt");
    Table& same = OpenContent(c.same_as, "same.txt");
    ASSERT_EQ(t.ncols, same.ncols) << c.what;
    ASSERT_EQ(t.nrows, same.nrows) << c.what;
    EXPECT_EQ(t.npar, same.npar) << c.what;
    EXPECT_EQ(t.comment_buffer, same.comment_buffer) << c.what;
    for (int k = 1; k <= t.ncols; ++k) {
      EXPECT_EQ(Col(t, k).type, Col(same, k).type) << c.what << " column " << k;
      for (int row = 1; row <= t.nrows; ++row) {
        EXPECT_EQ(Get<std::string>(t, k, row), Get<std::string>(same, k, row)) << c.what;
        EXPECT_EQ(Get<bool>(t, k, row), Get<bool>(same, k, row)) << c.what;
      }
    }
  }
  Table& crlf = OpenContent("1 yes\r\n\r\n2 no\r\n", "crlf.txt");
  EXPECT_EQ(crlf.nrows, 2);
  EXPECT_EQ(Col(crlf, 1).type, kInt);
  EXPECT_TRUE(Get<bool>(crlf, 2, 1));
  Table& quotes = OpenContent("1 \"it's\" yes\n", "quotes.txt");
  EXPECT_EQ(Get<std::string>(quotes, 2, 1), "it's");
}

// Every refusal names the file and the line (where a line continues, the
// line it begins on), and the column where one is at fault.
TEST_F(TextReader, RefusedFilesNameTheFileAndTheLine) {
  struct Case {
    std::string content;
    int line;
    std::string message;
  };
  std::string defined;
  for (int k = 1; k <= kMaxColumns + 1; ++k) defined += "#c c" + std::to_string(k) + "\n";
  const Case cases[] = {
      // The comma defines no column but counts as a value.
      {"1 , 2\n", 1, "column 3 found that was not defined in first row"},
      {"1 2\n1 2 3\n", 2, "column 3 found that was not defined in first row"},
      {"1 2\n1 \\\n2 3\n", 2, "column 3 found that was not defined in first row"},
      {"SIMPLE  =                    T\n", 1, "file is an image header, not a table"},
      {"1 2\n#c x\n", 2, "tbtopn:  column definitions must precede all data lines"},
      {"#c x\n1\n#c y\n", 3, "tbtopn:  column definitions must precede all data lines"},
      {"#c x\n1 2\n", 2, "column 2 was found that was not explicitly defined"},
      {"#c x ch*4\n" + std::string(1023, 'y') + "\n", 2,
       "string in column x is too long for a table; the maximum is 1022"},
      {"1\n" + std::string(1023, 'y') + "\n", 2,
       "string in column c1 is too long for a table; the maximum is 1022"},
      {"a\nabc\n" + std::string(1023, 'y') + "\n", 3,
       "string in column c1 is too long for a table; the maximum is 1022"},
      {"#c a\n#c x qq\n", 2, "column x: tbbtyp:  bad data type"},
      {"1 2\n\n1 'abc\n", 3, "a quoted text is not closed"},
      {std::string("1 2\n\0\0\x03\n", 8), 2,
       "Unknown table type, or line too long for text file: it holds a 0 byte"},
      // A table holds at most kMaxColumns columns, as a binary table's head
      // does: more definitions are refused before any column is made.
      {defined + "1\n", kMaxColumns + 1,
       "tbtopn:  a definition of column 32769; a table holds at most 32768"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenError(c.content),
              Path("t.txt") + ", line " + std::to_string(c.line) + ": " + c.message)
        << c.content.substr(0, 40);
  }
}

// Blanks before a first value widen its column up to the bound, not past
// it: the value is what counts.
TEST_F(TextReader, BlanksBeforeAFirstValueWidenItsColumnUpToTheBound) {
  Table& t = OpenContent("1" + std::string(1030, ' ') + "abc\n");
  EXPECT_EQ(Col(t, 2).type, -kMaxTextWidth);
  EXPECT_EQ(Get<std::string>(t, 2, 1), "abc");
}

// Many column definitions are all defined in order (at the cost of their
// number: see the text open benchmark), and the row length covers them as
// they are stored: a real is kept as a double. So are the columns of a long
// first data line.
TEST_F(TextReader, ManyColumnsAreDefinedInOrderWithTheirStoredLengths) {
  constexpr int kDefinitions = 4000;
  const char* types[] = {"i", "r", "ch*3", "d"};
  const int stored_lengths[] = {2, 4, 2, 4};
  std::string content;
  int length = 0;
  for (int k = 1; k <= kDefinitions; ++k) {
    content += "#c c" + std::to_string(k) + " " + types[k % 4] + "\n";
    if (k == 2) content += "# between\n";
    length += stored_lengths[k % 4];
  }
  Table& defined = OpenContent(content + "1 2 3\n");
  ASSERT_EQ(defined.ncols, kDefinitions);
  EXPECT_EQ(Col(defined, kDefinitions).name, "c" + std::to_string(kDefinitions));
  EXPECT_EQ(Col(defined, 1).type, kDouble);
  EXPECT_EQ(Get<std::string>(defined, 2, 1), "2");
  EXPECT_EQ(Get<double>(defined, 3, 1), 3.0);
  EXPECT_EQ(Get<std::int32_t>(defined, 4, 1), kUndefInt);
  EXPECT_EQ(defined.rowlen, length);
  EXPECT_EQ(defined.allrowlen, length);

  constexpr int kValues = 1000;
  std::string values;
  for (int k = 1; k <= kValues; ++k) values += std::to_string(k) + " ";
  Table& simple = OpenContent(values + "\n", "simple.txt");
  ASSERT_EQ(simple.ncols, kValues);
  EXPECT_EQ(Col(simple, kValues).name, "c" + std::to_string(kValues));
  EXPECT_EQ(Get<std::int32_t>(simple, kValues, 1), kValues);
  EXPECT_EQ(simple.rowlen, 2 * kValues);
  EXPECT_EQ(simple.allrowlen, 2 * kValues);
}

TEST_F(TextReader, ManyRowsGrowTheStoreInSteps) {
  std::string content;
  for (int i = 1; i <= 2500; ++i) content += std::to_string(i) + " r" + std::to_string(i) + "\n";
  Table& t = OpenContent(content);
  EXPECT_EQ(t.nrows, 2500);
  EXPECT_GE(t.allrows, 2500);
  EXPECT_EQ(Get<std::int32_t>(t, 1, 2500), 2500);
  EXPECT_EQ(Get<std::string>(t, 2, 1234), "r1234");
}

// Plain decimals are read in one scan, every other word by the word
// reader: a word on the edge between the two (a lone point either side, a
// sign before a point, leading zeros, 9 and 10 integer digits, 19 and 20
// digits, runs of 8 digits) gives the column type, print format, value
// and kept text that the word reader gives it.
TEST_F(TextReader, PlainNumbersAreReadAsEveryOtherWord) {
  const std::vector<std::string> first = {
      "0012", "5.", ".5", "-.5", "+5", "-0", "123456789", "1234567890", "2147483648",
      "-19999.85714", "12345678901234567890", "1234567890123456789", "1.41421497658666",
      "12345678.87654321", "7", "-0.0", "12", "5", "1e3"};
  const std::vector<std::string> second = {
      "1", "2.25", "3", "4", "-5", "6", "7", "8", "9", "10", "11", "12", "13", "14.5", "1e3",
      "0012", "x", "+.5", "2"};
  std::string content;
  for (const auto* line : {&first, &second}) {
    for (const std::string& word : *line) content += word + (&word == &line->back() ? "\n" : "\t");
  }
  const std::vector<std::pair<int, std::string>> shapes = {
      {kInt, "%5d"},        {kDouble, "%5.3g"},   {kDouble, "%3.1g"},   {-3, "%-3s"},
      {kInt, "%2d"},        {kInt, "%2d"},        {kInt, "%10d"},       {kInt, "%11d"},
      {kDouble, "%11.10g"}, {kDouble, "%12.10g"}, {kDouble, "%21.16g"}, {kDouble, "%20.16g"},
      {kDouble, "%17.15g"}, {kDouble, "%18.16g"}, {kDouble, "%7.5g"},   {kDouble, "%5.4g"},
      {-3, "%-3s"},         {-3, "%-3s"},         {kDouble, "%7.5g"}};
  Table& t = OpenContent(content);
  ASSERT_EQ(t.ncols, static_cast<int>(first.size()));
  for (int k = 1; k <= t.ncols; ++k) {
    const auto& [type, format] = shapes[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(Col(t, k).type, type) << first[k - 1];
    EXPECT_EQ(Col(t, k).format, format) << first[k - 1];
    for (int row = 1; row <= 2; ++row) {
      const std::string& word = (row == 1 ? first : second)[static_cast<std::size_t>(k - 1)];
      if (type < 0) {
        EXPECT_EQ(Get<std::string>(t, k, row), word);
        continue;
      }
      const std::string_view digits = word[0] == '+' ? std::string_view(word).substr(1) : word;
      double want = 0;
      std::from_chars(digits.data(), digits.data() + digits.size(), want);
      if (type == kInt) {
        EXPECT_EQ(Get<std::int32_t>(t, k, row), static_cast<std::int32_t>(want)) << word;
        continue;
      }
      const double got = Get<double>(t, k, row);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << word << " read as " << got;
    }
  }
}

// A column of plain numbers that a last text turns to text holds every
// word as written: signs, leading and trailing zeros, zeros before the
// first significant digit, up to 20 digits.
TEST_F(TextReader, PlainNumbersTurnedTextKeepTheirWords) {
  std::vector<std::string> words = {"-0", "0.000", "-0.0", "+5", "0.000000000000000123",
                                    "0.0000000000000001234", "123456789012345.6",
                                    "12345678901234.56", "1000000000000000", "100000000000000",
                                    "0.9999999999999999", "0.1234567890123456789", "0.5000000000000005",
                                    "9.000000000000006", "1.4142149765866574", "-19999.85714285714",
                                    "0.30000000000000004", "0.10000000000000001", "-0.1000000000000000055"};
  std::mt19937_64 random(7);
  for (int i = 0; i < 3000; ++i) {
    const int integer = static_cast<int>(random() % 11);
    // A sign before a point makes a text.
    std::string word = integer == 0 ? "" : random() % 3 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
    for (int d = 0; d < integer; ++d) word += static_cast<char>('0' + random() % (d == 0 ? 2 : 10));
    if (integer == 0 || random() % 2 == 0) {
      word += '.';
      const int decimals = static_cast<int>(random() % 10) + (integer == 0 ? 1 : 0);
      for (int d = 0; d < decimals; ++d) word += static_cast<char>('0' + random() % 10);
    }
    words.push_back(word);
  }
  std::string content;
  for (const std::string& word : words) content += "1 " + word + "\n";
  ASSERT_EQ(Col(OpenContent(content, "numbers.txt"), 2).type, kDouble);
  Table& t = OpenContent(content + "1 x\n");
  ASSERT_LT(Col(t, 2).type, 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(Get<std::string>(t, 2, static_cast<int>(i + 1)), words[i]);
  }
}

}  // namespace
}  // namespace tables::text::testing
