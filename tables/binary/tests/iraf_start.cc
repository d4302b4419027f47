// IRAF's run time (formatter, scanner, file layer) starts once per test
// program; the binary, text and FITS table tests all link this file.
#include <gtest/gtest.h>

#include "brask.h"

namespace {
class IrafRunTime : public ::testing::Environment {
 public:
  void SetUp() override { c_irafinit(0, nullptr); }
};
::testing::Environment* const kIraf = ::testing::AddGlobalTestEnvironment(new IrafRunTime);
}  // namespace
