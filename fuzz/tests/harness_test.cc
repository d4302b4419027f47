// The fuzz harness itself: an interrupted run ends as the signal asks,
// quietly, never as a finding, and leaves no scratch directory behind.
#include <csignal>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "tool_run.h"

namespace {

TEST(Harness, InterruptedRunEndsQuietlyWithoutItsScratchDirectory) {
  for (const auto& [name, signal] : {std::pair{"INT", SIGINT}, std::pair{"TERM", SIGTERM}}) {
    SCOPED_TRACE(name);
    const feedgen_test::ToolRun run =
        feedgen_test::run_tool(INTERRUPTED_RUN, {name}, feedgen_test::Streams::kSeparate);
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    const std::string scratch = run.out.substr(0, run.out.find('\n'));
    EXPECT_FALSE(std::filesystem::exists(scratch)) << scratch;
  }
}

}  // namespace
