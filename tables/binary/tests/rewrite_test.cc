// A change of allocations made within the table's file, failed on purpose
// at every operation of the file seam in turn.
#include <optional>
#include <set>

#include "binary_layout.h"
#include "binary_test_support.h"
#include "column_ordered.h"
#include "head.h"
#include "pager.h"
#include "row_ordered.h"
#include "table_change.h"

namespace tables {
namespace {

using namespace testing;

class Rewrite : public BinaryTableTest, public ::testing::WithParamInterface<int> {};

TEST_P(Rewrite, FailureAtAnyStepLeavesTheTableWholeAndInUse) {
  const int type = GetParam();
  // A fresh table of 12 rows for each attempt.
  auto fresh = [&](int attempt) -> Table& {
    Table& table = Make("t" + std::to_string(attempt), type,
                        {{"v", "", "", kInt, 1}, {"w", "", "", kDouble, 1}}, iraf::kNewFile,
                        [](Table& t) { t.allrows = 20; });
    for (int r = 1; r <= 12; ++r) {
      if (type == kRowOrdered) row_ordered::WriteEmptyRows(table, r);
      table.nrows = r;
      Put(table, ElementStart(table, *table.columns[0], r), Be32(r));
    }
    // The first flush point gives the new file its name; the second makes
    // its journal.
    FlushTable(table);
    Put(table, ElementStart(table, *table.columns[0], 12), Be32(12));
    FlushTable(table);
    return table;
  };
  auto expect_rows = [&](Table& table) {
    for (int r = 1; r <= 12; ++r) {
      EXPECT_EQ(Get(table, ElementStart(table, *table.columns[0], r), 2), Be32(r));
    }
  };

  // Every page goes out as it is written: the change writes the file (and
  // its journal) as it goes.
  const std::size_t held_limit = host::HeldLimit();
  host::SetHeldLimit(0);
  std::set<std::string> failed_steps;
  for (int at = 1;; ++at) {
    ASSERT_LT(at, 500);
    Table& table = fresh(at);
    const Bytes before = ReadFile(table.name);
    const std::int64_t handle = table.file;
    const int maxpar = table.maxpar, data_start = table.data_start;
    const std::vector<std::string> entries = DirectoryEntries();
    FaultAt fault(at);
    bool changed = true;
    try {
      ChangeSizes(table, maxpar + 5, -1, -1, -1);
    } catch (const TableError&) {
      changed = false;
    }
    iraf::SetFaultHook({});
    EXPECT_EQ(table.file, handle);
    if (fault.seen() < at) {
      // Past every step: the change went through.
      ASSERT_TRUE(changed);
      EXPECT_EQ(table.maxpar, maxpar + 5);
      expect_rows(table);
      Put(table, ElementStart(table, *table.columns[0], 1), Be32(100));
      FlushTable(table);
      EXPECT_EQ(ReadFile(table.name).size(), before.size() + 5 * 80);
      break;
    }
    const std::string step = fault.operations().at(at - 1);
    SCOPED_TRACE("failed at " + step + " (" + std::to_string(at) + ")");
    if (changed) {
      // A step after the commit point (a journal that could not be
      // removed yet): the change is made, and what is left is finished at
      // the next flush point.
      EXPECT_EQ(table.maxpar, maxpar + 5);
      expect_rows(table);
      FlushTable(table);
      EXPECT_EQ(DirectoryEntries(), entries);
      continue;
    }
    EXPECT_EQ(DirectoryEntries(), entries);
    failed_steps.insert(step);
    EXPECT_EQ(ReadFile(table.name), before);
    EXPECT_EQ(table.maxpar, maxpar);
    EXPECT_EQ(table.data_start, data_start);
    expect_rows(table);
  }
  host::SetHeldLimit(held_limit);
  // (The journal was made by the table's second flush point and waits for
  // the next: the change opens nothing.)
  for (const char* step : {"read", "write"}) {
    EXPECT_TRUE(failed_steps.count(step)) << step;
  }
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
  // there); what the handle read of it before is forgotten.
  Handle handle = OpenTable(name, iraf::kReadWrite, 0);
  Table& again = TableOf(handle);
  std::filesystem::resize_file(name, ReadFile(name).size() - 8);
  const Bytes cut = ReadFile(name);
  iraf::SetFileOption(again.file, iraf::kOptionBufSize, 4096);
  const std::string who = type == kRowOrdered ? "tbxscp" : "tbyscp";
  try {
    ChangeSizes(again, again.maxpar + 5, -1, -1, -1);
    ADD_FAILURE();
  } catch (const TableError& e) {
    // Found where the size record is brought up to date first, or where
    // the rows are read.
    EXPECT_EQ(e.code(), kErrBadArgument);
    const std::string message = e.what();
    EXPECT_TRUE(message == who + ":  unexpected end of file" ||
                message == "cannot read " + name + ": unexpected end of file")
        << message;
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

// More rows allocated give the same file whether the blocks move within
// what the file holds in memory or go out to the file as they move, inside
// a call or not: values kept, new rows undefined (zeros for a column of no
// known type), empty column slots cleared.
TEST_F(Rewrite, GrowthGivesTheSameBytesHeldOrWrittenOut) {
  const std::size_t limit = host::HeldLimit();
  auto grown = [&](const std::string& name, std::size_t held_limit, bool in_a_call = false) {
    Table& table = Make(name, kColumnOrdered,
                        {{"v", "", "", kInt, 1}, {"t", "", "", -5, 1}, {"w", "", "", kDouble, 1}},
                        iraf::kNewFile, [](Table& t) { t.allrows = 7; });
    for (int r = 1; r <= 7; ++r) {
      table.nrows = r;
      Put(table, CellStart(table, *table.columns[0], r), Be32(r));
      Put(table, CellStart(table, *table.columns[2], r), Be32(-r));
    }
    FlushTable(table);
    host::SetHeldLimit(held_limit);
    {
      std::optional<TableChange> call;
      if (in_a_call) call.emplace(table);
      column_ordered::MakeRoomFor(table, 8);
      column_ordered::MakeRoomFor(table, 250);
      if (call) call->Commit();
    }
    host::SetHeldLimit(limit);
    EXPECT_EQ(table.allrows, 400);
    FlushTable(table);
    return ReadFile(table.name);
  };
  const Bytes written_out = grown("written_out", 0);
  EXPECT_EQ(grown("held", limit), written_out);
  EXPECT_EQ(grown("held_in_a_call", limit, true), written_out);
}

// Growth of a column-ordered table that fails half way leaves the rows
// allocated as they were, so the next write still knows where blocks lie.
TEST_F(Rewrite, FailedGrowthKeepsTheAllocation) {
  Table& table = Make("grow", kColumnOrdered, {{"v", "", "", kInt, 1}}, iraf::kNewFile,
                      [](Table& t) { t.allrows = 10; });
  table.nrows = 10;
  Put(table, CellStart(table, *table.columns[0], 10), Be32(10));
  // (A new table keeps no journal until its first flush point.)
  FlushTable(table);
  // Growth is held until the next flush point unless every page goes out
  // as it is written.
  const std::size_t limit = host::HeldLimit();
  host::SetHeldLimit(0);
  {
    FaultAt fault(12);
    EXPECT_THROW(column_ordered::MakeRoomFor(table, 11), TableError);
  }
  host::SetHeldLimit(limit);
  EXPECT_EQ(table.allrows, 10);
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 10), 2), Be32(10));
  column_ordered::MakeRoomFor(table, 11);
  EXPECT_EQ(table.allrows, 113);
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 10), 2), Be32(10));
  EXPECT_EQ(Get(table, CellStart(table, *table.columns[0], 11), 2), kUndefInt);
}

}  // namespace
}  // namespace tables
