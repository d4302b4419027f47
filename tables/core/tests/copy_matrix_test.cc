// Copies between every pair of table formats, by both copy routes through
// the bindings (a whole table copied by name; a new table made from a
// template and filled row by row), give the values the source gives.
#include <fitsio.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "astropy_cells.h"
#include "brask.h"
#include "bulk_conversion.h"
#include "header_parameters.h"
#include "row_edit_fixture.h"
#include "transfer.h"

namespace tables {
namespace {

using namespace testing;

// A value as text, undefined numbers as INDEF, so that a difference shows
// where it lies.
template <class T>
std::string Shown(const T& value) {
  std::ostringstream out;
  out.precision(17);
  if constexpr (std::is_same_v<T, std::string>) {
    out << '"' << value << '"';
  } else if constexpr (std::is_same_v<T, bool>) {
    out << (value ? "true" : "false");
  } else {
    if (value == bulk::UndefinedOf<T>()) return "INDEF";
    out << +value;
  }
  return out.str();
}

// Every cell of a table, read in the type its column has in `shape` (the
// source of a copy): one line per cell, "row column: value", array cells
// element by element.
template <class T>
void ShowCell(Table& table, Column& column, int row, int nelem, std::vector<std::string>& out,
              const std::string& where) {
  const std::size_t n = static_cast<std::size_t>(nelem);
  const std::unique_ptr<T[]> values = std::make_unique<T[]>(n);
  if (nelem == 1) {
    values[0] = GetElementAs<T>(table, column, row);
  } else {
    GetArrayValues<T>(table, column, row, 1, std::span<T>(values.get(), n));
  }
  for (std::size_t e = 0; e < n; ++e) {
    out.push_back(where + "[" + std::to_string(e + 1) + "]: " + Shown(values[e]));
  }
}

std::vector<std::string> Cells(Table& table, const Table& shape) {
  std::vector<std::string> out;
  const int rows = GetParameter(table, kRows);
  out.push_back("rows: " + std::to_string(rows));
  for (int k = 1; k <= shape.ncols; ++k) {
    const Column& model = *ColumnNumber(shape, k);
    Column* column = ColumnNumber(table, k);
    if (column == nullptr) {
      out.push_back("column " + std::to_string(k) + " missing");
      continue;
    }
    for (int row = 1; row <= rows; ++row) {
      const std::string where = std::to_string(row) + " " + model.name;
      switch (model.type) {
        case kBoolean: ShowCell<bool>(table, *column, row, model.nelem, out, where); break;
        case kShort: ShowCell<std::int16_t>(table, *column, row, model.nelem, out, where); break;
        case kInt: ShowCell<std::int32_t>(table, *column, row, model.nelem, out, where); break;
        case kReal: ShowCell<float>(table, *column, row, model.nelem, out, where); break;
        case kDouble: ShowCell<double>(table, *column, row, model.nelem, out, where); break;
        default: ShowCell<std::string>(table, *column, row, model.nelem, out, where); break;
      }
    }
  }
  return out;
}

const std::vector<ColumnSpec>& ScalarColumns() {
  static const std::vector<ColumnSpec> columns = {
      {"d", "", "", kDouble, 1}, {"r", "", "", kReal, 1},    {"i", "", "", kInt, 1},
      {"s", "", "", kShort, 1},  {"b", "", "", kBoolean, 1}, {"t", "", "", -12, 1}};
  return columns;
}

const std::vector<ColumnSpec>& ArrayColumns() {
  static const std::vector<ColumnSpec> columns = {
      {"ad", "", "", kDouble, 3}, {"ai", "", "", kInt, 2},     {"as", "", "", kShort, 2},
      {"ar", "", "", kReal, 2},   {"ab", "", "", kBoolean, 2}, {"at", "", "", -5, 2}};
  return columns;
}

// Four rows of scalars: ordinary values, values near the ends of their
// types, undefined values, and values that look like other things.
void FillScalars(Table& table) {
  const ElementValue rows[4][6] = {
      {0.1, 2.5f, std::int32_t{2}, std::int16_t{3}, false, std::string("abc")},
      {-1e300, 1.5e-30f, std::int32_t{-2147483646}, std::int16_t{-32766}, true,
       std::string("with  blanks")},
      {kUndefDouble, kUndefReal, kUndefInt, kUndefShort, false, std::string()},
      {123456789.125, -7.25f, std::int32_t{0}, std::int16_t{0}, true, std::string("1:2")},
  };
  for (int row = 1; row <= 4; ++row) {
    for (int k = 1; k <= 6; ++k) {
      PutElement(table, *ColumnNumber(table, k), row, rows[row - 1][k - 1]);
    }
  }
}

void FillArrays(Table& table, int first_column) {
  for (int row = 1; row <= 2; ++row) {
    const double d[3] = {0.5 * row, kUndefDouble, -1e-300};
    const std::int32_t i[2] = {row, kUndefInt};
    const std::int16_t s[2] = {kUndefShort, static_cast<std::int16_t>(-row)};
    const float r[2] = {kUndefReal, 0.25f * row};
    const bool b[2] = {row == 1, true};
    const std::string t[2] = {"x" + std::to_string(row), ""};
    auto column = [&](int k) -> Column& { return *ColumnNumber(table, first_column + k); };
    PutArrayValues<double>(table, column(0), row, 1, d);
    PutArrayValues<std::int32_t>(table, column(1), row, 1, i);
    PutArrayValues<std::int16_t>(table, column(2), row, 1, s);
    PutArrayValues<float>(table, column(3), row, 1, r);
    PutArrayValues<bool>(table, column(4), row, 1, b);
    PutArrayValues<std::string>(table, column(5), row, 1, t);
  }
}

// A FITS file written by the FITS library itself, with what other writers
// put into tables: undefined integers by TNULL, scaled integers, unsigned
// shorts, NaNs, undefined logicals, and arrays of all of them; and an
// ASCII table.
void WriteForeignFits(const std::string& path) {
  fitsfile* f = nullptr;
  int status = 0;
  fits_create_file(&f, path.c_str(), &status);
  fits_create_img(f, 8, 0, nullptr, &status);
  const char* names[] = {"d", "e", "j", "sc", "u", "l", "a", "ad", "aj", "al", "aa"};
  const char* forms[] = {"1D", "1E", "1J", "1I", "1I", "1L", "10A", "3D", "2J", "2L", "12A4"};
  fits_create_tbl(f, BINARY_TBL, 0, 11, const_cast<char**>(names), const_cast<char**>(forms),
                  nullptr, "EVENTS", &status);
  fits_update_key_lng(f, "TNULL3", -99, "", &status);
  fits_update_key_dbl(f, "TSCAL4", 0.5, -15, "", &status);
  fits_update_key_dbl(f, "TZERO4", 10.0, -15, "", &status);
  fits_update_key_lng(f, "TNULL4", -1, "", &status);
  fits_update_key_dbl(f, "TZERO5", 32768.0, -15, "", &status);
  fits_update_key_lng(f, "TNULL9", -99, "", &status);
  fits_set_hdustruc(f, &status);

  const double nan = std::nan("");
  double d[3] = {0.1, nan, -1e300};
  float e[3] = {2.5f, nan, 1.5e-30f};
  long j[3] = {2, -99, -2147483646};
  double sc[3] = {13.5, 0, 9.0};  // as read, scaled; row 2 is TNULL
  long u[3] = {40000, 0, 65535};
  char l[3] = {1, 0, 0};          // row 2 undefined below
  const char* a[3] = {"abc", "", "with  blanks"};
  for (int row = 1; row <= 3; ++row) {
    fits_write_col_dbl(f, 1, row, 1, 1, &d[row - 1], &status);
    fits_write_col_flt(f, 2, row, 1, 1, &e[row - 1], &status);
    fits_write_col_lng(f, 3, row, 1, 1, &j[row - 1], &status);
    if (row == 2) {
      fits_write_col_null(f, 4, row, 1, 1, &status);
      fits_write_col_null(f, 6, row, 1, 1, &status);
    } else {
      fits_write_col_dbl(f, 4, row, 1, 1, &sc[row - 1], &status);
      fits_write_col_log(f, 6, row, 1, 1, &l[row - 1], &status);
    }
    fits_write_col_lng(f, 5, row, 1, 1, &u[row - 1], &status);
    fits_write_col_str(f, 7, row, 1, 1, const_cast<char**>(&a[row - 1]), &status);
    double ad[3] = {0.5 * row, nan, -1e-300};
    long aj[2] = {row, -99};
    char al[2] = {static_cast<char>(row == 1), 1};
    const char* aa[3] = {"x", "", "yz"};
    fits_write_col_dbl(f, 8, row, 1, 3, ad, &status);
    fits_write_col_lng(f, 9, row, 1, 2, aj, &status);
    fits_write_col_log(f, 10, row, 1, 2, al, &status);
    fits_write_col_str(f, 11, row, 1, 3, const_cast<char**>(aa), &status);
  }
  // An ASCII table: numbers as text fields, "*" for undefined ones.
  const char* ascii_names[] = {"n", "x", "y", "s"};
  const char* ascii_forms[] = {"I8", "E12.5", "D22.15", "A10"};
  fits_create_tbl(f, ASCII_TBL, 0, 4, const_cast<char**>(ascii_names),
                  const_cast<char**>(ascii_forms), nullptr, "ASC", &status);
  fits_update_key_str(f, "TNULL1", "*", "", &status);
  fits_update_key_str(f, "TNULL3", "*", "", &status);
  fits_set_hdustruc(f, &status);
  long n[2] = {-12, 0};
  double x[2] = {2.5, 1e-30}, y[2] = {0.1, 0};
  const char* text[2] = {"a b", ""};
  fits_write_col_lng(f, 1, 1, 1, 2, n, &status);
  fits_write_col_null(f, 1, 2, 1, 1, &status);
  fits_write_col_dbl(f, 2, 1, 1, 2, x, &status);
  fits_write_col_dbl(f, 3, 1, 1, 1, y, &status);
  fits_write_col_null(f, 3, 2, 1, 1, &status);
  fits_write_col_str(f, 4, 1, 1, 2, const_cast<char**>(text), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0) << "writing " << path;
}

// A FITS table as astropy writes unsigned and scaled integer columns:
// uint16 and uint32 (TZERO 32768 and 2147483648), a TSCAL 0.001 column,
// each with and without a TNULL; the values take the raw values that a
// TNULL of the library's own would be (raw -32767 and -2147483647).
// The astropy installed here reads no column with a TZERO (numpy refuses
// its casts): for it, `unsigned_columns` false makes columns 1, 2, 4 and
// 5 plain I and J columns.
void WriteUnsignedFits(const std::string& path, bool unsigned_columns = true) {
  fitsfile* f = nullptr;
  int status = 0;
  fits_create_file(&f, path.c_str(), &status);
  fits_create_img(f, 8, 0, nullptr, &status);
  const char* names[] = {"u16", "u32", "milli", "u16n", "u32n", "millin"};
  const char* forms[] = {"1I", "1J", "1J", "1I", "1J", "1J"};
  fits_create_tbl(f, BINARY_TBL, 0, 6, const_cast<char**>(names), const_cast<char**>(forms),
                  nullptr, "UNSIGNED", &status);
  for (int k : {1, 4}) {
    if (!unsigned_columns) break;
    fits_update_key_dbl(f, ("TZERO" + std::to_string(k)).c_str(), 32768.0, -15, "", &status);
  }
  for (int k : {2, 5}) {
    if (!unsigned_columns) break;
    fits_update_key_dbl(f, ("TZERO" + std::to_string(k)).c_str(), 2147483648.0, -15, "", &status);
  }
  for (int k : {3, 6}) fits_update_key_dbl(f, ("TSCAL" + std::to_string(k)).c_str(), 0.001, -15, "", &status);
  fits_update_key_lng(f, "TNULL4", 0, "", &status);     // 32768
  fits_update_key_lng(f, "TNULL5", -99, "", &status);
  fits_update_key_lng(f, "TNULL6", 12345, "", &status);  // 12.345
  fits_set_hdustruc(f, &status);
  const double columns[6][5] = {
      {0, 1, 32767, 32768, 65535},
      {0, 1, 2147483647, 2147483648.0, 4294967295.0},
      {1.0, -2147483.647, 2147483.647, 0.001, -0.5},
      {0, 1, 65535, 32769, 0},
      {0, 1, 2147483647, 2147483648.0, 4294967295.0},
      {1.5, -2147483.647, 0, 0.001, 0},
  };
  // Plain columns hold none of IRAF's undefined values, which only this
  // library reads as undefined.
  const double plain_short[5] = {-32768, 5, 32767, 1, 0};
  const double plain_int[5] = {-2147483646, 7, -1, 0, 2147483647};
  for (int k = 1; k <= 6; ++k) {
    const double* values = columns[k - 1];
    if (!unsigned_columns && k != 3 && k != 6) values = k == 1 || k == 4 ? plain_short : plain_int;
    fits_write_col_dbl(f, k, 1, 1, 5, const_cast<double*>(values), &status);
  }
  // The undefined cells of the columns with a TNULL.
  fits_write_col_null(f, 4, 5, 1, 1, &status);
  fits_write_col_null(f, 5, 3, 1, 1, &status);
  fits_write_col_null(f, 6, 5, 1, 1, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0) << "writing " << path;
}

// The TNULL keywords of the first extension: "TNULL4=0" and so on.
std::vector<std::string> TnullCards(const std::string& path) {
  fitsfile* f = nullptr;
  int status = 0, keys = 0;
  std::vector<std::string> cards;
  fits_open_file(&f, path.c_str(), READONLY, &status);
  fits_movabs_hdu(f, 2, nullptr, &status);
  fits_get_hdrspace(f, &keys, nullptr, &status);
  for (int k = 1; k <= keys && status == 0; ++k) {
    char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_keyn(f, k, name, value, comment, &status);
    if (std::string(name).rfind("TNULL", 0) == 0) cards.push_back(std::string(name) + "=" + value);
  }
  fits_close_file(f, &status);
  EXPECT_EQ(status, 0) << path;
  return cards;
}

// Runs one binding call; an error it posts fails the test.
template <class F>
auto Bound(const std::string& what, F&& call) {
  auto result = call();
  EXPECT_EQ(c_iraferr(), 0) << what << ": " << c_iraferrmsg();
  return result;
}

struct Source {
  std::string name;  // as opened
  int type;
  bool arrays;
};

class CopyMatrix : public ScratchTest {
 protected:
  // A source table of each format with scalars; row-ordered and FITS
  // tables with arrays too; and a FITS table as other writers make them.
  std::vector<Source> MakeSources() {
    std::vector<Source> sources;
    for (int type : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
      for (bool arrays : {false, true}) {
        if (arrays && type != kRowOrdered && type != kFitsTable) continue;
        std::vector<ColumnSpec> columns = ScalarColumns();
        if (arrays) columns.insert(columns.end(), ArrayColumns().begin(), ArrayColumns().end());
        const std::string file =
            Path(FileFor(type, (arrays ? "arrays" : "scalars") + TypeName(type)));
        Handle handle = CreateTableOf(file, type, columns);
        FillScalars(TableOf(handle));
        if (arrays) FillArrays(TableOf(handle), static_cast<int>(ScalarColumns().size()) + 1);
        CloseTable(handle);
        sources.push_back({file, type, arrays});
      }
    }
    WriteForeignFits(Path("foreign.fits"));
    sources.push_back({Path("foreign.fits[EVENTS]"), kFitsTable, true});
    sources.push_back({Path("foreign.fits[ASC]"), kFitsTable, false});
    return sources;
  }

