// Date texts, batch splitting and the rewrite for SQLite.
#include <gtest/gtest.h>

#include "datetime.h"
#include "dialect.h"
#include "message.h"

namespace tdsserver {
namespace {

// Each text is parsed and printed back in ISO form with milliseconds; an empty text gives the
// default 1900-01-01 midnight.
TEST(DateTest, ParsesTheFormsClientsWrite) {
  struct Case {
    const char* text;
    const char* iso;
  } cases[] = {
      {"Feb 4 2002", "2002-02-04 00:00:00.000"},
      {"Feb 4 2002 01:30:00 pm", "2002-02-04 13:30:00.000"},
      {"Feb  4 2002  1:30:00:000PM", "2002-02-04 13:30:00.000"},
      {"feb 4 2002 12:00:00 am", "2002-02-04 00:00:00.000"},
      {"Feb 4 2002 12:15 PM", "2002-02-04 12:15:00.000"},
      {"04-Feb-2002 13:30:00 ", "2002-02-04 13:30:00.000"},
      {"February 29, 2000", "2000-02-29 00:00:00.000"},
      {"2002-02-04 13:30:00.5", "2002-02-04 13:30:00.500"},
      {"2002-02-04T13:30:00.123", "2002-02-04 13:30:00.123"},
      {"20020204", "2002-02-04 00:00:00.000"},
      {"2/4/2002 13:30", "2002-02-04 13:30:00.000"},
      {"", "1900-01-01 00:00:00.000"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_date(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(to_iso(*parsed), c.iso) << c.text;
  }
  // Refused: an invalid day, an hour above 12 with pm, month 13 in the m/d/y order that reads
  // 2/4/2002 as Feb 4, no year, hour 25, four-digit milliseconds and an unknown month name.
  for (const char* bad : {"garbage", "Feb 30 2002", "Feb 4 2002 13:00 pm", "13/1/2002", "Feb 4",
                          "2002-02-04 25:00", "Feb 4 2002 1:30:00:0000", "Fex 4 2002"}) {
    EXPECT_FALSE(parse_date(bad).has_value()) << bad;
  }
}

TEST(DateTest, WireFormCountsDaysFrom1900AndTicksOf300PerSecond) {
  DateTime t = *parse_date("Feb 4 2002 01:30:00 pm");
  WireDateTime w = to_wire(t);
  // From 1900-01-01 to 2002-02-04: 102 years of 365 days, plus 25 leap days from 1904 to 2000,
  // plus 34 days, so 37230 + 25 + 34 = 37289.
  EXPECT_EQ(w.days, 37289);
  // 13:30 is 48600 seconds, so 48600 * 300 = 14580000 ticks.
  EXPECT_EQ(w.ticks, 13u * 3600 * 300 + 30 * 60 * 300);
  EXPECT_EQ(to_iso(from_wire(w)), "2002-02-04 13:30:00.000");
  EXPECT_EQ(to_wire(*parse_date("Jan 1 1900")).days, 0);
  // A time before the epoch, at the last tick of its day, must survive the round trip too.
  EXPECT_EQ(to_iso(from_wire(to_wire(*parse_date("Dec 31 1899 11:59:59:997pm")))),
            "1899-12-31 23:59:59.997");
}

// A select after insert, union or in, or inside parentheses or quotes, starts no statement; set,
// commit, a semicolon or a new top-level select does, and a comment alone gives none.
TEST(DialectTest, SplitsBatchesAtStatementWords) {
  struct Case {
    const char* sql;
    std::size_t statements;
  } cases[] = {
      {"select 1 select 2", 2},
      {"insert into t select * from u", 1},
      {"insert into t (a) select a from u select 1", 2},
      {"insert into t values (1) select 1", 2},
      {"update t set a = 1 set textsize 10", 2},
      {"select a from t union select b from u", 1},
      {"select 'select' from t", 1},
      {"select (select 1) x where 1 in (select 1)", 1},
      {"begin tran insert into t values (1) commit tran", 3},
      {"select 1; select 2;", 2},
      {"create table t (a int references u on delete cascade) drop table u", 2},
      {"  \n -- only a comment\n", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialect::split(dialect::lex(c.sql)).size(), c.statements) << c.sql;
}

// A text past the bound is refused whole, with a message a client can act
// on; one at the bound is read, however many tokens it makes.
TEST(SplitTest, SqlTextIsBounded) {
  // At kMaxSqlBytes, 262144 bytes, the text is read and makes one statement; one byte more,
  // 262145, is refused by lex before any split.
  const std::string at_bound(dialect::kMaxSqlBytes, '(');
  EXPECT_EQ(dialect::split(dialect::lex(at_bound)).size(), 1u);
  try {
    dialect::lex(at_bound + "(");
    ADD_FAILURE() << "a text past the bound was read";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.message().severity, 16);
    EXPECT_EQ(e.message().text, "The SQL text holds 262145 bytes; this test server takes at "
                                "most 262144 in one batch.");
  }
}

// Only a column named d is a datetime; table t has columns a then d, the flag marking the datetime
// one; the globals give @@trancount 2 and @@rowcount 7.
class RewriteTest : public ::testing::Test {
 protected:
  RewriteTest() {
    schema_.is_datetime_column = [](const std::string& c) { return c == "d"; };
    schema_.table_columns = [](const std::string& t) {
      return t == "t" ? std::vector<std::pair<std::string, bool>>{{"a", false}, {"d", true}}
                      : std::vector<std::pair<std::string, bool>>{};
    };
    globals_.trancount = 2;
    globals_.rowcount = 7;
  }

  // Every case must be a single statement, so rewrite only reads the first.
  std::string rewrite(const std::string& sql) {
    auto statements = dialect::split(dialect::lex(sql));
    EXPECT_EQ(statements.size(), 1u) << sql;
    return dialect::rewrite(statements.at(0), schema_, globals_);
  }

  // Gives the number of the SqlError thrown, or 0 when the rewrite went through.
  int error_of(const std::string& sql) {
    try {
      rewrite(sql);
    } catch (const SqlError& e) {
      return e.message().number;
    }
    return 0;
  }

  dialect::Schema schema_;
  dialect::Globals globals_;
};

// Double-quoted texts become single-quoted, a doubled double quote undoubled and a single quote
// doubled; a backslash is no escape. A date text is converted only where it meets d: on either
// side, behind an alias, in between, or in the insert slot that is d by position or by name.
// Globals become their values, dbo. goes, !> becomes <=, and an odd hex literal gains a leading
// zero.
TEST_F(RewriteTest, ReEmitsLiteralsForTheBackend) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"select * from t where a = \"x\"\"y\"", "select * from t where a = 'x\"y'"},
      {"select * from t where a = \"it's\"", "select * from t where a = 'it''s'"},
      {"select * from t where a = 'it''s'", "select * from t where a = 'it''s'"},
      {"select * from t where a = 'back\\'", "select * from t where a = 'back\\'"},
      {"select * from t where d <= \"Feb 4 2002\"",
       "select * from t where d <= '2002-02-04 00:00:00.000'"},
      {"select * from t x where 'Feb 4 2002' >= x.d",
       "select * from t x where '2002-02-04 00:00:00.000' >= x.d"},
      {"select * from t where d between 'Jan 1 2002' and 'Feb 1 2002'",
       "select * from t where d between '2002-01-01 00:00:00.000' and '2002-02-01 00:00:00.000'"},
      {"select * from t where a = 'Feb 4 2002'", "select * from t where a = 'Feb 4 2002'"},
      {"insert into t values ('Feb 4 2002', 'Feb 4 2002')",
       "insert into t values ('Feb 4 2002', '2002-02-04 00:00:00.000')"},
      {"insert into t (d, a) values ('Feb 4 2002', 'Feb 4 2002')",
       "insert into t (d, a) values ('2002-02-04 00:00:00.000', 'Feb 4 2002')"},
      {"select @@trancount in_trans, @@rowcount", "select 2 in_trans, 7"},
      {"select * from dbo.t where a !> 'b'", "select * from t where a <= 'b'"},
      {"select 0x0ff", "select X'00ff'"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.sql), c.expected) << c.sql;
}

TEST_F(RewriteTest, RefusesWhatTheServerWouldRefuse) {
  // Unparsable dates and Feb 31 give kMsgDateConversion; an undeclared variable and an unknown
  // global both give kMsgMustDeclare.
  EXPECT_EQ(error_of("select * from t where d = 'junk'"), kMsgDateConversion);
  EXPECT_EQ(error_of("insert into t values ('x', 'Feb 31 2002')"), kMsgDateConversion);
  EXPECT_EQ(error_of("select @x"), kMsgMustDeclare);
  EXPECT_EQ(error_of("select @@nosuch"), kMsgMustDeclare);
  try {
    // An unclosed quote is caught by lex itself, before any split or rewrite.
    dialect::lex("select 'open");
    ADD_FAILURE() << "an unclosed quote must fail";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.message().number, kMsgUnclosedQuote);
  }
}

}  // namespace
}  // namespace tdsserver
