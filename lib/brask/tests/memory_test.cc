// Failed opens leave nothing behind: a process that opens ten thousand
// broken images and ten thousand missing tables through the bindings holds
// no more memory after the last than after the first hundred.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brask.h"
#include "broken_fits.h"
#include "fits_fixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOpens = 10000;
constexpr long kWarmUp = 100;
constexpr long kAllowedGrowthKb = 1024;

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Growth of resident memory from after the first kWarmUp calls of open to
// after the last of kOpens; every call must fail.
long GrowthKb(const std::function<void(int)> &open) {
  long after_warm_up = 0;
  for (int i = 0; i < kOpens; ++i) {
    open(i);
    if (c_iraferr() == 0) ADD_FAILURE() << "call " << i << " did not fail";
    if (i + 1 == kWarmUp) after_warm_up = ResidentKb();
  }
  return ResidentKb() - after_warm_up;
}

class BraskMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    fs::create_directories("memory");
    brask_test::WriteBrokenFits("memory");
    brask_test::WriteFits("memory/single.fits", {brask_test::FitsImage{16, {3, 2}, {}}});
  }
};

TEST_F(BraskMemory, BrokenImagesLeaveNothingBehind) {
  // Every broken file, a unit past the last of a good one, an image in
  // IRAF's own format that is not one, a file that does not exist.
  std::vector<std::string> names;
  for (const brask_test::BrokenFits &file : brask_test::BrokenFitsFiles()) {
    names.push_back("memory/" + file.leaf + "[0]");
  }
  std::ofstream("memory/text.imh") << "not an image\n";
  names.insert(names.end(), {"memory/single.fits[1]", "memory/text.imh", "memory/none.fits"});
  EXPECT_LE(GrowthKb([&](int i) {
              c_immap(names[static_cast<std::size_t>(i) % names.size()].c_str(),
                      BRASK_READ_ONLY, 0);
            }),
            kAllowedGrowthKb);
}

TEST_F(BraskMemory, MissingTablesLeaveNothingBehind) {
  EXPECT_LE(GrowthKb([](int) {
              EXPECT_EQ(c_tbtacc("memory/none.tab"), 0);
              c_tbtopn("memory/none.tab", BRASK_TB_READ_ONLY, 0);
            }),
            kAllowedGrowthKb);
}

}  // namespace
