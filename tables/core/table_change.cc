#include "table_change.h"

#include <algorithm>

#include "formats.h"
#include "head.h"
#include "iraf_adapter.h"
#include "table_error.h"

namespace tables {
namespace {

std::uint64_t FormatChanges(Table& table) {
  return table.type == kFitsTable ? FormatFor(kFitsTable).ChangesMade(table) : 0;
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
  if (table_.file != file_ && table_.file != 0 && table_.type != kFitsTable) {
    // A file the failed call opened (a new table's): the transaction has
    // removed it; its handle goes too.
    try {
      iraf::DiscardFile(table_.file);
    } catch (const TableError&) {
    }
  }
  sizes_.Restore(table_);
  table_.file = file_;
  table_.modified = modified_;
  null_row_.Restore(table_.null_row);
  if (FormatChanges(table_) != format_changes_) FormatFor(kFitsTable).ChangeFailed(table_);
}

void TableChange::Commit() {
  if (table_.IsBinary() && table_.open && !table_.readonly && table_.file != 0 && !sizes_.Matches(table_)) {
    WriteSizeRecord(table_);
  }
  if (table_.type == kFitsTable) NoteHeadWritten(table_);
  transaction_.Commit();
  committed_ = true;
}

}  // namespace tables
