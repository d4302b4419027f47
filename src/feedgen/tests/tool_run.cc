/*
 * Runs a program as a child process with its standard output and error sent into pipes, reads each
 * pipe to end of file, then waits for the child and turns how it ended into one status number.
 * With kMerged, descriptors 1 and 2 both go to the one output pipe, so no error pipe is made.
 */
#include "tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

namespace feedgen_test {
namespace {

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fd);
  return text;
}

}  // namespace

ToolRun run_tool(const char *binary, const std::vector<std::string> &args,
                 Streams streams, unsigned alarm_seconds) {
  const bool merged = streams == Streams::kMerged;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return {};
  if (!merged && pipe(err_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(merged ? out_pipe[1] : err_pipe[1], 2);
    close(out_pipe[0]);
    if (!merged) close(err_pipe[0]);
    std::vector<char *> argv{const_cast<char *>(binary)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (alarm_seconds > 0) alarm(alarm_seconds);  // kept across execv
    execv(binary, argv.data());
    // Reached only when execv fails: the child leaves with 127 rather than running on as a copy of
    // the test.
    _exit(127);
  }
  close(out_pipe[1]);
  if (!merged) close(err_pipe[1]);
  ToolRun run;
  // Small outputs: reading one pipe after the other cannot block the child.
  if (!merged) run.err = read_all(err_pipe[0]);
  run.out = read_all(out_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child ended by a signal gives 128 plus its number, e.g. SIGALRM (14) gives 142.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return run;
}

}  // namespace feedgen_test
