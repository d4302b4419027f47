/*
 * Routes host file writes, cuts and reads through a test fault hook and a process-wide change
 * counter, and tells files apart by device, inode and, where the host keeps it, birth time. Both
 * hooks live in heap objects that are never freed, so calls made during static destruction still
 * find them. WriteAt asks the hook how many bytes may go out, trims the pieces to that and calls
 * pwritev until all of them are written. It then raises any cut as an error.
 */
#include "host_seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "table_error.h"

namespace tables::host {
namespace {

FaultHook& Hook() {
  static auto* hook = new FaultHook;  // lives as long as the process
  return *hook;
}

std::uint64_t changes = 0;

IdentityHook& Identities() {
  static auto* hook = new IdentityHook;  // lives as long as the process
  return *hook;
}

}  // namespace

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

void Fault(std::string_view operation) {
  // The default, empty hook lets every operation through.
  if (Hook()) Hook()(operation);
}

std::uint64_t ChangeCount() { return changes; }
void NoteChange() { ++changes; }

std::string ErrorText(int error) { return std::strerror(error); }

void SetIdentityHook(IdentityHook hook) { Identities() = std::move(hook); }

FileIdentity IdentityOf(int fd, const std::string& label) {
  FileIdentity identity;
  struct statx status {};
  // With an empty path and AT_EMPTY_PATH, statx describes the descriptor itself. When statx fails,
  // fstat supplies only device and inode, and born_known stays false.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &status) == 0) {
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    if ((status.stx_mask & STATX_BTIME) != 0) {
      identity.born_known = true;
      identity.born_seconds = status.stx_btime.tv_sec;
      identity.born_nanoseconds = status.stx_btime.tv_nsec;
    }
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      throw TableError(kErrBadArgument, "cannot read the status of " + label + ": " + ErrorText(errno));
    }
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
  }
  if (Identities()) Identities()(identity);
  return identity;
}

namespace {

[[noreturn]] void FailWith(const std::string& what, const std::string& label, int error) {
  throw TableError(kErrBadArgument, "cannot " + what + " " + label + ": " + ErrorText(error));
}

// The bytes of an n-byte write the seam lets through (all, unless it
// stops the write short); the write is counted.
std::size_t WriteAllowed(std::size_t n) {
  std::size_t allowed = n;
  // Only ShortWrite is caught. Any other error from the hook escapes before NoteChange, so a
  // refused write is not counted. A limit larger than n allows the whole write.
  try {
    Fault("write");
  } catch (const ShortWrite& limit) {
    allowed = std::min(limit.bytes, n);
  }
  NoteChange();
  return allowed;
}

[[noreturn]] void FailShort(std::size_t written, std::size_t n, const std::string& label) {
  throw TableError(kErrBadArgument, "cannot write " + label + ": only " + std::to_string(written) +
                                        " of " + std::to_string(n) + " bytes were written");
}

}  // namespace

void WriteAt(int fd, off_t offset, const void* data, std::size_t n, const std::string& label) {
  WriteAt(fd, offset, std::vector<iovec>{{const_cast<void*>(data), n}}, label);
}

void WriteAt(int fd, off_t offset, std::vector<iovec> pieces, const std::string& label, std::size_t* written) {
  std::size_t total = 0;
  for (const iovec& piece : pieces) total += piece.iov_len;
  std::size_t own_count = 0;
  // This points at the caller's counter or at a local one. It is zeroed first, so a caller sees 0
  // after an empty write or an early failure.
  std::size_t& reached = written != nullptr ? *written : own_count;
  reached = 0;
  if (total == 0) return;
  const std::size_t allowed = WriteAllowed(total);
  // Only the bytes the seam lets through: the pieces past them are cut.
  std::size_t room = allowed;
  // Pieces of 10 and 20 bytes with 15 allowed become 10 and 5. Pieces after that become 0 bytes
  // long and are skipped below.
  for (iovec& piece : pieces) {
    piece.iov_len = std::min(piece.iov_len, room);
    room -= piece.iov_len;
  }
  std::size_t first = 0;
  // A write that stops short is continued; the next attempt then reports
  // why (a full disk, a file-size limit), or writes the rest.
  while (reached < allowed) {
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
    const ssize_t put = ::pwritev(fd, pieces.data() + first, count, offset + static_cast<off_t>(reached));
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      // A return of 0 sets no errno, so it is reported as a full disk.
      FailWith("write", label, put < 0 ? errno : ENOSPC);
    }
    reached += static_cast<std::size_t>(put);
    // This steps past the bytes just written. After 12 bytes from pieces of 10 and 5, the first
    // piece is empty and the second starts 2 bytes in with 3 left.
    for (auto left = static_cast<std::size_t>(put); left > 0;) {
      const std::size_t step = std::min(left, pieces[first].iov_len);
      pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + step;
      pieces[first].iov_len -= step;
      left -= step;
      if (pieces[first].iov_len == 0) ++first;
    }
  }
  // Every allowed byte has reached the file by this point, so the error reports allowed out of
  // total.
  if (allowed < total) FailShort(allowed, total, label);
}

void CutAt(int fd, off_t size, const std::string& label) {
  Fault("truncate");
  NoteChange();
  while (::ftruncate(fd, size) != 0) {
    if (errno != EINTR) FailWith("truncate", label, errno);
  }
}

std::size_t ReadAt(int fd, off_t offset, void* buffer, std::size_t n, const std::string& label) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWith("read", label, errno);
    }
    // A read of 0 means end of file, and the count returned is then below n.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace tables::host
