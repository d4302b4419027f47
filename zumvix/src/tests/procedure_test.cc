// Stored-procedure calls end to end: input parameters of every kind on the
// wire, result rows, returned parameters, the return status, and what the
// reports show of a call.
#include <cstring>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace zumvix_test;
using ::testing::PrintToString;
using tdsserver::OutputWire;
using tdsserver::ProcedureCall;
using tdsserver::Value;

// Each test starts with getinfo, echo and complain registered on the test server and slot 1
// connected; the log is cleared after the connect so calls() sees only the test's own RPCs.
class ProcedureTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // getinfo returns the three items rows, sets five outputs and returns status 3 only when
    // @count arrives as 99, else 0; NonZeroReturnStatusFailsTheFetch relies on that 3.
    server_->add_procedure("getinfo", [](ProcedureCall& call) {
      call.execute("select id, name from items order by id");
      call.set_output("@oi", Value::from_int(41));
      call.set_output("@os", Value::from_int(-7));
      call.set_output("@of", Value::from_float(1.5));
      call.set_output("@od", Value::from_float(2.25));
      call.set_output("@oc", Value::text("Z"), OutputWire::Char);
      // parameter() can return null, so a call without @count still gets status 0 instead of
      // dereferencing nothing.
      const tdsserver::Parameter* count = call.parameter("@count");
      call.set_return_status(count != nullptr && count->value.integer == 99 ? 3 : 0);
    });
    // @out receives @in, as CHAR when @kind is 1, else as VARCHAR.
    server_->add_procedure("echo", [](ProcedureCall& call) {
      const tdsserver::Parameter* in = call.parameter("@in");
      const tdsserver::Parameter* kind = call.parameter("@kind");
      const bool as_char = kind != nullptr && kind->value.integer == 1;
      call.set_output("@out", Value::text(in != nullptr ? in->value.bytes : ""),
                      as_char ? OutputWire::Char : OutputWire::VarChar);
    });
    server_->add_procedure("complain", [](ProcedureCall& call) {
      call.message(50010, 16, "bad things");
    });
    ASSERT_EQ(connect_as(1, "tobuser"), 0);
    // Without this the login and connect-time statements would also be in the log.
    server_->clear_log();
  }

  // Keeps only Rpc entries, so plain batches sent on the connection are not counted as procedure
  // calls.
  static std::vector<tdsserver::LogEntry> calls() {
    std::vector<tdsserver::LogEntry> found;
    for (const tdsserver::LogEntry& e : server_->log())
      if (e.kind == tdsserver::LogEntry::Kind::Rpc) found.push_back(e);
    return found;
  }

  // Turns each parameter into "name in value" or "name out value", the form the tests compare what
  // reached the wire against.
  static std::vector<std::string> describe(const std::vector<tdsserver::Parameter>& params) {
    std::vector<std::string> out;
    for (const tdsserver::Parameter& p : params)
      out.push_back(p.name + (p.output ? " out " : " in ") + p.value.to_string());
    return out;
  }
};

