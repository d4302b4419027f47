// One call that may change a table: the table's file and its descriptor
// change together, whole, or not at all.
//
// The call runs inside a file transaction (file_transaction.h). When it
// completes, a binary table whose counts changed gets its size record
// written, so that the file alone holds the complete result of every call
// that returned; then the transaction commits. When it fails, the
// descriptor's sizes, file and null row are put back, the transaction undoes
// what the call wrote, and a format that changes its files outside the
// transaction (FITS) is told to keep the failed change from its file.
#ifndef KELM_TABLES_CORE_TABLE_CHANGE_H_
#define KELM_TABLES_CORE_TABLE_CHANGE_H_

#include <array>
#include <cstdint>
#include <vector>

#include "descriptor.h"
#include "file_transaction.h"
#include "parameters.h"

namespace tables {

class TableChange {
 public:
  explicit TableChange(Table& table);
  // Without a commit: undoes the call.
  ~TableChange();
  TableChange(const TableChange&) = delete;
  TableChange& operator=(const TableChange&) = delete;

  void Commit();

 private:
  // The null row as it was, kept without an allocation when it is short:
  // every call that may change a table keeps it.
  class SavedRow {
   public:
    explicit SavedRow(const std::vector<std::uint8_t>& row);
    void Restore(std::vector<std::uint8_t>& row) const;

   private:
    std::size_t size_;
    std::array<std::uint8_t, 256> short_;
    std::vector<std::uint8_t> long_;
  };

  Table& table_;
  const SavedSizes sizes_;
  const std::int64_t file_;
  const bool modified_;
  const SavedRow null_row_;
  const std::uint64_t format_changes_;
  FileTransaction transaction_;
  bool committed_ = false;
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_TABLE_CHANGE_H_
