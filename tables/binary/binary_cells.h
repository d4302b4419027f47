// The cells of the two binary table layouts (cell_access.h): elements read
// through the read-ahead and written through the file seam, column, row and
// array transfers through each layout's back end (row_ordered_io.h,
// column_ordered_io.h), and the layouts' row operations.
#ifndef KELM_TABLES_BINARY_BINARY_CELLS_H_
#define KELM_TABLES_BINARY_BINARY_CELLS_H_

#include "cell_access.h"

namespace tables {

TableCells& RowOrderedCells();
TableCells& ColumnOrderedCells();

}  // namespace tables

#endif  // KELM_TABLES_BINARY_BINARY_CELLS_H_
