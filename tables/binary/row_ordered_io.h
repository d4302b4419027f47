// Element transfers of the row-ordered back end (table type 11): the
// elements of one array cell, one column over a range of rows and one row
// over a list of columns, read into or written from one of the six value
// types (double, float, int32, int16, bool, std::string for text).
//
// Rows are actual rows of the file; the caller (transfer.h) has checked the
// arguments, mapped rows through any row selection and, for puts, extended
// the table up to the row before the one given, except that a row or array
// put to the row just after the last one is left to these routines, which
// write that row whole (the append path). Conversions: bulk_conversion.h.
//
// Column and row reads and the column put move blocks of rows through one
// buffer, so a long column costs a few large file transfers, not one per
// cell. A cell beyond the end of the file reads as undefined.
#ifndef KELM_TABLES_BINARY_ROW_ORDERED_IO_H_
#define KELM_TABLES_BINARY_ROW_ORDERED_IO_H_

#include <span>

#include "column_progress.h"
#include "descriptor.h"

namespace tables::row_ordered {

// tbxag?: elements `first` on of the cell in `row`, as many as `values`
// holds and the cell has. Returns n = min(values.size(), elements - first +
// 1), which is 0 or less (and nothing is read) when `first` lies beyond the
// cell. Error 1 "tbagt?:  bad data type" for an unknown column type, error
// 1 "tbagt?:  unexpected end of file" (text columns: "tbxgpt:  ...") when
// the file ends inside the elements.
template <class T>
int GetArray(Table& table, const Column& column, int row, int first, std::span<T> values,
             long maxch);

// tbxcg?: rows first to last of the column; nothing when last < first.
// Error 82 "tbcgt?:  invalid data type". `progress`, when given, counts
// the values delivered as they arrive.
template <class T>
void GetColumn(Table& table, const Column& column, int first, int last, std::span<T> values,
               std::span<bool> nulls, long maxch, ColumnProgress* progress = nullptr);

// tbxrg?: the listed columns of `row`. A column of an unknown type is error
// 82 "tbrgt?:  invalid data type", the columns before it delivered.
template <class T>
void GetRow(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
            std::span<bool> nulls, long maxch);

// tbxap?: writes `values` as elements `first` on of the cell in `row`.
// Error 1 "tbapt?:  attempt to put too many elements" when they do not fit
// (nothing written); error 82 "tbapt?:  bad data type; table or memory
// corrupted?" for an unknown column type (the text member passes such a
// column over).
template <class T>
void PutArray(Table& table, const Column& column, int row, int first,
              std::span<const T> values);

// tbxcp?: rows first to last of the column. Error 82 "tbcpt?:  invalid data
// type".
template <class T>
void PutColumn(Table& table, const Column& column, int first, int last,
               std::span<const T> values);

// tbxrp?: the listed columns of `row`. Error 82 "tbrpt?:  bad data type;
// table or memory corrupted?": on the append path nothing is written, else
// the columns before it are.
template <class T>
void PutRow(Table& table, std::span<Column* const> columns, int row,
            std::span<const T> values);

}  // namespace tables::row_ordered

#endif  // KELM_TABLES_BINARY_ROW_ORDERED_IO_H_