TEST_F(ProcedureTest, CallSendsEveryKindAndReturnsRowsAndValues) {
  static const unsigned char kBytes[] = {0x00, 0xff};
  ASSERT_EQ(kvix_query_setup(1, "proc", 1), 0);
  // The name is given as "GetInfo  ", and the server log shows "getinfo", so it arrives without
  // the trailing blanks and in lower case.
  ASSERT_EQ(kvix_stored_command(1, "GetInfo  "), 0);
  EXPECT_EQ(kvix_int_param(1, "count", 5), 0);
  EXPECT_EQ(kvix_short_param(1, "small", -2), 0);
  EXPECT_EQ(kvix_single_char_param(1, "ch", 'Q'), 0);
  EXPECT_EQ(kvix_real_param(1, "r", 1.5f), 0);
  EXPECT_EQ(kvix_double_param(1, "d", 2.25), 0);
  EXPECT_EQ(kvix_string_param(1, "s", "text"), 0);
  EXPECT_EQ(kvix_binary_param(1, "b", kBytes, 2), 0);
  EXPECT_EQ(kvix_null_param(1, "n"), 0);
  int oi = 0;
  short os = 0;
  float of = 0;
  double od = 0;
  char oc = ' ';
  // "OI" is declared in upper case but reaches the server as "@oi": parameter names get an @ and
  // are lower-cased, like the procedure name.
  EXPECT_EQ(kvix_int_ret_param(1, "OI", &oi), 0);
  EXPECT_EQ(kvix_short_ret_param(1, "os", &os), 0);
  EXPECT_EQ(kvix_float_ret_param(1, "of", &of), 0);
  EXPECT_EQ(kvix_double_ret_param(1, "od", &od), 0);
  EXPECT_EQ(kvix_single_char_ret_param(1, "oc", &oc), 0);
  int id = 0;
  char name[16] = {};
  kvix_bind_int(1, "id", &id);
  kvix_bind_string(1, "name", name, sizeof name);
  std::vector<std::string> rows;
  int rc;
  while ((rc = kvix_get_exec(1)) == 0) rows.push_back(std::to_string(id) + " " + name);
  EXPECT_EQ(rc, 1) << PrintToString(drain_messages());
  EXPECT_EQ(rows, (std::vector<std::string>{"1 one", "2 two", "3 three"}));
  EXPECT_EQ(oi, 41);
  EXPECT_EQ(os, -7);
  EXPECT_FLOAT_EQ(of, 1.5f);
  EXPECT_DOUBLE_EQ(od, 2.25);
  EXPECT_EQ(oc, 'Z');
  EXPECT_EQ(kvix_close_query(1), 0);

  const std::vector<tdsserver::LogEntry> sent = calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].procedure, "getinfo");
  const std::vector<std::string> params = describe(sent[0].parameters);
  // 13 is the eight inputs plus the five returned parameters; the real at index 3 is not compared,
  // and the outputs follow the inputs in declaration order.
  ASSERT_EQ(params.size(), 13u) << PrintToString(params);
  EXPECT_EQ(params[0], "@count in 5");
  EXPECT_EQ(params[1], "@small in -2");
  EXPECT_EQ(params[2], "@ch in Q");
  EXPECT_EQ(params[4], "@d in 2.25");
  EXPECT_EQ(params[5], "@s in text");
  EXPECT_EQ(params[6], "@b in 0x00ff");
  EXPECT_EQ(params[7], "@n in NULL");
  // Only the name and direction of a returned parameter are checked, not the value sent with it.
  EXPECT_THAT(params[8], ::testing::StartsWith("@oi out "));
  EXPECT_THAT(params[12], ::testing::StartsWith("@oc out "));
  EXPECT_EQ(handler_calls, 0);
}

// A 9-byte buffer is used for a length of 8, so the '#' left at index 8 shows whether anything was
// written past the given length.
TEST_F(ProcedureTest, ReturnedStringsKeepToTheirBuffer) {
  struct Case {
    const char* name;
    bool fixed;   // declared through the by-address form
    int as_char;  // 1: the server answers CHAR, else VARCHAR
    const char* returned;
    std::string expected;  // the 8 characters of the buffer
  };
  // Traced: the plain form with length 8 keeps 7 characters and a terminator ("abcdefg\0"),
  // leaving bytes after a short value untouched; the by-address form fills all 8 without a
  // terminator, cut ("abcdefgh") or blank-filled ("ab      ").
  const Case cases[] = {
      {"cut, terminated", false, 1, "abcdefghijk", std::string("abcdefg\0", 8)},
      {"varchar, terminated", false, 2, "abc", std::string("abc\0####", 8)},
      {"fixed, cut", true, 2, "abcdefghijk", "abcdefgh"},
      {"fixed, blank-filled", true, 1, "ab", "ab      "},
  };
  for (const Case& c : cases) {
    char buffer[9];
    std::memset(buffer, '#', sizeof buffer);
    // An empty starting text, so no leftover '#' bytes go out as the parameter's value.
    buffer[0] = '\0';
    ASSERT_EQ(kvix_query_setup(1, "echo", 2), 0);
    ASSERT_EQ(kvix_stored_command(1, "echo"), 0);
    kvix_string_param(1, "in", c.returned);
    kvix_int_param(1, "kind", c.as_char);
    if (c.fixed) {
      // name_len 3 is the length of "out"; length 8 is the buffer size the by-address form may
      // fill.
      const int proc = 1, name_len = 3, length = 8;
      ASSERT_EQ(kvix_string_ret_param_fc(&proc, "out", &name_len, buffer, &length), 0);
    } else {
      ASSERT_EQ(kvix_string_ret_param(1, "out", buffer, 8), 0);
    }
    EXPECT_EQ(kvix_get_exec(1), 1) << c.name << PrintToString(drain_messages());
    EXPECT_EQ(std::string(buffer, 8), c.expected) << c.name;
    EXPECT_EQ(buffer[8], '#') << c.name;
    kvix_close_query(1);
  }
}

