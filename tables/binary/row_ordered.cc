#include "row_ordered.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "binary_format.h"
#include "binary_cells.h"
#include "binary_head.h"
#include "binary_layout.h"
#include "iraf_adapter.h"
#include "formats.h"
#include "head.h"
#include "head_codec.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables {
namespace {

using unit_io::Bytes;

// The null row at exactly the allocated row length. It is grown with the
// allocation and never read past it; units it gains are zero.
const Bytes& NullRow(Table& table) {
  table.null_row.resize(2 * static_cast<std::size_t>(std::max(table.allrowlen, 0)), 0);
  return table.null_row;
}

class RowOrderedFile : public BinaryFormat {
 public:
  RowOrderedFile() : BinaryFormat("row-ordered tables") {}

  bool Allocates(const Table&, Allocation allocation) override {
    return allocation == Allocation::kRowLength;
  }
  bool HoldsArrays(const Table&) override { return true; }

  // tbxsiz: the file takes the new allocations in place (its pager keeps
  // what a crash or a failed call needs to undo it).
  void Resize(Table& table, const OldSizes& old) override {
    const std::size_t null_row_size = table.null_row.size();
    if (old.allrowlen < table.allrowlen) NullRow(table);
    if (table.nrows == 0 && table.maxpar == old.maxpar && table.maxcols == old.maxcols) {
      return;
    }
    try {
      Relayout(table, old);
    } catch (...) {
      table.null_row.resize(null_row_size, 0);
      throw;
    }
  }

  // tbxwnc.
  void WriteNewColumns(Table& table, int first, int n, int old_rowlen) override {
    NullRow(table);
    for (int i = first; i < first + n; ++i) FillNullRow(table, *table.columns[i - 1]);
    for (int i = first; i < first + n; ++i) WriteColumnRecord(table, *table.columns[i - 1]);
    if (table.nrows >= 1) FillNewColumns(table, old_rowlen);
  }

 protected:
  // tbxnew.
  void CreateFile(Table& table) override {
    if (table.allrowlen < 0) table.allrowlen = 5;
    StartNewFile(table);
    table.null_row.assign(2 * static_cast<std::size_t>(table.allrowlen), 0);
    for (int i = 0; i < table.ncols; ++i) {
      WriteColumnRecord(table, *table.columns[i]);
      FillNullRow(table, *table.columns[i]);
    }
    WriteNumberedColumnSlots(table, table.file);
  }

  // A table open for writing keeps its null row.
  void ColumnsRead(Table& table) override {
    if (table.readonly) return;
    table.null_row.assign(2 * static_cast<std::size_t>(table.allrowlen), 0);
    for (int i = 0; i < table.ncols; ++i) FillNullRow(table, *table.columns[i]);
  }

