// The per-file pipeline against real images and load files, with the
// database replaced by a scripted one that records the queries it gets.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"
#include "loadfile.h"
#include "reffile_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using reffile_test::Image;
using reffile_test::ReadText;
using reffile_test::WriteFits;
using reffile_test::WriteImh;
using reffile_test::WriteText;

// Answers the mode query with `modes` and the comparison query with `files`
// (name, date); keeps the text of every query it was sent.
class ScriptedDatabase : public QueryDatabase {
 public:
  std::vector<std::string> modes;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> sent;  // module, text

  void setup(int, int, const char *) override {}
  void query_setup(int, const char *module, int, int, const char *, const char *) override {
    module_ = module;
    text_.clear();
    next_ = 0;
    binds_.clear();
  }
  void bind_string(int, const char *column, char *buffer, int length) override {
    binds_[column] = {buffer, length};
  }
  void query(int, const char *piece) override { text_ += " " + std::string(piece); }
  int get_exec(int) override {
    if (module_ == "obsmode_qry") {
      if (next_ >= modes.size()) return 1;
      give("modes", modes[next_++]);
      return 0;
    }
    if (next_ >= files.size()) return 1;
    give("file_name", files[next_].first);
    give("useafter_date", files[next_++].second);
    return 0;
  }
  void close_query(int) override { sent.emplace_back(module_, text_); }

  std::string last(const std::string &module) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->first == module) return it->second;
    }
    return "";
  }

 private:
  void give(const std::string &column, const std::string &value) {
    const auto &[buffer, length] = binds_.at(column);
    safecopy(buffer, value.c_str(), static_cast<std::size_t>(length - 1));
  }
  std::string module_, text_;
  std::size_t next_ = 0;
  std::map<std::string, std::pair<char *, int>> binds_;
};

std::vector<std::string> messages;
void keep_message(int, const char *text) { messages.emplace_back(text); }

CalendarTime fixed_clock() { return {2026, 3, 5, 14, 7, 9}; }

const std::string kDir = "assembly_test_" + std::to_string(getpid()) + "/";

constexpr const char *kCatalog =
    "wfpc2 bia image none .fits instrume=wfpc2\n"
    "wfpc2 drk image none .imh\n"
    "acs mod loadfile none .lod\n"
    "wfpc3 odd loadfile none .fits instrume=wfpc3\n";

class Assembly : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reffile_test::StartIraf();
    fs::create_directories(kDir);
    WriteText(kDir + "catalog.dat", kCatalog);
    WriteText(kDir + "readonly.pwd", "secret\n");
  }
  static void TearDownTestSuite() { fs::remove_all(kDir); }

  void SetUp() override {
    kelm_errorflag = 0;
    messages.clear();
    kelm_errhandler = keep_message;
    set_readonly_password_file((kDir + "readonly.pwd").c_str());
    set_query_database(&db_);
    set_date_clock(fixed_clock);
    catalog_ = open_lookup((kDir + "catalog.dat").c_str(), kCatalogColumns);
  }
  void TearDown() override {
    close_lookup(catalog_);
    set_date_clock(nullptr);
    set_query_database(nullptr);
    set_readonly_password_file(nullptr);
    kelm_errhandler = nullptr;
  }

  // The table path of feedgen_body over a load file opened as a reference
  // file: cells are the rows' values, keywords the header's.
  LoadTablePtr body_of_rows(const std::string &loadfile) {
    const std::string path = kDir + "rows.lod";
    WriteText(path, loadfile);
    Reffile *ref = open_reffile(path.c_str(), "loadfile", "r");
    EXPECT_NE(ref, nullptr);
    LoadTablePtr table(create_table());
    body_status_ = ref != nullptr ? feedgen_body(table.get(), ref, "acs", "mod") : -2;
    close_reffile(ref);
    return table;
  }

  static std::vector<std::string> column(const LoadTable *t, const char *name) {
    std::vector<std::string> cells;
    for (int r = 0; r < t->nrow; ++r) {
      const char *cell = get_tab_cell(t, name, r);
      cells.emplace_back(cell != nullptr ? cell : "<none>");
    }
    return cells;
  }

  ScriptedDatabase db_;
  LoadTable *catalog_ = nullptr;
  int body_status_ = 0;  // of the last body_of_rows
};

