// Test support: the verdict of fitsverify, a FITS checker that is not this
// library, on a file the library wrote.
#ifndef KELM_TABLES_CORE_TESTS_FITSVERIFY_H_
#define KELM_TABLES_CORE_TESTS_FITSVERIFY_H_

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace tables::testing {

// Empty when the file passes, fitsverify's report of its errors otherwise;
// nothing where fitsverify is not installed (the caller skips the check).
inline std::optional<std::string> FitsverifyErrors(const std::string& path) {
  if (std::system("command -v fitsverify >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string report = path + ".fitsverify";
  const int status =
      std::system(("fitsverify -q -e '" + path + "' >'" + report + "' 2>&1").c_str());
  std::string text;
  {
    std::ifstream in(report);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(report);
  return status == 0 ? std::string() : text;
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_FITSVERIFY_H_
