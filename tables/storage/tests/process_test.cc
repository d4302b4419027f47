// Two processes on one table, the other a fresh program (table_process.cc),
// for every format: one writer at a time, refused at its open; a reader
// that sees whole flush points only and never makes the writer fail; a
// writer that waits for readers only so long, and keeps its data; a dead
// writer's flush point undone by a reader; another user refused or
// restoring, never reading a torn table; and a process that lives on after
// a failed close, with no journal that counts.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "dead_writer.h"
#include "entry_point_program.h"
#include "journal.h"
#include "pager.h"
#include "row_edit_fixture.h"
#include "side_files.h"
#include "table_lock.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The other program, running; its standard input and output are pipes.
class Process {
 public:
  // Runs table_process with `args`, as the user `as` when given.
  explicit Process(const std::vector<std::string>& args, const passwd* as = nullptr) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      if (as != nullptr &&
          (::setgroups(0, nullptr) != 0 || ::setgid(as->pw_gid) != 0 || ::setuid(as->pw_uid) != 0)) {
        _exit(kCannotBecome);
      }
      std::vector<char*> argv;
      std::string program = KELM_TABLE_PROCESS;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      _exit(kCannotBecome);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
  }
  ~Process() { Wait(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Its next line of output, or "" once it has ended.
  std::string Line() {
    char line[4096];
    if (std::fgets(line, sizeof line, from_) == nullptr) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    last_ = text;
    return text;
  }
  // A line to its standard input: what it waits for.
  void Tell() {
    if (to_ >= 0 && ::write(to_, "go\n", 3) != 3) std::abort();
  }
  // Its standard input ends; its exit status once it has ended.
  int Wait() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    if (pid_ > 0) {
      while (!Line().empty()) {
      }
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::fclose(from_);
      pid_ = -1;
    }
    return status_;
  }
  // Its last line of output.
  const std::string& last() const { return last_; }
  // A signal to it.
  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // Whether it has the file at `path` open (it is then past its start,
  // its signal handlers set), waiting at most 60 s for it to open it.
  bool Opens(const std::string& path) const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    for (int tries = 0; tries < 6000; ++tries) {
      std::error_code error;
      // Until its exec the child holds this process's descriptors, the
      // test's own on the table among them: only the program's count.
      if (fs::read_symlink(proc + "/exe", error) != fs::path(KELM_TABLE_PROCESS)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error) == path) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static constexpr int kCannotBecome = 77;

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  std::FILE* from_ = nullptr;
  int status_ = -1;
  std::string last_;
};

// The table the other program writes and reads: 20 rows, x = 0, name "r0".
std::string MakeTable(const std::string& name, int format) {
  Handle handle = CreateTableOf(name, format, XAndName());
  Table& table = TableOf(handle);
  for (int row = 1; row <= 20; ++row) {
    PutElement(table, *FindColumn(table, "x"), row, ElementValue{0.0});
    PutElement(table, *FindColumn(table, "name"), row, ElementValue{std::string("r0")});
  }
  CloseTable(handle);
  return name;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TwoProcesses : public ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  std::string Name(const std::string& stem) const {
    const std::string file = Path(FileFor(GetParam(), stem));
    return GetParam() == kFitsTable ? file + "[EVENTS]" : file;
  }
  // Nothing but the table is left in the directory.
  void ExpectOnly(const std::string& name) const {
    for (const auto& entry : fs::directory_iterator(Path(""))) {
      EXPECT_EQ(entry.path().string(), FileOf(name)) << "left beside the table";
    }
  }
};

