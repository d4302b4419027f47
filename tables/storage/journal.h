// The rollback journal of a table's file: while a flush point is in
// progress, the file beside it ("<name>-journal", side_files.h) holds what
// undoes it, and what tells whether the file is still as its writer left
// it.
//
// A journal belongs to one file. Its header names the file by what tells
// it from every other (device, inode, birth time: host_seam.h), the file's
// size at the last flush point and when the flush point began, a number of
// the flush point's own, how far its records go, and a checksum of all of
// it. Its records, each with a checksum of its head and one of its bytes
// (seeded with the flush point's number), are of two kinds:
//  - kept bytes: what the file held at a place before the flush point first
//    overwrote it (at most 1 MiB a record);
//  - a write: where a write of the file is about to go, and a checksum of
//    every 512 bytes it puts where the file held bytes of the last flush
//    point.
// Records are written first and made to count (Seal: the header's end
// moves past them) before the file changes as they say. So at any instant
// each part of the file that the flush point changed holds the bytes kept
// for it, or what one of its writes put there, or, at the one place where
// the last writes stopped, some of each.
//
// On the host a journal is in one of three states:
//  - hot: a flush point is in progress; undoing it writes the kept bytes
//    back and gives the file its old size (its writer may have begun to
//    undo it: it is then marked undoing, and is hot all the same);
//  - committed: every page of the flush point is written; finishing it cuts
//    the file to the size it ends at;
//  - retired: the flush point is complete or undone, and the journal counts
//    for nothing (it waits for the next flush point, or goes with its
//    writer).
// Its name never holds a journal without a whole header: it is made under
// a temporary name and renamed into place.
//
// A journal found beside a file is played back only when it is whole (every
// checksum holds, it reaches as far as its header says), of this very file,
// and the file is as its writer left it (its size, and each part the
// records cover, as above). (The file is cut only past the commit point,
// and at the end of an undo.) Anything else is refused, never played back and
// never ignored: no bytes nobody wrote reach the file.
//
// The journal protects against a process that dies at any instant, not
// against the loss of power: nothing here waits for the disk.
#ifndef KELM_TABLES_STORAGE_JOURNAL_H_
#define KELM_TABLES_STORAGE_JOURNAL_H_

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host_seam.h"

namespace tables::host {

class Journal {
 public:
  // The journal beside the file at `path` (open as `file_fd`, named `label`
  // in errors), made on the host with the file's permission bits, and its
  // owner where the process may set it, for a flush point that begins (as
  // Start).
  static std::unique_ptr<Journal> Create(const std::string& path, const std::string& label, int file_fd,
                                         off_t flush_size, off_t host_size);
  // Closes the journal; it stays on the host unless removed.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // A flush point of the file `file` begins (in a journal that counted for
  // nothing): its last one left it at `flush_size`, and the host holds
  // `host_size` bytes of it now.
  void Start(const FileIdentity& file, off_t flush_size, off_t host_size);
  // What the file open as `fd` holds at [offset, offset + n), kept. Counts
  // once sealed.
  void Keep(int fd, off_t offset, std::size_t n);
  // A write of `pieces` at `offset` (a multiple of 512) is about to be
  // made, with the checksums of what it writes below `limit`. Counts
  // once sealed.
  void NoteWrite(off_t offset, std::span<const iovec> pieces, off_t limit);
  // What was kept and noted since the last seal counts: the file may now
  // change as it says. A failure here, or in the steps before it, leaves
  // the journal as the last seal left it.
  void Seal();
  // The commit point of a flush point that ends with the file at `size`.
  void MarkCommitted(off_t size);
  // The flush point is complete, or undone: the journal counts for nothing.
  void Retire();
  // The journal goes from the host.
  void Remove();
  // Undoes the flush point in progress on the file open as `fd` (its
  // writer's own undo): every kept byte the file no longer holds written
  // back, and the old size given back.
  void PlayBack(int fd);

  off_t flush_size() const { return flush_size_; }

  // ---- A journal found beside a file (recovery.h) --------------------------------
  enum class State {
    kNone,  // no journal
    kIdle,  // one that counts for nothing
    kHot,   // a flush point in progress or committed, whole and of this file
  };
  // What the journal beside the file at `path` (open as `fd`) says; an
  // OpenRefused when it may not be played back: not a regular file, cannot
  // be read, damaged, of another file, or the file is not as its writer
  // left it. Changes nothing.
  static State Inspect(const std::string& path, const std::string& label, int fd);
  // Finishes or undoes the flush point the hot journal beside the file at
  // `path` stands for (the file open for writing as `fd`, under its
  // writer's lock), then removes the journal, or retires it where it
  // cannot be removed. An OpenRefused, naming the cause, when it may not or
  // cannot.
  static void Restore(const std::string& path, const std::string& label, int fd);
  // The spent journal open as `fd` at `journal_path`, taken over by a
  // writer that may not remove it (spent_journal.h).
  static std::unique_ptr<Journal> TakeOver(int fd, const std::string& journal_path, const std::string& label);

 private:
  Journal(int fd, std::string path, std::string label);
  [[noreturn]] void FailWith(const std::string& what, int error) const;
  // The name of the file the journal is of, for its header.
  std::string FileName() const;
  void WriteHeader(std::uint32_t state, off_t final_size);
  // A record to append.
  void AddRecord(std::uint32_t kind, off_t offset, const std::uint8_t* bytes, std::size_t n);
  // Appends the records that wait, past the last seal.
  void Append();

  int fd_;
  std::string path_, label_;
  FileIdentity file_;
  std::uint64_t nonce_ = 0;
  std::uint64_t batch_ = 0;  // the seals of this flush point
  bool undoing_ = false;     // its writer began to undo it
  off_t flush_size_ = 0, start_size_ = 0;
  off_t most_ = 0;    // the most bytes the file had since Start (its writes)
  off_t sealed_ = 0;  // the journal's bytes that count
  off_t end_ = 0;     // and those written past them
  std::vector<std::uint8_t> pending_;  // records to append
};

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_JOURNAL_H_
