// Reading the cells of one column over a range of rows, for both binary
// orders: the cells lie a fixed number of units apart (a row length in
// row-ordered files, a field length in column-ordered ones), so the rows of
// a column move in a few large reads through one buffer, whatever order the
// file keeps; a range that fits a read-ahead window (read_ahead.h) comes
// from the windows, as element and row reads do.
#ifndef KELM_TABLES_BINARY_CELL_RUNS_H_
#define KELM_TABLES_BINARY_CELL_RUNS_H_

#include <cstdint>
#include <span>
#include <string>

#include "bulk_conversion.h"
#include "column_progress.h"
#include "descriptor.h"

namespace tables::bulk {

// Items of `stride` units moved per block transfer (at least one).
long ItemsPerBlock(long stride);

// The cell at `cell` (nullptr when the file ends before it; `units` long,
// the column's CellUnits) delivered as a column or row get delivers it.
template <class T>
inline void DeliverCell(const Column& column, const std::uint8_t* cell, long units,
                        const std::string& print_format, long maxch, T& value, bool& null) {
  if (cell == nullptr) return DeliverMissing(value, null);
  if (DeliverPlain(column, cell, units, maxch, value, null)) return;
  Deliver(column, cell, print_format, maxch, value, null);
}

// tb?cg?: rows first to last of the column, the first row's cell at unit
// `start` and each next one `stride` units further. Error 82 "tbcgt?:
// invalid data type" for a column of an unknown type; nothing when last <
// first. A cell beyond the end of the file reads as undefined. `progress`
// counts the values delivered as they arrive.
template <class T>
void GetColumnCells(long fd, const Column& column, int first, int last, long start, long stride,
                    std::span<T> values, std::span<bool> nulls, long maxch,
                    ColumnProgress& progress);

}  // namespace tables::bulk

#endif  // KELM_TABLES_BINARY_CELL_RUNS_H_
