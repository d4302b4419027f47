/*
 * Checks element, column and row gets and puts against raw bytes by building each table file by
 * hand, for both row-ordered and column-ordered layouts. The fixture lays out six columns (one of
 * each stored type), writes a head with BuildHead, fills every allocated cell with its stored
 * undefined value, and then patches or reads single cells through CellByte, which repeats the
 * layout arithmetic independently of the library. Tests that patch bytes must reopen the table
 * afterwards, and tests that check bytes must close it first, so that file and table agree.
 * Conversion cases list, per stored type, what each getter returns and what each put writes.
 */
#include "element_access.h"

#include <cmath>
#include <cstring>

#include "columns.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "row_set.h"
#include "table_fixtures.h"
#include "tables.h"
#include "transfer.h"

namespace tables {
namespace {

using testing::Bytes;
using testing::ExpectTableError;

// One column of every stored type, with room to spare in the head, the rows
// and (column-ordered) the allocated rows.
struct Layout {
  // Offset and length are in 2-byte units within a row; a negative type is a text column, here 5
  // characters held in 3 units (6 bytes).
  int offset, length, type;
  const char* name;
};
// Columns are packed back to back: each offset is the previous offset plus its length (0, 2, 3, 5,
// 7, 11), ending at 14, which is kRowLen.
constexpr Layout kBool{0, 2, kBoolean, "b"};
constexpr Layout kShortCol{2, 1, kShort, "s"};
constexpr Layout kIntCol{3, 2, kInt, "i"};
constexpr Layout kRealCol{5, 2, kReal, "r"};
constexpr Layout kDoubleCol{7, 4, kDouble, "d"};
constexpr Layout kTextCol{11, 3, -5, "t"};
constexpr Layout kColumns[] = {kBool, kShortCol, kIntCol, kRealCol, kDoubleCol, kTextCol};
// kAllRowLen is 2 units more than kRowLen and kMaxCols exceeds the 6 columns, so each row and the
// head keep spare room.
constexpr int kMaxPar = 2, kMaxCols = 8, kRowLen = 14, kAllRowLen = 16;
// The 1-based unit where data begins, after a head sized by kMaxPar and kMaxCols: 25 + 80 + 256 =
// 361, so data starts at byte 720.
constexpr int kDataStart = 25 + 40 * kMaxPar + 32 * kMaxCols;

// Keeps the low `bytes` bytes of v, most significant first; Be(0x0102, 2) gives {0x01, 0x02}, and
// higher bits are dropped.
Bytes Be(std::uint64_t v, int bytes) {
  Bytes b(bytes);
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
  return b;
}
// Copies the float's bit pattern unchanged and writes it big-endian, as a cell stores it.
Bytes BeFloat(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return Be(u, 4);
}
Bytes BeDouble(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, 8);
  return Be(u, 8);
}
// Zero-filled to width and cut at width, so TextBytes("abcdefgh", 6) holds "abcdef" and
// TextBytes("ab", 6) ends in four zero bytes.
Bytes TextBytes(const std::string& s, std::size_t width) {
  Bytes b(width, 0);
  std::memcpy(b.data(), s.data(), std::min(width, s.size()));
  return b;
}
// Byte patterns compared directly with cells; they are only ever compared as bytes.
const Bytes kStoredUndefShort = Be(0x8001, 2);
const Bytes kStoredUndefInt = Be(0x80000001u, 4);
const Bytes kStoredUndefReal = Be(0x7EF0BDC2u, 4);
const Bytes kStoredUndefDouble = Be(0x47DE17B84357691Bull, 8);

// The stored undefined value of a column, as a new row holds it.
Bytes UndefinedCell(const Layout& c) {
  switch (c.type) {
    case kShort: return kStoredUndefShort;
    case kInt: return kStoredUndefInt;
    case kReal: return kStoredUndefReal;
    case kDouble: return kStoredUndefDouble;
    // Boolean and text cells start as zero bytes, which read back as false and as empty text.
    default: return Bytes(2 * c.length, 0);
  }
}

// The test parameter is the table order, and every test runs once for each order.
class Elements : public testing::ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  int order() const { return GetParam(); }
  // A column-ordered table allocates 3 rows beyond those in use; a row-ordered one allocates
  // exactly nrows.
  int allrows(int nrows) const { return order() == kRowOrdered ? nrows : nrows + 3; }