TEST_P(TwoProcesses, ASecondWriterIsRefusedAtItsOpen) {
  const std::string name = MakeTable(Name("t"), GetParam());
  {
    Process writer({"hold", name});
    ASSERT_EQ(writer.Line(), "open");
    // This process, and a third, are refused at the open, with one clear
    // message; a reader reads.
    Program program;
    EXPECT_EQ(program.Open(name, iraf::kReadWrite), 0);
    EXPECT_TRUE(Has(program.message(), FileOf(name) + ": another process is writing it")) << program.message();
    EXPECT_FALSE(Has(program.message(), "FITS")) << program.message();
    Process third({"open", name, "2"});
    EXPECT_EQ(third.Wait(), 1);
    EXPECT_TRUE(Has(third.last(), "another process is writing it")) << third.last();
    Process reader({"open", name, "1"});
    EXPECT_EQ(reader.Wait(), 0) << reader.last();
    EXPECT_EQ(reader.last(), "rows 20 x 0");
    writer.Tell();
    EXPECT_EQ(writer.Line(), "closed");
    EXPECT_EQ(writer.Wait(), 0) << writer.last();
  }
  // And the other way round.
  Program program;
  const long tp = program.Open(name, iraf::kReadWrite);
  ASSERT_NE(tp, 0) << program.message();
  Process other({"open", name, "2"});
  EXPECT_EQ(other.Wait(), 1);
  EXPECT_TRUE(Has(other.last(), "another process is writing it")) << other.last();
  EXPECT_TRUE(program.Close(tp)) << program.message();
  Process after({"open", name, "2"});
  EXPECT_EQ(after.Wait(), 0) << after.last();
  EXPECT_EQ(after.last(), "rows 20 x 99");
  ExpectOnly(name);
}

TEST_P(TwoProcesses, AReaderSeesWholeFlushPointsOnlyAndNeverMakesTheWriterFail) {
  const std::string name = MakeTable(Name("t"), GetParam());
  Process writer({"write", name});
  ASSERT_EQ(writer.Line(), "writing") << writer.last();
  Process reader({"read", name, "1000"});
  EXPECT_EQ(reader.Wait(), 0) << reader.last();
  EXPECT_EQ(reader.last(), "read 1000");
  writer.Tell();
  const std::string rounds = writer.Line();
  EXPECT_EQ(writer.Wait(), 0) << writer.last();
  EXPECT_TRUE(Has(rounds, "rounds ")) << rounds;
  ExpectOnly(name);
}

TEST_P(TwoProcesses, AReaderRestoresADeadWritersFlushPoint) {
  if (GetParam() == kTextTable) GTEST_SKIP() << "a text table is written anew, with no journal";
  const std::string name = Name("t");
  KillWriterBeforeCommit(name, GetParam());
  ASSERT_TRUE(fs::exists(host::SideName(FileOf(name), "-journal")));
  Process reader({"open", name, "1"});
  EXPECT_EQ(reader.Wait(), 0) << reader.last();
  EXPECT_EQ(reader.last(), "rows 20 x 10");
  ExpectOnly(name);
}

// A handle opened for reading, then one for writing, in this process,
// beside the spent journal of a writer that died between flush points: the
// handle that made the file a writer's sees to the journal as a first
// writer's open does, and its flush points and close write the table.
TEST_P(TwoProcesses, AReaderMadeAWriterBesideASpentJournalWritesItsFlushPoints) {
  if (GetParam() == kTextTable) GTEST_SKIP() << "a text table is written anew, with no journal";
  const std::string name = Name("t"), journal = host::SideName(FileOf(name), "-journal");
  KillWriterBetweenFlushPoints(name, GetParam());
  ASSERT_TRUE(fs::exists(journal));
  Program program;
  const long reader = program.Open(name, iraf::kReadOnly);
  ASSERT_NE(reader, 0) << program.message();
  const long writer = program.Open(name, iraf::kReadWrite);
  ASSERT_NE(writer, 0) << program.message();
  const long x = program.Column(writer, "x");
  ASSERT_TRUE(program.Put(writer, x, 3, 333.0)) << program.message();
  EXPECT_TRUE(program.Flush(writer)) << program.message();
  ASSERT_TRUE(program.Put(writer, x, 4, 444.0)) << program.message();
  EXPECT_TRUE(program.Close(writer)) << program.message();
  EXPECT_TRUE(program.Close(reader)) << program.message();
  const Handle handle = OpenTable(name, iraf::kReadOnly, 0);
  const std::vector<double> xs = XValues(TableOf(handle));
  CloseTable(handle);
  ASSERT_EQ(xs.size(), 25u);
  EXPECT_EQ(xs[0], -1.0);
  EXPECT_EQ(xs[2], 333.0);
  EXPECT_EQ(xs[3], 444.0);
  ExpectOnly(name);
}

