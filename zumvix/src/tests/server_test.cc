// End to end through DB-Library and the TDS test server: login, password
// files, server names, the connection table, server messages and statuses,
// result binds of every kind.
#include "server_fixture.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zumvix_test;

// Slot 4 connects once per case, and the test checks the single login the server logged.
TEST_F(ServerTest, LoginTakesThePasswordFromTheRightPlace) {
  struct Case {
    const char* name;
    const char* user;
    const char* password_argument;
    const char* slot_password;  // nullptr: none
    bool no_password_flag;
    bool acarea;
    const char* sent_password;
  };
  // Case one traced: tobuser.dat skips "OTHERSRV nope", matches "TestSrv" against testsrv in any
  // case and sends "SeCrEt" lowered to "secret". The later "testsrv wrong" line is never read. In
  // the null-word case, kelmuser.dat's "null" sends an empty password. Cases without ACAREA can
  // pass only if no file is looked up.
  const Case cases[] = {
      {"file, capitals lowered", "tobuser", "", nullptr, false, true, "secret"},
      {"file, null word", "kelmuser", "", nullptr, false, true, ""},
      {"argument wins over slot", "tobuser", "secret", "wrong", false, true, "secret"},
      {"slot password, file never read", "tobuser", "", "secret", false, false, "secret"},
      {"no-password flag, file never read", "kelmuser", "", nullptr, true, false, ""},
  };
  // The information level lets reports such as "Resetting user name" reach the capture, so the
  // final checks can show that no password leaks even at this level.
  kvix_set_report_level(KVIX_INFO);
  for (const Case& c : cases) {
    server_->clear_log();
    // The fixture points ACAREA at the directory that holds the password files, and TearDown sets
    // it back after the test.
    if (c.acarea) setenv("ACAREA", (*dir_ + "/").c_str(), 1);
    else unsetenv("ACAREA");
    // The seventh setting becomes the login's application name, as the check on application shows.
    // Setting 2 fills the slot password and setting 3 the no-password flag, matching the case
    // fields they come from.
    zumvix_setup(4, 7, "myproc");
    if (c.slot_password != nullptr) zumvix_setup(4, 2, c.slot_password);
    if (c.no_password_flag) zumvix_setup(4, 3, "whatever");
    const std::string user = c.user;
    // "testsrv" is passed in lower case, and the check below shows it reaching the server as
    // TESTSRV. On failure, the reports and every logged login are printed.
    ASSERT_EQ(connect_as(4, user.c_str(), "testsrv", c.password_argument), 0)
        << c.name << "\n" << capture_.text() << describe_logins();
    const std::vector<LogEntry> seen = logins();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].user, user) << c.name;
    EXPECT_EQ(seen[0].password, c.sent_password) << c.name;
    EXPECT_EQ(seen[0].application, "myproc") << c.name;
    EXPECT_EQ(seen[0].server_name, "TESTSRV") << c.name;
    EXPECT_TRUE(seen[0].accepted) << c.name;
    // One "use" per connect; the text size option goes out on its own.
    const std::vector<std::string> sent = batches();
    // The log was cleared at the top of the loop, so exactly one "use kelm_ops" batch belongs to
    // this connect.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "use kelm_ops"), 1) << c.name;
    EXPECT_THAT(sent, ::testing::Contains("set textsize 500000\n")) << c.name;
    // kvix_connected returns 100 for a connected slot and 200 for a free one, as the fixture's
    // TearDown and the failure tests rely on.
    EXPECT_EQ(kvix_connected(4), 100);
    EXPECT_EQ(kvix_disconnect_dbms(4), 0);
    // Login settings outlive a disconnect (see DisconnectKeepsTheLoginSettings). Without this
    // reset, a case would inherit the previous case's slot password or no-password flag.
    kvix::reset_login_settings(kvix::kvix_connection[4]);
  }
  EXPECT_EQ(handler_calls, 0);
  // Everything was reported at the information level; no password was.
  const std::string reports = capture_.text();
  EXPECT_THAT(reports, HasSubstr("Resetting user name"));
  EXPECT_THAT(reports, ::testing::Not(HasSubstr("secret")));
  EXPECT_THAT(reports, ::testing::Not(HasSubstr("wrong")));
}

