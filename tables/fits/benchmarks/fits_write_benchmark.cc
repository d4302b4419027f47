// The cost of changing a FITS table safely (the file copied beside itself at
// the first change and put in place at the close, flushed to the disk),
// beside the FITS library changing the same file in place, on a file of
// 100 MB: a small table, a table of 100 MB and a small table after it.
//
// Each change is timed from the open to the close. "in place" is the FITS
// library alone; "in place, flushed" adds an fsync of the file at the end,
// which the safe way does as part of its close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "iraf_adapter.h"
#include "tables.h"

namespace {

constexpr long kBigRows = 12'500'000;  // one double each: 100 MB
constexpr long kSmallRows = 10;

class Scratch {
 public:
  Scratch() {
    std::string dir = (std::filesystem::temp_directory_path() / "fits-bench-XXXXXX").string();
    path_ = mkdtemp(dir.data());
    file_ = path_ + "/big.fits";
    Make();
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  const std::string& file() const { return file_; }

 private:
  void AddTable(fitsfile* f, const char* name, long rows, int& status) {
    char ttype[] = "X", tform[] = "1D", tunit[] = "";
    char* types[] = {ttype};
    char* forms[] = {tform};
    char* units[] = {tunit};
    ffcrtb(f, BINARY_TBL, 0, 1, types, forms, units, name, &status);
    std::vector<double> block(1'000'000, 1.5);
    for (long first = 1; first <= rows; first += static_cast<long>(block.size())) {
      const long n = std::min<long>(static_cast<long>(block.size()), rows - first + 1);
      ffpcld(f, 1, first, 1, n, block.data(), &status);
    }
  }
  void Make() {
    int status = 0;
    fitsfile* f = nullptr;
    ffinit(&f, file_.c_str(), &status);
    ffcrim(f, 16, 0, nullptr, &status);
    AddTable(f, "SMALL", kSmallRows, status);
    AddTable(f, "BIG", kBigRows, status);
    AddTable(f, "LAST", kSmallRows, status);
    ffclos(f, &status);
    if (status != 0) std::abort();
  }
  std::string path_, file_;
};

Scratch& File() {
  static Scratch* scratch = new Scratch;
  return *scratch;
}

// Made before any benchmark runs, so that none times the making.
const Scratch& kMadeFirst = File();

// ---- Through the table library -------------------------------------------------------

long Open(const std::string& name) {
  std::vector<short> lib = tables::iraf::ToLib(name);
  long mode = 2, none = 0;
  return tbtopn_(lib.data(), &mode, &none);
}

long ColumnX(long tp) {
  std::vector<short> x = tables::iraf::ToLib("X");
  long cp = 0;
  tbcfn1_(&tp, x.data(), &cp);
  return cp;
}

void LibraryCellChange(benchmark::State& state) {
  double value = 0;
  for (auto _ : state) {
    long tp = Open(File().file() + "[BIG]");
    long cp = ColumnX(tp), row = 5'000'000;
    value += 1;
    tbeptd_(&tp, &cp, &row, &value);
    tbtclo_(&tp);
  }
}

void LibraryRowsAddedToTheFirstTable(benchmark::State& state) {
  for (auto _ : state) {
    long tp = Open(File().file() + "[SMALL]");
    long cp = ColumnX(tp);
    std::vector<double> values(1000, 2.5);
    long first = tbpsta_(&tp, std::array<long, 1>{21}.data()) + 1;
    long last = first + 999;
    tbcptd_(&tp, &cp, values.data(), &first, &last);
    tbtclo_(&tp);
  }
}

void LibraryKeywordAdded(benchmark::State& state) {
  long n = 0;
  for (auto _ : state) {
    long tp = Open(File().file() + "[BIG]");
    std::vector<short> key = tables::iraf::ToLib("KEY" + std::to_string(n++ % 1000));
    double value = 1.25;
    tbhadd_(&tp, key.data(), &value);
    tbtclo_(&tp);
  }
}

// More old bytes than the journal keeps: the file is copied.
void LibraryWholeColumnRewritten(benchmark::State& state) {
  std::vector<double> values(kBigRows, 3.5);
  for (auto _ : state) {
    long tp = Open(File().file() + "[BIG]");
    long cp = ColumnX(tp), first = 1, last = kBigRows;
    tbcptd_(&tp, &cp, values.data(), &first, &last);
    tbtclo_(&tp);
  }
}

void LibraryOpenedForWritingOnlyRead(benchmark::State& state) {
  for (auto _ : state) {
    long tp = Open(File().file() + "[BIG]");
    long cp = ColumnX(tp), row = 5'000'000;
    double value = 0;
    tbegtd_(&tp, &cp, &row, &value);
    benchmark::DoNotOptimize(value);
    tbtclo_(&tp);
  }
}

// ---- The FITS library alone, in place ------------------------------------------------

template <class Change>
void InPlace(benchmark::State& state, const char* extension, bool flushed, Change change) {
  for (auto _ : state) {
    int status = 0;
    fitsfile* f = nullptr;
    ffopen(&f, (File().file() + "[" + extension + "]").c_str(), READWRITE, &status);
    change(f, status);
    ffclos(f, &status);
    if (flushed) {
      const int fd = open(File().file().c_str(), O_RDONLY);
      fsync(fd);
      close(fd);
    }
    if (status != 0) state.SkipWithError("FITS library failure");
  }
}

void InPlaceCellChange(benchmark::State& state, bool flushed) {
  double value = 0;
  InPlace(state, "BIG", flushed, [&](fitsfile* f, int& status) {
    value += 1;
    ffpcld(f, 1, 5'000'000, 1, 1, &value, &status);
  });
}

void InPlaceRowsAddedToTheFirstTable(benchmark::State& state, bool flushed) {
  InPlace(state, "SMALL", flushed, [&](fitsfile* f, int& status) {
    long rows = 0;
    ffgnrw(f, &rows, &status);
    std::vector<double> values(1000, 2.5);
    ffirow(f, rows, 1000, &status);
    ffpcld(f, 1, rows + 1, 1, 1000, values.data(), &status);
  });
}

void InPlaceWholeColumnRewritten(benchmark::State& state, bool flushed) {
  std::vector<double> values(kBigRows, 3.5);
  InPlace(state, "BIG", flushed, [&](fitsfile* f, int& status) {
    ffpcld(f, 1, 1, 1, kBigRows, values.data(), &status);
  });
}

void InPlaceKeywordAdded(benchmark::State& state, bool flushed) {
  long n = 0;
  InPlace(state, "BIG", flushed, [&](fitsfile* f, int& status) {
    const std::string key = "KEY" + std::to_string(n++ % 1000);
    ffukyd(f, key.c_str(), 1.25, 14, "", &status);
  });
}

#define KELM_FITS_PAIR(Name)                                                                  \
  BENCHMARK(Library##Name)->Iterations(5)->Unit(benchmark::kMillisecond);                     \
  BENCHMARK_CAPTURE(InPlace##Name, in_place, false)->Iterations(5)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(InPlace##Name, in_place_flushed, true)->Iterations(5)->Unit(benchmark::kMillisecond);
KELM_FITS_PAIR(CellChange)
KELM_FITS_PAIR(RowsAddedToTheFirstTable)
KELM_FITS_PAIR(KeywordAdded)
KELM_FITS_PAIR(WholeColumnRewritten)
#undef KELM_FITS_PAIR
BENCHMARK(LibraryOpenedForWritingOnlyRead)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
