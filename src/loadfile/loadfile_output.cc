// Writing a load file: all of its bytes go through one replaceable output so
// that a failure at any step can be tested.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loadfile.h"

namespace {

// mkstemp's suffix.
constexpr const char *kTempSuffix = ".XXXXXX";

LoadFileOutput &real_output() {
  static LoadFileOutput output;
  return output;
}

LoadFileOutput *current_output = nullptr;

LoadFileOutput &output() { return current_output ? *current_output : real_output(); }

// "<target>.XXXXXX" in the target's directory, or a short name there when
// the target's own name, or its whole path (near the system's PATH_MAX),
// leaves no room for the suffix.
std::string temp_template(const std::string &target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t base_length =
      slash == std::string::npos ? target.size() : target.size() - slash - 1;
  const std::size_t suffix_length = std::char_traits<char>::length(kTempSuffix);
  if (base_length + suffix_length <= NAME_MAX && target.size() + suffix_length < PATH_MAX) {
    return target + kTempSuffix;
  }
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  return dir + "lod" + kTempSuffix;
}

// The file a path finally names: symbolic links are followed (to at most
// kMaxLinks of them), so that a load file reached through a link is replaced
// where the link leads and the link itself stays. A link that points nowhere
// yet names the file it would point to.
std::string final_target(const std::string &path) {
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat link;
    if (::lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return current;
    std::vector<char> buffer(static_cast<std::size_t>(link.st_size) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return current;
    std::string next(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t slash = current.rfind('/');
    if (next.empty() || next[0] != '/') {
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    current = next;
  }
  return current;
}

}  // namespace

int LoadFileOutput::create_beside(const std::string &target, std::string *temp_path) {
  std::string name = temp_template(target);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return -1;
  // mkstemp makes the file private. A replaced load file keeps its old
  // permissions, as it would when rewritten in place; a new one gets the
  // usual ones.
  struct stat old_file;
  if (::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    ::fchmod(fd, old_file.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
  }
  *temp_path = buffer.data();
  return fd;
}

bool LoadFileOutput::write(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would be retried for ever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool LoadFileOutput::close(int fd) {
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  return synced && closed;
}

bool LoadFileOutput::rename(const std::string &from, const std::string &to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void LoadFileOutput::remove(const std::string &path) { ::unlink(path.c_str()); }

LoadFileOutput *set_loadfile_output(LoadFileOutput *replacement) {
  LoadFileOutput *previous = current_output ? current_output : &real_output();
  current_output = replacement;
  return previous;
}

int write_loadfile(const char *path, const LoadTable *t) {
  const std::string bytes = format_loadfile(t);
  const std::string target = final_target(path);
  LoadFileOutput &out = output();
  std::string temp;
  const int fd = out.create_beside(target, &temp);
  if (fd < 0) {
    lod_error = kCannotOpenLoadfile;
    return -1;
  }
  bool ok = out.write(fd, bytes);
  ok = out.close(fd) && ok;
  ok = ok && out.rename(temp, target);
  if (!ok) {
    out.remove(temp);
    lod_error = kCannotWriteLoadfile;
    return -1;
  }
  return 0;
}
