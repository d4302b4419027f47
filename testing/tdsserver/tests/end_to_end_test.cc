// The server through the real FreeTDS DB-Library over loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "dblib_client.h"
#include "tdsserver.h"

namespace {

using tdstest::Client;
using tdstest::Result;

// kelm_mode holds two BIA modes and one DRK. In wfpc2_file a1 and a3 share Feb 4 2002 1:30:00 pm,
// a2 is one second later, a4 is rejected and a5 is earlier. wfpc2_row gives a1 atodgain 15 and a3
// mode AREA, so only a2 and a5 are FULL at atodgain 7.
const char* const kFixture = R"(
create table kelm_mode (instrument varchar(10), reference_file_type varchar(3), modes varchar(20))
insert into kelm_mode values ('WFPC2', 'BIA', 'MODE')
insert into kelm_mode values ('WFPC2', 'BIA', 'ATODGAIN')
insert into kelm_mode values ('WFPC2', 'DRK', 'NOTME')
create table wfpc2_file (file_name varchar(30), reference_file_type varchar(3),
  useafter_date datetime, reject_flag char(1), expansion_number int)
insert into wfpc2_file values ('a1.fits', 'BIA', 'Feb 4 2002 01:30:00 pm', 'N', 1)
insert into wfpc2_file values ('a2.fits', 'BIA', 'Feb 4 2002 01:30:01 pm', 'N', 1)
insert into wfpc2_file values ('a3.r0h', 'BIA', 'Feb 4 2002 01:30:00 pm', 'N', 1)
insert into wfpc2_file values ('a4.fits', 'BIA', 'Jan 1 2002', 'Y', 1)
insert into wfpc2_file values ('a5.fits', 'BIA', 'Jan 2 2002', 'N', 1)
create table wfpc2_row (file_name varchar(30), expansion_number int, mode varchar(10), atodgain float)
insert into wfpc2_row values ('a1.fits', 1, 'FULL', 15)
insert into wfpc2_row values ('a2.fits', 1, 'FULL', 7)
insert into wfpc2_row values ('a3.r0h', 1, 'AREA', 7)
insert into wfpc2_row values ('a5.fits', 1, 'FULL', 7)
)";

// Each test gets its own server with kelm_ops as the default database, loaded with the fixture and
// reached through a freetds.conf written to a fresh temporary directory.
class ServerTest : public ::testing::Test {
 protected:
  static tdsserver::Options options() {
    tdsserver::Options o;
    o.default_database = "kelm_ops";
    return o;
  }

  // The user and the data go in before start. FREETDSCONF must name the written file before any
  // Client opens, and the message lists are cleared because they are process-wide and outlive
  // earlier tests.
  void SetUp() override {
    server_.add_user("tobuser", "secret");
    server_.load_sql("kelm_ops", kFixture);
    server_.start();
    char pattern[] = "/tmp/tdsserver-test-XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the created
    // directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The final 1 overwrites any FREETDSCONF already set.
    setenv("FREETDSCONF", server_.write_freetds_conf(dir_ + "/freetds.conf").c_str(), 1);
    tdstest::clear_messages();
  }

  void TearDown() override {
    server_.stop();
    std::filesystem::remove_all(dir_);
  }

  // Collects one column, by zero-based index, from every row of a set in row order.
  std::vector<std::string> column(const Result& r, std::size_t index) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row.at(index));
    return out;
  }

  // Built from options() when the fixture is constructed, before SetUp runs.
  tdsserver::Server server_{options()};
  std::string dir_;
};

using Strings = std::vector<std::string>;

// Calls a procedure without parameters, which must go out; what dbsqlok
// answers.
RETCODE call_without_parameters(DBPROCESS* p, const char* name) {
  // EXPECT rather than ASSERT, since ASSERT needs a void function; with no dbrpcparam call the
  // request carries no parameters.
  EXPECT_EQ(dbrpcinit(p, const_cast<char*>(name), 0), SUCCEED);
  EXPECT_EQ(dbrpcsend(p), SUCCEED);
  return dbsqlok(p);
}