  // What the source gives and what `copy` gives, read the same way.
  void ExpectSameCells(const std::string& source, const std::string& copy, int copy_type,
                       const std::string& trace) {
    SCOPED_TRACE(trace);
    Handle in = OpenTable(source, iraf::kReadOnly, 0);
    Handle out = OpenTable(copy, iraf::kReadOnly, 0);
    EXPECT_EQ(TableOf(out).type, copy_type);
    EXPECT_EQ(Cells(TableOf(out), TableOf(in)), Cells(TableOf(in), TableOf(in)));
    CloseTable(out);
    CloseTable(in);
  }
};

TEST_F(CopyMatrix, SourcesHoldWhatWasWritten) {
  MakeSources();
  Handle handle = OpenTable(Path("foreign.fits[EVENTS]"), iraf::kReadOnly, 0);
  EXPECT_THAT(Cells(TableOf(handle), TableOf(handle)),
              ::testing::IsSupersetOf({"1 d[1]: 0.10000000000000001", "2 d[1]: INDEF", "2 j[1]: INDEF",
                            "1 sc[1]: 13.5", "2 sc[1]: INDEF", "1 u[1]: 40000",
                            "1 l[1]: true", "3 l[1]: false", "2 a[1]: \"\"",
                            "1 ad[2]: INDEF", "2 aj[2]: INDEF", "1 aa[3]: \"yz\""}));
  CloseTable(handle);
  handle = OpenTable(Path("foreign.fits[ASC]"), iraf::kReadOnly, 0);
  EXPECT_THAT(Cells(TableOf(handle), TableOf(handle)),
              ::testing::IsSupersetOf({"1 n[1]: -12", "2 n[1]: INDEF", "1 x[1]: 2.5",
                                       "1 y[1]: 0.10000000000000001", "2 y[1]: INDEF",
                                       "1 s[1]: \"a b\""}));
  CloseTable(handle);
}

TEST_F(CopyMatrix, CopiesByNameKeepEveryValue) {
  for (const Source& source : MakeSources()) {
    // The copy's format follows from the source and the output name.
    struct Output {
      std::string name, reopened;
      int type;
    };
    std::vector<Output> outputs = {
        {"out.tab", "out.tab", kRowOrdered},
        {"out.fits", "out.fits[1]", kFitsTable},
    };
    if (!source.arrays) {
      const int plain = source.type == kTextTable ? kTextTable : kRowOrdered;
      outputs.push_back({"out.txt", "out.txt", plain});
      outputs.push_back({"out", "out", plain});
    }
    for (const Output& output : outputs) {
      std::filesystem::remove(Path(output.name));
      std::filesystem::remove(Path(output.name + ".tab"));
      Bound("c_tbtcpy", [&] {
        c_tbtcpy(source.name.c_str(), Path(output.name).c_str());
        return 0;
      });
      ExpectSameCells(source.name, Path(output.reopened), output.type,
                      source.name + " -> " + output.name);
    }
  }
}

TEST_F(CopyMatrix, RowCopiesIntoANewCopyKeepEveryValue) {
  for (const Source& source : MakeSources()) {
    for (int type : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
      // Text and column-ordered tables hold no arrays.
      if (source.arrays && (type == kTextTable || type == kColumnOrdered)) continue;
      const std::string out = Path(FileFor(type, "copy" + TypeName(type)));
      std::filesystem::remove(out);
      const brask_handle in = Bound("open", [&] { return c_tbtopn(source.name.c_str(), 1, 0); });
      const brask_handle copy = Bound("new copy", [&] { return c_tbtopn(out.c_str(), 7, in); });
      Bound("c_tbpset", [&] {
        if (type != kFitsTable) c_tbpset(copy, kTableTypeCode, type);
        c_tbtcre(copy);
        return 0;
      });
      const int rows = GetParameter(TableOf(in), kRows);
      for (int row = 1; row <= rows; ++row) {
        Bound("c_tbrcpy", [&] {
          c_tbrcpy(in, copy, row, row);
          return 0;
        });
      }
      Bound("close", [&] {
        c_tbtclo(copy);
        c_tbtclo(in);
        return 0;
      });
      ExpectSameCells(source.name, type == kFitsTable ? out + "[1]" : out, type,
                      source.name + " -> new copy of type " + TypeName(type));
    }
  }
}

// A row copy refused at any of its columns changes nothing in any output
// format, new or existing: the rows it had are as they were, a later put is
// kept, and the table closes without error.
TEST_F(CopyMatrix, ARefusedRowCopyChangesNothing) {
  enum Refusal { kLongArray, kFitsText, kFitsTnull };
  struct Case {
    int type;
    Refusal refusal;
  };
  const Case cases[] = {{kRowOrdered, kLongArray}, {kColumnOrdered, kLongArray},
                        {kTextTable, kLongArray},  {kFitsTable, kLongArray},
                        {kFitsTable, kFitsText},   {kFitsTable, kFitsTnull}};
  for (const Case& c : cases) {
    for (int bad = 1; bad <= 3; ++bad) {
      for (bool existing : {true, false}) {
        // The TNULL of the refusal is set on a file that exists.
        if (c.refusal == kFitsTnull && !existing) continue;
        const std::string trace = TypeName(c.type) + " refusal " + std::to_string(c.refusal) +
                                  " at column " + std::to_string(bad) +
                                  (existing ? " of an existing table" : " of a new table");
        SCOPED_TRACE(trace);
        // Columns c1..c3 of doubles, but for the refused one.
        std::vector<ColumnSpec> in_columns, out_columns;
        for (int k = 1; k <= 3; ++k) {
          const std::string name = "c" + std::to_string(k);
          ColumnSpec in{name, "", "", kDouble, 1}, out = in;
          if (k == bad) {
            switch (c.refusal) {
              case kLongArray:
                in.nelem = 3;
                if (c.type == kRowOrdered || c.type == kFitsTable) out.nelem = 2;
                break;
              case kFitsText: in.type = out.type = -8; break;
              case kFitsTnull: in.type = out.type = kInt; break;
            }
          }
          in_columns.push_back(in);
          out_columns.push_back(out);
        }
        // Between two row-ordered tables a row is copied as bytes, whole.
        const int in_type = c.type == kRowOrdered ? kFitsTable : kRowOrdered;
        const std::string in_file = Path(FileFor(in_type, "in"));
        const std::string out_file = Path(FileFor(c.type, "out"));
        std::filesystem::remove(in_file);
        std::filesystem::remove(out_file);
        Handle in = CreateTableOf(in_file, in_type, in_columns);
        for (int k = 1; k <= 3; ++k) {
          Column& column = *ColumnNumber(TableOf(in), k);
          if (k != bad) {
            PutElement(TableOf(in), column, 1, ElementValue{k + 0.5});
          } else if (c.refusal == kLongArray) {
            const double values[3] = {1, 2, 3};
            PutArrayValues<double>(TableOf(in), column, 1, 1, values);
          } else if (c.refusal == kFitsText) {
            PutElement(TableOf(in), column, 1, ElementValue{std::string("caf\xe9")});
          } else {
            PutElement(TableOf(in), column, 1, ElementValue{std::int32_t{7}});
          }
        }
        Handle out = CreateTableOf(out_file, c.type, out_columns);
        if (existing) {
          // Row 1 holds 10 + k (the refused column: undefined).
          for (int k = 1; k <= 3; ++k) {
            if (k != bad) PutElement(TableOf(out), *ColumnNumber(TableOf(out), k), 1, ElementValue{10.0 + k});
          }
          CloseTable(out);
          if (c.refusal == kFitsTnull) {
            fitsfile* f = nullptr;
            int status = 0;
            fits_open_file(&f, out_file.c_str(), READWRITE, &status);
            fits_movabs_hdu(f, 2, nullptr, &status);
            fits_update_key_lng(f, ("TNULL" + std::to_string(bad)).c_str(), 7, "", &status);
            fits_close_file(f, &status);
            ASSERT_EQ(status, 0);
          }
          out = Bound("open", [&] { return c_tbtopn(out_file.c_str(), 2, 0); });
        }
        c_tbrcpy(in, out, 1, 2);
        EXPECT_NE(c_iraferr(), 0) << "the copy was taken";
        EXPECT_THAT(std::string(c_iraferrmsg()),
                    ::testing::HasSubstr(c.refusal == kLongArray ? std::string("array") : "`c" + std::to_string(bad) + "'"));
        const int other = bad % 3 + 1;
        Bound("c_tbeptd", [&] {
          c_tbeptd(out, c_tbcnum(out, other), 3, 42.0);
          return 0;
        });
        Bound("close", [&] {
          c_tbtclo(out);
          return 0;
        });
        CloseTable(in);
        Handle reopened =
            OpenTable(c.type == kFitsTable ? out_file + "[1]" : out_file, iraf::kReadOnly, 0);
        Table& t = TableOf(reopened);
        EXPECT_EQ(GetParameter(t, kRows), 3);
        for (int k = 1; k <= 3; ++k) {
          if (k == bad) continue;
          Column& column = *ColumnNumber(t, k);
          EXPECT_EQ(GetElementAs<double>(t, column, 1), existing ? 10.0 + k : kUndefDouble) << k;
          EXPECT_EQ(GetElementAs<double>(t, column, 2), kUndefDouble) << k;
          EXPECT_EQ(GetElementAs<double>(t, column, 3), k == other ? 42.0 : kUndefDouble) << k;
        }
        CloseTable(reopened);
      }
    }
  }
}

// astropy's unsigned and scaled integer columns copy, FITS to FITS and
// FITS to binary, by name and row by row, with every value; a FITS copy
// has a TNULL exactly where the source has one.
TEST_F(CopyMatrix, UnsignedAndScaledColumnsCopyWithEveryValue) {
  const std::string source = Path("unsigned.fits");
  WriteUnsignedFits(source);
  {
    Handle handle = OpenTable(source, iraf::kReadOnly, 0);
    EXPECT_THAT(Cells(TableOf(handle), TableOf(handle)),
                ::testing::IsSupersetOf({"2 u16[1]: 1", "5 u16[1]: 65535", "5 u32[1]: 4294967295",
                                         "2 milli[1]: -2147483.6469999999", "5 u16n[1]: INDEF",
                                         "3 u32n[1]: INDEF", "5 millin[1]: INDEF",
                                         "4 u16n[1]: 32769"}));
    CloseTable(handle);
  }
  const std::vector<std::string> source_nulls = {"TNULL4=0", "TNULL5=-99", "TNULL6=12345"};
  ASSERT_EQ(TnullCards(source), source_nulls);
  for (int type : {kFitsTable, kRowOrdered}) {
    const std::string by_name = Path(FileFor(type, "by_name"));
    Bound("c_tbtcpy", [&] {
      c_tbtcpy(source.c_str(), by_name.c_str());
      return 0;
    });
    const std::string by_rows = Path(FileFor(type, "by_rows"));
    const brask_handle in = Bound("open", [&] { return c_tbtopn(source.c_str(), 1, 0); });
    const brask_handle copy = Bound("new copy", [&] { return c_tbtopn(by_rows.c_str(), 7, in); });
    Bound("create", [&] {
      if (type != kFitsTable) c_tbpset(copy, kTableTypeCode, type);
      c_tbtcre(copy);
      return 0;
    });
    for (int row = 1; row <= 5; ++row) {
      Bound("c_tbrcpy", [&] {
        c_tbrcpy(in, copy, row, row);
        return 0;
      });
    }
    if (type == kFitsTable) {
      // Without a TNULL, the new uint16 column has no raw value to spare.
      c_tbeptd(copy, c_tbcnum(copy, 1), 6, kUndefDouble);
      EXPECT_THAT(std::string(c_iraferrmsg()), ::testing::HasSubstr("column `u16' has no TNULL1"));
      EXPECT_EQ(c_tbpsta(copy, kRows), 5);
    }
    Bound("close", [&] {
      c_tbtclo(copy);
      c_tbtclo(in);
      return 0;
    });
    for (const std::string& out : {by_name, by_rows}) {
      ExpectSameCells(source, type == kFitsTable ? out + "[1]" : out, type, source + " -> " + out);
      if (type == kFitsTable) {
        EXPECT_EQ(TnullCards(out), source_nulls) << out;
      }
    }
  }
  // An outside reader, where there is one, reads the FITS copies as it
  // reads the source.
  const std::string plain = Path("plain.fits"), plain_copy = Path("plain_copy.fits");
  WriteUnsignedFits(plain, false);
  Bound("c_tbtcpy", [&] {
    c_tbtcpy(plain.c_str(), plain_copy.c_str());
    return 0;
  });
  const std::vector<std::string> files = {plain, plain_copy};
  const std::optional<std::vector<std::string>> read =
      testing::AstropyCells(files, Path("astropy.out"));
  if (!read) return;
  // Each file's lines without their first field, the file's name.
  std::map<std::string, std::vector<std::string>> cells;
  for (const std::string& line : *read) {
    const std::size_t tab = line.find('\t');
    cells[line.substr(0, tab)].push_back(tab == std::string::npos ? line : line.substr(tab));
  }
  EXPECT_EQ(cells[plain].size(), 30u) << ::testing::PrintToString(*read);
  EXPECT_EQ(cells[plain_copy], cells[plain]);
}

// Header keywords that no table type has a type for are read typed by their
// value and copy whole between the formats, as text where a format has no
// such type: integers beyond an int, complex values, HIERARCH keywords
// (refused, by name, where a keyword holds 8 characters), and astropy's
// long string with a comment, read without the `&' of its last piece.
TEST_F(CopyMatrix, HeaderKeywordsCopyWhole) {
  // Continued, as astropy writes a string that leaves its comment no room.
  const std::string long_text = "a string whose last CONTINUE card only carries a comment";
  auto write = [&](const std::string& path, bool hierarch) {
    fitsfile* f = nullptr;
    int status = 0;
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, 8, 0, nullptr, &status);
    const char* names[] = {"x"};
    const char* forms[] = {"1D"};
    fits_create_tbl(f, BINARY_TBL, 0, 1, const_cast<char**>(names), const_cast<char**>(forms),
                    nullptr, "KEYS", &status);
    const std::string first = long_text.substr(0, 40), rest = long_text.substr(40);
    for (const std::string& card :
         {std::string("BIGINT  = 9007199254740993 / beyond a double"),
          std::string("UINT32  =           4294967295 / an unsigned int's largest"),
          std::string("CPLX    = (1.5, 2.5) / a complex value"),
          "LONGCOM = '" + first + "&'", "CONTINUE  '" + rest + "&'",
          std::string("CONTINUE  '' / the comment of the long string")}) {
      fits_write_record(f, card.c_str(), &status);
    }
    if (hierarch) {
      fits_write_record(f, "HIERARCH ESO DET CHIP NAME = 'chip one' / a name", &status);
      fits_write_record(f, "HIERARCH ESO DET GAIN = 42.5", &status);
    }
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0) << path;
  };
  auto text_of = [](Table& table, const std::string& keyword) {
    ElementValue value{std::string()};
    GetHeaderParameter(table, keyword, value);
    return std::get<std::string>(value);
  };
  auto double_of = [](Table& table, const std::string& keyword) {
    ElementValue value{0.0};
    GetHeaderParameter(table, keyword, value);
    return std::get<double>(value);
  };
  const std::string source = Path("keys.fits"), hierarch = Path("hierarch.fits");
  write(source, false);
  write(hierarch, true);
  {
    Handle in = OpenTable(hierarch + "[1]", iraf::kReadOnly, 0);
    Table& t = TableOf(in);
    std::map<std::string, header::Parameter> read;
    for (int n = 1; n <= t.npar; ++n) {
      header::Parameter p = HeaderParameterNumber(t, n);
      read[p.keyword] = p;
    }
    const struct {
      const char* keyword;
      int type;
      const char* value;
    } typed[] = {{"BIGINT", kOldCharacter, "9007199254740993"},
                 {"UINT32", kDouble, "4294967295"},
                 {"CPLX", kOldCharacter, "(1.5, 2.5)"},
                 {"HIERARCH ESO DET CHIP NAME", kOldCharacter, "chip one"},
                 {"HIERARCH ESO DET GAIN", kDouble, "42.5"}};
    for (const auto& c : typed) {
      SCOPED_TRACE(c.keyword);
      ASSERT_EQ(read.count(c.keyword), 1u);
      EXPECT_EQ(read[c.keyword].type, c.type);
      EXPECT_EQ(read[c.keyword].value, c.value);
    }
    EXPECT_EQ(text_of(t, "LONGCOM"), long_text);
    // Read by name, each HIERARCH keyword whole.
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(text_of(t, "HIERARCH ESO DET CHIP NAME"), "chip one");
      EXPECT_EQ(double_of(t, "HIERARCH ESO DET GAIN"), 42.5);
    }
    CloseTable(in);
  }
  auto check = [&](const std::string& name, const std::string& trace) {
    SCOPED_TRACE(trace);
    Handle handle = OpenTable(name, iraf::kReadOnly, 0);
    Table& t = TableOf(handle);
    EXPECT_EQ(text_of(t, "BIGINT"), "9007199254740993");
    EXPECT_EQ(double_of(t, "UINT32"), 4294967295.0);
    EXPECT_EQ(text_of(t, "CPLX"), "(1.5, 2.5)");
    EXPECT_EQ(text_of(t, "LONGCOM"), long_text);
    CloseTable(handle);
  };
  const std::vector<ColumnSpec> columns = {{"x", "", "", kDouble, 1}};
  for (int type : {kRowOrdered, kTextTable, kFitsTable}) {
    // Into the type, and from it into FITS again.
    const std::string copy = Path(FileFor(type, "copy"));
    const std::string back = Path("back" + TypeName(type) + ".fits");
    for (const auto& [from, to, to_type] :
         {std::tuple{source + "[1]", copy, type}, std::tuple{copy, back, int{kFitsTable}}}) {
      const std::string from_name = from, to_name = to;
      Handle in = OpenTable(from_name + (from_name == copy && type == kFitsTable ? "[1]" : ""),
                            iraf::kReadOnly, 0);
      Handle out = CreateTableOf(to_name, to_type, columns);
      CopyHeaderParameters(TableOf(in), TableOf(out));
      CloseTable(out);
      CloseTable(in);
      check(to_name + (to_type == kFitsTable ? "[1]" : ""), from_name + " -> " + to_name);
    }
  }
  // A FITS copy keeps the cards as they were.
  {
    Handle in = OpenTable(hierarch + "[1]", iraf::kReadOnly, 0);
    Handle out = CreateTableOf(Path("whole.fits"), kFitsTable, columns);
    CopyHeaderParameters(TableOf(in), TableOf(out));
    CloseTable(out);
    CloseTable(in);
    fitsfile* f = nullptr;
    int status = 0, cards = 0;
    fits_open_file(&f, Path("whole.fits").c_str(), READONLY, &status);
    fits_movabs_hdu(f, 2, nullptr, &status);
    fits_get_hdrspace(f, &cards, nullptr, &status);
    std::vector<std::string> kept;
    for (int n = 1; n <= cards; ++n) {
      char card[FLEN_CARD] = {0};
      fits_read_record(f, n, card, &status);
      kept.emplace_back(card);
    }
    fits_close_file(f, &status);
    EXPECT_THAT(kept, ::testing::IsSupersetOf(
                          {"BIGINT  = 9007199254740993 / beyond a double",
                           "CPLX    = (1.5, 2.5) / a complex value",
                           "HIERARCH ESO DET CHIP NAME = 'chip one' / a name",
                           "HIERARCH ESO DET GAIN = 42.5"}));
  }
  // A keyword longer than a binary or text table's is refused by name,
  // and the copy changes nothing.
  for (int type : {kRowOrdered, kTextTable}) {
    Handle in = OpenTable(hierarch + "[1]", iraf::kReadOnly, 0);
    Handle out = CreateTableOf(Path(FileFor(type, "short_keys")), type, columns);
    ExpectTableError([&] { CopyHeaderParameters(TableOf(in), TableOf(out)); }, kErrBadArgument,
                     "tbhcal:  keyword `HIERARCH ESO DET CHIP NAME' of " + hierarch +
                         " is longer than the 8 characters a keyword of this table type holds");
    EXPECT_EQ(TableOf(out).npar, 0);
    CloseTable(out);
    CloseTable(in);
  }
}

