// Reading a load file whose header COMMENT is continued over n lines. Each
// line is appended to the comment in place, at the cost of the line alone,
// so the time grows with n (twice the lines, about twice the time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "loadfile.h"

namespace {

namespace fs = std::filesystem;

class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = (fs::temp_directory_path() / "loadfile-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    dir_ = pattern;
  }
  ~ScratchFile() { fs::remove_all(dir_); }
  std::string path() const { return (dir_ / "comment.lod").string(); }

 private:
  fs::path dir_;
};

void ReadContinuedComment(benchmark::State& state) {
  const ScratchFile file;
  {
    std::ofstream out(file.path());
    out << "COMMENT = start\n";
    for (long k = 0; k < state.range(0); ++k) out << "continued\n";
    out << "ENDHEADER\nENDFILE\n";
  }
  for (auto _ : state) {
    LoadTablePtr table(read_loadfile(file.path().c_str()));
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
