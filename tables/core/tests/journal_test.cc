// A journal beside a table is played back only when it is whole, of this
// very file, and the file is as the journal's writer left it. A journal cut
// short, with a byte changed, of another file (a copy, a file made anew
// with an old inode number), beside a file changed since (a backup copied
// over it, a write through a hard link), or that is not a regular file, is
// refused to every opener with an error that names the table and the
// journal, and not one byte of the table changes. And what the library
// makes beside a table never follows a symbolic link.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "iraf_adapter.h"
#include "pager.h"
#include "row_edit_fixture.h"
#include "side_files.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The x values of rows 1..n of a table as a writer leaves them.
void SetXs(const std::string& name, const std::function<double(int)>& x, int rows) {
  Handle handle = OpenTable(name, iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  Column& column = *FindColumn(table, "x");
  for (int row = 1; row <= rows; ++row) PutElement(table, column, row, ElementValue{x(row)});
  CloseTable(handle);
}

std::vector<double> Xs(const std::string& name) {
  Handle handle = OpenTable(name, iraf::kReadOnly, 0);
  std::vector<double> xs = XValues(TableOf(handle));
  CloseTable(handle);
  return xs;
}

std::vector<double> Counting(int n, double factor = 1) {
  std::vector<double> xs;
  for (int row = 1; row <= n; ++row) xs.push_back(row * factor);
  return xs;
}

// Opens the file as the library's next reader and writer would; the
// refusal's message, or empty when either opened it.
std::string Refusal(const std::string& file) {
  std::string message;
  for (bool writable : {false, true}) {
    try {
      host::Pager::Open(file, file, writable);
      return "";
    } catch (const host::OpenRefused& e) {
      message = e.what();
    }
  }
  return message;
}

class Journals : public ScratchTest {
 protected:
  // A row-ordered table of 20 rows (x = 10 * row) whose writer died
  // part-way through a flush point: it had set x = -row in every row and
  // appended rows, and written all of it over the table, but not yet its
  // commit. The table is torn; the journal beside it is hot.
  std::string TornTable(const std::string& stem) {
    const std::string file = Path(stem + ".tab");
    Handle handle = CreateTableOf(file, kRowOrdered, XAndName());
    FillRows(TableOf(handle), 20);
    CloseTable(handle);
    SetXs(file, [](int row) { return 10.0 * row; }, 20);
    // The writer's writes, counted on a copy: its last two are the commit
    // and the journal's retirement.
    fs::copy_file(file, Path("count.tab"));
    int writes = 0;
    iraf::SetFaultHook([&](std::string_view operation) { writes += operation == "write"; });
    Writer(Path("count.tab"));
    iraf::SetFaultHook({});
    fs::remove(Path("count.tab"));
    const pid_t child = fork();
    if (child == 0) {
      int seen = 0;
      iraf::SetFaultHook([&](std::string_view operation) {
        if (operation == "write" && ++seen == writes - 1) ::raise(SIGKILL);
      });
      Writer(file);
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(Journal(file)));
    return file;
  }

  static void Writer(const std::string& file) {
    Handle handle = OpenTable(file, iraf::kReadWrite, 0);
    Table& table = TableOf(handle);
    Column& x = *FindColumn(table, "x");
    for (int row = 1; row <= 25; ++row) PutElement(table, x, row, ElementValue{-1.0 * row});
    CloseTable(handle);
  }

  static std::string Journal(const std::string& file) { return host::SideName(file, "-journal"); }

  // The journal's refusal: to a reader and a writer, naming the table and
  // the journal, and the table's bytes untouched.
  static void ExpectRefused(const std::string& file, const std::string& what = "") {
    const Bytes before = ReadFile(file);
    const std::string message = Refusal(file);
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find(Journal(file)), std::string::npos) << message;
    if (!what.empty()) {
      EXPECT_NE(message.find(what), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(file), before);
  }
};

TEST_F(Journals, ADeadWritersJournalRestoresTheLastFlushPointToAReader) {
  const std::string file = TornTable("t");
  EXPECT_EQ(Xs(file), Counting(20, 10));
  EXPECT_FALSE(fs::exists(Journal(file)));
}

TEST_F(Journals, AJournalCutShortAtAnyLengthIsRefused) {
  const std::string file = TornTable("t");
  const Bytes journal = ReadFile(Journal(file)), torn = ReadFile(file);
  for (std::size_t length = 0; length < journal.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(journal.size()));
    WriteFile(Journal(file), Bytes(journal.begin(), journal.begin() + static_cast<long>(length)));
    ASSERT_NE(Refusal(file), "");
    ASSERT_EQ(ReadFile(file), torn);
  }
  ExpectRefused(file, "is damaged (it is cut short");
  // Whole again, it restores the table.
  WriteFile(Journal(file), journal);
  EXPECT_EQ(Xs(file), Counting(20, 10));
}

TEST_F(Journals, AJournalWithAnyByteChangedIsRefused) {
  const std::string file = TornTable("t");
  const Bytes journal = ReadFile(Journal(file)), torn = ReadFile(file);
  // Every byte: the header, the heads of the records and their bytes (the
  // table's old bytes, and the checksums of what the writer wrote).
  for (std::size_t at = 0; at < journal.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at) + " of " + std::to_string(journal.size()));
    Bytes changed = journal;
    changed[at] ^= 0x20;
    WriteFile(Journal(file), changed);
    ASSERT_NE(Refusal(file), "");
    ASSERT_EQ(ReadFile(file), torn);
  }
  ExpectRefused(file, "is damaged");
  WriteFile(Journal(file), journal);
  EXPECT_EQ(Xs(file), Counting(20, 10));
}

