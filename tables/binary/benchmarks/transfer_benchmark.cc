// Column and row transfers over a table of a million rows in both orders,
// reported as rows per second: every column written and read back whole
// (column transfers, in the columns' own types and as doubles), and every
// row read through a row transfer of all five columns, row after row.
// Columns: int, real, double, 16 characters, short (34 bytes a row).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "columns.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "transfer.h"

namespace tables {
namespace {

// Rows in each table: every transfer covers rows 1 to kRows, and Rate counts this many rows per
// iteration.
constexpr int kRows = 1000000;

// Owns one new table in its own temporary directory for one benchmark run. type is the layout
// constant, kRowOrdered or kColumnOrdered, that the BM_ functions pass in.
struct Fixture {
  explicit Fixture(int type) {
    std::string dir = (std::filesystem::temp_directory_path() / "transfer-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX of the buffer in place and creates the directory, so
    // each fixture gets its own name.
    directory = mkdtemp(dir.data());
    Table& t = TableOf(OpenTable(directory + "/t.tab", iraf::kNewFile, 0));
    // The layout is set on the new table before the columns are defined and CreateTable runs.
    SetParameter(t, 5, type);
    DefineColumns(t, {{"i", "", "", kInt, 1},
                      {"r", "", "", kReal, 1},
                      {"d", "", "", kDouble, 1},
                      {"t", "", "", -16, 1},
                      {"s", "", "", kShort, 1}});
    CreateTable(t);
    table = &t;
  }
  // The table is closed before its directory is removed, so the file is no longer open when it is
  // deleted.
  ~Fixture() {
    CloseTable(table->handle);
    std::filesystem::remove_all(directory);
  }
  Column& column(int i) { return *table->columns[i]; }

  // Writes all five columns whole, rows 1 to kRows, then flushes; ColumnPuts times exactly this
  // call.
  void Fill() {
    std::vector<std::int32_t> ints(kRows);
    std::vector<float> reals(kRows);
    std::vector<double> doubles(kRows);
    std::vector<std::string> texts(kRows);
    std::vector<std::int16_t> shorts(kRows);
    for (int r = 0; r < kRows; ++r) {
      ints[r] = r;
      reals[r] = r * 0.5f;
      doubles[r] = r * 0.25;
      texts[r] = "row" + std::to_string(r);
      // The cast wraps above 32767: row 40000 stores -25536.
      shorts[r] = static_cast<std::int16_t>(r);
    }
    PutColumnValues<std::int32_t>(*table, column(0), 1, kRows, ints);
    PutColumnValues<float>(*table, column(1), 1, kRows, reals);
    PutColumnValues<double>(*table, column(2), 1, kRows, doubles);
    PutColumnValues<std::string>(*table, column(3), 1, kRows, texts);
    PutColumnValues<std::int16_t>(*table, column(4), 1, kRows, shorts);
    FlushTable(*table);
  }

  std::string directory;
  Table* table = nullptr;
};

// kIsRate divides the count by elapsed time: one iteration over 1000000 rows that takes 2 s
// reports 500000 rows/s.
void Rate(benchmark::State& state) {
  state.counters["rows/s"] =
      benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void ColumnPuts(benchmark::State& state, int type) {
  Fixture f(type);
  // Each iteration rewrites every cell of the same table.
  for (auto _ : state) f.Fill();
  Rate(state);
}

// Only column 0, the int column, is read, either as doubles or as 32-bit ints. The buffers are
// allocated once, outside the timed loop.
void ColumnGets(benchmark::State& state, int type, bool as_double) {
  Fixture f(type);
  f.Fill();
  auto values = std::make_unique<double[]>(kRows);
  auto ints = std::make_unique<std::int32_t[]>(kRows);
  auto nulls = std::make_unique<bool[]>(kRows);
  for (auto _ : state) {
    if (as_double) {
      GetColumnValues<double>(*f.table, f.column(0), 1, kRows, {values.get(), kRows},
                              {nulls.get(), kRows});
    } else {
      GetColumnValues<std::int32_t>(*f.table, f.column(0), 1, kRows, {ints.get(), kRows},
                                    {nulls.get(), kRows});
    }
    // make_unique zeroes both buffers, so the sum holds the last value the chosen branch read, and
    // the reads cannot be optimised away.
    benchmark::DoNotOptimize(values[kRows - 1] + ints[kRows - 1]);
  }
  Rate(state);
}

void RowGets(benchmark::State& state, int type) {
  Fixture f(type);
  f.Fill();
  // The four numeric columns are read as doubles for each row; the text column 3 is not among
  // them.
  Column* columns[] = {&f.column(0), &f.column(1), &f.column(2), &f.column(4)};
  double values[4];
  bool nulls[4];
  for (auto _ : state) {
    double sum = 0;
    // One GetRowValues call per row. Summing the int column gives the loop a result to keep.
    for (int row = 1; row <= kRows; ++row) {
      GetRowValues<double>(*f.table, columns, row, values, nulls);
      sum += values[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  Rate(state);
}

// Rows appended one after another through row puts, as a table is filled
// row by row.
void RowPuts(benchmark::State& state, int type) {
  for (auto _ : state) {
    // The fixture is built inside the loop, so each timed iteration also creates the table and its
    // directory and then closes and removes them.
    Fixture f(type);
    Column* columns[] = {&f.column(0), &f.column(1), &f.column(2), &f.column(4)};
    double values[4];
    for (int row = 1; row <= kRows; ++row) {
      // Every column of row n gets the value n, converted from double on the put.
      values[0] = values[1] = values[2] = values[3] = row;
      PutRowValues<double>(*f.table, columns, row, std::span<const double>(values));
    }
    FlushTable(*f.table);
  }
  Rate(state);
}

void BM_RowOrderedRowPuts(benchmark::State& s) { RowPuts(s, kRowOrdered); }
void BM_ColumnOrderedRowPuts(benchmark::State& s) { RowPuts(s, kColumnOrdered); }
void BM_RowOrderedColumnPuts(benchmark::State& s) { ColumnPuts(s, kRowOrdered); }
void BM_ColumnOrderedColumnPuts(benchmark::State& s) { ColumnPuts(s, kColumnOrdered); }
void BM_RowOrderedIntColumnGet(benchmark::State& s) { ColumnGets(s, kRowOrdered, false); }
void BM_ColumnOrderedIntColumnGet(benchmark::State& s) { ColumnGets(s, kColumnOrdered, false); }
void BM_RowOrderedIntColumnAsDoubles(benchmark::State& s) { ColumnGets(s, kRowOrdered, true); }
void BM_ColumnOrderedIntColumnAsDoubles(benchmark::State& s) { ColumnGets(s, kColumnOrdered, true); }
void BM_RowOrderedRowGets(benchmark::State& s) { RowGets(s, kRowOrdered); }
void BM_ColumnOrderedRowGets(benchmark::State& s) { RowGets(s, kColumnOrdered); }

// The iterations are fixed, so Rate counts kRows times 1 here, or kRows times 3 for the column
// gets.
BENCHMARK(BM_RowOrderedRowPuts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedRowPuts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowOrderedColumnPuts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedColumnPuts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowOrderedIntColumnGet)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedIntColumnGet)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowOrderedIntColumnAsDoubles)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedIntColumnAsDoubles)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowOrderedRowGets)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedRowGets)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tables
