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
#include <vector>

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
      {"%g", DBL_MAX, "1.797693134862315E308"},          // 1.797693134862317E308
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

// A double written to be read back keeps 16 digits where they read back as
// itself and takes 17 where they would not: beyond the doubles (DBL_MAX),
// as a subnormal (just above the smallest normal), or as a neighbour.
TEST(NumberText, DoublesWrittenToBeReadBackTakeTheDigitsTheyNeed) {
  const Printed cases[] = {
      {"%-25.16g|", DBL_MAX, "1.7976931348623157E308   |"},
      {"%-25.16g|", -DBL_MAX, "-1.7976931348623157E308  |"},
      {"%25.16g", DBL_MIN, "  2.2250738585072014E-308"},
      {"%g", 2.2250738585072024e-308, "2.2250738585072024E-308"},
      {"%.16e", DBL_TRUE_MIN, "4.940656458412465E-324"},
      {"%-25.16g|", 1.0 / 3, "0.3333333333333333       |"},
      {"%25.16g", 0.1, "                      0.1"},
      {"%25.16g", 1.5, "                      1.5"},
      {"%25.16g", 5e-324 * 3, "   1.482196937523740E-323"},
      {"%25.16g", 9007199254740993.0, "        9007199254740992."},
      // Other precisions and letters are the caller's choice.
      {"%15.7g", DBL_MAX, "   1.797693E308"},
      {"%25.17g", 0.1, "      0.10000000000000001"},
      {"%12.3f", DBL_MIN, "       0.000"},
  };
  for (const Printed& c : cases) {
    EXPECT_EQ(FormatDoubleToReadBack(c.format, c.value), c.text) << c.format << " of "
                                                                 << c.value;
  }
  EXPECT_EQ(FormatDoubleToReadBack("%g", kUndefDouble), "INDEF");
  EXPECT_EQ(FormatDoubleToReadBack("%g", kInf), "INDEF");
  EXPECT_EQ(ReadBackDigits(DBL_MAX), 17);
  EXPECT_EQ(ReadBackDigits(0.1), 16);

  // Random doubles, and the extremes, always come back; over 40% of
  // random bits need the 17th digit.
  std::mt19937_64 random(16);
  int seventeen = 0;
  std::vector<double> values = {DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN,
                                -DBL_TRUE_MIN, std::nextafter(DBL_MIN, 1.0), 0.0, -0.0};
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value) && value != kUndefDouble) values.push_back(value);
  }
  for (double value : values) {
    for (const char* format : {"%-25.16g", "%g", "%e", "%25.16e"}) {
      const std::string text = FormatDoubleToReadBack(format, value);
      double back = 0;
      ASSERT_TRUE(ReadDouble(text, back)) << text;
      ASSERT_TRUE(SameBits(back, value)) << format << " of " << value << ": " << text;
    }
    seventeen += ReadBackDigits(value) == 17;
  }
  EXPECT_GT(seventeen, 40000);
  EXPECT_LT(seventeen, 50000);
}

// Printing gives exactly the significant digits asked for, near the
// smallest normals too, even where they then read back as a subnormal.
TEST(NumberText, NumbersNearTheSmallestNormalsGetTheDigitsAskedFor) {
  const Printed cases[] = {
      {"%30.1e", 2.2250738585072014e-308, "                       2.E-308"},
      {"%30.1e", 2.45e-308, "                       2.E-308"},
      {"%30.2e", 2.2250738585072014e-308, "                      2.2E-308"},
      {"%25.16g", DBL_MIN, "   2.225073858507201E-308"},
      {"%e", 2.5e-308, "2.500000000000000E-308"},
  };
  for (const Printed& c : cases) ExpectPrinted(c);
  EXPECT_EQ(FormatReal("%15.7g", FLT_MIN), "   1.175494E-38");
  EXPECT_EQ(FormatReal("%15.2g", FLT_MIN * 1.05f), "        1.2E-38");

  // The family: from the smallest normal up to twice it, every precision
  // from 1 to 17, doubles and reals.
  auto significant = [](const std::string& text) {
    const std::string mantissa = text.substr(0, text.find('E'));
    int n = 0;
    for (char c : mantissa) n += c >= '0' && c <= '9';
    return n;
  };
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const double fraction = std::ldexp(static_cast<double>(random() >> 11), -53);
    const double value = DBL_MIN * (1 + fraction);
    const float real = FLT_MIN * static_cast<float>(1 + fraction);
    for (int p = 1; p <= 17; ++p) {
      const std::string format = "%." + std::to_string(p) + "e";
      const std::string text = FormatDouble(format, value);
      ASSERT_EQ(significant(text), p) << format << " of " << value << ": " << text;
      if (p <= 9) {
        ASSERT_EQ(significant(FormatReal(format, real)), p) << format << " of " << real;
      }
    }
  }
}

