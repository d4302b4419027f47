/*
 * Checks the message layer: kelm_info, kelm_warn and kelm_error look a code up in a text table.
 * They hand the handler that text, then the formatted detail in parentheses and a newline, while
 * kelm_message passes its text through unchanged. The handler and kelm_errorflag are globals
 * shared by every call. The fixture therefore installs a capture function that records each level
 * and line, and resets both around each test. The fatal paths are death tests that install no
 * handler and match what reaches standard error, together with the exit status.
 */
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

using Lines = std::vector<std::pair<int, std::string>>;
// Every line given to the handler, in call order, as a level and its text. It is shared across
// tests, so SetUp empties it.
Lines captured;

// Copies the text into a std::string, so the recorded line does not depend on the caller's buffer.
void capture(int level, const char *text) { captured.emplace_back(level, text); }

class Messages : public testing::Test {
 protected:
  void SetUp() override {
    captured.clear();
    // The flag is cleared so that each test sees only the warnings it raises itself.
    kelm_errorflag = 0;
    kelm_errhandler = capture;
  }
  void TearDown() override {
    // Removing the handler keeps later tests from writing into the captured vector.
    kelm_errhandler = nullptr;
    kelm_errorflag = 0;
  }
};

TEST_F(Messages, LineIsTableTextThenDetail) {
  // Level 0 leaves the flag clear, and the call returns the code it was given.
  EXPECT_EQ(kelm_info(42, "%s", "Mon Feb  4 2002"), 42);
  EXPECT_EQ(kelm_errorflag, 0);
  EXPECT_EQ(kelm_warn(1, "%s:%d", "x.fits", 3), 1);
  // A warning sets kelm_errorflag to 1.
  EXPECT_EQ(kelm_errorflag, 1);
  // No table text and no newline are added; the line is kept exactly as given.
  kelm_message(0, "as is");
  EXPECT_EQ(captured,
            (Lines{{0, "KELM task installation date (Mon Feb  4 2002)\n"},
                   {1, "Cannot open file (x.fits:3)\n"},
                   {0, "as is"}}));
}

TEST_F(Messages, MessageAtWarningLevelSetsTheFlag) {
  // Level 1 through kelm_message counts as a warning, just as with kelm_warn.
  kelm_message(1, "w");
  EXPECT_EQ(kelm_errorflag, 1);
}

TEST_F(Messages, EveryCodeHasItsText) {
  // Code 0 has its own text. These checks bound the table at codes 0 to 64, and 65 or a negative
  // code yields null.
  EXPECT_STREQ(kelm_message_text(0), "Unrecognized error code");
  EXPECT_STREQ(kelm_message_text(21), "String too long for internal buffer");
  EXPECT_STREQ(kelm_message_text(47), "Syntax error in query format");
  EXPECT_STREQ(kelm_message_text(64), "Invalid keyword value");
  EXPECT_EQ(kelm_message_text(65), nullptr);
  EXPECT_EQ(kelm_message_text(-1), nullptr);
}

// A message names paths of up to the system's 4,095 characters: its line
// keeps them whole, closing parenthesis and newline included.
TEST_F(Messages, LongLinesAreKeptWhole) {
  // One slash and 4094 letters make a 4095-character path. The line adds table text, ": 7", a
  // parenthesis and a newline beyond that.
  const std::string path = "/" + std::string(4094, 'd');
  kelm_warn(9, "%s: %d", path.c_str(), 7);
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0].second, "Wrote file (" + path + ": 7)\n");
}

TEST(MessagesDeathTest, ErrorPrintsAndExitsWithOne) {
  // kelm_error writes its line and exits with status 1; the matcher compares the whole of standard
  // error.
  EXPECT_EXIT(kelm_error(12, "%s", "31-Foo-2001"), testing::ExitedWithCode(1),
              testing::Eq("Error in date format (31-Foo-2001)\n"));
  // Level 2 through kelm_message is fatal too, with its text written unchanged.
  EXPECT_EXIT(kelm_message(2, "done\n"), testing::ExitedWithCode(1),
              testing::Eq("done\n"));
}

TEST(MessagesDeathTest, CodeOutsideTheTableIsFatal) {
  // An unknown code, above or below the table, ends the process whatever the call's level, and the
  // code number takes the place of the detail.
  EXPECT_EXIT(kelm_info(70, "x"), testing::ExitedWithCode(1),
              testing::Eq("Unrecognized error code (70)\n"));
  EXPECT_EXIT(kelm_warn(-3, "x"), testing::ExitedWithCode(1),
              testing::Eq("Unrecognized error code (-3)\n"));
  EXPECT_EXIT(kelm_error(65, "x"), testing::ExitedWithCode(1),
              testing::Eq("Unrecognized error code (65)\n"));
}

// The debug switch is read once per process, so each case runs in a child
// that has not yet called kelm_debug.
TEST(MessagesDeathTest, DebugWhenTheVariableExistsEvenEmpty) {
  // The variable exists, though empty, at the first call, so both lines print even after it is
  // unset: only the first reading counts.
  EXPECT_EXIT(
      {
        setenv("KELM_DEBUG", "", 1);
        kelm_debug("opening %s, type=%s", "a.fits", "image");
        unsetenv("KELM_DEBUG");
        kelm_debug("still %d", 1);
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      testing::Eq("-DEBUG- (opening a.fits, type=image)\n-DEBUG- (still 1)\n"));
  // Here the variable is absent at the first call, so setting it later changes nothing and no
  // output appears.
  EXPECT_EXIT(
      {
        unsetenv("KELM_DEBUG");
        kelm_debug("hidden");
        setenv("KELM_DEBUG", "1", 1);
        kelm_debug("hidden too");
        std::exit(0);
      },
      testing::ExitedWithCode(0), testing::Eq(""));
}

}  // namespace
