// Opening FITS tables: which header unit a name finds, sizes and columns.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fits_table.h"
#include "fits_test_support.h"
#include "transfer.h"

namespace tables::fits {
namespace {

using namespace testing;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class FitsOpenTest : public FitsTest {
 protected:
  // Units: primary, 1 EVENTS (3 rows), 2 image, 3 Events with EXTVER 2,
  // 4 EVENTS without EXTVER, 5 an ASCII table.
  void SetUp() override {
    FitsTest::SetUp();
    file_ = Path("mixed.fits");
    FitsWriter w(file_);
    w.Binary(3, {{"flux", "1D", "Jy"}, {"id", "1J", ""}, {"name", "8A", ""}}, "EVENTS")
        .Doubles(1, 1, {1.5, 2.5, 3.5});
    w.Image();
    w.Binary(1, {{"a", "1E", ""}}, "Events").Key("EXTVER", 2L);
    w.Binary(2, {{"b", "1I", ""}}, "EVENTS");
    w.Table(ASCII_TBL, 1, {{"n", "I6", ""}, {"s", "A5", ""}}, "ASC");
  }
  std::string file_;
};

TEST_F(FitsOpenTest, NamesFindTheirHeaderUnit) {
  struct Case {
    const char* brackets;
    int hdu, subtype, nrows, ncols;
    const char* extname;
    int extver;
  } cases[] = {
      {"", 1, kFitsBinary, 3, 3, "", -1},
      {"[0]", 0, kFitsPrimary, 0, 0, "", -1},
      {"[1]", 1, kFitsBinary, 3, 3, "", -1},
      {"[events]", 1, kFitsBinary, 3, 3, "EVENTS", -1},
      {"[events,2]", 3, kFitsBinary, 1, 1, "Events", 2},
      // A unit without EXTVER is version 1.
      {"[EVENTS,1]", 1, kFitsBinary, 3, 3, "EVENTS", 1},
      {"[extver=1]", 1, kFitsBinary, 3, 3, "", 1},
      {"[asc;1]", 5, kFitsAscii, 1, 2, "ASC", 1},
      {"[extver=2]", 3, kFitsBinary, 1, 1, "", 2},
      {"[asc]", 5, kFitsAscii, 1, 2, "ASC", -1},
      {"[3]", 3, kFitsBinary, 1, 1, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brackets);
    OpenedTable t(file_ + c.brackets, iraf::kReadOnly);
    EXPECT_EQ(t->hdu, c.hdu);
    EXPECT_EQ(t->subtype, c.subtype);
    EXPECT_EQ(t->nrows, c.nrows);
    EXPECT_EQ(t->ncols, c.ncols);
    EXPECT_EQ(t->extname, c.extname);
    EXPECT_EQ(t->extver, c.extver);
  }
}

TEST_F(FitsOpenTest, NamesThatFindNoTable) {
  auto open = [&](const std::string& brackets) {
    return ErrorOf([&] { OpenedTable t(file_ + brackets, iraf::kReadOnly); });
  };
  EXPECT_EQ(open("[2]"), std::make_pair(1, "extension 2 in " + file_ + " is not a table"));
  EXPECT_EQ(open("[nothing]"),
            std::make_pair(1, "table not found in FITS file `" + file_ + "'"));
  EXPECT_EQ(open("[asc,4]"), std::make_pair(1, "table not found in FITS file `" + file_ + "'"));
  // Beyond the last unit the FITS library's own status comes back.
  EXPECT_EQ(open("[9]"),
            std::make_pair(107, "extension 9 is beyond the last one in " + file_));
}

TEST_F(FitsOpenTest, ExtensionNumbersNearTheIntRangeNameTheExtension) {
  auto open = [&](const std::string& brackets) {
    return ErrorOf([&] { OpenedTable t(file_ + brackets, iraf::kReadOnly); });
  };
  for (const char* number : {"2147483647", "2147483646", "268435456"}) {
    EXPECT_EQ(open(std::string("[") + number + "]"),
              std::make_pair(107, "extension " + std::string(number) +
                                      " is beyond the last one in " + file_));
  }
  // Beyond the int range the name itself is refused; it never wraps onto
  // an extension that exists.
  for (const char* brackets : {"[4294967298]", "[4294967296]", "[4294967295]"}) {
    EXPECT_EQ(open(brackets),
              std::make_pair(1, std::string("tbnparse:  can't read HDU number")));
  }
}

TEST_F(FitsOpenTest, SizesAndColumnsComeFromTheHeader) {
  OpenedTable t(file_, iraf::kReadOnly);
  FitsReader r(file_, 2);
  EXPECT_EQ(t->rowlen, (8 + 4 + 8 + 1) / 2);
  EXPECT_EQ(t->allrowlen, t->rowlen);
  EXPECT_NE(r.Card(t->npar), "<missing>");
  EXPECT_EQ(r.Card(t->npar + 1).substr(0, 3), "END");
  EXPECT_GE(t->maxpar, t->npar);
  EXPECT_EQ(t.column(1).name, "flux");
  EXPECT_EQ(t.column(1).units, "Jy");
  EXPECT_EQ(t.column(1).type, kDouble);
  EXPECT_EQ(t.column(2).type, kInt);
  EXPECT_EQ(t.column(3).type, -8);
  EXPECT_EQ(t.column(3).number, 3);
  EXPECT_DOUBLE_EQ(testing::Get<double>(*t, t.column(1), 2), 2.5);
}

TEST_F(FitsOpenTest, ColumnKeywordsAreReadByNumber) {
  const std::string file = Path("keys.fits");
  {
    FitsWriter w(file);
    w.Binary(1, {{"a", "1J", ""}, {"b", "1J", ""}, {"c", "1I", ""}})
        .DeleteKey("TTYPE3")
        .Card("TTYPE1A = 'wrong'")
        .Card("TFORM12X= '1D'")
        .Card("TUNIT9  = 'stray'")
        .Key("TSCAL2", 0.5)
        .Key("TZERO2", 10.0)
        .Key("TDISP1", "I8")
        .Reread();
  }
  OpenedTable t(file, iraf::kReadOnly);
  EXPECT_EQ(t.column(1).name, "a");
  EXPECT_EQ(t.column(1).format, "%8d");
  EXPECT_EQ(t.column(2).type, kDouble);
  EXPECT_EQ(t.column(2).stored_type, kInt);
  EXPECT_DOUBLE_EQ(t.column(2).scale, 0.5);
  EXPECT_DOUBLE_EQ(t.column(2).zero, 10.0);
  EXPECT_EQ(t.column(3).name, "c3");
}

// Scales and offsets are read as every number of the library is: exactly,
// Fortran D exponents included; what holds no number is refused.
TEST_F(FitsOpenTest, ScalingKeywordsAreNumbers) {
  struct Case {
    const char* card;
    double scale;  // 0: the open is refused
  };
  const Case cases[] = {
      {"TSCAL1  =                1.5D2", 150},
      {"TSCAL1  =            0.1000001", 0.1000001},
      {"TSCAL1  = '  2.5e-1'", 0.25},
      {"TSCAL1  = 'abc'", 0},
      {"TSCAL1  = 'INDEF'", 0},
      {"TSCAL1  = '1E400'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const std::string file = Path("tscal.fits");
    std::filesystem::remove(file);
    FitsWriter(file).Binary(0, {{"a", "1J", ""}}).Card(c.card);
    if (c.scale == 0) {
      EXPECT_EQ(ErrorOf([&] { OpenedTable t(file, iraf::kReadOnly); }),
                std::make_pair(1, "can't interpret TSCAL keyword (" + file + "[1], column 1)"));
    } else {
      OpenedTable t(file, iraf::kReadOnly);
      EXPECT_EQ(t.column(1).scale, c.scale);
    }
  }
}

TEST_F(FitsOpenTest, DamagedColumnKeywordsFailTheOpen) {

  // Without TFORMn the FITS library refuses the unit itself: its status
  // and messages come back.
  const std::string formless = Path("tform.fits");
  FitsWriter(formless).Binary(0, {{"a", "1J", ""}});
  std::string bytes;
  {
    std::ifstream in(formless, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.replace(bytes.find("TFORM1  ="), 9, "XFORM1  =");
  std::ofstream(formless, std::ios::binary) << bytes;
  auto [code, text] = ErrorOf([&] { OpenedTable t(formless, iraf::kReadOnly); });
  EXPECT_GT(code, 1);
  EXPECT_NE(text.find("TFORM1"), std::string::npos) << text;
}

TEST_F(FitsOpenTest, ArrayDimensionsAndBufferSize) {
  const std::string file = Path("dims.fits");
  {
    FitsWriter w(file);
    w.Binary(2, {{"t", "40A8", ""}, {"u", "40A8", ""}, {"m", "6E", ""}, {"c", "2C", ""}})
        .Key("TDIM2", "(8,5)")
        .Key("TDIM3", "(2,3)")
        .Reread();
  }
  OpenedTable t(file, iraf::kReadOnly);
  EXPECT_EQ(ColumnDimensions(*t, t.column(1)), std::vector<int>{5});
  EXPECT_EQ(ColumnDimensions(*t, t.column(2)), std::vector<int>{5});
  EXPECT_EQ(ColumnDimensions(*t, t.column(3)), (std::vector<int>{2, 3}));
  EXPECT_EQ(ColumnDimensions(*t, t.column(4)), (std::vector<int>{2, 2}));
  EXPECT_EQ(t.column(1).nelem, 5);
  const long naxis1 = 40 + 40 + 24 + 16;
  EXPECT_GT(tbfsiz(*t), 0);
  EXPECT_EQ(tbfsiz(*t) % (naxis1 / 2), 0);
}

// Another writer's array of k texts of w characters: TFORM kwA with
// TDIM = '(w,k)'.
TEST_F(FitsOpenTest, TextArraysTakeTheirWidthFromTdim) {
  const std::string file = Path("texts.fits");
  FitsWriter(file)
      .Binary(1, {{"t", "20A", ""}, {"cube", "24A", ""}})
      .Key("TDIM1", "(5,4)")
      .Key("TDIM2", "(2,3,4)")
      .Reread()
      .Texts(1, 1, {"abcde", "fghij", "klmno", "pqrst"});
  OpenedTable t(file, iraf::kReadOnly);
  const Column& texts = t.column(1);
  EXPECT_EQ(texts.type, -5);
  EXPECT_EQ(texts.nelem, 4);
  EXPECT_EQ(texts.length, 4 * 3);
  EXPECT_EQ(ColumnDimensions(*t, t.column(1)), std::vector<int>{4});
  std::vector<std::string> got;
  EXPECT_EQ(tbfag<std::string>(*t, t.column(1), 1, 1, 9, got, 20), 4);
  EXPECT_EQ(got, (std::vector<std::string>{"abcde", "fghij", "klmno", "pqrst"}));
  EXPECT_EQ(t.column(2).type, -2);
  EXPECT_EQ(t.column(2).nelem, 12);
  EXPECT_EQ(ColumnDimensions(*t, t.column(2)), (std::vector<int>{3, 4}));
}

// A display format wider than a cell's text can be is not used: the
// column keeps the format it would have without TDISP, and says so.
TEST_F(FitsOpenTest, AbsurdDisplayWidthsAreNotUsed) {
  const std::string file = Path("tdisp.fits");
  FitsWriter(file)
      .Binary(1, {{"z", "1J", ""}, {"f", "1D", ""}, {"p", "1D", ""}, {"ok", "1D", ""}})
      .Key("TDISP1", "Z99999.99999")
      .Key("TDISP2", "F2147483647.5")
      .Key("TDISP3", "F10.99999999999")
      .Key("TDISP4", "F1023.2")
      .Reread()
      .Longs(1, 1, {255})
      .Doubles(2, 1, {2.5})
      .Doubles(3, 1, {3.5});
  ::testing::internal::CaptureStderr();
  OpenedTable t(file, iraf::kReadOnly);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warnings,
            "Warning:  column `z': display format TDISP1 = 'Z99999.99999' is wider than a "
            "cell's text can be; it is not used.\n"
            "Warning:  column `f': display format TDISP2 = 'F2147483647.5' is wider than a "
            "cell's text can be; it is not used.\n"
            "Warning:  column `p': display format TDISP3 = 'F10.99999999999' is wider than a "
            "cell's text can be; it is not used.\n");
  EXPECT_EQ(t.column(1).format, PrintFormat("", kInt, 2));
  EXPECT_EQ(t.column(2).format, PrintFormat("", kDouble, 4));
  EXPECT_EQ(t.column(4).format, "%1023.2f");
  EXPECT_LT(ColumnInfo(t.column(2), kColumnWidth), 100);
  EXPECT_EQ(testing::Get<std::string>(*t, t.column(1), 1), "        255");
  EXPECT_EQ(Trimmed(testing::Get<std::string>(*t, t.column(2), 1)), "2.5");
  EXPECT_EQ(Trimmed(testing::Get<std::string>(*t, t.column(3), 1)), "3.5");
  EXPECT_EQ(testing::Get<std::string>(*t, t.column(4), 1).size(), 1023u);
}

// A display format never sizes a buffer: a text column whose TDISP asks
// for a billion characters reads its values as any other (it once asked
// for that many bytes per row read).
TEST_F(FitsOpenTest, HugeDisplayWidthOfATextColumnSizesNoBuffer) {
  const std::string file = Path("tdisp-text.fits");
  std::vector<std::string> names(100);
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = "n" + std::to_string(i);
  FitsWriter w(file);
  w.Binary(100, {{"s", "8A", ""}}).Key("TDISP1", "A999999999").Reread().Texts(1, 1, names);
  w.Table(ASCII_TBL, 100, {{"s", "A8", ""}}).Key("TDISP1", "A999999999").Reread().Texts(1, 1, names);
  w.Close();
  for (const char* unit : {"[1]", "[2]"}) {
    SCOPED_TRACE(unit);
    ::testing::internal::CaptureStderr();
    OpenedTable t(file + unit, iraf::kReadOnly);
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> got(100);
    bool nulls[100];
    GetColumnValues<std::string>(*t, t.column(1), 1, 100, std::span<std::string>(got),
                                 std::span<bool>(nulls, 100), 200);
    EXPECT_EQ(got, names);
    EXPECT_EQ(testing::Get<std::string>(*t, t.column(1), 42), "n41");
  }
}

// The rows (NAXIS2 x NAXIS1 bytes) and the heap (PCOUNT) a table's header
// declares must lie within the file, or the open is refused with a message
// naming the file. The data need not be padded to the end of their block
// for the open (the reads then go as far as the FITS library goes).
TEST_F(FitsOpenTest, DataTheFileCannotHoldIsRefusedAtOpen) {
  const std::string file = Path("counts.fits");
  FitsWriter(file).Binary(3, {{"v", "1J", ""}}).Longs(1, 1, {1, 2, 3});
  const std::string written = ReadText(file);
  const std::size_t data = 2 * 2880;  // after the primary unit and the table's header
  auto with_card = [&](const std::string& keyword, const std::string& value) {
    std::string bytes = written;
    const std::size_t at = bytes.find(keyword, 2880);
    std::string card = keyword + std::string(8 - keyword.size(), ' ') + "= " +
                       std::string(20 - value.size(), ' ') + value;
    bytes.replace(at, 80, card + std::string(80 - card.size(), ' '));
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* declared;
  } cases[] = {
      {"rows", with_card("NAXIS2", "2147483647"), "2147483647 rows of 4 bytes and heap of 0"},
      {"heap", with_card("PCOUNT", "9000000000"), "3 rows of 4 bytes and heap of 9000000000"},
      {"last row cut", written.substr(0, data + 11), "3 rows of 4 bytes and heap of 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(file, c.bytes);
    EXPECT_EQ(ErrorOf([&] { OpenedTable t(file, iraf::kReadOnly); }),
              std::make_pair(int{kErrBadArgument},
                             "tbfrsi:  FITS table " + file + "[1] is damaged: its " +
                                 c.declared + " bytes run past the end of the file"));
  }
  WriteText(file, written.substr(0, data + 12));
  OpenedTable t(file, iraf::kReadOnly);
  EXPECT_EQ(t->nrows, 3);
}

// Every refusal of a unit's head names the file and unit, and the column
// at fault, after its reason.
TEST_F(FitsOpenTest, RefusalsOfTheHeadNameTheFileAndColumn) {
  const std::string file = Path("head.fits");
  FitsWriter(file).Binary(2, {{"flux", "1D", ""}, {"spectrum", "4J", ""}}).Card("TZERO1  = 0.");
  const std::string written = ReadText(file);
  // The file with cards of the table's header replaced.
  auto with_cards = [&](const std::vector<std::pair<std::string, std::string>>& cards) {
    std::string bytes = written;
    for (const auto& [keyword, value] : cards) {
      const std::size_t at = bytes.find(keyword + " ", 2880);
      std::string card = keyword + std::string(8 - keyword.size(), ' ') + "= " + value;
      bytes.replace(at, 80, card + std::string(80 - card.size(), ' '));
    }
    return bytes;
  };
  const std::string unit = file + "[1]";
  struct Case {
    std::string bytes, message;
  } cases[] = {
      {with_cards({{"TFORM2", "'QD(10)'"}}),
       "unrecognized TFORM:  `QD(10)' (" + unit + ", column 2 `spectrum')"},
      {with_cards({{"TFORM2", "'2PJ(20)'"}}),
       "can't handle variable length arrays (" + unit + ", column 2 `spectrum')"},
      {with_cards({{"TZERO1", "'abc'"}}), "can't interpret TZERO keyword (" + unit + ", column 1)"},
      // Rows of more bytes than an int counts, in a table of no rows.
      {with_cards({{"NAXIS1", "2147483656"}, {"NAXIS2", "0"}, {"TFORM2", "'2147483648B'"}}),
       "bad value of NAXIS1 in FITS table " + unit},
      // The FITS library's own reasons, when it refuses the unit.
      {with_cards({{"NAXIS1", "32"}}),
       "NAXIS1 = 32 is not equal to the sum of column widths: 24 Failed to move to HDU number 2 "
       "(ffmahd). (" + unit + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteText(file, c.bytes);
    EXPECT_EQ(ErrorOf([&] { OpenedTable t(file, iraf::kReadOnly); }).second, c.message);
  }
}

TEST_F(FitsOpenTest, NarrowRowsGiveTheRowCountAsBufferSize) {
  const std::string file = Path("narrow.fits");
  FitsWriter(file).Binary(3, {{"b", "2X", ""}});
  OpenedTable t(file, iraf::kReadOnly);
  const long size = tbfsiz(*t);
  EXPECT_GT(size, 1000);  // NAXIS1 = 1: the rows the FITS library moves at once
}

}  // namespace
}  // namespace tables::fits