  // Byte position of a cell, worked out from the documented layouts.
  std::size_t CellByte(const Layout& c, int row, int nrows) const {
    // Units are 1-based and 2 bytes each, so unit 361 starts at byte 720.
    std::size_t start = 2 * (kDataStart - 1);
    // Row-ordered: int column, row 3 gives 720 + 2 * (2 * 16 + 3) = 790.
    if (order() == kRowOrdered) return start + 2 * ((row - 1) * kAllRowLen + c.offset);
    // Column-ordered: each column is a block of allrows cells, so for the int column with nrows 2
    // (allrows 5), row 2 is at 720 + 2 * (3 * 5 + 2) = 754.
    return start + 2 * (c.offset * allrows(nrows) + (row - 1) * c.length);
  }

  // A table of `nrows` rows, every cell undefined.
  std::string MakeTable(int nrows) {
    testing::HeadSpec h;
    h.maxpar = kMaxPar;
    h.nrows = nrows;
    h.allrows = allrows(nrows);
    h.ncols = 6;
    h.maxcols = kMaxCols;
    h.rowlen = kRowLen;
    h.allrowlen = kAllRowLen;
    h.type = order();
    int number = 1;
    for (const Layout& c : kColumns) {
      h.columns.push_back({number++, c.offset, c.length, c.type, c.name, "", ""});
    }
    Bytes bytes = testing::BuildHead(h);
    const int body_rows = allrows(nrows);
    // The body is sized as kAllRowLen units per allocated row; this also covers column order,
    // whose blocks take only kRowLen units per row.
    bytes.resize(2 * (kDataStart - 1) + 2 * kAllRowLen * body_rows, 0);
    path_ = Path("elements.tab");
    testing::WriteFile(path_, bytes);
    // Must be set before the SetCell loop, because column-ordered positions depend on nrows_
    // through allrows.
    nrows_ = nrows;
    // Every allocated row is filled, spare ones included, so rows that later come into use already
    // read as undefined.
    for (int row = 1; row <= body_rows; ++row) {
      for (const Layout& c : kColumns) SetCell(c, row, UndefinedCell(c));
    }
    return path_;
  }

  // Rewrites the whole file with one cell patched; a table open at the time will not see the
  // change until it is opened again.
  void SetCell(const Layout& c, int row, const Bytes& cell) {
    Bytes bytes = testing::ReadFile(path_);
    std::copy(cell.begin(), cell.end(), bytes.begin() + CellByte(c, row, nrows_));
    testing::WriteFile(path_, bytes);
  }
  // Takes the row count explicitly so the caller states which layout the file currently has.
  Bytes Cell(const Layout& c, int row, int nrows) {
    Bytes bytes = testing::ReadFile(path_);
    std::size_t at = CellByte(c, row, nrows);
    return Bytes(bytes.begin() + at, bytes.begin() + at + 2 * c.length);
  }

  Handle Open(int mode) { return OpenTable(path_, mode, 0); }
  // One row of the column through a column get.
  template <class T>
  static T ColumnGet(Table& table, Column& column, int row) {
    // The null flag is discarded; callers compare only the value.
    T value[1];
    bool null[1];
    GetColumnValues<T>(table, column, row, row, value, null);
    return value[0];
  }
  static Column& Col(Handle t, const Layout& c) { return *FindColumn(TableOf(t), c.name); }

  std::string path_;
  int nrows_ = 0;
};

// Names each instance after its order, so failures show RowOrdered or ColumnOrdered.
INSTANTIATE_TEST_SUITE_P(BothOrders, Elements, ::testing::Values(kRowOrdered, kColumnOrdered),
                         [](const auto& info) {
                           return info.param == kRowOrdered ? "RowOrdered" : "ColumnOrdered";
                         });

// The expected result of reading one cell as each type; t is the expected text.
struct Read {
  double d;
  float r;
  std::int32_t i;
  std::int16_t s;
  bool b;
  std::string t;
};

constexpr double UD = kUndefDouble;
constexpr float UR = kUndefReal;
constexpr std::int32_t UI = kUndefInt;
constexpr std::int16_t US = kUndefShort;

