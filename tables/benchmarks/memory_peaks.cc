// Not a test: the peak memory of single calls that write far more than the
// library holds (docs/storage.md), each in a
// process of its own: an element put at row 40,000,000 of a new one-column
// row-ordered table, a column put of 300 MB of doubles, and a column-ordered
// table grown to 40,000,000 rows by one put. Prints each process's peak
// resident memory, beside that of a process that only starts.
//
//   tables_memory_peaks [--dir D]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brask.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTableTypeCode = 5;
constexpr int kRow = 40'000'000;
constexpr long kColumnValues = 300'000'000 / 8;

// The peak resident memory of a child that runs `body`, in MiB.
double PeakOf(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(c_iraferr() == 0 ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "the run failed\n");
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

brask_handle NewTable(const std::string& name, int type, brask_handle& column) {
  fs::remove(name);
  const brask_handle tp = c_tbtopn(name.c_str(), BRASK_TB_NEW_FILE, 0);
  c_tbpset(tp, kTableTypeCode, type);
  c_tbcdef1(tp, &column, "x", "", "", 7, 1);
  c_tbtcre(tp);
  return tp;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = fs::temp_directory_path() / ("memory-peaks-" + std::to_string(getpid()));
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  fs::create_directories(dir);
  c_irafinit(0, nullptr);
  const std::string row_ordered = (dir / "row.tab").string(), column_ordered = (dir / "column.tab").string();

  std::printf("a process that only starts:                 %7.1f MiB\n", PeakOf([] {}));
  std::printf("put at row 40,000,000 (row-ordered):        %7.1f MiB\n", PeakOf([&] {
                brask_handle x = 0;
                const brask_handle tp = NewTable(row_ordered, 11, x);
                c_tbeptd(tp, x, kRow, 1.5);
                c_tbtclo(tp);
              }));
  std::printf("column put of 300 MB (row-ordered):         %7.1f MiB, of which the caller's values %.1f MiB\n",
              PeakOf([&] {
                brask_handle x = 0;
                const brask_handle tp = NewTable(row_ordered, 11, x);
                std::vector<double> values(kColumnValues);
                for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
                c_tbcptd(tp, x, values.data(), 1, static_cast<int>(values.size()));
                c_tbtclo(tp);
              }),
              static_cast<double>(kColumnValues * 8) / (1 << 20));
  std::printf("growth to 40,000,000 rows (column-ordered): %7.1f MiB\n", PeakOf([&] {
                brask_handle x = 0;
                const brask_handle tp = NewTable(column_ordered, 12, x);
                c_tbeptd(tp, x, 1, 1.0);
                c_tbeptd(tp, x, kRow, 1.5);
                c_tbtclo(tp);
              }));
  fs::remove_all(dir);
  return 0;
}
