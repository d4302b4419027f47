// What writes to one file overwrote, kept so that they can be undone: the
// file's size when the journal began and the old bytes of every range
// written or cut off since, each kept once, before its first change.
#ifndef KELM_TABLES_CORE_WRITE_JOURNAL_H_
#define KELM_TABLES_CORE_WRITE_JOURNAL_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host_file.h"

namespace tables {

class WriteJournal {
 public:
  explicit WriteJournal(std::shared_ptr<host::File> file);

  // Before a write or truncation of `length` bytes at `offset`.
  void Keep(off_t offset, off_t length);
  // Drops what is pending, writes the kept bytes back and gives the file its
  // old size.
  void Undo();

  host::File& file() const { return *file_; }
  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  std::shared_ptr<host::File> file_;
  off_t old_size_;
  std::map<off_t, std::vector<std::uint8_t>> kept_;  // disjoint ranges by start
  std::size_t kept_bytes_ = 0;
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_WRITE_JOURNAL_H_
