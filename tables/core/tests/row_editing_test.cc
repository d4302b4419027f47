/*
 * Tests the editing of whole rows and listed columns (delete, shift, swap, copy, set undefined) on
 * tables of each type, each made through the library with the fixture's x and name columns. The
 * RowEditing fixture makes a fresh five-row table per test, and each test runs once per type in
 * kAllTypes. Tests that reopen the table with another mode or selector put the new handle in
 * handle_, so TearDown closes whatever is open at the end. Errors are checked through
 * ExpectTableError by code and exact message.
 */
#include "row_editing.h"

#include <cstdint>
#include <functional>
#include <span>

#include <gmock/gmock.h>

#include "row_edit_fixture.h"
#include "transfer.h"

namespace tables {
namespace {

using namespace testing;

// The types every RowEditing test runs over; TypeName turns each into the suffix of the test's
// name.
constexpr int kAllTypes[] = {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable};

// A table of five rows (x = 1 to 5, name = r1 to r5) of the test's type.
class RowEditing : public testing::ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  // The base SetUp runs before the table is made; the table holds x = 1 to 5 and name = r1 to r5.
  void SetUp() override {
    ScratchTest::SetUp();
    handle_ = CreateTableOf(Path(testing::FileFor(GetParam(), "t")), GetParam(), XAndName());
    FillRows(table(), 5);
  }
  // Only a nonzero handle is closed: tests that close the table themselves set handle_ to 0 until
  // they open another, so a failure in between does not close it twice.
  void TearDown() override {
    if (handle_ != 0) CloseTable(handle_);
    ScratchTest::TearDown();
  }
  Table& table() { return TableOf(handle_); }
  Column& x() { return *FindColumn(table(), "x"); }
  Column& name() { return *FindColumn(table(), "name"); }

  Handle handle_ = 0;
};

INSTANTIATE_TEST_SUITE_P(AllTypes, RowEditing, ::testing::ValuesIn(kAllTypes),
                         [](const auto& info) { return testing::TypeName(info.param); });

// Cases: deleting 2 to 3 of five rows leaves x = 1, 4, 5; a range of 4 to 10 that runs past the
// end deletes only rows 4 and 5; a range of 7 to 9 wholly past the end deletes nothing.
TEST_P(RowEditing, DeletesRowsMovingTheRestUp) {
  struct Case {
    int first, last;
    std::vector<double> left;
  };
  const Case cases[] = {{2, 3, {1, 4, 5}}, {4, 10, {1, 2, 3}}, {7, 9, {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " to " << c.last);
    // Each case starts from a newly made file, so earlier deletions do not carry over.
    CloseTable(handle_);
    handle_ = 0;
    std::filesystem::remove_all(Path(testing::FileFor(GetParam(), "t")));
    handle_ = CreateTableOf(Path(testing::FileFor(GetParam(), "t")), GetParam(), XAndName());
    FillRows(table(), 5);
    DeleteRows(table(), c.first, c.last);
    EXPECT_EQ(XValues(table()), c.left);
    ASSERT_EQ(NameValues(table()).size(), c.left.size());
    // The last name matching the last x shows the name cells moved up with their rows.
    EXPECT_EQ(NameValues(table()).back(), "r" + std::to_string(int(c.left.back())));
  }
  ExpectTableError([&] { DeleteRows(table(), 0, 2); }, 1,
                   "tbrdel:  Row number less than one is invalid.");
}

// With rows 2, 4 and 5 selected, selected rows 1 to 3 are actual rows 2 to 5, which include the
// unselected row 3; selected row 2 alone is actual row 4, in the middle; selected rows 2 to 3 are
// actual rows 4 and 5, the tail, and only that deletion is allowed.
TEST_P(RowEditing, DeletesOnlyTheSelectedTailUnderARowSelection) {
  SelectRows(table(), {2, 4, 5});
  ExpectTableError([&] { DeleteRows(table(), 1, 3); }, 1,
                   "tbrdel:  Range of rows to delete includes non-selected rows.");
  ExpectTableError([&] { DeleteRows(table(), 2, 2); }, 1,
                   "Can't delete rows in the middle of a table that uses a row selector.");
  // The refused deletions changed nothing.
  EXPECT_EQ(table().nrows, 5);

  DeleteRows(table(), 2, 3);
  EXPECT_EQ(table().nrows, 3);
  // The deleted rows have left the selection: selected row 2 is gone.
  EXPECT_EQ(GetParameter(table(), kRows), 1);
  // Only actual row 2 stays selected, so selected row 1 reads x = 2.
  EXPECT_EQ(GetElementAs<double>(table(), x(), 1), 2.0);
  table().row_selection = false;
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 2, 3}));
}

