// Reading and writing a binary table file's head through the table's open
// file: the size record, column records and the null row.
#ifndef KELM_TABLES_BINARY_HEAD_H_
#define KELM_TABLES_BINARY_HEAD_H_

#include <array>
#include <cstdint>

#include "descriptor.h"
#include "head_codec.h"

namespace tables {

// tbtwsi. A row-ordered table first takes its row count as rows allocated.
void WriteSizeRecord(Table& table);
// The bytes WriteSizeRecord writes (at unit 1), the row count taken as
// there.
std::array<std::uint8_t, head::kSizeRecordBytes> SizeRecordBytes(Table& table);
// tbtrsi. Sets type, counts, allocations, version and start of data.
// Counts no writer stores are refused, with a message naming the file.
void ReadSizeRecord(Table& table);
// tbcwcd: writes the column's record at its number's place.
void WriteColumnRecord(Table& table, Column& column);
// tbcrcd: reads record `number` into `column`.
void ReadColumnRecord(Table& table, Column& column, int number);
// At open, after the column records: refuses a binary table whose file
// ends before the rows its head counts (a row-ordered table's rows in use,
// a column-ordered table's rows allocated, each as far as its columns
// reach), so that no count the file cannot hold is passed on or read
// through.
void CheckDataInFile(Table& table);
// A binary table's descriptor follows its file's head, which every handle
// of the file shares: Attach ties the table to the file's count of head
// changes (once the file is open), NoteHeadWritten counts a change this
// descriptor wrote, and the format's Resync reads the head again after
// another handle's.
void AttachHead(Table& table);
void NoteHeadWritten(Table& table);
// tbbnll: the column's field of the table's null row.
void FillNullRow(Table& table, const Column& column);

}  // namespace tables

#endif  // KELM_TABLES_BINARY_HEAD_H_
