// Numbers read from FITS tables exactly: floats of binary tables bit for
// bit, and the texts of ASCII tables through the number module.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fits_table.h"
#include "fits_test_support.h"
#include "transfer.h"

namespace tables::fits {
namespace {

using namespace testing;

template <class T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What std::from_chars makes of a decimal text (D read as E); beyond the
// type's range the undefined value, below it a zero of the text's sign.
template <class T>
T Nearest(std::string text, T undefined) {
  for (char& c : text) {
    if (c == 'D') c = 'E';
  }
  if (text[0] == '+') text.erase(0, 1);
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    const bool huge = std::fabs(std::strtod(text.c_str(), nullptr)) > 1;
    return huge ? undefined : (text[0] == '-' ? -T{0} : T{0});
  }
  return value;
}

using FitsNumbersTest = FitsTest;

// ---- Floats of binary tables ----------------------------------------------------------

// Subnormal floats and negative zero come back as stored, read as reals by
// element, column, row and array, as doubles, and as text.
TEST_F(FitsNumbersTest, FloatColumnsKeepSubnormalsAndNegativeZero) {
  std::vector<float> stored = {1.4e-45f, 1e-40f,  1.1754942e-38f, -0.0f,  FLT_MIN,
                               -1e-40f,  FLT_MAX, -FLT_TRUE_MIN,  0.0f,  0.5f};
  std::mt19937 random(4);
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t bits = (random() & 0x807FFFFFu) | 1u;  // subnormal, either sign
    float value;
    std::memcpy(&value, &bits, sizeof value);
    stored.push_back(value);
  }
  const long rows = static_cast<long>(stored.size());
  const std::string file = Path("floats.fits");
  FitsWriter writer(file);
  writer.Binary(rows, {{"e", "1E", ""}, {"a", "2E", ""}}).Floats(1, 1, stored);
  for (long row = 1; row <= rows; ++row) {
    writer.Floats(2, row, {stored[row - 1], -stored[row - 1]});
  }
  writer.Close();

  OpenedTable t(file, iraf::kReadOnly);
  Table& table = *t;
  std::vector<float> column(stored.size());
  std::unique_ptr<bool[]> nulls(new bool[stored.size()]);
  GetColumnValues<float>(table, t.column(1), 1, static_cast<int>(rows), column,
                         std::span<bool>(nulls.get(), stored.size()), -1);
  for (long row = 1; row <= rows; ++row) {
    const float want = stored[row - 1];
    SCOPED_TRACE("row " + std::to_string(row) + ": " + std::to_string(want));
    EXPECT_TRUE(SameBits(Get<float>(table, t.column(1), row), want));
    EXPECT_TRUE(SameBits(column[row - 1], want));
    EXPECT_FALSE(nulls[row - 1]);
    EXPECT_TRUE(SameBits(Get<double>(table, t.column(1), row), static_cast<double>(want)));
    EXPECT_EQ(Get<std::string>(table, t.column(1), row), numbers::FormatReal("%15.7g", want));
    float pair[2] = {};
    ASSERT_EQ(GetArrayValues<float>(table, t.column(2), row, 1, pair), 2);
    EXPECT_TRUE(SameBits(pair[0], want));
    EXPECT_TRUE(SameBits(pair[1], -want));
    Column* both[] = {&t.column(1), &t.column(2)};
    float cells[2] = {};
    bool cell_nulls[2] = {true, true};
    GetRowValues<float>(table, both, row, cells, cell_nulls);
    EXPECT_TRUE(SameBits(cells[0], want));
    EXPECT_TRUE(SameBits(cells[1], want));
  }
}

// ---- ASCII tables -------------------------------------------------------------------------

class AsciiTableTest : public FitsTest {
 protected:
  // Columns: 1 d (D30.20), 2 e (E30.20), 3 f (F8.3), 4 i (I8, TNULL "NULL"),
  // 5 z (F12.4 scaled by 0.5 and 10).
  void Write(const std::vector<std::vector<std::string>>& rows) {
    file_ = Path("ascii.fits");
    FitsWriter writer(file_);
    writer
        .Table(ASCII_TBL, static_cast<long>(rows.size()),
               {{"d", "D30.20", ""}, {"e", "E30.20", ""}, {"f", "F8.3", ""}, {"i", "I8", ""},
                {"z", "F12.4", ""}})
        .Key("TNULL4", "NULL")
        .Key("TSCAL5", 0.5)
        .Key("TZERO5", 10.0)
        .Reread();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        writer.Field(static_cast<int>(c) + 1, static_cast<long>(r) + 1, rows[r][c]);
      }
    }
  }
  std::string file_;
};

