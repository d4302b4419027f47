// A text table read and written by the table library beside astropy's fast
// reader and writer and numpy's loadtxt, on the same file. Two shapes:
// "numeric", four double columns (a million rows by default), and "mixed",
// twenty columns (int, double, text, double, five times over; a hundred
// thousand rows by default). Not a test: run by hand (see
// docs/benchmarks.md).
//
//   tables_text_speed_benchmark [--shape numeric|mixed|both] [--rows N] [--runs K]
//                               [--dir DIR] [--python P]
//
// Every run is a fresh process, so that each side's peak memory (the
// process's largest resident size, as the host counts it) is its own: the
// library's is the whole program's, astropy's and numpy's include the
// interpreter and its modules. Each process times only its own job: the
// library side opens the table, gets every column whole and closes it
// (reading); creates the table, puts its columns and closes it, which writes
// the file (writing). Astropy reads the file with its fast reader twice
// over: told the format outright (guess=False), and left to guess as it does
// by default (which costs it more); it writes the table with its fast
// writer. numpy reads the file with loadtxt. One line per job gives the
// medians, the library's ratio to each, and the peak memories beside the
// file's size (for the library, also its own part: the peak less what the
// caller's arrays took before the call). Python is looked for in --python,
// python3, then /usr/bin/python3; without astropy and numpy only the
// library's figures are printed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brask.h"

namespace {

constexpr int kTextWidth = 16;
constexpr int kTextTableType = 13;
constexpr int kTableTypeCode = 5;

// What a column holds; its values are a function of the row number.
enum class Kind { kInt, kFirstDouble, kText, kSecondDouble };

struct Shape {
  std::string name;
  std::vector<Kind> columns;
  long default_rows;
};

Shape NumericShape() {
  return {"numeric",
          {Kind::kFirstDouble, Kind::kSecondDouble, Kind::kFirstDouble, Kind::kSecondDouble},
          1000000};
}

Shape MixedShape() {
  Shape shape{"mixed", {}, 100000};
  for (int k = 0; k < 5; ++k) {
    shape.columns.insert(shape.columns.end(),
                         {Kind::kInt, Kind::kFirstDouble, Kind::kText, Kind::kSecondDouble});
  }
  return shape;
}

Shape ShapeNamed(const std::string& name) {
  if (name == "numeric") return NumericShape();
  if (name == "mixed") return MixedShape();
  throw std::runtime_error("no shape " + name);
}

struct Options {
  long rows = 0;  // 0: the shape's own
  int runs = 5;
  std::vector<std::string> shapes = {"numeric", "mixed"};
  std::string dir;
  std::string python;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rows" && has_value) {
      options.rows = std::max(1L, std::atol(argv[++i]));
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--shape" && has_value) {
      const std::string shape = argv[++i];
      options.shapes = shape == "both" ? std::vector<std::string>{"numeric", "mixed"}
                                       : std::vector<std::string>{shape};
    } else if (arg == "--dir" && has_value) {
      options.dir = argv[++i];
    } else if (arg == "--python" && has_value) {
      options.python = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--shape numeric|mixed|both] [--rows N] [--runs K] [--dir DIR] "
                   "[--python P]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return options;
}

// ---- The values, a function of the row and column numbers --------------------------

std::int64_t IntOf(long i, int k) { return i + 1 + k; }
double FirstDoubleOf(long i, int k) { return std::sqrt(static_cast<double>(i + k)) * 1.000001; }
double SecondDoubleOf(long i, int k) { return static_cast<double>(i + k) / 7.0 - 20000.0; }
std::string TextOf(long i, int k) { return "name-" + std::to_string((i + k) % 1000003); }

std::string ColumnName(int k) { return "c" + std::to_string(k + 1); }

void MakeFile(const std::string& path, const Shape& shape, long rows) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  for (long i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < shape.columns.size(); ++k) {
      const int c = static_cast<int>(k);
      const char* gap = k == 0 ? "" : " ";
      switch (shape.columns[k]) {
        case Kind::kInt:
          std::fprintf(file, "%s%lld", gap, static_cast<long long>(IntOf(i, c)));
          break;
        case Kind::kFirstDouble:
          std::fprintf(file, "%s%.15g", gap, FirstDoubleOf(i, c));
          break;
        case Kind::kText:
          std::fprintf(file, "%s%s", gap, TextOf(i, c).c_str());
          break;
        case Kind::kSecondDouble:
          std::fprintf(file, "%s%.10g", gap, SecondDoubleOf(i, c));
          break;
      }
    }
    std::fputc('\n', file);
  }
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
}

// ---- The library's jobs, each in a process of its own ----------------------------------

