#include "lifecycle.h"

#include <malloc.h>

#include <cstring>
#include <memory>

#include "binary_fixture.h"
#include "failing_format.h"
#include "columns.h"
#include "head.h"
#include "iraf_adapter.h"
#include "parameters.h"
#include "tables.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of the heap in use (its allocator
// keeps no mallinfo).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tables {
namespace {

using testing::Bytes;
using testing::ExpectTableError;

// Bytes of the heap in use.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Files this process has open, as the host counts them.
long OpenFileCount() {
  auto fds = std::filesystem::directory_iterator("/proc/self/fd");
  return std::distance(begin(fds), end(fds));
}

class Lifecycle : public testing::ScratchTest {
 protected:
  void TearDown() override {
    iraf::SetFaultHook({});
    testing::ScratchTest::TearDown();
  }
  std::string SmallTable() {
    std::string path = Path("small.tab");
    testing::WriteFile(path, testing::SmallTableBytes());
    return path;
  }
};

TEST_F(Lifecycle, HandBuiltHeadOpensWithItsColumnsParametersAndNullRow) {
  std::string path = SmallTable();
  Handle handle = OpenTable(path.substr(0, path.size() - 4), iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  EXPECT_EQ(table.name, path);  // the default extension was found
  EXPECT_EQ(table.type, kRowOrdered);
  EXPECT_EQ(table.npar, 2);
  EXPECT_EQ(table.maxpar, 3);
  EXPECT_EQ(table.nrows, 2);
  EXPECT_EQ(table.ncols, 3);
  EXPECT_EQ(table.maxcols, 4);
  EXPECT_EQ(table.columns.size(), 4u);
  EXPECT_EQ(table.data_start, 25 + 120 + 128);
  EXPECT_EQ(table.version, 1);

  Column* counts = ColumnNumber(table, 2);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->name, "counts");
  EXPECT_EQ(counts->type, kShort);
  EXPECT_EQ(counts->nelem, 3);
  EXPECT_EQ(counts->offset, 4);
  EXPECT_EQ(counts->format, "%11d");
  Column* name = FindColumn(table, "NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->type, -5);
  EXPECT_EQ(ColumnInfo(*name, kColumnWidth), 5);
  EXPECT_EQ(ColumnText(*ColumnNumber(table, 1), kColumnUnits), "Jy");

  const Bytes null_row = {0x47, 0xDE, 0x17, 0xB8, 0x43, 0x57, 0x69, 0x1B,
                          0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0,    0,
                          0,    0,    0,    0};
  EXPECT_EQ(table.null_row, null_row);
  CloseTable(handle);
  EXPECT_EQ(FindTable(handle), nullptr);
  EXPECT_EQ(testing::ReadFile(path), testing::SmallTableBytes());  // unmodified
}

TEST_F(Lifecycle, RewrittenHeadMatchesGoldenBytes) {
  std::string path = SmallTable();
  Handle handle = OpenTable(path, iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  RenameColumn(table, *ColumnNumber(table, 2), "a_twenty_one_chars_xx");
  SetColumnUnits(table, *ColumnNumber(table, 1), "W m-2");
  SetColumnFormat(table, *ColumnNumber(table, 3), "12.3f");  // no "%": default
  CloseTable(handle);

  testing::HeadSpec expected = testing::SmallHead();
  expected.allrows = 2;
  expected.version = 3;
  expected.columns[1].name = "a_twenty_one_chars_x";
  expected.columns[0].units = "W m-2";
  Bytes golden = testing::BuildHead(expected);
  Bytes data = testing::SmallTableBytes();
  golden.insert(golden.end(), data.begin() + golden.size(), data.end());
  EXPECT_EQ(testing::ReadFile(path), golden);
}

TEST_F(Lifecycle, TypeDetection) {
  auto make = [&](const std::string& name, Bytes bytes) {
    testing::WriteFile(Path(name), bytes);
    return Path(name);
  };
  Bytes column_ordered(100, 0);
  testing::Put32(column_ordered, 32, 12);
  Bytes negative_version = column_ordered;
  testing::Put32(negative_version, 32, 11);
  testing::Put32(negative_version, 36, -1);
  Bytes fits(2880, ' ');
  auto card = [&](std::size_t at, const std::string& text) {
    std::memcpy(fits.data() + at, text.data(), text.size());
  };
  card(0, "SIMPLE  =                    T");
  card(80, "BITPIX  =                    8");
  card(160, "NAXIS   =                    0");
  Bytes fits_with_newline = fits;
  fits_with_newline[2000] = '\n';
  // The file layer reads whole 2-byte units: an odd 2879 bytes reads as 2880.
  Bytes short_fits(fits.begin(), fits.begin() + 2878);
  Bytes row_ordered = testing::SmallTableBytes();

  struct Case {
    std::string name;
    int type;
    bool exists;
  };
  const Case cases[] = {
      {make("c.tab", column_ordered), kColumnOrdered, true},
      {make("v.tab", negative_version), kTextTable, true},
      {make("f.fits", fits), kFitsTable, true},
      {make("n.fits", fits_with_newline), kTextTable, true},
      {make("s.fits", short_fits), kTextTable, true},
      {make("empty", {}), kTextTable, true},
      {make("r.tab", row_ordered), kRowOrdered, true},
      {Path("r"), kRowOrdered, true},       // found as r.tab
      {Path("r.tab[1]"), kRowOrdered, true},
      {Path("x.fits"), kFitsTable, false},
      {Path("x.fit"), kFitsTable, false},
      {Path("x.imf"), kFitsTable, false},
      {Path("x.fits[sci]"), kFitsTable, false},
      {Path("x"), kRowOrdered, false},
      {"STDOUT", kTextTable, true},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    bool exists = !c.exists;
    EXPECT_EQ(DetectTableType(c.name, exists), c.type) << c.name;
    EXPECT_EQ(exists, c.exists) << c.name;
  }
}

TEST_F(Lifecycle, DefaultExtension) {
  testing::WriteFile(Path("text"), {'a', '\n'});
  const std::pair<std::string, std::string> cases[] = {
      {"dir.d/x", "dir.d/x.tab"},
      {"x.", "x."},
      {"x.dat", "x.dat"},
      {"x.a-b", "x.a-b.tab"},
      {"x[1]", "x.tab[1]"},
      {"x.fits[1]", "x.fits[1]"},
      {Path("text"), Path("text")},  // an existing text table keeps its name
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(WithDefaultExtension(name, 255), expected) << name;
  }
  ExpectTableError([] { WithDefaultExtension("  ", 255); }, kErrBadArgument,
                   "no table name given");
  ExpectTableError([] { WithDefaultExtension(std::string(12, 'a'), 11); },
                   kErrBadArgument, "table name is too long");
  // The name fits, the name with its extension does not.
  ExpectTableError([] { WithDefaultExtension(std::string(253, 'a'), 255); },
                   kErrBadArgument, "table name is too long");
}

TEST_F(Lifecycle, OpenErrors) {
  std::string existing = SmallTable();
  struct Case {
    std::string name;
    int mode, code;
    std::string message;
  };
  const Case cases[] = {
      {"  ", 1, 1, "tbtopn:  Table name is null or blank."},
      {Path("new.tab[c:a]"), 5, 1,
       "tbtopn:  Row and column selectors may only be used with existing tables."},
      {Path("missing.tab"), 1, 1, "tbtopn:  Table file does not exist or cannot be opened."},
      {existing, 3, 2, "tbtopn:  the specified I/O mode is not supported for a table"},
      {existing + "[r:flux>1]", 2, 1,
       "Error in table row selector, syntax error. Last read: flux>1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectTableError([&] { OpenTable(c.name, c.mode, 0); }, c.code, c.message);
  }
}

TEST_F(Lifecycle, FailedOpenClosesEveryFileItOpened) {
  testing::HeadSpec head = testing::SmallHead();
  Bytes bytes = testing::BuildHead(head);
  bytes.resize(48 + 80 * 3 + 64 + 30);  // the second column record is cut short
  testing::WriteFile(Path("cut.tab"), bytes);
  const auto before = OpenFileCount();
  ExpectTableError([&] { OpenTable(Path("cut.tab"), iraf::kReadOnly, 0); }, kErrColumnEof,
                   "tbcrcd:  EOF while reading column info for table " + Path("cut.tab") +
                       " (its head names 3 columns)");
  EXPECT_EQ(OpenFileCount(), before);
}

// Names IRAF cannot map (a table name, a list file of a selector named
// empty or blank) fail the open and keep nothing: each once kept IRAF's
// descriptor for the name, about 6 KB.
TEST_F(Lifecycle, NamesThatCannotBeMappedKeepNoMemory) {
  const std::string table = SmallTable();
  for (const std::string& name :
       {std::string("a)b"), table + "[r:@'']", table + "[r:@'   ']", table + "[c:@]"}) {
    SCOPED_TRACE(name);
    auto fail_to_open = [&] {
      try {
        CloseTable(OpenTable(name, iraf::kReadOnly, 0));
        ADD_FAILURE() << "opened";
      } catch (const TableError&) {
      }
    };
    for (int i = 0; i < 10; ++i) fail_to_open();
    const std::size_t before = HeapInUse();
    for (int i = 0; i < 1000; ++i) fail_to_open();
    EXPECT_LT(HeapInUse(), before + 1000 * 64);
  }
}

TEST_F(Lifecycle, SizeRecordErrors) {
  testing::WriteFile(Path("empty.tab"), {});
  Bytes bad_type(48, 0);
  testing::Put32(bad_type, 32, 5);
  testing::WriteFile(Path("bad.tab"), bad_type);
  for (auto [name, code, message, type] :
       {std::tuple{"empty.tab", 83, "table data file is empty", 11},
        std::tuple{"bad.tab", 81, "unknown table type", 5}}) {
    Table table;
    table.type = kRowOrdered;
    table.name = Path(name);
    table.file = iraf::OpenFile(Path(name), iraf::kReadOnly, iraf::FileKind::kBinary);
    ExpectTableError([&] { ReadSizeRecord(table); }, code,
                     std::string(message) + " (" + Path(name) + ")");
    EXPECT_EQ(table.type, type);  // a bad type is kept, as read
    iraf::CloseFile(table.file);
  }
}

TEST_F(Lifecycle, DamagedHeadIsRefusedBeforeAnythingIsAllocated) {
  testing::HeadSpec head;
  head.maxcols = 0x7fffffff;  // far beyond anything a file could hold
  head.ncols = 1;
  Bytes bytes = testing::BuildHead(testing::HeadSpec{});
  testing::Put32(bytes, 16, head.ncols);
  testing::Put32(bytes, 20, head.maxcols);
  testing::Put32(bytes, 32, 11);
  testing::WriteFile(Path("damaged.tab"), bytes);
  ExpectTableError([&] { OpenTable(Path("damaged.tab"), iraf::kReadOnly, 0); },
                   kErrBadArgument,
                   "tbtrsi:  table file " + Path("damaged.tab") +
                       " is damaged: its size record holds impossible counts");

  // Sound counts, but more column records than the file holds: the open
  // fails as the read of a missing record does (before anything is sized
  // from the count: the fuzz corpus's binary_table/columns_beyond_file.tab).
  testing::Put32(bytes, 20, kMaxColumns);
  testing::Put32(bytes, 16, kMaxColumns);
  testing::WriteFile(Path("damaged.tab"), bytes);
  ExpectTableError([&] { OpenTable(Path("damaged.tab"), iraf::kReadOnly, 0); }, kErrColumnEof,
                   "tbcrcd:  EOF while reading column info for table " + Path("damaged.tab") +
                       " (its head names " + std::to_string(kMaxColumns) + " columns)");
}

TEST_F(Lifecycle, DamagedColumnRecordIsRefusedAtOpen) {
  // The small table's second column (record 2, a row of 10 units) made
  // into what no writer stores.
  struct Case { const char* what; testing::ColumnRecord record; };
  const Case cases[] = {
      {"most negative type", {2, 4, 3, INT32_MIN, "counts", "", ""}},
      {"field beyond the row", {2, 4, 223696213 * 2, kInt, "counts", "", ""}},
      {"old character beyond 2^30", {2, 4, (1 << 30) + 1, kOldCharacter, "counts", "", ""}},
      {"number of another column", {3, 4, 3, kShort, "counts", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HeadSpec head = testing::SmallHead();
    head.columns[1] = c.record;
    Bytes bytes = testing::BuildHead(head);
    bytes.resize(bytes.size() + 2 * 20);  // its two rows
    testing::WriteFile(Path("damaged.tab"), bytes);
    const auto before = OpenFileCount();
    for (int mode : {iraf::kReadOnly, iraf::kReadWrite}) {
      ExpectTableError([&] { OpenTable(Path("damaged.tab"), mode, 0); }, kErrBadArgument,
                       "tbcrcd:  table file " + Path("damaged.tab") +
                           " is damaged: column record 2 is impossible");
    }
    EXPECT_EQ(OpenFileCount(), before);
  }
}

// Counts in a head that the file cannot hold are refused at open, before
// anything is sized from them or read through them: rows beyond the end of
// the file, rows allocated times the row length, a column placed beyond
// the data, and a column-ordered table allocating fewer rows than it uses
// (with none, every column would read the first one's bytes).
TEST_F(Lifecycle, CountsTheFileCannotHoldAreRefusedAtOpen) {
  struct Case {
    const char* what;
    int type;
    std::size_t size_int;  // which int of the size record is changed
    std::int32_t value;
    std::size_t cut;  // bytes taken off the end of the file
    const char* message;
  };
  const Case cases[] = {
      {"rows in use", 11, 2, 2147483647, 0, "the file ends before the last of its 2147483647 rows"},
      {"last row cut short", 11, 2, 2, 2, "the file ends before the last of its 2 rows"},
      {"no rows allocated", 12, 3, 0, 0, "0 rows allocated for 2 rows"},
      {"fewer rows allocated than used", 12, 3, 1, 0, "1 rows allocated for 2 rows"},
      {"rows allocated", 12, 3, 2147483647,  0,
       "the file ends before the last of its 2147483647 allocated rows"},
      {"row length allocated", 12, 7, 1 << 20, 0,
       "the file ends before the last of its 2 allocated rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HeadSpec head = testing::SmallHead();
    head.type = c.type;
    head.allrows = 2;
    if (c.size_int == 7) head.columns[2].offset = (1 << 20) - 3;  // the last column far out
    Bytes bytes = testing::SmallTableBytes();
    Bytes built = testing::BuildHead(head);
    std::copy(built.begin(), built.end(), bytes.begin());
    testing::Put32(bytes, 4 * c.size_int, c.value);
    bytes.resize(bytes.size() - c.cut);
    testing::WriteFile(Path("counts.tab"), bytes);
    for (int mode : {iraf::kReadOnly, iraf::kReadWrite}) {
      const std::string routine = c.size_int == 3 && c.value < 2 ? "tbtrsi" : "tbtopn";
      ExpectTableError([&] { OpenTable(Path("counts.tab"), mode, 0); }, kErrBadArgument,
                       routine + ":  table file " + Path("counts.tab") + " is damaged: " +
                           c.message);
    }
  }
  // The same files as written, and a column-ordered table's, open.
  for (int type : {11, 12}) {
    testing::HeadSpec head = testing::SmallHead();
    head.type = type;
    head.allrows = 2;
    Bytes bytes = testing::SmallTableBytes();
    Bytes built = testing::BuildHead(head);
    std::copy(built.begin(), built.end(), bytes.begin());
    testing::WriteFile(Path("counts.tab"), bytes);
    CloseTable(OpenTable(Path("counts.tab"), iraf::kReadOnly, 0));
  }
}

TEST_F(Lifecycle, FileOptionTakesEffectOnTheOpenFile) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  SetTableFileOption(table, iraf::kOptionBufSize, 4096);
  EXPECT_EQ(GetParameter(table, 32), 4096);
  // The size record was brought up to date.
  Bytes bytes = testing::ReadFile(Path("small.tab"));
  EXPECT_EQ(head::GetInt32(bytes.data() + 36), 3);
  Column* flux = ColumnNumber(table, 1);
  RenameColumn(table, *flux, "flux2");  // the file is still writable
  CloseTable(handle);
  bytes = testing::ReadFile(Path("small.tab"));
  EXPECT_EQ(head::GetText(bytes.data() + 48 + 240 + 16, 20), "flux2");
}

// A buffer size of 0 or less once ended the process with an arithmetic
// exception in the file layer; it is refused before anything changes.
TEST_F(Lifecycle, FileOptionRefusesBufferSizesBelowOne) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  const std::int64_t file = table.file;
  const long size = GetParameter(table, 32);
  for (long bad : {0L, -1L, -4096L}) {
    ExpectTableError([&] { SetTableFileOption(table, iraf::kOptionBufSize, bad); },
                     kErrBadArgument,
                     "tbtfst:  buffer size must be at least 1, not " + std::to_string(bad));
  }
  EXPECT_EQ(table.file, file);  // nothing was reopened
  EXPECT_EQ(GetParameter(table, 32), size);
  SetTableFileOption(table, iraf::kOptionBufSize, 1);
  EXPECT_GE(GetParameter(table, 32), 1);  // the file layer's smallest buffer
  CloseTable(handle);
}

TEST_F(Lifecycle, PreparedTableCreateFailureLeavesDescriptorAsItWas) {
  Handle handle = OpenTable(Path("new"), iraf::kNewFile, 0);
  Table& table = TableOf(handle);
  EXPECT_EQ(table.type, kRowOrdered);
  EXPECT_FALSE(table.open);
  EXPECT_EQ(table.columns.size(), 5u);
  EXPECT_EQ(table.data_start, 25 + 200 + 160);
  ExpectTableError([&] { FlushTable(table); }, kErrNotOpen, "tbtflu:  table is not open");
  ExpectTableError([&] { SetTableFileOption(table, 1, 1); }, kErrNotOpen,
                   "tbtfst:  table must be open to set FIO option");

  testing::FailingFormat failing;
  ScopedFormatOverride use(kRowOrdered, failing);
  const auto before = OpenFileCount();
  ExpectTableError([&] { CreateTable(table); }, kErrBadArgument, "create failed");
  EXPECT_EQ(OpenFileCount(), before);  // the file the format left open was closed
  EXPECT_EQ(table.name, Path("new"));  // without the default extension
  EXPECT_FALSE(table.open);
  EXPECT_EQ(table.file, 0);
  EXPECT_EQ(table.allrowlen, 0);
  EXPECT_TRUE(table.null_row.empty());
  table.type = 99;
  ExpectTableError([&] { CreateTable(table); }, kErrTableType,
                   "tbtcre:  table type is messed up");
  CloseTable(handle);
}

TEST_F(Lifecycle, OpenTableRefusesCreateAndReadOnlyFlush) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadOnly, 0);
  Table& table = TableOf(handle);
  ExpectTableError([&] { CreateTable(table); }, kErrBadArgument,
                   "tbtcre:  table is already open");
  ExpectTableError([&] { FlushTable(table); }, kErrReadOnly, "tbtflu:  table is readonly");
  EXPECT_TRUE(table.null_row.empty());  // read-only tables keep no null row
  CloseTable(handle);
}

TEST_F(Lifecycle, FullNames) {
  struct Case { std::string name, full; };
  const Case cases[] = {{"a.fits[sci,2]", "a.fits[sci,2]"},
                        {"a.fits[sci]", "a.fits[sci]"},
                        {"a.fits[3]", "a.fits[3]"},
                        {"a.tab", "a.tab"}};
  for (const Case& c : cases) {
    Handle handle = OpenTable(Path(c.name), iraf::kNewFile, 0);
    EXPECT_EQ(FullTableName(TableOf(handle), 255), Path(c.full));
    CloseTable(handle);
  }
}

TEST_F(Lifecycle, TemplateWithColumnSelectionGivesRenumberedColumns) {
  testing::HeadSpec head;
  head.maxpar = 2;
  head.ncols = head.maxcols = 10;
  for (int i = 0; i < 10; ++i) {
    head.columns.push_back({i + 1, 2 * i, 2, 4, "c" + std::to_string(i + 1), "", "11d"});
  }
  head.rowlen = head.allrowlen = 20;
  testing::WriteFile(Path("ten.tab"), testing::BuildHead(head));
  Handle templ = OpenTable(Path("ten.tab[c:c2,c5,c9]"), iraf::kReadOnly, 0);
  Handle copy = OpenTable(Path("copy.tab"), iraf::kNewCopy, templ);
  Table& table = TableOf(copy);
  EXPECT_EQ(table.mode, iraf::kNewFile);
  EXPECT_EQ(table.ncols, 3);
  EXPECT_EQ(table.maxcols, 10);
  EXPECT_EQ(table.maxpar, 2);
  EXPECT_EQ(table.rowlen, 6);
  EXPECT_EQ(table.allrowlen, 6);
  const char* names[] = {"c2", "c5", "c9"};
  for (int i = 1; i <= 3; ++i) {
    Column* column = ColumnNumber(table, i);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->number, i);
    EXPECT_EQ(column->offset, 2 * (i - 1));
    EXPECT_EQ(column->name, names[i - 1]);
    EXPECT_NE(column, ColumnNumber(TableOf(templ), i));  // a copy, not shared
  }
  CloseTable(templ);
  EXPECT_EQ(ColumnNumber(table, 2)->name, "c5");  // outlives the template
  CloseTable(copy);
}

TEST_F(Lifecycle, CloseFreesEvenWhenTheHeadWriteFails) {
  Handle handle = OpenTable(SmallTable(), iraf::kReadWrite, 0);
  TableOf(handle).modified = true;
  iraf::SetFaultHook([](std::string_view op) {
    if (op == "write") throw TableError(kErrBadArgument, "disk full");
  });
  ExpectTableError([&] { CloseTable(handle); }, kErrBadArgument, "disk full");
  EXPECT_EQ(FindTable(handle), nullptr);
  CloseTable(0);  // ignored
}

TEST_F(Lifecycle, HandlesOfClosedTablesNameNothing) {
  // Found once, so that a lookup kept from before the close would answer.
  Handle handle = OpenTable(SmallTable(), iraf::kReadOnly, 0);
  const Handle column = ColumnNumber(TableOf(handle), 1)->handle;
  EXPECT_EQ(&ColumnOf(column), ColumnNumber(TableOf(handle), 1));
  CloseTable(handle);
  ExpectTableError([&] { TableOf(handle); }, kErrBadArgument, "invalid table descriptor");
  ExpectTableError([&] { ColumnOf(column); }, kErrBadArgument, "invalid column descriptor");
  // A table made and given up before it is registered is never found.
  auto loose = std::make_unique<Table>();
  EXPECT_EQ(FindTable(loose->handle), nullptr);
  Table& adopted = AdoptTable(std::move(loose));
  EXPECT_EQ(FindTable(adopted.handle), &adopted);
  const Handle released = adopted.handle;
  std::unique_ptr<Table> back = ReleaseTable(released);
  EXPECT_EQ(FindTable(released), nullptr);
}

TEST_F(Lifecycle, EntryPointsPostIntoIrafsErrorState) {
  std::vector<short> missing = iraf::ToLib(Path("missing"));
  std::vector<short> present = iraf::ToLib(SmallTable());

  xerpsh_();
  EXPECT_EQ(tbtacc_(missing.data()), 0);
  EXPECT_EQ(tbtacc_(present.data()), 1);
  EXPECT_EQ(xerpoi_(), 0);  // the access test leaves no error behind

  long mode = 1, none = 0;
  xerpsh_();
  long handle = tbtopn_(missing.data(), &mode, &none);
  ASSERT_EQ(xerpoi_(), 1);
  const testing::PostedError posted = testing::LastPostedError();
  EXPECT_EQ(posted.code, 1);
  EXPECT_EQ(posted.message, "tbtopn:  Table file does not exist or cannot be opened.");
  (void)handle;

  // A mode beyond 32 bits is refused, not taken as the mode it wraps onto.
  long wrapping_mode = (1L << 32) + 1;
  xerpsh_();
  EXPECT_EQ(tbtopn_(present.data(), &wrapping_mode, &none), 0);
  ASSERT_EQ(xerpoi_(), 1);
  EXPECT_EQ(testing::LastPostedError().code, kErrOpenMode);

  xerpsh_();
  handle = tbtopn_(present.data(), &mode, &none);
  long code = 22;
  EXPECT_EQ(tbpsta_(&handle, &code), 3);
  tbtclo_(&handle);
  EXPECT_EQ(xerpoi_(), 0);
}

}  // namespace
}  // namespace tables
