/*
 * Keeps a text table's cells in memory, one ColumnValues per column, held in the column's
 * format_state. Each store holds doubles, 32-bit ints or fixed-width text cells, counted from row
 * 1. Doubles put as text also keep the float that text reads as. CreateStore or AddColumnStore
 * must give a column its store before any get or put, because ValuesOf fails on a column without
 * one. MakeRoomForRow, GrowStore or ChangeSizes must grow the rows before a put reaches them,
 * because CheckRows tests against the store's own row count. Text columns widen as element and
 * range puts bring longer texts.
 */
#include "text_store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "columns.h"
#include "element_access.h"
#include "iraf_adapter.h"
#include "parameters.h"
#include "table_error.h"

namespace tables::text {
namespace {

// A negative type is a text column, and its width is the negated value: -12 is text of 12
// characters.
bool IsTextType(int type) { return type < 0; }

// ---- Conversions: the rule of every table format (element_access.h) ----------

// A cell read as the caller's type; a text result holds at most `maxch`
// characters (below 0: no limit). A real from a double cell is the float
// of the text the cell was put as.
template <class T>
T Read(const ColumnValues& values, const Column& column, int row, long maxch = -1) {
  // A text result is formatted with the column's print format and limited to `maxch`.
  const TextForm text{&column.format, maxch};
  switch (values.type()) {
    case kDouble:
      // Real() returns the float the cell's text read as, kept only where it differs from the
      // float of the double. A float read of a put "0.1" therefore equals the float parse of
      // "0.1".
      if constexpr (std::is_same_v<T, float>) return values.Real(row);
      else return ConvertValue<T>(values.Double(row), text);
    case kInt: return ConvertValue<T>(values.Int(row), text);
    default: return ConvertValue<T>(values.Text(row), text);
  }
}

// A text put is kept whole: its column widens to hold it.
template <class T>
void MakeRoomForText(Column& column, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (IsTextType(ValuesOf(column).type())) {
      // The size is capped at kMaxTextWidth + 1 so the value fits an int but, for a text that is
      // too long, still exceeds the limit, and WidenText then fails with the column's name.
      WidenText(column, static_cast<int>(std::min<std::size_t>(v.size(), kMaxTextWidth + 1)),
                ValuesOf(column).rows());
    }
  }
}

// A number's text fits the `width` characters of the cell; a text fits
// (MakeRoomForText).
template <class T>
void Write(ColumnValues& values, int row, const T& v) {
  switch (values.type()) {
    case kDouble:
      // A text put into a double column goes through SetNumberText, so its own float reading is
      // kept for Real().
      if constexpr (std::is_same_v<T, std::string>) values.SetNumberText(row, v);
      else values.SetDouble(row, ConvertValue<double>(v));
      break;
    case kInt: values.Int(row) = ConvertValue<std::int32_t>(v); break;
    default:
      // There is no print format, and the text is limited to the column's width, which
      // MakeRoomForText has already widened for string values.
      values.SetText(row, ConvertValue<std::string>(v, TextForm{nullptr, values.width()}));
      break;
  }
}

// Tells whether a value read from a cell is the undefined value of its type. A boolean is never
// null. Text is null when it is empty or "INDEF".
template <class T>
bool IsNull(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else if constexpr (std::is_same_v<T, double>) {
    return v == kUndefDouble;
  } else if constexpr (std::is_same_v<T, float>) {
    return v == kUndefReal;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return v == kUndefInt;
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return v == kUndefShort;
  } else {
    return v.empty() || v == "INDEF";
  }
}

// Rows are counted from 1. Both ends of the range are checked against the rows this store holds,
// not against table.nrows.
void CheckRows(const ColumnValues& values, int first, int last) {
  if (first < 1 || last > values.rows()) {
    Fail(kErrBadArgument, "text table row is outside the store");
  }
}

// Every column of the table, by its place in the column array.
template <class F>
void ForEveryColumn(Table& table, F&& f) {
  // Columns beyond either ncols or the array's size are skipped, and so are empty slots.
  for (int i = 0; i < table.ncols && i < static_cast<int>(table.columns.size()); ++i) {
    if (table.columns[i]) f(*table.columns[i]);
  }
}

}  // namespace

