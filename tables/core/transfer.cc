/*
 * Column, row and array transfers for one value type at a time: rows are mapped from the caller's
 * numbering to actual rows, buffer sizes are checked, and the cells are handed to the format's
 * CellAccess<T>, found through KnownCells. Gets map rows with RowForReading. The column and row
 * puts and multi-element array puts turn NaNs into the undefined value, refuse a read-only table,
 * check values unless already checked, and only then grow the table with ExtendToRow or
 * ExtendBeyondNextRow, setting modified after writing. Ranges whose actual rows are consecutive
 * move in one call, others one row per call. The templates are instantiated here for the six value
 * types alone.
 */
#include "transfer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cell_access.h"
#include "element_access.h"
#include "number_text.h"
#include "table_error.h"

namespace tables {
namespace {

[[noreturn]] void TypeMessedUp(const std::string& member) {
  Fail(kErrTableType, member + ":  table type is messed up");
}

// The member named in messages for value type T within a family such as "tbcgt" or "tbcpt";
// MemberName<T> forms it.
template <class T>
std::string Name(const char* family) {
  return MemberName<T>(family);
}

// The transfers of value type T of the table's format; error 81
// "<member>:  table type is messed up" for an unknown type.
template <class T>
CellAccess<T>& TransfersOf(const Table& table, const char* family) {
  // A format this code does not know yields no cells, and the message then names the member that
  // was called.
  TableCells* cells = KnownCells(table);
  if (cells == nullptr) TypeMessedUp(Name<T>(family));
  return cells->Of<T>();
}

// A wanted count of zero or less asks for nothing and always passes; e.g. 3 slots for rows 5 to 9
// (wanted 5) fail with kErrBadArgument.
template <class T>
void RequireSlots(std::size_t slots, long wanted, const char* family) {
  if (wanted > 0 && slots < static_cast<std::size_t>(wanted)) {
    Fail(kErrBadArgument, Name<T>(family) + ":  buffer holds fewer values than asked");
  }
}


// Mapped rows first to last that are consecutive actual rows can go to the
// back ends as one range.
bool Consecutive(const Table& table, int first, int last, int actual_first, int actual_last) {
  // Without a row selection rows are actual rows and always consecutive. With one, selected rows 2
  // to 4 at actual 7 to 9 give 9 - 7 == 4 - 2 and one call; at actual 7, 8, 12 the spans (5 and 2)
  // differ and each row goes alone. Only the ends are compared.
  return !table.row_selection || actual_last - actual_first == last - first;
}

// A NaN put is undefined in every format: the values with each NaN turned
// into the undefined value, in `room` when there is one.
template <class T>
std::span<const T> WithoutNaNs(std::span<const T> values, std::vector<T>& room) {
  // Only float and double can hold NaN; other types come back as given, with no copy.
  if constexpr (std::is_floating_point_v<T>) {
    auto is_nan = [](T v) { return std::isnan(v); };
    // The copy is made only when a NaN is present, so a put without NaNs allocates nothing; the
    // returned span then points into `room`, which must live as long as it is used.
    if (std::any_of(values.begin(), values.end(), is_nan)) {
      room.assign(values.begin(), values.end());
      std::replace_if(room.begin(), room.end(), is_nan, UndefinedNumber<T>());
      return room;
    }
  }
  return values;
}

}  // namespace

template <class T>
void ReadActualRows(Table& table, Column& column, int first, int last, std::span<T> values,
                    std::span<bool> nulls, long maxch, ColumnProgress& progress) {
  TransfersOf<T>(table, "tbcgt").GetColumn(table, column, first, last, values, nulls, maxch,
                                           progress);
}

template <class T>
void GetColumnValues(Table& table, Column& column, int first, int last, std::span<T> values,
                     std::span<bool> nulls, long maxch, ColumnProgress* progress) {
  // Both ends are mapped before the empty-range check, so a row that RowForReading refuses fails
  // even when last < first.
  const int actual_first = RowForReading(table, first);
  const int actual_last = RowForReading(table, last);
  if (last < first) return;
  // Computed in long so that last - first + 1 cannot overflow int.
  const long n = static_cast<long>(last) - first + 1;
  RequireSlots<T>(values.size(), n, "tbcgt");
  RequireSlots<T>(nulls.size(), n, "tbcgt");
  // Without a caller's progress, a local one is counted and dropped.
  ColumnProgress own;
  ColumnProgress& counted = progress != nullptr ? *progress : own;
  if (Consecutive(table, first, last, actual_first, actual_last)) {
    return ReadActualRows<T>(table, column, actual_first, actual_last, values, nulls, maxch,
                             counted);
  }
  // Each selected row is mapped to its actual row and moved as a one-slot subspan at offset row -
  // first, e.g. row 5 of 3..7 into slot 2.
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
  // `room` holds the NaN-free copy and must outlive `values`.
  std::vector<T> room;
  const std::span<const T> values = WithoutNaNs(given, room);
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  if (last < first) Fail(kErrBadArgument, Name<T>("tbcpt") + ":  lastrow is less than firstrow");
  RequireSlots<T>(values.size(), static_cast<long>(last) - first + 1, "tbcpt");
  // Every value is one the table can hold before the table grows.
  if (!checked) CheckPutValues<T>(table, column, first, values);
  // The last row is extended before the first, so the table grows to its full length in one step;
  // first is at most last here.
  const int actual_last = ExtendToRow(table, last);
  const int actual_first = ExtendToRow(table, first);
  CellAccess<T>& cells = TransfersOf<T>(table, "tbcpt");
  if (Consecutive(table, first, last, actual_first, actual_last)) {
    cells.PutColumn(table, column, actual_first, actual_last, values);
  } else {
    // Each value goes from offset row - first to the actual row of its selected row.
    for (int row = first; row <= last; ++row) {
      const int actual = ExtendToRow(table, row);
      cells.PutColumn(table, column, actual, actual,
                      values.subspan(static_cast<std::size_t>(row - first), 1));
    }
  }
  // Set only after every write has returned; a failure thrown above leaves the flag as it was.
  table.modified = true;
}

}  // namespace

