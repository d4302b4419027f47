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
#ifndef KELM_TABLES_CORE_HOST_FILE_H_
#define KELM_TABLES_CORE_HOST_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // its error can no longer be reported.
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Up to n bytes at `offset`; fewer only at the end of the file.
  std::size_t Read(off_t offset, void* buffer, std::size_t n);
  // n bytes at `offset`: now, or as part of the pending run.
  void Write(off_t offset, const void* buffer, std::size_t n);
  // The pending run to the host.
  void Flush();
  void Truncate(off_t size);
  // The first `size` bytes of `source` written from offset 0 on, in blocks
  // that each count as a write.
  void CopyFrom(File& source, off_t size);
  // Data and size on the disk.
  void Sync();
  // Flushes and closes, reporting what the host reports.
  void Close();
  off_t size() const { return size_; }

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
  // Drops the pending run (a failed change's).
  void DiscardPending();

  [[noreturn]] void FailWith(const std::string& what, int error) const;

 private:
  File(int fd, std::string path, std::string label);
  std::size_t ReadRaw(off_t offset, void* buffer, std::size_t n);
  std::size_t ReadThrough(off_t offset, void* buffer, std::size_t n);
  void WriteRaw(off_t offset, const void* buffer, std::size_t n);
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
};

// The host's message for an errno value.
std::string ErrorText(int error);

}  // namespace tables::host

#endif  // KELM_TABLES_CORE_HOST_FILE_H_
