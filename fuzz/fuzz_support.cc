#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <utility>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "columns.h"
#include "kelmlib.h"
#include "parameters.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Bounds of one table walk: a damaged head may claim billions of rows.
constexpr int kMaxRows = 24;
constexpr int kMaxColumns = 24;
constexpr int kMaxElements = 64;
constexpr int kMaxParameters = 16;
constexpr int kTextLength = 90;
constexpr rlim_t kMaxFileBytes = 64u << 20;

// The strings of a text transfer: n results of at most maxch characters,
// each in maxch + 2 bytes as the bindings ask.
class StringArray {
 public:
  StringArray(int n, int maxch)
      : storage_(static_cast<std::size_t>(n), std::string(maxch + 2, '\0')) {
    for (std::string& s : storage_) pointers_.push_back(s.data());
  }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> pointers_;
};

// What each standard descriptor names: device and inode, or none.
using StreamIdentity = std::array<std::pair<dev_t, ino_t>, 3>;

StreamIdentity StandardStreams() {
  StreamIdentity identity{};
  for (int fd = 0; fd < 3; ++fd) {
    struct stat status {};
    if (fstat(fd, &status) == 0) identity[fd] = {status.st_dev, status.st_ino};
  }
  return identity;
}

StreamIdentity& StreamsAtStart() {
  static StreamIdentity streams = StandardStreams();
  return streams;
}

// How SIGABRT was handled before IRAF's start-up took the signal over:
// libFuzzer's handler in a fuzzing build, which records the input.
struct sigaction& AbortActionBeforeIraf() {
  static struct sigaction action {};
  return action;
}

void RemoveScratch() {
  std::error_code ignored;
  fs::remove_all(ScratchDirectory(), ignored);
}

// ---- An interrupted run --------------------------------------------------------
//
// SIGINT and SIGTERM end a run as its user asked: quietly, without the
// scratch directory. IRAF's start-up takes both over and would end the
// process through _exit with a failing status, which the wrapper below
// turns into a finding; so the harness keeps them itself, removes the
// scratch directory and hands the signal on to what handled it before
// IRAF (libFuzzer, which ends a fuzzing run quietly; else the default).

constexpr int kEndingSignals[] = {SIGINT, SIGTERM};

struct EndingActions {
  bool saved = false;
  struct sigaction before[2]{};  // in the order of kEndingSignals
};

EndingActions& ActionsBeforeIraf() {
  static EndingActions actions;
  return actions;
}

// The scratch directory's path where a signal handler may read it.
char scratch_path[4096] = {};

// Removes the entry `name` of the directory open as `parent` and all it
// holds, with system calls alone: it runs in a signal handler. Whether the
// entry is gone.
bool RemoveEntry(int parent, const char* name, int depth) {
  if (unlinkat(parent, name, 0) == 0) return true;
  if (depth > 32) return false;
  const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return false;
  alignas(8) char entries[4096];
  // Entries are read again from the start until a reading removes none:
  // removing some while reading may hide others from the reading under
  // way, and one that cannot be removed must not keep the loop going.
  for (bool removed = true; removed;) {
    removed = false;
    lseek(directory, 0, SEEK_SET);
    for (long n; (n = syscall(SYS_getdents64, directory, entries, sizeof entries)) > 0;) {
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0'))) continue;
        removed = RemoveEntry(directory, child, depth + 1) || removed;
      }
    }
  }
  close(directory);
  return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

void EndQuietly(int signal) {
  if (scratch_path[0] != '\0') RemoveEntry(AT_FDCWD, scratch_path, 0);
  const EndingActions& actions = ActionsBeforeIraf();
  const std::size_t i = signal == kEndingSignals[0] ? 0 : 1;
  sigaction(signal, &actions.before[i], nullptr);
  // Blocked while this handler runs: delivered to that action on return.
  raise(signal);
}

