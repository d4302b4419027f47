// Test support: a fresh empty directory under the system's temporary
// directory, removed with all it holds when the object goes.
#ifndef KELM_TABLES_CORE_TESTS_SCRATCH_DIRECTORY_H_
#define KELM_TABLES_CORE_TESTS_SCRATCH_DIRECTORY_H_

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tables::testing {

class ScratchDirectory {
 public:
  // The directory is named `prefix` and six random characters.
  explicit ScratchDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::filesystem::filesystem_error("cannot make a scratch directory", pattern,
                                              std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_SCRATCH_DIRECTORY_H_
