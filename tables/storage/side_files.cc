#include "side_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "host_seam.h"
#include "table_error.h"

namespace tables::host {
namespace {

// Temporary names tried beside one table: a few processes (or one process
// making a copy and a replacement) may each have one at a time.
constexpr int kTemporaryNames = 4;

std::string TemporaryName(const std::string& path, int n) {
  return SideName(path, n == 0 ? "-tmp" : "-tmp" + std::to_string(n));
}

std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Takes the lock of a temporary just opened; false when another open file
// holds it.
bool LockSideFile(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether the name still leads to the file open as `fd`.
bool StillNamed(const std::string& name, int fd) {
  struct stat named {}, open {};
  return ::lstat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Removes the temporaries of dead processes beside `path`.
void RemoveTemporariesBeside(const std::string& path) {
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string name = TemporaryName(path, n);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // A regular file under this name that nobody holds is a dead
    // process's: a live one locks its temporary before it is anything else.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && LockSideFile(fd) && StillNamed(name, fd)) {
      NoteChange();
      ::unlink(JournalName(name).c_str());
      ::unlink(name.c_str());
    }
    ::close(fd);
  }
}

}  // namespace

std::string SideName(const std::string& path, const std::string& suffix) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string directory = path.substr(0, start);
  const std::string name = path.substr(start);
  if (name.size() + suffix.size() <= NAME_MAX) return path + suffix;
  char hash[20];
  std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(Fnv1a(name)));
  const std::size_t keep = NAME_MAX - suffix.size() - (sizeof hash - 3);
  return directory + name.substr(0, keep) + hash + suffix;
}

int CreateTemporary(const std::string& path, const std::string& label, std::string& temp) {
  Fault("tempname");
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::string name = TemporaryName(path, n);
    Fault("open");
    NoteChange();
    // Nobody else may read the new file before it has its final bits.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw TableError(kErrBadArgument,
                       "cannot create a temporary file beside " + label + ": " + ErrorText(errno));
    }
    // Between the create and the lock, a process that removes dead
    // processes' temporaries may take this one for such: then it is not
    // ours to keep, and another name is tried.
    if (!LockSideFile(fd) || !StillNamed(name, fd)) {
      ::close(fd);
      continue;
    }
    temp = name;
    return fd;
  }
  throw TableError(kErrBadArgument, "no room for a temporary file beside " + label +
                                        ": other processes are writing it");
}

void RemoveLeftovers(const std::string& path) {
  RemoveTemporariesBeside(path);
  RemoveTemporariesBeside(JournalName(path));
}

int RenameIfFree(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the exclusive rename: a new link fails on a name
  // in use, in one step as well.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

std::string JournalName(const std::string& path) { return SideName(path, "-journal"); }

std::string DirectoryName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

DescriptorCloser::~DescriptorCloser() {
  if (fd >= 0) ::close(fd);
}

void SyncDirectoryOf(const std::string& path, const std::string& label) {
  const std::string directory = DirectoryName(path);
  Fault("flush");
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // a directory that cannot be opened cannot be synced either
  int result = 0;
  while ((result = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a directory; what they hold is theirs.
  if (result != 0 && error != EINVAL && error != EROFS) {
    throw TableError(kErrBadArgument, "cannot flush the directory of " + label + ": " + ErrorText(error));
  }
}

}  // namespace tables::host