TEST_F(ServerTest, RunsTheToolsThreeQueryShapes) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());

  // Double-quoted texts are the client's string literals here; the leading blank is sent as is.
  auto modes = client.query(
      " select a.modes from kelm_mode a where a.instrument = \"WFPC2\" and "
      "a.reference_file_type = \"BIA\"");
  ASSERT_EQ(modes.size(), 1u);
  // Only the two BIA rows, in the order they were inserted.
  EXPECT_EQ(column(modes[0], 0), (Strings{"MODE", "ATODGAIN"}));

  // The date boundary is inclusive to the second; the rejected file never shows.
  auto files = client.query(
      " select distinct a.file_name, a.useafter_date from wfpc2_file a where "
      "a.reference_file_type = \"BIA\" and a.reject_flag = 'N' and a.file_name in "
      "(select a.file_name from wfpc2_file a where a.useafter_date = (select "
      "max(a.useafter_date) from wfpc2_file a where a.reference_file_type = \"BIA\" and "
      "a.reject_flag = 'N' and a.useafter_date <= \"Feb 4 2002 01:30:00 pm\") )");
  // The latest date at or before 1:30:00 pm is shared by a1 and a3; a2 is one second past it and
  // a4 is rejected, so two names come back in one set.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(column(files[0], 0), (Strings{"a1.fits", "a3.r0h"}));
  EXPECT_EQ(files[0].types[1], SYBDATETIME);
  // column_text converts the datetime with dbconvert, giving DB-Library's default text form.
  EXPECT_EQ(files[0].rows[0][1], "Feb  4 2002  1:30:00:000PM");

  auto with_mode = client.query(
      " select distinct a.file_name, a.useafter_date from wfpc2_file a, wfpc2_row b where "
      "a.reference_file_type = \"BIA\" and a.file_name = b.file_name and a.expansion_number = "
      "b.expansion_number and a.reject_flag = 'N' and b.mode = 'FULL' and b.atodgain = 7 and "
      "a.file_name in (select a.file_name from wfpc2_file a where a.useafter_date = (select "
      "max(a.useafter_date) from wfpc2_file a, wfpc2_row b where a.reference_file_type = "
      "\"BIA\" and a.file_name = b.file_name and a.expansion_number = b.expansion_number and "
      "a.reject_flag = 'N' and a.useafter_date <= \"Feb 5 2002\" and b.mode = 'FULL' and "
      "b.atodgain = 7) )");
  // With the bound at Feb 5, a2 and a5 both qualify as FULL at atodgain 7; a2, at 1:30:01 pm, sets
  // the maximum, so only a2 remains.
  ASSERT_EQ(with_mode.size(), 1u);
  EXPECT_EQ(column(with_mode[0], 0), (Strings{"a2.fits"}));
}

TEST_F(ServerTest, LogsEachLoginAndRejectsAWrongPassword) {
  {
    Client good("tobuser", "secret", "TESTSRV", "myproc");
    ASSERT_TRUE(good.ok());
  }
  Client bad("tobuser", "wrong");
  EXPECT_FALSE(bad.ok());
  // 4002 is the number the server sends for the refused login.
  EXPECT_TRUE(tdstest::saw_message(4002));

  std::vector<tdsserver::LogEntry> logins;
  // Only Login entries count; the log holds other kinds too.
  for (const auto& e : server_.log())
    if (e.kind == tdsserver::LogEntry::Kind::Login) logins.push_back(e);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_TRUE(logins[0].accepted);
  EXPECT_EQ(logins[0].user, "tobuser");
  // The password is logged as sent, so the refused entry shows "wrong".
  EXPECT_EQ(logins[0].password, "secret");
  EXPECT_EQ(logins[0].application, "myproc");
  EXPECT_EQ(logins[0].server_name, "TESTSRV");
  EXPECT_EQ(logins[0].tds_version, 0x05000000u);
  EXPECT_FALSE(logins[1].accepted);
  EXPECT_EQ(logins[1].password, "wrong");
}

}  // namespace

