// Every writing operation on every table format, made to fail on purpose at
// each of its writes (a write that stops after one byte), at each flush,
// close, rename, delete and truncation, at each FITS library call that
// changes a file, and under file-size limits in a child process. Afterwards
// the directory holds what it held before one of the operation's calls (or
// its complete result), the failure was reported, and nothing else is left
// behind. And a replaced file keeps its permissions and symbolic links.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "file_transaction.h"
#include "fits_adapter.h"
#include "header_parameters.h"
#include "journal.h"
#include "entry_point_program.h"
#include "file_changes.h"
#include "pager.h"
#include "row_edit_fixture.h"
#include "tables.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;


// The files of the directory that a journal lies beside.
std::vector<std::string> FilesWithJournals(const fs::path& directory) {
  const std::string suffix = "-journal";
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().string();
    if (name.ends_with(suffix)) files.push_back(name.substr(0, name.size() - suffix.size()));
  }
  return files;
}

// Opens for writing every file a journal lies beside, as its next writer
// does: the flush point the journal stands for is finished or undone.
void RecoverJournals(const fs::path& directory) {
  for (const std::string& file : FilesWithJournals(directory)) host::Pager::Open(file, file, true);
}

// Removes every journal that counts for nothing (one retired, whose removal
// failed): the next writer of its file removes it the same way. A journal
// that counts stays, and fails the check of the directory.
void RemoveIdleJournals(const fs::path& directory) {
  for (const std::string& file : FilesWithJournals(directory)) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) continue;
    const bool idle = host::Journal::Inspect(file, file, fd) == host::Journal::State::kIdle;
    ::close(fd);
    if (idle) fs::remove(file + "-journal");
  }
}

constexpr int kWriteError = 106;  // the FITS library's status for a failed write

std::vector<short> Lib(const std::string& text) { return iraf::ToLib(text); }

// The tables an operation works on, in one directory.
struct Place {
  fs::path directory;
  int format = 0;
  std::string table;   // the table operated on
  std::string other;   // the name a copy or a creation makes
  std::string renamed; // the name a rename gives
  std::string source;  // a binary table beside a FITS file, copied into it
  std::string Path(const std::string& name) const { return (directory / name).string(); }
};

// One run of an operation: its calls into the entry points, each inside an
// error level, with the first posted error kept. A recording run also keeps
// what the directory holds after each call.
class Session {
 public:
  // Runs at most `limit` of the operation's calls (all when negative), and
  // none after the first that fails, as a program stops at its first
  // error; the closes of what was opened run whatever the limit.
  explicit Session(const Place& place, int limit = -1) : place_(place), limit_(limit) {}

  template <class F>
  void Call(F&& call, bool closing = false) {
    if (!closing) {
      if (failed_ || (limit_ >= 0 && made_ >= limit_)) return;
      ++made_;
    }
    xerpsh_();
    call();
    if (xerpoi_() && !failed_) {
      failed_ = true;
      message_ = LastPostedError().message;
    }
    if (snapshots_ != nullptr) snapshots_->push_back(ReadDirectory(place_.directory));
  }
  // Keeps what the directory holds after each call.
  void KeepSnapshots(std::vector<Contents>* snapshots) { snapshots_ = snapshots; }

  long Open(const std::string& name, long mode) {
    long tp = 0, none = 0;
    std::vector<short> lib = Lib(name);
    Call([&] { tp = tbtopn_(lib.data(), &mode, &none); });
    return tp;
  }
  void Close(long tp) {
    Call([&] { tbtclo_(&tp); }, true);
  }
  long Column(long tp, const std::string& name) {
    long cp = 0;
    std::vector<short> lib = Lib(name);
    Call([&] { tbcfn1_(&tp, lib.data(), &cp); });
    return cp;
  }

  const Place& place() const { return place_; }
  int calls() const { return made_; }
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }

 private:
  const Place place_;
  int limit_;
  int made_ = 0;
  bool failed_ = false;
  std::string message_;
  std::vector<Contents>* snapshots_ = nullptr;
};

struct Operation {
  std::string name;
  std::set<int> formats;
  std::function<void(Session&)> run;
};