TEST_F(Assembly, ImageGivesTheWholeLoadFileBesideIt) {
  fs::create_directories(kDir + "sub");
  WriteFits(kDir + "sub/x.fits",
            {Image{16, {4, 3}, {{"INSTRUME", "WFPC2"}, {"FILTER", "F555W"},
                                {"DETECTOR", "2"}, {"USEAFTER", "04/02/2002"},
                                {"PEDIGREE", "verified 01/02/2000"}}}});
  db_.modes = {"FILTER", "DETECTOR"};
  db_.files = {{"a_bia.fits", "Feb 1 2002 12:00:00:000AM"}};

  const std::string name = kDir + "sub/x.fits";
  feedgen(catalog_, name.c_str());

  EXPECT_EQ(ReadText(kDir + "sub/x.lod"),
            "FILE_NAME = x.fits\n"
            "INSTRUMENT = wfpc2\n"
            "REFERENCE_FILE_TYPE = bia\n"
            "USEAFTER_DATE = Feb 4 2002\n"
            "COMPARISON_FILE = a_bia.fits\n"
            "KORB_FLAG = \n"
            "COMMENT =\n"
            "ENDHEADER\n\n"
            "CHANGE_LEVEL = \n"
            "PEDIGREE = VERIFIED\n"
            "OBSERVATION_BEGIN_DATE = Feb 1 2000\n"
            "OBSERVATION_END_DATE = Feb 1 2000\n"
            "FILTER = F555W\n"
            "DETECTOR = 2\n"
            "COMMENT =\n"
            "ENDROW\n\n"
            "ENDFILE\n");
  EXPECT_THAT(messages, ::testing::ElementsAre("Wrote file (" + kDir + "sub/x.lod)\n"));
  EXPECT_EQ(kelm_errorflag, 0);
  EXPECT_THAT(db_.last("obsmode_qry"), HasSubstr("\"WFPC2\""));
  const std::string comp = db_.last("compname_qry");
  EXPECT_THAT(comp, HasSubstr("b.filter = 'F555W' and b.detector = 2"));
  EXPECT_THAT(comp, HasSubstr("<= \"Feb 4 2002\""));
}

TEST_F(Assembly, DefaultedUseafterDateTakesTheComparisonFilesDate) {
  // Mode values -1, any and empty take no part in the condition.
  WriteImh(kDir + "d", 3, 2, {{"GAIN", "7"}, {"AMP", "ANY"}, {"SHUTTER", "-1"},
                              {"BLANKVAL", ""}});
  db_.modes = {"GAIN", "AMP", "SHUTTER", "BLANKVAL"};
  const std::string name = kDir + "d.imh";
  const std::string loadfile = kDir + "d.lod";

  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string useafter, comparison;
  };
  for (const Case &c : std::vector<Case>{
           {{{"old_drk.fits", "Mar 1 2001 12:00:00:000AM"}},
            "Mar 1 2001 12:00:00:000AM", "old_drk.fits"},
           {{}, "", "(INITIAL)"},
       }) {
    db_.files = c.files;
    feedgen(catalog_, name.c_str());
    LoadTablePtr back(read_loadfile(loadfile.c_str()));
    ASSERT_NE(back, nullptr) << lod_error;
    EXPECT_STREQ(get_tab_key(back.get(), "USEAFTER_DATE"), c.useafter.c_str());
    EXPECT_STREQ(get_tab_key(back.get(), "COMPARISON_FILE"), c.comparison.c_str());
    const std::string comp = db_.last("compname_qry");
    EXPECT_THAT(comp, HasSubstr("<= \"Mar 5 2026 02:07:09 pm\""));
    EXPECT_THAT(comp, HasSubstr("b.gain = 7 and"));
    EXPECT_THAT(comp, Not(HasSubstr("b.amp")));
    EXPECT_THAT(comp, Not(HasSubstr("b.shutter")));
    EXPECT_THAT(comp, Not(HasSubstr("b.blankval")));
  }
}

