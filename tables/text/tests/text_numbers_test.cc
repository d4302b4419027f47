// Numbers on every path of the table library that reads or prints them,
// and the conversions all four table formats share.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "columns.h"
#include "element_access.h"
#include "fits_test_support.h"
#include "formats.h"
#include "header_parameters.h"
#include "row_editing.h"
#include "text_table_support.h"
#include "transfer.h"

namespace tables {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A decimal text of 1 to `most` significant digits, either sign, with its
// point anywhere and an exponent (e, E, d or D) from the subnormals to
// beyond the doubles, or none.
std::string RandomDecimal(std::mt19937_64& random, int most) {
  const int digits = 1 + static_cast<int>(random() % most);
  std::string mantissa(1, static_cast<char>('1' + random() % 9));
  for (int i = 1; i < digits; ++i) mantissa += static_cast<char>('0' + random() % 10);
  const std::size_t point = random() % (mantissa.size() + 1);
  std::string text = random() % 2 ? "-" : random() % 4 ? "" : "+";
  text += mantissa.substr(0, point) + "." + mantissa.substr(point);
  if (random() % 8 != 0) {
    text += "eEdD"[random() % 4];
    text += std::to_string(static_cast<int>(random() % 660) - 340);
  }
  return text;
}

// What std::from_chars makes of the text; beyond the doubles the undefined
// value, below them a zero.
double Expected(std::string text) {
  for (char& c : text) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  if (text[0] == '+') text.erase(0, 1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const double coarse = std::strtod(text.c_str(), nullptr);
    return std::isinf(coarse) ? kUndefDouble : coarse;
  }
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

using NumberPaths = text::testing::TextTableTest;

// ---- Decimal text read on every path gives from_chars's double -------------------

constexpr int kSamples = 100000;

TEST_F(NumberPaths, TextTableCellsReadAsTheNearestDouble) {
  std::mt19937_64 random(1);
  std::vector<std::string> texts;
  std::string content = "#c x d\n";
  for (int i = 0; i < kSamples; ++i) {
    texts.push_back(RandomDecimal(random, 17));
    content += texts.back() + "\n";
  }
  WriteText("decimals.txt", content);
  Table& table = Open("decimals.txt");
  std::vector<double> values(texts.size());
  std::unique_ptr<bool[]> nulls(new bool[texts.size()]);
  GetColumnValues<double>(table, Col(table, 1), 1, kSamples, values,
                          std::span<bool>(nulls.get(), texts.size()), -1);
  for (int i = 0; i < kSamples; ++i) {
    ASSERT_TRUE(SameBits(values[i], Expected(texts[i]))) << texts[i] << " read as " << values[i];
  }
}

TEST_F(NumberPaths, SelectorLiteralsAreTheNearestDouble) {
  Table& table = Create("literals.tab", {{"x", "", "", kDouble, 1}}, kRowOrdered);
  Column& x = Col(table, 1);
  std::mt19937_64 random(2);
  for (int i = 0; i < kSamples; ++i) {
    std::string text = RandomDecimal(random, 17);
    PutElement(table, x, 1, ElementValue{Expected(text)});
    int count = -1;
    SelectRows(table, "x = " + text, count);
    ASSERT_EQ(count, 1) << "x = " << text;
  }
  // IRAF's reader missed these: a stored 7.25 and 0.25.
  PutElement(table, x, 1, ElementValue{7.25});
  int count = 0;
  SelectRows(table, "x = 7.25", count);
  EXPECT_EQ(count, 1);
  PutElement(table, x, 1, ElementValue{0.25});
  SelectRows(table, "x = 0.25:", count);
  EXPECT_EQ(count, 1);
}

TEST_F(NumberPaths, TextPutIntoADoubleCellIsTheNearestDouble) {
  std::mt19937_64 random(3);
  for (const auto& [type, name, samples] :
       {std::tuple{kRowOrdered, "put.tab", kSamples}, std::tuple{kColumnOrdered, "put.cot", 2000},
        std::tuple{kTextTable, "put.txt", 2000}, std::tuple{kFitsTable, "put.fits", 2000}}) {
    Table& table = Create(name, {{"x", "", "", kDouble, 1}}, type);
    Column& x = Col(table, 1);
    for (int i = 0; i < samples; ++i) {
      const std::string text = RandomDecimal(random, 17);
      PutElement(table, x, 1, ElementValue{text});
      const double got = GetElementAs<double>(table, x, 1);
      ASSERT_TRUE(SameBits(got, Expected(text))) << name << ": " << text << " stored " << got;
    }
    Close(table);
  }
}

// A text table written with the default double format and read again
// keeps every value read from 16 significant digits or fewer.
TEST_F(NumberPaths, TextTablesKeepSixteenDigitValuesThroughAWriteAndARead) {
  std::mt19937_64 random(4);
  std::vector<double> values;
  Table& table = Create("kept.txt", {{"x", "", "", kDouble, 1}});
  ASSERT_EQ(Col(table, 1).format, "%25.16g");
  for (int row = 1; row <= 20000; ++row) {
    values.push_back(Expected(RandomDecimal(random, 16)));
    PutElement(table, Col(table, 1), row, ElementValue{values.back()});
  }
  Close(table);
  Table& again = Open("kept.txt");
  for (int row = 1; row <= 20000; ++row) {
    const double got = GetElementAs<double>(again, Col(again, 1), row);
    ASSERT_TRUE(SameBits(got, values[row - 1])) << values[row - 1] << " came back " << got;
  }
}

// ---- Printing bounded in time and width -------------------------------------------

// IRAF's formatter never returned from these: a one-colon sexagesimal
// format of 1e12 or more.
TEST_F(NumberPaths, OneColonSexagesimalCellsOfHugeValuesPrint) {
  WriteText("m.txt", "12:30\n1e12\n");
  Table& text = Open("m.txt");
  ASSERT_EQ(Col(text, 1).format, "%8.1m");
  EXPECT_EQ(GetElementAs<std::string>(text, Col(text, 1), 1), " 12:30.0");
  EXPECT_EQ(GetElementAs<std::string>(text, Col(text, 1), 2), "   1.E12");

  Table& binary = Create("m.tab", {{"x", "", "%8.1m", kDouble, 1}}, kRowOrdered);
  PutElement(binary, Col(binary, 1), 1, ElementValue{1e12});
  EXPECT_EQ(GetElementAs<std::string>(binary, Col(binary, 1), 1), "   1.E12");

  fits::testing::FitsWriter(Path("m.fits"))
      .Binary(1, {{"x", "1D", ""}})
      .Key("TDISP1", "M8.1")
      .Doubles(1, 1, {1e15})
      .Close();
  Table& fits = Open("m.fits");
  ASSERT_EQ(Col(fits, 1).format, "%8.1m");
  EXPECT_EQ(GetElementAs<std::string>(fits, Col(fits, 1), 1), "   1.E15");
}

// A number read as text into fewer characters than its print format gives
// is printed with fewer digits, never cut into another number.
TEST_F(NumberPaths, NumbersReadIntoShortTextsKeepTheirValue) {
  for (const auto& [type, name] : {std::pair{kRowOrdered, "short.tab"},
                                   std::pair{kTextTable, "short.txt"},
                                   std::pair{kFitsTable, "short.fits"}}) {
    Table& table = Create(name, {{"x", "", "%22.15e", kDouble, 1}}, type);
    PutElement(table, Col(table, 1), 1, ElementValue{-1.7e308});
    EXPECT_EQ(GetElementAs<std::string>(table, Col(table, 1), 1, 20), "-1.7000000000000E308")
        << name;
    std::string text;
    bool null = true;
    GetColumnValues<std::string>(table, Col(table, 1), 1, 1, std::span(&text, 1),
                                 std::span(&null, 1), 7);
    EXPECT_EQ(text, "-1.E308") << name;  // -2.E308 would read back as no number
    EXPECT_FALSE(null);
  }
}

// ---- One conversion rule for every format -----------------------------------------

using Value = ElementValue;

struct Conversion {
  const char* what;
  int column;  // 1 double, 2 int, 3 text of 8
  Value put;
  Value wanted;  // the type read back, and the value
  bool null;     // the null flag of a column read
};

const std::vector<ColumnSpec> kColumns = {
    {"d", "", "%25.16g", kDouble, 1}, {"i", "", "%11d", kInt, 1}, {"t", "", "%-8s", -8, 1}};

TEST_F(NumberPaths, EveryFormatConvertsAlike) {
  const Conversion cases[] = {
      {"1.5 as int", 1, Value{1.5}, Value{std::int32_t{2}}, false},
      {"2.5 as int", 1, Value{2.5}, Value{std::int32_t{3}}, false},
      {"-2.5 as int", 1, Value{-2.5}, Value{std::int32_t{-3}}, false},
      {"2.5 as short", 1, Value{2.5}, Value{std::int16_t{3}}, false},
      {"3e9 as int", 1, Value{3e9}, Value{kUndefInt}, true},
      {"40000 as short", 1, Value{40000.0}, Value{kUndefShort}, true},
      {"undefined as int", 1, Value{kUndefDouble}, Value{kUndefInt}, true},
      {"2 as boolean", 1, Value{2.0}, Value{true}, false},
      {"-0.5 as boolean", 1, Value{-0.5}, Value{true}, false},
      {"0.4 as boolean", 1, Value{0.4}, Value{false}, false},
      {"3e9 as boolean", 1, Value{3e9}, Value{true}, false},
      {"undefined as boolean", 1, Value{kUndefDouble}, Value{false}, true},
      {"1e39 as real", 1, Value{1e39}, Value{kUndefReal}, true},
      {"undefined as text", 1, Value{kUndefDouble}, Value{std::string("INDEF")}, true},
      {"2.5 put as int", 2, Value{2.5}, Value{std::int32_t{3}}, false},
      {"-2.5 put as int", 2, Value{-2.5}, Value{std::int32_t{-3}}, false},
      {"1.5f put as int", 2, Value{1.5f}, Value{std::int32_t{2}}, false},
      {"3e9 put as int", 2, Value{3e9}, Value{kUndefInt}, true},
      {"text 2.5 put as int", 2, Value{std::string("2.5")}, Value{std::int32_t{3}}, false},
      {"int 2 as boolean", 2, Value{std::int32_t{2}}, Value{true}, false},
      {"int 40000 as short", 2, Value{std::int32_t{40000}}, Value{kUndefShort}, true},
      {"text 3000000000 put as int", 2, Value{std::string("3000000000")}, Value{kUndefInt}, true},
      {"undefined int as boolean", 2, Value{kUndefInt}, Value{false}, true},
      {"undefined int as text", 2, Value{kUndefInt}, Value{std::string("INDEF")}, true},
      {"text 2.5 as int", 3, Value{std::string("2.5")}, Value{std::int32_t{3}}, false},
      {"text 12:30 as double", 3, Value{std::string("12:30")}, Value{12.5}, false},
      {"text 1e400 as double", 3, Value{std::string("1e400")}, Value{kUndefDouble}, true},
      {"empty text", 3, Value{std::string("")}, Value{std::string("")}, true},
  };
  const std::pair<int, const char*> formats[] = {{kRowOrdered, "same.tab"},
                                                 {kColumnOrdered, "same.cot"},
                                                 {kTextTable, "same.txt"},
                                                 {kFitsTable, "same.fits"}};
  for (const auto& [type, name] : formats) {
    Table& table = Create(name, kColumns, type);
    for (const Conversion& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      Column& column = Col(table, c.column);
      PutElement(table, column, 1, c.put);
      ElementValue got = c.wanted;
      std::visit([](auto& v) { v = {}; }, got);
      GetElement(table, column, 1, got);
      EXPECT_EQ(got, c.wanted);
      std::visit(
          [&](auto wanted) {
            using T = decltype(wanted);
            T value{};
            bool null = !c.null;
            GetColumnValues<T>(table, column, 1, 1, std::span(&value, 1), std::span(&null, 1),
                               -1);
            EXPECT_EQ(value, wanted);
            EXPECT_EQ(null, c.null);
          },
          c.wanted);
    }
    Close(table);
  }
}

// Array cells of the two formats that have them, as every cell: a number
// is a true boolean when it rounds to anything but 0, an int rounded half
// away from zero.
TEST_F(NumberPaths, ArrayCellsConvertAlike) {
  for (const auto& [type, name] : {std::pair{kRowOrdered, "arrays.tab"},
                                   std::pair{kFitsTable, "arrays.fits"}}) {
    Table& table = Create(name, {{"a", "", "", kDouble, 3}}, type);
    Column& a = Col(table, 1);
    const double put[] = {0.4, -2.5, 3e9};
    PutArrayValues<double>(table, a, 1, 1, put);
    bool flags[3] = {};
    EXPECT_EQ(GetArrayValues<bool>(table, a, 1, 1, flags), 3) << name;
    EXPECT_TRUE(!flags[0] && flags[1] && flags[2]) << name;
    std::int32_t ints[3] = {};
    EXPECT_EQ(GetArrayValues<std::int32_t>(table, a, 1, 1, ints), 3) << name;
    EXPECT_EQ(std::vector<std::int32_t>(ints, ints + 3),
              (std::vector<std::int32_t>{0, -3, kUndefInt}))
        << name;
    Close(table);
  }
}

// A FITS text cell is padded with blanks; one that holds only blanks is
// the empty text, undefined, as an empty cell is in every format.
TEST_F(NumberPaths, BlankFitsTextsAreEmptyAndUndefined) {
  Table& table = Create("blank.fits", kColumns, kFitsTable);
  Column& t = Col(table, 3);
  for (const std::string put : {"", "   "}) {
    PutElement(table, t, 1, Value{put});
    EXPECT_EQ(GetElementAs<std::string>(table, t, 1), "");
    std::string text = "x";
    bool null = false;
    GetColumnValues<std::string>(table, t, 1, 1, std::span(&text, 1), std::span(&null, 1), -1);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(null);
  }
}

// ---- Numbers written to be read back -----------------------------------------------

const std::pair<int, const char*> kFourFormats[] = {{kRowOrdered, "four.tab"},
                                                    {kColumnOrdered, "four.cot"},
                                                    {kTextTable, "four.txt"},
                                                    {kFitsTable, "four.fits"}};

template <class T>
T HeaderValue(Table& table, const std::string& keyword) {
  ElementValue value{T{}};
  GetHeaderParameter(table, keyword, value);
  return std::get<T>(value);
}

// Doubles that random bits give (finite and defined), after the extremes.
std::vector<double> DoublesToKeep(std::size_t count, std::uint64_t seed) {
  std::vector<double> values = {DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN,
                                std::nextafter(DBL_MIN, 1.0), 1.0 / 3, 0.1, DBL_TRUE_MIN,
                                -0.0, 1e300};
  std::mt19937_64 random(seed);
  while (values.size() < count) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value) && value != kUndefDouble) values.push_back(value);
  }
  return values;
}

