// The parts of a binary table file's head that the two body layouts write
// the same way: blank parameter records and numbered empty column slots of a
// new file, and the head records of a file whose allocations change.
#ifndef KELM_TABLES_BINARY_BINARY_HEAD_H_
#define KELM_TABLES_BINARY_BINARY_HEAD_H_

#include <cstdint>
#include <vector>

#include "descriptor.h"

namespace tables {

// Opens the file of a new table (descriptor word 2, in the table's open
// mode) and writes its size record and blank parameter records.
void StartNewFile(Table& table);

// Parameter records first to last (from 1) as 80 blanks each.
void WriteBlankParameterRecords(long fd, int first, int last);

// Column records of the slots after the columns in use, up to the columns
// allocated: the slot's number, every other byte 0 (a new file's empty slots).
void WriteNumberedColumnSlots(const Table& table, long fd);

// The records of the columns in use, as the file holds them for a
// parameter allocation of `maxpar`: read before a change of allocations
// moves anything.
std::vector<std::uint8_t> ReadColumnRecords(long fd, int maxpar, int ncols);

// The head records of a file whose allocations changed in place (the
// table holds the new ones): parameter records past `old_maxpar` written
// blank, the column records at their new place, the empty slots after
// them zero. The size record is the caller's.
void RewriteHeadRecords(const Table& table, long fd, int old_maxpar,
                        const std::vector<std::uint8_t>& column_records);

// The slots after the columns in use, up to the columns allocated, as 64
// zero bytes each (the empty slots of a file whose allocations changed).
void WriteZeroColumnSlots(const Table& table, long fd);

}  // namespace tables

#endif  // KELM_TABLES_BINARY_BINARY_HEAD_H_