// Opens the table read-write, runs one call on it and closes it.
Operation OnOpenTable(std::string name, std::set<int> formats, std::function<void(Session&, long)> call) {
  return {std::move(name), std::move(formats), [call](Session& run) {
            const long tp = run.Open(run.place().table, iraf::kReadWrite);
            call(run, tp);
            run.Close(tp);
          }};
}

const std::set<int> kAll = {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable};
const std::set<int> kWithArrays = {kRowOrdered, kFitsTable};
const std::set<int> kBinaryOnly = {kRowOrdered, kColumnOrdered};

// Element puts that a binary table's file holds across calls: into rows
// that exist, a flush, then a row appended cell by cell, written out at the
// close.
void PutsAcrossCalls(Session& run) {
  const long tp = run.Open(run.place().table, iraf::kReadWrite);
  long x = run.Column(tp, "x"), name = run.Column(tp, "name"), n = run.Column(tp, "n");
  auto put_x = [&](long row, double value) { run.Call([&] { tbeptd_(&tp, &x, &row, &value); }); };
  auto put_n = [&](long row, long value) { run.Call([&] { tbepti_(&tp, &n, &row, &value); }); };
  auto put_name = [&](long row, const std::string& text) {
    std::vector<short> lib = Lib(text);
    run.Call([&] { tbeptt_(&tp, &name, &row, lib.data()); });
  };
  put_x(3, 42.5);
  put_name(5, "held");
  run.Call([&] { tbtflu_(&tp); });
  put_n(7, -70);
  put_x(21, 2.25);
  put_name(21, "appended");
  put_n(21, 210);
  put_x(3, -1.5);
  run.Close(tp);
}

// The operation with every call's end a flush point: the held bytes are
// always past the limit.
Operation FlushingEveryCall(Operation operation) {
  operation.name += ", flushing every call";
  operation.run = [run = std::move(operation.run)](Session& session) {
    const std::size_t limit = host::HeldLimit();
    host::SetHeldLimit(0);
    run(session);
    host::SetHeldLimit(limit);
  };
  return operation;
}

