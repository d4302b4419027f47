#include "number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "table_error.h"

namespace tables::numbers {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Printed {
  const char* format;
  double value;
  const char* text;
};

void ExpectPrinted(const Printed& c) {
  EXPECT_EQ(FormatDouble(c.format, c.value), c.text) << c.format << " of " << c.value;
}

// IRAF's layout, each convention beside the correctly rounded digits.
TEST(NumberText, PrintsCorrectDigitsInIrafsLayout) {
  const Printed cases[] = {
      // "e" and "g" count significant digits; the exponent form is "E",
      // without "+" or leading zeros, and keeps its trailing zeros.
      {"%15.7g", 1e10, "    1.000000E10"},
      {"%12.3e", 12345.678, "      1.23E4"},
      {"%12.3e", 0.5, "     5.00E-1"},
      {"%12.3e", 9.9999, "      1.00E1"},
      {"%e", 0.5, "5.000000000000000E-1"},
      {"%g", 1e-5, "1.000000000000000E-5"},
      // Fixed notation ends in a point and drops trailing zeros; it is used
      // when, with every digit of the precision, it is no longer than the
      // exponent form.
      {"%g", 3.0, "3."},
      {"%g", 0.0, "0."},
      {"%g", 0.1, "0.1"},
      {"%25.16g", 100.0, "                     100."},
      {"%15.7g", 123456789.0, "     123456789."},
      {"%15.7g", 1e9, "     1.000000E9"},
      {"%15.7g", 0.001, "          0.001"},
      {"%15.7g", 0.0001, "    1.000000E-4"},
      {"%g", 1e18, "1000000000000000000."},
      {"%g", 1e19, "1.000000000000000E19"},
      // A whole number shows its integer part whole and exact.
      {"%25.16g", 12345678901234567.0, "       12345678901234568."},
      // The correct digits where IRAF's formatter printed others (in the
      // comments): C's and std::to_chars's.
      {"%25.16g", 99.75, "                    99.75"},  // 99.74999999999999
      {"%g", 123456789.0, "123456789."},                 // 123456789.0000001
      {"%g", 1e100, "1.000000000000000E100"},            // 1.000000000000001E100
      {"%6.1f", 2.25, "   2.2"},                         // 2.3: an exact tie goes to even
      {"%6.1f", 2.35, "   2.4"},                         // 2.35 is a little above the tie
      {"%g", -0.0, "-0."},                               // 0.: the sign reads back
      {"%g", 2147483648.0, "2147483648."},               // 2147483648.000001
      {"%g", 2.5e-310, "2.500000000000017E-310"},        // 0.025; a subnormal is coarse
      {"%g", DBL_TRUE_MIN, "4.940656458412465E-324"},    // 0.0000000000000005
      {"%g", DBL_MAX, "1.797693134862316E308"},          // 1.797693134862317E308
      // "f" keeps its decimals (16 by default for a double); none, no point.
      {"%f", 12.5, "12.5000000000000000"},
      {"%.3f", -0.0001, "-0.000"},
      {"%10.0f", 12.5, "        12"},
      // Sexagesimal: exact seconds, carried into minutes and hours.
      {"%12.2h", 12.5, " 12:30:00.00"},
      {"%12.2h", -0.0001, " -0:00:00.36"},
      {"%12.2h", 23.9999999, " 24:00:00.00"},
      {"%h", 12.3456789, "12:20:44.4"},
      {"%12.0h", 12.51, "    12:30:36"},
      {"%10.1m", 12.5, "   12:30.0"},
      {"%12.3H", 1.5, " 0:06:00.000"},
      {"%12.3M", 1.5, "    0:06.000"},
      {"%012.2h", 12.5, "012:30:00.00"},
      // INDEF, padded to the field; so are infinities and NaNs.
      {"%-8.3g|", kUndefDouble, "INDEF   |"},
      {"%7.2f", kUndefDouble, "  INDEF"},
      {"%25.17g", kInf, "                    INDEF"},  // 0.0000E309
      {"%g", -kInf, "INDEF"},
      {"%g", std::nan(""), "INDEF"},
      {"%.3e", 1.6e38, "1.60E38"},
      // Integers of doubles: rounded half away from zero, every digit.
      {"%d", 2.5, "3"},
      {"%d", -2.5, "-3"},
      {"%d", -0.4, "0"},
      {"%5d", 42.0, "   42"},
      {"%05d", -42.0, "-0042"},
      {"%d", 1e20, "100000000000000000000"},
      {"%x", 255.0, "FF"},
      {"%x", -1.0, "FFFFFFFF"},
      {"%o", 8.0, "10"},
      {"%u", -1.0, "4294967295"},
      {"%b", 0.4, "NO"},
      {"%b", 2.0, "YES"},
      {"%c", 65.0, "A"},
      {"%12.3z", 1.5, " (2.E0,0.E0)"},
      // Text around the conversion; "%t" and "%w" take no value.
      {"x=%g y=%g", 1.5, "x=1.5 y="},
      {"%5t%g", 1.5, "    1.5"},
      {"%3w|%g", 2.0, "   |2."},
      {"%%%g", 1.0, "%1."},
  };
  for (const Printed& c : cases) ExpectPrinted(c);
}

TEST(NumberText, RealsAndIntsKeepTheirPrecisionAndUndefinedValue) {
  EXPECT_EQ(FormatReal("%g", 1e10f), "1.000000E10");
  EXPECT_EQ(FormatReal("%g", 0.1f), "0.1");
  EXPECT_EQ(FormatReal("%15.7g", 123456792.0f), "     123456792.");
  EXPECT_EQ(FormatReal("%e", 12345.678f), "1.234568E4");
  EXPECT_EQ(FormatReal("%7.2f", kUndefReal), "  INDEF");
  EXPECT_EQ(FormatInt("%5d", kUndefInt), "INDEF");
  EXPECT_EQ(FormatInt("%-4d|", 42), "42  |");
  EXPECT_EQ(FormatInt("%12.2h", 12), " 12:00:00.00");
  EXPECT_EQ(FormatInt("%g", 3), "3.");
}

// A number wider than its format's field is printed with fewer digits; when
// not even one fits, the shortest form overflows the field, as integers do.
TEST(NumberText, ANumberWiderThanItsFieldLosesDigits) {
  const Printed cases[] = {
      {"%5.3g", 0.0012, "0.001"},
      {"%5.3g", -1234.0, "-1.E3"},
      {"%5.3g", 12345.0, "1.2E4"},
      {"%6.6g", 123.456789, "123.46"},
      {"%8.6g", 0.000123456, "1.235E-4"},
      {"%10f", 12.5, "12.5000000"},
      {"%3.2f", 0.5, "0.5"},
      {"%7.2f", 1e10, "1.00E10"},
      {"%12.2h", 1000.0, "1000:00:00.0"},
      {"%12.2h", 1e5, "100000:00:00"},
      {"%4.1m", 12.4, " 12."},
      {"%3.3g", 12345.0, "1.E4"},
      {"%1.3g", 1.5, "2."},
      {"%3d", 12345.0, "12345"},
  };
  for (const Printed& c : cases) ExpectPrinted(c);
}

// A caller's limit is never exceeded, and a number is never cut into
// another one: fewer digits, or stars.
TEST(NumberText, ACallersLimitHoldsWithoutCuttingANumber) {
  EXPECT_EQ(FormatDouble("%22.15e", -1.7e308, 20), "-1.7000000000000E308");
  EXPECT_EQ(FormatDouble("%25.16g", 1.5, 10), "       1.5");
  EXPECT_EQ(FormatDouble("%-25.16g", 1.5, 10), "1.5       ");
  EXPECT_EQ(FormatDouble("%12.2h", 12.5, 8), "12:30:00");
  EXPECT_EQ(FormatDouble("x=%g", 1.5, 4), "x=2.");
  EXPECT_EQ(FormatDouble("%g", 123456.0, 3), "***");
  EXPECT_EQ(FormatDouble("%8.3g", -1e100, 5), "*****");
  EXPECT_EQ(FormatInt("%d", 123456, 5), "*****");
  EXPECT_EQ(FormatInt("%d", 12345, 5), "12345");
  // INDEF cut still reads as no number.
  EXPECT_EQ(FormatDouble("%10.3g", kUndefDouble, 3), "IND");
}

// Every value prints in every letter, in bounded time and within a line:
// IRAF's own formatter never returns from a one-colon sexagesimal form of
// 1e12 or more.
TEST(NumberText, EveryValuePrintsInEveryLetter) {
  EXPECT_EQ(FormatDouble("%8.1m", 1e12), "   1.E12");
  EXPECT_EQ(FormatDouble("%8.1h", 1e13), "   1.E13");
  EXPECT_EQ(FormatDouble("%m", 1e12), "1000000000000:00.0");
  const double values[] = {0.0,     -0.0,    1e12,         -1e12,         5e11,
                           DBL_MAX, -DBL_MAX, DBL_MIN,     DBL_TRUE_MIN,  -DBL_TRUE_MIN,
                           kInf,    -kInf,   std::nan(""), kUndefDouble,  1.8446744073709552e19,
                           -9.3e18, 255.5,   -2147483648.5};
  const char* formats[] = {"%d", "%u", "%r", "%x", "%o", "%e", "%f", "%g", "%s", "%h",
                           "%m", "%H", "%M", "%z", "%b", "%c", "%w", "%t", "%8.1m", "%8.1h",
                           "%1.1f", "%.9999f", "%9999.9999e", "%.1023h", "%2.1023g",
                           "%0-1023.0m", "%-1.1z"};
  for (const char* format : formats) {
    for (double value : values) {
      const std::string text = FormatDouble(format, value);
      EXPECT_LE(text.size(), 1023u) << format << " of " << value;
      EXPECT_LE(FormatDouble(format, value, 7).size(), 7u) << format << " of " << value;
    }
  }
}

TEST(NumberText, AFormatWithoutAKnownLetterIsAnError) {
  for (const char* format : {"%5", "%12.3G", "%q", "%5.2"}) {
    EXPECT_THROW(FormatDouble(format, 1.0), TableError) << format;
  }
  EXPECT_EQ(FormatDouble("no conversion", 1.0), "no conversion");
}

// ---- Reading ----------------------------------------------------------------------

struct ReadCase {
  const char* text;
  bool read;
  double value;
  std::size_t end;
};

TEST(NumberText, ReadsIrafsFormsAsTheNearestDouble) {
  constexpr double UD = kUndefDouble;
  const ReadCase cases[] = {
      // IRAF's ctod read these a few ulps off: 1.2500000000000002,
      // 7.2500000000000018, 0.25000000000000006.
      {"1.25", true, 1.25, 4},
      {"7.25", true, 7.25, 4},
      {"0.25", true, 0.25, 4},
      {" +.5e-3", true, 0.0005, 7},
      {"5.", true, 5.0, 2},
      {"1d5", true, 1e5, 3},
      {"1.5D-3", true, 0.0015, 6},
      {"1.5e", true, 1.5, 3},
      {"1e+", true, 1.0, 1},
      {"1,000", true, 1.0, 1},
      {"12.5abc", true, 12.5, 4},
      {"\t-7", true, -7.0, 3},
      {"INDEF", true, UD, 5},
      {"INDEFI", true, UD, 6},
      {"INDEF5", true, UD, 5},
      // Overflow is undefined (IRAF gave 0), subnormals are exact, a number
      // too small for any double is a zero of its sign.
      {"1e308", true, 1e308, 5},
      {"1.7976931348623157e308", true, DBL_MAX, 22},
      {"1.6e308", true, UD, 7},
      {"1e400", true, UD, 5},
      {"-1e400", true, UD, 6},
      {"1e99999999999999999999", true, UD, 22},
      {"1e-320", true, 1e-320, 6},
      {"4.9406564584124654e-324", true, DBL_TRUE_MIN, 23},
      {"2e-324", true, 0.0, 6},
      {"-1e-400", true, -0.0, 7},
      // Sexagesimal, exact for exact inputs.
      {"12:30", true, 12.5, 5},
      {"12:30:15", true, 45015.0 / 3600.0, 8},
      {"-12:30", true, -12.5, 6},
      {"-0:30", true, -0.5, 5},
      {"12:30.5", true, 750.5 / 60.0, 7},
      {"1:2:3:4", true, (216000.0 + 7200.0 + 180.0 + 4.0) / 216000.0, 7},
      {"12::30", true, 12.5, 6},
      {"12:", true, 12.0, 3},
      {"1.5:30", true, 1.5, 3},
      // Not numbers (IRAF read a lone sign or point as 0).
      {"", false, 0, 0},
      {"abc", false, 0, 0},
      {"indef", false, 0, 0},
      {"-", false, 0, 0},
      {".", false, 0, 0},
      {"e5", false, 0, 0},
      {"  -  5", false, 0, 0},
      {":30", false, 0, 0},
  };
  for (const ReadCase& c : cases) {
    double value = -99;
    std::size_t end = 0;
    EXPECT_EQ(ReadDouble(c.text, end, value), c.read) << c.text;
    if (c.read) {
      EXPECT_TRUE(SameBits(value, c.value)) << c.text << " read as " << value;
      EXPECT_EQ(end, c.end) << c.text;
    } else {
      EXPECT_EQ(value, -99) << c.text;
      EXPECT_EQ(end, 0u) << c.text;
    }
  }
}

TEST(NumberText, ReadsRealsAsTheNearestFloat) {
  const struct {
    const char* text;
    float value;
  } cases[] = {
      {"0.1", 0.1f},
      {"3.4028235e38", FLT_MAX},
      {"1e39", kUndefReal},
      {"1.6e38", kUndefReal},
      {"INDEF", kUndefReal},
      {"1e-46", 0.0f},
      {"12:30", 12.5f},
      // The nearest double lies halfway between two floats: read through a
      // double this would round to 1.
      {"1.0000000596046447753906251", std::nextafter(1.0f, 2.0f)},
  };
  for (const auto& c : cases) {
    float value = 0;
    EXPECT_TRUE(ReadReal(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// ---- Round trips ------------------------------------------------------------------------

TEST(NumberText, SeventeenDigitsReadBackBitIdentical) {
  std::mt19937_64 random(17);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value == kUndefDouble) continue;
    const std::string text = FormatDouble("%25.17g", value);
    double back = 0;
    ASSERT_TRUE(ReadDouble(text, back)) << text;
    ASSERT_TRUE(SameBits(back, value)) << text;
  }
}

TEST(NumberText, ExtremesReadBackAsThemselvesOrUndefined) {
  for (double value : {DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN}) {
    for (const char* format : {"%25.16g", "%-25.16g", "%25.17g", "%g", "%e", "%.17e"}) {
      double back = 0;
      const std::string text = FormatDouble(format, value);
      ASSERT_TRUE(ReadDouble(text, back));
      if (back != kUndefDouble) {
        EXPECT_TRUE(SameBits(back, value)) << format << " " << text;
      }
    }
  }
  // Above 16 digits DBL_MAX rounds beyond the doubles; the smallest normal
  // takes the 17 digits it needs rather than read back as a subnormal.
  EXPECT_EQ(FormatDouble("%25.16g", DBL_MAX), "    1.797693134862316E308");
  EXPECT_EQ(FormatDouble("%25.16g", DBL_MIN), "  2.2250738585072014E-308");
  EXPECT_EQ(FormatDouble("%e", 2.5e-308), "2.500000000000000E-308");
  float back = 0;
  ASSERT_TRUE(ReadReal(FormatReal("%15.7g", FLT_MIN), back));
  EXPECT_EQ(back, FLT_MIN);
  for (double value : {kInf, -kInf, std::nan("")}) {
    double back = 0;
    ASSERT_TRUE(ReadDouble(FormatDouble("%25.16g", value), back));
    EXPECT_EQ(back, kUndefDouble);
  }
}

}  // namespace
}  // namespace tables::numbers
