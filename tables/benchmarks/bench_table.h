// The table both sides of the speed benchmark build and read: five columns
// of one element each, 34 bytes a row, with values that are a function of
// the row number, so that either side can check what the other wrote.
//
//   counts  int       the row number
//   ratio   real      (row mod 1000 + 0.5) / 1000 (never a selector's bound)
//   flux    double    (row mod 1000) / 2
//   name    text(16)  "row-" and the row number in 12 digits
//   flag    short     row mod 30000
#ifndef KELM_TABLES_BENCHMARKS_BENCH_TABLE_H_
#define KELM_TABLES_BENCHMARKS_BENCH_TABLE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace speed {

inline constexpr int kColumns = 5;
inline constexpr int kNameWidth = 16;
inline constexpr const char* kColumnNames[kColumns] = {"counts", "ratio", "flux", "name", "flag"};

// Every value of the table, made once so that no side times their making.
struct TableValues {
  explicit TableValues(long rows);
  long rows;
  std::vector<std::int32_t> counts;
  std::vector<std::int64_t> counts64;  // the bindings' integers are 64-bit
  std::vector<float> ratio;
  std::vector<double> flux;
  std::vector<char> name_bytes;        // rows x (kNameWidth + 1), each ended by 0
  std::vector<char*> names;            // one pointer per row into name_bytes
  std::vector<short> flags;
  std::vector<std::int64_t> flags64;
};

// What one timed run of one side gives back: its time, and a checksum of
// what it read or selected, which both sides of an operation must agree on.
struct Outcome {
  double seconds = 0;
  double check = 0;
};

// A text's characters weighted by place, for the checks below.
double TextCheck(const char* text);

// The arrays one side reads into, one value per row, made once for the
// largest table and kept from call to call as an application would keep
// them. Int is the side's integer type; each text has kSlot bytes. The
// checks of what they hold are computed once the clock has stopped, the
// same way on both sides: one column's values summed, or the five values of
// each row summed row after row.
template <class Int, int kSlot>
struct ReadBuffers {
  explicit ReadBuffers(long n)
      : rows(n), doubles(n), floats(n), ints(n), shorts(n), nulls(n), row_status(n),
        name_bytes(static_cast<std::size_t>(n) * kSlot), names(n) {
    for (long i = 0; i < n; ++i) names[i] = name_bytes.data() + i * kSlot;
  }
  static ReadBuffers& For(long n) {
    static ReadBuffers* buffers = nullptr;
    if (buffers == nullptr || buffers->rows < n) {
      delete buffers;
      buffers = new ReadBuffers(n);
    }
    return *buffers;
  }

  double ColumnCheck(int column, long n) const {
    double sum = 0;
    for (long i = 0; i < n; ++i) sum += Value(column, i);
    return sum;
  }
  double RowsCheck(long n) const {
    double sum = 0;
    for (long i = 0; i < n; ++i) {
      sum += Value(0, i) + Value(1, i) + Value(2, i) + Value(3, i) + Value(4, i);
    }
    return sum;
  }

  long rows;
  std::vector<double> doubles;
  std::vector<float> floats;
  std::vector<Int> ints;
  std::vector<short> shorts;
  std::vector<std::int64_t> nulls;
  std::vector<char> row_status;
  std::vector<char> name_bytes;
  std::vector<char*> names;

 private:
  double Value(int column, long i) const {
    switch (column) {
      case 0: return static_cast<double>(ints[i]);
      case 1: return floats[i];
      case 2: return doubles[i];
      case 3: return TextCheck(names[i]);
      default: return shorts[i];
    }
  }
};

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The files one benchmark run works on, all in one scratch directory.
struct Files {
  std::string row_ordered;     // the library's row-ordered table
  std::string column_ordered;  // the library's column-ordered table
  std::string fits;            // the FITS table CFITSIO writes and reads
  std::string library_fits;    // a copy of it that the library reads
  std::string text;            // a text table (a tenth of the rows)
  std::string scratch;         // a name for tables the write operations make
  std::string scratch_fits;
};

// The row-selector texts timed, and what CFITSIO is given for each.
struct Selection {
  const char* library;
  const char* cfitsio;
};
inline constexpr Selection kSelections[] = {
    {"flux = 100:300", "flux >= 100 && flux <= 300"},
    {"counts = %5", "(counts % 2 == 1) && ((counts / 4) % 2 == 1)"},
    {"!(!counts = 7, !ratio = 0.25:0.5)", "!(!(counts == 7) && !(ratio >= 0.25 && ratio <= 0.5))"},
    {"counts = 501:, flux = :299.99", "counts >= 501 && flux <= 299.99"},
};

}  // namespace speed

#endif  // KELM_TABLES_BENCHMARKS_BENCH_TABLE_H_
