/*
 * Element, column and row transfers of the row-ordered back end, written once as templates and
 * instantiated at the end for double, float, 32- and 16-bit ints, bool and string. Reads take
 * units straight from the file or, for a row's cells, from the read_ahead windows, and pass them
 * to bulk delivery, which converts them and reports nulls. Writes encode values with bulk::Encode
 * at the column's offset within the row. A put to the row just past the last builds a whole row
 * from the null row and writes it once. A put further out first fills the gap with null rows and
 * raises the rows in use.
 */
#include "row_ordered_io.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "binary_layout.h"
#include "bulk_conversion.h"
#include "cell_runs.h"
#include "read_ahead.h"
#include "row_ordered.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables::row_ordered {
namespace {

using bulk::CellUnits;
using bulk::IsKnownType;
using bulk::Message;
using unit_io::Bytes;

// Whether T is the value type of the column's data type (the same-type
// paths: one transfer of the raw elements, and the array append path).
template <class T>
bool OwnType(int type) {
  // Only the branch for T survives compilation, so std::string always gets false and never takes
  // the same-type paths.
  if constexpr (std::is_same_v<T, double>) return type == kDouble;
  if constexpr (std::is_same_v<T, float>) return type == kReal;
  if constexpr (std::is_same_v<T, std::int32_t>) return type == kInt;
  if constexpr (std::is_same_v<T, std::int16_t>) return type == kShort;
  if constexpr (std::is_same_v<T, bool>) return type == kBoolean;
  return false;
}

// A field that a damaged head puts outside the allocated row would have
// its bytes land in the next row.
void CheckInsideRow(const Table& table, const Column& column, long units, const std::string& who) {
  // Offsets and units are 2-byte units within one row: offset 10 with 4 units in a 12-unit row
  // ends at 14 and fails.
  if (column.offset < 0 || column.offset + units > table.allrowlen) {
    Fail(kErrBadArgument, who + ":  column lies outside the row; table corrupted?");
  }
}

// A new row as the null row makes it, at the allocated row length.
Bytes NullRowCopy(const Table& table) {
  // The null row can be shorter than the allocation, for instance when nothing has filled it; the
  // units it lacks come out zero.
  Bytes row = table.null_row;
  row.resize(2 * static_cast<std::size_t>(std::max(table.allrowlen, 0)), 0);
  return row;
}

// A put beyond the last row first adds null rows up to its row.
void AddRowsUpTo(Table& table, int row) {
  if (row <= table.nrows) return;
  // WriteEmptyRows leaves the rows in use to its caller, so they are set here.
  WriteEmptyRows(table, row);
  table.nrows = row;
}

}  // namespace

template <class T>
int GetArray(Table& table, const Column& column, int row, int first, std::span<T> values,
             long maxch) {
  const int count = static_cast<int>(values.size());
  // Only the elements the cell has from `first` on are read: with nelem 10, first 8 and count 5, n
  // is 3. A `first` beyond nelem + 1 gives a negative n, which is returned as it is.
  const int n = std::min<long>(count, static_cast<long>(column.nelem) - first + 1);
  if (n <= 0) return n;
  if (!IsKnownType(column.type)) Fail(kErrBadArgument, Message<T>("tbagt", "bad data type"));
  const long units = CellUnits(column);
  const std::string format = bulk::FormatFor<T>(column);
  Bytes bytes(2 * static_cast<std::size_t>(n * units));
  const long got = unit_io::ReadUpTo(table.file, ElementStart(table, column, row, first),
                                     bytes.data(), n * units);
  // A short read still delivers every whole element it got, so those values are filled before the
  // error below is raised.
  const int whole = static_cast<int>(std::min<long>(n, got / units));
  bool null = false;
  for (int e = 0; e < whole; ++e) {
    bulk::Deliver(column, bytes.data() + 2 * e * units, format, maxch, values[e], null);
  }
  if (whole < n) {
    Fail(kErrBadArgument, bulk::IsTextType(column.type)
                              ? std::string("tbxgpt:  unexpected end of file")
                              : Message<T>("tbagt", "unexpected end of file"));
  }
  return n;
}

