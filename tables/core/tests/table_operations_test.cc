/*
 * Tests CopyTable, RenameTable and DeleteTable, and row sorting through SortRows, CompareRows and
 * the IRAF entry point tbtsrt_. The TableOperations fixture writes closed three-row tables with an
 * OBSERVER header parameter and reopens the results read-only to check their type, values and that
 * parameter. File bytes are compared to show that a copy is exact or that a failed operation
 * changed nothing. The Sort fixture builds one four-row table with undefined values, keeps it open
 * through each test and closes it before the scratch directory is removed.
 */
#include "table_operations.h"

#include <filesystem>
#include <functional>

#include <gmock/gmock.h>

#include "header_parameters.h"
#include "row_edit_fixture.h"
#include "table_sort.h"
#include "tables.h"
#include "transfer.h"

namespace tables {
namespace {

using namespace testing;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class TableOperations : public testing::ScratchTest {
 protected:
  // A closed table of three rows with one header parameter.
  void MakeTable(const std::string& file, int type) {
    Handle handle = CreateTableOf(Path(file), type, XAndName());
    FillRows(TableOf(handle), 3);
    AddHeaderParameter(TableOf(handle), "OBSERVER", ElementValue{std::string("someone")});
    // Closed before use, so the tests work on files that no handle holds open and can compare
    // their bytes.
    CloseTable(handle);
  }

  // Opens a table read-only and hands it to `check`.
  void Inspect(const std::string& name, const std::function<void(Table&)>& check) {
    Handle handle = OpenTable(Path(name), iraf::kReadOnly, 0);
    check(TableOf(handle));
    CloseTable(handle);
  }

  // Any copy of a MakeTable table must carry x values 1 to 3, names r1 to r3 and the OBSERVER
  // text, and be of the expected type.
  void ExpectCopyOf3Rows(const std::string& name, int type) {
    SCOPED_TRACE(name);
    Inspect(name, [&](Table& table) {
      EXPECT_EQ(table.type, type);
      EXPECT_EQ(XValues(table), (std::vector<double>{1, 2, 3}));
      EXPECT_EQ(NameValues(table), (std::vector<std::string>{"r1", "r2", "r3"}));
      ElementValue observer{std::string()};
      GetHeaderParameter(table, "OBSERVER", observer);
      // std::get throws if observer does not hold a string after the read, and that fails the
      // test.
      EXPECT_EQ(std::get<std::string>(observer), "someone");
    });
  }
};

TEST_F(TableOperations, TextTableCopiesTakeTheirTypeFromTheOutputName) {
  MakeTable("a.txt", kTextTable);
  CopyTable(Path("a.txt"), Path("b.tab"));
  ExpectCopyOf3Rows("b.tab", kRowOrdered);
  // A copy to another text name, or to a name without an extension, is a plain byte copy; only the
  // .tab output above is converted, and then to row order.
  for (const char* name : {"b.txt", "b"}) {
    CopyTable(Path("a.txt"), Path(name));
    EXPECT_EQ(ReadFile(Path(name)), ReadFile(Path("a.txt"))) << name;
  }
  // A row selector makes it a converting copy of the selected rows.
  CopyTable(Path("a.txt[r:x = 2:]"), Path("selected.txt"));
  // The selector x = 2: keeps the rows whose x is 2 or more, here rows 2 and 3, and the output
  // stays a text table.
  Inspect("selected.txt", [](Table& table) {
    EXPECT_EQ(table.type, kTextTable);
    EXPECT_EQ(XValues(table), (std::vector<double>{2, 3}));
  });
}

TEST_F(TableOperations, BinaryCopiesOfTheSameOrderAreByteForByte) {
  MakeTable("a.tab", kRowOrdered);
  CopyTable(Path("a.tab"), Path("c.tab"));
  EXPECT_EQ(ReadFile(Path("c.tab")), ReadFile(Path("a.tab")));
  ExpectCopyOf3Rows("c.tab", kRowOrdered);
  // A name without the default extension gets it.
  CopyTable(Path("a"), Path("d"));
  // Both names resolve to .tab files: a reads a.tab, and d is written as d.tab.
  EXPECT_EQ(ReadFile(Path("d.tab")), ReadFile(Path("a.tab")));
}

TEST_F(TableOperations, ConvertingCopies) {
  MakeTable("col.tab", kColumnOrdered);
  CopyTable(Path("col.tab"), Path("row.tab"));
  ExpectCopyOf3Rows("row.tab", kRowOrdered);
  MakeTable("a.tab", kRowOrdered);
  CopyTable(Path("a.tab"), Path("a.txt"));
  ExpectCopyOf3Rows("a.txt", kRowOrdered);  // the guessed type of a new name
  // The column selector keeps only x, so the copy has a single column that still holds every row.
  CopyTable(Path("a.tab[c:x]"), Path("x.tab"));
  Inspect("x.tab", [](Table& table) {
    EXPECT_EQ(table.ncols, 1);
    EXPECT_EQ(XValues(table), (std::vector<double>{1, 2, 3}));
  });
}

TEST_F(TableOperations, FitsOutputsNamedWithoutAnExtensionAreNamedAfterTheInput) {
  MakeTable("a.tab", kRowOrdered);
  // With no extension given, the new FITS extension takes the input's name, here a.tab.
  CopyTable(Path("a.tab"), Path("c.fits"));
  ExpectCopyOf3Rows("c.fits[a.tab]", kFitsTable);
  // An input with an extension name keeps the output name as given.
  CopyTable(Path("c.fits[a.tab]"), Path("d.fits"));
  ExpectCopyOf3Rows("d.fits[a.tab]", kFitsTable);
  // A root that is not one word of a table name's extension part (an
  // operator, a blank) still names the extension.
  for (const char* name : {"my-table.tab", "a+b.tab", "x=y.tab", "a,b.tab"}) {
    SCOPED_TRACE(name);
    MakeTable(name, kRowOrdered);
    // The output is named from the first character's code, so 'm' gives e109.fits; the two names
    // that start with 'a' both write e97.fits and are told apart by extension name.
    const std::string fits = std::string("e") + std::to_string(name[0]) + ".fits";
    CopyTable(Path(name), Path(fits));
    // The name is quoted because an unquoted [a+b] is a syntax error in a table name.
    ExpectCopyOf3Rows(fits + "[extname=\"" + name + "\"]", kFitsTable);
  }
}

TEST_F(TableOperations, FailedCopiesAndRenamesLeaveEverythingInPlace) {
  MakeTable("a.tab", kRowOrdered);
  MakeTable("b.tab", kRowOrdered);
  const testing::Bytes a = ReadFile(Path("a.tab")), b = ReadFile(Path("b.tab"));
  // A blank output name, an existing output, the same name and a missing input are each refused.
  ExpectTableError([&] { RenameTable(Path("a.tab"), "  "); }, 1, "no output name specified");
  EXPECT_THROW(RenameTable(Path("a.tab"), Path("b.tab")), TableError);
  EXPECT_THROW(RenameTable(Path("a.tab"), Path("a.tab")), TableError);
  EXPECT_THROW(RenameTable(Path("missing.tab"), Path("c.tab")), TableError);
  // After all four failures both tables are unchanged, and no c.tab has appeared.
  EXPECT_EQ(ReadFile(Path("a.tab")), a);
  EXPECT_EQ(ReadFile(Path("b.tab")), b);
  EXPECT_FALSE(Exists(Path("c.tab")));

  RenameTable(Path("a.tab"), Path("c.tab"));
  EXPECT_FALSE(Exists(Path("a.tab")));
  EXPECT_EQ(ReadFile(Path("c.tab")), a);
}

TEST_F(TableOperations, RenamesFailingInTheFileLayerKeepTheOldTable) {
  MakeTable("a.tab", kRowOrdered);
  MakeTable("a.txt", kTextTable);
  const testing::Bytes binary = ReadFile(Path("a.tab")), text = ReadFile(Path("a.txt"));
  struct Case {
    const char *from, *to, *failing;
  };
  // Renamed in one step, or (a text table that becomes a binary one)
  // copied, then deleted.
  const Case cases[] = {{"a.tab", "b.tab", "rename"}, {"a.txt", "b.txt", "rename"}, {"a.txt", "b.tab", "flush"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // The hook is called at each named file-layer operation and throws only at the one this case
    // names, so the rename fails partway through.
    iraf::SetFaultHook([&](std::string_view operation) {
      if (operation == c.failing) throw TableError(kErrBadArgument, "injected");
    });
    ExpectTableError([&] { RenameTable(Path(c.from), Path(c.to)); }, 1, "injected");
    // Cleared before the next case, so that later operations run without the fault.
    iraf::SetFaultHook({});
  }
  // Checked after all three cases: no failed rename changed either source.
  EXPECT_EQ(ReadFile(Path("a.tab")), binary);
  EXPECT_EQ(ReadFile(Path("a.txt")), text);
  // No partial output is left behind.
  EXPECT_FALSE(Exists(Path("b.tab")));
  EXPECT_FALSE(Exists(Path("b.txt")));
}

TEST_F(TableOperations, DeletesFilesOrOneFitsExtension) {
  MakeTable("x.tab", kRowOrdered);
  // x resolves to x.tab, as in the copy tests.
  DeleteTable(Path("x"));
  EXPECT_FALSE(Exists(Path("x.tab")));
  MakeTable("x.txt", kTextTable);
  DeleteTable(Path("x.txt"));
  EXPECT_FALSE(Exists(Path("x.txt")));

  MakeTable("a.tab", kRowOrdered);
  CopyTable(Path("a.tab"), Path("f.fits[one]"));
  CopyTable(Path("a.tab"), Path("f.fits[two]"));
  // A FITS file named without an extension is refused, so neither of its extensions is deleted.
  ExpectTableError([&] { DeleteTable(Path("f.fits")); }, 1,
                   "can't delete entire FITS file `" + Path("f.fits") + "'; specify extension");
  ExpectTableError([&] { DeleteTable(" "); }, 1, "name of table to delete is blank");
  // Extension 2 is two, the second one written; afterwards one must still open and two must not.
  DeleteTable(Path("f.fits[2]"));
  ExpectCopyOf3Rows("f.fits[one]", kFitsTable);
  EXPECT_THROW(Inspect("f.fits[two]", [](Table&) {}), TableError);
}

// A whole FITS file is renamed with every extension it holds; one
// extension of it is copied and deleted as any table is.
TEST_F(TableOperations, RenamesAWholeFitsFile) {
  MakeTable("a.tab", kRowOrdered);
  CopyTable(Path("a.tab"), Path("f.fits[one]"));
  CopyTable(Path("a.tab"), Path("f.fits[two]"));
  const testing::Bytes whole = ReadFile(Path("f.fits"));
  RenameTable(Path("f.fits"), Path("g.fits"));
  EXPECT_FALSE(Exists(Path("f.fits")));
  EXPECT_EQ(ReadFile(Path("g.fits")), whole);
  ExpectCopyOf3Rows("g.fits[two]", kFitsTable);
  // Renaming one extension moves it: it becomes the first extension of the new h.fits, and g.fits
  // keeps one but no longer has two.
  RenameTable(Path("g.fits[two]"), Path("h.fits"));
  ExpectCopyOf3Rows("h.fits[1]", kFitsTable);
  ExpectCopyOf3Rows("g.fits[one]", kFitsTable);
  EXPECT_THROW(Inspect("g.fits[two]", [](Table&) {}), TableError);
}

// ---- Sort ----------------------------------------------------------------------------

class Sort : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // d, i, t and a are a double, an int, a text column and a two-element int array.
    handle_ = CreateTableOf(Path("s.tab"), kRowOrdered,
                            {{"d", "", "", kDouble, 1},
                             {"i", "", "", kInt, 1},
                             {"t", "", "", -4, 1},
                             {"a", "", "", kInt, 2}});
    Table& table = TableOf(handle_);
    // Rows 1 and 4 tie on d, row 2 holds the undefined values and row 3 the empty text, so every
    // sort case meets a tie, an undefined value or an empty string.
    const double d[] = {3, kUndefDouble, 1, 3};
    const std::int32_t i[] = {5, kUndefInt, 7, 2};
    const char* t[] = {"B", "a", "", "A"};
    const std::int32_t a[][2] = {{2, 0}, {1, 5}, {2, 0}, {1, 9}};
    for (int row = 1; row <= 4; ++row) {
      PutElement(table, column("d"), row, ElementValue{d[row - 1]});
      PutElement(table, column("i"), row, ElementValue{i[row - 1]});
      PutElement(table, column("t"), row, ElementValue{std::string(t[row - 1])});
      PutArrayValues<std::int32_t>(table, column("a"), row, 1, a[row - 1]);
    }
  }
  void TearDown() override {
    CloseTable(handle_);
    ScratchTest::TearDown();
  }
  Column& column(const char* name) { return *FindColumn(TableOf(handle_), name); }

