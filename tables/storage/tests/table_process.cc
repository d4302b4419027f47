// Test support, not a test: another process that opens tables through the
// bindings, as a program does, for the tests of two processes
// (process_test.cc), which exec it fresh. It prints what it saw on
// standard output, one line each, and waits for a line on standard input
// where a test must act in between.
//
//   table_process hold NAME        open for writing; "open"; wait; put; close
//   table_process hold-read NAME...  open each for reading; "open"; wait;
//                                    close
//   table_process hold-written WAIT NAME...  open each for writing and put
//                                    x = 99 in row 1; "open"; wait (for a
//                                    signal); a writer waits WAIT ms for
//                                    readers
//   table_process open NAME MODE   open (1 reading, 2 writing), read, close
//   table_process write NAME       flush points until standard input ends
//   table_process read NAME TIMES  open, read whole, close, TIMES times
//
// A table of the writes and reads holds, at each flush point, 20 + r rows,
// every one with x = r and name "r<r>" (r = 0 at first). The exit status is
// 0 when every step went as it should; a failure is printed as "error: ".
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "brask.h"
#include "table_lock.h"

namespace {

constexpr int kBaseRows = 20;

// The posted error, printed; true when there was one.
bool Failed(const std::string& step) {
  if (c_iraferr() == 0) return false;
  std::printf("error: %s: %s\n", step.c_str(), c_iraferrmsg());
  std::fflush(stdout);
  clear_braskerr();
  return true;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void WaitForALine() {
  std::string line;
  std::getline(std::cin, line);
}

// Whether standard input has ended (or holds a line).
bool Told() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0;
}

int Hold(const std::string& name, int mode) {
  const brask_handle tp = c_tbtopn(name.c_str(), mode, 0);
  if (Failed("open")) return 1;
  Say("open");
  WaitForALine();
  if (mode == BRASK_TB_READ_WRITE) {
    brask_handle x = 0;
    c_tbcfnd1(tp, "x", &x);
    c_tbeptd(tp, x, 1, 99);
    if (Failed("put")) return 1;
  }
  c_tbtclo(tp);
  if (Failed("close")) return 1;
  Say("closed");
  return 0;
}

// Tables held open: read, or written and not flushed.
int HoldSeveral(const std::vector<std::string>& names, int mode) {
  std::vector<brask_handle> tables;
  for (const std::string& name : names) {
    tables.push_back(c_tbtopn(name.c_str(), mode, 0));
    if (Failed("open " + name)) return 1;
    if (mode == BRASK_TB_READ_WRITE) {
      brask_handle x = 0;
      c_tbcfnd1(tables.back(), "x", &x);
      c_tbeptd(tables.back(), x, 1, 99);
      if (Failed("put")) return 1;
    }
  }
  Say("open");
  WaitForALine();
  for (brask_handle tp : tables) c_tbtclo(tp);
  if (Failed("close")) return 1;
  Say("closed");
  return 0;
}

int OpenOnce(const std::string& name, int mode) {
  const brask_handle tp = c_tbtopn(name.c_str(), mode, 0);
  if (Failed("open")) return 1;
  brask_handle x = 0;
  c_tbcfnd1(tp, "x", &x);
  const int rows = c_tbpsta(tp, BRASK_TB_NROWS);
  double first = 0;
  if (rows > 0) c_tbegtd(tp, x, 1, &first);
  c_tbtclo(tp);
  if (Failed("read")) return 1;
  Say("rows " + std::to_string(rows) + " x " + std::to_string(static_cast<long>(first)));
  return 0;
}

// Rounds of changes, each ending at a flush point: every second one a
// flush of the open table, the others its close.
int Write(const std::string& name) {
  int round = 0;
  while (!Told()) {
    const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_READ_WRITE, 0);
    if (Failed("open in round " + std::to_string(round + 1))) return 1;
    brask_handle x = 0, text = 0;
    c_tbcfnd1(tp, "x", &x);
    c_tbcfnd1(tp, "name", &text);
    for (int step = 0; step < 2; ++step) {
      ++round;
      const std::string label = "r" + std::to_string(round);
      for (int row = 1; row <= kBaseRows + round; ++row) {
        c_tbeptd(tp, x, row, round);
        c_tbeptt(tp, text, row, label.c_str());
      }
      if (Failed("put in round " + std::to_string(round))) return 1;
      if (step == 0) {
        c_tbtflu(tp);
        if (Failed("flush in round " + std::to_string(round))) return 1;
      }
    }
    c_tbtclo(tp);
    if (Failed("close in round " + std::to_string(round))) return 1;
    // The reader is started once the writer is under way.
    if (round == 2) Say("writing");
  }
  Say("rounds " + std::to_string(round));
  return 0;
}

// Reads the table whole, again and again: each time one flush point.
int Read(const std::string& name, int times) {
  std::vector<double> xs;
  std::vector<std::int64_t> nulls;
  for (int time = 1; time <= times; ++time) {
    const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_READ_ONLY, 0);
    if (Failed("open " + std::to_string(time))) return 1;
    brask_handle x = 0, text = 0;
    c_tbcfnd1(tp, "x", &x);
    c_tbcfnd1(tp, "name", &text);
    const int rows = c_tbpsta(tp, BRASK_TB_NROWS);
    xs.assign(static_cast<std::size_t>(rows), -1);
    nulls.assign(static_cast<std::size_t>(rows), 0);
    if (rows > 0) c_tbcgtd(tp, x, xs.data(), nulls.data(), 1, rows);
    const int round = rows - kBaseRows;
    std::string problem;
    for (int row = 1; row <= rows && problem.empty(); ++row) {
      char label[32] = {0};
      c_tbegtt(tp, text, row, label, 30);
      if (xs[row - 1] != round || std::string(label) != "r" + std::to_string(round)) {
        problem = "row " + std::to_string(row) + " of " + std::to_string(rows) + " holds " +
                  std::to_string(xs[row - 1]) + " and " + label;
      }
    }
    c_tbtclo(tp);
    if (Failed("read " + std::to_string(time))) return 1;
    if (!problem.empty()) {
      Say("error: not one flush point, read " + std::to_string(time) + ": " + problem);
      return 1;
    }
  }
  Say("read " + std::to_string(times));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  c_irafinit(0, nullptr);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "hold") return Hold(args[1], BRASK_TB_READ_WRITE);
  if (args.size() >= 2 && args[0] == "hold-read") {
    return HoldSeveral({args.begin() + 1, args.end()}, BRASK_TB_READ_ONLY);
  }
  if (args.size() >= 3 && args[0] == "hold-written") {
    tables::host::SetLockWaits(std::chrono::milliseconds(std::atoi(args[1].c_str())), std::chrono::seconds(60));
    return HoldSeveral({args.begin() + 2, args.end()}, BRASK_TB_READ_WRITE);
  }
  if (args.size() == 3 && args[0] == "open") return OpenOnce(args[1], std::atoi(args[2].c_str()));
  if (args.size() == 2 && args[0] == "write") return Write(args[1]);
  if (args.size() == 3 && args[0] == "read") return Read(args[1], std::atoi(args[2].c_str()));
  std::fprintf(stderr, "usage: table_process hold|hold-read|hold-written|open|write|read [WAIT] NAME... [MODE|TIMES]\n");
  return 2;
}