TEST_F(Assembly, DatesAndPedigreesOfHeaders) {
  const std::pair<const char *, const char *> dates[] = {
      {"04/02/2002", "Feb 4 2002"},
      {"04/02/02", "Feb 4 2002"},
      {"20020204:133000", "Feb 4 2002 01:30:00 pm"},
      {"31/02/2002", "31/02/2002"},  // not a date: kept as it is
      {"sometime", "sometime"},
      {"", ""},
  };
  for (const auto &[text, want] : dates) EXPECT_EQ(feedgen_date(text, 63), want) << text;
  EXPECT_EQ(feedgen_date("sometime", 4), "some");

  struct Case {
    const char *text;
    Pedigree want;
  };
  for (const Case &c : std::vector<Case>{
           {"VERIFIED 01/02/2000 05/03/2001", {"VERIFIED", "Feb 1 2000", "Mar 5 2001"}},
           {"INFLIGHT 01/02/2000-05/03/2001", {"INFLIGHT", "Feb 1 2000", "Mar 5 2001"}},
           {"INFLIGHT 01/02/2000 - 05/03/2001", {"INFLIGHT", "Feb 1 2000", "Mar 5 2001"}},
           {"GROUND 01/02/2000", {"GROUND", "Feb 1 2000", "Feb 1 2000"}},
           {"DUMMY", {"DUMMY", "", ""}},
           {"", {"", "", ""}},
       }) {
    const Pedigree p = split_pedigree(c.text);
    EXPECT_EQ(p.pedigree, c.want.pedigree) << c.text;
    EXPECT_EQ(p.begin, c.want.begin) << c.text;
    EXPECT_EQ(p.end, c.want.end) << c.text;
  }
}

TEST_F(Assembly, TableRowsKeepEachModeOnceInFirstSeenOrder) {
  struct Case {
    std::vector<std::string> modes;
    std::vector<std::string> want;
  };
  for (const Case &c : std::vector<Case>{
           {{"P", "Q", "P", "R", "P"}, {"P", "Q", "R"}},  // last row a repeat
           {{"P", "P", "Q"}, {"P", "Q"}},                  // a repeat overwritten
           {{"B12X", "B 12X", "B12X"}, {"B12X", "B 12X"}},  // blanks count
           {{"P"}, {"P"}},
       }) {
    std::string text = "INSTRUME = acs\nENDHEADER\n";
    for (const std::string &m : c.modes) text += "MODE = " + m + "\nENDROW\n";
    text += "ENDFILE\n";
    db_.modes = {"MODE"};
    LoadTablePtr t = body_of_rows(text);
    EXPECT_EQ(column(t.get(), "MODE"), c.want);
  }
}

