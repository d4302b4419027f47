// A rewrite through a file beside the table, failed on purpose at every
// operation of the file seam in turn.
#include <optional>
#include <set>

#include "binary_layout.h"
#include "binary_test_support.h"
#include "column_ordered.h"
#include "head.h"
#include "row_ordered.h"
#include "table_change.h"

namespace tables {
namespace {

using namespace testing;

class Rewrite : public BinaryTableTest, public ::testing::WithParamInterface<int> {};

TEST_P(Rewrite, FailureAtAnyStepLeavesTheTableWholeAndInUse) {
  const int type = GetParam();
  Table& table = Make("t", type, {{"v", "", "", kInt, 1}, {"w", "", "", kDouble, 1}},
                      iraf::kNewFile, [](Table& t) { t.allrows = 20; });
  for (int r = 1; r <= 12; ++r) {
    if (type == kRowOrdered) {
      row_ordered::WriteEmptyRows(table, r);
    }
    table.nrows = r;
    Put(table, ElementStart(table, *table.columns[0], r), Be32(r));
  }
  FlushTable(table);
  const Bytes before = ReadFile(table.name);
  const std::int64_t handle = table.file;
  const int maxpar = table.maxpar, data_start = table.data_start;
  const std::vector<std::string> entries = DirectoryEntries();

  std::set<std::string> failed_steps;
  bool done = false;
  for (int at = 1; !done && at < 500; ++at) {
    FaultAt fault(at);
    try {
      ChangeSizes(table, maxpar + 5, -1, -1, -1);
      done = true;
      continue;
    } catch (const TableError&) {
    }
    const std::string step = fault.operations().at(at - 1);
    failed_steps.insert(step);
    SCOPED_TRACE("failed at " + step + " (" + std::to_string(at) + ")");
    iraf::SetFaultHook({});
    EXPECT_EQ(ReadFile(table.name), before);
    EXPECT_EQ(DirectoryEntries(), entries);
    EXPECT_EQ(table.file, handle);
    EXPECT_EQ(table.maxpar, maxpar);
    EXPECT_EQ(table.data_start, data_start);
    // Still readable through the same handle.
    const long data_units = static_cast<long>(before.size() / 2) - (data_start - 1);
    const Bytes data = Get(table, data_start, data_units);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), before.begin() + 2 * (data_start - 1)));
  }
  ASSERT_TRUE(done);
  for (const char* step : {"tempname", "open", "read", "write", "flush", "rename"}) {
    EXPECT_TRUE(failed_steps.count(step)) << step;
  }

  // The rewrite went through: the same rows under the new allocation, no
  // file left beside the table, and the handle is the new file's.
  EXPECT_EQ(table.maxpar, maxpar + 5);
  EXPECT_NE(table.file, handle);
  EXPECT_EQ(DirectoryEntries(), entries);
  for (int r = 1; r <= 12; ++r) {
    EXPECT_EQ(Get(table, ElementStart(table, *table.columns[0], r), 2), Be32(r));
  }
  Put(table, ElementStart(table, *table.columns[0], 1), Be32(100));
  FlushTable(table);
  const Bytes after = ReadFile(table.name);
  EXPECT_EQ(after.size(), before.size() + 5 * 80);
}

// A file that holds less than its head promises is an error, and the table
// is left as it was; nothing shorter is ever written in its place.
TEST_P(Rewrite, ShortFileIsAnErrorNotShorterData) {
  const int type = GetParam();
  Table& table = Make("short", type, {{"v", "", "", kInt, 1}}, iraf::kNewFile,
                      [](Table& t) { t.allrows = 20; });
  if (type == kRowOrdered) row_ordered::WriteEmptyRows(table, 12);
  table.nrows = 12;
  FlushTable(table);
  const std::string name = table.name;
  CloseTable(table.handle);
  // Cut short while it is open (a file that already is at open is refused
  // there), and opened again through a file option.
  Handle handle = OpenTable(name, iraf::kReadWrite, 0);
  Table& again = TableOf(handle);
  std::filesystem::resize_file(name, ReadFile(name).size() - 8);
  const Bytes cut = ReadFile(name);
  SetTableFileOption(again, iraf::kOptionBufSize, 4096);
  const std::string who = type == kRowOrdered ? "tbxscp" : "tbyscp";
  try {
    ChangeSizes(again, again.maxpar + 5, -1, -1, -1);
    ADD_FAILURE();
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), kErrBadArgument);
    EXPECT_EQ(std::string(e.what()), who + ":  unexpected end of file");
  }
  EXPECT_EQ(again.maxpar, 5);
  EXPECT_EQ(ReadFile(name), cut);
  EXPECT_EQ(DirectoryEntries().size(), 1u);
  CloseTable(handle);
}