std::vector<Operation> Operations() {
  return {
      OnOpenTable("PutElement", kAll,
                  [](Session& run, long tp) {
                    long cp = run.Column(tp, "x"), row = 3;
                    double value = 42.5;
                    run.Call([&] { tbeptd_(&tp, &cp, &row, &value); });
                  }),
      OnOpenTable("PutRow", kAll,
                  [](Session& run, long tp) {
                    long cps[2] = {run.Column(tp, "x"), run.Column(tp, "n")};
                    double values[2] = {1.5, 7};
                    long n = 2, row = 4;
                    run.Call([&] { tbrptd_(&tp, cps, values, &n, &row); });
                  }),
      OnOpenTable("PutColumn", kAll,
                  [](Session& run, long tp) {
                    long cp = run.Column(tp, "x"), first = 1, last = 20;
                    std::vector<double> values(20, -3.25);
                    run.Call([&] { tbcptd_(&tp, &cp, values.data(), &first, &last); });
                  }),
      OnOpenTable("PutArray", kWithArrays,
                  [](Session& run, long tp) {
                    long cp = run.Column(tp, "arr"), row = 2, first = 1, n = 3;
                    double values[3] = {9, 8, 7};
                    run.Call([&] { tbaptd_(&tp, &cp, &row, values, &first, &n); });
                  }),
      OnOpenTable("AppendRows", kAll,
                  [](Session& run, long tp) {
                    long cp = run.Column(tp, "x"), first = 21, last = 260;
                    std::vector<double> values(240, 0.5);
                    run.Call([&] { tbcptd_(&tp, &cp, values.data(), &first, &last); });
                  }),
      OnOpenTable("AddColumn", kAll,
                  [](Session& run, long tp) {
                    long cp = 0, type = kDouble, nelem = 1;
                    std::vector<short> name = Lib("added"), none = Lib("");
                    run.Call([&] {
                      tbcde1_(&tp, &cp, name.data(), none.data(), none.data(), &type, &nelem);
                    });
                  }),
      OnOpenTable("AddHeaderParameter", kAll,
                  [](Session& run, long tp) {
                    std::vector<short> key = Lib("NEWKEY"), value = Lib("a new value");
                    run.Call([&] { tbhadt_(&tp, key.data(), value.data()); });
                  }),
      OnOpenTable("ReplaceHeaderParameter", kAll,
                  [](Session& run, long tp) {
                    std::vector<short> key = Lib("EXPTIME");
                    double value = 99.5;
                    run.Call([&] { tbhptd_(&tp, key.data(), &value); });
                  }),
      OnOpenTable("DeleteRows", kAll,
                  [](Session& run, long tp) {
                    long first = 3, last = 7;
                    run.Call([&] { tbrdel_(&tp, &first, &last); });
                  }),
      OnOpenTable("SetRowsUndefined", kAll,
                  [](Session& run, long tp) {
                    long first = 5, last = 6;
                    run.Call([&] { tbrnll_(&tp, &first, &last); });
                  }),
      OnOpenTable("SwapRows", kAll,
                  [](Session& run, long tp) {
                    long a = 1, b = 20;
                    run.Call([&] { tbrswp_(&tp, &a, &b); });
                  }),
      OnOpenTable("CopyRow", kAll,
                  [](Session& run, long tp) {
                    long from = 2, to = 25;
                    run.Call([&] { tbrcpy_(&tp, &tp, &from, &to); });
                  }),
      OnOpenTable("ChangeAllocation", kBinaryOnly,
                  [](Session& run, long tp) {
                    long maxpar = 30, keep = -1;
                    run.Call([&] { tbtchs_(&tp, &maxpar, &keep, &keep, &keep); });
                  }),
      {"Create", kAll,
       [](Session& run) {
         const long tp = run.Open(run.place().other, iraf::kNewFile);
         if (run.place().format != kFitsTable) {
           long code = kTableTypeCode, type = run.place().format;
           run.Call([&] { tbpset_(&tp, &code, &type); });
         }
         long cp = 0, type = kDouble, nelem = 1;
         std::vector<short> name = Lib("y"), none = Lib("");
         run.Call([&] { tbcde1_(&tp, &cp, name.data(), none.data(), none.data(), &type, &nelem); });
         run.Call([&] { tbtcre_(&tp); });
         long first = 1, last = 30;
         std::vector<double> values(30, 2.5);
         run.Call([&] { tbcptd_(&tp, &cp, values.data(), &first, &last); });
         run.Close(tp);
       }},
      {"Copy", kAll,
       [](Session& run) {
         const Place& p = run.place();
         std::vector<short> from = Lib(p.format == kFitsTable ? p.source : p.table);
         std::vector<short> to = Lib(p.other);
         run.Call([&] { tbtcpy_(from.data(), to.data()); });
       }},
      {"Rename", kAll,
       [](Session& run) {
         std::vector<short> from = Lib(run.place().table), to = Lib(run.place().renamed);
         run.Call([&] { tbtren_(from.data(), to.data()); });
       }},
      {"Delete", kAll,
       [](Session& run) {
         std::vector<short> name = Lib(run.place().table);
         run.Call([&] { tbtdel_(name.data()); });
       }},
      {"PutsAcrossCalls", kBinaryOnly, PutsAcrossCalls},
      OnOpenTable("PutsAfterARewrite", kBinaryOnly,
                  [](Session& run, long tp) {
                    // The rewritten file waits for the close; the puts go
                    // into what it holds.
                    long maxpar = 30, keep = -1, cp = run.Column(tp, "x"), row = 3, next = 21;
                    double value = 8.5;
                    run.Call([&] { tbtchs_(&tp, &maxpar, &keep, &keep, &keep); });
                    run.Call([&] { tbeptd_(&tp, &cp, &row, &value); });
                    run.Call([&] { tbeptd_(&tp, &cp, &next, &value); });
                  }),
      FlushingEveryCall({"PutsAcrossCalls", kBinaryOnly, PutsAcrossCalls}),
  };
}

// ---- Fixtures --------------------------------------------------------------------

std::vector<ColumnSpec> ColumnsFor(int format) {
  std::vector<ColumnSpec> columns = {{"x", "", "", kDouble, 1},
                                     {"name", "", "", -8, 1},
                                     {"n", "", "", kInt, 1}};
  if (format == kRowOrdered || format == kFitsTable) columns.push_back({"arr", "", "", kDouble, 3});
  return columns;
}