// Where rounding to the digits that fit would carry a number past the
// largest double (or float), so that its text would read back as none, the
// nearest digits below are printed: every width and letter gives a text
// that reads back as a number of the value's type (a value below the
// largest may still round up to it).
TEST(NumberText, ANumberNearTheLargestReadsBackAsANumber) {
  const Printed doubles[] = {
      {"%8.16g", DBL_MAX, "1.79E308"},
      {"%25.16g", DBL_MAX, "    1.797693134862315E308"},
      {"%9.3e", -DBL_MAX, "-1.79E308"},
      {"%7.2f", DBL_MAX, "1.7E308"},
      {"%6.1h", DBL_MAX, "1.E308"},
      {"%.2z", DBL_MAX, "(1.7E308,0.0E0)"},
      {"%8.16g", 1.796e308, "1.79E308"},
      {"%8.16g", 1.7e308, "1.70E308"},
  };
  for (const Printed& c : doubles) ExpectPrinted(c);
  EXPECT_EQ(FormatDouble("%25.16g", DBL_MAX, 8), "1.79E308");
  EXPECT_EQ(FormatReal("%8.7g", FLT_MAX), "3.402E38");
  EXPECT_EQ(FormatReal("%-15.3e|", -FLT_MAX), "-3.40E38       |");
  // A real's range is the floats', not the doubles'.
  EXPECT_EQ(FormatDouble("%8.7g", double(FLT_MAX)), "3.403E38");

  const double largest[] = {DBL_MAX, std::nextafter(DBL_MAX, 0.0), 1.7976931348623e308,
                            1.7975e308, 9.999999e307};
  const float largest_reals[] = {FLT_MAX, std::nextafter(FLT_MAX, 0.0f), 3.4028e38f, 9.99999e37f};
  for (const char* letter : {"g", "e", "f", "h", "m"}) {
    for (int width = 1; width <= 26; ++width) {
      const std::string format = "%" + std::to_string(width) + "." + "16" + letter;
      for (double value : largest) {
        for (double v : {value, -value}) {
          const std::string text = FormatDoubleToReadBack(format, v, width);
          double back = kUndefDouble;
          if (text.find_first_not_of('*') == std::string::npos) continue;
          ASSERT_TRUE(ReadDouble(text, back)) << format << " of " << v << ": " << text;
          EXPECT_NE(back, kUndefDouble) << format << " of " << v << ": " << text;
        }
      }
      for (float value : largest_reals) {
        for (float v : {value, -value}) {
          const std::string text = FormatRealToReadBack(format, v, width);
          float back = kUndefReal;
          if (text.find_first_not_of('*') == std::string::npos) continue;
          ASSERT_TRUE(ReadReal(text, back)) << format << " of " << v << ": " << text;
          EXPECT_NE(back, kUndefReal) << format << " of " << v << ": " << text;
        }
      }
    }
  }
}

TEST(NumberText, InfinitiesAndNaNsReadBackUndefined) {
  for (double value : {kInf, -kInf, std::nan("")}) {
    double back = 0;
    ASSERT_TRUE(ReadDouble(FormatDouble("%25.16g", value), back));
    EXPECT_EQ(back, kUndefDouble);
  }
}

// ---- Sexagesimal values rounded once ----------------------------------------------------

