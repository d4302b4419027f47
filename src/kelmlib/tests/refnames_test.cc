/*
 * Table-driven checks of three kelmlib name helpers. is_number accepts decimal numbers with an
 * optional sign, fraction, exponent and surrounding blanks, and rejects inf, nan, hex and embedded
 * blanks. is_fitsname decides by a case-sensitive extension and ignores a ";n" suffix. localname
 * keeps only the text after the last "/", without any ";n" version, and never truncates.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kelmlib.h"

namespace {

TEST(IsNumber, OnlyPlainDecimalNumbersWithTrailingBlanks) {
  struct Case {
    const char *s;
    int expected;
  };
  for (const Case &c : std::vector<Case>{
           {"3", 1}, {"-2.5e3", 1}, {"7   ", 1}, {" 4", 1}, {"+.5", 1},
           {"7.", 1}, {"1E+05\t\n", 1}, {"3a", 0}, {"", 0}, {"   ", 0},
           {".", 0}, {"-", 0}, {"1e", 0}, {"1e+", 0}, {"INF", 0},
           {"nan", 0}, {"-infinity", 0}, {"0x10", 0}, {"1 2", 0},
           {"12,5", 0}}) {
    EXPECT_EQ(is_number(c.s), c.expected) << "\"" << c.s << "\"";
  }
}

TEST(IsFitsname, ExtensionDecides) {
  struct Case {
    const char *name;
    int expected;
  };
  for (const Case &c : std::vector<Case>{
           {"x.fits", 1}, {"dir.d/x.fit", 1}, {"x.c0f", 1}, {"x.fits;2", 1},
           {"x.FITS", 0}, {"x.c0h", 0}, {"x.imh", 0}, {"x", 0},
           {"x.fitsx", 0}, {"fits", 0}, {"x.ff", 0}}) {
    // ".FITS" is rejected, so case matters; "x.fitsx" and "fits" show the whole extension must
    // match.
    EXPECT_EQ(is_fitsname(c.name), c.expected) << c.name;
  }
}

TEST(Localname, RootAndExtensionWithoutDirectoryOrVersion) {
  EXPECT_STREQ(localname("/data/ref/x.fits;3"), "x.fits");
  EXPECT_STREQ(localname("x.c0h"), "x.c0h");
  EXPECT_STREQ(localname("dir/"), "");
  // Only "/" ends a directory: the name is kept whole.
  EXPECT_STREQ(localname("/d/dol$x.tab"), "dol$x.tab");
  EXPECT_STREQ(localname("ex!a+b:c.tab;2"), "ex!a+b:c.tab");
  // Never cut: a long name comes back whole.
  const std::string root(300, 'r');
  // A 300-character root comes back whole, which shows there is no fixed-length cut.
  EXPECT_EQ(localname(("/d/" + root + ".fits").c_str()), root + ".fits");
}

}  // namespace