// Each failed connect on slot 5 returns -1, calls the counting handler once and leaves the slot
// free (200). Only the wrong password gets as far as a login, which the server rejects with
// message 4002.
TEST_F(ServerTest, FailedLoginsFreeTheSlotAndSignal) {
  struct Case {
    const char* name;
    const char* user;
    const char* stored;  // a line the store must hold
    bool reaches_server;
  };
  const Case cases[] = {
      {"wrong password", "baduser", "Couldn't connect with server <TESTSRV>", true},
      {"missing password file", "nobody", "Couldn't open password file for user (nobody).",
       false},
      {"slash in user name", "../tobuser",
       "Invalid user name <../tobuser>: it cannot hold \"/\"", false},
  };
  for (const Case& c : cases) {
    server_->clear_log();
    handler_calls = 0;
    // Status and handler count are cleared per case, so a value left by an earlier case cannot
    // satisfy a later check.
    kvix::context[5].status = 0;
    EXPECT_EQ(connect_as(5, c.user), -1) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    EXPECT_EQ(kvix_connected(5), 200) << c.name;
    const std::vector<std::string> stored = drain_messages();
    EXPECT_TRUE(contains_line(stored, c.stored)) << c.name << ": " << ::testing::PrintToString(stored);
    EXPECT_EQ(logins().size(), c.reaches_server ? 1u : 0u) << c.name;
    // Only a rejected login produces a server message, and its number is kept as the slot's
    // status.
    if (c.reaches_server) {
      EXPECT_FALSE(logins()[0].accepted);
      EXPECT_TRUE(contains_line(stored, "Msg 4002, Level 14, State 1")) << c.name;
      EXPECT_EQ(kvix_get_status(5), 4002) << c.name;
    }
  }
}

TEST_F(ServerTest, UnreachableServerReportsWithoutAConnection) {
  // Nothing listens on port 1. Without a connection DB-Library's error is
  // reported, then the refusal the system gave, whose number becomes the
  // status.
  EXPECT_EQ(connect_as(7, "tobuser", "127.0.0.1:1", "secret"), -1);
  // The whole failure gives one signal, even though several reports are stored.
  EXPECT_EQ(handler_calls, 1);
  const std::vector<std::string> stored = drain_messages();
  EXPECT_TRUE(contains_line(stored, "*** DBDEAD or dbproc is NULL ***"))
      << ::testing::PrintToString(stored);
  EXPECT_TRUE(contains_line(stored, "*** Operating-system error ***"));
  // The lines are joined before searching because a long stored text is split into lines of 80, so
  // the system's number may not sit whole in one line.
  EXPECT_THAT(joined(stored), HasSubstr("     (111) "));
  EXPECT_TRUE(contains_line(stored, "Couldn't connect with server <127.0.0.1:1>"));
  // The status is the system's errno for the refused connection, not a DB-Library number.
  EXPECT_EQ(kvix_get_status(7), ECONNREFUSED);
}

TEST_F(ServerTest, DefaultServerComesFromDsquery) {
  // An empty name and both SYBASE_1 names resolve to the server named by DSQUERY (TESTSRV). Slot 2
  // is disconnected each pass so it can connect again.
  for (const char* name : {"", "SYBASE_1", "SYBASE_1_SECONDARY"}) {
    server_->clear_log();
    ASSERT_EQ(connect_as(2, "tobuser", name), 0) << name;
    ASSERT_EQ(logins().size(), 1u) << name;
    EXPECT_EQ(logins()[0].server_name, "TESTSRV") << name;
    EXPECT_EQ(kvix_disconnect_dbms(2), 0);
  }
  // TearDown sets DSQUERY back, so removing it here affects only this test.
  unsetenv("DSQUERY");
  handler_calls = 0;
  EXPECT_EQ(connect_as(2, "tobuser", "SYBASE_1"), -1);
  EXPECT_EQ(handler_calls, 0);  // no signal: nothing was taken yet
  EXPECT_EQ(kvix_connected(2), 200);
  EXPECT_TRUE(contains_line(
      drain_messages(), "Couldn't translate default server name environment variable (DSQUERY)"));
}

