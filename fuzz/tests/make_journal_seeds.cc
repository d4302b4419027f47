// Not a test: writes the seeds of the journal fuzz target (docs/fuzzing.md) into the directory named: for a row-ordered, a column-ordered
// and a FITS table of 20 rows, a writer that sets 25 rows (5 appended) is
// killed right before its n-th write, for a few n inside its flush point,
// and the torn table with its hot journal is one seed (journal_input.h).
//
//   make_journal_seeds DIR
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "brask.h"
#include "host_seam.h"
#include "journal_input.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Format {
  const char* stem;
  int type;  // 0: FITS
};

std::string NameOf(const fs::path& file, const Format& format) {
  return format.type == 0 ? file.string() + "[EVENTS]" : file.string();
}

void Make(const fs::path& file, const Format& format) {
  fs::remove(file);
  const brask_handle tp = c_tbtopn(NameOf(file, format).c_str(), BRASK_TB_NEW_FILE, 0);
  if (format.type != 0) c_tbpset(tp, 5, format.type);
  brask_handle x = 0;
  c_tbcdef1(tp, &x, "x", "", "", 7, 1);
  c_tbtcre(tp);
  for (int row = 1; row <= 20; ++row) c_tbeptd(tp, x, row, 10.0 * row);
  c_tbtclo(tp);
}

void Write(const fs::path& file, const Format& format) {
  const brask_handle tp = c_tbtopn(NameOf(file, format).c_str(), BRASK_TB_READ_WRITE, 0);
  brask_handle x = 0;
  c_tbcfnd1(tp, "x", &x);
  for (int row = 1; row <= 25; ++row) c_tbeptd(tp, x, row, -row);
  c_tbtclo(tp);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_journal_seeds DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  const fs::path work = fs::temp_directory_path() / ("journal-seeds-" + std::to_string(getpid()));
  fs::create_directories(work);
  c_irafinit(0, nullptr);
  int seeds = 0;
  for (const Format format : {Format{"rows", 11}, Format{"cols", 12}, Format{"fits", 0}}) {
    const fs::path file = work / (std::string(format.stem) + (format.type == 0 ? ".fits" : ".tab"));
    Make(file, format);
    int writes = 0;
    tables::host::SetFaultHook([&](std::string_view operation) { writes += operation == "write"; });
    Write(file, format);
    tables::host::SetFaultHook({});
    for (const int k : {writes / 2, writes - 2, writes - 1}) {
      Make(file, format);
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        int seen = 0;
        tables::host::SetFaultHook([&](std::string_view operation) {
          if (operation == "write" && ++seen >= k) ::raise(SIGKILL);
        });
        Write(file, format);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      const fs::path journal = file.string() + "-journal";
      if (!fs::exists(journal)) continue;
      fuzz::JournalInput input;
      input.fits = format.type == 0;
      input.writer = k % 2 == 0;
      input.table = Read(file);
      input.journal = Read(journal);
      std::ofstream(out / (std::string(format.stem) + "-killed-at-write-" + std::to_string(k)), std::ios::binary)
          << input.Encode();
      ++seeds;
      fs::remove(journal);
    }
  }
  fs::remove_all(work);
  std::printf("%d seeds\n", seeds);
  return seeds > 0 ? 0 : 1;
}