// The range 3 to 9 touches only rows 3 to 5 and does not add rows; XValues reads the undefined x
// as 0, and an undefined name reads as "".
TEST_P(RowEditing, SetsRowsUndefinedWithinTheRowsInUse) {
  SetRowsUndefined(table(), 3, 9);
  EXPECT_EQ(table().nrows, 5);
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 2, 0, 0, 0}));
  EXPECT_EQ(NameValues(table())[2], "");
  ExpectTableError([&] { SetRowsUndefined(table(), 2, 1); }, 1,
                   "tbrnll:  lastrow is less than firstrow");
}

// Selected rows 1 to 9 reach only actual rows 1, 3 and 4, which become undefined; rows 2 and 5
// keep x = 2 and 5.
TEST_P(RowEditing, SetsOnlySelectedRowsUndefined) {
  SelectRows(table(), {1, 3, 4});
  SetRowsUndefined(table(), 1, 9);
  table().row_selection = false;
  EXPECT_EQ(XValues(table()), (std::vector<double>{0, 2, 0, 0, 5}));
}

// Only the listed column of the given row is made undefined, so name of row 2 keeps "r2". Row 8,
// past the last row 5, extends the table to 8 rows, and x reads 0 in rows 6 to 8.
TEST_P(RowEditing, SetsListedCellsUndefinedOrExtendsTheTable) {
  Column* listed[] = {&x()};
  SetCellsUndefined(table(), listed, 2);
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 0, 3, 4, 5}));
  EXPECT_EQ(NameValues(table())[1], "r2");

  SetCellsUndefined(table(), listed, 8);
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 0, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(NameValues(table())[4], "r5");
  ExpectTableError([&] { SetCellsUndefined(table(), listed, 0); }, 1,
                   "tbrudf:  row number must be > 0");
}

// Both columns move: x and name of rows 2 and 4 trade places; a row swapped with itself is
// unchanged.
TEST_P(RowEditing, SwapsEveryCellOfTwoRows) {
  SwapRows(table(), 2, 4);
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 4, 3, 2, 5}));
  EXPECT_EQ(NameValues(table())[1], "r4");
  EXPECT_EQ(NameValues(table())[3], "r2");
  SwapRows(table(), 3, 3);
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 4, 3, 2, 5}));
}

// The table is reopened with only column x selected, yet the swap also moves name, as the check
// after reopening without a selector shows.
TEST_P(RowEditing, SwapReachesColumnsOutsideTheColumnSelection) {
  const std::string file = table().name;
  CloseTable(handle_);
  handle_ = OpenTable(file + "[c:x]", iraf::kReadWrite, 0);
  SwapRows(table(), 1, 5);
  CloseTable(handle_);
  handle_ = OpenTable(file, iraf::kReadOnly, 0);
  EXPECT_EQ(XValues(table()), (std::vector<double>{5, 2, 3, 4, 1}));
  EXPECT_EQ(NameValues(table()), (std::vector<std::string>{"r5", "r2", "r3", "r4", "r1"}));
}

