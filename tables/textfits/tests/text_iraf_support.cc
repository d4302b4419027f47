#include <gtest/gtest.h>

#include "brask.h"

namespace {
// IRAF's run time is started once for the whole test program.
class IrafRunTime : public ::testing::Environment {
 public:
  void SetUp() override { c_irafinit(0, nullptr); }
};
::testing::Environment* const kIraf =
    ::testing::AddGlobalTestEnvironment(new IrafRunTime);
}  // namespace
