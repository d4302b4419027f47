// Reading a load file whose header COMMENT is continued over n lines. Each
// line is appended to the comment in place, at the cost of the line alone,
// so the time grows with n (twice the lines, about twice the time).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "loadfile.h"
#include "scratch_directory.h"

namespace {

void ReadContinuedComment(benchmark::State& state) {
  // In the program's scratch directory, which goes when the program ends.
  const std::string path = kelm_test::ScratchDirectory() + "/comment.lod";
  {
    std::ofstream out(path);
    out << "COMMENT = start\n";
    for (long k = 0; k < state.range(0); ++k) out << "continued\n";
    out << "ENDHEADER\nENDFILE\n";
  }
  for (auto _ : state) {
    LoadTablePtr table(read_loadfile(path.c_str()));
    if (table == nullptr) state.SkipWithError(lod_error);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(ReadContinuedComment)
    ->Arg(1 << 17)
    ->Arg(1 << 18)
    ->Arg(1 << 19)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