TEST_F(ServerTest, ConnectByNameLooksUpUpperCaseEnvironmentNames) {
  // zumvix_connect looks up both names in the environment under upper-cased forms: "myServer"
  // finds MYSERVER and "kelm_alias" finds KELM_ALIAS. The database value "OtherDB" goes out
  // lowered, as "use otherdb".
  setenv("KELM_ALIAS", "OtherDB", 1);
  setenv("MYSERVER", "testsrv", 1);
  zumvix_setup(3, 1, "tobuser");
  ASSERT_EQ(zumvix_connect(3, KVIX_SYBASE, "myServer", "kelm_alias", counting_handler), 0);
  EXPECT_EQ(logins().at(0).server_name, "TESTSRV");
  EXPECT_THAT(batches(), ::testing::Contains(HasSubstr("use otherdb")));
  // zumvix_connect marks the slot as a demand connection itself.
  EXPECT_EQ(kvix_is_demand_connection(3), 1);

  // Slot 3 is still connected, so a second connect is refused. Slot 11 is refused as out of range,
  // with a message naming the valid slot macros.
  EXPECT_EQ(zumvix_connect(3, KVIX_SYBASE, "testsrv", "kelm_ops", nullptr), -1);
  EXPECT_EQ(zumvix_connect(11, KVIX_SYBASE, "testsrv", "kelm_ops", nullptr), -1);
  const std::vector<std::string> stored = drain_messages();
  EXPECT_TRUE(contains_line(stored, "connection already exists"));
  EXPECT_TRUE(contains_line(stored, "use KVIX_CONN_1 .. KVIX_CONN_10"));
  // TearDown does not restore these two variables, so they are removed here.
  unsetenv("KELM_ALIAS");
  unsetenv("MYSERVER");
}

TEST_F(ServerTest, TwelfthConnectFindsNoFreeSlot) {
  // Every slot gets a user and a handler while it is demanded. The demand flag is then cleared so
  // that the connects below choose slots themselves.
  for (int proc = 0; proc < kvix::kMaxConnections; ++proc) {
    zumvix_setup(proc, 1, "tobuser");
    int handler_slot = proc;
    kvix_demand_connection(proc);
    kvix_establish_error_handler(&handler_slot, counting_handler);
    kvix::kvix_connection[static_cast<std::size_t>(proc)].demand = 0;
  }
  for (int expected = 0; expected < kvix::kMaxConnections; ++expected) {
    int proc = 5;  // not a demand connection: the lowest free slot is taken
    // proc goes in as 5 and comes back as the slot actually taken: 0 on the first pass, 1 on the
    // second, and so on.
    ASSERT_EQ(kvix_connect_dbms(KVIX_SYBASE, "kelm_ops", "TESTSRV", "", "", &proc), 0);
    EXPECT_EQ(proc, expected);
  }
  EXPECT_EQ(server_->logged_in(), kvix::kMaxConnections);
  int proc = 0;
  // With every slot taken, the next connect fails with -1 and only a "Too many database
  // connections" report; no handler is signalled.
  EXPECT_EQ(kvix_connect_dbms(KVIX_SYBASE, "kelm_ops", "TESTSRV", "", "", &proc), -1);
  EXPECT_EQ(handler_calls, 0);
  EXPECT_THAT(capture_.text(), HasSubstr("Too many database connections"));
}

TEST_F(ServerTest, DisconnectKeepsTheLoginSettings) {
  // The slot password and application name are set before the first connect, so the reconnect
  // below can show that they survived the disconnect.
  zumvix_setup(6, 2, "secret");
  zumvix_setup(6, 7, "keeper");
  ASSERT_EQ(connect_as(6, "tobuser"), 0);
  ASSERT_EQ(kvix_disconnect_dbms(6), 0);
  // Disconnect frees the slot and drops its demand flag, so slot 6 must be demanded again before
  // kvix_connect_dbms can use it by number.
  EXPECT_EQ(kvix_connected(6), 200);
  EXPECT_EQ(kvix_is_demand_connection(6), 0);
  unsetenv("ACAREA");  // the slot's password is used again, not the file
  kvix_demand_connection(6);
  int proc = 6;
  ASSERT_EQ(kvix_connect_dbms(KVIX_SYBASE, "kelm_ops", "TESTSRV", "", "", &proc), 0);
  const std::vector<LogEntry> seen = logins();
  // There are two logins: the first from connect_as, and the second from a reconnect that sets no
  // user name again.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].user, seen[0].user);
  EXPECT_EQ(seen[1].password, "secret");
  EXPECT_EQ(seen[1].application, "keeper");

  EXPECT_EQ(kvix_disconnect_dbms(proc), 0);
  // Disconnecting a slot that is already free fails. The handler is put in the slot directly so
  // this failure has one to signal, and it is counted once.
  kvix::kvix_connection[static_cast<std::size_t>(proc)].error_handler = counting_handler;
  EXPECT_EQ(kvix_disconnect_dbms(proc), -1);
  EXPECT_EQ(handler_calls, 1);
}

// Runs `sql` as a query on slot 1 and fetches until the end; returns the
// last fetch result.
int run_query(const std::string& sql) {
  // -2 marks a failed set-up, kept apart from the fetch results: 0 for a row, 1 for the end, -1
  // for a failure.
  if (kvix_query_setup(1, "probe", 77) != 0) return -2;
  kvix_query(1, sql.c_str());
  int rc;
  while ((rc = kvix_get_exec(1)) == 0) {
  }
  kvix_close_query(1);
  return rc;
}

