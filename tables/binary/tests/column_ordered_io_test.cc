/*
 * Tests column-ordered element transfers on a table holding one column of every stored type, with
 * 100 rows allocated and their cells undefined. Cells are planted as raw big-endian bytes, and
 * results are read back the same way through `CellStart`. The cases cover: reads that convert and
 * flag undefined cells; reads and writes that stop at a column of an unknown type; column puts
 * that do no file writes until the flush; number and text conversions on both put paths; and row
 * reads that follow raw writes and allocation growth.
 */
#include "column_ordered_io.h"

#include <algorithm>
#include <cstring>

#include "binary_layout.h"
#include "column_ordered.h"
#include "transfer_test_support.h"

namespace tables {
namespace {

using namespace testing::order_tests;

class ColumnOrderedIo : public BinaryTableTest {
 protected:
  // Every stored type, `rows` rows in use of 100 allocated (all undefined).
  Table& Every(int rows) {
    // Parameter 3 is set to 100 before the file is made, so 100 rows are allocated. `nrows` is set
    // directly, so the rows count as in use without any write.
    Table& table = Make("every", kColumnOrdered, EveryType(), iraf::kNewFile,
                        [](Table& t) { SetParameter(t, 3, 100); });
    table.nrows = rows;
    return table;
  }
  static Column& C(Table& table, int i) { return *table.columns[i]; }
  static Bytes Cell(Table& table, int col, int row) {
    const Column& column = C(table, col);
    // `column.length` is counted in two-byte units, so a one-unit short cell returns 2 bytes.
    return Get(table, CellStart(table, column, row), column.length);
  }
  static Bytes Cells(Table& table, int col, int first, int last) {
    const Column& column = C(table, col);
    // Reads the run as one piece from the first row's cell. This relies on a column's cells lying
    // next to each other; rows 1 to 6 of an int column give 24 bytes.
    return Get(table, CellStart(table, column, first), (last - first + 1) * column.length);
  }
};

TEST_F(ColumnOrderedIo, ColumnReadsConvertAndFlagUndefinedCells) {
  Table& t = Every(10);
  // Row 5 gets the stored undefined double, which should read back flagged; the other rows hold r.
  for (int r = 3; r <= 7; ++r) Put(t, CellStart(t, C(t, kD), r), r == 5 ? kStoredDouble : BeDouble(r));
  Put(t, CellStart(t, C(t, kI), 4), Be32(44));
  Put(t, CellStart(t, C(t, kT), 2), Text("abcdefghij", 10));

  Got<double> got(5);
  // Index 0 is row 3, so index 2 is row 5, the undefined cell, and index 4 is row 7.
  column_ordered::GetColumn<double>(t, C(t, kD), 3, 7, got.span(), got.null_span(), 0);
  EXPECT_EQ(got.values[0], 3);
  EXPECT_EQ(got.values[2], kUndefDouble);
  EXPECT_TRUE(got.nulls[2]);
  EXPECT_FALSE(got.nulls[4]);
  // Row 3 of the int column was never written, so it reads as undefined and converts to the double
  // undefined value with its flag set.
  column_ordered::GetColumn<double>(t, C(t, kI), 3, 7, got.span(), got.null_span(), 0);
  EXPECT_EQ(got.values[0], kUndefDouble);  // the stored undefined int
  EXPECT_TRUE(got.nulls[0]);
  EXPECT_EQ(got.values[1], 44);
  EXPECT_FALSE(got.nulls[1]);

  Got<std::string> texts(2);
  column_ordered::GetColumn<std::string>(t, C(t, kT), 1, 2, texts.span(), texts.null_span(), 20);
  EXPECT_EQ(texts.values[0], "");
  EXPECT_TRUE(texts.nulls[0]);
  EXPECT_EQ(texts.values[1], "abcdefghij");
  EXPECT_FALSE(texts.nulls[1]);
  EXPECT_EQ(GetCell<std::string>(t, C(t, kT), 2, Via::kRow, 4), std::make_pair(std::string("abcd"), false));
  // A zero-filled boolean cell is false, not undefined, while the short column's undefined cell is
  // flagged.
  EXPECT_EQ(GetCell<bool>(t, C(t, kB), 1, Via::kRow), std::make_pair(false, false));
  EXPECT_EQ(GetCell<std::int16_t>(t, C(t, kR), 1, Via::kRow), std::make_pair(kUndefShort, true));
}

TEST_F(ColumnOrderedIo, RowReadStopsAtAColumnOfUnknownType) {
  Table& t = Every(1);
  Put(t, CellStart(t, C(t, kD), 1), BeDouble(2.5));
  // Type 5 is not a stored type. The row read delivers the double before it fails, and the message
  // carries the "d" of the double member.
  C(t, kR).type = 5;
  Column* columns[] = {&C(t, kD), &C(t, kR), &C(t, kI)};
  Got<double> got(3);
  ExpectTableError([&] { column_ordered::GetRow<double>(t, columns, 1, got.span(), got.null_span(), 0); },
                   kErrDataType, "tbrgtd:  invalid data type");
  EXPECT_EQ(got.values[0], 2.5);
  ExpectTableError([&] { column_ordered::GetColumn<double>(t, C(t, kR), 1, 1, got.span(), got.null_span(), 0); },
                   kErrDataType, "tbcgtd:  invalid data type");
}

TEST_F(ColumnOrderedIo, ColumnPutsWriteWholeRunsConverted) {
  Table& t = Every(100);
  std::vector<std::int32_t> ints(100);
  for (int r = 0; r < 100; ++r) ints[r] = r + 1;
  {
    // One run of cells, held as one change and written out in one piece:
    // the page run, and the journal that keeps what it overwrites (its
    // header, the kept run's bytes and head, the commit, its retirement).
    FaultAt count(0);
    // `FaultAt(0)` only counts operations. The put itself issues no "write"; the writes come at
    // `FlushTable`.
    column_ordered::PutColumn<std::int32_t>(t, C(t, kI), 1, 100, ints);
    EXPECT_EQ(std::count(count.operations().begin(), count.operations().end(), "write"), 0);
    FlushTable(t);
    EXPECT_LE(std::count(count.operations().begin(), count.operations().end(), "write"), 6);
  }
  Bytes expected;
  // The expected bytes are 100 big-endian ints, 1 to 100.
  for (int r = 1; r <= 100; ++r) expected = Cat({expected, Be32(r)});
  EXPECT_EQ(Cells(t, kI, 1, 100), expected);

  const std::array<double, 4> doubles{3.5, 1e10, kUndefDouble, -2.5};
  // Doubles into ints, rows 2 to 5. 3.5 becomes 4 and -2.5 becomes -3. 1e10 (out of range) and the
  // undefined double both store the undefined int. Rows 1 and 6 keep 1 and 6.
  column_ordered::PutColumn<double>(t, C(t, kI), 2, 5, doubles);
  EXPECT_EQ(Cells(t, kI, 1, 6),
            Cat({Be32(1), Be32(4), kStoredInt, kStoredInt, Be32(std::uint32_t(-3)), Be32(6)}));
  column_ordered::PutColumn<double>(t, C(t, kD), 1, 2, std::span(doubles).first(2));
  EXPECT_EQ(Cell(t, kD, 2), BeDouble(1e10));
  // A double put into a text column is written as "3.5", padded with zero bytes to the 10-byte
  // cell.
  column_ordered::PutColumn<double>(t, C(t, kT), 1, 1, std::span(doubles).first(1));
  EXPECT_EQ(Cell(t, kT, 1), Text("3.5", 10));
}

TEST_F(ColumnOrderedIo, ConversionsOfColumnAndRowPuts) {
  Table& t = Every(1);
  // Beyond 2147483647 a number is a true boolean by every path.
  for (Via p : {Via::kColumn, Via::kRow}) {
    // Writing 0 first means the 3e9 put has to turn the cell true itself.
    PutCell(t, C(t, kB), 1, 0.0, p);
    PutCell(t, C(t, kB), 1, 3e9, p);
    EXPECT_EQ(Cell(t, kB, 1), Be32(1));
  }
  PutCell(t, C(t, kB), 1, 0.5f, Via::kRow);
  EXPECT_EQ(Cell(t, kB, 1), Be32(1));
  // Text into integers: IRAF's integer scan.
  const std::pair<std::string, Bytes> shorts[] = {
      {"12", Be16(12)}, {"abc", kStoredShort}, {"40000", kStoredShort}};
  // "abc" does not scan, and 40000 is beyond a short, so both store the undefined short on either
  // path.
  for (const auto& [text, stored] : shorts) {
    for (Via p : {Via::kColumn, Via::kRow}) {
      PutCell(t, C(t, kS), 1, text, p);
      EXPECT_EQ(Cell(t, kS, 1), stored) << text;
    }
  }
  PutCell(t, C(t, kI), 1, std::string("oops"), Via::kRow);
  EXPECT_EQ(Cell(t, kI, 1), kStoredInt);
  // 1e37 lies inside the float range, so it reads back exactly.
  PutCell(t, C(t, kR), 1, 1e37, Via::kColumn);  // a real up to the largest float
  EXPECT_EQ(GetCell<float>(t, C(t, kR), 1, Via::kColumn).first, 1e37f);
}

TEST_F(ColumnOrderedIo, RowPutWritesTheColumnsBeforeAnUnknownType) {
  Table& t = Every(1);
  C(t, kR).type = 5;
  Column* columns[] = {&C(t, kD), &C(t, kI), &C(t, kR), &C(t, kS)};
  const std::array<double, 4> values{1.5, 2, 3, 4};
  ExpectTableError([&] { column_ordered::PutRow<double>(t, columns, 1, values); }, kErrDataType,
                   "tbrptd:  invalid data type");
  EXPECT_EQ(Cell(t, kD, 1), BeDouble(1.5));
  EXPECT_EQ(Cell(t, kI, 1), Be32(2));
  EXPECT_EQ(Cell(t, kS, 1), kStoredShort);
  ExpectTableError([&] { column_ordered::PutColumn<double>(t, C(t, kR), 1, 1, std::span(values).first(1)); },
                   kErrDataType, "tbcptd:  invalid data type");
}

TEST_F(ColumnOrderedIo, RowReadsSeeEveryChangeOfTheFile) {
  Table& t = Every(100);
  Column* columns[] = {&C(t, kI), &C(t, kD)};
  auto row = [&](int r) {
    Got<double> got(2);
    column_ordered::GetRow<double>(t, columns, r, got.span(), got.null_span(), 0);
    return std::make_pair(got.values[0], got.values[1]);
  };
  EXPECT_EQ(row(1), std::make_pair(tables::kUndefDouble, tables::kUndefDouble));
  // The raw write lands after row 1 was read. Row 2 must show 7, not a copy held from the earlier
  // read.
  Put(t, CellStart(t, C(t, kI), 2), Be32(7));  // read ahead with row 1
  EXPECT_EQ(row(2).first, 7);
  PutCell(t, C(t, kD), 3, 2.5, Via::kRow);
  EXPECT_EQ(row(3), std::make_pair(tables::kUndefDouble, 2.5));
  // Growing the allocation moves every block to a new place in a new file.
  column_ordered::MakeRoomFor(t, 150);
  EXPECT_EQ(row(2).first, 7);
  EXPECT_EQ(row(3).second, 2.5);
  PutCell(t, C(t, kI), 150, std::int32_t{150}, Via::kColumn);
  EXPECT_EQ(row(150).first, 150);
}

}  // namespace
}  // namespace tables
