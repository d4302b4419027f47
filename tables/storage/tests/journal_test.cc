// A journal beside a table is played back only when it is whole, of this
// very file, and the file is as the journal's writer left it. A journal cut
// short, with a byte changed, of another file (a copy, a file made anew
// with an old inode number), beside a file changed since (a backup copied
// over it, a write through a hard link), or that is not a regular file, is
// refused to every opener with an error that names the table and the
// journal, and not one byte of the table changes. And what the library
// makes beside a table never follows a symbolic link.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dead_writer.h"
#include "entry_point_program.h"
#include "fits_adapter.h"
#include "iraf_adapter.h"
#include "journal_forgery.h"
#include "journal_layout.h"
#include "pager.h"
#include "row_edit_fixture.h"
#include "side_files.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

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
  // A row-ordered table whose writer died part-way through a flush point
  // (dead_writer.h): torn, with a hot journal beside it.
  std::string TornTable(const std::string& stem) {
    const std::string file = Path(stem + ".tab");
    KillWriterBeforeCommit(file, kRowOrdered);
    EXPECT_TRUE(fs::exists(Journal(file)));
    return file;
  }

  static std::string Journal(const std::string& file) { return host::SideName(file, "-journal"); }

  // The journal's refusal: to a reader and a writer, naming the table and
  // the journal, and the table's bytes untouched.
  static void ExpectRefused(const std::string& file, const std::string& what = "") {
    const Bytes before = ReadFile(file);
    const std::string message = Refusal(file);
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find(fs::path(Journal(file)).filename().string()), std::string::npos) << message;
    if (!what.empty()) {
      EXPECT_NE(message.find(what), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(file), before);
  }
};

TEST_F(Journals, ADeadWritersJournalRestoresTheLastFlushPointToAReader) {
  const std::string file = TornTable("t");
  EXPECT_EQ(XValuesOf(file), Counting(20, 10));
  EXPECT_FALSE(fs::exists(Journal(file)));
}

