#include "spent_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host_seam.h"
#include "side_files.h"
#include "table_lock.h"

namespace tables::host {
namespace {

// A user's name, as people know it ("uid N" where it has none).
std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

// Who may remove a file from `directory`: with the sticky bit, its owner,
// the directory's owner and root only; otherwise whoever may write the
// directory.
std::string WhoMayRemove(const std::string& journal_path) {
  const std::string directory = DirectoryName(journal_path);
  struct stat dir {}, journal {};
  if (::stat(directory.c_str(), &dir) != 0 || ::lstat(journal_path.c_str(), &journal) != 0) {
    return "a user who may write its directory";
  }
  if ((dir.st_mode & S_ISVTX) == 0) return "a user who may write its directory " + directory;
  std::string who = "its owner " + UserName(journal.st_uid);
  if (dir.st_uid != journal.st_uid && dir.st_uid != 0) who += ", the directory's owner " + UserName(dir.st_uid);
  return who + " or root";
}

// The spent journal at `journal_path` opened for writing, when this user
// may: never through a link, and only while the name still leads to it.
int OpenForTakeOver(const std::string& journal_path) {
  Fault("open");
  const int fd = ::open(journal_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat named {}, open {};
  if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || ::lstat(journal_path.c_str(), &named) != 0 ||
      named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

// The journal open as `journal_fd` given the permission bits of the file
// open as `fd` (and its owner, where the process may set it); the host's
// error where the bits cannot be given.
int TakePermissions(int journal_fd, int fd) {
  struct stat file {}, journal {};
  if (::fstat(fd, &file) != 0 || ::fstat(journal_fd, &journal) != 0) return errno;
  if ((journal.st_uid != file.st_uid || journal.st_gid != file.st_gid) &&
      ::fchown(journal_fd, file.st_uid, file.st_gid) != 0 && errno != EPERM) {
    return errno;
  }
  if ((journal.st_mode & 07777) == (file.st_mode & 0666)) return 0;
  return ::fchmod(journal_fd, file.st_mode & 0666) == 0 ? 0 : errno;
}

}  // namespace

// A journal of this process made from a spent one on the host: its next
// Start writes it anew.
std::unique_ptr<Journal> Journal::TakeOver(int fd, const std::string& journal_path, const std::string& label) {
  return std::unique_ptr<Journal>(new Journal(fd, journal_path, label));
}

std::unique_ptr<Journal> ClearSpentJournal(const std::string& path, const std::string& label, int fd) {
  const std::string journal_path = JournalName(path);
  Fault("delete");
  NoteChange();
  if (::unlink(journal_path.c_str()) == 0 || errno == ENOENT) return nullptr;
  const int removal = errno;
  if (removal == EPERM || removal == EACCES) {
    const int journal_fd = OpenForTakeOver(journal_path);
    if (journal_fd >= 0) {
      std::unique_ptr<Journal> journal = Journal::TakeOver(journal_fd, journal_path, label);
      if (const int error = TakePermissions(journal_fd, fd); error != 0) {
        throw OpenRefused(kErrBadArgument, "cannot open " + label + " for writing: its spent journal " +
                                               BaseName(journal_path) + " cannot be given the table's permissions (" +
                                               ErrorText(error) + "), and this user may not remove it; only " +
                                               WhoMayRemove(journal_path) + " may remove it");
      }
      return journal;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      throw OpenRefused(kErrBadArgument, "cannot open " + label +
                                             " for writing: this user may neither remove nor write its spent "
                                             "journal " + BaseName(journal_path) + "; only " +
                                             WhoMayRemove(journal_path) + " may remove it");
    }
  }
  throw OpenRefused(kErrBadArgument, "cannot open " + label + ": cannot remove its old journal " +
                                         BaseName(journal_path) + ": " + ErrorText(removal));
}

}  // namespace tables::host
