// A file of the host system, read and written by byte offset: the one place
// through which every byte the table library writes passes.
//
// A write is offered to the test seam first, then to the running file
// transaction (which keeps what it overwrites), and is counted to its last
// byte when it reaches the host: a write that stops short, for a full disk
// or a file-size limit, is an error naming the file, never a silent loss.
//
// Small writes that follow one another are gathered into one pending run
// (at most the window's size) and reach the host when the run cannot take
// the next write, or at Flush, Sync, Truncate and a read of those bytes from
// the host; a file transaction flushes every file it saw written before it
// commits, so that a failure is still the failing call's. Reads go through
// an aligned window that writes keep up to date, so that cell-sized reads do
// not each cost a system call.
//
// A file that holds its writes (HoldWrites; the binary tables' files) keeps
// what calls write while a file transaction runs in memory, across calls
// (held_pages.h), and writes it out at a flush point: Flush, Sync and Close,
// and the end of a call when more than HeldLimit() bytes are held. Until
// then the host keeps what it held at the last flush point; a call that
// fails puts the held pages back as they were before it, and a failed write
// at a flush point leaves the host as it was before that point, the pages
// still held. Outside a transaction such a file writes out what it holds and
// then writes through, as any other.
#ifndef KELM_TABLES_CORE_HOST_FILE_H_
#define KELM_TABLES_CORE_HOST_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "held_pages.h"

namespace tables::host {

// ---- Test seam -----------------------------------------------------------------
// Called with the name of each file operation ("open", "read", "write",
// "seek", "flush", "close", "tempname", "rename", "delete", "copy",
// "truncate") before it runs. A hook that throws makes the operation fail
// with that error; a hook that throws ShortWrite from a "write" makes that
// write reach the host at once and stop after `bytes` bytes, as on a full
// disk.
using FaultHook = std::function<void(std::string_view operation)>;
void SetFaultHook(FaultHook hook);
void Fault(std::string_view operation);
struct ShortWrite {
  std::size_t bytes = 0;
};

// Counts every operation that may change what a file position holds
// (writes, truncations, opens, closes, renames, deletes, undone changes).
std::uint64_t ChangeCount();
void NoteChange();

// The bytes a file holds past which the end of a call is a flush point
// (64 MiB; tests make it smaller).
std::size_t HeldLimit();
void SetHeldLimit(std::size_t bytes);


class File : public std::enable_shared_from_this<File> {
 public:
  // Opens an existing file, for reading only or for reading and writing.
  // Errors name the file by `label` (the name the caller knows it by).
  static std::shared_ptr<File> Open(const std::string& path, const std::string& label,
                                    bool writable);
  // Creates a file that must not exist yet, readable and writable, with
  // `mode` (less the process's umask).
  static std::shared_ptr<File> Create(const std::string& path, const std::string& label,
                                      mode_t mode = 0666);
  // The same, but nullptr when the name is taken.
  static std::shared_ptr<File> CreateIfFree(const std::string& path, const std::string& label,
                                            mode_t mode);
  // A pending run that nobody flushed is written here as a last resort;
  // its error can no longer be reported. What the file still holds is
  // dropped: a close writes it out.
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Up to n bytes at `offset`; fewer only at the end of the file.
  std::size_t Read(off_t offset, void* buffer, std::size_t n);
  // n bytes at `offset`: now, as part of the pending run, or held.
  void Write(off_t offset, const void* buffer, std::size_t n);
  // The pending run, and what the file holds, to the host.
  void Flush();
  // The pending run alone.
  void FlushPending();
  // Not for a file that holds writes.
  void Truncate(off_t size);
  // The first `size` bytes of `source` written from offset 0 on, in blocks
  // that each count as a write.
  void CopyFrom(File& source, off_t size);
  // n bytes of another file (or of this one, at places that do not
  // overlap) from `from` on, written at `to`, as a Read of them and a Write
  // would, when this file holds what the running transaction writes: then
  // straight into the held pages, with no block between. False, and
  // nothing done, otherwise. A read that fails or comes
  // back short fails the call, whose transaction puts back what was done.
  bool WriteFrom(File& source, off_t from, off_t to, std::size_t n);
  // Data and size on the disk.
  void Sync();
  // Flushes and closes, reporting what the host reports.
  void Close();
  // The file's size as its readers see it (what is pending or held
  // included).
  off_t size() const;
  // What the host holds, with the pending run: the size a journal of the
  // host's bytes starts from.
  off_t stored_size() const { return size_; }