namespace {

TEST_F(ServerTest, TypesComeFromTheSchemaEvenForEmptyResults) {
  // Three rows: every type filled, every column null, and one with an empty varchar.
  server_.load_sql("kelm_ops", R"(
    create table typed (i int, s smallint, t tinyint, f float, r real, c char(4),
      v varchar(10), b binary(2), vb varbinary(4), d datetime, tx text, im image, Cased_Name int)
    insert into typed values (-7, 300, 200, 1.5, 2.25, 'ab', 'xyz', 0x00ff, 0x0102,
      'Feb 4 2002 01:30:00 pm', 'long text', 0xdeadbeef, 1)
    insert into typed values (null, null, null, null, null, null, null, null, null, null, null, null, null)
    insert into typed (i, v) values (1, '')
  )");
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  // Declared types decide the wire type: varchar is reported as SYBCHAR and varbinary as
  // SYBBINARY, and the empty select must give the same list.
  const std::vector<int> expected = {SYBINT4, SYBINT2, SYBINT1, SYBFLT8, SYBREAL, SYBCHAR, SYBCHAR,
                                     SYBBINARY, SYBBINARY, SYBDATETIME, SYBTEXT, SYBIMAGE, SYBINT4};
  auto full = client.query("select * from typed");
  auto empty = client.query("select * from typed where 1 = 0");
  ASSERT_EQ(full.size(), 1u);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(full[0].types, expected);
  EXPECT_EQ(empty[0].types, expected);
  EXPECT_TRUE(empty[0].rows.empty());
  // Names keep the case they were declared with even when the select writes them in lower case; an
  // alias keeps its own.
  EXPECT_EQ(full[0].names.back(), "Cased_Name");
  auto declared = client.query("select cased_name, cased_name Alias_Kept from typed");
  ASSERT_EQ(declared.size(), 1u);
  EXPECT_EQ(declared[0].names, (Strings{"Cased_Name", "Alias_Kept"}));
  ASSERT_EQ(full[0].rows.size(), 3u);
  // char(4) pads 'ab' with two blanks; binaries come as hex and the datetime in DB-Library's text
  // form.
  EXPECT_EQ(full[0].rows[0],
            (Strings{"-7", "300", "200", "1.5", "2.25", "ab  ", "xyz", "0x00ff", "0x0102",
                     "Feb  4 2002  1:30:00:000PM", "long text", "0xdeadbeef", "1"}));
  EXPECT_EQ(full[0].rows[1], Strings(13, "NULL"));
  EXPECT_EQ(full[0].rows[2][6], " ") << "an empty varchar goes as one blank";

  // Unnamed expressions have no name; aliases keep theirs.
  auto names = client.query("select count(*), count(*) n, @@trancount in_trans from typed");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].names, (Strings{"", "n", "in_trans"}));

  // An aggregate of a datetime column is a datetime.
  auto latest = client.query("select max(d) latest from typed");
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest[0].types, (std::vector<int>{SYBDATETIME}));

  // set textsize gives no column set, so only the select's set counts; textsize 4 cuts 'long text'
  // to its first four bytes.
  auto cut = client.query("set textsize 4 select tx from typed where i = -7");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].rows.at(0).at(0), "long");
}

