/*
 * Tests how columns are defined in a table, described, found by name or number and given array
 * shapes, both through the C++ calls and through the C-callable entry points. Each test opens a
 * table through Prepared or directly and stores the handle in handle_, so TearDown closes it
 * before the base fixture's teardown runs. Errors are checked with ExpectTableError, which matches
 * both the error code and the exact message.
 */
#include "columns.h"

#include "binary_fixture.h"
#include "failing_format.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "tables.h"

namespace tables {
namespace {

using testing::ExpectTableError;

class Columns : public testing::ScratchTest {
 protected:
  // Opens a new table file under the fixture's Path and keeps the handle in handle_, so TearDown
  // closes it even when an assertion fails first.
  Table& Prepared(const std::string& name = "new") {
    handle_ = OpenTable(Path(name), iraf::kNewFile, 0);
    return TableOf(handle_);
  }
  void TearDown() override {
    CloseTable(handle_);
    testing::ScratchTest::TearDown();
  }
  // Stays 0 in tests that open tables only through the entry points, and TearDown then passes 0.
  Handle handle_ = 0;
};

TEST_F(Columns, DefinitionFillsDescriptorsAndGrowsAllocation) {
  Table& table = Prepared();
  DefineColumns(table, {{"a", "", "", kInt, 1}, {"b", "", "", kShort, 1},
                        {"c", "", "", kBoolean, 1}, {"d", "", "", kReal, 1}});
  EXPECT_EQ(table.maxcols, 5);
  std::vector<Column*> added = DefineColumns(
      table, {{"flux", "Jy", "%8.2f", kDouble, 1}, {"spec", "", "", kReal, 20},
              {"label", "", "12.3f", -15, 1}});
  EXPECT_EQ(table.maxcols, 12);  // 4 in use + 3 new + 5
  EXPECT_EQ(table.columns.size(), 12u);
  EXPECT_EQ(table.ncols, 7);
  ASSERT_EQ(added.size(), 3u);
  EXPECT_EQ(added[0]->number, 5);
  // Offsets count storage units: int 2, short 1, boolean 2 and real 2 give 7 before the first new
  // column.
  EXPECT_EQ(added[0]->offset, 2 + 1 + 2 + 2);
  EXPECT_EQ(added[0]->format, "%8.2f");
  EXPECT_EQ(added[1]->length, 40);
  EXPECT_EQ(added[1]->nelem, 20);
  // A real column with no format gets this default.
  EXPECT_EQ(added[1]->format, "%15.7g");
  EXPECT_EQ(added[2]->format, "%-15s");  // a format without "%" is replaced
  // A string takes half its width in units, rounded up: 15 characters give 8, as 1022 give 511
  // below.
  EXPECT_EQ(added[2]->length, 8);
  EXPECT_EQ(table.rowlen, 7 + 4 + 40 + 8);
  // A new table has no spare room in a row, so the allocated row length equals the used one.
  EXPECT_EQ(table.allrowlen, table.rowlen);
  EXPECT_TRUE(table.modified);
}

TEST_F(Columns, InformationAndPrintFormatWidths) {
  Table& table = Prepared();
  std::vector<Column*> c = DefineColumns(
      table, {{"t12", "", "%-12s", -12, 1}, {"dbl", "", "%g", kDouble, 1},
              {"t15", "", "%s", -15, 1}, {"b", "", "", kBoolean, 1},
              {"i", "", "", kInt, 1}});
  // A width written in the format, as in %-12s, is taken as is, while %g and %s leave the width to
  // the column's type.
  const std::pair<Column*, int> widths[] = {
      {c[0], 12}, {c[1], 25}, {c[2], 16}, {c[3], 6}, {c[4], 11}};
  for (auto [column, width] : widths) {
    EXPECT_EQ(ColumnInfo(*column, kColumnWidth), width) << column->name;
  }
  EXPECT_EQ(ColumnInfo(*c[2], kColumnType), -15);
  EXPECT_EQ(ColumnInfo(*c[2], kColumnNumber), 3);
  EXPECT_EQ(ColumnInfo(*c[2], kColumnLength), 1);
  EXPECT_EQ(ColumnText(*c[3], kColumnFormat), "%6b");
  // Codes 41 and 44 are unknown to the integer and text getters, and each message names the getter
  // that failed.
  ExpectTableError([&] { ColumnInfo(*c[0], 41); }, kErrUnknownCode,
                   "tbcigi:  unknown parameter");
  ExpectTableError([&] { ColumnText(*c[0], 44); }, kErrUnknownCode,
                   "tbcigt:  unknown parameter");
}

TEST_F(Columns, DataTypeChecks) {
  Table& table = Prepared();
  DefineColumns(table, {{"wide", "", "", -1022, 1}});
  EXPECT_EQ(table.columns[0]->length, 511);
  ExpectTableError([&] { DefineColumns(table, {{"x", "", "", -1023, 1}}); },
                   kErrColumnType, "char string column can't be that wide");
  // A type code is accepted only if it is one of the listed types or a negative string width
  // within range.
  for (int type : {5, 0, 2, 8}) {
    ExpectTableError([&] { DefineColumns(table, {{"x", "", "", type, 1}}); },
                     kErrColumnType, "invalid data type for a table column");
  }
  // After switching to column-ordered storage, defining a column with nelem 2 is refused.
  SetParameter(table, 5, kColumnOrdered);
  ExpectTableError([&] { DefineColumns(table, {{"x", "", "", kInt, 2}}); },
                   kErrBadArgument, "This table type doesn't support arrays.");
}

TEST_F(Columns, LookupByNameIsCyclicAndFindsTheFirstDuplicate) {
  Table& table = Prepared();
  DefineColumns(table, {{"A", "", "", kInt, 1}, {"B", "", "", kInt, 1}});
  ::testing::internal::CaptureStderr();
  DefineColumns(table, {{"a", "", "", kInt, 1}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning:  column `a' already exists.\n");
  EXPECT_EQ(table.ncols, 3);
  // The match ignores case and stops at the first hit, so "a" finds "A" at column 1, not the
  // duplicate at 3.
  EXPECT_EQ(FindColumn(table, "a"), ColumnNumber(table, 1));
  // Each search starts after the last match: "B" is found at 2, then "A" continues at 3 and hits
  // "a" before wrapping round to column 1.
  std::vector<Column*> found = FindColumns(table, {"B", "A"});
  EXPECT_EQ(found[0], ColumnNumber(table, 2));
  EXPECT_EQ(found[1], ColumnNumber(table, 3));
  EXPECT_EQ(FindColumn(table, " a"), nullptr);  // blanks are part of a name
  EXPECT_EQ(FindColumn(table, "2"), nullptr);   // numbers only in text tables
  EXPECT_EQ(ColumnNumber(table, 0), nullptr);
  EXPECT_EQ(ColumnNumber(table, 4), nullptr);
}

TEST_F(Columns, TextTablesFindColumnsByNumber) {
  Table& table = Prepared("t.txt");
  SetParameter(table, 5, kTextTable);
  DefineColumns(table, {{"x", "", "", kInt, 1}, {"y", "", "", kInt, 1},
                        {"z", "", "", kInt, 1}});
  // A number that names no column, such as 9 or 0, finds nothing; a name still works as in other
  // tables.
  EXPECT_EQ(FindColumn(table, "2"), ColumnNumber(table, 2));
  EXPECT_EQ(FindColumn(table, "9"), nullptr);
  EXPECT_EQ(FindColumn(table, "0"), nullptr);
  EXPECT_EQ(FindColumn(table, "y"), ColumnNumber(table, 2));
}

TEST_F(Columns, ArrayDimensions) {
  Table& table = Prepared();
  Column& column = *DefineColumns(table, {{"spec", "", "", kReal, 12}})[0];
  EXPECT_EQ(ColumnDimensions(table, column), std::vector<int>{12});
  // Accepted because 3 × 4 equals the 12 elements; 5 × 2 = 10 does not.
  SetColumnDimensions(table, column, {3, 4});
  ExpectTableError([&] { SetColumnDimensions(table, column, {5, 2}); }, kErrBadArgument,
                   "tbcisa:  column `spec', actual array size=12, specified size=10");
  ExpectTableError(
      [&] { SetColumnDimensions(table, column, {12, 1, 1, 1, 1, 1, 1, 1}); },
      kErrBadArgument, "tbcisa:  column `spec', dimension 8 is too large");
}

TEST_F(Columns, DefiningOnAReadOnlyTableIsRefused) {
  testing::WriteFile(Path("small.tab"), testing::SmallTableBytes());
  handle_ = OpenTable(Path("small.tab"), iraf::kReadOnly, 0);
  Table& table = TableOf(handle_);
  ExpectTableError([&] { DefineColumns(table, {{"x", "", "", kInt, 1}}); }, kErrReadOnly,
                   "can't define new columns in readonly table");
  // The rename changes only the in-memory descriptor, so the table is not marked modified.
  RenameColumn(table, *ColumnNumber(table, 1), "renamed");  // memory only
  EXPECT_EQ(ColumnNumber(table, 1)->name, "renamed");
  EXPECT_FALSE(table.modified);
}

TEST_F(Columns, FailedWriteOfNewColumnsLeavesTheTableAsItWas) {
  testing::WriteFile(Path("small.tab"), testing::SmallTableBytes());
  handle_ = OpenTable(Path("small.tab[c:flux]"), iraf::kReadWrite, 0);
  Table& table = TableOf(handle_);
  // With room for the new column already in the row, the failure comes from the write itself, not
  // from growing the row.
  TableOf(handle_).allrowlen = 20;  // room for the new column: no reallocation
  testing::FailingFormat failing;
  ScopedFormatOverride use(kRowOrdered, failing);
  ExpectTableError([&] { DefineColumns(table, {{"x", "", "", kInt, 1}}); }, kErrBadArgument,
                   "write failed");
  // Every count, the empty slot, the single selected column from [c:flux] and the modified flag
  // show that the table was left as it was.
  EXPECT_EQ(table.ncols, 3);
  EXPECT_EQ(table.rowlen, 10);
  EXPECT_EQ(table.columns[3], nullptr);
  EXPECT_EQ(table.nselcols, 1);
  EXPECT_EQ(table.selectors.size(), 1u);
  EXPECT_FALSE(table.modified);
  // Puts back the row length the table was opened with, since 20 was set only for this test.
  table.allrowlen = 10;
}

TEST_F(Columns, EntryPointsDefineFindAndDescribeColumns) {
  std::vector<short> name = iraf::ToLib(Path("via_entry"));
  long mode = 5, none = 0;
  xerpsh_();  // an error posted here must not end the test program
  long tp = tbtopn_(name.data(), &mode, &none);
  ASSERT_NE(tp, 0);
  // Two columns through fixed 80-character slots.
  std::vector<short> names(160, 0), units(160, 0), formats(160, 0);
  iraf::CopyToLib("ra", names.data(), 79);
  iraf::CopyToLib("label", names.data() + 80, 79);
  iraf::CopyToLib("deg", units.data(), 79);
  iraf::CopyToLib("%12.6f", formats.data(), 79);
  // Type -20 makes a string column of 20 characters, whose default format is %-20s.
  long types[] = {kDouble, -20}, nelem[] = {1, 1}, count = 2, columns[2] = {0, 0};
  tbcdef_(&tp, columns, names.data(), units.data(), formats.data(), types, nelem, &count);
  ASSERT_NE(columns[0], 0);
  ASSERT_NE(columns[1], 0);

  long found = -1;
  std::vector<short> label = iraf::ToLib("LABEL");
  // "LABEL" matches the column defined as "label" because lookup ignores case.
  tbcfn1_(&tp, label.data(), &found);
  EXPECT_EQ(found, columns[1]);
  std::vector<short> nosuch = iraf::ToLib("nosuch");
  tbcfn1_(&tp, nosuch.data(), &found);
  EXPECT_EQ(found, 0);

  long number = 0, type = 0, length = 0, width = 0;
  short cname[80], cunits[80], cformat[80];
  tbcinf_(&columns[0], &number, cname, cunits, cformat, &type, &length, &width);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(iraf::FromLib(cname), "ra");
  EXPECT_EQ(iraf::FromLib(cunits), "deg");
  EXPECT_EQ(iraf::FromLib(cformat), "%12.6f");
  EXPECT_EQ(type, kDouble);
  // The width is taken from %12.6f.
  EXPECT_EQ(width, 12);
  short cut[4];
  // Code 43 asks for the format text, and maxch 3 cuts "%-20s" to its first three characters; cut
  // holds those three plus the terminator.
  long code = 43, maxch = 3;
  tbcigt_(&columns[1], &code, cut, &maxch);
  EXPECT_EQ(iraf::FromLib(cut), "%-2");
  // If the value were cut to 32 bits it would read 2, so the expected 0 shows that the full value
  // is range-checked.
  long second = 2, wrapping = (1L << 32) + 2;
  EXPECT_EQ(tbcnum_(&tp, &second), columns[1]);
  EXPECT_EQ(tbcnum_(&tp, &wrapping), 0);  // beyond the columns, not column 2
  tbtclo_(&tp);
  // No error may be pending once the table is closed.
  EXPECT_EQ(xerpoi_(), 0);
}

}  // namespace
}  // namespace tables
