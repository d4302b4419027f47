// A run of the harness that its user interrupts: it starts as the table
// targets do, makes a file in its scratch directory, prints the directory's
// path and raises the signal its argument names ("INT" or "TERM").
#include <csignal>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fuzz::StartTables();
  fuzz::WriteFile(fuzz::ScratchPath("input.tab"), "made by the run");
  std::printf("%s\n", fuzz::ScratchDirectory().c_str());
  std::fflush(stdout);
  std::raise(std::strcmp(argv[1], "INT") == 0 ? SIGINT : SIGTERM);
  return 3;
}
