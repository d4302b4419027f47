// Selects columns by a pattern of n stars, "a*a*...a*b", from a table whose
// columns are named by 79 a's and by 78 a's and a b. The time grows with
// the number of stars, never with the ways of sharing a name among them.
#include <benchmark/benchmark.h>

#include <string>

#include "../../core/tests/scratch_directory.h"
#include "columns.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"

namespace tables {
namespace {

void SelectByStars(benchmark::State& state) {
  const testing::ScratchDirectory dir("column-selector-bench");
  const std::string path = dir.Path("t.tab");
  Handle h = OpenTable(path, iraf::kNewFile, 0);
  DefineColumns(TableOf(h), {{std::string(79, 'a'), "", "", kInt, 1},
                             {std::string(78, 'a') + "b", "", "", kInt, 1}});
  CreateTable(TableOf(h));
  CloseTable(h);
  std::string list;
  for (long k = 0; k < state.range(0); ++k) list += "a*";
  const std::string name = path + "[c:" + list + "b]";
  for (auto _ : state) {
    Handle selected = OpenTable(name, iraf::kReadOnly, 0);
    benchmark::DoNotOptimize(GetParameter(TableOf(selected), kColumns));
    CloseTable(selected);
  }
}

BENCHMARK(SelectByStars)->Arg(6)->Arg(7)->Arg(20)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tables
