// Reading a text table file into the store when the table is opened.
//
// A file whose first line that is neither comment nor keyword line is a
// column definition ("#c name [type [format [units]]]") is a table with
// column definitions (subtype 1302); otherwise a simple text table (1301)
// whose columns c1, c2, ... are defined by its first data line and whose
// types, widths and print formats follow from all of its values: an int
// column turns double or text, a double column text, a text column wider,
// as later values require. Where that first line is plainly a line of
// column names (text_names_line.h) it names the columns instead, and the
// values begin on the line after it.
#ifndef KELM_TABLES_TEXT_TEXT_READER_H_
#define KELM_TABLES_TEXT_TEXT_READER_H_

#include <string>

#include "descriptor.h"
#include "text_lines.h"

namespace tables::text {

constexpr int kOpenedCommentCapacity = 5119;

// tbzopn: reads the table's open file (its file handle), in large blocks,
// into the store: subtype, keyword lines, comments, columns and rows; then
// the row length in use and allocated is the sum of the columns' field
// lengths. Every error names the file (the table's name) and the line:
// "t.txt, line 12: a quoted text is not closed".
void ReadTable(Table& table);
// The same from the lines `lines` gives, of a file of `file_bytes` (0: not
// known), which the store is made ready for.
void ReadTable(Table& table, LineReader& lines, std::size_t file_bytes);

// tbztyp: a column definition's type word as a type a text table stores.
int StoredTypeOfWord(const std::string& word);

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_READER_H_