TEST_F(ServerTest, ServerMessagesKeepTheirNumberAsStatus) {
  ASSERT_EQ(connect_as(1, "tobuser"), 0);
  // Every batch containing "from kinds" is answered with a deadlock. The expected "all failed"
  // line requires that every retry meets it again.
  tdsserver::FaultRule deadlock;
  deadlock.sql_contains = "from kinds";
  deadlock.times = -1;
  deadlock.fault = tdsserver::deadlock_fault();
  server_->add_fault(deadlock);
  // Waits between deadlock retries are recorded instead of slept, so retries take no real time;
  // the old wait returns on scope exit.
  RecordedWaits waits;
  struct Case {
    const char* name;
    const char* sql;
    int status;
    const char* message;
    const char* failure;
  };
  // The duplicate insert hits unique index uniq_id, which already holds 1. Its failure line is the
  // syntax-error text, as the case expects.
  const Case cases[] = {
      {"deadlock", "select k from kinds", 1205, "Msg 1205, Level 13, State",
       "Query retries for deadlock all failed"},
      {"duplicate key", "insert into uniq values (1)", 2601, "Msg 2601, Level 14, State",
       "Syntax error encountered in this query:"},
  };
  for (const Case& c : cases) {
    handler_calls = 0;
    EXPECT_EQ(run_query(c.sql), -1) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    // The server message number, 1205 or 2601, becomes the slot status.
    EXPECT_EQ(kvix_get_status(1), c.status) << c.name;
    const std::vector<std::string> stored = drain_messages();
    // The message line is matched as a prefix because the state number follows it.
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                            [&](const std::string& l) { return l.rfind(c.message, 0) == 0; }))
        << c.name << ": " << ::testing::PrintToString(stored);
    EXPECT_TRUE(contains_line(stored, c.failure)) << c.name;
    EXPECT_TRUE(contains_line(stored, "*** DB-Library error ***")) << c.name;
  }
}

// With no handler, a failing fetch enters the default handler, which writes the module, query
// number and text to stderr and exits with 1. Exit 3 or 4 would show that the connect failed or
// the fetch returned instead.
TEST_F(ServerTest, FailedQueryWithoutHandlerEndsTheRunWithStatusOne) {
  EXPECT_EXIT(
      {
        zumvix_setup(0, 1, "tobuser");
        if (zumvix_connect(0, KVIX_SYBASE, "TESTSRV", "kelm_ops", nullptr) != 0) std::exit(3);
        kvix_query_setup(0, "failing", 9);
        kvix_query(0, "select x from no_such_table");
        kvix_get_exec(0);
        std::exit(4);
      },
      ::testing::ExitedWithCode(1),
      "KVIX_DEFAULT_ERROR_HANDLER has been entered.\n\n"
      "-- Module: failing,     Query: 9, [^\n]*\n(.*\n)*"
      "Syntax error encountered in this query:\n"
      " select x from no_such_table\n(.*\n)*"
      "KVIX_DEFAULT_ERROR_HANDLER exiting. Program will be terminated due to DB error.\n");
}

