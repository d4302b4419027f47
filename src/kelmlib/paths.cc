// Path splitting and wildcard expansion against a directory.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelmlib.h"

namespace {

constexpr std::size_t kAbsent = std::string_view::npos;

// Letters, digits, "*", "-", "?", "_" and bytes from 128 on make up names;
// dots and semicolons have their own roles; everything else separates.
bool is_separator(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128 || std::isalnum(u)) return false;
  return std::strchr("*-?_.;", c) == nullptr;
}

bool has_wildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

struct DirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

}  // namespace

PathParts split_path(std::string_view path) {
  // kAbsent, not 0, marks a missing character so that a separator or dot in
  // the first position ("/x", ".x") is still seen.
  std::size_t last_dot = kAbsent, last_semicolon = kAbsent, last_sep = kAbsent;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '.') {
      last_dot = i;
    } else if (path[i] == ';') {
      last_semicolon = i;
    } else if (is_separator(path[i])) {
      last_sep = i;
    }
  }
  auto after = [](std::size_t pos, std::size_t mark) {
    return mark == kAbsent || pos > mark;
  };

  std::size_t version = path.size();
  if (last_semicolon != kAbsent && after(last_semicolon, last_sep) &&
      after(last_semicolon, last_dot)) {
    version = last_semicolon;
  }
  std::size_t ext = kAbsent;
  if (last_dot != kAbsent && after(last_dot, last_sep) &&
      !(version != path.size() && last_dot + 1 == version)) {
    ext = last_dot;
  }

  const std::size_t root = last_sep == kAbsent ? 0 : last_sep + 1;
  PathParts parts;
  parts.dir = std::string(path.substr(0, root));
  if (ext == kAbsent) {
    parts.root = std::string(path.substr(root));
  } else {
    parts.root = std::string(path.substr(root, ext - root));
    parts.ext = std::string(path.substr(ext, version - ext));
  }
  return parts;
}

int breakfname(const char *path, char *dir, char *root, char *ext,
               std::size_t n) {
  const PathParts parts = split_path(path);
  int status = 0;
  auto give = [&](char *out, const std::string &part) {
    if (out == nullptr) return;
    if (part.size() > n) status = -1;
    safecopy(out, part.c_str(), n);
  };
  give(dir, parts.dir);
  give(root, parts.root);
  give(ext, parts.ext);
  return status;
}

namespace {

// The parts of a path between its slashes ("/a//b" gives "", "a", "", "b").
std::vector<std::string> slash_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t slash; (slash = path.find('/', from)) != std::string_view::npos;
       from = slash + 1) {
    parts.emplace_back(path.substr(from, slash - from));
  }
  parts.emplace_back(path.substr(from));
  return parts;
}

// The names in folder (prefix, "" for the current one) that match one
// part of a pattern. As a shell's: "." and ".." never match, and a hidden
// name only a part that begins with a dot itself.
std::vector<std::string> matches_in(const std::string &prefix, const std::string &part) {
  std::vector<std::string> names;
  const bool hidden_wanted = !part.empty() && part[0] == '.';
  std::unique_ptr<DIR, DirCloser> dir(opendir(prefix.empty() ? "." : prefix.c_str()));
  if (!dir) return names;
  while (const dirent *entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || (name[0] == '.' && !hidden_wanted)) continue;
    if (patmatch(part.c_str(), entry->d_name) != 0) names.emplace_back(name);
  }
  return names;
}

}  // namespace

int wild_expand(const char *pattern, std::vector<std::string> &list) {
  if (!has_wildcard(pattern)) {
    list.emplace_back(pattern);
    return static_cast<int>(list.size());
  }

  // Every part between slashes is expanded in turn, against each folder the
  // parts before it gave. Other separator characters ("+", ":", ",", ...)
  // are part of a name on this system. The last part's version suffix is
  // dropped from the match as usual.
  std::vector<std::string> parts = slash_parts(pattern);
  const PathParts last = split_path(parts.back());
  parts.back() = last.dir + last.root + last.ext;

  std::vector<std::string> found{""};
  for (std::size_t i = 0; i < parts.size() && !found.empty(); ++i) {
    const std::string &part = parts[i];
    const std::string after = i + 1 < parts.size() ? "/" : "";
    std::vector<std::string> next;
    for (const std::string &prefix : found) {
      if (!has_wildcard(part)) {
        next.push_back(prefix + part + after);
        continue;
      }
      for (const std::string &name : matches_in(prefix, part)) next.push_back(prefix + name + after);
    }
    found = std::move(next);
  }
  // A literal part after a wildcard names what may not be there: only what
  // is kept, in the shell's order (by bytes, as in the C locale).
  std::vector<std::string> matches;
  for (const std::string &name : found) {
    struct stat status;
    if (::lstat(name.c_str(), &status) == 0) matches.push_back(name);
  }
  std::sort(matches.begin(), matches.end());
  if (matches.empty()) {
    list.emplace_back(pattern);
  } else {
    list.insert(list.end(), matches.begin(), matches.end());
  }
  return static_cast<int>(list.size());
}