// ---- ColumnValues -------------------------------------------------------------

ColumnValues::ColumnValues(int type, int rows, int room) : type_(type) {
  // Only text columns set width_. A numeric column keeps its default width, and `room` then sizes
  // only its unused stride.
  if (IsTextType(type)) width_ = -type;
  // Each text cell gets at least one byte more than its width, so a full cell can end in a NUL. A
  // room larger than the width leaves space for Widen to grow in place: width 20 with room 30
  // gives a stride of 31.
  stride_ = static_cast<std::size_t>(std::max(width_, room)) + 1;
  Grow(std::max(rows, 0));
}

bool ColumnValues::Widen(int width) {
  // In-place widening works only while width + 1 still fits the stride. Otherwise the caller must
  // build a new store (WidenText).
  if (!IsTextType(type_) || static_cast<std::size_t>(width) + 1 > stride_) return false;
  width_ = std::max(width_, width);
  type_ = -width_;
  return true;
}

std::size_t ColumnValues::bytes_per_row() const {
  switch (type_) {
    case kDouble: return sizeof(double);
    case kInt: return sizeof(std::int32_t);
    default: return stride_;
  }
}

void ColumnValues::SetDouble(int row, double value) {
  doubles_[row - 1] = value;
  // A plain double put drops any float kept from an earlier text, so Real() falls back to the
  // float of the new double.
  if (!text_reals_.empty()) text_reals_.erase(row);
}

void ColumnValues::SetNumberText(int row, std::string_view text) {
  double value = kUndefDouble;
  float real = kUndefReal;
  numbers::ReadDoubleAndReal(text, value, real);
  SetDoubleAndReal(row, value, real);
}

void ColumnValues::SetNumberText(int row, std::string_view text,
                                 const numbers::PlainDecimal& plain) {
  double value = 0;
  float real = 0;
  numbers::PlainDecimalDoubleAndReal(text, plain, value, real);
  SetDoubleAndReal(row, value, real);
}

void ColumnValues::SetDoubleAndReal(int row, double value, float real) {
  SetDouble(row, value);
  // The float is kept only when it differs from rounding the double, so the map stays empty for
  // most columns.
  if (real != tables::RealOf(value)) text_reals_[row] = real;
}

float ColumnValues::Real(int row) const {
  if (!text_reals_.empty()) {
    const auto found = text_reals_.find(row);
    if (found != text_reals_.end()) return found->second;
  }
  return tables::RealOf(Double(row));
}

std::string ColumnValues::Text(int row) const {
  const char* cell = chars_.data() + static_cast<std::size_t>(row - 1) * stride_;
  // A cell whose text fills its whole width has no NUL inside it, so the length is capped at
  // width_.
  return std::string(cell, strnlen(cell, static_cast<std::size_t>(width_)));
}

void ColumnValues::SetText(int row, std::string_view text) {
  char* cell = chars_.data() + static_cast<std::size_t>(row - 1) * stride_;
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(width_));
  std::copy_n(text.data(), n, cell);
  // The rest of the stride is zeroed, so no characters of a longer earlier text survive. An empty
  // put leaves a cell that IsUndefined reports as undefined.
  std::fill(cell + n, cell + stride_, '\0');
}

namespace {

// An array grown to `size` elements, new ones `fill`, with room for no
// more: the store's arrays have all their pages mapped as they are made
// (text_store_pages.h), so room beyond the rows asked for would be held
// for nothing. The rows to allocate grow by steps of their own.
template <class Array>
void GrowExactly(Array& array, std::size_t size, typename Array::value_type fill) {
  // Reserving exactly `size` first keeps resize from over-allocating by the vector's own growth
  // factor.
  if (size > array.capacity()) array.reserve(size);
  array.resize(size, fill);
}

}  // namespace

void ColumnValues::Grow(int rows) {
  // A store never shrinks, so a smaller request does nothing.
  if (rows <= rows_) return;
  switch (type_) {
    case kDouble: GrowExactly(doubles_, static_cast<std::size_t>(rows), kUndefDouble); break;
    case kInt: GrowExactly(ints_, static_cast<std::size_t>(rows), kUndefInt); break;
    // Text rows take a whole stride each, so the character array holds rows × stride bytes.
    default: GrowExactly(chars_, static_cast<std::size_t>(rows) * stride_, '\0'); break;
  }
  rows_ = rows;
}

