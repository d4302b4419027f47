/*
 * Checks that text tables written by the library read back unchanged. Each test creates or opens a
 * table through the TextTableTest fixture, puts cells or header parameters, and closes it, which
 * writes the file. It then compares the file's text, or reopens the file and reads the cells back.
 * Cases cover when "#c" definition lines are written, how text values are quoted and escaped, and
 * whether number types survive. They also cover keyword lines, read-only and read-write opens,
 * failures injected into the write, standard output and very long lines.
 */
#include "text_writer.h"

#include <gtest/gtest.h>

#include "header_parameters.h"
#include "text_store.h"
#include "text_table_support.h"
#include "text_words.h"

namespace tables::text::testing {
namespace {

// Gives the tests the TextWriter name; Reopen only forwards to the fixture's Open with the name
// alone.
class TextWriter : public TextTableTest {
 protected:
  // Reopens a written table read-only.
  Table& Reopen(const std::string& name) { return Open(name); }
};

TEST_F(TextWriter, SimpleTableRoundTrip) {
  // Type -5 is a text column of width 5: a negative type is a text width, which the reopened check
  // on column 3 relies on. C3 still matches the default name, so no definition lines are written.
  Table& t = Create("simple.txt", {ColumnSpec{"c1", "", "", kInt, 1},
                                   ColumnSpec{"c2", "", "%6.2f", kDouble, 1},
                                   ColumnSpec{"C3", "", "", -5, 1}});
  Put(t, 1, 1, std::int32_t{7});
  Put(t, 2, 1, 2.5);
  Put(t, 3, 1, std::string("ab"));
  // Only row 2's double is put, so row 2's int and text cells stay undefined and are written as
  // INDEFI and an empty quoted word.
  Put(t, 2, 2, -1.25);
  Close(t);
  // Each field fills its width and fields are joined by one blank: the int is right-aligned in 11
  // characters, the double is printed through %6.2f, and the text is left-aligned in 5 ("ab" plus
  // three blanks).
  EXPECT_EQ(ReadText("simple.txt"),
            "          7   2.50 ab   \n"
            "     INDEFI  -1.25 \"\"   \n");
  Table& back = Reopen("simple.txt");
  // No #c lines were written, so the reopened table has the simple subtype.
  EXPECT_EQ(back.subtype, kSimpleText);
  ASSERT_EQ(back.ncols, 3);
  EXPECT_EQ(Col(back, 1).type, kInt);
  EXPECT_EQ(Col(back, 2).type, kDouble);
  EXPECT_LT(Col(back, 3).type, 0);
  EXPECT_EQ(Get<std::int32_t>(back, 1, 1), 7);
  // INDEFI reads back as the undefined int, not as text.
  EXPECT_EQ(Get<std::int32_t>(back, 1, 2), kUndefInt);
  EXPECT_DOUBLE_EQ(Get<double>(back, 2, 2), -1.25);  // IRAF's decimal reader
  EXPECT_EQ(Get<std::string>(back, 3, 1), "ab");
  EXPECT_EQ(Get<std::string>(back, 3, 2), "");
}

// Each case writes one row, then checks whether the file starts with a #c line. Definitions are
// left out only for default names c1, c2, ... in column order with no units; C3 shows that case
// does not count.
TEST_F(TextWriter, ColumnDefinitionsWhenNamesOrUnitsNeedThem) {
  struct Case {
    std::vector<ColumnSpec> columns;
    bool definitions;
  };
  const Case cases[] = {
      {{{"c1", "", "", kInt, 1}, {"c2", "", "", kInt, 1}}, false},
      {{{"c1", "", "", kInt, 1}, {"c2", "", "", kInt, 1}, {"C3", "", "", kInt, 1}}, false},
      // Read back, the only column would be named c1.
      {{{"c3", "", "", kInt, 1}}, true},
      {{{"c2", "", "", kInt, 1}, {"c1", "", "", kInt, 1}}, true},
      {{{"c1", "", "", kInt, 1}, {"x2", "", "", kInt, 1}}, true},
      {{{"c1", "m", "", kInt, 1}, {"c2", "", "", kInt, 1}}, true},
      {{{"c01", "", "", kInt, 1}}, true},
      {{{"c", "", "", kInt, 1}}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case writes its own file (t1.txt, t2.txt, ...), so no case reads another's output.
    const std::string name = "t" + std::to_string(++n) + ".txt";
    Table& t = Create(name, c.columns);
    for (int k = 1; k <= t.ncols; ++k) Put(t, k, 1, std::int32_t{k});
    Close(t);
    const std::string text = ReadText(name);
    // rfind from position 0 only tests whether the text begins with "#c ".
    EXPECT_EQ(text.rfind("#c ", 0) == 0, c.definitions) << text;
  }
}

TEST_F(TextWriter, DefinitionLinesQuoteBlanksAndKeepEmptyUnits) {
  Table& t = Create("defs.txt", {ColumnSpec{"flux", "erg s", "", kDouble, 1},
                                 ColumnSpec{"obj name", "", "", -12, 1},
                                 ColumnSpec{"n", "", "", kInt, 1}});
  Put(t, 1, 1, 1.5);
  Put(t, 2, 1, std::string("Alpha Cen"));
  Put(t, 3, 1, std::int32_t{3});
  // n of 0 stores the line as a new keyword line, as the format's AppendHeaderParameter also does,
  // so npar is 1 on reopen.
  StoreKeywordLine(t, "#k GAIN = 2", 0);
  AppendComment(t, "# a note");
  Close(t);
  // Each definition gives name, type, print format and units; blanks force quotes, and an empty
  // unit leaves a trailing blank. In the data line, "Alpha Cen" quoted is 11 characters, padded to
  // 12 by %-12s, then a blank and 3 right-aligned by %11d.
  EXPECT_EQ(ReadText("defs.txt"),
            "#c flux d %25.16g \"erg s\"\n"
            "#c \"obj name\" ch*12 %-12s \n"
            "#c n i %11d \n"
            "#k GAIN = 2\n"
            "# a note\n"
            "                      1.5 \"Alpha Cen\"            3\n");
  Table& back = Reopen("defs.txt");
  EXPECT_EQ(back.subtype, kTextWithDefinitions);
  EXPECT_EQ(Col(back, 1).units, "erg s");
  EXPECT_EQ(Col(back, 2).name, "obj name");
  EXPECT_EQ(Col(back, 2).type, -12);
  EXPECT_EQ(Get<std::string>(back, 2, 1), "Alpha Cen");
  EXPECT_EQ(back.npar, 1);
  // The free comment is kept apart from the keyword line, with its newline.
  EXPECT_EQ(back.comment_buffer, "# a note\n");
}

// ValueWord gives the single word the writer puts in a line. Empty values, values with blanks,
// tabs or #, a lone comma and values holding quotes are quoted. Inside the quotes, quote
// characters become a backslash and three octal digits, and a backslash is doubled; a plain word
// stays bare.
TEST_F(TextWriter, QuotingOfTextValues) {
  const struct {
    std::string value, word;
  } cases[] = {
      {"a b", "\"a b\""},
      {" ab ", "\" ab \""},  // outer blanks would be lost without quotes
      {"ab\t", "\"ab\t\""},
      {",", "\",\""},       // a lone comma stands for no value
      {"", "\"\""},
      {"  ", "\"  \""},
      {"a\tb", "\"a\tb\""},
      {"plain", "plain"},
      {"it's", "\"it\\047s\""},
      {"a#b", "\"a#b\""},
      {"say \"hi\"", "\"say \\042hi\\042\""},
      {"ends\\", "\"ends\\\\\""},
  };
  // The value is streamed on failure so a mismatch names its case.
  for (const auto& c : cases) EXPECT_EQ(ValueWord(c.value), c.word) << c.value;
}

// Values the line reader would split, cut, join or decode come back whole,
// in simple tables and in tables with column definitions alike.
TEST_F(TextWriter, AwkwardTextValuesReadBackUnchanged) {
  // The values look like numbers, INDEF markers, definition or keyword lines, comments, commas or
  // escapes, so each would change if written bare.
  const std::vector<std::string> values = {
      "it's", "a#b", "#first", ",x", "ends\\", "a \"b\" c", "007", "12", "INDEF",
      "x y", "tab\there", "back\\slash", "mixed '\" # ,", "line\nbreak", "",
      "  lead", "trail  ", " both ", ",", " , ", "a,", "#c x d", "#k X = 1", "INDEFI",
      "1:2", "\t", "\\", "'", "\"", "-", "+5", ".", "1e5", "yes", "c1", "a\\#b",
      // Digits right after a character written as an escape.
      "'1", "x\"07", "\n3", "\xc3\xa9",
  };
  // With c2 as the second name, both names are defaults and the file is simple; with label, #c
  // lines are written. Both layouts must keep every value.
  for (const char* name : {"c2", "label"}) {
    const std::string file = std::string(name) + ".txt";
    Table& t = Create(file, {ColumnSpec{"c1", "", "", kInt, 1}, ColumnSpec{name, "", "", -20, 1}});
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Column 1 holds the row's index, so a split or joined row shows up as a wrong int.
      Put(t, 1, static_cast<int>(i) + 1, static_cast<std::int32_t>(i));
      Put(t, 2, static_cast<int>(i) + 1, values[i]);
    }
    Close(t);
    Table& back = Reopen(file);
    ASSERT_EQ(back.nrows, static_cast<int>(values.size())) << ReadText(file);
    ASSERT_EQ(back.ncols, 2);
    // Values such as 12 or 1e5 must not turn the column numeric on reading back.
    EXPECT_LT(Col(back, 2).type, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(ValuesOf(Col(back, 2)).Text(static_cast<int>(i) + 1), values[i]) << ReadText(file);
      EXPECT_EQ(Get<std::int32_t>(back, 1, static_cast<int>(i) + 1), static_cast<int>(i));
    }
  }
}

// A text column's print format pads a written value, but never cuts it nor
// adds to it: where it would, the value is written as it is.
TEST_F(TextWriter, PrintFormatsNeverChangeAWrittenText) {
  // %.3s would cut abcdefgh and x%s would add a letter, while %8s and %-3s only pad; in every case
  // the value read back must equal what was put.
  const std::vector<std::string> values = {"'", "abcdefgh", "a b", "\"x\"", "7"};
  for (const char* format : {"%.3s", "%8s", "x%s", "%-3s"}) {
    // The name takes the format's length and its second character, e.g. %8s gives f38.txt and x%s
    // gives f3%.txt, so the four formats write four files.
    const std::string file = "f" + std::to_string(std::string(format).size()) + format[1] + ".txt";
    Table& t = Create(file, {ColumnSpec{"label", "", format, -20, 1}});
    for (std::size_t i = 0; i < values.size(); ++i) Put(t, 1, static_cast<int>(i) + 1, values[i]);
    Close(t);
    Table& back = Reopen(file);
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(ValuesOf(Col(back, 1)).Text(static_cast<int>(i) + 1), values[i])
          << format << "\n" << ReadText(file);
    }
  }
}

TEST_F(TextWriter, NumbersKeepTheirColumnTypes) {
  // A double printed without a point would come back as an int column.
  Table& t = Create("num.txt", {ColumnSpec{"c1", "", "%5.0f", kDouble, 1},
                                ColumnSpec{"c2", "", "", kDouble, 1},
                                ColumnSpec{"c3", "", "", kInt, 1}});
  Put(t, 1, 1, 3.0);
  // Undefined cells must keep each column's numeric type on reopen.
  Put(t, 2, 1, kUndefDouble);
  Put(t, 3, 1, kUndefInt);
  Close(t);
  Table& back = Reopen("num.txt");
  EXPECT_EQ(Col(back, 1).type, kDouble);
  EXPECT_EQ(Col(back, 2).type, kDouble);
  EXPECT_EQ(Col(back, 3).type, kInt);
  EXPECT_EQ(Get<double>(back, 1, 1), 3.0);
  EXPECT_EQ(Get<double>(back, 2, 1), kUndefDouble);
  EXPECT_EQ(Get<std::int32_t>(back, 3, 1), kUndefInt);
}

TEST_F(TextWriter, ColumnsWithoutRowsAreKept) {
  Table& t = Create("norows.txt", {ColumnSpec{"c1", "", "", kInt, 1}});
  Close(t);
  Table& back = Reopen("norows.txt");
  // The column survives a close with no data lines.
  EXPECT_EQ(back.ncols, 1);
  EXPECT_EQ(back.nrows, 0);
}

TEST_F(TextWriter, ModifiedTableOpenedReadOnlyIsNotWritten) {
  // The file must stay byte for byte as it was, though the handle claims a change.
  WriteText("ro.txt", "#k A = 1\n1 2\n");
  Table& t = Open("ro.txt", iraf::kReadOnly);
  t.modified = true;  // the close looks at the mode, not only at this
  Close(t);
  EXPECT_EQ(ReadText("ro.txt"), "#k A = 1\n1 2\n");
}

TEST_F(TextWriter, ReadWriteOpenRewritesTheFileInPlace) {
  // Only column 1 of row 2 changes, to 30, so column 1 becomes two characters wide and row 1's 1
  // is padded to match.
  WriteText("rw.txt", "# note\n1 2.5\n3 4.5\n");
  Table& t = Open("rw.txt", iraf::kReadWrite);
  Put(t, 1, 2, std::int32_t{30});
  Close(t);
  // The reader's widths are the values' widths (2.5: 2 digits + 2).
  EXPECT_EQ(ReadText("rw.txt"), "# note\n 1  2.5\n30  4.5\n");
  // Files() listing only rw.txt shows that no temporary file was left by the rewrite.
  EXPECT_EQ(Files(), std::vector<std::string>{"rw.txt"});
}

// For each step of writing back, a fault hook throws when that step is reached. Close must report
// that error, keep.txt must keep its text, and no other file may remain.
TEST_F(TextWriter, FailedWriteLeavesTheOldFileAndNoTemporary) {
  for (const char* failing : {"open", "write", "rename"}) {
    WriteText("keep.txt", "1 2\n");
    Table& t = Open("keep.txt", iraf::kReadWrite);
    Put(t, 1, 1, std::int32_t{9});
    // The hook sees each operation's name and throws only on the one under test.
    iraf::SetFaultHook([&](std::string_view op) {
      if (op == failing) throw TableError(1, "injected " + std::string(op));
    });
    EXPECT_EQ(ErrorOf([&] { Close(t); }), "injected " + std::string(failing));
    // The hook is cleared before the checks and the next round, so only the Close meets the fault.
    iraf::SetFaultHook({});
    EXPECT_EQ(ReadText("keep.txt"), "1 2\n") << failing;
    EXPECT_EQ(Files(), std::vector<std::string>{"keep.txt"}) << failing;
  }
}

TEST_F(TextWriter, PartlyReadTableIsNeverWrittenBack) {
  // The third line has one column more than the first, so reading stops partway and the read-write
  // handle is never written back.
  WriteText("bad.txt", "#k A = 1\n1 2\n1 2 3\n");
  EXPECT_EQ(ErrorOf([&] { Open("bad.txt", iraf::kReadWrite); }),
            Path("bad.txt") + ", line 3: column 3 found that was not defined in first row");
  EXPECT_EQ(ReadText("bad.txt"), "#k A = 1\n1 2\n1 2 3\n");
}

TEST_F(TextWriter, HeaderParametersLiveAsKeywordLines) {
  WriteText("hdr.txt", "#k GAIN = 2.5\n1 2\n");
  Table& t = Open("hdr.txt", iraf::kReadWrite);
  ElementValue gain{0.0};
  // The lower-case gain finds GAIN, so keyword lookup ignores case.
  GetHeaderParameter(t, "gain", gain);
  EXPECT_EQ(std::get<double>(gain), 2.5);
  AddHeaderParameter(t, "OBSERVER", ElementValue(std::string("A. N. Other")));
  ReplaceHeaderParameter(t, "GAIN", ElementValue(std::int32_t{3}));
  Close(t);
  Table& back = Reopen("hdr.txt");
  EXPECT_EQ(back.npar, 2);
  ElementValue observer{std::string()};
  GetHeaderParameter(back, "OBSERVER", observer);
  EXPECT_EQ(std::get<std::string>(observer), "A. N. Other");
  GetHeaderParameter(back, "GAIN", gain);
  // GAIN was replaced by the int 3 but is read into a double, so it comes back as 3.0.
  EXPECT_EQ(std::get<double>(gain), 3.0);
  // Column 2 of row 1 still holds 2, so the parameter edits left the data alone.
  EXPECT_EQ(Get<std::int32_t>(back, 2, 1), 2);
}

TEST_F(TextWriter, NewlinesInKeywordValuesNeverMakeDataLines) {
  WriteText("nl.txt", "#k J = 'old' a comment\n1\n2\n");
  Table& t = Open("nl.txt", iraf::kReadWrite);
  const std::string added = "a\n5 \"q\" \\z";  // a new value, written unquoted
  const std::string replaced = "x\ny";          // a replaced value, written quoted
  AddHeaderParameter(t, "K", ElementValue(added));
  ReplaceHeaderParameter(t, "J", ElementValue(replaced));
  Close(t);
  Table& back = Reopen("nl.txt");
  // Two rows and two parameters show that neither value's newline started a data line.
  EXPECT_EQ(back.nrows, 2);
  EXPECT_EQ(back.npar, 2);
  ElementValue value{std::string()};
  GetHeaderParameter(back, "K", value);
  EXPECT_EQ(std::get<std::string>(value), added);
  GetHeaderParameter(back, "J", value);
  EXPECT_EQ(std::get<std::string>(value), replaced);
  // Replacing J's value keeps the comment that followed its old quoted value.
  EXPECT_EQ(HeaderComment(back, "J"), "a comment");
  // The handle is closed before the read-write open below, since the format refuses a second open
  // of a file that one handle may write.
  Close(back);

  // A comment has no escapes: one holding a newline is refused, and the
  // file keeps what it held.
  const std::string before = ReadText("nl.txt");
  Table& again = Open("nl.txt", iraf::kReadWrite);
  PutHeaderComment(again, "J", "two\nlines");
  EXPECT_EQ(ErrorOf([&] { Close(again); }),
            "keyword `J' holds a newline outside its value, which a text table can't keep");
  EXPECT_EQ(ReadText("nl.txt"), before);
}

TEST_F(TextWriter, StandardOutput) {
  ::testing::internal::CaptureStdout();
  // The name STDOUT writes to the process's standard output, which gtest captures, so no file is
  // made.
  Table& t = Create("STDOUT", {ColumnSpec{"c1", "", "%3d", kInt, 1}});
  Put(t, 1, 1, std::int32_t{5});
  Close(t);
  // %3d pads 5 to three characters, and c1 is the default name, so only the data line appears.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  5\n");
  EXPECT_TRUE(Files().empty());
}

// Every table the library writes reopens, however long its lines: many
// double columns (200 once failed at 5,199 characters a line) and text
// cells of the widest text, every character of which needs an escape.
TEST_F(TextWriter, WideTablesAreWrittenAndReopened) {
  struct Case {
    const char* name;
    int doubles;
    int texts;
    std::string cell;
  };
  // A text of the widest width made only of double quotes, each needing an escape, so its written
  // word is several times that width.
  const std::string escaped(kMaxTextWidth, '"');
  const std::string pattern = "it's \\ \"#\" \t ";
  std::string mixed;
  // mixed cycles through pattern's characters until it is kMaxTextWidth long.
  for (std::size_t k = 0; mixed.size() < static_cast<std::size_t>(kMaxTextWidth); ++k) {
    mixed += pattern[k % pattern.size()];
  }
  const Case cases[] = {
      {"doubles200.txt", 200, 0, ""},
      {"doubles1000.txt", 1000, 0, ""},
      {"texts.txt", 3, 40, escaped},
      {"mixed.txt", 1000, 5, mixed},
  };
  for (const Case& c : cases) {
    std::vector<ColumnSpec> columns;
    for (int k = 1; k <= c.doubles; ++k) columns.push_back({"c" + std::to_string(k), "", "", kDouble, 1});
    for (int k = 1; k <= c.texts; ++k) {
      columns.push_back({"t" + std::to_string(k), "", "", -kMaxTextWidth, 1});
    }
    Table& t = Create(c.name, columns);
    for (int row = 1; row <= 2; ++row) {
      // Each double differs by column and row and is near 1e-300, so it needs many digits; for
      // k=1, row=1 it is -1/4 * 1e-300.
      for (int k = 1; k <= c.doubles; ++k) Put(t, k, row, -1.0 / (3 * k + row) * 1e-300);
      for (int k = 1; k <= c.texts; ++k) Put(t, c.doubles + k, row, c.cell);
    }
    Close(t);
    Table& back = Reopen(c.name);
    ASSERT_EQ(back.ncols, c.doubles + c.texts) << c.name;
    ASSERT_EQ(back.nrows, 2) << c.name;
    for (int row = 1; row <= 2; ++row) {
      for (int k = 1; k <= c.doubles; ++k) {
        // Exact equality: the written digits must give back the same double.
        ASSERT_EQ(Get<double>(back, k, row), -1.0 / (3 * k + row) * 1e-300) << c.name << " " << k;
      }
      for (int k = 1; k <= c.texts; ++k) {
        ASSERT_EQ(Get<std::string>(back, c.doubles + k, row), c.cell) << c.name << " " << k;
      }
    }
  }
}

// A text parameter of any length lives whole in a keyword line, whether
// it is added, replaced or given a comment, and reads back whole.
TEST_F(TextWriter, LongTextParametersReadBackWhole) {
  std::string added = "  leading blanks, 'quotes', \"double\", a \\ and # ";
  while (added.size() < 3000) added += added;
  added += "end";  // trailing blanks are dropped, as in every format
  // 110 letters and then a number: a long replacement whose tail looks numeric.
  const std::string replaced = std::string(110, 'r') + " 1.5";
  // 120 digits, too long for any number, must still read back as text.
  const std::string number_like = "12345678901234567890" + std::string(100, '0');
  Table& t = Create("params.txt", {ColumnSpec{"c1", "", "", kInt, 1}});
  Put(t, 1, 1, std::int32_t{1});
  AddHeaderParameter(t, "ADDED", ElementValue(added));
  AddHeaderParameter(t, "REPLACED", ElementValue(std::string("short")));
  ReplaceHeaderParameter(t, "REPLACED", ElementValue(replaced));
  AddHeaderParameter(t, "NUMBERS", ElementValue(number_like));
  // A comment added to a long value must not cut or move the value.
  PutHeaderComment(t, "NUMBERS", "a comment");
  Close(t);
  Table& back = Reopen("params.txt");
  const std::pair<const char*, std::string> expected[] = {
      {"ADDED", added}, {"REPLACED", replaced}, {"NUMBERS", number_like}};
  for (const auto& [keyword, text] : expected) {
    ElementValue value{std::string()};
    GetHeaderParameter(back, keyword, value);
    EXPECT_EQ(std::get<std::string>(value), text) << keyword;
  }
}

}  // namespace
}  // namespace tables::text::testing
