#include "replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_transaction.h"
#include "table_error.h"

namespace tables::host {
namespace {

constexpr int kMaxLinks = 40;       // as the host allows in one path
constexpr int kNameAttempts = 1000;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// Moves `from` to `to` only when `to` names nothing.
int RenameIfFree(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the exclusive rename: a new link fails on a name
  // in use, in one step as well.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int step = 0; step < kMaxLinks; ++step) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0) return current;
    target.resize(static_cast<std::size_t>(n));
    current = target[0] == '/' ? target : DirectoryOf(current) + target;
  }
  return path;
}

ReplacementFile::ReplacementFile(const std::string& target, const std::string& label,
                                 bool must_be_new)
    : destination_(FollowLinks(target)), label_(label), must_be_new_(must_be_new) {
  struct stat st {};
  if (::stat(destination_.c_str(), &st) == 0) {
    if (must_be_new_) {
      throw TableError(kErrBadArgument, "cannot create " + label_ + ": " + ErrorText(EEXIST));
    }
    replaced_exists_ = true;
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  }
  Fault("tempname");
  const std::string stem = DirectoryOf(destination_) + "tbl" + std::to_string(::getpid());
  for (int attempt = 0; attempt < kNameAttempts && !file_; ++attempt) {
    const std::string name = stem + static_cast<char>('a' + attempt % 26) +
                             (attempt < 26 ? "" : std::to_string(attempt / 26));
    // Nobody else may read the new file before it has the old one's bits.
    file_ = File::CreateIfFree(name, label_, 0600);
    if (file_) temp_ = name;
  }
  if (!file_) {
    throw TableError(kErrBadArgument, "no room for a temporary file beside " + label_);
  }
  file_->set_journaled(false);
}

ReplacementFile::~ReplacementFile() {
  if (renamed_ || temp_.empty()) return;
  file_->DiscardPending();
  file_->DropHeld();
  ::unlink(temp_.c_str());
}

void ReplacementFile::Prepare() {
  // A file that takes another's place is on the disk before the rename, so
  // that a crash leaves one of the two whole. A new name loses nothing when
  // its file is not, unless something is deleted in its favour.
  if (replaced_exists_ || must_reach_disk_) {
    file_->Sync();
  } else {
    Fault("flush");
    file_->Flush();
  }
  if (!replaced_exists_) {
    // A new file gets what a plain create would have given it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  } else if (owner_ != ::geteuid() || group_ != ::getegid()) {
    // Only a privileged process may give a file away; others keep theirs.
    if (::fchown(file_->descriptor(), owner_, group_) != 0 && errno != EPERM) {
      file_->FailWith("keep the owner of", errno);
    }
  }
  if (::fchmod(file_->descriptor(), mode_) != 0) file_->FailWith("keep the permissions of", errno);
}

void ReplacementFile::Rename() {
  Fault("rename");
  NoteChange();
  const int result = must_be_new_ ? RenameIfFree(temp_, destination_)
                                  : ::rename(temp_.c_str(), destination_.c_str());
  if (result != 0) file_->FailWith(must_be_new_ ? "create" : "replace", errno);
  renamed_ = true;
  file_->set_path(destination_);
  // From now on it is the file itself, whose changes a transaction keeps.
  file_->set_journaled(true);
}

void ReplacementFile::Unrename() {
  if (!renamed_ || replaced_exists_) return;
  NoteChange();
  ::unlink(destination_.c_str());
  renamed_ = false;
  temp_.clear();
}

void ReplacementFile::CommitWhenDone(std::shared_ptr<ReplacementFile> replacement) {
  if (FileTransaction::Defer(replacement)) return;
  replacement->Commit();
}

}  // namespace tables::host
