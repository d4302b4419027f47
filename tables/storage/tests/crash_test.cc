// A process killed at any instant: for each operation of each format, a
// child runs it through the entry points and is killed (SIGKILL, raised
// through the file seam) right before its k-th change to a file, for every
// k. Then the table is opened again by a process that may write it (to
// write it, or only to read it, in turn), which finishes or undoes what
// the journal says, and the directory must hold exactly what one of the
// operation's flush points left, with nothing beside it but, after a
// reader, a journal that counts for nothing (left for the next writer).
// Where a journal counts after the kill, the opener that finishes or
// undoes it is itself killed before each of its changes in turn, and the
// opener after it must still find a flush point. The same when a write
// stops short (a full disk) and the process dies right after.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "entry_point_program.h"
#include "file_changes.h"
#include "journal.h"
#include "pager.h"
#include "row_edit_fixture.h"
#include "side_files.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Where an operation works: its table, the names a copy or rename makes,
// and every file name it may touch (for the next writer's open).
struct Place {
  fs::path directory;
  int format = 0;
  std::string table, other;
  std::vector<std::string> files;
};

// An operation: its calls, with `flushed` after each call that ends at a
// flush point (a flush, a close, a copy). An operation of two files may
// leave them at flush points of its steps (a rename that is a copy and a
// deletion): `steps` runs those, for their states.
using Calls = std::function<void(Program&, const Place&, const std::function<void()>& flushed)>;
struct Operation {
  std::string name;
  std::set<int> formats;
  Calls run;
  Calls steps = nullptr;
};

const std::set<int> kAll = {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable};
const std::set<int> kBinary = {kRowOrdered, kColumnOrdered};

// Opens the table for writing, runs `calls`, closes it (a flush point).
Operation OnTable(std::string name, std::set<int> formats,
                  std::function<void(Program&, long, const std::function<void()>&)> calls) {
  return {std::move(name), std::move(formats),
          [calls](Program& program, const Place& place, const std::function<void()>& flushed) {
            const long tp = program.Open(place.table, iraf::kReadWrite);
            calls(program, tp, flushed);
            program.Close(tp);
            flushed();
          }};
}

std::vector<Operation> Operations() {
  auto put = [](Program& program, long tp, long row, double x) {
    program.Put(tp, program.Column(tp, "x"), row, x);
  };
  return {
      OnTable("appends with flushes", kAll,
              [put](Program& program, long tp, const std::function<void()>& flushed) {
                for (int round = 0; round < 3; ++round) {
                  for (long row = 21 + 4 * round; row < 25 + 4 * round; ++row) put(program, tp, row, row + 0.5);
                  program.Flush(tp);
                  flushed();
                }
              }),
      OnTable("puts into existing rows", kAll,
              [put](Program& program, long tp, const std::function<void()>& flushed) {
                put(program, tp, 2, -2.5);
                put(program, tp, 5, -5.5);
                program.Flush(tp);
                flushed();
                put(program, tp, 9, -9.5);
              }),
      OnTable("growth", kBinary,
              [put](Program& program, long tp, const std::function<void()>& flushed) {
                // Past the rows allocated, and new allocations for the head.
                put(program, tp, 21, 21.5);
                program.Flush(tp);
                flushed();
                long maxpar = 20, maxcols = 12, keep = -1;
                program.Call([&] { tbtchs_(&tp, &maxpar, &maxcols, &keep, &keep); });
                put(program, tp, 22, 22.5);
              }),
      OnTable("row deletes", kAll,
              [](Program& program, long tp, const std::function<void()>&) {
                long first = 3, last = 7;
                program.Call([&] { tbrdel_(&tp, &first, &last); });
              }),
      OnTable("a new column", kAll,
              [](Program& program, long tp, const std::function<void()>&) {
                long cp = 0, type = kDouble, nelem = 1;
                std::vector<short> name = iraf::ToLib("added"), none = iraf::ToLib("");
                program.Call([&] { tbcde1_(&tp, &cp, name.data(), none.data(), none.data(), &type, &nelem); });
                for (long row = 1; row <= 3; ++row) program.Put(tp, cp, row, row * 10.0);
              }),
      OnTable("a header that grows", kAll,
              [](Program& program, long tp, const std::function<void()>&) {
                for (int k = 0; k < 40; ++k) {
                  std::vector<short> key = iraf::ToLib("KEY" + std::to_string(k));
                  std::vector<short> value = iraf::ToLib("a value of some length, number " + std::to_string(k));
                  program.Call([&] { tbhadt_(&tp, key.data(), value.data()); });
                }
              }),
      {"copy", kAll,
       [](Program& program, const Place& place, const std::function<void()>& flushed) {
         std::vector<short> from = iraf::ToLib(place.table), to = iraf::ToLib(place.other);
         program.Call([&] { tbtcpy_(from.data(), to.data()); });
         flushed();
       }},
      {"rename", kAll,
       [](Program& program, const Place& place, const std::function<void()>& flushed) {
         std::vector<short> from = iraf::ToLib(place.table), to = iraf::ToLib(place.other);
         program.Call([&] { tbtren_(from.data(), to.data()); });
         flushed();
       },
       // A copy, then the deletion of the old table (a whole file whose
       // copy is its own bytes is renamed in one step, which leaves the
       // first and the last of these).
       [](Program& program, const Place& place, const std::function<void()>& flushed) {
         std::vector<short> from = iraf::ToLib(place.table), to = iraf::ToLib(place.other);
         program.Call([&] { tbtcpy_(from.data(), to.data()); });
         flushed();
         program.Call([&] { tbtdel_(from.data()); });
         flushed();
       }},
      {"extension delete", {kFitsTable},
       [](Program& program, const Place& place, const std::function<void()>& flushed) {
         std::vector<short> name = iraf::ToLib(place.table);
         program.Call([&] { tbtdel_(name.data()); });
         flushed();
       }},
      {"extension copy into its file", {kFitsTable},
       [](Program& program, const Place& place, const std::function<void()>& flushed) {
         std::vector<short> from = iraf::ToLib(place.table);
         std::vector<short> to = iraf::ToLib(place.table.substr(0, place.table.find('[')) + "[COPY]");
         program.Call([&] { tbtcpy_(from.data(), to.data()); });
         flushed();
       }},
  };
}

