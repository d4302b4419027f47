// Whole rows of open tables: copied between tables (whole rows, or listed
// column pairs with conversion), deleted, set undefined cell by cell or row
// by row, shifted, swapped, and a table extended with empty rows.
//
// Row numbers are the caller's: selected rows when the table was opened with
// a row selector, actual rows otherwise. Each operation maps them and hands
// the work to the back end of the table type; a change marks the (output)
// table modified. Errors are TableErrors. A row copy reads every cell it
// copies and has the output refuse what it cannot hold before it writes
// any, so that a copy refused at any column changes nothing.
//
// Under a row selection no row outside the selection is ever changed: a
// range of selected rows is worked on row by row where its actual rows are
// not consecutive, and rows deleted from the end of the table leave the
// selection with them.
#ifndef KELM_TABLES_CORE_ROW_EDITING_H_
#define KELM_TABLES_CORE_ROW_EDITING_H_

#include <span>

#include "descriptor.h"

namespace tables {

// tbrcpy: copies row `in_row` of `in` to row `out_row` of `out`. Between
// two row-ordered tables (the input showing all its columns) the row's
// bytes are copied whole, cut or completed from the output's null row;
// otherwise column k of the input goes to column k of the output, converted,
// for as many columns as both show. Error 3 on a read-only output.
void CopyRow(Table& in, Table& out, int in_row, int out_row);

// tbrcsc: copies in_columns[i] of row `in_row` to out_columns[i] of row
// `out_row`, converting each value to the output column's type; array
// cells are copied whole and a longer output array is completed with
// undefined values (texts: empty). Error 3 on a read-only output; error 1
// for an array into a text or column-ordered table or into a shorter array,
// or when the input array cannot be read whole; error 82 for a column of an
// unknown data type.
void CopyColumns(Table& in, Table& out, std::span<Column* const> in_columns,
                 std::span<Column* const> out_columns, int in_row, int out_row);

// tbrdel: deletes rows first to last, the rows after them moving up. A
// range reaching beyond the last row is cut there; one beginning beyond it
// deletes nothing. Under a row selection only the table's tail can go: the
// range must reach the last selected row (else error 1 "Can't delete rows
// in the middle of a table that uses a row selector.") and its selected
// rows must be the last actual rows (else error 1 "tbrdel:  Range of rows
// to delete includes non-selected rows."). Error 1 for a row below 1,
// error 3 on a read-only table.
void DeleteRows(Table& table, int first, int last);

// tbrsft: a positive shift moves the rows from `row` on down by `shift`
// (the rows opened keep their old contents); a negative one removes -shift
// rows from `row` on. Error 1 under a row selection, error 3 on a
// read-only table.
void ShiftRows(Table& table, int row, int shift);

// tbrnll: every cell of rows first to last undefined; rows beyond the last
// are left alone (the row count does not change). Error 1 "tbrnll:  lastrow
// is less than firstrow", error 3 on a read-only table.
void SetRowsUndefined(Table& table, int first, int last);

// tbrudf: the listed cells of one row undefined. A row beyond the end only
// extends the table up to it (its cells are undefined already). Error 3
// "tbrudf:  can't delete entries in readonly table", error 1 "tbrudf:  row
// number must be > 0".
void SetCellsUndefined(Table& table, std::span<Column* const> columns, int row);

// tbrswp: exchanges every cell of the two rows, whatever columns a column
// selection shows. A row-ordered table is first extended to the larger row
// and the rows are exchanged whole; other tables exchange cell by cell and
// a row beyond the end is the element read's error. Error 3 on a read-only
// table.
void SwapRows(Table& table, int row1, int row2);

// tbtwer: adds empty rows up to `row` when it lies beyond the last row.
void ExtendTable(Table& table, int row);

}  // namespace tables

#endif  // KELM_TABLES_CORE_ROW_EDITING_H_