// A restore that fails (here: under a file-size limit) is an error naming
// the table and the cause, for a reader and a writer alike; the journal
// still counts, and a later opener restores the table.
TEST_F(Journals, ARestoreThatFailsSaysWhyAndTheNextOpenerRestores) {
  const std::string file = TornTable("t");
  const pid_t child = fork();
  if (child == 0) {
    LimitFileSize(1);
    int failures = 0;
    for (long mode : {iraf::kReadOnly, iraf::kReadWrite}) {
      Program program;
      const bool refused = program.Open(file, mode) == 0;
      const std::string& message = program.message();
      if (!refused || message.find(file + ": cannot restore it from its journal t.tab-journal") == std::string::npos ||
          message.find("File too large") == std::string::npos) {
        std::fprintf(stderr, "%s\n", message.c_str());
        ++failures;
      }
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(XValuesOf(file), Counting(20, 10));
}

// Cut short at every length, and with each byte changed in turn (the
// header, the heads of the records and their bytes: the table's old bytes,
// and the checksums of what the writer wrote).
TEST_F(Journals, ADamagedJournalIsRefused) {
  const std::string file = TornTable("t");
  const Bytes journal = ReadFile(Journal(file)), torn = ReadFile(file);
  std::vector<std::pair<std::string, Bytes>> damaged;
  for (std::size_t length = 0; length < journal.size(); ++length) {
    damaged.emplace_back("cut to " + std::to_string(length),
                         Bytes(journal.begin(), journal.begin() + static_cast<long>(length)));
  }
  for (std::size_t at = 0; at < journal.size(); ++at) {
    Bytes changed = journal;
    changed[at] ^= 0x20;
    damaged.emplace_back("byte " + std::to_string(at) + " changed", std::move(changed));
  }
  for (const auto& [how, bytes] : damaged) {
    SCOPED_TRACE(how + " of " + std::to_string(journal.size()));
    WriteFile(Journal(file), bytes);
    ASSERT_NE(Refusal(file), "");
    ASSERT_EQ(ReadFile(file), torn);
  }
  ExpectRefused(file, "is damaged");
  // Whole again, it restores the table.
  WriteFile(Journal(file), journal);
  EXPECT_EQ(XValuesOf(file), Counting(20, 10));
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
    EXPECT_EQ(XValuesOf(file), Counting(20, 10));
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
    ExpectRefused(file, born_alike ? "was changed since the writer of its journal" : "was written for another file");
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
    ExpectRefused(torn, "was changed since the writer of its journal");
    EXPECT_EQ(ReadFile(torn), backup);
  }
  {
    // Another name of the same file, with no journal beside it, written
    // after the writer died.
    SCOPED_TRACE("a write through a hard link");
    const std::string file = TornTable("h");
    const std::string link = Path("link.tab");
    fs::create_hard_link(file, link);
    PutXs(link, 3, [](int row) { return 1000 + row; });
    ExpectRefused(file, "was changed since the writer of its journal");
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
  EXPECT_EQ(XValuesOf(file), Counting(20, 10));
  fs::create_symlink(target, Journal(file));
  ExpectRefused(file, "is a symbolic link");
  fs::remove(Journal(file));
  for (const std::string& name : {host::SideName(Journal(file), "-tmp"), Path("new.tab-tmp")}) {
    fs::create_symlink(target, name);
  }
  PutXs(file, 20, [](int row) { return 0.5 * row; });
  EXPECT_EQ(XValuesOf(file), Counting(20, 0.5));
  Handle handle = CreateTableOf(Path("new.tab"), kRowOrdered, XAndName());
  FillRows(TableOf(handle), 3);
  CloseTable(handle);
  EXPECT_EQ(XValuesOf(Path("new.tab")), Counting(3));
  EXPECT_EQ(ReadFile(target), journal);
}

// Where the FITS library opens the file itself, the refusal is the one
// message too, not the FITS library's account of a file it could not open.
TEST_F(Journals, TheFitsLibrarysOpenIsRefusedWithOneMessage) {
  const std::string file = Path("t.fits");
  KillWriterBeforeCommit(file + "[EVENTS]", kFitsTable);
  const Bytes torn = ReadFile(file);
  fs::create_symlink(Path("elsewhere"), Path("t.fits-journal-link"));
  fs::rename(Journal(file), Path("saved"));
  fs::rename(Path("t.fits-journal-link"), Journal(file));
  fits::File* unit = nullptr;
  int status = 0;
  fits::fsopen(unit, file, 0, 2880, status);
  ASSERT_NE(status, 0);
  try {
    fits::RaiseStatus(status);
    ADD_FAILURE() << "no error";
  } catch (const host::OpenRefused& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open " + file + ": its journal t.fits-journal is a symbolic link, not followed: remove the link");
  }
  EXPECT_EQ(ReadFile(file), torn);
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


// The formats with a journal, each with a table whose writer died
// part-way through a flush point (dead_writer.h).
class JournalsOfEachFormat : public Journals, public ::testing::WithParamInterface<int> {
 protected:
  // The table's name (a FITS file's extension) and its file.
  std::pair<std::string, std::string> TornTableOf(const std::string& stem, int rows = 20,
                                                  const std::vector<int>& changed = RowsUpTo(25)) {
    const std::string file = Path(FileFor(GetParam(), stem));
    const std::string name = GetParam() == kFitsTable ? file + "[EVENTS]" : file;
    KillWriterBeforeCommit(name, GetParam(), rows, changed);
    EXPECT_TRUE(fs::exists(Journal(file)));
    return {name, file};
  }
};

// Forged from the real hot journal, every checksum whole again: each is
// refused (the table's bytes unchanged) or, where whole and consistent,
// played back. A child process opens the table beside each, and its time
// and peak memory are printed (for the record, not checked: a forgery
// that costs what it claims takes minutes and gigabytes).
TEST_P(JournalsOfEachFormat, AForgedJournalIsRefusedOrPlayedBackForWhatItsBytesCost) {
  const auto [name, file] = TornTableOf("t");
  const Bytes torn = ReadFile(file), real = ReadFile(Journal(file));
  for (const Forgery& forgery : Forgeries()) {
    SCOPED_TRACE(forgery.name);
    WriteFile(file, torn);
    JournalEditor editor(real);
    forgery.forge(editor, static_cast<off_t>(torn.size()));
    WriteFile(Journal(file), editor.Encode());
    const pid_t child = fork();
    if (child == 0) {
      alarm(300);  // a forgery that runs away ends the child, not the suite
      const std::string refusal = Refusal(file);
      const bool as_it_should = forgery.outcome == Forgery::kEither || refusal.empty() == (forgery.outcome == Forgery::kPlayedBack);
      if (!as_it_should) std::printf("%s\n", refusal.empty() ? "played back" : refusal.c_str());
      _exit(as_it_should ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%-14s %-64s %8.3f s cpu, peak %6ld MB\n", TypeName(GetParam()).c_str(), forgery.name.c_str(),
                seconds, usage.ru_maxrss / 1024);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (fs::exists(Journal(file))) {
      ExpectRefused(file);
      EXPECT_EQ(ReadFile(file), torn);
    } else {
      EXPECT_EQ(XValuesOf(name), Counting(20, 10));
    }
  }
}

// The writer changed the first rows of a larger table and appended rows:
// its last writes went on past every part it checked (the head, the first
// rows), so none of them is where it stopped. A write through another
// name of the file (no journal beside that name) into the first rows'
// part, the last the writer checked, is seen at the next open. (Where the
// writer's last writes did not grow the table, a change within the last
// part it checked is not told apart from its own: docs/storage.md.)
TEST_P(JournalsOfEachFormat, AChangeThroughAHardLinkAfterTheWriterDiedIsRefused) {
  std::vector<int> changed = {1, 2, 3};
  for (int row = 201; row <= 260; ++row) changed.push_back(row);
  const auto [name, file] = TornTableOf("t", 200, changed);
  const std::string link = Path(FileFor(GetParam(), "link"));
  fs::create_hard_link(file, link);
  PutXs(GetParam() == kFitsTable ? link + "[EVENTS]" : link, 1, [](int) { return 1000; });
  ExpectRefused(file, "was changed since the writer of its journal");
}

// A change made by anyone else after the writer died is never undone. The
// writer changed rows near the start and near the end of a table (two runs
// of pages, written one after the other) and died when it had written the
// first run only. A byte changed since in a part of the first run that it
// rewrote with the bytes the part held (before its changes, and past its
// last change, short of where it really stopped), or in a part of the
// second run that it never wrote: each refused, naming the part, with the
// table unchanged. The same under the journal of a restore that died once
// it had marked the journal as being undone (the undo never writes the
// parts it would leave as they are, nor reached the second run), and
// under a committed journal (every part written: none may differ).
TEST_P(JournalsOfEachFormat, AChangeByAnyoneElseAfterTheWriterDiedIsNeverUndone) {
  constexpr off_t kPart = 512;
  constexpr off_t kPage = host::Pager::kPageBytes;
  std::vector<int> changed;
  for (int row = 21; row <= 220; ++row) changed.push_back(row);
  for (int row = 7801; row <= 8000; ++row) changed.push_back(row);
  auto table = [&](const std::string& stem, int from_end) {
    const std::string file = Path(FileFor(GetParam(), stem));
    const std::string name = GetParam() == kFitsTable ? file + "[EVENTS]" : file;
    const Bytes written = KillWriterBeforeWrite(name, GetParam(), 8000, changed, from_end);
    EXPECT_TRUE(fs::exists(Journal(file)));
    return std::tuple{name, file, written};
  };
  const auto [name, file, written] = table("t", 3);
  const Bytes torn = ReadFile(file), journal = ReadFile(Journal(file));
  // The last flush point, as a reader's restore gives it back.
  CloseTable(OpenTable(name, iraf::kReadOnly, 0));
  const Bytes last = ReadFile(file);
  ASSERT_EQ(last.size(), torn.size());
  ASSERT_EQ(written.size(), torn.size());
  const off_t parts = (static_cast<off_t>(torn.size()) + kPart - 1) / kPart;
  auto differ = [&](const Bytes& a, const Bytes& b, off_t part) {
    const auto from = static_cast<std::size_t>(part * kPart);
    const auto to = std::min(a.size(), from + kPart);
    return !std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
  };
  // The parts the writer changed and wrote, and those it changed and never
  // wrote; the parts of the pages it wrote that it left as they were.
  std::vector<off_t> done, never, alike;
  for (off_t part = 0; part < parts; ++part) {
    if (differ(torn, last, part)) done.push_back(part);
    if (differ(written, last, part) && !differ(torn, last, part)) never.push_back(part);
  }
  ASSERT_GE(done.size(), 2u);
  ASSERT_GE(never.size(), 2u);
  ASSERT_LT(done.back(), never.front());
  const off_t first_page = done.front() * kPart / kPage, last_page = done.back() * kPart / kPage;
  for (off_t part = first_page * kPage / kPart; part < std::min(parts, (last_page + 1) * kPage / kPart); ++part) {
    if (!differ(written, last, part)) alike.push_back(part);
  }
  struct Case {
    std::string what;
    off_t part;
  };
  std::vector<Case> cases;
  if (!alike.empty() && alike.front() < done.front()) {
    cases.push_back({"a part rewritten as it was, before the writer's changes", alike.front()});
  }
  ASSERT_GT(alike.back(), done.back());
  cases.push_back({"a part rewritten as it was, past the writer's last change", alike.back()});
  cases.push_back({"a part of a write that never happened", never[never.size() / 2]});
  // One byte of the part changed, by another program.
  auto change = [&](Bytes bytes, off_t part) {
    const auto at = std::min(static_cast<std::size_t>(part * kPart + 100), bytes.size() - 1);
    bytes[at] ^= 0x5a;
    return bytes;
  };
  auto expect_refused = [&](const Bytes& table_bytes, const Bytes& journal_bytes, const Case& c) {
    SCOPED_TRACE(c.what);
    WriteFile(file, change(table_bytes, c.part));
    WriteFile(Journal(file), journal_bytes);
    ExpectRefused(file, "was changed since the writer of its journal " + fs::path(Journal(file)).filename().string() +
                            " ended (bytes from " + std::to_string(c.part * kPart) + " on");
  };
  for (const Case& c : cases) expect_refused(torn, journal, c);
  {
    SCOPED_TRACE("under a journal marked as being undone");
    WriteFile(file, torn);
    WriteFile(Journal(file), journal);
    ASSERT_TRUE(Killed(InChild([&] { CloseTable(OpenTable(name, iraf::kReadOnly, 0)); }, 2, IsWrite)));
    const Bytes undoing = ReadFile(Journal(file));
    ASSERT_EQ(undoing[host::journal_layout::kStateAt], host::journal_layout::kUndoing);
    ASSERT_EQ(ReadFile(file), torn);
    for (const Case& c : cases) expect_refused(torn, undoing, c);
  }
  {
    SCOPED_TRACE("under a committed journal");
    const auto [committed_name, committed_file, committed_written] = table("c", 1);
    const Bytes committed = ReadFile(Journal(committed_file));
    ASSERT_EQ(committed[host::journal_layout::kStateAt], host::journal_layout::kCommitted);
    WriteFile(committed_file, change(ReadFile(committed_file), done.front()));
    ExpectRefused(committed_file, "(bytes from " + std::to_string(done.front() * kPart) + " on");
  }
}

// A restore that dies before any of its changes to files (the journal
// marked as being undone, each part written back, the cut, the journal's
// removal) leaves the next opener to finish it: the table at its last
// flush point, and no journal. The writer changed two rows far apart, so
// that a restore killed between their parts leaves one restored beside
// one still new. By a reader's restore and a writer's.
TEST_P(JournalsOfEachFormat, ARestorerKilledBeforeAnyOfItsChangesIsFinishedByTheNextOpener) {
  const auto [name, file] = TornTableOf("t", 2000, {1, 2000});
  const Bytes torn = ReadFile(file), journal = ReadFile(Journal(file));
  for (const long mode : {iraf::kReadOnly, iraf::kReadWrite}) {
    int changes = 0;
    for (int k = 1;; ++k) {
      SCOPED_TRACE((mode == iraf::kReadOnly ? "a reader's restore killed before change "
                                            : "a writer's restore killed before change ") +
                   std::to_string(k));
      WriteFile(file, torn);
      WriteFile(Journal(file), journal);
      const int status = InChild([&] { CloseTable(OpenTable(name, mode, 0)); }, k);
      if (!Killed(status)) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        break;
      }
      changes = k;
      try {
        EXPECT_EQ(XValuesOf(name), Counting(2000, 10));
      } catch (const TableError& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_FALSE(fs::exists(Journal(file)));
    }
    // Marked, two parts written back, cut, removed: at least five.
    EXPECT_GE(changes, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(WithAJournal, JournalsOfEachFormat,
                         ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}, int{kFitsTable}),
                         [](const auto& info) { return TypeName(info.param); });

}  // namespace
}  // namespace tables
