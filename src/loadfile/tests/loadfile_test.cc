/*
 * Tests the load-file format end to end: the text format_loadfile lays out, how read_loadfile
 * parses it and which files it refuses, and how write_loadfile replaces a file on disk. The
 * fixture makes a fresh temporary directory per test and removes it afterwards; parse writes text
 * to in.lod there and reads it back after resetting lod_error. The write tests check that a target
 * is replaced whole: no temporary left beside it, links kept, an existing file's permissions kept,
 * and on failure the old bytes untouched. FailingOutput, installed through set_loadfile_output,
 * fails one step of create, write, close or rename, and EXPECT_EXIT runs cases in a child so
 * resource limits and user changes stay out of the test process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "loadfile.h"

namespace {

namespace fs = std::filesystem;

class LoadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "loadfile_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so the string's own buffer is passed; nullptr means no
    // directory was made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string &name) const { return (dir_ / name).string(); }

  std::string put_file(const std::string &name, const std::string &contents) const {
    // The unnamed stream is destroyed at the end of this statement, so the file is closed and
    // complete before its path is returned.
    std::ofstream(path(name), std::ios::binary) << contents;
    return path(name);
  }

  static std::string contents_of(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Reads `text` as a load file; nullptr means it was refused.
  LoadTablePtr parse(const std::string &text) {
    lod_error = nullptr;
    // Wrapped at once so the table is freed even when a later expectation fails.
    return LoadTablePtr(read_loadfile(put_file("in.lod", text).c_str()));
  }

  fs::path dir_;
};

// A table with every kind of value the writer has to carry.
LoadTablePtr sample_table() {
  LoadTablePtr t(create_table());
  // A header comment with a leading blank and an inner newline; with the empty KORB_FLAG and the
  // row comments below, this covers a value with nothing after "=", one with no final newline and
  // one that is only a newline.
  put_tab_key(t.get(), "COMMENT", " first line\n second line\n");
  put_tab_key(t.get(), "FILE_NAME", "x.fits");
  put_tab_key(t.get(), "KORB_FLAG", "");
  put_tab_cell(t.get(), "PEDIGREE", 0, "INFLIGHT 01/02/2000");
  put_tab_cell(t.get(), "COMMENT", 0, " no final newline");
  put_tab_cell(t.get(), "DETECTOR", 0, "1");
  put_tab_cell(t.get(), "PEDIGREE", 1, "GROUND");
  put_tab_cell(t.get(), "DETECTOR", 1, "2");
  put_tab_cell(t.get(), "PEDIGREE", 2, "DUMMY");
  put_tab_cell(t.get(), "COMMENT", 2, "\n");
  return t;
}

TEST_F(LoadFileTest, LayoutPutsCommentLastInEveryBlock) {
  // Each COMMENT is written as "COMMENT =" directly followed by its value, so the value's own
  // leading blank supplies the space; row 1, whose comment was never set, still gets "COMMENT =",
  // and the DUMMY row writes "DETECTOR = " with no value.
  EXPECT_EQ(format_loadfile(sample_table().get()),
            "FILE_NAME = x.fits\n"
            "KORB_FLAG = \n"
            "COMMENT = first line\n"
            " second line\n"
            "ENDHEADER\n\n"
            "PEDIGREE = INFLIGHT 01/02/2000\n"
            "DETECTOR = 1\n"
            "COMMENT = no final newline\n"
            "ENDROW\n\n"
            "PEDIGREE = GROUND\n"
            "DETECTOR = 2\n"
            "COMMENT =\n"
            "ENDROW\n\n"
            "PEDIGREE = DUMMY\n"
            "DETECTOR = \n"
            "COMMENT =\n"
            "ENDROW\n\n"
            "ENDFILE\n");
  LoadTablePtr empty(create_table());
  // An empty table still carries both end words.
  EXPECT_EQ(format_loadfile(empty.get()), "ENDHEADER\n\nENDFILE\n");
}

TEST_F(LoadFileTest, RoundTrip) {
  LoadTablePtr t = sample_table();
  // Runs of blanks inside a value, which the reader collapses.
  put_tab_key(t.get(), "USEAFTER_DATE", "Feb  4   2002");
  const std::string out = path("out.lod");
  ASSERT_EQ(write_loadfile(out.c_str(), t.get()), 0);

  LoadTablePtr back(read_loadfile(out.c_str()));
  ASSERT_NE(back, nullptr) << lod_error;
  EXPECT_STREQ(get_tab_key(back.get(), "COMMENT"), " first line\n second line\n");
  EXPECT_STREQ(get_tab_key(back.get(), "FILE_NAME"), "x.fits");
  EXPECT_STREQ(get_tab_key(back.get(), "KORB_FLAG"), "");
  EXPECT_STREQ(get_tab_key(back.get(), "USEAFTER_DATE"), "Feb 4 2002");  // runs of blanks
  EXPECT_STREQ(get_tab_keyname_bynum(back.get(), 3), "COMMENT");  // read back in file order
  ASSERT_EQ(back->nrow, 3);
  ASSERT_EQ(back->ncol, 3);
  EXPECT_STREQ(get_tab_colname(back.get(), 2), "COMMENT");
  EXPECT_STREQ(get_tab_cell(back.get(), "PEDIGREE", 0), "INFLIGHT 01/02/2000");
  // The writer ended this comment with a newline and the reader keeps a comment's text exactly, so
  // it comes back one newline longer; row 1's unset comment, written as "COMMENT =", reads back as
  // just the newline.
  EXPECT_STREQ(get_tab_cell(back.get(), "COMMENT", 0), " no final newline\n");
  EXPECT_STREQ(get_tab_cell(back.get(), "COMMENT", 1), "\n");
  EXPECT_STREQ(get_tab_cell(back.get(), "DETECTOR", 2), "");
  EXPECT_STREQ(get_tab_cell(back.get(), "PEDIGREE", 2), "DUMMY");

  // Once read back, a table writes the same bytes again.
  ASSERT_EQ(write_loadfile(out.c_str(), back.get()), 0);
  LoadTablePtr again(read_loadfile(out.c_str()));
  ASSERT_NE(again, nullptr);
  // Compared with back rather than t, because the first round trip already added the newline to
  // row 0's comment.
  EXPECT_EQ(format_loadfile(again.get()), format_loadfile(back.get()));
}

TEST_F(LoadFileTest, ReaderAcceptsCaseBlanksAndComments) {
  // After the COMMENT line every following line is taken verbatim, blank and "#" lines included,
  // until an end word; in the rows, a "#" line after leading blanks is an ordinary comment, and
  // blank lines after ENDFILE are allowed.
  LoadTablePtr t = parse(
      "# a comment line\n"
      "\n"
      "  name  one =  a   b \n"
      "COMMENT = c1\n"
      "# kept: part of the comment\n"
      "\n"
      "EndHeader   \n"
      "col = 1\n"
      "   # comment between cells\n"
      "comment =\n"
      "endrow\t\n"
      "ENDROW\n"
      "ENDFILE\n"
      "\n"
      "  \n");
  ASSERT_NE(t, nullptr) << lod_error;
  // The name is cleaned and upper-cased; the value loses its outer blanks and its inner runs
  // collapse to one.
  EXPECT_STREQ(get_tab_key(t.get(), "NAME ONE"), "a b");
  // " c1\n" followed by the two lines after it, each with its newline.
  EXPECT_STREQ(get_tab_key(t.get(), "COMMENT"), " c1\n# kept: part of the comment\n\n");
  ASSERT_EQ(t->nrow, 1);  // the empty last row is absent
  EXPECT_STREQ(get_tab_cell(t.get(), "COL", 0), "1");
  EXPECT_STREQ(get_tab_cell(t.get(), "COMMENT", 0), "\n");
}

TEST_F(LoadFileTest, RowsAndColumnsInTheLaterRows) {
  // A new column on the first line of row 1 gets an empty cell in row 0.
  LoadTablePtr t = parse(
      "ENDHEADER\nA = a0\nENDROW\nB = b1\nA = a1\nENDROW\nA = a2\nENDROW\nENDFILE\n");
  ASSERT_NE(t, nullptr) << lod_error;
  ASSERT_EQ(t->nrow, 3);
  // B first appears in row 1, and rows 0 and 2 read it back empty.
  EXPECT_STREQ(get_tab_cell(t.get(), "B", 0), "");
  EXPECT_STREQ(get_tab_cell(t.get(), "B", 1), "b1");
  EXPECT_STREQ(get_tab_cell(t.get(), "B", 2), "");
}

TEST_F(LoadFileTest, SyntaxErrorsNameTheirLine) {
  struct Case {
    const char *what;
    std::string text;
    const char *error;
  };
  const Case cases[] = {
      {"ENDFILE without newline", "ENDHEADER\nA = 1\nENDROW\nENDFILE",
       "Syntax error in loadile at line 4"},
      {"content without =", "K = 1\nNOEQUALS\nENDHEADER\nENDFILE\n",
       "Syntax error in loadile at line 2"},
      {"end word after leading blanks", "ENDHEADER\nA = 1\n  ENDROW\nENDFILE\n",
       "Syntax error in loadile at line 3"},
      {"# line after ENDFILE", "ENDHEADER\nENDFILE\n\n# late\n",
       "Syntax error in loadile at line 4"},
      {"text after ENDFILE", "ENDHEADER\nENDFILE\nA = 1\n", "Syntax error in loadile at line 3"},
      {"premature end in the header", "K = 1\n\n", "Syntax error in loadile at line 2"},
      {"premature end in the rows", "ENDHEADER\nA = 1\nENDROW\n",
       "Syntax error in loadile at line 3"},
      {"empty file", "", "Syntax error in loadile at line 0"},
      {"ENDROW in the header", "ENDROW\nENDHEADER\nENDFILE\n",
       "Syntax error in loadile at line 1"},
      {"ENDFILE in the header", "K = 1\nENDFILE\n", "Syntax error in loadile at line 2"},
      {"ENDHEADER in the rows", "ENDHEADER\nA = 1\nENDHEADER\nENDFILE\n",
       "Syntax error in loadile at line 3"},
      {"ENDHEADER ends a row comment", "ENDHEADER\nCOMMENT = x\nENDHEADER\nENDFILE\n",
       "Syntax error in loadile at line 3"},
      {"new column on row 1's second line",
       "ENDHEADER\nA = 1\nENDROW\nA = 2\nB = 2\nENDROW\nENDFILE\n",
       "Syntax error in loadile at line 5"},
      {"empty middle row", "ENDHEADER\nA = 1\nENDROW\nENDROW\nA = 3\nENDROW\nENDFILE\n",
       "Syntax error in loadile at line 5"},
      {"empty first row", "ENDHEADER\nENDROW\nA = a1\nENDROW\nENDFILE\n",
       "Syntax error in loadile at line 3"},
  };
  // Each case must fail with the reader's message, which replaces any message the table left.
  for (const Case &c : cases) {
    EXPECT_EQ(parse(c.text), nullptr) << c.what;
    EXPECT_STREQ(lod_error, c.error) << c.what;
  }
  // Lines have no length limit.
  const std::string long_value(5000, 'v');
  // A 5,000-character value on a single line.
  LoadTablePtr t = parse("K = " + long_value + "\nENDHEADER\nENDFILE\n");
  ASSERT_NE(t, nullptr) << lod_error;
  EXPECT_EQ(std::string(get_tab_key(t.get(), "K")), long_value);
}

TEST_F(LoadFileTest, MissingFileCannotBeOpened) {
  lod_error = nullptr;
  EXPECT_EQ(read_loadfile(path("absent.lod").c_str()), nullptr);
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
  lod_error = nullptr;
  // A directory opens for reading but is still refused.
  EXPECT_EQ(read_loadfile(dir_.c_str()), nullptr);  // a directory
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
}

// The longest lines the tool writes: a file name of the 127 characters
// FILE_NAME takes, mode values of 63 and a long comment.
TEST_F(LoadFileTest, EveryLineTheWriterWritesReadsBack) {
  LoadTablePtr t(create_table());
  // 122 characters plus ".fits" make the 127.
  put_tab_key(t.get(), "FILE_NAME", (std::string(122, 'f') + ".fits").c_str());
  put_tab_key(t.get(), "COMPARISON_FILE", std::string(127, 'c').c_str());
  put_tab_key(t.get(), "COMMENT", (" " + std::string(300, 'x') + "\n").c_str());
  put_tab_cell(t.get(), "DETECTOR", 0, std::string(63, 'd').c_str());
  put_tab_cell(t.get(), "DETECTOR", 1, "2");
  const std::string out = path("long.lod");
  ASSERT_EQ(write_loadfile(out.c_str(), t.get()), 0);
  lod_error = nullptr;
  LoadTablePtr back(read_loadfile(out.c_str()));
  ASSERT_NE(back, nullptr) << lod_error;
  EXPECT_EQ(format_loadfile(back.get()), format_loadfile(t.get()));
}

TEST_F(LoadFileTest, LongPathsAreWrittenWhole) {
  // A file name near the system's limit and a path far beyond 127 bytes.
  const fs::path deep = dir_ / std::string(100, 'd') / std::string(100, 'e');
  fs::create_directories(deep);
  // A 254-character file name below two 100-character directories.
  const std::string out = (deep / (std::string(250, 'n') + ".lod")).string();
  LoadTablePtr t = sample_table();
  ASSERT_EQ(write_loadfile(out.c_str(), t.get()), 0) << lod_error;
  EXPECT_EQ(contents_of(out), format_loadfile(t.get()));
  // Only the written file remains in its directory, so no temporary file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);

  // A whole path of the system's 4,095 characters, which leaves no room for
  // a temporary name of the target's name and a suffix.
  std::string longest = dir_.string();
  while (longest.size() + 1 + 200 + 1 + 8 < 4095) longest += "/" + std::string(200, 'f');
  fs::create_directories(longest);
  const std::string leaf(4095 - longest.size() - 1 - 4, 'm');
  const std::string at_limit = longest + "/" + leaf + ".lod";
  ASSERT_EQ(at_limit.size(), 4095u);
  ASSERT_EQ(write_loadfile(at_limit.c_str(), t.get()), 0) << lod_error;
  EXPECT_EQ(contents_of(at_limit), format_loadfile(t.get()));
  EXPECT_EQ(std::distance(fs::directory_iterator(longest), fs::directory_iterator()), 1);
}

TEST_F(LoadFileTest, PermissionsAreThoseOfAFileWrittenInPlace) {
  // With umask 022 a newly created file gets 0644.
  const mode_t old_mask = umask(022);
  LoadTablePtr t = sample_table();
  const std::string out = path("perm.lod");
  ASSERT_EQ(write_loadfile(out.c_str(), t.get()), 0);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // new: the usual permissions

  // A replaced file must keep the 0640 it had.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  ASSERT_EQ(write_loadfile(out.c_str(), t.get()), 0);
  umask(old_mask);
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // replaced: the old file's
}

TEST_F(LoadFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  LoadTablePtr t = sample_table();
  fs::create_directory(dir_ / "real");
  const std::string target = put_file("real/x.lod", "ENDHEADER\n\nENDFILE\n");
  const std::string link = path("x.lod");
  // The target is relative to the link's directory, so it resolves to the file under real
  // regardless of the working directory.
  ASSERT_EQ(symlink("real/x.lod", link.c_str()), 0);  // relative to the link
  const std::string chained = path("chained.lod");
  // A link to a link: the write must follow both levels to reach the target.
  ASSERT_EQ(symlink(link.c_str(), chained.c_str()), 0);

  for (const std::string &name : {link, chained}) {
    ASSERT_EQ(write_loadfile(name.c_str(), t.get()), 0) << name;
    EXPECT_TRUE(fs::is_symlink(name)) << name;
    EXPECT_EQ(contents_of(target), format_loadfile(t.get())) << name;
  }
  // After writing through both links, the target's directory holds only the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);

  // A link that points nowhere yet makes the file it points to.
  const std::string dangling = path("dangling.lod");
  ASSERT_EQ(symlink("real/new.lod", dangling.c_str()), 0);
  ASSERT_EQ(write_loadfile(dangling.c_str(), t.get()), 0);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(contents_of(path("real/new.lod")), format_loadfile(t.get()));
}

// A failed write says why in the system's words. Each case runs in a child:
// a file-size limit, and a folder the user may not write (a privileged
// process is made an ordinary user first, as it writes anywhere).
TEST_F(LoadFileTest, FailedWritesCarryTheSystemsReason) {
  LoadTablePtr t = sample_table();
  fs::create_directory(dir_ / "ro");
  // dir_ comes from mkdtemp with mode 0700; 0755 lets an ordinary user reach ro, which it may
  // enter but not write.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
  auto write_and_tell = [&](const std::string &out) {
    // The child exits 1 if the write wrongly succeeds; otherwise it prints the reason to stderr,
    // which EXPECT_EXIT matches, and exits 0.
    if (write_loadfile(out.c_str(), t.get()) == 0) _exit(1);
    std::fprintf(stderr, "%s\n", with_lod_reason(out).c_str());
    _exit(0);
  };
  // Room for the child's message (the test reads it from a file), not for
  // the load file.
  constexpr rlim_t kLimit = 128;
  // The file must be longer than the limit so the write fails part-way.
  ASSERT_GT(format_loadfile(t.get()).size(), kLimit);
  auto limited = [&] {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the child
    // by signal.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    write_and_tell(path("big.lod"));
  };
  EXPECT_EXIT(limited(), ::testing::ExitedWithCode(0), "big.lod: File too large\n");
  auto unprivileged = [&] {
    // The group is changed first, since after setuid an ordinary process could no longer change
    // it; exit code 2 marks a failed setup.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    write_and_tell(path("ro/x.lod"));
  };
  EXPECT_EXIT(unprivileged(), ::testing::ExitedWithCode(0), "ro/x.lod: Permission denied\n");
}

// In a sticky folder every user may write, a link another user planted is
// not followed: the file it leads to is left as it was, and the refusal
// names the link.
TEST_F(LoadFileTest, AnotherUsersLinkInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need a privileged process";
  const std::string target = put_file("roots.txt", "root's own\n");
  fs::create_directory(dir_ / "shared");
  // 01777 lets every user create entries, with the sticky bit set.
  ASSERT_EQ(chmod((dir_ / "shared").c_str(), 01777), 0);
  const std::string link = path("shared/x.lod");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // lchown changes the owner of the link itself, not of the file it points to.
  ASSERT_EQ(lchown(link.c_str(), 4321, 4321), 0);

  LoadTablePtr t = sample_table();
  EXPECT_EQ(write_loadfile(link.c_str(), t.get()), -1);
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
  EXPECT_NE(lod_reason.find(link + " is a symbolic link"), std::string::npos) << lod_reason;
  // The file behind the link keeps its bytes and the link is still in place.
  EXPECT_EQ(contents_of(target), "root's own\n");
  EXPECT_TRUE(fs::is_symlink(link));
}

// Fails the chosen step of a write and counts what was left behind.
class FailingOutput : public LoadFileOutput {
 public:
  enum Step { kNone, kCreate, kWrite, kClose, kRename };
  explicit FailingOutput(Step fail) : fail_(fail) {}

  int create_beside(const std::string &target, std::string *temp_path) override {
    // Failing here creates nothing, so no temporary exists to clean up.
    if (fail_ == kCreate) return -1;
    const int fd = LoadFileOutput::create_beside(target, temp_path);
    // Records which temporary path the real output chose.
    temp_ = *temp_path;
    return fd;
  }
  bool write(int fd, std::string_view bytes) override {
    if (fail_ == kWrite) {
      // Half the bytes reach the temporary file before the failure, so a partly written file
      // exists and must be removed by the writer.
      LoadFileOutput::write(fd, bytes.substr(0, bytes.size() / 2));  // a short write
      return false;
    }
    return LoadFileOutput::write(fd, bytes);
  }
  // The real close always runs first, so a failed close still leaves no descriptor open.
  bool close(int fd) override { return LoadFileOutput::close(fd) && fail_ != kClose; }
  bool rename(const std::string &from, const std::string &to) override {
    // A failing rename never calls the real one, leaving the temporary in place for the writer to
    // remove.
    return fail_ != kRename && LoadFileOutput::rename(from, to);
  }

  std::string temp_;

 private:
  Step fail_;
};

TEST_F(LoadFileTest, FailedWriteLeavesTheOldFileWhole) {
  const std::string old_bytes = "ENDHEADER\n\nENDFILE\n";
  LoadTablePtr t = sample_table();
  struct Case {
    FailingOutput::Step step;
    const char *error;
  };
  const Case cases[] = {
      {FailingOutput::kCreate, "Cannot open loadfile"},
      {FailingOutput::kWrite, "Cannot write loadfile"},
      {FailingOutput::kClose, "Cannot write loadfile"},
      {FailingOutput::kRename, "Cannot write loadfile"},
  };
  for (const Case &c : cases) {
    // Re-created on each pass so every case starts from the same old bytes.
    const std::string out = put_file("old.lod", old_bytes);
    FailingOutput failing(c.step);
    // Installed only around this write; the previous output is restored right after, so later
    // writes use the real one.
    LoadFileOutput *previous = set_loadfile_output(&failing);
    lod_error = nullptr;
    const int result = write_loadfile(out.c_str(), t.get());
    set_loadfile_output(previous);
    EXPECT_EQ(result, -1) << c.step;
    EXPECT_STREQ(lod_error, c.error) << c.step;
    EXPECT_EQ(contents_of(out), old_bytes) << c.step;
    // old.lod must be the directory's only entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "temporary file left behind after step " << c.step;
  }

  // The real output replaces the old file.
  const std::string out = path("old.lod");
  ASSERT_EQ(write_loadfile(out.c_str(), t.get()), 0);
  EXPECT_EQ(contents_of(out), format_loadfile(t.get()));

  lod_error = nullptr;
  // A missing directory fails at the create step, hence the open message.
  EXPECT_EQ(write_loadfile(path("no/such/dir.lod").c_str(), t.get()), -1);
  EXPECT_STREQ(lod_error, "Cannot open loadfile");
}

}  // namespace
