#include "column_ordered.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "binary_format.h"
#include "binary_cells.h"
#include "binary_head.h"
#include "binary_layout.h"
#include "bulk_conversion.h"
#include "formats.h"
#include "head.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "parameters.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables {
namespace {

using unit_io::Bytes;

// One cell holding the column's stored undefined value: the column's field
// of a null row, so that both layouts share one codec of these values.
Bytes UndefinedCell(const Column& column) {
  const std::size_t offset = 2 * static_cast<std::size_t>(std::max<std::int64_t>(column.offset, 0));
  const std::size_t length = 2 * static_cast<std::size_t>(std::max(column.length, 0));
  Bytes row(offset + length, 0);
  head::FillNullField(row, column);
  return Bytes(row.begin() + static_cast<std::ptrdiff_t>(offset), row.end());
}

std::vector<Column*> AllColumns(const Table& table) {
  std::vector<Column*> columns;
  for (int i = 0; i < table.ncols; ++i) columns.push_back(table.columns[i].get());
  return columns;
}

// tbyscn: rows first to last of the listed columns of `fd` become undefined;
// positions follow the descriptor, so a new file's layout applies to it.
// Columns of an unknown data type are passed over.
void WriteUndefined(const Table& table, long fd, const std::vector<Column*>& columns,
                    int first, int last) {
  if (first > last) return;
  for (const Column* column : columns) {
    if (!bulk::IsKnownType(column->type) || column->length <= 0) continue;
    unit_io::WriteRepeated(fd, CellStart(table, *column, first), UndefinedCell(*column),
                           last - first + 1);
  }
}

class ColumnOrderedFile : public BinaryFormat {
 public:
  ColumnOrderedFile() : BinaryFormat("column-ordered tables") {}

  bool Allocates(const Table&, Allocation allocation) override {
    return allocation == Allocation::kRows;
  }
  bool HoldsArrays(const Table&) override { return false; }

  // tbysiz.
  void Resize(Table& table, const OldSizes& old) override {
    if (table.maxpar == old.maxpar && table.maxcols == old.maxcols &&
        (table.allrows == old.allrows || table.ncols == 0)) {
      return;
    }
    if (table.file == 0) return;
    Relayout(table, old);
  }

  // tbywnc.
  void WriteNewColumns(Table& table, int first, int n, int) override {
    std::vector<Column*> added;
    for (int i = first; i < first + n; ++i) added.push_back(table.columns[i - 1].get());
    for (Column* column : added) WriteColumnRecord(table, *column);
    WriteUndefined(table, table.file, added, 1, table.allrows);
  }

 protected:
  // tbynew.
  void CreateFile(Table& table) override {
    if (table.allrows < 1) table.allrows = 100;
    StartNewFile(table);
    table.null_row.clear();
    for (int i = 0; i < table.ncols; ++i) WriteColumnRecord(table, *table.columns[i]);
    WriteNumberedColumnSlots(table, table.file);
    for (Column* column : AllColumns(table)) {
      WriteUndefined(table, table.file, {column}, 1, table.allrows);
    }
  }

  // Such a table keeps no null row.
  void ColumnsRead(Table&) override {}

 private:
  // tbyscp, in place: every column's block at its new place (the cells of
  // the rows kept moved, the new rows filled), the head records at their
  // new places, the file cut where it now ends. A block's move is linear
  // in its column's offset, so the blocks moving towards the end of the
  // file are taken from the last back, then the others from the first on:
  // no block is overwritten before it has moved.
  static void Relayout(Table& table, const OldSizes& old) {
    const std::vector<std::uint8_t> column_records = ReadColumnRecords(table.file, old.maxpar, table.ncols);
    std::vector<Column*> columns = AllColumns(table);
    std::sort(columns.begin(), columns.end(),
              [](const Column* a, const Column* b) { return a->offset < b->offset; });
    const long old_start = head::DataStart(old.maxpar, old.maxcols);
    const int kept = std::min(old.allrows, table.allrows);
    auto moves_up = [&](const Column* column) {
      return CellStart(table, *column, 1) > old_start + column->offset * old.allrows;
    };
    auto move = [&](Column* column) {
      unit_io::MoveWithin(table.file, old_start + column->offset * old.allrows, CellStart(table, *column, 1),
                          static_cast<long>(kept) * column->length, "tbyscp");
      FillNewRows(table, table.file, *column, kept);
    };
    for (auto column = columns.rbegin(); column != columns.rend(); ++column) {
      if (moves_up(*column)) move(*column);
    }
    for (Column* column : columns) {
      if (!moves_up(column)) move(column);
    }
    RewriteHeadRecords(table, table.file, old.maxpar, column_records);
    long end = table.data_start - 1;
    for (const Column* column : columns) {
      end = std::max(end, CellStart(table, *column, 1) - 1 + static_cast<long>(table.allrows) * column->length);
    }
    iraf::TruncateFile(table.file, end);
  }

