// FITS table data: cells in every caller type, undefined values, row
// removal, shifts and extension.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fits_table.h"
#include "fits_test_support.h"
#include "../../core/tests/table_fixtures.h"
#include "transfer.h"

namespace tables::fits {
namespace {

using namespace testing;

class FitsDataTest : public FitsTest {
 protected:
  // Columns: 1 d (1D), 2 j (1J, TNULL), 3 s (12A), 4 l (1L), 5 arr (5E), 6 i (1I).
  void SetUp() override {
    FitsTest::SetUp();
    file_ = Path("data.fits");
    FitsWriter(file_)
        .Binary(3, {{"d", "1D", ""}, {"j", "1J", ""}, {"s", "12A", ""}, {"l", "1L", ""},
                    {"arr", "5E", ""}, {"i", "1I", ""}})
        .Key("TNULL2", -2147483647L)
        .Reread();
  }
  std::string file_;
};

TEST_F(FitsDataTest, ValuesRoundTripInEveryCallerType) {
  OpenedTable t(file_, iraf::kReadWrite);
  Table& table = *t;
  PutElement(table, t.column(1), 1, ElementValue{2.5});
  PutElement(table, t.column(2), 1, ElementValue{std::int32_t{7}});
  PutElement(table, t.column(3), 1, ElementValue{std::string("abc")});
  PutElement(table, t.column(4), 1, ElementValue{true});
  PutElement(table, t.column(6), 1, ElementValue{std::int16_t{-3}});
  EXPECT_DOUBLE_EQ(Get<double>(table, t.column(1), 1), 2.5);
  EXPECT_EQ(Get<std::int32_t>(table, t.column(1), 1), 3);  // half away from zero
  EXPECT_EQ(Get<std::string>(table, t.column(1), 1), "                      2.5");
  EXPECT_EQ(Get<float>(table, t.column(2), 1), 7.0f);
  EXPECT_EQ(Get<std::string>(table, t.column(2), 1), "          7");
  EXPECT_TRUE(Get<bool>(table, t.column(2), 1));
  EXPECT_EQ(Get<std::string>(table, t.column(3), 1), "abc");
  EXPECT_TRUE(Get<bool>(table, t.column(4), 1));
  EXPECT_EQ(Get<double>(table, t.column(4), 1), 1.0);
  EXPECT_EQ(Get<std::int16_t>(table, t.column(6), 1), -3);
}

// Column transfers over ranges of rows give and store what the cells one
// at a time do: undefined values amid defined ones, numbers narrowed into
// the column's type, texts cut to the column and padding dropped.
TEST_F(FitsDataTest, ColumnRangesMatchTheCellsOneAtATime) {
  OpenedTable t(file_, iraf::kReadWrite);
  Table& table = *t;
  const std::vector<double> doubles = {1.5, kUndefDouble, -2.0, kUndefDouble, 4.4e-310};
  const std::vector<double> into_ints = {7.5, kUndefDouble, -3.5, 12.0, kUndefDouble};
  const std::vector<std::string> texts = {"abc", "", "beyond twelve chars", "  ", "INDEF"};
  PutColumnValues<double>(table, t.column(1), 1, 5, doubles);
  PutColumnValues<double>(table, t.column(2), 1, 5, into_ints);
  PutColumnValues<std::string>(table, t.column(3), 1, 5, texts);
  EXPECT_EQ(table.nrows, 5);

  const std::int32_t expected_ints[] = {8, kUndefInt, -4, 12, kUndefInt};
  const std::string expected_texts[] = {"abc", "", "beyond twelv", "", "INDEF"};
  std::vector<double> d(5);
  std::vector<std::int32_t> j(5);
  std::vector<std::string> s(5);
  bool d_null[5], j_null[5], s_null[5];
  GetColumnValues<double>(table, t.column(1), 1, 5, d, d_null, 20);
  GetColumnValues<std::int32_t>(table, t.column(2), 1, 5, j, j_null, 20);
  GetColumnValues<std::string>(table, t.column(3), 1, 5, s, s_null, 20);
  for (int r = 1; r <= 5; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - 1);
    EXPECT_EQ(std::memcmp(&d[i], &doubles[i], sizeof(double)), 0) << r;
    EXPECT_EQ(d[i], Get<double>(table, t.column(1), r)) << r;
    EXPECT_EQ(d_null[i], doubles[i] == kUndefDouble) << r;
    EXPECT_EQ(j[i], expected_ints[i]) << r;
    EXPECT_EQ(j[i], Get<std::int32_t>(table, t.column(2), r)) << r;
    EXPECT_EQ(j_null[i], expected_ints[i] == kUndefInt) << r;
    EXPECT_EQ(s[i], expected_texts[i]) << r;
    EXPECT_EQ(s[i], Get<std::string>(table, t.column(3), r)) << r;
    EXPECT_EQ(s_null[i], s[i].empty() || s[i] == "INDEF") << r;
  }
}

// Whole-column puts write the bytes that the FITS library's puts of one
// cell at a time write: into columns it would store as they are (written
// past its buffers, many rows at a time), into a scaled column, after
// values it still holds in its buffers, with undefined, extreme,
// subnormal, negative zero and NaN values, and texts empty, cut at the
// width or ended early by a zero byte. A wide column makes the rows span
// several blocks of the writes.
TEST_F(FitsDataTest, ColumnPutsStoreWhatCellPutsStore) {
  const std::vector<ColumnDef> columns = {{"s", "8A", ""}, {"j", "1J", ""}, {"e", "1E", ""},
                                          {"d", "1D", ""}, {"i", "1I", ""}, {"k", "1J", ""},
                                          {"pad", "1000E", ""}};
  const int rows = 2000;
  std::vector<std::string> s(rows);
  std::vector<std::int32_t> j(rows);
  std::vector<float> e(rows);
  std::vector<double> d(rows);
  std::vector<std::int16_t> i(rows);
  const std::int32_t ints[] = {0, 1, -1, 2147483647, -2147483646, kUndefInt, 123456};
  const float reals[] = {0.0f, -0.0f, 1.5f, 3.4028235e38f, 1e-45f, kUndefReal, std::nanf("")};
  const double doubles[] = {0.0, -0.0, 1e300, 4.9406564584124654e-324, kUndefDouble, -2.5};
  const std::int16_t shorts[] = {0, 32767, -32767, kUndefShort, 5};
  for (int r = 0; r < rows; ++r) {
    s[r] = std::string(static_cast<std::size_t>(r % 11), static_cast<char>('a' + r % 26));
    j[r] = ints[r % 7];
    e[r] = reals[r % 7];
    d[r] = doubles[r % 6];
    i[r] = shorts[r % 5];
  }
  s[5] = std::string("ab\0cd", 5);
  auto make = [&](const std::string& name) {
    FitsWriter(name).Binary(0, columns).Key("TNULL2", -2147483647L).Key("TSCAL6", 2.0).Reread();
    return name;
  };
  const std::string by_column = make(Path("by-column.fits"));
  const std::string by_cell = make(Path("by-cell.fits"));
  {
    OpenedTable t(by_column, iraf::kReadWrite);
    PutElement(*t, t.column(2), rows, ElementValue{j[rows - 1]});
    PutColumnValues<std::string>(*t, t.column(1), 1, rows, s);
    PutColumnValues<std::int32_t>(*t, t.column(2), 1, rows, j);
    PutColumnValues<float>(*t, t.column(3), 1, rows, e);
    PutColumnValues<double>(*t, t.column(4), 1, rows, d);
    PutColumnValues<std::int16_t>(*t, t.column(5), 1, rows, i);
    PutColumnValues<std::int32_t>(*t, t.column(6), 1, rows, j);
    for (int r : {1, 2, 700, rows}) {
      const std::size_t k = static_cast<std::size_t>(r - 1);
      EXPECT_EQ(Get<std::string>(*t, t.column(1), r), s[k]) << r;
      EXPECT_EQ(Get<std::int32_t>(*t, t.column(2), r), j[k]) << r;
      EXPECT_EQ(Get<std::int16_t>(*t, t.column(5), r), i[k]) << r;
    }
  }
  {
    OpenedTable t(by_cell, iraf::kReadWrite);
    for (int r = 1; r <= rows; ++r) {
      const std::size_t k = static_cast<std::size_t>(r - 1);
      PutElement(*t, t.column(1), r, ElementValue{s[k]});
      PutElement(*t, t.column(2), r, ElementValue{j[k]});
      PutElement(*t, t.column(3), r, ElementValue{e[k]});
      PutElement(*t, t.column(4), r, ElementValue{d[k]});
      PutElement(*t, t.column(5), r, ElementValue{i[k]});
      PutElement(*t, t.column(6), r, ElementValue{j[k]});
    }
  }
  EXPECT_TRUE(::tables::testing::ReadFile(by_column) == ::tables::testing::ReadFile(by_cell));
}

// The FITS library's search for undefined elements turns subnormal
// numbers into zeros; they, and a negative zero, read back as themselves.
TEST_F(FitsDataTest, TheSmallestDoublesReadBackExactly) {
  OpenedTable t(file_, iraf::kReadWrite);
  Table& table = *t;
  for (double v : {4.9406564584124654e-324, -2.5e-310, -0.0, kUndefDouble}) {
    PutElement(table, t.column(1), 1, ElementValue{v});
    const double got = Get<double>(table, t.column(1), 1);
    EXPECT_EQ(std::memcmp(&got, &v, sizeof v), 0) << v << " read back as " << got;
  }
}

TEST_F(FitsDataTest, TextColumnsConvertByScanning) {
  OpenedTable t(file_, iraf::kReadWrite);
  Table& table = *t;
  Column& s = t.column(3);
  struct Case {
    const char* text;
    double as_double;
    bool as_bool;
  } cases[] = {
      {"12.5", 12.5, true}, {"0.4", 0.4, false}, {"abc", kUndefDouble, false},
      {"TRUE", kUndefDouble, true},
      {"Y", kUndefDouble, true}, {"yes", kUndefDouble, true}, {"", kUndefDouble, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PutElement(table, s, 2, ElementValue{std::string(c.text)});
    EXPECT_EQ(Get<double>(table, s, 2), c.as_double);
    EXPECT_EQ(Get<bool>(table, s, 2), c.as_bool);
  }
  // Numbers and booleans into text use fixed formats, cut to the width.
  PutElement(table, s, 2, ElementValue{1.5});
  EXPECT_EQ(Get<std::string>(table, s, 2), "1.5");
  PutElement(table, s, 2, ElementValue{std::int32_t{42}});
  EXPECT_EQ(Get<std::string>(table, s, 2), "42");
  PutElement(table, s, 2, ElementValue{false});
  EXPECT_EQ(Get<std::string>(table, s, 2), "no");
  PutElement(table, s, 2, ElementValue{kUndefDouble});
  EXPECT_EQ(Get<std::string>(table, s, 2), "INDEF");
}

TEST_F(FitsDataTest, TextIntoNumericColumnsIsScanned) {
  OpenedTable t(file_, iraf::kReadWrite);
  Table& table = *t;
  PutElement(table, t.column(2), 1, ElementValue{std::string("17")});
  EXPECT_EQ(Get<std::int32_t>(table, t.column(2), 1), 17);
  PutElement(table, t.column(2), 1, ElementValue{std::string("none")});
  EXPECT_EQ(Get<std::int32_t>(table, t.column(2), 1), kUndefInt);
  EXPECT_EQ(Get<std::string>(table, t.column(2), 1), "INDEF");
  PutElement(table, t.column(4), 1, ElementValue{std::string("no")});
  EXPECT_FALSE(Get<bool>(table, t.column(4), 1));
  PutElement(table, t.column(1), 1, ElementValue{std::string("INDEF")});
  EXPECT_EQ(Get<double>(table, t.column(1), 1), kUndefDouble);
}

TEST_F(FitsDataTest, ArrayCellsReadTheElementsThatExist) {
  OpenedTable t(file_, iraf::kReadWrite);
  Column& arr = t.column(5);
  tbfap<double>(*t, arr, 1, 1, {1, 2, 3, 4, 5});
  std::vector<double> got;
  EXPECT_EQ(tbfag<double>(*t, arr, 1, 3, 5, got), 3);
  EXPECT_EQ(got, (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(tbfag<double>(*t, arr, 1, 6, 2, got), 0);
  // Further beyond the cell the count goes below 0, as the binary files give it.
  EXPECT_EQ(tbfag<double>(*t, arr, 1, 8, 2, got), -2);
  EXPECT_TRUE(got.empty());
  // A put past the cell would spill into the next row: refused, nothing written.
  EXPECT_EQ(ErrorOf([&] { tbfap<double>(*t, arr, 1, 4, {9, 9, 9}); }),
            std::make_pair(1, std::string("element 6 of column `arr' is beyond its 5 elements")));
  EXPECT_EQ(tbfag<double>(*t, arr, 2, 1, 1, got), 1);
  EXPECT_EQ(got[0], 0.0);  // the next row's first element is untouched

  // An undefined value among defined ones is written element by element.
  tbfap<double>(*t, arr, 2, 1, {1.5, kUndefDouble, 2.5});
  EXPECT_EQ(tbfag<double>(*t, arr, 2, 1, 3, got), 3);
  EXPECT_EQ(got, (std::vector<double>{1.5, kUndefDouble, 2.5}));
  std::vector<float> reals;
  tbfag<float>(*t, arr, 2, 1, 3, reals);
  EXPECT_EQ(reals[1], kUndefReal);
  std::vector<std::string> texts;
  tbfag<std::string>(*t, arr, 2, 1, 2, texts, 15);
  EXPECT_EQ(texts, (std::vector<std::string>{"            1.5", "INDEF"}));
}

TEST_F(FitsDataTest, WritingBeyondTheEndExtendsWithUndefinedRows) {
  {
    OpenedTable t(file_, iraf::kReadWrite);
    PutElement(*t, t.column(1), 6, ElementValue{9.0});
    EXPECT_EQ(t->nrows, 6);
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(2), 5), kUndefInt);
    EXPECT_EQ(Get<double>(*t, t.column(1), 5), kUndefDouble);
    EXPECT_EQ(Get<std::int16_t>(*t, t.column(6), 4), kUndefShort);
    EXPECT_EQ(Get<std::string>(*t, t.column(3), 4), "");
  }
  FitsReader r(file_, 2);
  EXPECT_EQ(r.Rows(), 6);
  EXPECT_EQ(r.Value("NAXIS2"), "6");
  // The short column had no TNULL: the extension added one.
  EXPECT_EQ(r.Value("TNULL6"), "-32767");
  EXPECT_EQ(r.Comment("TNULL6"), "undefined value for column");

  // Rows added many at a time: more than one write's worth of them.
  OpenedTable t(file_, iraf::kReadWrite);
  const int far = 100000;
  PutElement(*t, t.column(2), far, ElementValue{std::int32_t{5}});
  for (int row : {7, 40000, 70000, far - 1}) {
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(2), row), kUndefInt) << row;
    EXPECT_EQ(Get<std::int16_t>(*t, t.column(6), row), kUndefShort) << row;
  }
  EXPECT_EQ(Get<std::int32_t>(*t, t.column(2), far), 5);
  EXPECT_EQ(Get<double>(*t, t.column(1), 6), 9.0);
}

