// The cells of text tables (cell_access.h): each cell in the table's
// in-memory store (text_store.h), reached one element at a time.
#ifndef KELM_TABLES_TEXT_TEXT_CELLS_H_
#define KELM_TABLES_TEXT_TEXT_CELLS_H_

#include "cell_access.h"

namespace tables {

TableCells& TextCells();

}  // namespace tables

#endif  // KELM_TABLES_TEXT_TEXT_CELLS_H_
