// Start-up of the run time. Every start-up runs in a child process: the run
// time can be started only once per process.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brask.h"
#include "iraf_abi.h"
#include "libstring.h"
#include "startup.h"

namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

std::filesystem::path FreshDir(const std::string &name) {
  std::filesystem::path dir = std::filesystem::current_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Exit status 0 when the run time is up and an image opens through it.
[[noreturn]] void StartAndCheck(const char *image) {
  char *command = c_irafinit(0, nullptr);
  const bool empty_command = command != nullptr && command[0] == 0 && command[1] == 0;
  const bool clean = xercom_.pending == 0 && xercom_.levels == 0;
  bool opened = true;
  if (image != nullptr) {
    std::vector<XCHAR> name = brask::to_library(image);
    XINT mode = 1, tmpl = 0;
    xerpsh_();
    XINT im = immap_(name.data(), &mode, &tmpl);
    opened = xerpoi_() == 0;
    if (opened) imunmp_(&im);
  }
  const bool once = c_irafinit(0, nullptr) == command;
  _exit(empty_command && clean && opened && once ? 0 : 1);
}

TEST(BraskStartupDeathTest, StartsSilentlyAndOpensTheTestImage) {
  EXPECT_EXIT(StartAndCheck("dev$pix"), ExitedWithCode(0), Eq(""));
}

TEST(BraskStartupDeathTest, StartsWithoutAnyDefinitionsFile) {
  const std::filesystem::path dir = FreshDir("no_hlib");
  auto run = [&] {
    setenv("host", (dir.string() + "/").c_str(), 1);
    StartAndCheck(nullptr);
  };
  EXPECT_EXIT(run(), ExitedWithCode(0), Eq(""));
}

TEST(BraskStartupDeathTest, ErrorsInsideTheDefinitionsFileAreIgnored) {
  const std::filesystem::path dir = FreshDir("bad_defs");
  std::ofstream(dir / "zzsetenv.def") << "set @no_such_file.def\n";
  auto run = [&] {
    if (chdir(dir.c_str()) != 0) _exit(2);
    StartAndCheck(nullptr);
  };
  EXPECT_EXIT(run(), ExitedWithCode(0), Eq(""));
}

TEST(BraskStartupDeathTest, UsersCacheDaemonSettingIsKept) {
  auto run = [] {
    setenv("VMCLIENT", "mine", 1);
    c_irafinit(0, nullptr);
    _exit(std::string(getenv("VMCLIENT")) == "mine" ? 0 : 1);
  };
  EXPECT_EXIT(run(), ExitedWithCode(0), Eq(""));
  auto unset = [] {
    unsetenv("VMCLIENT");
    c_irafinit(0, nullptr);
    _exit(std::string(getenv("VMCLIENT")) == "disable" ? 0 : 1);
  };
  EXPECT_EXIT(unset(), ExitedWithCode(0), Eq(""));
}

// A write past a file-size limit after start-up is the error EFBIG, not the
// end of the process; a handler of the program's own stays in place.
void CaughtFileSizeSignal(int) { _exit(7); }

[[noreturn]] void WritePastALimit(const std::filesystem::path &file) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 10;
  setrlimit(RLIMIT_FSIZE, &limit);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char bytes[20] = {};
  const ssize_t first = write(fd, bytes, sizeof bytes);
  const ssize_t second = write(fd, bytes, sizeof bytes);
  _exit(first == 10 && second == -1 && errno == EFBIG ? 0 : 1);
}

TEST(BraskStartupDeathTest, FileSizeLimitIsAWriteErrorUnlessTheProgramCatchesIt) {
  const std::filesystem::path dir = FreshDir("file_size");
  auto ignored = [&] {
    c_irafinit(0, nullptr);
    WritePastALimit(dir / "ignored");
  };
  EXPECT_EXIT(ignored(), ExitedWithCode(0), Eq(""));
  auto caught = [&] {
    signal(SIGXFSZ, CaughtFileSizeSignal);
    c_irafinit(0, nullptr);
    WritePastALimit(dir / "caught");
  };
  EXPECT_EXIT(caught(), ExitedWithCode(7), Eq(""));
}

XINT FailingEntry(XINT *, XCHAR *, XCHAR *) {
  long code = 17;
  std::vector<XCHAR> msg = brask::to_library("cannot start");
  brasker_(&code, msg.data());
  return 0;
}

// A program started from a shell shares its standard input and output with
// the shell: "while read f; do prog; done < list" reads on from where the
// program found its input, and "{ echo; prog; } > log" writes on after it.
// The start-up leaves both offsets where they were, and the program reads
// its input on from there.
TEST(BraskStartupDeathTest, StandardInputAndOutputOffsetsAreLeftWhereTheyWere) {
  const std::filesystem::path dir = FreshDir("offsets");
  std::ofstream(dir / "input") << "line 1\nline 2\nline 3\n";
  std::ofstream(dir / "output") << "0123456789";
  auto run = [&] {
    const int in = open((dir / "input").c_str(), O_RDONLY);
    const int out = open((dir / "output").c_str(), O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(2);
    if (lseek(0, 7, SEEK_SET) != 7 || lseek(1, 4, SEEK_SET) != 4) _exit(2);
    c_irafinit(0, nullptr);
    const off_t input_at = lseek(0, 0, SEEK_CUR);
    const off_t output_at = lseek(1, 0, SEEK_CUR);
    char next[7] = {};
    const bool reads_on = read(0, next, 6) == 6 && std::string(next) == "line 2";
    _exit(input_at == 7 && output_at == 4 && reads_on ? 0 : 1);
  };
  EXPECT_EXIT(run(), ExitedWithCode(0), Eq(""));
}

TEST(BraskStartupDeathTest, FatalErrorDuringStartUpIsAFailureStatus) {
  EXPECT_EXIT(brask::startup::start(FailingEntry), ExitedWithCode(255),
              Eq("PANIC in ` ': fatal error during process startup\n"));
}

}  // namespace
