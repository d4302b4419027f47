#include "formats.h"

#include "table_error.h"

namespace tables {

void StorageFormat::Unsupported(const char* operation) const {
  Fail(kErrBadArgument, operation + std::string(":  not supported for ") + what_);
}

void StorageFormat::OpenExisting(Table&) { Unsupported("open"); }
void StorageFormat::ReadSize(Table&) { Unsupported("read sizes"); }
void StorageFormat::ReadColumns(Table&) { Unsupported("read columns"); }
void StorageFormat::ReadWhole(Table&) { Unsupported("read table"); }
void StorageFormat::Create(Table&) { Unsupported("create"); }
void StorageFormat::Flush(Table&) { Unsupported("flush"); }
void StorageFormat::Resync(Table&) { Unsupported("read the head again"); }
void StorageFormat::Close(Table&) {}
void StorageFormat::WriteSize(Table&) { Unsupported("write sizes"); }
void StorageFormat::WriteColumn(Table&, Column&) { Unsupported("write column"); }
void StorageFormat::Resize(Table&, const OldSizes&) { Unsupported("change allocation"); }
void StorageFormat::WriteNewColumns(Table&, int, int, int) {
  Unsupported("define columns");
}
void StorageFormat::AddColumnStore(Table&, Column&) { Unsupported("add column"); }
void StorageFormat::Rename(Table&, Column&) { Unsupported("rename column"); }
void StorageFormat::SetUnits(Table&, Column&) { Unsupported("set column units"); }
void StorageFormat::SetFormat(Table&, Column&) { Unsupported("set print format"); }
std::vector<int> StorageFormat::ArrayDimensions(Table&, Column&) {
  Unsupported("array dimensions");
}
void StorageFormat::SetArrayDimensions(Table&, Column&, const std::vector<int>&) {
  Unsupported("set array dimensions");
}
long StorageFormat::BufferSize(Table&) { Unsupported("buffer size"); }
void StorageFormat::StoreKeywordLine(Table&, int, const std::string&) {
  Unsupported("store keyword line");
}
void StorageFormat::PutHeaderValue(Table&, const std::string&, const ElementValue&) {
  Unsupported("put header parameter");
}
void StorageFormat::GetHeaderValue(Table&, const std::string&, ElementValue&) {
  Unsupported("get header parameter");
}
int StorageFormat::AppendHeaderParameter(Table&, const std::string&, int,
                                         const std::string&) {
  Unsupported("add header parameter");
}
void StorageFormat::PutHeaderParameter(Table&, int, const std::string&, int,
                                       const std::string&) {
  Unsupported("put header parameter");
}
StorageFormat::HeaderParameter StorageFormat::GetHeaderParameter(Table&, int) {
  Unsupported("get header parameter");
}
int StorageFormat::FindHeaderKeyword(Table&, const std::string&) {
  Unsupported("find header keyword");
}
std::string StorageFormat::GetHeaderComment(Table&, const std::string&) {
  Unsupported("get header comment");
}
void StorageFormat::PutHeaderComment(Table&, const std::string&, const std::string&) {
  Unsupported("put header comment");
}
void StorageFormat::CopyHeader(Table&, Table&) { Unsupported("copy header"); }
std::uint64_t StorageFormat::ChangesMade(Table&) { return 0; }
void StorageFormat::ChangeFailed(Table&) {}

namespace {

StorageFormat*& Override(int type) {
  static StorageFormat* overrides[4] = {nullptr, nullptr, nullptr, nullptr};
  return overrides[type - kRowOrdered];
}

bool KnownType(int type) { return type >= kRowOrdered && type <= kFitsTable; }

}  // namespace

StorageFormat& FormatFor(int type) {
  if (KnownType(type) && Override(type) != nullptr) return *Override(type);
  switch (type) {
    case kRowOrdered: return RowOrderedFormat();
    case kColumnOrdered: return ColumnOrderedFormat();
    case kTextTable: return TextFormat();
    case kFitsTable: return FitsFormat();
    default:
      Fail(kErrTableType, "table type is messed up");
  }
}

StorageFormat& FormatOf(const Table& table, const char* operation) {
  if (!KnownType(table.type)) {
    Fail(kErrTableType, operation + std::string(":  table type is messed up"));
  }
  return FormatFor(table.type);
}

ScopedFormatOverride::ScopedFormatOverride(int type, StorageFormat& format)
    : type_(type) {
  if (!KnownType(type)) Fail(kErrTableType, "table type is messed up");
  previous_ = Override(type);
  Override(type) = &format;
}

ScopedFormatOverride::~ScopedFormatOverride() { Override(type_) = previous_; }

}  // namespace tables
