// The program: announces its port, serves, prints what it receives without
// ever printing a password, and stops on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dblib_client.h"

// Starts the built server binary as a child process with one user and one database, then logs in
// once with the right password and once with a wrong one, runs a query, stops the child with
// SIGTERM and checks everything it printed. The child's stdout and stderr share one pipe, so its
// first line, the port announcement, is read before any client connects, and the rest is read
// after the kill.
extern char** environ;

namespace {

TEST(ExecutableTest, ServesAndNeverPrintsAPassword) {
  // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the directory it
  // created.
  char pattern[] = "/tmp/tdsserver-exe-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string conf = dir + "/freetds.conf";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdout and stderr both go to the pipe's write end, so a password printed on either stream
  // would be caught by the checks below.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // The child does not keep the read end open.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {TDSSERVER_BINARY, "--user", "tobuser:Secr3tPw", "--database",
                                   "kelm_ops", "--conf", conf};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, TDSSERVER_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that fgets reaches end-of-file once the child exits; with
  // it still open, the final read loop would block forever.
  close(out[1]);

  FILE* output = fdopen(out[0], "r");
  char line[256] = {};
  // Blocks until the server prints its first line, so no client starts before the port has been
  // announced.
  ASSERT_NE(fgets(line, sizeof line, output), nullptr);
  EXPECT_EQ(std::string(line).rfind("port ", 0), 0u) << line;

  // Points the client library at the same file that was passed to the server as --conf.
  setenv("FREETDSCONF", conf.c_str(), 1);
  {
    // Both clients live in this block, so their connections end before the server is signalled.
    tdstest::Client good("tobuser", "Secr3tPw");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.query("select 1 one").at(0).rows.at(0).at(0), "1");
    tdstest::Client bad("tobuser", "WrongPw9");
    EXPECT_FALSE(bad.ok());
  }
  kill(pid, SIGTERM);
  // The port line read earlier is kept at the front of the collected output.
  std::string printed = line;
  while (fgets(line, sizeof line, output)) printed += line;
  fclose(output);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // SIGTERM must lead to a normal exit with status 0, not death by the signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_NE(printed.find("login user=tobuser"), std::string::npos) << printed;
  EXPECT_NE(printed.find("rejected"), std::string::npos) << printed;
  EXPECT_NE(printed.find("select 1 one"), std::string::npos) << printed;
  // Neither the right nor the wrong password may appear anywhere, even though the login and the
  // rejection are both printed.
  EXPECT_EQ(printed.find("Secr3tPw"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("WrongPw9"), std::string::npos) << printed;
  std::filesystem::remove_all(dir);
}

}  // namespace
