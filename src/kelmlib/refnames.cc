// Name tests used around reference files: FITS names, plain numbers and the
// local part of a path.
#include <cctype>
#include <string>
#include <string_view>

#include "kelmlib.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks and control characters may follow a number.
bool is_filler(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == ' ' || std::iscntrl(u);
}

}  // namespace

int is_fitsname(const char *name) {
  const std::string ext = split_path(name).ext;
  if (ext == ".fits" || ext == ".fit") return 1;
  return ext.size() == 4 && ext[3] == 'f' ? 1 : 0;
}

// Header values become bare words of a query when they are numbers, so only
// what reads as a plain decimal number counts: the standard conversion would
// also take "inf", "nan" and hexadecimal.
int is_number(const char *s) {
  const char *p = s;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (is_digit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (is_digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    const char *q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (is_digit(*q)) {
      while (is_digit(*q)) ++q;
      p = q;
    }
  }
  for (; *p != '\0'; ++p) {
    if (!is_filler(*p)) return 0;
  }
  return 1;
}

// The host's directory ends at the last "/": "$", "!", "+" and the other
// characters split_path also takes for separators are part of a file's
// name here, and the database must get the name whole ("dol$x.tab", not
// "x.tab"). Only a version suffix is left off, as split_path leaves it.
const char *localname(const char *path) {
  static std::string local;
  const std::string_view whole(path);
  const std::size_t slash = whole.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
  const PathParts parts = split_path(leaf);
  local = leaf.substr(0, parts.dir.size() + parts.root.size() + parts.ext.size());
  return local.c_str();
}
