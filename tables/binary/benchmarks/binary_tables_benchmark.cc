// Writes a table of a million rows and reads it back, in both orders, and
// reports rows per second. Rows are added the way the element writes add
// them (the table grows to each row written, a column-ordered one through
// its rewrites), then every cell is written with one positioned write and
// read back with one positioned read, as single-element access does: row by
// row in a row-ordered table, column by column in a column-ordered one (row
// by row there, every cell lands in another block and the file layer's
// buffer is refilled for each: about 30 s for a million rows, measured).
// Columns: int, real, double, 16 characters, short (34 bytes a row).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_layout.h"
#include "column_ordered.h"
#include "columns.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "row_ordered.h"
#include "unit_io.h"

namespace tables {
namespace {

constexpr int kRows = 1000000;

std::string ScratchName(const char* what) {
  std::string dir = (std::filesystem::temp_directory_path() / "binary-bench-XXXXXX").string();
  return std::string(mkdtemp(dir.data())) + "/" + what + ".tab";
}

Table& NewTable(const std::string& name, int type) {
  Table& table = TableOf(OpenTable(name, iraf::kNewFile, 0));
  SetParameter(table, 5, type);
  DefineColumns(table, {{"i", "", "", kInt, 1},
                        {"r", "", "", kReal, 1},
                        {"d", "", "", kDouble, 1},
                        {"t", "", "", -16, 1},
                        {"s", "", "", kShort, 1}});
  CreateTable(table);
  return table;
}

// Extends the table to hold `row`, as the element write does.
void Extend(Table& table, int row) {
  if (row <= table.nrows) return;
  if (table.type == kRowOrdered) {
    row_ordered::WriteEmptyRows(table, row);
  } else {
    column_ordered::MakeRoomFor(table, row);
  }
  table.nrows = row;
}

void WriteCell(Table& table, int column, int row) {
  std::uint8_t cell[16] = {};
  switch (column) {
    case 0: head::PutInt32(cell, row); break;
    case 1: head::PutFloat(cell, static_cast<float>(row) * 0.5f); break;
    case 2: head::PutDouble(cell, row * 0.25); break;
    case 3: std::snprintf(reinterpret_cast<char*>(cell), sizeof cell, "row%d", row); break;
    default: head::PutInt16(cell, static_cast<std::int16_t>(row)); break;
  }
  const Column& c = *table.columns[column];
  unit_io::WriteAt(table.file, ElementStart(table, c, row), cell, c.length);
}

long ReadCell(Table& table, int column, int row) {
  std::uint8_t cell[16];
  const Column& c = *table.columns[column];
  unit_io::ReadAt(table.file, ElementStart(table, c, row), cell, c.length, "bench");
  return cell[0];
}

// Every cell once, in the order that suits the table's layout.
template <class Visit>
void EachCell(Table& table, Visit visit) {
  if (table.type == kRowOrdered) {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 0; column < 5; ++column) visit(column, row);
    }
  } else {
    for (int column = 0; column < 5; ++column) {
      for (int row = 1; row <= kRows; ++row) visit(column, row);
    }
  }
}

void Fill(Table& table) {
  if (table.type == kRowOrdered) {
    for (int row = 1; row <= kRows; ++row) {
      Extend(table, row);
      for (int column = 0; column < 5; ++column) WriteCell(table, column, row);
    }
  } else {
    for (int row = 1; row <= kRows; ++row) {
      Extend(table, row);
      WriteCell(table, 0, row);
    }
    for (int column = 1; column < 5; ++column) {
      for (int row = 1; row <= kRows; ++row) WriteCell(table, column, row);
    }
  }
  FlushTable(table);
}

void WriteAndRead(benchmark::State& state, int type, const char* what) {
  for (auto _ : state) {
    const std::string name = ScratchName(what);
    Table& table = NewTable(name, type);
    Handle handle = table.handle;
    Fill(table);
    long sum = 0;
    EachCell(table, [&](int column, int row) { sum += ReadCell(table, column, row); });
    benchmark::DoNotOptimize(sum);
    CloseTable(handle);
    std::filesystem::remove_all(std::filesystem::path(name).parent_path());
  }
  state.counters["rows/s"] =
      benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

// Only the write, and only the read, for separate figures.
void WriteOnly(benchmark::State& state, int type, const char* what, bool read) {
  const std::string name = ScratchName(what);
  Table& table = NewTable(name, type);
  Handle handle = table.handle;
  Fill(table);
  for (auto _ : state) {
    long sum = 0;
    if (read) {
      EachCell(table, [&](int column, int row) { sum += ReadCell(table, column, row); });
    } else {
      EachCell(table, [&](int column, int row) { WriteCell(table, column, row); });
      FlushTable(table);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rows/s"] =
      benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
  CloseTable(handle);
  std::filesystem::remove_all(std::filesystem::path(name).parent_path());
}

void BM_RowOrderedCreateWriteRead(benchmark::State& s) { WriteAndRead(s, kRowOrdered, "rows"); }
void BM_ColumnOrderedCreateWriteRead(benchmark::State& s) { WriteAndRead(s, kColumnOrdered, "columns"); }
void BM_RowOrderedOverwrite(benchmark::State& s) { WriteOnly(s, kRowOrdered, "rows", false); }
void BM_ColumnOrderedOverwrite(benchmark::State& s) { WriteOnly(s, kColumnOrdered, "columns", false); }
void BM_RowOrderedRead(benchmark::State& s) { WriteOnly(s, kRowOrdered, "rows", true); }
void BM_ColumnOrderedRead(benchmark::State& s) { WriteOnly(s, kColumnOrdered, "columns", true); }

BENCHMARK(BM_RowOrderedCreateWriteRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedCreateWriteRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowOrderedOverwrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedOverwrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowOrderedRead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnOrderedRead)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tables
