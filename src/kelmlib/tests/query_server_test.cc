// The queries end to end: through the database library and DB-Library to
// the TDS test server, whose tables hold the rows each query must find.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"
#include "loadfile.h"
#include "tdsserver.h"
#include "zumvix.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

class QueryServerTest : public ::testing::Test {
 protected:
  // Runs once for the suite. It starts a tdsserver::Server holding one login and the three tables
  // the queries read, then points the library's environment at it.
  static void SetUpTestSuite() {
    // Death tests re-run the test in a fresh process with its own server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server_ = new tdsserver::Server();
    // This login is the one the library uses by default, with the password it reads from the file
    // written below.
    server_->add_user("tobmesk", "site-secret");
    // The rows are chosen for the comparison query: a rejected file and a later one at the latest
    // date, two DRK files sharing one date, a value with both quote kinds, and row records for the
    // mode condition.
    server_->load_sql(
        "kelm_ops",
        "create table kelm_mode (instrument varchar(10),"
        " reference_file_type varchar(10), modes varchar(20))"
        " insert into kelm_mode values ('WFPC2', 'BIA', ' filter ')"
        " insert into kelm_mode values ('WFPC2', 'BIA', 'Detector')"
        " insert into kelm_mode values ('WFPC2', 'DRK', 'gain')"
        " insert into kelm_mode values ('ACS', 'BIA', 'ccdamp')"
        " create table wfpc2_file (file_name varchar(40),"
        " reference_file_type varchar(10), reject_flag char(1),"
        " useafter_date datetime, expansion_number int)"
        " insert into wfpc2_file values ('a_bia.fits', 'BIA', 'N', 'Feb 1 2002', 1)"
        " insert into wfpc2_file values ('B_BIA.FITS', 'BIA', 'N',"
        "   'Feb 4 2002 01:30:00 pm', 1)"
        " insert into wfpc2_file values ('c_bia.fits', 'BIA', 'N',"
        "   'Feb 4 2002 01:30:01 pm', 1)"
        " insert into wfpc2_file values ('d_bia.fits', 'BIA', 'Y',"
        "   'Feb 4 2002 01:30:00 pm', 1)"
        " insert into wfpc2_file values ('g_odd.fits', 'IT''S \"ODD\"', 'N', 'Jan 1 2002', 1)"
        " insert into wfpc2_file values ('e_drk.r0h', 'DRK', 'N', 'Mar 1 2001', 1)"
        " insert into wfpc2_file values ('f_drk.r0h', 'DRK', 'N', 'Mar 1 2001', 1)"
        " create table wfpc2_row (file_name varchar(40), expansion_number int,"
        " mode varchar(20), unit int)"
        " insert into wfpc2_row values ('a_bia.fits', 1, 'X''Y', 3)"
        " insert into wfpc2_row values ('B_BIA.FITS', 1, 'OTHER', 3)"
        " insert into wfpc2_row values ('c_bia.fits', 1, 'X''Y', 3)");
    server_->start();

    // A death test's process works below its parent's directory, which the
    // parent removes whole.
    char cwd[4096];
    // A death-test child finds its parent's directory in this variable and works in a subdirectory
    // named by its own process id. Only the parent sets the variable.
    const char *parent_dir = std::getenv("KELM_QUERY_TEST_DIR");
    dir_ = new std::string(
        parent_dir != nullptr
            ? std::string(parent_dir) + "/child-" + std::to_string(getpid())
            : std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".") +
                  "/query_server_" + std::to_string(getpid()));
    mkdir(dir_->c_str(), 0755);
    if (parent_dir == nullptr) setenv("KELM_QUERY_TEST_DIR", dir_->c_str(), 1);
    // FREETDSCONF points FreeTDS at a configuration naming the test server, and DSQUERY selects
    // that server by name.
    setenv("FREETDSCONF", server_->write_freetds_conf(*dir_ + "/freetds.conf").c_str(), 1);
    setenv("DSQUERY", "TESTSRV", 1);
    // Unsetting these makes the library fall back to its default server, database and user names.
    unsetenv("KELM_SERVER_2");
    unsetenv("KELM_DB");
    unsetenv("KELM_USER");
    const std::string password = *dir_ + "/readonly.pwd";
    std::ofstream(password) << "site-secret\n";
    // The library reads the read-only password from this file instead of its built-in site path.
    set_readonly_password_file(password.c_str());
  }

  static void TearDownTestSuite() {
    // Closes query and connection 1, the connection that init_query opens, before the server is
    // deleted.
    kvix_close_query(1);
    kvix_disconnect_dbms(1);
    set_readonly_password_file(nullptr);
    delete server_;
    server_ = nullptr;
    // Removes the whole directory, including the directories of death-test children.
    std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  // Text of every SQL batch the server received, in arrival order, so a test can inspect the last
  // one it sent.
  static std::vector<std::string> batches() {
    std::vector<std::string> found;
    for (const tdsserver::LogEntry &e : server_->log()) {
      if (e.kind == tdsserver::LogEntry::Kind::Batch) found.push_back(e.text);
    }
    return found;
  }

  static inline tdsserver::Server *server_ = nullptr;
  static inline std::string *dir_ = nullptr;
};