void FillTable(const std::string& name, int format, int rows) {
  Handle handle = CreateTableOf(name, format, ColumnsFor(format));
  Table& table = TableOf(handle);
  FillRows(table, rows);
  Column* n = FindColumn(table, "n");
  for (int row = 1; row <= rows; ++row) PutElement(table, *n, row, ElementValue{std::int32_t(row * 10)});
  AddHeaderParameter(table, "OBSERVER", ElementValue{std::string("someone")});
  AddHeaderParameter(table, "EXPTIME", ElementValue{1200.0});
  CloseTable(handle);
}

// The files of a format's fixture, made in `directory`, and their names.
Place MakeFixture(const fs::path& directory, int format) {
  Place place;
  place.directory = directory;
  place.format = format;
  switch (format) {
    case kTextTable:
      place.table = place.Path("t.txt");
      place.other = place.Path("u.txt");
      break;
    case kFitsTable:
      // Five header units: the primary and four tables; the second is the
      // one operated on.
      for (const char* extension : {"first", "EVENTS", "third", "last"}) {
        FillTable(place.Path("f.fits[" + std::string(extension) + "]"), kFitsTable,
                  extension == std::string("EVENTS") ? 20 : 4);
      }
      FillTable(place.Path("s.tab"), kRowOrdered, 5);
      place.table = place.Path("f.fits[EVENTS]");
      place.other = place.Path("f.fits[ADDED]");
      place.renamed = place.Path("g.fits");
      place.source = place.Path("s.tab");
      return place;
    default:
      place.table = place.Path("t.tab");
      place.other = place.Path("u.tab");
      break;
  }
  place.renamed = place.other;
  FillTable(place.table, format, 20);
  return place;
}

// ---- The matrix --------------------------------------------------------------------

// A place like `fixture` in a fresh directory holding the fixture's files.
Place CopyOf(const Place& fixture, const fs::path& directory) {
  fs::create_directory(directory);
  for (const auto& entry : fs::directory_iterator(fixture.directory)) {
    fs::copy_file(entry.path(), directory / entry.path().filename());
  }
  Place place = fixture;
  auto moved = [&](const std::string& name) {
    return name.empty() ? name : (directory / fs::path(name).filename()).string();
  };
  place.directory = directory;
  place.table = moved(fixture.table);
  place.other = moved(fixture.other);
  place.renamed = moved(fixture.renamed);
  place.source = moved(fixture.source);
  return place;
}

// The states an operation may leave: what the directory holds after each of
// its calls, and what its first i calls leave once the tables they opened
// are closed (for a format that writes at the close), for every i. The last
// is the operation's complete result.
using States = std::vector<Contents>;

// A directory, after a run, holds one of the states and no temporary file.
void ExpectOneOf(const Contents& after, const States& states) {
  EXPECT_FALSE(FileTransaction::Active()) << "a file transaction outlived its call";
  for (const auto& [name, bytes] : after) {
    EXPECT_NE(name.rfind("tbl", 0), 0u) << "left behind: " << name;
  }
  const bool known = std::find(states.begin(), states.end(), after) != states.end();
  EXPECT_TRUE(known) << "the directory holds " << Describe(after) << "; the states were "
                     << Describe(states);
}

// Whether the error names one of the place's files.
bool Named(const Session& run) {
  const Place& p = run.place();
  for (const std::string& name : {p.table, p.other, p.renamed, p.source}) {
    std::string file = fs::path(name).filename().string();
    file = file.substr(0, file.find('['));
    if (!file.empty() && run.message().find(file) != std::string::npos) return true;
  }
  return false;
}

class WriteSafety : public ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    iraf::SetFaultHook({});
    fits::SetFaultHook({});
    ScratchTest::TearDown();
  }

  // The fixture's files, fresh, in the run directory (always the same one,
  // so that names, and the bytes that hold them, are the same in every run).
  Place Fresh() const {
    fs::remove_all(Path("run"));
    return CopyOf(fixture_, Path("run"));
  }

  // Runs the operation on fresh files (at most `limit` calls of it) and
  // gives the session.
  Session RunOn(const Operation& operation, int limit = -1) const {
    Session run(Fresh(), limit);
    operation.run(run);
    return run;
  }

  // Checks a run that met a failure: a state it may leave, and a report
  // when it did not complete (always, when `must_report`).
  void Check(const Session& run, const States& states, bool must_report) const {
    RemoveIdleJournals(run.place().directory);
    const Contents after = ReadDirectory(run.place().directory);
    if (must_report || after != states.back()) {
      EXPECT_TRUE(run.failed());
    }
    ExpectOneOf(after, states);
  }

  Place fixture_;
};

