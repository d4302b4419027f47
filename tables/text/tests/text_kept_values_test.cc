// What a text table is given it keeps through a close and a reopen: texts
// whole, doubles and reals bit for bit whatever the print format; and a
// table read from the standard input is the table read by name.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "text_table_support.h"

namespace tables::text::testing {
namespace {

class TextKeptValues : public TextTableTest {};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A text longer than its column is kept whole, the column widened: a
// declared width or one guessed from the data; past 1022 characters the
// put is refused naming the column, the cell as it was.
TEST_F(TextKeptValues, LongerTextsAreKeptWhole) {
  const std::string longer = "a much longer text value";
  const std::string angstrom = "\xC3\x85ngstr\xC3\xB6m units";
  Table& declared = Create("declared.txt", {ColumnSpec{"name", "", "", -8, 1}});
  Put<std::string>(declared, 1, 1, "short");
  Put<std::string>(declared, 1, 2, angstrom);
  Put<std::string>(declared, 1, 3, longer);
  EXPECT_EQ(ErrorOf([&] { Put<std::string>(declared, 1, 1, std::string(1023, 'x')); }),
            "string in column name is too long for a table; the maximum is 1022");
  Put<std::string>(declared, 1, 4, std::string(1022, 'y'));
  Close(declared);
  Table& back = Open("declared.txt");
  EXPECT_EQ(Get<std::string>(back, 1, 1), "short");
  EXPECT_EQ(Get<std::string>(back, 1, 2), angstrom);
  EXPECT_EQ(Get<std::string>(back, 1, 3), longer);
  EXPECT_EQ(Get<std::string>(back, 1, 4), std::string(1022, 'y'));

  WriteText("guessed.txt", "1 abc\n2 de\n");
  Table& guessed = Open("guessed.txt", iraf::kReadWrite);
  Put<std::string>(guessed, 2, 2, longer);
  Close(guessed);
  Table& again = Open("guessed.txt");
  EXPECT_EQ(Get<std::string>(again, 2, 1), "abc");
  EXPECT_EQ(Get<std::string>(again, 2, 2), longer);
}

// Where a binary table cuts a text to its column's width, a UTF-8
// character goes whole or not at all.
TEST_F(TextKeptValues, BinaryTablesNeverCutInsideAUtf8Character) {
  for (int type : {kRowOrdered, kColumnOrdered}) {
    Table& t = Create("cut.tab", {ColumnSpec{"s", "", "", -8, 1}}, type);
    Put<std::string>(t, 1, 1, "\xC3\x85ngstr\xC3\xB6m");  // Å is 2 bytes: ö would be cut
    Put<std::string>(t, 1, 2, "abcdefg\xE2\x82\xAC");     // € is 3 bytes
    Put<std::string>(t, 1, 3, "abcdefgh\xC3\xA9");        // cut between characters
    EXPECT_EQ(Get<std::string>(t, 1, 1), "\xC3\x85ngstr") << type;
    EXPECT_EQ(Get<std::string>(t, 1, 2), "abcdefg") << type;
    EXPECT_EQ(Get<std::string>(t, 1, 3), "abcdefgh") << type;
    Close(t);
    std::filesystem::remove(Path("cut.tab"));
  }
}

// Narrow print formats: a cell is written at its format where that reads
// back as the same double (or float), else with the digits that do.
TEST_F(TextKeptValues, NarrowPrintFormatsKeepEveryValueBitForBit) {
  const double doubles[] = {1.0 / 3, 1e-7, 123456.789012, -0.0, 0.5, 1e300, 5e-324,
                            std::numeric_limits<double>::max(), 2.25, -12345678.9};
  const float reals[] = {1.0f / 3, 1e-7f, 123456.79f, -0.0f, 0.5f, 1e30f, 1e-45f,
                         std::numeric_limits<float>::max(), 2.25f, -12345678.9f};
  auto RealOf = [&](int row) { return reals[row - 1]; };
  const char* formats[] = {"%8.3g", "%12.5e", "%6.2f", "%10.1h", "%5d", "%-8.3g"};
  std::vector<ColumnSpec> specs;
  for (const char* format : formats) {
    specs.push_back(ColumnSpec{"d" + std::to_string(specs.size()), "", format, kDouble, 1});
  }
  for (const char* format : {"%8.3g", "%12.5e", "%6.2f"}) {
    specs.push_back(ColumnSpec{"r" + std::to_string(specs.size()), "", format, kReal, 1});
  }
  Table& t = Create("narrow.txt", specs);
  const int ndouble = static_cast<int>(std::size(formats));
  for (int row = 1; row <= static_cast<int>(std::size(doubles)); ++row) {
    for (int k = 1; k <= ndouble; ++k) Put<double>(t, k, row, doubles[row - 1]);
    for (int k = ndouble + 1; k <= t.ncols; ++k) {
      Put<float>(t, k, row, RealOf(row));
    }
  }
  Close(t);
  Table& back = Open("narrow.txt");
  for (int row = 1; row <= static_cast<int>(std::size(doubles)); ++row) {
    for (int k = 1; k <= ndouble; ++k) {
      EXPECT_TRUE(SameBits(Get<double>(back, k, row), doubles[row - 1]))
          << formats[k - 1] << " row " << row << ": " << Get<double>(back, k, row);
    }
    for (int k = ndouble + 1; k <= back.ncols; ++k) {
      EXPECT_TRUE(SameBits(Get<float>(back, k, row), RealOf(row)))
          << "real column " << k << " row " << row;
    }
  }
  // A value that reads back at its format keeps the format's text, and
  // the column its format.
  EXPECT_NE(ReadText("narrow.txt").find("  0.50 "), std::string::npos);
  EXPECT_EQ(Col(back, 3).format, "%6.2f");
}

// A FITS column's display format (TDISP F8.3), carried into a text table
// as its print format, loses no value there.
TEST_F(TextKeptValues, FitsDisplayFormatCarriedIntoATextTableKeepsEveryValue) {
  const double values[] = {1e-7, 123456.789012, 1.0 / 3, -0.0, 2.5, -98765.4321};
  Table& made = Create("src.fits", {ColumnSpec{"x", "", "%8.3f", kDouble, 1}}, kFitsTable);
  for (int row = 1; row <= static_cast<int>(std::size(values)); ++row) {
    Put<double>(made, 1, row, values[row - 1]);
  }
  Close(made);
  Table& source = Open("src.fits");
  const Handle h = OpenTable(Path("copy.txt"), iraf::kNewCopy, source.handle);
  Table& copy = TableOf(h);
  SetParameter(copy, kTableTypeCode, kTextTable);
  CreateTable(copy);
  EXPECT_EQ(Col(copy, 1).format, "%8.3f");
  for (int row = 1; row <= source.nrows; ++row) {
    Put<double>(copy, 1, row, Get<double>(source, 1, row));
  }
  CloseTable(h);
  Table& back = Open("copy.txt");
  for (int row = 1; row <= static_cast<int>(std::size(values)); ++row) {
    EXPECT_TRUE(SameBits(Get<double>(back, 1, row), values[row - 1])) << row;
  }
}

// The standard input is read as a file is: the same table.
TEST_F(TextKeptValues, StandardInputReadsAsTheFileByName) {
  std::string content = "#k K = 'v'\n# note\n";
  for (int i = 0; i < 5000; ++i) {
    content += std::to_string(i) + " " + std::to_string(i / 7.0) + " name" + std::to_string(i) +
               "\n";
  }
  WriteText("in.txt", content);
  Table& by_name = Open("in.txt");

  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const int file = ::open(Path("in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  ::dup2(file, STDIN_FILENO);
  ::close(file);
  std::string error;
  Handle h = 0;
  try {
    h = OpenTable("STDIN", iraf::kReadOnly, 0);
  } catch (const TableError& e) {
    error = e.what();
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_EQ(error, "");
  Table& in = TableOf(h);
  ASSERT_EQ(in.ncols, by_name.ncols);
  ASSERT_EQ(in.nrows, by_name.nrows);
  EXPECT_EQ(in.npar, by_name.npar);
  for (int k = 1; k <= in.ncols; ++k) {
    EXPECT_EQ(Col(in, k).type, Col(by_name, k).type);
    for (int row = 1; row <= in.nrows; row += 97) {
      EXPECT_EQ(Get<std::string>(in, k, row), Get<std::string>(by_name, k, row));
    }
  }
  CloseTable(h);
}

}  // namespace
}  // namespace tables::text::testing
