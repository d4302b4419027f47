// The names reference tables are given to the table library by: forms of
// the user's name that the library reads as nothing but a file name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "reffile_kinds.h"

namespace {

// A directory held open for the rest of the run, or the reason it could
// not be. Held for the whole run, never closed, so that a descriptor's
// number never comes to stand for another directory while a library may
// still know a file by a name through it.
struct HeldDirectory {
  int fd = -1;
  std::string failure;
};

std::map<std::string, HeldDirectory> &held_directories() {
  static std::map<std::string, HeldDirectory> held;
  return held;
}

const HeldDirectory &hold_directory(const std::string &dir) {
  auto [entry, added] = held_directories().try_emplace(dir);
  HeldDirectory &held = entry->second;
  if (!added) return held;
  // O_PATH: passing through the directory needs no right to read it.
  held.fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held.fd < 0) {
    held.failure = std::strerror(errno);
    return held;
  }
  struct stat status;
  if (::stat(("/proc/self/fd/" + std::to_string(held.fd)).c_str(), &status) != 0) {
    held.failure = "the system gives no /proc/self/fd to reach it by";
    ::close(held.fd);
    held.fd = -1;
  }
  return held;
}

// The name with "./" in front when it is relative: the library then sees a
// "/" before any "$" or "!", and never a bare "STDOUT" or "STDERR".
std::string literal_name(const std::string &name) {
  return !name.empty() && name[0] == '/' ? name : "./" + name;
}

std::string directory_of(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string leaf_of(const std::string &name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool too_long_for_library(const std::string &name) {
  return literal_name(name).size() > reffile_kinds::kTableNameLimit;
}

}  // namespace

namespace reffile_kinds {

std::string table_name_refusal(const std::string &name) {
  if (name.find_first_of("[]") != std::string::npos) {
    return "the table library cannot open a name holding [ or ], which it reads as the "
           "brackets of a selector or an extension";
  }
  if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
    return "the table library cannot open a name ending in a blank or a tab, which it "
           "drops";
  }
  if (!too_long_for_library(name)) return "";
  const HeldDirectory &held = hold_directory(directory_of(name));
  const std::string too_long = "a path longer than the " + std::to_string(kTableNameLimit) +
                               " characters the table library takes";
  if (held.fd < 0) {
    return too_long + ", and its directory could not be held open to reach it by a " +
           "shorter name (" + held.failure + ")";
  }
  if (table_library_name(name).size() > kTableNameLimit) {
    return too_long + ", even through its directory";
  }
  return "";
}

std::string table_library_name(const std::string &name) {
  if (!too_long_for_library(name)) return literal_name(name);
  const HeldDirectory &held = hold_directory(directory_of(name));
  if (held.fd < 0) return "";
  return "/proc/self/fd/" + std::to_string(held.fd) + "/" + leaf_of(name);
}

}  // namespace reffile_kinds
