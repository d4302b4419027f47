/*
 * Tests the column-ordered file layout against bytes built by hand. It follows one file through
 * creation, allocation growth, a new column, parameter growth and a reopen. It also checks that
 * changes to the row allocation keep rows in use and fill new ones as undefined. `ShiftRows` cases
 * trace the values of both columns after a row shift. Undefined-cell and undefined-row setters are
 * checked for reach and for the error a corrupted column type raises. The fixture helpers build
 * the tables and expected blocks that these cases compare against.
 */
#include "column_ordered.h"

#include "binary_layout.h"
#include "binary_test_support.h"
#include "head.h"
#include "head_codec.h"

namespace tables {
namespace {

using namespace testing;

class ColumnOrdered : public BinaryTableTest {
 protected:
  // The -5 column is text stored in 3 units (6 bytes), as the record, the zeroed blocks and its
  // "-5s" format show.
  static std::vector<ColumnSpec> AllTypes() {
    return {{"s", "", "", kShort, 1}, {"i", "", "", kInt, 1},  {"r", "", "", kReal, 1},
            {"d", "", "", kDouble, 1}, {"t", "", "", -5, 1}, {"b", "", "", kBoolean, 1}};
  }
  static Bytes AllTypesColumnRecords() {
    // Each offset is the previous offset plus its length: 0, 1, 3, 5, 9, 12. The last column ends
    // at unit 14, the row length in the size record.
    return Cat({ColumnRecord(1, 0, 1, kShort, "s", "11d"),
                ColumnRecord(2, 1, 2, kInt, "i", "11d"),
                ColumnRecord(3, 3, 2, kReal, "r", "15.7g"),
                ColumnRecord(4, 5, 4, kDouble, "d", "25.16g"),
                ColumnRecord(5, 9, 3, -5, "t", "-5s"),
                ColumnRecord(6, 12, 2, kBoolean, "b", "6b")});
  }
  // The six blocks of `rows` undefined cells, with short row 3 = 7 and int
  // row 1 = 42 when `with_values`.
  static Bytes AllTypesBlocks(int rows, bool with_values) {
    // A short is 2 bytes, so byte 4 is row 3. Byte 0 of the ints is row 1.
    Bytes shorts = Repeat(kUndefShort, rows), ints = Repeat(kUndefInt, rows);
    if (with_values) {
      std::copy_n(Be16(7).begin(), 2, shorts.begin() + 4);
      std::copy_n(Be32(42).begin(), 4, ints.begin());
    }
    // Blocks follow column order. The text and boolean blocks are zero bytes, 6 and 4 per row.
    return Cat({shorts, ints, Repeat(kUndefReal, rows), Repeat(kUndefDouble, rows),
                Zeros(6 * rows), Zeros(4 * rows)});
  }
  static auto AllocatedRows(int n) {
    // Parameter 3 receives the allocated row count before `CreateTable`.
    return [n](Table& table) { SetParameter(table, 3, n); };
  }
  // A table of an int column "v" and a short column "w" holding v = r and
  // w = -r in rows 1 to n.
  Table& Numbered(const std::string& name, int n, int allocated) {
    // The cells are written raw and `nrows` is set by hand, so no transfer code runs while the
    // table is filled.
    Table& table = Make(name, kColumnOrdered,
                        {{"v", "", "", kInt, 1}, {"w", "", "", kShort, 1}},
                        iraf::kNewFile, AllocatedRows(allocated));
    table.nrows = n;
    for (int r = 1; r <= n; ++r) {
      Put(table, CellStart(table, *table.columns[0], r), Be32(r));
      Put(table, CellStart(table, *table.columns[1], r), Be16(std::uint16_t(-r)));
    }
    return table;
  }
  // Reads v (2 units) and w (1 unit) of each row straight from the file.
  std::vector<std::pair<int, int>> Rows(Table& table, int n) {
    std::vector<std::pair<int, int>> rows;
    for (int r = 1; r <= n; ++r) {
      Bytes v = Get(table, CellStart(table, *table.columns[0], r), 2);
      Bytes w = Get(table, CellStart(table, *table.columns[1], r), 1);
      rows.emplace_back(int(head::GetInt32(v.data())), int(head::GetInt16(w.data())));
    }
    return rows;
  }
};

TEST_F(ColumnOrdered, FileMatchesGoldenBytesThroughItsLife) {
  Table& table = Make("golden", kColumnOrdered, AllTypes(), iraf::kNewFile, AllocatedRows(3));
  // The size fields are npar 0, maxpar 5, nrows 0, allrows 3, ncols 6, maxcols 11, row lengths 14,
  // then the type. Five blank parameter records follow, then six column records, numbered spare
  // slots 7 to 11 and blocks of 3 rows.
  FlushTable(table);
  EXPECT_TRUE(table.null_row.empty());
  EXPECT_EQ(ReadFile(table.name),
            Cat({SizeBytes({0, 5, 0, 3, 6, 11, 14, 14, 12}), BlankParameters(5),
                 AllTypesColumnRecords(),
                 Cat({NumberedSlot(7), NumberedSlot(8), NumberedSlot(9), NumberedSlot(10),
                      NumberedSlot(11)}),
                 AllTypesBlocks(3, false)}));

  // Row 4 does not fit: the allocation grows to int(4 x 1.2 + 100) rows,
  // values kept, new rows undefined.
  Put(table, CellStart(table, *table.columns[0], 3), Be16(7));
  // These two puts give the values that `AllTypesBlocks(..., true)` expects: short row 3 = 7 and
  // int row 1 = 42.
  Put(table, CellStart(table, *table.columns[1], 1), Be32(42));
  column_ordered::MakeRoomFor(table, 4);
  // `MakeRoomFor` only allocates; the row count is raised separately.
  table.nrows = 4;
  EXPECT_EQ(table.allrows, 104);
  FlushTable(table);
  // After growth the five spare column slots are written as zero bytes rather than numbered.
  EXPECT_EQ(ReadFile(table.name),
            Cat({SizeBytes({0, 5, 4, 104, 6, 11, 14, 14, 12}), BlankParameters(5),
                 AllTypesColumnRecords(), Zeros(5 * 64), AllTypesBlocks(104, true)}));

  // A new column gets its own block of undefined values after the others.
  DefineColumns(table, {{"x", "", "", kInt, 1}});
  FlushTable(table);
  // Column 7 starts at unit 14, where the old rows ended, so the row length becomes 16 and only
  // four spare slots remain.
  const Bytes columns7 = Cat({AllTypesColumnRecords(), ColumnRecord(7, 14, 2, kInt, "x", "11d")});
  const Bytes blocks7 = Cat({AllTypesBlocks(104, true), Repeat(kUndefInt, 104)});
  EXPECT_EQ(ReadFile(table.name),
            Cat({SizeBytes({0, 5, 4, 104, 7, 11, 16, 16, 12}), BlankParameters(5), columns7,
                 Zeros(4 * 64), blocks7}));

  // The parameter allocation grown by its step.
  Bytes record = Text("OBSERVER t'north'", 80);
  // A parameter record is written raw, then `npar` is set to 1. Raising maxpar from 5 to 10 must
  // keep it and add nine blank records; the -1 arguments leave the other sizes as they were.
  Put(table, head::ParameterRecordUnit(1), record);
  table.npar = 1;
  ChangeSizes(table, table.maxpar + 5, -1, -1, -1);
  FlushTable(table);
  const Bytes reallocated = Cat({SizeBytes({1, 10, 4, 104, 7, 11, 16, 16, 12}), record,
                                 BlankParameters(9), columns7, Zeros(4 * 64), blocks7});
  EXPECT_EQ(ReadFile(table.name), reallocated);

  // Reopening and closing must leave the file byte for byte as it was.
  Handle reopened = Reopen(table, iraf::kReadWrite);
  Table& again = TableOf(reopened);
  EXPECT_EQ(again.allrows, 104);
  EXPECT_EQ(again.ncols, 7);
  const std::string name = again.name;
  CloseTable(reopened);
  EXPECT_EQ(ReadFile(name), reallocated);
}

TEST_F(ColumnOrdered, AllocationChangesKeepRowsAndFillNewOnes) {
  // No rows allocated asked: 100, every one undefined.
  Table& table = Make("alloc", kColumnOrdered, {{"v", "", "", kInt, 1}}, iraf::kNewFile,
                      AllocatedRows(0));
  // An allocation of 0 rows asked for becomes 100.
  EXPECT_EQ(table.allrows, 100);
  FlushTable(table);
  // `data_start` is a 1-based unit, so 2 x (data_start - 1) header bytes come before the 400 data
  // bytes.
  EXPECT_EQ(ReadFile(table.name).size(), 2u * table.data_start - 2 + 4 * 100);
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 1), 200), Repeat(kUndefInt, 100));

  // Lowered, never below the rows in use: the first rows stay.
  table.nrows = 4;
  Put(table, CellStart(table, *table.columns[0], 4), Be32(4));
  // 2 rows asked with 4 in use gives 4.
  ChangeSizes(table, -1, -1, -1, 2);
  EXPECT_EQ(table.allrows, 4);
  FlushTable(table);
  EXPECT_EQ(ReadFile(table.name).size(), 2u * table.data_start - 2 + 4 * 4);
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 4), 2), Be32(4));

  // Without columns there is nothing to rewrite.
  Table& empty = Make("empty", kColumnOrdered, {});
  FaultAt count(0);
  ChangeSizes(empty, -1, -1, -1, 500);
  EXPECT_EQ(empty.allrows, 500);
  // No "tempname" operation means no temporary file was made for the rewrite.
  for (const std::string& operation : count.operations()) EXPECT_NE(operation, "tempname");
}