// A row-ordered table grows to 7 rows: row 1 takes the undefined contents of new row 7 (x reads 0)
// and row 7 takes x = 1 and r1. The other types refuse with kErrRowBeyondEnd and keep their five
// rows.
TEST_P(RowEditing, SwapBeyondTheEnd) {
  if (GetParam() == kRowOrdered) {
    SwapRows(table(), 1, 7);
    EXPECT_EQ(XValues(table()), (std::vector<double>{0, 2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(NameValues(table())[6], "r1");
  } else {
    try {
      SwapRows(table(), 1, 7);
      ADD_FAILURE() << "no error";
    } catch (const TableError& e) {
      EXPECT_EQ(e.code(), kErrRowBeyondEnd);
    }
    EXPECT_EQ(XValues(table()), (std::vector<double>{1, 2, 3, 4, 5}));
  }
}

// Shifting from row 2 down by 2 makes 7 rows, with x = 2 to 5 now in rows 4 to 7; shifting up by 2
// brings the table back to exactly five rows of x = 1 to 5. Under a row selector a shift is
// refused.
TEST_P(RowEditing, ShiftsRowsDownAndUp) {
  ShiftRows(table(), 2, 2);
  EXPECT_EQ(table().nrows, 7);
  const std::vector<double> down = XValues(table());
  EXPECT_EQ(std::vector<double>(down.begin() + 3, down.end()), (std::vector<double>{2, 3, 4, 5}));
  ShiftRows(table(), 2, -2);
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 2, 3, 4, 5}));

  SelectRows(table(), {1, 2});
  ExpectTableError([&] { ShiftRows(table(), 1, 1); }, 1,
                   "Can't shift rows in a table with row selector in effect.");
}

