#include "transfer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bulk_conversion.h"
#include "column_ordered_io.h"
#include "element_access.h"
#include "number_text.h"
#include "fits_table.h"
#include "row_ordered_io.h"
#include "table_error.h"

namespace tables {
namespace {

using bulk::kIsNumber;
using bulk::Name;

template <class T>
void CutText(T& value, long maxch) {
  if constexpr (std::is_same_v<T, std::string>) bulk::CutText(value, maxch);
}

template <class T>
void RequireSlots(std::size_t slots, long wanted, const char* family) {
  if (wanted > 0 && slots < static_cast<std::size_t>(wanted)) {
    Fail(kErrBadArgument, Name<T>(family) + ":  buffer holds fewer values than asked");
  }
}

[[noreturn]] void TypeMessedUp(const std::string& member) {
  Fail(kErrTableType, member + ":  table type is messed up");
}

// Mapped rows first to last that are consecutive actual rows can go to the
// back ends as one range.
bool Consecutive(const Table& table, int first, int last, int actual_first, int actual_last) {
  return !table.row_selection || actual_last - actual_first == last - first;
}

// ---- Text and FITS tables: one element at a time ---------------------------

// The null flag of a number or text read from a text or FITS table
// (undefined numbers, texts empty or "INDEF"), and a text cut to maxch.
template <class T>
void MarkNull(T& value, bool& null, long maxch) {
  if constexpr (kIsNumber<T>) {
    null = value == bulk::UndefinedOf<T>();
  } else {
    null = IsUndefinedText(value);
    CutText(value, maxch);
  }
}

// Element 1 of the cell with the null flag the loops compute. Booleans are
// read as binary tables read them: a number (FITS booleans among them)
// through the double reader, undefined giving false and null, else true
// when it rounds to an int other than 0; a text by the one rule for texts,
// null when it holds no boolean.
template <class T>
void GetFormatElement(Table& table, Column& column, int row, T& value, bool& null, long maxch) {
  StorageFormat& format = FormatFor(table.type);
  if constexpr (std::is_same_v<T, bool>) {
    if (column.type > 0) {
      ElementValue read{double{}};
      format.GetElement(table, column, row, read, maxch);
      const double number = std::get<double>(read);
      null = number == kUndefDouble;
      value = !null && RoundsNonZero(number);
    } else {
      // The whole text, whatever the caller's text length (which a boolean
      // get has none of).
      ElementValue read{std::string()};
      format.GetElement(table, column, row, read, -1);
      null = !TextAsBoolean(std::get<std::string>(read), value);
    }
  } else {
    ElementValue read{T{}};
    format.GetElement(table, column, row, read, maxch);
    value = std::get<T>(std::move(read));
    MarkNull(value, null, maxch);
  }
}

// The FITS cell reader's length for texts read with `maxch`.
int FitsTextLength(long maxch) {
  return static_cast<int>(maxch < 0 ? kMaxTextWidth + 1 : std::min<long>(maxch, kMaxTextWidth + 1));
}

template <class T>
void PutFormatElement(Table& table, Column& column, int row, const T& value) {
  FormatFor(table.type).PutElement(table, column, row, ElementValue{value});
}

// A NaN put is undefined in every format: the values with each NaN turned
// into the undefined value, in `room` when there is one.
template <class T>
std::span<const T> WithoutNaNs(std::span<const T> values, std::vector<T>& room) {
  if constexpr (std::is_floating_point_v<T>) {
    auto is_nan = [](T v) { return std::isnan(v); };
    if (std::any_of(values.begin(), values.end(), is_nan)) {
      room.assign(values.begin(), values.end());
      std::replace_if(room.begin(), room.end(), is_nan, bulk::UndefinedOf<T>());
      return room;
    }
  }
  return values;
}

// ---- Dispatch of actual row ranges -----------------------------------------

template <class T>
void PutCells(Table& table, Column& column, int first, int last, std::span<const T> values) {
  switch (table.type) {
    case kRowOrdered: return row_ordered::PutColumn<T>(table, column, first, last, values);
    case kColumnOrdered: return column_ordered::PutColumn<T>(table, column, first, last, values);
    case kTextTable:
    case kFitsTable:
      if (table.type == kFitsTable && fits::tbfcp<T>(table, column, first, values)) return;
      for (int row = first; row <= last; ++row) {
        PutFormatElement(table, column, row, values[static_cast<std::size_t>(row - first)]);
      }
      return;
    default: TypeMessedUp(Name<T>("tbcpt"));
  }
}

}  // namespace

template <class T>
void ReadActualRows(Table& table, Column& column, int first, int last, std::span<T> values,
                    std::span<bool> nulls, long maxch, ColumnProgress& progress) {
  switch (table.type) {
    case kRowOrdered:
      return row_ordered::GetColumn<T>(table, column, first, last, values, nulls, maxch, &progress);
    case kColumnOrdered:
      return column_ordered::GetColumn<T>(table, column, first, last, values, nulls, maxch,
                                          &progress);
    case kTextTable:
    case kFitsTable:
      // FITS ranges of numbers and texts in one call (booleans go cell by
      // cell).
      if constexpr (!std::is_same_v<T, bool>) {
        if (table.type == kFitsTable && values.size() > 1) {
          const std::span<T> range = values.first(static_cast<std::size_t>(last - first + 1));
          if (fits::tbfcg<T>(table, column, first, range, FitsTextLength(maxch))) {
            for (std::size_t i = 0; i < range.size(); ++i) MarkNull(range[i], nulls[i], maxch);
            progress.delivered += static_cast<long>(range.size());
            progress.held += static_cast<long>(range.size());
            return;
          }
        }
      }
      for (int row = first; row <= last; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - first);
        GetFormatElement(table, column, row, values[i], nulls[i], maxch);
        ++progress.delivered;
        ++progress.held;
      }
      return;
    default: TypeMessedUp(Name<T>("tbcgt"));
  }
}

