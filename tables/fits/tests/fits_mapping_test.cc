// Column mapping between FITS keywords and column descriptors.
#include <gtest/gtest.h>

#include "descriptor.h"
#include "fits_mapping.h"
#include "fits_test_support.h"

namespace tables::fits {
namespace {

using testing::ErrorOf;

// Length counts 2-byte units of the converted type: 3E is three 4-byte reals, 12 bytes, length 6;
// 1J scaled by 0.5 becomes one 8-byte double, length 4.
struct BinaryCase {
  const char* tform;
  const char* tdisp;
  double tscal, tzero;
  int type, stored, nelem, length;
  const char* format;
};

TEST(FitsMapping, BinaryTformsBecomeColumns) {
  const BinaryCase cases[] = {
      {"10A", "", 1, 0, -10, -10, 1, 5, "%-10s"},
      {"20A4", "", 1, 0, -4, -4, 5, 10, "%-4s"},
      {"16X", "", 1, 0, kShort, kShort, 16, 16, "%11d"},
      {"1J", "", 0.5, 0, kDouble, kInt, 1, 4, "%25.16g"},
      {"1I", "", 1, 32768, kReal, kShort, 1, 2, "%15.7g"},
      {"3E", "F8.3", 1, 0, kReal, kReal, 3, 6, "%8.3f"},
      {"1L", "", 1, 0, kBoolean, kBoolean, 1, 2, "%6b"},
      // A logical's TDISP right-justifies, as %6b (written as L6) does.
      {"1L", "L6", 1, 0, kBoolean, kBoolean, 1, 2, "%6b"},
      {"2L", "l8", 1, 0, kBoolean, kBoolean, 2, 4, "%8b"},
      {"d", "", 1, 0, kDouble, kDouble, 1, 4, "%25.16g"},
      {"2C", "", 1, 0, kDouble, kDouble, 4, 16, "%25.16g"},  // real and imaginary parts
      {"0D", "", 1, 0, kDouble, kDouble, 0, 0, "%25.16g"},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.tform);
    ColumnMapping m = tbftyb(c.tform, c.tdisp, c.tscal, c.tzero);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.stored_type, c.stored);
    EXPECT_EQ(m.nelem, c.nelem);
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.format, c.format);
  }
}

// An ASCII column always has one element. A nonzero TZERO turns I6 into a real, and adding TDISP
// I10 makes it a double with format %10d.
TEST(FitsMapping, AsciiTformsBecomeColumns) {
  struct Case {
    const char* tform;
    const char* tdisp;
    double tzero;
    int type, length;
    const char* format;
  } cases[] = {
      {"A8", "", 0, -8, 4, "%-8s"},
      {"I6", "", 0, kInt, 2, "%6d"},
      {"I6", "", 32768, kReal, 2, "%6d"},
      {"I6", "I10", 32768, kDouble, 4, "%10d"},
      {"E10.4", "", 0, kReal, 2, "%10.4e"},
      {"f8.2", "", 0, kReal, 2, "%8.2f"},
      {"D25.17", "", 0, kDouble, 4, "%25.17e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tform) + " " + c.tdisp);
    ColumnMapping m = tbftya(c.tform, c.tdisp, 1.0, c.tzero);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.format, c.format);
    EXPECT_EQ(m.nelem, 1);
  }
}

// Each refusal reports code 1 with the exact message; L is refused in an ASCII table even though
// it is accepted in a binary one.
TEST(FitsMapping, UnusableTformsAreRefused) {
  struct Case {
    bool binary;
    const char* tform;
    const char* message;
  } cases[] = {
      {true, "1M", "can't handle complex double precision"},
      {true, "1PJ(20)", "can't handle variable length arrays"},
      {true, "1K", "unrecognized TFORM:  `1K'"},
      {true, "12", "unrecognized TFORM:  `12'"},
      {false, "L4", "unrecognized TFORM:  `L4'"},
      {false, "", "unrecognized TFORM:  `'"},
  };
  for (const Case& c : cases) {
    auto [code, text] = ErrorOf([&] {
      if (c.binary) tbftyb(c.tform, "", 1, 0);
      else tbftya(c.tform, "", 1, 0);
    });
    EXPECT_EQ(code, 1) << c.tform;
    EXPECT_EQ(text, c.message);
  }
}

