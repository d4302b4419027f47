/*
 * Tests RowSet, the set of row numbers kept as sorted ranges that the selector returns. Small
 * cases fix creation, merging, lookup by rank, block insertion and deletion, and set algebra, with
 * Show giving the expected text. A randomized run applies every operation to a RowSet and to a
 * std::set model side by side. After each step it compares the two, including that no two stored
 * ranges touch.
 */
#include "row_set.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <set>
#include <utility>

namespace tables {
namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

// Adds rows one at a time, so consecutive rows form one range only through Add's merging.
std::unique_ptr<RowSet> Make(Ranges ranges) {
  int zero = 0;
  auto set = RowSet::Create(zero, zero);
  for (auto [lo, hi] : ranges) {
    for (int row = lo; row <= hi; ++row) set->Add(row);
  }
  return set;
}

std::string Shown(const RowSet& set) { return set.Show(1000); }

TEST(RowSet, CreateOrdersTheCallersRowsAndEmptyOnZero) {
  // Create takes its bounds by reference and leaves them in ascending order.
  int first = 7, last = 3;
  auto set = RowSet::Create(first, last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(Shown(*set), "3:7");

  int zero = 0;
  auto empty = RowSet::Create(zero, zero);
  EXPECT_EQ(empty->Count(), 0);
  EXPECT_EQ(Shown(*empty), "");
  for (int k : {-1, 0, 1, 2}) EXPECT_EQ(empty->Member(k), 0) << k;
  int lo = 0, hi = 4;  // the smaller of the two is 0
  EXPECT_EQ(RowSet::Create(lo, hi)->Count(), 0);
}

TEST(RowSet, AddingMergesNeighboursAndShowRendersRanges) {
  auto set = Make({});
  for (int row : {5, 7, 6}) set->Add(row);
  EXPECT_EQ(set->ranges(), 1);
  EXPECT_EQ(Shown(*set), "5:7");
  EXPECT_EQ(Shown(*Make({{3, 5}, {8, 8}, {10, 12}})), "3:5,8,10:12");
  // Show stops at the given width: with 4 characters only "3:5," is shown.
  EXPECT_EQ(Make({{3, 5}, {8, 8}, {10, 12}})->Show(4), "3:5,");
}

TEST(RowSet, MemberByRankInAnyOrder) {
  // Members are found by 1-based rank, asked in any order; rank 0 or a rank past the count gives
  // 0.
  auto set = Make({{3, 5}, {10, 12}});
  const int expected[] = {3, 4, 5, 10, 11, 12, 0};
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(set->Member(k), expected[k - 1]) << k;
  EXPECT_EQ(set->Member(6), 12);
  EXPECT_EQ(set->Member(1), 3);
  EXPECT_EQ(set->Member(4), 10);
  EXPECT_EQ(set->Member(0), 0);
}

TEST(RowSet, Editing) {
  struct Case {
    const char* what;
    Ranges start;
    void (*edit)(RowSet&);
    const char* result;
  };
  // InsertBlock(after, n) shifts rows above `after` up by n and makes the n new rows members even
  // next to a non-member, as "insert 2 after 7" shows. DeleteBlock(first, n) drops rows first to
  // first + n - 1 and shifts those above down by n, so deleting 4 and 5 from 3:5,10:12 leaves 3
  // and moves 10:12 to 8:10.
  const Case cases[] = {
      {"insert 2 after 4", {{3, 5}, {10, 12}}, [](RowSet& s) { s.InsertBlock(4, 2); }, "3:7,12:14"},
      {"insert 2 after 7", {{3, 5}, {10, 12}}, [](RowSet& s) { s.InsertBlock(7, 2); }, "3:5,8:9,12:14"},
      {"insert 2 after 12", {{3, 5}, {10, 12}}, [](RowSet& s) { s.InsertBlock(12, 2); }, "3:5,10:14"},
      {"delete 2 from 4", {{3, 5}, {10, 12}}, [](RowSet& s) { s.DeleteBlock(4, 2); }, "3,8:10"},
      {"delete 3 from 9", {{3, 5}, {10, 12}}, [](RowSet& s) { s.DeleteBlock(9, 3); }, "3:5,9"},
      {"delete 6 from 5", {{3, 5}, {10, 12}}, [](RowSet& s) { s.DeleteBlock(5, 6); }, "3:6"},
      {"delete past the end", {{3, 5}}, [](RowSet& s) { s.DeleteBlock(9, 3); }, "3:5"},
      {"remove 4", {{3, 5}}, [](RowSet& s) { s.Remove(4); }, "3,5"},
      {"remove 3", {{3, 5}}, [](RowSet& s) { s.Remove(3); }, "4:5"},
      {"remove a non-member", {{3, 5}}, [](RowSet& s) { s.Remove(6); }, "3:5"},
  };
  for (const Case& c : cases) {
    auto set = Make(c.start);
    c.edit(*set);
    EXPECT_EQ(Shown(*set), c.result) << c.what;
  }
}

TEST(RowSet, SetAlgebra) {
  auto a = Make({{1, 4}, {20, 30}, {40, 50}});
  auto b = Make({{3, 10}, {12, 15}});
  EXPECT_EQ(Shown(*RowSet::Intersection(*a, *b)), "3:4");
  EXPECT_EQ(Shown(*RowSet::Union(*a, *b)), "1:10,12:15,20:30,40:50");
  // Complement(n, set) is taken within rows 1 to n.
  EXPECT_EQ(Shown(*RowSet::Complement(10, *Make({{3, 5}}))), "1:2,6:10");
  EXPECT_EQ(Shown(*RowSet::Complement(10, *Make({}))), "1:10");
  EXPECT_EQ(Shown(*RowSet::Complement(10, *Make({{1, 10}}))), "");
  EXPECT_EQ(Shown(*a), "1:4,20:30,40:50");  // operands untouched
  EXPECT_EQ(Shown(*a->Copy()), Shown(*a));
}

// Every operation against a plain set of rows, over random sequences.
TEST(RowSet, AgreesWithASetModel) {
  std::mt19937 random(12345);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto model_of = [](const RowSet& set) {
    std::set<int> rows;
    for (int i = 1; i <= set.ranges(); ++i) {
      for (int r = set.low(i); r <= set.high(i); ++r) rows.insert(r);
    }
    return rows;
  };
  // Compares contents, requires a gap of at least one row between ranges, then checks the count,
  // every rank, random Contains probes and ranks up to two past the end.
  auto check = [&](const RowSet& set, const std::set<int>& model, int step) {
    ASSERT_EQ(model_of(set), model) << "step " << step;
    for (int i = 1; i < set.ranges(); ++i) {
      ASSERT_LT(set.high(i) + 1, set.low(i + 1)) << "adjacent ranges at step " << step;
    }
    ASSERT_EQ(set.Count(), static_cast<int>(model.size()));
    int k = 0;
    for (int row : model) ASSERT_EQ(set.Member(++k), row);
    for (int probe = 0; probe < 10; ++probe) {
      int row = pick(1, 80);
      ASSERT_EQ(set.Contains(row), model.count(row) == 1) << row;
      int rank = pick(1, static_cast<int>(model.size()) + 2);
      int expected = rank <= static_cast<int>(model.size()) ? *std::next(model.begin(), rank - 1) : 0;
      ASSERT_EQ(set.Member(rank), expected) << rank;
    }
  };
  for (int round = 0; round < 40; ++round) {
    auto set = Make({});
    std::set<int> model;
    auto other = Make({});
    std::set<int> other_model;
    // The other set stays fixed for the round; only union and intersection read it.
    for (int n = pick(0, 12); n > 0; --n) {
      int row = pick(1, 60);
      other->Add(row);
      other_model.insert(row);
    }
    for (int step = 0; step < 60; ++step) {
      int row = pick(1, 60), count = pick(1, 6);
      switch (pick(0, 6)) {
        case 0:
        case 1:
          set->Add(row);
          model.insert(row);
          break;
        case 2: {
          set->InsertBlock(row, count);
          std::set<int> next;
          // Models InsertBlock: rows above `row` move up by count, and rows row + 1 to row + count
          // become members.
          for (int r : model) next.insert(r > row ? r + count : r);
          for (int r = row + 1; r <= row + count; ++r) next.insert(r);
          model = next;
          break;
        }
        case 3: {
          set->DeleteBlock(row, count);
          std::set<int> next;
          for (int r : model) {
            if (r < row) next.insert(r);
            else if (r >= row + count) next.insert(r - count);
          }
          model = next;
          break;
        }
        case 4:
          set->Remove(row);
          model.erase(row);
          break;
        case 5: {
          std::set<int> both, either = model;
          for (int r : other_model) {
            if (model.count(r)) both.insert(r);
            either.insert(r);
          }
          check(*RowSet::Intersection(*set, *other), both, step);
          // Each operation is checked with its operands in both orders.
          check(*RowSet::Intersection(*other, *set), both, step);
          check(*RowSet::Union(*set, *other), either, step);
          check(*RowSet::Union(*other, *set), either, step);
          break;
        }
        case 6: {
          // The bound reaches at least 70 and at least the highest member, so no member falls
          // outside the complement's range.
          int nrows = model.empty() ? 70 : std::max(70, *model.rbegin());
          std::set<int> outside;
          for (int r = 1; r <= nrows; ++r) {
            if (!model.count(r)) outside.insert(r);
          }
          check(*RowSet::Complement(nrows, *set), outside, step);
          break;
        }
      }
      check(*set, model, step);
      // An ASSERT inside the check lambda returns only from the lambda, so the test has to stop
      // here on a fatal failure.
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tables
