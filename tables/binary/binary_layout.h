// Where the data of a binary table file lie: the two body layouts.
//
// Positions are file units (2 bytes) counted from 1, as the file seam counts
// them; the head ends at the start of data (descriptor word 15).
//
// Row-ordered tables (type 11) keep one row after another, each the
// allocated row length long, and hold exactly the rows in use; a column's
// field lies at the column's offset within the row.
//
// Column-ordered tables (type 12) keep one block per column, in column
// order; the block of a column begins at start of data + the column's offset
// x rows allocated and holds the column's cell for every allocated row.
//
// Element e of a cell lies (e - 1) element sizes after element 1.
#ifndef KELM_TABLES_BINARY_BINARY_LAYOUT_H_
#define KELM_TABLES_BINARY_BINARY_LAYOUT_H_

#include "descriptor.h"

namespace tables {

// First unit of row `row` of a row-ordered table (tbxoff).
inline long RowStart(const Table& table, int row) {
  return table.data_start + (static_cast<long>(row) - 1) * table.allrowlen;
}

// First unit of the cell of `row` in `column` of a column-ordered table
// (tbyoff): start of data + offset x rows allocated + (row - 1) x field length.
inline long CellStart(const Table& table, const Column& column, int row) {
  return table.data_start + column.offset * static_cast<long>(table.allrows) +
         (static_cast<long>(row) - 1) * column.length;
}

// Size of one element in units: boolean, int and real 2, short 1, double 4,
// text of n characters (n + 1) / 2 (an old character column: its field
// length). 0 for a data type no column may have.
int ElementUnits(const Column& column);

// First unit of element `element` of the cell in `row` and `column` of a
// binary table of either order (tbeoff). Error 81 for other table types,
// error 82 when the element size of a bad column type would be needed.
long ElementStart(const Table& table, const Column& column, int row,
                  int element = 1);

}  // namespace tables

#endif  // KELM_TABLES_BINARY_BINARY_LAYOUT_H_