TEST_F(ColumnOrdered, ShiftsMoveEveryStoredColumn) {
  // U and S are the values `Rows` decodes from the stored undefined int and short.
  const int U = -2147483647, S = -32767;
  struct Case {
    int allocated, first, shift, rows_after, allocated_after;
    std::vector<int> v;
    bool selection;  // only "v" shown by a column selection
  };
  // A negative shift deletes rows from `first`, clipped at the end: first 4, shift -3 removes rows
  // 4 to 6. A positive shift copies rows down: first 3, shift 2 gives 12 rows and int(12 x 1.2 +
  // 100) = 114 allocated. A shift starting past the rows changes no values.
  const Case cases[] = {
      {10, 8, -5, 7, 10, {1, 2, 3, 4, 5, 6, 7, U, U, U}, false},
      {10, 4, -3, 7, 10, {1, 2, 3, 7, 8, 9, 10, U, U, U}, true},
      {10, 3, 2, 12, 114, {1, 2, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {100, 20, 3, 10, 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {10, 12, 5, 10, 119, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
      {10, 2, -20, 1, 10, {1, U, U, U, U, U, U, U, U, U}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.first) + " shift " + std::to_string(c.shift));
    Table& table = Numbered("shift" + std::to_string(&c - cases), 10, c.allocated);
    // The selection shows only v, yet the expected w values still shift: every stored column
    // moves.
    if (c.selection) {
      auto selector = std::make_unique<ColumnSelector>();
      selector->column = table.columns[0].get();
      table.selectors.push_back(std::move(selector));
      table.nselcols = 1;
      table.column_selection = true;
    }
    column_ordered::ShiftRows(table, c.first, c.shift);
    EXPECT_EQ(table.nrows, c.rows_after);
    EXPECT_EQ(table.allrows, c.allocated_after);
    std::vector<std::pair<int, int>> expected;
    // w holds -v, or the undefined short where v is undefined.
    for (int v : c.v) expected.emplace_back(v, v == U ? S : -v);
    EXPECT_EQ(Rows(table, static_cast<int>(c.v.size())), expected);
    // Each case closes its table, so the next one starts on a new file.
    CloseTable(table.handle);
  }
}

TEST_F(ColumnOrdered, UndefinedRowsReachEveryAllocatedRowAndCellsCheckTheirType) {
  Table& table = Numbered("undefined", 10, 100);
  // Row 50 lies inside the allocation but past the 10 rows in use.
  Put(table, CellStart(table, *table.columns[0], 50), Be32(50));  // beyond the rows in use
  FlushTable(table);
  const auto size = ReadFile(table.name).size();

  column_ordered::SetCellsUndefined(table, {table.columns[1].get()}, 2);
  EXPECT_EQ(Rows(table, 2), (std::vector<std::pair<int, int>>{{1, -1}, {2, -32767}}));

  // The range runs past the allocation; all 100 allocated rows become undefined, including row 50.
  // File size and `nrows` stay the same.
  column_ordered::SetRowsUndefined(table, 1, 10000);
  const std::vector<std::pair<int, int>> undefined(100, {-2147483647, -32767});
  EXPECT_EQ(Rows(table, 100), undefined);
  FlushTable(table);
  EXPECT_EQ(ReadFile(table.name).size(), size);
  EXPECT_EQ(table.nrows, 10);

  table.columns[1]->type = 5;
  try {
    column_ordered::SetCellsUndefined(table, {table.columns[1].get()}, 1);
    ADD_FAILURE();
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), kErrDataType);
    EXPECT_STREQ(e.what(), "tbyudf:  invalid datatype; table corrupted?");
  }
  try {
    column_ordered::ShiftRows(table, 2, 1);
    ADD_FAILURE();
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), kErrDataType);
    EXPECT_STREQ(e.what(), "tbysft:  table or memory corrupted?");
  }
  // The failed shift must leave the row count unchanged.
  EXPECT_EQ(table.nrows, 10);
  // The type is restored before `TearDown` closes the table.
  table.columns[1]->type = kShort;
}

}  // namespace
}  // namespace tables