// Each case must end with the given Sybase number and severity as the last server message.
TEST_F(ServerTest, ReportsServerErrorsWithSybaseNumbers) {
  server_.load_sql("kelm_ops", "create table keyed (k int primary key, d datetime)");
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  struct Case {
    const char* sql;
    int number;
    int severity;
  } cases[] = {
      {"insert into keyed values (1, null) insert into keyed values (1, null)", 2601, 14},
      {"select * from keyed where d <= 'not a date'", 249, 16},
      {"select * from nosuch", 208, 16},
      {"select nosuch from keyed", 207, 16},
      {"select * from keyed where", 102, 15},
      {"select 'unclosed", 105, 15},
      {"use nosuchdb", 911, 11},
      {"commit tran", 3902, 16},
      {"create table keyed (k int)", 2714, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Cleared per case so back() is this batch's last message; query's return is not checked, only
    // the messages.
    tdstest::clear_messages();
    client.query(c.sql);
    ASSERT_FALSE(tdstest::server_messages().empty());
    EXPECT_EQ(tdstest::server_messages().back().number, c.number);
    EXPECT_EQ(tdstest::server_messages().back().severity, c.severity);
  }
}

TEST_F(ServerTest, NestsTransactionsAndCountsRows) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  // The first cell of the last set, or "none" when there is no set or no row.
  auto value = [&](const std::string& sql) {
    auto r = client.query(sql);
    return r.empty() || r.back().rows.empty() ? std::string("none") : r.back().rows[0][0];
  };
  // Both spellings open a level, so the count is 2 within one batch.
  EXPECT_EQ(value("begin tran begin transaction select @@trancount in_trans"), "2");
  // A commit inside the nest only lowers the count to 1; the insert stays pending.
  client.query("insert into kelm_mode values ('X', 'Y', 'Z') commit tran");
  EXPECT_EQ(value("select @@trancount in_trans"), "1");
  // Rollback ends every level at once: the count falls to 0 and the pending insert is gone.
  client.query("rollback tran");
  EXPECT_EQ(value("select @@trancount in_trans"), "0");
  EXPECT_EQ(value("select count(*) from kelm_mode where instrument = 'X'"), "0")
      << "rollback undoes the whole nest";

  client.query("begin tran insert into kelm_mode values ('X', 'Y', 'Z') commit tran");
  EXPECT_EQ(value("select count(*) from kelm_mode where instrument = 'X'"), "1");

  // send and fetch_all are split so dbcount can be read right after the update's results; five BIA
  // rows match.
  ASSERT_EQ(client.send("update wfpc2_file set reject_flag = 'N' where reference_file_type = 'BIA'"),
            SUCCEED);
  client.fetch_all();
  EXPECT_EQ(dbcount(client.proc()), 5);
  // @@rowcount still holds the update's 5 when the next batch reads it.
  EXPECT_EQ(value("select @@rowcount num_row"), "5");
  EXPECT_NE(value("select object_id('wfpc2_file') obj_id"), "NULL");
  // An unknown object gives NULL rather than an error.
  EXPECT_EQ(value("select object_id('kvix_deadlock') obj_id"), "NULL");
  // The connection number in the server's latest log entry, which belongs to this client as the
  // only one connected.
  EXPECT_EQ(value("select @@spid"), std::to_string(server_.log().back().connection));
}

TEST_F(ServerTest, SwitchesDatabasesWithUse) {
  // other_db is loaded before the client logs in.
  server_.load_sql("other_db", "create table only_here (x int) insert into only_here values (9)");
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  // dbuse changes the current database, so the table resolves unqualified.
  ASSERT_EQ(dbuse(client.proc(), "other_db"), SUCCEED);
  auto r = client.query("select x from only_here");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].rows, (std::vector<Strings>{{"9"}}));
}

TEST_F(ServerTest, ReassemblesALongBatchAndSplitsALongReply) {
  server_.load_sql("kelm_ops", "create table many (n int, pad varchar(200))");
  // 300 rows of 200 bytes of pad each.
  std::string inserts;
  for (int i = 0; i < 300; ++i)
    inserts += "insert into many values (" + std::to_string(i) + ", '" + std::string(200, 'p') + "')\n";
  server_.load_sql("kelm_ops", inserts);
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());

  std::string sql = " select count(*) n from many where pad <> '";
  // The - 1 leaves room for the closing quote, so the batch is exactly 112640 bytes.
  sql += std::string(112640 - sql.size() - 1, 'x') + "'";
  ASSERT_EQ(sql.size(), 112640u);
  auto counted = client.query(sql);
  ASSERT_EQ(counted.size(), 1u);
  // No pad equals the long run of x, so all 300 rows count.
  EXPECT_EQ(counted[0].rows.at(0).at(0), "300");
  // The server logs the reassembled batch, equal byte for byte to what was sent.
  EXPECT_EQ(server_.log().back().text, sql);

  // 300 rows of more than 200 bytes each must reach the client whole and in order.
  auto all = client.query("select n, pad from many");
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0].rows.size(), 300u);
  EXPECT_EQ(all[0].rows[299][0], "299");
  EXPECT_EQ(all[0].rows[299][1], std::string(200, 'p'));
}

