// The column selector: a list of column names, patterns, negations and list
// files ("@name") that picks and orders the columns an open table shows.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "columns.h"
#include "iraf_adapter.h"
#include "name_pattern.h"
#include "selectors.h"
#include "table_error.h"

namespace tables {
namespace {

// The longest item a token may hold; a 256th character is refused rather than cut off.
constexpr std::size_t kTokenMax = 255;
// The number of sources stacked at once: the list itself and at most seven nested list files.
constexpr std::size_t kMaxSources = 8;
// The number of dimensions a descriptor covers; a column with more keeps only its first seven.
constexpr int kMaxAxes = 7;

[[noreturn]] void SelectorError(const std::string& message) {
  Fail(kErrBadArgument, message);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Blanks and every control byte separate items. Bytes above 127 are cast to unsigned, so they
// count as text.
bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// One source of list text: the list itself or a list file.
struct Source {
  std::string text;
  std::size_t pos = 0;
  bool is_file = false;

  bool AtEnd() const { return pos >= text.size(); }
  char Peek() const { return text[pos]; }
};

// tcston: the next token of a source; empty at its end.
std::string NextToken(Source& source, bool comments) {
  while (!source.AtEnd()) {
    char c = source.Peek();
    if (IsSeparator(c) || c == ',') {
      ++source.pos;
    } else if (comments && c == '#') {
      while (!source.AtEnd() && source.Peek() != '\n') ++source.pos;
    } else {
      break;
    }
  }
  // The empty token tells the caller that this source is used up.
  if (source.AtEnd()) return "";
  // A longer item would be cut into another name or list file name.
  std::string token;
  auto keep = [&](char c) {
    if (token.size() >= kTokenMax) {
      SelectorError("Column selector item is longer than " + std::to_string(kTokenMax) +
                    " characters");
    }
    token.push_back(c);
  };
  char first = source.Peek();
  if (first == '!' || first == '~') {
    ++source.pos;
    return "!";
  }
  if (first == '@') {
    keep(first);
    ++source.pos;
    while (!source.AtEnd()) {
      char c = source.text[source.pos++];
      if (IsSeparator(c) || c == ',') break;
      keep(c);
    }
    return token;
  }
  if (first == '\'' || first == '"') {
    keep(first);
    ++source.pos;
    while (!source.AtEnd()) {
      char c = source.text[source.pos++];
      if (c == first) break;
      keep(c);
    }
    // The closing quote is added even when the source ended first, so the token always ends with
    // its opening quote character.
    keep(first);
    return token;
  }
  int depth = 0;
  while (!source.AtEnd()) {
    char c = source.text[source.pos++];
    if (IsSeparator(c) || (c == ',' && depth == 0)) break;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    keep(c);
  }
  return token;
}

// tcsbre: the name and the array section "(...)" of a token.
void SplitSection(const std::string& token, std::string& name, std::string& section) {
  // Blanks are dropped from the section, and any text after its closing parenthesis joins the
  // name: "flux(1: 3,2)" gives the name "flux" and the section "(1:3,2)". With no "(", the section
  // is empty; with unbalanced parentheses, the rest of the token stays in the section.
  name.clear();
  section.clear();
  std::size_t i = 0;
  while (i < token.size() && token[i] != '(') name.push_back(token[i++]);
  int depth = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (!IsSeparator(c)) section.push_back(c);
    if (depth == 0) {
      ++i;
      break;
    }
  }
  name += token.substr(std::min(i, token.size()));
}

// tcshaa: a quoted name is literal; otherwise "*" means "any run", and a
// name holding * [ ? or { outside an escape becomes an anchored pattern.
bool ToPattern(const std::string& name, std::string& out) {
  // Quotes are stripped and the name is taken as it stands, so "'a*'" looks for a column named a*.
  // A lone quote gives an empty name.
  if (!name.empty() && (name[0] == '\'' || name[0] == '"')) {
    out = name.size() >= 2 ? name.substr(1, name.size() - 2) : "";
    return false;
  }
  std::string rewritten;
  std::string literal;
  bool pattern = false;
  bool after_star = false;
  // Escapes stay in the pattern and drop from the literal, and each run of stars becomes one "?*",
  // so "a**b" gives "^a?*b$". A name with no pattern character returns its literal, so "a\_b"
  // looks for a_b.
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '\\' && i + 1 < name.size()) {
      rewritten.push_back(c);
      rewritten.push_back(name[i + 1]);
      literal.push_back(name[i + 1]);
      after_star = false;
      ++i;
      continue;
    }
    // A run of stars matches what one does.
    if (c == '*') {
      if (!after_star) rewritten += "?*";
    } else {
      rewritten.push_back(c);
    }
    if (c == '*' || c == '[' || c == '?' || c == '{') pattern = true;
    after_star = c == '*';
    literal.push_back(c);
  }
  out = pattern ? "^" + rewritten + "$" : literal;
  return pattern;
}

