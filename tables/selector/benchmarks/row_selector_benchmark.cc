// Selects rows of a row-ordered table of 200,000 rows (double, int, text of
// 8) through a table name's row selector. Folded row conditions cost the
// same whatever the table's size; every other condition reads one cell per
// test per candidate row.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../core/tests/scratch_directory.h"
#include "columns.h"
#include "element_access.h"
#include "lifecycle.h"
#include "parameters.h"
#include "iraf_adapter.h"

namespace tables {
namespace {

constexpr int kRowCount = 200000;

const std::string& TableName() {
  static const std::string name = [] {
    // Lives until the process ends, then goes with the table in it.
    static const testing::ScratchDirectory dir("row-selector-bench");
    const std::string path = dir.Path("t.tab");
    Handle h = OpenTable(path, iraf::kNewFile, 0);
    Table& table = TableOf(h);
    std::vector<Column*> c = DefineColumns(
        table, {{"flux", "", "", kDouble, 1}, {"id", "", "", kInt, 1}, {"name", "", "", -8, 1}});
    CreateTable(table);
    for (int row = 1; row <= kRowCount; ++row) {
      PutElement(table, *c[0], row, ElementValue{double(row % 100)});
      PutElement(table, *c[1], row, ElementValue{std::int32_t(row)});
      PutElement(table, *c[2], row, ElementValue{std::string("a").append(std::to_string(row % 10))});
    }
    CloseTable(h);
    return path;
  }();
  return name;
}

void Select(benchmark::State& state, const char* selector) {
  const std::string name = TableName() + "[r:" + selector + "]";
  for (auto _ : state) {
    Handle h = OpenTable(name, iraf::kReadOnly, 0);
    benchmark::DoNotOptimize(GetParameter(TableOf(h), kRows));
    CloseTable(h);
  }
}

BENCHMARK_CAPTURE(Select, folded_row_range, "row = 5:10")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Select, number_range, "flux = 10:20")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Select, values_and_text, "flux = (1, 3), name = ('a1', 'a3')")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Select, bit_mask, "id = %6")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Select, folded_then_tested, "row = 1000:2000, flux = 10:20")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tables