TEST_P(Elements, GetConvertsEveryStoredType) {
  struct Case {
    Layout column;
    Bytes stored;
    Read expected;
  };
  // Rounding to integers is half away from zero (2.5 to 3, -2.5 to -3), and a value outside the
  // target's range reads as that type's undefined value. A boolean is true when the number rounds
  // to nonzero, so 0.4 is false and 0.5 true. Numbers read as text are right-aligned to a width
  // set by the stored type, and text cells read back as stored, without padding.
  const Case cases[] = {
      {kBool, Be(1, 4), {1.0, 1.0f, 1, 1, true, "   yes"}},
      {kBool, Be(0, 4), {0.0, 0.0f, 0, 0, false, "    no"}},
      {kShortCol, kStoredUndefShort, {UD, UR, UI, US, false, "INDEF"}},
      {kShortCol, Be(0, 2), {0.0, 0.0f, 0, 0, false, "          0"}},
      {kShortCol, Be(std::uint16_t(-7), 2), {-7.0, -7.0f, -7, -7, true, "         -7"}},
      {kIntCol, kStoredUndefInt, {UD, UR, UI, US, false, "INDEF"}},
      {kIntCol, Be(40000, 4), {40000.0, 40000.0f, 40000, US, true, "      40000"}},
      {kIntCol, Be(std::uint32_t(-32767), 4), {-32767.0, -32767.0f, -32767, US, true, "     -32767"}},
      {kRealCol, kStoredUndefReal, {UD, UR, UI, US, false, "INDEF"}},
      {kRealCol, BeFloat(2.5f), {2.5, 2.5f, 3, 3, true, "            2.5"}},
      {kRealCol, BeFloat(-2.5f), {-2.5, -2.5f, -3, -3, true, "           -2.5"}},
      {kRealCol, BeFloat(0.4f), {double(0.4f), 0.4f, 0, 0, false, "            0.4"}},
      {kRealCol, BeFloat(0.5f), {0.5, 0.5f, 1, 1, true, "            0.5"}},
      {kRealCol, BeFloat(3e9f), {3e9, 3e9f, UI, US, true, "     3.000000E9"}},
      {kRealCol, BeFloat(2147483648.0f), {2147483648.0, 2147483648.0f, UI, US, true, "     2.147484E9"}},
      {kRealCol, BeFloat(1e30f), {double(1e30f), 1e30f, UI, US, true, "    1.000000E30"}},
      {kDoubleCol, kStoredUndefDouble, {UD, UR, UI, US, false, "INDEF"}},
      {kDoubleCol, BeDouble(2.5), {2.5, 2.5f, 3, 3, true, "                      2.5"}},
      {kDoubleCol, BeDouble(-2.5), {-2.5, -2.5f, -3, -3, true, "                     -2.5"}},
      {kDoubleCol, BeDouble(3e9), {3e9, 3e9f, UI, US, true, "              3000000000."}},
      // Rounded first: 2147483647 is an int.
      {kDoubleCol, BeDouble(2147483647.4), {2147483647.4, 2147483647.4f, 2147483647, US, true,
                                            "             2147483647.4"}},
      {kDoubleCol, BeDouble(2147483647.5), {2147483647.5, 2147483647.5f, UI, US, true,
                                            "             2147483647.5"}},
      // A real holds every number up to the largest float.
      {kDoubleCol, BeDouble(1e37), {1e37, 1e37f, UI, US, true, "     1.000000000000000E37"}},
      {kDoubleCol, BeDouble(3.5e38), {3.5e38, UR, UI, US, true, "     3.500000000000000E38"}},
      // The correctly rounded digits; IRAF's formatter gave 9.000000000000003E36
      // and 1.000000000000001E300.
      {kDoubleCol, BeDouble(9e36), {9e36, 9e36f, UI, US, true, "     9.000000000000000E36"}},
      {kDoubleCol, BeDouble(1e300), {1e300, UR, UI, US, true, "    1.000000000000000E300"}},
      {kDoubleCol, BeDouble(0.49), {0.49, 0.49f, 0, 0, false, "                     0.49"}},
      // A text's number is a boolean as any number is.
      {kTextCol, TextBytes("12.5", 6), {12.5, 12.5f, 13, 13, true, "12.5"}},
      {kTextCol, TextBytes("-2.5", 6), {-2.5, -2.5f, -3, -3, true, "-2.5"}},
      {kTextCol, TextBytes("40000", 6), {40000.0, 40000.0f, 40000, US, true, "40000"}},
      {kTextCol, TextBytes("3e9", 6), {3e9, 3e9f, UI, US, true, "3e9"}},
      {kTextCol, TextBytes("0.4", 6), {0.4, 0.4f, 0, 0, false, "0.4"}},
      {kTextCol, TextBytes("yes", 6), {UD, UR, UI, US, true, "yes"}},
      {kTextCol, TextBytes("INDEF", 6), {UD, UR, UI, US, false, "INDEF"}},
      {kTextCol, TextBytes("", 6), {UD, UR, UI, US, false, ""}},
  };
  // Cases reuse row 2, and each case reopens the table so it sees the bytes SetCell has just
  // patched.
  MakeTable(2);
  for (const Case& c : cases) {
    SetCell(c.column, 2, c.stored);
    Handle t = Open(iraf::kReadOnly);
    Table& table = TableOf(t);
    Column& column = Col(t, c.column);
    // Element gets and column gets convert by the same matrix.
    for (const bool column_get : {false, true}) {
      // The argument only selects T; its value is unused.
      auto get = [&](auto type) {
        using T = decltype(type);
        return column_get ? ColumnGet<T>(table, column, 2) : GetElementAs<T>(table, column, 2);
      };
      const std::string what = std::string(c.column.name) + " " + c.expected.t +
                               (column_get ? " (column get)" : "");
      EXPECT_EQ(get(double{}), c.expected.d) << what;
      EXPECT_EQ(get(float{}), c.expected.r) << what;
      EXPECT_EQ(get(std::int32_t{}), c.expected.i) << what;
      EXPECT_EQ(get(std::int16_t{}), c.expected.s) << what;
      EXPECT_EQ(get(bool{}), c.expected.b) << what;
      EXPECT_EQ(get(std::string{}), c.expected.t) << what;
    }
    CloseTable(t);
  }
}

