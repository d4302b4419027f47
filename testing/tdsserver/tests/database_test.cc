// The backend itself: what escapes the rewrite must fail, not change meaning.
#include <gtest/gtest.h>

#include "database.h"
#include "message.h"

namespace tdsserver {
namespace {

TEST(DatabaseTest, ADoubleQuotedTextIsNeverTakenForAColumn) {
  Database db("scratch");
  db.run("create table t (modes varchar(10))");
  db.run("insert into t values ('A')");
  // A matching column name is where SQLite's own switch does not help.
  try {
    db.run("select * from t where modes = \"MODES\"");
    ADD_FAILURE() << "a double-quoted text reached the backend and was accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.message().number, kMsgSyntax);
  }
  // Doubled single quotes and double quotes inside literals are data.
  EXPECT_EQ(db.run("select 'it''s \"fine\"' x").result.rows.at(0).at(0).bytes, "it's \"fine\"");
}

}  // namespace
}  // namespace tdsserver
