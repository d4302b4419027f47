// Path splitting and wildcard expansion against a directory.
#include <dirent.h>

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

int wild_expand(const char *pattern, std::vector<std::string> &list) {
  if (!has_wildcard(pattern)) {
    list.emplace_back(pattern);
    return static_cast<int>(list.size());
  }

  // The directory listed is the one the system sees: up to the last "/".
  // Other separator characters ("+", ":", ",", ...) are part of a name on
  // this system, so they stay in the match pattern; taking them as the
  // directory would list the wrong directory and give names that point
  // elsewhere. The version suffix is dropped from the match as usual.
  const std::string_view whole(pattern);
  const std::size_t slash = whole.rfind('/');
  const std::string prefix(
      slash == std::string_view::npos ? "" : whole.substr(0, slash + 1));
  const PathParts parts = split_path(whole.substr(prefix.size()));
  const std::string match = parts.dir + parts.root + parts.ext;
  const std::string where = prefix.empty() ? "." : prefix;
  // As a shell's: "." and ".." never match, and a hidden name only a
  // pattern that begins with a dot itself.
  const bool hidden_wanted = !match.empty() && match[0] == '.';
  bool appended = false;
  if (std::unique_ptr<DIR, DirCloser> dir(opendir(where.c_str())); dir) {
    while (const dirent *entry = readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || (name[0] == '.' && !hidden_wanted)) continue;
      if (patmatch(match.c_str(), entry->d_name) == 0) continue;
      list.push_back(prefix + entry->d_name);
      appended = true;
    }
  }
  if (!appended) list.emplace_back(pattern);
  return static_cast<int>(list.size());
}
