// End to end through DB-Library and the TDS test server: parameter
// substitution, sending and fetching, row counts, the text size,
// transactions, deadlock retry and its records, cancelling, failures in the
// middle of a fetch.
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace zumvix_test;
using tdsserver::Fault;
using ::testing::PrintToString;

// Drives the query library end to end against the TDS test server and checks both what the library
// returns and the SQL text the server logged. Each ExecTest starts with slot 1 connected as
// tobuser and an empty server log, so batch counts see only the test's own sends. Tests add fault
// rules that fire on batches whose text contains a marker, then inspect return codes, stored
// messages, handler calls, recorded retry waits and the rows of the kvix_deadlock table. Deadlock
// tests run once for each point of failure in kDeadlockCases and clear faults, log and table
// before each round.
class ExecTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(connect_as(1, "tobuser"), 0);
    server_->clear_log();
  }

  // Reads the kvix_deadlock table directly through the server in dead_retry order and joins each
  // row's columns with '|'. For example, the first deadlock of command 5 in module exec reads
  // "0|exec|5|UNKNOWN".
  static std::vector<std::string> deadlock_records(const std::string& database = "kelm_ops") {
    std::vector<std::string> records;
    const tdsserver::ResultSet rs = server_->query(
        database, "select dead_retry, module, cmd, relname from kvix_deadlock order by dead_retry");
    for (const auto& row : rs.rows) {
      std::string r;
      // An empty r marks the first column, so the separator only goes between columns.
      for (const tdsserver::Value& v : row) r += (r.empty() ? "" : "|") + v.to_string();
      records.push_back(r);
    }
    return records;
  }
};

TEST_F(ExecTest, ParametersAreSentAsLiterals) {
  int last = 0;
  ASSERT_EQ(kvix_query_setup(1, "exec", 1), 0);
  int id = 0;
  kvix_bind_int(1, "id", &id);
  kvix_query(1, "SELECT id FROM items WHERE name IN (@Name, @Quoted)");
  kvix_query(1, "AND id <> @OTHER and '@x' <> \"@Y\" and @@trancount = 0");
  // Names and string values lose their trailing blanks and match without regard to case. So "name
  // " serves @Name and "one  " becomes 'one', while the quote in It's is doubled.
  kvix_string_param(1, "name  ", "one  ");
  kvix_string_param(1, "quoted", "It's");
  kvix_int_param(1, "Other", 7);
  ASSERT_EQ(kvix_get_exec(1), 0) << PrintToString(drain_messages());
  EXPECT_EQ(id, 1);
  // The second fetch returns 1 because the single matching row was also the last one.
  EXPECT_EQ(kvix_get_exec(1), 1);
  kvix_close_query(1);
  (void)last;
  // The batch is lowercased outside quotes, and each text part starts with a blank. @x and @Y
  // inside quotes, and the @@ of @@trancount, pass through as written.
  EXPECT_THAT(batches(), ::testing::Contains(
                             " select id from items where name in ('one', 'It''s')"
                             " and id <> 7 and '@x' <> \"@Y\" and @@trancount = 0"));
}

