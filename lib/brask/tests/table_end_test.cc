// A program that writes tables through the bindings and ends without
// closing them: by exit, by an interrupt or SIGTERM (outside a library call
// or inside one), and by an exit that cannot write what it holds. Every call
// that returned before the end is in the files; the exit status says when
// something could not be written.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "brask.h"
#include "host_seam.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTableTypeCode = 5;
constexpr int kRows = 500;

struct Format {
  const char* name;
  int type;  // 0: FITS, named by its extension
  const char* file;
};
const Format kFormats[] = {{"RowOrdered", 11, "t.tab"},
                           {"ColumnOrdered", 12, "c.tab"},
                           {"Text", 13, "t.txt"},
                           {"Fits", 0, "t.fits"}};

// How a child ended, and what it wrote on standard error.
struct End {
  bool exited = false;
  int status = -1;  // exit status, or the signal that ended it
  std::string err;
};

End RunChild(const std::function<void()>& body) {
  int err[2];
  if (pipe(err) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    body();
    std::exit(0);
  }
  close(err[1]);
  End end;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) end.err.append(buffer, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  return end;
}

class TableEnd : public ::testing::TestWithParam<Format> {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    dir_ = kelm_test::ScratchDirectory() + "/";
  }
  void SetUp() override {
    clear_braskerr();
    path_ = dir_ + GetParam().file;
    fs::remove(path_);
  }

  // In the child: a new table of one double column, rows 1..kRows put one
  // element at a time; the table stays open.
  brask_handle Write() const {
    const std::string name = GetParam().type == 0 ? path_ + "[DATA]" : path_;
    const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_NEW_FILE, 0);
    if (GetParam().type != 0) c_tbpset(tp, kTableTypeCode, GetParam().type);
    brask_handle cp = 0;
    c_tbcdef1(tp, &cp, "x", "", "", 7, 1);
    c_tbtcre(tp);
    for (int row = 1; row <= kRows; ++row) c_tbeptd(tp, cp, row, row + 0.5);
    column_ = cp;
    return tp;
  }

  // In the parent: the rows the table holds now.
  int RowsWritten() const {
    const std::string name = GetParam().type == 0 ? path_ + "[DATA]" : path_;
    clear_braskerr();
    const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_READ_ONLY, 0);
    if (c_iraferr() != 0) return -1;
    const int rows = c_tbpsta(tp, BRASK_TB_NROWS);
    brask_handle cp = 0;
    c_tbcfnd1(tp, "x", &cp);
    int good = 0;
    for (int row = 1; row <= rows; ++row) {
      double x = 0;
      c_tbegtd(tp, cp, row, &x);
      good += x == row + 0.5;
    }
    c_tbtclo(tp);
    return good == rows ? rows : -2;
  }

  // The program's scratch directory, removed with what it holds at the end.
  static inline std::string dir_;
  std::string path_;
  mutable brask_handle column_ = 0;
};

TEST_P(TableEnd, AnExitWithoutACloseWritesTheTable) {
  const End end = RunChild([&] {
    Write();
    std::exit(0);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_EQ(RowsWritten(), kRows);
}

TEST_P(TableEnd, AnInterruptOrSigtermKeepsEveryCallThatReturned) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove(path_);
    const End end = RunChild([&] {
      Write();
      raise(signal);
      _exit(9);
    });
    // IRAF takes SIGTERM for an interrupt too.
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 255) << end.err;
    EXPECT_EQ(RowsWritten(), kRows) << end.err;
  }
}

// The interrupt arrives while a flush is writing: the call completes and
// the process ends when it returns, before the program's next step.
TEST_P(TableEnd, AnInterruptInsideACallEndsTheProcessWhenTheCallReturns) {
  const std::string marker = dir_ + "after_the_call";
  fs::remove(marker);
  const End end = RunChild([&] {
    const brask_handle tp = Write();
    bool raised = false;
    tables::host::SetFaultHook([&](std::string_view operation) {
      if (operation == "write" && !raised) {
        raised = true;
        raise(SIGINT);
      }
    });
    c_tbtflu(tp);
    std::FILE* after = std::fopen(marker.c_str(), "w");
    if (after != nullptr) std::fclose(after);
    _exit(9);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 255) << end.err;
  EXPECT_FALSE(fs::exists(marker)) << "the program went on after the call";
  EXPECT_EQ(RowsWritten(), kRows) << end.err;
}

// Under a file-size limit the exit cannot write the table: the exit status
// says so and the failure names the table; what is on the disk is the last
// flush point's (a new table has none yet: nothing).
TEST_P(TableEnd, AnExitThatCannotWriteATableFails) {
  const End end = RunChild([&] {
    Write();
    rlimit size{};
    getrlimit(RLIMIT_FSIZE, &size);
    size.rlim_cur = fs::exists(path_) ? static_cast<rlim_t>(fs::file_size(path_)) : 1;
    setrlimit(RLIMIT_FSIZE, &size);
    std::exit(0);
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 1) << end.err;
  EXPECT_NE(end.err.find(GetParam().file), std::string::npos) << end.err;
  EXPECT_EQ(RowsWritten(), -1) << end.err;
  EXPECT_FALSE(fs::exists(path_ + "-tmp"));
  EXPECT_FALSE(fs::exists(path_ + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, TableEnd, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
