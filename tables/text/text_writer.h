// Writing a text table from its store when a modified table is closed.
//
// The file holds, in order: the column definitions ("#c" lines, only for a
// table with column definitions), the keyword lines, the comment lines and
// one line per row, values separated by one blank and each printed with its
// column's print format. Undefined ints are written INDEFI, undefined
// doubles INDEF.
//
// Everything written reads back as it was: a text value that the reader
// would split, trim, skip, cut or decode is put in double quotes with its
// backslashes and quote characters escaped, and a simple table whose values
// would read back as other types or other texts, or be skipped, or whose
// first row would read back as a line of names, is written with column
// definitions.
#ifndef KELM_TABLES_TEXT_TEXT_WRITER_H_
#define KELM_TABLES_TEXT_TEXT_WRITER_H_

#include <string>

#include "descriptor.h"

namespace tables::text {

// The whole file's text. A table that needs column definitions (units,
// names other than c1, c2, ... in that order, columns without rows, a
// first row the reader would take for names, or values a simple table
// cannot carry)
// becomes subtype 1302 and stays so.
std::string TableText(Table& table);

// One text value as it is written in a data line (quoted when it must be).
std::string ValueWord(const std::string& value);

// tbzwrt: writes a modified table to its file, or to the standard output
// or error stream when it is named "STDOUT" or "STDERR". The file is
// written beside the file the table's name leads to and replaces it, with
// its permissions, only when complete (host::Pager::Create; inside a file
// transaction when that commits): a failure leaves the old file whole and
// raises an error naming the table. On success the table's file handle is
// cleared (a standard stream is flushed, not closed).
void WriteTable(Table& table);

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_WRITER_H_