// Keeps SIGINT and SIGTERM in the harness's hands; the actions before the
// first call are the ones a signal is handed on to. A signal that was
// ignored stays ignored.
void KeepEndingSignals() {
  EndingActions& actions = ActionsBeforeIraf();
  for (std::size_t i = 0; i < 2; ++i) {
    if (!actions.saved) sigaction(kEndingSignals[i], nullptr, &actions.before[i]);
    if (actions.before[i].sa_handler == SIG_IGN) continue;
    struct sigaction keep {};
    keep.sa_handler = EndQuietly;
    sigemptyset(&keep.sa_mask);
    sigaction(kEndingSignals[i], &keep, nullptr);
  }
  actions.saved = true;
}

void DropOrThrow(int level, const char*) {
  if (level == kLevelError) throw KelmFatal{};
}

void ReadParameters(brask_handle table) {
  for (int code : {tables::kRowLengthWords, tables::kAllocatedRows, tables::kTableTypeCode,
                   tables::kAllocatedParameters, tables::kAllocatedColumns,
                   tables::kRowLengthUnits, tables::kSubtypeCode, tables::kUsedRowLengthWords,
                   tables::kUsedRowLengthUnits, tables::kVersion, tables::kBufferSize,
                   tables::kDataSize}) {
    c_tbpsta(table, code);
  }
  const int npar = std::min(c_tbpsta(table, tables::kParameters), kMaxParameters);
  for (int n = 1; n <= npar; ++n) {
    char keyword[9] = {}, value[81] = {}, text[kTextLength + 1] = {};
    std::int64_t type = 0;
    c_tbhgnp(table, n, keyword, &type, value);
    if (c_iraferr() != 0) continue;
    c_tbhgtt(table, keyword, text, kTextLength);
    c_tbhgtd(table, keyword);
    c_tbhgti(table, keyword);
    c_tbhgtb(table, keyword);
    c_tbhgcm(table, keyword, text, kTextLength);
  }
}

std::vector<brask_handle> ReadColumns(brask_handle table) {
  std::vector<brask_handle> columns;
  const int ncols = std::min(c_tbpsta(table, tables::kColumns), kMaxColumns);
  for (int n = 1; n <= ncols; ++n) {
    const brask_handle column = c_tbcnum(table, n);
    if (column == 0 || c_iraferr() != 0) continue;
    char name[80] = {}, units[80] = {}, format[80] = {}, text[kTextLength + 1] = {};
    std::int64_t number = 0, type = 0, length = 0, width = 0;
    c_tbcinf(column, &number, name, units, format, &type, &length, &width);
    for (int code = tables::kColumnName; code <= tables::kColumnLength; ++code) {
      c_tbcigi(column, code);
      c_tbcigt(column, code, text, kTextLength);
    }
    columns.push_back(column);
  }
  return columns;
}

void ReadElements(brask_handle table, brask_handle column, int row) {
  char text[kTextLength + 1] = {};
  double d = 0;
  float r = 0;
  int i = 0, b = 0;
  short s = 0;
  c_tbegtt(table, column, row, text, kTextLength);
  c_tbegtd(table, column, row, &d);
  c_tbegtr(table, column, row, &r);
  c_tbegti(table, column, row, &i);
  c_tbegts(table, column, row, &s);
  c_tbegtb(table, column, row, &b);
  const int nelem = std::min(c_tbcigi(column, tables::kColumnLength), kMaxElements);
  if (nelem > 1) {
    std::vector<double> values(static_cast<std::size_t>(nelem));
    c_tbagtd(table, column, row, values.data(), 1, nelem);
    StringArray strings(nelem, kTextLength);
    c_tbagtt(table, column, row, strings.data(), kTextLength, 2, nelem - 1);
  }
}

template <class T, class Get>
void ReadColumnValues(int nrows, Get get) {
  std::vector<T> values(static_cast<std::size_t>(nrows));
  std::vector<std::int64_t> nulls(static_cast<std::size_t>(nrows));
  get(values.data(), nulls.data());
}

struct FixtureColumn {
  const char* name;
  int type;
  int elements;
};
constexpr FixtureColumn kFixtureColumns[] = {
    {"flag", 1, 1}, {"small", 3, 1},  {"count", 4, 1},
    {"ratio", 6, 1}, {"flux", 7, 3}, {"name", -12, 1},
};
constexpr int kFixtureRows = 8;