// Counts the file operations of a run by name.
std::map<std::string, int> CountOperations(const std::function<void()>& body) {
  auto counts = std::make_shared<std::map<std::string, int>>();
  iraf::SetFaultHook([counts](std::string_view operation) { ++(*counts)[std::string(operation)]; });
  body();
  iraf::SetFaultHook({});
  return *counts;
}

// Fails the k-th file operation `failing` from now on: a write stops after
// one byte, another step raises an error.
void FailAt(const std::string& failing, int k) {
  auto seen = std::make_shared<int>(0);
  iraf::SetFaultHook([=](std::string_view operation) {
    if (operation != failing || ++*seen != k) return;
    if (failing == "write") throw iraf::ShortWrite{1};
    throw TableError(kErrBadArgument, "injected " + failing);
  });
}

TEST_P(WriteSafety, EveryFailureLeavesAWholeFileAndAReport) {
  const int format = GetParam();
  fs::create_directory(Path("fixture"));
  fixture_ = MakeFixture(Path("fixture"), format);
  for (const Operation& operation : Operations()) {
    if (!operation.formats.count(format)) continue;
    SCOPED_TRACE(operation.name);

    std::map<std::string, int> counts;
    int calls = 0;
    States states;
    {
      Session reference(Fresh());
      states.push_back(ReadDirectory(reference.place().directory));
      reference.KeepSnapshots(&states);
      counts = CountOperations([&] { operation.run(reference); });
      ASSERT_FALSE(reference.failed()) << reference.message();
      calls = reference.calls();
    }
    const Contents result = states.back();
    for (int limit = 0; limit < calls; ++limit) {
      const Session prefix = RunOn(operation, limit);
      states.push_back(ReadDirectory(prefix.place().directory));
    }
    states.push_back(result);
    ASSERT_NE(states.front(), states.back()) << "the operation changes nothing";

    // Each write stopped short, and each flush, close, rename, delete and
    // truncation failed, one at a time.
    for (const std::string failing : {"write", "flush", "close", "rename", "delete", "truncate"}) {
      const auto total = counts.find(failing);
      for (int k = 1; total != counts.end() && k <= total->second; ++k) {
        SCOPED_TRACE(failing + " " + std::to_string(k) + " of " + std::to_string(total->second));
        FailAt(failing, k);
        const Session run = RunOn(operation);
        iraf::SetFaultHook({});
        // A failed step is reported when the operation did not complete,
        // a short write naming the table. One that did complete harms
        // nothing: closing a file that was only read, or retiring a
        // journal once every change is in place (it is retired again at
        // the next flush point, or goes with the file's last handle).
        Check(run, states, false);
        if (failing == "write" && run.failed()) {
          EXPECT_TRUE(Named(run)) << run.message();
        }
      }
    }

    // FITS: each call into the FITS library that may change the file,
    // failed part-way through an operation of several.
    if (format == kFitsTable) {
      auto changing = std::make_shared<int>(0);
      fits::SetFaultHook([changing](std::string_view wrapper) {
        if (fits::MayChange(wrapper) || wrapper == "fsclos") ++*changing;
        return 0;
      });
      RunOn(operation);
      const int total = *changing;
      for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE("FITS call " + std::to_string(k) + " of " + std::to_string(total));
        auto seen = std::make_shared<int>(0);
        fits::SetFaultHook([seen, k](std::string_view wrapper) {
          if (!fits::MayChange(wrapper) && wrapper != "fsclos") return 0;
          return ++*seen == k ? kWriteError : 0;
        });
        const Session run = RunOn(operation);
        fits::SetFaultHook({});
        Check(run, states, true);
      }
    }

    // File-size limits, in a child process, where a limit makes a write
    // fail with EFBIG: from one byte up to one byte short of the largest
    // file the operation makes.
    std::uintmax_t before = 0, largest = 0;
    for (const auto& [name, bytes] : states.front()) before = std::max<std::uintmax_t>(before, bytes.size());
    for (const Contents& state : states) {
      for (const auto& [name, bytes] : state) largest = std::max<std::uintmax_t>(largest, bytes.size());
    }
    for (std::uintmax_t limit : std::set<std::uintmax_t>{1, before / 2, before + 1, (before + largest) / 2,
                                                         largest - 1}) {
      if (limit == 0) continue;
      SCOPED_TRACE("file-size limit " + std::to_string(limit));
      const Place place = Fresh();
      const pid_t child = fork();
      if (child == 0) {
        LimitFileSize(limit);
        Session run(place);
        operation.run(run);
        _exit(!run.failed() ? 0 : Named(run) ? 1 : 3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
      EXPECT_NE(WEXITSTATUS(status), 3) << "the error did not name the table";
      // A flush point the limit cut short may be left for the next writer
      // to undo, as after a crash.
      RecoverJournals(place.directory);
      const Contents after = ReadDirectory(place.directory);
      ExpectOneOf(after, states);
      if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(after, states.back()) << "no error was reported";
      }
    }
  }
}