TEST(FitsMapping, PrintFormatsBecomeDisplayCodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"%12.5f", "F12.5"}, {"%05d", "I5.5"},     {"%12.3h", "F16.7"}, {"%10.2m", "F12.4"},
      {"%-8s", "A8"},      {"%-20s", "A20"},     {"%11d", "I11"},     {"%25.16g", "G25.16"},
      {"%6b", "L6"},       {"%8x", "Z8"},        {"%08o", "O8.8"},    {"%15.7e", "E15.7"},
  };
  for (const auto& [format, code] : cases) EXPECT_EQ(tbfptf(format), code) << format;
  // With 3 as the second argument the precision is left off, giving G25.
  EXPECT_EQ(tbfptf("%25.16g", 3), "G25");
  EXPECT_EQ(ErrorOf([] { tbfptf("%5q"); }).second, "bad print format `%5q'");
}

// For strings the TFORM counts all characters, so five 8-character elements give 40A8. Integer
// columns get a null value and doubles get 0. In an ASCII table a double needs an E- or g-style
// format, an integer print format cannot be used for a real, and a boolean column is refused.
TEST(FitsMapping, ColumnsBecomeTforms) {
  EXPECT_EQ(BinaryTform(kDouble, 1), "1D");
  EXPECT_EQ(BinaryTform(kInt, 5), "5J");
  EXPECT_EQ(BinaryTform(kShort, 1), "1I");
  EXPECT_EQ(BinaryTform(kBoolean, 2), "2L");
  EXPECT_EQ(BinaryTform(-12, 1), "12A");
  EXPECT_EQ(BinaryTform(-8, 5), "40A8");
  EXPECT_EQ(BinaryNull(kInt), -2147483647L);
  EXPECT_EQ(BinaryNull(kShort), -32767L);
  EXPECT_EQ(BinaryNull(kDouble), 0);

  EXPECT_EQ(tbftfo(kInt, 6, "%6d"), "I6");
  EXPECT_EQ(tbftfo(kReal, 15, "%15.7g"), "E15.7");
  EXPECT_EQ(tbftfo(kReal, 8, "%8.2f"), "F8.2");
  EXPECT_EQ(tbftfo(kDouble, 25, "%25.16g"), "D25.16");
  EXPECT_EQ(tbftfo(-10, 10, "%-10s"), "A10");
  EXPECT_EQ(ErrorOf([] { tbftfo(kDouble, 8, "%8.2f"); }).second,
            "Use E format for double precision in FITS ASCII table");
  EXPECT_EQ(ErrorOf([] { tbftfo(kReal, 8, "%8d"); }).second,
            "Use simple Fortran format for new column in FITS ASCII table");
  EXPECT_EQ(ErrorOf([] { tbftfo(kBoolean, 6, "%6b"); }).second,
            "Boolean column not supported in FITS ASCII table");
}

// Matching ignores case and accepts indexed forms such as TFORM12; a prefix like NAX is not
// reserved.
TEST(FitsMapping, ReservedKeywords) {
  for (const char* k : {"XTENSION", "naxis2", "TFORM12", "TDIM3", "TNULL1", "END", "THEAP"}) {
    EXPECT_TRUE(tbfres(k)) << k;
  }
  for (const char* k : {"EXTNAME", "HISTORY", "ORIGIN", "TELESCOP", "NAX"}) {
    EXPECT_FALSE(tbfres(k)) << k;
  }
}

}  // namespace
}  // namespace tables::fits
