#include "binary_head.h"

#include <algorithm>
#include <vector>

#include "head.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "unit_io.h"

namespace tables {
namespace {

constexpr long kParameterUnits = head::kParameterRecordBytes / 2;
constexpr long kColumnUnits = head::kColumnRecordBytes / 2;

}  // namespace

void StartNewFile(Table& table) {
  table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kBinary);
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
    head::PutInt32(records.data() + (slot - first) * head::kColumnRecordBytes, slot);
  }
  unit_io::WriteAt(fd, head::ColumnRecordUnit(table.maxpar, first), records.data(),
                   static_cast<long>(records.size() / 2));
}

void CopyParameterRecords(const Table& table, long old_fd, long new_fd,
                          int old_maxpar) {
  const int copied = std::min(old_maxpar, table.maxpar);
  unit_io::CopyBetween(old_fd, head::ParameterRecordUnit(1), new_fd,
                       head::ParameterRecordUnit(1), copied * kParameterUnits,
                       "tbtscu");
  WriteBlankParameterRecords(new_fd, copied + 1, table.maxpar);
}

void CopyColumnRecords(const Table& table, long old_fd, long new_fd,
                       int old_maxpar) {
  unit_io::CopyBetween(old_fd, head::ColumnRecordUnit(old_maxpar, 1), new_fd,
                       head::ColumnRecordUnit(table.maxpar, 1),
                       table.ncols * kColumnUnits, "tbtscd");
  WriteZeroColumnSlots(table, new_fd);
}

void WriteZeroColumnSlots(const Table& table, long fd) {
  const int empty = table.maxcols - table.ncols;
  if (empty <= 0) return;
  unit_io::Bytes zeros(static_cast<std::size_t>(empty) * head::kColumnRecordBytes, 0);
  unit_io::WriteAt(fd, head::ColumnRecordUnit(table.maxpar, table.ncols + 1), zeros.data(),
                   static_cast<long>(zeros.size() / 2));
}

void WriteSizePlaceholder(long fd) {
  unit_io::Bytes zeros(head::kSizeRecordBytes, 0);
  unit_io::WriteAt(fd, 1, zeros.data(), head::kSizeRecordBytes / 2);
}

}  // namespace tables