// ---- Puts made in one step ------------------------------------------------------

// Element puts into rows that exist and into the row after the last change
// what the file holds in one step, without a transaction; the file they
// leave is the one the same puts leave when each call is a flush point (and
// so goes through a transaction), including past a rewrite for more rows.
TEST_P(WriteSafety, PutsInOneStepLeaveTheFileThatTransactionsLeave) {
  const int format = GetParam();
  if (format != kRowOrdered && format != kColumnOrdered) GTEST_SKIP();
  auto build = [&](const std::string& name, std::size_t held_limit) {
    const std::size_t limit = host::HeldLimit();
    host::SetHeldLimit(held_limit);
    CloseTable(CreateTableOf(Path(name), format, XAndName()));
    std::vector<short> lib = Lib(Path(name));
    long mode = iraf::kReadWrite, none = 0;
    const long tp = tbtopn_(lib.data(), &mode, &none);
    long x = 0, text = 0;
    std::vector<short> x_name = Lib("x"), text_name = Lib("name");
    tbcfn1_(&tp, x_name.data(), &x);
    tbcfn1_(&tp, text_name.data(), &text);
    for (long row = 1; row <= 250; ++row) {
      double value = row * 0.5;
      std::vector<short> label = Lib("n" + std::to_string(row));
      // Some rows get no x, and some no put at all (the next put reaches
      // past them).
      if (row % 2 == 0) tbeptd_(&tp, &x, &row, &value);
      if (row % 3 != 0) tbeptt_(&tp, &text, &row, label.data());
    }
    for (long row : {1L, 7L, 250L}) {
      double value = -1.0 * row;
      tbeptd_(&tp, &x, &row, &value);
    }
    tbtclo_(&tp);
    host::SetHeldLimit(limit);
    return ReadFile(Path(name));
  };
  xerpsh_();
  const Bytes in_one_step = build("one.tab", host::HeldLimit());
  const Bytes through_transactions = build("each.tab", 0);
  ASSERT_FALSE(xerpoi_()) << LastPostedError().message;
  EXPECT_EQ(in_one_step, through_transactions);
}

// ---- A new table before its first flush point ----------------------------------

// A new table keeps no journal before the first flush point its caller asks
// for. A call that fails after it wrote part of the table over what earlier
// calls left there cannot be undone: the failure says so, the table is
// neither read nor written again, and it never takes its name. A call that
// fails without writing over anything leaves it as it was, to go on.
TEST_F(WriteSafety, ANewTableACallCannotUndoIsNotUsedAgain) {
  const std::size_t limit = host::HeldLimit();
  host::SetHeldLimit(64 * 1024);
  auto make = [&](const std::string& name) {
    Handle handle = CreateTableOf(Path(name), kRowOrdered, XAndName());
    FillRows(TableOf(handle), 20000);
    return handle;
  };
  Program program;
  auto put_xs = [&](long tp, double x) {
    std::vector<double> xs(20000, x);
    long cp = program.Column(tp, "x"), first = 1, last = 20000;
    return program.Call([&] { tbcptd_(&tp, &cp, xs.data(), &first, &last); });
  };
  {
    // Its second write stopped short: by then it wrote over the table.
    const Handle handle = make("broken.tab");
    FailAt("write", 2);
    EXPECT_FALSE(put_xs(handle, 1.5));
    iraf::SetFaultHook({});
    EXPECT_FALSE(put_xs(handle, 2.5));
    EXPECT_NE(program.message().find("a call that failed had written part of the new table"), std::string::npos)
        << program.message();
    EXPECT_FALSE(program.Close(handle));
  }
  {
    // Its first write refused before a byte reached the file.
    const Handle handle = make("whole.tab");
    iraf::SetFaultHook([](std::string_view operation) {
      if (operation == "write") throw TableError(kErrBadArgument, "refused");
    });
    EXPECT_FALSE(put_xs(handle, 1.5));
    iraf::SetFaultHook({});
    EXPECT_TRUE(put_xs(handle, 2.5)) << program.message();
    EXPECT_TRUE(program.Close(handle)) << program.message();
    Handle again = OpenTable(Path("whole.tab"), iraf::kReadOnly, 0);
    EXPECT_EQ(XValues(TableOf(again)), std::vector<double>(20000, 2.5));
    CloseTable(again);
  }
  host::SetHeldLimit(limit);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path(""))) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"whole.tab"});
}

