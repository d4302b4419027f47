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

}  // namespace

void WriteSizeRecord(Table& table) {
  if (table.type == kTextTable) return;
  if (table.type == kFitsTable) {
    FormatFor(kFitsTable).WriteSize(table);
    return;
  }
  if (table.type == kRowOrdered) table.allrows = table.nrows;
  head::SizeRecord size;
  size.npar = table.npar;
  size.maxpar = table.maxpar;
  size.nrows = table.nrows;
  size.allrows = table.allrows;
  size.ncols = table.ncols;
  size.maxcols = table.maxcols;
  size.rowlen = table.rowlen;
  size.allrowlen = table.allrowlen;
  size.type = table.type;
  auto bytes = head::EncodeSizeRecord(size);
  iraf::SeekUnit(table.file, 1);
  iraf::WriteUnits(table.file, bytes.data(), head::kSizeRecordBytes / 2);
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
  table.npar = size.npar;
  table.maxpar = size.maxpar;
  table.nrows = size.nrows;
  table.allrows = size.allrows;
  table.ncols = size.ncols;
  table.maxcols = size.maxcols;
  table.rowlen = size.rowlen;
  table.allrowlen = size.allrowlen;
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
  head::DecodeColumnRecord(bytes.data(), column);
}

void FillNullRow(Table& table, const Column& column) {
  head::FillNullField(table.null_row, column);
}

}  // namespace tables
