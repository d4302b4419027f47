// The names reference tables are handed to the table library by.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "reffile_kinds.h"

namespace {

namespace fs = std::filesystem;
using reffile_kinds::table_library_name;
using reffile_kinds::table_name_refusal;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

TEST(TableNames, RelativeNamesGetAPathTheLibraryReadsLiterally) {
  struct Case {
    const char *name, *library;
  };
  for (const Case &c : {Case{"x.tab", "./x.tab"}, Case{"dol$x.tab", "./dol$x.tab"},
                        Case{"ex!x.tab", "./ex!x.tab"}, Case{"STDOUT", "./STDOUT"},
                        Case{"sub/x.tab", "./sub/x.tab"}, Case{"/abs/dol$x.tab", "/abs/dol$x.tab"}}) {
    EXPECT_EQ(table_library_name(c.name), c.library) << c.name;
    EXPECT_EQ(table_name_refusal(c.name), "") << c.name;
  }
}

TEST(TableNames, BracketsAndTrailingBlanksAreRefusedByName) {
  for (const char *name : {"br[x.tab", "cl]x.tab", "t.tab[1]", "/d/a[b]/x.tab"}) {
    EXPECT_THAT(table_name_refusal(name), HasSubstr("cannot open a name holding [ or ]")) << name;
  }
  for (const char *name : {"x.tab ", "x.tab\t"}) {
    EXPECT_THAT(table_name_refusal(name), HasSubstr("ending in a blank or a tab")) << name;
  }
}

// A path longer than the library takes is reached through its directory,
// held open: the short name leads to the same file.
TEST(TableNames, LongPathsGoThroughTheirHeldDirectory) {
  std::string dir = fs::absolute("held").string();
  while (dir.size() < 600) dir += "/" + std::string(150, 'd');
  fs::create_directories(dir);
  const std::string path = dir + "/t.tab";
  std::ofstream(path) << "x\n";
  EXPECT_EQ(table_name_refusal(path), "");
  const std::string library = table_library_name(path);
  EXPECT_THAT(library, MatchesRegex("/proc/self/fd/[0-9]+/t\\.tab"));
  EXPECT_TRUE(same_file(library, path));
  // The same directory is held once, under one number.
  EXPECT_EQ(table_library_name(dir + "/u.tab"), library.substr(0, library.size() - 5) + "u.tab");

  // A directory that cannot be held: the limit and the system's reason.
  const std::string missing = dir + "/nosuch/t.tab";
  EXPECT_THAT(table_name_refusal(missing),
              HasSubstr("a path longer than the 255 characters the table library takes, and its "
                        "directory could not be held open to reach it by a shorter name (No such "
                        "file or directory)"));
  EXPECT_EQ(table_library_name(missing), "");
  fs::remove_all("held");
}

}  // namespace
