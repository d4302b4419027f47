/*
 * Writes the head records that both binary layouts share, and reads the column records back.
 * StartNewFile writes a new file's size record and blank parameter records, and the layouts then
 * add column records and numbered empty slots. A change of allocations first reads the column
 * records at the place the old parameter allocation gives them, then rewrites parameters, column
 * records and zero slots at places computed from the table's new allocations. Lengths passed to
 * unit_io are in 2-byte file units, so every byte count is halved.
 */
#include "binary_head.h"

#include <algorithm>
#include <vector>

#include "head.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "unit_io.h"

namespace tables {
void StartNewFile(Table& table) {
  table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kBinary);
  AttachHead(table);
  WriteSizeRecord(table);
  WriteBlankParameterRecords(table.file, 1, table.maxpar);
}

void WriteBlankParameterRecords(long fd, int first, int last) {
  if (last < first) return;
  unit_io::Bytes blank(head::kParameterRecordBytes, ' ');
  unit_io::WriteRepeated(fd, head::ParameterRecordUnit(first), blank, last - first + 1);
}

void WriteNumberedColumnSlots(const Table& table, long fd) {
  const int first = table.ncols + 1;
  if (table.maxcols < first) return;
  unit_io::Bytes records(
      static_cast<std::size_t>(table.maxcols - first + 1) * head::kColumnRecordBytes, 0);
  for (int slot = first; slot <= table.maxcols; ++slot) {
    // Only the first four bytes of a record carry the slot number: for ncols 3 and maxcols 5,
    // slots 4 and 5 get 4 and 5, and the rest of each record stays zero.
    head::PutInt32(records.data() + (slot - first) * head::kColumnRecordBytes, slot);
  }
  unit_io::WriteAt(fd, head::ColumnRecordUnit(table.maxpar, first), records.data(),
                   static_cast<long>(records.size() / 2));
}

std::vector<std::uint8_t> ReadColumnRecords(long fd, int maxpar, int ncols) {
  // A negative ncols gives an empty vector, and then nothing is read.
  std::vector<std::uint8_t> records(static_cast<std::size_t>(std::max(ncols, 0)) * head::kColumnRecordBytes);
  if (!records.empty()) {
    unit_io::ReadAt(fd, head::ColumnRecordUnit(maxpar, 1), records.data(),
                    static_cast<long>(records.size() / 2), "tbtscd");
  }
  return records;
}

void RewriteHeadRecords(const Table& table, long fd, int old_maxpar,
                        const std::vector<std::uint8_t>& column_records) {
  // Parameter records up to the old allocation stay where they are.
  WriteBlankParameterRecords(fd, old_maxpar + 1, table.maxpar);
  if (!column_records.empty()) {
    unit_io::WriteAt(fd, head::ColumnRecordUnit(table.maxpar, 1), column_records.data(),
                     static_cast<long>(column_records.size() / 2));
  }
  WriteZeroColumnSlots(table, fd);
}

void WriteZeroColumnSlots(const Table& table, long fd) {
  const int empty = table.maxcols - table.ncols;
  if (empty <= 0) return;
  unit_io::Bytes zeros(static_cast<std::size_t>(empty) * head::kColumnRecordBytes, 0);
  unit_io::WriteAt(fd, head::ColumnRecordUnit(table.maxpar, table.ncols + 1), zeros.data(),
                   static_cast<long>(zeros.size() / 2));
}

}  // namespace tables