TEST_P(Elements, PutConvertsToEveryStoredType) {
  struct Case {
    ElementValue value;
    Layout column;
    Bytes stored;
  };
  const std::string blanks(6, ' ');
  // Out-of-range values are stored as undefined, and text too long for the column is cut to the
  // column's 5 characters, while a number too wide becomes stars. Text is read as a number or
  // boolean: "yes" and "true" are true, "0" and unparsable text are false.
  const Case cases[] = {
      // double
      {UD, kDoubleCol, kStoredUndefDouble},
      {1.6e38, kDoubleCol, kStoredUndefDouble},
      {UD, kRealCol, kStoredUndefReal},
      {1e37, kRealCol, BeFloat(1e37f)},
      {3.5e38, kRealCol, kStoredUndefReal},
      {9e36, kRealCol, BeFloat(9e36f)},
      {2.5, kIntCol, Be(3, 4)},
      {-2.5, kIntCol, Be(std::uint32_t(-3), 4)},
      {3e9, kIntCol, kStoredUndefInt},
      {2147483647.0, kIntCol, Be(2147483647, 4)},
      {40000.0, kShortCol, kStoredUndefShort},
      {-2.5, kShortCol, Be(std::uint16_t(-3), 2)},
      {1e10, kBool, Be(1, 4)},  // true whatever its size
      {0.4, kBool, Be(0, 4)},
      {0.5, kBool, Be(1, 4)},
      {UD, kBool, Be(0, 4)},
      {1.5, kTextCol, TextBytes("1.5", 6)},
      {UD, kTextCol, TextBytes("INDEF", 6)},
      // real
      {UR, kDoubleCol, kStoredUndefDouble},
      {2.5f, kDoubleCol, BeDouble(2.5)},
      {1e37f, kRealCol, BeFloat(1e37f)},
      {2147483648.0f, kIntCol, kStoredUndefInt},
      {-2.5f, kIntCol, Be(std::uint32_t(-3), 4)},
      {32768.0f, kShortCol, kStoredUndefShort},
      {3e9f, kBool, Be(1, 4)},
      {0.5f, kBool, Be(1, 4)},
      {0.25f, kTextCol, TextBytes("0.25", 6)},
      // int
      {UI, kDoubleCol, kStoredUndefDouble},
      {UI, kRealCol, kStoredUndefReal},
      {std::int32_t{-7}, kRealCol, BeFloat(-7.0f)},
      {std::int32_t{40000}, kShortCol, kStoredUndefShort},
      {std::int32_t{UI}, kShortCol, kStoredUndefShort},
      {std::int32_t{5}, kBool, Be(1, 4)},
      {UI, kBool, Be(0, 4)},
      // Too wide for the column: stars, not the number cut into 12345.
      {std::int32_t{123456}, kTextCol, TextBytes("*****", 6)},
      {UI, kTextCol, TextBytes("INDEF", 6)},
      // short
      {US, kDoubleCol, kStoredUndefDouble},
      {US, kRealCol, kStoredUndefReal},
      {US, kIntCol, kStoredUndefInt},
      {std::int16_t{-5}, kIntCol, Be(std::uint32_t(-5), 4)},
      {US, kShortCol, kStoredUndefShort},
      {US, kBool, Be(0, 4)},
      {US, kTextCol, TextBytes("INDEF", 6)},
      {std::int16_t{42}, kTextCol, TextBytes("42", 6)},
      // boolean
      {true, kDoubleCol, BeDouble(1.0)},
      {true, kRealCol, BeFloat(1.0f)},
      {false, kIntCol, Be(0, 4)},
      {true, kShortCol, Be(1, 2)},
      {true, kBool, Be(1, 4)},
      {true, kTextCol, TextBytes("yes", 6)},
      {false, kTextCol, TextBytes("no", 6)},
      // text
      {std::string("2.5"), kDoubleCol, BeDouble(2.5)},
      {std::string("INDEF"), kDoubleCol, kStoredUndefDouble},
      {std::string("none"), kDoubleCol, kStoredUndefDouble},
      {std::string("1e37"), kRealCol, BeFloat(1e37f)},
      {std::string("none"), kRealCol, kStoredUndefReal},
      {std::string("2.5"), kIntCol, Be(3, 4)},  // rounded half away from zero, as 2.5 itself
      {std::string("none"), kIntCol, kStoredUndefInt},
      {std::string("99999999999"), kIntCol, kStoredUndefInt},
      {std::string("40000"), kShortCol, kStoredUndefShort},
      {std::string("-12"), kShortCol, Be(std::uint16_t(-12), 2)},
      {std::string("yes"), kBool, Be(1, 4)},
      {std::string("true"), kBool, Be(1, 4)},
      {std::string("0"), kBool, Be(0, 4)},
      {std::string("maybe"), kBool, Be(0, 4)},
      {std::string("abcdefgh"), kTextCol, TextBytes("abcde", 6)},
      {std::string("ab"), kTextCol, TextBytes("ab", 6)},
  };
  MakeTable(2);
  // Cases share row 1 of each column, so expectations such as TextBytes("ab", 6) after "abcdefgh"
  // rely on a put rewriting every byte of the cell.
  for (const Case& c : cases) {
    Handle t = Open(iraf::kReadWrite);
    PutElement(TableOf(t), Col(t, c.column), 1, c.value);
    EXPECT_TRUE(TableOf(t).modified);
    // Closing before Cell makes the put reach the file before its bytes are read.
    CloseTable(t);
    EXPECT_EQ(Cell(c.column, 1, 2), c.stored)
        << c.column.name << " from value type " << c.value.index();
  }
}

