// The tool run as a subprocess: message lines on stderr and exit statuses.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string err;
  std::string out;
};

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fd);
  return text;
}

ToolRun run_tool(const std::vector<std::string> &args) {
  int err_pipe[2], out_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    dup2(out_pipe[1], 1);
    close(err_pipe[0]);
    close(out_pipe[0]);
    std::vector<char *> argv{const_cast<char *>(FEEDGEN_BINARY)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(FEEDGEN_BINARY, argv.data());
    _exit(127);
  }
  close(err_pipe[1]);
  close(out_pipe[1]);
  ToolRun run;
  // Small outputs: reading one pipe after the other cannot block the child.
  run.err = read_all(err_pipe[0]);
  run.out = read_all(out_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return run;
}

const fs::path kCatalog =
    fs::path(FEEDGEN_SITE_DIR) / "tools" / "data" / "kelmcatalog.dat";

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(kCatalog.parent_path());
    std::ofstream(kCatalog) << "# instrument reftype filetype tplfile ext keys\n";
  }
};

TEST_F(Cli, VersionOption) {
  const std::string date_line = "KELM task installation date (Mon Feb  4 2002)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case &c : std::vector<Case>{
           {{"v=yes"}, date_line},
           {{"v+"}, date_line},
           {{"V=yes"}, ""},
           {{"v=no", "v=yes"}, ""},
           {{"v-", "v+"}, ""},
           {{}, ""},
       }) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(Cli, FileArgumentsAndUnmatchedWildcards) {
  // Each name reaches the pipeline as written ("x-" is an option); none opens.
  const ToolRun run = run_tool({"nosuch.fits", "/nonexistent/*.fits", "a b=c", "x-"});
  EXPECT_EQ(run.status, 1);
  std::string err;
  for (const char *name : {"nosuch.fits", "/nonexistent/*.fits", "a b=c"}) {
    err += std::string("Cannot open file (") + name + ")\n" +
           "Cannot determine reference file type (" + name + ")\n";
  }
  EXPECT_EQ(run.err, err);
}

TEST_F(Cli, MissingCatalogIsFatal) {
  fs::remove(kCatalog);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"v=yes", "x.fits"}}) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 1);
    const std::string missing = "Cannot open file (" + kCatalog.string() + ")\n";
    EXPECT_TRUE(run.err.ends_with(missing)) << run.err;
  }
}

}  // namespace
