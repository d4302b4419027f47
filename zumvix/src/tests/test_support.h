// Helpers shared by the library's tests.
#ifndef KELM_ZUMVIX_TESTS_TEST_SUPPORT_H_
#define KELM_ZUMVIX_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "zumvix.h"

namespace zumvix_test {

// A report destination whose text the test reads back.
class CapturedReports {
 public:
  CapturedReports() : stream_(std::tmpfile()) {}
  ~CapturedReports() { std::fclose(stream_); }
  CapturedReports(const CapturedReports&) = delete;
  CapturedReports& operator=(const CapturedReports&) = delete;

  FILE* stream() const { return stream_; }
  std::string text() const {
    std::fflush(stream_);
    const long end = std::ftell(stream_);
    std::string all(static_cast<std::size_t>(end), '\0');
    std::rewind(stream_);
    const std::size_t n = std::fread(all.data(), 1, all.size(), stream_);
    all.resize(n);
    std::fseek(stream_, 0, SEEK_END);
    return all;
  }
  void clear() {
    std::fflush(stream_);
    if (ftruncate(fileno(stream_), 0) != 0) return;
    std::rewind(stream_);
  }

 private:
  FILE* stream_;
};

// Reads the message store empty.
inline std::vector<std::string> drain_messages() {
  std::vector<std::string> lines;
  char* line = nullptr;
  while (kvix_get_msg(&line) == 0) lines.emplace_back(line);
  return lines;
}

// Reports of each test go to a file the test reads back, at the error level
// with suppression off; the process's banner is out of the way and the
// message store empty when the test starts. Afterwards reports go to
// standard error again.
class ReportCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvix_set_report_destination(capture_.stream(), nullptr);
    kvix_set_report_level(KVIX_ERR);
    kvix_suppress(0);
    kvix_report("dummy", KVIX_ERR, "%s", "");  // the process's banner, once
    drain_messages();
    capture_.clear();
  }
  void TearDown() override {
    kvix_set_report_level(KVIX_ERR);
    kvix_set_report_destination(stderr, nullptr);
  }

  CapturedReports capture_;
};

// The test program's own directory (the same for a death test's child).
inline std::string scratch_dir() { return kelm_test::ScratchDirectory(); }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

}  // namespace zumvix_test

#endif  // KELM_ZUMVIX_TESTS_TEST_SUPPORT_H_
