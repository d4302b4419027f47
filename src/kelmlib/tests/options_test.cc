/*
 * Exercises the option store. put_option parses name=value, name+ and name- arguments into a list,
 * get_option looks names up, and each_option walks the list by index. def_option adds defaults
 * from a comma-separated string. The store is global, so SetUp calls init_option and TearDown
 * calls free_option, and the VersionLine test re-initialises it for each case. Parse failures
 * arrive through the message handler as warnings, which the fixture captures as plain text.
 */
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

std::vector<std::string> captured;
// Keeps only the text; the level is checked through kelm_errorflag instead.
void capture(int, const char *text) { captured.emplace_back(text); }

class Options : public testing::Test {
 protected:
  void SetUp() override {
    init_option();
    captured.clear();
    kelm_errorflag = 0;
    kelm_errhandler = capture;
  }
  void TearDown() override {
    free_option();
    kelm_errhandler = nullptr;
    kelm_errorflag = 0;
  }

  // Collects every stored pair in index order. each_option returns nonzero once the index passes
  // the last entry, which ends the loop.
  std::vector<std::pair<std::string, std::string>> all() {
    std::vector<std::pair<std::string, std::string>> out;
    const char *name;
    const char *value;
    for (int i = 0; each_option(i, &name, &value) == 0; ++i) {
      out.emplace_back(name, value);
    }
    return out;
  }
};

TEST(IsOption, FormsOfAnOption) {
  struct Case {
    const char *arg;
    int want;
  };
  for (const Case &c : std::vector<Case>{
           {"v=yes", 1},
           {"v+", 1},
           {"v-", 1},
           {"x=1.fits", 1},
           {"data-", 1},      // a file name ending in "-" is an option
           {"a b=c", 0},      // "=" with a blank: a file name
           {"a b+", 1},       // ... unless it ends in "+" or "-"
           {"=", 1},
           {"file.fits", 0},
           {"", 0},
       }) {
    EXPECT_EQ(is_option(c.arg), c.want) << '"' << c.arg << '"';
  }
}

TEST_F(Options, PutOptionFormsAndFirstValueWins) {
  // The values show the rules. v+ comes before v=no, so v stays yes: the first value given for a
  // name is kept. V is stored apart from v, so names are case-sensitive. Only the first "=" splits
  // k=a=b, which leaves "a=b" as the value.
  for (const char *arg : {"v+", "debug-", "out=x.lod", "empty=", "v=no",
                          "k=a=b", "V=yes"}) {
    put_option(arg);
  }
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(all(), (Pairs{{"v", "yes"},
                          {"debug", "no"},
                          {"out", "x.lod"},
                          {"empty", ""},
                          {"k", "a=b"},
                          {"V", "yes"}}));
  // None of these forms warns.
  EXPECT_TRUE(captured.empty());
}

TEST_F(Options, UnparsableOptionWarns) {
  // An argument with no "=" and no trailing "+" or "-" is stored nowhere and warns once.
  put_option("plain");
  EXPECT_EQ(captured, std::vector<std::string>{"Could not parse option (plain)\n"});
  EXPECT_EQ(kelm_errorflag, 1);
  EXPECT_EQ(all().size(), 0u);
}

TEST_F(Options, DefaultsNeverOverride) {
  put_option("a=given");
  // The return counts the items read, three here, even though "a" was already set and keeps its
  // given value.
  EXPECT_EQ(def_option("a=default,b+,c=3"), 3);
  EXPECT_STREQ(get_option("a"), "given");
  EXPECT_STREQ(get_option("b"), "yes");
  EXPECT_STREQ(get_option("c"), "3");
  // Items stop at the first empty one (a quoted empty item).
  EXPECT_EQ(def_option("d=1,\"\",e=2"), 1);
  // An empty string yields no items.
  EXPECT_EQ(def_option(""), 0);
  // The bad item warns but still counts, and parsing goes on to f, so the result is 2.
  EXPECT_EQ(def_option("bad,f=1"), 2);
  EXPECT_EQ(captured, std::vector<std::string>{"Could not parse option (bad)\n"});
}

TEST_F(Options, VersionLine) {
  struct Case {
    std::vector<const char *> args;
    bool prints;
  };
  // Only a lowercase v whose first stored value is exactly "yes" prints the line. V, YES, or an
  // earlier v=no print nothing.
  for (const Case &c : std::vector<Case>{
           {{}, false},
           {{"v=yes"}, true},
           {{"v+"}, true},
           {{"V=yes"}, false},
           {{"v=no", "v=yes"}, false},
           {{"v=YES"}, false},
       }) {
    // Each case starts from an empty store; otherwise the first value of an earlier case would
    // win.
    init_option();
    captured.clear();
    for (const char *arg : c.args) put_option(arg);
    print_ver();
    EXPECT_EQ(captured,
              c.prints ? std::vector<std::string>{"KELM task installation "
                                                  "date (Mon Feb  4 2002)\n"}
                       : std::vector<std::string>{})
        << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(OptionsDeathTest, UnknownNameIsFatal) {
  init_option();
  // Asking for a name that was never stored is fatal with status 1.
  EXPECT_EXIT(get_option("nosuch"), testing::ExitedWithCode(1),
              testing::Eq("Option name not recognized (nosuch)\n"));
  free_option();
}

}  // namespace