void ColumnValues::SetUndefined(int row) {
  switch (type_) {
    case kDouble: SetDouble(row, kUndefDouble); break;
    case kInt: Int(row) = kUndefInt; break;
    default: SetText(row, ""); break;
  }
}

bool ColumnValues::IsUndefined(int row) const {
  switch (type_) {
    case kDouble: return Double(row) == kUndefDouble;
    case kInt: return Int(row) == kUndefInt;
    default: return Text(row).empty();
  }
}

void ColumnValues::Move(int from, int to) {
  switch (type_) {
    case kDouble:
      doubles_[to - 1] = doubles_[from - 1];
      // The kept float moves with its double. A destination that had one of its own but receives
      // none has its entry erased, so a stale float does not remain.
      if (!text_reals_.empty()) {
        const auto found = text_reals_.find(from);
        if (found != text_reals_.end()) {
          text_reals_[to] = found->second;
        } else {
          text_reals_.erase(to);
        }
      }
      break;
    case kInt: Int(to) = Int(from); break;
    default: {
      // The whole stride is copied, including the trailing NULs, so the destination cell ends
      // exactly as the source does.
      std::copy_n(chars_.begin() + (from - 1) * stride_, stride_, chars_.begin() + (to - 1) * stride_);
      break;
    }
  }
}

// ---- Columns --------------------------------------------------------------------

int StoredType(int declared) {
  // Maps a declared type to the type the store keeps. A real is kept as a double and a short as an
  // int. A boolean becomes text of 8 characters. Any other non-text type gives 0, which
  // AddColumnStore rejects.
  switch (declared) {
    case kReal: return kDouble;
    case kShort: return kInt;
    case kBoolean: return -8;
    case kDouble:
    case kInt: return declared;
    default: return declared < 0 ? declared : 0;
  }
}

int FieldLength(int stored_type) {
  switch (stored_type) {
    case kDouble: return 4;
    case kInt: return 2;
    // A text field counts half its width, rounded up: width 8 gives 4 and width 9 gives 5.
    default: return (-stored_type + 1) / 2;
  }
}

ColumnValues& ValuesOf(const Column& column) {
  // The store is whatever format_state holds, cast without a check, so only this file's functions
  // may set it.
  auto* values = static_cast<ColumnValues*>(column.format_state.get());
  if (values == nullptr) Fail(kErrBadArgument, "text table column has no values");
  return *values;
}

void WidenText(Column& column, int width, int rows) {
  ColumnValues& old = ValuesOf(column);
  if (width <= old.width()) return;
  if (width > kMaxTextWidth) {
    Fail(kErrBadArgument, "string in column " + column.name +
                              " is too long for a table; the maximum is " +
                              std::to_string(kMaxTextWidth));
  }
  // After an in-place widening the column's declared type, stored type and field length are
  // updated to match the wider text.
  if (old.Widen(width)) {
    column.type = column.stored_type = -width;
    column.length = FieldLength(column.type);
    return;
  }
  // Room for half as much again, so that a column of growing texts is
  // copied a number of times that grows with the log of its width.
  ColumnValues values(-width, old.rows(), std::min(width + width / 2, kMaxTextWidth));
  // Only rows up to both `rows` and the old store's row count are copied. The new store has as
  // many rows as the old one.
  for (int row = 1; row <= rows && row <= old.rows(); ++row) values.SetText(row, old.Text(row));
  ReplaceValues(column, std::move(values));
}

void ReplaceValues(Column& column, ColumnValues values) {
  column.type = column.stored_type = values.type();
  column.length = FieldLength(values.type());
  // The column's old store is released here, so any reference to it taken earlier no longer refers
  // to a valid store.
  column.format_state = std::make_shared<ColumnValues>(std::move(values));
}