// A double header parameter reads back as itself at once and after the
// table is reopened: DBL_MAX, the smallest normals and random doubles, put
// by tbhadd and tbhptd, into a new card and one that holds text.
TEST_F(NumberPaths, HeaderDoublesReadBackInEveryFormat) {
  const std::vector<double> values = DoublesToKeep(70, 28);
  auto key = [](std::size_t i) { return "D" + std::to_string(i); };
  for (const auto& [type, name] : kFourFormats) {
    SCOPED_TRACE(name);
    Table& table = Create(name, {{"x", "", "", kDouble, 1}}, type);
    for (std::size_t i = 0; i < values.size(); ++i) {
      AddHeaderParameter(table, key(i), ElementValue{i == 0 ? 0.5 : values[i]});
    }
    ReplaceHeaderParameter(table, key(0), ElementValue{values[0]});
    AddHeaderParameter(table, "QUOTED", ElementValue{std::string("text")});
    AddHeaderParameter(table, "QUOTED", ElementValue{DBL_MAX});
    AddHeaderParameter(table, "REAL", ElementValue{std::string("5.0068712500000000001e6")});
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(SameBits(HeaderValue<double>(table, key(i)), values[i])) << values[i];
    }
    EXPECT_EQ(HeaderValue<double>(table, "QUOTED"), DBL_MAX);
    // A real is the float nearest the text: the double nearest it lies
    // halfway between two floats.
    EXPECT_EQ(HeaderValue<float>(table, "REAL"), 5006871.5f);
    Close(table);
    Table& again = Open(name);
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(SameBits(HeaderValue<double>(again, key(i)), values[i])) << values[i];
    }
    EXPECT_EQ(HeaderValue<double>(again, "QUOTED"), DBL_MAX);
    EXPECT_EQ(HeaderValue<float>(again, "REAL"), 5006871.5f);
    Close(again);
  }
  // A FITS card has 16 digits, or 17 where 16 would not read back.
  fits::testing::FitsReader cards(Path("four.fits"), 2);
  EXPECT_EQ(cards.Value("D5"), "0.3333333333333333");
  EXPECT_EQ(cards.Value("D0"), "1.7976931348623157E+308");
  EXPECT_EQ(cards.Value("D2"), "2.2250738585072014E-308");
}

