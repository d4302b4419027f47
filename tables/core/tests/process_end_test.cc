// The end of the process acts on the tables of the process that opened
// them, and happens once: a forked child that exits leaves its parent's
// tables (and their journals) alone and may not use them; a second signal,
// or a storm of them, during the end's write-out neither cuts it short nor
// crashes the process.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dead_writer.h"
#include "entry_point_program.h"
#include "file_changes.h"
#include "row_edit_fixture.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// ---- A forked child -------------------------------------------------------------

// The table: kRows rows, x = 10 * row as made; flush point `round` of the
// writer below changes every kApart-th row to RoundX: pages apart, so that
// the flush point is several writes.
constexpr int kRows = 20000, kApart = 3000;
double RoundX(int round, int row) { return round == 1 ? -row : -1000.0 - row; }

// x of every row at flush point `round` (0: as made).
std::vector<double> RoundXs(int round) {
  std::vector<double> xs;
  for (int row = 1; row <= kRows; ++row) xs.push_back(round > 0 && row % kApart == 1 ? RoundX(round, row) : 10.0 * row);
  return xs;
}

// A writer (a child of the test, with its own tables) makes flush point 1,
// puts half of flush point 2, forks a child that tries to read through its
// inherited handle and then exits as a forked helper does (std::exit: the
// end of the process runs), and goes on to flush point 2, killed right
// before the k-th write after the child ended (never, with k 0). Exit status, with k 0: 100 + the writes of flush point 2
// when the child was refused its parent's handle, else 10 + them.
int ForkingWriter(const std::string& name, int k) {
  const pid_t writer = fork();
  if (writer == 0) {
    // Through the entry points, as a program writes.
    Program program;
    const long tp = program.Open(name, iraf::kReadWrite), x = program.Column(tp, "x");
    for (int row = 1; row <= kRows; row += kApart) program.Put(tp, x, row, RoundX(1, row));
    if (!program.Flush(tp)) _exit(2);
    // Half of flush point 2 is held when the child starts.
    for (int row = 1; row <= kRows / 2; row += kApart) program.Put(tp, x, row, RoundX(2, row));
    const pid_t child = fork();
    if (child == 0) {
      program.Get(tp, x, 1);
      const bool refused = program.message().find("a forked child may not use its parent's tables") != std::string::npos &&
                           program.message().find(FileOf(name)) != std::string::npos;
      if (!refused) std::fprintf(stderr, "not refused: %s\n", program.message().c_str());
      std::exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const bool refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int writes = 0;
    host::SetFaultHook([&](std::string_view operation) {
      if (IsWrite(operation) && ++writes == k) ::raise(SIGKILL);
    });
    for (int row = 1; row <= kRows; row += kApart) program.Put(tp, x, row, RoundX(2, row));
    program.Close(tp);
    _exit((refused ? 100 : 10) + writes);
  }
  int status = 0;
  waitpid(writer, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

class ForkedChild : public ScratchTest, public ::testing::WithParamInterface<int> {};

// The child is refused its parent's table, and its exit writes nothing of
// it and removes no journal of it: the parent, killed before any write of
// its next flush point, leaves the table at one of its flush points.
TEST_P(ForkedChild, ExitsBesideAWriterThatIsThenKilled) {
  const int format = GetParam();
  const std::string name = Path(FileFor(format, "t")) + (format == kFitsTable ? "[EVENTS]" : "");
  const auto make = [&] {
    fs::remove(FileOf(name));
    Handle handle = CreateTableOf(name, format, XAndName());
    FillRows(TableOf(handle), kRows);
    CloseTable(handle);
    PutXs(name, kRows, [](int row) { return 10 * row; });
  };
  make();
  const int whole = ForkingWriter(name, 0);
  ASSERT_GT(whole, 10) << "the writer's run through";
  EXPECT_GT(whole, 100) << "the child was not refused its parent's table";
  EXPECT_EQ(XValuesOf(name), RoundXs(2));
  const int writes = whole > 100 ? whole - 100 : whole - 10;
  for (int k = 1; k <= writes; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k) + " of " + std::to_string(writes));
    make();
    ASSERT_EQ(ForkingWriter(name, k), 200 + SIGKILL);
    const std::vector<double> xs = XValuesOf(name);
    EXPECT_TRUE(xs == RoundXs(1) || xs == RoundXs(2)) << ::testing::PrintToString(xs);
  }
}

INSTANTIATE_TEST_SUITE_P(FormatsWithAJournal, ForkedChild, ::testing::Values(kRowOrdered, kColumnOrdered, kFitsTable),
                         [](const auto& info) { return TypeName(info.param); });

// ---- Signals during the end ------------------------------------------------------

// ending_process, running, its standard error kept in a file.
class EndingProcess {
 public:
  EndingProcess(const std::vector<std::string>& args, const std::string& errors) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      std::vector<std::string> copies = args;
      std::string program = KELM_ENDING_PROCESS;
      std::vector<char*> argv = {program.data()};
      for (std::string& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    from_ = ::fdopen(out[0], "r");
  }
  ~EndingProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (from_ != nullptr) std::fclose(from_);
  }
  std::string Line() {
    char line[4096];
    if (std::fgets(line, sizeof line, from_) == nullptr) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Signal(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }
  // Whether it has not ended yet (it is not reaped here).
  bool Running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // Its exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  std::FILE* from_ = nullptr;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SignalsDuringTheEnd : public ScratchTest {
 protected:
  // A table of `rows` rows, x = row.
  std::string Table(const std::string& file, int rows) {
    const int format = file.ends_with(".fits") ? kFitsTable : file.ends_with("_c.tab") ? kColumnOrdered : kRowOrdered;
    const std::string name = Path(file);
    Handle handle = CreateTableOf(name, format, XAndName());
    Column& x = *FindColumn(TableOf(handle), "x");
    for (int row = 1; row <= rows; ++row) PutElement(TableOf(handle), x, row, ElementValue{double(row)});
    CloseTable(handle);
    return name;
  }
  // The table holds x = -row in every row (the ending process wrote it
  // out), or, named on standard error, x = row (its last flush point).
  void ExpectWrittenOrNamed(const std::string& name, int rows, const std::string& errors) {
    const std::vector<double> xs = XValuesOf(name);
    ASSERT_EQ(xs.size(), static_cast<std::size_t>(rows)) << name;
    bool written = true, untouched = true;
    for (int row = 1; row <= rows; ++row) {
      written = written && xs[row - 1] == -row;
      untouched = untouched && xs[row - 1] == row;
    }
    EXPECT_TRUE(written || (untouched && errors.find(name) != std::string::npos))
        << name << (untouched ? " was not written and not named" : " holds rows of two flush points")
        << "; standard error: " << errors;
  }
};

// The first SIGINT begins the end, which writes out every table; a second
// one a few milliseconds later is ignored: each table is written (or, cut
// short, named), and the process ends with the interrupt's status.
TEST_F(SignalsDuringTheEnd, TwoSigintsAFewMillisecondsApart) {
  constexpr int kRows = 200000;
  const std::vector<std::string> names = {Table("a.tab", kRows), Table("b_c.tab", kRows), Table("c.fits", kRows)};
  for (int apart_ms : {2, 5, 10}) {
    SCOPED_TRACE(std::to_string(apart_ms) + " ms apart");
    const std::string errors = Path("errors.txt");
    std::vector<std::string> args = {"busy"};
    args.insert(args.end(), names.begin(), names.end());
    EndingProcess process(args, errors);
    ASSERT_EQ(process.Line(), "ready") << Contents(errors);
    process.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(apart_ms));
    process.Signal(SIGINT);
    EXPECT_EQ(process.Wait(), 255) << Contents(errors);
    for (const std::string& name : names) ExpectWrittenOrNamed(name, kRows, Contents(errors));
    // The next round starts from the tables' last flush points again.
    for (const std::string& name : names) PutXs(name, kRows, [](int row) { return row; });
  }
}