// The table is reopened read-only; each edit must fail with kErrReadOnly and leave x = 1 to 5.
TEST_P(RowEditing, ReadOnlyTablesAreNeverChanged) {
  const std::string file = table().name;
  CloseTable(handle_);
  handle_ = OpenTable(file, iraf::kReadOnly, 0);
  Column* listed[] = {&x()};
  struct Case {
    const char* what;
    std::function<void()> edit;
    const char* message;
  };
  // The message shared by every case but SetCellsUndefined, which has its own.
  const char* kReadOnly = "can't write to table; it's readonly";
  const Case cases[] = {
      {"delete", [&] { DeleteRows(table(), 1, 2); }, kReadOnly},
      {"shift", [&] { ShiftRows(table(), 1, 1); }, kReadOnly},
      {"undefined rows", [&] { SetRowsUndefined(table(), 1, 2); }, kReadOnly},
      {"undefined cells", [&] { SetCellsUndefined(table(), listed, 1); },
       "tbrudf:  can't delete entries in readonly table"},
      {"swap", [&] { SwapRows(table(), 1, 2); }, kReadOnly},
      {"copy", [&] { CopyRow(table(), table(), 1, 2); }, kReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectTableError(c.edit, kErrReadOnly, c.message);
  }
  EXPECT_EQ(XValues(table()), (std::vector<double>{1, 2, 3, 4, 5}));
}

// Row 5 copied over row 1 within one table gives x = 5 and name r5 in row 1.
TEST_P(RowEditing, CopiesRowsWithinAndBetweenTables) {
  CopyRow(table(), table(), 5, 1);
  EXPECT_EQ(XValues(table()), (std::vector<double>{5, 2, 3, 4, 5}));
  EXPECT_EQ(NameValues(table())[0], "r5");

  // Into a text table with fewer columns: the pairs that exist are copied.
  Handle out = CreateTableOf(Path("out.txt"), kTextTable, {{"y", "", "", kInt, 1}});
  CopyRow(table(), TableOf(out), 3, 2);
  Table& copy = TableOf(out);
  EXPECT_EQ(copy.nrows, 2);
  // Column x is copied into column y, whose name differs, and 3.0 reads back as the integer 3; row
  // 1 of the output, made when row 2 was written, is undefined.
  EXPECT_EQ(GetElementAs<std::int32_t>(copy, *FindColumn(copy, "y"), 2), 3);
  EXPECT_EQ(GetElementAs<std::int32_t>(copy, *FindColumn(copy, "y"), 1), kUndefInt);
  CloseTable(out);
}

// ---- Row-ordered specifics ---------------------------------------------------------

class RowOrderedCopy : public testing::ScratchTest {};

// The output row is longer by one int column; copying input row 2 into output row 3 grows the
// output to 3 rows, leaves rows 1 and 2 undefined (x reads 0), fills extra with the undefined
// value and marks the table modified.
TEST_F(RowOrderedCopy, LongerOutputRowIsCompletedFromItsNullRow) {
  Handle in = CreateTableOf(Path("in.tab"), kRowOrdered, XAndName());
  std::vector<ColumnSpec> wider = XAndName();
  wider.push_back({"extra", "", "", kInt, 1});
  Handle out = CreateTableOf(Path("out.tab"), kRowOrdered, wider);
  FillRows(TableOf(in), 2);
  // The test depends on the output row being the longer one.
  ASSERT_LT(TableOf(in).allrowlen, TableOf(out).allrowlen);

  CopyRow(TableOf(in), TableOf(out), 2, 3);
  Table& copy = TableOf(out);
  EXPECT_EQ(copy.nrows, 3);
  EXPECT_EQ(XValues(copy), (std::vector<double>{0, 0, 2}));
  EXPECT_EQ(NameValues(copy)[2], "r2");
  EXPECT_EQ(GetElementAs<std::int32_t>(copy, *FindColumn(copy, "extra"), 3), kUndefInt);
  EXPECT_TRUE(copy.modified);
  CloseTable(out);
  CloseTable(in);
}

// ---- Listed columns with array cells ----------------------------------------------

class ColumnCopy : public testing::ScratchTest {
 protected:
  // Each made table is kept so that TearDown closes all of them, also when a test fails part-way.
  Handle Make(const std::string& file, int type, const std::vector<ColumnSpec>& columns) {
    handles_.push_back(CreateTableOf(Path(file), type, columns));
    return handles_.back();
  }
  void TearDown() override {
    for (Handle h : handles_) CloseTable(h);
    ScratchTest::TearDown();
  }
  std::vector<Handle> handles_;
};

// Arrays of 3 ints and 2 texts go into arrays of 5 and 3: the extra elements read as kUndefInt and
// "", so the earlier "old" in the output is not kept; the double 2.5 goes into an int column as 3.
TEST_F(ColumnCopy, ArraysIntoLongerArraysAreCompletedWithUndefinedValues) {
  Table& in = TableOf(Make("in.tab", kRowOrdered,
                           {{"i", "", "", kInt, 3}, {"t", "", "", -4, 2}, {"d", "", "", kDouble, 1}}));
  Table& out = TableOf(Make("out.tab", kRowOrdered,
                            {{"i", "", "", kInt, 5}, {"t", "", "", -4, 3}, {"d", "", "", kInt, 1}}));
  const std::int32_t ints[] = {7, 8, 9};
  const std::string texts[] = {"ab", "cd"};
  PutArrayValues<std::int32_t>(in, *FindColumn(in, "i"), 1, 1, ints);
  PutArrayValues<std::string>(in, *FindColumn(in, "t"), 1, 1, texts);
  PutElement(in, *FindColumn(in, "d"), 1, ElementValue{2.5});
  PutElement(out, *FindColumn(out, "t"), 1, ElementValue{std::string("old")});

  std::vector<Column*> from = {FindColumn(in, "i"), FindColumn(in, "t"), FindColumn(in, "d")};
  std::vector<Column*> to = {FindColumn(out, "i"), FindColumn(out, "t"), FindColumn(out, "d")};
  CopyColumns(in, out, from, to, 1, 1);

  std::int32_t got[5] = {};
  EXPECT_EQ(GetArrayValues<std::int32_t>(out, *to[0], 1, 1, std::span(got)), 5);
  EXPECT_THAT(got, ::testing::ElementsAre(7, 8, 9, kUndefInt, kUndefInt));
  std::string words[3];
  EXPECT_EQ(GetArrayValues<std::string>(out, *to[1], 1, 1, std::span(words), 10), 3);
  EXPECT_THAT(words, ::testing::ElementsAre("ab", "cd", ""));
  EXPECT_EQ(GetElementAs<std::int32_t>(out, *to[2], 1), 3);  // 2.5 rounded
}

// Into a FITS table the double arrays are padded with 1.6e38 and the int arrays with kUndefInt.
TEST_F(ColumnCopy, ArraysIntoFitsTables) {
  Table& in = TableOf(Make("in.tab", kRowOrdered, {{"d", "", "", kDouble, 2}, {"i", "", "", kInt, 3}}));
  Table& out = TableOf(Make("out.fits", kFitsTable, {{"d", "", "", kDouble, 4}, {"i", "", "", kInt, 5}}));
  const double doubles[] = {1.5, 2.5};
  const std::int32_t ints[] = {7, 8, 9};
  PutArrayValues<double>(in, *FindColumn(in, "d"), 1, 1, doubles);
  PutArrayValues<std::int32_t>(in, *FindColumn(in, "i"), 1, 1, ints);
  std::vector<Column*> from = {FindColumn(in, "d"), FindColumn(in, "i")};
  std::vector<Column*> to = {FindColumn(out, "d"), FindColumn(out, "i")};
  CopyColumns(in, out, from, to, 1, 1);

  // The undefined double of binary files is a plain number in a FITS table.
  double d[4] = {};
  EXPECT_EQ(GetArrayValues<double>(out, *to[0], 1, 1, std::span(d)), 4);
  EXPECT_THAT(d, ::testing::ElementsAre(1.5, 2.5, 1.6e38, 1.6e38));
  std::int32_t i[5] = {};
  EXPECT_EQ(GetArrayValues<std::int32_t>(out, *to[1], 1, 1, std::span(i)), 5);
  EXPECT_THAT(i, ::testing::ElementsAre(7, 8, 9, kUndefInt, kUndefInt));

  // A swap exchanges array cells whole.
  CopyColumns(in, out, from, to, 1, 2);
  // Row 2, a copy of row 1, gets 4 as its first i element, so the swap below can be seen: row 1
  // then reads 4, 8, 9 and row 2 reads 7, 8, 9.
  PutElement(out, *to[1], 2, ElementValue{std::int32_t{4}});
  SwapRows(out, 1, 2);
  EXPECT_EQ(GetArrayValues<std::int32_t>(out, *to[1], 1, 1, std::span(i)), 5);
  EXPECT_THAT(i, ::testing::ElementsAre(4, 8, 9, kUndefInt, kUndefInt));
  EXPECT_EQ(GetArrayValues<std::int32_t>(out, *to[1], 2, 1, std::span(i)), 5);
  EXPECT_THAT(i, ::testing::ElementsAre(7, 8, 9, kUndefInt, kUndefInt));
}

// An array of 5 ints does not fit an array of 3. Text and column-ordered outputs refuse array
// columns, and each failed copy leaves its output with no rows.
TEST_F(ColumnCopy, RefusesArraysThatDoNotFit) {
  Table& in = TableOf(Make("in.tab", kRowOrdered, {{"i", "", "", kInt, 5}}));
  Table& shorter = TableOf(Make("short.tab", kRowOrdered, {{"i", "", "", kInt, 3}}));
  Table& text = TableOf(Make("out.txt", kTextTable, {{"i", "", "", kInt, 1}}));
  Table& columns = TableOf(Make("col.tab", kColumnOrdered, {{"i", "", "", kInt, 1}}));
  std::vector<Column*> from = {FindColumn(in, "i")};
  const std::int32_t ints[] = {1, 2, 3, 4, 5};
  PutArrayValues<std::int32_t>(in, *from[0], 1, 1, ints);

  std::vector<Column*> to = {FindColumn(shorter, "i")};
  ExpectTableError([&] { CopyColumns(in, shorter, from, to, 1, 1); }, 1,
                   "tbrcsc:  output array is shorter than input array");
  for (Table* out : {&text, &columns}) {
    to = {FindColumn(*out, "i")};
    ExpectTableError([&] { CopyColumns(in, *out, from, to, 1, 1); }, 1,
                     "Output table type does not support columns of arrays.");
    EXPECT_EQ(out->nrows, 0);
  }
}

}  // namespace
}  // namespace tables