  // 0 until SetUp creates the table.
  Handle handle_ = 0;
};

TEST_F(Sort, OrdersRowsByTheirKeys) {
  struct Case {
    std::vector<const char*> keys;
    bool fold;
    std::vector<int> order;
  };
  // For d then i, row 3 (d = 1) comes first, then rows 1 and 4 tie at d = 3 and i orders them, 2
  // before 5, and row 2 with undefined d comes last, giving 3, 4, 1, 2. Unfolded text puts A and B
  // before a.
  const Case cases[] = {
      {{"d"}, false, {3, 1, 4, 2}},      // undefined last, equal rows keep their order
      {{"i"}, false, {4, 1, 3, 2}},
      {{"d", "i"}, false, {3, 4, 1, 2}},  // the second key among equal first keys
      {{"t"}, true, {2, 4, 1, 3}},       // empty texts last
      {{"t"}, false, {4, 1, 2, 3}},
      {{"a"}, false, {2, 4, 1, 3}},      // element 1 first
  };
  for (const Case& c : cases) {
    std::vector<Column*> keys;
    for (const char* key : c.keys) keys.push_back(&column(key));
    std::vector<int> rows = {1, 2, 3, 4};
    // SortRows reorders the given row numbers in place, so rows is reset for each case.
    SortRows(TableOf(handle_), keys, c.fold, rows);
    EXPECT_EQ(rows, c.order) << c.keys[0] << (c.fold ? " folded" : "");
  }
}

TEST_F(Sort, ComparesTwoRows) {
  Table& table = TableOf(handle_);
  Column* d[] = {&column("d")};
  Column* d_then_i[] = {&column("d"), &column("i")};
  Column* t[] = {&column("t")};
  // CompareRows gives -1, 0 or 1 when the first row goes before, with or after the second.
  EXPECT_EQ(CompareRows(table, d, false, 1, 2), -1);  // 3 before undefined
  EXPECT_EQ(CompareRows(table, d, false, 2, 3), 1);
  EXPECT_EQ(CompareRows(table, d, false, 1, 4), 0);
  // Rows 1 and 4 tie on d, so i decides: 5 against 2 gives 1.
  EXPECT_EQ(CompareRows(table, d_then_i, false, 1, 4), 1);
  EXPECT_EQ(CompareRows(table, t, true, 2, 4), 0);  // "a" and "A" folded
  EXPECT_EQ(CompareRows(table, t, false, 2, 4), 1);
  EXPECT_EQ(CompareRows(table, t, false, 3, 1), 1);  // empty last
}

TEST_F(Sort, EntryPointSortsIraf64BitRowNumbersAndPostsErrors) {
  const long columns[] = {column("d").handle};
  const long ncols = 1, fold = 0, nrows = 4;
  long rows[] = {1, 2, 3, 4};
  // A clean call posts nothing, so the level closes with 0.
  xerpsh_();
  tbtsrt_(&handle_, &ncols, columns, &fold, &nrows, rows);
  EXPECT_EQ(xerpoi_(), 0);
  EXPECT_THAT(rows, ::testing::ElementsAre(3, 1, 4, 2));

  // Row 9 lies past the four rows; the entry point posts kErrRowBeyondEnd instead of throwing, and
  // the row array stays as given.
  long beyond[] = {1, 9};
  const long two = 2;
  xerpsh_();
  tbtsrt_(&handle_, &ncols, columns, &fold, &two, beyond);
  EXPECT_NE(xerpoi_(), 0);
  const testing::PostedError posted = testing::LastPostedError();
  EXPECT_EQ(posted.code, kErrRowBeyondEnd);
  EXPECT_THAT(beyond, ::testing::ElementsAre(1, 9));
}

}  // namespace
}  // namespace tables