// Rows added to a table with another unit after it make room for
// themselves; the unit after it moves on whole.
TEST_F(FitsDataTest, ExtendingATableBeforeAnotherUnitKeepsThatUnit) {
  const std::string file = Path("two.fits");
  FitsWriter(file)
      .Binary(2, {{"j", "1J", ""}, {"s", "8A", ""}})
      .Image()
      .Key("MARK", "after", "the unit after the table");
  {
    OpenedTable t(file + "[1]", iraf::kReadWrite);
    PutElement(*t, t.column(1), 2, ElementValue{std::int32_t{7}});
    PutElement(*t, t.column(1), 50000, ElementValue{std::int32_t{9}});
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(1), 40000), kUndefInt);
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(1), 2), 7);
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(1), 50000), 9);
  }
  FitsReader table(file, 2);
  EXPECT_EQ(table.Rows(), 50000);
  FitsReader image(file, 3);
  EXPECT_EQ(image.Value("MARK"), "'after   '");
  EXPECT_EQ(image.Value("NAXIS1"), "2");
}

TEST_F(FitsDataTest, APreparedUndefinedRowIsReused) {
  OpenedTable t(file_, iraf::kReadWrite);
  PutElement(*t, t.column(1), 4, ElementValue{1.0});
  ASSERT_TRUE(t->fits_null_row_valid);
  int cards = t->npar;
  PutElement(*t, t.column(1), 8, ElementValue{2.0});
  EXPECT_EQ(t->npar, cards);  // no header change the second time
  EXPECT_EQ(Get<std::int16_t>(*t, t.column(6), 7), kUndefShort);
  EXPECT_EQ(Get<double>(*t, t.column(1), 7), kUndefDouble);
}