TEST_F(ServerTest, CallsAProcedureWithOutputParametersOfBothWireTypes) {
  // The procedure reads @file, runs a select built from it, sets three outputs and returns status
  // 3.
  server_.add_procedure("get_info", [](tdsserver::ProcedureCall& call) {
    const tdsserver::Parameter* in = call.parameter("@file");
    ASSERT_NE(in, nullptr);
    call.execute("select file_name, useafter_date from wfpc2_file where file_name = '" +
                 in->value.bytes + "'");
    // Char output pads to the declared 10 bytes; VarChar keeps its own length.
    call.set_output("@as_char", tdsserver::Value::text("abc"), tdsserver::OutputWire::Char);
    call.set_output("@as_varchar", tdsserver::Value::text("xyz"), tdsserver::OutputWire::VarChar);
    // @count comes back as its input plus one: 41 + 1 = 42.
    call.set_output("@count", tdsserver::Value::from_int(call.parameter("@count")->value.integer + 1));
    call.set_return_status(3);
  });
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  DBPROCESS* p = client.proc();
  char file[] = "a2.fits";
  // The buffers start as garbage so only the server's values can match.
  char as_char[11] = "garbage!!!";
  char as_varchar[11] = "garbage!!!";
  DBINT count = 41;
  ASSERT_EQ(dbrpcinit(p, const_cast<char*>("get_info"), 0), SUCCEED);
  // Input only: maxlen -1 and data length 7, the length of a2.fits.
  ASSERT_EQ(dbrpcparam(p, const_cast<char*>("@file"), 0, SYBCHAR, -1, 7, reinterpret_cast<BYTE*>(file)), SUCCEED);
  // DBRPCRETURN marks the parameter as output; maxlen 10 gives its room.
  ASSERT_EQ(dbrpcparam(p, const_cast<char*>("@as_char"), DBRPCRETURN, SYBCHAR, 10, 10, reinterpret_cast<BYTE*>(as_char)), SUCCEED);
  ASSERT_EQ(dbrpcparam(p, const_cast<char*>("@as_varchar"), DBRPCRETURN, SYBCHAR, 10, 10, reinterpret_cast<BYTE*>(as_varchar)), SUCCEED);
  // A fixed-size int takes -1 for both lengths.
  ASSERT_EQ(dbrpcparam(p, const_cast<char*>("@count"), DBRPCRETURN, SYBINT4, -1, -1, reinterpret_cast<BYTE*>(&count)), SUCCEED);
  ASSERT_EQ(dbrpcsend(p), SUCCEED);
  ASSERT_EQ(dbsqlok(p), SUCCEED);
  // The rows are read first; return status and output values are checked after them.
  auto results = client.fetch_all();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].rows, (std::vector<Strings>{{"a2.fits", "Feb  4 2002  1:30:01:000PM"}}));
  ASSERT_EQ(dbhasretstat(p), TRUE);
  EXPECT_EQ(dbretstatus(p), 3);
  ASSERT_EQ(dbnumrets(p), 3);
  EXPECT_EQ(dbrettype(p, 1), SYBCHAR);
  // "abc" padded to ten bytes by the Char wire type.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbretdata(p, 1)), dbretlen(p, 1)), "abc       ");
  EXPECT_EQ(dbrettype(p, 2), SYBVARCHAR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dbretdata(p, 2)), dbretlen(p, 2)), "xyz");
  EXPECT_EQ(*reinterpret_cast<DBINT*>(dbretdata(p, 3)), 42);

  // The last log entry is this call, with every parameter in sending order and its input value.
  const tdsserver::LogEntry call = server_.log().back();
  ASSERT_EQ(call.kind, tdsserver::LogEntry::Kind::Rpc);
  EXPECT_EQ(call.procedure, "get_info");
  ASSERT_EQ(call.parameters.size(), 4u);
  EXPECT_FALSE(call.parameters[0].output);
  EXPECT_EQ(call.parameters[0].value.bytes, "a2.fits");
  EXPECT_TRUE(call.parameters[1].output);
  // The log holds the input 41, not the 42 sent back.
  EXPECT_EQ(call.parameters[3].value.integer, 41);

  tdstest::clear_messages();
  // An unknown procedure makes dbsqlok fail with message 2812.
  EXPECT_EQ(call_without_parameters(p, "no_such_proc"), FAIL);
  EXPECT_TRUE(tdstest::saw_message(2812));
}

