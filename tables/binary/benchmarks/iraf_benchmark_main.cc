// The main of the table benchmarks: IRAF's run time is started once before
// any table is opened.
#include <benchmark/benchmark.h>

#include "brask.h"

int main(int argc, char** argv) {
  c_irafinit(0, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
