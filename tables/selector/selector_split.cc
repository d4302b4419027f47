/*
 * Splits a table name into its file part and its row and column selector texts: the file part runs
 * to the first unescaped bracket, and each following bracket group whose word before a colon names
 * row or column becomes that selector, while any other group goes back onto the file part,
 * brackets included.
 */
#include <string_view>

#include "selectors.h"
#include "table_error.h"

namespace tables {
namespace {

constexpr int kMaxGroups = 3;

enum class SelectorKind { kNone, kRow, kColumn };

// The word before the colon names a selector when, less leading blanks and
// tabs, it is a non-empty leading part of "row" or "column" (case counts).
SelectorKind KindOf(std::string_view identifier) {
  std::size_t start = identifier.find_first_not_of(" \t");
  if (start == std::string_view::npos) return SelectorKind::kNone;
  identifier.remove_prefix(start);
  // Example: "r", "ro" and "col" match, while "rows" and "row " (trailing blank) do not.
  auto is_prefix = [&](std::string_view word) {
    return identifier.size() <= word.size() &&
           word.substr(0, identifier.size()) == identifier;
  };
  if (is_prefix("row")) return SelectorKind::kRow;
  if (is_prefix("column")) return SelectorKind::kColumn;
  return SelectorKind::kNone;
}

std::string Cut(const std::string& text, std::size_t maxlen) {
  return text.size() > maxlen ? text.substr(0, maxlen) : text;
}

}  // namespace

bool NextBracketGroup(const std::string& text, std::size_t& pos,
                      std::string& group, std::size_t maxlen) {
  group.clear();
  if (pos >= text.size() || text[pos] != '[') return false;
  ++pos;
  int level = 1;
  while (pos < text.size() && level > 0) {
    char c = text[pos];
    // A bracket right after a backslash changes no depth and stays in the group.
    bool escaped = text[pos - 1] == '\\';
    if (c == '[' && !escaped) ++level;
    if (c == ']' && !escaped) --level;
    ++pos;
    // The closing bracket that ends the group is not kept; nested ones are.
    if (level > 0 && group.size() < maxlen) group.push_back(c);
  }
  if (level > 0) Fail(kErrBadArgument, "No closing bracket (" + text + ")");
  return true;
}

SelectorParts SplitSelectors(const std::string& name, std::size_t maxlen) {
  SelectorParts parts;
  std::size_t pos = 0;
  while (pos < name.size() && name[pos] != '[') {
    // A backslash skips the character after it, so an escaped bracket stays in the file part; the
    // skip can step past the end, hence the clamp below.
    pos += name[pos] == '\\' ? 2 : 1;
  }
  pos = std::min(pos, name.size());
  parts.file = Cut(name.substr(0, pos), maxlen);

  std::vector<std::string> groups;
  std::string group;
  // Reading stops after three groups or at the first character after a group that is not "[".
  while (static_cast<int>(groups.size()) < kMaxGroups &&
         NextBracketGroup(name, pos, group, maxlen)) {
    groups.push_back(group);
  }

  for (const std::string& g : groups) {
    std::size_t colon = g.find(':');
    SelectorKind kind =
        colon == std::string::npos ? SelectorKind::kNone : KindOf(std::string_view(g).substr(0, colon));
    std::string* target = nullptr;
    if (kind == SelectorKind::kRow) target = &parts.row;
    if (kind == SelectorKind::kColumn) target = &parts.column;
    if (target == nullptr) {
      parts.file = Cut(parts.file + "[" + g + "]", maxlen);
      continue;
    }
    // A second row group or a second column group raises an error.
    if (!target->empty()) {
      Fail(kErrBadArgument, "Unrecognized selector (" + name + ")\n");
    }
    *target = Cut(g.substr(colon + 1), maxlen);
  }
  return parts;
}

}  // namespace tables
