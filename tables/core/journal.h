// The rollback journal of a table's file: while a flush point is in
// progress, the file beside it ("<name>-journal", side_files.h) holds the
// file's size at the last flush point and the bytes it held then of every
// page written since, each kept before the page is first overwritten.
//
// On the host a journal goes through three states:
//  - rolling back: a header naming the file (device, inode, name), its size
//    at the last flush point and a number of the flush point's own, then
//    records of old bytes, each checked with that number. Each record
//    is complete on the host before the bytes it keeps are overwritten (its
//    bytes first, its head, which makes it count, last); a record cut short
//    by a crash kept nothing that was overwritten.
//  - committed: every page of the flush point is written, and the header
//    says the size the flush point ends at; only the file's cut to that
//    size may be missing.
//  - retired: the flush point is complete (or was undone); the header is
//    cleared to zeros, and the journal waits for the next flush point
//    (whose records overwrite the old, which no longer pass its check).
//    Its writer holds it, locked, until the file's last handle goes.
// A process that dies leaves the file and its journal in one of the three
// states; the file's next writer finishes the work (Recover) before it
// reads the file: rolling back writes the kept bytes back and gives the
// file its old size, committed cuts the file, retired needs nothing. Either
// way the file is the state of a flush point, and the journal goes.
//
// The journal protects against a process that dies at any instant, not
// against the loss of power: nothing here waits for the disk.
#ifndef KELM_TABLES_CORE_JOURNAL_H_
#define KELM_TABLES_CORE_JOURNAL_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tables::host {

class Journal {
 public:
  // The journal beside the file at `path` (named `label` in errors), made
  // on the host and locked for as long as this object lives. It counts for
  // nothing until Start.
  static std::unique_ptr<Journal> Create(const std::string& path, const std::string& label);
  // Closes the journal; it stays on the host unless removed.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // A flush point of the file (open with status `file`) begins, from the
  // size `flush_size` the last one left: the header, with a number of this
  // flush point's own that tells its records from those of earlier ones
  // still in the journal's file.
  void Start(const struct stat& file, off_t flush_size);
  // Keeps what the file open as `fd` holds at [offset, offset + n): once
  // this returns, the file may be overwritten there.
  void Keep(int fd, off_t offset, std::size_t n);
  // The commit point of a flush point that ends with the file at `size`.
  void MarkCommitted(off_t size);
  // The flush point is complete, or undone: the journal counts for nothing
  // again (its header cleared) and waits for the next one.
  void Retire();
  // The journal goes from the host.
  void Remove();
  // Undoes the flush point in progress on the file open as `fd`: every kept
  // byte written back and the old size given back.
  void PlayBack(int fd);

  off_t flush_size() const { return flush_size_; }

  // What a journal beside a file at open means for the file's opener.
  enum class Found {
    kNone,      // no journal, or one that counts for nothing: the file is a flush point
    kRestored,  // a dead process's flush point was finished or undone
    kInUse,     // another live process writes the file (a reader: is in a flush point of it)
    kTorn,      // a dead process's flush point waits for a writer
  };
  // Looks for the journal of the file at `path`, open as `fd` with status
  // `file`. A writer finishes or undoes a dead process's flush point; a
  // reader only learns that it would have to.
  static Found Recover(const std::string& path, const std::string& label, int fd,
                       const struct stat& file, bool may_write);

 private:
  Journal(int fd, std::string path, std::string label);
  [[noreturn]] void FailWith(const std::string& what, int error) const;

  int fd_;
  std::string path_, label_;
  std::uint64_t nonce_ = 0;
  off_t flush_size_ = 0;
  off_t header_bytes_ = 0;
  off_t end_ = 0;  // the journal's bytes that count
};

}  // namespace tables::host

#endif  // KELM_TABLES_CORE_JOURNAL_H_