 private:
  // tbxscp, in place: every row in use at the new allocated row length
  // (its used part from where it was, the rest from the null row) and the
  // head records at their new places. A row's move is linear in its
  // number, so the rows moving towards the end of the file are taken from
  // the last of them back, then the others from the first on: no row is
  // overwritten before it has moved.
  static void Relayout(Table& table, const OldSizes& old) {
    const std::vector<std::uint8_t> column_records = ReadColumnRecords(table.file, old.maxpar, table.ncols);
    const long old_start = head::DataStart(old.maxpar, old.maxcols);
    const long old_length = std::max(old.allrowlen, 1);
    const long new_length = table.allrowlen;
    const long used = std::min<long>({old.rowlen, old.allrowlen, table.allrowlen});
    const Bytes& null_row = NullRow(table);
    const long rows_per_block = std::max(1L, unit_io::kBlockUnits / std::max(old_length, new_length));
    Bytes in, out;
    auto move = [&](long first, long last) {
      const long rows = last - first + 1;
      in.resize(2 * static_cast<std::size_t>(rows * old_length));
      if (used > 0) {
        const long got = unit_io::ReadUpTo(table.file, old_start + (first - 1) * old_length, in.data(),
                                           rows * old_length);
        if (got < (rows - 1) * old_length + used) Fail(kErrBadArgument, "tbxscp:  unexpected end of file");
      }
      out.resize(2 * static_cast<std::size_t>(rows * new_length));
      for (long k = 0; k < rows; ++k) {
        std::uint8_t* target = out.data() + 2 * k * new_length;
        std::memcpy(target, null_row.data(), 2 * new_length);
        std::memcpy(target, in.data() + 2 * k * old_length, 2 * used);
      }
      unit_io::WriteAt(table.file, table.data_start + (first - 1) * new_length, out.data(),
                       rows * new_length);
    };
    auto moves_up = [&](long row) {
      return table.data_start - old_start + (row - 1) * (new_length - old_length) > 0;
    };
    const long rows = table.nrows;
    // The rows moving up are a first or a last stretch of the rows: rows
    // 1..boundary move one way, the rest the other.
    const bool first_up = rows > 0 && moves_up(1);
    long boundary = 0;
    for (long low = 1, high = rows; low <= high;) {
      const long middle = low + (high - low) / 2;
      if (moves_up(middle) == first_up) {
        boundary = middle;
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    const long up_first = first_up ? 1 : boundary + 1, up_last = first_up ? boundary : rows;
    const long down_first = first_up ? boundary + 1 : 1, down_last = first_up ? rows : boundary;
    for (long last = up_last; last >= up_first; last -= rows_per_block) {
      move(std::max(up_first, last - rows_per_block + 1), last);
    }
    for (long first = down_first; first <= down_last; first += rows_per_block) {
      move(first, std::min(down_last, first + rows_per_block - 1));
    }
    RewriteHeadRecords(table, table.file, old.maxpar, column_records);
    iraf::TruncateFile(table.file, table.data_start - 1 + rows * new_length);
  }

  // tbxncn: the units of every row from the old row length in use to the
  // new one are taken from the null row. A failed write does not stop the
  // others; the first error is raised at the end.
  static void FillNewColumns(Table& table, int old_rowlen) {
    const long units = table.rowlen - old_rowlen;
    if (units <= 0) return;
    const Bytes& null_row = NullRow(table);
    std::exception_ptr first_error;
    for (int row = 1; row <= table.nrows; ++row) {
      try {
        unit_io::WriteAt(table.file, RowStart(table, row) + old_rowlen,
                         null_row.data() + 2 * static_cast<std::size_t>(old_rowlen), units);
      } catch (const TableError&) {
        if (!first_error) first_error = std::current_exception();
      }
    }
    if (first_error) std::rethrow_exception(first_error);
  }

  TableCells& Cells() override { return cells_; }

 private:
  TableCells& cells_ = RowOrderedCells();
};

}  // namespace

StorageFormat& RowOrderedFormat() {
  static auto* format = new RowOrderedFile;  // lives as long as the process
  return *format;
}

namespace row_ordered {

void WriteEmptyRows(Table& table, int row) {
  if (row <= table.nrows) return;
  unit_io::WriteRepeated(table.file, RowStart(table, table.nrows + 1), NullRow(table),
                         row - table.nrows);
}

void SetRowsUndefined(Table& table, int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, table.nrows);
  if (first > last) return;
  unit_io::WriteRepeated(table.file, RowStart(table, first), NullRow(table),
                         last - first + 1);
}

void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row) {
  const Bytes& null_row = NullRow(table);
  for (const Column* column : columns) {
    const std::size_t begin = 2 * static_cast<std::size_t>(std::max<std::int64_t>(column->offset, 0));
    const std::size_t end = std::min(null_row.size(), begin + 2 * static_cast<std::size_t>(std::max(column->length, 0)));
    if (begin >= end) continue;
    unit_io::WriteAt(table.file, RowStart(table, row) + column->offset,
                     null_row.data() + begin, static_cast<long>((end - begin) / 2));
  }
}

void ShiftRows(Table& table, int first, int shift) {
  const int rows = table.nrows;
  if (shift == 0 || first > rows) return;
  if (first < 1) Fail(kErrBadArgument, "row number less than one is invalid");
  const long length = table.allrowlen;
  if (shift < 0) {
    const int removed = -shift;
    if (static_cast<long>(first) + removed - 1 >= rows) {
      SetRowsUndefined(table, first, rows);
      table.nrows = first - 1;
      return;
    }
    unit_io::MoveWithin(table.file, RowStart(table, first + removed), RowStart(table, first),
                        (rows - first - removed + 1) * length, "tbxsft");
    SetRowsUndefined(table, rows - removed + 1, rows);
    table.nrows = rows - removed;
    return;
  }
  // Rows the move does not reach stay null rows, as the row copy leaves
  // the rows it skips over.
  WriteEmptyRows(table, rows + shift);
  unit_io::MoveWithin(table.file, RowStart(table, first), RowStart(table, first + shift),
                      (rows - first + 1) * length, "tbxsft");
  table.nrows = rows + shift;
}

void CopyRow(Table& in, int in_row, Table& out, int out_row) {
  const long in_length = in.allrowlen, out_length = out.allrowlen;
  Bytes row(2 * static_cast<std::size_t>(std::max(in_length, out_length)));
  if (in_length < out_length) {
    const Bytes& null_row = NullRow(out);
    std::copy(null_row.begin() + 2 * in_length, null_row.begin() + 2 * out_length,
              row.begin() + 2 * in_length);
  }
  if (unit_io::ReadUpTo(in.file, RowStart(in, in_row), row.data(), in_length) < in_length) {
    Fail(kErrBadArgument, "tbrcpy:  could not read row");
  }
  if (out_row > out.nrows + 1) {
    WriteEmptyRows(out, out_row - 1);
    out.nrows = out_row - 1;
  }
  unit_io::WriteAt(out.file, RowStart(out, out_row), row.data(), out_length);
  out.nrows = std::max(out.nrows, out_row);
  out.modified = true;
}

}  // namespace row_ordered
}  // namespace tables