// Each injected position gives its own client outcome.
TEST_F(ServerTest, InjectsErrorsAtEachPosition) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  DBPROCESS* p = client.proc();
  const std::string query = "select file_name from wfpc2_file";
  using At = tdsserver::Fault::At;

  // Before any result: the send fails.
  server_.add_fault({"wfpc2_file", "", "", 2, tdsserver::deadlock_fault()});
  // The rule names wfpc2_file with a count of 2, so two sends fail with deadlock 1205 and the
  // third gets all five rows.
  EXPECT_EQ(client.send(query), FAIL);
  EXPECT_TRUE(tdstest::saw_message(1205));
  EXPECT_EQ(client.send(query), FAIL);
  EXPECT_EQ(client.query(query).at(0).rows.size(), 5u) << "the rule fired twice only";

  // After the row format: results, but no rows.
  server_.add_fault({"wfpc2_file", "", "", 1, tdsserver::deadlock_fault(At::AfterRowFormat)});
  // dbresults succeeds because the column format came; dbrows then finds no rows and the batch
  // ends.
  ASSERT_EQ(client.send(query), SUCCEED);
  EXPECT_EQ(dbresults(p), SUCCEED);
  EXPECT_EQ(dbrows(p), FAIL);
  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);

  // After k rows: the rows, then no more rows.
  tdstest::clear_messages();
  // Two rows reach the client, then message 50001 ends the set.
  server_.add_fault({"wfpc2_file", "", "", 1, tdsserver::error_fault(50001, 16, "boom", At::AfterRows, 2)});
  ASSERT_EQ(client.send(query), SUCCEED);
  EXPECT_EQ(dbresults(p), SUCCEED);
  EXPECT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_TRUE(tdstest::saw_message(50001));
  EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);

  // In a later statement: the first set arrives, then dbresults fails.
  server_.add_fault({"second", "", "", 1, tdsserver::error_fault(50002, 16, "later", At::InStatement, 2)});
  // InStatement 2 aims at the batch's second statement, so the first set arrives before dbresults
  // fails.
  ASSERT_EQ(client.send("select 1 first select 2 second"), SUCCEED);
  EXPECT_EQ(dbresults(p), SUCCEED);
  EXPECT_EQ(dbnextrow(p), REG_ROW);
  EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
  EXPECT_EQ(dbresults(p), FAIL);
  EXPECT_TRUE(tdstest::saw_message(50002));

  // The connection still works after all of them.
  EXPECT_EQ(client.query(query).at(0).rows.size(), 5u);
}

TEST_F(ServerTest, DeadlockRollsBackTheTransaction) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  // A deadlock on a later batch ends the transaction the earlier batch opened.
  server_.add_fault({"kelm_mode", "", "", 1, tdsserver::deadlock_fault()});
  client.query("begin tran insert into wfpc2_row values ('z', 1, 'Z', 0)");
  EXPECT_EQ(client.send("select * from kelm_mode"), FAIL);
  // Both counts are 0: no level is open and the inserted row was rolled back.
  auto r = client.query("select @@trancount in_trans select count(*) from wfpc2_row where file_name = 'z'");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].rows[0][0], "0");
  EXPECT_EQ(r[1].rows[0][0], "0");
}

TEST_F(ServerTest, DroppedConnectionGivesEofThenDead) {
  using At = tdsserver::Fault::At;
  // Each drop position gets a fresh client; the first send may already fail, so rows are fetched
  // only when it succeeded, and either way end of file comes first, then a dead process on the
  // next send.
  for (auto fault : {tdsserver::drop_fault(), tdsserver::drop_fault(At::AfterRowFormat),
                     tdsserver::drop_fault(At::AfterRows, 2)}) {
    Client client("tobuser", "secret");
    ASSERT_TRUE(client.ok());
    tdstest::clear_messages();
    server_.add_fault({"wfpc2_file", "", "", 1, fault});
    if (client.send("select file_name from wfpc2_file") == SUCCEED) client.fetch_all();
    EXPECT_TRUE(tdstest::saw_error(SYBESEOF));
    tdstest::clear_messages();
    EXPECT_EQ(client.send("select 1"), FAIL);
    EXPECT_TRUE(tdstest::saw_error(SYBEDDNE));
  }
  // None of the three clients stays logged in after its drop.
  EXPECT_EQ(server_.logged_in(), 0);
}

