// Reports, the message store, signalling and statistics, without a server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "test_support.h"
#include "zumvix.h"

namespace {

using kvix::MessageStore;
using zumvix_test::drain_messages;

// Reads the store by index through count() and line(i), giving the lines as they were split.
std::vector<std::string> lines_of(const MessageStore& store) {
  std::vector<std::string> lines;
  for (int i = 0; i < store.count(); ++i) lines.push_back(store.line(i));
  return lines;
}

// piece_lengths is the expected length of each stored line, in order.
struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::size_t> piece_lengths;
};

// The break character stays on the end of its piece: the comma at index 59 makes a first piece of
// 60, the blank as 80th character ends a full 80-character piece, and the tab at index 9 makes a
// piece of 10; text without a break is cut at each 80.
TEST(MessageStoreTest, SplitsAtEightyColumnsAfterTheLastBreak) {
  const std::string with_comma = std::string(59, 'a') + "," + std::string(100, 'b');
  const std::string blank_at_80 = std::string(79, 'a') + " " + std::string(10, 'b');
  const std::string tab_at_10 = std::string(9, 'a') + "\t" + std::string(100, 'b');
  const SplitCase cases[] = {
      {"no break", std::string(200, 'x'), {80, 80, 40}},
      {"comma at 60", with_comma, {60, 80, 20}},
      {"blank as 80th", blank_at_80, {80, 10}},
      {"tab at 10", tab_at_10, {10, 80, 20}},
      {"exactly 80", std::string(80, 'x'), {80}},
      {"short", "hello", {5}},
  };
  for (const SplitCase& c : cases) {
    MessageStore store;
    store.insert(c.text);
    std::vector<std::size_t> lengths;
    std::string joined;
    for (const std::string& line : lines_of(store)) {
      lengths.push_back(line.size());
      joined += line;
    }
    EXPECT_EQ(lengths, c.piece_lengths) << c.name;
    // Joining the pieces gives the text back, so splitting neither drops nor adds characters.
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

// Of 2005 inserts only 2000 lines are kept, followed by one overflow line; the last five texts are
// lost.
TEST(MessageStoreTest, OverflowLineFollowsTheLastLineAndTextIsDroppedUntilReadEmpty) {
  MessageStore store;
  for (int i = 0; i < 2005; ++i) store.insert("line " + std::to_string(i));
  std::vector<std::string> read;
  while (const char* line = store.next()) read.emplace_back(line);
  ASSERT_EQ(read.size(), 2001u);
  EXPECT_EQ(read[1999], "line 1999");
  EXPECT_EQ(read[2000], "***** Error message buffer overflow. Messages will be truncated *****");
  // Read empty: the store takes text again, from the start.
  store.insert("again");
  EXPECT_STREQ(store.next(), "again");
  EXPECT_EQ(store.next(), nullptr);
}

// Each test reports as module "unit" on slot 0 with a query number no earlier test used, since a
// module header is written only when the query number changes.
class ReportTest : public zumvix_test::ReportCaptureTest {
 protected:
  void SetUp() override {
    ReportCaptureTest::SetUp();
    kvix::db_current = 0;
    kvix::context[0].module_name = "unit";
    kvix::context[0].query_number = next_query_number_++;
  }

  // Shared by every ReportTest and raised on each SetUp, starting at 5000.
  static inline int next_query_number_ = 5000;
};

// KVIX_WARN lies below the level this fixture starts with, so the report is neither printed nor
// stored.
TEST_F(ReportTest, BelowTheLevelNothingIsPrintedOrStored) {
  kvix_report("mod", KVIX_WARN, "a warning %d", 1);
  EXPECT_EQ(capture_.text(), "");
  EXPECT_TRUE(drain_messages().empty());
}

// Seven lines from five reports: a header before the first and another before the fourth error,
// after the query number changes; the header takes the module name from the slot's context, not
// from the first argument of kvix_report.
TEST_F(ReportTest, ErrorsGetOneModuleHeaderPerQueryNumber) {
  const int query = kvix::context[0].query_number;
  kvix_report("mod", KVIX_ERR, "first %s", "error");
  kvix_report("mod", KVIX_ERR, "second error");
  kvix_report("dummy", KVIX_ERR, "continued");
  kvix::context[0].module_name = "another";  // only the number is compared
  kvix_report("mod", KVIX_ERR, "third error");
  kvix::context[0].query_number = query + 1000;
  kvix_report("mod", KVIX_ERR, "fourth error");

  const std::vector<std::string> stored = drain_messages();
  ASSERT_EQ(stored.size(), 7u);
  // rfind at position 0 is a starts-with test: the rest of the header line is not compared.
  EXPECT_EQ(stored[0].rfind("-- Module: unit,     Query: " + std::to_string(query) + ",  ", 0), 0u)
      << stored[0];
  EXPECT_EQ(stored[1], "first error");
  EXPECT_EQ(stored[2], "second error");
  EXPECT_EQ(stored[3], "continued");
  EXPECT_EQ(stored[4], "third error");
  EXPECT_EQ(stored[5].rfind("-- Module: another,     Query: " + std::to_string(query + 1000), 0),
            0u);
  EXPECT_EQ(stored[6], "fourth error");
  // The printed lines are the same, in the same order.
  std::string expected;
  for (const std::string& line : stored) expected += line + "\n";
  // Each stored line is also printed with its own newline, in the same order.
  EXPECT_EQ(capture_.text(), expected);
}

// After raising the level to KVIX_INFO, information is printed split at 80 columns like stored
// text, but the store stays empty.
TEST_F(ReportTest, InformationIsPrintedButNotStoredAndLongTextsAreSplit) {
  kvix_set_report_level(KVIX_INFO);
  capture_.clear();
  kvix_report("mod", KVIX_INFO, "%s", std::string(200, 'x').c_str());
  EXPECT_EQ(capture_.text(), std::string(80, 'x') + "\n" + std::string(80, 'x') + "\n" +
                                 std::string(40, 'x') + "\n");
  EXPECT_TRUE(drain_messages().empty());
}

TEST_F(ReportTest, SetReportLevelAnnouncesTheLevel) {
  struct Case {
    int level;
    const char* text;
  };
  for (const Case& c : {Case{101, "report level set to KVIX_INFO"},
                        Case{99, "report level set to KVIX_UNKNOWN!!"}}) {
    capture_.clear();
    kvix_set_report_level(c.level);
    EXPECT_EQ(capture_.text(), std::string(c.text) + "\n");
  }
}

// Lines come back in the order stored, including one added while reading; after the empty answer 1
// the store takes text from the start again.
TEST_F(ReportTest, ReadingTheStoreGivesEachLineOnceThenOne) {
  kvix_report("dummy", KVIX_ERR, "one");
  kvix_report("dummy", KVIX_ERR, "two");
  char* line = nullptr;
  ASSERT_EQ(kvix_get_msg(&line), 0);
  EXPECT_STREQ(line, "one");
  kvix_report("dummy", KVIX_ERR, "three");  // appended after the earlier ones
  ASSERT_EQ(kvix_get_msg(&line), 0);
  EXPECT_STREQ(line, "two");
  ASSERT_EQ(kvix_get_msg(&line), 0);
  EXPECT_STREQ(line, "three");
  EXPECT_EQ(kvix_get_msg(&line), 1);
  kvix_report("dummy", KVIX_ERR, "four");  // stored at the start again
  ASSERT_EQ(kvix_get_msg(&line), 0);
  EXPECT_STREQ(line, "four");
  EXPECT_EQ(kvix_get_msg(&line), 1);
}

// The file's own counter; counting_handler answers the count after raising it.
int handler_calls = 0;
int counting_handler() { return ++handler_calls; }

// Slot 7 is free and has no demand connection, so kvix_establish_error_handler writes the lowest
// free slot, 0, back into proc.
TEST_F(ReportTest, SuppressionSilencesErrorsAndHandlers) {
  int proc = 7;  // free and no demand connection: the lowest free slot is used
  ASSERT_EQ(kvix_establish_error_handler(&proc, counting_handler), 0);
  EXPECT_EQ(proc, 0);
  kvix::db_current = proc;
  handler_calls = 0;

  // kvix_suppress returns 1 for both 1 and 5, and while suppressed neither the report nor
  // kvix_sig(-1) reaches the screen or the handler.
  EXPECT_EQ(kvix_suppress(1), 1);
  EXPECT_EQ(kvix_suppress(5), 1);
  kvix_report("mod", KVIX_ERR, "hidden");
  EXPECT_EQ(kvix_sig(-1), -1);
  EXPECT_EQ(handler_calls, 0);
  EXPECT_EQ(capture_.text(), "");

  kvix_suppress(0);
  // kvix_sig(0) leaves the handler alone; only the failing status -1 calls it.
  EXPECT_EQ(kvix_sig(0), 0);
  EXPECT_EQ(handler_calls, 0);
  EXPECT_EQ(kvix_sig(-1), -1);
  EXPECT_EQ(handler_calls, 1);
  // kvix_connection is process-wide, so the handler is removed for the tests that follow.
  kvix::kvix_connection[0].error_handler = nullptr;
}

// Once the level shows warnings, suppression no longer hides errors from the screen.
TEST_F(ReportTest, SuppressionKeepsErrorsWhenTheLevelShowsMore) {
  kvix_set_report_level(KVIX_WARN);
  kvix_suppress(1);
  capture_.clear();
  kvix_report("dummy", KVIX_ERR, "still shown");
  EXPECT_EQ(capture_.text(), "still shown\n");
}

// Counts the entries of /proc/self/fd; the iterator's own descriptor is counted at every call, so
// differences between two counts are not affected.
int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// These need a process of their own (first report, environment read once,
// exit status): the child re-runs the test from a fresh start.
class ReportProcessTest : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for the child, so process-wide state such as the
  // first report and environment read once starts fresh there.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The banner and a header come only with the first report; with KVIX_REGRESS set, the header
// carries "<Regress TimeStamp>" instead of a time, and the anchored pattern allows no other
// output.
TEST_F(ReportProcessTest, FirstReportShowsTheBannerAndRegressionStamp) {
  EXPECT_EXIT(
      {
        setenv("KVIX_REGRESS", "1", 1);
        kvix::db_current = 0;
        kvix::context[0].module_name = "mod";
        kvix::context[0].query_number = 7;
        kvix_report("kvix_interf", KVIX_ERR, "broken %d", 42);
        kvix_report("kvix_interf", KVIX_ERR, "again");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^---   OpenKVIX Rev 1.8 \\(July 1998\\)   ---\n\n"
      "-- Module: mod,     Query: 7,  <Regress TimeStamp>\nbroken 42\nagain\n$");
}

// The default handler frames the stored messages with lines of 80 dashes and ends the run with
// status 1; [^\n]+ matches the rest of the header line unchecked.
TEST_F(ReportProcessTest, DefaultHandlerPrintsTheStoreAndExitsWithOne) {
  const std::string dashes(80, '-');
  EXPECT_EXIT(
      {
        kvix::db_current = 0;
        kvix::context[0].query_number = 3;
        kvix::context[0].module_name = "mod";
        kvix_set_report_destination(nullptr, nullptr);
        kvix_report("kvix_interf", KVIX_ERR, "it failed");
        kvix_sig(-1);
      },
      ::testing::ExitedWithCode(1),
      "^\n" + dashes + "\nKVIX_DEFAULT_ERROR_HANDLER has been entered.\n\n"
      "-- Module: mod,     Query: 3,  [^\n]+\nit failed\n"
      "\nKVIX_DEFAULT_ERROR_HANDLER exiting. Program will be terminated due to DB error.\n" +
      dashes + "\n\n$");
}

// "true" turns statistics on, and the missing KVIX_STAT_OUT gives the two-line warning at the
// first call only; with "yes" nothing is printed, so that value does not turn them on.
TEST_F(ReportProcessTest, StatisticsWithoutAnOutputFileAreOffAfterTwoLines) {
  EXPECT_EXIT(
      {
        setenv("KVIX_STAT_ON", "true", 1);
        unsetenv("KVIX_STAT_OUT");
        kvix_perf_rpt(1, 0.5);
        kvix_perf_rpt(2, 0.5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^KVIX_STAT_OUT not defined, even though KVIX_STAT_ON is.\n"
      "Query performance statistics will NOT be collected.\n$");
  EXPECT_EXIT(
      {
        setenv("KVIX_STAT_ON", "yes", 1);
        unsetenv("KVIX_STAT_OUT");
        kvix_perf_rpt(1, 0.5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// The file gets a header line and one tab-separated line of 11 fields: the "@@" mark, date, time,
// "UNKNOWN", module, query number, the wall time as "   0.250", the 3 passed in, then "0", "1" and
// "0".
TEST_F(ReportProcessTest, StatisticsLineCarriesTheQuery) {
  const std::string path = zumvix_test::scratch_dir() + "/stats.out";
  EXPECT_EXIT(
      {
        setenv("KVIX_STAT_ON", "T", 1);
        setenv("KVIX_STAT_OUT", path.c_str(), 1);
        kvix::db_current = 2;
        kvix::context[2].module_name = "stats_mod";
        kvix::context[2].query_number = 12;
        kvix::context[2].status = 208;
        kvix_perf_rpt(3, 0.25);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::string header, line, rest;
  std::getline(in, header);
  std::getline(in, line);
  EXPECT_EQ(header, "date-time/image/module/cmd#/wall/rec/hash/err/stored");
  std::vector<std::string> fields;
  std::istringstream split(line);
  for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
  ASSERT_EQ(fields.size(), 11u) << line;
  EXPECT_EQ(fields[0], "@@");
  EXPECT_EQ(fields[1].size(), 11u);  // DD-Mon-YYYY
  EXPECT_EQ(fields[2].size(), 8u);   // HH:MM:SS
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 3, fields.end()),
            (std::vector<std::string>{"UNKNOWN", "stats_mod", "12", "   0.250", "3", "0", "1",
                                      "0"}));
  // One call writes exactly one data line.
  EXPECT_FALSE(std::getline(in, rest));
}

// The level comes from the environment as a name and the report file from KVIX_REPORT_FILE; the
// banner goes into that file, and the KVIX_INFO report is held back by KVIX_WARN.
TEST_F(ReportProcessTest, ReportFileAndLevelComeFromTheEnvironment) {
  const std::string path = zumvix_test::scratch_dir() + "/env_report.txt";
  EXPECT_EXIT(
      {
        setenv("KVIX_REPORT_LEVEL", "KVIX_WARN", 1);
        setenv("KVIX_REPORT_FILE", path.c_str(), 1);
        kvix_init_connection();
        kvix_report("mod", KVIX_INFO, "not shown");
        kvix_report("mod", KVIX_WARN, "shown in the file");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Exit status 1 below means exactly one descriptor fewer after "NULL" for both destinations, the
  // library's own report file.
  EXPECT_EQ(zumvix_test::read_file(path),
            "---   OpenKVIX Rev 1.8 (July 1998)   ---\n\nshown in the file\n");

  // The library's own report file is closed once named destinations
  // replace it: the child ends with the number of files that closed.
  EXPECT_EXIT(
      {
        setenv("KVIX_REPORT_FILE", path.c_str(), 1);
        kvix_init_connection();
        const int before = open_descriptors();
        const std::string none = "NULL";
        const int none_len = 4;
        kvix_rpt_dest_fc(none.c_str(), &none_len, none.c_str(), &none_len);
        std::exit(before - open_descriptors());
      },
      ::testing::ExitedWithCode(1), "");
}

// kNoConnection keeps module headers out of the files, so each holds only the report lines.
TEST_F(ReportTest, NamedDestinationsAreCreatedAndAFailureKeepsAnOpenStream) {
  kvix::db_current = kvix::kNoConnection;  // no module headers in the files
  const std::string first = zumvix_test::scratch_dir() + "/first.txt";
  const std::string second = zumvix_test::scratch_dir() + "/second.txt   ";
  const int first_len = static_cast<int>(first.size());
  const int second_len = static_cast<int>(second.size());
  ASSERT_EQ(kvix_rpt_dest_fc(first.c_str(), &first_len, second.c_str(), &second_len), 0);
  kvix_report("dummy", KVIX_ERR, "to both");
  EXPECT_EQ(zumvix_test::read_file(first), "to both\n");
  // The second name was given with trailing blanks, and the file is created without them.
  EXPECT_EQ(zumvix_test::read_file(zumvix_test::scratch_dir() + "/second.txt"), "to both\n");

  const std::string none = "NULLXXXX";
  const std::string bad = "/nonexistent-dir/x.txt";
  const int none_len = static_cast<int>(none.size());
  const int bad_len = static_cast<int>(bad.size());
  const std::string third = zumvix_test::scratch_dir() + "/third.txt";
  const int third_len = static_cast<int>(third.size());
  // The second name fails to open, so the call answers -1; the failure is written to the old
  // destinations, the new first file replaces the old first, and the old second stays.
  EXPECT_EQ(kvix_rpt_dest_fc(third.c_str(), &third_len, bad.c_str(), &bad_len), -1);
  kvix_report("dummy", KVIX_ERR, "after failure");
  // The failure went to the old destinations; the new first file replaced
  // the old first one, the old second stayed.
  EXPECT_EQ(zumvix_test::read_file(first),
            "to both\nFailed to open file </nonexistent-dir/x.txt>\n");
  EXPECT_EQ(zumvix_test::read_file(third), "after failure\n");
  EXPECT_EQ(zumvix_test::read_file(zumvix_test::scratch_dir() + "/second.txt"),
            "to both\nFailed to open file </nonexistent-dir/x.txt>\nafter failure\n");
  // "NULLXXXX" given with its full length of 8 also leaves no destination: "nowhere" does not
  // reach the third file.
  ASSERT_EQ(kvix_rpt_dest_fc(none.c_str(), &none_len, none.c_str(), &none_len), 0);
  kvix_report("dummy", KVIX_ERR, "nowhere");
  EXPECT_EQ(zumvix_test::read_file(third), "after failure\n");

  // A name holds at most 1999 characters, whatever length is given.
  std::string long_name = zumvix_test::scratch_dir() + "/";
  // Padding with slashes up to 1992 characters and then "cut.txt" makes exactly 1999; the seven
  // extra characters given after it are dropped, so the file opened is cut.txt.
  long_name.resize(1999 - 7, '/');  // more slashes name the same directory
  long_name += "cut.txt";
  ASSERT_EQ(long_name.size(), 1999u);
  const std::string given = long_name + "IGNORED";
  const int given_len = static_cast<int>(given.size());
  ASSERT_EQ(kvix_rpt_dest_fc(given.c_str(), &given_len, none.c_str(), &none_len), 0);
  kvix_report("dummy", KVIX_ERR, "cut name");
  EXPECT_EQ(zumvix_test::read_file(zumvix_test::scratch_dir() + "/cut.txt"), "cut name\n");
  // Turns both destinations off again so later tests do not write into the scratch files.
  ASSERT_EQ(kvix_rpt_dest_fc(none.c_str(), &none_len, none.c_str(), &none_len), 0);
}

}  // namespace