template <class T>
void GetColumn(Table& table, const Column& column, int first, int last, std::span<T> values,
               std::span<bool> nulls, long maxch, ColumnProgress* progress) {
  // Stands in for the caller's progress when none is given. The cells of the column lie one
  // allocated row length apart, starting at the first row's field.
  ColumnProgress own;
  bulk::GetColumnCells(table.file, column, first, last, RowStart(table, first) + column.offset,
                       table.allrowlen, values, nulls, maxch, progress != nullptr ? *progress : own);
}

template <class T>
void GetRow(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
            std::span<bool> nulls, long maxch) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = *columns[i];
    if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbrgt", "invalid data type"));
    const long units = CellUnits(column);
    // A field that a damaged head puts outside the row reads as missing.
    const bool inside = column.offset >= 0 && column.offset + units <= table.allrowlen;
    // The read-ahead pointer is good only until the next call, so the cell is delivered before the
    // loop asks for another. A null pointer, from a short file or a field outside the row, is
    // delivered as missing.
    const std::uint8_t* cell =
        inside ? read_ahead::Units(table.file, RowStart(table, row) + column.offset, units) : nullptr;
    bulk::DeliverCell(column, cell, units, bulk::FormatFor<T>(column), maxch, values[i], nulls[i]);
  }
}

template <class T>
void PutArray(Table& table, const Column& column, int row, int first,
              std::span<const T> values) {
  const long count = static_cast<long>(values.size());
  // Elements run from `first` to first + count - 1: with nelem 5, first 4 and count 3 the last
  // would be 6, so the put fails.
  if (first + count - 1 > column.nelem) {
    Fail(kErrBadArgument, Message<T>("tbapt", "attempt to put too many elements"));
  }
  const long units = CellUnits(column);
  auto encode_into = [&](std::uint8_t* out) {
    for (long e = 0; e < count; ++e) {
      bulk::Encode(column, values[e], out + 2 * e * units);
    }
  };
  // Only a same-type put of the next row takes this path. Other puts of that row first write a
  // null row and then the elements over it.
  if (row == table.nrows + 1 && OwnType<T>(column.type)) {
    // The new row is written whole: the null row around the values.
    CheckInsideRow(table, column, (first - 1 + count) * units, bulk::Name<T>("tbapt"));
    Bytes bytes = NullRowCopy(table);
    // The offset and the element step are in units, hence the factor 2 for bytes.
    encode_into(bytes.data() + 2 * (column.offset + (first - 1) * units));
    unit_io::WriteAt(table.file, RowStart(table, row), bytes.data(), table.allrowlen);
    table.nrows = row;
    return;
  }
  AddRowsUpTo(table, row);
  if (!IsKnownType(column.type)) {
    // By this point AddRowsUpTo has already added any rows the put needed.
    if constexpr (std::is_same_v<T, std::string>) return;
    Fail(kErrDataType, Message<T>("tbapt", "bad data type; table or memory corrupted?"));
  }
  CheckInsideRow(table, column, (first - 1 + count) * units, bulk::Name<T>("tbapt"));
  Bytes bytes(2 * static_cast<std::size_t>(count * units));
  encode_into(bytes.data());
  unit_io::WriteAt(table.file, ElementStart(table, column, row, first), bytes.data(), count * units);
}