TEST_F(Journals, AJournalOfAnotherFileIsRefused) {
  {
    SCOPED_TRACE("a copy of the table taken with its journal");
    const std::string file = TornTable("t");
    const std::string copy = Path("c.tab");
    fs::copy_file(file, copy);
    fs::copy_file(Journal(file), Journal(copy));
    ExpectRefused(copy, "was written for another file");
    // The table itself is restored from its own.
    EXPECT_EQ(Xs(file), Counting(20, 10));
  }
  for (const bool born_alike : {false, true}) {
    // The table deleted, and made anew by the library under its name with
    // the inode number of the old (the seam reports it); its birth time
    // tells it apart, and where it does not (as on a file system that keeps
    // none), its size and bytes do.
    SCOPED_TRACE(born_alike ? "a new table, as old as the old one" : "a new table with an old inode number");
    const std::string file = TornTable(born_alike ? "u" : "v");
    const int fd = ::open(file.c_str(), O_RDONLY);
    const host::FileIdentity old = host::IdentityOf(fd, file);
    ::close(fd);
    fs::remove(file);
    Handle handle = CreateTableOf(file, kRowOrdered, XAndName());
    FillRows(TableOf(handle), 7);
    CloseTable(handle);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    host::SetIdentityHook([&](host::FileIdentity& identity) {
      if (identity.inode != st.st_ino) return;
      identity.device = old.device;
      identity.inode = old.inode;
      if (born_alike) {
        identity.born_seconds = old.born_seconds;
        identity.born_nanoseconds = old.born_nanoseconds;
      }
    });
    ExpectRefused(file, born_alike ? "is not as the process that wrote its journal" : "was written for another file");
    host::SetIdentityHook({});
  }
}

TEST_F(Journals, AJournalBesideAFileChangedSinceIsRefused) {
  {
    // A backup taken before the last flush point, copied over the table
    // in place (the same inode).
    SCOPED_TRACE("a backup copied over the table");
    const std::string file = Path("b.tab");
    Handle handle = CreateTableOf(file, kRowOrdered, XAndName());
    FillRows(TableOf(handle), 20);
    CloseTable(handle);
    const Bytes backup = ReadFile(file);
    fs::remove(file);
    const std::string torn = TornTable("b");
    struct stat before {}, after {};
    ASSERT_EQ(::stat(torn.c_str(), &before), 0);
    const int fd = ::open(torn.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(::write(fd, backup.data(), backup.size()), static_cast<ssize_t>(backup.size()));
    ::close(fd);
    ASSERT_EQ(::stat(torn.c_str(), &after), 0);
    ASSERT_EQ(before.st_ino, after.st_ino);
    ExpectRefused(torn, "is not as the process that wrote its journal");
    EXPECT_EQ(ReadFile(torn), backup);
  }
  {
    // Another name of the same file, with no journal beside it, written
    // after the writer died.
    SCOPED_TRACE("a write through a hard link");
    const std::string file = TornTable("h");
    const std::string link = Path("link.tab");
    fs::create_hard_link(file, link);
    SetXs(link, [](int row) { return 1000.0 + row; }, 3);
    ExpectRefused(file, "is not as the process that wrote its journal");
  }
}

TEST_F(Journals, AJournalNameThatIsNotARegularFileIsRefusedAndNeverFollowed) {
  const std::string file = TornTable("t");
  const Bytes journal = ReadFile(Journal(file)), torn = ReadFile(file);
  const std::string target = Path("target");
  WriteFile(target, journal);
  fs::remove(Journal(file));
  {
    SCOPED_TRACE("a symbolic link to a copy of the journal");
    fs::create_symlink(target, Journal(file));
    ExpectRefused(file, "is a symbolic link");
    fs::remove(Journal(file));
  }
  {
    SCOPED_TRACE("a directory");
    fs::create_directory(Journal(file));
    ExpectRefused(file, "is not a regular file");
    fs::remove(Journal(file));
  }
  EXPECT_EQ(ReadFile(file), torn);
  EXPECT_EQ(ReadFile(target), journal);
  // Where no journal counts, a link in a journal's or a temporary's place
  // is never written through: the writer's open refuses the first, and a
  // new file or journal takes another temporary name than the second.
  WriteFile(Journal(file), journal);
  EXPECT_EQ(Xs(file), Counting(20, 10));
  fs::create_symlink(target, Journal(file));
  ExpectRefused(file, "is a symbolic link");
  fs::remove(Journal(file));
  for (const std::string& name : {host::SideName(Journal(file), "-tmp"), Path("new.tab-tmp")}) {
    fs::create_symlink(target, name);
  }
  SetXs(file, [](int row) { return 0.5 * row; }, 20);
  EXPECT_EQ(Xs(file), Counting(20, 0.5));
  Handle handle = CreateTableOf(Path("new.tab"), kRowOrdered, XAndName());
  FillRows(TableOf(handle), 3);
  CloseTable(handle);
  EXPECT_EQ(Xs(Path("new.tab")), Counting(3));
  EXPECT_EQ(ReadFile(target), journal);
}

TEST_F(Journals, AJournalTakesItsTablesPermissionsAndOwner) {
  const std::string file = Path("p.tab");
  Handle handle = CreateTableOf(file, kRowOrdered, XAndName());
  FillRows(TableOf(handle), 20);
  CloseTable(handle);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const bool privileged = ::geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
  }
  // The journal as a flush point of the table's open handle leaves it.
  Handle open = OpenTable(file, iraf::kReadWrite, 0);
  PutElement(TableOf(open), *FindColumn(TableOf(open), "x"), 2, ElementValue{-2.0});
  FlushTable(TableOf(open));
  struct stat st {};
  ASSERT_EQ(::stat(Journal(file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (privileged) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }
  CloseTable(open);
  EXPECT_FALSE(fs::exists(Journal(file)));
}

}  // namespace
}  // namespace tables
