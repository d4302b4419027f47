// The row-ordered back end (table type 11): whole rows and the file as a
// whole. Element reads and writes find their data through binary_layout.h.
//
// Rows are undefined when they hold the table's null row (descriptor word
// 21, one row of stored undefined values, kept while the table is open for
// writing). The file holds exactly the rows in use; a row is added by
// writing it at the end of the file.
//
// The storage-format operations (create, change of allocations, new
// columns) are reached through RowOrderedFormat() of formats.h.
//
// Every operation works on all columns in use, whatever columns a column
// selection shows. Rows are actual rows (the caller maps selected rows).
#ifndef KELM_TABLES_BINARY_ROW_ORDERED_H_
#define KELM_TABLES_BINARY_ROW_ORDERED_H_

#include <vector>

#include "descriptor.h"

namespace tables::row_ordered {

// tbxwer: writes null rows after the rows in use up to `row`; nothing when
// `row` is within them. The caller sets the rows in use afterwards.
void WriteEmptyRows(Table& table, int row);

// tbxnll: rows max(first, 1) to min(last, rows in use) become null rows.
void SetRowsUndefined(Table& table, int first, int last);

// tbxudf: the fields of the listed columns in `row` become undefined.
void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row);

// tbxsft: a negative shift removes -shift rows from `first` on, moving the
// rows below up and setting the vacated rows at the end undefined; a
// positive shift moves rows `first` to the last down by `shift` (rows first
// to first + shift - 1 keep their contents; filling them is the caller's).
// Rows in use follow. A first row beyond the rows in use changes nothing.
void ShiftRows(Table& table, int first, int shift);

// The whole-row copy between two row-ordered tables (the fast path of the
// row copy): the input row's bytes, cut or completed from the output's null
// row to the output's row length, written as the output row. A row beyond
// the output's end extends it with null rows first; the rows in use become
// at least `out_row`. Error 1 "tbrcpy:  could not read row" when the input
// file holds less than the row.
void CopyRow(Table& in, int in_row, Table& out, int out_row);

}  // namespace tables::row_ordered

#endif  // KELM_TABLES_BINARY_ROW_ORDERED_H_