class CrashPoints : public ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  // The fixture: a table of 20 rows (x = row), a column-ordered one with
  // exactly 20 rows allocated; a FITS table between two others.
  Place Make(const fs::path& directory) {
    Place place;
    place.directory = directory;
    place.format = GetParam();
    auto make = [&](const std::string& name, int rows) {
      Handle handle = OpenTable(name, iraf::kNewFile, 0);
      Table& table = TableOf(handle);
      if (place.format != kFitsTable) SetParameter(table, kTableTypeCode, place.format);
      DefineColumns(table, XAndName());
      if (place.format == kColumnOrdered) ChangeRowCount(table, rows);
      CreateTable(table);
      FillRows(table, rows);
      CloseTable(handle);
    };
    const std::string extension = place.format == kTextTable   ? ".txt"
                                  : place.format == kFitsTable ? ".fits"
                                                               : ".tab";
    const std::string file = (directory / ("t" + extension)).string();
    place.files = {file, (directory / ("u" + extension)).string()};
    if (place.format == kFitsTable) {
      make(file + "[FIRST]", 4);
      make(file + "[EVENTS]", 20);
      make(file + "[LAST]", 4);
      place.table = file + "[EVENTS]";
      place.other = place.files[1];
    } else {
      make(file, 20);
      place.table = file;
      place.other = place.files[1];
    }
    return place;
  }

  // What the next process that may write the files does before anything
  // else, to write them or to read them: a journal finished or undone, a
  // dead process's temporaries gone. What the directory then holds, but a
  // journal that counts for nothing beside a file a reader opened.
 public:
  static Contents OpenAsTheNext(const Place& place, bool writer) {
    for (const std::string& file : place.files) {
      host::RemoveLeftovers(file);
      if (fs::exists(file) && fs::exists(host::SideName(file, "-journal"))) {
        host::Pager::Open(file, file, writer);
      }
    }
    Contents contents = ReadDirectory(place.directory);
    for (const std::string& file : place.files) {
      const std::string journal = host::SideName(file, "-journal");
      if (writer || !fs::exists(journal)) continue;
      const int fd = ::open(file.c_str(), O_RDONLY);
      EXPECT_EQ(host::Journal::Inspect(file, file, fd), host::Journal::State::kIdle);
      ::close(fd);
      contents.erase(fs::path(journal).filename().string());
    }
    return contents;
  }
};

// The directory put back as `contents` says, each file that is there
// rewritten in place (a journal knows its table by its inode).
void PutBack(const fs::path& directory, const Contents& contents) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!contents.count(entry.path().filename().string())) fs::remove(entry.path());
  }
  for (const auto& [name, bytes] : contents) WriteFile((directory / name).string(), bytes);
}

