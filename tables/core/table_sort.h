// Sorting an index of rows by the values of a list of columns. The table
// itself is not changed: callers reorder rows by the sorted index.
#ifndef KELM_TABLES_CORE_TABLE_SORT_H_
#define KELM_TABLES_CORE_TABLE_SORT_H_

#include <span>

#include "descriptor.h"

namespace tables {

// tbrcmp: -1, 0 or 1 as row1 sorts before, with or after row2. Columns are
// compared in the order given, the next only while all before are equal;
// array cells element by element. Numbers compare by value with undefined
// values last (the stored undefined double 1.6e38 counts as undefined;
// numbers that compare unordered are equal), booleans false before true,
// texts by character code with empty texts last; `fold` compares texts in
// lower case. Rows are the caller's (selected rows under a row selection).
int CompareRows(Table& table, std::span<Column* const> columns, bool fold, int row1,
                int row2);

// tbtsrt: sorts `rows` in place into ascending order by CompareRows. Rows
// that compare equal keep their order. Each key cell is read once, before
// anything moves: a failed read raises its error and leaves `rows` alone.
void SortRows(Table& table, std::span<Column* const> columns, bool fold,
              std::span<int> rows);

}  // namespace tables

#endif  // KELM_TABLES_CORE_TABLE_SORT_H_
