#include "scratch_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kelm_test {
namespace {

namespace fs = std::filesystem;

// Names the directory for the program's children.
constexpr const char *kVariable = "KELM_TEST_SCRATCH_DIR";

// The process that made the directory; its forked children must not remove
// it when they exit.
pid_t owner = 0;

void RemoveAtExit() {
  if (getpid() != owner) return;
  std::error_code ignored;
  fs::remove_all(ScratchDirectory(), ignored);
}

std::string Inherited() {
  const char *path = std::getenv(kVariable);
  struct stat status;
  if (path == nullptr || path[0] != '/' || ::stat(path, &status) != 0 || !S_ISDIR(status.st_mode)) {
    return "";
  }
  return path;
}

std::string Made() {
  std::string pattern = (fs::temp_directory_path() / "kelm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory under " +
                             fs::temp_directory_path().string());
  }
  owner = getpid();
  setenv(kVariable, pattern.c_str(), 1);
  std::atexit(RemoveAtExit);
  return pattern;
}

}  // namespace

const std::string &ScratchDirectory() {
  // Never destroyed: the exit handler that removes it may run after the
  // destructors of statics made later.
  static const std::string &directory = *[] {
    std::string inherited = Inherited();
    return new std::string(inherited.empty() ? Made() : inherited);
  }();
  return directory;
}

}  // namespace kelm_test