TEST_F(ExecTest, EachValueKindHasItsLiteral) {
  struct Case {
    const char* name;
    void (*give)();
    const char* literal;
  };
  static const unsigned char kBytes[] = {0x00, 0xff};
  // Each kind has its own literal form: doubles print in exponent form with 15 decimals and reals
  // with 6, chars and strings are quoted with inner quotes doubled and trailing blanks cut, binary
  // becomes 0x and hex, and null is the bare word.
  const Case cases[] = {
      {"int", [] { kvix_int_param(1, "v", 42); }, "42"},
      {"short", [] { kvix_short_param(1, "v", -7); }, "-7"},
      {"double", [] { kvix_double_param(1, "v", 1.5); }, "1.500000000000000e+00"},
      {"real", [] { kvix_real_param(1, "v", 1.5f); }, "1.500000e+00"},
      {"char", [] { kvix_single_char_param(1, "v", 'X'); }, "'X'"},
      {"quote char", [] { kvix_single_char_param(1, "v", '\''); }, "''''"},
      {"binary", [] { kvix_binary_param(1, "v", kBytes, 2); }, "0x00ff"},
      {"string", [] { kvix_string_param(1, "v", "It's  "); }, "'It''s'"},
      {"text", [] { kvix_text_param(1, "v", "Abc"); }, "'Abc'"},
      {"null", [] { kvix_null_param(1, "v"); }, "null"},
      {"string by address, cut to its length",
       [] {
         // The _fc forms take every argument by address with explicit lengths. name_len 1 takes
         // "v", and value_len 3 cuts "Abcdef" to Abc.
         const int proc = 1, name_len = 1, value_len = 3;
         kvix_string_param_fc(&proc, "v", &name_len, "Abcdef", &value_len);
       },
       "'Abc'"},
      {"int by address",
       [] {
         // Three characters of "v  " are passed, so the trailing blanks are trimmed before the
         // name is matched against @V.
         const int proc = 1, name_len = 3, value = -3;
         kvix_int_param_fc(&proc, "v  ", &name_len, &value);
       },
       "-3"},
  };
  // kvix_get_query rewrites the text in place within the 64-byte buffer using '@' as the marker.
  // It lowercases X and replaces @V, so each case checks the text after " where x = ".
  for (const Case& c : cases) {
    ASSERT_EQ(kvix_query_setup(1, "literal", 2), 0) << c.name;
    c.give();
    char text[64] = " where X = @V";
    EXPECT_EQ(kvix_get_query(1, text, sizeof text, '@'), 0) << c.name;
    EXPECT_EQ(std::string(text), std::string(" where x = ") + c.literal) << c.name;
    kvix_close_query(1);
  }
  // None of the kinds, including the quote char and the zero byte in binary, reaches the error
  // handler.
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(ExecTest, SubstitutionFailuresStopTheSend) {
  struct Case {
    const char* name;
    std::string text;
    const char* stored;
  };
  const Case cases[] = {
      {"no value", "select id from items where id = @nope",
       "query parameter <@nope> has no value.  check query against kvix_<type>_param calls"},
      {"unclosed quote", "select id from items where name = 'x",
       "Syntax error encountered in this query due to mismatched quotes:"},
      {"too long", "select id from items where name = @big",
       "Query size <112657> exceeded maximum command buffer size <112640>"},
  };
  // This value is only used by the "too long" case. A leading blank, 34 characters of text, 112620
  // b's and 2 quotes make 112657, which is over the 112640 limit.
  const std::string big(112620, 'b');
  for (const Case& c : cases) {
    handler_calls = 0;
    ASSERT_EQ(kvix_query_setup(1, "failing", 3), 0);
    // The parameter is given in every case, and a value that no text refers to does not fail the
    // send by itself.
    kvix_string_param(1, "big", big.c_str());
    kvix_query(1, c.text.c_str());
    EXPECT_EQ(kvix_get_exec(1), -1) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    EXPECT_THAT(joined(drain_messages()), HasSubstr(c.stored)) << c.name;
    kvix_close_query(1);
  }
  // None of the three texts reached the server, because each failure is found before sending.
  EXPECT_EQ(count_batches("from items"), 0);
}

TEST_F(ExecTest, ParameterListsAreBounded) {
  ASSERT_EQ(kvix_query_setup(1, "many", 3), 0);
  for (int i = 0; i < 250; ++i)
    ASSERT_EQ(kvix_int_param(1, ("p" + std::to_string(i)).c_str(), i), 0);
  EXPECT_EQ(kvix_int_param(1, "one_more", 1), -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_THAT(joined(drain_messages()), HasSubstr("Too many query parameters in this query"));
  kvix_close_query(1);
  // Closing released them: the next query starts empty.
  ASSERT_EQ(kvix_query_setup(1, "many", 4), 0);
  EXPECT_EQ(kvix_int_param(1, "p", 1), 0);
  kvix_close_query(1);
}

TEST_F(ExecTest, ConnectionMarkerNamesParameters) {
  kvix_disconnect_dbms(1);
  // Set before connecting, kind 4 with "#mark" makes #ID a parameter, as the batch below shows.
  zumvix_setup(1, 4, "#mark");
  zumvix_setup(1, 8, "%");  // no such kind: nothing changes
  ASSERT_EQ(connect_as(1, "tobuser"), 0);
  ASSERT_EQ(kvix_query_setup(1, "marker", 4), 0);
  int id = 0;
  kvix_bind_int(1, "id", &id);
  kvix_query(1, "select id from items where id = #ID and name <> '#no' and @@trancount = 0");
  kvix_int_param(1, "id", 2);
  EXPECT_EQ(kvix_get_exec(1), 0);
  EXPECT_EQ(id, 2);
  kvix_close_query(1);
  // #ID becomes 2, while '#no' inside quotes and @@trancount are sent as written.
  EXPECT_EQ(
      count_batches(" select id from items where id = 2 and name <> '#no' and @@trancount = 0"),
      1);
}

TEST_F(ExecTest, UpdateEndsAtOnceAndCountsItsRows) {
  ASSERT_EQ(kvix_query_setup(1, "update", 6), 0);
  kvix_query(1, "update items set name = name where id < 3");
  // An update returns no rows, so the first kvix_get_exec already reports the end with 1.
  EXPECT_EQ(kvix_get_exec(1), 1);
  // The first count is fetched with a separate @@rowcount query sent once; both count calls then
  // give the 2 rows with ids below 3.
  EXPECT_EQ(kvix_record_count(1), 2);
  EXPECT_EQ(kvix_current_record_count(1), 2);
  EXPECT_EQ(count_batches("select @@rowcount num_row"), 1);
  // The count is kept: asking again sends nothing.
  EXPECT_EQ(kvix_record_count(1), 2);
  EXPECT_EQ(count_batches("select @@rowcount num_row"), 1);
  kvix_close_query(1);
}

TEST_F(ExecTest, TextSizeIsSentOnlyWhenItChanges) {
  EXPECT_EQ(kvix_set_textsize(1, 1000), 0);
  EXPECT_EQ(kvix_set_textsize(1, 1000), 0);
  EXPECT_EQ(kvix_set_textsize(1, 2000), 0);
  // Repeating 1000 sends nothing, so each size appears in exactly one batch.
  EXPECT_EQ(count_batches("set textsize 1000"), 1);
  EXPECT_EQ(count_batches("set textsize 2000"), 1);
  // The connection still serves queries.
  int last = 0;
  EXPECT_EQ(run_ids({"select id from items"}, &last), (std::vector<int>{1, 2, 3}));
}

TEST(TransactionWords, FoundAsWordsOutsideQuotesInAnyCase) {
  struct Case {
    const char* text;
    const char* keyword;
    bool found;
  };
  // A match needs the keyword as a whole word followed, after blanks or a tab, by tran or
  // transaction, in any case. Text inside single quotes is skipped, but an apostrophe within
  // double quotes does not open a quoted span.
  const Case cases[] = {
      {" begin tran", "begin", true},
      {" begin transaction", "begin", true},
      {" begin   tran", "begin", true},
      {" BEGIN TRAN", "begin", true},
      {" Commit Transaction", "commit", true},
      {" commit\ttran", "commit", true},
      {" rollback tran", "rollback", true},
      {" select 'begin tran'", "begin", false},
      {" select \"it's\" begin tran", "begin", true},
      {" select 'x begin tran", "begin", false},
      {" beginning tran", "begin", false},
      {" begin work", "begin", false},
      {" select 1 begin", "begin", false},
      {" rollback tran", "begin", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvix::request_trans(c.text, c.keyword), c.found) << c.text << " / " << c.keyword;
}

TEST_F(ExecTest, TransactionDepthFollowsTheServer) {
  struct Step {
    const char* sql;
    int depth;
    int in_transaction;
  };
  // In every step kvix_in_transaction gives 4 while the depth is above zero and 5 at zero. For
  // example, "commit tran begin tran" starting at depth 1 goes to 0 and back to 1.
  const Step steps[] = {
      {"begin tran", 1, 4},        {"BEGIN TRANSACTION", 2, 4}, {"commit tran", 1, 4},
      {"COMMIT TRANSACTION", 0, 5}, {"begin tran", 1, 4},        {"begin tran", 2, 4},
      {"rollback tran", 0, 5},     {"select id from items where name = 'begin tran'", 0, 5},
      // Several words in one text count in their order.
      {"begin tran update items set name = name where id = 1 commit tran", 0, 5},
      {"begin tran begin tran commit tran", 1, 4},
      {"commit tran begin tran", 1, 4},
      {"rollback tran", 0, 5},
  };
  for (const Step& s : steps) {
    // A text without rows still ends with 1 from run, and the stored messages are printed only on
    // failure.
    EXPECT_EQ(run(s.sql), 1) << s.sql << PrintToString(drain_messages());
    EXPECT_EQ(kvix::kvix_connection[1].transaction_depth, s.depth) << s.sql;
    EXPECT_EQ(kvix_in_transaction(1), s.in_transaction) << s.sql;
  }
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(ExecTest, InTransactionRefusedWhileRowsAreUnread) {
  int id = 0;
  ASSERT_EQ(start_ids(1, "unread", 7, "select id from items", &id), 0);
  ASSERT_EQ(kvix_get_exec(1), 0);
  // Asking with rows still unread is refused with -1 and one handler call. After kvix_close_query
  // the same call answers 5.
  EXPECT_EQ(kvix_in_transaction(1), -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_THAT(joined(drain_messages()),
              HasSubstr("Application has called kvix_in_transaction before current query "
                        "processing completed"));
  kvix_close_query(1);
  EXPECT_EQ(kvix_in_transaction(1), 5);
}

// Where the deadlock meets the query, and how the retried query ends.
struct DeadlockCase {
  const char* name;
  Fault::At at;
  // Checked with contains_line against the stored messages; the two cases expect different
  // punctuation.
  const char* give_up_line;
};
const DeadlockCase kDeadlockCases[] = {
    {"before results", Fault::At::BeforeResults, "Query retries for deadlock all failed"},
    {"after the row format", Fault::At::AfterRowFormat, "Query retries for deadlock all failed."},
};

// The rule fires on batches containing "from items". times is the number of sends it affects, and
// -1 is used below for every send. rows is passed through to deadlock_fault.
void inject_deadlock(tdsserver::Server* server, Fault::At at, int times, int rows = 0) {
  tdsserver::FaultRule rule;
  rule.sql_contains = "from items";
  rule.times = times;
  rule.fault = tdsserver::deadlock_fault(at, rows);
  server->add_fault(rule);
}

TEST_F(ExecTest, DeadlockOnceGivesTheRowsOfTheRetry) {
  for (const DeadlockCase& c : kDeadlockCases) {
    server_->clear_faults();
    server_->clear_log();
    server_->load_sql("kelm_ops", "delete from kvix_deadlock");
    RecordedWaits waits;
    inject_deadlock(server_, c.at, 1);
    int last = 0;
    EXPECT_EQ(run_ids({"select id from items order by id"}, &last),
              (std::vector<int>{1, 2, 3}))
        << c.name;
    // last is 1 because the retried query ended normally, and the status shows no failure.
    EXPECT_EQ(last, 1) << c.name;
    EXPECT_EQ(zumvix_get_status(1), 0) << c.name;
    // One deadlock gives one wait of 10 before the retry, one record with retry number 0, and two
    // sends of the same text.
    EXPECT_EQ(waits.waits(), std::vector<int>{10}) << c.name;
    EXPECT_EQ(deadlock_records(), std::vector<std::string>{"0|exec|5|UNKNOWN"}) << c.name;
    EXPECT_EQ(count_batches("select id from items order by id"), 2) << c.name;
  }
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(ExecTest, DeadlockEveryTimeIsGivenUpAfterTheThirdSend) {
  // At KVIX_STAT the deadlock report line reaches capture_, which is checked at the end of each
  // round.
  kvix_set_report_level(KVIX_STAT);
  for (const DeadlockCase& c : kDeadlockCases) {
    server_->clear_faults();
    server_->clear_log();
    server_->load_sql("kelm_ops", "delete from kvix_deadlock");
    handler_calls = 0;
    capture_.clear();
    RecordedWaits waits;
    inject_deadlock(server_, c.at, -1);
    int last = 0;
    EXPECT_TRUE(run_ids({"select id from items"}, &last, "dead'mod", 9).empty()) << c.name;
    EXPECT_EQ(last, -1) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    EXPECT_EQ(zumvix_get_status(1), -1) << c.name;
    // Three sends give two waits: no wait follows the third deadlock, after which the query gives
    // up with status -1 and a single handler call.
    EXPECT_EQ(waits.waits(), (std::vector<int>{10, 10})) << c.name;
    EXPECT_EQ(count_batches("select id from items"), 3) << c.name;
    // The module name's quote is doubled in the insert, kept in the table.
    EXPECT_EQ(deadlock_records(),
              (std::vector<std::string>{"0|dead'mod|9|UNKNOWN", "1|dead'mod|9|UNKNOWN",
                                        "2|dead'mod|9|UNKNOWN"}))
        << c.name;
    EXPECT_TRUE(contains_line(drain_messages(), c.give_up_line)) << c.name;
    EXPECT_THAT(capture_.text(),
                HasSubstr(" Deadlocked: WAIT ... query will be automatically retried in about "
                          "10 seconds"))
        << c.name;
  }
}

TEST_F(ExecTest, DeadlockAfterRowsFailsWithoutRetry) {
  RecordedWaits waits;
  inject_deadlock(server_, Fault::At::AfterRows, 1, 1);
  int last = 0;
  // One row had already reached the caller when the deadlock struck, so the query fails with that
  // row and is not sent again.
  EXPECT_EQ(run_ids({"select id from items order by id"}, &last), std::vector<int>{1});
  EXPECT_EQ(last, -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_TRUE(waits.waits().empty());
  EXPECT_EQ(count_batches("select id from items"), 1);
}

TEST_F(ExecTest, DeadlockInsideTransactionIsNeverRetried) {
  for (const char* begin : {"begin tran", "BEGIN TRAN"}) {
    server_->clear_faults();
    server_->load_sql("kelm_ops", "delete from kvix_deadlock");
    handler_calls = 0;
    RecordedWaits waits;
    ASSERT_EQ(run(begin), 1);
    inject_deadlock(server_, Fault::At::BeforeResults, 1);
    // Inside a transaction the deadlock ends the query at once, with no wait, and is still
    // recorded.
    EXPECT_EQ(run("select id from items"), -1) << begin;
    EXPECT_EQ(handler_calls, 1) << begin;
    EXPECT_TRUE(waits.waits().empty()) << begin;
    const std::string stored = joined(drain_messages());
    EXPECT_THAT(stored, HasSubstr("Database deadlock encountered in transaction. KVIX cannot "
                                  "retry the query."))
        << begin;
    EXPECT_THAT(stored, HasSubstr("Query execution terminated.")) << begin;
    EXPECT_EQ(deadlock_records(), std::vector<std::string>{"0|exec|5|UNKNOWN"}) << begin;
    // The server rolled the transaction back with the deadlock, and so the
    // next deadlock, outside any transaction, is retried.
    EXPECT_EQ(kvix::kvix_connection[1].transaction_depth, 0) << begin;
    EXPECT_EQ(kvix_in_transaction(1), 5) << begin;
    inject_deadlock(server_, Fault::At::BeforeResults, 1);
    int last = 0;
    EXPECT_EQ(run_ids({"select id from items order by id"}, &last), (std::vector<int>{1, 2, 3}))
        << begin;
    EXPECT_EQ(last, 1) << begin;
    EXPECT_EQ(waits.waits(), std::vector<int>{10}) << begin;
    // The retry outside the transaction adds no handler call to the one from the failed query.
    EXPECT_EQ(handler_calls, 1) << begin;
    drain_messages();
  }
}

TEST_F(ExecTest, DeadlockRetrySendsTheWholeText) {
  struct Case {
    const char* name;
    const char* sql;
    int deadlocked_statement;
    std::vector<int> ids;
  };
  // In the first text the insert is kept and sent again, giving two 500 rows. In the second the
  // rollback undoes it, so only one remains.
  const Case cases[] = {
      // What the statements before the deadlock did stays, and is done again.
      {"outside a transaction", "insert into items values (500, 'x') select id from items", 2,
       {1, 2, 3, 500, 500}},
      // The deadlock rolls the whole transaction back; the retry redoes it.
      {"in a transaction of its own",
       "begin tran insert into items values (500, 'x') select id from items commit tran", 3,
       {1, 2, 3, 500}},
  };
  for (const Case& c : cases) {
    server_->clear_faults();
    RecordedWaits waits;
    tdsserver::FaultRule rule;
    rule.sql_contains = "values (500";
    // deadlocked_statement chooses which statement of the batch the deadlock hits, so earlier
    // statements have already run.
    rule.fault = tdsserver::deadlock_fault(Fault::At::InStatement, c.deadlocked_statement);
    server_->add_fault(rule);
    int last = 0;
    EXPECT_EQ(run_ids({c.sql}, &last), c.ids) << c.name;
    EXPECT_EQ(last, 1) << c.name;
    EXPECT_EQ(waits.waits(), std::vector<int>{10}) << c.name;
    EXPECT_EQ(kvix::kvix_connection[1].transaction_depth, 0) << c.name;
    // Removes the inserted rows so that the next case starts again from ids 1, 2 and 3.
    server_->load_sql("kelm_ops", "delete from items where id = 500");
  }
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(ExecTest, DeadlockWithoutTheTableIsRetriedAndNotRecorded) {
  // Slot 2 connects to otherdb, where the object_id check shows no kvix_deadlock table.
  ASSERT_EQ(connect_as(2, "tobuser", "TESTSRV", "", "otherdb"), 0);
  RecordedWaits waits;
  inject_deadlock(server_, Fault::At::BeforeResults, 1);
  int id = 0;
  ASSERT_EQ(start_ids(2, "other", 1, "select id from items", &id), 0);
  EXPECT_EQ(kvix_get_exec(2), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(kvix_get_exec(2), 1);
  kvix_close_query(2);
  EXPECT_EQ(waits.waits(), std::vector<int>{10});
  // The table is looked up once for the connection. The retry still happens, but no insert is
  // sent.
  EXPECT_EQ(count_batches("select object_id('kvix_deadlock') obj_id"), 1);
  EXPECT_EQ(count_batches("insert into kvix_deadlock"), 0);
  EXPECT_EQ(handler_calls, 0);

  // The same slot connected anew to a database with the table asks again,
  // and records the next deadlock there.
  ASSERT_EQ(kvix_disconnect_dbms(2), 0);
  ASSERT_EQ(connect_as(2, "tobuser"), 0);
  server_->load_sql("kelm_ops", "delete from kvix_deadlock");
  inject_deadlock(server_, Fault::At::BeforeResults, 1);
  ASSERT_EQ(start_ids(2, "again", 2, "select id from items", &id), 0);
  EXPECT_EQ(kvix_get_exec(2), 0);
  kvix_close_query(2);
  // Reconnecting the slot repeats the lookup, so this deadlock is recorded in kelm_ops under
  // module again.
  EXPECT_EQ(deadlock_records(), std::vector<std::string>{"0|again|2|UNKNOWN"});
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(ExecTest, DuplicateKeyGivesApplicationStatus33) {
  EXPECT_EQ(run("insert into uniq values (1)"), -1);
  // A duplicate key fails the insert with -1, and the application status becomes 33 rather than a
  // generic failure.
  EXPECT_EQ(zumvix_get_status(1), 33);
  int status = 99;
  // zumvix_set_status copies the slot's status into the caller's int, replacing the 99.
  EXPECT_EQ(zumvix_set_status(1, &status), 0);
  EXPECT_EQ(status, 33);
  EXPECT_EQ(run("insert into uniq values (5)"), 1);
  // A successful insert resets the status to 0.
  EXPECT_EQ(zumvix_get_status(1), 0);
}

TEST_F(ExecTest, FailuresInTheMiddleOfAFetchEndIt) {
  struct Case {
    const char* name;
    Fault fault;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"server error after a row",
       tdsserver::error_fault(50001, 16, "broken", Fault::At::AfterRows, 1), {1}},
      {"server error in the second statement",
       tdsserver::error_fault(50002, 16, "broken", Fault::At::InStatement, 2), {1, 2, 3}},
      {"dropped connection after a row", tdsserver::drop_fault(Fault::At::AfterRows, 1), {1}},
  };
  for (const Case& c : cases) {
    server_->clear_faults();
    handler_calls = 0;
    // The drop case leaves the slot unconnected (200), so later rounds reconnect before adding
    // their rule.
    if (kvix_connected(1) != 100) {
      ASSERT_EQ(connect_as(1, "tobuser"), 0);
    }
    tdsserver::FaultRule rule;
    rule.sql_contains = "from items";
    rule.fault = c.fault;
    server_->add_fault(rule);
    int last = 0;
    // With the fault in statement 2, the first select gives all three rows before the second
    // fails. The other faults stop after one row.
    EXPECT_EQ(run_ids({"select id from items order by id", "select id from items"}, &last),
              c.rows)
        << c.name;
    EXPECT_EQ(last, -1) << c.name << PrintToString(drain_messages());
    EXPECT_GE(handler_calls, 1) << c.name;
    EXPECT_NE(kvix_get_status(1), 0) << c.name;
    drain_messages();
  }
  // The dropped connection was closed with its query: the slot is free.
  EXPECT_EQ(kvix_connected(1), 200);
  EXPECT_EQ(kvix_close_query(1), 0);
}

TEST_F(ExecTest, LostConnectionIsClosedAndTheNextSetupReconnects) {
  struct Case {
    const char* name;
    Fault fault;
    const char* stored;  // a stored line naming the failure
    int status;
  };
  const Case cases[] = {
      {"time-out", tdsserver::delay_fault(3000), "Query to server <TESTSRV> timed out:", SYBETIME},
      {"drop", tdsserver::drop_fault(), "Connection to server <TESTSRV> lost during this query:",
       SYBESEOF},
  };
  // The one-second query time-out is held for the whole loop, so the delayed reply counts as a
  // time-out in the first case.
  const QueryTimeout timeout(1);
  kvix_disconnect_dbms(1);
  for (const Case& c : cases) {
    server_->clear_faults();
    server_->clear_log();
    handler_calls = 0;
    tdsserver::FaultRule rule;
    rule.sql_contains = "from items";
    rule.fault = c.fault;
    server_->add_fault(rule);
    // The slot was disconnected above, so the query set-up connects as the user given to kind 1.
    zumvix_setup(1, 1, "tobuser");
    zumvix_query_setup(1, "lost", 12, KVIX_SQL, "TESTSRV", "kelm_ops", counting_handler);
    int id = 0;
    kvix_bind_int(1, "id", &id);
    kvix_query(1, "select id from items");
    EXPECT_EQ(zumvix_get_exec(1), -1) << c.name;
    EXPECT_EQ(zumvix_get_status(1), -1) << c.name;
    // zumvix_get_status reports -1, while kvix_get_status keeps the DB-Library error number for
    // the failure.
    EXPECT_EQ(kvix_get_status(1), c.status) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    const std::vector<std::string> stored = drain_messages();
    EXPECT_TRUE(contains_line(stored, c.stored)) << c.name << PrintToString(stored);
    EXPECT_TRUE(contains_line(stored, " select id from items")) << c.name;
    EXPECT_THAT(joined(stored), ::testing::Not(HasSubstr("Syntax error"))) << c.name;
    // The connection is closed with its query; the slot waits for a connect.
    EXPECT_EQ(kvix_connected(1), 200) << c.name;
    EXPECT_EQ(kvix_close_query(1), 0) << c.name;

    // The next set-up connects anew, and the query is served.
    zumvix_query_setup(1, "lost", 13, KVIX_SQL, "TESTSRV", "kelm_ops", nullptr);
    kvix_bind_int(1, "id", &id);
    kvix_query(1, "select id from items order by id");
    EXPECT_EQ(zumvix_get_exec(1), 0) << c.name;
    EXPECT_EQ(id, 1) << c.name;
    kvix_close_query(1);
    // The log is cleared each round, so two logins mean the failed connection and the new one made
    // by this set-up.
    EXPECT_EQ(logins().size(), 2u) << c.name;
    EXPECT_EQ(handler_calls, 1) << c.name;
    EXPECT_EQ(kvix_disconnect_dbms(1), 0) << c.name;
  }
}

TEST_F(ExecTest, CancelStopsADelayedQuery) {
  tdsserver::FaultRule rule;
  rule.sql_contains = "from items";
  rule.fault = tdsserver::delay_fault(20000);
  server_->add_fault(rule);
  struct sigaction action {};
  action.sa_handler = cancel_slot_1;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  // Again every 300 ms until the fetch returns, however slowly it starts.
  itimerval timer{};
  timer.it_value.tv_usec = 300000;
  timer.it_interval.tv_usec = 300000;
  // The handler calls cancel_slot_1, so a cancel is repeated until the delayed fetch gives up.
  setitimer(ITIMER_REAL, &timer, nullptr);

  int id = 0;
  ASSERT_EQ(start_ids(1, "cancelled", 10, "select id from items", &id), 0);
  EXPECT_EQ(kvix_get_exec(1), -1);
  const itimerval off{};
  // The timer and the previous handler are restored before the checks, so no alarm reaches the
  // rest of the test.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(handler_calls, 1);
  kvix_close_query(1);
  bool attention = false;
  // An Attention entry in the server log shows that the cancel reached the server.
  for (const LogEntry& e : server_->log()) attention |= e.kind == LogEntry::Kind::Attention;
  EXPECT_TRUE(attention);
  EXPECT_THAT(joined(drain_messages()), HasSubstr("Query cancelled:"));
  // The connection serves the next query.
  server_->clear_faults();
  handler_calls = 0;
  int last = 0;
  EXPECT_EQ(run_ids({"select id from items"}, &last), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(handler_calls, 0);
}

// A profiling timer cancels slot 1 every 200 microseconds while queries
// run with every report shown: the signal lands inside DB-Library and the C
// library (the allocator among them), and the handler must never wait for
// what the interrupted code holds. The loop runs in a child of its own, whose
// only thread takes every signal; an alarm ends it should it hang.
TEST_F(ServerTest, CancelFromASignalHandlerNeverHangs) {
  constexpr int kLoops = 3000;
  constexpr unsigned kAlarmSeconds = 60;
  const std::string report_file = *dir_ + "/cancel-reports.txt";
  // The child ends with _exit, so the test framework's state copied by fork never runs its exit
  // code in the child.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // If the loop hangs, SIGALRM kills the child and the parent reports it as hung.
    alarm(kAlarmSeconds);
    FILE* reports = std::fopen(report_file.c_str(), "w");
    if (reports == nullptr) _exit(2);
    kvix_set_report_destination(reports, nullptr);
    kvix_set_report_level(KVIX_INFO);
    if (connect_as(1, "tobuser") != 0) _exit(3);
    // The child exits with its own code at each set-up step, so a nonzero exit status shows which
    // step failed.
    if (!cancel_slot_1_by_timer(SIGPROF, SA_RESTART, 200000, 200000)) _exit(5);
    for (int loop = 0; loop < kLoops; ++loop) {
      int id = 0;
      if (start_ids(1, "signal", 14, "select id from items", &id) != 0) _exit(4);
      // Fetching continues until kvix_get_exec stops returning 0: either at the end (1) or at a
      // failure from a cancel (-1).
      while (kvix_get_exec(1) == 0) {
      }
      kvix_close_query(1);
    }
    std::fclose(reports);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WIFEXITED is false when a signal ended the child, and SIGALRM there means the alarm fired.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status)
                                 << (WTERMSIG(status) == SIGALRM ? " (hung)" : "");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Each cancel was reported, whole, on a line of its own.
  std::istringstream lines(read_file(report_file));
  int cancel_reports = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("cancel called") == std::string::npos) continue;
    // Every line mentioning a cancel must be exactly this text, so a report split by a signal or
    // mixed with another line fails.
    EXPECT_EQ(line, "kvix_syb_cancel called");
    ++cancel_reports;
  }
  EXPECT_GT(cancel_reports, 0);
}

TEST_F(ExecTest, CancelBetweenFetchesDiscardsTheRest) {
  int id = 0;
  ASSERT_EQ(start_ids(1, "cancelled", 11, "select id from items order by id", &id), 0);
  EXPECT_EQ(kvix_get_exec(1), 0);
  kvix_set_report_level(KVIX_INFO);
  capture_.clear();
  // The cancel returns 0 but writes nothing yet, because its report is kept for the next normal
  // report.
  EXPECT_EQ(kvix_cancel(1), 0);
  // Its report waits for the next ordinary one: a signal handler writes nothing.
  EXPECT_EQ(capture_.text(), "");
  // After the cancel, the next fetch ends with 1, so rows 2 and 3 are never given.
  EXPECT_EQ(kvix_get_exec(1), 1);
  EXPECT_THAT(capture_.text(), ::testing::StartsWith("kvix_syb_cancel called\n"));
  kvix_set_report_level(KVIX_ERR);
  // A slot without a connection is refused silently, the current one kept.
  EXPECT_EQ(kvix_cancel(4), -1);
  EXPECT_EQ(kvix_get_current_process(), 1);
  EXPECT_EQ(kvix_close_query(1), 0);
  EXPECT_EQ(handler_calls, 0);
  int last = 0;
  // The cancelled connection still serves a full query.
  EXPECT_EQ(run_ids({"select id from items"}, &last), (std::vector<int>{1, 2, 3}));
}

}  // namespace
