// Text tables as other programs and people write them: each file opens
// with the values its writer meant; and a file a table cannot hold is
// refused at open, naming the file, the line and what is at fault.
#include <sys/resource.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "text_table_support.h"

namespace tables::text::testing {
namespace {

class TextOutsideFiles : public TextTableTest {};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every cell as text, row by row ("" for an undefined one).
std::vector<std::vector<std::string>> Cells(TextTableTest& test, Table& t) {
  std::vector<std::vector<std::string>> rows;
  for (int row = 1; row <= t.nrows; ++row) {
    std::vector<std::string> cells;
    for (int k = 1; k <= t.ncols; ++k) {
      Column& c = *ColumnNumber(t, k);
      cells.push_back(c.type < 0 ? GetElementAs<std::string>(t, c, row)
                                 : (GetElementAs<double>(t, c, row) == kUndefDouble
                                        ? ""
                                        : std::to_string(GetElementAs<double>(t, c, row))));
    }
    rows.push_back(cells);
  }
  (void)test;
  return rows;
}

TEST_F(TextOutsideFiles, FilesAsOthersWriteThemOpenWithTheValuesMeant) {
  using Rows = std::vector<std::vector<std::string>>;
  const std::string d15 = std::to_string(1.5), d0 = std::to_string(-0.0);
  const std::string d1 = std::to_string(1.0), d2 = std::to_string(2.0), d3 = std::to_string(3.0);
  const Rows names = {{d1, "Barnard's", d15}, {d2, "O\"Neil", ""}, {d3, "Alpha Cen", d0}};
  const struct {
    const char* writer;
    std::string content;
    Rows want;
  } cases[] = {
      // astropy's writers that put no names line before the values.
      {"astropy no_header", "1 Barnard's 1.5\n2 \"O\"\"Neil\" nan\n3 \"Alpha Cen\" -0.0\n", names},
      {"astropy commented_header",
       "# id name flux\n1 Barnard's 1.5\n2 \"O\"\"Neil\" nan\n3 \"Alpha Cen\" -0.0\n", names},
      // numpy's savetxt, with a NaN and an infinity (no number a text
      // table's cells hold: undefined, and the column stays a number one).
      {"numpy savetxt",
       "1.500000000000000000e+00 nan\ninf -0.000000000000000000e+00\n",
       {{d15, ""}, {"", d0}}},
      {"numpy savetxt without nan", "1.500000000000000000e+00 2.000000000000000000e+00\n",
       {{d15, d2}}},
      // People: apostrophes and double quotes inside words, comments
      // after values, a byte-order mark.
      {"apostrophes", "1 it's 2\n2 O'Brien 3\n", {{d1, "it's", d2}, {d2, "O'Brien", d3}}},
      {"primes and seconds", "1 5' 2\n2 10\" 3\n", {{d1, "5'", d2}, {d2, "10\"", d3}}},
      {"comment after an apostrophe", "1 it's # O'Brien 2\n2 x # y\n",
       {{d1, "it's"}, {d2, "x"}}},
      {"byte-order mark", "\xEF\xBB\xBF" "1 2.5\n3 4\n", {{d1, std::to_string(2.5)}, {d3, "4.000000"}}},
  };
  for (const auto& c : cases) {
    Table& t = OpenContent(c.content, "outside.txt");
    EXPECT_EQ(Cells(*this, t), c.want) << c.writer;
    Close(t);
  }
  // The mark does not make the first column text.
  Table& marked = OpenContent("\xEF\xBB\xBF" "1 2.5\n", "marked.txt");
  EXPECT_EQ(Col(marked, 1).type, kInt);
  // numpy's -0.0 keeps its sign, NaN and infinity change no other cell.
  Table& numpy = OpenContent("-0.000000000000000000e+00 1\nnan 2\ninf 3\n", "numpy.txt");
  EXPECT_EQ(Col(numpy, 1).type, kDouble);
  EXPECT_TRUE(SameBits(Get<double>(numpy, 1, 1), -0.0));
  EXPECT_EQ(Get<double>(numpy, 1, 2), kUndefDouble);
}

// Until a column's type is settled every cell keeps its own text: a column
// that turns to text holds each as the file has it, through a write-back.
// Only an undefined word is undefined: INDEFINITE is a text.
TEST_F(TextOutsideFiles, ColumnsThatTurnToTextKeepEachCellsText) {
  const std::string content =
      "0012 1.0 1e5 -0.0 nan INDEF +5\n"
      "-0 2.50 .5 5. inf 2 123456789012345678\n"
      "x y z w v INDEFINITE t\n";
  const std::vector<std::vector<std::string>> want = {
      {"0012", "1.0", "1e5", "-0.0", "nan", "", "+5"},
      {"-0", "2.50", ".5", "5.", "inf", "2", "123456789012345678"},
      {"x", "y", "z", "w", "v", "INDEFINITE", "t"},
  };
  WriteText("turn.txt", content);
  Table& t = Open("turn.txt", iraf::kReadWrite);
  for (int k = 1; k <= t.ncols; ++k) EXPECT_LT(Col(t, k).type, 0) << k;
  EXPECT_EQ(Cells(*this, t), want);
  Put<std::string>(t, 1, 3, "x2");  // a change, so that the table is written back
  Close(t);
  Table& back = Open("turn.txt");
  auto changed = want;
  changed[2][0] = "x2";
  EXPECT_EQ(Cells(*this, back), changed);
}

TEST_F(TextOutsideFiles, TablesTheLibraryCannotHoldAreRefusedAtOpen) {
  const struct {
    std::string content;
    std::string message;
  } cases[] = {
      {"1 " + std::string(1500, 'v') + "\n",
       "line 1: string in column c2 is too long for a table; the maximum is 1022"},
      {"#c a\n#c x ch*2000\n1 2\n", "line 2: column x: char string column can't be that wide"},
      {"#c x i %q\n1\n", "line 1: column x: bad print format `%q'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { OpenContent(c.content); }), Path("t.txt") + ", " + c.message);
  }
}

// More columns than a table holds on a simple table's first line: refused
// at the first value past the bound, at a cost in proportion to the line.
TEST_F(TextOutsideFiles, TheColumnBoundIsKeptAtTheDoor) {
  const std::string refusal = ", line 1: value 32769 of the first line would define a column "
                              "beyond the 32768 a table holds";
  std::string forty_thousand;
  for (int k = 0; k < 40000; ++k) forty_thousand += "1 ";
  EXPECT_EQ(ErrorOf([&] { OpenContent(forty_thousand + "\n"); }), Path("t.txt") + refusal);

  std::string million(2000000, ' ');
  for (std::size_t i = 0; i < million.size(); i += 2) million[i] = 'a';
  WriteText("wide.txt", million + "\n");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(ErrorOf([&] { Open("wide.txt"); }), Path("wide.txt") + refusal);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // The file is 2 MB; the columns it may define take a few dozen.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024);

  // Nor does a program define more columns than a table holds.
  Table& made = Create("made.txt", {ColumnSpec{"c1", "", "", kInt, 1}});
  const std::vector<ColumnSpec> more(kMaxColumns, ColumnSpec{"x", "", "", kInt, 1});
  EXPECT_EQ(ErrorOf([&] { DefineColumns(made, more); }),
            "tbcdef:  a table holds at most 32768 columns; 1 defined, 32768 more asked for");
  EXPECT_EQ(made.ncols, 1);
}

}  // namespace
}  // namespace tables::text::testing
