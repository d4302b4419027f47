// Writing a load file: all of its bytes go through one replaceable output so
// that a failure at any step can be tested.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link_path.h"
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

std::string lod_reason;

namespace {

// The failure's texts: what failed, and why in the system's words (nothing
// when the step that failed gave no reason).
int write_failed(const char *what, int error) {
  lod_error = what;
  lod_reason = error != 0 ? std::strerror(error) : "";
  return -1;
}

}  // namespace

std::string loadfile_destination(const std::string &path) {
  const tables::host::LinkEnd end = tables::host::ResolveLinks(path);
  return end.refused_link.empty() ? end.path : path;
}

std::string with_lod_reason(const std::string &path) {
  return lod_reason.empty() ? path : path + ": " + lod_reason;
}

int write_loadfile(const char *path, const LoadTable *t) {
  const std::string bytes = format_loadfile(t);
  // A load file reached through a link is replaced where the link leads and
  // the link itself stays, unless the system would not follow that link.
  const tables::host::LinkEnd end = tables::host::ResolveLinks(path);
  if (!end.refused_link.empty()) {
    lod_error = kCannotOpenLoadfile;
    lod_reason = tables::host::LinkRefusal(end.refused_link);
    return -1;
  }
  const std::string &target = end.path;
  LoadFileOutput &out = output();
  std::string temp;
  errno = 0;
  const int fd = out.create_beside(target, &temp);
  if (fd < 0) return write_failed(kCannotOpenLoadfile, errno);
  errno = 0;
  bool ok = out.write(fd, bytes);
  int error = ok ? 0 : errno;
  if (!out.close(fd) && ok) {
    ok = false;
    error = errno;
  }
  if (ok && !out.rename(temp, target)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    out.remove(temp);
    return write_failed(kCannotWriteLoadfile, error);
  }
  lod_reason.clear();
  return 0;
}
