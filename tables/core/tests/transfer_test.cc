#include "transfer.h"

#include <array>
#include <map>
#include <memory>
#include <tuple>

#include "binary_layout.h"
#include "cell_by_cell.h"
#include "column_ordered.h"
#include "columns.h"
#include "lifecycle.h"
#include "binary_test_support.h"
#include "transfer_test_support.h"
#include "element_access.h"
#include "forwarding_format.h"
#include "row_set.h"
#include "table_error_checks.h"
#include "tables.h"

namespace tables {
namespace {

using testing::BinaryTableTest;

using testing::ExpectTableError;
using testing::Got;

// Text and FITS tables stand in here as cells kept in memory, keyed by
// column number, row and element (always 1).
class MemoryFormat : public ForwardingFormat, public CellByCell {
 public:
  // It reports itself as a text table, though tests also install it for kFitsTable through
  // ScopedFormatOverride.
  MemoryFormat() : ForwardingFormat("a test format", kTextTable) {}
  using Key = std::tuple<int, int, int>;

  // Each requested row is appended to `reads`, so a test can show that no cell was touched. A cell
  // never put leaves `value` as the caller passed it.
  void GetElement(Table&, Column& column, int row, ElementValue& value, long) override {
    reads.push_back(row);
    auto it = cells.find({column.number, row, 1});
    if (it != cells.end()) value = it->second;
  }
  // The element part of the key is always 1, so a put replaces the one cell of that column and
  // row.
  void PutElement(Table&, Column& column, int row, const ElementValue& value) override {
    cells[{column.number, row, 1}] = value;
  }
  // Only the row given is recorded; the row-changing calls below do nothing, since no test here
  // needs them.
  void WriteEmptyRows(Table&, int row, int) override { extended_to = row; }
  void SetRowsUndefined(Table&, int, int) override {}
  void SetCellsUndefined(Table&, const std::vector<Column*>&, int) override {}
  void ShiftRows(Table&, int, int) override {}
  void DropLastRows(Table&, int) override {}
  TableCells& Cells() override { return *this; }
  std::map<Key, ElementValue> cells;
  std::vector<int> reads;
  int extended_to = 0;
};

class Transfer : public BinaryTableTest {
 protected:
  // A table of `type` with `rows` rows and columns 1 and 2, whose cells the
  // memory format serves.
  Table& StandIn(int type, int rows) {
    stand_in_ = std::make_unique<Table>();
    stand_in_->type = type;
    stand_in_->nrows = rows;
    for (int n = 1; n <= 2; ++n) {
      auto column = std::make_unique<Column>();
      column->number = n;
      column->type = kDouble;
      stand_in_->columns.push_back(std::move(column));
    }
    stand_in_->ncols = 2;
    return *stand_in_;
  }
  // `i` is an index from 0, so Col(t, 0) is column 1.
  static Column& Col(Table& table, int i) { return *table.columns[i]; }

  // A row-ordered table of one double column holding 10 x row in rows 1 to n.
  Table& Tens(int n, int type = kRowOrdered) {
    // Column x gets the values below, while y is never put and stays undefined: Tens(3) gives x =
    // 10, 20, 30.
    const int elements = type == kRowOrdered ? 2 : 1;  // arrays only in row order
    Table& t = Make("tens", type, {{"x", "", "", kDouble, 1}, {"y", "", "", kDouble, elements}});
    std::vector<double> values(n);
    for (int r = 1; r <= n; ++r) values[r - 1] = 10.0 * r;
    PutColumnValues<double>(t, Col(t, 0), 1, n, values);
    return t;
  }
  static std::vector<double> Column0(Table& t) {
    Got<double> got(t.nrows);
    // The selection is switched off for the read so the result follows table rows, then restored
    // so the caller's state is unchanged.
    bool selection = t.row_selection;
    t.row_selection = false;
    GetColumnValues<double>(t, Col(t, 0), 1, t.nrows, got.span(), got.null_span());
    t.row_selection = selection;
    return std::vector<double>(got.values.get(), got.values.get() + t.nrows);
  }

  MemoryFormat memory_;

