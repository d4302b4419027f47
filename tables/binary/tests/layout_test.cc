/*
 * Checks where binary-table cells sit, counted in two-byte units from the data start: row-ordered
 * rows follow one another, column-ordered columns are blocks of every allocated row, and each type
 * has its element size. Other table types, unknown column types and the growth of column-ordered
 * allocation are checked as well.
 */
#include "binary_layout.h"

#include "binary_test_support.h"
#include "column_ordered.h"
#include "head_codec.h"

namespace tables {
namespace {

using testing::BinaryTableTest;

std::unique_ptr<Column> MakeColumn(int type, int offset, int nelem) {
  auto column = std::make_unique<Column>();
  column->type = type;
  column->offset = offset;
  column->nelem = nelem;
  column->length = ElementSize(type) * nelem;
  return column;
}

TEST(Layout, RowOrderedRowsFollowOneAnotherAtTheAllocatedLength) {
  Table table;
  table.type = kRowOrdered;
  table.maxpar = 2;
  table.maxcols = 3;
  table.allrowlen = 10;
  table.data_start = head::DataStart(2, 3);
  EXPECT_EQ(RowStart(table, 1), 201);  // byte 400
  // Rows are 10 units apart, so row 3 starts at 201 + 2 × 10 = 221. A short is one unit, so
  // element 3 at offset 4 is 221 + 4 + 2 = 227.
  EXPECT_EQ(RowStart(table, 3), 221);
  auto shorts = MakeColumn(kShort, 4, 3);
  EXPECT_EQ(ElementStart(table, *shorts, 3, 1), 225);
  EXPECT_EQ(ElementStart(table, *shorts, 3, 3), 227);
}

TEST(Layout, ColumnOrderedBlocksHoldEveryAllocatedRow) {
  Table table;
  table.type = kColumnOrdered;
  table.allrows = 100;
  table.data_start = head::DataStart(3, 4);
  ASSERT_EQ(table.data_start, 273);
  auto ints = MakeColumn(kInt, 2, 1);
  // The block begins offset 2 × 100 allocated rows on: 273 + 200 = 473. Row 10 adds 9 × 2 units,
  // giving 491.
  EXPECT_EQ(CellStart(table, *ints, 1), 473);
  EXPECT_EQ(CellStart(table, *ints, 10), 491);
  EXPECT_EQ(ElementStart(table, *ints, 10), 491);
}

TEST(Layout, ElementSizesOfEveryType) {
  struct Case { int type, nelem, element, units_after_first; };
  // The units between elements 1 and 3 give the sizes: 2 units for boolean, int and real, 4 for
  // double and 1 for short. Text takes half its characters rounded up, so both 5 and 6 characters
  // take 3 units.
  const Case cases[] = {
      {kBoolean, 4, 3, 4}, {kShort, 4, 3, 2}, {kInt, 4, 3, 4},
      {kReal, 4, 3, 4},    {kDouble, 4, 3, 8}, {-5, 4, 3, 6},  // 5 characters: 3 units
      {-6, 4, 2, 3},
  };
  Table table;
  table.type = kRowOrdered;
  table.allrowlen = 40;
  table.data_start = 25;
  for (const Case& c : cases) {
    auto column = MakeColumn(c.type, 0, c.nelem);
    EXPECT_EQ(ElementStart(table, *column, 1, c.element) - 25, c.units_after_first)
        << "type " << c.type;
  }
  // An old character column is text of twice its field length: one element.
  Column old;
  old.type = -2 * 7;
  old.length = 7;
  EXPECT_EQ(ElementUnits(old), 7);
}

TEST(Layout, OtherTableTypesAndBadColumnTypesAreErrors) {
  Table text;
  text.type = kTextTable;
  auto column = MakeColumn(kInt, 0, 1);
  try {
    ElementStart(text, *column, 1);
    ADD_FAILURE();
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), kErrTableType);
    EXPECT_STREQ(e.what(), "tbeoff:  bad table type; table or memory corrupted?");
  }
  Table table;
  table.type = kRowOrdered;
  Column bad;
  bad.type = 5;
  // Element 1 needs no element size, so the unknown type fails only from element 2.
  EXPECT_NO_THROW(ElementStart(table, bad, 1, 1));
  EXPECT_THROW(ElementStart(table, bad, 1, 2), TableError);
}

TEST(Layout, ColumnOrderedGrowthIsSinglePrecision) {
  struct Case { int row, allocated; };
  const Case cases[] = {
      {101, 221}, {150, 280}, {1000, 1300}, {12, 114}, {1, 101},
      // Where single and double precision part ways.
      {1747544, 2097153},
      // Where a fused multiply-add would give 8388613.
      {6990427, 8388612},
  };
  // Each case fits row × 1.2 + 100 cut to an integer: 101 → 121.2 + 100 → 221, and 12 → 114.4 →
  // 114.
  for (const Case& c : cases) {
    EXPECT_EQ(column_ordered::GrownRowAllocation(c.row), c.allocated) << c.row;
  }
  EXPECT_THROW(column_ordered::GrownRowAllocation(2000000000), TableError);
}

}  // namespace
}  // namespace tables
