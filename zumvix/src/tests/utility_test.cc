// Quote scanning, query lowering, password-file lookup and the slot checks
// that need no server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "internal.h"
#include "test_support.h"
#include "zumvix.h"

namespace {

using zumvix_test::drain_messages;

// Each test starts with its reports captured, as the base fixture sets up, and with
// kvix::db_current at kNoConnection whatever an earlier test left there.
class UtilityTest : public zumvix_test::ReportCaptureTest {
 protected:
  void SetUp() override {
    ReportCaptureTest::SetUp();
    kvix::db_current = kvix::kNoConnection;
  }
};

TEST_F(UtilityTest, ToLowerQueryKeepsQuotedTextAsItStands) {
  struct Case {
    const char* in;
    const char* out;
    int status;
  };
  // The cases show the rules. A doubled quote inside quoted text stays part of it. A single quote
  // inside double quotes is plain text. An unclosed quote gives -1, yet "A = " before it is
  // already lowered. Empty text is accepted with status 0.
  const Case cases[] = {
      {"SELECT A.Modes FROM Kelm_Mode", "select a.modes from kelm_mode", 0},
      {"WHERE X = 'WFPC2' AND Y = \"BiA\"", "where x = 'WFPC2' and y = \"BiA\"", 0},
      {"A = 'IT''S' OR B = \"SAY \"\"HI\"\"\" X", "a = 'IT''S' or b = \"SAY \"\"HI\"\"\" x", 0},
      {"A = \"It's\" B", "a = \"It's\" b", 0},
      {"A = 'OPEN AND MORE", "a = 'OPEN AND MORE", -1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // Status starts at 99 so that a call that never writes it fails the check.
    int status = 99;
    kvix_tolower_query(text.data(), &status);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(status, c.status) << c.in;
  }
  // Only the unclosed-quote case reports. Its two lines come in this order: first from the quote
  // scan, then from the query lowering.
  EXPECT_EQ(capture_.text(),
            "error in query statement\n"
            "Syntax error encountered in this query due to mismatched quotes:\n");
}

TEST_F(UtilityTest, EndQuoteSkipsDoubledQuotes) {
  // Trace: from 0, the quotes at 3 and 4 form a pair and are skipped, and the quote at 6 is
  // followed by a blank, so 6 is the end.
  EXPECT_EQ(kvix_get_end_quote("'ab''c' x", 0), 6);
  // Scanning from the double quote at 2, the single quote at 4 is ordinary text; the match is at
  // 6.
  EXPECT_EQ(kvix_get_end_quote("x \"a'b\"", 2), 6);
  // An empty quoted string ends right at 1.
  EXPECT_EQ(kvix_get_end_quote("''", 0), 1);
  // The last two quotes read as one doubled quote, so nothing closes the text and the result is
  // -1.
  EXPECT_EQ(kvix_get_end_quote("'a''", 0), -1);
}

TEST(PasswordFileTest, FirstLineOfTheServerDecidesInLowerCase) {
  struct Case {
    const char* name;
    std::string file;
    const char* server;
    bool found;
    const char* password;
  };
  // The server name and the password are compared and returned in lower case, and words after the
  // password are ignored. The word NULL means an empty password. Only the first matching line
  // counts. The server must match a whole word, and tabs separate words like blanks. In the last
  // case, the text after the first 99 characters of an over-long line is judged as a line of its
  // own.
  const Case cases[] = {
      {"capitals", "OTHER pw1\nTestSrv  SeCrEt extra\n", "testsrv", true, "secret"},
      {"null word", "testsrv NULL\n", "testsrv", true, ""},
      {"second line never read", "testsrv first\ntestsrv second\n", "testsrv", true, "first"},
      {"no line", "other pw\n\n", "testsrv", false, ""},
      {"prefix is no match", "testsrv2 pw\n", "testsrv", false, ""},
      {"tabs separate", "\ttestsrv\tpw\n", "testsrv", true, "pw"},
      {"long line read in pieces", std::string(99, 'x') + "testsrv pw\n", "testsrv",
       true, "pw"},
  };
  for (const Case& c : cases) {
    std::istringstream file{c.file};
    // The password is checked only when a line was found; on a miss its value is not pinned.
    std::string password = "unset";
    EXPECT_EQ(kvix::find_password(file, c.server, password), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(password, c.password) << c.name;
    }
  }
}

TEST_F(UtilityTest, PasswordFileFailuresAreReported) {
  const std::string dir = zumvix_test::scratch_dir() + "/";
  // The file holds a line for another server only, so a user who reaches it gets the "no line"
  // report.
  zumvix_test::write_file(dir + "pwuser.dat", "elsewhere pw\n");
  struct Case {
    const char* name;
    const char* acarea;  // nullptr: unset
    const char* user;
    const char* report;
  };
  // The file looked up is ACAREA followed by the lower-cased user name and ".dat", so "PWUser"
  // finds pwuser.dat. The server name appears in lower case in the report.
  const Case cases[] = {
      {"no ACAREA", nullptr, "pwuser",
       "Couldn't translate logical name for password files directory."},
      {"no file", dir.c_str(), "nobody", "Couldn't open password file for user (nobody)."},
      {"no line", dir.c_str(), "PWUser",
       "Couldn't find password in password file for user (pwuser) on this server \n(testsrv)"},
      {"slash", dir.c_str(), "../pwuser", "Invalid user name <../pwuser>: it cannot hold \"/\""},
  };
  for (const Case& c : cases) {
    if (c.acarea != nullptr) setenv("ACAREA", c.acarea, 1);
    else unsetenv("ACAREA");
    // Clearing per case lets each case's report be compared alone.
    capture_.clear();
    // Each failure must leave the caller's password empty, whatever it held before.
    char password[32] = "unset";
    EXPECT_EQ(kvix_authenticate("TESTSRV", c.user, password, sizeof password), -1) << c.name;
    EXPECT_STREQ(password, "") << c.name;
    EXPECT_EQ(capture_.text(), std::string(c.report) + "\n") << c.name;
  }
  unsetenv("ACAREA");
}

TEST_F(UtilityTest, UserNameAndPasswordFillTheCallersBuffers) {
  const std::string dir = zumvix_test::scratch_dir() + "/";
  zumvix_test::write_file(dir + "fileuser.dat", "testsrv FromFile\n");
  setenv("ACAREA", dir.c_str(), 1);
  zumvix_setup(3, 1, "fileuser");
  struct Case {
    const char* name;
    const char* slot_password;  // nullptr: none set
    const char* given_user;
    const char* given_password;
    const char* user;
    const char* password;
  };
  // Cases run in order, so the slot password set in the second case is still set in the third. The
  // file's "FromFile" comes back lowered, while a slot password keeps its case.
  const Case cases[] = {
      {"password file", nullptr, "", "", "fileuser", "fromfile"},
      {"slot's password", "SlotPw", "", "", "fileuser", "SlotPw"},
      {"given ones win", "SlotPw", "other", "mine", "other", "mine"},
  };
  for (const Case& c : cases) {
    if (c.slot_password != nullptr) zumvix_setup(3, 2, c.slot_password);
    // Empty given values mean "fill these in". Non-empty ones are left as given.
    char user[31] = {}, password[32] = {};
    std::snprintf(user, sizeof user, "%s", c.given_user);
    std::snprintf(password, sizeof password, "%s", c.given_password);
    EXPECT_EQ(kvix_get_username_password(3, "testsrv", user, sizeof user, password,
                                         sizeof password),
              0)
        << c.name;
    EXPECT_STREQ(user, c.user) << c.name;
    EXPECT_STREQ(password, c.password) << c.name;
  }
  // A short buffer receives what fits.
  char small[4] = {};
  char password[32] = {};
  EXPECT_EQ(kvix_get_username_password(3, "testsrv", small, sizeof small, password,
                                       sizeof password),
            0);
  // A 4-byte buffer gets three characters and the terminator.
  EXPECT_STREQ(small, "fil");
  // Slot 3 and ACAREA are put back so later tests see defaults.
  kvix_reset_default_setup(3);
  unsetenv("ACAREA");
}

TEST_F(UtilityTest, ProcessNumbersOutsideTheTableAreRefused) {
  EXPECT_EQ(kvix_connected(11), -1);
  EXPECT_EQ(kvix_connected(-1), -1);
  EXPECT_EQ(capture_.text(),
            "11 is an invalid process number\n-1 is an invalid process number\n");
  // Slot 0 is in range, so it gets a result other than -1 and no report.
  EXPECT_EQ(kvix_connected(0), 200);
  EXPECT_EQ(kvix_is_demand_connection(11), 0);
  EXPECT_EQ(kvix_reset_default_setup(42), -1);
}

TEST_F(UtilityTest, OperationsOnAFreeSlotFailWithoutTouchingIt) {
  int proc = 9;
  int calls = 0;
  // The handler is a lambda without captures, so it reaches the counter through a static pointer
  // that is reset on each run.
  static int* counter = nullptr;
  counter = &calls;
  kvix_demand_connection(proc);
  ASSERT_EQ(kvix_establish_error_handler(&proc, [] { return ++*counter; }), 0);
  EXPECT_EQ(proc, 9);  // a demand connection keeps its number
  capture_.clear();
  int value = 0;
  EXPECT_EQ(kvix_bind_int(9, "x", &value), -1);
  EXPECT_EQ(kvix_query_setup(9, "mod", 1), -1);
  // Each refused operation calls the error handler once.
  EXPECT_EQ(calls, 2);
  // Each refused operation ends its report with this line; the text before the first one is not
  // pinned.
  EXPECT_THAT(capture_.text(),
              ::testing::EndsWith("\nInvalid DBMS connection\nInvalid DBMS connection\n"));
  // Slot 9 is cleared and its login settings reset so later tests find it free.
  kvix::kvix_connection[9] = kvix::ConnectionSlot{};
  kvix::reset_login_settings(kvix::kvix_connection[9]);
}

TEST_F(UtilityTest, SetupStoresLoginSettingsWithinTheirLimits) {
  // The text is 45 characters: 2 blanks, 40 'A', then 3 blanks.
  const std::string long_text = "  " + std::string(40, 'A') + "   ";
  ASSERT_EQ(zumvix_setup(8, 1, long_text.c_str()), 8);
  zumvix_setup(8, 2, long_text.c_str());
  zumvix_setup(8, 3, "ignored");
  zumvix_setup(8, 4, "#marker");
  zumvix_setup(8, 5, "42");
  zumvix_setup(8, 7, long_text.c_str());
  const kvix::ConnectionSlot before = kvix::kvix_connection[8];
  zumvix_setup(8, 8, "nothing");
  const kvix::ConnectionSlot& slot = kvix::kvix_connection[8];
  // Leading blanks stay, trailing ones go, case is kept, the rest is cut.
  EXPECT_EQ(slot.user_name, "  " + std::string(28, 'A'));
  EXPECT_EQ(slot.password, "  " + std::string(29, 'A'));
  EXPECT_EQ(slot.process_name, "  " + std::string(29, 'A'));
  EXPECT_EQ(slot.no_password, 1);
  EXPECT_EQ(slot.marker, '#');
  EXPECT_EQ(slot.setting5, 42);
  // Setting 8 changed nothing, as the copy taken before it shows.
  EXPECT_EQ(slot.setting6, before.setting6);
  EXPECT_EQ(slot.user_name, before.user_name);
  ASSERT_EQ(kvix_reset_default_setup(8), 0);
  // The reference sees the slot after the reset.
  EXPECT_EQ(slot.password, "");
  EXPECT_EQ(slot.marker, '@');
  EXPECT_EQ(slot.no_password, 0);
}

TEST(NamesTest, TypeNames) {
  EXPECT_STREQ(kvix_syb_typ_map(12), "STRING");
  EXPECT_STREQ(kvix_syb_typ_map(5), "UNKNOWN");
  EXPECT_STREQ(kvix_syb_col_type(2), "smallint");
  // An unknown column type gives a single blank, not "UNKNOWN".
  EXPECT_STREQ(kvix_syb_col_type(9), " ");
}

TEST(TextTest, InPlaceTrimming) {
  char both[] = "  MiXeD Name  ";
  kvix_lowercase_str(both);
  EXPECT_STREQ(both, "mixed name");
  char blanks[] = "   ";
  EXPECT_EQ(kvix_trim_str(blanks), 0);
  EXPECT_STREQ(blanks, "");
  // std::strstr returns the text itself for an empty pattern. The match is case-sensitive, so "B"
  // is not found.
  EXPECT_STREQ(kvix_strstr("abc", ""), "abc");
  EXPECT_EQ(kvix_strstr("abc", "B"), nullptr);
}

}  // namespace