TEST_F(Assembly, TableValuesComeFromColumnsThenTheHeader) {
  db_.modes = {"MODE", "DETECTOR"};
  // The header's DETECTOR serves every row; its pedigree is split once and
  // kept in its case.
  LoadTablePtr t = body_of_rows(
      "DETECTOR = wfc\nMODE = ignored\nPEDIGREE = Ground 01/02/2000\nENDHEADER\n"
      "MODE = a\nENDROW\nMODE = b\nENDROW\nENDFILE\n");
  EXPECT_EQ(column(t.get(), "MODE"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(column(t.get(), "DETECTOR"), (std::vector<std::string>{"wfc", "wfc"}));
  EXPECT_EQ(column(t.get(), "PEDIGREE"), (std::vector<std::string>{"Ground", "Ground"}));
  EXPECT_EQ(column(t.get(), "OBSERVATION_END_DATE"),
            (std::vector<std::string>{"Feb 1 2000", "Feb 1 2000"}));

  // A pedigree column gives each row its own; the column order is fixed
  // columns first, then the modes as the database named them.
  t = body_of_rows(
      "ENDHEADER\n"
      "DETECTOR = hrc\nMODE = a\nPEDIGREE = INFLIGHT 01/02/2000 05/03/2001\nENDROW\n"
      "DETECTOR = hrc\nMODE = b\nPEDIGREE = DUMMY\nENDROW\nENDFILE\n");
  EXPECT_EQ(column(t.get(), "PEDIGREE"), (std::vector<std::string>{"INFLIGHT", "DUMMY"}));
  EXPECT_EQ(column(t.get(), "OBSERVATION_BEGIN_DATE"),
            (std::vector<std::string>{"Feb 1 2000", ""}));
  std::vector<std::string> names;
  for (int c = 0; c < t->ncol; ++c) names.emplace_back(get_tab_colname(t.get(), c));
  EXPECT_EQ(names, (std::vector<std::string>{"CHANGE_LEVEL", "PEDIGREE",
                                             "OBSERVATION_BEGIN_DATE",
                                             "OBSERVATION_END_DATE", "COMMENT", "MODE",
                                             "DETECTOR"}));
}

// A file that gives no observation mode is warned of by name and gets no
// load file; the run goes on.
TEST_F(Assembly, FileWithoutAModeIsAWarningAndWritesNothing) {
  WriteFits(kDir + "m.fits", {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}}}});
  db_.modes = {"FILTER"};
  const std::string image = kDir + "m.fits";
  feedgen(catalog_, image.c_str());
  EXPECT_EQ(messages, std::vector<std::string>{"Header keyword not found in file (" + image +
                                               ": FILTER)\n"});
  EXPECT_EQ(kelm_errorflag, 1);
  EXPECT_FALSE(fs::exists(kDir + "m.lod"));

  const std::string rows = kDir + "rows.lod";
  struct Case {
    const char *text;
    std::vector<std::string> modes;
    std::string warning;  // none: the body is made
  };
  for (const Case &c : std::vector<Case>{
           {"ENDHEADER\nMODE = a\nENDROW\nENDFILE\n", {"MODE", "FILTER"},
            "Header keyword not found in file (" + rows +
                ": FILTER is neither a column nor a header keyword)\n"},
           {"MODE = x\nENDHEADER\nENDFILE\n", {"MODE"},
            "Observation mode not found in list (" + rows + ": the table has no rows)\n"},
           {"ENDHEADER\nMODE = \nFILTER = \nENDROW\nMODE =\nENDROW\nENDFILE\n",
            {"MODE", "FILTER"},
            "Observation mode not found in list (" + rows +
                ": no row gives a value of MODE and FILTER)\n"},
           // One row with a mode is enough.
           {"ENDHEADER\nMODE = \nENDROW\nMODE = a\nENDROW\nENDFILE\n", {"MODE"}, ""},
           // Without mode keywords every file is of one mode.
           {"ENDHEADER\nMODE = a\nENDROW\nENDFILE\n", {}, ""},
       }) {
    SCOPED_TRACE(c.text);
    messages.clear();
    kelm_errorflag = 0;
    db_.modes = c.modes;
    body_of_rows(c.text);
    EXPECT_EQ(body_status_, c.warning.empty() ? 0 : -1);
    EXPECT_EQ(kelm_errorflag, c.warning.empty() ? 0 : 1);
    EXPECT_EQ(messages, c.warning.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.warning});
  }
}

