#include "row_editing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cell_access.h"
#include "columns.h"
#include "element_access.h"
#include "parameters.h"
#include "row_set.h"
#include "table_error.h"
#include "transfer.h"

namespace tables {
namespace {

// Texts move through buffers of this many characters.
constexpr long kMaxText = 1023;

bool IsText(int type) { return type < 0 || type == kOldCharacter; }

void RequireWritable(const Table& table) {
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
}

// The actual row of selected row `row` (1 to the selected rows).
int ActualRow(const Table& table, int row) {
  if (!table.row_selection) return row;
  return table.rowset ? table.rowset->Member(row) : 0;
}

// Runs `body(first, last)` once per stretch of consecutive actual rows that
// the selected rows first to last map to.
template <class F>
void ForEachActualRun(const Table& table, int first, int last, F&& body) {
  if (!table.row_selection) {
    if (first <= last) body(first, last);
    return;
  }
  int run_first = 0, run_last = 0;
  for (int row = first; row <= last; ++row) {
    const int actual = ActualRow(table, row);
    if (actual < 1) continue;
    if (run_first != 0 && actual == run_last + 1) {
      run_last = actual;
      continue;
    }
    if (run_first != 0) body(run_first, run_last);
    run_first = run_last = actual;
  }
  if (run_first != 0) body(run_first, run_last);
}

// ---- Back ends ----------------------------------------------------------------


// ---- Cell copies -----------------------------------------------------------------
// A row copy reads every cell it copies, then has the output refuse what it
// cannot hold, and only then writes: a copy refused at any column changes
// nothing, as a row put refused at any column does.

// The stored undefined value of a transfer type, written into the elements
// of a longer output array that the input has no value for.
template <class T>
T FillValue() {
  if constexpr (std::is_same_v<T, std::int16_t>) return kUndefShort;
  if constexpr (std::is_same_v<T, std::int32_t>) return kUndefInt;
  if constexpr (std::is_same_v<T, float>) return kUndefReal;
  if constexpr (std::is_same_v<T, double>) return kStoredUndefDouble;
  if constexpr (std::is_same_v<T, std::string>) return std::string();
}

// One input cell as the copy carries it: element 1 of a cell of one
// element, every element of an array cell (completed to the output's
// length), in the transfer type of the input column.
struct CopiedCell {
  Column* to = nullptr;
  bool array = false;
  std::variant<std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<float>,
               std::vector<double>, std::vector<std::string>>
      values;
};

template <class T>
std::vector<T> ReadScalar(Table& in, Column& from, int in_row) {
  ElementValue value{T{}};
  GetElement(in, from, in_row, value);
  std::vector<T> one{std::get<T>(PutValue(value))};
  if constexpr (std::is_same_v<T, std::string>) {
    if (one[0].size() > static_cast<std::size_t>(kMaxText)) one[0].resize(kMaxText);
  }
  return one;
}

template <class T>
std::vector<T> ReadNumericArray(Table& in, Column& from, const Column& to, int in_row) {
  const int in_count = std::max(from.nelem, 0), out_count = std::max(to.nelem, 0);
  std::vector<T> buffer(static_cast<std::size_t>(std::max(in_count, out_count)), FillValue<T>());
  const std::span<T> values(buffer);
  if (GetArrayValues<T>(in, from, in_row, 1, values.first(in_count)) < in_count) {
    Fail(kErrBadArgument, "tbrcsc:  can't read array entry");
  }
  buffer.resize(static_cast<std::size_t>(out_count));
  // A NaN is put as the undefined value, as every put stores it.
  if constexpr (std::is_floating_point_v<T>) {
    std::replace_if(buffer.begin(), buffer.end(), [](T v) { return std::isnan(v); },
                    UndefinedNumber<T>());
  }
  return buffer;
}

std::vector<std::string> ReadTextArray(Table& in, Column& from, const Column& to, int in_row) {
  std::vector<std::string> texts(static_cast<std::size_t>(std::max(from.nelem, to.nelem)));
  for (int i = 1; i <= from.nelem; ++i) {
    std::string& text = texts[static_cast<std::size_t>(i - 1)];
    if (GetArrayValues<std::string>(in, from, in_row, i, std::span(&text, 1), kMaxText) < 1) {
      Fail(kErrBadArgument, "tbrcsc:  can't read array entry");
    }
  }
  return texts;
}

[[noreturn]] void BadDataType(const char* operation) {
  Fail(kErrDataType, std::string(operation) + ":  bad data type; table or memory corrupted?");
}

CopiedCell ReadCell(Table& in, const Table& out, Column& from, Column& to, int in_row) {
  CopiedCell cell;
  cell.to = &to;
  if (from.nelem == 1) {
    switch (from.type) {
      case kBoolean:
      case kShort: cell.values = ReadScalar<std::int16_t>(in, from, in_row); break;
      case kInt: cell.values = ReadScalar<std::int32_t>(in, from, in_row); break;
      case kReal: cell.values = ReadScalar<float>(in, from, in_row); break;
      case kDouble: cell.values = ReadScalar<double>(in, from, in_row); break;
      default:
        if (!IsText(from.type)) BadDataType("tbrcsc");
        cell.values = ReadScalar<std::string>(in, from, in_row);
    }
    return cell;
  }
  if (const TableCells* cells = KnownCells(out); cells != nullptr && !cells->HoldsArrays()) {
    Fail(kErrBadArgument, "Output table type does not support columns of arrays.");
  }
  if (to.nelem < from.nelem) {
    Fail(kErrBadArgument, "tbrcsc:  output array is shorter than input array");
  }
  cell.array = true;
  switch (from.type) {
    case kBoolean:
    case kShort: cell.values = ReadNumericArray<std::int16_t>(in, from, to, in_row); break;
    case kInt: cell.values = ReadNumericArray<std::int32_t>(in, from, to, in_row); break;
    case kReal: cell.values = ReadNumericArray<float>(in, from, to, in_row); break;
    case kDouble: cell.values = ReadNumericArray<double>(in, from, to, in_row); break;
    default:
      if (from.type >= 0) BadDataType("tbrcsc");
      cell.values = ReadTextArray(in, from, to, in_row);
  }
  return cell;
}

// Refuses, before anything is written, a cell the output cannot hold.
void CheckCell(const Table& out, const CopiedCell& cell, int out_row) {
  std::visit(
      [&](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        if (cell.array) {
          if (TableCells* cells = KnownCells(out)) {
            cells->CheckArrayElements(*cell.to, 1, static_cast<long>(values.size()));
          }
        }
        if constexpr (std::is_same_v<T, std::string>) {
          // Every element of a text array lies in the one row.
          for (const std::string& text : values) {
            CheckPutValues<T>(out, *cell.to, out_row, std::span<const T>(&text, 1));
          }
        } else {
          CheckPutValues<T>(out, *cell.to, out_row, std::span<const T>(values));
        }
      },
      cell.values);
}

void WriteCell(Table& out, const CopiedCell& cell, int out_row) {
  std::visit(
      [&](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        if (!cell.array) {
          PutElement(out, *cell.to, out_row, ElementValue{values[0]});
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Texts element by element: a text array is put one element at a
          // time in every format.
          for (std::size_t i = 0; i < values.size(); ++i) {
            PutArrayValues<std::string>(out, *cell.to, out_row, static_cast<int>(i) + 1,
                                        std::span<const std::string>(&values[i], 1));
          }
        } else {
          PutArrayValues<T>(out, *cell.to, out_row, 1, std::span<const T>(values));
        }
      },
      cell.values);
}

// ---- Cell swaps ------------------------------------------------------------------

// Both cells are read before either is written, so a failed read changes
// nothing. Array cells are exchanged whole.
template <class T>
void SwapCells(Table& table, Column& column, int row1, int row2) {
  if (column.nelem > 1) {
    // Not std::vector: its bool form has no contiguous elements to span.
    const std::size_t n = static_cast<std::size_t>(column.nelem);
    const std::unique_ptr<T[]> first = std::make_unique<T[]>(n), second = std::make_unique<T[]>(n);
    const long maxch = std::is_same_v<T, std::string> ? kMaxText : 0;
    GetArrayValues<T>(table, column, row1, 1, std::span<T>(first.get(), n), maxch);
    GetArrayValues<T>(table, column, row2, 1, std::span<T>(second.get(), n), maxch);
    PutArrayValues<T>(table, column, row2, 1, std::span<const T>(first.get(), n));
    PutArrayValues<T>(table, column, row1, 1, std::span<const T>(second.get(), n));
    return;
  }
  ElementValue first{T{}}, second{T{}};
  GetElement(table, column, row1, first);
  GetElement(table, column, row2, second);
  if constexpr (std::is_same_v<T, std::string>) {
    for (ElementValue* value : {&first, &second}) {
      std::string& text = std::get<std::string>(*value);
      if (text.size() > static_cast<std::size_t>(kMaxText)) text.resize(kMaxText);
    }
  }
  PutElement(table, column, row2, first);
  PutElement(table, column, row1, second);
}

}  // namespace

void CopyRow(Table& in, Table& out, int in_row, int out_row) {
  RequireWritable(out);
  TableCells* cells = KnownCells(in);
  if (cells == nullptr || !cells->CopyWholeRow(in, in_row, out, out_row)) {
    // Columns pair by position; an output showing fewer columns takes only
    // the columns it has a place for.
    const int n = std::min(GetParameter(in, kColumns), GetParameter(out, kColumns));
    std::vector<Column*> from, to;
    for (int k = 1; k <= n; ++k) {
      from.push_back(ColumnNumber(in, k));
      to.push_back(ColumnNumber(out, k));
    }
    CopyColumns(in, out, from, to, in_row, out_row);
  }
  out.modified = true;
}

void CopyColumns(Table& in, Table& out, std::span<Column* const> in_columns,
                 std::span<Column* const> out_columns, int in_row, int out_row) {
  RequireWritable(out);
  if (in_columns.size() != out_columns.size()) {
    Fail(kErrBadArgument, "tbrcsc:  input and output column lists differ in length");
  }
  std::vector<CopiedCell> cells;
  cells.reserve(in_columns.size());
  for (std::size_t i = 0; i < in_columns.size(); ++i) {
    if (in_columns[i] == nullptr || out_columns[i] == nullptr) {
      Fail(kErrBadArgument, "tbrcsc:  column not found");
    }
    cells.push_back(ReadCell(in, out, *in_columns[i], *out_columns[i], in_row));
  }
  for (const CopiedCell& cell : cells) CheckCell(out, cell, out_row);
  for (const CopiedCell& cell : cells) WriteCell(out, cell, out_row);
  out.modified = true;
}

void DeleteRows(Table& table, int first, int last) {
  RequireWritable(table);
  if (first < 1 || last < 1) {
    Fail(kErrBadArgument, "tbrdel:  Row number less than one is invalid.");
  }
  if (first > last) return;
  if (!table.row_selection) {
    if (first > table.nrows) return;
    last = std::min(last, table.nrows);
    ShiftRows(table, first, -(last - first + 1));
    table.modified = true;
    return;
  }
  const int selected = table.nselrows;
  if (last < selected) {
    Fail(kErrBadArgument, "Can't delete rows in the middle of a table that uses a row selector.");
  }
  if (first > selected) return;
  const int start = ActualRow(table, first);
  if (start < 1 || ActualRow(table, selected) != table.nrows ||
      table.nrows - start != selected - first) {
    Fail(kErrBadArgument, "tbrdel:  Range of rows to delete includes non-selected rows.");
  }
  const int count = table.nrows - start + 1;
  const int remaining = std::max(table.nrows - count, 0);
  CellsOr(table, "tbrdel:  invalid table type").DropLastRows(table, count);
  table.nrows = remaining;
  // The deleted rows leave the selection too, so that no selected row
  // points past the end of the table.
  table.rowset->DeleteBlock(start, count);
  table.nselrows = table.rowset->Count();
  table.modified = true;
}

void ShiftRows(Table& table, int row, int shift) {
  if (shift == 0) return;
  if (table.row_selection) {
    Fail(kErrBadArgument, "Can't shift rows in a table with row selector in effect.");
  }
  RequireWritable(table);
  CellsOr(table, "tbrsft:  table type is messed up").ShiftRows(table, row, shift);
  table.modified = true;
}

void SetRowsUndefined(Table& table, int first, int last) {
  if (last < first) Fail(kErrBadArgument, "tbrnll:  lastrow is less than firstrow");
  RequireWritable(table);
  first = std::max(first, 1);
  const int in_use = table.SelectedRows();
  if (first > in_use) return;
  ForEachActualRun(table, first, std::min(last, in_use), [&](int a, int b) {
    CellsOr(table, "tbrnll:  table type is messed up").SetRowsUndefined(table, a, b);
  });
  table.modified = true;
}

void SetCellsUndefined(Table& table, std::span<Column* const> columns, int row) {
  if (table.readonly) {
    Fail(kErrReadOnly, "tbrudf:  can't delete entries in readonly table");
  }
  if (row < 1) Fail(kErrBadArgument, "tbrudf:  row number must be > 0");
  if (std::find(columns.begin(), columns.end(), nullptr) != columns.end()) {
    Fail(kErrBadArgument, "tbrudf:  column not found");
  }
  if (row > table.SelectedRows()) {
    // A new row's cells are undefined already.
    ExtendToRow(table, row);
    table.modified = true;
    return;
  }
  const int actual = RowForReading(table, row);
  const std::vector<Column*> listed(columns.begin(), columns.end());
  CellsOr(table, "tbrudf:  table type is messed up").SetCellsUndefined(table, listed, actual);
  table.modified = true;
}

void SwapRows(Table& table, int row1, int row2) {
  RequireWritable(table);
  if (row1 == row2) return;
  TableCells* cells = KnownCells(table);
  if (cells == nullptr || !cells->SwapWholeRows(table, row1, row2)) {
    // Every column in use, whatever a column selection shows: a swap that
    // left some columns behind would mix two rows.
    for (int k = 0; k < table.ncols; ++k) {
      Column* column = table.columns.at(static_cast<std::size_t>(k)).get();
      if (column == nullptr) BadDataType("tbrswp");
      switch (column->type) {
        case kBoolean: SwapCells<bool>(table, *column, row1, row2); break;
        case kShort: SwapCells<std::int16_t>(table, *column, row1, row2); break;
        case kInt: SwapCells<std::int32_t>(table, *column, row1, row2); break;
        case kReal: SwapCells<float>(table, *column, row1, row2); break;
        case kDouble: SwapCells<double>(table, *column, row1, row2); break;
        default:
          if (!IsText(column->type)) BadDataType("tbrswp");
          SwapCells<std::string>(table, *column, row1, row2);
      }
    }
  }
  table.modified = true;
}

void ExtendTable(Table& table, int row) { ExtendToRow(table, row); }

}  // namespace tables
