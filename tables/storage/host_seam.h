// The seam every change the table library makes to a host file passes:
// writes, cuts, creations, renames, deletions, syncs. Tests install a hook
// that fails an operation on purpose (a write that stops short as on a
// full disk, any other step that raises an error), or that ends the
// process right before the k-th change, and count what an operation does.
#ifndef KELM_TABLES_STORAGE_HOST_SEAM_H_
#define KELM_TABLES_STORAGE_HOST_SEAM_H_

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tables::host {

// Called with the name of each file operation before it runs: "open",
// "read", "write", "seek", "flush", "close", "tempname", "rename",
// "delete", "copy", "truncate". A hook that throws makes the operation
// fail with that error; a hook that throws ShortWrite from a "write" makes
// that write reach the host at once and stop after `bytes` bytes, as on a
// full disk.
using FaultHook = std::function<void(std::string_view operation)>;
void SetFaultHook(FaultHook hook);
void Fault(std::string_view operation);
struct ShortWrite {
  std::size_t bytes = 0;
};

// Counts every operation that may change what a file position holds
// (writes, cuts, opens, closes, renames, deletions, undone changes), so
// that data read ahead can tell whether it is still what the file holds.
std::uint64_t ChangeCount();
void NoteChange();

// The host's message for an errno value.
std::string ErrorText(int error);

// ---- What a file is ---------------------------------------------------------
// What tells the file open as `fd` from every other file, now and later:
// its device and inode number, and its birth time where the host keeps one
// (an inode number is given to a new file once the old one is deleted).
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t born_seconds = 0;
  std::uint32_t born_nanoseconds = 0;
  bool born_known = false;
  bool operator==(const FileIdentity&) const = default;
};
// Errors name the file by `label`.
FileIdentity IdentityOf(int fd, const std::string& label);
// Tests make the seam report another identity (a new file given a deleted
// file's inode number): the hook may change what IdentityOf returns.
using IdentityHook = std::function<void(FileIdentity&)>;
void SetIdentityHook(IdentityHook hook);

// ---- The calls that change files --------------------------------------------
// Each passes the hook first ("write", "truncate") and is counted. Errors
// raise a TableError naming the file by `label`; a write that stops short
// (a full disk, a file-size limit) is such an error, never a silent loss.
//
// n bytes at `offset`.
void WriteAt(int fd, off_t offset, const void* data, std::size_t n, const std::string& label);
// Pieces laid end to end from `offset`, as one write; `written`, when
// given, is set to the bytes that reached the file, also when it fails.
void WriteAt(int fd, off_t offset, std::vector<iovec> pieces, const std::string& label,
             std::size_t* written = nullptr);
// The file cut (or extended with zeros) to `size`.
void CutAt(int fd, off_t size, const std::string& label);
// Up to n bytes at `offset`, fewer only at the end of the file.
std::size_t ReadAt(int fd, off_t offset, void* buffer, std::size_t n, const std::string& label);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_HOST_SEAM_H_
