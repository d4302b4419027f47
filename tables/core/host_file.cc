#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_transaction.h"
#include "table_error.h"

namespace tables::host {
namespace {

constexpr std::size_t kWindowGrain = 512;
// Bytes moved per write when one file is copied into another.
constexpr std::size_t kCopyBlock = 1 << 20;

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

std::uint64_t changes = 0;

}  // namespace

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

void Fault(std::string_view operation) {
  if (Hook()) Hook()(operation);
}

std::uint64_t ChangeCount() { return changes; }
void NoteChange() { ++changes; }

std::string ErrorText(int error) { return std::strerror(error); }

File::File(int fd, std::string path, std::string label)
    : fd_(fd), path_(std::move(path)), label_(std::move(label)) {
  struct stat st {};
  if (fstat(fd_, &st) == 0) size_ = host_size_ = st.st_size;
}

File::~File() {
  try {
    Flush();
  } catch (const TableError&) {
  }
  if (fd_ >= 0) ::close(fd_);
  NoteChange();
}

std::shared_ptr<File> File::Open(const std::string& path, const std::string& label,
                                 bool writable) {
  Fault("open");
  NoteChange();
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw TableError(kErrBadArgument, "cannot open " + label + ": " + ErrorText(error));
  }
  return std::shared_ptr<File>(new File(fd, path, label));
}

std::shared_ptr<File> File::Create(const std::string& path, const std::string& label,
                                   mode_t mode) {
  std::shared_ptr<File> file = CreateIfFree(path, label, mode);
  if (!file) throw TableError(kErrBadArgument, "cannot create " + label + ": " + ErrorText(EEXIST));
  return file;
}

std::shared_ptr<File> File::CreateIfFree(const std::string& path, const std::string& label,
                                         mode_t mode) {
  Fault("open");
  NoteChange();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return nullptr;
    throw TableError(kErrBadArgument, "cannot create " + label + ": " + ErrorText(error));
  }
  return std::shared_ptr<File>(new File(fd, path, label));
}

void File::FailWith(const std::string& what, int error) const {
  throw TableError(kErrBadArgument, "cannot " + what + " " + label_ + ": " + ErrorText(error));
}

void File::set_window_bytes(std::size_t bytes) {
  Flush();
  bytes = std::max(bytes, kWindowGrain);
  window_capacity_ = (bytes + kWindowGrain - 1) / kWindowGrain * kWindowGrain;
  window_.clear();
  window_.shrink_to_fit();
  window_length_ = 0;
}

// ---- Reading -------------------------------------------------------------------------

void File::FlushIfOverlapping(off_t offset, std::size_t n) {
  if (pending_.empty()) return;
  const off_t end = offset + static_cast<off_t>(n);
  const off_t pending_end = pending_start_ + static_cast<off_t>(pending_.size());
  if (offset < pending_end && pending_start_ < end) Flush();
}

std::size_t File::ReadRaw(off_t offset, void* buffer, std::size_t n) {
  FlushIfOverlapping(offset, n);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWith("read", errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t File::Read(off_t offset, void* buffer, std::size_t n) {
  Fault("read");
  return ReadThrough(offset, buffer, n);
}

std::size_t File::ReadKept(off_t offset, void* buffer, std::size_t n) {
  // Bytes kept before a change are read once: from the window when it has
  // them, else just those bytes, so that cells kept all over a file do not
  // each refill the window.
  const off_t window_end = window_start_ + static_cast<off_t>(window_length_);
  if (window_length_ > 0 && offset >= window_start_ && offset + static_cast<off_t>(n) <= window_end) {
    return ReadThrough(offset, buffer, n);
  }
  if (n == 0 || offset >= size_) return 0;
  return ReadRaw(offset, buffer, std::min<std::size_t>(n, static_cast<std::size_t>(size_ - offset)));
}

std::size_t File::ReadThrough(off_t offset, void* buffer, std::size_t n) {
  if (n == 0 || offset >= size_) return 0;
  // Large reads go straight to the caller; the window only serves the small
  // ones, which would otherwise each cost a system call.
  if (n >= window_capacity_) return ReadRaw(offset, buffer, n);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const off_t at = offset + static_cast<off_t>(done);
    if (window_length_ == 0 || at < window_start_ ||
        at >= window_start_ + static_cast<off_t>(window_length_)) {
      if (at >= size_) break;
      window_.resize(window_capacity_);
      window_start_ = at - at % static_cast<off_t>(window_capacity_);
      window_length_ = 0;
      window_length_ = ReadRaw(window_start_, window_.data(), window_capacity_);
      if (at >= window_start_ + static_cast<off_t>(window_length_)) break;
    }
    const std::size_t from = static_cast<std::size_t>(at - window_start_);
    const std::size_t take = std::min(n - done, window_length_ - from);
    std::memcpy(out + done, window_.data() + from, take);
    done += take;
  }
  return done;
}

// ---- Writing -------------------------------------------------------------------------

// A write changes the window's copy of the same bytes too, and lengthens it
// when it carries on from the window's end.
void File::KeepWindow(off_t offset, const void* buffer, std::size_t n) {
  if (window_length_ == 0) return;
  const off_t window_end = window_start_ + static_cast<off_t>(window_length_);
  const off_t end = offset + static_cast<off_t>(n);
  const off_t capacity_end = window_start_ + static_cast<off_t>(window_capacity_);
  if (end <= window_start_ || offset > window_end) return;
  if (end > window_end && end > capacity_end) {
    window_length_ = 0;
    return;
  }
  const off_t first = std::max(offset, window_start_);
  std::memcpy(window_.data() + (first - window_start_),
              static_cast<const std::uint8_t*>(buffer) + (first - offset),
              static_cast<std::size_t>(end - first));
  window_length_ = std::max(window_length_, static_cast<std::size_t>(end - window_start_));
}

void File::WriteRaw(off_t offset, const void* buffer, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  // A write that stops short is continued; the next attempt then reports
  // why (a full disk, a file-size limit), or writes the rest.
  while (done < n) {
    const ssize_t put = ::pwrite(fd_, in + done, n - done, offset + static_cast<off_t>(done));
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      const int error = put < 0 ? errno : ENOSPC;
      host_size_ = std::max(host_size_, offset + static_cast<off_t>(done));
      FailWith("write", error);
    }
    done += static_cast<std::size_t>(put);
  }
  host_size_ = std::max(host_size_, offset + static_cast<off_t>(n));
}

