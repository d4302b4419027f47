// One writer of a table at a time, and readers in other processes that
// never see a flush point half made.
//
// Three bytes of the table's file, far past anything it holds, carry
// open-file-description locks (fcntl F_OFD_SETLK): they belong to the open
// file, so that no close of another descriptor of the process drops them,
// and the host drops them when the open file's last descriptor goes (the
// process ends, however it ends).
//  - The writer byte: held exclusive by the process that has the file open
//    for writing, from its open to its close. A second writer, in any
//    process, is refused at its open.
//  - The read byte: shared by every reader for as long as it has the file
//    open; held exclusive by the writer from before it overwrites or cuts
//    anything of the last flush point until that flush point is complete or
//    undone. So a reader sees one flush point from its open to its close,
//    and a journal counts on the host only while its writer holds this
//    byte, or after the writer died (journal.h, recovery.h).
//  - The pending byte: the writer takes it, exclusive, before it waits for
//    the readers to go; a reader takes it, shared, only while it takes the
//    read byte. New readers wait while a writer waits: a stream of readers
//    cannot starve it.
//  - The restoring byte: a reader that restores a dead writer's flush point
//    (recovery.h) takes it, shared, before it takes the writer byte, and
//    gives it up after the writer byte. A writer that finds the writer
//    byte held while it is held waits for the restore (as long as for
//    readers) instead of being refused: a reader never fails a writer's
//    open.
// Every wait is bounded (SetLockWaits): a writer that waits too long for
// readers fails its flush point, and what it wrote stays held; a reader
// that waits too long for a flush point fails its open.
// Once a signal has asked for the end of the process (process_end.h), a
// reader's wait, which changes nothing, ends at once; and every writer's
// wait from then on, the end's write-out of each table included, ends
// within one writer's wait of the moment the end was first waited for.
//
// Where the file system gives no such locks, every step succeeds at once,
// and nothing is promised between processes.
#ifndef KELM_TABLES_STORAGE_TABLE_LOCK_H_
#define KELM_TABLES_STORAGE_TABLE_LOCK_H_

#include <chrono>
#include <csignal>
#include <string>

#include "table_error.h"

namespace tables::host {

// The refusal of a file that is there: another process writes it, or what
// a journal beside it says keeps it from being opened now. Never to be
// taken for a file that is not there.
class OpenRefused : public TableError {
 public:
  using TableError::TableError;
};

// How long a writer waits for readers to close the file before it fails a
// flush point (10 s), and a reader for a flush point in progress before it
// fails its open (60 s).
void SetLockWaits(std::chrono::milliseconds writer_waits, std::chrono::milliseconds reader_waits);
std::chrono::milliseconds ReaderWait();
// The process is ending (its write-out begins): the writers' waits from
// now on end within one writer's wait in all, not one each.
void EndWritersWaits();

// Set (from a signal handler) while the end of the process waits for the
// running library call to return (process_end.h), and cleared when that
// end begins: a wait that changes nothing gives up at once meanwhile.
inline volatile std::sig_atomic_t end_requested = 0;
inline bool EndRequested() { return end_requested != 0; }

class TableLock {
 public:
  // The locks of the file open as `fd` (for writing, where the writer's
  // locks are to be taken); errors name it by `label`. None is held yet.
  TableLock(int fd, std::string label);

  // Takes the writer byte; false when another open file holds it.
  bool TakeWriter();
  // The same for an opener that writes: while a reader restores the file
  // it waits, at most a writer's wait, then takes it. kBusy when another
  // process writes the file, kRestoring when a restore outlasts the wait.
  enum class Writer { kTaken, kBusy, kRestoring };
  Writer TakeWriterAfterRestores();
  // A reader's restore: the restoring byte, then the writer byte (false,
  // and nothing held, when another open file holds it); and both given
  // back, the writer byte first (never an error: the descriptor's close
  // gives back what is left).
  bool BeginRestore();
  void EndRestore();
  // Whether another open file holds the writer byte (asked, not taken).
  bool WriterElsewhere();
  // A reader's share of the read byte, taken once no flush point is in
  // progress; OpenRefused when one goes on too long.
  void BeginRead();
  void EndRead();
  // The read byte, exclusive, once every reader has closed the file; a
  // TableError when they take too long. Nothing is held after a failure.
  void BeginOverwrite();
  void EndOverwrite();

  // False where the file system gives no locks.
  bool supported() const { return supported_; }

 private:
  enum class Take { kTaken, kBusy, kEnding };
  enum class Waiter { kReader, kWriter };
  // One lock (F_RDLCK, F_WRLCK or F_UNLCK) of one byte, without waiting.
  Take Set(int byte, short type);
  // Whether another open file holds the byte.
  bool HeldElsewhere(int byte);
  // The same, tried again until the deadline (or, for a reader, until the
  // process is to end: kEnding).
  Take SetBy(int byte, short type, Waiter waiter, std::chrono::steady_clock::time_point deadline);

  int fd_;
  std::string label_;
  bool supported_ = true;
};

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_TABLE_LOCK_H_
