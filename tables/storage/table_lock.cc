#include "table_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "host_seam.h"

namespace tables::host {
namespace {

// Far past the bytes of any file, and past any length a lock's end could
// overflow.
constexpr off_t kLockBase = off_t{1} << 62;
constexpr int kWriterByte = 0, kPendingByte = 1, kReadByte = 2, kRestoringByte = 3;

std::chrono::milliseconds writer_wait{10'000};
std::chrono::milliseconds reader_wait{60'000};
// Set once the process is to end: no writer's wait goes past it.
std::optional<std::chrono::steady_clock::time_point> end_of_waits;

std::chrono::steady_clock::time_point WriterDeadline() {
  const auto deadline = std::chrono::steady_clock::now() + writer_wait;
  if (EndRequested()) EndWritersWaits();
  return end_of_waits ? std::min(deadline, *end_of_waits) : deadline;
}

std::string Seconds(std::chrono::milliseconds wait) {
  const long long tenths = (wait.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

}  // namespace

void SetLockWaits(std::chrono::milliseconds writer_waits, std::chrono::milliseconds reader_waits) {
  writer_wait = writer_waits;
  reader_wait = reader_waits;
}

std::chrono::milliseconds ReaderWait() { return reader_wait; }

void EndWritersWaits() {
  if (!end_of_waits) end_of_waits = std::chrono::steady_clock::now() + writer_wait;
}

TableLock::TableLock(int fd, std::string label) : fd_(fd), label_(std::move(label)) {}

TableLock::Take TableLock::Set(int byte, short type) {
  if (!supported_) return Take::kTaken;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Take::kBusy;
    // A file system without these locks: nothing to take, nothing to wait
    // for.
    if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
      supported_ = false;
      return Take::kTaken;
    }
    throw TableError(kErrBadArgument, "cannot lock " + label_ + ": " + ErrorText(errno));
  }
  return Take::kTaken;
}

TableLock::Take TableLock::SetBy(int byte, short type, Waiter waiter,
                                std::chrono::steady_clock::time_point deadline) {
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    if (Set(byte, type) == Take::kTaken) return Take::kTaken;
    if (waiter == Waiter::kReader && EndRequested()) return Take::kEnding;
    // A signal that arrives during a writer's wait shortens it to what is
    // left of the end's one wait.
    if (waiter == Waiter::kWriter && EndRequested()) {
      EndWritersWaits();
      deadline = std::min(deadline, *end_of_waits);
    }
    if (std::chrono::steady_clock::now() >= deadline) return Take::kBusy;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

bool TableLock::HeldElsewhere(int byte) {
  if (!supported_) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  // Asked, not taken: a restorer that takes it meanwhile is never turned
  // away.
  if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool TableLock::TakeWriter() { return Set(kWriterByte, F_WRLCK) == Take::kTaken; }

bool TableLock::WriterElsewhere() { return HeldElsewhere(kWriterByte); }

TableLock::Writer TableLock::TakeWriterAfterRestores() {
  if (TakeWriter()) return Writer::kTaken;
  auto deadline = WriterDeadline();
  auto pause = std::chrono::microseconds(50);
  // A restorer holds the restoring byte for as long as the writer byte:
  // once it has gone, whoever holds the writer byte writes the file.
  while (HeldElsewhere(kRestoringByte)) {
    if (EndRequested()) {
      EndWritersWaits();
      deadline = std::min(deadline, *end_of_waits);
    }
    if (std::chrono::steady_clock::now() >= deadline) return Writer::kRestoring;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
    if (TakeWriter()) return Writer::kTaken;
  }
  return TakeWriter() ? Writer::kTaken : Writer::kBusy;
}

bool TableLock::BeginRestore() {
  Set(kRestoringByte, F_RDLCK);
  if (TakeWriter()) return true;
  Set(kRestoringByte, F_UNLCK);
  return false;
}

void TableLock::EndRestore() {
  // Never fails: what cannot be given back here goes with the descriptor.
  try {
    Set(kWriterByte, F_UNLCK);
    Set(kRestoringByte, F_UNLCK);
  } catch (const TableError&) {
  }
}

void TableLock::BeginRead() {
  // The pending byte first: a writer that waits for the readers to go
  // holds it, and new readers wait behind it.
  const auto deadline = std::chrono::steady_clock::now() + reader_wait;
  Take take = SetBy(kPendingByte, F_RDLCK, Waiter::kReader, deadline);
  if (take == Take::kTaken) take = SetBy(kReadByte, F_RDLCK, Waiter::kReader, deadline);
  Set(kPendingByte, F_UNLCK);
  if (take == Take::kEnding) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label_ +
                                           ": the process is ending (a signal came while it waited for "
                                           "another process's flush point of it)");
  }
  if (take != Take::kTaken) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label_ +
                                           ": another process is writing it (a flush point of it has "
                                           "gone on for " + Seconds(reader_wait) + ")");
  }
}

void TableLock::EndRead() { Set(kReadByte, F_UNLCK); }

void TableLock::BeginOverwrite() {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = WriterDeadline();
  if (SetBy(kPendingByte, F_WRLCK, Waiter::kWriter, deadline) == Take::kTaken &&
      SetBy(kReadByte, F_WRLCK, Waiter::kWriter, deadline) == Take::kTaken) {
    return;
  }
  Set(kPendingByte, F_UNLCK);
  throw TableError(kErrBadArgument, "cannot write " + label_ + ": other processes are reading it (waited " +
                                        Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)) +
                                        " for them to close it)");
}

void TableLock::EndOverwrite() {
  Set(kReadByte, F_UNLCK);
  Set(kPendingByte, F_UNLCK);
}

}  // namespace tables::host
