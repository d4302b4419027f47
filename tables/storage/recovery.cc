#include "recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "host_seam.h"
#include "journal.h"
#include "side_files.h"
#include "spent_journal.h"

namespace tables::host {
namespace {

// Restores a hot journal's flush point under the writer's lock.
void RestoreUnderLocks(const std::string& path, const std::string& label, int fd, TableLock& lock) {
  try {
    lock.BeginOverwrite();
  } catch (const TableError& e) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label + " to restore it from its journal: " + e.what());
  }
  Journal::Restore(path, label, fd);
  lock.EndOverwrite();
}

[[noreturn]] void RefuseReader(const std::string& path, const std::string& label, const std::string& cause) {
  throw OpenRefused(kErrBadArgument, "cannot open " + label +
                                         ": a process that was writing it ended part-way through; restoring it "
                                         "from its journal " + BaseName(JournalName(path)) +
                                         " needs a user who may write it and its directory (" + cause + ")");
}

// A reader restores a dead writer's flush point as a writer would, on a
// descriptor of its own; false when another process holds the writer's
// lock (it restores the file, or writes it).
bool RestoreAsReader(const std::string& path, const std::string& label) {
  if (::faccessat(AT_FDCWD, DirectoryName(path).c_str(), W_OK, AT_EACCESS) != 0) {
    RefuseReader(path, label, "the directory: " + ErrorText(errno));
  }
  Fault("open");
  NoteChange();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) RefuseReader(path, label, ErrorText(errno));
  const DescriptorCloser closer{fd};
  TableLock lock(fd, label);
  if (!lock.BeginRestore()) return false;
  // Given back in order whatever happens: a writer that waits for the
  // restore sees it end only once the writer byte is free.
  struct Restoring {
    TableLock& lock;
    ~Restoring() { lock.EndRestore(); }
  } restoring{lock};
  if (Journal::Inspect(path, label, fd) == Journal::State::kHot) RestoreUnderLocks(path, label, fd, lock);
  return true;
}

}  // namespace

std::unique_ptr<Journal> PrepareToWrite(const std::string& path, const std::string& label, int fd, TableLock& lock) {
  switch (lock.TakeWriterAfterRestores()) {
    case TableLock::Writer::kTaken:
      break;
    case TableLock::Writer::kBusy:
      throw OpenRefused(kErrBadArgument, "cannot open " + label + ": another process is writing it");
    case TableLock::Writer::kRestoring:
      throw OpenRefused(kErrBadArgument, "cannot open " + label +
                                             ": another process is restoring it from its journal, for longer "
                                             "than a writer waits");
  }
  switch (Journal::Inspect(path, label, fd)) {
    case Journal::State::kNone:
      break;
    case Journal::State::kIdle:
      return ClearSpentJournal(path, label, fd);
    case Journal::State::kHot:
      RestoreUnderLocks(path, label, fd, lock);
      break;
  }
  return nullptr;
}

void PrepareToRead(const std::string& path, const std::string& label, int fd, TableLock& lock) {
  auto pause = std::chrono::milliseconds(1);
  const auto deadline = std::chrono::steady_clock::now() + ReaderWait();
  for (;;) {
    lock.BeginRead();
    Journal::State state = Journal::State::kNone;
    try {
      state = Journal::Inspect(path, label, fd);
    } catch (...) {
      lock.EndRead();
      throw;
    }
    if (state != Journal::State::kHot) return;
    lock.EndRead();
    // Without locks, a journal that counts may be a live writer's: it is
    // left to the next writer.
    if (!lock.supported()) {
      throw OpenRefused(kErrBadArgument, "cannot open " + label +
                                             ": a flush point of it is in progress, or a process that was "
                                             "writing it ended part-way through one; open it for writing "
                                             "once to restore it from its journal");
    }
    if (RestoreAsReader(path, label)) continue;
    if (std::chrono::steady_clock::now() >= deadline || EndRequested()) {
      throw OpenRefused(kErrBadArgument, "cannot open " + label + ": another process is writing it");
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

}  // namespace tables::host
