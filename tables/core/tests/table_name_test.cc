/*
 * Tests ParseTableName, which splits a table name into its file, its bracket text, an extension
 * name, number and version, an overwrite flag and row and column selectors. It also tests
 * ParseFileName, a narrow form that gives only the file, the brackets and the extension number.
 * Accepted names are checked field by field against expected parts, and refused ones go through
 * ExpectRefused, which needs kErrBadArgument with the exact message. The second argument bounds
 * the file name and the name in brackets, and the third bounds each selector, as the length tests
 * show with 19 and 1023.
 */
#include "table_name.h"

#include <string>
#include <utility>
#include <vector>

#include "table_fixtures.h"

namespace tables {
namespace {

using testing::ExpectTableError;

// Each name (first) is refused by the full parser with its message (second).
void ExpectRefused(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [name, message] : cases) {
    // Cut to 80 characters because some names here run to thousands of characters, and the trace
    // only has to tell the cases apart.
    SCOPED_TRACE(name.substr(0, 80));
    TableName parts;
    // The call must throw, since ExpectTableError reports a normal return as a failure.
    ExpectTableError([&] { ParseTableName(name, 255, 1023, parts); }, kErrBadArgument,
                     message);
  }
}

// One accepted name and the parts it must give; -1 for hdu or extver and 0 for overwrite mean the
// name did not set them, as the blank-name test shows for hdu and extver.
struct NameCase {
  std::string name;
  std::string file, brackets, extname;
  int hdu, extver, overwrite;
  std::string row, column;
};

TEST(TableName, PartsOfAcceptedNames) {
  // A bare word in brackets is an extension name unless it is wholly numeric, so [2x] gives
  // extname "2x". The abbreviation [o] still sets overwrite, and a second group after a name, as
  // in [sci][2], is its version.
  const NameCase cases[] = {
      {"a.tab", "a.tab", "", "", -1, -1, 0, "", ""},
      {"a.fits[1][r:x>2]", "a.fits", "[1][r:x>2]", "", 1, -1, 0, "x>2", ""},
      // Brackets escaped from the selector splitter stay in the file name.
      {"a\\[b]c.tab", "a\\[b]c.tab", "", "", -1, -1, 0, "", ""},
      // An unescaped group ends the name: what follows it is not read.
      {"tab[1]x[r:a]", "tab", "[1]x[r:a]", "", 1, -1, 0, "", ""},
      {"a.fits[0]", "a.fits", "[0]", "", 0, -1, 0, "", ""},
      {"a.fits[sci]", "a.fits", "[sci]", "sci", -1, -1, 0, "", ""},
      {"a.fits[extname=sci]", "a.fits", "[extname=sci]", "sci", -1, -1, 0, "", ""},
      {"a.fits[SCI,2]", "a.fits", "[SCI,2]", "SCI", -1, 2, 0, "", ""},
      {"a.fits[sci;2]", "a.fits", "[sci;2]", "sci", -1, 2, 0, "", ""},
      {"a.fits[sci][2]", "a.fits", "[sci][2]", "sci", -1, 2, 0, "", ""},
      {"a.fits[extver=2]", "a.fits", "[extver=2]", "", -1, 2, 0, "", ""},
      {"a.fits[extension=3]", "a.fits", "[extension=3]", "", 3, -1, 0, "", ""},
      {"a.fits[3,overwrite]", "a.fits", "[3,overwrite]", "", 3, -1, 1, "", ""},
      {"a.fits[overwrite=no]", "a.fits", "[overwrite=no]", "", -1, -1, 0, "", ""},
      {"a.fits[o]", "a.fits", "[o]", "", -1, -1, 1, "", ""},
      {"a.fits[overwrite+,sci]", "a.fits", "[overwrite+,sci]", "sci", -1, -1, 1, "", ""},
      {"a.fits[overwrite,sci]", "a.fits", "[overwrite,sci]", "sci", -1, -1, 1, "", ""},
      {"a.fits[0,sci]", "a.fits", "[0,sci]", "sci", 0, -1, 0, "", ""},
      {"a.fits[2,sci,overwrite]", "a.fits", "[2,sci,overwrite]", "sci", 2, -1, 1, "", ""},
      {"a.fits[2x]", "a.fits", "[2x]", "2x", -1, -1, 0, "", ""},
      {"a.fits[\"my ext\"]", "a.fits", "[\"my ext\"]", "my ext", -1, -1, 0, "", ""},
      {"a.fits[1][c:x,y]  ", "a.fits", "[1][c:x,y]  ", "", 1, -1, 0, "", "x,y"},
      {"t.tab[column:a][row:b]", "t.tab", "[column:a][row:b]", "", -1, -1, 0, "b", "a"},
  };
  for (const NameCase& c : cases) {
    TableName parts;
    int count = ParseTableName(c.name, 255, 1023, parts);
    EXPECT_GT(count, 0) << c.name;
    EXPECT_EQ(parts.file, c.file) << c.name;
    EXPECT_EQ(parts.brackets, c.brackets) << c.name;
    EXPECT_EQ(parts.extname, c.extname) << c.name;
    EXPECT_EQ(parts.hdu, c.hdu) << c.name;
    EXPECT_EQ(parts.extver, c.extver) << c.name;
    EXPECT_EQ(parts.overwrite, c.overwrite) << c.name;
    EXPECT_EQ(parts.row_selector, c.row) << c.name;
    EXPECT_EQ(parts.column_selector, c.column) << c.name;
  }
}

TEST(TableName, BlankNameIsNoError) {
  TableName parts;
  // Filled beforehand to show that a blank name clears the parts instead of leaving them as they
  // were.
  parts.file = "left over";
  EXPECT_EQ(ParseTableName(" \t\n", 255, 1023, parts), 0);
  EXPECT_EQ(parts.file, "");
  EXPECT_EQ(parts.hdu, -1);
  EXPECT_EQ(parts.extver, -1);
  // A name that holds a blank is not blank, and it gives a nonzero count, 2 for "a b".
  EXPECT_EQ(ParseTableName("a b", 255, 1023, parts), 2);
}

TEST(TableName, Errors) {
  // Messages are compared whole, with the tbnparse prefix where present and the selector error's
  // trailing newline; [e=3] is ambiguous because e begins extname, extver and extension alike.
  ExpectRefused({
      {"a\\[bc.tab", "tbnparse:  unmatched bracket in file name"},
      {"[1]", "tbnparse:  no file name specified"},
      {"a.fits]", "tbnparse:  unmatched ] in file name"},
      {"a.fits[[1]]", "tbnparse:  nested brackets not allowed"},
      {"a.fits[2,sci]", "can't give extension number and EXTNAME or EXTVER"},
      {"a.fits[e=3]", "`e=3' is ambiguous"},
      {"a.fits[-1]", "tbnparse:  extension number can't be negative"},
      {"a.fits[extension=0]", "extension number must be positive"},
      {"a.fits[extension 3]", "table name syntax:  [extension=<n>]"},
      {"a.fits[extension=x]", "tbnparse:  can't read extension number"},
      {"a.fits[2,extension=3]", "can't specify extension number twice"},
      {"a.fits[extname=]", "tbnparse:  missing EXTNAME string"},
      {"a.fits[extver=q]", "tbnparse:  invalid EXTVER number"},
      {"a.fits[extver=2,3]", "tbnparse:  ambiguous number in table name"},
      {"a.fits['x']", "unrecognized character in table name"},
      {"a.fits[a+b]", "syntax error:  `[a+b]'"},
      {"a.fits[\"sci]", "tbnparse:  unmatched quote in table name"},
      {"t.tab[r:a][row:b]", "Unrecognized selector (t.tab[r:a][row:b])\n"},
      {"t.tab[r:a", "No closing bracket (t.tab[r:a)"},
  });
}

// IRAF's integer reader gives 64 bits; numbers beyond the int range must
// not wrap onto another unit (4294967297 onto 1) or pass as "not given".
TEST(TableName, UnitNumbersOutsideTheIntRangeAreUnreadable) {
  // Each number lies just outside an int: 2147483648 is one past the largest, -2147483649 one
  // below the smallest, and 4294967295 to 4294967298 would wrap to -1, 0, 1 and 2.
  ExpectRefused({
      {"a.fits[4294967297]", "tbnparse:  can't read HDU number"},
      {"a.fits[4294967296]", "tbnparse:  can't read HDU number"},
      {"a.fits[4294967295]", "tbnparse:  can't read HDU number"},
      {"a.fits[2147483648,sci]", "tbnparse:  can't read HDU number"},
      {"a.fits[-2147483649]", "tbnparse:  can't read HDU number"},
      {"a.fits[99999999999999999999999]", "tbnparse:  can't read HDU number"},
      {"a.fits[sci,4294967298]", "tbnparse:  can't read HDU number"},
      {"a.fits[extver=4294967298]", "tbnparse:  invalid EXTVER number"},
      {"a.fits[extension=4294967297]", "tbnparse:  can't read extension number"},
  });
  TableName parts;
  // The largest int is still read, and leading zeros do not stop a number: 0002 gives extension 2.
  ParseTableName("a.fits[2147483647]", 255, 1023, parts);
  EXPECT_EQ(parts.hdu, 2147483647);
  ParseTableName("a.fits[sci,2147483647]", 255, 1023, parts);
  EXPECT_EQ(parts.extver, 2147483647);
  ParseTableName("a.fits[extension=0002]", 255, 1023, parts);
  EXPECT_EQ(parts.hdu, 2);
}

// A selector longer than its limit is refused, never cut into another
// selector (the rest of it silently dropped).
TEST(TableName, OverlongSelectorsAreRefused) {
  // With these blanks the row selector is 10 + 1015 + 9 = 1034 characters and the column one 2 +
  // 1015 + 9 = 1026. Cut at 1023, they would leave just row = 1:5 or column a, each valid, with
  // the rest lost.
  const std::string blanks(1015, ' ');
  ExpectRefused({
      {"t.tab[r:row = 1:5 " + blanks + ", row = 3]",
       "tbnparse:  row selector is longer than 1023 characters"},
      {"t.tab[c:a " + blanks + "   ,    b]",
       "tbnparse:  column selector is longer than 1023 characters"},
      {"t.tab[r:" + std::string(3000, 'x') + "]",
       "tbnparse:  row selector is longer than 1023 characters"},
  });
  // Exactly 1023 characters is accepted in both selectors at once.
  const std::string longest(1023, 'x');
  TableName parts;
  ParseTableName("t.tab[r:" + longest + "][c:" + longest + "]", 255, 1023, parts);
  EXPECT_EQ(parts.row_selector, longest);
  EXPECT_EQ(parts.column_selector, longest);

  // The narrow form drops the selectors, whatever their length.
  std::string file, brackets;
  int hdu = 0;
  // The call must still succeed and find extension 2 ahead of the 3000-character selector.
  EXPECT_GT(ParseFileName("t.fits[2][r:" + std::string(3000, 'x') + "]", 255, file,
                          brackets, hdu), 0);
  EXPECT_EQ(file, "t.fits");
  EXPECT_EQ(hdu, 2);
}

TEST(TableName, LengthLimits) {
  TableName parts;
  // A limit of 19 makes the 20-character name one too long; in the next call the file name f fits,
  // but the 30 characters in brackets do not.
  ExpectTableError([&] { ParseTableName(std::string(20, 'f'), 19, 1023, parts); },
                   kErrBadArgument, "tbnparse:  file name is too long");
  ExpectTableError([&] { ParseTableName("f[" + std::string(30, 'e') + "]", 19, 1023, parts); },
                   kErrBadArgument, "tbnparse:  name in brackets is too long");
}

TEST(TableName, NarrowFormCutsTheBracketPart) {
  std::string file, brackets;
  int hdu = 0;
  // The count, 19, equals the length of the whole input, while the bracket text is cut to the
  // limit of 5, giving "[12][".
  EXPECT_EQ(ParseFileName("dir/a.fits[12][c:x]", 5, file, brackets, hdu), 19);
  EXPECT_EQ(file, "dir/a.fits");  // the file name is kept whole up to 255
  EXPECT_EQ(brackets, "[12][");
  EXPECT_EQ(hdu, 12);
}

}  // namespace
}  // namespace tables
