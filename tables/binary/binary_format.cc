#include "binary_format.h"

#include <algorithm>
#include <memory>

#include "columns.h"
#include "first_error.h"
#include "head.h"
#include "head_codec.h"
#include "header_parameters.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables {

void BinaryFormat::OpenExisting(Table& table) {
  table.name = WithDefaultExtension(table.name, kNameMax);
  table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kBinary);
  AttachHead(table);
}

void BinaryFormat::ReadSize(Table& table) { ReadSizeRecord(table); }

void BinaryFormat::ReadColumns(Table& table) {
  for (int i = 0; i < table.ncols; ++i) ReadColumnRecord(table, *table.columns[i], i + 1);
  CheckDataInFile(table);
  ColumnsRead(table);
}

void BinaryFormat::Create(Table& table) {
  table.name = WithDefaultExtension(table.name, kNameMax);
  // The table may have become binary after its allocations were set.
  PlaceData(table);
  CreateFile(table);
  table.comment_buffer.clear();
  table.comment_capacity = 0;
  table.subtype = kBinarySubtype;
  // The new file keeps its temporary name until a flush point the caller
  // asks for (tbtflu, the close): until then nobody else sees it, and what
  // is written over its bytes needs no journal.
}

void BinaryFormat::DiscardNew(Table& table) { iraf::DiscardFile(table.file); }

void BinaryFormat::Release(Table& table) {
  if (table.file != 0) iraf::CloseFile(table.file);
}

void BinaryFormat::Close(Table& table) {
  FirstError error;
  if (table.modified && table.file != 0) error.Attempt([&] { WriteSizeRecord(table); });
  if (table.file != 0) error.Attempt([&] { iraf::CloseFile(table.file); });
  error.Raise();
}

void BinaryFormat::Flush(Table& table) {
  if (table.file == 0) Fail(kErrNotOpen, "tbtflu:  table is not open");
  if (table.readonly) Fail(kErrReadOnly, "tbtflu:  table is readonly");
  WriteSizeRecord(table);
  iraf::FlushFile(table.file);
}

void BinaryFormat::SetFileOption(Table& table, long option, long value) {
  // A buffer of no bytes cannot hold a unit: refused before anything changes.
  if (option == iraf::kOptionBufSize && value < 1) {
    Fail(kErrBadArgument, "tbtfst:  buffer size must be at least 1, not " + std::to_string(value));
  }
  // The file is not closed and opened again: its handle takes options at
  // any time. What a close would write, it writes (a flush point).
  if (!table.readonly) {
    WriteSizeRecord(table);
    iraf::FlushFile(table.file);
  }
  iraf::SetFileOption(table.file, option, value);
}

long BinaryFormat::BufferSize(Table& table) { return iraf::FileBufferSize(table.file); }

void BinaryFormat::Resync(Table& table) {
  ReadSizeRecord(table);
  table.columns.resize(std::max<std::size_t>(table.columns.size(), std::max(table.maxcols, table.ncols)));
  for (int i = 0; i < table.ncols; ++i) {
    if (!table.columns[i]) table.columns[i] = std::make_unique<Column>();
    ReadColumnRecord(table, *table.columns[i], i + 1);
  }
  ColumnsRead(table);
  table.head_seen = *table.head_version;
}

// What a cut-short call wrote, its file transaction undoes: the file then
// holds the earlier calls' changes, which a flush makes whole.
bool BinaryFormat::FlushableAfterCutShortCall(const Table&) { return true; }

std::string BinaryFormat::BracketPart(const Table& table) { return HduBracket(table); }

void BinaryFormat::PlaceData(Table& table) {
  table.data_start = head::DataStart(table.maxpar, table.maxcols);
}

// A read-only table's file cannot be reorganised, and changing the
// descriptor alone would move the start of data under every later read.
bool BinaryFormat::PrepareResize(Table& table) {
  if (table.readonly) return false;
  if (table.open) WriteSizeRecord(table);
  return true;
}

StorageFormat::Allocations BinaryFormat::AllowedAllocations(const Table&,
                                                            const Allocations& wanted) {
  return wanted;
}

void BinaryFormat::FinishResize(Table& table) {
  WriteSizeRecord(table);
  table.modified = true;
}

void BinaryFormat::SetSubtype(Table&, long) {}

std::uint64_t BinaryFormat::ChangesMade(Table&) { return 0; }
void BinaryFormat::ChangeFailed(Table&) {}

// The file alone holds the complete result of every call that returned.
void BinaryFormat::ChangeDone(Table& table, bool sizes_changed) {
  if (sizes_changed && table.open && !table.readonly && table.file != 0) WriteSizeRecord(table);
}

bool BinaryFormat::NamesColumnsByNumber(const Table&) { return false; }

