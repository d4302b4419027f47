/*
 * Tests of the text table's in-memory column stores: how values of one type are put into and read
 * back from columns of another, how declared types map to stored types, and how column ranges, row
 * shifts, undefined rows and cells, keyword lines and added columns behave. Each test builds a
 * table through TextTableTest::Create and checks it with the fixture's Get and Put, or with
 * Stored, which reads the column store directly. Stored can therefore check rows the shifts have
 * left beyond the rows in use.
 */
#include "text_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <limits>

#include "text_table_support.h"

namespace tables::text::testing {
namespace {

// Builds the padding a right-aligned format leaves. For example, "%25.16g" prints 1.5 as three
// characters in a 25-wide field, so the expected text is Blanks(22) + "1.5".
std::string Blanks(int n) { return std::string(n, ' '); }

// A cell read straight from the store, beyond the rows in use too.
template <class T>
T Stored(Table& t, int column, int row) {
  // The T{} alternative chosen here sets the type the cell is read as. std::get<T> then takes the
  // value back out in that type.
  ElementValue value{T{}};
  text::GetElement(*ColumnNumber(t, column), row, value);
  return std::get<T>(value);
}

// One conversion case. `put` is written to row 1 of a single column of `column_type`, and `want`
// is both the expected value and, by its variant alternative, the type it is read back in.
struct ConversionCase {
  const char* name;
  int column_type;
  std::string format;  // empty: the type's default
  ElementValue put;
  ElementValue want;   // read back in this value's type
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class Conversions : public TextTableTest,
                    public ::testing::WithParamInterface<ConversionCase> {};

// Each case makes its own one-column table and writes only row 1. Nothing from one case leaks into
// the next.
TEST_P(Conversions, PutThenGet) {
  const ConversionCase& c = GetParam();
  Table& t = Create("conv.txt", {ColumnSpec{"x", "", c.format, c.column_type, 1}});
  Column& column = Col(t, 1);
  PutElement(t, column, 1, c.put);
  ElementValue got = c.want;
  // Clearing `got` keeps its alternative, so GetElement reads in the wanted type. It also stops a
  // pass from coming from the expected value merely being left in place.
  std::visit([](auto& v) { v = {}; }, got);
  GetElement(t, column, 1, got);
  EXPECT_EQ(got, c.want);
}

// Worked limits in these cases: 3e9 is past the int32 maximum of about 2.147e9, and 40000 is past
// the int16 maximum of 32767, so both read as undefined. Halves round away from zero (2.5 to 3,
// -2.5 to -3), and a boolean into 2-wide text is cut to "ye".
INSTANTIATE_TEST_SUITE_P(
    Store, Conversions,
    ::testing::Values(
        ConversionCase{"DoubleIntoIntRounds", kInt, "", 2.5, std::int32_t{3}},
        ConversionCase{"NegativeHalfRoundsAway", kInt, "", -2.5, std::int32_t{-3}},
        ConversionCase{"UndefinedDoubleIntoInt", kInt, "", kUndefDouble, kUndefInt},
        ConversionCase{"HugeDoubleIntoIntIsUndefined", kInt, "", 3e9, kUndefInt},
        ConversionCase{"UndefinedRealIntoInt", kInt, "", kUndefReal, kUndefInt},
        ConversionCase{"IntReadAsDouble", kInt, "", std::int32_t{3}, 3.0},
        ConversionCase{"UndefinedIntReadAsDouble", kInt, "", kUndefInt, kUndefDouble},
        // An undefined number reads as false, as in every table format.
        ConversionCase{"UndefinedIntReadsFalse", kInt, "", kUndefInt, false},
        ConversionCase{"BigDoubleAsShort", kDouble, "", 40000.0, kUndefShort},
        ConversionCase{"BigDoubleAsInt", kDouble, "", 40000.0, std::int32_t{40000}},
        ConversionCase{"DoubleBeyondRealRange", kDouble, "", 1e39, kUndefReal},
        ConversionCase{"UndefinedShortIntoDouble", kDouble, "", kUndefShort, kUndefDouble},
        ConversionCase{"UndefinedDoubleReadsFalse", kDouble, "", kUndefDouble, false},
        ConversionCase{"DoubleAsTextWithColumnFormat", kDouble, "%25.16g", 1.5,
                       Blanks(22) + "1.5"},
        ConversionCase{"UndefinedDoubleAsText", kDouble, "%25.16g", kUndefDouble,
                       std::string("INDEF")},
        ConversionCase{"UndefinedIntAsText", kInt, "", kUndefInt, std::string("INDEF")},
        ConversionCase{"LeadingDigitsIntoInt", kInt, "", std::string("12abc"), std::int32_t{12}},
        ConversionCase{"LettersIntoInt", kInt, "", std::string("abc"), kUndefInt},
        ConversionCase{"IndefIntoDouble", kDouble, "", std::string("INDEF"), kUndefDouble},
        ConversionCase{"SexagesimalIntoDouble", kDouble, "", std::string("1:30"), 1.5},
        ConversionCase{"FirstWordYes", -12, "", std::string("  Yes other"), true},
        ConversionCase{"FirstWordTrue", -12, "", std::string("TRUE"), true},
        ConversionCase{"LetterYIsTrue", -12, "", std::string("y"), true},
        ConversionCase{"OtherWordIsFalse", -12, "", std::string("yesterday"), false},
        ConversionCase{"TrueIntoNarrowText", -2, "", true, std::string("ye")},
        ConversionCase{"FalseIntoText", -8, "", false, std::string("no")},
        ConversionCase{"DoubleIntoText", -20, "", 0.1, std::string("0.1")},
        ConversionCase{"RealIntoText", -20, "", 1.5f, std::string("1.5")},
        ConversionCase{"UndefinedIntIntoText", -20, "", kUndefInt, std::string("INDEF")},
        ConversionCase{"ShortIntoText", -20, "", std::int16_t{-7}, std::string("-7")},
        // A text table keeps a text whole: its column widens.
        ConversionCase{"TextKeptWhole", -3, "", std::string("abcdef"), std::string("abcdef")},
        ConversionCase{"TextAsShortBeyondRange", -8, "", std::string("40000"), kUndefShort},
        ConversionCase{"TextAsRealNotANumber", -8, "", std::string("x"), kUndefReal}),
    [](const auto& info) { return std::string(info.param.name); });

// A declared real is stored as a double, a short as an int, and a boolean as 8-wide left-aligned
// text. A true boolean is then written as the word "yes".
TEST_F(TextTableTest, DeclaredTypesBecomeStoredTypes) {
  Table& t = Create("types.txt", {ColumnSpec{"r", "", "", kReal, 1},
                                  ColumnSpec{"s", "", "", kShort, 1},
                                  ColumnSpec{"b", "", "", kBoolean, 1}});
  EXPECT_EQ(Col(t, 1).type, kDouble);
  EXPECT_EQ(Col(t, 2).type, kInt);
  EXPECT_EQ(Col(t, 3).type, -8);
  EXPECT_EQ(Col(t, 3).format, "%-8s");
  Put(t, 3, 1, true);
  EXPECT_EQ(Get<std::string>(t, 3, 1), "yes");
  EXPECT_TRUE(Get<bool>(t, 3, 1));
  // New rows of every store start undefined.
  EXPECT_EQ(Get<double>(t, 1, 1), kUndefDouble);
  EXPECT_EQ(Get<std::int32_t>(t, 2, 1), kUndefInt);
}

// Room is made for rows 1 to 3 before the range puts. Read as text, an empty cell and "INDEF" both
// report null. Read as booleans, an undefined double reports no null.
TEST_F(TextTableTest, ColumnRangesReportNulls) {
  Table& t = Create("range.txt", {ColumnSpec{"t", "", "", -8, 1}, ColumnSpec{"d", "", "", kDouble, 1}});
  for (int row = 1; row <= 3; ++row) MakeRoomForRow(t, row);
  PutColumnRange<std::string>(Col(t, 1), 1, 3, {"", "INDEF", "x"});
  PutColumnRange<double>(Col(t, 2), 1, 3, {1.0, kUndefDouble, 3.0});
  std::vector<std::string> texts;
  std::vector<bool> nulls;
  GetColumnRange(Col(t, 1), 1, 3, texts, nulls);
  EXPECT_EQ(texts, (std::vector<std::string>{"", "INDEF", "x"}));
  EXPECT_EQ(nulls, (std::vector<bool>{true, true, false}));
  std::vector<double> doubles;
  GetColumnRange(Col(t, 2), 1, 3, doubles, nulls);
  EXPECT_EQ(nulls, (std::vector<bool>{false, true, false}));
  std::vector<bool> booleans;
  GetColumnRange(Col(t, 2), 1, 3, booleans, nulls);
  EXPECT_EQ(nulls, (std::vector<bool>{false, false, false}));
  // Last before first: nothing.
  GetColumnRange(Col(t, 2), 3, 2, doubles, nulls);
  EXPECT_TRUE(doubles.empty());
}

// A range read into the caller's array gives each cell what a get of the
// cell alone gives, in every type, texts cut to the length asked for and
// reals the floats nearest their texts; rows beyond the store are refused.
TEST_F(TextTableTest, ColumnRangesIntoArraysGiveWhatEachCellGives) {
  Table& t = Create("array.txt", {ColumnSpec{"t", "", "", -8, 1}, ColumnSpec{"d", "", "", kDouble, 1},
                                  ColumnSpec{"i", "", "", kInt, 1}});
  for (int row = 1; row <= 4; ++row) MakeRoomForRow(t, row);
  PutColumnRange<std::string>(Col(t, 1), 1, 4, {"", "INDEF", "12.5", "abcdef"});
  // These texts cover a very small value, negative zero and a value beyond float range, so the
  // float reads pass through undefined and nearest-float results.
  PutColumnRange<std::string>(Col(t, 2), 1, 4, {"7.038531e-26", "INDEF", "-0.0", "1e300"});
  // -70000 lies outside the int16 range, so the int16 reads of this column meet an out-of-range
  // value.
  PutColumnRange<std::int32_t>(Col(t, 3), 1, 4, {1, kUndefInt, -70000, 3});
  // The first argument only picks T. Rows 2 to 4 of each column are read as one range and compared
  // with single-cell gets at the same maxch, where -1 asks for no cut and 2 cuts texts to two
  // characters. Floating values are compared bytewise so that -0.0 must match -0.0, not just
  // compare equal.
  auto check = [&]<class T>(T, long maxch) {
    for (int k = 1; k <= 3; ++k) {
      std::vector<T> got(3);
      GetColumnRange<T>(Col(t, k), 2, std::span<T>(got), maxch);
      for (int row = 2; row <= 4; ++row) {
        ElementValue one{T{}};
        GetElement(Col(t, k), row, one, maxch);
        const T& want = std::get<T>(one);
        if constexpr (std::is_floating_point_v<T>) {
          EXPECT_EQ(std::memcmp(&got[row - 2], &want, sizeof(T)), 0) << "column " << k << " row " << row;
        } else {
          EXPECT_EQ(got[row - 2], want) << "column " << k << " row " << row;
        }
      }
    }
  };
  check(double{}, -1);
  check(float{}, -1);
  check(std::int32_t{}, -1);
  check(std::int16_t{}, -1);
  check(std::string{}, -1);
  check(std::string{}, 2);
  std::vector<double> beyond(2);
  // Starting at t.allrows, two cells run one row past the store, and the range read throws
  // TableError.
  EXPECT_THROW(GetColumnRange<double>(Col(t, 2), t.allrows, std::span<double>(beyond)), TableError);
}

// `shift` below zero removes that many rows starting at `first`, and above zero inserts them
// there. `rows_after` is the expected row count.
struct ShiftCase {
  const char* name;
  int first, shift;
  int rows_after;
  std::vector<double> values;  // rows 1 to 10 after the shift; 0 undefined
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class Shifts : public TextTableTest, public ::testing::WithParamInterface<ShiftCase> {};

// Ten rows are written to a double, an int and a 4-wide text column, and all three must move
// together. Stored is used because rows emptied by a removal lie beyond nrows.
TEST_P(Shifts, MoveEveryColumnInStep) {
  const ShiftCase& c = GetParam();
  Table& t = Create("shift.txt", {ColumnSpec{"d", "", "", kDouble, 1},
                                  ColumnSpec{"i", "", "", kInt, 1},
                                  ColumnSpec{"t", "", "", -4, 1}});
  for (int row = 1; row <= 10; ++row) {
    Put(t, 1, row, static_cast<double>(row));
    Put(t, 2, row, std::int32_t{row});
    Put(t, 3, row, std::to_string(row));
  }
  // A precondition for the cases: after ten puts, the stores hold 100 rows.
  ASSERT_EQ(t.allrows, 100);
  ShiftRows(t, c.first, c.shift);
  EXPECT_EQ(t.nrows, c.rows_after);
  for (int row = 1; row <= 10; ++row) {
    const double want = c.values[row - 1];
    SCOPED_TRACE(row);
    if (want == 0) {
      EXPECT_EQ(Stored<double>(t, 1, row), kUndefDouble);
      EXPECT_EQ(Stored<std::int32_t>(t, 2, row), kUndefInt);
      EXPECT_EQ(ValuesOf(Col(t, 3)).Text(row), "");
    } else {
      EXPECT_EQ(Stored<double>(t, 1, row), want);
      EXPECT_EQ(Stored<std::int32_t>(t, 2, row), static_cast<int>(want));
      EXPECT_EQ(ValuesOf(Col(t, 3)).Text(row), std::to_string(static_cast<int>(want)));
    }
  }
}

// Traces: removing 2 at row 3 moves rows 5 to 10 up to rows 3 to 8 and clears rows 9 and 10.
// Removing 5 at row 8 is clipped to rows 8 to 10. An insert moves rows down from `first`, and the
// rows it opens keep their old values, so row 1 stays 1 while row 2 becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Store, Shifts,
    ::testing::Values(
        ShiftCase{"RemoveTwoFromRow3", 3, -2, 8, {1, 2, 5, 6, 7, 8, 9, 10, 0, 0}},
        ShiftCase{"RemoveMoreThanThereAre", 8, -5, 7, {1, 2, 3, 4, 5, 6, 7, 0, 0, 0}},
        ShiftCase{"BeyondTheRowsChangesNothing", 12, 3, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        ShiftCase{"InsertTwoAtRow9", 9, 2, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        ShiftCase{"InsertOneAtRow1", 1, 1, 11, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextTableTest, ShiftBeyondAllocationGrowsTheStores) {
  Table& t = Create("grow.txt", {ColumnSpec{"d", "", "", kDouble, 1}});
  for (int row = 1; row <= 100; ++row) Put(t, 1, row, static_cast<double>(row));
  ASSERT_EQ(t.allrows, 100);
  // Rows 50 to 100 move down 30, so row 100 lands at 130 and row 50 at 80. The stores must grow
  // past their 100 rows.
  ShiftRows(t, 50, 30);
  EXPECT_EQ(t.nrows, 130);
  EXPECT_GE(t.allrows, 130);
  EXPECT_EQ(Get<double>(t, 1, 130), 100.0);
  EXPECT_EQ(Get<double>(t, 1, 80), 50.0);
  // From row 200 a shift of 50 needs rows up to 249, so allrows grows to at least 249 while nrows
  // stays 130.
  ShiftRows(t, 200, 50);  // beyond the rows: only room is made
  EXPECT_EQ(t.nrows, 130);
  EXPECT_GE(t.allrows, 249);
  EXPECT_EQ(ValuesOf(Col(t, 1)).rows(), t.allrows);
}

TEST_F(TextTableTest, RowsAndCellsSetUndefined) {
  Table& t = Create("undef.txt", {ColumnSpec{"d", "", "", kDouble, 1},
                                  ColumnSpec{"t", "", "", -4, 1}});
  for (int row = 1; row <= 5; ++row) {
    Put(t, 1, row, 1.0);
    Put(t, 2, row, std::string("x"));
  }
  // Rows -3 to 2 are clipped to rows 1 to 2. SetCellsUndefined then clears row 4 of the text
  // column only, leaving the double column's row 4 at 1.0.
  SetRowsUndefined(t, -3, 2);  // clipped to row 1
  SetCellsUndefined({&Col(t, 2)}, 4);
  EXPECT_EQ(Get<double>(t, 1, 1), kUndefDouble);
  EXPECT_EQ(Get<double>(t, 1, 2), kUndefDouble);
  EXPECT_EQ(Get<double>(t, 1, 3), 1.0);
  EXPECT_EQ(Get<double>(t, 1, 4), 1.0);
  EXPECT_EQ(ValuesOf(Col(t, 2)).Text(4), "");
  EXPECT_EQ(ValuesOf(Col(t, 2)).Text(5), "x");
  SetRowsUndefined(t, 5, 100000);  // clipped to the allocated rows
  EXPECT_EQ(Get<double>(t, 1, 5), kUndefDouble);
}

// Number 0 appends a line, while a number n replaces the nth line (1-based) or appends when n is
// npar+1. With npar at 3, 4 appends and 5 is refused. Any store sets `modified`.
TEST_F(TextTableTest, KeywordLinesByNumber) {
  Table& t = Create("keys.txt", {});
  t.modified = false;
  StoreKeywordLine(t, "#k A = 1", 0);
  StoreKeywordLine(t, "#k B = 2\n", 0);
  StoreKeywordLine(t, "#k C = 3", 0);
  EXPECT_TRUE(t.modified);
  EXPECT_EQ(t.npar, 3);
  EXPECT_EQ(t.keyword_lines[1], "#k B = 2");  // the newline is dropped
  EXPECT_EQ(ErrorOf([&] { StoreKeywordLine(t, "#k E = 5", 5); }),
            "tbzkey:  keyword number is out of range");
  StoreKeywordLine(t, "#k D = 4", 4);
  StoreKeywordLine(t, "#k X = 9", 2);
  StoreKeywordLine(t, "", 0);  // an empty line stores nothing
  EXPECT_EQ(t.npar, 4);
  EXPECT_EQ(t.keyword_lines[1], "#k X = 9");
  EXPECT_EQ(t.keyword_lines[3], "#k D = 4");
  // Slots grow 128 beyond the lines in use.
  for (int i = 0; i < 200; ++i) StoreKeywordLine(t, "#k N = " + std::to_string(i), 0);
  // 4 lines plus 200 appended make 204, and the slots must have grown past the initial ones.
  EXPECT_EQ(t.npar, 204);
  EXPECT_GE(t.maxpar, 204);
  EXPECT_GE(static_cast<int>(t.keyword_lines.size()), t.maxpar);
  EXPECT_EQ(t.keyword_lines[203], "#k N = 199");
}

// A column defined after rows exist gets a store covering those rows, all undefined. The row
// length adds a double's 4 to the int's 2.
TEST_F(TextTableTest, NewColumnOfAnOpenTableGetsItsStore) {
  Table& t = Create("add.txt", {ColumnSpec{"a", "", "", kInt, 1}});
  for (int row = 1; row <= 3; ++row) Put(t, 1, row, std::int32_t{row});
  DefineColumns(t, {ColumnSpec{"b", "", "", kReal, 1}});
  EXPECT_EQ(Col(t, 2).type, kDouble);
  EXPECT_EQ(Get<double>(t, 2, 3), kUndefDouble);
  Put(t, 2, 3, 2.5f);
  EXPECT_EQ(Get<double>(t, 2, 3), 2.5);
  EXPECT_EQ(t.rowlen, 2 + 4);
}

}  // namespace
}  // namespace tables::text::testing
