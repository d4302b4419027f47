#include "head.h"

#include <algorithm>
#include <climits>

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

// Whether the table's file holds unit `unit` (counted from 1; a unit at or
// before the start holds nothing to miss). Counts read from a head are
// checked against the file this way before anything is sized from them or
// read through them.
bool FileHoldsUnit(const Table& table, std::int64_t unit) {
  if (unit <= 0) return true;
  if (unit > LONG_MAX) return false;
  std::uint8_t probe[2];
  iraf::SeekUnit(table.file, static_cast<long>(unit));
  return iraf::ReadUnits(table.file, probe, 1) == 1;
}

// The file ends within the records of the columns in use; `what` says
// which.
[[noreturn]] void ColumnRecordsMissing(const Table& table, const std::string& what) {
  Fail(kErrColumnEof,
       "tbcrcd:  EOF while reading column info for table " + table.name + " (" + what + ")");
}

[[noreturn]] void Damaged(const char* routine, const Table& table, const std::string& what) {
  Fail(kErrBadArgument, std::string(routine) + ":  table file " + table.name +
                            " is damaged: " + what);
}

}  // namespace

void WriteSizeRecord(Table& table) {
  auto bytes = SizeRecordBytes(table);
  iraf::SeekUnit(table.file, 1);
  iraf::WriteUnits(table.file, bytes.data(), head::kSizeRecordBytes / 2);
  NoteHeadWritten(table);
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
  std::array<std::uint8_t, head::kSizeRecordBytes> bytes{};
  iraf::SeekUnit(table.file, 1);
  long n = iraf::ReadUnits(table.file, bytes.data(), head::kSizeRecordBytes / 2);
  if (n <= 0) Fail(kErrEmptyFile, "table data file is empty (" + table.name + ")");
  head::SizeRecord size = head::DecodeSizeRecord(bytes.data());
  table.type = size.type;
  if (size.type != kRowOrdered && size.type != kColumnOrdered) {
    Fail(kErrTableType, "unknown table type (" + table.name + ")");
  }
  auto sound = [](int used, int allocated, int limit) {
    return used >= 0 && allocated >= used && allocated <= limit;
  };
  if (!sound(size.npar, size.maxpar, kMaxAllocation) ||
      !sound(size.ncols, size.maxcols, kMaxAllocation) || size.ncols > kMaxColumns ||
      !sound(size.rowlen, size.allrowlen, kMaxRowLength) || size.nrows < 0 ||
      size.allrows < 0) {
    Damaged("tbtrsi", table, "its size record holds impossible counts");
  }
  // The records of the columns in use are in the head: a count the file
  // cannot hold fails as the read of the first missing record would, but
  // before a descriptor is made for each column.
  if (size.ncols > 0 &&
      !FileHoldsUnit(table, head::ColumnRecordUnit(size.maxpar, size.ncols) +
                                head::kColumnRecordBytes / 2 - 1)) {
    ColumnRecordsMissing(table, "its head names " + std::to_string(size.ncols) + " columns");
  }
  // Every column-ordered writer allocates at least one row and never fewer
  // than the rows in use; with none, every column's block would start
  // where the first column's does.
  if (size.type == kColumnOrdered && size.allrows < std::max(size.nrows, 1)) {
    Damaged("tbtrsi", table,
            std::to_string(size.allrows) + " rows allocated for " +
                std::to_string(size.nrows) + " rows");
  }
  CopyCounts(size, table);
  table.version = size.version;
  table.data_start = head::DataStart(table.maxpar, table.maxcols);
}

void WriteColumnRecord(Table& table, Column& column) {
  auto bytes = head::EncodeColumnRecord(column);
  iraf::SeekUnit(table.file, head::ColumnRecordUnit(table.maxpar, column.number));
  iraf::WriteUnits(table.file, bytes.data(), head::kColumnRecordBytes / 2);
  NoteHeadWritten(table);
}

void AttachHead(Table& table) {
  if (!table.IsBinary() || table.file == 0) return;
  table.head_version = iraf::HeadVersion(table.file);
  if (table.head_version != nullptr) table.head_seen = *table.head_version;
}

void NoteHeadWritten(Table& table) {
  if (table.head_version != nullptr) table.head_seen = ++*table.head_version;
}

void ReadColumnRecord(Table& table, Column& column, int number) {
  if (!table.IsBinary()) Fail(kErrBadArgument, "tbcrcd:  internal error");
  std::array<std::uint8_t, head::kColumnRecordBytes> bytes{};
  iraf::SeekUnit(table.file, head::ColumnRecordUnit(table.maxpar, number));
  long n = iraf::ReadUnits(table.file, bytes.data(), head::kColumnRecordBytes / 2);
  if (n < head::kColumnRecordBytes / 2) {
    ColumnRecordsMissing(table, "column " + std::to_string(number));
  }
  // A record that could not come from a sound file is refused before any
  // read goes through it.
  if (!head::DecodeColumnRecord(bytes.data(), table.allrowlen, column) ||
      column.number != number) {
    Damaged("tbcrcd", table, "column record " + std::to_string(number) + " is impossible");
  }
}

void CheckDataInFile(Table& table) {
  if (!table.IsBinary()) return;
  std::int64_t row_end = table.rowlen;
  for (int i = 0; i < table.ncols; ++i) {
    const Column& column = *table.columns[i];
    row_end = std::max(row_end, column.offset + column.length);
  }
  const std::int64_t before = table.data_start - 1;
  if (table.type == kColumnOrdered) {
    if (!FileHoldsUnit(table, before + std::int64_t{table.allrows} * row_end)) {
      Damaged("tbtopn", table, "the file ends before the last of its " +
                                   std::to_string(table.allrows) + " allocated rows");
    }
  } else if (table.nrows > 0) {
    const std::int64_t rows = (std::int64_t{table.nrows} - 1) * table.allrowlen;
    if (!FileHoldsUnit(table, before + rows + row_end)) {
      Damaged("tbtopn", table,
              "the file ends before the last of its " + std::to_string(table.nrows) + " rows");
    }
  }
}

void FillNullRow(Table& table, const Column& column) {
  head::FillNullField(table.null_row, column);
}

}  // namespace tables