TEST_F(Assembly, FilesThatAreNotProcessed) {
  WriteText(kDir + "u.xyz", "text\n");
  WriteText(kDir + "l.lod", "ENDHEADER\nENDFILE\n");
  // Matched through the image it is, by a row that takes it for a load file.
  WriteFits(kDir + "w3.fits", {Image{16, {2, 2}, {{"INSTRUME", "WFPC3"}}}});
  struct Case {
    std::string name;
    std::vector<std::string> messages;
  };
  for (const Case &c : std::vector<Case>{
           {kDir + "u.xyz",
            {"Unknown extension for reference file (" + kDir + "u.xyz)\n",
             "Cannot determine reference file type (" + kDir + "u.xyz)\n"}},
           {kDir + "l.lod", {"Cannot process load file (" + kDir + "l.lod)\n"}},
           {kDir + "w3.fits", {"Cannot open file (" + kDir + "w3.fits)\n"}},
       }) {
    messages.clear();
    kelm_errorflag = 0;
    feedgen(catalog_, c.name.c_str());
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(kelm_errorflag, 1);
    EXPECT_TRUE(db_.sent.empty());
  }
  EXPECT_EQ(ReadText(kDir + "l.lod"), "ENDHEADER\nENDFILE\n");
}

// A disk that takes no bytes.
class FullDisk : public LoadFileOutput {
 public:
  bool write(int, std::string_view) override { return false; }
};

TEST_F(Assembly, LoadFileThatCannotBeWrittenIsWarning15) {
  WriteFits(kDir + "full.fits", {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}}}});
  WriteText(kDir + "full.lod", "old\n");
  db_.modes = {};
  FullDisk disk;
  set_loadfile_output(&disk);
  feedgen(catalog_, (kDir + "full.fits").c_str());
  set_loadfile_output(nullptr);
  EXPECT_THAT(messages, ::testing::ElementsAre("Cannot write to file (" + kDir + "full.lod)\n"));
  EXPECT_EQ(kelm_errorflag, 1);
  EXPECT_EQ(ReadText(kDir + "full.lod"), "old\n");
}

// A write interrupted by SIGINT, as a run ended from the keyboard is.
class InterruptedWrite : public LoadFileOutput {
 public:
  bool write(int fd, std::string_view bytes) override {
    std::raise(SIGINT);
    return LoadFileOutput::write(fd, bytes);
  }
};

TEST_F(Assembly, InterruptEndsTheRunOnceTheLoadFileIsInPlace) {
  WriteFits(kDir + "interrupted.fits", {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}}}});
  db_.modes = {};
  InterruptedWrite disk;
  // The image library's handler ends the run (255) when the signal is
  // taken: only after the load file was renamed into place.
  EXPECT_EXIT(
      {
        set_loadfile_output(&disk);
        feedgen(catalog_, (kDir + "interrupted.fits").c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "IRAF error: interrupt \\(503\\)");
  EXPECT_TRUE(fs::exists(kDir + "interrupted.lod"));
  for (const fs::directory_entry &entry : fs::directory_iterator(kDir)) {
    EXPECT_EQ(entry.path().filename().string().find(".lod."), std::string::npos)
        << "temporary left: " << entry.path();
  }
}

TEST_F(Assembly, LoadFileNamesAreNeverCut) {
  EXPECT_EQ(feedgen_name("dir/x.fits"), "dir/x.lod");
  EXPECT_EQ(feedgen_name("x"), "x.lod");
  const std::string long_dir = "/" + std::string(4000, 'd') + "/";
  EXPECT_EQ(feedgen_name((long_dir + "abcdef.fits").c_str()), long_dir + "abcdef.lod");

  // A deep directory is no hindrance; a file name longer than the load
  // file's FILE_NAME takes is refused, naming the field and its width, and
  // nothing is written.
  const std::string deep = kDir + std::string(130, 'd') + "/";
  fs::create_directories(deep);
  WriteFits(deep + "y.fits", {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}}}});
  db_.modes = {};
  feedgen(catalog_, (deep + "y.fits").c_str());
  EXPECT_THAT(messages, ::testing::ElementsAre("Wrote file (" + deep + "y.lod)\n"));
  EXPECT_EQ(kelm_errorflag, 0);

  messages.clear();
  const std::string at_width = std::string(kMaxFileNameField - 5, 'w') + ".fits";
  const std::string past_width = "x" + at_width;
  for (const std::string &leaf : {at_width, past_width}) {
    WriteFits(kDir + leaf, {Image{16, {2, 2}, {{"INSTRUME", "WFPC2"}}}});
    feedgen(catalog_, (kDir + leaf).c_str());
  }
  const std::string lod = kDir + at_width.substr(0, at_width.size() - 5) + ".lod";
  EXPECT_THAT(messages,
              ::testing::ElementsAre("Wrote file (" + lod + ")\n",
                                     "String too long for internal buffer (" + kDir + past_width +
                                         ": the file name has 128 characters; the load file's "
                                         "FILE_NAME takes 127)\n"));
  EXPECT_FALSE(fs::exists(kDir + "x" + at_width.substr(0, at_width.size() - 5) + ".lod"));
}