// A rename or a deletion holds the writer's lock until the name has changed
// or gone: a writer in another process that tries to open the table at the
// step that changes the name (the window widened by the seam's hook, which
// runs it there) is refused.
TEST_P(TwoProcesses, RenameAndDeleteKeepWritersOutUntilTheNameHasChanged) {
  const std::string file = FileOf(Name("t"));
  const std::string extension = file.substr(file.rfind('.'));
  struct Case {
    std::string what, name, other;
  };
  const std::vector<Case> cases = {
      {"a rename in one step", Name("t"), Path("renamed" + extension)},
      {"a rename by copy", Name("c"), Path(GetParam() == kFitsTable ? "copied.tab" : "copied.fits")},
      {"a deletion", Name("d"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (GetParam() == kFitsTable && c.other.empty()) continue;  // an extension's deletion changes no name
    MakeTable(c.name, GetParam());
    int status = -1;
    std::string line;
    host::SetFaultHook([&](std::string_view operation) {
      if (status != -1 || (operation != "rename" && operation != "delete")) return;
      Process writer({"open", c.name, "2"});
      status = writer.Wait();
      line = writer.last();
    });
    Program program;
    std::vector<short> name = iraf::ToLib(c.name), other = iraf::ToLib(c.other);
    const bool done = program.Call([&] {
      if (c.other.empty()) {
        tbtdel_(name.data());
      } else {
        tbtren_(name.data(), other.data());
      }
    });
    host::SetFaultHook({});
    EXPECT_TRUE(done) << program.message();
    EXPECT_EQ(status, 1) << "a writer opened the table while its name changed";
    EXPECT_TRUE(Has(line, "another process is writing it")) << line;
    // A FITS table's file loses the extension only.
    EXPECT_EQ(fs::exists(FileOf(c.name)), GetParam() == kFitsTable);
    if (!c.other.empty()) {
      Process reader({"open", c.other, "1"});
      EXPECT_EQ(reader.Wait(), 0) << reader.last();
      EXPECT_EQ(reader.last(), "rows 20 x 0");
      fs::remove(FileOf(c.other));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, TwoProcesses,
                         ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}, int{kTextTable},
                                           int{kFitsTable}),
                         [](const auto& info) { return TypeName(info.param); });

class Processes : public ScratchTest {};

TEST_F(Processes, AWriterWaitsForReadersOnlySoLongAndKeepsWhatItWrote) {
  const std::string name = MakeTable(Path("t.tab"), kRowOrdered);
  host::SetLockWaits(std::chrono::milliseconds(200), std::chrono::milliseconds(60'000));
  Program program;
  const long tp = program.Open(name, iraf::kReadWrite);
  ASSERT_NE(tp, 0) << program.message();
  const long x = program.Column(tp, "x");
  ASSERT_TRUE(program.Put(tp, x, 3, 3.5));
  {
    Process reader({"hold-read", name});
    ASSERT_EQ(reader.Line(), "open");
    EXPECT_FALSE(program.Flush(tp));
    EXPECT_TRUE(Has(program.message(), name + ": other processes are reading it")) << program.message();
    reader.Tell();
    EXPECT_EQ(reader.Wait(), 0) << reader.last();
  }
  EXPECT_TRUE(program.Flush(tp)) << program.message();
  EXPECT_TRUE(program.Close(tp)) << program.message();
  host::SetLockWaits(std::chrono::milliseconds(10'000), std::chrono::milliseconds(60'000));
  Process reader({"open", name, "1"});
  EXPECT_EQ(reader.Wait(), 0) << reader.last();
  const long again = program.Open(name, iraf::kReadOnly);
  EXPECT_EQ(program.Get(again, program.Column(again, "x"), 3), 3.5);
  program.Close(again);
}

// A reader that restores a dead writer's flush point holds the writer's
// lock meanwhile; a writer that opens the table then waits for the restore
// (within its own wait) and opens, instead of being refused as it is
// beside a live writer. The restore is kept going by a reader of this
// process (the restorer waits for it to close the table), which lets go
// once the writer has begun its open.
TEST_F(Processes, AWriterOpeningDuringAReadersRestoreWaitsThenOpens) {
  for (const int format : {int{kRowOrdered}, int{kColumnOrdered}, int{kFitsTable}}) {
    SCOPED_TRACE(TypeName(format));
    const std::string file = Path(FileFor(format, "t"));
    const std::string name = format == kFitsTable ? file + "[EVENTS]" : file;
    KillWriterBeforeCommit(name, format);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      const host::DescriptorCloser closer{fd};
      host::TableLock reading(fd, file);
      reading.BeginRead();
      Process restorer({"open", name, "1"});
      // The restorer holds the writer's lock once it is at its restore.
      for (int tries = 0; !reading.WriterElsewhere(); ++tries) {
        ASSERT_LT(tries, 6000) << "the reader never began its restore";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      Process writer({"open", name, "2"});
      ASSERT_TRUE(writer.Opens(file));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      reading.EndRead();
      EXPECT_EQ(restorer.Wait(), 0) << restorer.last();
      EXPECT_EQ(restorer.last(), "rows 20 x 10");
      EXPECT_EQ(writer.Wait(), 0) << writer.last();
      EXPECT_EQ(writer.last(), "rows 20 x 10");
    }
    EXPECT_FALSE(fs::exists(host::SideName(file, "-journal")));
    fs::remove(file);
  }
}

TEST_F(Processes, AnotherUserIsRefusedOrRestoresButNeverReadsATornTable) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs to run a process as user nobody";
  const std::string directory = Path("");
  const std::string name = Path("t.tab"), journal = host::SideName(name, "-journal");
  auto torn = [&](mode_t directory_mode, mode_t table_mode) {
    fs::remove(name);
    fs::remove(journal);
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    KillWriterBeforeCommit(name, kRowOrdered);
    ASSERT_EQ(::chmod(name.c_str(), table_mode), 0);
    ASSERT_EQ(::chmod(journal.c_str(), table_mode), 0);
    ASSERT_EQ(::chmod(directory.c_str(), directory_mode), 0);
  };
  auto as_nobody = [&](const std::string& mode) {
    Process process({"open", name, mode}, nobody);
    const int status = process.Wait();
    return std::make_pair(status, process.last());
  };
  if (Process({"open", Path("none"), "1"}, nobody).Wait() == Process::kCannotBecome) {
    GTEST_SKIP() << "cannot run a process as user nobody";
  }
  {
    SCOPED_TRACE("the library's own modes: a directory and a table only their owner may write");
    torn(0755, 0644);
    const Bytes before = ReadFile(name);
    const auto [status, line] = as_nobody("1");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Has(line, name + ": a process that was writing it ended part-way through")) << line;
    EXPECT_TRUE(Has(line, "needs a user who may write it and its directory")) << line;
    EXPECT_EQ(ReadFile(name), before);
    EXPECT_TRUE(fs::exists(journal));
  }
  {
    SCOPED_TRACE("a journal the other user may not read");
    torn(0755, 0644);
    ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
    const Bytes before = ReadFile(name);
    const auto [status, line] = as_nobody("1");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Has(line, "cannot read its journal t.tab-journal")) << line;
    EXPECT_EQ(ReadFile(name), before);
  }
  for (const std::string mode : {"1", "2"}) {
    SCOPED_TRACE("a shared directory, opened for " + std::string(mode == "1" ? "reading" : "writing"));
    torn(0777, 0666);
    const auto [status, line] = as_nobody(mode);
    EXPECT_EQ(status, 0) << line;
    EXPECT_EQ(line, "rows 20 x 10");
    EXPECT_FALSE(fs::exists(journal));
  }
}

// A writer killed between flush points leaves its journal, spent, in a
// shared directory with the sticky bit, where only the journal's owner (or
// the directory's, or root) may remove it. Another user who may write the
// table and the journal takes the journal over; one who may not write the
// journal is refused, told who may remove it. A table the other user may
// not write or read gets the host's reason and its name.
TEST_F(Processes, ASpentJournalBlocksNoWriterAndARefusalSaysWhy) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs to run a process as user nobody";
  if (Process({"open", Path("none"), "1"}, nobody).Wait() == Process::kCannotBecome) {
    GTEST_SKIP() << "cannot run a process as user nobody";
  }
  const std::string directory = Path(""), name = Path("t.tab"), journal = host::SideName(name, "-journal");
  auto spent = [&](mode_t table_mode, mode_t journal_mode) {
    fs::remove(name);
    fs::remove(journal);
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    KillWriterBetweenFlushPoints(name, kRowOrdered);
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_EQ(::chmod(name.c_str(), table_mode), 0);
    ASSERT_EQ(::chmod(journal.c_str(), journal_mode), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 01777), 0);
  };
  {
    SCOPED_TRACE("a journal the other user may write: taken over");
    spent(0666, 0666);
    Process writer({"hold", name}, nobody);
    ASSERT_EQ(writer.Line(), "open") << writer.last();
    writer.Tell();
    EXPECT_EQ(writer.Line(), "closed");
    EXPECT_EQ(writer.Wait(), 0) << writer.last();
    Process reader({"open", name, "1"});
    EXPECT_EQ(reader.Wait(), 0) << reader.last();
    EXPECT_EQ(reader.last(), "rows 25 x 99");
    const int fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_NE(host::Journal::Inspect(name, name, fd), host::Journal::State::kHot);
    ::close(fd);
  }
  {
    SCOPED_TRACE("a journal taken over gets the table's permission bits before the writer's first flush point");
    spent(0666, 0666);
    ASSERT_EQ(::chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    ASSERT_EQ(::chown(journal.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // A directory the other user may not write: it may not remove its own
    // journal, and takes it over.
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    Process writer({"hold", name}, nobody);
    ASSERT_EQ(writer.Line(), "open") << writer.last();
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    writer.Tell();
    EXPECT_EQ(writer.Line(), "closed");
    EXPECT_EQ(writer.Wait(), 0) << writer.last();
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::chown(name.c_str(), 0, 0), 0);
  }
  {
    SCOPED_TRACE("a journal the other user may write but not give the table's permission bits: refused");
    // The table made private after its journal was made.
    spent(0660, 0666);
    ASSERT_EQ(::chown(name.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const Bytes before = ReadFile(name), journal_before = ReadFile(journal);
    Process writer({"open", name, "2"}, nobody);
    EXPECT_EQ(writer.Wait(), 1);
    EXPECT_TRUE(Has(writer.last(), "cannot open " + name + " for writing: its spent journal t.tab-journal cannot be "
                                   "given the table's permissions (Operation not permitted)"))
        << writer.last();
    EXPECT_TRUE(Has(writer.last(), "only its owner root (uid 0) or root may remove it")) << writer.last();
    EXPECT_EQ(ReadFile(name), before);
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFile(journal), journal_before);
    ASSERT_EQ(::chown(name.c_str(), 0, 0), 0);
  }
  {
    SCOPED_TRACE("a journal the other user may not write: refused, saying who may remove it");
    spent(0666, 0644);
    const Bytes before = ReadFile(name);
    Process writer({"open", name, "2"}, nobody);
    EXPECT_EQ(writer.Wait(), 1);
    EXPECT_TRUE(Has(writer.last(), "cannot open " + name +
                                       " for writing: this user may neither remove nor write its spent journal "
                                       "t.tab-journal"))
        << writer.last();
    EXPECT_TRUE(Has(writer.last(), "only its owner root (uid 0) or root may remove it")) << writer.last();
    EXPECT_EQ(ReadFile(name), before);
    Process reader({"open", name, "1"}, nobody);
    EXPECT_EQ(reader.Wait(), 0) << reader.last();
  }
  for (const auto& [mode, table_mode, what] :
       {std::tuple{"2", 0644, "writing"}, std::tuple{"1", 0600, "reading"}}) {
    SCOPED_TRACE(std::string("a table the other user may not open for ") + what);
    ASSERT_EQ(::chmod(name.c_str(), table_mode), 0);
    Process process({"open", name, mode}, nobody);
    EXPECT_EQ(process.Wait(), 1);
    EXPECT_EQ(process.last(), "error: open: cannot open " + name + " for " + what + ": Permission denied");
  }
}

// SIGTERM ends a process within a second, and waits for nothing that
// changes nothing: a reader that waits for another process's flush point
// gives up at once; a writer's write-out of several tables that a reader
// holds open waits for the reader once in all, not once per table (each
// table then stays at its last flush point). Either way the process ends
// through its handler, with status 255.
TEST_F(Processes, SIGTERMEndsAReadersWaitAtOnceAndTheWriteOutWaitsOnce) {
  using std::chrono::steady_clock;
  // A second, as promised; more under the sanitizers, whose processes end
  // slowly.
#if defined(__SANITIZE_ADDRESS__)
  const auto slack = std::chrono::seconds(3);
#else
  const auto slack = std::chrono::seconds(1);
#endif
  {
    SCOPED_TRACE("a reader that waits for a flush point in progress");
    const std::string name = MakeTable(Path("t.tab"), kRowOrdered);
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const host::DescriptorCloser closer{fd};
    host::TableLock flush_point(fd, name);
    ASSERT_TRUE(flush_point.TakeWriter());
    flush_point.BeginOverwrite();
    Process reader({"open", name, "1"});
    ASSERT_TRUE(reader.Opens(name));
    // It waits for the flush point (for 60 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto signalled = steady_clock::now();
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Wait(), 255);
    EXPECT_LT(steady_clock::now() - signalled, slack);
    flush_point.EndOverwrite();
  }
  {
    SCOPED_TRACE("a writer of three tables that a reader holds open");
    const auto writer_wait = std::chrono::seconds(3);
    std::vector<std::string> names;
    for (const char* stem : {"a.tab", "b.tab", "c.tab"}) names.push_back(MakeTable(Path(stem), kRowOrdered));
    std::vector<std::string> args = {"hold-written", std::to_string(writer_wait.count() * 1000)};
    args.insert(args.end(), names.begin(), names.end());
    Process writer(args);
    ASSERT_EQ(writer.Line(), "open") << writer.last();
    args = {"hold-read"};
    args.insert(args.end(), names.begin(), names.end());
    Process reader(args);
    ASSERT_EQ(reader.Line(), "open") << reader.last();
    const auto signalled = steady_clock::now();
    writer.Signal(SIGTERM);
    EXPECT_EQ(writer.Wait(), 255);
    EXPECT_LT(steady_clock::now() - signalled, writer_wait + slack);
    reader.Tell();
    EXPECT_EQ(reader.Wait(), 0) << reader.last();
    for (const std::string& name : names) {
      Process check({"open", name, "1"});
      EXPECT_EQ(check.Wait(), 0) << check.last();
      EXPECT_EQ(check.last(), "rows 20 x 0") << name;
    }
  }
}

// A column-ordered table that must grow, closed under a file-size limit:
// the close fails, and the process that lives on leaves the table at its
// last flush point, with no journal that counts.
TEST_F(Processes, AProcessThatLivesOnAfterAFailedCloseLeavesNoJournalThatCounts) {
  const std::string name = MakeTable(Path("t.tab"), kColumnOrdered);
  const pid_t child = fork();
  if (child == 0) {
    LimitFileSize(static_cast<rlim_t>(fs::file_size(name)));
    Program program;
    const long tp = program.Open(name, iraf::kReadWrite);
    const long x = program.Column(tp, "x");
    for (long row = 1; row <= 300; ++row) program.Put(tp, x, row, 7.0);
    const bool closed = program.Close(tp);
    const int fd = ::open(name.c_str(), O_RDONLY);
    const bool counts = host::Journal::Inspect(name, name, fd) == host::Journal::State::kHot;
    ::close(fd);
    _exit(closed ? 2 : counts ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 2 ? "the close did not fail" : "a journal counts");
  Process reader({"open", name, "1"});
  EXPECT_EQ(reader.Wait(), 0) << reader.last();
  EXPECT_EQ(reader.last(), "rows 20 x 0");
}

}  // namespace
}  // namespace tables