TEST_P(Elements, UndefinedDoubleRoundTrips) {
  MakeTable(2);
  Handle t = Open(iraf::kReadWrite);
  Table& table = TableOf(t);
  Column& d = Col(t, kDoubleCol);
  PutElement(table, d, 1, ElementValue{1.6e38});  // stored unchanged, so undefined
  // Reading the same bytes back gives the undefined double, both as a number and as "INDEF".
  EXPECT_EQ(GetElementAs<double>(table, d, 1), kUndefDouble);
  EXPECT_EQ(GetElementAs<std::string>(table, d, 1), "INDEF");
  PutElement(table, Col(t, kShortCol), 2, ElementValue{kUndefShort});
  // An undefined short widens to the undefined double rather than to the short's numeric value.
  EXPECT_EQ(GetElementAs<double>(table, Col(t, kShortCol), 2), kUndefDouble);
  CloseTable(t);
}

TEST_P(Elements, WritingPastTheEndExtendsTheTable) {
  MakeTable(10);
  Handle t = Open(iraf::kReadWrite);
  Table& table = TableOf(t);
  Column& i = Col(t, kIntCol);
  // Cleared first so the next assertion shows that the put itself marked the table modified.
  table.modified = false;
  PutElement(table, i, 12, ElementValue{std::int32_t{77}});
  EXPECT_EQ(table.nrows, 12);
  EXPECT_TRUE(table.modified);
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 12), 77);
  // Row 11 was never written; the extension filled it with undefined values, and row 11 of the
  // text column reads as empty text.
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 11), kUndefInt);
  EXPECT_EQ(GetElementAs<std::string>(table, Col(t, kTextCol), 11), "");
  // Reads never extend: row 13 is past the 12 rows now in use.
  ExpectTableError([&] { GetElementAs<double>(table, i, 13); }, kErrRowBeyondEnd,
                   "input row is beyond EOF");
  ExpectTableError([&] { GetElementAs<double>(table, i, 0); }, kErrBadArgument,
                   "row number less than one is invalid");
  ExpectTableError([&] { PutElement(table, i, 0, ElementValue{1.0}); }, kErrBadArgument,
                   "row number less than one is invalid");
  CloseTable(t);

  // Far past the end: a column-ordered table grows its allocation too.
  t = Open(iraf::kReadWrite);
  // Row 30 is far beyond the 13 rows a column-ordered table of 10 rows had allocated.
  PutElement(TableOf(t), Col(t, kTextCol), 30, ElementValue{std::string("far")});
  EXPECT_EQ(TableOf(t).nrows, 30);
  CloseTable(t);

  t = Open(iraf::kReadOnly);
  EXPECT_EQ(TableOf(t).nrows, 30);
  if (order() == kColumnOrdered) {
    // Only column order is checked, since a row-ordered table allocates exactly the rows it uses.
    EXPECT_EQ(TableOf(t).allrows, 136);
  }
  EXPECT_EQ(GetElementAs<std::int32_t>(TableOf(t), Col(t, kIntCol), 12), 77);
  EXPECT_EQ(GetElementAs<std::int32_t>(TableOf(t), Col(t, kIntCol), 29), kUndefInt);
  EXPECT_EQ(GetElementAs<std::string>(TableOf(t), Col(t, kTextCol), 30), "far");
  CloseTable(t);
}

