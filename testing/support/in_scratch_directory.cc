// Linked into a test program, makes its scratch directory the working
// directory before the first test: files the tests make under relative
// names land there, and go with it at the end.
#include <unistd.h>

#include <stdexcept>

#include "gtest/gtest.h"
#include "scratch_directory.h"

namespace {

class InScratchDirectory : public ::testing::Environment {
 public:
  void SetUp() override {
    if (chdir(kelm_test::ScratchDirectory().c_str()) != 0) {
      throw std::runtime_error("cannot enter " + kelm_test::ScratchDirectory());
    }
  }
};

::testing::Environment *const in_scratch_directory =
    ::testing::AddGlobalTestEnvironment(new InScratchDirectory);

}  // namespace