 private:
  std::unique_ptr<Table> stand_in_;
};

TEST_F(Transfer, ArraysOfOneElementServeEveryTableType) {
  Table& t = Tens(2, kColumnOrdered);
  Got<double> got(2);
  // A one-element array get works on a column-ordered table and returns the count read, here row
  // 2's value 20.
  EXPECT_EQ(GetArrayValues<double>(t, Col(t, 0), 2, 1, got.span().first(1)), 1);
  EXPECT_EQ(got.values[0], 20);
  ExpectTableError([&] { GetArrayValues<double>(t, Col(t, 0), 2, 1, got.span()); }, 1,
              "can't read an array from this type of table");
  const std::array<double, 2> two{1, 2};
  ExpectTableError([&] { PutArrayValues<double>(t, Col(t, 0), 1, 1, std::span<const double>(two)); },
              1, "can't write an array to this type of table");
  PutArrayValues<double>(t, Col(t, 0), 1, 1, std::span<const double>(two).first(1));
  EXPECT_EQ(Column0(t)[0], 1);

  Table& text = StandIn(kTextTable, 3);
  ScopedFormatOverride serve(kTextTable, memory_);
  // A get of zero elements returns 0 without reading any cell.
  EXPECT_EQ(GetArrayValues<double>(text, Col(text, 0), 1, 1, got.span().first(0)), 0);
  EXPECT_TRUE(memory_.reads.empty());
  // Row 0 is refused by the get, and element 0 by the text put, each naming its entry point.
  ExpectTableError([&] { GetArrayValues<double>(text, Col(text, 0), 0, 1, got.span().first(0)); }, 1,
              "tbagtd:  invalid row or element number");
  ExpectTableError([&] { PutArrayValues<std::string>(text, Col(text, 0), 1, 0, {}); }, 1,
              "tbaptt:  invalid row or element number");
}

TEST_F(Transfer, ArraysOfFitsTablesGoToTheirFormat) {
  const Handle h = OpenTable(Path("arrays.fits"), iraf::kNewFile, 0);
  Table& fits = TableOf(h);
  // -6 makes a text column of 6 characters.
  DefineColumns(fits, {{"v", "", "", kReal, 4}, {"w", "", "", -6, 3}});
  CreateTable(fits);
  Column& reals = Col(fits, 0);
  const std::array<float, 3> values{1.5f, 2.5f, kUndefReal};
  // This puts elements 2 to 4 of row 2 into an empty table, which grows to 2 rows.
  PutArrayValues<float>(fits, reals, 2, 2, values);
  EXPECT_EQ(fits.nrows, 2);
  EXPECT_TRUE(fits.modified);
  Got<double> got(4);
  // A span of 4 from element 2 is limited to the 3 elements the column has, so the get returns 3.
  // values[1] is element 3, and the undefined real reads as the undefined double.
  EXPECT_EQ(GetArrayValues<double>(fits, reals, 2, 2, got.span()), 3);
  EXPECT_EQ(got.values[1], 2.5);
  EXPECT_EQ(got.values[2], kUndefDouble);
  const std::array<std::string, 2> texts{"abcdef", "xy"};
  PutArrayValues<std::string>(fits, Col(fits, 1), 1, 2, texts);
  Got<std::string> words(3);
  // maxch 4 cuts "abcdef" to "abcd", and the shorter "xy" comes back whole.
  EXPECT_EQ(GetArrayValues<std::string>(fits, Col(fits, 1), 1, 2, words.span(), 4), 2);
  EXPECT_EQ(words.values[0], "abcd");
  EXPECT_EQ(words.values[1], "xy");
  CloseTable(h);
}

TEST_F(Transfer, ColumnPutsExtendTheTableAndRefuseReversedRanges) {
  Table& t = Tens(3);
  const std::array<double, 5> values{1, 2, 3, 4, 5};
  // Writing rows 1..5 of column y grows the table from 3 rows to 5, which leaves x undefined in
  // rows 4 and 5.
  PutColumnValues<double>(t, Col(t, 1), 1, 5, values);
  EXPECT_EQ(t.nrows, 5);
  EXPECT_EQ(Column0(t), (std::vector<double>{10, 20, 30, kUndefDouble, kUndefDouble}));
  // The file is compared before and after to show that refused puts write nothing. The empty bool
  // put is refused for the row order before its values count.
  const auto before = testing::ReadFile(t.name);
  ExpectTableError([&] { PutColumnValues<double>(t, Col(t, 0), 4, 3, values); }, 1,
              "tbcptd:  lastrow is less than firstrow");
  ExpectTableError([&] { PutColumnValues<bool>(t, Col(t, 0), 4, 3, {}); }, 1,
              "tbcptb:  lastrow is less than firstrow");
  EXPECT_EQ(testing::ReadFile(t.name), before);

  Table& fits = StandIn(kFitsTable, 5);
  ScopedFormatOverride serve(kFitsTable, memory_);
  Got<double> got(2);
  // A reversed range on a get raises no error here and reads no cell.
  GetColumnValues<double>(fits, Col(fits, 0), 4, 3, got.span(), got.null_span());
  EXPECT_TRUE(memory_.reads.empty());
}

TEST_F(Transfer, FitsAndTextLoopsSetTheNullFlags) {
  Table& fits = StandIn(kFitsTable, 3);
  ScopedFormatOverride fits_cells(kFitsTable, memory_);
  // The empty text and "INDEF" are null. Lowercase "indef" is an ordinary text, cut to maxch 3.
  memory_.cells[{1, 1, 1}] = std::string("");
  memory_.cells[{1, 2, 1}] = std::string("INDEF");
  memory_.cells[{1, 3, 1}] = std::string("indef");
  Got<std::string> texts(3);
  GetColumnValues<std::string>(fits, Col(fits, 0), 1, 3, texts.span(), texts.null_span(), 3);
  EXPECT_TRUE(texts.nulls[0]);
  EXPECT_TRUE(texts.nulls[1]);
  EXPECT_FALSE(texts.nulls[2]);
  EXPECT_EQ(texts.values[2], "ind");
  // FITS booleans come through the double reader: a number that rounds to
  // an int other than 0 is true, undefined is null.
  memory_.cells[{2, 1, 1}] = 2.0;
  memory_.cells[{2, 2, 1}] = kUndefDouble;
  memory_.cells[{2, 3, 1}] = 0.4;
  Got<bool> flags(3);
  GetColumnValues<bool>(fits, Col(fits, 1), 1, 3, flags.span(), flags.null_span());
  EXPECT_EQ(std::vector<bool>(flags.values.get(), flags.values.get() + 3),
            (std::vector<bool>{true, false, false}));
  EXPECT_EQ(std::vector<bool>(flags.nulls.get(), flags.nulls.get() + 3),
            (std::vector<bool>{false, true, false}));
  Column* flag_column[] = {&Col(fits, 1)};
  // The row route gives the same null for the undefined row 2.
  GetRowValues<bool>(fits, flag_column, 2, flags.span().first(1), flags.null_span().first(1));
  EXPECT_TRUE(flags.nulls[0]);

  Table& text = StandIn(kTextTable, 1);
  ScopedFormatOverride text_cells(kTextTable, memory_);
  Column* text_columns[] = {&Col(text, 0), &Col(text, 1)};
  memory_.cells[{1, 1, 1}] = kUndefDouble;
  Got<double> numbers(1);
  GetRowValues<double>(text, std::span(text_columns).first(1), 1, numbers.span(),
                       numbers.null_span());
  EXPECT_TRUE(numbers.nulls[0]);
  // A text table's numbers come through the double reader as well; its
  // texts are read as texts, null when they hold no boolean.
  Col(text, 1).type = -8;
  memory_.cells[{1, 1, 1}] = 2.0;
  memory_.cells[{2, 1, 1}] = std::string("no");
  // One row get over a number column and a text column reads each by its own path.
  GetRowValues<bool>(text, text_columns, 1, flags.span().first(2), flags.null_span().first(2));
  EXPECT_TRUE(flags.values[0]);
  EXPECT_FALSE(flags.nulls[0]);
  EXPECT_FALSE(flags.values[1]);
  EXPECT_FALSE(flags.nulls[1]);
  memory_.cells[{2, 1, 1}] = std::string("maybe");
  GetRowValues<bool>(text, text_columns, 1, flags.span().first(2), flags.null_span().first(2));
  EXPECT_FALSE(flags.values[1]);
  EXPECT_TRUE(flags.nulls[1]);
}

TEST_F(Transfer, TextTablesGoThroughTheirStore) {
  Table& t = Make("cells.txt", kTextTable,
                  {{"d", "", "", kDouble, 1}, {"s", "", "", -8, 1}, {"b", "", "", kBoolean, 1}});
  const std::array<double, 3> numbers{1.5, kUndefDouble, 3};
  const std::array<std::string, 3> texts{"", "INDEF", "indef"};
  PutColumnValues<double>(t, Col(t, 0), 1, 3, numbers);
  PutColumnValues<std::string>(t, Col(t, 1), 1, 3, texts);
  EXPECT_EQ(t.nrows, 3);
  Got<double> got(3);
  GetColumnValues<double>(t, Col(t, 0), 1, 3, got.span(), got.null_span());
  EXPECT_EQ(got.values[0], 1.5);
  EXPECT_EQ(std::vector<bool>(got.nulls.get(), got.nulls.get() + 3),
            (std::vector<bool>{false, true, false}));
  Got<std::string> words(3);
  GetColumnValues<std::string>(t, Col(t, 1), 1, 3, words.span(), words.null_span(), 3);
  EXPECT_EQ(std::vector<bool>(words.nulls.get(), words.nulls.get() + 3),
            (std::vector<bool>{true, true, false}));
  EXPECT_EQ(words.values[2], "ind");
  // A boolean column of a text table holds texts: an empty one holds no
  // boolean.
  Column* flag[] = {&Col(t, 2)};
  Got<bool> flags(1);
  // Only row 1 of the boolean column is put, so row 2 keeps the empty text of a new row.
  PutElement(t, Col(t, 2), 1, ElementValue{true});
  GetRowValues<bool>(t, flag, 1, flags.span(), flags.null_span());
  EXPECT_TRUE(flags.values[0]);
  EXPECT_FALSE(flags.nulls[0]);
  GetRowValues<bool>(t, flag, 2, flags.span(), flags.null_span());
  EXPECT_FALSE(flags.values[0]);
  EXPECT_TRUE(flags.nulls[0]);
  // Text tables hold no arrays, so a get of 2 elements is refused.
  ExpectTableError([&] { GetArrayValues<double>(t, Col(t, 0), 1, 1, got.span().first(2)); }, 1,
              "can't read an array from this type of table");
}

TEST_F(Transfer, EveryPutMarksTheTableModified) {
  const std::array<double, 2> values{1, 2};
  // memory_ keeps its cells across both formats, and the column put overwrites row 2 with 2.
  for (int type : {kTextTable, kFitsTable}) {
    Table& t = StandIn(type, 2);
    ScopedFormatOverride serve(type, memory_);
    Column* columns[] = {&Col(t, 0), &Col(t, 1)};
    PutRowValues<double>(t, columns, 1, values);
    EXPECT_TRUE(t.modified);
    t.modified = false;
    PutColumnValues<double>(t, Col(t, 0), 1, 2, values);
    EXPECT_TRUE(t.modified);
    EXPECT_EQ(std::get<double>(memory_.cells.at({1, 2, 1})), 2);
  }
  Table& t = Tens(1);
  t.modified = false;
  Column* columns[] = {&Col(t, 0)};
  PutRowValues<double>(t, columns, 1, std::span(values).first(1));
  EXPECT_TRUE(t.modified);
  t.modified = false;
  // Column y holds 2 elements in a row-ordered table, so a put of 2 elements is accepted.
  PutArrayValues<double>(t, Col(t, 1), 1, 1, values);
  EXPECT_TRUE(t.modified);
}

TEST_F(Transfer, RangesUnderARowSelectionTouchOnlySelectedRows) {
  Table& t = Tens(6);
  int first = 2, last = 2;
  // The selection holds table rows 2, 4 and 5, so selected rows 1..3 map to those table rows.
  t.rowset = RowSet::Create(first, last);
  t.rowset->Add(4);
  t.rowset->Add(5);
  t.row_selection = true;
  t.nselrows = 3;
  Got<double> got(3);
  GetColumnValues<double>(t, Col(t, 0), 1, 3, got.span(), got.null_span());
  EXPECT_EQ(std::vector<double>(got.values.get(), got.values.get() + 3),
            (std::vector<double>{20, 40, 50}));
  const std::array<double, 2> values{-1, -2};
  PutColumnValues<double>(t, Col(t, 0), 1, 2, values);  // rows 2 and 4
  EXPECT_EQ(Column0(t), (std::vector<double>{10, -1, 30, -2, 50, 60}));
  // Selected rows 2 and 3 are table rows 4 and 5, adjacent, and are written as one range.
  PutColumnValues<double>(t, Col(t, 0), 2, 3, values);  // rows 4 and 5, one range
  EXPECT_EQ(Column0(t), (std::vector<double>{10, -1, 30, -1, -2, 60}));
  // A row beyond the selection joins it: selected row 4 is table row 7.
  PutColumnValues<double>(t, Col(t, 0), 3, 4, values);
  EXPECT_EQ(t.nrows, 7);
  EXPECT_EQ(t.nselrows, 4);
  EXPECT_EQ(Column0(t), (std::vector<double>{10, -1, 30, -1, -1, 60, -2}));
}

TEST_F(Transfer, ReadOnlyTablesRefuseEveryPut) {
  Table& made = Tens(2);
  // The table is reopened read-only. Every put kind is refused with the same code and message, and
  // a put at row 3 does not extend the table.
  Table& t = TableOf(Reopen(made, iraf::kReadOnly));
  const std::array<double, 2> values{1, 2};
  Column* columns[] = {&Col(t, 0)};
  const std::string refused = "can't write to table; it's readonly";
  ExpectTableError([&] { PutColumnValues<double>(t, Col(t, 0), 1, 2, values); }, kErrReadOnly, refused);
  ExpectTableError([&] { PutRowValues<double>(t, columns, 3, std::span(values).first(1)); },
              kErrReadOnly, refused);
  ExpectTableError([&] { PutArrayValues<double>(t, Col(t, 1), 3, 1, values); }, kErrReadOnly, refused);
  EXPECT_EQ(t.nrows, 2);
}

TEST_F(Transfer, UnknownTableTypesAreRefusedByMember) {
  // 99 is no table type, and the refusal names the entry point that met it.
  Table& t = StandIn(99, 1);
  Got<double> got(1);
  ExpectTableError([&] { GetColumnValues<double>(t, Col(t, 0), 1, 1, got.span(), got.null_span()); },
              kErrTableType, "tbcgtd:  table type is messed up");
  Column* columns[] = {&Col(t, 0)};
  const std::array<std::string, 1> text{"x"};
  ExpectTableError([&] { PutRowValues<std::string>(t, columns, 1, text); }, kErrTableType,
              "tbrptt:  table type is messed up");
}

TEST_F(Transfer, EntryPointsTakeIrafsArrays) {
  Table& t = Make("entry", kRowOrdered,
                  {{"i", "", "", kInt, 1}, {"t", "", "", -8, 1}, {"b", "", "", kBoolean, 1}});
  // The entry points take table and column handles as longs, passed by pointer.
  const long tp = t.handle, ci = Col(t, 0).handle, ct = Col(t, 1).handle, cb = Col(t, 2).handle;
  long first = 1, last = 3;
  const long ints[3] = {1, 5000000000L, -3};  // beyond 32 bits: undefined
  tbcpti_(&tp, &ci, ints, &first, &last);
  long got[3] = {}, nulls[3] = {};
  // Null flags come back as longs, 1 for undefined.
  tbcgti_(&tp, &ci, got, nulls, &first, &last);
  EXPECT_EQ(got[1], kUndefInt);
  EXPECT_EQ(got[2], -3);
  EXPECT_EQ(nulls[0], 0);
  EXPECT_EQ(nulls[1], 1);

  // Text slots of maxch + 1 characters, one value per listed column.
  long maxch = 8, ncols = 2, row = 2;
  const long columns[2] = {ct, cb};
  std::vector<short> slots(2 * (maxch + 1), 0);
  // Each text goes into its own slot: slot i starts at i * (maxch + 1), so "yes" starts at short
  // 9.
  for (const auto& [i, text] : {std::pair{0, std::string("abcdefgh")}, {1, std::string("yes")}}) {
    std::vector<short> lib = iraf::ToLib(text);
    std::copy(lib.begin(), lib.end(), slots.begin() + i * (maxch + 1));
  }
  tbrptt_(&tp, columns, slots.data(), &maxch, &ncols, &row);
  long short_max = 3;
  std::vector<short> out(2 * (short_max + 1), 0);
  // Read back with maxch 3, the 8-character text comes out as "abc" in slots of 4.
  tbrgtt_(&tp, columns, out.data(), nulls, &short_max, &ncols, &row);
  EXPECT_EQ(iraf::FromLib(out.data()), "abc");
  EXPECT_EQ(nulls[0], 0);
  long flag = 0, one = 1, element = 1;
  // The text "yes" put into the boolean column reads as 1. The call returns the count of elements
  // read: 1 for one, 0 for none.
  EXPECT_EQ(tbagtb_(&tp, &cb, &row, &flag, &element, &one), 1);
  EXPECT_EQ(flag, 1);
  long none = 0;
  EXPECT_EQ(tbagtb_(&tp, &cb, &row, &flag, &element, &none), 0);

  // The order of the rows is refused first, also for rows below 1.
  const std::pair<long, long> reversed[] = {{4, 3}, {-3, -5}};
  for (auto [from, to] : reversed) {
    xerpsh_();
    // The null buffer is never read, because the row order is checked first.
    tbcptd_(&tp, &ci, nullptr, &from, &to);
    // xerpoi_ returns 1 because the error was posted, not raised.
    ASSERT_EQ(xerpoi_(), 1);
    const testing::PostedError posted = testing::LastPostedError();
    EXPECT_EQ(posted.code, kErrBadArgument) << from;
    EXPECT_EQ(posted.message, "tbcptd:  lastrow is less than firstrow") << from;
  }

  // Rows beyond the table fail before the caller's buffer is touched.
  long small[1] = {42}, small_nulls[1] = {7}, far = 1000;
  xerpsh_();
  tbcgti_(&tp, &ci, small, small_nulls, &first, &far);
  ASSERT_EQ(xerpoi_(), 1);
  EXPECT_EQ(testing::LastPostedError().code, kErrRowBeyondEnd);
  EXPECT_EQ(small[0], 42);
  EXPECT_EQ(small_nulls[0], 7);
}

TEST_F(Transfer, ColumnPutsThroughTheEntryPointsSpanWindowsAsOnePut) {
  // More rows than a window of working texts, into a table that grows: the
  // rows allocated are those one put of every row gives.
  constexpr long kRows = 9000;
  constexpr long kMaxch = 5;
  Table& t = Make("windows", kColumnOrdered, {{"t", "", "", -kMaxch, 1}, {"i", "", "", kInt, 1}});
  // Each slot holds kMaxch + 1 shorts, and "r9000" needs all 5 characters.
  std::vector<short> slots(kRows * (kMaxch + 1), 0);
  std::vector<long> ints(kRows);
  for (long r = 0; r < kRows; ++r) {
    iraf::CopyToLib("r" + std::to_string(r + 1), &slots[r * (kMaxch + 1)], kMaxch);
    ints[r] = r + 1;
  }
  long tp = t.handle, ct = Col(t, 0).handle, ci = Col(t, 1).handle, first = 1, last = kRows,
       maxch = kMaxch;
  xerpsh_();
  tbcptt_(&tp, &ct, slots.data(), &maxch, &first, &last);
  tbcpti_(&tp, &ci, ints.data(), &first, &last);
  ASSERT_EQ(xerpoi_(), 0);
  EXPECT_EQ(t.nrows, kRows);
  EXPECT_EQ(t.allrows, column_ordered::GrownRowAllocation(kRows));
  // The rows checked sit on either side of multiples of 4096.
  for (long row : {1L, 4096L, 4097L, 8192L, 8193L, kRows}) {
    EXPECT_EQ(GetElementAs<std::string>(t, Col(t, 0), static_cast<int>(row)), "r" + std::to_string(row));
    EXPECT_EQ(GetElementAs<std::int32_t>(t, Col(t, 1), static_cast<int>(row)), row);
  }
}

TEST_F(Transfer, FailedColumnGetsHandBackWhatArrived) {
  // Texts "t" + r % 100000 reach "t99999", exactly kMaxch characters.
  constexpr int kRows = 150000;  // several blocks of the file, windows of the entry points
  constexpr long kMaxch = 6;
  for (const int type : {kRowOrdered, kColumnOrdered}) {
    Table& t = Make(type == kRowOrdered ? "rows" : "columns", type,
                    {{"d", "", "", kDouble, 1}, {"t", "", "", -kMaxch, 1}});
    std::vector<double> numbers(kRows);
    std::vector<std::string> texts(kRows);
    for (int r = 0; r < kRows; ++r) {
      numbers[r] = r + 1;
      texts[r] = "t" + std::to_string(r % 100000);
    }
    PutColumnValues<double>(t, Col(t, 0), 1, kRows, numbers);
    PutColumnValues<std::string>(t, Col(t, 1), 1, kRows, texts);

    long tp = t.handle, first = 1, last = kRows, maxch = kMaxch;
    std::vector<double> got(kRows);
    std::vector<short> slots(kRows * (kMaxch + 1));
    std::vector<long> nulls(kRows);
    // Reads the column with the file seam failing at operation `at` (0:
    // never), the caller's buffers filled with marks first, after a write
    // that makes every read start afresh. Returns the operations seen.
    auto read = [&](long column, int at) -> std::vector<std::string> {
      std::fill(got.begin(), got.end(), -1.0);
      for (long r = 0; r < kRows; ++r) iraf::CopyToLib("mark", &slots[r * (kMaxch + 1)], kMaxch);
      std::fill(nulls.begin(), nulls.end(), 7);
      Put(t, t.data_start, Get(t, t.data_start, 1));
      testing::FaultAt fault(at);
      xerpsh_();
      if (column == 0) {
        long cp = Col(t, 0).handle;
        tbcgtd_(&tp, &cp, got.data(), nulls.data(), &first, &last);
      } else {
        long cp = Col(t, 1).handle;
        tbcgtt_(&tp, &cp, slots.data(), nulls.data(), &maxch, &first, &last);
      }
      // An error is posted only when a fault is armed.
      EXPECT_EQ(xerpoi_(), at == 0 ? 0 : 1);
      return fault.operations();
    };
    for (long column : {0L, 1L}) {
      // The last read of the file fails.
      const std::vector<std::string> operations = read(column, 0);
      const auto last_read = std::find(operations.rbegin(), operations.rend(), "read");
      read(column, static_cast<int>(operations.rend() - last_read));
      // A prefix of the rows arrived, the rest kept their marks.
      long arrived = 0;
      auto value = [&](long r) {
        return column == 0 ? std::to_string(got[r]) : iraf::FromLib(&slots[r * (kMaxch + 1)]);
      };
      auto expected = [&](long r) {
        return column == 0 ? std::to_string(numbers[r]) : texts[r];
      };
      while (arrived < kRows && value(arrived) == expected(arrived) && nulls[arrived] == 0) ++arrived;
      // At least the first row arrived but not all of them, and every later row still holds -1 or
      // "mark" with null 7.
      EXPECT_GT(arrived, 0) << type << " " << column;
      EXPECT_LT(arrived, kRows) << type << " " << column;
      for (long r = arrived; r < kRows; ++r) {
        ASSERT_EQ(value(r), column == 0 ? std::to_string(-1.0) : "mark") << type << " " << r;
        ASSERT_EQ(nulls[r], 7) << type << " " << r;
      }
    }
  }
}

}  // namespace
}  // namespace tables