TEST_P(Elements, RowSelectionMapsAndGrows) {
  MakeTable(10);
  Handle t = Open(iraf::kReadWrite);
  Table& table = TableOf(t);
  Column& i = Col(t, kIntCol);
  // Row r holds 10 * r, so each selected read shows which actual row it reached.
  for (int row = 1; row <= 10; ++row) PutElement(table, i, row, ElementValue{std::int32_t(row * 10)});
  int first = 0, last = 0;
  table.rowset = RowSet::Create(first, last);
  for (int row : {2, 5, 9}) table.rowset->Add(row);
  table.row_selection = true;
  // nselrows is set by hand to match the three rows added.
  table.nselrows = 3;

  // Selected row 2 is actual row 5, which holds 50.
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 2), 50);
  ExpectTableError([&] { GetElementAs<std::int32_t>(table, i, 4); }, kErrRowBeyondEnd,
                   "input row is beyond EOF");
  // For writing, selected row 3 maps to actual row 9.
  EXPECT_EQ(RowForWriting(table, 3), 9);

  // Selected row 5 is two past the three selected rows, so actual rows 11 and 12 are appended and
  // both join the selection.
  PutElement(table, i, 5, ElementValue{std::int32_t{120}});  // actual row 12
  EXPECT_EQ(table.nrows, 12);
  EXPECT_EQ(table.nselrows, 5);
  EXPECT_EQ(table.rowset->Show(80), "2,5,9,11:12");
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 4), kUndefInt);
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 5), 120);
  // With selection off, row numbers are actual rows again.
  table.row_selection = false;
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 12), 120);
  CloseTable(t);
}

TEST_P(Elements, NextRowIsLeftToTheCallerOfRowOrderedTables) {
  MakeTable(3);
  Handle t = Open(iraf::kReadWrite);
  Table& table = TableOf(t);
  EXPECT_EQ(ExtendBeyondNextRow(table, 4), 4);
  // Row 4 is the next row after 3: a row-ordered table leaves adding it to the caller, while a
  // column-ordered one extends.
  EXPECT_EQ(table.nrows, order() == kRowOrdered ? 3 : 4);
  EXPECT_EQ(ExtendBeyondNextRow(table, 6), 6);
  // Row 6 lies beyond the next row, so both orders extend to 6.
  EXPECT_EQ(table.nrows, 6);
  ExpectTableError([&] { ExtendBeyondNextRow(table, 0); }, kErrBadArgument,
                   "row number less than one is invalid");
  CloseTable(t);
}

