// The two sides of the speed benchmark: the table library, driven through
// the bindings a host program calls, and CFITSIO doing the same job on a
// FITS binary table of the same columns. Each job times only its own work
// (opening and closing included where its name says so) and throws
// std::runtime_error when a call fails.
#ifndef KELM_TABLES_BENCHMARKS_SIDES_H_
#define KELM_TABLES_BENCHMARKS_SIDES_H_

#include <string>

#include "bench_table.h"

namespace speed {

// Table types of the library.
inline constexpr int kRowOrdered = 11;
inline constexpr int kColumnOrdered = 12;
inline constexpr int kFits = 14;  // chosen by the file name's extension

namespace library {

// A new table of the given type holding every row, written column by
// column (for setting up the read jobs; not timed).
void Build(const TableValues& values, const std::string& name, int type);
// A text table of the first `rows` rows, written as a text file.
void BuildText(const TableValues& values, const std::string& name, long rows);

// Creates the table, then puts the five cells of each row one by one,
// row after row, and closes it.
Outcome AppendByElements(const TableValues& values, const std::string& name, int type);
// Creates the table, puts each column whole, closes it.
Outcome WriteColumns(const TableValues& values, const std::string& name, int type);
// Opens the table for writing, puts the double column whole (the values it
// holds: the table stays as it was), closes it. What a flush point
// overwrites is kept in the journal first.
Outcome OverwriteColumn(const TableValues& values, const std::string& name);
// Gets the five cells of each row one by one, row after row (open table).
Outcome ReadByElements(const TableValues& values, const std::string& name);
// Gets each row with one row get of the four numbers (as doubles) and one
// of the text (open table).
Outcome ReadByRows(const TableValues& values, const std::string& name);
// Gets one column whole in its own type (open table).
Outcome ReadColumn(const TableValues& values, const std::string& name, int column);
// Opens the table, finds the five columns, gets each whole, closes it.
Outcome OpenReadClose(const TableValues& values, const std::string& name);
// Opens the table with a row selector, asks for the number of rows
// selected, closes it. The check is that number.
Outcome Select(const std::string& name, const char* selector);
// Opens a text table of `rows` rows, gets its five columns, closes it.
Outcome ReadText(const std::string& name, long rows);

}  // namespace library

namespace cfitsio {

void Build(const TableValues& values, const std::string& path);

// As the library's jobs of the same names, on a FITS binary table. Column
// writes go in chunks of the rows CFITSIO says suit its buffers, every
// column of a chunk before the next chunk.
Outcome AppendByElements(const TableValues& values, const std::string& path);
Outcome WriteColumns(const TableValues& values, const std::string& path);
Outcome OverwriteColumn(const TableValues& values, const std::string& path);
Outcome ReadByElements(const TableValues& values, const std::string& path);
Outcome ReadColumn(const TableValues& values, const std::string& path, int column);
Outcome OpenReadClose(const TableValues& values, const std::string& path);
// Opens the table, counts the rows for which the expression holds, closes.
Outcome Select(const std::string& path, const char* expression);

}  // namespace cfitsio

}  // namespace speed

#endif  // KELM_TABLES_BENCHMARKS_SIDES_H_