TEST_F(FitsDataTest, ByteAndBitColumnsExtendWithoutBogusNulls) {
  const std::string file = Path("bits.fits");
  FitsWriter(file).Binary(1, {{"b", "1B", ""}, {"x", "12X", ""}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    EXPECT_EQ(t.column(2).nelem, 12);
    tbfap<std::int16_t>(*t, t.column(2), 1, 1, {1, 0, 1, 1});
    std::vector<std::int16_t> bits;
    EXPECT_EQ(tbfag<std::int16_t>(*t, t.column(2), 1, 1, 12, bits), 12);
    EXPECT_EQ(bits, (std::vector<std::int16_t>{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    PutElement(*t, t.column(1), 3, ElementValue{std::int16_t{200}});
    EXPECT_EQ(Get<std::int16_t>(*t, t.column(1), 2), 0);
    EXPECT_EQ(Get<std::int16_t>(*t, t.column(1), 3), 200);
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Rows(), 3);
  EXPECT_FALSE(r.Has("TNULL1"));
  EXPECT_FALSE(r.Has("TNULL2"));
}

// Columns without TNULL as other writers make them, their stored (raw)
// values holding what a new TNULL would be: the standard one where it is
// free, else the least raw value that is, scaled columns alike. Column 1
// holds the raw values, column 2 takes the put that extends the table.
TEST_F(FitsDataTest, ExtendingGivesTnullsNoStoredValueHolds) {
  struct Case {
    const char* what;
    const char* tform;
    std::vector<long> raw;  // three rows
    double tscal, tzero;
    const char* tnull;
  };
  const Case cases[] = {
      {"short holding -32767", "1I", {-32767, 0, 5}, 1, 0, "-32768"},
      {"unsigned short holding 1, 2, 65535", "1I", {-32767, -32766, 32767}, 1, 32768, "-32768"},
      {"short leaving -32767 free", "1I", {-32768, 32767, 0}, 1, 0, "-32767"},
      {"short holding the least values", "1I", {-32766, -32768, -32767}, 1, 0, "-32765"},
      {"int holding the least values", "1J", {-2147483647, -2147483647 - 1, 7}, 1, 0,
       "-2147483646"},
      {"scaled int", "1J", {1, 2, 3}, 0.5, 10, "-2147483647"},
      {"short array holding -32767 in a later element", "2I", {0, 1, 2, -32767, 4, 5}, 1, 0,
       "-32768"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("foreign.fits");
    std::filesystem::remove(file);
    const long nelem = static_cast<long>(c.raw.size()) / 3;
    {
      FitsWriter w(file);
      w.Binary(3, {{"c", c.tform, ""}, {"d", "1D", ""}}).Longs(1, 1, c.raw);
      if (c.tscal != 1 || c.tzero != 0) w.Key("TSCAL1", c.tscal).Key("TZERO1", c.tzero);
      w.Reread();
    }
    std::vector<double> values;
    for (long raw : c.raw) values.push_back(static_cast<double>(raw) * c.tscal + c.tzero);
    {
      OpenedTable t(file, iraf::kReadWrite);
      PutElement(*t, t.column(2), 4, ElementValue{1.0});
      EXPECT_EQ(t->nrows, 4);
      std::vector<double> cell;
      for (int row = 1; row <= 3; ++row) {
        tbfag<double>(*t, t.column(1), row, 1, static_cast<int>(nelem), cell);
        EXPECT_EQ(cell, std::vector<double>(values.begin() + (row - 1) * nelem,
                                            values.begin() + row * nelem));
      }
      tbfag<double>(*t, t.column(1), 4, 1, static_cast<int>(nelem), cell);
      EXPECT_EQ(cell, std::vector<double>(static_cast<std::size_t>(nelem), kUndefDouble));
    }
    FitsReader r(file, 2);
    EXPECT_EQ(r.Value("TNULL1"), c.tnull);
    EXPECT_EQ(r.Doubles(1, 1, static_cast<long>(values.size())), values);  // none masked
    EXPECT_EQ(r.Doubles(1, 4, nelem), std::vector<double>(static_cast<std::size_t>(nelem), -999));
  }
}

TEST_F(FitsDataTest, AColumnHoldingEveryValueGetsNoTnull) {
  const std::string file = Path("full.fits");
  std::vector<long> every;
  for (long v = -32768; v <= 32767; ++v) every.push_back(v);
  FitsWriter(file).Binary(65536, {{"c", "1I", ""}}).Longs(1, 1, every);
  {
    OpenedTable t(file, iraf::kReadWrite);
    EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(1), 65537, ElementValue{1.0}); }),
              std::make_pair(int{kErrBadArgument},
                             std::string("column `c' has no TNULL1, and every value it can "
                                         "store is stored in it: it can't hold an undefined "
                                         "element")));
    EXPECT_EQ(t->nrows, 65536);
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Rows(), 65536);
  EXPECT_FALSE(r.Has("TNULL1"));
}

// A defined value whose stored form is the column's TNULL would read back
// undefined: the put is refused, naming the column and the value, whatever
// the caller's type, and nothing of it is written (columns: TnullColumns,
// u with three elements).
TEST_F(FitsDataTest, PutsStoredAsTheTnullAreRefused) {
  const std::string file = Path("guarded.fits");
  FitsWriter(file).TnullColumns(1, "3I").Doubles(1, 1, {1, 2, 3}).Doubles(2, 1, {10.5});
  OpenedTable t(file, iraf::kReadWrite);
  auto refusal = [](const char* column, const char* value, int number) {
    return std::make_pair(int{kErrBadArgument},
                          "column `" + std::string(column) + "': the value " + value +
                              " would be stored as its undefined value (TNULL" +
                              std::to_string(number) + ") and read back as undefined");
  };
  struct Case {
    int column;
    ElementValue value;
    std::pair<int, std::string> error;  // code 0: written
    double reads;
  };
  const Case cases[] = {
      {1, ElementValue{0.0}, refusal("u", "0.", 1), 1},
      {1, ElementValue{std::int32_t{0}}, refusal("u", "0.", 1), 1},
      {1, ElementValue{std::string(" 0")}, refusal("u", "0.", 1), 1},
      {1, ElementValue{false}, refusal("u", "0.", 1), 1},
      {1, ElementValue{7.0}, {0, ""}, 7},
      {2, ElementValue{13.5}, refusal("j", "13.5", 2), 10.5},
      {2, ElementValue{13.4}, refusal("j", "13.4", 2), 10.5},  // raw 6.8, stored as 7
      {2, ElementValue{13.2}, {0, ""}, 13},                    // raw 6.4, stored as 6
      {3, ElementValue{std::int16_t{255}}, refusal("b", "255", 3), 0},
      {3, ElementValue{std::int16_t{254}}, {0, ""}, 254},
      {4, ElementValue{kUndefShort}, {0, ""}, kUndefDouble},
      {4, ElementValue{std::int32_t{-32767}}, {0, ""}, kUndefDouble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.second);
    EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(c.column), 1, c.value); }), c.error);
    EXPECT_EQ(Get<double>(*t, t.column(c.column), 1), c.reads);
  }
  // One refused element of an array leaves the whole cell as it was.
  const std::vector<double> cell_values{5, 0, kUndefDouble};
  EXPECT_EQ(ErrorOf([&] {
              PutArrayValues<double>(*t, t.column(1), 1, 1, std::span<const double>(cell_values));
            }),
            refusal("u", "0.", 1));
  std::vector<double> cell;
  tbfag<double>(*t, t.column(1), 1, 1, 3, cell);
  EXPECT_EQ(cell, (std::vector<double>{7, 2, 3}));
  // So is a whole-column put, which the FITS library takes a range of rows
  // at a time, and which would grow the table.
  const std::vector<double> column{13.2, 13.5};
  EXPECT_EQ(ErrorOf([&] { PutColumnValues<double>(*t, t.column(2), 1, 2, std::span<const double>(column)); }),
            refusal("j", "13.5", 2));
  // Values are looked at a block at a time: the refused one is found, and
  // named, on either side of a block's edge.
  for (std::size_t at : {1023u, 1024u, 2500u}) {
    std::vector<double> many(3000, 13.2);
    many[at] = 13.5;
    EXPECT_EQ(ErrorOf([&] { PutColumnValues<double>(*t, t.column(2), 1, 3000, std::span<const double>(many)); }),
              refusal("j", "13.5", 2));
  }
  EXPECT_EQ(Get<double>(*t, t.column(2), 1), 13);

  // A refused call changes nothing: not a row it reaches beyond the end,
  // not another column of the row, not an earlier block of the column.
  EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(2), 9, ElementValue{13.5}); }),
            refusal("j", "13.5", 2));
  EXPECT_EQ(t->nrows, 1);
  Column* const row_columns[] = {&t.column(3), &t.column(2)};
  const double row_values[] = {17, 13.5};
  EXPECT_EQ(ErrorOf([&] {
              PutRowValues<double>(*t, row_columns, 1, std::span<const double>(row_values));
            }),
            refusal("j", "13.5", 2));
  EXPECT_EQ(Get<double>(*t, t.column(3), 1), 254);
  std::vector<double> blocks(200000, 12.0);
  blocks.back() = 13.5;
  EXPECT_EQ(ErrorOf([&] { PutColumnValues<double>(*t, t.column(2), 1, 200000, std::span<const double>(blocks)); }),
            refusal("j", "13.5", 2));
  EXPECT_EQ(t->nrows, 1);
  EXPECT_EQ(Get<double>(*t, t.column(2), 1), 13);
}

