/*
 * Runs row-ordered cell transfers (array, column and row reads and puts) through the conversions
 * between stored and requested types, so that each path gives the same value, null flag and stored
 * bytes. Puts past the last row append a whole row built from the null row, and failed puts leave
 * the file as it was. Column transfers must go through the file in blocks, and rows the file does
 * not hold read as undefined. Every makes the table with undefined rows; Store and Row reach raw
 * cell bytes for setup and checks.
 */
#include "row_ordered_io.h"

#include <cmath>
#include <cstring>

#include "binary_layout.h"
#include "head_codec.h"
#include "row_ordered.h"
#include "transfer_test_support.h"

namespace tables {
namespace {

using namespace testing::order_tests;

class RowOrderedIo : public BinaryTableTest {
 protected:
  // Every stored type, then a double and an int array column of 4 elements;
  // `rows` undefined rows.
  Table& Every(int rows) {
    // EveryType gives the first six columns, so the double array becomes index 6 and the int array
    // index 7, the indexes that Array and Ints use.
    std::vector<ColumnSpec> specs = EveryType();
    specs.push_back({"a", "", "", kDouble, 4});
    specs.push_back({"n", "", "", kInt, 4});
    Table& table = Make("every", kRowOrdered, specs);
    // Rows are written as null rows, so every cell starts undefined before nrows covers it.
    row_ordered::WriteEmptyRows(table, rows);
    table.nrows = rows;
    return table;
  }
  static Column& C(Table& table, int i) { return *table.columns[i]; }
  static Column& Array(Table& table) { return C(table, 6); }
  static Column& Ints(Table& table) { return C(table, 7); }
  // Raw bytes into the cell of `row` (element `element`).
  static void Store(Table& table, Column& column, int row, const Bytes& bytes, int element = 1) {
    Put(table, ElementStart(table, column, row, element), bytes);
  }
  // Lengths passed to Get are in two-byte units, so a whole row is allrowlen units, and byte
  // positions within the result are twice a unit offset.
  static Bytes Row(Table& table, int row) { return Get(table, RowStart(table, row), table.allrowlen); }
};

TEST_F(RowOrderedIo, ArrayReadDeliversAsManyElementsAsTheCellHolds) {
  Table& t = Every(1);
  for (int e = 1; e <= 4; ++e) {
    // Element 2 holds the stored undefined double; every other element holds its own number.
    Store(t, Array(t), 1, e == 2 ? kStoredDouble : BeDouble(e), e);
  }
  Got<double> got(5);
  for (int i = 0; i < 5; ++i) got.values[i] = -9;
  // Starting at element 3 of a 4-element cell, only 2 values fit, so the count is 2 and the third
  // slot keeps -9.
  EXPECT_EQ(row_ordered::GetArray<double>(t, Array(t), 1, 3, got.span(), 0), 2);
  EXPECT_EQ(got.values[0], 3);
  EXPECT_EQ(got.values[1], 4);
  EXPECT_EQ(got.values[2], -9);
  // A first element past nelem returns -1 and fills no slot.
  EXPECT_EQ(row_ordered::GetArray<double>(t, Array(t), 1, 6, got.span(), 0), -1);
  EXPECT_EQ(got.values[0], 3);  // nothing read

  // The own type in one read, undefined mapped; another type element by element.
  Got<double> all(4);
  EXPECT_EQ(row_ordered::GetArray<double>(t, Array(t), 1, 1, all.span(), 0), 4);
  EXPECT_EQ(all.values[1], kUndefDouble);
  Got<std::int32_t> ints(4);
  // Into ints each element converts on its own, and the undefined double becomes kUndefInt rather
  // than a converted number.
  EXPECT_EQ(row_ordered::GetArray<std::int32_t>(t, Array(t), 1, 1, ints.span(), 0), 4);
  EXPECT_EQ(ints.values[0], 1);
  EXPECT_EQ(ints.values[1], kUndefInt);
  EXPECT_EQ(ints.values[3], 4);
  Got<std::string> texts(2);
  // The undefined element comes back as the text "INDEF".
  row_ordered::GetArray<std::string>(t, Array(t), 1, 1, texts.span(), 80);
  EXPECT_EQ(texts.values[1], "INDEF");
}

TEST_F(RowOrderedIo, ReadConversionsAreOneRuleOnEveryPath) {
  Table& t = Every(1);
  auto real = [&](float v) { Store(t, C(t, kR), 1, BeFloat(v)); };
  auto text = [&](const std::string& s) { Store(t, C(t, kT), 1, Text(s, 10)); };

  // A real read as a boolean is rounded first: 0.3 → 0 is false and 0.5 → 1 is true.
  real(0.3f);  // a boolean: rounded first
  for (Via p : {Via::kArray, Via::kColumn, Via::kRow}) {
    EXPECT_FALSE(GetCell<bool>(t, C(t, kR), 1, p).first);
  }
  real(0.5f);
  for (Via p : {Via::kArray, Via::kColumn, Via::kRow}) {
    EXPECT_TRUE(GetCell<bool>(t, C(t, kR), 1, p).first);
  }
  real(2.5f);
  // Halves round away from zero on both signs: 2.5 → 3 and -2.5 → -3.
  EXPECT_EQ(GetCell<std::int32_t>(t, C(t, kR), 1, Via::kColumn).first, 3);
  real(-2.5f);
  EXPECT_EQ(GetCell<std::int32_t>(t, C(t, kR), 1, Via::kRow).first, -3);

  text("1e37");  // a real: the float nearest the text
  EXPECT_EQ(GetCell<float>(t, C(t, kT), 1, Via::kArray).first, 1e37f);
  EXPECT_EQ(GetCell<float>(t, C(t, kT), 1, Via::kColumn), std::make_pair(1e37f, false));
  EXPECT_EQ(GetCell<float>(t, C(t, kT), 1, Via::kRow).first, 1e37f);
  text(" 12.7 ");
  // Surrounding blanks are skipped, then the number is rounded: 12.7 → 13.
  EXPECT_EQ(GetCell<std::int16_t>(t, C(t, kT), 1, Via::kColumn), std::make_pair(std::int16_t{13}, false));
  text("abc");
  // Text that does not scan, and empty text, reads as undefined with the null flag set.
  EXPECT_EQ(GetCell<std::int16_t>(t, C(t, kT), 1, Via::kColumn), std::make_pair(kUndefShort, true));
  text("");
  EXPECT_EQ(GetCell<bool>(t, C(t, kT), 1, Via::kColumn), std::make_pair(false, true));
  EXPECT_EQ(GetCell<std::string>(t, C(t, kT), 1, Via::kRow), std::make_pair(std::string(), true));
  text("abcdefghij");
  // The last argument limits the text returned, cutting 10 characters to 3.
  EXPECT_EQ(GetCell<std::string>(t, C(t, kT), 1, Via::kColumn, 3), std::make_pair(std::string("abc"), false));

  Store(t, C(t, kD), 1, BeDouble(2147483648.0));
  // 2147483648 is one past the largest int, so it comes back undefined and null, while 2147483647
  // comes back whole.
  EXPECT_EQ(GetCell<std::int32_t>(t, C(t, kD), 1, Via::kColumn), std::make_pair(kUndefInt, true));
  Store(t, C(t, kD), 1, BeDouble(2147483647.0));
  EXPECT_EQ(GetCell<std::int32_t>(t, C(t, kD), 1, Via::kRow), std::make_pair(2147483647, false));
  Store(t, C(t, kD), 1, kStoredDouble);
  EXPECT_EQ(GetCell<double>(t, C(t, kD), 1, Via::kColumn), std::make_pair(kUndefDouble, true));
  EXPECT_EQ(GetCell<std::string>(t, C(t, kD), 1, Via::kRow), std::make_pair(std::string("INDEF"), true));
  // Undefined cells stay undefined when converted, and become false for a boolean, yet the boolean
  // column's empty cell reads as 0 and not null.
  EXPECT_EQ(GetCell<std::int16_t>(t, C(t, kI), 1, Via::kColumn), std::make_pair(kUndefShort, true));
  EXPECT_EQ(GetCell<bool>(t, C(t, kS), 1, Via::kColumn), std::make_pair(false, true));
  EXPECT_EQ(GetCell<double>(t, C(t, kB), 1, Via::kColumn), std::make_pair(0.0, false));
}

TEST_F(RowOrderedIo, PutConversionsAreOneRuleOnEveryPath) {
  Table& t = Every(1);
  auto raw = [&](int col) {
    // Reads the stored cell of row 1 raw; its offset and length are in units from the row start.
    return Get(t, RowStart(t, 1) + C(t, col).offset, C(t, col).length);
  };
  for (Via p : {Via::kArray, Via::kColumn, Via::kRow}) {
    PutCell(t, C(t, kB), 1, 0.3, p);
    EXPECT_EQ(raw(kB), Be32(0));
    // Any nonzero double stores true as 1.
    PutCell(t, C(t, kB), 1, 3e9, p);  // true whatever its size
    EXPECT_EQ(raw(kB), Be32(1));
    PutCell(t, C(t, kR), 1, 1e37, p);  // a real up to the largest float
    EXPECT_EQ(raw(kR), BeFloat(1e37f));
    // A value above the largest float stores the undefined real pattern, the same as an undefined
    // double does.
    PutCell(t, C(t, kR), 1, 3.5e38, p);
    EXPECT_EQ(raw(kR), kStoredReal);
    PutCell(t, C(t, kR), 1, kUndefDouble, p);
    EXPECT_EQ(raw(kR), kStoredReal);
  }

  // Numbers become the same text by every path.
  for (Via p : {Via::kArray, Via::kColumn, Via::kRow}) {
    PutCell(t, C(t, kT), 1, 0.1, p);
    EXPECT_EQ(raw(kT), Text("0.1", 10));
    PutCell(t, C(t, kT), 1, 99.75, p);
    EXPECT_EQ(raw(kT), Text("99.75", 10));
    PutCell(t, C(t, kT), 1, kUndefDouble, p);
    EXPECT_EQ(raw(kT), Text("INDEF", 10));
    PutCell(t, C(t, kT), 1, std::int16_t{7}, p);
    EXPECT_EQ(raw(kT), Text("7", 10));
    // 0.30000000000000004 does not fit the column: fewer digits, never cut.
    PutCell(t, C(t, kT), 1, 0.1 + 0.2, p);
    EXPECT_EQ(raw(kT), Text("0.3", 10));
  }

  // Text into integers is scanned as a double and rounded.
  const std::pair<std::string, Bytes> shorts[] = {
      {"40000", kStoredShort}, {"2.5", Be16(3)}, {"-2.5", Be16(std::uint16_t(-3))},
      {"x", kStoredShort}, {"INDEF", kStoredShort}};
  // 40000 is past the largest short, and "x" and "INDEF" do not scan as numbers, so all three
  // store the undefined short; halves round away from zero.
  for (const auto& [text, stored] : shorts) {
    PutCell(t, C(t, kS), 1, text, Via::kColumn);
    EXPECT_EQ(raw(kS), stored) << text;
  }
  // One past the largest int stores the undefined int.
  PutCell(t, C(t, kI), 1, std::string("2147483648"), Via::kRow);
  EXPECT_EQ(raw(kI), kStoredInt);
  for (Via p : {Via::kArray, Via::kRow}) {
    PutCell(t, C(t, kR), 1, std::string("1e37"), p);
    EXPECT_EQ(raw(kR), BeFloat(1e37f));
    PutCell(t, C(t, kR), 1, std::string("5.0068712500000000001e6"), p);
    // 5006871.25 lies halfway between the floats 5006871.0 and 5006871.5, and the text is just
    // above it. Its nearest float is therefore 5006871.5, whereas rounding through a double first
    // would land on the tie and go to the even 5006871.0.
    EXPECT_EQ(raw(kR), BeFloat(5006871.5f));  // the text's own float
  }
}

TEST_F(RowOrderedIo, PutsAfterTheLastRowAppendOneWholeRow) {
  Table& t = Every(2);
  const Bytes null_row = Row(t, 1);
  // Doubles into the double array: the null row around the values.
  const std::array<double, 2> values{7, kUndefDouble};
  // Row 3 is past the 2 rows in use, so the put appends one row: the null row with elements 2 and
  // 3 replaced.
  row_ordered::PutArray<double>(t, Array(t), 3, 2, values);
  EXPECT_EQ(t.nrows, 3);
  Bytes expected = null_row;
  // Element 2 starts one double (4 units) after the column offset, doubled for bytes; element 3
  // follows 8 bytes later.
  const std::size_t at = 2 * (Array(t).offset + 4);
  Bytes seven = BeDouble(7);
  std::copy(seven.begin(), seven.end(), expected.begin() + at);
  std::copy(kStoredDouble.begin(), kStoredDouble.end(), expected.begin() + at + 8);
  EXPECT_EQ(Row(t, 3), expected);
  // Reals take the other way (a null row, then the values): the same row.
  const std::array<float, 2> reals{7, kUndefReal};
  row_ordered::PutArray<float>(t, Array(t), 4, 2, reals);
  EXPECT_EQ(t.nrows, 4);
  EXPECT_EQ(Row(t, 4), expected);

  // A row put builds the row from the null row.
  Column* columns[] = {&C(t, kT), &C(t, kI)};
  const std::array<double, 2> row_values{0.1, 3.5};
  // 3.5 rounds to 4 in the int column and 0.1 becomes the text "0.1"; every other cell comes from
  // the null row.
  row_ordered::PutRow<double>(t, columns, 5, row_values);
  EXPECT_EQ(t.nrows, 5);
  Bytes appended = null_row;
  Bytes text = Text("0.1", 10), four = Be32(4);
  std::copy(text.begin(), text.end(), appended.begin() + 2 * C(t, kT).offset);
  std::copy(four.begin(), four.end(), appended.begin() + 2 * C(t, kI).offset);
  EXPECT_EQ(Row(t, 5), appended);
}

TEST_F(RowOrderedIo, FailedPutsWriteNothing) {
  Table& t = Every(1);
  const Bytes before = ReadFile(t.name);
  const std::array<double, 3> three{1, 2, 3};
  // Starting at element 3 the put would need elements 3 to 5 of a 4-element cell. This is refused
  // before any write, including at row 2, where the put would otherwise append a row.
  ExpectTableError([&] { row_ordered::PutArray<double>(t, Array(t), 1, 3, three); }, 1,
                   "tbaptd:  attempt to put too many elements");
  ExpectTableError([&] { row_ordered::PutArray<double>(t, Array(t), 2, 3, three); }, 1,
                   "tbaptd:  attempt to put too many elements");
  // Type 5 is no known type, and the error comes before row 2 is appended, so nrows stays 1 and
  // the file bytes are unchanged.
  C(t, kR).type = 5;
  Column* columns[] = {&C(t, kD), &C(t, kR)};
  const std::array<double, 2> two{1, 2};
  ExpectTableError([&] { row_ordered::PutRow<double>(t, columns, 2, two); }, kErrDataType,
                   "tbrptd:  bad data type; table or memory corrupted?");
  EXPECT_EQ(t.nrows, 1);
  EXPECT_EQ(ReadFile(t.name), before);
  ExpectTableError([&] { row_ordered::PutColumn<double>(t, C(t, kR), 1, 1, std::span(two).first(1)); },
                   kErrDataType, "tbcptd:  invalid data type");
  EXPECT_EQ(ReadFile(t.name), before);
  // A damaged head that puts a field past the row end never writes there.
  C(t, kR).type = kReal;
  // A real needs two units, so an offset one unit before the row end reaches past it.
  C(t, kR).offset = t.allrowlen - 1;
  ExpectTableError([&] { row_ordered::PutRow<double>(t, columns, 2, two); }, 1,
                   "tbrptd:  column lies outside the row; table corrupted?");
  ExpectTableError([&] { row_ordered::PutColumn<double>(t, C(t, kR), 1, 1, std::span(two).first(1)); },
                   1, "tbcptd:  column lies outside the row; table corrupted?");
  EXPECT_EQ(ReadFile(t.name), before);
  C(t, kR).offset = C(t, kD).offset + 4;
  C(t, kR).type = 5;
  // In place, the columns before the bad one are written.
  ExpectTableError([&] { row_ordered::PutRow<double>(t, columns, 1, two); }, kErrDataType,
                   "tbrptd:  bad data type; table or memory corrupted?");
  // Written in place, the double column listed before the bad one received its value of 1.
  EXPECT_EQ(GetCell<double>(t, C(t, kD), 1, Via::kColumn).first, 1);
}

TEST_F(RowOrderedIo, UnknownColumnTypesOnReads) {
  Table& t = Every(1);
  Store(t, C(t, kD), 1, BeDouble(1.5));
  C(t, kR).type = 5;
  Got<double> got(2);
  ExpectTableError([&] { row_ordered::GetColumn<double>(t, C(t, kR), 1, 1, got.span(), got.null_span(), 0); },
                   kErrDataType, "tbcgtd:  invalid data type");
  Column* columns[] = {&C(t, kD), &C(t, kR)};
  ExpectTableError([&] { row_ordered::GetRow<double>(t, columns, 1, got.span(), got.null_span(), 0); },
                   kErrDataType, "tbrgtd:  invalid data type");
  // The double column listed before the bad one was read before the error.
  EXPECT_EQ(got.values[0], 1.5);
  C(t, kR).nelem = 2;
  // With two elements the array read fails on the unknown type with error code 1, unlike the
  // column and row reads.
  ExpectTableError([&] { row_ordered::GetArray<std::int16_t>(t, C(t, kR), 1, 1, Got<std::int16_t>(2).span(), 0); },
                   1, "tbagts:  bad data type");
}

TEST_F(RowOrderedIo, ColumnsMoveInBlocksAndCellsPastTheFileReadUndefined) {
  Table& t = Every(0);
  const int n = 20001;
  std::vector<std::int32_t> ints(n);
  // Every seventh value, counting from index 0, is the undefined int, so those rows must come back
  // null.
  for (int r = 0; r < n; ++r) ints[r] = r % 7 == 0 ? kUndefInt : r;
  row_ordered::WriteEmptyRows(t, n);
  t.nrows = n;
  {
    FaultAt count(0);
    row_ordered::PutColumn<std::int32_t>(t, C(t, kI), 1, n, ints);
    // Fewer than 40 file operations for 20001 cells show that the values move in blocks of rows.
    EXPECT_LT(count.seen(), 40);  // not one call per cell
  }
  Got<double> got(n);
  {
    FaultAt count(0);
    row_ordered::GetColumn<double>(t, C(t, kI), 1, n, got.span(), got.null_span(), 0);
    EXPECT_LT(count.seen(), 20);
  }
  for (int r = 0; r < n; ++r) {
    ASSERT_EQ(got.nulls[r], r % 7 == 0) << r;
    if (r % 7 != 0) {
      ASSERT_EQ(got.values[r], r) << r;
    }
  }
  // The other columns of the rows passed through unchanged.
  EXPECT_EQ(GetCell<double>(t, C(t, kD), n, Via::kColumn), std::make_pair(kUndefDouble, true));

  // Rows the file does not hold (a truncated file) read as undefined.
  t.nrows = n + 2;
  Got<std::int32_t> tail(3);
  row_ordered::GetColumn<std::int32_t>(t, C(t, kI), n, n + 2, tail.span(), tail.null_span(), 0);
  // Row n holds ints[n − 1] = 20000, which is defined because 20000 % 7 is 1; rows n + 1 and n + 2
  // come back undefined.
  EXPECT_EQ(tail.values[0], n - 1);
  EXPECT_EQ(tail.values[1], kUndefInt);
  EXPECT_TRUE(tail.nulls[2]);
}

}  // namespace
}  // namespace tables