  // ---- Held writes ----------------------------------------------------------
  void HoldWrites();
  bool holds_writes() const { return held_ != nullptr; }
  std::size_t held_bytes() const;
  // Forgets what the file holds: its content lives on elsewhere (a
  // rewritten file), and the host keeps what it held at the last flush
  // point.
  void DropHeld();
  // For the file transaction: call `call` (FileTransaction::Current())
  // committed, or failed; every file whose held pages it changed or wrote
  // out learns it.
  static void CommitHeld(std::uint64_t call);
  static void UndoHeld(std::uint64_t call);
  // A file the running transaction throws away whole when it fails, so that
  // its held writes need nothing kept for that call.
  void MarkDisposable();
  // Writes into what the file holds, outside any transaction, in one step:
  // they are all held, or (an error) none is. False, and nothing held, when
  // a transaction runs or the held bytes would pass the limit.
  struct HeldWrite {
    off_t offset = 0;
    const void* data = nullptr;
    std::size_t n = 0;
  };
  bool PutHeld(std::span<const HeldWrite> writes);
  // The same for one write, at its quickest where it lands in a page held
  // and changed already (an element put row by row).
  bool PutHeld(const HeldWrite& write);

  // The read window, in bytes (at least 512, rounded up to 512); the
  // pending run holds at most as much.
  std::size_t window_bytes() const { return window_capacity_; }
  void set_window_bytes(std::size_t bytes);

  const std::string& path() const { return path_; }
  const std::string& label() const { return label_; }
  // Another name for the same file after a rename.
  void set_path(const std::string& path) { path_ = path; }
  int descriptor() const { return fd_; }
  // Whether a transaction keeps what writes to this file overwrite (not for
  // files that are thrown away whole when a change fails).
  bool journaled() const { return journaled_; }
  void set_journaled(bool journaled) { journaled_ = journaled; }

  // For keeping and undoing a change: reads past the test seam, and writes
  // that go straight to the host past the seam and the transaction.
  std::size_t ReadKept(off_t offset, void* buffer, std::size_t n);
  void Restore(off_t offset, const void* buffer, std::size_t n);
  void RestoreSize(off_t size);
  // Drops the pending run (a failed change's); what the file holds stays.
  void DiscardPending();

  [[noreturn]] void FailWith(const std::string& what, int error) const;

 private:
  File(int fd, std::string path, std::string label);
  std::size_t ReadRaw(off_t offset, void* buffer, std::size_t n);
  std::size_t ReadThrough(off_t offset, void* buffer, std::size_t n);
  std::size_t ReadHost(off_t offset, void* buffer, std::size_t n, off_t limit);
  std::size_t ReadHeld(off_t offset, void* buffer, std::size_t n);
  void WriteRaw(off_t offset, const void* buffer, std::size_t n);
  void WriteHeld(off_t offset, const void* buffer, std::size_t n);
  void HoldWrite(off_t offset, std::size_t n, const HeldPages::Source& source);
  HeldPages::Loader Loader();
  void WriteOutHeld();
  void KeepWindow(off_t offset, const void* buffer, std::size_t n);
  bool Pend(off_t offset, const void* buffer, std::size_t n);
  void FlushIfOverlapping(off_t offset, std::size_t n);

  int fd_;
  std::string path_, label_;
  off_t size_ = 0;        // with the pending run
  off_t host_size_ = 0;   // what the host holds
  bool journaled_ = true;
  std::size_t window_capacity_ = 64 * 1024;
  std::vector<std::uint8_t> window_;
  off_t window_start_ = 0;
  std::size_t window_length_ = 0;  // bytes of the window that hold file data
  std::vector<std::uint8_t> pending_;
  off_t pending_start_ = 0;
  std::unique_ptr<HeldPages> held_;
  std::uint64_t disposable_call_ = 0;  // the call that throws the file away on failure
  std::uint64_t held_call_ = 0;        // the last call that changed or wrote out what it holds
};

// The host's message for an errno value.
std::string ErrorText(int error);

}  // namespace tables::host

#endif  // KELM_TABLES_CORE_HOST_FILE_H_
