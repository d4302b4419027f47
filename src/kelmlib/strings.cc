// Bounded copies, lists of alternatives, field splitting and wildcard
// matching on 0-terminated strings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kelmlib.h"
#include "loadfile.h"

namespace {

// Blanks and control characters. Bytes from 128 on are ordinary characters,
// so names in UTF-8 are never taken apart.
bool is_blank_or_control(char c) {
  // The unsigned compare takes space and bytes 0 to 31; DEL (127) is above ' ', so it counts as an
  // ordinary character here.
  return static_cast<unsigned char>(c) <= ' ';
}

// strlcase works on the copy, so the caller's string is left as it is.
std::string lower_copy(const char *s) {
  std::string out(s);
  strlcase(out.data());
  return out;
}

// Calls visit(position, alternative) for each "|"-separated alternative,
// positions from 1, until visit returns false.
template <typename Visit>
void for_each_alternative(const char *alternatives, Visit visit) {
  // An empty list still gives one visit with an empty alternative, and "a||b" gives an empty one
  // at position 2.
  std::string_view rest(alternatives);
  for (int position = 1;; ++position) {
    const std::size_t bar = rest.find('|');
    if (!visit(position, rest.substr(0, bar))) return;
    if (bar == std::string_view::npos) return;
    rest.remove_prefix(bar + 1);
  }
}

}  // namespace

// Copies at most n characters and then writes the terminator at dst[len], so dst needs n + 1
// bytes: n = 3 with "abcdef" gives "abc" and '\0' in dst[3].
char *safecopy(char *dst, const char *src, std::size_t n) {
  const std::size_t len = strnlen(src, n);
  std::memcpy(dst, src, len);
  dst[len] = '\0';
  return dst;
}

// n bounds the length of the result without its terminator: "ab" with "xyz" and n = 4 gives
// "abxy"; a dst already n long is left alone.
char *safecat(char *dst, const char *src, std::size_t n) {
  const std::size_t have = strnlen(dst, n);
  if (have >= n) return dst;
  safecopy(dst + have, src, n - have);
  return dst;
}

void safecat(std::string &dst, std::string_view src, std::size_t n) {
  if (dst.size() >= n) return;
  dst.append(src.substr(0, n - dst.size()));
}

// On a failed allocation the process aborts, so callers never see null; the copy is released with
// free.
char *strclone(const char *s) {
  const std::size_t size = std::strlen(s) + 1;
  char *copy = static_cast<char *>(std::malloc(size));
  if (copy == nullptr) std::abort();
  std::memcpy(copy, s, size);
  return copy;
}

// Only s is lowered, so an alternative holding capitals never matches; strmatch("B", "a|b|c")
// gives 2, and an empty s gives 1 whatever the list.
int strmatch(const char *s, const char *alternatives) {
  const std::string wanted = lower_copy(s);
  if (wanted.empty()) return 1;
  int found = 0;
  for_each_alternative(alternatives, [&](int position, std::string_view alt) {
    if (alt == wanted) found = position;
    return found == 0;
  });
  return found;
}

// The prefix has to fit exactly one alternative: "d" against "dark|drk" gives 0 and "da" gives 1;
// "dark" against "dark|darker" also gives 0.
int strabbrev(const char *s, const char *alternatives) {
  const std::string prefix = lower_copy(s);
  if (prefix.empty()) return 0;
  int found = 0;
  int matches = 0;
  for_each_alternative(alternatives, [&](int position, std::string_view alt) {
    if (alt.starts_with(prefix)) {
      found = position;
      ++matches;
    }
    return true;
  });
  return matches == 1 ? found : 0;
}

// Splits s in place; with separator ' ', "a  'b c' d" gives "a", "b c" and "d" and returns 3, the
// run of blanks being skipped and the quote ending its own field.
int strsplit(int separator, char *s, char **fields, int max) {
  if (max <= 0) return 0;
  char *const end_of_s = s + std::strlen(s);
  int count = 0;
  char *p = s;
  while (*p != '\0') {
    // Blanks and controls become ' ' before the separator test, so a blank separator also splits
    // on tabs.
    if (is_blank_or_control(*p)) *p = ' ';
    if (*p == separator) {
      ++p;
      continue;
    }
    int terminator = separator;
    if (*p == '"' || *p == '\'') terminator = *p++;
    fields[count++] = p;
    for (; *p != '\0'; ++p) {
      if (is_blank_or_control(*p)) *p = ' ';
      if (*p == terminator) break;
    }
    if (*p != '\0') *p++ = '\0';
    // Once max fields are taken, the rest of s is left unsplit.
    if (count == max) break;
  }
  // Unused slots point at s's terminating '\0', so callers read them as empty strings.
  for (int i = count; i < max; ++i) fields[i] = end_of_s;
  return count;
}

std::string nospaces(const char *s) {
  std::string kept;
  for (const char *p = s; *p != '\0'; ++p) {
    if (is_blank_or_control(*p)) continue;
    // Error 21 is reported with the whole input once kMaxNoSpaces characters are already kept.
    if (kept.size() == kMaxNoSpaces) kelm_error(21, "%s", s);
    kept.push_back(*p);
  }
  return kept;
}

// '*' takes any run, the empty one included, '?' takes exactly one character, and all else matches
// only itself, case counting: with "a*b" and "acb", 'b' fails at 'c', the star takes 'c', and 'b'
// then matches.
int patmatch(const char *pattern, const char *s) {
  // Backtracking to the latest "*" is enough: letting it take one more
  // character is the only choice left to retry, shortest first.
  const char *star = nullptr;
  const char *star_s = nullptr;
  while (*s != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      star_s = s;
    } else if (*pattern == '?' || (*pattern != '\0' && *pattern == *s)) {
      ++pattern;
      ++s;
    } else if (star != nullptr) {
      pattern = star + 1;
      s = ++star_s;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  // Stars left at the pattern's end match the empty rest of s.
  return *pattern == '\0' ? 1 : 0;
}

// For an empty or all-blank string this is strlen(s).
std::size_t first_char(const char *s) {
  std::size_t i = 0;
  while (s[i] != '\0' && is_blank_or_control(s[i])) ++i;
  return i;
}

int is_continued(char *s) {
  std::size_t end = std::strlen(s);
  while (end > 0 && is_blank_or_control(s[end - 1])) --end;
  if (end == 0 || s[end - 1] != '\\') return 0;
  s[end - 1] = '\0';
  return 1;
}

// Unlike is_blank_or_control, space is not counted and DEL is.
bool has_control_character(std::string_view s) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < ' ' || u == 0x7f) return true;
  }
  return false;
}

std::string shown_with_controls(std::string_view s) {
  std::string shown;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (u < ' ' || u == 0x7f) {
      // Five bytes hold "\x" with two hex digits and the terminator.
      char code[5];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}
