/*
 * Tests reading and setting table parameters by numeric code, and changing a table's allocations
 * with ChangeSizes. Each test opens a handle with OpenTable, works on the Table reached through
 * TableOf, checks the descriptor's fields directly, and ends with CloseTable. Some tests install a
 * format with ScopedFormatOverride so that a reorganisation either fails or is only recorded, and
 * then check what the descriptor holds afterwards.
 */
#include "parameters.h"

#include "binary_fixture.h"
#include "failing_format.h"
#include "columns.h"
#include "iraf_adapter.h"
#include "lifecycle.h"

namespace tables {
namespace {

using testing::ExpectTableError;

// Scratch fixture: SmallTable writes the small table's bytes to a file under the scratch Path, so
// each test that calls it starts from the same unmodified file.
class Parameters : public testing::ScratchTest {
 protected:
  std::string SmallTable() {
    std::string path = Path("small.tab");
    testing::WriteFile(path, testing::SmallTableBytes());
    return path;
  }
};

TEST_F(Parameters, ReadByNumber) {
  testing::HeadSpec head = testing::SmallHead();
  head.rowlen = 7;  // an odd length rounds up in 4-byte units
  head.allrowlen = 9;
  head.ncols = 2;  // the third column would end past the row
  head.columns.pop_back();
  head.version = 2;
  testing::Bytes bytes = testing::BuildHead(head);
  bytes.resize(bytes.size() + 2 * 2 * 9);  // its two rows
  testing::WriteFile(Path("odd.tab"), bytes);
  Handle handle = OpenTable(Path("odd.tab"), iraf::kReadOnly, 0);
  Table& table = TableOf(handle);
  // Pairs of parameter code and the value expected for this hand-built head; the codes 2, 4, 31
  // and 99 are checked separately below because reading them throws.
  const std::pair<int, int> cases[] = {
      {1, 5}, {3, 7}, {5, 11}, {6, 3}, {7, 4}, {8, 9}, {9, 1000}, {21, 2},
      {22, 2}, {23, 4}, {24, 2}, {25, 7}, {26, 2}, {34, 14},
  };
  for (auto [code, value] : cases) EXPECT_EQ(GetParameter(table, code), value) << code;
  EXPECT_GT(GetParameter(table, 32), 0);  // the file's buffer size
  for (int code : {2, 4, 31, 99}) {
    ExpectTableError([&] { GetParameter(table, code); }, kErrUnknownCode,
                     "unknown parameter for tbpsta");
  }
  CloseTable(handle);
}

TEST_F(Parameters, ColumnSelectionCountsAndLengths) {
  Handle handle = OpenTable(SmallTable() + "[c:name,flux]", iraf::kReadOnly, 0);
  Table& table = TableOf(handle);
  EXPECT_EQ(GetParameter(table, 22), 2);
  EXPECT_EQ(GetParameter(table, 8), 7);  // 3 + 4
  EXPECT_EQ(GetParameter(table, 25), 7);
  EXPECT_EQ(GetParameter(table, 1), 4);
  EXPECT_EQ(GetParameter(table, 34), 14);
  EXPECT_EQ(ColumnNumber(table, 1)->name, "name");
  EXPECT_EQ(ColumnNumber(table, 3), nullptr);  // the table has 3 columns
  CloseTable(handle);
}

TEST_F(Parameters, PreparedTable) {
  Handle handle = OpenTable(Path("new"), iraf::kNewFile, 0);
  Table& table = TableOf(handle);
  EXPECT_EQ(GetParameter(table, 34), 0);
  ExpectTableError([&] { GetParameter(table, 32); }, kErrNotOpen,
                   "table must be open to get buffer size");
  ExpectTableError([&] { SetParameter(table, 31, 1); }, kErrNotOpen,
                   "table must be open to set I/O advice");

  // Before this call the table is still row-ordered, where these checks show 50 becoming 100; the
  // same call after the type change below gives 50 plus the 5 set through code 4.
  SetParameter(table, 3, 50);  // row-ordered: rows are not preallocated
  EXPECT_EQ(table.allrows, 100);
  // Code 1 set to 6 gives an allrowlen of 12; code 2 set to 1 then adds 2, giving 14.
  SetParameter(table, 1, 6);
  EXPECT_EQ(table.allrowlen, 12);
  SetParameter(table, 2, 1);
  EXPECT_EQ(table.allrowlen, 14);

  SetParameter(table, 5, 12);
  EXPECT_EQ(table.type, kColumnOrdered);
  // Asking for 14 leaves the type at column-ordered, the value set by the 12 just before.
  SetParameter(table, 5, 14);  // FITS follows from the name only
  EXPECT_EQ(table.type, kColumnOrdered);
  SetParameter(table, 3, 50);
  SetParameter(table, 4, 5);
  EXPECT_EQ(table.allrows, 55);
  // Code 9 is ignored while the type is not the text table type 13, so subtype keeps 1000; after
  // the type becomes 13, 1303 is rejected and 1302 is kept.
  SetParameter(table, 9, 1302);  // not a text table: nothing
  EXPECT_EQ(table.subtype, 1000);
  ExpectTableError([&] { SetParameter(table, 5, 15); }, kErrBadArgument,
                   "tbpset:  15 is not a valid table type");
  ExpectTableError([&] { SetParameter(table, 21, 1); }, kErrSetOption,
                   "invalid option for tbpset");
  SetParameter(table, 5, 13);
  ExpectTableError([&] { SetParameter(table, 9, 1303); }, kErrBadArgument,
                   "tbpset:  1303 is not a valid text table subtype");
  SetParameter(table, 9, 1302);
  EXPECT_EQ(table.subtype, 1302);
  CloseTable(handle);
}

TEST_F(Parameters, TypeCannotChangeOnceOpen) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadWrite, 0);
  ExpectTableError([&] { SetParameter(TableOf(handle), 5, 12); }, kErrTypeAfterOpen,
                   "can't specify table type after opening table");
  CloseTable(handle);
}

