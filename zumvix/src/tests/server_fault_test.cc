// End to end through DB-Library against a test server that misbehaves:
// it stops answering (a login, a query, the answer to a cancel), resets
// the connection, garbles its reply; and the failures around them that
// must not pass for success: refused parameter values, a transaction count
// that a failed statement put out of step, a message store full of
// unread errors.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace zumvix_test;
using tdsserver::Fault;
using ::testing::HasSubstr;
using ::testing::PrintToString;

double seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `body` in a child process that an alarm ends after `seconds`: a
// wait without end fails the test instead of holding up the suite. `body`
// answers what went wrong, or nothing. The server runs in this process, so
// its faults are added before.
void expect_done_within(unsigned seconds, const std::function<std::string()>& body) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(out[0]);
    alarm(seconds);
    const std::string problem = body();
    if (!problem.empty()) {
      [[maybe_unused]] const ssize_t n = write(out[1], problem.data(), problem.size());
    }
    _exit(problem.empty() ? 0 : 1);
  }
  close(out[1]);
  std::string problem;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    problem.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status)
                                 << (WTERMSIG(status) == SIGALRM ? " (hung)" : "");
  EXPECT_EQ(WEXITSTATUS(status), 0) << problem;
}

// The problems `body` found, one line each.
class Problems {
 public:
  void check(bool ok, const std::string& what) {
    if (!ok) text_ += what + "\n";
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class FaultTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(connect_as(1, "tobuser"), 0);
    server_->clear_log();
  }

  static void add_fault(const char* sql_contains, Fault fault) {
    tdsserver::FaultRule rule;
    rule.sql_contains = sql_contains;
    rule.fault = std::move(fault);
    server_->add_fault(rule);
  }