void AddColumnStore(Table& table, Column& column) {
  const int stored = StoredType(column.type);
  // The old store is dropped before the type check, so a failed add leaves the column without one.
  column.format_state.reset();
  if (stored == 0) Fail(kErrBadArgument, "tbzadd:  invalid data type");
  if (stored != column.type && IsTextType(stored) && !column.format.empty() &&
      column.format.back() == 'b') {
    // A boolean kept as text would otherwise be printed with "%b".
    column.format = PrintFormat("", stored, FieldLength(stored));
  }
  // The new store is sized to the table's allocated rows, not only its rows in use, with every
  // cell undefined.
  ReplaceValues(column, ColumnValues(stored, table.allrows));
}

// ---- Table store ------------------------------------------------------------------

void CreateStore(Table& table) {
  table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kText);
  // A table with no allocated rows gets 100 before its column stores are made.
  if (table.allrows < 1) table.allrows = 100;
  ForEveryColumn(table, [&](Column& c) { AddColumnStore(table, c); });
  // Columns are stored wider than some types are declared.
  table.rowlen = FieldLengthSum(table, table.ncols);
  // The allocated row length never shrinks below a larger value already set.
  table.allrowlen = std::max(table.allrowlen, table.rowlen);
  if (table.maxpar < 1) table.maxpar = kKeywordSlotStep;
  // Every keyword slot starts as an empty line, one per slot in maxpar.
  table.keyword_lines.assign(table.maxpar, std::string());
  if (table.comment_capacity < 1) {
    table.comment_buffer.clear();
    table.comment_capacity = kCreatedCommentCapacity;
  }
}

void StoreKeywordLine(Table& table, const std::string& line, int n) {
  // An empty line is ignored and does not count as a keyword.
  if (line.empty()) return;
  int slot = table.npar + 1;
  // With n below 1 the line is appended. With n from 1 to npar it replaces that keyword, and npar
  // + 1 appends it. If there are 3 keywords, n = 5 fails.
  if (n >= 1) {
    if (n > table.npar + 1) Fail(kErrBadArgument, "tbzkey:  keyword number is out of range");
    slot = n;
  }
  // A slot past maxpar grows the keyword slots to kKeywordSlotStep beyond npar.
  if (slot > table.maxpar) ChangeSizes(table, table.npar + kKeywordSlotStep, -1, -1, -1);
  if (static_cast<int>(table.keyword_lines.size()) < std::max(table.maxpar, slot)) {
    table.keyword_lines.resize(std::max(table.maxpar, slot));
  }
  std::string copy = line;
  // A single trailing newline is removed so stored lines do not carry it.
  if (!copy.empty() && copy.back() == '\n') copy.pop_back();
  table.keyword_lines[slot - 1] = std::move(copy);
  table.npar = std::max(table.npar, slot);
  table.modified = true;
}

void GrowStore(Table& table, int old_maxpar, int old_allrows) {
  // Resizing happens only when slots were added or the lines fall short of maxpar. Existing lines
  // are kept.
  if (table.maxpar > old_maxpar || static_cast<int>(table.keyword_lines.size()) < table.maxpar) {
    table.keyword_lines.resize(std::max<std::size_t>(table.keyword_lines.size(), table.maxpar));
  }
  if (table.allrows > old_allrows) {
    ForEveryColumn(table, [&](Column& c) {
      // Columns that have no store yet are skipped. The others grow to the new allocated row
      // count.
      if (c.format_state) ValuesOf(c).Grow(table.allrows);
    });
  }
}

int RowsToAllocate(int row) {
  // Growth goes by half the row number, but never by less than kRowStep. For example, row 1000,
  // where 500 exceeds kRowStep, gives 1500.
  const int step = std::max(kRowStep, row / 2);
  // The limit is compared before adding, so row + step cannot overflow, and the result is capped
  // at kMaxAllocatedRows.
  return row > kMaxAllocatedRows - step ? kMaxAllocatedRows : row + step;
}

void MakeRoomForRow(Table& table, int row) {
  if (row > table.allrows) {
    const int old = table.allrows;
    table.allrows = RowsToAllocate(row);
    GrowStore(table, table.maxpar, old);
  }
  // The rows in use grow to cover `row` but never shrink here.
  table.nrows = std::max(table.nrows, row);
}

