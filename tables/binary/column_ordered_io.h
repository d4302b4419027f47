// Element transfers of the column-ordered back end (table type 12): one
// column over a range of rows and one row over a list of columns, read into
// or written from one of the six value types (double, float, int32, int16,
// bool, std::string for text). Column-ordered tables have no array cells.
//
// Rows are actual rows of the file and lie within the allocated rows: the
// caller (transfer.h) has checked the arguments, mapped rows through any row
// selection and, for puts, made room and raised the row count. Conversions
// are those of the row-ordered columns and rows (bulk_conversion.h), except
// that text is scanned into short and int columns as an integer, and a row
// put makes a double or real beyond 2147483647 a false boolean.
//
// The cells of one column lie one after another, so a range of rows of a
// column moves in a few large transfers through one buffer. A row read takes
// its cells from the read-ahead's windows (read_ahead.h), one for each
// column's block. A cell beyond the end of the file reads as undefined.
#ifndef KELM_TABLES_BINARY_COLUMN_ORDERED_IO_H_
#define KELM_TABLES_BINARY_COLUMN_ORDERED_IO_H_

#include <span>

#include "column_progress.h"
#include "descriptor.h"

namespace tables::column_ordered {

// tbycg?: rows first to last of the column; nothing when last < first.
// Error 82 "tbcgt?:  invalid data type". `progress`, when given, counts
// the values delivered as they arrive.
template <class T>
void GetColumn(Table& table, const Column& column, int first, int last, std::span<T> values,
               std::span<bool> nulls, long maxch, ColumnProgress* progress = nullptr);

// tbyrg?: the listed columns of `row`. Error 82 "tbrgt?:  invalid data
// type" for a column of an unknown type, the columns before it delivered.
template <class T>
void GetRow(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
            std::span<bool> nulls, long maxch);

// tbycp?: rows first to last of the column. Error 82 "tbcpt?:  invalid data
// type" (nothing written).
template <class T>
void PutColumn(Table& table, const Column& column, int first, int last,
               std::span<const T> values);

// tbyrp?: the listed columns of `row`. Error 82 "tbrpt?:  invalid data
// type", the columns before it written.
template <class T>
void PutRow(Table& table, std::span<Column* const> columns, int row,
            std::span<const T> values);

}  // namespace tables::column_ordered

#endif  // KELM_TABLES_BINARY_COLUMN_ORDERED_IO_H_