// Null entries are skipped. The test is by column, so a column named twice keeps the section of
// its first mention.
bool AlreadySelected(const SelectorList& list, const Column* column) {
  return std::any_of(list.begin(), list.end(), [&](const auto& s) {
    return s && s->column == column;
  });
}

// An integer field of a section: optional leading blanks and minus sign;
// an empty field is 0.
bool FieldValue(const std::string& field, int& value) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && field[i] == '-') {
    negative = true;
    ++i;
  }
  long magnitude = 0;
  for (; i < field.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(field[i]))) return false;
    magnitude = magnitude * 10 + (field[i] - '0');
    if (magnitude > INT32_MAX) return false;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// tcsget: one axis of a section from `pos`. Returns the characters used (0
// when the section is exhausted); `star` tells that the last element is
// the axis length.
std::size_t ReadAxis(const std::string& section, std::size_t pos, AxisRange& axis,
                     bool& star) {
  axis = AxisRange{};
  star = false;
  if (pos >= section.size()) return 0;
  const std::size_t start = pos;
  int fields = 0;
  std::string field;
  for (;;) {
    bool at_end = pos >= section.size();
    char c = at_end ? '\0' : section[pos];
    bool ends_field = at_end || c == '(' || c == ')' || c == ',' || c == ':';
    if (!ends_field) {
      field.push_back(c);
      ++pos;
      continue;
    }
    if (!at_end) ++pos;
    if (field == "*") {
      star = true;
    } else if (!(field.empty() && (c == '(' || at_end) && fields == 0)) {
      int value = 0;
      if (!FieldValue(field, value)) SelectorError("Syntax error in array section");
      ++fields;
      if (fields == 1) {
        axis.first = value;
      } else if (fields == 2) {
        axis.last = value;
        if (axis.last < axis.first) SelectorError("Syntax error in array section");
      } else if (fields == 3) {
        axis.increment = value;
      } else {
        SelectorError("Syntax error in array section");
      }
    }
    field.clear();
    if (at_end || c == ',' || c == ')') break;
  }
  // A given last below first is refused above, so a last of 1 under a larger first means only one
  // index was read; the axis is narrowed to that one element.
  if (axis.last == 1 && axis.first > 1) axis.last = axis.first;
  return pos - start;
}

// tcsfit: a descriptor for a column, whole or with a section.
std::unique_ptr<ColumnSelector> MakeSelector(Table& table, Column& column,
                                             const std::string& section) {
  // Without a section, each axis runs over its whole length with step 1. With one, each dimension
  // takes one axis of the section, and a section with fewer or more axes than the column is
  // refused.
  std::vector<int> lengths = ColumnDimensions(table, column);
  if (lengths.size() > kMaxAxes) lengths.resize(kMaxAxes);
  auto selector = std::make_unique<ColumnSelector>();
  selector->column = &column;
  selector->axes.resize(lengths.size());
  if (section.empty()) {
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      selector->axes[i] = AxisRange{1, lengths[i], 1};
    }
  } else {
    std::size_t pos = 1;  // after the "("
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      bool star = false;
      std::size_t used = ReadAxis(section, pos, selector->axes[i], star);
      if (used == 0) SelectorError("Dimension of section does not match column");
      if (star) selector->axes[i].last = lengths[i];
      pos += used;
    }
    if (pos < section.size()) SelectorError("Dimension of section does not match column");
  }
  // Trailing dimensions of length 1 or less are not kept, so lengths {3,1,1} keep one axis.
  int kept = static_cast<int>(lengths.size());
  while (kept > 0 && lengths[kept - 1] <= 1) --kept;
  selector->kept_axes = kept;
  return selector;
}

