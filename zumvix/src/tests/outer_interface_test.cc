// The outer interface and the by-address forms that do more than forward
// their arguments, end to end where a server is involved.
#include <cstring>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace zumvix_test;
using ::testing::PrintToString;

class OuterTest : public ServerTest {
 protected:
  static int login_count() { return static_cast<int>(logins().size()); }
};

TEST_F(OuterTest, QuerySetupConnectsAFreeSlotOnce) {
  zumvix_setup(5, 1, "tobuser");
  EXPECT_EQ(zumvix_query_setup(5, "outer", 1, KVIX_SQL, "TESTSRV", "kelm_ops", counting_handler),
            5);
  EXPECT_EQ(kvix_connected(5), 100);
  int id = 0;
  kvix_bind_int(5, "id", &id);
  kvix_query(5, "select id from items where id = 2");
  EXPECT_EQ(zumvix_get_exec(5), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(zumvix_get_exec(5), 1);
  EXPECT_EQ(zumvix_get_status(5), 0);
  kvix_close_query(5);
  // Connected already: the query starts, nobody logs in again.
  EXPECT_EQ(zumvix_query_setup(5, "outer", 2, KVIX_SQL, "TESTSRV", "kelm_ops", nullptr), 5);
  EXPECT_EQ(kvix::context[5].closed, 0);
  EXPECT_EQ(login_count(), 1);
  EXPECT_EQ(handler_calls, 0);
}

TEST_F(OuterTest, WrongLanguageCallsTheHandlerAndStartsNothing) {
  ASSERT_EQ(connect_as(1, "tobuser"), 0);
  EXPECT_EQ(zumvix_query_setup(1, "outer", 3, 1, "TESTSRV", "kelm_ops", nullptr), 1);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(kvix::context[1].closed, 1);
  EXPECT_TRUE(contains_line(drain_messages(), "Invalid query language type"));
  kvix_suppress(1);  // the handler is called directly all the same
  EXPECT_EQ(zumvix_query_setup(1, "outer", 3, 1, "TESTSRV", "kelm_ops", nullptr), 1);
  kvix_suppress(0);
  EXPECT_EQ(handler_calls, 2);
  EXPECT_EQ(kvix::context[1].closed, 1);
}

TEST_F(OuterTest, WrongLanguageWithoutHandlerEndsTheRun) {
  EXPECT_EXIT(zumvix_query_setup(3, "outer", 4, 1, "TESTSRV", "kelm_ops", nullptr),
              ::testing::ExitedWithCode(1), "Invalid query language type");
}

TEST_F(OuterTest, FailedConnectCallsTheHandlerAtEachStep) {
  zumvix_setup(6, 1, "baduser");
  EXPECT_EQ(zumvix_query_setup(6, "outer", 5, KVIX_SQL, "TESTSRV", "kelm_ops", counting_handler),
            6);
  // Inside the connect, after it, and from the query set-up on the
  // unconnected slot.
  EXPECT_EQ(handler_calls, 3);
  EXPECT_EQ(kvix_connected(6), 200);
  EXPECT_TRUE(contains_line(drain_messages(), "Invalid DBMS connection"));
}

TEST_F(OuterTest, ByAddressStringsStayInTheirBuffers) {
  // A query piece longer than its form's buffer is cut to 10239 characters.
  ASSERT_EQ(connect_as(1, "tobuser"), 0);
  const int proc = 1;
  const int module_len = 5, query_number = 6;
  ASSERT_EQ(kvix_query_setup_fc(&proc, "outer", &module_len, &query_number), 0);
  std::string piece = "select id from items where id = 3";
  piece.resize(20000, ' ');
  const int piece_len = static_cast<int>(piece.size());
  EXPECT_EQ(kvix_query_fc(&proc, piece.data(), &piece_len), 0);
  EXPECT_EQ(kvix::context[1].command.size(), 1u + 10239u);
  kvix_close_query(1);

  // Server and database names are cut to 31 characters: the 32nd is lost.
  const std::string server = "TESTSRV";
  std::string database(31, ' ');
  database.replace(0, 8, "kelm_ops");
  database += "X";
  const int server_len = static_cast<int>(server.size());
  const int database_len = static_cast<int>(database.size());
  const int kind = KVIX_SYBASE, slot = 2;
  zumvix_setup(2, 1, "tobuser");
  const KvixErrorHandler handler = counting_handler;
  EXPECT_EQ(zumvix_connect_fc(&slot, &kind, server.data(), &server_len, database.data(),
                              &database_len, &handler),
            0)
      << PrintToString(drain_messages());

  // The four login strings of kvix_connect_dbms_fc need no terminators.
  const char strings[] = "kelm_opsTESTSRVtobusersecret";
  const int lengths[] = {8, 7, 7, 6};
  int number = 3;
  kvix_demand_connection(3);
  EXPECT_EQ(kvix_connect_dbms_fc(&kind, strings, &lengths[0], strings + 8, &lengths[1],
                                 strings + 15, &lengths[2], strings + 22, &lengths[3], &number),
            0);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(handler_calls, 0);

  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  const int too_long = 100;
  kvix_fstr_to_cstr("abcdefghij", &too_long, buffer, 4);
  EXPECT_EQ(std::string(buffer, 5), std::string("abc\0#", 5));
}

TEST_F(OuterTest, ByAddressFormsThatDepartFromAForward) {
  const int proc = 4;
  // Kind 3 sets the no-password flag whatever the value says.
  const int kind = 3, value_len = 5;
  EXPECT_EQ(zumvix_setup_fc(&proc, &kind, "FALSE", &value_len), 4);
  EXPECT_EQ(kvix::kvix_connection[4].no_password, 1);

  // A message line is cut to the buffer without a terminator; a short one
  // is filled up with 0 bytes.
  drain_messages();
  kvix_report("outer", KVIX_ERR, "%s", "0123456789ABC");
  drain_messages();
  kvix_report("outer", KVIX_ERR, "%s", "0123456789ABC");
  kvix_report("outer", KVIX_ERR, "%s", "abc");
  char line[11];
  const int ten = 10;
  std::vector<std::string> seen;
  for (;;) {
    std::memset(line, '#', sizeof line);
    if (kvix_get_msg_fc(line, &ten) != 0) break;
    seen.emplace_back(line, sizeof line);
  }
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2], "0123456789#");
  EXPECT_EQ(seen.back(), std::string("abc\0\0\0\0\0\0\0#", 11));

  // An unbound target: -1, nothing reported, nobody signalled.
  ASSERT_EQ(connect_as(1, "tobuser"), 0);
  ASSERT_EQ(kvix_query_setup(1, "outer", 7), 0);
  int bound = 0, unbound = 0, unmapped = 0;
  kvix_bind_int(1, "id", &bound);
  kvix_bind_int(1, "absent", &unmapped);
  kvix_query(1, "select id from items");
  ASSERT_EQ(kvix_get_exec(1), 0);
  const int one = 1;
  EXPECT_EQ(kvix_is_null_f(&one, &unbound), -1);
  EXPECT_EQ(kvix_is_null_f(&one, &bound), 3);
  EXPECT_TRUE(drain_messages().empty());
  EXPECT_EQ(handler_calls, 0);
  // A bind that the result left unmapped still has the target: answered as
  // kvix_is_null answers, reported and signalled.
  EXPECT_EQ(kvix_is_null_f(&one, &unmapped), -1);
  EXPECT_TRUE(contains_line(drain_messages(),
                            "Can't check for database NULLs on unbound application variable"));
  EXPECT_EQ(handler_calls, 1);
  handler_calls = 0;
  kvix_close_query(1);

  // Substitution entries of the by-address forms need no connection.
  const int free_slot = 7, name_len = 1, value = 1;
  EXPECT_EQ(kvix_int_param_fc(&free_slot, "v", &name_len, &value), 0);
  EXPECT_EQ(handler_calls, 0);

  // A handler variable holding none installs none.
  const KvixErrorHandler none = nullptr;
  const int module_len = 5, number = 8;
  EXPECT_EQ(zumvix_connected_query_setup_fc(&one, "outer", &module_len, &number, &none), 0);
  EXPECT_EQ(kvix::kvix_connection[1].error_handler, &counting_handler);
  kvix_close_query(1);
}

}  // namespace

namespace {

using zumvix_test::ServerTest;

class OptionTest : public ServerTest {};

TEST_F(OptionTest, QueryLanguageAndServerStatistics) {
  ASSERT_EQ(connect_as(1, "tobuser"), 0);
  EXPECT_EQ(kvix_set_ql(1, KVIX_SQL), 0);
  EXPECT_EQ(kvix_backend_cpu_time(1), 0);
  EXPECT_EQ(zumvix_test::handler_calls, 0);
  EXPECT_EQ(kvix_set_ql(1, -1), -1);
  EXPECT_TRUE(zumvix_test::contains_line(zumvix_test::drain_messages(), "Invalid query type"));
  EXPECT_EQ(zumvix_test::handler_calls, 1);
  int nine = 9;
  kvix_demand_connection(9);
  kvix_establish_error_handler(&nine, zumvix_test::counting_handler);
  EXPECT_EQ(kvix_set_ql(9, KVIX_SQL), -1);  // not connected
  EXPECT_TRUE(
      zumvix_test::contains_line(zumvix_test::drain_messages(), "Invalid DBMS Query Language"));
  EXPECT_EQ(zumvix_test::handler_calls, 2);
}

}  // namespace