TEST_F(Parameters, AllocationChangesOnAPreparedTable) {
  Handle handle = OpenTable(Path("new"), iraf::kNewFile, 0);
  Table& table = TableOf(handle);
  // All -1 leaves the allocations as they are, and the default column allocation is 5.
  ChangeSizes(table, -1, -1, -1, -1);
  EXPECT_EQ(table.maxcols, 5);
  AddColumns(table, {{"a", "", "", kInt, 1}, {"b", "", "", kDouble, 1}});
  ChangeSizes(table, 0, 0, 0, 0);  // never below what is in use, never below 1
  EXPECT_EQ(table.maxpar, 0);
  EXPECT_EQ(table.maxcols, 2);
  EXPECT_EQ(table.columns.size(), 2u);
  EXPECT_EQ(table.allrowlen, 6);
  EXPECT_EQ(table.allrows, 1);
  // The checks here and below follow data_start = 25 + 40 * maxpar + 32 * maxcols: 25 + 0 + 2 * 32
  // = 89 here, and 25 + 4 * 40 + 9 * 32 after the next call.
  EXPECT_EQ(table.data_start, 25 + 64);
  ChangeSizes(table, 4, 9, -1, -1);
  EXPECT_EQ(table.columns.size(), 9u);
  EXPECT_EQ(table.data_start, 25 + 160 + 288);
  CloseTable(handle);

  handle = OpenTable(Path("none"), iraf::kNewFile, 0);
  // A column allocation of 0 on a table with no columns still gives 1 slot.
  ChangeSizes(TableOf(handle), -1, 0, -1, -1);
  EXPECT_EQ(TableOf(handle).maxcols, 1);
  CloseTable(handle);
}

TEST_F(Parameters, FailedReorganisationRestoresTheWholeDescriptor) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  // Shrinking the column allocation asks the format to rewrite the file;
  // when that fails the array's slots must come back with the counts.
  testing::FailingFormat failing;
  ScopedFormatOverride use(kRowOrdered, failing);
  // Asks to shrink maxcols from 4 to 3, so the failing format is called and throws; the checks
  // that follow are the small table's original values.
  ExpectTableError([&] { ChangeSizes(table, 6, 3, 20, -1); }, kErrBadArgument,
                   "resize failed");
  EXPECT_EQ(table.nrows, 2);
  EXPECT_EQ(table.maxpar, 3);
  EXPECT_EQ(table.maxcols, 4);
  EXPECT_EQ(table.columns.size(), 4u);
  EXPECT_EQ(table.allrowlen, 10);
  EXPECT_EQ(table.data_start, 25 + 120 + 128);
  EXPECT_FALSE(table.modified);
  // The slot given back takes a column without writing past the array.
  AddColumns(table, {{"extra", "", "", kInt, 1}});
  EXPECT_EQ(table.ncols, 4);
  EXPECT_EQ(table.maxcols, 4);
  table.ncols = 3;  // keep the file's head as it was
  table.columns[3].reset();
  CloseTable(handle);
  // The file keeps its original size, so closing wrote back only the head as it was and no
  // reorganised layout.
  EXPECT_EQ(testing::ReadFile(Path("small.tab")).size(), testing::SmallTableBytes().size());
}

TEST_F(Parameters, RowLengthOfAnOpenTableMakesRoomForColumns) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  testing::RecordingFormat recording;
  ScopedFormatOverride use(kRowOrdered, recording);
  SetParameter(table, 8, 30);  // (30 - 10) / 2 + 3 columns exceeds the 4 allocated
  EXPECT_EQ(table.allrowlen, 30);
  EXPECT_EQ(table.maxcols, 13);
  EXPECT_EQ(table.columns.size(), 13u);
  EXPECT_EQ(table.data_start, 25 + 120 + 32 * 13);
  // The recording format saw the descriptor as it was before the change: a row length of 10 and 4
  // column slots.
  EXPECT_EQ(recording.last.allrowlen, 10);
  EXPECT_EQ(recording.last.maxcols, 4);
  EXPECT_TRUE(table.modified);
  SetParameter(table, 2, 1);  // one 4-byte unit more: (32 - 10) / 2 + 3
  EXPECT_EQ(table.allrowlen, 32);
  EXPECT_EQ(table.maxcols, 14);
  SetParameter(table, 8, 20);  // shorter: the columns allocated stay
  EXPECT_EQ(table.allrowlen, 20);
  EXPECT_EQ(table.maxcols, 14);
  SetParameter(table, 3, 500);  // rows are not preallocated in row order
  // Three resizes came from the two calls that grew the row and the one that shortened it; the row
  // count change added none.
  EXPECT_EQ(recording.resizes, 3);
  table.modified = false;  // the recording format wrote nothing
  CloseTable(handle);
}

TEST_F(Parameters, ReadOnlyBinaryTableAllocationsDoNotChange) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadOnly, 0);
  Table& table = TableOf(handle);
  // On a read-only table every requested size is ignored, so the small table's allocations and
  // data_start stay as they were.
  ChangeSizes(table, 10, 10, 40, 40);
  EXPECT_EQ(table.maxpar, 3);
  EXPECT_EQ(table.maxcols, 4);
  EXPECT_EQ(table.allrowlen, 10);
  EXPECT_EQ(table.data_start, 25 + 120 + 128);
  CloseTable(handle);
}

}  // namespace
}  // namespace tables
