/*
 * Tests file-name handling. split_path breaks a path into directory, root and extension, and
 * breakfname copies those parts into caller buffers of a fixed size. wild_expand turns a pattern
 * into the matching names and appends them to a list. The WildExpand fixture makes a private
 * temporary directory holding a few files, one with a hidden name, and removes it after each test,
 * so patterns are built with in_dir to point inside it. Tests that change the current directory
 * restore it before asserting, because the working directory is shared by the whole process.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

namespace fs = std::filesystem;

TEST(SplitPath, DirectoryRootExtensionAndVersion) {
  struct Case {
    const char *path, *dir, *root, *ext;
  };
  // In these cases the directory part ends at the last "/", "+" or "]". The extension starts at
  // the last "." of what remains. A ";" version is dropped only after a non-empty extension, so
  // "file;3" and "file.;3" keep their whole text as root.
  for (const Case &c : std::vector<Case>{
           {"dir/file.fits", "dir/", "file", ".fits"},
           {"file.fits;3", "", "file", ".fits"},
           {"file;3", "", "file;3", ""},
           {"a/b.c/d", "a/b.c/", "d", ""},
           {"x+y.fits", "x+", "y", ".fits"},
           {"/x.fits", "/", "x", ".fits"},
           {"/x", "/", "x", ""},
           {".x", "", "", ".x"},
           {"a/.x", "a/", "", ".x"},
           {"file.;3", "", "file.;3", ""},
           {"a.b.c0h", "", "a.b", ".c0h"},
           {"host:[dir]f.c0h;1", "host:[dir]", "f", ".c0h"},
           {"d\xc3\xa9/\xc3\xa9.fits", "d\xc3\xa9/", "\xc3\xa9", ".fits"},
           {"", "", "", ""},
       }) {
    const PathParts parts = split_path(c.path);
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.root, c.root) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
  }
}

TEST(BreakFname, FillsAskedPartsAndReportsCutting) {
  char dir[8], root[8], ext[8];
  // The last argument is the longest part that is copied: each 8-byte buffer holds 7 characters
  // and a terminator.
  EXPECT_EQ(breakfname("d/f.fits", dir, root, ext, 7), 0);
  EXPECT_STREQ(dir, "d/");
  EXPECT_STREQ(root, "f");
  EXPECT_STREQ(ext, ".fits");

  // A null pointer skips that part.
  EXPECT_EQ(breakfname("d/f.fits", nullptr, nullptr, ext, 7), 0);
  EXPECT_STREQ(ext, ".fits");

  // A part longer than the field is cut and the caller told so.
  EXPECT_EQ(breakfname("longdirectory/f.fits", dir, root, nullptr, 7), -1);
  // "longdirectory/" is cut to its first 7 characters.
  EXPECT_STREQ(dir, "longdir");
  // Parts not asked for do not count.
  EXPECT_EQ(breakfname("longdirectory/f.fits", nullptr, root, nullptr, 7), 0);
}

class WildExpand : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "wildXXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the string then names the created directory. A null
    // result stops the test before any file is written.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    for (const char *name : {"a.fits", "b.fits", "c.txt", "a.c0h", ".hidden.fits"}) {
      // Each file gets one byte; only the names matter to the patterns.
      std::ofstream(dir_ / name) << "x";
    }
  }
  // remove_all also deletes the folders and files that individual tests add.
  void TearDown() override { fs::remove_all(dir_); }

  std::string in_dir(const std::string &name) const {
    return dir_.string() + "/" + name;
  }

  fs::path dir_;
};

// Sorting both sides compares the names as a set wherever a test does not care about order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(WildExpand, MatchesKeepTheDirectoryPart) {
  std::vector<std::string> list{"prog"};
  // The return is the list's new size: "prog" plus a.fits and b.fits, since the hidden .fits file
  // is skipped.
  EXPECT_EQ(wild_expand(in_dir("*.fits").c_str(), list), 3);
  EXPECT_EQ(sorted(list), sorted({"prog", in_dir("a.fits"), in_dir("b.fits")}));

  list = {"prog"};
  // Each "?" matches exactly one character, so a.c0h, with three after the dot, does not match.
  wild_expand(in_dir("a.????").c_str(), list);
  EXPECT_EQ(sorted(list), sorted({"prog", in_dir("a.fits")}));
}

TEST_F(WildExpand, NoMatchOrMissingDirectoryIsKeptLiterally) {
  std::vector<std::string> list;
  // A pattern with no match, one under a missing directory, and a plain name are each appended as
  // written.
  wild_expand(in_dir("*.none").c_str(), list);
  wild_expand(in_dir("missing/*.fits").c_str(), list);
  wild_expand("plain name.fits", list);
  EXPECT_EQ(list, (std::vector<std::string>{in_dir("*.none"),
                                            in_dir("missing/*.fits"),
                                            "plain name.fits"}));
}

TEST_F(WildExpand, CurrentDirectoryWhenThePatternNamesNone) {
  const fs::path before = fs::current_path();
  // The patterns name no directory, so the matches are bare names in the current directory.
  fs::current_path(dir_);
  std::vector<std::string> list;
  wild_expand("*.txt", list);
  wild_expand("*", list);
  fs::current_path(before);
  // "*.txt" ran first, so its single match sits at index 0.
  EXPECT_EQ(list.at(0), "c.txt");
  // As a shell's "*": neither "." nor ".." nor a hidden name.
  EXPECT_EQ(sorted({list.begin() + 1, list.end()}),
            sorted({"a.fits", "b.fits", "c.txt", "a.c0h"}));
}

TEST_F(WildExpand, OnlyAPatternWithALeadingDotMatchesHiddenNames) {
  std::vector<std::string> list;
  // A leading dot in the pattern reaches .hidden.fits, but "?" does not match a leading dot, so
  // the second pattern finds nothing and is kept as written.
  wild_expand(in_dir(".*").c_str(), list);
  wild_expand(in_dir("?hidden.fits").c_str(), list);
  EXPECT_EQ(list, (std::vector<std::string>{in_dir(".hidden.fits"), in_dir("?hidden.fits")}));
}

TEST_F(WildExpand, EveryMatchIsKept) {
  // Far more names than the tool's old fixed list held.
  const fs::path many = dir_ / "many";
  fs::create_directory(many);
  // 5000 empty files. The expected count 5001 includes the initial "prog".
  for (int i = 0; i < 5000; ++i) std::ofstream(many / ("r" + std::to_string(i) + ".fits"));
  std::vector<std::string> list{"prog"};
  EXPECT_EQ(wild_expand((many.string() + "/*.fits").c_str(), list), 5001);
  // Putting the matches into a set shows all 5000 are distinct.
  EXPECT_EQ(std::set<std::string>(list.begin() + 1, list.end()).size(), 5000u);
}

TEST_F(WildExpand, OnlySlashEndsTheDirectoryPart) {
  // A folder named x+ holds b.fits. Unlike split_path, wild_expand keeps "x+" as part of the file
  // pattern, so nothing inside that folder is found.
  fs::create_directory(dir_ / "x+");
  std::ofstream(dir_ / "x+" / "b.fits") << "x";
  std::ofstream(dir_ / "x+a.fits") << "x";
  std::vector<std::string> list;
  wild_expand(in_dir("x+*.fits").c_str(), list);
  EXPECT_EQ(list, std::vector<std::string>{in_dir("x+a.fits")});

  list.clear();
  wild_expand(in_dir("*.fits;2").c_str(), list);  // version dropped
  // With ";2" removed, "*.fits" matches the three visible .fits files but not the hidden one.
  EXPECT_EQ(sorted(list), sorted({in_dir("a.fits"), in_dir("b.fits"),
                                  in_dir("x+a.fits")}));
}

// As a shell expands them: every part of the pattern, the folders too, and
// the matches sorted by their bytes (upper case before lower, "-" before
// "/"), whatever order the folders list them in.
TEST_F(WildExpand, EveryPartIsExpandedAndTheMatchesSorted) {
  // The folders are created out of name order and include a hidden one, so the expected order can
  // only come from sorting.
  for (const char *folder : {"d2", "d1", "d1-x", "d3", ".dh"}) fs::create_directory(dir_ / folder);
  for (const char *name : {"d2/a.fits", "d1/b.fits", "d1/a.fits", "d1-x/a.fits", ".dh/a.fits",
                           "d1/B.fits"}) {
    std::ofstream(dir_ / name) << "x";
  }
  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  };
  // "d?" matches d1, d2 and d3 but not d1-x, and the empty d3 adds nothing. "*" skips .dh, which
  // only ".*" reaches.
  const Case cases[] = {
      {"*/a.fits", {"d1-x/a.fits", "d1/a.fits", "d2/a.fits"}},
      {"d?/*.fits", {"d1/B.fits", "d1/a.fits", "d1/b.fits", "d2/a.fits"}},
      {"d*/?.fits", {"d1-x/a.fits", "d1/B.fits", "d1/a.fits", "d1/b.fits", "d2/a.fits"}},
      {".*/a.fits", {".dh/a.fits"}},
      {"*/none.fits", {"*/none.fits"}},  // nothing matches: the pattern itself
  };
  for (const Case &c : cases) {
    std::vector<std::string> list;
    wild_expand(in_dir(c.pattern).c_str(), list);
    std::vector<std::string> expected;
    for (const std::string &name : c.expected) expected.push_back(in_dir(name));
    // The expected names are already in byte order, so the list is compared exactly as produced,
    // unsorted.
    EXPECT_EQ(list, expected) << c.pattern;
  }
  // In the current folder too, where the names carry no folder in front.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  std::vector<std::string> list;
  wild_expand("*/a.fits", list);
  fs::current_path(before);
  EXPECT_EQ(list, (std::vector<std::string>{"d1-x/a.fits", "d1/a.fits", "d2/a.fits"}));
}

TEST_F(WildExpand, LongDirectoryNamesAreKeptWhole) {
  fs::path deep = dir_;
  // Six nested levels of 40 repeated letters make a path far longer than 200 characters before the
  // file name.
  for (int i = 0; i < 6; ++i) deep /= std::string(40, static_cast<char>('k' + i));
  fs::create_directories(deep);
  std::ofstream(deep / "long.fits") << "x";
  const std::string pattern = deep.string() + "/*.fits";
  // Guards that the pattern really is longer than 200 characters, so the case is truly exercised.
  ASSERT_GT(pattern.size(), 200u);

  std::vector<std::string> list;
  wild_expand(pattern.c_str(), list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], deep.string() + "/long.fits");
  // The returned name must point at the real file, not at a cut-off path.
  EXPECT_TRUE(fs::exists(list[0]));
}

}  // namespace