// An ASCII table reads a field that begins with the TNULL text as
// undefined: a column with a field beginning with "*" gets the first free
// text instead, and later texts that would begin with it are refused.
TEST_F(FitsDataTest, AsciiColumnsGetAFreeTextTnull) {
  const std::string file = Path("ascii-star.fits");
  FitsWriter(file)
      .Table(ASCII_TBL, 2, {{"s", "A5", ""}, {"n", "I5", ""}})
      .Texts(1, 1, {"a", "*x"})
      .Longs(2, 1, {1, 2})
      .Key("TNULL2", "-9999");
  {
    OpenedTable t(file, iraf::kReadWrite);
    PutElement(*t, t.column(2), 3, ElementValue{std::int32_t{3}});
    EXPECT_EQ(Get<std::string>(*t, t.column(1), 2), "*x");
    EXPECT_EQ(Get<std::string>(*t, t.column(1), 3), "");
    for (const char* text : {"!", "!b"}) {
      EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(1), 1, ElementValue{std::string(text)}); }),
                std::make_pair(int{kErrBadArgument},
                               "column `s': the value `" + std::string(text) +
                                   "' would be stored as its undefined value (TNULL1) and read "
                                   "back as undefined"));
    }
    const std::vector<std::string> texts{"c", "!c"};
    EXPECT_EQ(ErrorOf([&] { PutColumnValues<std::string>(*t, t.column(1), 1, 2, std::span<const std::string>(texts)); }).first,
              kErrBadArgument);
    EXPECT_EQ(Get<std::string>(*t, t.column(1), 1), "a");
    PutElement(*t, t.column(1), 1, ElementValue{std::string("b!")});
    EXPECT_EQ(Get<std::string>(*t, t.column(1), 1), "b!");
    // The FITS library writes -9999 into all of I5, where -999 leaves a blank.
    EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(2), 1, ElementValue{-9999.0}); }).first,
              kErrBadArgument);
    PutElement(*t, t.column(2), 1, ElementValue{-999.0});
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(2), 1), -999);
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Value("TNULL1"), "'!       '");
  EXPECT_EQ(r.Rows(), 3);

  // A one-character column holding every printable character has no free
  // text.
  const std::string full = Path("ascii-full.fits");
  std::vector<std::string> every;
  for (char c = '!'; c <= '~'; ++c) every.emplace_back(1, c);
  FitsWriter(full).Table(ASCII_TBL, 94, {{"c", "A1", ""}}).Texts(1, 1, every);
  OpenedTable t(full, iraf::kReadWrite);
  EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(1), 95, ElementValue{std::string("a")}); })
                .second,
            "column `c' has no TNULL1, and every value it can store is stored in it: it can't "
            "hold an undefined element");
}