// Duplicates and entries past capacity are dropped without an error.
void Add(Table& table, Column& column, const std::string& section,
         SelectorList& out, int capacity) {
  if (AlreadySelected(out, &column)) return;
  if (static_cast<int>(out.size()) >= capacity) return;
  out.push_back(MakeSelector(table, column, section));
}

int ColumnCount(const Table& table) { return table.ncols; }

}  // namespace

// Sources form a stack: an "@" item pushes its file, and the end of a file pops back to the text
// that named it. Names that match no column are ignored.
void OpenColumnSelection(Table& table, const std::string& list,
                         SelectorList& out, int capacity) {
  std::vector<Source> sources;
  sources.push_back(Source{list, 0, false});
  int names = 0;
  bool negate = false;
  bool comments = false;
  while (!sources.empty()) {
    std::string token = NextToken(sources.back(), comments);
    if (token.empty()) {
      sources.pop_back();
      // Comments apply only while the source on top is a file.
      comments = !sources.empty() && sources.back().is_file;
      continue;
    }
    if (token == "!") {
      // Only a "!" read before any name negates; a "!" read after a name clears the negation.
      negate = names == 0;
    } else if (token[0] == '@') {
      if (sources.size() >= kMaxSources) {
        SelectorError("Column list has too many nested files");
      }
      sources.push_back(Source{iraf::ListFile(token.substr(1)).ReadAll(), 0, true});
    } else {
      ++names;
      std::string name, section, wanted;
      SplitSection(token, name, section);
      // The name is lowered before it becomes a pattern or a literal, and column names are lowered
      // too, after being cut to kColumnTextMax, before a pattern is matched against them.
      if (ToPattern(Lower(name), wanted)) {
        // IRAF's compiler says which patterns are patterns; the names are
        // matched as IRAF matches them, in time that a pattern's stars do
        // not multiply (name_pattern.h).
        iraf::Pattern syntax;
        const std::optional<NamePattern> pattern = NamePattern::Compile(wanted);
        if (!syntax.Compile(wanted) || !pattern) {
          SelectorError("Syntax error in wildcard pattern (" + wanted + ")");
        }
        // Pattern matches are added in table order; explicit names are added in the order they are
        // listed.
        for (int i = 1; i <= ColumnCount(table); ++i) {
          Column* column = ColumnNumber(table, i);
          if (column && pattern->Matches(Lower(column->name.substr(0, kColumnTextMax)))) {
            Add(table, *column, section, out, capacity);
          }
        }
      } else if (Column* column = FindColumn(table, wanted)) {
        Add(table, *column, section, out, capacity);
      }
    }
    // Recomputed after each token, since an "@" item may have put a file on top.
    comments = sources.back().is_file;
  }

  // With no names, as for an empty list or one holding only "!", every column up to capacity is
  // selected in table order.
  if (names == 0) {  // tcsals
    for (int i = 1; i <= std::min(ColumnCount(table), capacity); ++i) {
      if (Column* column = ColumnNumber(table, i)) Add(table, *column, "", out, capacity);
    }
  }
  // Negation keeps the columns not selected, whole and in table order: "!flux" on flux, id, name
  // gives id and name. A list of only "!" first selects every column up to capacity, so only the
  // columns past it remain.
  if (negate) {  // tcsint
    std::vector<Column*> rest;
    for (int i = 1; i <= ColumnCount(table); ++i) {
      Column* column = ColumnNumber(table, i);
      if (column && !AlreadySelected(out, column)) rest.push_back(column);
    }
    out.clear();
    for (Column* column : rest) Add(table, *column, "", out, capacity);
  }
}

// Unlike Add, a full list is an error here, and a column already in the list is added again.
void AppendColumnSelector(Table& table, Column& column, SelectorList& list,
                          int capacity) {
  if (static_cast<int>(list.size()) >= capacity) {
    SelectorError("Overflow in descriptor array");
  }
  list.push_back(MakeSelector(table, column, ""));
}

}  // namespace tables
