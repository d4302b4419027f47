#include "row_ordered.h"

#include "binary_layout.h"
#include "binary_test_support.h"
#include "head.h"
#include "head_codec.h"

namespace tables {
namespace {

using namespace testing;

class RowOrdered : public BinaryTableTest {
 protected:
  // Every stored type: boolean, 3 shorts, int, real, double, 5 characters.
  static std::vector<ColumnSpec> AllTypes() {
    return {{"b", "", "", kBoolean, 1}, {"s", "", "", kShort, 3}, {"i", "", "", kInt, 1},
            {"r", "", "", kReal, 1},    {"d", "", "", kDouble, 1}, {"t", "", "", -5, 1}};
  }
  static Bytes AllTypesNullRow() {
    return Cat({Zeros(4), Repeat(kUndefShort, 3), kUndefInt, kUndefReal, kUndefDouble,
                Zeros(6)});
  }
  static Bytes AllTypesColumnRecords() {
    return Cat({ColumnRecord(1, 0, 2, kBoolean, "b", "6b"),
                ColumnRecord(2, 2, 3, kShort, "s", "11d"),
                ColumnRecord(3, 5, 2, kInt, "i", "11d"),
                ColumnRecord(4, 7, 2, kReal, "r", "15.7g"),
                ColumnRecord(5, 9, 4, kDouble, "d", "25.16g"),
                ColumnRecord(6, 13, 3, -5, "t", "-5s")});
  }
  // A table of an int column "v" and a short column "w" holding v = r and
  // w = -r in rows 1 to n.
  Table& Numbered(int n, const std::string& name = "numbered") {
    Table& table = Make(name, kRowOrdered,
                        {{"v", "", "", kInt, 1}, {"w", "", "", kShort, 1}});
    row_ordered::WriteEmptyRows(table, n);
    table.nrows = n;
    for (int r = 1; r <= n; ++r) {
      Put(table, RowStart(table, r), Cat({Be32(r), Be16(std::uint16_t(-r))}));
    }
    return table;
  }
  // (v, w) of rows 1 to n as stored, whatever the rows in use.
  std::vector<std::pair<int, int>> Rows(Table& table, int n) {
    std::vector<std::pair<int, int>> rows;
    for (int r = 1; r <= n; ++r) {
      Bytes b = Get(table, RowStart(table, r), 3);
      rows.emplace_back(int(head::GetInt32(b.data())), int(head::GetInt16(b.data() + 4)));
    }
    return rows;
  }
};

TEST_F(RowOrdered, FileMatchesGoldenBytesThroughItsLife) {
  Table& table = Make("golden", kRowOrdered, AllTypes());
  FlushTable(table);
  const Bytes null_row = AllTypesNullRow();
  const Bytes slots = Cat({NumberedSlot(7), NumberedSlot(8), NumberedSlot(9),
                           NumberedSlot(10), NumberedSlot(11)});
  EXPECT_EQ(ReadFile(table.name),
            Cat({SizeBytes({0, 5, 0, 0, 6, 11, 16, 16, 11}), BlankParameters(5),
                 AllTypesColumnRecords(), slots}));
  EXPECT_EQ(table.null_row, null_row);

  // Extension: null rows at the end; one value written into row 2.
  row_ordered::WriteEmptyRows(table, 3);
  table.nrows = 3;
  Column& ints = *table.columns[2];
  Put(table, ElementStart(table, ints, 2), Be32(42));
  FlushTable(table);
  Bytes row2 = null_row;
  std::copy_n(Be32(42).begin(), 4, row2.begin() + 10);
  EXPECT_EQ(ReadFile(table.name),
            Cat({SizeBytes({0, 5, 3, 3, 6, 11, 16, 16, 11}), BlankParameters(5),
                 AllTypesColumnRecords(), slots, null_row, row2, null_row}));

  // A column added to a table holding rows: the file is rewritten at the
  // longer row (empty slots now all zero), then the new field is filled.
  DefineColumns(table, {{"x", "", "", kInt, 1}});
  FlushTable(table);
  const Bytes columns7 = Cat({AllTypesColumnRecords(), ColumnRecord(7, 16, 2, kInt, "x", "11d")});
  const Bytes zero_slots = Zeros(4 * 64);
  const Bytes rows18 = Cat({null_row, kUndefInt, row2, kUndefInt, null_row, kUndefInt});
  EXPECT_EQ(ReadFile(table.name),
            Cat({SizeBytes({0, 5, 3, 3, 7, 11, 18, 18, 11}), BlankParameters(5), columns7,
                 zero_slots, rows18}));

  // A parameter in use and the parameter allocation grown by its step:
  // the record is carried over and the data start moves.
  Bytes record = Text("EXPTIME d1.5", 80);
  Put(table, head::ParameterRecordUnit(1), record);
  table.npar = 1;
  ChangeSizes(table, table.maxpar + 5, -1, -1, -1);
  EXPECT_EQ(table.data_start, 25 + 400 + 352);
  FlushTable(table);
  const Bytes reallocated = Cat({SizeBytes({1, 10, 3, 3, 7, 11, 18, 18, 11}), record,
                                 BlankParameters(9), columns7, zero_slots, rows18});
  EXPECT_EQ(ReadFile(table.name), reallocated);

  // Closed and opened again, the table is what was written.
  Handle reopened = Reopen(table, iraf::kReadWrite);
  Table& again = TableOf(reopened);
  EXPECT_EQ(again.ncols, 7);
  EXPECT_EQ(again.nrows, 3);
  EXPECT_EQ(again.maxpar, 10);
  EXPECT_EQ(again.null_row, Cat({null_row, kUndefInt}));
  EXPECT_EQ(Get(again, ElementStart(again, *again.columns[2], 2), 2), Be32(42));
  const std::string name = again.name;
  CloseTable(reopened);
  EXPECT_EQ(ReadFile(name), reallocated);
}

TEST_F(RowOrdered, RowLengthAllocation) {
  Table& five = Make("five", kRowOrdered, {}, iraf::kNewFile,
                     [](Table& t) { t.allrowlen = -1; });
  EXPECT_EQ(five.allrowlen, 5);
  EXPECT_EQ(five.null_row, Zeros(10));

  // Without rows a longer row only lengthens the null row; the file stays.
  Table& table = Make("longer", kRowOrdered, {{"v", "", "", kInt, 1}});
  FlushTable(table);
  const Bytes before = ReadFile(table.name);
  {
    FaultAt count(0);
    SetParameter(table, 8, 6);
    for (const std::string& operation : count.operations()) EXPECT_NE(operation, "tempname");
  }
  EXPECT_EQ(table.null_row, Cat({kUndefInt, Zeros(8)}));
  EXPECT_EQ(ReadFile(table.name), before);
}

TEST_F(RowOrdered, ShiftsMoveWholeRows) {
  const int U = -2147483647;  // undefined int
  const int S = -32767;       // undefined short
  struct Case {
    int first, shift, rows_after;
    std::vector<int> v;  // rows 1 to the larger of 10 and rows_after
  };
  const Case cases[] = {
      {4, -3, 7, {1, 2, 3, 7, 8, 9, 10, U, U, U}},
      {8, -5, 7, {1, 2, 3, 4, 5, 6, 7, U, U, U}},
      {3, 2, 12, {1, 2, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10}},
      {9, 5, 15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, U, U, U, 9, 10}},
      {11, 3, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {1, -12, 0, {U, U, U, U, U, U, U, U, U, U}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + " shift " + std::to_string(c.shift));
    Table& table = Numbered(10, "shift" + std::to_string(&c - cases));
    row_ordered::ShiftRows(table, c.first, c.shift);
    EXPECT_EQ(table.nrows, c.rows_after);
    std::vector<std::pair<int, int>> expected;
    for (int v : c.v) expected.emplace_back(v, v == U ? S : -v);
    EXPECT_EQ(Rows(table, static_cast<int>(c.v.size())), expected);
    CloseTable(table.handle);
  }
}

TEST_F(RowOrdered, UndefinedRowsAndCellsStayWithinTheTable) {
  Table& table = Numbered(7);
  FlushTable(table);
  const auto size = ReadFile(table.name).size();
  {
    FaultAt count(0);
    row_ordered::WriteEmptyRows(table, 7);  // nothing beyond the rows in use
    EXPECT_EQ(count.seen(), 0);
  }
  row_ordered::SetCellsUndefined(table, {table.columns[1].get()}, 2);
  EXPECT_EQ(Rows(table, 2), (std::vector<std::pair<int, int>>{{1, -1}, {2, -32767}}));
  row_ordered::SetRowsUndefined(table, 0, 1000);
  FlushTable(table);
  EXPECT_EQ(ReadFile(table.name).size(), size);
  const std::vector<std::pair<int, int>> undefined(7, {-2147483647, -32767});
  EXPECT_EQ(Rows(table, 7), undefined);
  EXPECT_EQ(table.nrows, 7);
}

TEST_F(RowOrdered, RowCopyCutsOrCompletesFromTheOutputNullRow) {
  Table& in = Make("in", kRowOrdered, {{"a", "", "", kInt, 1}, {"b", "", "", kDouble, 1}});
  row_ordered::WriteEmptyRows(in, 1);
  in.nrows = 1;
  Put(in, RowStart(in, 1), Cat({Be32(7), Be64(0x3FF0000000000000ull)}));
  Table& out = Make("out", kRowOrdered,
                    {{"a", "", "", kInt, 1}, {"b", "", "", kDouble, 1}, {"c", "", "", kReal, 1}});

  row_ordered::CopyRow(in, 1, out, 3);
  EXPECT_EQ(out.nrows, 3);
  EXPECT_TRUE(out.modified);
  const Bytes copied = Cat({Be32(7), Be64(0x3FF0000000000000ull), kUndefReal});
  EXPECT_EQ(Get(out, RowStart(out, 3), 8), copied);
  EXPECT_EQ(Get(out, RowStart(out, 2), 8), out.null_row);  // skipped rows are empty

  // Back into the shorter row: cut to the output's length.
  row_ordered::CopyRow(out, 3, in, 1);
  EXPECT_EQ(Get(in, RowStart(in, 1), 6), Bytes(copied.begin(), copied.begin() + 12));

  try {
    row_ordered::CopyRow(in, 5, out, 1);
    ADD_FAILURE();
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), kErrBadArgument);
    EXPECT_STREQ(e.what(), "tbrcpy:  could not read row");
  }
}