TEST_F(ServerTest, ClosedQueriesWriteStatisticsLines) {
  // Not below dir_: the child runs with a directory of its own.
  const std::string path = zumvix_test::scratch_dir() + "/server_stats.out";
  // Statistics are switched on only in the child's environment. connect_as installs the counting
  // handler, so the failing query is signalled rather than fatal and the child reaches exit 0.
  // Binds may follow kvix_query as long as they come before the first fetch.
  EXPECT_EXIT(
      {
        setenv("KVIX_STAT_ON", "t", 1);
        setenv("KVIX_STAT_OUT", path.c_str(), 1);
        if (connect_as(1, "tobuser") != 0) std::exit(3);
        kvix_query_setup(1, "two_rows", 21);
        kvix_query(1, "select k from kinds");
        int k = 0;
        kvix_bind_int(1, "k", &k);
        while (kvix_get_exec(1) == 0) {
        }
        kvix_close_query(1);
        kvix_query_setup(1, "failing", 22);
        kvix_query(1, "select k from no_such_table");
        kvix_get_exec(1);
        kvix_close_query(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::istringstream lines(zumvix_test::read_file(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "date-time/image/module/cmd#/wall/rec/hash/err/stored");
  // Module, query number, rows, hash, error flag, stored-procedure flag.
  std::vector<std::string> summaries;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) f.push_back(field);
    // Every line after the header must split into exactly 11 tab-separated fields.
    ASSERT_EQ(f.size(), 11u) << line;
    summaries.push_back(f[4] + " " + f[5] + " " + f[7] + " " + f[8] + " " + f[9] + " " + f[10]);
  }
  // Traced: two_rows, query 21, fetched both kinds rows with error flag 0. failing, query 22,
  // counted no rows and error flag 1. Both have hash 0 and stored flag 0.
  EXPECT_EQ(summaries, (std::vector<std::string>{"two_rows 21 2 0 0 0", "failing 22 0 0 1 0"}));
}

class BindTest : public ServerTest {
 protected:
  // Each bind test starts with slot 1 connected as tobuser. start() then sets up query 88 of
  // module "binds" and sends the text.
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(connect_as(1, "tobuser"), 0);
  }
  void start(const std::string& sql) {
    ASSERT_EQ(kvix_query_setup(1, "binds", 88), 0);
    ASSERT_EQ(kvix_query(1, sql.c_str()), 0);
  }
};

// There is one target per column of kinds: v holds 21 bytes for varchar(20) plus a terminator.
// tx_len and im_len start at -1 so that a fetch which sets them can be seen.
struct AllKinds {
  int k = 0;
  short s = 0;
  int i = 0;
  char c = 0;
  unsigned char b[2] = {};
  double f = 0;
  float r = 0;
  char v[21] = {};
  char tx[64] = {};
  int tx_len = -1;
  unsigned char im[64] = {};
  int im_len = -1;
  KvixDateTime d{};

  void bind_all(int proc) {
    // "K  " still binds column k (row.k becomes 1 below), so capitals and trailing blanks in a
    // bind name do not prevent a match.
    ASSERT_EQ(kvix_bind_int(proc, "K  ", &k), 0);
    ASSERT_EQ(kvix_bind_short(proc, "S", &s), 0);
    ASSERT_EQ(kvix_bind_int(proc, "i", &i), 0);
    ASSERT_EQ(kvix_bind_single_char(proc, "c", &c), 0);
    ASSERT_EQ(kvix_bind_binary(proc, "b", b, 2), 0);
    ASSERT_EQ(kvix_bind_double(proc, "f", &f), 0);
    ASSERT_EQ(kvix_bind_float(proc, "r", &r), 0);
    ASSERT_EQ(kvix_bind_string(proc, "v", v, sizeof v), 0);
    ASSERT_EQ(kvix_bind_text(proc, "tx", tx, &tx_len), 0);
    ASSERT_EQ(kvix_bind_image(proc, "im", im, &im_len), 0);
    ASSERT_EQ(kvix_bind_datetime(proc, "d", &d), 0);
  }
};

TEST_F(BindTest, EveryKindReceivesItsValueAndNulls) {
  // "order by k" puts row 1, which has a value in every column, first and the all-null row 2
  // second.
  start("select k, s, i, c, b, f, r, v, tx, im, d from kinds order by k");
  AllKinds row;
  row.bind_all(1);
  ASSERT_EQ(kvix_get_exec(1), 0) << ::testing::PrintToString(drain_messages());
  EXPECT_EQ(row.k, 1);
  EXPECT_EQ(row.s, -12);
  EXPECT_EQ(row.i, 123456);
  EXPECT_EQ(row.c, 'Q');
  EXPECT_EQ(row.b[0], 0x00);
  EXPECT_EQ(row.b[1], 0xff);
  EXPECT_DOUBLE_EQ(row.f, 2.5);
  EXPECT_FLOAT_EQ(row.r, 1.25f);
  EXPECT_STREQ(row.v, "abc");
  // tx has no terminator, so it is read by its returned length, clamped at 0 in case the length
  // stayed at -1.
  EXPECT_EQ(std::string(row.tx, static_cast<std::size_t>(std::max(row.tx_len, 0))), "hello text");
  EXPECT_EQ(row.im_len, 3);
  EXPECT_EQ(std::vector<int>(row.im, row.im + 3), (std::vector<int>{1, 2, 3}));
  // Feb 4 2002 13:30 was a Monday, the 35th day of the year.
  const KvixDateTime& d = row.d;
  // Worked date: February gives month 1, so months count from 0. A day_of_year of 35 is January's
  // 31 days plus 4.
  EXPECT_EQ((std::vector<int>{d.year, d.month, d.day_of_month, d.day_of_year, d.weekday, d.hour,
                              d.minute, d.second, d.millisecond}),
            (std::vector<int>{2002, 1, 4, 35, 1, 13, 30, 0, 0}));
  // kvix_is_null answers 3 for a bound variable holding a value, 2 after a null, and -1 for an
  // unbound address (see QueryLifecycle).
  for (const void* target : {static_cast<const void*>(&row.s), static_cast<const void*>(row.v),
                             static_cast<const void*>(&row.d)})
    EXPECT_EQ(kvix_is_null(1, target), 3);

  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(row.k, 2);
  // Without substitutes, a null int reads 0, a null string reads empty and a null text has length
  // 0.
  EXPECT_EQ(row.i, 0);
  EXPECT_STREQ(row.v, "");
  EXPECT_EQ(row.tx_len, 0);
  // A null datetime leaves exactly this pattern, month -1 and everything else 0, compared byte for
  // byte.
  const KvixDateTime null_date{0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&row.d, &null_date, sizeof null_date), 0);
  for (const void* target : {static_cast<const void*>(&row.s), static_cast<const void*>(&row.i),
                             static_cast<const void*>(row.v), static_cast<const void*>(&row.c),
                             static_cast<const void*>(row.tx), static_cast<const void*>(&row.d)})
    EXPECT_EQ(kvix_is_null(1, target), 2);
  EXPECT_EQ(kvix_is_null(1, &row.k), 3);

  // After the end, further fetches keep returning 1, and closing twice is accepted.
  EXPECT_EQ(kvix_get_exec(1), 1);
  EXPECT_EQ(kvix_get_exec(1), 1);  // stays at the end
  EXPECT_EQ(kvix_close_query(1), 0);
  EXPECT_EQ(kvix_close_query(1), 0);
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(BindTest, NullSubstitutesReplaceNullValues) {
  // Only the all-null row 2 is selected, so each bound variable receives its type's substitute.
  start("select k, s, i, c, f, r, v from kinds where k = 2");
  const short null_short = -7;
  const int null_int = -999;
  const char null_char = '?';
  const double null_double = -1.5;
  const float null_float = -2.5f;
  const char null_text[] = "NULL";
  // Each substitute is registered by address for its type on the open query, before the binds.
  ASSERT_EQ(kvix_set_null(1, KVIX_SHORT_TYPE, 0, &null_short), 0);
  ASSERT_EQ(kvix_set_null(1, KVIX_INT_TYPE, 0, &null_int), 0);
  ASSERT_EQ(kvix_set_null(1, KVIX_CHAR_TYPE, 1, &null_char), 0);
  ASSERT_EQ(kvix_set_null(1, KVIX_DOUBLE_TYPE, 0, &null_double), 0);
  ASSERT_EQ(kvix_set_null(1, KVIX_REAL_TYPE, 0, &null_float), 0);
  ASSERT_EQ(kvix_set_null(1, KVIX_STRING_TYPE, 0, null_text), 0);
  AllKinds row;
  kvix_bind_int(1, "k", &row.k);
  kvix_bind_short(1, "s", &row.s);
  kvix_bind_int(1, "i", &row.i);
  kvix_bind_single_char(1, "c", &row.c);
  kvix_bind_double(1, "f", &row.f);
  kvix_bind_float(1, "r", &row.r);
  kvix_bind_string(1, "v", row.v, sizeof row.v);
  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(row.s, null_short);
  EXPECT_EQ(row.i, null_int);
  EXPECT_EQ(row.c, null_char);
  EXPECT_DOUBLE_EQ(row.f, null_double);
  EXPECT_FLOAT_EQ(row.r, null_float);
  EXPECT_STREQ(row.v, "NULL");
  EXPECT_EQ(kvix_get_exec(1), 1);
  handler_calls = 0;
  const int unused = 0;
  // A datetime substitute is refused with -1 and one handler call; the counter was reset just
  // above so that only this refusal counts.
  EXPECT_EQ(kvix_set_null(1, KVIX_DATETIME_TYPE, 0, &unused), -1);
  EXPECT_EQ(handler_calls, 1);
}

TEST_F(BindTest, EmptyResultEndsAtTheFirstFetch) {
  start("select k, v from kinds where k = 42");
  int k = -1;
  char v[8] = "keep";
  kvix_bind_int(1, "k", &k);
  kvix_bind_string(1, "v", v, sizeof v);
  // An empty result ends at the first fetch and leaves bound variables as they were, -1 and
  // "keep".
  EXPECT_EQ(kvix_get_exec(1), 1);
  EXPECT_EQ(k, -1);
  EXPECT_STREQ(v, "keep");
}

TEST_F(BindTest, ColumnMappingRules) {
  // A bind name is lowered, so a column declared with capitals never matches.
  start("select File_Name from cased");
  char name[32] = {};
  kvix_bind_string(1, "File_Name", name, sizeof name);
  // The bind name becomes "file_name", so column File_Name has no bind and the fetch fails: every
  // returned column needs a bind.
  EXPECT_EQ(kvix_get_exec(1), -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_TRUE(contains_line(drain_messages(),
                            "Missing bind statement for column <File_Name> in this query"));
  kvix_close_query(1);

  // A bind for an absent column warns; a column twice binds the first.
  kvix_set_report_level(KVIX_WARN);
  capture_.clear();
  start("select k, k from kinds where k = 1");
  int k = 0;
  int absent = 17;
  kvix_bind_int(1, "k", &k);
  // A bind for an absent column only warns: its variable keeps 17 and the fetch succeeds.
  kvix_bind_int(1, "nosuch", &absent);
  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(absent, 17);
  EXPECT_EQ(capture_.text(), "No binding has been done on column <nosuch> in this query\n");
  kvix_close_query(1);

  // A special bind named by a later column again ends the mapping there.
  capture_.clear();
  // Traced: k binds and d binds, then the second d is reported redundant and mapping stops. i is
  // never bound, so it keeps -5 and gets its own warning.
  start("select k, d, d, i from kinds where k = 1");
  KvixDateTime d{};
  int i = -5;
  kvix_bind_int(1, "k", &k);
  kvix_bind_datetime(1, "d", &d);
  kvix_bind_int(1, "i", &i);
  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(d.year, 2002);
  EXPECT_EQ(i, -5);
  EXPECT_EQ(capture_.text(),
            "Redundant column <d> found in query statement\n"
            "No binding has been done on column <i> in this query\n");
  // This is still the single call from the missing bind at the top; warnings and the redundant
  // column do not signal the handler.
  EXPECT_EQ(handler_calls, 1);
}

TEST_F(BindTest, StringsNeverExceedTheirLength) {
  // Fixed-length strings: blank padded, no terminator.
  start("select v from kinds where k = 1");
  char fixed[9];
  std::memset(fixed, '#', sizeof fixed);
  const int proc = 1;
  const int name_len = 1;
  const int length = 8;
  // Every argument is passed by address. Name length 1 takes "v", and length 8 gives "abc" plus
  // five blanks, leaving the ninth byte as '#'.
  ASSERT_EQ(kvix_bind_string_fc(&proc, "v", &name_len, fixed, &length), 0);
  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(std::string(fixed, 9), "abc     #");
  kvix_close_query(1);

  // A text value is copied up to the connection's text size.
  start("select tx from kinds where k = 1");
  char text[8];
  std::memset(text, '#', sizeof text);
  int text_len = -1;
  kvix_bind_text(1, "tx", text, &text_len);
  // The text size is set on the slot after the bind and before the fetch. Five bytes of "hello
  // text" are copied, text_len reports 5, and no terminator is written.
  kvix::kvix_connection[1].text_size = 5;
  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(text_len, 5);
  EXPECT_EQ(std::string(text, 8), "hello###");
  kvix_close_query(1);

  // A plain string bind too short for the value (a failed fetch) writes no
  // more than length - 1 characters and a terminator.
  start("select v from kinds where k = 1");
  char shortv[4];
  // Traced: "abc" needs 4 bytes with its terminator, but the bind allows 3. The fetch fails after
  // writing "ab" and a terminator, and shortv[3], outside the bind, stays '#'.
  kvix_bind_string(1, "v", shortv, 3);
  shortv[3] = '#';
  EXPECT_EQ(kvix_get_exec(1), -1);
  EXPECT_EQ(std::string(shortv, 4), std::string("ab\0#", 4));
}

// In each case DB-Library refuses a conversion at fetch time. The fetch fails, the handler is
// called once, and DB-Library's error number becomes the status.
TEST_F(BindTest, ClientSideFailuresFailTheFetchAndKeepTheirNumber) {
  struct Targets {
    short s = 77;
    int i = 77;
    double d = 77;
    char text[4] = {};
  };
  struct Case {
    const char* name;
    const char* sql;
    void (*bind)(Targets&);
    int status;
  };
  const Case cases[] = {
      {"datetime bound as double", "select d from kinds where k = 1",
       [](Targets& t) { kvix_bind_double(1, "d", &t.d); }, 20033},
      {"123456 bound as short", "select i from kinds where k = 1",
       [](Targets& t) { kvix_bind_short(1, "i", &t.s); }, 20049},
      {"'abc' bound as int", "select v from kinds where k = 1",
       [](Targets& t) { kvix_bind_int(1, "v", &t.i); }, 20050},
      {"'abc' bound as a string of 3", "select v from kinds where k = 1",
       [](Targets& t) { kvix_bind_string(1, "v", t.text, 3); }, 20049},
  };
  for (const Case& c : cases) {
    handler_calls = 0;
    Targets t;
    start(c.sql);
    c.bind(t);
    EXPECT_EQ(zumvix_get_exec(1), -1) << c.name;
    EXPECT_EQ(kvix_get_status(1), c.status) << c.name;
    // zumvix_get_status gives -1 for the failed fetch, while kvix_get_status holds the number.
    EXPECT_EQ(zumvix_get_status(1), -1) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    EXPECT_EQ(t.s, 77) << c.name;
    EXPECT_EQ(t.i, 77) << c.name;
    const std::string stored = joined(drain_messages());
    EXPECT_THAT(stored, HasSubstr("(" + std::to_string(c.status) + ")")) << c.name;
    // Unlike the refused connect, no system error is stored here.
    EXPECT_THAT(stored, ::testing::Not(HasSubstr("Operating-system error"))) << c.name;
    kvix_close_query(1);
  }
  // The connection goes on serving.
  start("select i from kinds where k = 1");
  int i = 0;
  kvix_bind_int(1, "i", &i);
  EXPECT_EQ(zumvix_get_exec(1), 0);
  EXPECT_EQ(i, 123456);
  EXPECT_EQ(zumvix_get_status(1), 0);
}

TEST_F(BindTest, QueryLifecycle) {
  start("select k from kinds where k = 1");
  // A new set-up while a query is open fails, but the open query stays usable for the bind below.
  EXPECT_EQ(kvix_query_setup(1, "again", 2), -1);
  EXPECT_TRUE(contains_line(drain_messages(),
                            "Failed to close last query connection before starting a new query"));
  int k = 0;
  kvix_bind_int(1, "k", &k);
  // handler_calls was never bound, so kvix_is_null answers -1. Together with the refused set-up,
  // that makes two handler calls.
  EXPECT_EQ(kvix_is_null(1, &handler_calls), -1);
  EXPECT_TRUE(contains_line(drain_messages(),
                            "Can't check for database NULLs on unbound application variable"));
  EXPECT_EQ(handler_calls, 2);
  ASSERT_EQ(kvix_close_query(1), 0);

  // Pieces are sent with a blank in front of each, lowered outside quotes.
  server_->clear_log();
  // The two pieces become " select k from kinds" and " where v = 'abc'": each gets a leading blank
  // and is lowered except inside quotes, so 'abc' still matches row 1.
  ASSERT_EQ(kvix_query_setup(1, "pieces", 3), 0);
  kvix_query(1, "SELECT K FROM kinds");
  kvix_query(1, "WHERE v = 'abc'");
  kvix_bind_int(1, "k", &k);
  ASSERT_EQ(kvix_get_exec(1), 0);
  EXPECT_THAT(batches(),
              ::testing::Contains(HasSubstr(" select k from kinds where v = 'abc'")));
  EXPECT_EQ(kvix_get_exec(1), 1);
  EXPECT_EQ(kvix_record_count(1), 1);
  ASSERT_EQ(kvix_close_query(1), 0);

  // A command without rows: the first fetch ends; the count is asked for.
  ASSERT_EQ(kvix_query_setup(1, "update", 4), 0);
  kvix_query(1, "update kinds set v = 'abc' where k = 1");
  // An update returns no rows, so the first fetch ends at once; the count then reports the one
  // changed row.
  EXPECT_EQ(kvix_get_exec(1), 1);
  EXPECT_EQ(kvix_record_count(1), 1);
  ASSERT_EQ(kvix_close_query(1), 0);
  EXPECT_EQ(kvix_get_exec(1), -1);  // closed
  EXPECT_TRUE(contains_line(drain_messages(), "cannot execute get_exec after query closed"));

  // The command buffer holds 112640 characters; more is refused, not cut.
  handler_calls = 0;
  ASSERT_EQ(kvix_query_setup(1, "big", 5), 0);
  // Traced: 112638 characters plus the leading blank make 112639, which fits in 112640. " y" adds
  // 2 to make 112641, so that piece is refused whole and signalled once.
  const std::string filler(112638, 'x');
  EXPECT_EQ(kvix_query(1, filler.c_str()), 0);
  EXPECT_EQ(kvix_query(1, "y"), -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_TRUE(contains_line(drain_messages(),
                            "Query size <112641> exceeded maximum command buffer size <112640>"));
  ASSERT_EQ(kvix_close_query(1), 0);
}

}  // namespace
