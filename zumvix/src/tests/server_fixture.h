// The shared fixture of the end-to-end tests: a TDS test server with the
// users, databases and tables the tests use, a freetds.conf naming it, and
// password files.
#ifndef KELM_ZUMVIX_TESTS_SERVER_FIXTURE_H_
#define KELM_ZUMVIX_TESTS_SERVER_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "internal.h"
#include "tdsserver.h"
#include "test_support.h"
#include "zumvix.h"

namespace zumvix_test {

using ::testing::HasSubstr;
using tdsserver::LogEntry;

inline int handler_calls = 0;
inline int counting_handler() { return ++handler_calls; }

// Stands in for the deadlock wait while alive, recording each wait's seconds.
class RecordedWaits {
 public:
  RecordedWaits() : previous_(kvix::deadlock_sleep) {
    seconds().clear();
    kvix::deadlock_sleep = [](int s) { seconds().push_back(s); };
  }
  ~RecordedWaits() { kvix::deadlock_sleep = previous_; }
  RecordedWaits(const RecordedWaits&) = delete;
  RecordedWaits& operator=(const RecordedWaits&) = delete;
  const std::vector<int>& waits() const { return seconds(); }

 private:
  static std::vector<int>& seconds() {
    static std::vector<int> s;
    return s;
  }
  kvix::DeadlockSleep previous_;
};

inline void cancel_slot_1(int) { kvix_cancel(1); }

// Cancels slot 1 from the handler of `signal`, raised by a wall-clock timer
// (unlike ITIMER_PROF, not held to the scheduler's tick) after
// `first_ns` nanoseconds and then every `every_ns` (0: once). False when
// the timer cannot be made.
inline bool cancel_slot_1_by_timer(int signal, int flags, long first_ns, long every_ns) {
  struct sigaction action {};
  action.sa_handler = cancel_slot_1;
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal;
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return false;
  itimerspec when{};
  when.it_value.tv_nsec = first_ns;
  when.it_interval.tv_nsec = every_ns;
  return timer_settime(timer, 0, &when, nullptr) == 0;
}

// Sets DB-Library's time-out for waits on the server while alive.
class QueryTimeout {
 public:
  explicit QueryTimeout(int seconds) { dbsettime(seconds); }
  ~QueryTimeout() { dbsettime(kConfiguredSeconds); }
  QueryTimeout(const QueryTimeout&) = delete;
  QueryTimeout& operator=(const QueryTimeout&) = delete;

 private:
  static constexpr int kConfiguredSeconds = 10;  // the test freetds.conf's
};

// Stored lines joined again: a long text is stored in lines of 80.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l;
  return all;
}

