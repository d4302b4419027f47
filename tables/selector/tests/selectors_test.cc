/*
 * Checks how a table name splits into its file part and its row and column selector groups, and
 * how a column selector list picks columns from a table. The ColumnSelection fixture opens a fresh
 * scratch table with seven columns before each test and closes it after, so every case selects
 * from the same order a, B, flux, flux1, FluxErr, err, flux*. Most tests are tables of inputs and
 * expected results, and each failure names the input that produced it; error cases check both the
 * error code and the exact message.
 */
#include "selectors.h"

#include "columns.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "standard_streams.h"
#include "table_fixtures.h"

namespace tables {
namespace {

using testing::ExpectTableError;

// Each case is the whole name, then the file part, row group and column group it should give. Only
// lowercase prefixes followed directly by a colon form a group, after optional blanks or tabs;
// "ROW:", "rows:", "row :" and a bare colon leave the whole name as the file part. Only the first
// colon ends the prefix, so the column group "x:y" keeps its second colon.
TEST(SelectorSplit, Groups) {
  struct Case { std::string name, file, row, column; };
  const Case cases[] = {
      {"tab.fits[1][r:flux=2:][c:flux,err]", "tab.fits[1]", "flux=2:", "flux,err"},
      {"tab[column:a][row:b]", "tab", "b", "a"},
      {"tab\\[x]", "tab\\[x]", "", ""},
      {"tab[a[1]]", "tab[a[1]]", "", ""},
      {"tab[1]x[r:a]", "tab[1]", "", ""},
      {"tab[1][2][3][r:a]", "tab[1][2][3]", "", ""},
      {"tab[r:][r:a>1]", "tab", "a>1", ""},
      {"tab[ROW:a][rows:b]", "tab[ROW:a][rows:b]", "", ""},
      {"tab[row :a]", "tab[row :a]", "", ""},
      {"tab[ \tco:x:y]", "tab", "", "x:y"},
      {"tab[:x]", "tab[:x]", "", ""},
      {"tab", "tab", "", ""},
  };
  for (const Case& c : cases) {
    SelectorParts parts = SplitSelectors(c.name, 1023);
    EXPECT_EQ(parts.file, c.file) << c.name;
    EXPECT_EQ(parts.row, c.row) << c.name;
    EXPECT_EQ(parts.column, c.column) << c.name;
  }
  // The second argument bounds what is returned: here the file part keeps only its first four
  // characters.
  SelectorParts cut = SplitSelectors("tabular[c:abcdef]", 4);
  EXPECT_EQ(cut.file, "tabu");
  EXPECT_EQ(cut.column, "ab");  // the group itself is cut first
}

// Two groups of the same kind are an error naming the whole selector, even under different
// prefixes such as "r:" and "row:". The messages for repeated groups end in a newline; the one for
// an unclosed bracket does not.
TEST(SelectorSplit, Errors) {
  ExpectTableError([] { SplitSelectors("tab[r:a][row:b]", 1023); }, kErrBadArgument,
                   "Unrecognized selector (tab[r:a][row:b])\n");
  ExpectTableError([] { SplitSelectors("tab[c:a][c:b]", 1023); }, kErrBadArgument,
                   "Unrecognized selector (tab[c:a][c:b])\n");
  ExpectTableError([] { SplitSelectors("tab[r:a", 1023); }, kErrBadArgument,
                   "No closing bracket (tab[r:a)");
  // When no bracket starts at pos, NextBracketGroup returns false and empties the group. Otherwise
  // it keeps the contents, escaped closing bracket included, and moves pos just past the closing
  // bracket: index 7 in x[a\]b]c, at the c.
  std::size_t pos = 0;
  std::string group = "left";
  EXPECT_FALSE(NextBracketGroup("x[1]", pos, group, 255));
  EXPECT_EQ(group, "");
  pos = 1;
  EXPECT_TRUE(NextBracketGroup("x[a\\]b]c", pos, group, 255));
  EXPECT_EQ(group, "a\\]b");
  EXPECT_EQ(pos, 7u);
}

// flux holds 20 real elements and every other column one int. The column flux* has a literal star
// in its name, so quoted and escaped stars can be told apart from wildcards.
class ColumnSelection : public testing::ScratchTest {
 protected:
  void SetUp() override {
    testing::ScratchTest::SetUp();
    handle_ = OpenTable(Path("new"), iraf::kNewFile, 0);
    AddColumns(table(), {{"a", "", "", kInt, 1},
                         {"B", "", "", kInt, 1},
                         {"flux", "", "", kReal, 20},
                         {"flux1", "", "", kInt, 1},
                         {"FluxErr", "", "", kInt, 1},
                         {"err", "", "", kInt, 1},
                         {"flux*", "", "", kInt, 1}});
  }
  void TearDown() override {
    CloseTable(handle_);
    testing::ScratchTest::TearDown();
  }
  Table& table() { return TableOf(handle_); }
  // Returns the selected column names in the order the selection built them; capacity is the most
  // selectors the list may hold.
  std::vector<std::string> Select(const std::string& list, int capacity = 20) {
    SelectorList selectors;
    OpenColumnSelection(table(), list, selectors, capacity);
    std::vector<std::string> names;
    for (const auto& s : selectors) names.push_back(s->column->name);
    return names;
  }
  Handle handle_ = 0;
};

using Names = std::vector<std::string>;

// Names match without regard to case, and commas and blanks both separate items. A name given
// twice is kept once, and a list of only separators selects every column. A leading ! or ~
// excludes the named columns, but "a !b" selects both a and B. An unknown name selects nothing and
// raises no error. Quotes or a backslash make a star literal.
TEST_F(ColumnSelection, Lists) {
  const Names all = {"a", "B", "flux", "flux1", "FluxErr", "err", "flux*"};
  const std::pair<std::string, Names> cases[] = {
      {"a", {"a"}},
      {"A,b  c", {"a", "B"}},
      {"b,a", {"B", "a"}},
      {"a,a", {"a"}},
      {" , ,", all},
      {"!", {}},
      {"!a", {"B", "flux", "flux1", "FluxErr", "err", "flux*"}},
      {"~a,b", {"flux", "flux1", "FluxErr", "err", "flux*"}},
      {"a !b", {"a", "B"}},
      {"nosuch", {}},
      {"flux*", {"flux", "flux1", "FluxErr", "flux*"}},
      {"'flux*'", {"flux*"}},
      {"\"FLUX*\"", {"flux*"}},
      {"flux\\*", {"flux*"}},
      {"*err", {"FluxErr", "err"}},
      // However many stars in a row, they match as one, and at once.
      {std::string(120, '*') + "q", {}},
      {"fl" + std::string(120, '*') + "r", {"FluxErr"}},
      {"flux\\**", {"flux*"}},
      {"flux?", {"flux1", "flux*"}},
      {"[ab]", {"a", "B"}},
      {"a#", {}},
  };
  for (const auto& [list, expected] : cases) EXPECT_EQ(Select(list), expected) << list;
  EXPECT_EQ(Select("", 3), (Names{"a", "B", "flux"}));  // capacity bounds all
  EXPECT_EQ(Select("*", 2), (Names{"a", "B"}));
}

// Stars share a long name among them at the cost of its length times the
// pattern's: once, a few over a name of 79 characters took minutes, each
// more star ten times as long.
TEST_F(ColumnSelection, ManyStarsOverLongNames) {
  // Two names of 79 characters that differ only in the last letter, in a table of their own, so
  // that patterns with many stars must scan long names.
  const std::string as(79, 'a');
  const std::string ab = std::string(78, 'a') + "b";
  Handle h = OpenTable(Path("long"), iraf::kNewFile, 0);
  AddColumns(TableOf(h), {{as, "", "", kInt, 1}, {ab, "", "", kInt, 1}});
  std::string thirty;
  // thirty is "a*" thirty times, 60 characters. It matches any name that starts with a and holds
  // at least thirty a's, so both names match; adding "b" keeps only ab.
  for (int k = 0; k < 30; ++k) thirty += "a*";
  const std::pair<std::string, Names> cases[] = {
      {"a*a*a*a*a*a*b", {ab}},
      {thirty + "b", {ab}},
      {thirty + "c", {}},
      {"*a*a*a*a*a*a*a", {as}},
      {thirty, {as, ab}},
  };
  for (const auto& [list, expected] : cases) {
    SelectorList selectors;
    OpenColumnSelection(TableOf(h), list, selectors, 10);
    Names names;
    for (const auto& selector : selectors) names.push_back(selector->column->name);
    EXPECT_EQ(names, expected) << list;
  }
  CloseTable(h);
}

// Each case gives first, last and increment for the single axis of flux. No section, or "*",
// covers 1 to the column's 20 elements; one index makes first equal last; a negative first is kept
// as given.
TEST_F(ColumnSelection, Sections) {
  struct Case { std::string list; int first, last, increment; };
  const Case cases[] = {{"flux(2:10:2)", 2, 10, 2}, {"flux(3)", 3, 3, 1},
                        {"flux(*)", 1, 20, 1},       {"flux", 1, 20, 1},
                        {"flux(4:*)", 4, 20, 1}, {"flux(-3:7)", -3, 7, 1}};
  for (const Case& c : cases) {
    SelectorList selectors;
    OpenColumnSelection(table(), c.list, selectors, 10);
    ASSERT_EQ(selectors.size(), 1u) << c.list;
    const ColumnSelector& s = *selectors[0];
    EXPECT_EQ(s.kept_axes, 1);
    ASSERT_EQ(s.axes.size(), 1u);
    EXPECT_EQ(s.axes[0].first, c.first) << c.list;
    EXPECT_EQ(s.axes[0].last, c.last) << c.list;
    EXPECT_EQ(s.axes[0].increment, c.increment) << c.list;
  }
  // A scalar column still gets one axis entry but keeps no axes.
  SelectorList scalar;
  OpenColumnSelection(table(), "a", scalar, 10);
  EXPECT_EQ(scalar[0]->kept_axes, 0);
  EXPECT_EQ(scalar[0]->axes.size(), 1u);
}

// Every bad list raises kErrBadArgument with its message. Errors cover a section with more
// dimensions than the column, a reversed or malformed range, an unclosed wildcard class (reported
// between ^ and $), and any item over 255 characters. That limit holds for a name, a list file
// path, and quoted text counted with its quotes.
TEST_F(ColumnSelection, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"flux(1:20,1)", "Dimension of section does not match column"},
      {"flux(1,2)", "Dimension of section does not match column"},
      {"flux(5:2)", "Syntax error in array section"},
      {"flux(x)", "Syntax error in array section"},
      {"flux(1:2:3:4)", "Syntax error in array section"},
      {"[ab", "Syntax error in wildcard pattern (^[ab$)"},
      // Items are never cut into other names or other list files.
      {"a " + std::string(256, 'f'), "Column selector item is longer than 255 characters"},
      {"@" + std::string(300, 'd') + "/cols", "Column selector item is longer than 255 characters"},
      {"'" + std::string(254, 'q') + "'", "Column selector item is longer than 255 characters"},
  };
  for (const auto& [list, message] : cases) {
    SCOPED_TRACE(list);
    SelectorList selectors;
    ExpectTableError([&] { OpenColumnSelection(table(), list, selectors, 10); },
                     kErrBadArgument, message);
  }
  // 255 characters is still allowed, both as a bare name and as 253 characters plus two quotes.
  // Neither long item names a column, so only a is selected.
  EXPECT_EQ(Select(std::string(255, 'f') + " a '" + std::string(253, 'q') + "'"),
            (Names{"a"}));
  // Appending to a list that already holds one selector overflows with capacity 1 and succeeds
  // with capacity 2.
  SelectorList full;
  OpenColumnSelection(table(), "a", full, 1);
  ExpectTableError([&] { AppendColumnSelector(table(), *table().columns[1], full, 1); },
                   kErrBadArgument, "Overflow in descriptor array");
  AppendColumnSelector(table(), *table().columns[1], full, 2);
  EXPECT_EQ(full.size(), 2u);
}

