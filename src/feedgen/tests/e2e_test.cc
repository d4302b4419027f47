// The tool end to end: run as a subprocess on real reference files, asking
// the TDS test server for mode names and comparison files through FreeTDS.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "broken_fits.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "reffile_fixtures.h"
#include "tdsserver.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using reffile_test::Image;
using reffile_test::ReadText;
using reffile_test::WriteFits;
using reffile_test::WriteImh;
using reffile_test::WriteTable;
using reffile_test::WriteText;

// The read-only login's password, from the file the project ships; no
// output of the tool may ever show it.
std::string read_password() {
  std::ifstream in(KELM_SHIPPED_PASSWORD_FILE);
  std::string line;
  std::getline(in, line);
  return line;
}
const std::string kPassword = read_password();

// The tables' pedigree texts are longer than the fixture's default width.
constexpr int kTableTextWidth = 40;

using feedgen_test::Streams;
using feedgen_test::ToolRun;

// A FITS image's header keyword that the primary header lacks is looked up
// in extension 1 too; these lines tell that it has none.
// The warning of a mode keyword a reference file's header lacks.
std::string not_in_header(const std::string &keyword, const std::string &file) {
  return "WARNING - read_header: value for keyword " + keyword + " not found in " + file + "\n";
}

bool is_extension_probe(const std::string &line) {
  return (line.starts_with("c_immap failed on ") && line.ends_with("[1]")) ||
         line == "ERROR-get_hdr_reffile: failed to open 1st extension";
}

// Standard output and error together, without the extension probes. No
// run may last longer than a minute.
ToolRun without_probes(ToolRun run) {
  std::istringstream lines(run.out);
  run.out.clear();
  for (std::string line; std::getline(lines, line);) {
    if (!is_extension_probe(line)) run.out += line + "\n";
  }
  return run;
}

ToolRun run_tool(const std::vector<std::string> &args) {
  return without_probes(feedgen_test::run_tool(FEEDGEN_BINARY, args, Streams::kMerged, 60));
}

// Header and one row of a load file, as the tool writes them.
std::string loadfile(const std::vector<std::string> &header,
                     const std::vector<std::vector<std::string>> &rows) {
  const char *keys[] = {"FILE_NAME", "INSTRUMENT", "REFERENCE_FILE_TYPE",
                        "USEAFTER_DATE", "COMPARISON_FILE"};
  std::string text;
  for (std::size_t i = 0; i < header.size(); ++i) text += std::string(keys[i]) + " = " + header[i] + "\n";
  text += "KORB_FLAG = \nCOMMENT =\nENDHEADER\n\n";
  for (const auto &row : rows) {
    text += "CHANGE_LEVEL = \n";
    for (const std::string &line : row) text += line + "\n";
    text += "COMMENT =\nENDROW\n\n";
  }
  return text + "ENDFILE\n";
}

// The test copy's site files, relative to the scratch directory it runs in.
const fs::path kData = fs::path("site") / "tools" / "data";
const std::string kPasswordFile = (kData / "kelmreadonly.pwd").string();

constexpr const char *kCatalog =
    "# instrument reftype filetype tplfile extension keywords\n"
    "wfpc2 lng image none .fits instrume=wfpc2,long=yes\n"
    "wfpc2 bia image none .fits instrume=wfpc2\n"
    "wfpc2 bia image none .imh\n"
    "acs tbl table none .tab\n"
    "acs tbl table none .fit\n"
    "acs mod loadfile none .lod\n";

constexpr const char *kDatabase =
    "create table kelm_mode (instrument varchar(10),"
    " reference_file_type varchar(10), modes varchar(20))"
    " insert into kelm_mode values ('WFPC2', 'BIA', 'filter')"
    " insert into kelm_mode values ('WFPC2', 'BIA', ' Detector ')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm1')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm2')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm3')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm4')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm5')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm6')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm7')"
    " insert into kelm_mode values ('WFPC2', 'LNG', 'm8')"
    " insert into kelm_mode values ('ACS', 'TBL', 'opt_elem')"
    " insert into kelm_mode values ('ACS', 'TBL', 'cenwave')"
    " create table wfpc2_file (file_name varchar(40), reference_file_type varchar(10),"
    " reject_flag char(1), useafter_date datetime, expansion_number int)"
    " insert into wfpc2_file values ('old_bia.fits', 'BIA', 'N', 'Feb 1 2002', 1)"
    " insert into wfpc2_file values ('new_bia.fits', 'BIA', 'N', 'Feb 4 2002 01:30:00 pm', 1)"
    " insert into wfpc2_file values ('bad_bia.fits', 'BIA', 'Y', 'Feb 3 2002', 1)"
    " create table wfpc2_row (file_name varchar(40), expansion_number int,"
    " filter varchar(20), detector int)"
    " insert into wfpc2_row values ('old_bia.fits', 1, 'F555W', 2)"
    " insert into wfpc2_row values ('new_bia.fits', 1, 'F555W', 3)"
    " create table acs_file (file_name varchar(40), reference_file_type varchar(10),"
    " reject_flag char(1), useafter_date datetime, expansion_number int)"
    " insert into acs_file values ('acs_tbl.fits', 'TBL', 'N', 'Jan 5 2001', 1)"
    " create table acs_row (file_name varchar(40), expansion_number int,"
    " opt_elem varchar(20), cenwave int)"
    " insert into acs_row values ('acs_tbl.fits', 1, 'G430L', 4300)";

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reffile_test::StartIraf();
    server_ = new tdsserver::Server();
    server_->add_user("tobmesk", kPassword);
    server_->load_sql("kelm_ops", kDatabase);
    server_->start();

    dir_ = new std::string(fs::absolute("e2e").string() + "/");
    fs::create_directories(*dir_);
    fs::create_directories(kData);
    WriteText((kData / "kelmcatalog.dat").string(), kCatalog);
    WriteText(kPasswordFile, kPassword + "\n");
    fs::permissions(kPasswordFile, fs::perms::owner_read | fs::perms::owner_write);
    // QUICKSRV: the same server, given a second to answer; KELMPROD: the
    // same server under a site's name for it.
    setenv("FREETDSCONF",
           server_->write_freetds_conf(*dir_ + "freetds.conf",
                                       {{"TESTSRV", 10, 5}, {"QUICKSRV", 1, 1},
                                        {"KELMPROD", 10, 5}})
               .c_str(),
           1);
    setenv("DSQUERY", "TESTSRV", 1);
    for (const char *v : {"KELM_SERVER_2", "KELM_DB", "KELM_USER", "KELM_DEBUG"}) unsetenv(v);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    fs::remove_all(*dir_);
  }
  void SetUp() override { server_->clear_log(); }

  // Runs the tool and checks that its output never shows the password.
  static ToolRun run(const std::vector<std::string> &args) {
    ToolRun r = run_tool(args);
    EXPECT_THAT(r.out, Not(HasSubstr(kPassword)));
    return r;
  }

  static std::string batches() {
    std::string text;
    for (const tdsserver::LogEntry &e : server_->log()) {
      if (e.kind == tdsserver::LogEntry::Kind::Batch) text += e.text + "\n";
    }
    return text;
  }

  static std::string path(const std::string &name) { return *dir_ + name; }

  static inline tdsserver::Server *server_ = nullptr;
  static inline std::string *dir_ = nullptr;
};