inline bool contains_line(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class ServerTest : public ReportCaptureTest {
 protected:
  static void SetUpTestSuite() {
    // Death tests re-run the test in a fresh process with its own server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server_ = new tdsserver::Server();
    server_->add_user("tobuser", "secret");
    server_->add_user("kelmuser", "");
    server_->add_database("kelm_ops");
    server_->add_database("otherdb");
    server_->load_sql("kelm_ops",
                      "create table kinds (k int, s smallint, i int, c char(1), b binary(2),"
                      " f float, r real, v varchar(20), tx text, im image, d datetime)"
                      " insert into kinds values (1, -12, 123456, 'Q', 0x00ff, 2.5, 1.25,"
                      " 'abc', 'hello text', 0x010203, 'Feb 4 2002 01:30:00 pm')"
                      " insert into kinds values (2, null, null, null, null, null, null,"
                      " null, null, null, null)"
                      " create table cased (File_Name varchar(20))"
                      " insert into cased values ('x.fits')"
                      " create table uniq (id int)"
                      " create unique index uniq_id on uniq (id)"
                      " insert into uniq values (1)"
                      " create table items (id int, name varchar(20))"
                      " insert into items values (1, 'one')"
                      " insert into items values (2, 'two')"
                      " insert into items values (3, 'three')"
                      " create table kvix_deadlock (date_time varchar(30), module varchar(100),"
                      " cmd int, relname varchar(30), dbuser varchar(30), node varchar(30),"
                      " dead_retry int)");
    // The same rows in a database without a deadlock table.
    server_->load_sql("otherdb",
                      "create table items (id int, name varchar(20))"
                      " insert into items values (1, 'one')");
    server_->start();
    dir_ = new std::string(zumvix_test::scratch_dir() + "/server-" + std::to_string(getpid()));
    mkdir(dir_->c_str(), 0755);
    // QUICKSRV is the same server with time-outs of a second, for the
    // tests of servers that stop answering.
    const std::string conf = server_->write_freetds_conf(
        *dir_ + "/freetds.conf", {{"TESTSRV", 10, 5}, {"QUICKSRV", 1, 1}});
    setenv("FREETDSCONF", conf.c_str(), 1);
    setenv("DSQUERY", "TESTSRV", 1);
    setenv("ACAREA", (*dir_ + "/").c_str(), 1);
    // Capitals match in any case and are lowered; the second line for the
    // same server is never read.
    zumvix_test::write_file(*dir_ + "/tobuser.dat",
                            "OTHERSRV nope\nTestSrv SeCrEt\ntestsrv wrong\n");
    zumvix_test::write_file(*dir_ + "/kelmuser.dat", "testsrv null\n");
    zumvix_test::write_file(*dir_ + "/baduser.dat", "testsrv wrong\n");
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ReportCaptureTest::SetUp();
    server_->clear_log();
    server_->clear_faults();
    handler_calls = 0;
  }

  void TearDown() override {
    for (int proc = 0; proc < kvix::kMaxConnections; ++proc) {
      if (kvix_connected(proc) == 100) {
        kvix_close_query(proc);
        kvix_disconnect_dbms(proc);
      }
      kvix::ConnectionSlot& slot = kvix::kvix_connection[static_cast<std::size_t>(proc)];
      slot.demand = 0;
      slot.error_handler = nullptr;
      kvix::reset_login_settings(slot);
      kvix::context[static_cast<std::size_t>(proc)].status = 0;
      slot.transaction_depth = 0;
    }
    ReportCaptureTest::TearDown();
    setenv("DSQUERY", "TESTSRV", 1);
    setenv("ACAREA", (*dir_ + "/").c_str(), 1);
  }

  // Connects slot `proc` as `user` with a counting handler installed.
  static int connect_as(int proc, const char* user, const char* server = "TESTSRV",
                        const char* password = "", const char* database = "kelm_ops") {
    zumvix_setup(proc, 1, user);
    kvix_demand_connection(proc);
    int number = proc;
    kvix_establish_error_handler(&number, counting_handler);
    return kvix_connect_dbms(KVIX_SYBASE, database, server, "", password, &number);
  }

  // Sets up a query on slot `proc` whose column "id" goes to *id and whose
  // text is `sql`. 0, or the set-up's -1.
  static int start_ids(int proc, const char* module, int query_number, const char* sql,
                       int* id) {
    if (kvix_query_setup(proc, module, query_number) != 0) return -1;
    kvix_bind_int(proc, "id", id);
    kvix_query(proc, sql);
    return 0;
  }

  // Runs `sql` (pieces) on slot 1 binding column "id"; the ids of the rows,
  // and the last fetch result in *last.
  static std::vector<int> run_ids(const std::vector<std::string>& pieces, int* last,
                                  const char* module = "exec", int query_number = 5) {
    std::vector<int> ids;
    if (kvix_query_setup(1, module, query_number) != 0) return ids;
    int id = 0;
    kvix_bind_int(1, "id", &id);
    for (const std::string& p : pieces) kvix_query(1, p.c_str());
    int rc;
    while ((rc = zumvix_get_exec(1)) == 0) ids.push_back(id);
    *last = rc;
    kvix_close_query(1);
    return ids;
  }

  static int run(const std::string& sql) {
    int last = 0;
    run_ids({sql}, &last);
    return last;
  }

  static int count_batches(const std::string& text) {
    int n = 0;
    for (const std::string& b : batches())
      if (b.find(text) != std::string::npos) ++n;
    return n;
  }

  static std::vector<LogEntry> logins() {
    std::vector<LogEntry> found;
    for (const LogEntry& e : server_->log())
      if (e.kind == LogEntry::Kind::Login) found.push_back(e);
    return found;
  }

  static std::string describe_logins() {
    std::string all;
    for (const LogEntry& e : logins())
      all += "login user=" + e.user + " password=" + e.password + " app=" + e.application +
             (e.accepted ? " accepted\n" : " rejected\n");
    return all;
  }

  static std::vector<std::string> batches() {
    std::vector<std::string> found;
    for (const LogEntry& e : server_->log())
      if (e.kind == LogEntry::Kind::Batch) found.push_back(e.text);
    return found;
  }

  static inline tdsserver::Server* server_ = nullptr;
  static inline std::string* dir_ = nullptr;
};

}  // namespace zumvix_test

#endif  // KELM_ZUMVIX_TESTS_SERVER_FIXTURE_H_