TEST_P(Elements, Refusals) {
  MakeTable(2);
  Handle t = Open(iraf::kReadOnly);
  ExpectTableError([&] { PutElement(TableOf(t), Col(t, kIntCol), 1, ElementValue{1.0}); },
                   kErrReadOnly, "can't write to table; it's readonly");
  CloseTable(t);

  t = Open(iraf::kReadWrite);
  Column& bad = Col(t, kIntCol);
  // 5 is not one of the stored types, so each routine that switches on the type reports it in its
  // own message.
  bad.type = 5;
  ExpectTableError([&] { GetElementAs<double>(TableOf(t), bad, 1); }, kErrDataType,
                   "tbegtd:  bad data type; table or memory corrupted?");
  ExpectTableError([&] { GetElementAs<std::string>(TableOf(t), bad, 1); }, kErrDataType,
                   "tbegtt:  bad data type; table or memory corrupted?");
  ExpectTableError([&] { PutElement(TableOf(t), bad, 1, ElementValue{std::int16_t{1}}); },
                   kErrDataType, "tbepts:  bad data type; table or memory corrupted?");
  // The column type is restored first, so the table-type check is what fails next.
  bad.type = kInt;
  TableOf(t).type = 99;
  ExpectTableError([&] { GetElementAs<double>(TableOf(t), bad, 1); }, kErrTableType,
                   "tbeoff:  bad table type; table or memory corrupted?");
  // Row 9 is past the table's 2 rows, so the put goes down the extension path and a different
  // routine reports it.
  ExpectTableError([&] { PutElement(TableOf(t), bad, 9, ElementValue{1.0}); }, kErrTableType,
                   "tbswer:  bad table type; table or memory corrupted?");
  // Restored so that CloseTable sees a valid table type.
  TableOf(t).type = order();
  CloseTable(t);
}

TEST_P(Elements, PrintFormatsTextIsMadeWith) {
  MakeTable(2);
  SetCell(kDoubleCol, 1, BeDouble(2.5));
  Handle t = Open(iraf::kReadOnly);
  Column& d = Col(t, kDoubleCol);
  // A format with no conversion letter, with or without width and precision, falls back to the
  // type's default, the 25-wide text shown for doubles.
  const std::pair<const char*, const char*> cases[] = {
      {"%-8.3f", "2.500   "},
      {"%5", "                      2.5"},  // no conversion: the type's default
      {"%", "                      2.5"},
      {"%12.3", "                      2.5"},
  };
  // Element, column and row gets must all format alike.
  for (auto [format, text] : cases) {
    d.format = format;
    EXPECT_EQ(GetElementAs<std::string>(TableOf(t), d, 1), text) << format;
    EXPECT_EQ(ColumnGet<std::string>(TableOf(t), d, 1), text) << format;
    Column* row[] = {&d};
    std::string got[1];
    bool null[1];
    GetRowValues<std::string>(TableOf(t), row, 1, got, null);
    EXPECT_EQ(got[0], text) << format;
  }
  CloseTable(t);
}

TEST_P(Elements, ReadsSeeEveryChangeOfTheFile) {
  MakeTable(3);
  Handle t = Open(iraf::kReadWrite);
  Table& table = TableOf(t);
  Column& i = Col(t, kIntCol);
  Column& d = Col(t, kDoubleCol);
  // Each read leaves the units around it read ahead.
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 1), kUndefInt);
  EXPECT_EQ(GetElementAs<double>(table, d, 1), kUndefDouble);
  // Row 2 lies inside the read-ahead around row 1, so the put must update what later reads see.
  PutElement(table, i, 2, ElementValue{std::int32_t{7}});
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 2), 7);
  EXPECT_EQ(ColumnGet<std::int32_t>(table, i, 2), 7);
  // A column put over rows 1 to 3 replaces the data read ahead earlier.
  PutColumnValues<double>(table, d, 1, 3, std::vector<double>{1.5, 2.5, 3.5});
  EXPECT_EQ(GetElementAs<double>(table, d, 3), 3.5);
  // Rows added after a read near the end of the file.
  PutElement(table, i, 5, ElementValue{std::int32_t{50}});
  EXPECT_EQ(GetElementAs<std::int32_t>(table, i, 5), 50);
  // Extending to row 5 must not disturb values already written to row 2.
  EXPECT_EQ(GetElementAs<double>(table, d, 2), 2.5);
  CloseTable(t);
}