void Check(const char* what) {
  if (c_iraferr() != 0) throw std::runtime_error(std::string(what) + ": " + c_iraferrmsg());
}

// The process's peak resident size so far: what the caller's own arrays
// took before the library was called.
long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One column's values as the caller holds them.
struct ColumnBuffer {
  std::vector<std::int64_t> ints;
  std::vector<double> doubles;
  std::vector<char> text_bytes;
  std::vector<std::string> text_values;
  std::vector<char*> texts;
};

// Opens the table, gets every column whole, closes it; prints the time and
// a count of the values that differ from what the file was made of.
int LibraryRead(const Shape& shape, const std::string& path, long rows) {
  const int n = static_cast<int>(rows);
  const int ncols = static_cast<int>(shape.columns.size());
  std::vector<std::int64_t> nulls(n);
  std::vector<ColumnBuffer> buffers(ncols);
  for (int k = 0; k < ncols; ++k) {
    ColumnBuffer& b = buffers[k];
    switch (shape.columns[k]) {
      case Kind::kInt: b.ints.resize(n); break;
      case Kind::kText:
        b.text_bytes.resize(static_cast<std::size_t>(n) * (kTextWidth + 2));
        b.texts.resize(n);
        for (int i = 0; i < n; ++i) {
          b.texts[i] = b.text_bytes.data() + static_cast<std::size_t>(i) * (kTextWidth + 2);
        }
        break;
      default: b.doubles.resize(n); break;
    }
  }
  std::vector<std::string> names;
  for (int k = 0; k < ncols; ++k) names.push_back(ColumnName(k));
  std::vector<const char*> name_pointers;
  for (const std::string& name : names) name_pointers.push_back(name.c_str());

  const long before_kib = PeakKib();
  const auto start = std::chrono::steady_clock::now();
  const brask_handle table = c_tbtopn(path.c_str(), BRASK_TB_READ_ONLY, 0);
  Check("c_tbtopn");
  std::vector<brask_handle> c(ncols);
  c_tbcfnd(table, name_pointers.data(), c.data(), ncols);
  for (int k = 0; k < ncols; ++k) {
    ColumnBuffer& b = buffers[k];
    switch (shape.columns[k]) {
      case Kind::kInt: c_tbcgti(table, c[k], b.ints.data(), nulls.data(), 1, n); break;
      case Kind::kText:
        c_tbcgtt(table, c[k], b.texts.data(), nulls.data(), kTextWidth, 1, n);
        break;
      default: c_tbcgtd(table, c[k], b.doubles.data(), nulls.data(), 1, n); break;
    }
  }
  Check("c_tbcgt");
  c_tbtclo(table);
  Check("c_tbtclo");
  const double seconds = Seconds(start);

  long wrong = 0;
  for (int k = 0; k < ncols; ++k) {
    const ColumnBuffer& b = buffers[k];
    for (long i = 0; i < rows; ++i) {
      // The file holds 15 and 10 significant digits.
      switch (shape.columns[k]) {
        case Kind::kInt: wrong += b.ints[i] != IntOf(i, k); break;
        case Kind::kText: wrong += TextOf(i, k) != b.texts[i]; break;
        case Kind::kFirstDouble: {
          const double want = FirstDoubleOf(i, k);
          wrong += std::fabs(b.doubles[i] - want) > 1e-13 * (1 + want);
          break;
        }
        case Kind::kSecondDouble: {
          const double want = SecondDoubleOf(i, k);
          wrong += std::fabs(b.doubles[i] - want) > 1e-9 * (1 + std::fabs(want));
          break;
        }
      }
    }
  }
  std::printf("%.6f %ld %ld\n", seconds, wrong, before_kib);
  return 0;
}

