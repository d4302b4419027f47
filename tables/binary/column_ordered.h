// The column-ordered back end (table type 12): whole columns, rows and the
// file as a whole. Element reads and writes find their data through
// binary_layout.h.
//
// Every allocated row of every column is in the file; rows beyond the rows
// in use hold stored undefined values, so a row appended within the
// allocation needs no write of its own. Such a table has no null row and no
// array columns.
//
// The storage-format operations (create, change of allocations, new
// columns) are reached through ColumnOrderedFormat() of formats.h.
//
// Every operation works on all columns in use, whatever columns a column
// selection shows. Rows are actual rows (the caller maps selected rows).
#ifndef KELM_TABLES_BINARY_COLUMN_ORDERED_H_
#define KELM_TABLES_BINARY_COLUMN_ORDERED_H_

#include <vector>

#include "descriptor.h"

namespace tables::column_ordered {

// The rows allocated when row `row` must fit: float(row) x 1.2 + 100, in
// single precision, cut toward zero. Files written by other builds grew by
// exactly this rule, so it is kept bit for bit (no fused multiply-add).
int GrownRowAllocation(int row);

// tbywer: when `row` exceeds the rows allocated, the allocation grows to
// GrownRowAllocation(row). The rows in use are the caller's.
void MakeRoomFor(Table& table, int row);

// tbynll: rows max(first, 1) to min(last, rows allocated) of every column
// become undefined.
void SetRowsUndefined(Table& table, int first, int last);

// tbyudf: the cells of the listed columns in `row` become undefined. A
// column of an unknown data type is error 82; a failed write does not stop
// the other columns, and the first error is raised at the end.
void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row);

// tbysft: as the row-ordered shift. Room is made first (which may grow the
// allocation); a first row beyond the rows in use with a positive shift
// only makes room for row first + shift - 1.
void ShiftRows(Table& table, int first, int shift);

}  // namespace tables::column_ordered

#endif  // KELM_TABLES_BINARY_COLUMN_ORDERED_H_
