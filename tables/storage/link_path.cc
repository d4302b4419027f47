#include "link_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tables::host {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The system's rule for links in shared folders: a link in a sticky folder
// that every user may write is followed only when this process's user or
// the folder's owner owns it.
bool MayFollow(const std::string& link, const struct stat& link_status) {
  const std::string folder = FolderOf(link);
  struct stat folder_status {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &folder_status) != 0) return true;
  const bool shared = (folder_status.st_mode & S_ISVTX) != 0 && (folder_status.st_mode & S_IWOTH) != 0;
  if (!shared) return true;
  return link_status.st_uid == ::geteuid() || link_status.st_uid == folder_status.st_uid;
}

}  // namespace

LinkEnd ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int step = 0; step < kMaxFollowedLinks; ++step) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {current, ""};
    if (!MayFollow(current, st)) return {current, current};
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0) return {current, ""};
    target.resize(static_cast<std::size_t>(n));
    current = target[0] == '/' ? target : FolderOf(current) + target;
  }
  return {path, ""};
}

std::string LinkRefusal(const std::string& link) {
  return link +
         " is a symbolic link in a sticky folder every user may write, owned by neither this "
         "user nor the folder's owner: it is not followed";
}

}  // namespace tables::host