  // Rows past `kept` of the column: undefined, or zeros for a column of no
  // known type (never a hole in the file, whatever the column holds).
  static void FillNewRows(Table& table, long fd, Column& column, int kept) {
    if (table.allrows <= kept) return;
    if (bulk::IsKnownType(column.type)) return WriteUndefined(table, fd, {&column}, kept + 1, table.allrows);
    Bytes zeros(2 * static_cast<std::size_t>(std::max(column.length, 0)), 0);
    unit_io::WriteRepeated(fd, CellStart(table, column, kept + 1), zeros, table.allrows - kept);
  }

  TableCells& Cells() override { return cells_; }

 private:
  TableCells& cells_ = ColumnOrderedCells();
};

}  // namespace

StorageFormat& ColumnOrderedFormat() {
  static auto* format = new ColumnOrderedFile;  // lives as long as the process
  return *format;
}

namespace column_ordered {

int GrownRowAllocation(int row) {
  // Single precision on purpose; see the header. This file is compiled
  // without contraction into fused multiply-add.
  const float grown = static_cast<float>(row) * 1.2f + 100.0f;
  if (!(grown < 2147483648.0f)) {
    Fail(kErrBadArgument, "tbywer:  too many rows for a column-ordered table");
  }
  return static_cast<int>(grown);
}

void MakeRoomFor(Table& table, int row) {
  if (row <= table.allrows) return;
  ChangeSizes(table, -1, -1, -1, GrownRowAllocation(row));
  // The allocation does not change on a table open read-only; writing past
  // it would overwrite the next column's block.
  if (row > table.allrows) Fail(kErrReadOnly, "can't write to table; it's readonly");
}

void SetRowsUndefined(Table& table, int first, int last) {
  WriteUndefined(table, table.file, AllColumns(table), std::max(first, 1),
                 std::min(last, table.allrows));
}

void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row) {
  std::exception_ptr first_error;
  for (const Column* column : columns) {
    if (!bulk::IsKnownType(column->type)) {
      Fail(kErrDataType, "tbyudf:  invalid datatype; table corrupted?");
    }
    try {
      unit_io::WriteAt(table.file, CellStart(table, *column, row),
                       UndefinedCell(*column).data(), column->length);
    } catch (const TableError&) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}

void ShiftRows(Table& table, int first, int shift) {
  if (shift == 0) return;
  if (first < 1) Fail(kErrBadArgument, "row number less than one is invalid");
  const int rows = table.nrows;
  if (first > rows) {
    if (shift > 0) MakeRoomFor(table, first + shift - 1);
    return;
  }
  // Checked before anything moves, so that a damaged column leaves the
  // table as it was.
  const std::vector<Column*> columns = AllColumns(table);
  for (const Column* column : columns) {
    if (!bulk::IsKnownType(column->type)) Fail(kErrDataType, "tbysft:  table or memory corrupted?");
  }
  MakeRoomFor(table, rows + shift);
  if (shift > 0) {
    table.nrows = rows + shift;
    for (const Column* column : columns) {
      unit_io::MoveWithin(table.file, CellStart(table, *column, first),
                          CellStart(table, *column, first + shift),
                          static_cast<long>(rows - first + 1) * column->length, "tbysft");
    }
    return;
  }
  const int removed = -shift;
  if (rows - removed < first) {
    SetRowsUndefined(table, first, rows);
    table.nrows = std::max(first - 1, 0);
    return;
  }
  for (const Column* column : columns) {
    unit_io::MoveWithin(table.file, CellStart(table, *column, first + removed),
                        CellStart(table, *column, first),
                        static_cast<long>(rows - first - removed + 1) * column->length,
                        "tbysft");
  }
  SetRowsUndefined(table, rows - removed + 1, rows);
  table.nrows = std::max(rows - removed, 0);
}

}  // namespace column_ordered
}  // namespace tables
