#include "formats.h"

#include "table_error.h"

namespace tables {

void StorageFormat::Unsupported(const char* operation) const {
  Fail(kErrBadArgument, operation + std::string(":  not supported for ") + what_);
}

void StorageFormat::WriteEmptyRows(Table&, int, int) { Unsupported("extend rows"); }
void StorageFormat::GetElement(Table&, Column&, int, ElementValue&, long) {
  Unsupported("read element");
}
void StorageFormat::PutElement(Table&, Column&, int, const ElementValue&) {
  Unsupported("write element");
}
void StorageFormat::StoreKeywordLine(Table&, int, const std::string&) {
  Unsupported("store keyword line");
}

namespace {

StorageFormat*& Override(int type) {
  static StorageFormat* overrides[4] = {nullptr, nullptr, nullptr, nullptr};
  return overrides[type - kRowOrdered];
}

bool KnownType(int type) { return type >= kRowOrdered && type <= kFitsTable; }

}  // namespace

StorageFormat& FormatFor(int type) {
  if (KnownType(type) && Override(type) != nullptr) return *Override(type);
  return BuiltInFormatFor(type);
}

StorageFormat* FormatIfKnown(int type) { return KnownType(type) ? &FormatFor(type) : nullptr; }

StorageFormat& BuiltInFormatFor(int type) {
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

std::string HduBracket(const Table& table) {
  return table.hdu >= 0 ? "[" + std::to_string(table.hdu) + "]" : "";
}

ScopedFormatOverride::ScopedFormatOverride(int type, StorageFormat& format)
    : type_(type) {
  if (!KnownType(type)) Fail(kErrTableType, "table type is messed up");
  previous_ = Override(type);
  Override(type) = &format;
}

ScopedFormatOverride::~ScopedFormatOverride() { Override(type_) = previous_; }

}  // namespace tables