template <class T>
void GetColumnValues(Table& table, Column& column, int first, int last, std::span<T> values,
                     std::span<bool> nulls, long maxch, ColumnProgress* progress) {
  const int actual_first = RowForReading(table, first);
  const int actual_last = RowForReading(table, last);
  if (last < first) return;
  const long n = static_cast<long>(last) - first + 1;
  RequireSlots<T>(values.size(), n, "tbcgt");
  RequireSlots<T>(nulls.size(), n, "tbcgt");
  ColumnProgress own;
  ColumnProgress& counted = progress != nullptr ? *progress : own;
  if (Consecutive(table, first, last, actual_first, actual_last)) {
    return ReadActualRows<T>(table, column, actual_first, actual_last, values, nulls, maxch,
                             counted);
  }
  for (int row = first; row <= last; ++row) {
    const int actual = RowForReading(table, row);
    const std::size_t i = static_cast<std::size_t>(row - first);
    ReadActualRows<T>(table, column, actual, actual, values.subspan(i, 1), nulls.subspan(i, 1),
                      maxch, counted);
  }
}

namespace {

template <class T>
void PutColumn(Table& table, Column& column, int first, int last, std::span<const T> given,
               bool checked) {
  std::vector<T> room;
  const std::span<const T> values = WithoutNaNs(given, room);
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  if (last < first) Fail(kErrBadArgument, Name<T>("tbcpt") + ":  lastrow is less than firstrow");
  RequireSlots<T>(values.size(), static_cast<long>(last) - first + 1, "tbcpt");
  // Every value is one the table can hold before the table grows.
  if (!checked) CheckPutValues<T>(table, column, first, values);
  const int actual_last = ExtendToRow(table, last);
  const int actual_first = ExtendToRow(table, first);
  if (Consecutive(table, first, last, actual_first, actual_last)) {
    PutCells<T>(table, column, actual_first, actual_last, values);
  } else {
    for (int row = first; row <= last; ++row) {
      const int actual = ExtendToRow(table, row);
      PutCells<T>(table, column, actual, actual,
                  values.subspan(static_cast<std::size_t>(row - first), 1));
    }
  }
  table.modified = true;
}

}  // namespace

template <class T>
void PutColumnValues(Table& table, Column& column, int first, int last,
                     std::span<const T> values) {
  PutColumn(table, column, first, last, values, false);
}

template <class T>
void PutCheckedColumnValues(Table& table, Column& column, int first, int last,
                            std::span<const T> values) {
  PutColumn(table, column, first, last, values, true);
}

template <class T>
void GetRowValues(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
                  std::span<bool> nulls, long maxch) {
  const int actual = RowForReading(table, row);
  RequireSlots<T>(values.size(), static_cast<long>(columns.size()), "tbrgt");
  RequireSlots<T>(nulls.size(), static_cast<long>(columns.size()), "tbrgt");
  switch (table.type) {
    case kRowOrdered:
      return row_ordered::GetRow<T>(table, columns, actual, values, nulls, maxch);
    case kColumnOrdered:
      return column_ordered::GetRow<T>(table, columns, actual, values, nulls, maxch);
    case kTextTable:
    case kFitsTable:
      for (std::size_t i = 0; i < columns.size(); ++i) {
        GetFormatElement(table, *columns[i], actual, values[i], nulls[i], maxch);
      }
      return;
    default: TypeMessedUp(Name<T>("tbrgt"));
  }
}

template <class T>
void CheckPutValues(const Table& table, const Column& column, int row, std::span<const T> values) {
  if (table.type == kFitsTable) fits::CheckValues<T>(table, column, row, values);
}

void CheckPutText(const Table& table, const Column& column, int row, std::string_view text) {
  if (table.type == kFitsTable) fits::CheckText(column, row, text);
}

bool PutMayStoreAsNull(const Table& table, const Column& column) {
  return table.type == kFitsTable && fits::MayStoreAsNull(table, column);
}

