// The table library beside CFITSIO, one access pattern at a time: both
// sides build the same table (int, real, double, 16-character text, short;
// 34-byte rows) and do the same job on it in the same run, interleaved run
// by run, and one line per operation gives the median times and their ratio
// (library / CFITSIO). Not a test: run by hand (docs/benchmarks.md).
//
//   tables_speed_benchmark [--rows N] [--runs K] [--only TEXT]... [--dir DIR]
//
// --rows: rows of the table (default 1000000); --runs: runs of each side per
// operation (default 5); --only: run the operations whose name holds TEXT;
// --dir: work in DIR and keep the files there (default: a scratch directory
// removed at the end).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brask.h"
#include "sides.h"

namespace speed {
namespace {

using Job = std::function<Outcome()>;

// One line of the report: the library job and, unless cfitsio is empty, the CFITSIO job timed
// beside it. Each job returns its seconds and a check value.
struct Operation {
  std::string name;
  Job library;
  Job cfitsio;  // empty: measured by hand against another reader
};

// Command-line settings; an empty dir means a scratch directory that main creates and removes.
struct Options {
  long rows = 1000000;
  int runs = 5;
  std::vector<std::string> only;
  std::string dir;
};

// Takes each flag together with the argument after it. A flag with no following value, or any
// unknown argument, prints usage and exits with status 2. --rows and --runs are clamped to at
// least 1, so a non-number (atol/atoi give 0) becomes 1, which also keeps Median from getting an
// empty list. --only may repeat, and its texts accumulate.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rows" && has_value) {
      options.rows = std::max(1L, std::atol(argv[++i]));
    } else if (arg == "--runs" && has_value) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && has_value) {
      options.only.push_back(argv[++i]);
    } else if (arg == "--dir" && has_value) {
      options.dir = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rows N] [--runs K] [--only TEXT]... [--dir DIR]\n", argv[0]);
      std::exit(2);
    }
  }
  return options;
}

// With no --only, every operation runs; otherwise a name is kept if it contains any of the texts.
// For example, --only text keeps the three text-column reads and the text-table read.
bool Wanted(const Options& options, const std::string& name) {
  if (options.only.empty()) return true;
  return std::any_of(options.only.begin(), options.only.end(),
                     [&](const std::string& text) { return name.find(text) != std::string::npos; });
}

