#include "head.h"

#include "formats.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "table_error.h"

namespace tables {
namespace {

// Allocations beyond these cannot come from a sound file; refusing them
// keeps a damaged head from asking for gigabytes.
constexpr int kMaxAllocation = 1 << 20;
constexpr int kMaxRowLength = 1 << 24;

// The counts and allocations (descriptor words 6 to 13), which a table and
// its size record name alike.
template <class From, class To>
void CopyCounts(const From& from, To& to) {
  to.npar = from.npar;
  to.maxpar = from.maxpar;
  to.nrows = from.nrows;
  to.allrows = from.allrows;
  to.ncols = from.ncols;
  to.maxcols = from.maxcols;
  to.rowlen = from.rowlen;
  to.allrowlen = from.allrowlen;
}

}  // namespace

void WriteSizeRecord(Table& table) {
  if (table.type == kTextTable) return;
  if (table.type == kFitsTable) {
    FormatFor(kFitsTable).WriteSize(table);
    return;
  }
  auto bytes = SizeRecordBytes(table);
  iraf::SeekUnit(table.file, 1);
  iraf::WriteUnits(table.file, bytes.data(), head::kSizeRecordBytes / 2);
}

std::array<std::uint8_t, head::kSizeRecordBytes> SizeRecordBytes(Table& table) {
  if (table.type == kRowOrdered) table.allrows = table.nrows;
  head::SizeRecord size;
  CopyCounts(table, size);
  size.type = table.type;
  // Appends row by row encode records that differ from the last one in
  // their row counts alone: those are patched into its bytes.
  static head::SizeRecord last;
  static std::array<std::uint8_t, head::kSizeRecordBytes> last_bytes = head::EncodeSizeRecord(last);
  head::SizeRecord same_rows = last;
  same_rows.nrows = size.nrows;
  same_rows.allrows = size.allrows;
  if (same_rows == size) {
    head::PutInt32(last_bytes.data() + 8, size.nrows);
    head::PutInt32(last_bytes.data() + 12, size.allrows);
  } else {
    last_bytes = head::EncodeSizeRecord(size);
  }
  last = size;
  return last_bytes;
}

void ReadSizeRecord(Table& table) {
  if (table.type == kTextTable) {
    table.data_start = 0;
    return;
  }
  if (table.type == kFitsTable) {
    FormatFor(kFitsTable).ReadSize(table);
    return;
  }
  std::array<std::uint8_t, head::kSizeRecordBytes> bytes{};
  iraf::SeekUnit(table.file, 1);
  long n = iraf::ReadUnits(table.file, bytes.data(), head::kSizeRecordBytes / 2);
  if (n <= 0) Fail(kErrEmptyFile, "table data file is empty");
  head::SizeRecord size = head::DecodeSizeRecord(bytes.data());
  table.type = size.type;
  if (size.type != kRowOrdered && size.type != kColumnOrdered) {
    Fail(kErrTableType, "unknown table type");
  }
  auto sound = [](int used, int allocated, int limit) {
    return used >= 0 && allocated >= used && allocated <= limit;
  };
  if (!sound(size.npar, size.maxpar, kMaxAllocation) ||
      !sound(size.ncols, size.maxcols, kMaxAllocation) ||
      !sound(size.rowlen, size.allrowlen, kMaxRowLength) || size.nrows < 0 ||
      size.allrows < 0) {
    Fail(kErrBadArgument, "tbtrsi:  table head is damaged");
  }
  CopyCounts(size, table);
  table.version = size.version;
  table.data_start = head::DataStart(table.maxpar, table.maxcols);
}

void WriteColumnRecord(Table& table, Column& column) {
  if (table.type == kTextTable) return;
  if (table.type == kFitsTable) {
    FormatFor(kFitsTable).WriteColumn(table, column);
    return;
  }
  auto bytes = head::EncodeColumnRecord(column);
  iraf::SeekUnit(table.file, head::ColumnRecordUnit(table.maxpar, column.number));
  iraf::WriteUnits(table.file, bytes.data(), head::kColumnRecordBytes / 2);
}

void ReadColumnRecord(Table& table, Column& column, int number) {
  if (!table.IsBinary()) Fail(kErrBadArgument, "tbcrcd:  internal error");
  std::array<std::uint8_t, head::kColumnRecordBytes> bytes{};
  iraf::SeekUnit(table.file, head::ColumnRecordUnit(table.maxpar, number));
  long n = iraf::ReadUnits(table.file, bytes.data(), head::kColumnRecordBytes / 2);
  if (n < head::kColumnRecordBytes / 2) {
    Fail(kErrColumnEof, "tbcrcd:  EOF while reading column info for table");
  }
  // A record that could not come from a sound file is refused before any
  // read goes through it.
  if (!head::DecodeColumnRecord(bytes.data(), table.allrowlen, column) ||
      column.number != number) {
    Fail(kErrBadArgument, "tbcrcd:  table head is damaged");
  }
}

void FillNullRow(Table& table, const Column& column) {
  head::FillNullField(table.null_row, column);
}

}  // namespace tables