TEST_F(ServerTest, RejectsALoginByRuleAndFaultsAProcedureByName) {
  // The rule matches the user and fires once, so only the first login is refused.
  server_.add_fault({"", "", "tobuser", 1, tdsserver::reject_login_fault()});
  EXPECT_FALSE(Client("tobuser", "secret").ok());
  EXPECT_TRUE(tdstest::saw_message(4002));
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());

  server_.add_procedure("noop", [](tdsserver::ProcedureCall&) {});
  // A procedure can be faulted by name: dbsqlok fails with 50003 though the body does nothing.
  server_.add_fault({"", "noop", "", 1, tdsserver::error_fault(50003, 16, "proc failed")});
  EXPECT_EQ(call_without_parameters(client.proc(), "noop"), FAIL);
  EXPECT_TRUE(tdstest::saw_message(50003));
}

TEST_F(ServerTest, CancelsADelayedQuery) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  DBPROCESS* p = client.proc();
  // Far longer than the client's 10 s timeout: only an honoured cancel ends it.
  server_.add_fault({"slow_one", "", "", 1, tdsserver::delay_fault(60000)});
  // dbsqlsend does not wait for an answer, so dbcancel can cut into the sixty-second delay.
  dbcmd(p, "select 1 slow_one");
  ASSERT_EQ(dbsqlsend(p), SUCCEED);
  EXPECT_EQ(dbcancel(p), SUCCEED);
  // No timeout error, so the cancel was answered within the 10 second limit.
  EXPECT_FALSE(tdstest::saw_error(SYBETIME));
  EXPECT_EQ(client.query("select 2 fresh").at(0).rows.at(0).at(0), "2");

  // A cancel with unread rows still pending.
  ASSERT_EQ(client.send("select file_name from wfpc2_file"), SUCCEED);
  ASSERT_EQ(dbresults(p), SUCCEED);
  ASSERT_EQ(dbnextrow(p), REG_ROW);
  // A cancel with rows unread must also leave the connection in step for the next query.
  EXPECT_EQ(dbcancel(p), SUCCEED);
  EXPECT_EQ(client.query("select 3 again").at(0).rows.at(0).at(0), "3");

  // Without a cancel, a delayed query answers once its time has passed.
  server_.add_fault({"late_one", "", "", 1, tdsserver::delay_fault(50)});
  EXPECT_EQ(client.query("select 4 late_one").at(0).rows.at(0).at(0), "4");

  int attentions = 0;
  // Two dbcancel calls, two attention entries; the delayed query without a cancel adds none.
  for (const auto& e : server_.log()) attentions += e.kind == tdsserver::LogEntry::Kind::Attention;
  EXPECT_EQ(attentions, 2);
}