// Only a binary template's offsets lay out a binary row: a text template's
// hold its value stores and a FITS template's are all 0.
bool BinaryFormat::KeepsOffsetsOf(const Table&, const Table& templ) { return templ.IsBinary(); }

void BinaryFormat::PlaceColumn(Table& table, Column& column, int&) { PlaceInRow(table, column); }

void BinaryFormat::Rename(Table& table, Column& column) { WriteColumnRecord(table, column); }
void BinaryFormat::SetUnits(Table& table, Column& column) { WriteColumnRecord(table, column); }
void BinaryFormat::SetFormat(Table& table, Column& column) { WriteColumnRecord(table, column); }

std::vector<int> BinaryFormat::ArrayDimensions(Table&, Column& column) { return {column.nelem}; }
void BinaryFormat::SetArrayDimensions(Table&, Column&, const std::vector<int>&) {}

bool BinaryFormat::CopiesByBytes(const Table&) { return true; }
bool BinaryFormat::ExtendsBeforeCopy(const Table&) { return false; }

bool BinaryFormat::RenameFile(const std::string& from, const std::string& to) {
  return iraf::RenameFile(WithDefaultExtension(from, kNameMax), WithDefaultExtension(to, kNameMax));
}

std::string BinaryFormat::CopyOutputName(const std::string& out_name, bool, Table&,
                                         const std::string&) {
  return out_name;
}

void BinaryFormat::CheckDeletable(const std::string&, bool) {}

std::string BinaryFormat::DeleteFromFile(Table& table) { return table.name; }

// ---- Header parameters ----------------------------------------------------------

namespace {

// The record's first unit in the file; a number outside the allocation
// would reach the column records, so it is refused.
long RecordUnit(const Table& table, int n, const char* operation) {
  if (n < 1 || n > table.maxpar) {
    Fail(kErrBadArgument, std::string(operation) + ":  parnum out of range");
  }
  return head::ParameterRecordUnit(n);
}

}  // namespace

int BinaryFormat::AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                                        const std::string& value_text) {
  std::string value, comment;
  header::SplitValueAndComment(type, value_text, value, comment);
  RefuseValueBeyondRecord(table, keyword, type, value);
  if (table.npar >= table.maxpar) ChangeSizes(table, table.maxpar + 5, -1, -1, -1);
  // A read-only table keeps its allocation.
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  const int n = ++table.npar;
  table.modified = true;  // the count went up, whatever follows
  Write(table, n, std::string(header::kRecordLength, ' '));
  // The access core's calls, with their checks (the member functions of
  // the same names are what they call).
  tables::PutHeaderParameterNumber(table, n, keyword, type, value);
  tables::PutHeaderComment(table, keyword, comment);
  return n;
}

std::string BinaryFormat::Read(Table& table, int n) {
  if (n < 1 || n > table.maxpar) return "";
  std::vector<std::uint8_t> bytes(header::kRecordLength, 0);
  unit_io::ReadAt(table.file, RecordUnit(table, n, "tbhrpr"), bytes.data(),
                  header::kRecordLength / 2, "tbhrpr");
  return head::GetText(bytes.data(), header::kRecordLength);
}

void BinaryFormat::Write(Table& table, int n, const std::string& record) {
  // A record made elsewhere that is longer than the file's (a text table's
  // keyword line, copied) is laid out again: its comment takes the room
  // the value leaves, and a value the record cannot hold is refused, never
  // cut.
  std::string stored = record;
  if (stored.size() > header::kRecordLength) {
    const header::Parameter p = header::ParseRecord(record);
    RefuseValueBeyondRecord(table, p.keyword, p.type, p.value);
    stored = header::BuildRecord(p.keyword, p.type, p.value, record);
  }
  std::vector<std::uint8_t> bytes(header::kRecordLength, 0);
  head::PutText(bytes.data(), bytes.size(), stored);
  unit_io::WriteAt(table.file, RecordUnit(table, n, "tbhwpr"), bytes.data(),
                   header::kRecordLength / 2);
}

std::size_t BinaryFormat::Room() const { return header::kRecordLength; }

// A parameter record holds a value of at most kRecordValueRoom characters:
// a longer one is refused before anything changes, naming the parameter.
void BinaryFormat::RefuseValueBeyondRecord(const Table& table, const std::string& keyword,
                                           int type, const std::string& value) {
  const std::size_t length = header::RecordValueLength(keyword, type, value);
  if (length <= header::kRecordValueRoom) return;
  Fail(kErrBadArgument, "header parameter `" + keyword + "' of table " + table.name +
                            ": its value of " + std::to_string(length) +
                            " characters is longer than the " +
                            std::to_string(header::kRecordValueRoom) +
                            " a binary table's parameter holds");
}

// A binary head keeps no comment lines.
void BinaryFormat::TakeComments(const Table&, Table&) {}

}  // namespace tables