// Returns the first three fields of /proc/loadavg. If the file cannot be read, the fields stay
// empty and the result is two spaces.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Takes the vector by value, so sorting leaves the caller's times alone. With an odd count it
// returns the middle value, e.g. {3,1,2} gives 2. With an even count it returns the mean of the
// middle two, e.g. {4,1,3,2} gives 2.5. Needs at least one value.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two check values agree if they are equal or within a relative 1e-9 of the larger magnitude. For
// example, 1000000 and 1000000.0005 agree, since the difference 5e-4 is within 1e-3.
bool SameCheck(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Builds the full list in report order. The jobs hold v, f and the path references by reference,
// so values and files must outlive the list, as they do in main. Library reads use the
// row-ordered, column-ordered or library FITS tables. CFITSIO reads f.fits and writes f.fits +
// ".new". Writing jobs on both sides go to scratch names, so the read tables stay as built.
std::vector<Operation> Operations(const TableValues& v, const Files& f) {
  namespace lib = library;
  namespace cf = cfitsio;
  const std::string& rows = f.row_ordered;
  const std::string& columns = f.column_ordered;
  // Pairs a library read of one column of `table` with the CFITSIO read of the same column index
  // from f.fits.
  auto column_read = [&](const char* what, const std::string& table, int column) {
    return Operation{std::string(what),
                     [&v, &table, column] { return lib::ReadColumn(v, table, column); },
                     [&v, &f, column] { return cf::ReadColumn(v, f.fits, column); }};
  };
  auto overwrite = [&](const char* format, const std::string& table) {
    return Operation{std::string(format) + ": overwrite the double column of the table",
                     [&v, &table] { return lib::OverwriteColumn(v, table); },
                     [&v, &f] { return cf::OverwriteColumn(v, f.fits); }};
  };
  // CFITSIO has no row-get job, so the two-row-gets operations are timed against its element
  // reads.
  std::vector<Operation> ops = {
      {"column-ordered: append row by row, 5 element puts per row",
       [&] { return lib::AppendByElements(v, f.scratch, kColumnOrdered); },
       [&] { return cf::AppendByElements(v, f.fits + ".new"); }},
      {"row-ordered: append row by row, 5 element puts per row",
       [&] { return lib::AppendByElements(v, f.scratch, kRowOrdered); },
       [&] { return cf::AppendByElements(v, f.fits + ".new"); }},
      {"column-ordered: read row by row, 5 element gets per row",
       [&] { return lib::ReadByElements(v, columns); },
       [&] { return cf::ReadByElements(v, f.fits); }},
      {"row-ordered: read row by row, 5 element gets per row",
       [&] { return lib::ReadByElements(v, rows); },
       [&] { return cf::ReadByElements(v, f.fits); }},
      {"column-ordered: read row by row, 2 row gets per row",
       [&] { return lib::ReadByRows(v, columns); },
       [&] { return cf::ReadByElements(v, f.fits); }},
      {"row-ordered: read row by row, 2 row gets per row",
       [&] { return lib::ReadByRows(v, rows); },
       [&] { return cf::ReadByElements(v, f.fits); }},
      {"row-ordered: write whole columns",
       [&] { return lib::WriteColumns(v, f.scratch, kRowOrdered); },
       [&] { return cf::WriteColumns(v, f.fits + ".new"); }},
      {"column-ordered: write whole columns",
       [&] { return lib::WriteColumns(v, f.scratch, kColumnOrdered); },
       [&] { return cf::WriteColumns(v, f.fits + ".new"); }},
      {"FITS: write whole columns",
       [&] { return lib::WriteColumns(v, f.scratch_fits, kFits); },
       [&] { return cf::WriteColumns(v, f.fits + ".new"); }},
      overwrite("row-ordered", rows),
      overwrite("column-ordered", columns),
      overwrite("FITS", f.library_fits),
      column_read("row-ordered: read the int column", rows, 0),
      column_read("row-ordered: read the double column", rows, 2),
      column_read("column-ordered: read the int column", columns, 0),
      column_read("column-ordered: read the double column", columns, 2),
      column_read("FITS: read the double column", f.library_fits, 2),
      column_read("row-ordered: read the text column", rows, 3),
      column_read("column-ordered: read the text column", columns, 3),
      column_read("FITS: read the text column", f.library_fits, 3),
      {"row-ordered: open + 5 columns + close", [&] { return lib::OpenReadClose(v, rows); },
       [&] { return cf::OpenReadClose(v, f.fits); }},
      {"column-ordered: open + 5 columns + close",
       [&] { return lib::OpenReadClose(v, columns); },
       [&] { return cf::OpenReadClose(v, f.fits); }},
      {"FITS: open + 5 columns + close", [&] { return lib::OpenReadClose(v, f.library_fits); },
       [&] { return cf::OpenReadClose(v, f.fits); }},
  };
  // Each entry of kSelections appears once per table order, with the library selector and the
  // CFITSIO expression for the same selection.
  for (const char* order : {"row-ordered", "column-ordered"}) {
    const std::string& table = std::strcmp(order, "row-ordered") == 0 ? rows : columns;
    for (const Selection& s : kSelections) {
      ops.push_back({std::string(order) + ": row selection " + s.library,
                     [&table, s] { return lib::Select(table, s.library); },
                     [&f, s] { return cf::Select(f.fits, s.cfitsio); }});
    }
  }
  // A tenth of the rows, at least 1: the same formula main passes to BuildText. Both must change
  // together so that ReadText reads exactly the rows written.
  const long text_rows = std::max(1L, v.rows / 10);
  ops.push_back({"text table, " + std::to_string(text_rows) +
                     " rows: open + 5 columns + close (compare by hand)",
                 [&f, text_rows] { return lib::ReadText(f.text, text_rows); }, nullptr});
  return ops;
}

// Even runs time the library first and odd runs CFITSIO first; with no CFITSIO job only the
// library runs. Times are kept per side and reported as medians in ms, with the ratio library over
// CFITSIO: 120 ms against 80 ms prints 1.50x. Only the last run's check values are compared.
void Run(const Operation& op, int runs) {
  std::vector<double> library, cfitsio;
  Outcome lib_last, cf_last;
  for (int k = 0; k < runs; ++k) {
    // Each side goes first in every other run.
    if (k % 2 == 0 || !op.cfitsio) {
      lib_last = op.library();
      if (op.cfitsio) cf_last = op.cfitsio();
    } else {
      cf_last = op.cfitsio();
      lib_last = op.library();
    }
    library.push_back(lib_last.seconds);
    if (op.cfitsio) cfitsio.push_back(cf_last.seconds);
  }
  const double lib_ms = Median(library) * 1e3;
  if (!op.cfitsio) {
    std::printf("%-66s %10.1f ms %13s %8s\n", op.name.c_str(), lib_ms, "-", "-");
  } else {
    const double cf_ms = Median(cfitsio) * 1e3;
    const bool agree = SameCheck(lib_last.check, cf_last.check);
    std::printf("%-66s %10.1f ms %10.1f ms %7.2fx\n", op.name.c_str(), lib_ms, cf_ms,
                lib_ms / cf_ms);
    if (!agree) {
      std::printf("  results differ: library %.17g, CFITSIO %.17g\n", lib_last.check,
                  cf_last.check);
    }
  }
  // Flushed per operation so each line appears as soon as its runs finish.
  std::fflush(stdout);
}

}  // namespace
}  // namespace speed

