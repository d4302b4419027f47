// Not a test: writers killed at random moments, run by hand (docs/storage.md,
// "Stress programs"). For each format a child process opens a
// table of 20,000 rows and, 20 times, appends 1,000 rows, changes 100
// existing ones and flushes (a column-ordered table grows as it goes); the
// parent kills it (SIGKILL) at a random moment of its run. A fresh process
// then opens the table to read it, and to write it (each first in every
// other run: the first finishes or undoes the dead writer's flush point),
// and the table must be what one of the writer's flush points left, with
// nothing beside it. In two runs of three, a process that opens the table
// (to read it, or to write it) and so begins that recovery is itself
// killed at a random moment of its open first. In every run the writer
// also forks, at a random round, a child that exits (as a forked helper
// does: the end of the process runs in it) at a random moment; the child
// must leave the writer's table and journal alone. In one run of four the
// writer is not killed but interrupted: a SIGINT at a random moment and a
// second one a few milliseconds later, during the end that the first began;
// the writer must end through the interrupt (status 255, no crash), with
// its table written out (what its puts made, up to one of them) or named
// on its standard error and left at a flush point. Prints, per format, the
// runs, the interrupted ones and those that named the table, and how many
// runs left anything else. With --dir the tables stay there as the last
// run left them.
//
//   tables_crash_stress [--runs N] [--dir D] [--seed S]
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "brask.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTableTypeCode = 5;
constexpr int kAllocatedRows = 3;
constexpr int kBaseRows = 20000;
constexpr int kRounds = 20;
constexpr int kAppended = 1000;
constexpr int kChanged = 100;

struct Format {
  const char* name;
  int type;  // 0: FITS, by its extension
  const char* file;
};
const Format kFormats[] = {{"row-ordered", 11, "stress.tab"},
                           {"column-ordered", 12, "stress_c.tab"},
                           {"text", 13, "stress.txt"},
                           {"FITS", 0, "stress.fits"}};

bool Failed(const char* what) {
  if (c_iraferr() == 0) return false;
  std::fprintf(stderr, "%s: %s\n", what, c_iraferrmsg());
  return true;
}

std::string TableName(const Format& format, const fs::path& dir) {
  const std::string file = (dir / format.file).string();
  return format.type == 0 ? file + "[DATA]" : file;
}

// The table of kBaseRows rows, x = row; a column-ordered one with exactly
// those rows allocated, so that the writer's appends make it grow.
bool MakeBase(const Format& format, const fs::path& dir) {
  fs::remove(dir / format.file);
  const brask_handle tp = c_tbtopn(TableName(format, dir).c_str(), BRASK_TB_NEW_FILE, 0);
  if (format.type != 0) c_tbpset(tp, kTableTypeCode, format.type);
  brask_handle x = 0;
  c_tbcdef1(tp, &x, "x", "", "", 7, 1);
  if (format.type == 12) c_tbpset(tp, kAllocatedRows, kBaseRows);
  c_tbtcre(tp);
  for (int row = 1; row <= kBaseRows; ++row) c_tbeptd(tp, x, row, row);
  c_tbtclo(tp);
  return !Failed("making the table");
}

// A child of the writer, forked at the start of round `round`, that
// exits `micros` later as a forked helper does.
struct ForkedHelper {
  int round = 0;
  long micros = 0;
};

// The writer: its flush points leave, after round k, the base rows with
// rows 1..k*kChanged negated and kBaseRows + k*kAppended rows in all. Each
// round appends its rows, then negates its rows, in order.
void Writer(const Format& format, const fs::path& dir, ForkedHelper helper = {}) {
  const brask_handle tp = c_tbtopn(TableName(format, dir).c_str(), BRASK_TB_READ_WRITE, 0);
  brask_handle x = 0;
  c_tbcfnd1(tp, "x", &x);
  for (int round = 1; round <= kRounds; ++round) {
    if (round == helper.round && fork() == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(helper.micros));
      std::exit(0);
    }
    const int first = kBaseRows + (round - 1) * kAppended + 1;
    for (int row = first; row < first + kAppended; ++row) c_tbeptd(tp, x, row, row + 0.5);
    for (int row = (round - 1) * kChanged + 1; row <= round * kChanged; ++row) c_tbeptd(tp, x, row, -row);
    c_tbtflu(tp);
  }
  c_tbtclo(tp);
  _exit(Failed("writing") ? 1 : 0);
}