TEST_F(EndToEnd, ImagesGiveLoadFilesWithTheDatabasesAnswers) {
  WriteFits(path("slash.fits"),
            {Image{16, {4, 4}, {{"INSTRUME", "WFPC2"}, {"FILTER", "f555w"},
                                {"DETECTOR", "2"}, {"USEAFTER", "04/02/2002"},
                                {"PEDIGREE", "INFLIGHT 01/02/2000-05/03/2001"}}}});
  WriteFits(path("kelm.fits"),
            {Image{16, {4, 4}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"},
                                {"DETECTOR", "3"}, {"USEAFTER", "20020204:133000"}}}});
  // No use-after date: the comparison file's own date is taken, in the text
  // FreeTDS gives a datetime (no locales.conf), blanks cleaned.
  WriteImh(path("nodate"), 5, 4, {{"FILTER", "F555W"}, {"DETECTOR", "3"}});
  // A date in the server's own form goes to it as it is, quoted.
  WriteImh(path("early"), 5, 4,
           {{"FILTER", "F555W"}, {"DETECTOR", "2"}, {"USEAFTER", "Feb 2 2002"}});

  const ToolRun r = run({path("slash.fits"), path("kelm.fits"), path("nodate.imh"),
                         path("early.imh")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Wrote file (" + path("slash.lod") + ")\n" +
                       "Wrote file (" + path("kelm.lod") + ")\n" +
                       "Wrote file (" + path("nodate.lod") + ")\n" +
                       "Wrote file (" + path("early.lod") + ")\n");

  EXPECT_EQ(ReadText(path("slash.lod")),
            loadfile({"slash.fits", "wfpc2", "bia", "Feb 4 2002", "old_bia.fits"},
                     {{"PEDIGREE = INFLIGHT", "OBSERVATION_BEGIN_DATE = Feb 1 2000",
                       "OBSERVATION_END_DATE = Mar 5 2001", "FILTER = f555w",
                       "DETECTOR = 2"}}));
  EXPECT_EQ(ReadText(path("kelm.lod")),
            loadfile({"kelm.fits", "wfpc2", "bia", "Feb 4 2002 01:30:00 pm", "new_bia.fits"},
                     {{"PEDIGREE = ", "OBSERVATION_BEGIN_DATE = ",
                       "OBSERVATION_END_DATE = ", "FILTER = F555W", "DETECTOR = 3"}}));
  EXPECT_EQ(ReadText(path("nodate.lod")),
            loadfile({"nodate.imh", "wfpc2", "bia", "Feb 4 2002 1:30:00:000PM",
                      "new_bia.fits"},
                     {{"PEDIGREE = ", "OBSERVATION_BEGIN_DATE = ",
                       "OBSERVATION_END_DATE = ", "FILTER = F555W", "DETECTOR = 3"}}));
  EXPECT_EQ(ReadText(path("early.lod")),
            loadfile({"early.imh", "wfpc2", "bia", "Feb 2 2002", "old_bia.fits"},
                     {{"PEDIGREE = ", "OBSERVATION_BEGIN_DATE = ",
                       "OBSERVATION_END_DATE = ", "FILTER = F555W", "DETECTOR = 2"}}));

  const std::string sent = batches();
  EXPECT_THAT(sent, HasSubstr("b.filter = 'F555W' and b.detector = 2"));
  EXPECT_THAT(sent, HasSubstr("<= \"Feb 2 2002\""));
}