// Creates a text table, puts its columns whole, closes it (which writes the
// file); prints the time.
int LibraryWrite(const Shape& shape, const std::string& path, long rows) {
  const int n = static_cast<int>(rows);
  const int ncols = static_cast<int>(shape.columns.size());
  std::vector<ColumnBuffer> buffers(ncols);
  std::vector<std::vector<const char*>> texts(ncols);
  for (int k = 0; k < ncols; ++k) {
    ColumnBuffer& b = buffers[k];
    for (long i = 0; i < rows; ++i) {
      switch (shape.columns[k]) {
        case Kind::kInt: b.ints.push_back(IntOf(i, k)); break;
        case Kind::kText: b.text_values.push_back(TextOf(i, k)); break;
        case Kind::kFirstDouble: b.doubles.push_back(FirstDoubleOf(i, k)); break;
        case Kind::kSecondDouble: b.doubles.push_back(SecondDoubleOf(i, k)); break;
      }
    }
    for (const std::string& text : b.text_values) texts[k].push_back(text.c_str());
  }
  std::remove(path.c_str());

  const long before_kib = PeakKib();
  const auto start = std::chrono::steady_clock::now();
  const brask_handle table = c_tbtopn(path.c_str(), BRASK_TB_NEW_FILE, 0);
  Check("c_tbtopn");
  c_tbpset(table, kTableTypeCode, kTextTableType);
  std::vector<brask_handle> c(ncols);
  for (int k = 0; k < ncols; ++k) {
    const Kind kind = shape.columns[k];
    const int type = kind == Kind::kInt ? 4 : kind == Kind::kText ? -kTextWidth : 7;
    c_tbcdef1(table, &c[k], ColumnName(k).c_str(), "", "", type, 1);
    Check("c_tbcdef1");
  }
  c_tbtcre(table);
  Check("c_tbtcre");
  for (int k = 0; k < ncols; ++k) {
    const ColumnBuffer& b = buffers[k];
    switch (shape.columns[k]) {
      case Kind::kInt: c_tbcpti(table, c[k], b.ints.data(), 1, n); break;
      case Kind::kText: c_tbcptt(table, c[k], texts[k].data(), kTextWidth, 1, n); break;
      default: c_tbcptd(table, c[k], b.doubles.data(), 1, n); break;
    }
  }
  Check("c_tbcpt");
  c_tbtclo(table);
  Check("c_tbtclo");
  std::printf("%.6f 0 %ld\n", Seconds(start), before_kib);
  return 0;
}

// ---- The Python side's jobs ----------------------------------------------------------
// Each is given the file, the row count and the shape's column kinds ("idtd...").

const char* const kAstropyRead =
    "import sys, time\n"
    "from astropy.io import ascii\n"
    "t = time.perf_counter()\n"
    "table = ascii.read(sys.argv[1], format='no_header', fast_reader=True, guess=False)\n"
    "print('%.6f %d' % (time.perf_counter() - t, len(table) != int(sys.argv[2])))\n";

const char* const kAstropyGuessingRead =
    "import sys, time\n"
    "from astropy.io import ascii\n"
    "t = time.perf_counter()\n"
    "table = ascii.read(sys.argv[1], format='no_header', fast_reader=True)\n"
    "print('%.6f %d' % (time.perf_counter() - t, len(table) != int(sys.argv[2])))\n";

const char* const kNumpyRead =
    "import sys, time\n"
    "import numpy\n"
    "kinds = {'i': 'i8', 'd': 'f8', 't': 'U16'}\n"
    "dtype = [('c%d' % (k + 1), kinds[c]) for k, c in enumerate(sys.argv[3])]\n"
    "t = time.perf_counter()\n"
    "table = numpy.loadtxt(sys.argv[1], dtype=dtype)\n"
    "print('%.6f %d' % (time.perf_counter() - t, len(table) != int(sys.argv[2])))\n";

const char* const kAstropyWrite =
    "import sys, time\n"
    "from astropy.io import ascii\n"
    "table = ascii.read(sys.argv[1], format='no_header', fast_reader=True, guess=False)\n"
    "t = time.perf_counter()\n"
    "ascii.write(table, sys.argv[1] + '.out', format='no_header', fast_writer=True,\n"
    "            overwrite=True)\n"
    "print('%.6f 0' % (time.perf_counter() - t))\n";

std::string KindLetters(const Shape& shape) {
  std::string letters;
  for (Kind kind : shape.columns) letters += kind == Kind::kInt ? 'i' : kind == Kind::kText ? 't' : 'd';
  return letters;
}

// ---- Running a job --------------------------------------------------------------------

struct Result {
  double seconds = 0;
  long wrong = 0;
  long peak_kib = 0;
  long before_kib = 0;  // the library's side: its caller's arrays
  bool ok = false;
};

// Runs argv in a new process; its first output line holds the seconds and
// the count of wrong values.
Result RunJob(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char block[256];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) text.append(block, n);
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Result result;
  result.peak_kib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              std::sscanf(text.c_str(), "%lf %ld %ld", &result.seconds, &result.wrong,
                          &result.before_kib) >= 2;
  return result;
}