TEST_F(AsciiTableTest, FieldsReadAsTheNearestNumberOfTheTypeAsked) {
  const double UD = kUndefDouble;
  const float UR = kUndefReal;
  const struct {
    int column;
    const char* field;
    double as_double;
    float as_real;
  } cases[] = {
      {1, "3.33333333333333315D-01", 0.3333333333333333, 0.33333334f},
      {1, "4.940656458412E-324", DBL_TRUE_MIN, 0.0f},
      {1, "1.7976931348623157D+308", DBL_MAX, UR},
      {1, "-0.0", -0.0, -0.0f},
      {1, "1.5D400", UD, UR},
      {1, " 1 2 5 . 5 ", 125.5, 125.5f},  // blanks anywhere, as the FITS library reads
      {1, "", 0.0, 0.0f},                 // a blank field is zero
      {2, "7.038531E-26", 7.038531e-26, 7.038530692e-26f},
      {2, "1.4E-45", 1.4e-45, FLT_TRUE_MIN},
      {2, "3.4028235677973366E+38", 3.4028235677973366e38, FLT_MAX},
      {3, "12345", 12.345, 12.345f},  // F8.3 implies three decimals
      {3, "5E2", 0.5, 0.5f},
      {3, "-1.5", -1.5, -1.5f},
      {4, "42", 42.0, 42.0f},
      {4, "NULL", UD, UR},
      {5, "3.0", 11.5, 11.5f},
  };
  std::vector<std::vector<std::string>> rows;
  for (const auto& c : cases) {
    std::vector<std::string> row(5, "0");
    row[static_cast<std::size_t>(c.column) - 1] = c.field;
    rows.push_back(row);
  }
  Write(rows);
  OpenedTable t(file_, iraf::kReadOnly);
  Table& table = *t;
  // The column types of the TFORMs: an E or F column stays real.
  EXPECT_EQ(t.column(1).type, kDouble);
  EXPECT_EQ(t.column(2).type, kReal);
  EXPECT_EQ(t.column(3).type, kReal);
  EXPECT_EQ(t.column(4).type, kInt);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const int row = static_cast<int>(i) + 1;
    SCOPED_TRACE(std::string("`") + c.field + "' in column " + std::to_string(c.column));
    Column& column = t.column(c.column);
    EXPECT_TRUE(SameBits(Get<double>(table, column, row), c.as_double));
    EXPECT_TRUE(SameBits(Get<float>(table, column, row), c.as_real));
    double value = 0;
    bool null = false;
    GetColumnValues<double>(table, column, row, row, std::span(&value, 1), std::span(&null, 1));
    EXPECT_TRUE(SameBits(value, c.as_double));
    EXPECT_EQ(null, c.as_double == UD);
  }
  EXPECT_EQ(Get<std::int32_t>(table, t.column(4), 14), 42);
  EXPECT_EQ(Get<std::int32_t>(table, t.column(4), 15), kUndefInt);
}

// Random decimal texts of up to 20 digits with D and E exponents, read as
// doubles from a D column and as reals from an E column.
TEST_F(AsciiTableTest, RandomFieldsReadExactly) {
  std::mt19937_64 random(5);
  auto decimal = [&](int low, int high) {
    const int digits = 1 + static_cast<int>(random() % 20);
    std::string text = random() % 2 ? "-" : "";
    text += static_cast<char>('1' + random() % 9);
    text += '.';
    for (int i = 1; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
    text += random() % 2 ? 'D' : 'E';
    text += std::to_string(low + static_cast<int>(random() % (high - low + 1)));
    return text;
  };
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back({decimal(-330, 310), decimal(-48, 40)});
  Write(rows);
  OpenedTable t(file_, iraf::kReadOnly);
  const int n = static_cast<int>(rows.size());
  std::vector<double> doubles(rows.size());
  std::vector<float> reals(rows.size());
  std::unique_ptr<bool[]> nulls(new bool[rows.size()]);
  const std::span<bool> flags(nulls.get(), rows.size());
  GetColumnValues<double>(*t, t.column(1), 1, n, doubles, flags, -1);
  GetColumnValues<float>(*t, t.column(2), 1, n, reals, flags, -1);
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(SameBits(doubles[i], Nearest(rows[i][0], kUndefDouble))) << rows[i][0];
    ASSERT_TRUE(SameBits(reals[i], Nearest(rows[i][1], kUndefReal))) << rows[i][1];
  }
}

// A field that holds no number fails the read, as the FITS library does,
// and the table stays as it was.
TEST_F(AsciiTableTest, AFieldWithoutANumberIsAnError) {
  Write({{"abc", "1.5", "1.5", "1", "1"}, {"1.5e3", "1.5", "1.5", "1", "1"}});
  {
    OpenedTable t(file_, iraf::kReadWrite);
    for (int row : {1, 2}) {
      const auto [code, message] = ErrorOf([&] { Get<double>(*t, t.column(1), row); });
      EXPECT_EQ(code, 409);
      EXPECT_NE(message.find("Cannot read number from ASCII table"), std::string::npos)
          << message;
    }
    EXPECT_EQ(Get<float>(*t, t.column(2), 1), 1.5f);
  }
  FitsReader r(file_, 2);
  EXPECT_EQ(r.Rows(), 2);
}

}  // namespace
}  // namespace tables::fits
