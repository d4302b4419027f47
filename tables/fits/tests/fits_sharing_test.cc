// One FITS file, however it is named, is one open file in the process:
// handles through two hard-link names, and a reader beside the writer of a
// table this process made, see one state, and nothing one of them writes
// is lost at another's close.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../core/tests/entry_point_program.h"
#include "../../core/tests/row_edit_fixture.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::vector<double> Counting(int rows) {
  std::vector<double> xs;
  for (int row = 1; row <= rows; ++row) xs.push_back(row);
  return xs;
}

using FitsSharing = ScratchTest;

// Two write handles and a read handle, through two hard-link names of one
// file: each sees every put and appended row of the others, before and
// after flush points, and everything stays whichever handle closes first.
TEST_F(FitsSharing, TwoHardLinkNamesAreOneFile) {
  for (bool first_closes_first : {true, false}) {
    SCOPED_TRACE(first_closes_first ? "the first writer closes first" : "the second writer closes first");
    const std::string file = Path("t.fits"), link = Path("u.fits");
    fs::remove(file);
    fs::remove(link);
    Handle made = CreateTableOf(file + "[EVENTS]", kFitsTable, XAndName());
    FillRows(TableOf(made), 600);
    CloseTable(made);
    fs::create_hard_link(file, link);

    Program program;
    const long a = program.Open(file + "[EVENTS]", iraf::kReadWrite);
    ASSERT_NE(a, 0) << program.message();
    const long b = program.Open(link + "[EVENTS]", iraf::kReadWrite);
    ASSERT_NE(b, 0) << program.message();
    const long r = program.Open(link + "[EVENTS]", iraf::kReadOnly);
    ASSERT_NE(r, 0) << program.message();
    const long xa = program.Column(a, "x"), xb = program.Column(b, "x"), xr = program.Column(r, "x");

    ASSERT_TRUE(program.Put(a, xa, 1, 111.0)) << program.message();
    EXPECT_EQ(program.Get(b, xb, 1), 111.0);
    EXPECT_EQ(program.Get(r, xr, 1), 111.0);
    ASSERT_TRUE(program.Put(b, xb, 2, 222.0)) << program.message();
    EXPECT_EQ(program.Get(a, xa, 2), 222.0);
    ASSERT_TRUE(program.Put(a, xa, 601, 601.5)) << program.message();
    EXPECT_EQ(program.Rows(b), 601);
    ASSERT_TRUE(program.Flush(b)) << program.message();
    EXPECT_EQ(program.Rows(r), 601);
    EXPECT_EQ(program.Get(r, xr, 601), 601.5);
    ASSERT_TRUE(program.Put(b, xb, 602, 602.5)) << program.message();
    EXPECT_EQ(program.Get(a, xa, 602), 602.5);
    ASSERT_TRUE(program.Flush(a)) << program.message();
    EXPECT_EQ(program.Get(r, xr, 602), 602.5);

    const long closes_first = first_closes_first ? a : b, lives_on = first_closes_first ? b : a;
    const long x_lives_on = first_closes_first ? xb : xa;
    EXPECT_TRUE(program.Close(closes_first)) << program.message();
    ASSERT_TRUE(program.Put(lives_on, x_lives_on, 3, 333.0)) << program.message();
    ASSERT_TRUE(program.Put(lives_on, x_lives_on, 603, 603.5)) << program.message();
    EXPECT_TRUE(program.Close(lives_on)) << program.message();
    EXPECT_EQ(program.Get(r, xr, 603), 603.5);
    EXPECT_TRUE(program.Close(r)) << program.message();

    std::vector<double> expected = Counting(600);
    expected[0] = 111.0;
    expected[1] = 222.0;
    expected[2] = 333.0;
    expected.insert(expected.end(), {601.5, 602.5, 603.5});
    EXPECT_EQ(XValuesOf(file + "[EVENTS]"), expected);
    EXPECT_EQ(XValuesOf(link + "[EVENTS]"), expected);
  }
}

// A reader opened beside the writer of a FITS table this process made
// sees each of its changes, at once and after the writer's close.
TEST_F(FitsSharing, AReaderBesideTheWriterOfANewTableSeesItsChanges) {
  const std::string name = Path("new.fits");
  Program program;
  Handle writer = CreateTableOf(name, kFitsTable, XAndName());
  FillRows(TableOf(writer), 3);
  const long w = static_cast<long>(writer);
  ASSERT_TRUE(program.Flush(w)) << program.message();
  const long r = program.Open(name, iraf::kReadOnly);
  ASSERT_NE(r, 0) << program.message();
  const long xw = program.Column(w, "x"), xr = program.Column(r, "x");
  EXPECT_EQ(program.Rows(r), 3);
  ASSERT_TRUE(program.Put(w, xw, 2, -2.0)) << program.message();
  ASSERT_TRUE(program.Put(w, xw, 4, 4.0)) << program.message();
  EXPECT_EQ(program.Get(r, xr, 2), -2.0);
  EXPECT_EQ(program.Rows(r), 4);
  ASSERT_TRUE(program.Flush(w)) << program.message();
  EXPECT_EQ(program.Get(r, xr, 4), 4.0);
  ASSERT_TRUE(program.Put(w, xw, 5, 5.0)) << program.message();
  EXPECT_TRUE(program.Close(w)) << program.message();
  EXPECT_EQ(program.Rows(r), 5);
  EXPECT_EQ(program.Get(r, xr, 2), -2.0);
  EXPECT_EQ(program.Get(r, xr, 5), 5.0);
  EXPECT_TRUE(program.Close(r)) << program.message();
  EXPECT_EQ(XValuesOf(name), (std::vector<double>{1, -2, 3, 4, 5}));
}

}  // namespace
}  // namespace tables
