/*
 * Chooses and keeps the storage format that serves each table type, and the cells of that format,
 * in two arrays indexed by `type - kRowOrdered`. Choose fills a format slot on first lookup, and
 * ChooseCells fills the matching cells slot from whatever Serving returns. ScopedFormatOverride
 * swaps both slots together and puts them back, so formats and cells stay in step.
 */
#include "formats.h"

#include "table_error.h"

namespace tables {

void StorageFormat::Unsupported(const char* operation) const {
  Fail(kErrBadArgument, operation + std::string(":  not supported for ") + what_);
}

void StorageFormat::StoreKeywordLine(Table&, int, const std::string&) {
  Unsupported("store keyword line");
}

namespace format_choice {

StorageFormat* serving[kFitsTable - kRowOrdered + 1] = {};

TableCells* serving_cells[kFitsTable - kRowOrdered + 1] = {};

StorageFormat* Choose(int type) {
  StorageFormat*& slot = serving[type - kRowOrdered];
  if (slot == nullptr) slot = &BuiltInFormatFor(type);
  return slot;
}

TableCells* ChooseCells(int type) {
  TableCells*& slot = serving_cells[type - kRowOrdered];
  // Going through Serving means a format put in place by an override, and not only the built-in
  // one, supplies the cells.
  if (slot == nullptr) slot = &Serving(type)->Cells();
  return slot;
}

void RefuseType(const char* operation) {
  // A null operation, as FormatFor passes, gives the message with no prefix.
  if (operation == nullptr) Fail(kErrTableType, "table type is messed up");
  Fail(kErrTableType, operation + std::string(":  table type is messed up"));
}

}  // namespace format_choice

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

std::string HduBracket(const Table& table) {
  return table.hdu >= 0 ? "[" + std::to_string(table.hdu) + "]" : "";
}

ScopedFormatOverride::ScopedFormatOverride(int type, StorageFormat& format)
    : type_(type) {
  // Serving returns null for a type outside the arrays, so this check comes before any indexing;
  // it also fills the format slot, so `previous_` is never null.
  if (format_choice::Serving(type) == nullptr) Fail(kErrTableType, "table type is messed up");
  StorageFormat*& slot = format_choice::serving[type - kRowOrdered];
  TableCells*& cells_slot = format_choice::serving_cells[type - kRowOrdered];
  previous_ = slot;
  // The cells slot may still be null here; restoring null later means the cells are chosen again
  // on next use.
  previous_cells_ = cells_slot;
  slot = &format;
  cells_slot = &format.Cells();
}

// Nested overrides of one type must end in reverse order, or a stale format is put back.
ScopedFormatOverride::~ScopedFormatOverride() {
  format_choice::serving[type_ - kRowOrdered] = previous_;
  format_choice::serving_cells[type_ - kRowOrdered] = previous_cells_;
}

}  // namespace tables