// A table open as a new file or as a temporary one keeps working after its
// file was replaced: writes through the handle land in the new file.
TEST_F(RowOrdered, RewrittenNewAndTemporaryTablesStayReadWrite) {
  for (int mode : {iraf::kNewFile, iraf::kTempFile}) {
    SCOPED_TRACE(mode);
    Table& table = Make("mode" + std::to_string(mode), kRowOrdered,
                        {{"v", "", "", kInt, 1}}, mode, [](Table&) {});
    row_ordered::WriteEmptyRows(table, 2);
    table.nrows = 2;
    ChangeSizes(table, 9, -1, -1, -1);
    EXPECT_EQ(table.mode, mode);
    row_ordered::WriteEmptyRows(table, 4);
    table.nrows = 4;
    Put(table, RowStart(table, 4), Be32(99));
    EXPECT_EQ(Get(table, RowStart(table, 4), 2), Be32(99));
    Handle h = Reopen(table, iraf::kReadOnly);
    Table& again = TableOf(h);
    EXPECT_EQ(again.nrows, 4);
    EXPECT_EQ(again.maxpar, 9);
    EXPECT_EQ(Get(again, RowStart(again, 4), 2), Be32(99));
    EXPECT_EQ(Get(again, RowStart(again, 1), 2), kUndefInt);
  }
}

}  // namespace
}  // namespace tables