template <class T>
void PutRowValues(Table& table, std::span<Column* const> columns, int row,
                  std::span<const T> given) {
  std::vector<T> room;
  const std::span<const T> values = WithoutNaNs(given, room);
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  RequireSlots<T>(values.size(), static_cast<long>(columns.size()), "tbrpt");
  // Every column's value is one the table can hold before any is written.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    CheckPutValues<T>(table, *columns[i], row, values.subspan(i, 1));
  }
  const int actual = ExtendBeyondNextRow(table, row);
  switch (table.type) {
    case kRowOrdered: row_ordered::PutRow<T>(table, columns, actual, values); break;
    case kColumnOrdered: column_ordered::PutRow<T>(table, columns, actual, values); break;
    case kTextTable:
    case kFitsTable:
      for (std::size_t i = 0; i < columns.size(); ++i) {
        PutFormatElement(table, *columns[i], actual, values[i]);
      }
      break;
    default: TypeMessedUp(Name<T>("tbrpt"));
  }
  table.modified = true;
}

template <class T>
int GetArrayValues(Table& table, Column& column, int row, int first, std::span<T> values,
                   long maxch) {
  if (row < 1 || first < 1) {
    Fail(kErrBadArgument, Name<T>("tbagt") + ":  invalid row or element number");
  }
  const int count = static_cast<int>(values.size());
  if (count < 1) return 0;
  if (first == 1 && count == 1) {
    values[0] = GetElementAs<T>(table, column, row);
    CutText(values[0], maxch);
    return 1;
  }
  const int actual = RowForReading(table, row);
  switch (table.type) {
    case kRowOrdered:
      return row_ordered::GetArray<T>(table, column, actual, first, values, maxch);
    case kFitsTable: {
      std::vector<T> read;
      const int n = fits::tbfag<T>(table, column, actual, first, count, read, FitsTextLength(maxch));
      const std::size_t got = std::min({static_cast<std::size_t>(std::max(n, 0)), read.size(),
                                        values.size()});
      for (std::size_t i = 0; i < got; ++i) {
        values[i] = std::move(read[i]);
        CutText(values[i], maxch);
      }
      return n;
    }
    default: Fail(kErrBadArgument, "can't read an array from this type of table");
  }
}

template <class T>
void PutArrayValues(Table& table, Column& column, int row, int first,
                    std::span<const T> given) {
  std::vector<T> room;
  const std::span<const T> values = WithoutNaNs(given, room);
  if (row < 1 || first < 1) {
    Fail(kErrBadArgument, Name<T>("tbapt") + ":  invalid row or element number");
  }
  if (values.empty()) return;
  if (first == 1 && values.size() == 1) {
    PutElement(table, column, row, ElementValue{values[0]});
    return;
  }
  // As every other put: nothing may be added to a table opened read-only.
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  // Nor, before the table grows, anything it cannot hold.
  if (table.type == kFitsTable) fits::CheckElements(column, first, static_cast<long>(values.size()));
  CheckPutValues<T>(table, column, row, values);
  const int actual = ExtendBeyondNextRow(table, row);
  switch (table.type) {
    case kRowOrdered: row_ordered::PutArray<T>(table, column, actual, first, values); break;
    case kFitsTable:
      fits::tbfap<T>(table, column, actual, first, std::vector<T>(values.begin(), values.end()));
      break;
    default: Fail(kErrBadArgument, "can't write an array to this type of table");
  }
  table.modified = true;
}

#define KELM_TRANSFERS(T)                                                                    \
  template void CheckPutValues<T>(const Table&, const Column&, int, std::span<const T>);     \
  template void ReadActualRows<T>(Table&, Column&, int, int, std::span<T>, std::span<bool>,  \
                                  long, ColumnProgress&);                                    \
  template void GetColumnValues<T>(Table&, Column&, int, int, std::span<T>, std::span<bool>, \
                                   long, ColumnProgress*);                                   \
  template void PutColumnValues<T>(Table&, Column&, int, int, std::span<const T>);           \
  template void PutCheckedColumnValues<T>(Table&, Column&, int, int, std::span<const T>);    \
  template void GetRowValues<T>(Table&, std::span<Column* const>, int, std::span<T>,         \
                                std::span<bool>, long);                                      \
  template void PutRowValues<T>(Table&, std::span<Column* const>, int, std::span<const T>);  \
  template int GetArrayValues<T>(Table&, Column&, int, int, std::span<T>, long);             \
  template void PutArrayValues<T>(Table&, Column&, int, int, std::span<const T>);
KELM_TRANSFERS(double)
KELM_TRANSFERS(float)
KELM_TRANSFERS(std::int32_t)
KELM_TRANSFERS(std::int16_t)
KELM_TRANSFERS(bool)
KELM_TRANSFERS(std::string)
#undef KELM_TRANSFERS

}  // namespace tables
