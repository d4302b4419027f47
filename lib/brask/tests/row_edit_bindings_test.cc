// Bindings of row editing and of the whole-table operations, over binary
// table files the test creates through the bindings.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brask.h"

namespace {

namespace fs = std::filesystem;

// Relative to the working directory. The suite removes and recreates it, so every run starts from
// an empty directory.
const std::string kDir = "row_edit_tables/";

class RowEditBindings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    fs::remove_all(kDir);
    fs::create_directories(kDir);
  }
  void SetUp() override { clear_braskerr(); }

  // A table of one int column "counts" holding `values`.
  brask_handle Create(const std::string &name, const std::vector<int> &values) {
    const brask_handle tp = c_tbtopn((kDir + name).c_str(), BRASK_TB_NEW_FILE, 0);
    // counts_ is reassigned by each Create, so after a second Create it holds the newest table's
    // column handle.
    c_tbcdef1(tp, &counts_, "counts", "", "", 4, 1);
    c_tbtcre(tp);
    for (std::size_t i = 0; i < values.size(); ++i) {
      c_tbepti(tp, counts_, static_cast<int>(i) + 1, values[i]);
    }
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    return tp;
  }
  std::vector<int> Counts(brask_handle tp) {
    std::vector<int> values;
    const int rows = c_tbpsta(tp, BRASK_TB_NROWS);
    for (int row = 1; row <= rows; ++row) {
      int value = 0;
      c_tbegti(tp, counts_, row, &value);
      values.push_back(value);
    }
    return values;
  }

  brask_handle counts_ = 0;
};

// The value the get returns for the rows that the edits below null or set undefined.
constexpr int kUndefined = -2147483647;

TEST_F(RowEditBindings, EditRowsAndSortAnIndex) {
  const brask_handle tp = Create("edit.tab", {30, 10, 40, 20, 50});
  std::int64_t index[] = {1, 2, 3, 4};
  // Sorts the four listed rows by counts. Rows 1 to 4 hold 30, 10, 40 and 20, so they order as row
  // 2 (10), row 4 (20), row 1 (30), row 3 (40). Row 5 is not in the index and takes no part.
  c_tbtsrt(tp, 1, &counts_, 0, 4, index);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(std::vector<std::int64_t>(index, index + 4), (std::vector<std::int64_t>{2, 4, 1, 3}));

  // Starting from {30,10,40,20,50}, the swap gives {10,30,40,20,50}. Copying row 3 to row 6 adds a
  // sixth row of 40, and deleting rows 4 to 5 leaves {10,30,40,40}. Row 3 is then nulled and row
  // 1's counts set undefined.
  c_tbrswp(tp, 1, 2);
  c_tbrcpy(tp, tp, 3, 6);
  c_tbrdel(tp, 4, 5);
  c_tbrnll(tp, 3, 3);
  c_tbrudf(tp, &counts_, 1, 1);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(Counts(tp), (std::vector<int>{kUndefined, 30, kUndefined, 40}));

  const brask_handle out = Create("out.tab", {});
  // Copies row 2 of tp, which holds 30 after the edits, into row 1 of the empty out table.
  c_tbrcsc(tp, out, &counts_, &counts_, 2, 1, 1);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(Counts(out), (std::vector<int>{30}));

  c_tbrdel(tp, 0, 1);
  EXPECT_EQ(c_iraferr(), 1);
  EXPECT_EQ(std::string(c_iraferrmsg()), "tbrdel:  Row number less than one is invalid.");
  c_tbtclo(out);
  c_tbtclo(tp);
}

TEST_F(RowEditBindings, CopyRenameAndDeleteTablesByName) {
  c_tbtclo(Create("a.tab", {1, 2}));
  const std::string a = kDir + "a.tab", b = kDir + "b.tab", c = kDir + "c.tab";
  c_tbtcpy(a.c_str(), b.c_str());
  c_tbtren(b.c_str(), c.c_str());
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(fs::file_size(c), fs::file_size(a));

  c_tbtren(a.c_str(), "");
  EXPECT_EQ(c_iraferr(), 1);
  EXPECT_EQ(std::string(c_iraferrmsg()), "no output name specified");
  EXPECT_TRUE(fs::exists(a));

  // The refused rename's error is cleared first, so the check after the delete sees only the
  // delete's outcome.
  clear_braskerr();
  // Named without its extension, yet c.tab is the file that goes.
  c_tbtdel((kDir + "c").c_str());
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_FALSE(fs::exists(c));
}

}  // namespace