TEST_F(EndToEnd, BinaryTableGivesOneRowPerDistinctMode) {
  const std::string pedigree = "INFLIGHT 01/02/2000 05/03/2001";
  WriteTable(path("modes.tab"), {"OPT_ELEM", "CENWAVE", "PEDIGREE"},
             {{"G430L", "4300", pedigree},
              {"G750M", "7500", "GROUND 02/02/2000"},
              {"G430L", "4300", pedigree},
              {"G430L", " 4300", pedigree},
              {"G750M", "7500", "GROUND 02/02/2000"}},
             {}, kTableTextWidth);
  WriteTable(path("short.tab"), {"OPT_ELEM"}, {{"G430L"}}, {}, kTableTextWidth);

  const ToolRun r = run({path("modes.tab"), path("short.tab")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, not_in_header("OPT_ELEM", path("modes.tab")) +
                       not_in_header("CENWAVE", path("modes.tab")) + "Wrote file (" +
                       path("modes.lod") + ")\n" + not_in_header("OPT_ELEM", path("short.tab")) +
                       not_in_header("CENWAVE", path("short.tab")) +
                       "Header keyword not found in file (" + path("short.tab") +
                       ": CENWAVE is neither a column nor a header keyword)\n");
  // Row 0's modes choose the comparison file; no use-after date in the
  // table, so the comparison file's date is taken.
  const std::vector<std::string> inflight = {"PEDIGREE = INFLIGHT",
                                             "OBSERVATION_BEGIN_DATE = Feb 1 2000",
                                             "OBSERVATION_END_DATE = Mar 5 2001"};
  const std::vector<std::string> ground = {"PEDIGREE = GROUND",
                                           "OBSERVATION_BEGIN_DATE = Feb 2 2000",
                                           "OBSERVATION_END_DATE = Feb 2 2000"};
  auto row = [](std::vector<std::string> lines, const char *opt, const char *cenwave) {
    lines.push_back(std::string("OPT_ELEM = ") + opt);
    lines.push_back(std::string("CENWAVE = ") + cenwave);
    return lines;
  };
  EXPECT_EQ(ReadText(path("modes.lod")),
            loadfile({"modes.tab", "acs", "tbl", "Jan 5 2001 12:00:00:000AM", "acs_tbl.fits"},
                     {row(inflight, "G430L", "4300"), row(ground, "G750M", "7500"),
                      row(inflight, "G430L", " 4300")}));  // blanks count
  EXPECT_FALSE(fs::exists(path("short.lod")));
  EXPECT_THAT(batches(), HasSubstr("b.opt_elem = 'G430L' and b.cenwave = 4300"));
}

// A number in a text table's "%g" column reaches the load file and the
// comparison query with its own digits (IRAF's formatter gave
// 4861.250000000001).
TEST_F(EndToEnd, TextTableNumbersKeepTheirDigits) {
  WriteText(path("cenwave.tab"),
            "#c OPT_ELEM ch*8\n#c CENWAVE d %g\n#c PEDIGREE ch*40\n"
            "G430L 4861.25 \"GROUND 02/02/2000\"\n");
  const ToolRun r = run({path("cenwave.tab")});
  EXPECT_THAT(r.out, HasSubstr("Wrote file (" + path("cenwave.lod") + ")"));
  EXPECT_THAT(ReadText(path("cenwave.lod")), HasSubstr("\nCENWAVE = 4861.25\n"));
  EXPECT_THAT(batches(), HasSubstr("b.cenwave = 4861.25 "));
}

TEST_F(EndToEnd, QuotesInAHeaderValueStayInsideTheirLiteral) {
  WriteFits(path("quote.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "x' or 'a'='a"},
                                {"DETECTOR", "2"}, {"USEAFTER", "04/02/2002"}}}});
  const ToolRun r = run({path("quote.fits")});
  EXPECT_EQ(r.status, 0) << r.out;
  // Read as a condition the value would match every row; as one literal it
  // matches none, and the comparison file stays the initial one.
  EXPECT_THAT(batches(), HasSubstr("b.filter = 'X'' OR ''A''=''A' and b.detector = 2"));
  EXPECT_EQ(ReadText(path("quote.lod")),
            loadfile({"quote.fits", "wfpc2", "bia", "Feb 4 2002", "(INITIAL)"},
                     {{"PEDIGREE = ", "OBSERVATION_BEGIN_DATE = ",
                       "OBSERVATION_END_DATE = ", "FILTER = x' or 'a'='a",
                       "DETECTOR = 2"}}));
}

