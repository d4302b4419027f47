#include "name_pattern.h"

#include <cctype>

namespace tables {
namespace {

int AsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Lower-case letters, upper-case letters and digits: a range of a class
// joins two characters of one kind.
int KindOf(int c) {
  if (c >= 'a' && c <= 'z') return 1;
  if (c >= 'A' && c <= 'Z') return 2;
  if (c >= '0' && c <= '9') return 3;
  return 0;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The character of the escape that starts after the backslash at `i`,
// which is moved past it: every octal digit that follows counts, kept to
// 16 bits as IRAF keeps a character, and a "B" after them (IRAF's mark of
// an octal number) belongs to the number.
int Escaped(std::string_view pattern, std::size_t& i) {
  if (IsOctal(pattern[i])) {
    unsigned code = 0;
    while (i < pattern.size() && IsOctal(pattern[i])) {
      code = (code * 8 + static_cast<unsigned>(pattern[i++] - '0')) & 0xFFFF;
    }
    if (i < pattern.size() && pattern[i] == 'B') ++i;
    return static_cast<int>(code);
  }
  const char c = pattern[i++];
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    default: return static_cast<unsigned char>(c);
  }
}

}  // namespace

bool NamePattern::Step::Takes(unsigned char c) const {
  switch (kind) {
    case kCharacter:
      return (ignore_case ? AsciiLower(c) : c) == character;
    case kAny:
      return c != '\n';
    case kClass:
      return negated ? !members[c] && c != '\n' : members[c];
    default:
      return false;
  }
}

std::optional<NamePattern> NamePattern::Compile(std::string_view pattern) {
  NamePattern compiled;
  std::size_t i = !pattern.empty() && pattern[0] == '^' ? 1 : 0;
  bool ignore_case = false;
  while (i < pattern.size()) {
    const char c = pattern[i++];
    Step step;
    if (c == '$' && i == pattern.size()) {
      step.kind = Step::kEnd;
    } else if (c == '?') {
      step.kind = Step::kAny;
    } else if (c == '*' && !compiled.steps_.empty() && !compiled.steps_.back().run &&
               compiled.steps_.back().kind != Step::kBlanks &&
               compiled.steps_.back().kind != Step::kEnd) {
      compiled.steps_.back().run = true;
      continue;
    } else if (c == '[') {
      step.kind = Step::kClass;
      if (i < pattern.size() && pattern[i] == '^') {
        step.negated = true;
        ++i;
      }
      int previous = -1;
      while (i < pattern.size() && pattern[i] != ']') {
        int member;
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
          ++i;
          member = Escaped(pattern, i);
        } else if (pattern[i] == '-' && i + 1 < pattern.size() && KindOf(previous) != 0 &&
                   KindOf(previous) == KindOf(static_cast<unsigned char>(pattern[i + 1]))) {
          // A range from the character before to the one after.
          const int last = static_cast<unsigned char>(pattern[i + 1]);
          for (int m = std::min(previous, last); m <= std::max(previous, last); ++m) {
            step.members.set(static_cast<std::size_t>(m));
          }
          previous = last;
          i += 2;
          continue;
        } else {
          member = static_cast<unsigned char>(pattern[i++]);
        }
        if (member < 256) step.members.set(static_cast<std::size_t>(member));
        previous = member;
      }
      if (i >= pattern.size()) return std::nullopt;
      ++i;
    } else if (c == '#') {
      step.kind = Step::kBlanks;
    } else if (c == '{' || c == '}') {
      ignore_case = c == '{';
      continue;
    } else if (c == '%') {
      continue;
    } else {
      // Ignoring case compares the name's characters in lower case with
      // the pattern's as written in lower case; an escaped character is
      // kept as it is.
      step.ignore_case = ignore_case;
      if (c == '\\') {
        // A backslash that ends the pattern escapes nothing, and takes no
        // character of a name.
        step.character = i < pattern.size() ? Escaped(pattern, i) : 0;
      } else {
        step.character = ignore_case ? AsciiLower(static_cast<unsigned char>(c))
                                     : static_cast<unsigned char>(c);
      }
    }
    compiled.steps_.push_back(step);
  }
  return compiled;
}

bool NamePattern::Matches(std::string_view name) const {
  const std::size_t n = name.size();
  const std::size_t m = steps_.size();
  // reached[p * (m + 1) + s]: the first s steps can take the name's first
  // p characters. Each step moves forward in the name or in the pattern, so
  // one pass in order settles every place once. A match must take at least
  // one character.
  std::vector<bool> reached((n + 1) * (m + 1), false);
  auto at = [&](std::size_t p, std::size_t s) { return reached[p * (m + 1) + s]; };
  auto reach = [&](std::size_t p, std::size_t s) { reached[p * (m + 1) + s] = true; };
  reach(0, 0);
  for (std::size_t p = 0; p <= n; ++p) {
    for (std::size_t s = 0; s <= m; ++s) {
      if (!at(p, s)) continue;
      const unsigned char c = p < n ? static_cast<unsigned char>(name[p]) : 0;
      if (s == m || (steps_[s].kind == Step::kEnd && (p == n || c == '\n'))) {
        if (p > 0) return true;
        continue;
      }
      const Step& step = steps_[s];
      switch (step.kind) {
        case Step::kEnd:
          break;
        case Step::kBlanks:
          if (p < n) {
            std::size_t q = p;
            while (q < n && (name[q] == ' ' || name[q] == '\t')) ++q;
            reach(q, s + 1);
          }
          break;
        default:
          if (step.run) {
            reach(p, s + 1);
            if (p < n && step.Takes(c)) reach(p + 1, s);
          } else if (p < n && step.Takes(c)) {
            reach(p + 1, s + 1);
          }
      }
    }
  }
  return false;
}

}  // namespace tables
