// Opening a text table of n column definitions ("#c" lines) and one data
// line. The open reads every definition once, so its time grows with n
// (twice the definitions, about twice the time).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "../../core/tests/scratch_directory.h"
#include "iraf_adapter.h"
#include "lifecycle.h"

namespace tables {
namespace {

void OpenDefinitions(benchmark::State& state) {
  const testing::ScratchDirectory dir("text-open-bench");
  const std::string path = dir.Path("columns.txt");
  {
    std::ofstream out(path);
    for (long k = 1; k <= state.range(0); ++k) out << "#c c" << k << " i\n";
    out << "1\n";
  }
  for (auto _ : state) CloseTable(OpenTable(path, iraf::kReadOnly, 0));
  state.SetComplexityN(state.range(0));
}

// A table holds at most kMaxColumns (32768) columns.
BENCHMARK(OpenDefinitions)
    ->Arg(4'000)
    ->Arg(8'000)
    ->Arg(16'000)
    ->Arg(32'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace tables