TEST_F(EndToEnd, FilesThatAreSkippedOrStopTheRun) {
  WriteText(path("notes.xyz"), "text\n");
  WriteText(path("made.lod"), "ENDHEADER\nENDFILE\n");
  WriteFits(path("good.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  WriteFits(path("nofilter.fits"), {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"DETECTOR", "2"}}}});
  WriteFits(path("same_modes.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  reffile_test::Keywords keywords{{"INSTRUME", "WFPC2"}, {"LONG", "yes"}};
  for (int m = 1; m <= 8; ++m) keywords.emplace_back("M" + std::to_string(m), std::string(60, 'v'));
  WriteFits(path("long.fits"), {Image{16, {2, 2}, keywords}});

  struct Case {
    std::vector<std::string> names;
    int status;
    std::string out;
    std::vector<std::string> written, absent;
  };
  for (const Case &c : std::vector<Case>{
           {{path("notes.xyz"), path("made.lod"), path("good.fits")},
            1,
            "Unknown extension for reference file (" + path("notes.xyz") + ")\n" +
                "Cannot determine reference file type (" + path("notes.xyz") + ")\n" +
                "Cannot process load file (" + path("made.lod") + ")\n" +
                "Wrote file (" + path("good.lod") + ")\n",
            {"good.lod"},
            {"notes.lod"}},
           // A mode keyword the header lacks is that file's warning: the
           // files after it get their load files.
           {{path("nofilter.fits"), path("good.fits"), path("same_modes.fits")},
            1,
            not_in_header("FILTER", path("nofilter.fits")) + "Header keyword not found in file (" +
                path("nofilter.fits") + ": FILTER)\n" + "Wrote file (" + path("good.lod") +
                ")\n" + "Wrote file (" + path("same_modes.lod") + ")\n",
            {"good.lod", "same_modes.lod"},
            {"nofilter.lod"}},
           // Eight 60-character modes make a condition past its 500 characters.
           {{path("long.fits")}, 1, "", {}, {"long.lod"}},
       }) {
    for (const char *name : {"good.lod", "nofilter.lod", "same_modes.lod", "long.lod", "notes.lod"}) {
      fs::remove(path(name));
    }
    const ToolRun r = run(c.names);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_THAT(r.out, HasSubstr("String too long for internal buffer"));
    }
    for (const std::string &name : c.written) EXPECT_TRUE(fs::exists(path(name))) << name;
    for (const std::string &name : c.absent) EXPECT_FALSE(fs::exists(path(name))) << name;
  }
  EXPECT_EQ(ReadText(path("made.lod")), "ENDHEADER\nENDFILE\n");
}

// One run over good images and tables and every kind of broken FITS file,
// which both image rows of the catalog take for images: each broken file
// is reported and the run goes on to the next.
TEST_F(EndToEnd, BrokenImagesAreReportedAndTheRunGoesOn) {
  const std::string dir = path("mixed/");
  fs::create_directories(dir);
  brask_test::WriteBrokenFits(dir);
  const reffile_test::Keywords modes{{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"},
                                     {"DETECTOR", "2"}};
  WriteFits(dir + "first.fits", {Image{16, {2, 2}, modes}});
  WriteFits(dir + "last.fits", {Image{-32, {3, 2}, modes}});
  WriteImh(dir + "middle", 3, 2, {{"FILTER", "F555W"}, {"DETECTOR", "3"}});
  WriteTable(dir + "modes.tab", {"OPT_ELEM", "CENWAVE"}, {{"G430L", "4300"}},
             {{"INSTRUME", "ACS"}}, kTableTextWidth);

  auto wrote = [&](const char *lod) { return "Wrote file (" + dir + lod + ")\n"; };
  std::vector<std::string> names{dir + "first.fits"};
  std::string expected = wrote("first.lod");
  for (const brask_test::BrokenFits &file : brask_test::BrokenFitsFiles()) {
    const std::string broken = dir + file.leaf;
    names.push_back(broken);
    const std::string row = "c_immap failed on " + broken + "[0]\n" +
                            "find_lookup: Failed to open " + broken + ", type=image\n";
    expected += row + row + "Cannot read file as its supposed type (" + broken + ")\n" +
                "Cannot determine reference file type (" + broken + ")\n";
    if (names.size() == 4) {
      names.push_back(dir + "middle.imh");
      expected += wrote("middle.lod");
    }
  }
  names.insert(names.end(), {dir + "modes.tab", dir + "last.fits"});
  expected += not_in_header("OPT_ELEM", dir + "modes.tab") +
              not_in_header("CENWAVE", dir + "modes.tab") + wrote("modes.lod") + wrote("last.lod");

  const ToolRun r = run(names);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  for (const char *lod : {"first.lod", "middle.lod", "modes.lod", "last.lod"}) {
    EXPECT_TRUE(fs::exists(dir + lod)) << lod;
  }
  for (const brask_test::BrokenFits &file : brask_test::BrokenFitsFiles()) {
    const std::string lod = file.leaf.substr(0, file.leaf.size() - 5) + ".lod";
    EXPECT_FALSE(fs::exists(dir + lod)) << lod;
  }
}

// Each hostile file between two good images, alone in its run: the tool
// neither crashes nor aborts, and goes on to the next file. A file whose
// primary header is sound is an image with a load file; the damaged
// extension behind it is refused when the tool looks there for a keyword
// the primary lacks (the catalog's "long").
TEST_F(EndToEnd, EachHostileFileBetweenTwoGoodOnesLeavesTheRunGoingOn) {
  const std::string dir = path("hostile/");
  fs::create_directories(dir);
  brask_test::WriteBrokenFits(dir);
  brask_test::WriteDamagedExtensions(dir);
  const reffile_test::Keywords modes{{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"},
                                     {"DETECTOR", "2"}};
  WriteFits(dir + "good.fits", {Image{16, {2, 2}, modes}});
  WriteFits(dir + "good2.fits", {Image{-32, {3, 2}, modes}});
  std::vector<brask_test::BrokenFits> files = brask_test::BrokenFitsFiles();
  for (const brask_test::BrokenFits &file : brask_test::DamagedExtensionFiles()) {
    files.push_back(file);
  }
  for (const brask_test::BrokenFits &file : files) {
    SCOPED_TRACE(file.leaf);
    fs::remove(dir + "good2.lod");
    const ToolRun r = feedgen_test::run_tool(
        FEEDGEN_BINARY, {dir + "good.fits", dir + file.leaf, dir + "good2.fits"},
        Streams::kMerged);
    const bool sound_primary =
        file.leaf.starts_with("extension_") || file.leaf.starts_with("mask_");
    // A file that is no image is a warning; a refused extension is not.
    EXPECT_EQ(r.status, sound_primary ? 0 : 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Wrote file (" + dir + "good2.lod)")) << r.out;
    EXPECT_TRUE(fs::exists(dir + "good2.lod"));
    if (sound_primary) {
      EXPECT_THAT(r.out, HasSubstr("c_immap failed on " + dir + file.leaf + "[1]\n"));
      EXPECT_THAT(r.out, HasSubstr("Wrote file (" + dir + file.leaf.substr(0, file.leaf.size() - 5) +
                                   ".lod)"));
    }
  }
}

TEST_F(EndToEnd, DatabaseFailureEndsTheRunWithStatusOne) {
  WriteFits(path("fail.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  tdsserver::FaultRule rule;
  rule.sql_contains = "wfpc2_file";
  rule.fault = tdsserver::error_fault(208, 16, "wfpc2_file not found.");
  server_->add_fault(rule);
  const ToolRun r = run({path("fail.fits")});
  server_->clear_faults();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("wfpc2_file not found."));
  EXPECT_FALSE(fs::exists(path("fail.lod")));

  // A refused login is reported without the password.
  rule = {};
  rule.user = "tobmesk";
  rule.fault = tdsserver::reject_login_fault();
  server_->add_fault(rule);
  const ToolRun denied = run({path("fail.fits")});
  server_->clear_faults();
  EXPECT_EQ(denied.status, 1) << denied.out;
  EXPECT_THAT(denied.out, HasSubstr("Login failed"));
}

// A connection lost in the middle of a query, or a query the server does
// not answer within the time-out, ends the run naming the server as the
// settings name it, never a fixed word.
TEST_F(EndToEnd, LostConnectionNamesTheServer) {
  WriteFits(path("lost.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  struct Case {
    const char *server;
    tdsserver::Fault fault;
    std::string failure;
  };
  for (const Case &c : std::vector<Case>{
           {"KELMPROD", tdsserver::drop_fault(),
            "Connection to server <KELMPROD> lost during this query:"},
           {"QUICKSRV", tdsserver::delay_fault(3000), "Query to server <QUICKSRV> timed out:"},
       }) {
    SCOPED_TRACE(c.server);
    tdsserver::FaultRule rule;
    rule.sql_contains = "wfpc2_file";
    rule.fault = c.fault;
    server_->add_fault(rule);
    setenv("KELM_SERVER_2", c.server, 1);
    const ToolRun r = run({path("lost.fits")});
    unsetenv("KELM_SERVER_2");
    server_->clear_faults();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.failure));
    EXPECT_THAT(r.out, HasSubstr("KVIX DBMS connection 1 to server <" + std::string(c.server) +
                                 "> lost and closed"));
    EXPECT_THAT(r.out, Not(HasSubstr("SYBASE")));
    EXPECT_FALSE(fs::exists(path("lost.lod")));
  }
}

// A table without rows describes no observation mode: a warning naming
// it, no load file, and the run goes on.
TEST_F(EndToEnd, EmptyTableGetsAWarningAndNoLoadFile) {
  WriteText(path("zero_bytes.tab"), "");
  WriteText(path("comments.tab"), "# OPT_ELEM CENWAVE\n# none measured yet\n");
  WriteTable(path("no_rows.tab"), {"OPT_ELEM", "CENWAVE"}, {}, {}, kTableTextWidth);
  WriteTable(path("one_row.tab"), {"OPT_ELEM", "CENWAVE"}, {{"G430L", "4300"}}, {},
             kTableTextWidth);
  std::vector<std::string> names;
  std::string expected;
  for (const char *name : {"zero_bytes.tab", "comments.tab", "no_rows.tab"}) {
    names.push_back(path(name));
    for (const char *keyword : {"OPT_ELEM", "CENWAVE"}) {
      expected += not_in_header(keyword, path(name));
    }
    expected += "Observation mode not found in list (" + path(name) + ": the table has no rows)\n";
  }
  names.push_back(path("one_row.tab"));
  expected += not_in_header("OPT_ELEM", path("one_row.tab")) +
              not_in_header("CENWAVE", path("one_row.tab")) + "Wrote file (" +
              path("one_row.lod") + ")\n";
  const ToolRun r = run(names);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  for (const char *lod : {"zero_bytes.lod", "comments.lod", "no_rows.lod"}) {
    EXPECT_FALSE(fs::exists(path(lod))) << lod;
  }
}

// A login the server never answers ends the run within the login time-out,
// naming the server.
TEST_F(EndToEnd, SilentLoginEndsTheRunWithinTheLoginTimeout) {
  WriteFits(path("silent.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  tdsserver::FaultRule rule;
  rule.user = "tobmesk";
  rule.fault = tdsserver::stall_login_fault();
  server_->add_fault(rule);
  setenv("KELM_SERVER_2", "QUICKSRV", 1);
  const ToolRun r = run({path("silent.fits")});
  unsetenv("KELM_SERVER_2");
  server_->clear_faults();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Login to server <QUICKSRV> timed out"));
  EXPECT_THAT(r.out, HasSubstr("Couldn't connect with server <QUICKSRV>"));
  EXPECT_FALSE(fs::exists(path("silent.lod")));
}

// One file the database cannot take, or that the tool must not write,
// never ends the run: it is warned of, by name, and the next file is done.
TEST_F(EndToEnd, OneBadFileNeverEndsTheRun) {
  const reffile_test::Keywords modes{{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}};
  WriteFits(path("fine.fits"), {Image{16, {2, 2}, modes}});
  std::vector<std::string> names;
  std::string expected;
  for (const char *date : {"31/02/2002", "UNKNOWN", "2002-13-45", "Feb 30 2002"}) {
    const std::string name = path("date" + std::to_string(names.size()) + ".fits");
    reffile_test::Keywords keywords = modes;
    keywords.emplace_back("USEAFTER", date);
    WriteFits(name, {Image{16, {2, 2}, keywords}});
    names.push_back(name);
    expected += "Error in date format (" + name + ": USEAFTER = " + date + ")\n";
  }
  // A directory whose name matches a catalog pattern.
  fs::create_directories(path("folder.fits"));
  names.push_back(path("folder.fits"));
  expected += "Cannot open file (" + path("folder.fits") + ": a directory)\n";
  names.push_back(path("fine.fits"));
  expected += "Wrote file (" + path("fine.lod") + ")\n";

  const ToolRun r = run(names);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  const std::string sent = batches();
  for (const char *date : {"31/02", "UNKNOWN", "2002-13", "Feb 30"}) {
    EXPECT_THAT(sent, Not(HasSubstr(date)));
  }
}

// Reference files of one root: the first one's load file is written, the
// others are refused rather than written over it. A later run replaces it
// as usual.
TEST_F(EndToEnd, LoadFileOfTheRunIsNeverWrittenOver) {
  WriteFits(path("same.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  WriteTable(path("same.tab"), {"OPT_ELEM", "CENWAVE"}, {{"G430L", "4300"}}, {},
             kTableTextWidth);
  WriteImh(path("same"), 3, 2, {{"FILTER", "F555W"}, {"DETECTOR", "3"}});
  fs::remove(path("same.lod"));
  // The same file under another spelling of its name is the same file.
  const ToolRun r = run({path("same.fits"), path("./same.tab"), path("same.imh")});
  EXPECT_EQ(r.status, 1);
  const std::string refused = "Cannot write to file (" + path("same.lod") + ": written for " +
                              path("same.fits") + " earlier in this run)\n";
  EXPECT_EQ(r.out, "Wrote file (" + path("same.lod") + ")\n" +
                       "Cannot write to file (" + path("./same.lod") + ": written for " +
                       path("same.fits") + " earlier in this run)\n" + refused);
  EXPECT_THAT(ReadText(path("same.lod")), HasSubstr("FILE_NAME = same.fits\n"));

  const ToolRun again = run({path("same.imh")});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_THAT(ReadText(path("same.lod")), HasSubstr("FILE_NAME = same.imh\n"));
}

// The tool's "*" is a shell's: no ".", "..", or hidden names.
TEST_F(EndToEnd, WildcardLeavesHiddenNamesOut) {
  const std::string dir = path("hidden/");
  fs::create_directories(dir);
  const reffile_test::Keywords modes{{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}};
  WriteFits(dir + "shown.fits", {Image{16, {2, 2}, modes}});
  WriteFits(dir + ".secret.fits", {Image{16, {2, 2}, modes}});
  const ToolRun r = run({dir + "*"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Wrote file (" + dir + "shown.lod)\n");
}

// Images of one mode for the tests below, by name.
void WriteModeImages(const std::vector<std::string> &names) {
  const reffile_test::Keywords modes{{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}};
  for (const std::string &name : names) WriteFits(name, {Image{16, {2, 2}, modes}});
}

// Runs a shell script with the tool's path in $FEEDGEN; no script may
// last longer than a minute.
ToolRun run_script(const std::string &script) {
  setenv("FEEDGEN", FEEDGEN_BINARY, 1);
  return without_probes(feedgen_test::run_tool("/bin/sh", {"-c", script}, Streams::kMerged, 60));
}

// The commonest loop of shell scripts: the tool leaves the offset of the
// standard input it shares with the loop where it found it, so the loop
// reads on and runs it once per line.
TEST_F(EndToEnd, WhileReadLoopRunsOncePerLine) {
  const std::string dir = path("loop/");
  fs::create_directories(dir);
  WriteModeImages({dir + "l1.fits", dir + "l2.fits", dir + "l3.fits"});
  WriteText(dir + "list", dir + "l1.fits\n" + dir + "l2.fits\n" + dir + "l3.fits\n");
  const ToolRun r = run_script("while read f; do \"$FEEDGEN\" \"$f\"; done < '" + dir + "list'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Wrote file (" + dir + "l1.lod)\nWrote file (" + dir + "l2.lod)\n" +
                       "Wrote file (" + dir + "l3.lod)\n");
}

// Runs at once over overlapping sets of files replace each other's load
// files and refuse none: each knows the load files it wrote itself by
// their names, and every load file is what a lone run writes.
TEST_F(EndToEnd, ConcurrentRunsOverOverlappingSetsRefuseNothing) {
  const std::string dir = path("together/");
  fs::create_directories(dir);
  constexpr int kFiles = 80;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) names.push_back(dir + "f" + std::to_string(i) + ".fits");
  WriteModeImages(names);
  const ToolRun lone = run(names);
  ASSERT_EQ(lone.status, 0) << lone.out;
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string lod = dir + "f" + std::to_string(i) + ".lod";
    expected.push_back(ReadText(lod));
    fs::remove(lod);
  }

  // Run k takes files k*20 .. k*20+39 (mod 80): each file is named by two runs.
  std::string script;
  for (int k = 0; k < 4; ++k) {
    script += "( \"$FEEDGEN\"";
    for (int i = 0; i < 40; ++i) script += " '" + names[(k * 20 + i) % kFiles] + "'";
    script += " > '" + dir + "run" + std::to_string(k) + "' 2>&1; echo $? >> '" + dir + "run" +
              std::to_string(k) + "' ) &\n";
  }
  script += "wait\n";
  const ToolRun r = run_script(script);
  ASSERT_EQ(r.status, 0) << r.out;
  for (int k = 0; k < 4; ++k) {
    const std::string out = ReadText(dir + "run" + std::to_string(k));
    EXPECT_THAT(out, Not(HasSubstr("Cannot"))) << "run " << k;
    EXPECT_THAT(out, testing::EndsWith("\n0\n")) << "run " << k << ": " << out;
  }
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ReadText(dir + "f" + std::to_string(i) + ".lod"), expected[i]) << i;
  }
}

// Every load file the tool writes reads back: one whose FILE_NAME has the
// 127 characters it takes, named on a later run, is a load file (which is
// never processed), not a syntax error.
TEST_F(EndToEnd, LoadFileOfTheLongestNameReadsBack) {
  const std::string name = std::string(122, 'n') + ".fits";
  WriteModeImages({path(name)});
  const ToolRun first = run({path(name)});
  const std::string lod = path(std::string(122, 'n') + ".lod");
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_THAT(ReadText(lod), HasSubstr("FILE_NAME = " + name + "\n"));
  const ToolRun later = run({lod});
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(later.out, "Cannot process load file (" + lod + ")\n");
}

// A name holding a newline would end the FILE_NAME line and begin another:
// the file is refused, its name shown with the newline written out, and
// the run goes on.
TEST_F(EndToEnd, NameHoldingAControlCharacterIsRefused) {
  WriteModeImages({path("new\nline.fits"), path("tab\tbed.fits"), path("plain.fits")});
  const ToolRun r = run({path("new\nline.fits"), path("tab\tbed.fits"), path("plain.fits")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Illegal value (" + path("new\\nline.fits") +
                       ": a file name holding a control character is not taken)\n" +
                       "Illegal value (" + path("tab\\tbed.fits") +
                       ": a file name holding a control character is not taken)\n" +
                       "Wrote file (" + path("plain.lod") + ")\n");
  EXPECT_FALSE(fs::exists(path("new\nline.lod")));
  EXPECT_FALSE(fs::exists(path("tab\tbed.lod")));
}

// A load file that cannot be written says why, in the system's words.
TEST_F(EndToEnd, WriteFailureCarriesTheSystemsReason) {
  WriteModeImages({path("limit.fits")});
  fs::remove(path("limit.lod"));
  const ToolRun r = run_script("ulimit -f 0; exec \"$FEEDGEN\" '" + path("limit.fits") + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Cannot write to file (" + path("limit.lod") + ": File too large)\n");
  EXPECT_FALSE(fs::exists(path("limit.lod")));
}

// A wildcard in a folder part is expanded as a shell's is, and the files
// come in a shell's order, whatever order the folders list them in.
TEST_F(EndToEnd, WildcardsInFolderPartsComeInAShellsOrder) {
  const std::string dir = path("parts/");
  for (const char *folder : {"d2", "d1", "d3"}) fs::create_directories(dir + folder);
  WriteModeImages({dir + "d2/a.fits", dir + "d1/a2.fits", dir + "d1/a1.fits", dir + "d1/a3.fits"});
  const ToolRun r = run({dir + "*/a*.fits"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Wrote file (" + dir + "d1/a1.lod)\nWrote file (" + dir + "d1/a2.lod)\n" +
                       "Wrote file (" + dir + "d1/a3.lod)\nWrote file (" + dir + "d2/a.lod)\n");
}

// In a sticky folder every user may write, a load file that another user
// made a link to a file of this user's is not written through the link:
// the file is left as it was, and the message names the link.
TEST_F(EndToEnd, LoadFileIsNotWrittenThroughAnotherUsersLinkInASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs a privileged process";
  const std::string shared = path("shared/");
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  WriteModeImages({shared + "x.fits"});
  WriteText(path("own.txt"), "this user's own\n");
  fs::remove(shared + "x.lod");
  fs::create_symlink(path("own.txt"), shared + "x.lod");
  ASSERT_EQ(lchown((shared + "x.lod").c_str(), 4321, 4321), 0);
  const ToolRun r = run({shared + "x.fits"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Cannot write to file (" + shared + "x.lod: " + shared +
                       "x.lod is a symbolic link in a sticky folder every user may write, owned "
                       "by neither this user nor the folder's owner: it is not followed)\n");
  EXPECT_EQ(ReadText(path("own.txt")), "this user's own\n");
  EXPECT_TRUE(fs::is_symlink(shared + "x.lod"));
}

// A header value longer than the 63 characters kept is cut after a warning
// naming the file and keyword.
TEST_F(EndToEnd, LongHeaderValueIsCutWithAWarning) {
  const std::string filter = "F" + std::string(62, 'X') + "TAIL";
  WriteFits(path("longvalue.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", filter}, {"DETECTOR", "2"}}}});
  const ToolRun r = run({path("longvalue.fits")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "String too long for internal buffer (" + path("longvalue.fits") +
                       ": the value of FILTER is longer than 63 characters and was cut)\n" +
                       "Wrote file (" + path("longvalue.lod") + ")\n");
  EXPECT_THAT(ReadText(path("longvalue.lod")), HasSubstr("\nFILTER = " + filter.substr(0, 63) + "\n"));
}

// The site's password file: each fault of it is named, with the file.
TEST_F(EndToEnd, PasswordFileFaultsAreNamed) {
  WriteFits(path("pw.fits"),
            {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}}}});
  const std::string file = kPasswordFile;
  struct Case {
    std::string text;
    std::string fault;
  };
  for (const Case &c : std::vector<Case>{
           {"", "the file is empty; its first line must hold the password"},
           {"\n" + kPassword + "\n", "the first line is blank; it must hold the password"},
           {"  " + kPassword + "\n", "the password on the first line begins with a blank"},
           {std::string(40, 'p') + "\n",
            "the password has 40 characters; the database login takes at most 31"},
       }) {
    WriteText(file, c.text);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const ToolRun r = run({path("pw.fits")});
    EXPECT_EQ(r.status, 1) << c.fault;
    EXPECT_EQ(r.out, "Illegal value (" + file + ": " + c.fault + ")\n");
  }
  // A folder in its place is said to be one, not an empty file.
  fs::remove(file);
  fs::create_directory(file);
  {
    const ToolRun r = run({path("pw.fits")});
    fs::remove(file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Cannot open file (" + file + ": Is a directory)\n");
  }
  // Readable by every user: it serves, with a warning.
  WriteText(file, kPassword + "\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  const ToolRun r = run({path("pw.fits")});
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "WARNING - " + file +
                       " is readable by every user: keep it readable only by the users who "
                       "run the tool\n" +
                       "Wrote file (" + path("pw.lod") + ")\n");
}

// A path of exactly `length` characters ending in leaf, through nested
// folders under the scratch directory (made here), each within the
// system's 255 characters a name.
std::string path_of_length(const std::string &top, std::size_t length, const std::string &leaf) {
  std::string dir = top;
  std::size_t remaining = length - (dir.size() + 1 + leaf.size());
  while (remaining > 0) {
    const std::size_t step = std::min<std::size_t>(remaining, 201);
    if (step == 1) {
      dir += "x";
    } else {
      dir += "/" + std::string(step - 1, 'd');
    }
    remaining -= step;
  }
  fs::create_directories(dir);
  return dir + "/" + leaf;
}

// Pipelines name files by absolute paths, often long ones: a table's path
// may have any length the system takes; an image's as long as IRAF's image
// library takes, which opens a file by its full path and the selector of
// its first unit in at most 255 characters. A file past that is refused,
// saying so, whether named by its absolute path or by a relative one.
TEST_F(EndToEnd, LongPathsWriteTheirLoadFilesOrNameTheImageLibrarysLimit) {
  const reffile_test::Keywords modes{{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"}, {"DETECTOR", "2"}};
  const std::string staged_fits = path("staged.fits");
  const std::string staged_table = path("staged.tab");
  WriteFits(staged_fits, {Image{16, {2, 2}, modes}});
  WriteTable(staged_table, {"OPT_ELEM", "CENWAVE"}, {{"G430L", "4300"}}, {}, kTableTextWidth);
  auto place = [](const std::string &from, const std::string &to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  };
  auto lod = [](const std::string &name) { return name.substr(0, name.rfind('.')) + ".lod"; };

  const std::string image200 = place(staged_fits, path_of_length(path("long200"), 200, "img.fits"));
  const std::string table200 = place(staged_table, path_of_length(path("long200"), 200, "tbl.tab"));
  const std::string table1000 = place(staged_table, path_of_length(path("long1000"), 1000, "t.tab"));
  const std::string table4000 = place(staged_table, path_of_length(path("long4000"), 4000, "t.tab"));
  const std::string image1000 = place(staged_fits, path_of_length(path("long1000"), 1000, "img.fits"));
  // Relative, and short for a path, but 256 characters with the working
  // directory and "[0]" in front of it.
  const std::string cwd = fs::current_path().string();
  const std::string relative = fs::relative(
      place(staged_fits, path_of_length(path("rel"), 256 - 3, "i.fits")), cwd).string();

  const ToolRun r = run({image200, table200, table1000, table4000, image1000, relative});
  EXPECT_EQ(r.status, 1);
  auto table_lines = [&](const std::string &table) {
    return not_in_header("OPT_ELEM", table) + not_in_header("CENWAVE", table) + "Wrote file (" +
           lod(table) + ")\n";
  };
  const std::string past = ": a path longer than the 255 characters IRAF's image library takes ";
  EXPECT_EQ(r.out, "Wrote file (" + lod(image200) + ")\n" + table_lines(table200) +
                       table_lines(table1000) + table_lines(table4000) + "Cannot open file (" +
                       image1000 + past + "(its full path and \"[0]\" have 1003))\n" +
                       "Cannot open file (" + relative + past +
                       "(its full path and \"[0]\" have 256))\n");
  EXPECT_THAT(ReadText(lod(image200)), HasSubstr("FILE_NAME = img.fits\nINSTRUMENT = wfpc2\n"));
  for (const std::string &table : {table200, table1000, table4000}) {
    EXPECT_THAT(ReadText(lod(table)), HasSubstr("\nOPT_ELEM = G430L\nCENWAVE = 4300\n")) << table;
  }
  EXPECT_FALSE(fs::exists(lod(image1000)));
  EXPECT_FALSE(fs::exists(lod(relative)));
}

// Table names holding what the table library would read as its own
// syntax, named relatively so that "$" and "!" stand in front of every
// "/": a directory variable and a host escape are read as the file's own
// name, in every table format; a bracket, which no form of the name keeps
// from being read as a selector, is refused by name.
TEST_F(EndToEnd, TableNamesTheLibraryWouldParseAreReadOrRefused) {
  const std::string staged_binary = path("odd_binary.tab");
  WriteTable(staged_binary, {"OPT_ELEM", "CENWAVE"}, {{"G430L", "4300"}}, {}, kTableTextWidth);
  const std::string staged_text = path("odd_text.tab");
  WriteText(staged_text, "#c OPT_ELEM ch*8\n#c CENWAVE ch*8\nG430L 4300\n");
  const std::string staged_fits = path("odd_fits.fit");
  WriteFits(staged_fits, {Image{16, {}, {{"INSTRUME", "ACS"}}}},
            {reffile_test::Table{{"OPT_ELEM", "CENWAVE"}, {{"G430L", "4300"}}, {}}});

  std::vector<std::string> names;
  std::string expected;
  std::vector<std::string> written;
  for (const std::string &staged : {staged_binary, staged_text, staged_fits}) {
    const std::string leaf = fs::path(staged).filename().string();
    for (const std::string &prefix : {"dol$", "ex!", "br[", "cl]"}) {
      const std::string name = prefix + leaf;  // in the working directory
      fs::copy_file(staged, name, fs::copy_options::overwrite_existing);
      names.push_back(name);
      const std::string lod = name.substr(0, name.rfind('.')) + ".lod";
      if (prefix == "br[" || prefix == "cl]") {
        expected += "Cannot open file (" + name +
                    ": the table library cannot open a name holding [ or ], which it reads as "
                    "the brackets of a selector or an extension)\n";
      } else {
        expected += not_in_header("OPT_ELEM", name) + not_in_header("CENWAVE", name) +
                    "Wrote file (" + lod + ")\n";
        written.push_back(lod);
      }
    }
  }
  const ToolRun r = run(names);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  for (const std::string &lod : written) {
    const std::string file = ReadText(lod);
    EXPECT_THAT(file, HasSubstr("FILE_NAME = " + lod.substr(0, lod.size() - 4) + "."));
    EXPECT_THAT(file, HasSubstr("\nOPT_ELEM = G430L\nCENWAVE = 4300\n")) << lod;
    fs::remove(lod);
  }
  for (const std::string &name : names) fs::remove(name);
}

}  // namespace