// buffer is "init", a 0 byte at index 4, then "secret" at 5 to 10: the value sent for @out must
// stop at the first terminator.
TEST_F(ProcedureTest, ReturnedStringStartsAsTheCallersTextOnly) {
  char buffer[12] = "init";
  std::memcpy(buffer + 5, "secret", 6);  // after the terminator: never sent
  ASSERT_EQ(kvix_query_setup(1, "echo", 3), 0);
  ASSERT_EQ(kvix_stored_command(1, "echo"), 0);
  kvix_string_param(1, "in", "x");
  kvix_int_param(1, "kind", 2);
  kvix_string_ret_param(1, "out", buffer, sizeof buffer);
  EXPECT_EQ(kvix_get_exec(1), 1);
  kvix_close_query(1);
  const std::vector<tdsserver::LogEntry> sent = calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(describe(sent[0].parameters),
            (std::vector<std::string>{"@in in x", "@kind in 2", "@out out init"}));
}

// The three rows still come back before the return status 3 turns the end of results into -1 with
// one handler call.
TEST_F(ProcedureTest, NonZeroReturnStatusFailsTheFetch) {
  ASSERT_EQ(kvix_query_setup(1, "proc", 4), 0);
  ASSERT_EQ(kvix_stored_command(1, "getinfo"), 0);
  kvix_int_param(1, "count", 99);
  int id = 0;
  char name[16] = {};
  kvix_bind_int(1, "id", &id);
  kvix_bind_string(1, "name", name, sizeof name);
  int rc;
  int rows = 0;
  while ((rc = zumvix_get_exec(1)) == 0) ++rows;
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(handler_calls, 1);
  kvix_close_query(1);
}

// A parameter given before kvix_stored_command becomes a substitution value, so @early is absent
// from the logged call; the refused text parameter costs one handler call but leaves the call
// usable.
TEST_F(ProcedureTest, ParameterRules) {
  // Given before the stored command: a substitution value, not sent.
  ASSERT_EQ(kvix_query_setup(1, "echo", 5), 0);
  EXPECT_EQ(kvix_int_param(1, "early", 1), 0);
  ASSERT_EQ(kvix_stored_command(1, "echo"), 0);
  EXPECT_EQ(kvix_text_param(1, "in", "x"), -1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_TRUE(contains_line(drain_messages(),
                            "Text column cannot be used as parameter to stored procedures"));
  EXPECT_EQ(kvix_string_param(1, "in", "x"), 0);
  EXPECT_EQ(kvix_int_param(1, "kind", 2), 0);
  // out starts empty, and an empty starting text goes out as NULL (see the logged "@out out
  // NULL"), unlike the "init" of the test above.
  char out[4] = {};
  EXPECT_EQ(kvix_string_ret_param(1, "out", out, sizeof out), 0);
  EXPECT_EQ(kvix_get_exec(1), 1);
  EXPECT_STREQ(out, "x");
  kvix_close_query(1);
  const std::vector<tdsserver::LogEntry> sent = calls();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(describe(sent[0].parameters),
            (std::vector<std::string>{"@in in x", "@kind in 2", "@out out NULL"}));
}

// The status taken is the server message number 50010, and the stored text names the procedure
// while the value of @password never appears.
TEST_F(ProcedureTest, ServerMessageShowsTheProcedureButNoParameterValue) {
  ASSERT_EQ(kvix_query_setup(1, "complain", 6), 0);
  ASSERT_EQ(kvix_stored_command(1, "complain"), 0);
  kvix_string_param(1, "password", "hunter2");
  EXPECT_EQ(kvix_get_exec(1), -1);
  EXPECT_EQ(kvix_get_status(1), 50010);
  kvix_close_query(1);
  const std::vector<std::string> stored = drain_messages();
  EXPECT_TRUE(contains_line(stored, "Procedure complain:")) << PrintToString(stored);
  EXPECT_TRUE(contains_line(stored, "stored procedure: complain")) << PrintToString(stored);
  EXPECT_THAT(joined(stored), ::testing::Not(HasSubstr("hunter2")));
}

}  // namespace
