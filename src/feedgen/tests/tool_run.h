// Runs a built copy of the tool as a subprocess, for the command-line and
// end-to-end tests.
#ifndef KELM_SRC_FEEDGEN_TESTS_TOOL_RUN_H_
#define KELM_SRC_FEEDGEN_TESTS_TOOL_RUN_H_

#include <string>
#include <vector>

namespace feedgen_test {

struct ToolRun {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // standard output (with kMerged, standard error too)
  std::string err;  // standard error (empty with kMerged)
};

enum class Streams {
  kSeparate,  // standard output and error read apart
  kMerged,    // both into out, in the order they were written
};

// With alarm_seconds, a run that lasts longer is ended by SIGALRM (status
// 128 + 14): a tool that would wait for ever fails its test instead.
ToolRun run_tool(const char *binary, const std::vector<std::string> &args,
                 Streams streams, unsigned alarm_seconds = 0);

}  // namespace feedgen_test

#endif  // KELM_SRC_FEEDGEN_TESTS_TOOL_RUN_H_