TEST_P(Elements, ShortFileIsEndOfFile) {
  MakeTable(2);
  // A file that ends before its rows is refused at open; one cut short
  // while it is open (and opened again through a file option) ends a read
  // with an error, never with made-up values.
  Handle t = Open(iraf::kReadOnly);
  // Cuts the file halfway through row 2's double cell.
  std::filesystem::resize_file(path_, CellByte(kDoubleCol, 2, 2) + 4);  // half of a double cell
  SetTableFileOption(TableOf(t), iraf::kOptionBufSize, 4096);
  ExpectTableError([&] { GetElementAs<double>(TableOf(t), Col(t, kDoubleCol), 2); },
                   kErrBadArgument, "tbegpd:  unexpected end of file");
  CloseTable(t);
}

TEST_P(Elements, TextElementSizeAndOffsets) {
  MakeTable(4);
  Handle t = Open(iraf::kReadOnly);
  Table& table = TableOf(t);
  // A 5-character text column takes 3 units, the same as kTextCol's length.
  EXPECT_EQ(TextElementUnits(Col(t, kTextCol)), 3);
  Column old_character;  // an old character column: its field length
  old_character.type = -8;
  old_character.stored_type = kOldCharacter;
  old_character.length = 4;
  // An old character column uses its field length of 4, whatever its type says.
  EXPECT_EQ(TextElementUnits(old_character), 4);
  // ElementOffset counts 1-based units, unlike CellByte's bytes.
  const long start = kDataStart;
  if (order() == kRowOrdered) {
    // Row 3, int column: 361 + 32 + 3 = 396.
    EXPECT_EQ(ElementOffset(table, Col(t, kIntCol), 3, 1), start + 2 * kAllRowLen + 3);
  } else {
    // Column-ordered with allrows 7: 361 + 3 * 7 + 2 * 2 = 386.
    EXPECT_EQ(ElementOffset(table, Col(t, kIntCol), 3, 1), start + 3 * allrows(4) + 2 * 2);
  }
  CloseTable(t);
}

// The entry points post errors into IRAF's error state and pass 64-bit
// ints and booleans.
TEST_P(Elements, EntryPoints) {
  MakeTable(2);
  std::vector<short> name = iraf::ToLib(path_);
  long mode = iraf::kReadWrite, none = 0;
  long t = tbtopn_(name.data(), &mode, &none);
  long i = Col(t, kIntCol).handle, text = Col(t, kTextCol).handle, row = 1;
  // 5000000000 does not fit in 32 bits, so the int cell is stored undefined, as the get then
  // shows.
  long big = 5000000000L;
  tbepti_(&t, &i, &row, &big);
  long value = 0;
  tbegti_(&t, &i, &row, &value);
  EXPECT_EQ(value, kUndefInt);
  std::vector<short> abc = iraf::ToLib("abcdefgh");
  tbeptt_(&t, &text, &row, abc.data());
  short out[8];
  long maxch = 3;
  // maxch of 3 limits the text returned to "abc".
  tbegtt_(&t, &text, &row, out, &maxch);
  EXPECT_EQ(iraf::FromLib(out), "abc");
  long yes = 7;
  long b = Col(t, kBool).handle;
  // Any nonzero value is stored true and reads back as 1.
  tbeptb_(&t, &b, &row, &yes);
  tbegtb_(&t, &b, &row, &value);
  EXPECT_EQ(value, 1);

  // The error state is pushed first, so the row 0 error below is posted, and xerpoi_ is then
  // checked for it.
  xerpsh_();
  long zero = 0;
  double d = 0;
  tbegtd_(&t, &i, &zero, &d);
  ASSERT_EQ(xerpoi_(), 1);
  const testing::PostedError posted = testing::LastPostedError();
  EXPECT_EQ(posted.code, kErrBadArgument);
  EXPECT_EQ(posted.message, "row number less than one is invalid");

  // Row numbers beyond 32 bits stay beyond the table instead of wrapping
  // round onto one of its rows.
  long actual = 0, two = 2, wrapping = (1L << 32) + 1;
  tbsirw_(&t, &two, &actual);
  EXPECT_EQ(actual, 2);
  xerpsh_();
  tbsirw_(&t, &wrapping, &actual);
  ASSERT_EQ(xerpoi_(), 1);
  EXPECT_EQ(testing::LastPostedError().code, kErrRowBeyondEnd);
  // Closes through the entry point, as the table was opened through one.
  tbtclo_(&t);
}

}  // namespace
}  // namespace tables