// A header copy into a FITS table refused at a later parameter (a text a
// FITS card may not hold) writes none of those before it, and the table
// closes with every other call kept.
TEST_F(CopyMatrix, ARefusedHeaderCopyChangesNothing) {
  const std::vector<ColumnSpec> columns = {{"x", "", "", kDouble, 1}};
  Handle in = CreateTableOf(Path("params.tab"), kRowOrdered, columns);
  AddHeaderParameter(TableOf(in), "FIRST", ElementValue{1.5});
  AddHeaderParameter(TableOf(in), "SECOND", ElementValue{std::string("fine")});
  AddHeaderParameter(TableOf(in), "BAD", ElementValue{std::string("caf\xe9")});
  const std::string out_file = Path("params.fits");
  CloseTable(CreateTableOf(out_file, kFitsTable, columns));
  const brask_handle out = Bound("open", [&] { return c_tbtopn((out_file + "[1]").c_str(), 2, 0); });
  const int cards = c_tbpsta(out, kParameters);
  c_tbhcal(in, out);
  EXPECT_THAT(std::string(c_iraferrmsg()), ::testing::HasSubstr("`BAD'"));
  EXPECT_EQ(c_tbpsta(out, kParameters), cards);
  Bound("put", [&] {
    c_tbeptd(out, c_tbcnum(out, 1), 1, 2.5);
    return 0;
  });
  Bound("close", [&] {
    c_tbtclo(out);
    return 0;
  });
  CloseTable(in);
  Handle reopened = OpenTable(out_file + "[1]", iraf::kReadOnly, 0);
  EXPECT_EQ(FindHeaderKeyword(TableOf(reopened), "FIRST"), 0);
  EXPECT_EQ(GetElementAs<double>(TableOf(reopened), *ColumnNumber(TableOf(reopened), 1), 1), 2.5);
  CloseTable(reopened);
}

