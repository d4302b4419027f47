// The wildcard patterns of column selectors, matched against column names
// in time bounded by the pattern's length times the name's. IRAF's matcher,
// which the patterns are written for, tries every way of sharing a name
// among a pattern's closures: for a few of them over a long name, minutes.
//
// The language and its answers are IRAF's, for patterns matched from the
// name's first character (the column selector writes every pattern as
// "^...$"):
//   ^ first                      matches from the first character (always);
//   $ last                       the end of the name, or a newline;
//   ?                            any character but a newline;
//   x*                           any run of what x takes;
//   [abc] [a-z] [^...]           a class: a range joins two lower-case
//                                letters, two upper-case letters or two
//                                digits, either way round; a negated class
//                                takes no newline; classes keep case;
//   #                            every blank and tab that follows, taken
//                                whole (nothing at the end of the name);
//   { and }                      start and stop ignoring case;
//   %                            a mark that takes nothing;
//   \c                           c itself; \n \t \r \f and \ooo the
//                                character they name (octal: every digit,
//                                and a B after them, belong to it; 16 bits
//                                kept); an escaped character keeps its case;
//   anything else                itself.
// A match must take at least one character: an empty name matches nothing.
#ifndef KELM_TABLES_SELECTOR_NAME_PATTERN_H_
#define KELM_TABLES_SELECTOR_NAME_PATTERN_H_

#include <bitset>
#include <optional>
#include <string_view>
#include <vector>

namespace tables {

class NamePattern {
 public:
  // nullopt when the pattern is not one (a class left open).
  static std::optional<NamePattern> Compile(std::string_view pattern);

  bool Matches(std::string_view name) const;

 private:
  // One step of the pattern. Characters, classes and "?" take one
  // character of the name; a run takes as many as its character test
  // allows; blanks take all the blanks and tabs that follow; the end
  // takes none.
  struct Step {
    enum Kind { kCharacter, kAny, kClass, kBlanks, kEnd } kind = kCharacter;
    bool run = false;          // x*: any number of what the step takes
    bool ignore_case = false;  // kCharacter
    bool negated = false;      // kClass
    int character = 0;         // kCharacter: IRAF's 16-bit character
    std::bitset<256> members;  // kClass

    bool Takes(unsigned char c) const;
  };

  NamePattern() = default;

  std::vector<Step> steps_;
};

}  // namespace tables

#endif  // KELM_TABLES_SELECTOR_NAME_PATTERN_H_