// A text table written and read again keeps every double: 16 digits where
// they read back, else 17 (the default print format, in the file).
TEST_F(NumberPaths, TextTableDoublesComeBackThroughTheFile) {
  const std::vector<double> values = DoublesToKeep(5000, 2);
  Table& table = Create("doubles.txt", {{"x", "", "", kDouble, 1}, {"t", "", "", -30, 1}});
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    Put(table, 1, row, values[i]);
    Put(table, 2, row, values[i]);  // a text cell, "%.16g"
  }
  Close(table);
  EXPECT_NE(ReadText("doubles.txt").find("1.7976931348623157E308"), std::string::npos);
  Table& again = Open("doubles.txt");
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    ASSERT_TRUE(SameBits(Get<double>(again, 1, row), values[i])) << values[i];
    ASSERT_TRUE(SameBits(Get<double>(again, 2, row), values[i])) << values[i];
  }
}

// A double put into a text cell reads back as itself, on every put of
// every format, a row appended included.
TEST_F(NumberPaths, DoublesPutIntoTextCellsReadBack) {
  const std::vector<double> values = DoublesToKeep(300, 30);
  for (const auto& [type, name] : kFourFormats) {
    SCOPED_TRACE(name);
    Table& table = Create(name, {{"t", "", "", -30, 1}}, type);
    Column& t = Col(table, 1);
    Column* one[] = {&t};
    int row = 0;
    for (const double value : values) {
      PutElement(table, t, row + 1, ElementValue{value});
      PutColumnValues<double>(table, t, row + 2, row + 2, std::span(&value, 1));
      PutRowValues<double>(table, one, row + 3, std::span(&value, 1));
      PutArrayValues<double>(table, t, row + 4, 1, std::span(&value, 1));
      row += 4;
      for (int r = row - 3; r <= row; ++r) {
        ASSERT_TRUE(SameBits(Get<double>(table, 1, r), value))
            << value << " in row " << r << ": " << Get<std::string>(table, 1, r);
      }
    }
    Close(table);
  }
}

