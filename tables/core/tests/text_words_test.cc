/*
 * Tests the word helpers behind text tables: splitting a line into value words and the shape each
 * word implies (type, width, precision, format letter), reading column type words, turning display
 * formats into print formats, and appending lines to a table's comment buffer. NextValueWord
 * carries its position in `ip` from call to call, so consecutive calls walk one line word by word.
 */
#include "text_words.h"

#include "table_fixtures.h"

namespace tables {
namespace {

using testing::ExpectTableError;

TEST(TextWords, ValueWordShapes) {
  struct Case {
    std::string line;
    int type, width, precision;
    char letter;
    std::string word;
  };
  // Quotes are stripped from the word and only the first word is taken, so "\"ab  \" rest" yields
  // "ab". The blanks inside the quotes are dropped as well. Colon forms are doubles with letter
  // 'm' or 'h'. INDEF and INDEFR are undefined doubles and INDEFI an undefined int, while longer
  // words that begin with INDEF are plain texts.
  const Case cases[] = {
      {"42", kInt, 3, 2, 'd', "42"},
      {"-3.5", kDouble, 4, 2, 'g', "-3.5"},
      {"1.5e10", kDouble, 8, 2, 'g', "1.5e10"},
      {"12:30", kDouble, 8, 1, 'm', "12:30"},
      {"12:30:15.25", kDouble, 12, 2, 'h', "12:30:15.25"},
      {".5", kDouble, 3, 1, 'g', ".5"},
      {"1d5", kDouble, 7, 1, 'g', "1d5"},
      {"INDEF", kDouble, 5, 5, 'g', "INDEF"},
      {"INDEFR", kDouble, 5, 5, 'g', "INDEFR"},
      {"INDEFI", kInt, 6, 6, 'd', "INDEFI"},
      {"INDEFINITE", kOldCharacter, 10, 10, 's', "INDEFINITE"},
      {"INDEF_STAR", kOldCharacter, 10, 10, 's', "INDEF_STAR"},
      {"1+2", kOldCharacter, 3, 3, 's', "1+2"},
      {"1.2.3", kOldCharacter, 5, 5, 's', "1.2.3"},
      {"1e5e6", kOldCharacter, 5, 5, 's', "1e5e6"},
      {"1:2:3:4", kOldCharacter, 7, 7, 's', "1:2:3:4"},
      {"-x", kOldCharacter, 2, 2, 's', "-x"},
      {"abc", kOldCharacter, 3, 3, 's', "abc"},
      {"'x y'", kOldCharacter, 3, 5, 's', "x y"},
      {"\"ab  \" rest", kOldCharacter, 4, 6, 's', "ab"},
  };
  for (const Case& c : cases) {
    // Positions in the line count from 1, not 0.
    long ip = 1;
    std::string word;
    WordShape shape;
    // 100 is the most characters the word may hold, and a positive return means a word was taken.
    int taken = NextValueWord(c.line, ip, word, 100, shape);
    EXPECT_GT(taken, 0) << c.line;
    EXPECT_EQ(shape.type, c.type) << c.line;
    EXPECT_EQ(shape.width, c.width) << c.line;
    EXPECT_EQ(shape.precision, c.precision) << c.line;
    EXPECT_EQ(shape.letter, c.letter) << c.line;
    EXPECT_EQ(word, c.word) << c.line;
  }
}

TEST(TextWords, WordsOneAfterAnotherAndNoneLeft) {
  // Blanks before, between and after the words are skipped, and the quoted word keeps its inner
  // blank.
  const std::string line = "  7 'two words'  3.25  ";
  long ip = 1;
  std::string word;
  WordShape shape;
  ASSERT_GT(NextValueWord(line, ip, word, 100, shape), 0);
  EXPECT_EQ(word, "7");
  EXPECT_EQ(shape.type, kInt);
  ASSERT_GT(NextValueWord(line, ip, word, 100, shape), 0);
  EXPECT_EQ(word, "two words");
  EXPECT_EQ(shape.type, kOldCharacter);
  ASSERT_GT(NextValueWord(line, ip, word, 100, shape), 0);
  EXPECT_EQ(word, "3.25");
  EXPECT_EQ(shape.letter, 'g');

  // Every field is preset to a mark, to show what a call that finds no word changes: width and
  // precision keep their marks, type is set to 0 and letter to 's'.
  shape = WordShape{17, 9, 4, 'd'};
  EXPECT_EQ(NextValueWord(line, ip, word, 100, shape), 0);
  EXPECT_EQ(shape.width, 17);  // untouched
  EXPECT_EQ(shape.precision, 9);
  EXPECT_EQ(shape.type, 0);
  EXPECT_EQ(shape.letter, 's');
}

TEST(TextWords, TypeWords) {
  // Text type words are case-insensitive and give minus their character count, e.g. "CH*3" gives
  // -3.
  const std::pair<const char*, int> cases[] = {
      {"ch*12", -12}, {"c*12", -12}, {"CH*3", -3}, {"boolean", kBoolean}, {"double", kDouble},
      {"int", kInt}, {"Real", kReal}, {"short", kShort},
  };
  for (auto [word, type] : cases) EXPECT_EQ(TypeFromWord(word), type) << word;
  // A text word with no count, a zero or negative count, or an unknown word is refused with
  // kErrColumnType.
  for (const char* bad : {"char", "ch*0", "ch*-4", "c", "x", ""}) {
    ExpectTableError([&] { TypeFromWord(bad); }, kErrColumnType, "tbbtyp:  bad data type");
  }
}

TEST(TextWords, DisplayFormats) {
  // The width and digits of a display format become a printf format. "I6.3" zero-pads to 6, "A-20"
  // matches "A20", and an exponent width such as "E3" is dropped. A format already starting with
  // '%' passes through, and an empty one stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"F10.3", "%10.3f"}, {"E12.5", "%12.5e"}, {"D25.16", "%25.16e"}, {"I10", "%10d"},
      {"I6.3", "%06d"},    {"A20", "%-20s"},    {"A-20", "%-20s"},     {"L3", "%-3b"},
      {"Z8", "%8x"},       {"Q5", "%5"},        {"G15.7", "%15.7g"},   {"H12.2", "%12.2h"},
      {"%-8.3f", "%-8.3f"}, {"", ""},
      {"EN10.3", "%10.3e"}, {"ES12.4", "%12.4e"}, {"E12.5E3", "%12.5e"}, {"G10.3E2", "%10.3g"},
  };
  for (auto [display, print] : cases) EXPECT_EQ(PrintFormatFromDisplay(display), print) << display;
}

TEST(TextWords, CommentBuffer) {
  // An empty text appends nothing and allocates nothing.
  Table table;
  AppendComment(table, "");
  EXPECT_EQ(table.comment_buffer, "");
  EXPECT_EQ(table.comment_capacity, 0);

  AppendComment(table, "note");
  // A text not starting with '#' gets "# " in front. Each line ends in one newline, and capacity
  // is the first text's length plus 1024 spare.
  EXPECT_EQ(table.comment_buffer, "# note\n");
  EXPECT_EQ(table.comment_capacity, 4 + 1024);
  AppendComment(table, "# note");
  AppendComment(table, "   ");
  AppendComment(table, " \t# kept\n");
  // A text that starts with '#' after blanks, or holds only blanks, is kept as given, and a text
  // that already ends in a newline gets no second one.
  EXPECT_EQ(table.comment_buffer, "# note\n# note\n   \n \t# kept\n");

  // 2000 characters overflow the 1028 reserved, so capacity grows by the text's length plus
  // another 1024. The buffer grows from 27 characters by "# ", the 2000 characters and a newline.
  const std::string wide(2000, 'x');
  AppendComment(table, wide);
  EXPECT_EQ(table.comment_capacity, 1028 + 2000 + 1024);
  EXPECT_EQ(table.comment_buffer.size(), 27 + 2 + 2000 + 1u);
}

}  // namespace
}  // namespace tables
