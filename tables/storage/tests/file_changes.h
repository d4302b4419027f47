// Faults for the tests of the write path, through the I/O seam: the
// changes to files a body makes, a body run in a child process killed
// right before its k-th change, and a file-size limit.
#ifndef KELM_TABLES_STORAGE_TESTS_FILE_CHANGES_H_
#define KELM_TABLES_STORAGE_TESTS_FILE_CHANGES_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string_view>

#include "host_seam.h"

namespace tables::testing {

// The seam's operations that change files.
inline bool ChangesFile(std::string_view operation) {
  for (std::string_view change : {"write", "truncate", "rename", "delete", "open", "flush"}) {
    if (operation == change) return true;
  }
  return false;
}

inline bool IsWrite(std::string_view operation) { return operation == "write"; }

using OperationFilter = bool (*)(std::string_view);

// The operations `counted` takes that `body` makes.
inline int CountChanges(const std::function<void()>& body, OperationFilter counted = ChangesFile) {
  int changes = 0;
  host::SetFaultHook([&](std::string_view operation) { changes += counted(operation); });
  try {
    body();
  } catch (...) {
    host::SetFaultHook({});
    throw;
  }
  host::SetFaultHook({});
  return changes;
}

// Runs `body` in a child process (a fork: it shares this process's state),
// killed right before the k-th operation `counted` takes (never, with k 0);
// the child's wait status.
inline int InChild(const std::function<void()>& body, int k = 0,
                   OperationFilter counted = ChangesFile) {
  const pid_t child = fork();
  if (child == 0) {
    int seen = 0;
    if (k > 0) {
      host::SetFaultHook([&](std::string_view operation) {
        if (counted(operation) && ++seen >= k) ::raise(SIGKILL);
      });
    }
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

inline bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The process's file-size limit (a write past it fails with EFBIG).
inline void LimitFileSize(rlim_t limit) {
  rlimit size{};
  getrlimit(RLIMIT_FSIZE, &size);
  size.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &size);
}

}  // namespace tables::testing

#endif  // KELM_TABLES_STORAGE_TESTS_FILE_CHANGES_H_