// ---- Text-table reals ------------------------------------------------------------------

float NearestReal(const std::string& text) {
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    return std::fabs(std::strtod(text.c_str(), nullptr)) > 1 ? kUndefReal : 0.0f;
  }
  return value;
}

// Texts just above a point halfway between two floats, where the lower
// float is the even one: their nearest double is that point, which rounds
// to the lower float, theirs is the higher.
std::vector<std::string> AboveHalfwayPoints(std::size_t count) {
  std::mt19937 random(32);
  std::vector<std::string> texts;
  while (texts.size() < count) {
    const std::uint32_t bits = random() & 0xFF7FFFFFu;  // finite, not the largest binade
    float low;
    std::memcpy(&low, &bits, sizeof low);
    const double half = (static_cast<double>(low) + std::nextafter(low, 2 * low + 1)) / 2;
    if (!std::isfinite(half) || half == 0) continue;
    char digits[800];
    const auto end = std::to_chars(digits, digits + sizeof digits, half,
                                   std::chars_format::scientific, 760).ptr;
    std::string text(digits, end);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    std::string above = mantissa + "0000001" + text.substr(e);
    // Where the even float is the higher, the rounding again agrees.
    if (NearestReal(above) != static_cast<float>(half)) texts.push_back(std::move(above));
  }
  return texts;
}

