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

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dead_writer.h"
#include "entry_point_program.h"
#include "journal.h"
#include "pager.h"
#include "row_edit_fixture.h"
#include "side_files.h"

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
