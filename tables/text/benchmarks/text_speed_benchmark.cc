// A text table read and written by the table library beside astropy's fast
// reader and writer, on the same file: four columns (int, double, text,
// double) of a million rows by default. Not a test: run by hand (see the
// README, "Speed benchmark").
//
//   tables_text_speed_benchmark [--rows N] [--runs K] [--dir DIR] [--python P]
//
// Every run is a fresh process, so that each side's peak memory (the
// process's largest resident size, as the host counts it) is its own: the
// library's is the whole program's, astropy's includes the interpreter and
// its modules. Each process times only its own job: the library side opens
// the table, gets all four columns whole and closes it (reading); creates
// the table, puts the four columns and closes it, which writes the file
// (writing); astropy reads the file with its fast reader into a table, or
// writes that table with its fast writer. One line per job gives the
// medians, their ratio (library / astropy) and the peak memories beside the
// file's size (for the library, also its own part: the peak less what the
// caller's arrays took before the call). Astropy is looked for in --python, python3, then
// /usr/bin/python3; without it only the library's figures are printed.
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

constexpr int kColumns = 4;
constexpr int kTextWidth = 16;
constexpr int kTextTableType = 13;
constexpr int kTableTypeCode = 5;
const char* const kNames[kColumns] = {"c1", "c2", "c3", "c4"};

struct Options {
  long rows = 1000000;
  int runs = 5;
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
    } else if (arg == "--dir" && has_value) {
      options.dir = argv[++i];
    } else if (arg == "--python" && has_value) {
      options.python = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--runs K] [--dir DIR] [--python P]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  return options;
}

// ---- The values, a function of the row number -------------------------------------

std::int64_t IntOf(long i) { return i + 1; }
double FirstDoubleOf(long i) { return std::sqrt(static_cast<double>(i)) * 1.000001; }
double SecondDoubleOf(long i) { return static_cast<double>(i) / 7.0 - 20000.0; }
std::string TextOf(long i) { return "name-" + std::to_string(i % 1000003); }

