/*
 * Checks NamePattern, the matcher for column name patterns, against IRAF's own matcher reached
 * through iraf::Pattern. A table of hand-chosen cases fixes the expected answer for each pattern
 * and name, and both matchers are held to it. A randomized run then builds patterns from every
 * element of the pattern language and only asks that the two agree. Agreement covers compiling as
 * well: a pattern that one matcher refuses, the other must refuse too.
 */
#include "name_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "iraf_adapter.h"

namespace tables {
namespace {

// Compiles and matches in one call; a pattern that fails to compile records a test failure and
// counts as no match.
bool Matches(const std::string& pattern, const std::string& name) {
  const std::optional<NamePattern> compiled = NamePattern::Compile(pattern);
  EXPECT_TRUE(compiled.has_value()) << pattern;
  return compiled && compiled->Matches(name);
}

// What IRAF's matcher answers, case by case.
TEST(NamePattern, AnswersAsIrafDoes) {
  // Each case goes through both matchers, so the expected answer is itself checked against IRAF on
  // every run.
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"^a?*b$", "axxb", true},       {"^a?*b$", "ab", true},
      {"^a?*b$", "abc", false},       {"^?*$", "", false},  // an empty name: never
      {"^a$", "a\nb", true},          {"^a?b$", "a\nb", false},
      {"^[^ab]$", "c", true},         {"^[^ab]$", "\n", false},
      {"^[c-a]$", "b", true},         {"^[a-c-e]$", "d", true},
      {"^[a-c-e]$", "-", false},      {"^[9-a]$", "-", true},  // no range across kinds
      {"^[--/]$", ".", false},        {"^[]a]$", "]", false},  // "[]" holds nothing
      {"^[^]$", "x", true},           {"^[\\n]$", "\n", true},
      {"^{ab}$", "AB", true},         {"^{a}b$", "AB", false},
      {"^{[a]$", "A", false},         {"^{\\a$", "A", true},
      {"^{\\101$", "A", false},       {"^\\101$", "A", true},
      {"^\\141B$", "a", true},        {"^\\141b$", "ab", true},
      {"^\\200101$", "A", true},      {"^\\0$", "0", false},
      {"^\\t$", "\t", true},          {"^\\b$", "b", true},
      {"^a#b$", "a \t b", true},      {"^a#b$", "ab", true},
      {"^a#$", "a", false},           {"^a#?$", "a ", false},  // blanks taken whole
      {"^a%b$", "ab", true},          {"^a%b$", "a%b", false},
      {"^a$b$", "a$b", true},         {"^a^b$", "a^b", true},
      {"^a\\$", "a$", true},          {"^a\\", "a\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Matches(c.pattern, c.name), c.matches) << c.pattern << " on " << c.name;
    iraf::Pattern iraf;
    ASSERT_TRUE(iraf.Compile(c.pattern));
    EXPECT_EQ(iraf.Matches(c.name), c.matches) << "IRAF: " << c.pattern << " on " << c.name;
  }
  // An unclosed bracket is refused when compiling rather than matched.
  EXPECT_FALSE(NamePattern::Compile("^[ab$").has_value());
}

// Patterns of the column selector's form, built at random from every
// element of the language, and names of the characters they test: the
// answers are IRAF's matcher's. (Its own stars are kept to three, where
// it is still quick.)
TEST(NamePattern, AgreesWithIrafsMatcher) {
  // A fixed seed keeps every run on the same patterns, so a reported failure can be reproduced.
  std::mt19937 random(20261215);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Two bytes above 127 are included so that non-ASCII bytes pass through both patterns and names.
  const std::string characters = std::string("abA-^$%#{}z \t\xe9\xc9") + "B9";
  const char* escapes[] = {"a", "b", "n", "t", "]", "-", "^", "$", "*", "1", "\\",
                           "A", "101", "351", "0", "7", "141B", "#", "?", "[", "%"};
  const char* members[] = {"a",  "b",  "-",    "^", "]",      "z",     "0",
                           "9",  " ",  "\\]",  "A", "C",      "\\n",   "\\101",
                           "\\a", "\\-", "\xe9", "\t", "#",   "a-c",   "C-A"};
  const std::string name_characters = std::string("abAB -^$%#\t\nz0]\\*\xe9\xc9") + "C9";
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern = "^";
    int stars = 0;
    // Each pattern gets one to six elements between its "^" and "$".
    for (std::size_t k = 0, n = 1 + pick(6); k < n; ++k) {
      switch (pick(6)) {
        case 0: pattern += characters[pick(characters.size())]; break;
        case 1: pattern += "?"; break;
        // After three "?*" pairs, further picks of this case add a plain "a", which keeps IRAF's
        // matcher quick.
        case 2: pattern += stars++ < 3 ? "?*" : "a"; break;
        case 3: pattern += std::string("\\") + escapes[pick(std::size(escapes))]; break;
        case 4:
          pattern += "[";
          for (std::size_t j = 0, m = pick(6); j < m; ++j) pattern += members[pick(std::size(members))];
          // One bracket in ten is left open, so compile failures are exercised too.
          if (pick(10) != 0) pattern += "]";
          break;
        default: pattern += "a";
      }
    }
    pattern += "$";
    iraf::Pattern iraf;
    const bool compiles = iraf.Compile(pattern);
    const std::optional<NamePattern> ours = NamePattern::Compile(pattern);
    // Both must accept or both must refuse; a refused pattern has nothing to match.
    ASSERT_EQ(ours.has_value(), compiles) << pattern;
    if (!compiles) continue;
    for (int k = 0; k < 8; ++k) {
      std::string name;
      // Names run from zero to six characters, so the empty name is tested as well.
      for (std::size_t j = 0, n = pick(7); j < n; ++j) name += name_characters[pick(name_characters.size())];
      ASSERT_EQ(ours->Matches(name), iraf.Matches(name)) << pattern << " on " << name;
      ++compared;
    }
  }
  // At most 20000 × 8 = 160000 comparisons can happen; requiring more than 100000 means over 12500
  // patterns, about five in eight, must compile, so a generator that mostly made refused patterns
  // would fail here.
  EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace tables