TEST_F(ServerTest, StallsResetsAndCorruptsOnRequest) {
  using At = tdsserver::Fault::At;
  const std::string query = "select file_name from wfpc2_file";
  {
    // A stalled server sends nothing more, an answer to the attention
    // included: only the client's time-out ends the wait.
    Client client("tobuser", "secret");
    ASSERT_TRUE(client.ok());
    server_.add_fault({"wfpc2_file", "", "", 1, tdsserver::stall_fault()});
    // dbsettime is process-wide, so the one-second limit is set back to 10 right after the stalled
    // send.
    dbsettime(1);
    EXPECT_EQ(client.send(query), FAIL);
    dbsettime(10);
    EXPECT_TRUE(tdstest::saw_error(SYBETIME));
  }
  {
    // A reset instead of a reply: the connection is dead at once.
    Client client("tobuser", "secret");
    ASSERT_TRUE(client.ok());
    server_.add_fault({"wfpc2_file", "", "", 1, tdsserver::reset_fault()});
    // dbdead reports the process dead straight away.
    EXPECT_EQ(client.send(query), FAIL);
    EXPECT_TRUE(dbdead(client.proc()));
  }
  {
    // An idle connection reset: the next query finds it gone.
    Client client("tobuser", "secret");
    ASSERT_TRUE(client.ok());
    // logged_in is 0 as soon as the server resets; the client learns only on its next send.
    server_.reset_connections();
    EXPECT_EQ(server_.logged_in(), 0);
    EXPECT_EQ(client.send(query), FAIL);
  }
  {
    // The first row token's first byte made DONE's: DB-Library takes the
    // row for the end of a result set without a row count.
    Client client("tobuser", "secret");
    ASSERT_TRUE(client.ok());
    DBPROCESS* p = client.proc();
    server_.add_fault({"wfpc2_file", "", "", 1, tdsserver::corrupt_fault(0xFD, At::AfterRowFormat)});
    ASSERT_EQ(client.send(query), SUCCEED);
    ASSERT_EQ(dbresults(p), SUCCEED);
    EXPECT_EQ(dbnextrow(p), NO_MORE_ROWS);
    // -1 because no row count came.
    EXPECT_EQ(dbcount(p), -1);
  }
  {
    // Any other byte there: DB-Library finds the stream out of step.
    Client client("tobuser", "secret");
    ASSERT_TRUE(client.ok());
    tdstest::clear_messages();
    server_.add_fault({"wfpc2_file", "", "", 1, tdsserver::corrupt_fault(0x00, At::AfterRowFormat)});
    client.query(query);
    EXPECT_TRUE(tdstest::saw_error(SYBEBTOK));
  }
}

TEST_F(ServerTest, NocountLeavesTheRowCountOut) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());
  DBPROCESS* p = client.proc();
  // Nocount on first, then off, on one connection: all five rows come either way, but dbcount is
  // -1 only while nocount is on.
  for (const bool nocount : {true, false}) {
    client.query(nocount ? "set nocount on" : "set nocount off");
    ASSERT_EQ(client.send("select file_name from wfpc2_file"), SUCCEED);
    ASSERT_EQ(dbresults(p), SUCCEED);
    int rows = 0;
    while (dbnextrow(p) == REG_ROW) ++rows;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(dbcount(p), nocount ? -1 : 5);
    EXPECT_EQ(dbresults(p), NO_MORE_RESULTS);
  }
}

TEST_F(ServerTest, KeepsTwelveClientsLoggedIn) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 12; ++i) {
    clients.push_back(std::make_unique<Client>("tobuser", "secret"));
    ASSERT_TRUE(clients.back()->ok()) << "client " << i;
  }
  // Twelve connections at once, each a separate login.
  EXPECT_EQ(server_.logged_in(), 12);
  std::set<std::string> spids;
  for (auto& c : clients) spids.insert(c->query("select @@spid").at(0).rows.at(0).at(0));
  // Each connection has its own @@spid.
  EXPECT_EQ(spids.size(), 12u);
}

TEST_F(ServerTest, ServesTsql) {
  // Skipped when tsql is not at that path.
  if (access("/usr/bin/tsql", X_OK) != 0) GTEST_SKIP() << "tsql is not installed";
  std::string script = dir_ + "/input.sql";
  {
    std::ofstream in(script);
    in << "select a.modes from kelm_mode a where a.instrument = \"WFPC2\" and "
          "a.reference_file_type = \"BIA\"\ngo\n"
          "select distinct a.file_name from wfpc2_file a where a.useafter_date <= "
          "\"Feb 4 2002 01:30:00 pm\" and a.reject_flag = 'N'\ngo\nexit\n";
  }
  // tsql reads the script from standard input and finds TESTSRV through the FREETDSCONF set in
  // SetUp; 2>&1 puts its errors into the captured output.
  std::string command = "tsql -S TESTSRV -U tobuser -P secret < " + script + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  // Reads until fread returns 0.
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose gives tsql's exit status; 0 means success.
  EXPECT_EQ(pclose(pipe), 0) << output;
  // The second query gives a1, a3 and a5, but not a2, one second past the bound.
  for (const char* expected : {"MODE", "ATODGAIN", "a1.fits", "a3.r0h", "a5.fits"})
    EXPECT_NE(output.find(expected), std::string::npos) << expected << " in " << output;
  EXPECT_EQ(output.find("a2.fits"), std::string::npos) << output;
}

}  // namespace
