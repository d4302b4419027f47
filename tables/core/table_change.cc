#include "table_change.h"

#include <algorithm>

#include "formats.h"
#include "table_error.h"

namespace tables {
namespace {

// The changes the table's format made outside the file transactions so far
// (none for a descriptor of no known type).
std::uint64_t FormatChanges(Table& table) {
  StorageFormat* format = FormatIfKnown(table.type);
  return format != nullptr ? format->ChangesMade(table) : 0;
}

}  // namespace

TableChange::SavedRow::SavedRow(const std::vector<std::uint8_t>& row) : size_(row.size()) {
  if (size_ <= short_.size()) {
    std::copy(row.begin(), row.end(), short_.begin());
  } else {
    long_ = row;
  }
}

void TableChange::SavedRow::Restore(std::vector<std::uint8_t>& row) const {
  if (size_ <= short_.size()) {
    row.assign(short_.begin(), short_.begin() + static_cast<std::ptrdiff_t>(size_));
  } else {
    row = long_;
  }
}

TableChange::TableChange(Table& table)
    : table_(table), sizes_(table), file_(table.file), modified_(table.modified),
      null_row_(table.null_row), format_changes_(FormatChanges(table)) {}

TableChange::~TableChange() {
  if (committed_) return;
  StorageFormat* format = FormatIfKnown(table_.type);
  if (format != nullptr && table_.file != file_ && table_.file != 0) {
    // A file the failed call opened (a new table's): the transaction has
    // removed it; its handle goes too.
    try {
      format->DiscardNew(table_);
    } catch (const TableError&) {
    }
  }
  sizes_.Restore(table_);
  table_.file = file_;
  table_.modified = modified_;
  null_row_.Restore(table_.null_row);
  format = FormatIfKnown(table_.type);
  if (format != nullptr && FormatChanges(table_) != format_changes_) format->ChangeFailed(table_);
}

void TableChange::Commit() {
  if (StorageFormat* format = FormatIfKnown(table_.type)) {
    format->ChangeDone(table_, !sizes_.Matches(table_));
  }
  transaction_.Commit();
  committed_ = true;
}

}  // namespace tables