template <class T>
void PutColumn(Table& table, const Column& column, int first, int last,
               std::span<const T> values) {
  if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbcpt", "invalid data type"));
  if (last < first) return;
  const long units = CellUnits(column);
  CheckInsideRow(table, column, units, bulk::Name<T>("tbcpt"));
  const long stride = table.allrowlen;
  // Each block spans from the first row's cell to the last row's cell: 3 rows with a stride of 10
  // and 2-unit cells read 2 × 10 + 2 = 22 units.
  const long per_block = bulk::ItemsPerBlock(stride);
  Bytes block;
  // Each block of rows is read, its cells of the column replaced, and
  // written back: the other columns of those rows pass through unchanged.
  for (long row = first; row <= last; row += per_block) {
    const long rows = std::min<long>(per_block, last - row + 1);
    const long span = (rows - 1) * stride + units;
    const long start = RowStart(table, static_cast<int>(row)) + column.offset;
    block.resize(2 * static_cast<std::size_t>(span));
    unit_io::ReadAt(table.file, start, block.data(), span, bulk::Name<T>("tbcpt").c_str());
    // The values for this block start at row - first, and the stride is passed in bytes.
    bulk::EncodeCells(column, values.subspan(static_cast<std::size_t>(row - first),
                                             static_cast<std::size_t>(rows)),
                      block.data(), 2 * static_cast<std::size_t>(stride));
    unit_io::WriteAt(table.file, start, block.data(), span);
  }
}

template <class T>
void PutRow(Table& table, std::span<Column* const> columns, int row,
            std::span<const T> values) {
  const std::string bad_type = Message<T>("tbrpt", "bad data type; table or memory corrupted?");
  if (row == table.nrows + 1) {
    // The new row is built from the null row and written once; a bad
    // column leaves the file as it was.
    Bytes bytes = NullRowCopy(table);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& column = *columns[i];
      if (!IsKnownType(column.type)) Fail(kErrDataType, bad_type);
      CheckInsideRow(table, column, CellUnits(column), bulk::Name<T>("tbrpt"));
      // Every column is encoded before anything is written, so a bad type or field throws with the
      // file untouched.
      bulk::Encode(column, values[i], bytes.data() + 2 * column.offset);
    }
    unit_io::WriteAt(table.file, RowStart(table, row), bytes.data(), table.allrowlen);
    table.nrows = row;
    return;
  }
  AddRowsUpTo(table, row);
  Bytes cell;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = *columns[i];
    if (!IsKnownType(column.type)) Fail(kErrDataType, bad_type);
    const long units = CellUnits(column);
    CheckInsideRow(table, column, units, bulk::Name<T>("tbrpt"));
    // The cell buffer is reused across columns, so it is cleared each time to keep one column's
    // bytes out of the next.
    cell.assign(2 * static_cast<std::size_t>(units), 0);
    bulk::Encode(column, values[i], cell.data());
    // Each cell is written on its own. A later column that fails its checks leaves the earlier
    // columns of the row already written.
    unit_io::WriteAt(table.file, RowStart(table, row) + column.offset, cell.data(), units);
  }
}

#define KELM_ROW_ORDERED_TRANSFERS(T)                                                         \
  template int GetArray<T>(Table&, const Column&, int, int, std::span<T>, long);             \
  template void GetColumn<T>(Table&, const Column&, int, int, std::span<T>, std::span<bool>, \
                             long, ColumnProgress*);                                                          \
  template void GetRow<T>(Table&, std::span<Column* const>, int, std::span<T>,               \
                          std::span<bool>, long);                                            \
  template void PutArray<T>(Table&, const Column&, int, int, std::span<const T>);            \
  template void PutColumn<T>(Table&, const Column&, int, int, std::span<const T>);           \
  template void PutRow<T>(Table&, std::span<Column* const>, int, std::span<const T>);
// The templates are defined only in this file, so these six value types are the only ones callers
// can link against.
KELM_ROW_ORDERED_TRANSFERS(double)
KELM_ROW_ORDERED_TRANSFERS(float)
KELM_ROW_ORDERED_TRANSFERS(std::int32_t)
KELM_ROW_ORDERED_TRANSFERS(std::int16_t)
KELM_ROW_ORDERED_TRANSFERS(bool)
KELM_ROW_ORDERED_TRANSFERS(std::string)
#undef KELM_ROW_ORDERED_TRANSFERS

}  // namespace tables::row_ordered
