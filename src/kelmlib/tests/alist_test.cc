/*
 * Checks the association list: adding a name already present replaces its value in place, lookups
 * are exact and case-sensitive, each_alist walks by index and gives null outputs past the end,
 * match_alist resumes from a caller's cursor, patmatch_alist treats stored names as wildcard
 * patterns, and read_alist builds a list from a text file of pairs. An unreadable file ends the
 * process.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

// Deleter that frees each test's list through free_alist even when an assertion returns early.
struct AlistFree {
  void operator()(Alist *list) const { free_alist(list); }
};
using AlistPtr = std::unique_ptr<Alist, AlistFree>;

TEST(Alist, AddReplacesAndFindsExactly) {
  AlistPtr list(create_alist());
  add_alist(list.get(), "detector", "uvis");
  add_alist(list.get(), "Filter", "f606w");
  add_alist(list.get(), "detector", "ir");
  EXPECT_STREQ(find_alist(list.get(), "detector"), "ir");
  EXPECT_STREQ(find_alist(list.get(), "Filter"), "f606w");
  EXPECT_EQ(find_alist(list.get(), "filter"), nullptr);

  const char *name;
  const char *value;
  // Index 2 gives -1 below, so the second "detector" replaced the first instead of adding a third
  // entry.
  EXPECT_EQ(each_alist(list.get(), 0, &name, &value), 0);
  EXPECT_STREQ(name, "detector");
  EXPECT_STREQ(value, "ir");
  EXPECT_EQ(each_alist(list.get(), 2, &name, &value), -1);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
}

TEST(Alist, MatchAlistWalksWithACursor) {
  AlistPtr list(create_alist());
  add_alist(list.get(), "a.fits", "1");
  add_alist(list.get(), "b.txt", "2");
  add_alist(list.get(), "c.fits", "3");
  // The cursor ends one past the entry that matched: 1 after "a.fits" at index 0, 3 after "c.fits"
  // at index 2, and a failed search leaves it at 3.
  int cursor = 0;
  EXPECT_STREQ(match_alist(list.get(), "*.fits", &cursor), "1");
  EXPECT_EQ(cursor, 1);
  EXPECT_STREQ(match_alist(list.get(), "*.fits", &cursor), "3");
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(match_alist(list.get(), "*.fits", &cursor), nullptr);
  EXPECT_EQ(cursor, 3);
}

TEST(Alist, PatmatchAlistTakesStoredNamesAsPatterns) {
  AlistPtr list(create_alist());
  add_alist(list.get(), "*.c?h", "geis");
  add_alist(list.get(), "*", "any");
  // "x.c0h" fits both stored patterns and gets the value of the one added first.
  EXPECT_STREQ(patmatch_alist(list.get(), "x.c0h"), "geis");
  EXPECT_STREQ(patmatch_alist(list.get(), "x.fits"), "any");
  AlistPtr empty(create_alist());
  EXPECT_EQ(patmatch_alist(empty.get(), "x"), nullptr);
}

TEST(Alist, ReadAlistFromFile) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("alist_test_" + std::to_string(getpid()) + ".txt");
  // A comment line is skipped, a quoted value keeps its blank and drops the words after it, a lone
  // name gets an empty value, and a trailing backslash joins the next line, whose "one" replaces
  // the earlier one.
  std::ofstream(path) << "# pairs\n"
                         "one 1\n"
                         "two \"2 b\" ignored\n"
                         "lonely\n"
                         "one \\\n  again\n";
  AlistPtr list(read_alist(path.c_str()));
  // Removed before the checks, since the list already holds everything it needs.
  std::filesystem::remove(path);
  EXPECT_STREQ(find_alist(list.get(), "one"), "again");
  EXPECT_STREQ(find_alist(list.get(), "two"), "2 b");
  EXPECT_STREQ(find_alist(list.get(), "lonely"), "");
}

TEST(AlistDeathTest, UnreadableFileIsFatal) {
  EXPECT_EXIT(read_alist("/nonexistent/pairs"), testing::ExitedWithCode(1),
              testing::Eq("Cannot open file (/nonexistent/pairs: No such file or directory)\n"));
}

}  // namespace
