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
  if (fstat(fd_, &st) == 0) size_ = st.st_size;
}

File::~File() {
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
  bytes = std::max(bytes, kWindowGrain);
  window_capacity_ = (bytes + kWindowGrain - 1) / kWindowGrain * kWindowGrain;
  window_.clear();
  window_.shrink_to_fit();
  window_length_ = 0;
}

std::size_t File::ReadRaw(off_t offset, void* buffer, std::size_t n) {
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
    if (put < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      size_ = std::max(size_, offset + static_cast<off_t>(done));
      KeepWindow(offset, in, done);
      FailWith("write", error);
    }
    if (put == 0) {
      size_ = std::max(size_, offset + static_cast<off_t>(done));
      KeepWindow(offset, in, done);
      FailWith("write", ENOSPC);
    }
    done += static_cast<std::size_t>(put);
  }
  size_ = std::max(size_, offset + static_cast<off_t>(n));
  KeepWindow(offset, in, n);
}

void File::Write(off_t offset, const void* buffer, std::size_t n) {
  if (n == 0) return;
  std::size_t allowed = n;
  try {
    Fault("write");
  } catch (const ShortWrite& cut) {
    allowed = std::min(cut.bytes, n);
  }
  NoteChange();
  FileTransaction::BeforeChange(*this, offset, static_cast<off_t>(n));
  WriteRaw(offset, buffer, allowed);
  if (allowed < n) {
    throw TableError(kErrBadArgument, "cannot write " + label_ + ": only " +
                                          std::to_string(allowed) + " of " +
                                          std::to_string(n) + " bytes were written");
  }
}

void File::Truncate(off_t size) {
  Fault("truncate");
  NoteChange();
  if (size < size_) FileTransaction::BeforeChange(*this, size, size_ - size);
  RestoreSize(size);
}

void File::RestoreSize(off_t size) {
  NoteChange();
  while (::ftruncate(fd_, size) != 0) {
    if (errno != EINTR) FailWith("truncate", errno);
  }
  size_ = size;
  if (window_length_ > 0) {
    const off_t kept = std::max<off_t>(0, size - window_start_);
    window_length_ = std::min(window_length_, static_cast<std::size_t>(kept));
  }
}

void File::Restore(off_t offset, const void* buffer, std::size_t n) {
  NoteChange();
  WriteRaw(offset, buffer, n);
}

void File::CopyFrom(File& source, off_t size) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<off_t>(size, kCopyBlock)));
  for (off_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(kCopyBlock, size - at));
    if (source.Read(at, block.data(), n) < n) {
      source.FailWith("read", EIO);
    }
    Write(at, block.data(), n);
    at += static_cast<off_t>(n);
  }
}

void File::Sync() {
  Fault("flush");
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) FailWith("flush", errno);
  }
}

}  // namespace tables::host