// What the table may hold: one of the writer's flush points, or (a writer
// that an interrupt ended, whose end wrote it out) what its puts made up
// to any one of them.
enum class Expect { kFlushPoint, kPutsUpToOne };

// Whether the table, opened by this fresh process `mode` (to read it or to
// write it), holds what `expect` says.
bool OpenedAtAFlushPoint(const Format& format, const fs::path& dir, int mode, Expect expect = Expect::kFlushPoint) {
  clear_braskerr();
  const char* how = mode == BRASK_TB_READ_ONLY ? "reading" : "writing";
  const brask_handle tp = c_tbtopn(TableName(format, dir).c_str(), mode, 0);
  if (Failed((std::string("opening for ") + how + " after the kill").c_str())) return false;
  const int rows = c_tbpsta(tp, BRASK_TB_NROWS);
  brask_handle x = 0;
  c_tbcfnd1(tp, "x", &x);
  const bool whole_rounds = (rows - kBaseRows) % kAppended == 0;
  const int rounds = (rows - kBaseRows + kAppended - 1) / kAppended;
  bool sound = rows >= kBaseRows && rounds <= kRounds && (whole_rounds || expect == Expect::kPutsUpToOne);
  if (!sound) std::fprintf(stderr, "%s, opened for %s: %d rows\n", format.name, how, rows);
  // Rows 1..negated of the base rows are negated: every round's before
  // the last one's; the last one's all, or (puts up to one) any first of
  // them once its rows are all appended.
  int negated = rounds * kChanged;
  if (expect == Expect::kPutsUpToOne && rounds > 0) {
    negated = (rounds - 1) * kChanged;
    for (double value = 0; whole_rounds && negated < rounds * kChanged; ++negated) {
      c_tbegtd(tp, x, negated + 1, &value);
      if (value != -(negated + 1)) break;
    }
  }
  for (int row = 1; sound && row <= rows; ++row) {
    double value = 0;
    c_tbegtd(tp, x, row, &value);
    const double expected = row > kBaseRows ? row + 0.5 : row <= negated ? -row : row;
    sound = value == expected;
    if (!sound) {
      std::fprintf(stderr, "%s, opened for %s: %d rows, row %d holds %g, not %g\n", format.name, how, rows, row,
                   value, expected);
    }
  }
  c_tbtclo(tp);
  return !Failed("reading after the kill") && sound;
}

// Whether the table, opened by this fresh process to read it and to write
// it (the first of the two finishes or undoes a dead writer's flush point:
// `reader_first` says which), is one of the writer's flush points, and
// nothing is left beside it.
bool AtAFlushPoint(const Format& format, const fs::path& dir, bool reader_first = false,
                   Expect expect = Expect::kFlushPoint) {
  const int first = reader_first ? BRASK_TB_READ_ONLY : BRASK_TB_READ_WRITE;
  const int second = reader_first ? BRASK_TB_READ_WRITE : BRASK_TB_READ_ONLY;
  bool sound = OpenedAtAFlushPoint(format, dir, first, expect) && OpenedAtAFlushPoint(format, dir, second, expect);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != format.file) {
      std::fprintf(stderr, "left beside the table: %s\n", name.c_str());
      sound = false;
    }
  }
  return sound;
}