// Adds the write to the pending run when it fits there.
bool File::Pend(off_t offset, const void* buffer, std::size_t n) {
  if (n >= window_capacity_) return false;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (pending_.empty()) {
    pending_start_ = offset;
    pending_.assign(in, in + n);
    return true;
  }
  const off_t pending_end = pending_start_ + static_cast<off_t>(pending_.size());
  const off_t end = offset + static_cast<off_t>(n);
  if (offset < pending_start_ || offset > pending_end ||
      end - pending_start_ > static_cast<off_t>(window_capacity_)) {
    return false;
  }
  const auto at = static_cast<std::size_t>(offset - pending_start_);
  if (at + n > pending_.size()) pending_.resize(at + n);
  std::memcpy(pending_.data() + at, in, n);
  return true;
}

void File::Write(off_t offset, const void* buffer, std::size_t n) {
  if (n == 0) return;
  std::size_t allowed = n;
  bool cut = false;
  try {
    Fault("write");
  } catch (const ShortWrite& limit) {
    allowed = std::min(limit.bytes, n);
    cut = true;
  }
  NoteChange();
  FileTransaction::BeforeChange(*this, offset, static_cast<off_t>(n));
  if (cut) {
    Flush();
    WriteRaw(offset, buffer, allowed);
    size_ = std::max(size_, host_size_);
    KeepWindow(offset, buffer, allowed);
    if (allowed < n) {
      throw TableError(kErrBadArgument, "cannot write " + label_ + ": only " +
                                            std::to_string(allowed) + " of " +
                                            std::to_string(n) + " bytes were written");
    }
    return;
  }
  if (!Pend(offset, buffer, n)) {
    Flush();
    if (!Pend(offset, buffer, n)) WriteRaw(offset, buffer, n);
  }
  size_ = std::max(size_, offset + static_cast<off_t>(n));
  KeepWindow(offset, buffer, n);
}

void File::Flush() {
  if (pending_.empty()) return;
  std::vector<std::uint8_t> run;
  run.swap(pending_);
  try {
    WriteRaw(pending_start_, run.data(), run.size());
  } catch (const TableError&) {
    // What the run held never reached the host: the window and the size
    // go back to what the host holds.
    window_length_ = 0;
    struct stat st {};
    size_ = fstat(fd_, &st) == 0 ? st.st_size : host_size_;
    host_size_ = size_;
    throw;
  }
}

void File::DiscardPending() {
  if (pending_.empty()) return;
  pending_.clear();
  window_length_ = 0;
  size_ = host_size_;
}

void File::Truncate(off_t size) {
  Fault("truncate");
  NoteChange();
  if (size < size_) FileTransaction::BeforeChange(*this, size, size_ - size);
  Flush();
  RestoreSize(size);
}

void File::RestoreSize(off_t size) {
  NoteChange();
  while (::ftruncate(fd_, size) != 0) {
    if (errno != EINTR) FailWith("truncate", errno);
  }
  size_ = host_size_ = size;
  if (window_length_ > 0) {
    const off_t kept = std::max<off_t>(0, size - window_start_);
    window_length_ = std::min(window_length_, static_cast<std::size_t>(kept));
  }
}

void File::Restore(off_t offset, const void* buffer, std::size_t n) {
  NoteChange();
  WriteRaw(offset, buffer, n);
  size_ = std::max(size_, host_size_);
  KeepWindow(offset, buffer, n);
}

void File::CopyFrom(File& source, off_t size) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<off_t>(size, kCopyBlock)));
  for (off_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(kCopyBlock, size - at));
    if (source.Read(at, block.data(), n) < n) source.FailWith("read", EIO);
    Write(at, block.data(), n);
    at += static_cast<off_t>(n);
  }
}

void File::Sync() {
  Fault("flush");
  Flush();
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) FailWith("flush", errno);
  }
}

void File::Close() {
  Flush();
  const int fd = fd_;
  fd_ = -1;
  NoteChange();
  if (::close(fd) != 0 && errno != EINTR) FailWith("close", errno);
}

}  // namespace tables::host