// SIGINTs one after another while the process copies a table (a copy at a
// time, again and again) beside a table it holds changed: the process ends
// through the interrupt, never by a crash; the held table is written or
// named, and the copy is whole, or named, or not there.
TEST_F(SignalsDuringTheEnd, ASigintStormDuringACopy) {
  constexpr int kRows = 50000;
  const std::string from = Table("from.tab", kRows), held = Table("held.tab", kRows);
  const std::string to = Path("to.tab");
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string errors = Path("errors.txt");
    EndingProcess process({"copy", from, to, held}, errors);
    ASSERT_EQ(process.Line(), "ready") << Contents(errors);
    std::this_thread::sleep_for(std::chrono::milliseconds(run * 3));
    for (int sent = 0; sent < 2000 && process.Running(); ++sent) {
      process.Signal(SIGINT);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(process.Wait(), 255) << Contents(errors);
    ExpectWrittenOrNamed(held, kRows, Contents(errors));
    if (fs::exists(to) && Contents(errors).find(to) == std::string::npos) {
      const std::vector<double> xs = XValuesOf(to);
      EXPECT_EQ(xs.size(), static_cast<std::size_t>(kRows));
      EXPECT_TRUE(xs.empty() || (xs.front() == 1 && xs.back() == kRows));
    }
    fs::remove(to);
    PutXs(held, kRows, [](int row) { return row; });
  }
}

}  // namespace
}  // namespace tables