// Whether `got`, a double or float, is the one nearest the exact value
// m / (10^f * 60^k): no neighbour lies nearer. Compared in exact integers.
template <class T>
::testing::AssertionResult Nearest(T got, std::uint64_t m, int f, int k) {
  __int128 denominator = 1;
  for (int i = 0; i < f; ++i) denominator *= 10;
  for (int i = 0; i < k; ++i) denominator *= 60;
  auto distance = [&](T candidate) {
    // candidate = a * 2^q; |m / D - a 2^q| scaled by D 2^-q.
    int q = 0;
    const T fraction = std::frexp(candidate, &q);
    const int digits = std::numeric_limits<T>::digits;
    const __int128 a = static_cast<__int128>(std::ldexp(fraction, digits));
    q -= digits;
    __int128 exact = static_cast<__int128>(m), scaled = a * denominator;
    if (q < 0) exact <<= -q;
    else scaled <<= q;
    const __int128 d = exact - scaled;
    return d < 0 ? -d : d;
  };
  const T up = std::nextafter(got, std::numeric_limits<T>::infinity());
  const T down = std::nextafter(got, T{0});
  if (distance(got) <= distance(up) && distance(got) <= distance(down)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got << " is not the nearest";
}

TEST(NumberText, SexagesimalValuesAreRoundedOnce) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0:0:34.7766", 0.009660166666666666},
      {"121:37.77", 121.6295},
      {"-214:04:15.8", -214.07105555555555},
      {"12:30:15.5", 12.504305555555556},
      {"0:0:0.0001", 2.7777777777777777e-08},
  };
  for (const auto& c : cases) {
    double value = 0;
    ASSERT_TRUE(ReadDouble(c.text, value));
    EXPECT_TRUE(SameBits(value, c.value)) << c.text << " read as " << value;
  }
  float real = 0;
  ASSERT_TRUE(ReadReal("121:37.77", real));
  EXPECT_EQ(real, 121.6295f);
  // The range ends as for decimal texts: FLT_MAX and half its last place
  // lies beyond the floats, a value too small for the type is a zero.
  ASSERT_TRUE(ReadReal("340282356779733661637539395458142568447:0", real));
  EXPECT_EQ(real, FLT_MAX);
  ASSERT_TRUE(ReadReal("340282356779733661637539395458142568448:0", real));
  EXPECT_EQ(real, kUndefReal);
  double tiny = 1;
  ASSERT_TRUE(ReadDouble("-0:0:0." + std::string(400, '0') + "1", tiny));
  EXPECT_TRUE(SameBits(tiny, -0.0));
  ASSERT_TRUE(ReadDouble("0:0:0." + std::string(319, '0') + "18", tiny));  // 1.8e-320 / 3600
  EXPECT_TRUE(SameBits(tiny, DBL_TRUE_MIN));

  // The families: h:m:s.f and h:m.f of up to four decimals, as doubles and
  // as reals, against exact arithmetic.
  std::mt19937_64 random(60);
  for (int i = 0; i < 20000; ++i) {
    const bool seconds = i % 2 == 0;
    const int decimals = 1 + static_cast<int>(random() % 4);
    std::uint64_t scale = 1;
    for (int d = 0; d < decimals; ++d) scale *= 10;
    const std::uint64_t hours = random() % 1000, minutes = random() % 60;
    const std::uint64_t last = random() % (60 * scale);
    std::string fraction = std::to_string(last % scale);
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    const std::string text = std::to_string(hours) + ":" +
                             (seconds ? std::to_string(minutes) + ":" : "") +
                             std::to_string(last / scale) + "." + fraction;
    const std::uint64_t m =
        ((seconds ? hours * 60 + minutes : hours) * 60) * scale + last;
    double value = 0;
    float real = 0;
    ASSERT_TRUE(ReadDouble(text, value) && ReadReal(text, real)) << text;
    if (m == 0) continue;
    ASSERT_TRUE(Nearest(value, m, decimals, seconds ? 2 : 1)) << text;
    ASSERT_TRUE(Nearest(real, m, decimals, seconds ? 2 : 1)) << text;
  }
}

// Plain decimals take a shorter road through ReadDoubleAndReal than
// through ReadDouble and ReadReal: both must give the same bits, on the
// edges of that road (2^53, 19 digits, 22 decimals, signed zeros, a lone
// point) and on random decimals of every length.
TEST(NumberText, DoubleAndRealTogetherReadAsEachAlone) {
  std::vector<std::string> texts = {
      "0", "-0", "+0", "-0.0", "5.", ".5", "-.5", "+.25", "007", "0.1", "-2.50",
      "9007199254740991", "9007199254740992", "9007199254740993", "-9007199254740993.",
      "1234567890123456789", "12345678901234567890", "0.0000000000000000000001",
      "0.00000000000000000000001", "1.0000000000000000000000", "3.4028235677973366",
      "340282356779733661637539395458142568448", "0.000000000000000000000000000000000000011754943",
      "7038531", "16777217", "-16777219", "1.000000059604644775390625", "1.0000000596046447753906251", "7.038531e-26", ".", "-", "", "1.2.3", "1e5", "1d3", " 12", "12 ", "12abc", "INDEF", "1:30"};
  std::mt19937_64 random(48);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 20);
    std::string text = random() % 2 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    const int point = static_cast<int>(random() % (digits + 2));
    if (point <= digits) text.insert(text.size() - static_cast<std::size_t>(point), ".");
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double alone = 0, together = 0;
    float real_alone = 0, real_together = 0;
    const bool read = ReadDouble(text, alone);
    ASSERT_EQ(ReadReal(text, real_alone), read) << text;
    ASSERT_EQ(ReadDoubleAndReal(text, together, real_together), read) << text;
    if (!read) continue;
    ASSERT_TRUE(SameBits(together, alone)) << text;
    ASSERT_EQ(std::memcmp(&real_together, &real_alone, sizeof(float)), 0) << text;
  }
}

}  // namespace
}  // namespace tables::numbers