TEST_F(FitsDataTest, ComplexColumnsGiveRealAndImaginaryParts) {
  const std::string file = Path("complex.fits");
  FitsWriter(file).Binary(1, {{"c", "2C", ""}}).Doubles(1, 1, {1.5, 2.5, 3.5, 4.5});
  OpenedTable t(file, iraf::kReadWrite);
  std::vector<double> got;
  EXPECT_EQ(tbfag<double>(*t, t.column(1), 1, 1, 9, got), 4);
  EXPECT_EQ(got, (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  // Parts that are negative zeros or subnormal floats read back bit for
  // bit, as doubles and as reals, as an E column's do.
  const std::vector<float> parts = {-0.0f, 1.4e-45f, -1.0e-40f, 3.0f};
  const std::vector<double> wide(parts.begin(), parts.end());
  PutArrayValues<double>(*t, t.column(1), 1, 1, wide);
  std::vector<float> narrow;
  EXPECT_EQ(tbfag<double>(*t, t.column(1), 1, 1, 4, got), 4);
  EXPECT_EQ(tbfag<float>(*t, t.column(1), 1, 1, 4, narrow), 4);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const double want = parts[i];
    EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << i << ": " << got[i];
    EXPECT_EQ(std::memcmp(&narrow[i], &parts[i], sizeof parts[i]), 0) << i << ": " << narrow[i];
  }
}

TEST_F(FitsDataTest, RowsSetUndefinedRemovedAndShifted) {
  OpenedTable t(file_, iraf::kReadWrite);
  Table& table = *t;
  for (int row = 1; row <= 10; ++row) {
    PutElement(table, t.column(1), row, ElementValue{double(row)});
    PutElement(table, t.column(3), row, ElementValue{std::string("r") + std::to_string(row)});
  }
  auto rows = [&] {
    std::vector<double> v;
    for (int row = 1; row <= table.nrows; ++row) v.push_back(Get<double>(table, t.column(1), row));
    return v;
  };
  tbfsft(table, 4, -2);  // rows 4 and 5 go
  EXPECT_EQ(rows(), (std::vector<double>{1, 2, 3, 6, 7, 8, 9, 10}));
  tbfsft(table, 7, -5);  // only the rows from 7 on go
  EXPECT_EQ(rows(), (std::vector<double>{1, 2, 3, 6, 7, 8}));
  tbfsft(table, 20, 3);  // beyond the last row: nothing
  EXPECT_EQ(table.nrows, 6);
  tbfsft(table, 2, 2);   // rows 2.. move down by 2; the opened rows keep their contents
  EXPECT_EQ(rows(), (std::vector<double>{1, 2, 3, 2, 3, 6, 7, 8}));
  EXPECT_EQ(Get<std::string>(table, t.column(3), 4), "r2");
  tbfsft(table, 8, 3);   // opened rows beyond the old end are undefined
  EXPECT_EQ(rows(), (std::vector<double>{1, 2, 3, 2, 3, 6, 7, 8, kUndefDouble, kUndefDouble, 8}));
  tbfchp(table, 2);
  EXPECT_EQ(table.nrows, 9);
  tbfnll(table, 0, 2);
  tbfudf(table, {&t.column(3)}, 3);
  EXPECT_EQ(rows()[0], kUndefDouble);
  EXPECT_EQ(rows()[2], 3);
  EXPECT_EQ(Get<std::string>(table, t.column(3), 3), "");
  EXPECT_EQ(Get<std::int32_t>(table, t.column(2), 2), kUndefInt);
  tbfchp(table, 50);
  EXPECT_EQ(table.nrows, 0);
  t.Close();
  EXPECT_EQ(FitsReader(file_, 2).Rows(), 0);
}

TEST_F(FitsDataTest, AsciiTablesExtendWithStarNulls) {
  const std::string file = Path("ascii.fits");
  FitsWriter(file).Table(ASCII_TBL, 1, {{"n", "I6", ""}, {"x", "E12.4", ""}, {"s", "A5", ""}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    EXPECT_EQ(t->subtype, kFitsAscii);
    PutElement(*t, t.column(1), 1, ElementValue{std::int32_t{42}});
    PutElement(*t, t.column(2), 1, ElementValue{0.5});
    PutElement(*t, t.column(3), 3, ElementValue{std::string("abc")});
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(1), 1), 42);
    EXPECT_EQ(Get<std::string>(*t, t.column(1), 1), "    42");
    EXPECT_EQ(Get<std::int32_t>(*t, t.column(1), 2), kUndefInt);
    EXPECT_EQ(Get<float>(*t, t.column(2), 2), kUndefReal);
    EXPECT_EQ(Get<std::string>(*t, t.column(3), 2), "");  // not the TNULL's "*"
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Rows(), 3);
  EXPECT_EQ(r.Value("TNULL1"), "'*       '");
  EXPECT_EQ(r.Value("TNULL2"), "'*       '");
}

TEST_F(FitsDataTest, FailuresCarryTheFitsStatus) {
  OpenedTable t(file_, iraf::kReadWrite);
  SetFaultHook([](std::string_view wrapper) { return wrapper == "fspcld" ? 108 : 0; });
  auto [code, text] = ErrorOf([&] { PutElement(*t, t.column(1), 1, ElementValue{1.0}); });
  SetFaultHook(nullptr);
  EXPECT_EQ(code, 108);
  EXPECT_NE(text.find("fspcld"), std::string::npos);
  // Nothing was written: the row count did not move past the rows present.
  EXPECT_EQ(t->nrows, 3);
}

TEST_F(FitsDataTest, ReadOnlyTablesRefuseWrites) {
  OpenedTable t(file_, iraf::kReadOnly);
  EXPECT_EQ(ErrorOf([&] { PutElement(*t, t.column(1), 1, ElementValue{1.0}); }).first,
            kErrReadOnly);
}

}  // namespace
}  // namespace tables::fits
