/*
 * Exercises the in-memory load table: header keywords kept by name in the order first put, and a
 * grid of named columns and numbered rows that grows only by fixed rules. Each test builds a table
 * with create_table, drives it through the put, cat, get, trunc, mark and rewind calls, and checks
 * both the returned status (0 or -1, a pointer or nullptr) and the message left in lod_error.
 * Before an expected failure lod_error is reset to nullptr, so the check sees only that call's
 * message. row_cells compares a whole row at once, and a cell never written reads back as "".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loadfile.h"

namespace {

// Every cell of row r, column by column.
std::vector<std::string> row_cells(const LoadTable *t, int r) {
  std::vector<std::string> cells;
  // Columns are read by index; ncol is read on each pass, so a row reflects every column the table
  // has at the moment of the call.
  for (int c = 0; c < t->ncol; ++c) cells.emplace_back(get_tab_cell_bynum(t, c, r));
  return cells;
}

using Cells = std::vector<std::string>;

TEST(LoadTableTest, Keywords) {
  LoadTablePtr t(create_table());
  EXPECT_EQ(put_tab_key(t.get(), "A", "1"), 0);
  EXPECT_EQ(put_tab_key(t.get(), "B", "2"), 0);
  EXPECT_EQ(put_tab_key(t.get(), "A", "3"), 0);  // replaces, keeps its place
  EXPECT_EQ(cat_tab_key(t.get(), "B", "x"), 0);
  EXPECT_STREQ(get_tab_key(t.get(), "A"), "3");
  EXPECT_STREQ(get_tab_key(t.get(), "B"), "2x");
  // Index 1 is still B because replacing A kept A at index 0.
  EXPECT_STREQ(get_tab_keyname_bynum(t.get(), 1), "B");
  EXPECT_STREQ(get_tab_keyval_bynum(t.get(), 0), "3");

  lod_error = nullptr;
  // Lookup is case-sensitive: "a" misses although "A" exists.
  EXPECT_EQ(get_tab_key(t.get(), "a"), nullptr);
  EXPECT_STREQ(lod_error, "Header keyword not found");
  lod_error = nullptr;
  EXPECT_EQ(cat_tab_key(t.get(), "C", "x"), -1);
  EXPECT_STREQ(lod_error, "Header keyword not found");
  lod_error = nullptr;
  // Index 2 is one past the two keywords held.
  EXPECT_EQ(get_tab_keyval_bynum(t.get(), 2), nullptr);
  EXPECT_STREQ(lod_error, "Header keyword not found");
}

TEST(LoadTableTest, ColumnsAndRowsComeIntoBeingByTheRules) {
  LoadTablePtr t(create_table());
  EXPECT_EQ(t->nrow, 0);
  EXPECT_EQ(add_tab_col(t.get(), "X"), 0);  // the first column makes row 0
  EXPECT_EQ(t->nrow, 1);
  EXPECT_EQ(put_tab_cell(t.get(), "X", 0, "x0"), 0);
  EXPECT_EQ(put_tab_cell(t.get(), "Y", 0, "y0"), 0);  // new column in row 0
  EXPECT_EQ(put_tab_cell(t.get(), "X", 1, "x1"), 0);  // row == nrow creates it
  EXPECT_EQ(t->nrow, 2);
  // Row 1's Y cell was never written and reads back empty.
  EXPECT_EQ(row_cells(t.get(), 1), (Cells{"x1", ""}));
  // The return value is the column's index, not a status.
  EXPECT_EQ(add_tab_col(t.get(), "Y"), 1);  // an existing column is found

  lod_error = nullptr;
  // nrow is 2 here, so row 3 would skip row 2 and is refused.
  EXPECT_EQ(put_tab_cell(t.get(), "X", 3, "x3"), -1);
  EXPECT_STREQ(lod_error, "Cannot create table row");
  lod_error = nullptr;
  // A new column is refused once the table holds two rows; neither failure changes ncol or any
  // stored cell.
  EXPECT_EQ(put_tab_cell(t.get(), "Z", 0, "z"), -1);
  EXPECT_STREQ(lod_error, "Cannot create table column");
  EXPECT_EQ(t->ncol, 2);
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"x0", "y0"}));
  EXPECT_EQ(row_cells(t.get(), 1), (Cells{"x1", ""}));
}

TEST(LoadTableTest, TableWithoutRowsTakesOnlyRowZero) {
  LoadTablePtr t(create_table());
  lod_error = nullptr;
  EXPECT_EQ(put_tab_cell(t.get(), "X", 1, "x1"), -1);
  EXPECT_STREQ(lod_error, "Cannot create table row");
  EXPECT_EQ(t->nrow, 0);
  EXPECT_EQ(put_tab_cell(t.get(), "Y", 0, "y0"), 0);
  EXPECT_EQ(t->nrow, 1);
  // The failed call for X still left column X behind, so row 0 has two cells and X's is empty.
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"", "y0"}));
}

TEST(LoadTableTest, SecondRowMayStillAddAColumnWhileItIsTheOnlyOne) {
  LoadTablePtr t(create_table());
  put_tab_cell(t.get(), "X", 0, "x0");
  // One row so far: a new column is allowed, then row 1 is created.
  EXPECT_EQ(put_tab_cell(t.get(), "Y", 1, "y1"), 0);
  // Creating column Y gave row 0 an empty Y cell, and creating row 1 gave it an empty X cell.
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"x0", ""}));
  EXPECT_EQ(row_cells(t.get(), 1), (Cells{"", "y1"}));
}

TEST(LoadTableTest, CellLookupErrors) {
  LoadTablePtr t(create_table());
  put_tab_cell(t.get(), "X", 0, "x0");
  const auto check = [](const char *cell, const char *error) {
    EXPECT_EQ(cell, nullptr);
    EXPECT_STREQ(lod_error, error);
  };
  lod_error = nullptr;
  check(get_tab_cell(t.get(), "Q", 0), "Table column not found");
  check(get_tab_cell(t.get(), "X", 1), "Table row not found");
  check(get_tab_cell_bynum(t.get(), 1, 0), "Table column not found");
  check(get_tab_cell_bynum(t.get(), 0, -1), "Table row not found");
  check(get_tab_colname(t.get(), 1), "Table column not found");
  EXPECT_EQ(get_tab_colnum(t.get(), "Q"), -1);
  EXPECT_STREQ(lod_error, "Table column not found");
  EXPECT_EQ(cat_tab_cell(t.get(), "X", 1, "a"), -1);
  EXPECT_STREQ(lod_error, "Table row not found");
  EXPECT_EQ(cat_tab_cell(t.get(), "Q", 0, "a"), -1);
  EXPECT_STREQ(lod_error, "Table column not found");
}

TEST(LoadTableTest, TruncatedRowsComeBackEmpty) {
  LoadTablePtr t(create_table());
  put_tab_cell(t.get(), "A", 0, "a0");
  put_tab_cell(t.get(), "B", 0, "b0");
  put_tab_cell(t.get(), "A", 1, "a1");
  put_tab_cell(t.get(), "B", 1, "b1");

  trunc_table(t.get(), 5);  // never grows
  EXPECT_EQ(t->nrow, 2);
  trunc_table(t.get(), 1);
  EXPECT_EQ(t->nrow, 1);
  // Row 1 is created afresh: its A cell is empty rather than the truncated "a1".
  put_tab_cell(t.get(), "B", 1, "new");
  EXPECT_EQ(row_cells(t.get(), 1), (Cells{"", "new"}));

  trunc_table(t.get(), 0);
  EXPECT_EQ(t->nrow, 0);
  put_tab_cell(t.get(), "A", 0, "v");
  EXPECT_EQ(t->nrow, 1);
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"v", ""}));

  // A new column re-creating row 0 after truncation: no stale cells either.
  trunc_table(t.get(), 0);
  // C takes index 2 after A and B and, being the first column added to a table truncated to no
  // rows, re-creates row 0.
  EXPECT_EQ(add_tab_col(t.get(), "C"), 2);
  EXPECT_EQ(t->nrow, 1);
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"", "", ""}));
}

// A row written and dropped again, as a repeated mode is, gives its bytes
// back: a hundred thousand of them cost what one does, and the rows before it and
// the row written after it are whole.
TEST(LoadTableTest, RewoundRowsGiveTheirBytesBack) {
  LoadTablePtr t(create_table());
  put_tab_cell(t.get(), "A", 0, "a0");
  put_tab_cell(t.get(), "B", 0, "b0");
  cat_tab_cell(t.get(), "B", 0, "+");
  // The mark records the character store's length (mark.bytes) after row 0's last append.
  const LoadTableMark mark = mark_table(t.get());
  for (int i = 0; i < 100000; ++i) {
    put_tab_cell(t.get(), "A", 1, "a repeated mode");
    put_tab_cell(t.get(), "B", 1, "b repeated mode");
    // Each pass creates row 1 with two strings, then rewinds both the row count and the character
    // store to the mark.
    rewind_table(t.get(), mark);
  }
  EXPECT_EQ(t->nrow, 1);
  EXPECT_EQ(t->cells.chars.len, mark.bytes);
  // A hundred thousand passes of about thirty bytes each would need megabytes if rewound bytes
  // were not reused; the bound on cap shows they are.
  EXPECT_LT(t->cells.chars.cap, 10000);
  // The last string before the mark still takes text in place.
  cat_tab_cell(t.get(), "B", 0, "more");
  put_tab_cell(t.get(), "A", 1, "a1");
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"a0", "b0+more"}));
  EXPECT_EQ(row_cells(t.get(), 1), (Cells{"a1", ""}));
}

TEST(LoadTableTest, AppendingToAnUnwrittenCellLeavesTheOtherEmptyCellsEmpty) {
  LoadTablePtr t(create_table());
  add_tab_col(t.get(), "A");
  add_tab_col(t.get(), "B");
  // Appending to a never-written cell acts as its first write: A gets "text" while B stays empty.
  EXPECT_EQ(cat_tab_cell(t.get(), "A", 0, "text"), 0);
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"text", ""}));
  EXPECT_EQ(cat_tab_cell(t.get(), "A", 0, "+more"), 0);
  put_tab_cell(t.get(), "A", 1, "a1");
  EXPECT_EQ(row_cells(t.get(), 0), (Cells{"text+more", ""}));
  EXPECT_EQ(row_cells(t.get(), 1), (Cells{"a1", ""}));
}

}  // namespace
