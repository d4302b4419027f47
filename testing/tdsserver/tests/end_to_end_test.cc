// The server through the real FreeTDS DB-Library over loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dblib_client.h"
#include "tdsserver.h"

namespace {

using tdstest::Client;
using tdstest::Result;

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

class ServerTest : public ::testing::Test {
 protected:
  static tdsserver::Options options() {
    tdsserver::Options o;
    o.default_database = "kelm_ops";
    return o;
  }

  void SetUp() override {
    server_.add_user("tobuser", "secret");
    server_.load_sql("kelm_ops", kFixture);
    server_.start();
    char pattern[] = "/tmp/tdsserver-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("FREETDSCONF", server_.write_freetds_conf(dir_ + "/freetds.conf").c_str(), 1);
    tdstest::clear_messages();
  }

  void TearDown() override {
    server_.stop();
    std::filesystem::remove_all(dir_);
  }

  std::vector<std::string> column(const Result& r, std::size_t index) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row.at(index));
    return out;
  }

  tdsserver::Server server_{options()};
  std::string dir_;
};

using Strings = std::vector<std::string>;

TEST_F(ServerTest, RunsTheToolsThreeQueryShapes) {
  Client client("tobuser", "secret");
  ASSERT_TRUE(client.ok());

  auto modes = client.query(
      " select a.modes from kelm_mode a where a.instrument = \"WFPC2\" and "
      "a.reference_file_type = \"BIA\"");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(column(modes[0], 0), (Strings{"MODE", "ATODGAIN"}));

  // The date boundary is inclusive to the second; the rejected file never shows.
  auto files = client.query(
      " select distinct a.file_name, a.useafter_date from wfpc2_file a where "
      "a.reference_file_type = \"BIA\" and a.reject_flag = 'N' and a.file_name in "
      "(select a.file_name from wfpc2_file a where a.useafter_date = (select "
      "max(a.useafter_date) from wfpc2_file a where a.reference_file_type = \"BIA\" and "
      "a.reject_flag = 'N' and a.useafter_date <= \"Feb 4 2002 01:30:00 pm\") )");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(column(files[0], 0), (Strings{"a1.fits", "a3.r0h"}));
  EXPECT_EQ(files[0].types[1], SYBDATETIME);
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
  EXPECT_TRUE(tdstest::saw_message(4002));

  std::vector<tdsserver::LogEntry> logins;
  for (const auto& e : server_.log())
    if (e.kind == tdsserver::LogEntry::Kind::Login) logins.push_back(e);
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_TRUE(logins[0].accepted);
  EXPECT_EQ(logins[0].user, "tobuser");
  EXPECT_EQ(logins[0].password, "secret");
  EXPECT_EQ(logins[0].application, "myproc");
  EXPECT_EQ(logins[0].server_name, "TESTSRV");
  EXPECT_EQ(logins[0].tds_version, 0x05000000u);
  EXPECT_FALSE(logins[1].accepted);
  EXPECT_EQ(logins[1].password, "wrong");
}

}  // namespace