// ---- Permissions and links ------------------------------------------------------

// A change of every kind a format makes: a text table is written back at
// the close, a FITS file grows by more rows than its last block holds, a
// binary table takes a larger allocation (and is then changed again).
void ChangeThrough(const std::string& name, int format, double x) {
  Handle handle = OpenTable(name, iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  Column& column = *FindColumn(table, "x");
  if (format == kRowOrdered || format == kColumnOrdered) ChangeSizes(table, table.maxpar + 10, -1, -1, -1);
  if (format == kFitsTable) PutElement(table, column, table.nrows + 200, ElementValue{x});
  PutElement(table, column, 1, ElementValue{x});
  CloseTable(handle);
}

double FirstX(const std::string& name) {
  Handle handle = OpenTable(name, iraf::kReadOnly, 0);
  const double x = GetElementAs<double>(TableOf(handle), *FindColumn(TableOf(handle), "x"), 1);
  CloseTable(handle);
  return x;
}

class Replacement : public ScratchTest, public ::testing::WithParamInterface<int> {};

TEST_P(Replacement, KeepsPermissionsOwnerAndSymbolicLinksAndHardLinksSeeInPlaceChanges) {
  const int format = GetParam();
  const std::string extension = format == kTextTable ? ".txt" : format == kFitsTable ? ".fits" : ".tab";
  const fs::path real = Path("real"), links = Path("links");
  fs::create_directory(real);
  fs::create_directory(links);
  const std::string file = (real / ("t" + extension)).string();
  FillTable(format == kFitsTable ? file + "[EVENTS]" : file, format, 5);
  const fs::path link = links / ("t" + extension), hard = links / ("hard" + extension);
  fs::create_symlink(file, link);
  // The owner can be given away only by a privileged process.
  const bool privileged = geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(chown(file.c_str(), 4321, 4321), 0);
  }

  double x = 70;
  for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0664}}) {
    SCOPED_TRACE(mode);
    ++x;
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    fs::remove(hard);
    fs::create_hard_link(file, hard);
    const Bytes before = ReadFile(file);
    const std::string name = format == kFitsTable ? link.string() + "[EVENTS]" : link.string();
    ChangeThrough(name, format, x);

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), file);
    EXPECT_NEAR(FirstX(name), x, 1e-9);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    if (privileged) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4321u);
    }
    // A text table is written anew: the hard link keeps the file that was
    // replaced. Binary and FITS tables change in place: the link sees it.
    EXPECT_EQ(ReadFile(hard.string()), format == kTextTable ? before : ReadFile(file));
    EXPECT_EQ(ReadDirectory(real).size(), 1u);
    EXPECT_EQ(ReadDirectory(links).size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Replacement,
                         ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}, int{kTextTable},
                                           int{kFitsTable}),
                         [](const auto& info) { return TypeName(info.param); });

INSTANTIATE_TEST_SUITE_P(AllFormats, WriteSafety,
                         ::testing::Values(int{kRowOrdered}, int{kColumnOrdered}, int{kTextTable},
                                           int{kFitsTable}),
                         [](const auto& info) { return TypeName(info.param); });

}  // namespace
}  // namespace tables
