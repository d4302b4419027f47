// The parts of a binary table file's head that the two body layouts write
// the same way: blank parameter records and numbered empty column slots of a
// new file, and the copies of the parameter and column records into a file
// that replaces the table's file.
#ifndef KELM_TABLES_BINARY_BINARY_HEAD_H_
#define KELM_TABLES_BINARY_BINARY_HEAD_H_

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

// tbtscu: parameter records 1 to min(old, new allocation) copied from the
// old file; any further records of the new allocation written blank.
void CopyParameterRecords(const Table& table, long old_fd, long new_fd,
                          int old_maxpar);

// tbtscd: the column records of the columns in use copied from the old file
// (parameter allocation `old_maxpar`) to their places in the new one; the
// slots after them, up to the columns allocated, written as 64 zero bytes.
void CopyColumnRecords(const Table& table, long old_fd, long new_fd,
                       int old_maxpar);

// The slots after the columns in use, up to the columns allocated, as 64
// zero bytes each (a rewritten file's empty slots).
void WriteZeroColumnSlots(const Table& table, long fd);

// A size record of zeros at the start of a file being built, so that the
// file is written front to back; the real one is written when it is done.
void WriteSizePlaceholder(long fd);

}  // namespace tables

#endif  // KELM_TABLES_BINARY_BINARY_HEAD_H_