// A key is made of the whole mode text: values that differ only far from
// their ends (an ID beside a long fixed column) get keys of their own, so
// the check takes time in proportion to the rows; their repeats are found.
TEST(DupHash, ModesThatShareALongTailHaveKeysOfTheirOwn) {
  constexpr int kModes = 5000;
  const std::string fixed(40, 'f');
  LoadTablePtr t(create_table());
  for (int r = 0; r < 2 * kModes; ++r) {
    put_tab_cell(t.get(), "IDENT", r, ("I" + std::to_string(r % kModes)).c_str());
    put_tab_cell(t.get(), "FIXED", r, fixed.c_str());
  }
  Text keywords;
  init_text(&keywords, 2, 20);
  add_text(&keywords, "IDENT");
  add_text(&keywords, "FIXED");
  DupHash *hash = init_hash(1);
  int repeats = 0;
  for (int r = 0; r < 2 * kModes; ++r) {
    const int found = find_hash(hash, &keywords, t.get(), r);
    EXPECT_EQ(found, r < kModes ? 0 : 1) << r;
    repeats += found;
  }
  EXPECT_EQ(repeats, kModes);
  std::set<std::uint64_t> keys;
  for (std::size_t slot = 0; slot < hash->rows.size(); ++slot) {
    if (hash->rows[slot] >= 0) keys.insert(hash->keys[slot]);
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kModes));
  free_hash(hash);
  free_text(&keywords);
}

TEST(DupHash, RepeatsAreFoundAcrossSharedKeys) {
  // Values equal but for blanks share a key (and a probe start) and are
  // still different modes.
  LoadTablePtr t(create_table());
  const std::vector<std::string> cells = {"AB", "A B", " AB", "AB ", "A B", "XY", "AB"};
  for (std::size_t r = 0; r < cells.size(); ++r) {
    put_tab_cell(t.get(), "MODE", static_cast<int>(r), cells[r].c_str());
    put_tab_cell(t.get(), "UNUSED", static_cast<int>(r), "z");
  }
  Text keywords;
  init_text(&keywords, 2, 20);
  add_text(&keywords, "MODE");
  add_text(&keywords, "ABSENT");  // a column the table lacks is skipped
  // The count given is a hint: a table made for one row grows, and one for
  // a count no file holds is made no larger than for a few thousand.
  for (const int hint : {static_cast<int>(cells.size()), 1, INT_MAX}) {
    DupHash *hash = init_hash(hint);
    EXPECT_LE(hash->rows.size(), 8192u) << hint;
    std::vector<int> found;
    for (std::size_t r = 0; r < cells.size(); ++r) {
      found.push_back(find_hash(hash, &keywords, t.get(), static_cast<int>(r)));
    }
    EXPECT_EQ(found, (std::vector<int>{0, 0, 0, 0, 1, 0, 1})) << hint;
    free_hash(hash);
  }

  put_tab_cell(t.get(), "MODE", 0, std::string(65, 'v').c_str());
  DupHash *hash = init_hash(1);
  EXPECT_EXIT(find_hash(hash, &keywords, t.get(), 0), ::testing::ExitedWithCode(1),
              "String too long for internal buffer");
  free_hash(hash);
  free_text(&keywords);
}

}  // namespace
