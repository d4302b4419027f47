// Test support: IRAF's run time started once per test program, a scratch
// directory per test, and binary table files built byte by byte.
#ifndef KELM_TABLES_CORE_TESTS_TABLE_FIXTURES_H_
#define KELM_TABLES_CORE_TESTS_TABLE_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brask.h"
#include "scratch_directory.h"
#include "table_error_checks.h"

namespace tables::testing {

using Bytes = std::vector<std::uint8_t>;

class IrafEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { c_irafinit(0, nullptr); }
};

// Each test gets an empty directory; it is removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("tables-test"); }
  void TearDown() override { scratch_.reset(); }
  std::string Path(const std::string& name) const { return scratch_->Path(name); }

 private:
  std::optional<ScratchDirectory> scratch_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct ColumnRecord {
  int number, offset, length, type;
  std::string name, units, format;  // format without its "%"
};

// A binary table file head laid out by hand from the documented layout.
struct HeadSpec {
  int npar = 0, maxpar = 0, nrows = 0, allrows = 0, ncols = 0, maxcols = 0;
  int rowlen = 0, allrowlen = 0, type = 11, version = 3;
  std::vector<std::string> parameters;  // records, at most 80 bytes each
  std::vector<ColumnRecord> columns;    // records 1.. (unused slots zero)
};

inline void Put32(Bytes& b, std::size_t at, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  b[at] = u >> 24; b[at + 1] = u >> 16; b[at + 2] = u >> 8; b[at + 3] = u;
}

inline void PutText(Bytes& b, std::size_t at, std::size_t width, const std::string& s) {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? s[i] : 0;
}

inline Bytes BuildHead(const HeadSpec& h) {
  Bytes b(48 + 80 * h.maxpar + 64 * h.maxcols, 0);
  const int ints[12] = {h.npar, h.maxpar, h.nrows, h.allrows, h.ncols, h.maxcols,
                        h.rowlen, h.allrowlen, h.type, h.version, 0, 0};
  for (int i = 0; i < 12; ++i) Put32(b, 4 * i, ints[i]);
  for (std::size_t i = 0; i < h.parameters.size(); ++i) {
    PutText(b, 48 + 80 * i, 80, h.parameters[i]);
  }
  for (std::size_t j = 0; j < h.columns.size(); ++j) {
    const ColumnRecord& c = h.columns[j];
    std::size_t at = 48 + 80 * h.maxpar + 64 * j;
    Put32(b, at, c.number);
    Put32(b, at + 4, c.offset);
    Put32(b, at + 8, c.length);
    Put32(b, at + 12, c.type);
    PutText(b, at + 16, 20, c.name);
    PutText(b, at + 36, 20, c.units);
    PutText(b, at + 56, 8, c.format);
  }
  return b;
}

// What a directory holds: each file's name and bytes.
using Contents = std::map<std::string, Bytes>;

inline Contents ReadDirectory(const std::filesystem::path& directory) {
  Contents contents;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    contents[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return contents;
}

// The files' names and sizes, for a failure's message.
inline std::string Describe(const Contents& contents) {
  std::string text;
  for (const auto& [name, bytes] : contents) text += name + "(" + std::to_string(bytes.size()) + ") ";
  return text;
}

// One line each of the states, for a failure's message.
inline std::string Describe(const std::vector<Contents>& states) {
  std::string text;
  for (const Contents& c : states) text += "\n  " + Describe(c);
  return text;
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_TABLE_FIXTURES_H_