void MakeFixtureTable(const std::string& name, int type, bool arrays) {
  const brask_handle table = c_tbtopn(name.c_str(), BRASK_TB_NEW_FILE, 0);
  if (type != 0) c_tbpset(table, tables::kTableTypeCode, type);
  std::vector<brask_handle> columns;
  for (const FixtureColumn& spec : kFixtureColumns) {
    brask_handle column = 0;
    c_tbcdef1(table, &column, spec.name, "", "", spec.type, arrays ? spec.elements : 1);
    columns.push_back(column);
  }
  c_tbtcre(table);
  c_tbhadt(table, "ORIGIN", "fuzz fixture");
  c_tbhadd(table, "EXPTIME", 12.5);
  for (int row = 1; row <= kFixtureRows; ++row) {
    if (row == 4) continue;  // left undefined
    for (brask_handle column : columns) {
      const std::string text = std::to_string(row * 7 % 5) + (row % 2 ? ".5" : "");
      c_tbeptt(table, column, row, text.c_str());
    }
  }
  c_tbepti(table, columns[2], kFixtureRows + 1, 42);
  c_tbtclo(table);
  if (c_iraferr() != 0) {
    throw std::runtime_error("cannot make fixture " + name + ": " + c_iraferrmsg());
  }
}

// A copy of the FITS fixture whose table unit claims 10^13 columns: the
// FITS library must never be let into it, or it asks for that many column
// descriptions at once.
void MakeDamagedFitsFixture(const std::string& from, const std::string& name) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const std::size_t card = bytes.find("TFIELDS =", 2880);
  if (card == std::string::npos || card % 80 != 0) {
    throw std::runtime_error("cannot make fixture " + name + ": no TFIELDS card in " + from);
  }
  bytes.replace(card + 10, 20, "      10000000000000");
  WriteFile(name, bytes);
}

}  // namespace