// A fresh process opens the table `mode` and closes it (the open finishes
// or undoes a dead writer's flush point); killed `micros` after its start,
// unless it is through by then. How long it ran.
std::chrono::microseconds OpenKilledAfter(const Format& format, const fs::path& dir, int mode, long micros) {
  const auto start = std::chrono::steady_clock::now();
  std::fflush(nullptr);
  const pid_t opener = fork();
  if (opener == 0) {
    const brask_handle tp = c_tbtopn(TableName(format, dir).c_str(), mode, 0);
    if (c_iraferr() == 0) c_tbtclo(tp);
    _exit(0);
  }
  if (micros >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(opener, SIGKILL);
  }
  int status = 0;
  waitpid(opener, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  unsigned seed = std::random_device{}();
  fs::path dir;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
  }
  // A directory given is kept, with each format's table as the last run
  // left it (for outside readers to check).
  const bool keep = !dir.empty();
  if (dir.empty()) dir = fs::temp_directory_path() / ("crash-stress-" + std::to_string(getpid()));
  c_irafinit(0, nullptr);
  // The writers' orphaned children become this process's, to be waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::mt19937 random(seed);
  std::printf("runs %d per format, seed %u\n", runs, seed);
  int bad_in_all = 0;
  for (const Format& format : kFormats) {
    const fs::path where = dir / format.name;
    fs::remove_all(where);
    fs::create_directories(where);
    // The writer's whole run, unkilled, sets the range of the kills.
    if (!MakeBase(format, where)) return 2;
    const auto start = std::chrono::steady_clock::now();
    std::fflush(nullptr);
    const pid_t whole = fork();
    if (whole == 0) Writer(format, where);
    int status = 0;
    waitpid(whole, &status, 0);
    const auto span = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !AtAFlushPoint(format, where)) {
      std::fprintf(stderr, "%s: the writer does not run through\n", format.name);
      return 2;
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    std::uniform_int_distribution<long> moment(0, micros);
    int bad = 0;
    // The span of a recovering open, taken from the slowest seen so far.
    long recovery_micros = 0;
    const fs::path errors = dir / (std::string(format.name) + "-errors");
    int interrupted_runs = 0, named_runs = 0;
    for (int run = 0; run < runs; ++run) {
      if (!MakeBase(format, where)) return 2;
      const ForkedHelper helper{std::uniform_int_distribution<int>(1, kRounds)(random), moment(random)};
      const bool interrupted = run % 4 == 3;
      std::fflush(nullptr);
      const pid_t writer = fork();
      if (writer == 0) {
        // An interrupted writer's standard error tells which tables its end
        // could not write.
        if (interrupted && !std::freopen(errors.c_str(), "w", stderr)) _exit(3);
        Writer(format, where, helper);
      }
      // The writer's forked helper holds the writer's open files (and so
      // its locks) until it ends: the run waits for it too (it is this
      // process's child once the writer has ended).
      const auto both_ended = [] {
        while (waitpid(-1, nullptr, 0) > 0) {
        }
      };
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      if (interrupted) {
        kill(writer, SIGINT);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(1000, 10000)(random)));
        kill(writer, SIGINT);
        waitpid(writer, &status, 0);
        both_ended();
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool named = said.find(format.file) != std::string::npos;
        ++interrupted_runs;
        named_runs += named;
        // Ended by the interrupt (255), or through before it (0).
        const bool ended_well = WIFEXITED(status) && (WEXITSTATUS(status) == 255 || WEXITSTATUS(status) == 0);
        if (!ended_well) {
          std::fprintf(stderr, "%s: the interrupted writer ended with wait status %d: %s\n", format.name, status,
                       said.c_str());
        }
        if (!ended_well || !AtAFlushPoint(format, where, run % 2 == 0, named ? Expect::kFlushPoint : Expect::kPutsUpToOne)) {
          ++bad;
        }
        continue;
      }
      kill(writer, SIGKILL);
      waitpid(writer, &status, 0);
      both_ended();
      if (run % 3 != 2) {
        const int mode = run % 2 == 0 ? BRASK_TB_READ_ONLY : BRASK_TB_READ_WRITE;
        if (recovery_micros == 0) {
          recovery_micros = std::max<long>(1, OpenKilledAfter(format, where, mode, -1).count());
        } else {
          OpenKilledAfter(format, where, mode, std::uniform_int_distribution<long>(0, recovery_micros)(random));
        }
      }
      if (!AtAFlushPoint(format, where, run % 2 == 0)) ++bad;
    }
    std::printf("%-15s writer %.0f ms; %d runs (%d interrupted twice, %d of them naming the table), %d not at a "
                "flush point\n",
                format.name, static_cast<double>(micros) / 1000.0, runs, interrupted_runs, named_runs, bad);
    std::fflush(stdout);
    bad_in_all += bad;
    if (!keep) fs::remove_all(where);
  }
  if (!keep) fs::remove_all(dir);
  return bad_in_all == 0 ? 0 : 1;
}
