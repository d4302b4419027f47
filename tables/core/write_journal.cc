/*
 * Keeps what changes to one file overwrite, so that they can be undone. The file's stored size is
 * taken when the journal is made. Keep, called before each change, copies each old byte once, and
 * Undo writes them back and restores the size.
 */
#include "write_journal.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tables {

WriteJournal::WriteJournal(std::shared_ptr<host::File> file)
    : file_(std::move(file)), old_size_(file_->stored_size()) {}

void WriteJournal::Keep(off_t offset, off_t length) {
  off_t begin = offset;
  // Bytes past the old size need no copy, because Undo cuts them off.
  const off_t end = std::min(offset + length, old_size_);
  if (begin >= end) return;
  // The parts of [begin, end) that no earlier change has kept.
  auto next = kept_.upper_bound(begin);
  // Only gaps between kept ranges are read: with [0,10) and [20,30) kept, Keep(5,20) reads
  // [10,20).
  if (next != kept_.begin()) {
    auto before = std::prev(next);
    begin = std::max(begin, before->first + static_cast<off_t>(before->second.size()));
  }
  while (begin < end) {
    const off_t gap_end = next == kept_.end() ? end : std::min(end, next->first);
    if (begin < gap_end) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(gap_end - begin));
      bytes.resize(file_->ReadKept(begin, bytes.data(), bytes.size()));
      kept_bytes_ += bytes.size();
      kept_.emplace(begin, std::move(bytes));
    }
    if (next == kept_.end()) break;
    begin = std::max(begin, next->first + static_cast<off_t>(next->second.size()));
    ++next;
  }
}

void WriteJournal::Undo() {
  file_->DiscardPending();
  file_->RestoreSize(std::min(file_->stored_size(), old_size_));
  for (const auto& [at, bytes] : kept_) file_->Restore(at, bytes.data(), bytes.size());
  file_->RestoreSize(old_size_);
}

}  // namespace tables