void MakeFixtureTables() {
  static const bool made = [] {
    StartTables();
    MakeFixtureTable("rows.tab", 0, true);
    MakeFixtureTable("cols.tab", 12, true);
    MakeFixtureTable("t.txt", 13, false);
    MakeFixtureTable("t.fits", 0, true);
    MakeDamagedFitsFixture("t.fits", "damaged.fits");
    WriteFile("cols.lis", "flux  # the fluxes\nname, @more.lis\n");
    WriteFile("more.lis", "count\n");
    WriteFile("rows.lis", "count = 1:3\n");
    WriteFile("loop.lis", "@loop.lis\n");
    return true;
  }();
  (void)made;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const std::string& ScratchDirectory() {
  // Never destroyed: the exit handler that removes it runs after the
  // destructors of statics made later.
  static const std::string& directory = *[] {
    auto* pattern = new std::string((fs::temp_directory_path() / "kelm-fuzz-XXXXXX").string());
    if (pattern->size() >= sizeof scratch_path || mkdtemp(pattern->data()) == nullptr) {
      throw std::runtime_error("cannot make a scratch directory");
    }
    pattern->copy(scratch_path, pattern->size());
    KeepEndingSignals();
    return pattern;
  }();
  static const bool removed_at_exit = std::atexit(RemoveScratch) == 0;
  (void)removed_at_exit;
  return directory;
}

std::string ScratchPath(const std::string& name) { return ScratchDirectory() + "/" + name; }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

void StartTables() {
  static const bool started = [] {
    StreamsAtStart();
    ScratchDirectory();
    sigaction(SIGABRT, nullptr, &AbortActionBeforeIraf());
    c_irafinit(0, nullptr);
    KeepEndingSignals();
    const rlimit limit{kMaxFileBytes, kMaxFileBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    if (chdir(ScratchDirectory().c_str()) != 0) {
      throw std::runtime_error("cannot enter the scratch directory");
    }
    return true;
  }();
  (void)started;
}

void CheckStandardStreams() {
  if (StandardStreams() != StreamsAtStart()) {
    std::fputs("a standard stream was closed or replaced\n", stderr);
    std::abort();
  }
}

void CatchKelmMessages() { kelm_errhandler = DropOrThrow; }

void ReadTable(brask_handle table) {
  ReadParameters(table);
  const std::vector<brask_handle> columns = ReadColumns(table);
  const int ncols = static_cast<int>(columns.size());
  const int nrows = std::clamp(c_tbpsta(table, tables::kRows), 0, kMaxRows);
  for (int row = 1; row <= nrows; ++row) {
    int actual = 0;
    c_tbsirow(table, row, &actual);
    for (brask_handle column : columns) ReadElements(table, column, row);
    if (ncols == 0) continue;
    ReadColumnValues<double>(ncols, [&](double* v, std::int64_t* nulls) {
      c_tbrgtd(table, columns.data(), v, nulls, ncols, row);
    });
    std::vector<std::int64_t> nulls(static_cast<std::size_t>(ncols));
    StringArray strings(ncols, kTextLength);
    c_tbrgtt(table, columns.data(), strings.data(), nulls.data(), kTextLength, ncols, row);
  }
  if (nrows == 0) return;
  for (brask_handle column : columns) {
    ReadColumnValues<double>(nrows, [&](double* v, std::int64_t* nulls) {
      c_tbcgtd(table, column, v, nulls, 1, nrows);
    });
    ReadColumnValues<float>(nrows, [&](float* v, std::int64_t* nulls) {
      c_tbcgtr(table, column, v, nulls, 1, nrows);
    });
    ReadColumnValues<std::int64_t>(nrows, [&](std::int64_t* v, std::int64_t* nulls) {
      c_tbcgti(table, column, v, nulls, 1, nrows);
    });
    ReadColumnValues<short>(nrows, [&](short* v, std::int64_t* nulls) {
      c_tbcgts(table, column, v, nulls, 1, nrows);
    });
    ReadColumnValues<std::int64_t>(nrows, [&](std::int64_t* v, std::int64_t* nulls) {
      c_tbcgtb(table, column, v, nulls, 1, nrows);
    });
    std::vector<std::int64_t> nulls(static_cast<std::size_t>(nrows));
    StringArray strings(nrows, kTextLength);
    c_tbcgtt(table, column, strings.data(), nulls.data(), kTextLength, 1, nrows);
  }
}

void WriteTable(brask_handle table) {
  const int nrows = c_tbpsta(table, tables::kRows);
  const int ncols = std::min(c_tbpsta(table, tables::kColumns), kMaxColumns);
  for (int n = 1; n <= ncols; ++n) {
    const brask_handle column = c_tbcnum(table, n);
    if (column == 0 || c_iraferr() != 0) continue;
    c_tbeptd(table, column, 1, 2.5);
    c_tbeptt(table, column, 1, "17");
    if (nrows >= 0 && nrows < kMaxRows) c_tbepti(table, column, nrows + 1, 3);
  }
  c_tbhadt(table, "FUZZED", "yes");
}

void ExerciseTable(const std::string& name, bool write) {
  brask_handle table = c_tbtopn(name.c_str(), BRASK_TB_READ_ONLY, 0);
  if (c_iraferr() != 0) return;
  ReadTable(table);
  c_tbtclo(table);
  CheckStandardStreams();
  if (!write) return;
  table = c_tbtopn(name.c_str(), BRASK_TB_READ_WRITE, 0);
  if (c_iraferr() != 0) return;
  WriteTable(table);
  c_tbtclo(table);
  table = c_tbtopn(name.c_str(), BRASK_TB_READ_ONLY, 0);
  if (c_iraferr() != 0) return;
  ReadTable(table);
  c_tbtclo(table);
  CheckStandardStreams();
}

}  // namespace fuzz

// Every target is linked with _exit wrapped (CMakeLists.txt): a fatal
// error of the run time or the bindings, which ends the process at once
// with status 255 (an exception inside IRAF included), is a finding like a
// crash, with the input kept. IRAF handles SIGABRT itself, so the abort
// goes to the handler it replaced.
extern "C" [[noreturn]] void __real__exit(int status);
extern "C" [[noreturn]] void __wrap__exit(int status) {
  if (status != 0) {
    sigaction(SIGABRT, &fuzz::AbortActionBeforeIraf(), nullptr);
    std::abort();
  }
  __real__exit(status);
}
