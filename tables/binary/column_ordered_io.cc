/*
 * Carries out the column-ordered element transfers, explicitly instantiated for six value types.
 * GetColumn hands a run of rows to bulk::GetColumnCells, starting at the cell of the first row.
 * GetRow takes each column's cell from a read-ahead window. PutColumn encodes cells in block-sized
 * batches and writes each batch in one call, unless a field is wider than its encoded cell. PutRow
 * encodes and writes one cell per column. Every cell address comes from CellStart, and every type
 * check happens before the data of that column moves.
 */
#include "column_ordered_io.h"

#include <algorithm>
#include <string>
#include <vector>

#include "binary_layout.h"
#include "bulk_conversion.h"
#include "cell_runs.h"
#include "read_ahead.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables::column_ordered {
namespace {

using bulk::CellUnits;
using bulk::IsKnownType;
using bulk::Message;
using unit_io::Bytes;

}  // namespace

template <class T>
void GetColumn(Table& table, const Column& column, int first, int last, std::span<T> values,
               std::span<bool> nulls, long maxch, ColumnProgress* progress) {
  // A local counter stands in when the caller passes no progress, so GetColumnCells always gets
  // one to update.
  ColumnProgress own;
  // A field length below 1 is passed as a stride of 1 unit.
  bulk::GetColumnCells(table.file, column, first, last, CellStart(table, column, first),
                       std::max(column.length, 1), values, nulls, maxch, progress != nullptr ? *progress : own);
}

template <class T>
void GetRow(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
            std::span<bool> nulls, long maxch) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = *columns[i];
    // The type is checked column by column, so the columns before an unknown one have already been
    // delivered when error 82 is raised.
    if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbrgt", "invalid data type"));
    // Row by row, every cell lies in another column's block: the cells come
    // from the read-ahead's windows, one per column.
    const long units = CellUnits(column);
    const std::uint8_t* cell = read_ahead::Units(table.file, CellStart(table, column, row), units);
    bulk::DeliverCell(column, cell, units, bulk::FormatFor<T>(column), maxch, values[i], nulls[i]);
  }
}

template <class T>
void PutColumn(Table& table, const Column& column, int first, int last,
               std::span<const T> values) {
  // The type check comes before the empty-range return, so an unknown type fails even when last <
  // first.
  if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbcpt", "invalid data type"));
  if (last < first) return;
  const long units = CellUnits(column);
  // The stride is the field length in units; it is compared with the encoded cell size to pick
  // between per-cell writes and block writes.
  const long stride = column.length;
  if (stride != units) {
    // A field wider than its element (a damaged head) keeps the rest of
    // each field as it is.
    Bytes cell(2 * static_cast<std::size_t>(units));
    // Only `units` units are written per row, so the rest of the wider field stays as it is.
    for (long row = first; row <= last; ++row) {
      bulk::Encode(column, values[static_cast<std::size_t>(row - first)], cell.data());
      unit_io::WriteAt(table.file, CellStart(table, column, static_cast<int>(row)), cell.data(), units);
    }
    return;
  }
  // For example, if ItemsPerBlock gives 100 and rows 1 to 250 are put, the loop writes 100, 100
  // and then 50 cells.
  const long per_block = bulk::ItemsPerBlock(stride);
  Bytes block;
  for (long row = first; row <= last; row += per_block) {
    const long rows = std::min<long>(per_block, last - row + 1);
    // Every cell is written whole: the block needs no clearing first.
    block.resize(2 * static_cast<std::size_t>(rows * units));
    bulk::EncodeCells(column, values.subspan(static_cast<std::size_t>(row - first),
                                             static_cast<std::size_t>(rows)),
                      block.data(), 2 * static_cast<std::size_t>(units));
    // With stride equal to units, the rows' cells are adjacent in the column's block, so one write
    // covers the whole batch.
    unit_io::WriteAt(table.file, CellStart(table, column, static_cast<int>(row)), block.data(),
                     rows * units);
  }
}

template <class T>
void PutRow(Table& table, std::span<Column* const> columns, int row,
            std::span<const T> values) {
  Bytes cell;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& column = *columns[i];
    if (!IsKnownType(column.type)) Fail(kErrDataType, Message<T>("tbrpt", "invalid data type"));
    const long units = CellUnits(column);
    // The buffer is sized again and zeroed for each column, because cell widths differ from column
    // to column.
    cell.assign(2 * static_cast<std::size_t>(units), 0);
    bulk::Encode(column, values[i], cell.data());
    unit_io::WriteAt(table.file, CellStart(table, column, row), cell.data(), units);
  }
}

// Explicit instantiations let other files link the templates for exactly these six value types.
#define KELM_COLUMN_ORDERED_TRANSFERS(T)                                                      \
  template void GetColumn<T>(Table&, const Column&, int, int, std::span<T>, std::span<bool>, \
                             long, ColumnProgress*);                                                          \
  template void GetRow<T>(Table&, std::span<Column* const>, int, std::span<T>,               \
                          std::span<bool>, long);                                            \
  template void PutColumn<T>(Table&, const Column&, int, int, std::span<const T>);           \
  template void PutRow<T>(Table&, std::span<Column* const>, int, std::span<const T>);
KELM_COLUMN_ORDERED_TRANSFERS(double)
KELM_COLUMN_ORDERED_TRANSFERS(float)
KELM_COLUMN_ORDERED_TRANSFERS(std::int32_t)
KELM_COLUMN_ORDERED_TRANSFERS(std::int16_t)
KELM_COLUMN_ORDERED_TRANSFERS(bool)
KELM_COLUMN_ORDERED_TRANSFERS(std::string)
#undef KELM_COLUMN_ORDERED_TRANSFERS

}  // namespace tables::column_ordered
