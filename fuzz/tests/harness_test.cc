// The fuzz harness itself: an interrupted run ends as the signal asks,
// quietly, never as a finding, and leaves no scratch directory behind.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"

namespace {

struct Ending {
  int status = 0;
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  return text;
}

Ending Interrupt(const char* signal) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execl(INTERRUPTED_RUN, INTERRUPTED_RUN, signal, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Ending run;
  run.err = ReadAll(err[0]);
  run.out = ReadAll(out[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST(Harness, InterruptedRunEndsQuietlyWithoutItsScratchDirectory) {
  for (const auto& [name, signal] : {std::pair{"INT", SIGINT}, std::pair{"TERM", SIGTERM}}) {
    SCOPED_TRACE(name);
    const Ending run = Interrupt(name);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status << ": " << run.err;
    EXPECT_EQ(WTERMSIG(run.status), signal);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    const std::string scratch = run.out.substr(0, run.out.find('\n'));
    EXPECT_FALSE(std::filesystem::exists(scratch)) << scratch;
  }
}

}  // namespace
