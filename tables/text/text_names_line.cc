/*
 * Tests for whether a simple table's first data line names its columns. They check that the names
 * are usable, spot an rdb type line beneath them and an ECSV first line, and map an rdb type word
 * to the type it declares.
 */
#include "text_names_line.h"

#include <cctype>
#include <unordered_set>

#include "descriptor.h"

namespace tables::text {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsColumnName(const std::string& word) {
  if (word.empty() || word.size() > kColumnTextMax) return false;
  if (word.front() == ' ' || word.back() == ' ') return false;
  bool digits_only = true;
  for (char c : word) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    digits_only = digits_only && IsDigit(c);
  }
  return !digits_only;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool AreColumnNames(const std::vector<std::string>& words) {
  if (words.empty() || words.size() > static_cast<std::size_t>(kMaxColumns)) return false;
  std::unordered_set<std::string> seen;
  for (const std::string& word : words) {
    // Each name is stored lower-cased, so a failed insert means a repeat that differs only in
    // case: "Flux" then "FLUX" refuses the line.
    if (!IsColumnName(word) || !seen.insert(Lower(word)).second) return false;
  }
  return true;
}

bool IsRdbTypeWord(std::string_view word) {
  if (word.empty()) return false;
  // Every character but the last must be a digit, so "N" and "10N" pass and "1N0" fails.
  for (std::size_t i = 0; i + 1 < word.size(); ++i) {
    if (!IsDigit(word[i])) return false;
  }
  const char last = word.back();
  return last == 'N' || last == 'n' || last == 'S' || last == 's';
}

bool IsRdbTypeLine(const std::vector<std::string>& names, const std::vector<std::string>& types) {
  if (names.empty() || types.size() != names.size()) return false;
  bool names_all_types = true;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (!IsRdbTypeWord(types[k])) return false;
    names_all_types = names_all_types && IsRdbTypeWord(names[k]);
  }
  // False when every name is a type word too: names "N S" over types "N S" read as data.
  return !names_all_types;
}

bool IsEcsvFirstLine(std::string_view line) { return line.substr(0, 7) == "# %ECSV"; }

DeclaredType RdbDeclaredType(std::string_view word) {
  // Only a final S or s gives text; N, n and an empty word read from the values.
  return !word.empty() && (word.back() == 'S' || word.back() == 's') ? DeclaredType::kText
                                                                     : DeclaredType::kFromValues;
}

}  // namespace tables::text
