// Creating FITS tables and changing their column definitions.
#include <gtest/gtest.h>

#include "columns.h"
#include "tables.h"
#include "fits_table.h"
#include "fits_test_support.h"

namespace tables::fits {
namespace {

using namespace testing;

// Fixture for tables made through the core; its `Create` helper and shared `kColumns` are used by
// most tests below, and the tests at 139, 175, 192 and 208 write their files directly with
// `FitsWriter` instead.
class FitsCreateTest : public FitsTest {
 protected:
  // Creates a table through the core with the given columns.
  void Create(const std::string& name, const std::vector<ColumnSpec>& columns) {
    // Opening with `kNewFile`, defining columns and then calling `CreateTable` is the order used
    // for making a new table.
    OpenedTable t(name, iraf::kNewFile);
    DefineColumns(*t, columns);
    CreateTable(*t);
  }
  // A negative type is a text width. For example, "tags" with -8 and 5 elements becomes TFORM
  // '40A8' (8 × 5 = 40 characters) with TDIM '(8,5)'.
  const std::vector<ColumnSpec> kColumns = {
      {"id", "", "", kInt, 1},          {"flag", "", "", kShort, 1},
      {"flux", "Jy", "%12.5f", kDouble, 1}, {"name", "", "", -20, 1},
      {"tags", "", "", -8, 5},
  };
};

TEST_F(FitsCreateTest, NewFileHasPrimaryHeaderAndBinaryTable) {
  const std::string file = Path("new.fits");
  // The bracket suffix gives the extension name and version, which come back as EXTNAME 'sources '
  // and EXTVER 3.
  Create(file + "[sources,3]", kColumns);
  {
    OpenedTable t(file + "[sources]", iraf::kReadWrite);
    // The column already has 5 elements, so setting its dimensions to {5} leaves its TDIM as
    // '(8,5)' (checked at 56).
    SetColumnDimensions(*t, t.column(5), {5});
    EXPECT_EQ(ColumnDimensions(*t, t.column(5)), std::vector<int>{5});
  }
  // `FitsReader` numbers units from 1, so unit 1 is the primary header, and a new file gets a
  // primary header with no data.
  FitsReader primary(file, 1);
  EXPECT_EQ(primary.Value("SIMPLE"), "T");
  EXPECT_EQ(primary.Value("BITPIX"), "16");
  EXPECT_EQ(primary.Value("NAXIS"), "0");
  EXPECT_EQ(primary.Value("EXTEND"), "T");
  EXPECT_EQ(primary.Value("ORIGIN"), "'Orvan-Pelmix/GRIDKIT'");
  EXPECT_EQ(primary.Comment("ORIGIN"), "Gridkit version 1999-09-07");
  EXPECT_EQ(primary.Value("FILENAME"), "'new.fits'");
  EXPECT_EQ(primary.Value("NEXTEND"), "1");
  // Two units means the primary header plus the one table.
  EXPECT_EQ(primary.Units(), 2);

  FitsReader table(file, 2);
  EXPECT_EQ(table.Value("XTENSION"), "'BINTABLE'");
  EXPECT_EQ(table.Value("NAXIS2"), "0");
  EXPECT_EQ(table.Value("TFIELDS"), "5");
  // String values are padded to at least 8 characters inside the quotes, so every short text
  // compared here ends in blanks.
  EXPECT_EQ(table.Value("EXTNAME"), "'sources '");
  EXPECT_EQ(table.Value("EXTVER"), "3");
  EXPECT_EQ(table.Comment("EXTVER"), "extension version number");
  const std::pair<const char*, const char*> keys[] = {
      {"TFORM1", "'1J      '"}, {"TFORM2", "'1I      '"}, {"TFORM3", "'1D      '"},
      {"TFORM4", "'20A     '"}, {"TFORM5", "'40A8    '"}, {"TNULL1", "-2147483647"},
      {"TNULL2", "-32767"},     {"TDISP3", "'F12.5   '"}, {"TUNIT3", "'Jy      '"},
      {"TDISP1", "'I11     '"}, {"TDISP4", "'A20     '"}, {"TDIM5", "'(8,5)   '"},
  };
  // The key is streamed on failure so the mismatching keyword is named.
  for (const auto& [key, value] : keys) EXPECT_EQ(table.Value(key), value) << key;
  // The double column gets no TNULL, and no TSCAL is written because the scale is the default.
  EXPECT_FALSE(table.Has("TNULL3"));
  EXPECT_FALSE(table.Has("TSCAL1"));
  EXPECT_EQ(table.Comment("TNULL1"), "undefined value for column");
  EXPECT_EQ(table.Comment("TDISP1"), "display format");

  // Reading back recovers the text width (-8) and element count (5) from TFORM and TDIM, and
  // recovers the C-style format from TDISP.
  OpenedTable back(file, iraf::kReadOnly);
  EXPECT_EQ(back->ncols, 5);
  EXPECT_EQ(back.column(5).type, -8);
  EXPECT_EQ(back.column(5).nelem, 5);
  EXPECT_EQ(back.column(3).format, "%12.5f");
}

// Without TDIM other readers take 40A8 for one string of 40 characters.
TEST_F(FitsCreateTest, TextArraysAreWrittenWithTheirDimensions) {
  const std::string file = Path("texts.fits");
  // The one-element text column "one" gets no TDIM (checked at 91).
  Create(file, {{"tags", "", "", -8, 5}, {"one", "", "", -8, 1}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    // A column added after creation follows the same rule: width 3 with 2 elements gives '6A3' and
    // '(3,2)'.
    DefineColumns(*t, {{"pairs", "", "", -3, 2}});
    std::vector<std::string> tags = {"a", "bb", "ccc", "dddd", "eeeee"};
    tbfap<std::string>(*t, t.column(1), 1, 1, tags);
    std::vector<std::string> got;
    // The last argument is the text width to read with; the count returned is the number of
    // elements read.
    EXPECT_EQ(tbfag<std::string>(*t, t.column(1), 1, 1, 5, got, 8), 5);
    EXPECT_EQ(got, tags);
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Value("TDIM1"), "'(8,5)   '");
  EXPECT_EQ(r.Comment("TDIM1"), "size of the multidimensional array");
  EXPECT_FALSE(r.Has("TDIM2"));
  EXPECT_EQ(r.Value("TFORM3"), "'6A3     '");
  EXPECT_EQ(r.Value("TDIM3"), "'(3,2)   '");
  OpenedTable back(file, iraf::kReadOnly);
  EXPECT_EQ(ColumnDimensions(*back, back.column(1)), std::vector<int>{5});
  EXPECT_EQ(back.column(3).nelem, 2);
  EXPECT_EQ(back.column(3).type, -3);
}

TEST_F(FitsCreateTest, ExtensionsAreAppendedInOrder) {
  const std::string file = Path("multi.fits");
  // The first `Create` on a new file makes the primary unit and extension 1; each later one
  // appends, so the named and numbered forms add extensions 2 and 3.
  Create(file, kColumns);
  Create(file + "[second]", {{"x", "", "", kDouble, 1}});
  Create(file + "[3]", {{"y", "", "", kReal, 1}});
  {
    FitsReader primary(file, 1);
    EXPECT_EQ(primary.Value("NEXTEND"), "3");
    EXPECT_EQ(primary.Units(), 4);
    // Unit 3 is the second extension, the one created as "[second]".
    EXPECT_EQ(FitsReader(file, 3).Value("TTYPE1"), "'x       '");
  }

  // Asking for extension 5 in a file that holds 3 is refused.
  EXPECT_EQ(ErrorOf([&] { Create(file + "[5]", kColumns); }),
            std::make_pair(1, "extension 5 was specified, but " + file +
                                  " currently has 3 extensions"));
  // A file that does not exist yet can only take extension number 1.
  EXPECT_EQ(ErrorOf([&] { Create(Path("none.fits[2]"), kColumns); }),
            std::make_pair(1, "extension number in new FITS file (" + Path("none.fits") +
                                  ") can't be greater than one"));
}

TEST_F(FitsCreateTest, ReplacingAnExtensionKeepsItsPlace) {
  const std::string file = Path("replace.fits");
  Create(file + "[a]", {{"x", "", "", kDouble, 1}});
  Create(file + "[b]", {{"x", "", "", kDouble, 1}});
  Create(file + "[c]", {{"x", "", "", kDouble, 1}});
  // "overwrite" replaces extension 2 (unit 3, which was "b") where it stands, so the unit count
  // stays 4 and the neighbours "a" and "c" keep their places.
  Create(file + "[2,overwrite]", {{"new", "", "", kInt, 1}});
  EXPECT_EQ(FitsReader(file, 1).Units(), 4);
  EXPECT_EQ(FitsReader(file, 2).Value("EXTNAME"), "'a       '");
  EXPECT_EQ(FitsReader(file, 3).Value("TTYPE1"), "'new     '");
  EXPECT_EQ(FitsReader(file, 4).Value("EXTNAME"), "'c       '");
  // Overwriting needs an existing table, and a name that matches none is an error.
  EXPECT_EQ(ErrorOf([&] { Create(file + "[zz,overwrite]", kColumns); }),
            std::make_pair(1, "table not found in FITS file `" + file + "'"));
  EXPECT_EQ(ErrorOf([&] { Create(file + "[0,overwrite]", kColumns); }),
            std::make_pair(1, "can't replace the primary header unit of " + file));
  // Neither refused overwrite changed the file.
  EXPECT_EQ(FitsReader(file, 1).Units(), 4);
}

TEST_F(FitsCreateTest, ColumnKeywordsKeepOrGainComments) {
  const std::string file = Path("keys.fits");
  // The table is written directly, not through the core, so its cards carry the writer's own
  // comments.
  FitsWriter(file).Binary(2, {{"a", "1J", ""}, {"b", "1D", ""}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    SetColumnUnits(*t, t.column(1), "m/s");
    RenameColumn(*t, t.column(2), "speed");
    // "%10.3f" is translated to the display form F10.3.
    SetColumnFormat(*t, t.column(2), "%10.3f");
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Value("TUNIT1"), "'m/s     '");
  EXPECT_EQ(r.Comment("TUNIT1"), "column units");
  EXPECT_EQ(r.Value("TTYPE2"), "'speed   '");
  EXPECT_EQ(r.Comment("TTYPE2"), "label for field   2");  // the card's own comment
  EXPECT_EQ(r.Value("TDISP2"), "'F10.3   '");
  EXPECT_EQ(r.Comment("TDISP2"), "print format for column");
}

TEST_F(FitsCreateTest, DefiningAColumnFillsExistingRowsUndefined) {
  const std::string file = Path("def.fits");
  Create(file, {{"x", "", "", kDouble, 1}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    // Putting row 2 into an empty table extends it to two rows (NAXIS2 2 at 169).
    PutElement(*t, t.column(1), 2, ElementValue{2.0});
    // Rows that already exist get undefined values in new columns: kUndefInt for int columns and
    // an empty string for text columns.
    DefineColumns(*t, {{"n", "counts", "", kInt, 1}, {"s", "", "", -4, 1}});
    EXPECT_EQ(testing::Get<std::int32_t>(*t, t.column(2), 2), kUndefInt);
    EXPECT_EQ(testing::Get<std::string>(*t, t.column(3), 1), "");
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Value("TFORM2"), "'1J      '");
  EXPECT_EQ(r.Value("TUNIT2"), "'counts  '");
  EXPECT_EQ(r.Value("TNULL2"), "-2147483647");
  EXPECT_EQ(r.Value("NAXIS2"), "2");
  EXPECT_EQ(r.Value("TFIELDS"), "3");
}

TEST_F(FitsCreateTest, ColumnsAddedToAsciiTables) {
  const std::string file = Path("ascii.fits");
  FitsWriter(file).Table(ASCII_TBL, 2, {{"n", "I6", ""}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    // A fixed-point format on a double column is refused in an ASCII table, and the failed call
    // adds no column (`ncols` stays 1).
    EXPECT_EQ(ErrorOf([&] { DefineColumns(*t, {{"d", "", "%8.2f", kDouble, 1}}); }),
              std::make_pair(1, std::string("Use E format for double precision in FITS ASCII table")));
    EXPECT_EQ(t->ncols, 1);
    // In an ASCII table an int column gets I11 with the text TNULL '*', and "%12.4e" becomes
    // D12.4.
    DefineColumns(*t, {{"k", "", "", kInt, 1}, {"e", "", "%12.4e", kDouble, 1}});
    EXPECT_EQ(testing::Get<std::int32_t>(*t, t.column(2), 2), kUndefInt);
  }
  FitsReader r(file, 2);
  EXPECT_EQ(r.Value("TFORM2"), "'I11     '");
  EXPECT_EQ(r.Value("TNULL2"), "'*       '");
  EXPECT_EQ(r.Value("TFORM3"), "'D12.4   '");
}

TEST_F(FitsCreateTest, ScalingKeywordsOnlyWhenNotDefault) {
  const std::string file = Path("scale.fits");
  FitsWriter(file).Binary(1, {{"a", "1J", ""}, {"b", "1J", ""}});
  {
    OpenedTable t(file, iraf::kReadWrite);
    // `tbfscl` writes scaling keywords only where they differ from the defaults: column 1 keeps
    // scale 1 and zero 0, so it gets neither.
    tbfscl(*t, t.column(1));
    t.column(2).scale = 0.25;
    tbfscl(*t, t.column(2));
  }
  FitsReader r(file, 2);
  EXPECT_FALSE(r.Has("TSCAL1"));
  EXPECT_FALSE(r.Has("TZERO1"));
  EXPECT_EQ(r.Value("TSCAL2"), "2.50000000000000E-01");
  EXPECT_FALSE(r.Has("TZERO2"));
}

TEST_F(FitsCreateTest, PrimaryHeaderCopy) {
  const std::string in = Path("in.fits");
  FitsWriter(in).Key("TELESCOP", "far").Binary(1, {{"a", "1J", ""}});
  // `tbfpri` copies only the primary unit (Units 1 at 213), keeps its keywords and rewrites
  // FILENAME to the output's own name.
  EXPECT_TRUE(tbfpri(in, Path("out.fits")));
  FitsReader r(Path("out.fits"), 1);
  EXPECT_EQ(r.Value("TELESCOP"), "'far     '");
  EXPECT_EQ(r.Value("FILENAME"), "'out.fits'");
  EXPECT_EQ(r.Units(), 1);
  // It returns false instead of overwriting an existing output file.
  EXPECT_FALSE(tbfpri(in, Path("out.fits")));  // the output exists now
  EXPECT_FALSE(tbfpri(in, Path("out.tab")));   // not a FITS name
  long copied = -1;
  // The entry point takes library-converted strings and reports through `copied`, which is 1 after
  // a successful copy; the ".fit" ending is accepted.
  tbfpri_(iraf::ToLib(in).data(), iraf::ToLib(Path("second.fit")).data(), &copied);
  EXPECT_EQ(copied, 1);
  EXPECT_EQ(FitsReader(Path("second.fit"), 1).Value("FILENAME"), "'second.fit'");
  // `tbfrot` strips both a slash path and a "$" prefix, leaving only the file name.
  EXPECT_EQ(tbfrot("dir/sub/x.fits"), "x.fits");
  EXPECT_EQ(tbfrot("home$x.fits"), "x.fits");
}

TEST_F(FitsCreateTest, DeletingATableRemovesItsUnit) {
  const std::string file = Path("del.fits");
  Create(file + "[a]", {{"x", "", "", kDouble, 1}});
  Create(file + "[b]", {{"x", "", "", kDouble, 1}});
  {
    OpenedTable t(file + "[a]", iraf::kReadWrite);
    // Deleting extension "a" removes its whole unit, so "b" moves up to unit 2.
    tbfdel(*t);
  }
  EXPECT_EQ(FitsReader(file, 1).Units(), 2);
  EXPECT_EQ(FitsReader(file, 2).Value("EXTNAME"), "'b       '");
}

}  // namespace
}  // namespace tables::fits