std::string FindPython(const Options& options) {
  std::vector<std::string> candidates = {"python3", "/usr/bin/python3"};
  if (!options.python.empty()) candidates.insert(candidates.begin(), options.python);
  for (const std::string& python : candidates) {
    const std::string probe = python + " -c 'import astropy.io.ascii, numpy' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
  double median = 0, best = 0;
  long peak_kib = 0;
  long library_kib = 0;  // the peak less what the caller held before the call
  bool ok = false;
};

Summary Summarize(const std::vector<Result>& results) {
  Summary s;
  std::vector<double> times;
  s.ok = !results.empty();
  for (const Result& r : results) {
    s.ok = s.ok && r.ok && r.wrong == 0;
    times.push_back(r.seconds);
    s.peak_kib = std::max(s.peak_kib, r.peak_kib);
    s.library_kib = std::max(s.library_kib, r.peak_kib - r.before_kib);
  }
  if (!times.empty()) {
    s.median = Median(times);
    s.best = *std::min_element(times.begin(), times.end());
  }
  return s;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void PrintLibrary(const std::string& job, const Summary& lib, double file_mib) {
  std::printf("%-14s library         %8.3f s (best %.3f), peak %7.1f MiB, of which the "
              "library's %.1f MiB = %.2fx the file%s\n",
              job.c_str(), lib.median, lib.best, lib.peak_kib / 1024.0, lib.library_kib / 1024.0,
              lib.library_kib / 1024.0 / file_mib, lib.ok ? "" : "  FAILED or values differ");
}

void PrintOther(const std::string& job, const char* who, const Summary& lib,
                const Summary& other) {
  std::printf("%-14s %-15s %8.3f s (best %.3f), peak %7.1f MiB%s; library / it: %.2fx "
              "(medians)\n",
              job.c_str(), who, other.median, other.best, other.peak_kib / 1024.0,
              other.ok ? "" : "  FAILED", lib.median / other.median);
}

void RunShape(const Shape& shape, const Options& options, const std::filesystem::path& dir,
              const std::string& python) {
  const long row_count = options.rows > 0 ? options.rows : shape.default_rows;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string file = (dir / (shape.name + ".txt")).string();
  const std::string written = (dir / (shape.name + "-written.txt")).string();
  const std::string rows = std::to_string(row_count);
  const std::string kinds = KindLetters(shape);
  MakeFile(file, shape, row_count);
  const double file_mib = std::filesystem::file_size(file) / 1048576.0;

  std::printf("%s: rows %ld, columns %zu (%s), file %.1f MiB, runs %d; load average at start "
              "%s\n",
              shape.name.c_str(), row_count, shape.columns.size(), kinds.c_str(), file_mib,
              options.runs, LoadAverage().c_str());
  std::vector<Result> lib_read, lib_write, py_read, py_guess, np_read, py_write;
  for (int k = 0; k < options.runs; ++k) {
    lib_read.push_back(RunJob({self, "--library-read", shape.name, file, rows}));
    if (python.empty()) continue;
    py_read.push_back(RunJob({python, "-c", kAstropyRead, file, rows}));
    py_guess.push_back(RunJob({python, "-c", kAstropyGuessingRead, file, rows}));
    np_read.push_back(RunJob({python, "-c", kNumpyRead, file, rows, kinds}));
  }
  for (int k = 0; k < options.runs; ++k) {
    lib_write.push_back(RunJob({self, "--library-write", shape.name, written, rows}));
    if (!python.empty()) py_write.push_back(RunJob({python, "-c", kAstropyWrite, file, rows}));
  }
  const Summary lib_r = Summarize(lib_read), lib_w = Summarize(lib_write);
  const std::string read = shape.name + " read", write = shape.name + " write";
  PrintLibrary(read, lib_r, file_mib);
  if (!python.empty()) {
    PrintOther(read, "astropy", lib_r, Summarize(py_read));
    PrintOther(read, "astropy guessing", lib_r, Summarize(py_guess));
    PrintOther(read, "numpy loadtxt", lib_r, Summarize(np_read));
  }
  PrintLibrary(write, lib_w, file_mib);
  if (!python.empty()) PrintOther(write, "astropy", lib_w, Summarize(py_write));
  std::printf("load average at end %s\n", LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && (std::string(argv[1]) == "--library-read" ||
                    std::string(argv[1]) == "--library-write")) {
    c_irafinit(0, nullptr);
    try {
      const Shape shape = ShapeNamed(argv[2]);
      const long rows = std::atol(argv[4]);
      return std::string(argv[1]) == "--library-read" ? LibraryRead(shape, argv[3], rows)
                                                       : LibraryWrite(shape, argv[3], rows);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  const Options options = ParseOptions(argc, argv);
  std::filesystem::path dir;
  const bool scratch = options.dir.empty();
  if (scratch) {
    std::string pattern = (std::filesystem::temp_directory_path() / "text-speed-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = pattern;
  } else {
    dir = options.dir;
    std::filesystem::create_directories(dir);
  }
  int status = 0;
  try {
    const std::string python = FindPython(options);
    if (python.empty()) std::printf("astropy or numpy not found: the library's figures only\n");
    for (const std::string& name : options.shapes) RunShape(ShapeNamed(name), options, dir, python);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  if (scratch) std::filesystem::remove_all(dir);
  return status;
}