void MakeFile(const std::string& path, long rows) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  for (long i = 0; i < rows; ++i) {
    std::fprintf(file, "%lld %.15g %s %.10g\n", static_cast<long long>(IntOf(i)),
                 FirstDoubleOf(i), TextOf(i).c_str(), SecondDoubleOf(i));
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

// Opens the table, gets its four columns whole, closes it; prints the time
// and a check of what was read.
int LibraryRead(const std::string& path, long rows) {
  const int n = static_cast<int>(rows);
  std::vector<std::int64_t> ints(n), nulls(n);
  std::vector<double> first(n), second(n);
  std::vector<char> text_bytes(static_cast<std::size_t>(n) * (kTextWidth + 2));
  std::vector<char*> texts(n);
  for (int i = 0; i < n; ++i) texts[i] = text_bytes.data() + static_cast<std::size_t>(i) * (kTextWidth + 2);

  const long before_kib = PeakKib();
  const auto start = std::chrono::steady_clock::now();
  const brask_handle table = c_tbtopn(path.c_str(), BRASK_TB_READ_ONLY, 0);
  Check("c_tbtopn");
  brask_handle c[kColumns] = {};
  c_tbcfnd(table, kNames, c, kColumns);
  c_tbcgti(table, c[0], ints.data(), nulls.data(), 1, n);
  c_tbcgtd(table, c[1], first.data(), nulls.data(), 1, n);
  c_tbcgtt(table, c[2], texts.data(), nulls.data(), kTextWidth, 1, n);
  c_tbcgtd(table, c[3], second.data(), nulls.data(), 1, n);
  Check("c_tbcgt");
  c_tbtclo(table);
  Check("c_tbtclo");
  const double seconds = Seconds(start);

  long wrong = 0;
  for (long i = 0; i < rows; ++i) {
    // The file holds 15 and 10 significant digits.
    wrong += ints[i] != IntOf(i) || std::fabs(first[i] - FirstDoubleOf(i)) > 1e-13 * (1 + first[i]) ||
             TextOf(i) != texts[i] ||
             std::fabs(second[i] - SecondDoubleOf(i)) > 1e-9 * (1 + std::fabs(second[i]));
  }
  std::printf("%.6f %ld %ld\n", seconds, wrong, before_kib);
  return 0;
}

// Creates a text table, puts its four columns whole, closes it (which
// writes the file); prints the time.
int LibraryWrite(const std::string& path, long rows) {
  const int n = static_cast<int>(rows);
  std::vector<std::int64_t> ints(n);
  std::vector<double> first(n), second(n);
  std::vector<std::string> text_values(n);
  std::vector<const char*> texts(n);
  for (long i = 0; i < rows; ++i) {
    ints[i] = IntOf(i);
    first[i] = FirstDoubleOf(i);
    second[i] = SecondDoubleOf(i);
    text_values[i] = TextOf(i);
    texts[i] = text_values[i].c_str();
  }
  std::remove(path.c_str());

  const long before_kib = PeakKib();
  const auto start = std::chrono::steady_clock::now();
  const brask_handle table = c_tbtopn(path.c_str(), BRASK_TB_NEW_FILE, 0);
  Check("c_tbtopn");
  c_tbpset(table, kTableTypeCode, kTextTableType);
  const int types[kColumns] = {4, 7, -kTextWidth, 7};
  brask_handle c[kColumns] = {};
  for (int k = 0; k < kColumns; ++k) {
    c_tbcdef1(table, &c[k], kNames[k], "", "", types[k], 1);
    Check("c_tbcdef1");
  }
  c_tbtcre(table);
  Check("c_tbtcre");
  c_tbcpti(table, c[0], ints.data(), 1, n);
  c_tbcptd(table, c[1], first.data(), 1, n);
  c_tbcptt(table, c[2], texts.data(), kTextWidth, 1, n);
  c_tbcptd(table, c[3], second.data(), 1, n);
  Check("c_tbcpt");
  c_tbtclo(table);
  Check("c_tbtclo");
  std::printf("%.6f 0 %ld\n", Seconds(start), before_kib);
  return 0;
}

// ---- Astropy's jobs -------------------------------------------------------------------

const char* const kAstropyRead =
    "import sys, time\n"
    "from astropy.io import ascii\n"
    "t = time.perf_counter()\n"
    "table = ascii.read(sys.argv[1], format='no_header', fast_reader=True)\n"
    "print('%.6f %d' % (time.perf_counter() - t, len(table) != int(sys.argv[2])))\n";

const char* const kAstropyWrite =
    "import sys, time\n"
    "from astropy.io import ascii\n"
    "table = ascii.read(sys.argv[1], format='no_header', fast_reader=True)\n"
    "t = time.perf_counter()\n"
    "ascii.write(table, sys.argv[1] + '.out', format='no_header', fast_writer=True,\n"
    "            overwrite=True)\n"
    "print('%.6f 0' % (time.perf_counter() - t))\n";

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
    const std::string probe = python + " -c 'import astropy.io.ascii' >/dev/null 2>&1";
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

void PrintLine(const char* job, const Summary& lib, const Summary* astropy, double file_mib) {
  std::printf("%-8s library %8.3f s (best %.3f), peak %7.1f MiB, of which the library's "
              "%.1f MiB = %.2fx the file%s\n",
              job, lib.median, lib.best, lib.peak_kib / 1024.0, lib.library_kib / 1024.0,
              lib.library_kib / 1024.0 / file_mib, lib.ok ? "" : "  FAILED or values differ");
  if (astropy == nullptr) return;
  std::printf("%-8s astropy %8.3f s (best %.3f), peak %7.1f MiB%s\n", job, astropy->median,
              astropy->best, astropy->peak_kib / 1024.0, astropy->ok ? "" : "  FAILED");
  std::printf("%-8s ratio library / astropy: %.2fx (medians), %.2fx (best)\n", job,
              lib.median / astropy->median, lib.best / astropy->best);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && (std::string(argv[1]) == "--library-read" ||
                    std::string(argv[1]) == "--library-write")) {
    c_irafinit(0, nullptr);
    try {
      return std::string(argv[1]) == "--library-read" ? LibraryRead(argv[2], std::atol(argv[3]))
                                                       : LibraryWrite(argv[2], std::atol(argv[3]));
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
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string file = (dir / "table.txt").string();
    const std::string written = (dir / "written.txt").string();
    const std::string rows = std::to_string(options.rows);
    MakeFile(file, options.rows);
    const double file_mib = std::filesystem::file_size(file) / 1048576.0;
    const std::string python = FindPython(options);

    std::printf("rows %ld (int, double, text, double), file %.1f MiB, runs %d; load average "
                "at start %s\n",
                options.rows, file_mib, options.runs, LoadAverage().c_str());
    if (python.empty()) std::printf("astropy not found: the library's figures only\n");
    std::vector<Result> lib_read, lib_write, py_read, py_write;
    for (int k = 0; k < options.runs; ++k) {
      lib_read.push_back(RunJob({self, "--library-read", file, rows}));
      if (!python.empty()) py_read.push_back(RunJob({python, "-c", kAstropyRead, file, rows}));
    }
    for (int k = 0; k < options.runs; ++k) {
      lib_write.push_back(RunJob({self, "--library-write", written, rows}));
      if (!python.empty()) py_write.push_back(RunJob({python, "-c", kAstropyWrite, file, rows}));
    }
    const Summary py_r = Summarize(py_read), py_w = Summarize(py_write);
    PrintLine("read", Summarize(lib_read), python.empty() ? nullptr : &py_r, file_mib);
    PrintLine("write", Summarize(lib_write), python.empty() ? nullptr : &py_w, file_mib);
    std::printf("load average at end %s\n", LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  if (scratch) std::filesystem::remove_all(dir);
  return status;
}