// An @ item reads names from a file, where # starts a comment, and puts them in the item's place
// in the order.
TEST_F(ColumnSelection, ListFiles) {
  testing::WriteFile(Path("cols"), {});
  {
    std::ofstream out(Path("cols"));
    out << "# wanted columns\nflux1   # the first\n  b,\n";
  }
  EXPECT_EQ(Select("err @" + Path("cols") + " a"), (Names{"err", "flux1", "B", "a"}));
  // Chains of list files: the list and seven files are as deep as it goes.
  for (int k = 1; k <= 8; ++k) {
    std::ofstream out(Path("f" + std::to_string(k)));
    out << "@" << Path("f" + std::to_string(k + 1)) << "\n";
  }
  { std::ofstream out(Path("f9")); out << "a\n"; }
  ExpectTableError([&] { Select("@" + Path("f1")); }, kErrBadArgument,
                   "Column list has too many nested files");
  { std::ofstream out(Path("f7")); out << "a\n"; }
  EXPECT_EQ(Select("@" + Path("f1")), (Names{"a"}));
  EXPECT_THROW(Select("@" + Path("missing")), TableError);

  // The names of the process's own streams are no list files.
  const auto streams = testing::StandardStreamsOpen();
  for (const char* name : testing::kStreamNames) {
    ExpectTableError([&] { Select(std::string("@") + name); }, iraf::kErrCannotOpenFile,
                     std::string("Cannot open file (") + name + ")");
  }
  EXPECT_EQ(testing::StandardStreamsOpen(), streams);
}

}  // namespace
}  // namespace tables