  // After a failure that lost slot 1's connection: a new one serves the
  // same query, and nobody else is blamed.
  static void expect_slot_1_serves_again() {
    const int calls = handler_calls;
    ASSERT_EQ(connect_as(1, "tobuser"), 0);
    int last = 0;
    EXPECT_EQ(run_ids({"select id from items order by id"}, &last), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(last, 1);
    EXPECT_EQ(handler_calls, calls);
  }
};

// A cancel whose attention the server never answers: the fetch ends one
// time-out after the attention instead of waiting for ever.
TEST_F(FaultTest, CancelOfAQueryTheServerStoppedAnsweringEnds) {
  kvix_disconnect_dbms(1);
  add_fault("from items", tdsserver::stall_fault());
  expect_done_within(10, [] {
    Problems p;
    dbsettime(1);
    if (connect_as(1, "tobuser", "QUICKSRV", "secret") != 0) return std::string("no connect");
    if (!cancel_slot_1_by_timer(SIGUSR1, 0, 200000000, 0)) return std::string("no timer");
    int id = 0;
    const double start = seconds_now();
    if (start_ids(1, "stalled", 20, "select id from items", &id) != 0) return std::string("setup");
    const int answer = kvix_get_exec(1);
    const double waited = seconds_now() - start;
    const std::vector<std::string> stored = drain_messages();
    p.check(answer == -1, "fetch gave " + std::to_string(answer));
    p.check(waited < 5, "waited " + std::to_string(waited) + " s");
    p.check(contains_line(stored, "Query to server <QUICKSRV> cancelled:"), PrintToString(stored));
    p.check(joined(stored).find("Server <QUICKSRV> did not answer the cancel of this query") !=
                std::string::npos,
            PrintToString(stored));
    p.check(kvix_get_status(1) == SYBETIME, "status " + std::to_string(kvix_get_status(1)));
    p.check(kvix_connected(1) == 200, "the connection was kept");
    p.check(handler_calls == 1, "handler calls " + std::to_string(handler_calls));
    return p.text();
  });
  bool attention = false;
  for (const LogEntry& e : server_->log()) attention |= e.kind == LogEntry::Kind::Attention;
  EXPECT_FALSE(attention) << "a stalled server reads nothing";
}

// A server that accepts the connection and never answers the login: the
// login fails within the login time-out, naming the server.
TEST_F(FaultTest, LoginTheServerNeverAnswersFailsWithinTheLoginTimeout) {
  tdsserver::FaultRule rule;
  rule.user = "tobuser";
  rule.fault = tdsserver::stall_login_fault();
  server_->add_fault(rule);
  expect_done_within(10, [] {
    Problems p;
    const double start = seconds_now();
    const int connected = connect_as(3, "tobuser", "QUICKSRV", "secret");
    const double waited = seconds_now() - start;
    const std::vector<std::string> stored = drain_messages();
    p.check(connected == -1, "connect gave " + std::to_string(connected));
    p.check(waited < 4, "waited " + std::to_string(waited) + " s");
    p.check(joined(stored).find("Login to server <QUICKSRV> timed out") != std::string::npos,
            PrintToString(stored));
    p.check(contains_line(stored, "Couldn't connect with server <QUICKSRV>"), PrintToString(stored));
    // The time-out's system error number is a leftover, not its cause.
    p.check(!contains_line(stored, "*** Operating-system error ***"), PrintToString(stored));
    p.check(kvix_get_status(3) == SYBETIME, "status " + std::to_string(kvix_get_status(3)));
    p.check(kvix_connected(3) == 200, "slot kept");
    p.check(handler_calls == 1, "handler calls " + std::to_string(handler_calls));
    // The rule fired once: the next login goes through.
    p.check(connect_as(3, "tobuser", "QUICKSRV", "secret") == 0, "no second connect");
    return p.text();
  });
  ASSERT_FALSE(logins().empty());
  EXPECT_FALSE(logins()[0].accepted);
}

// A reply that DB-Library cannot read as the server sent it fails its own
// query, never the next one: the connection is closed with it.
TEST_F(FaultTest, GarbledReplyFailsItsQueryAndClosesTheConnection) {
  struct Case {
    const char* name;
    Fault fault;
    std::vector<int> rows;
    int status;
  };
  const Case cases[] = {
      // Taken for the end of the results: the rest of the reply would be
      // read as the next one's.
      {"first row read as the end", tdsserver::corrupt_fault(0xFD, Fault::At::AfterRowFormat),
       {}, SYBEBTOK},
      {"second row read as the end", tdsserver::corrupt_fault(0xFF, Fault::At::AfterRows, 1),
       {1}, SYBEBTOK},
      {"row before its format", tdsserver::corrupt_fault(0xD1), {}, SYBERPND},
      {"unknown token", tdsserver::corrupt_fault(0x00, Fault::At::AfterRows, 1), {1}, SYBEBTOK},
  };
  for (const Case& c : cases) {
    server_->clear_faults();
    handler_calls = 0;
    if (kvix_connected(1) != 100) {
      ASSERT_EQ(connect_as(1, "tobuser"), 0);
    }
    add_fault("from items", c.fault);
    int last = 0;
    int id = 0;
    ASSERT_EQ(start_ids(1, "garbled", 22, "select id from items order by id", &id), 0);
    std::vector<int> rows;
    while ((last = zumvix_get_exec(1)) == 0) rows.push_back(id);
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(last, -1) << c.name;
    EXPECT_EQ(kvix_get_status(1), c.status) << c.name;
    EXPECT_EQ(zumvix_get_status(1), -1) << c.name;
    EXPECT_EQ(kvix_connected(1), 200) << c.name;
    EXPECT_EQ(kvix_close_query(1), 0) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    const std::vector<std::string> stored = drain_messages();
    EXPECT_TRUE(contains_line(stored, "Unreadable reply from server <TESTSRV> to this query:"))
        << c.name << PrintToString(stored);
    EXPECT_FALSE(contains_line(stored, "Syntax error encountered in this query:")) << c.name;
    expect_slot_1_serves_again();
  }
}

// Without row counts ("set nocount on") a reply reads as it should and the
// connection stays.
TEST_F(FaultTest, ResultsWithoutRowCountsAreKept) {
  int last = 0;
  EXPECT_EQ(run("set nocount on"), 1);
  EXPECT_EQ(run_ids({"select id from items order by id"}, &last), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(last, 1);
  EXPECT_EQ(kvix_connected(1), 100);
  EXPECT_EQ(run_ids({"select id from items where id = 2"}, &last), std::vector<int>{2});
  EXPECT_EQ(handler_calls, 0);
}

// A reset, while the query goes out or while the connection waits idle,
// fails the fetch with a status (DB-Library reports none for it).
TEST_F(FaultTest, ResetConnectionFailsTheFetchWithAStatus) {
  for (const bool idle : {false, true}) {
    handler_calls = 0;
    if (kvix_connected(1) != 100) {
      ASSERT_EQ(connect_as(1, "tobuser"), 0);
    }
    if (idle) {
      server_->reset_connections();
    } else {
      add_fault("from items", tdsserver::reset_fault());
    }
    int last = 0;
    EXPECT_TRUE(run_ids({"select id from items order by id"}, &last).empty()) << idle;
    EXPECT_EQ(last, -1) << idle;
    EXPECT_NE(kvix_get_status(1), 0) << idle;
    EXPECT_EQ(zumvix_get_status(1), -1) << idle;
    EXPECT_EQ(kvix_connected(1), 200) << idle;
    EXPECT_EQ(handler_calls, 1) << idle;
    EXPECT_TRUE(contains_line(drain_messages(), "Connection to server <TESTSRV> lost during this query:"))
        << idle;
    expect_slot_1_serves_again();
  }
}

// A time-out while closing a query is that query's: the connection goes with
// it, and the next query connects anew.
TEST_F(FaultTest, TimeOutInTheCloseIsBlamedOnTheQueryClosed) {
  QueryTimeout timeout(1);
  add_fault("from items", tdsserver::stall_fault(Fault::At::AfterRows, 1));
  int id = 0;
  ASSERT_EQ(start_ids(1, "closing", 23, "select id from items order by id", &id), 0);
  ASSERT_EQ(zumvix_get_exec(1), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(kvix_close_query(1), -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(kvix_get_status(1), SYBETIME);
  EXPECT_EQ(kvix_connected(1), 200);
  const std::vector<std::string> stored = drain_messages();
  EXPECT_TRUE(contains_line(stored, "Query to server <TESTSRV> timed out:")) << PrintToString(stored);
  EXPECT_TRUE(contains_line(stored, " select id from items order by id"));
  expect_slot_1_serves_again();
}

// The connect's text-size option timing out fails the connect itself.
TEST_F(FaultTest, TimeOutOfTheConnectsTextSizeFailsTheConnect) {
  QueryTimeout timeout(1);
  add_fault("set textsize", tdsserver::stall_fault());
  EXPECT_EQ(connect_as(6, "tobuser"), -1);
  EXPECT_EQ(handler_calls, 1);
  const std::vector<std::string> stored = drain_messages();
  EXPECT_EQ(kvix_get_status(6), SYBETIME) << PrintToString(stored);
  EXPECT_EQ(kvix_connected(6), 200);
  EXPECT_TRUE(contains_line(stored, "Couldn't set the text size on server <TESTSRV>"))
      << PrintToString(stored);
  EXPECT_EQ(connect_as(6, "tobuser"), 0);
}

// Stands in for the deadlock wait while alive: the wait is cut short by a
// cancel of slot 1, as a signal handler would make it.
class CancelledWait {
 public:
  CancelledWait() : previous_(kvix::deadlock_sleep) {
    kvix::deadlock_sleep = [](int) { kvix_cancel(1); };
  }
  ~CancelledWait() { kvix::deadlock_sleep = previous_; }
  CancelledWait(const CancelledWait&) = delete;
  CancelledWait& operator=(const CancelledWait&) = delete;

 private:
  kvix::DeadlockSleep previous_;
};

TEST_F(FaultTest, CancelDuringTheDeadlockWaitEndsTheQuery) {
  const CancelledWait wait;
  add_fault("from items", tdsserver::deadlock_fault());
  int last = 0;
  EXPECT_TRUE(run_ids({"select id from items order by id"}, &last).empty());
  EXPECT_EQ(last, -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(count_batches("from items"), 1) << "sent again after the cancel";
  EXPECT_TRUE(contains_line(drain_messages(), "Query cancelled:"));
  // The connection serves on.
  EXPECT_EQ(kvix_connected(1), 100);
  EXPECT_EQ(run_ids({"select id from items order by id"}, &last), (std::vector<int>{1, 2, 3}));
}

// A number with no SQL literal is refused, naming the parameter, and
// nothing is sent.
TEST_F(FaultTest, NonFiniteNumbersAreRefusedAsParameters) {
  ASSERT_EQ(kvix_query_setup(1, "numbers", 24), 0);
  EXPECT_EQ(kvix_double_param(1, "not_a_number", std::nan("")), -1);
  EXPECT_EQ(kvix_double_param(1, "huge", HUGE_VAL), -1);
  EXPECT_EQ(kvix_real_param(1, "tiny", -HUGE_VALF), -1);
  const int proc = 1;
  const int length = 4;
  const double inf = HUGE_VAL;
  EXPECT_EQ(kvix_double_param_fc(&proc, "twin", &length, &inf), -1);
  EXPECT_EQ(kvix_double_param(1, "fine", 1.5), 0);
  EXPECT_EQ(handler_calls, 3);  // the twin's entry made directly does not signal
  kvix_close_query(1);
  ASSERT_EQ(kvix_query_setup(1, "numbers", 25), 0);
  ASSERT_EQ(kvix_stored_command(1, "some_procedure"), 0);
  EXPECT_EQ(kvix_double_param(1, "in_call", std::nan("")), -1);
  kvix_close_query(1);
  const std::string stored = joined(drain_messages());
  for (const char* name : {"not_a_number", "huge", "tiny", "twin", "in_call"})
    EXPECT_THAT(stored, HasSubstr(std::string("Query parameter <@") + name +
                                  "> has no SQL value: "))
        << name;
  EXPECT_THAT(stored, HasSubstr("inf is not a finite number"));
  EXPECT_TRUE(batches().empty());
}

// A statement failing before the transaction word after it runs: the
// count follows the server, not the text.
TEST_F(FaultTest, TransactionCountFollowsTheServerAfterAFailedStatement) {
  EXPECT_EQ(run("begin tran insert into uniq values (1) commit tran"), -1);
  EXPECT_EQ(kvix::kvix_connection[1].transaction_depth, 1);
  EXPECT_EQ(kvix_in_transaction(1), 4);
  EXPECT_EQ(run("rollback tran"), 1);
  EXPECT_EQ(kvix::kvix_connection[1].transaction_depth, 0);
  EXPECT_EQ(kvix_in_transaction(1), 5);
}

// Errors handled by a handler that never reads them fill the store; the
// default handler of a later failure shows that failure first.
TEST_F(FaultTest, DefaultHandlerShowsTheFailingCallFirst) {
  for (int i = 0; i < 600; ++i) run("select x from no_such_table");
  ASSERT_EQ(handler_calls, 600);
  zumvix_setup(2, 1, "tobuser");
  EXPECT_EXIT(
      {
        zumvix_query_setup(2, "final", 77, KVIX_SQL, "TESTSRV", "kelm_ops", nullptr);
        kvix_query(2, "select y from missing_table");
        zumvix_get_exec(2);
      },
      ::testing::ExitedWithCode(1),
      "has been entered.\n\n-- Module: final,     Query: 77, [^\n]*\n(.*\n)*"
      "Syntax error encountered in this query:\n select y from missing_table\n\n"
      "Messages of earlier failures, never read by the program:\n(.*\n)*"
      "Syntax error encountered in this query:\n select x from no_such_table\n");
}

}  // namespace