// A text-table cell read as a real is the float nearest the text it was
// read from or put as, by every read, never its double rounded again.
TEST_F(NumberPaths, TextTableRealsAreTheFloatsNearestTheirTexts) {
  std::vector<std::string> texts = {"7.038531e-26",
                                    "5.0068712500000000001e6",
                                    "3.4028235677973366e38",
                                    "-3.4028235677973366e38",
                                    "3.40282356779733662e38",
                                    "1.0000000596046447753906251",
                                    "7.0064923216240862e-46",
                                    "-0"};
  const std::vector<float> wanted = {7.038530692e-26f, 5006871.5f,       FLT_MAX,
                                     -FLT_MAX,         kUndefReal,       1.00000012f,
                                     FLT_TRUE_MIN,     -0.0f};
  for (const std::string& text : AboveHalfwayPoints(3000)) texts.push_back(text);
  auto want = [&](std::size_t i) { return i < wanted.size() ? wanted[i] : NearestReal(texts[i]); };
  const int rows = static_cast<int>(texts.size());

  std::string content = "#c x r\n";
  for (const std::string& text : texts) content += text + "\n";
  for (const char* file : {"declared.txt", "simple.txt"}) {
    SCOPED_TRACE(file);
    Table& table = OpenContent(file == std::string("simple.txt") ? content.substr(7) : content,
                               file);
    Column& x = Col(table, 1);
    std::vector<float> column(texts.size());
    std::unique_ptr<bool[]> nulls(new bool[texts.size()]);
    GetColumnValues<float>(table, x, 1, rows, column, std::span<bool>(nulls.get(), texts.size()),
                           -1);
    for (int row = 1; row <= rows; ++row) {
      const float real = want(static_cast<std::size_t>(row) - 1);
      ASSERT_EQ(Get<float>(table, 1, row), real) << texts[row - 1];
      ASSERT_EQ(column[row - 1], real) << texts[row - 1];
      float element = 0;
      ASSERT_EQ(GetArrayValues<float>(table, x, row, 1, std::span(&element, 1)), 1);
      ASSERT_EQ(element, real) << texts[row - 1];
      Column* one[] = {&x};
      bool null = false;
      GetRowValues<float>(table, one, row, std::span(&element, 1), std::span(&null, 1));
      ASSERT_EQ(element, real) << texts[row - 1];
    }
  }

  // Put as text by element and by column, then moved by a shift and a
  // deletion; a double put over the text is read as that double.
  Table& table = Create("put.txt", {{"x", "", "", kReal, 1}});
  Column& x = Col(table, 1);
  PutColumnValues<std::string>(table, x, 1, rows, texts);
  for (int row = 1; row <= rows; ++row) {
    ASSERT_EQ(Get<float>(table, 1, row), want(static_cast<std::size_t>(row) - 1))
        << texts[row - 1];
  }
  PutElement(table, x, 1, ElementValue{texts[1]});
  ShiftRows(table, 1, 2);
  EXPECT_EQ(Get<float>(table, 1, 3), 5006871.5f);
  DeleteRows(table, 1, 2);
  EXPECT_EQ(Get<float>(table, 1, 1), 5006871.5f);
  EXPECT_EQ(Get<float>(table, 1, 2), 5006871.5f);
  Put(table, 1, 2, 5006871.25);
  EXPECT_EQ(Get<float>(table, 1, 2), 5006871.0f);
  SetRowsUndefined(table, 1, 1);
  EXPECT_EQ(Get<float>(table, 1, 1), kUndefReal);
}

