// Test support, not a test: a program, exec'd fresh by process_end_test.cc,
// that holds tables changed and not flushed while signals end it.
//
//   ending_process busy NAME...     open each for writing and set x = -row
//                                   in every row; "ready"; then put the
//                                   same values again and again (each put
//                                   a library call) until a signal ends it
//   ending_process copy FROM TO HELD  open HELD for writing and set
//                                   x = -row in every row; "ready"; then
//                                   copy FROM to TO again and again
//
// The exit status is 2 when a step failed before "ready" (printed as
// "error: "); the signal's end gives 255.
#include <cstdio>
#include <string>
#include <vector>

#include "brask.h"

namespace {

bool Failed(const std::string& step) {
  if (c_iraferr() == 0) return false;
  std::printf("error: %s: %s\n", step.c_str(), c_iraferrmsg());
  std::fflush(stdout);
  return true;
}

struct Held {
  brask_handle tp = 0, x = 0;
  int rows = 0;
};

// The table open for writing with x = -row in every row.
bool Hold(const std::string& name, Held& held) {
  held.tp = c_tbtopn(name.c_str(), BRASK_TB_READ_WRITE, 0);
  if (Failed("open " + name)) return false;
  c_tbcfnd1(held.tp, "x", &held.x);
  held.rows = c_tbpsta(held.tp, BRASK_TB_NROWS);
  for (int row = 1; row <= held.rows; ++row) c_tbeptd(held.tp, held.x, row, -row);
  return !Failed("put into " + name);
}

void Ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  c_irafinit(0, nullptr);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "busy") {
    std::vector<Held> tables(args.size() - 1);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (!Hold(args[i + 1], tables[i])) return 2;
    }
    Ready();
    for (;;) {
      for (const Held& held : tables) {
        for (int row = 1; row <= held.rows; ++row) c_tbeptd(held.tp, held.x, row, -row);
      }
    }
  }
  if (args.size() == 4 && args[0] == "copy") {
    Held held;
    if (!Hold(args[3], held)) return 2;
    Ready();
    for (;;) c_tbtcpy(args[1].c_str(), args[2].c_str());
  }
  std::fprintf(stderr, "usage: ending_process busy NAME... | copy FROM TO HELD\n");
  return 2;
}
