/*
 * Unit-tests the query layer against a FakeDatabase installed through set_query_database.
 * build_qry expands a template of list and text arguments into SQL pieces, and enquote, build_list
 * and set_obsquery build literals, lists and conditions. init_query fills a record and logs in,
 * and obsmode_qry and compfile_qry run whole queries. The fake records every call the library
 * makes: setup values, the query header, bound column buffers and SQL pieces. On get_exec it
 * copies scripted rows into the bound buffers. QueryTest installs the fake, clears the name
 * variables and writes a temporary password file before each test, then restores the previous
 * database and path. Fatal errors are checked as death tests on exit status 1 and the message
 * text.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"
#include "loadfile.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// Records what the queries hand to the database and returns scripted rows.
class FakeDatabase : public QueryDatabase {
 public:
  // One login setting as passed to setup; the login test expects kind 1 with the user and kind 2
  // with the password.
  struct Setup {
    int kind;
    std::string value;
    bool operator==(const Setup &) const = default;
  };
  using Row = std::map<std::string, std::string>;

  std::vector<Setup> setups;
  std::string module, server, db;
  int query_number = 0, language = 0;
  // Length given for each bound column, which tests compare with the buffer sizes the queries use.
  std::map<std::string, int> bind_lengths;
  // SQL pieces in the order query received them; text joins them back together.
  std::vector<std::string> pieces;
  std::vector<Row> rows;
  int closed = 0;

  void setup(int conn, int kind, const char *value) override {
    // Every call is expected on connection 1.
    EXPECT_EQ(conn, 1);
    setups.push_back({kind, value});
  }
  void query_setup(int conn, const char *m, int number, int lang,
                   const char *s, const char *d) override {
    EXPECT_EQ(conn, 1);
    module = m;
    query_number = number;
    language = lang;
    server = s;
    db = d;
  }
  void bind_string(int, const char *column, char *buffer, int length) override {
    bind_lengths[column] = length;
    // Keeps the caller's buffer pointer and length so get_exec can write rows into that buffer
    // later.
    buffers_[column] = {buffer, length};
  }
  void query(int, const char *piece) override { pieces.emplace_back(piece); }
  // Returns 1 once the scripted rows run out, which ends the caller's fetch loop. Otherwise it
  // fills each column of the next row and returns 0.
  int get_exec(int) override {
    if (next_row_ >= rows.size()) return 1;
    for (const auto &[column, value] : rows[next_row_]) {
      auto [buffer, length] = buffers_.at(column);
      // A value is cut to length - 1 characters to leave room for the terminator: with a 64-byte
      // buffer at most 63 characters are copied.
      const std::string cut = value.substr(0, static_cast<std::size_t>(length - 1));
      std::copy(cut.begin(), cut.end(), buffer);
      buffer[cut.size()] = '\0';
    }
    ++next_row_;
    return 0;
  }
  void close_query(int) override { ++closed; }

  std::string text() const {
    std::string all;
    for (const std::string &p : pieces) all += p;
    return all;
  }

 private:
  // Column name to bound buffer and length. at() in get_exec throws if a row names a column the
  // query never bound.
  std::map<std::string, std::pair<char *, int>> buffers_;
  std::size_t next_row_ = 0;
};

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept so TearDown can reinstall whatever database was active before.
    previous_ = set_query_database(&fake_);
    for (const char *name : {"KELM_USER", "KELM_SERVER_2", "KELM_DB", "QUON_DB"}) {
      unsetenv(name);
    }
    // The process id gives each running test binary its own directory.
    dir_ = fs::temp_directory_path() /
           ("query_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    password_path_ = (dir_ / "readonly.pwd").string();
    // The trailing blanks show that the password is trimmed: the login expects the value without
    // them.
    std::ofstream(password_path_) << "file-secret  \n";
    set_readonly_password_file(password_path_.c_str());
  }
  void TearDown() override {
    set_query_database(previous_);
    set_readonly_password_file(nullptr);
    fs::remove_all(dir_);
  }

  FakeDatabase fake_;
  QueryDatabase *previous_ = nullptr;
  fs::path dir_;
  std::string password_path_;
};

// ---- Template language ----

struct Expansion {
  const char *format;
  std::vector<std::vector<std::string>> lists;  // list arguments, in order
  std::vector<std::string> texts;               // text arguments, in order
  const char *expected;
};

TEST_F(QueryTest, TemplatesExpandMarksGroupsBracketsAndEscapes) {
  const std::vector<std::string> xy = {"x", "y", ""};
  const std::vector<std::string> ab = {"a", "b", ""};
  const std::vector<std::string> digits = {"1", "2", ""};
  const std::vector<std::string> empty_list = {""};

  fake_.pieces.clear();
  // "^" marks where the next argument goes, and a text argument is copied in at that spot.
  build_qry(1, "a ^ b", {"x"});
  EXPECT_EQ(fake_.text(), "a x b");

  // The bracket is skipped in the first repetition: a separator in front
  // of the mark goes between items, one behind it after each later item.
  fake_.pieces.clear();
  build_qry(1, "in ({[, ]^})", {xy});
  EXPECT_EQ(fake_.text(), "in (x, y)");
  fake_.pieces.clear();
  build_qry(1, "in ({^[, ]})", {xy});
  // With the bracket behind the mark, the separator follows each item after the first: "x", then
  // "y, ".
  EXPECT_EQ(fake_.text(), "in (xy, )");

  // Inner groups take their items from their own repetition.
  fake_.pieces.clear();
  // Lists are used in order: ab feeds the outer mark and digits the inner one, which runs over 1
  // and 2 again for each outer item. Each list ends at its empty string, which adds nothing.
  build_qry(1, "{[; ]^:{[,]^}}", {ab, digits});
  EXPECT_EQ(fake_.text(), "a:1,2; b:1,2");

  // A list that is empty at once gives one empty repetition.
  fake_.pieces.clear();
  build_qry(1, "<{^}>", {empty_list});
  EXPECT_EQ(fake_.text(), "<>");

  fake_.pieces.clear();
  // A backslash makes the next special character literal, and a "]" outside any bracket is
  // dropped.
  build_qry(1, R"(\^\{\}\[\]\\ a]b)", {});
  EXPECT_EQ(fake_.text(), R"(^{}[]\ ab)");

  // Arguments are copied, never read as template text.
  fake_.pieces.clear();
  build_qry(1, "v = ^", {R"({[^\)"});
  EXPECT_EQ(fake_.text(), R"(v = {[^\)");
}

TEST_F(QueryTest, AGroupRunsAtMostAThousandTimes) {
  std::vector<std::string> items;
  // 1000 one-character items plus the closing empty string run the group exactly up to its limit.
  for (int i = 0; i < 1000; ++i) items.push_back(std::to_string(i % 10));
  items.push_back("");
  build_qry(1, "{^}", {items});
  EXPECT_EQ(fake_.text().size(), 1000u);

  // Replacing the end marker with a 1001st item makes the group run once too often, which is fatal
  // with the query-format message.
  items.back() = "0";
  items.push_back("");
  EXPECT_EXIT(build_qry(1, "{^}", {items}), ExitedWithCode(1),
              "Syntax error in query format \\(\\{\\^\\}\\)");
}

TEST_F(QueryTest, ShortTextIsOnePieceAndLongTextIsCutAfterTemplateBlanks) {
  // Text shorter than the cut length goes over as a single piece.
  build_qry(1, "select a from ^ where b = 1", {"t"});
  EXPECT_THAT(fake_.pieces, ElementsAre("select a from t where b = 1"));

  // 20 words of 6 characters and a blank: a cut after every ninth.
  std::string format;
  // Each word is 7 characters with its blank, so nine make 63. The 20 words and "end" give pieces
  // of 63, 63 and 17 characters.
  for (int i = 0; i < 20; ++i) format += "word" + std::to_string(10 + i) + " ";
  format += "end";
  fake_.pieces.clear();
  build_qry(1, format.c_str(), {});
  EXPECT_EQ(fake_.text(), format);
  ASSERT_EQ(fake_.pieces.size(), 3u);
  for (std::size_t i = 0; i + 1 < fake_.pieces.size(); ++i) {
    EXPECT_EQ(fake_.pieces[i].size(), 63u);
    EXPECT_EQ(fake_.pieces[i].back(), ' ');
  }

  // Blanks inside an argument never cut it, however long it is.
  const std::string long_value(700, 'v');
  const std::string spaced = "a b c d e f g h i j k l m n o p q r s t u v w x y z "
                             "a b c d e f g h i j k l m n o p q r s t u v w x y z";
  fake_.pieces.clear();
  build_qry(1, "x = ^ and y = ^", {long_value, spaced});
  EXPECT_THAT(fake_.pieces,
              ElementsAre("x = " + long_value + " ", "and y = " + spaced));

  // Text ending at a cut still hands over the empty rest.
  const std::string exact(60, 'q');
  fake_.pieces.clear();
  build_qry(1, (exact + " ").c_str(), {});
  EXPECT_THAT(fake_.pieces, ElementsAre(exact + " ", ""));
}

TEST_F(QueryTest, MalformedTemplatesAreFatal47) {
  const std::vector<std::string> xy = {"x", "y", ""};
  struct Case {
    const char *why;
    const char *format;
    bool list_arg;
  };
  const Case cases[] = {
      {"close with no group open", "a }", false},
      {"ninth open group", "{{{{{{{{{^}}}}}}}}}", true},
      {"group without a mark never ends", "{x}", false},
      {"group left open", "{^", true},
      {"trailing backslash", "a ^\\", false},
      {"bracket never closed", "{^[, }", true},
      {"bracket outside every group", "a [, ] ^", false},
      {"mark without an argument", "^ ^", false},
      {"list outside a group", "^", true},
      {"text inside a group", "{^}", false},
  };
  // list_arg picks a list or a text argument, so that each case fails for its named reason alone.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    if (c.list_arg) {
      EXPECT_EXIT(build_qry(1, c.format, {xy}), ExitedWithCode(1),
                  "Syntax error in query format");
    } else {
      EXPECT_EXIT(build_qry(1, c.format, {"x"}), ExitedWithCode(1),
                  "Syntax error in query format");
    }
  }
}

// ---- Literals, lists and conditions ----

TEST(Enquote, PicksTheQuoteAndDoublesQuotesWhenTextHasBoth) {
  struct Case {
    std::string in, out;
  };
  // A single quote in the text picks double quotes and a double quote picks single ones. With
  // both, double quotes are used and each inner double quote is doubled, so "it's \"x\"" gains two
  // extra characters.
  const Case cases[] = {
      {"O'Neil", "\"O'Neil\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"x\"", "\"it's \"\"x\"\"\""},
      {"", "\"\""},
      {std::string(501, 'a'), "\"" + std::string(501, 'a') + "\""},
      {"'" + std::string(497, 'a') + "\"", "\"'" + std::string(497, 'a') + "\"\"\""},
  };
  for (const Case &c : cases) EXPECT_EQ(enquote(c.in.c_str()), c.out) << c.in;
}

TEST(Enquote, OverlongLiteralIsFatal21) {
  const std::string plain(502, 'a');
  // The message detail is the first 40 characters: of the raw text here, and of the quoted literal
  // below.
  EXPECT_EXIT(enquote(plain.c_str()), ExitedWithCode(1),
              "String too long for internal buffer \\(enquote: a{40}\\)");
  // 501 characters once the double quote is written twice.
  const std::string both = "'" + std::string(498, 'b') + "\"";
  EXPECT_EXIT(enquote(both.c_str()), ExitedWithCode(1),
              "\\(enquote: \"'b{38}\\)");
}

TEST(BuildList, AppendsWhileThereIsRoomForTheEllipsis) {
  std::string list;
  // The trailing blank, tab and newline are dropped before the item is added.
  EXPECT_EQ(build_list("abc \t\n", list, 10), 0);
  EXPECT_EQ(list, "abc");
  EXPECT_EQ(build_list("defg", list, 10), 0);  // 3 + 4 + 3 = 10
  EXPECT_EQ(list, "abc,defg");
  // Adding ",x" to 8 characters, plus the 3-character ellipsis, would exceed 10, so x is not added
  // and -1 tells the caller the list is full.
  EXPECT_EQ(build_list("x", list, 10), -1);
  EXPECT_EQ(list, "abc,defg..");  // the ellipsis is cut at n too
}

struct AlistFree {
  // Lets a unique_ptr free an Alist with free_alist.
  void operator()(Alist *list) const { free_alist(list); }
};
using AlistPtr = std::unique_ptr<Alist, AlistFree>;

// Builds an Alist from name/value pairs in order. The temporary lives until the full expression
// ends, after set_obsquery returns.
AlistPtr pairs_of(std::initializer_list<std::pair<const char *, const char *>> pairs) {
  AlistPtr list(create_alist());
  for (const auto &[name, value] : pairs) add_alist(list.get(), name, value);
  return list;
}

TEST(SetObsquery, QuotesTextValuesAndLeavesNumbersBare) {
  std::string out = "old";
  // Names are lower-cased and prefixed with the alias, text values upper-cased in single quotes,
  // and numbers left bare, all joined with " and ". The old content of out is replaced.
  set_obsquery(pairs_of({{"Mode", "b12x"}, {"Unit", "3"}}).get(), "b", out, 500);
  EXPECT_EQ(out, "b.mode = 'B12X' and b.unit = 3");

  // A value read as a number, exponent included, stays unquoted but is upper-cased. "3a" is not a
  // number and gets quoted.
  set_obsquery(pairs_of({{"n", "-2.5e3"}, {"t", "3a"}}).get(), "b", out, 500);
  EXPECT_EQ(out, "b.n = -2.5E3 and b.t = '3A'");

  // No pairs leave out empty.
  set_obsquery(pairs_of({}).get(), "b", out, 500);
  EXPECT_EQ(out, "");
}

TEST(SetObsquery, AValueCannotEndItsLiteral) {
  std::string out;
  set_obsquery(pairs_of({{"filter", "x' or 'a'='a"}}).get(), "b", out, 500);
  // Each single quote in the value is doubled, so the whole value stays a single literal.
  EXPECT_EQ(out, "b.filter = 'X'' OR ''A''=''A'");
}

TEST(SetObsquery, AConditionLongerThanItsLimitIsFatal21) {
  AlistPtr pairs = pairs_of({{"aa", "1"}, {"bb", "2"}});
  const std::string whole = "b.aa = 1 and b.bb = 2";
  std::string out;
  // The limit is the condition's exact length, which is accepted; one fewer is fatal, and the
  // message shows the clause that did not fit.
  set_obsquery(pairs.get(), "b", out, whole.size());
  EXPECT_EQ(out, whole);
  EXPECT_EXIT(set_obsquery(pairs.get(), "b", out, whole.size() - 1),
              ExitedWithCode(1),
              "String too long for internal buffer \\(set_obsquery:  and b.bb = 2\\)");
}

// ---- Query record and login ----

TEST_F(QueryTest, RecordTakesNamesFromTheEnvironmentOrDefaults) {
  // init_query reads the environment on each call, so the reset after setenv builds a fresh
  // record.
  std::unique_ptr<QueryRecord, void (*)(QueryRecord *)> q(init_query(), free_query);
  EXPECT_EQ(q->conn, 1);
  // With no variables set, the record takes the built-in names.
  EXPECT_EQ(q->server, "SYBASE_1");
  EXPECT_EQ(q->db, "kelm_ops");
  EXPECT_EQ(q->quon_db, "quonops");

  // A 70-character server name is cut to 63, an empty KELM_DB counts as unset, and QUON_DB is used
  // as given.
  setenv("KELM_SERVER_2", std::string(70, 's').c_str(), 1);
  setenv("KELM_DB", "", 1);
  setenv("QUON_DB", "q2", 1);
  q.reset(init_query());
  EXPECT_EQ(q->server, std::string(63, 's'));
  EXPECT_EQ(q->db, "kelm_ops");
  EXPECT_EQ(q->quon_db, "q2");
}

TEST_F(QueryTest, ReadonlyLoginTakesItsPasswordFromTheSiteFile) {
  // Unset, empty, or set to the default name: each logs in as the default user with the file's
  // password, trimmed of its trailing blanks.
  for (const char *user : {static_cast<const char *>(nullptr), "", "tobmesk"}) {
    if (user == nullptr) {
      unsetenv("KELM_USER");
    } else {
      setenv("KELM_USER", user, 1);
    }
    fake_.setups.clear();
    free_query(init_query());
    EXPECT_THAT(fake_.setups, ElementsAre(FakeDatabase::Setup{1, "tobmesk"},
                                          FakeDatabase::Setup{2, "file-secret"}))
        << (user != nullptr ? user : "(unset)");
  }

  // Another user finds the password in the database library's own files.
  setenv("KELM_USER", "alice", 1);
  fake_.setups.clear();
  // Only kind 1 is set for this user, so the missing site file does no harm here.
  fs::remove(password_path_);
  free_query(init_query());
  EXPECT_THAT(fake_.setups, ElementsAre(FakeDatabase::Setup{1, "alice"}));
}

TEST_F(QueryTest, UnreadablePasswordFileIsFatal1NamingIt) {
  fs::remove(password_path_);
  // For the default user the file must be readable. The message carries its path and the system's
  // error text.
  EXPECT_EXIT(free_query(init_query()), ExitedWithCode(1),
              "Cannot open file \\(" + password_path_ + ": No such file or directory\\)");
}

// Without a path set, the password file is the site directory's, beside
// the catalog; the build or the installation puts it there.
TEST_F(QueryTest, BuiltInPasswordFileLiesInTheSiteDirectory) {
  set_readonly_password_file(nullptr);
  // KELM_BUILT_SITE_DIR is a string macro from the build, joined to the relative path by literal
  // concatenation.
  EXPECT_EQ(readonly_password_file(), KELM_BUILT_SITE_DIR "/tools/data/kelmreadonly.pwd");
}

// ---- The two queries ----

TEST_F(QueryTest, ModeQuerySendsItsSqlAndCollectsCleanedNames) {
  // Scripted values with blanks and a tab come back trimmed and upper-cased.
  fake_.rows = {{{"modes", "  filter\t"}}, {{"modes", "Detector  "}}};
  Text modes;
  obsmode_qry("wfpc2", "bia", &modes);

  EXPECT_EQ(fake_.module, "obsmode_qry");
  EXPECT_EQ(fake_.query_number, 1);
  // Pins the header values obsmode_qry hands to query_setup.
  EXPECT_EQ(fake_.language, 2);
  EXPECT_EQ(fake_.server, "SYBASE_1");
  EXPECT_EQ(fake_.db, "kelm_ops");
  // The bound buffer is 64 bytes, so the fake would cut a longer mode name to 63 characters.
  EXPECT_EQ(fake_.bind_lengths["modes"], 64);
  EXPECT_EQ(fake_.text(),
            "select a.modes from kelm_mode a where a.instrument = \"WFPC2\" "
            "and a.reference_file_type = \"BIA\"");
  // The query is closed once after its rows are read.
  EXPECT_EQ(fake_.closed, 1);
  ASSERT_EQ(modes.count, 2);
  EXPECT_STREQ(get_text(&modes, 0), "FILTER");
  EXPECT_STREQ(get_text(&modes, 1), "DETECTOR");
  free_text(&modes);
}

TEST_F(QueryTest, ComparisonQueryUsesTheModeConditionOnlyWhenGiven) {
  std::string file, usedate;
  compfile_qry("wfpc2", "bia", "Feb 4 2002", "", file, usedate, 127);
  EXPECT_EQ(fake_.module, "compname_qry");
  // n is 127 here and the file-name buffer 128 bytes; the date buffer is 64.
  EXPECT_EQ(fake_.bind_lengths["file_name"], 128);
  EXPECT_EQ(fake_.bind_lengths["useafter_date"], 64);
  // Without a condition, the inner select finds the latest useafter_date at or before the date
  // among unrejected files of the type. The outer select lists every unrejected file at that date.
  EXPECT_EQ(fake_.text(),
            "select distinct a.file_name, a.useafter_date from wfpc2_file a "
            "where a.reference_file_type = \"BIA\" and a.reject_flag = 'N' and "
            "a.file_name in (select a.file_name from wfpc2_file a where "
            "a.useafter_date = (select max(a.useafter_date) from wfpc2_file a "
            "where a.reference_file_type = \"BIA\" and a.reject_flag = 'N' and "
            "a.useafter_date <= \"Feb 4 2002\") )");
  // Every piece but the last ends at a template blank after passing 60 characters.
  for (std::size_t i = 0; i + 1 < fake_.pieces.size(); ++i) {
    EXPECT_GT(fake_.pieces[i].size(), 60u);
    EXPECT_EQ(fake_.pieces[i].back(), ' ');
  }

  fake_.pieces.clear();
  // A condition adds the row table as b, joined on file name and expansion number, and applies the
  // condition both to the outer select and inside the max.
  compfile_qry("wfpc2", "bia", "Feb 4 2002", "b.mode = 'X'", file, usedate, 127);
  EXPECT_EQ(fake_.text(),
            "select distinct a.file_name, a.useafter_date from wfpc2_file a, "
            "wfpc2_row b where a.reference_file_type = \"BIA\" and a.file_name = "
            "b.file_name and a.expansion_number = b.expansion_number and "
            "a.reject_flag = 'N' and b.mode = 'X' and a.file_name in (select "
            "a.file_name from wfpc2_file a where a.useafter_date = (select "
            "max(a.useafter_date) from wfpc2_file a, wfpc2_row b where "
            "a.reference_file_type = \"BIA\" and a.file_name = b.file_name and "
            "a.expansion_number = b.expansion_number and a.reject_flag = 'N' and "
            "a.useafter_date <= \"Feb 4 2002\" and b.mode = 'X') )");
  // Both queries in this test were closed, one close each.
  EXPECT_EQ(fake_.closed, 2);
}

TEST_F(QueryTest, ComparisonFileSelection) {
  using Rows = std::vector<FakeDatabase::Row>;
  // Row builder for the two columns compfile_qry binds.
  auto row = [](const char *name, const char *date) {
    return FakeDatabase::Row{{"file_name", name}, {"useafter_date", date}};
  };
  struct Case {
    const char *why;
    Rows rows;
    std::size_t n;
    const char *file, *usedate;
  };
  // If some names count as FITS, only those are returned; otherwise all are. Names are trimmed and
  // lower-cased, and dates lose extra blanks. In the last case the second 24-character date would
  // need 24 + 1 + 24 + 3 > 40, so both lists stop after their first item and end in "...".
  const Case cases[] = {
      {"one FITS name among others",
       {row("x_bia.r0h", "d1"), row(" Y_BIA.FITS ", " Feb  4 2002 "),
        row("z_bia.c1h", "d3")},
       127, "y_bia.fits", "Feb 4 2002"},
      {"several FITS names: only those",
       {row("a.fits", "d1"), row("b.r0h", "d2"), row("c.c0f", "d3")},
       127, "a.fits,c.c0f", "d1,d3"},
      {"no FITS name: all", {row("a.r0h", "d1"), row("b.r1h", "d2")}, 127,
       "a.r0h,b.r1h", "d1,d2"},
      {"no row", {}, 127, "", ""},
      {"the one FITS name is cut to n", {row("abcdefgh.fits", "d1")}, 8,
       "abcdefgh", "d1"},
      {"a full list ends in the ellipsis, both lists alike",
       {row("a.r0h", "Feb  4 2002  1:30:00:000PM"),
        row("b.r0h", "Feb  4 2002  1:30:00:000PM")},
       40, "a.r0h...", "Feb 4 2002 1:30:00:000PM..."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh fake for each case, so its scripted rows and recorded calls start empty.
    FakeDatabase fake;
    fake.rows = c.rows;
    set_query_database(&fake);
    // The outputs start as "stale" to show that every case overwrites them, even with empty text.
    std::string file = "stale", usedate = "stale";
    compfile_qry("wfpc2", "bia", "Feb 4 2002", "", file, usedate, c.n);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(usedate, c.usedate);
  }
}

}  // namespace