void ReleaseStore(Table& table) {
  // Every column in the array loses its store, not only the first ncols, so any later access fails
  // in ValuesOf.
  for (int i = static_cast<int>(table.columns.size()) - 1; i >= 0; --i) {
    if (table.columns[i]) table.columns[i]->format_state.reset();
  }
  table.comment_buffer.clear();
  table.comment_capacity = 0;
  table.keyword_lines.clear();
}

// ---- Elements ---------------------------------------------------------------------

void GetElement(const Column& column, int row, ElementValue& value, long maxch) {
  const ColumnValues& values = ValuesOf(column);
  CheckRows(values, row, row);
  // The alternative the caller has set in `value` picks the type that the cell is read as.
  std::visit(
      [&](auto& out) {
        using T = std::decay_t<decltype(out)>;
        out = Read<T>(values, column, row, maxch);
      },
      value);
}

void PutElement(Column& column, int row, const ElementValue& value) {
  CheckRows(ValuesOf(column), row, row);
  std::visit(
      [&](const auto& in) {
        // MakeRoomForText may swap the column's store, so ValuesOf is called again afterwards
        // rather than kept from CheckRows.
        MakeRoomForText(column, in);
        Write(ValuesOf(column), row, in);
      },
      value);
}

void PutCellText(Column& column, int row, std::string_view text) {
  ColumnValues& values = ValuesOf(column);
  CheckRows(values, row, row);
  switch (values.type()) {
    case kDouble: values.SetNumberText(row, text); break;
    // Unlike the element puts, these text puts never widen a column, and SetText cuts a text to
    // the column's width.
    case kInt: values.Int(row) = IntFromText(text); break;
    default: values.SetText(row, text); break;
  }
}

void PutCellText(Column& column, int row, std::string_view text,
                 const numbers::PlainDecimal& plain) {
  ColumnValues& values = ValuesOf(column);
  CheckRows(values, row, row);
  // An integer of at most 9 digits is an int's as it stands.
  constexpr std::size_t kIntDigits = 9;
  if (values.type() == kDouble) {
    values.SetNumberText(row, text, plain);
  } else if (values.type() == kInt && !plain.point && plain.integer_digits <= kIntDigits) {
    const auto magnitude = static_cast<std::int32_t>(plain.digits);
    values.Int(row) = plain.negative ? -magnitude : magnitude;
  } else {
    PutCellText(column, row, text);
  }
}

template <class T>
void GetColumnRange(const Column& column, int first, std::span<T> values, long maxch) {
  // An empty span returns before the store is looked up, so even a column without a store gives no
  // error here.
  if (values.empty()) return;
  const ColumnValues& store = ValuesOf(column);
  const int last = first + static_cast<int>(values.size()) - 1;
  CheckRows(store, first, last);
  for (int row = first; row <= last; ++row) {
    values[static_cast<std::size_t>(row - first)] = Read<T>(store, column, row, maxch);
  }
}

template <class T>
void GetColumnRange(const Column& column, int first, int last, std::vector<T>& values,
                    std::vector<bool>& nulls) {
  values.clear();
  nulls.clear();
  if (last < first) return;
  // std::vector<bool> packs its bits and gives no span of bool, so booleans are read one cell at a
  // time.
  if constexpr (std::is_same_v<T, bool>) {
    // No span of a vector of booleans: cell by cell.
    CheckRows(ValuesOf(column), first, last);
    for (int row = first; row <= last; ++row) values.push_back(Read<bool>(ValuesOf(column), column, row));
  } else {
    values.resize(static_cast<std::size_t>(last - first + 1));
    GetColumnRange<T>(column, first, std::span<T>(values));
  }
  // Each value is paired with a null flag, using the type's undefined value or, for text, empty or
  // "INDEF".
  for (const T& value : values) nulls.push_back(IsNull(value));
}