template <class T>
void PutColumnValues(Table& table, Column& column, int first, int last,
                     std::span<const T> values) {
  // checked = false: PutColumn runs CheckPutValues itself before the table grows.
  PutColumn(table, column, first, last, values, false);
}

template <class T>
void PutCheckedColumnValues(Table& table, Column& column, int first, int last,
                            std::span<const T> values) {
  // For values already passed through CheckPutValues, as ColumnPut does for every window but the
  // last; the check is not repeated.
  PutColumn(table, column, first, last, values, true);
}

template <class T>
void GetRowValues(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
                  std::span<bool> nulls, long maxch) {
  // A row that does not exist is refused before the buffer sizes are checked.
  const int actual = RowForReading(table, row);
  RequireSlots<T>(values.size(), static_cast<long>(columns.size()), "tbrgt");
  RequireSlots<T>(nulls.size(), static_cast<long>(columns.size()), "tbrgt");
  TransfersOf<T>(table, "tbrgt").GetRow(table, columns, actual, values, nulls, maxch);
}

template <class T>
void CheckPutValues(const Table& table, const Column& column, int row, std::span<const T> values) {
  // A format KnownCells does not know refuses nothing here.
  if (TableCells* cells = KnownCells(table)) cells->Of<T>().CheckPutValues(table, column, row, values);
}

void CheckPutText(const Table& table, const Column& column, int row, std::string_view text) {
  if (TableCells* cells = KnownCells(table)) cells->CheckPutText(table, column, row, text);
}

bool PutMayStoreAsNull(const Table& table, const Column& column) {
  TableCells* cells = KnownCells(table);
  // False for a format KnownCells does not know.
  return cells != nullptr && cells->PutMayStoreAsNull(table, column);
}

bool PutMayRefuseValues(const Table& table) {
  const TableCells* cells = KnownCells(table);
  return cells != nullptr && cells->RefusesValues();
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
    // All checks run before ExtendBeyondNextRow, so a refused value leaves the table at its former
    // length.
    CheckPutValues<T>(table, *columns[i], row, values.subspan(i, 1));
  }
  const int actual = ExtendBeyondNextRow(table, row);
  TransfersOf<T>(table, "tbrpt").PutRow(table, columns, actual, values);
  table.modified = true;
}

template <class T>
int GetArrayValues(Table& table, Column& column, int row, int first, std::span<T> values,
                   long maxch) {
  // Checked before the empty case, so a bad row or element number fails even for no values.
  if (row < 1 || first < 1) {
    Fail(kErrBadArgument, Name<T>("tbagt") + ":  invalid row or element number");
  }
  const int count = static_cast<int>(values.size());
  if (count < 1) return 0;
  // Element 1 alone goes through the element get, which lets column-ordered and text tables answer
  // it; CutText then trims a text to maxch.
  if (first == 1 && count == 1) {
    values[0] = GetElementAs<T>(table, column, row);
    CutText(values[0], maxch);
    return 1;
  }
  // The row is mapped only on this path; the format's GetArray decides the count returned.
  const int actual = RowForReading(table, row);
  TableCells* cells = KnownCells(table);
  if (cells == nullptr) Fail(kErrBadArgument, "can't read an array from this type of table");
  return cells->Of<T>().GetArray(table, column, actual, first, values, maxch);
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
  // A single element 1 goes through PutElement, ahead of the read-only check below.
  if (first == 1 && values.size() == 1) {
    PutElement(table, column, row, ElementValue{values[0]});
    return;
  }
  // As every other put: nothing may be added to a table opened read-only.
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  // Nor, before the table grows, anything it cannot hold.
  TableCells* cells = KnownCells(table);
  if (cells != nullptr) {
    // The element range is checked against the column, then the values, before the table grows.
    cells->CheckArrayElements(column, first, static_cast<long>(values.size()));
    cells->Of<T>().CheckPutValues(table, column, row, values);
  }
  const int actual = ExtendBeyondNextRow(table, row);
  if (cells == nullptr) Fail(kErrBadArgument, "can't write an array to this type of table");
  cells->Of<T>().PutArray(table, column, actual, first, values);
  table.modified = true;
}

// Instantiates every transfer for one value type; the templates are defined only in this file, so
// just the six types listed below can be linked.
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