// A column defined in a table opened with a column selector is added to
// the table, and selected, in every format.
TEST_F(CopyMatrix, ColumnsAddedThroughAColumnSelector) {
  for (int type : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
    for (const char* selector : {"[c:x]", "[c:*]"}) {
      SCOPED_TRACE(TypeName(type) + selector);
      const std::string file = Path(FileFor(type, "selected"));
      std::filesystem::remove(file);
      Handle made = CreateTableOf(file, type, XAndName());
      FillRows(TableOf(made), 2);
      CloseTable(made);
      const std::string opened = file + (type == kFitsTable ? "[1]" : "");
      {
        Handle handle = OpenTable(opened + selector, iraf::kReadWrite, 0);
        Table& t = TableOf(handle);
        const std::vector<Column*> added = DefineColumns(t, {{"extra", "", "", kDouble, 1}});
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(FindColumn(t, "extra"), added[0]);
        PutElement(t, *added[0], 2, ElementValue{4.5});
        CloseTable(handle);
      }
      Handle handle = OpenTable(opened, iraf::kReadOnly, 0);
      Table& t = TableOf(handle);
      Column* extra = FindColumn(t, "extra");
      ASSERT_NE(extra, nullptr);
      EXPECT_EQ(GetElementAs<double>(t, *extra, 1), kUndefDouble);
      EXPECT_EQ(GetElementAs<double>(t, *extra, 2), 4.5);
      EXPECT_EQ(NameValues(t), (std::vector<std::string>{"r1", "r2"}));
      CloseTable(handle);
    }
  }
}

}  // namespace
}  // namespace tables