TEST_F(QueryServerTest, ModeQueryReturnsTheInstrumentsModeNames) {
  Text modes;
  // The stored " filter " comes back trimmed and upper-cased, in table order. The DRK and ACS rows
  // fall outside the where clause.
  obsmode_qry("wfpc2", "bia", &modes);
  ASSERT_EQ(modes.count, 2);
  EXPECT_STREQ(get_text(&modes, 0), "FILTER");
  EXPECT_STREQ(get_text(&modes, 1), "DETECTOR");
  free_text(&modes);

  bool logged_in = false;
  // The accepted login must have used the default user and the password from the file.
  for (const tdsserver::LogEntry &e : server_->log()) {
    if (e.kind == tdsserver::LogEntry::Kind::Login && e.accepted) {
      EXPECT_EQ(e.user, "tobmesk");
      EXPECT_EQ(e.password, "site-secret");
      logged_in = true;
    }
  }
  EXPECT_TRUE(logged_in);
  // Arguments are upper-cased and double-quoted before they reach the SQL.
  EXPECT_THAT(batches().back(), HasSubstr("a.instrument = \"WFPC2\""));
}

TEST_F(QueryServerTest, ComparisonQueryFindsTheLatestFileUpToTheDate) {
  std::string file, usedate;
  // At the date itself: the later and the rejected file do not count.
  compfile_qry("wfpc2", "bia", "Feb 4 2002 01:30:00 pm", "", file, usedate, 127);
  EXPECT_EQ(file, "b_bia.fits");
  // The date comes back in the server's own text form, not as it was sent.
  EXPECT_EQ(usedate, "Feb 4 2002 1:30:00:000PM");

  // No FITS names at the latest date: every file there is listed.
  compfile_qry("wfpc2", "drk", "Jan 1 2003", "", file, usedate, 127);
  // Both DRK files share the latest date and neither is a .fits name, so both names and both dates
  // are joined with commas.
  EXPECT_EQ(file, "e_drk.r0h,f_drk.r0h");
  EXPECT_EQ(usedate, "Mar 1 2001 12:00:00:000AM,Mar 1 2001 12:00:00:000AM");

  // No file is dated at or before the given date, so both outputs are emptied.
  compfile_qry("wfpc2", "bia", "Jan 1 2001", "", file, usedate, 127);
  EXPECT_EQ(file, "");
  EXPECT_EQ(usedate, "");

  // A value holding both quote kinds stays one literal on the way.
  compfile_qry("wfpc2", "it's \"odd\"", "Jan 1 2003", "", file, usedate, 127);
  EXPECT_EQ(file, "g_odd.fits");
  // The literal uses double quotes, with each inner double quote doubled and the single quote left
  // as it is.
  EXPECT_THAT(batches().back(), HasSubstr("= \"IT'S \"\"ODD\"\"\""));
}

TEST_F(QueryServerTest, ComparisonQueryKeepsToFilesMatchingTheModes) {
  Alist *pairs = create_alist();
  add_alist(pairs, "Mode", "x'y");
  add_alist(pairs, "Unit", "3");
  std::string condition;
  // The condition is built on alias b, which compfile_qry joins to the row table. Mode X'Y with
  // unit 3 matches a_bia and c_bia only, and c_bia is later than the date.
  set_obsquery(pairs, "b", condition, 500);
  free_alist(pairs);

  std::string file, usedate;
  compfile_qry("wfpc2", "bia", "Feb 4 2002 01:30:00 pm", condition.c_str(), file,
               usedate, 127);
  EXPECT_EQ(file, "a_bia.fits");
  EXPECT_EQ(usedate, "Feb 1 2002 12:00:00:000AM");
}

TEST_F(QueryServerTest, AFailingQueryEndsTheRunWithStatusOne) {
  std::string file, usedate;
  // No table exists for this instrument, so the server rejects the query. The run ends with status
  // 1, and standard error names the missing table.
  EXPECT_EXIT(compfile_qry("nosuch", "bia", "Jan 1 2003", "", file, usedate, 127),
              ExitedWithCode(1), "nosuch_file");
}

}  // namespace