// Writing row 12 of a 10-row table: the table is extended first (as the
// element write does), row 11 is empty and row 10 keeps its value.
TEST_P(Rewrite, WritingPastTheEndExtendsTheTable) {
  const int type = GetParam();
  Table& table = Make("extend", type, {{"v", "", "", kInt, 1}}, iraf::kNewFile,
                      [](Table& t) { t.allrows = 10; });
  auto extend = [&](int row) {
    if (type == kRowOrdered) {
      row_ordered::WriteEmptyRows(table, row);
    } else {
      column_ordered::MakeRoomFor(table, row);
    }
    table.nrows = std::max(table.nrows, row);
  };
  extend(10);
  Put(table, ElementStart(table, *table.columns[0], 10), Be32(10));
  extend(12);
  Put(table, ElementStart(table, *table.columns[0], 12), Be32(12));
  EXPECT_EQ(table.nrows, 12);
  FlushTable(table);
  // A row-ordered table stores its row count as rows allocated.
  EXPECT_EQ(table.allrows, type == kRowOrdered ? 12 : 114);
  const Column& v = *table.columns[0];
  EXPECT_EQ(Get(table, ElementStart(table, v, 10), 2), Be32(10));
  EXPECT_EQ(Get(table, ElementStart(table, v, 11), 2), kUndefInt);
  EXPECT_EQ(Get(table, ElementStart(table, v, 12), 2), Be32(12));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, Rewrite, ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}),
                         [](const auto& info) {
                           return info.param == kRowOrdered ? "RowOrdered" : "ColumnOrdered";
                         });

// More rows allocated give the same file whether the blocks move within the
// file (block by block, or page to page as a call's transaction lets them)
// or the file is rewritten beside it: values kept, new rows undefined
// (zeros for a column of no known type), empty column slots cleared.
TEST_F(Rewrite, GrowthWithinTheFileGivesTheRewrittenBytes) {
  const std::size_t limit = column_ordered::InPlaceGrowthLimit();
  auto grown = [&](const std::string& name, std::size_t in_place_limit, bool in_a_call = false) {
    Table& table = Make(name, kColumnOrdered,
                        {{"v", "", "", kInt, 1}, {"t", "", "", -5, 1}, {"w", "", "", kDouble, 1}},
                        iraf::kNewFile, [](Table& t) { t.allrows = 7; });
    for (int r = 1; r <= 7; ++r) {
      table.nrows = r;
      Put(table, CellStart(table, *table.columns[0], r), Be32(r));
      Put(table, CellStart(table, *table.columns[2], r), Be32(-r));
    }
    FlushTable(table);
    column_ordered::SetInPlaceGrowthLimit(in_place_limit);
    {
      std::optional<TableChange> call;
      if (in_a_call) call.emplace(table);
      column_ordered::MakeRoomFor(table, 8);
      column_ordered::MakeRoomFor(table, 250);
      if (call) call->Commit();
    }
    column_ordered::SetInPlaceGrowthLimit(limit);
    EXPECT_EQ(table.allrows, 400);
    FlushTable(table);
    return ReadFile(table.name);
  };
  const Bytes rewritten = grown("rewritten", 0);
  EXPECT_EQ(grown("moved", limit), rewritten);
  EXPECT_EQ(grown("moved_in_a_call", limit, true), rewritten);
}

// Growth of a column-ordered table that fails half way leaves the rows
// allocated as they were, so the next write still knows where blocks lie.
TEST_F(Rewrite, FailedGrowthKeepsTheAllocation) {
  Table& table = Make("grow", kColumnOrdered, {{"v", "", "", kInt, 1}}, iraf::kNewFile,
                      [](Table& t) { t.allrows = 10; });
  table.nrows = 10;
  Put(table, CellStart(table, *table.columns[0], 10), Be32(10));
  // Growth within the file is held until the next flush point; a rewrite
  // beside it writes as it goes.
  const std::size_t limit = column_ordered::InPlaceGrowthLimit();
  column_ordered::SetInPlaceGrowthLimit(0);
  {
    FaultAt fault(12);
    EXPECT_THROW(column_ordered::MakeRoomFor(table, 11), TableError);
  }
  column_ordered::SetInPlaceGrowthLimit(limit);
  EXPECT_EQ(table.allrows, 10);
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 10), 2), Be32(10));
  column_ordered::MakeRoomFor(table, 11);
  EXPECT_EQ(table.allrows, 113);
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 10), 2), Be32(10));
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 11), 2), kUndefInt);
}

}  // namespace
}  // namespace tables