int main(int argc, char** argv) {
  using namespace speed;
  // Options are parsed before the bindings are initialised, so a usage error exits without
  // touching them.
  const Options options = ParseOptions(argc, argv);
  c_irafinit(0, nullptr);

  std::filesystem::path dir;
  // Only a directory created here is removed at the end; a --dir directory and its files are kept.
  const bool scratch = options.dir.empty();
  if (scratch) {
    std::string pattern = (std::filesystem::temp_directory_path() / "speed-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string in place, so pattern then holds the created path.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = pattern;
  } else {
    dir = options.dir;
    std::filesystem::create_directories(dir);
  }
  Files files;
  files.row_ordered = (dir / "rows.tab").string();
  files.column_ordered = (dir / "columns.tab").string();
  files.fits = (dir / "cfitsio.fits").string();
  files.library_fits = (dir / "library.fits").string();
  files.text = (dir / "text.txt").string();
  files.scratch = (dir / "scratch.tab").string();
  files.scratch_fits = (dir / "scratch.fits").string();

  int status = 0;
  try {
    // Everything from here to the end of the runs may throw. The catch reports the error and still
    // lets the scratch directory be removed below.
    const TableValues values(options.rows);
    library::Build(values, files.row_ordered, kRowOrdered);
    library::Build(values, files.column_ordered, kColumnOrdered);
    cfitsio::Build(values, files.fits);
    // The library's FITS reads and overwrites act on a copy of the CFITSIO-built file, so they
    // never touch f.fits, which CFITSIO reads.
    std::filesystem::copy_file(files.fits, files.library_fits,
                               std::filesystem::copy_options::overwrite_existing);
    library::BuildText(values, files.text, std::max(1L, options.rows / 10));

    std::printf("rows %ld, runs %d, medians; load average at start %s\n", options.rows,
                options.runs, LoadAverage().c_str());
    std::printf("%-66s %13s %13s %8s\n", "operation", "library", "CFITSIO", "ratio");
    // The list is built once and filtered by name, so unwanted operations cost only their
    // construction.
    for (const Operation& op : Operations(values, files)) {
      if (Wanted(options, op.name)) Run(op, options.runs);
    }
    std::printf("load average at end %s\n", LoadAverage().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  if (scratch) std::filesystem::remove_all(dir);
  return status;
}