// ---- Long texts put into double cells --------------------------------------------------

// The exact decimal of 2^-1075, halfway between 0 and the smallest
// subnormal, as 800 significant digits: "2.4703282292...e-324".
std::string HalfOfTheSmallestSubnormal() {
  std::string digits = "1";  // 5^1075, least significant digit first
  for (int i = 0; i < 1075; ++i) {
    int carry = 0;
    for (char& d : digits) {
      const int v = (d - '0') * 5 + carry;
      d = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    for (; carry > 0; carry /= 10) digits += static_cast<char>('0' + carry % 10);
  }
  std::string text(digits.rbegin(), digits.rend());
  text.resize(800, '0');
  return text.substr(0, 1) + "." + text.substr(1);
}

// A text put into a double cell is read whole however long it is, on
// every put: an element, a column, a row and an array.
TEST_F(NumberPaths, LongTextsPutIntoDoubleCellsAreReadWhole) {
  const std::string half = HalfOfTheSmallestSubnormal();
  std::string above = half;
  above.back() = '1';
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"0." + std::string(300, '0') + "1e300", 0.1},
      {std::string(260, ' ') + "42", 42.0},
      {half + "e-324", 0.0},  // the tie goes to the even zero
      {above + "e-324", DBL_TRUE_MIN},
      {"-" + above + "e-324", -DBL_TRUE_MIN},
      {"1" + std::string(400, '0'), kUndefDouble},
      {std::string(300, '0') + "1.5", 1.5},
  };
  for (const auto& [type, name] : kFourFormats) {
    Table& table = Create(name, {{"x", "", "", kDouble, 1}, {"i", "", "", kInt, 1}}, type);
    Column& x = Col(table, 1);
    Column* one[] = {&x};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.text.substr(0, 40) + "... (" +
                   std::to_string(c.text.size()) + " characters)");
      PutElement(table, x, 1, ElementValue{c.text});
      PutColumnValues<std::string>(table, x, 2, 2, std::span(&c.text, 1));
      PutRowValues<std::string>(table, one, 3, std::span(&c.text, 1));
      PutArrayValues<std::string>(table, x, 4, 1, std::span(&c.text, 1));
      for (int row = 1; row <= 4; ++row) {
        EXPECT_TRUE(SameBits(Get<double>(table, 1, row), c.value)) << "row " << row;
      }
    }
    Close(table);
  }
}

}  // namespace
}  // namespace tables