// The opener that finishes or undoes a dead writer's flush point, killed
// right before each of its changes to files in turn: the opener after it
// still finds one of the operation's flush points.
void ExpectRecoveryKilledAnywhereFinished(const Place& place, bool writer, const std::vector<Contents>& states) {
  // Only a journal that counts makes the opener change the table.
  const bool hot = std::any_of(place.files.begin(), place.files.end(), [](const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    bool counts = false;
    try {
      counts = host::Journal::Inspect(file, file, fd) == host::Journal::State::kHot;
    } catch (const TableError&) {
    }
    ::close(fd);
    return counts;
  });
  if (!hot) return;
  const Contents dead = ReadDirectory(place.directory);
  for (int j = 1;; ++j) {
    SCOPED_TRACE("the recovering opener killed before its change " + std::to_string(j));
    PutBack(place.directory, dead);
    const int status = InChild([&] { CrashPoints::OpenAsTheNext(place, writer); }, j);
    if (!Killed(status)) break;
    Contents after;
    try {
      after = CrashPoints::OpenAsTheNext(place, !writer);
    } catch (const TableError& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_TRUE(std::find(states.begin(), states.end(), after) != states.end())
        << "the directory holds " << Describe(after) << "; the flush points left " << Describe(states);
  }
  PutBack(place.directory, dead);
}

// The files at a flush point. A journal there is retired, waiting for the
// next: it counts for nothing, and the next writer removes it.
Contents FlushPointState(const fs::path& directory) {
  Contents contents = ReadDirectory(directory);
  std::erase_if(contents, [](const auto& entry) { return entry.first.ends_with("-journal"); });
  return contents;
}

TEST_P(CrashPoints, AKillAtAnyChangeLeavesAFlushPoint) {
  fs::create_directory(Path("fixture"));
  const Place fixture = Make(Path("fixture"));
  const fs::path run = Path("run");
  auto fresh = [&] {
    fs::remove_all(run);
    fs::create_directory(run);
    for (const auto& entry : fs::directory_iterator(fixture.directory)) {
      fs::copy_file(entry.path(), run / entry.path().filename());
    }
    Place place = fixture;
    auto moved = [&](const std::string& name) {
      return (run / fs::path(name.substr(0, name.find('['))).filename()).string() +
             (name.find('[') == std::string::npos ? "" : name.substr(name.find('[')));
    };
    place.directory = run;
    place.table = moved(fixture.table);
    place.other = moved(fixture.other);
    for (std::string& file : place.files) file = moved(file);
    return place;
  };

  for (const Operation& operation : Operations()) {
    if (!operation.formats.count(GetParam())) continue;
    SCOPED_TRACE(operation.name);
    // The reference run: the flush points' states and the number of
    // changes to files.
    std::vector<Contents> states;
    int changes = 0;
    {
      const Place place = fresh();
      states.push_back(ReadDirectory(run));
      Program program;
      changes = CountChanges(
          [&] { operation.run(program, place, [&] { states.push_back(FlushPointState(run)); }); });
      ASSERT_GT(changes, 0);
    }
    if (operation.steps) {
      const Place place = fresh();
      Program program;
      operation.steps(program, place, [&] { states.push_back(FlushPointState(run)); });
    }
    // Killed right before the k-th change; and, where that change is a
    // write, with the write stopped short (a full disk) and the kill right
    // before the change after it, as if the process died handling the error.
    for (const bool short_first : {false, true}) {
      for (int k = 1; k <= changes; ++k) {
        SCOPED_TRACE((short_first ? "a short write, then killed, at change " : "killed before change ") +
                     std::to_string(k) + " of " + std::to_string(changes));
        const Place place = fresh();
        const pid_t child = fork();
        if (child == 0) {
          int seen = 0;
          iraf::SetFaultHook([&](std::string_view op) {
            if (!ChangesFile(op)) return;
            ++seen;
            if (seen == k && short_first) {
              if (op != "write") _exit(0);
              throw iraf::ShortWrite{8};
            }
            if (seen >= k) ::raise(SIGKILL);
          });
          Program program;
          operation.run(program, place, [] {});
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && short_first) continue;  // not a write, or nothing after it
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const bool writer = k % 2 == 0;
        SCOPED_TRACE(writer ? "then opened by a writer" : "then opened by a reader");
        if (!short_first) ExpectRecoveryKilledAnywhereFinished(place, writer, states);
        Contents after;
        try {
          after = OpenAsTheNext(place, writer);
        } catch (const TableError& e) {
          ADD_FAILURE() << e.what();
        }
        const bool known = std::find(states.begin(), states.end(), after) != states.end();
        EXPECT_TRUE(known) << "the directory holds " << Describe(after) << "; the flush points left "
                           << Describe(states);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CrashPoints,
                         ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}, int{kTextTable},
                                           int{kFitsTable}),
                         [](const auto& info) { return TypeName(info.param); });

}  // namespace
}  // namespace tables