template <class T>
void PutColumnRange(Column& column, int first, int last, const std::vector<T>& values) {
  if (last < first) return;
  ColumnValues& store = ValuesOf(column);
  CheckRows(store, first, last);
  // Extra values past the range are ignored. Too few values fail before any cell is written.
  if (values.size() < static_cast<std::size_t>(last - first + 1)) {
    Fail(kErrBadArgument, "fewer values than rows to write");
  }
  if constexpr (std::is_same_v<T, std::string>) {
    // Widened once, for the longest, before any cell changes.
    const auto longest = std::max_element(
        values.begin(), values.begin() + (last - first + 1),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    MakeRoomForText(column, *longest);
  }
  // The store is looked up again because the widening above may have replaced the one `store`
  // referred to.
  ColumnValues& widened = ValuesOf(column);
  for (int row = first; row <= last; ++row) Write(widened, row, values[row - first]);
}

template void GetColumnRange<double>(const Column&, int, std::span<double>, long);
template void GetColumnRange<float>(const Column&, int, std::span<float>, long);
template void GetColumnRange<std::int32_t>(const Column&, int, std::span<std::int32_t>, long);
template void GetColumnRange<std::int16_t>(const Column&, int, std::span<std::int16_t>, long);
template void GetColumnRange<std::string>(const Column&, int, std::span<std::string>, long);

// Writes out the vector get and put for each element type a caller may use.
#define KELM_TEXT_RANGE(T)                                                              \
  template void GetColumnRange<T>(const Column&, int, int, std::vector<T>&,             \
                                  std::vector<bool>&);                                  \
  template void PutColumnRange<T>(Column&, int, int, const std::vector<T>&);
KELM_TEXT_RANGE(double)
KELM_TEXT_RANGE(float)
KELM_TEXT_RANGE(std::int32_t)
KELM_TEXT_RANGE(std::int16_t)
KELM_TEXT_RANGE(bool)
KELM_TEXT_RANGE(std::string)
#undef KELM_TEXT_RANGE

// ---- Rows -------------------------------------------------------------------------

void SetRowsUndefined(Table& table, int first, int last) {
  // The range is clamped to rows 1 to allrows, and in each column to the rows its store holds, so
  // an out-of-range request does nothing instead of failing.
  first = std::max(first, 1);
  last = std::min(last, table.allrows);
  if (last < first) return;
  ForEveryColumn(table, [&](Column& c) {
    ColumnValues& values = ValuesOf(c);
    const int end = std::min(last, values.rows());
    for (int row = first; row <= end; ++row) values.SetUndefined(row);
  });
}

void SetCellsUndefined(const std::vector<Column*>& columns, int row) {
  for (Column* c : columns) {
    // Null entries are skipped, but a row outside any listed column's store fails.
    if (c == nullptr) continue;
    ColumnValues& values = ValuesOf(*c);
    CheckRows(values, row, row);
    values.SetUndefined(row);
  }
}

void ShiftRows(Table& table, int first, int shift) {
  const int n = table.nrows;
  if (first < 1) Fail(kErrBadArgument, "tbzsft:  row number is out of range");
  // When first is past the rows in use, nothing moves. A positive shift only makes sure rows up to
  // first + shift - 1 are allocated.
  if (first > n) {
    if (shift > 0 && first + shift - 1 > table.allrows) {
      ChangeSizes(table, -1, -1, -1, first + shift - 1);
    }
    return;
  }
  if (n + shift > table.allrows) ChangeSizes(table, -1, -1, -1, n + shift);
  if (shift == 0) return;
  // A deletion that reaches past the last row undefines from first to the end. For example, nrows
  // 10, first 8, shift -5 undefines rows 8 to 10 and leaves nrows 7.
  if (n + shift < first) {
    SetRowsUndefined(table, first, n);
    table.nrows = std::max(first - 1, 0);
    return;
  }
  // Deleting reads from first - shift onward: nrows 10, first 3, shift -2 moves rows 5 to 10 into
  // rows 3 to 8.
  const int start = shift < 0 ? first - shift : first;
  ForEveryColumn(table, [&](Column& c) {
    ColumnValues& values = ValuesOf(c);
    if (shift < 0) {
      for (int k = start; k <= n; ++k) values.Move(k, k + shift);
    } else {
      // Insertion copies from the last row down, so no source row is overwritten before it has
      // been moved.
      for (int k = n; k >= start; --k) values.Move(k, k + shift);
    }
  });
  if (shift < 0) {
    // The rows freed at the end by a deletion are made undefined before nrows shrinks.
    SetRowsUndefined(table, n + shift + 1, n);
    table.nrows = std::max(n + shift, 0);
  } else {
    table.nrows = n + shift;
  }
}

}  // namespace tables::text
