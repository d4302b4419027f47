// Column, row and array transfers for every table type: one column over a
// range of rows, one row over a list of columns, and a range of elements of
// one array cell, each read into or written from one of the six value types
// (double, float, std::int32_t, std::int16_t, bool, std::string for text).
//
// Rows are the caller's: selected rows when the table was opened with a row
// selector, actual rows otherwise. Puts extend the table when they reach
// beyond its end and mark it modified. The table's storage format moves the
// cells (cell_access.h), in one call per column range, row or array range:
// binary tables in blocks through their back ends, text and FITS tables cell
// by cell (cell_by_cell.h, which sets those loops' null flags), FITS ranges
// and array cells in one call to the file library.
//
// Under a row selection a range of selected rows whose actual rows are not
// consecutive is transferred row by row, so that no more values than
// last - first + 1 are ever moved and no row outside the selection is
// touched.
//
// Text results hold at most `maxch` characters (below 0: no limit), a
// number printed with fewer digits to fit. Buffers must hold the values
// asked for (error 1 otherwise).
#ifndef KELM_TABLES_CORE_TRANSFER_H_
#define KELM_TABLES_CORE_TRANSFER_H_

#include <span>

#include "column_progress.h"
#include "descriptor.h"

namespace tables {

// tbcgt?: rows first to last of the column. Nothing when last < first.
// `progress`, when given, counts the values delivered as they arrive, so
// that after a failure the caller knows which arrived.
template <class T>
void GetColumnValues(Table& table, Column& column, int first, int last, std::span<T> values,
                     std::span<bool> nulls, long maxch = -1, ColumnProgress* progress = nullptr);

// Rows first to last of the column by their actual numbers (no row
// selection applies, and the caller has checked that they exist), read as
// the column get reads them, for readers that go through a table in blocks
// of rows (the row selector). `progress` counts them as they arrive; rows
// beyond the end of a binary table file (which an element get would refuse)
// are not among those held.
template <class T>
void ReadActualRows(Table& table, Column& column, int first, int last, std::span<T> values,
                    std::span<bool> nulls, long maxch, ColumnProgress& progress);

// Refuses values the table's format cannot hold in the column, before
// anything is written: in a FITS table, a text's bytes outside 0x20 to 0x7E
// (naming the column and the row, `row` the first value's) and a value that
// would be stored as the column's TNULL (naming the column and the value).
// Every put calls it before the table grows; the formats' own puts take
// values it has taken.
template <class T>
void CheckPutValues(const Table& table, const Column& column, int row, std::span<const T> values);
// The same for one text, in row `row`: its characters only.
void CheckPutText(const Table& table, const Column& column, int row, std::string_view text);
// Whether the table's format refuses any value at all (when not, the checks
// above take everything).
bool PutMayRefuseValues(const Table& table);
// Whether CheckPutValues may refuse a value for more than a text's
// characters: for a value the column would store as its undefined value.
bool PutMayStoreAsNull(const Table& table, const Column& column);

// tbcpt?: writes rows first to last. Error 3 on a read-only table; error 1
// "tbcpt?:  lastrow is less than firstrow".
template <class T>
void PutColumnValues(Table& table, Column& column, int first, int last,
                     std::span<const T> values);
// The same for values CheckPutValues has taken already.
template <class T>
void PutCheckedColumnValues(Table& table, Column& column, int first, int last,
                            std::span<const T> values);

// tbrgt?: the listed columns of one row.
template <class T>
void GetRowValues(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
                  std::span<bool> nulls, long maxch = -1);

// tbrpt?: writes the listed columns of one row. Error 3 on a read-only table.
template <class T>
void PutRowValues(Table& table, std::span<Column* const> columns, int row,
                  std::span<const T> values);

// tbagt?: elements first to first + values.size() - 1 of the cell; returns
// the number of elements read (0 and nothing read for no values; 0 or less
// when `first` lies beyond a row-ordered cell). Error 1 "tbagt?:  invalid
// row or element number" for a row or element below 1; error 1 "can't read
// an array from this type of table" for column-ordered and text tables,
// unless only element 1 is asked for.
template <class T>
int GetArrayValues(Table& table, Column& column, int row, int first, std::span<T> values,
                   long maxch = -1);

// tbapt?: writes elements first on. Errors as for the get ("tbapt?",
// "can't write an array to this type of table"); error 3 on a read-only
// table.
template <class T>
void PutArrayValues(Table& table, Column& column, int row, int first,
                    std::span<const T> values);

}  // namespace tables

#endif  // KELM_TABLES_CORE_TRANSFER_H_
