/*
 * Reads the column types and the delimiter from an ECSV header held in a table's comment lines.
 * ReadEcsvHeader walks the lines one at a time. It joins each datatype list entry, its "- " line
 * plus indented continuation lines, into one string. When the entry ends, it maps that entry's
 * datatype value to a declared type. A delimiter key whose value is not a blank marks the header
 * as not blank-delimited.
 */
#include "text_ecsv_header.h"

#include <string>

namespace tables::text {
namespace {

// Drops blanks and tabs at both ends, and a carriage return at the end.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A YAML scalar without its quotes.
std::string_view Unquoted(std::string_view value) {
  value = Trimmed(value);
  // Strips one pair of matching quotes only: 'x' gives x, but a value opened and closed by
  // different quotes stays as it is.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

DeclaredType TypeOfDatatype(std::string_view datatype) {
  if (datatype == "string") return DeclaredType::kText;
  // Prefix matches, so int8 through uint64 all count as whole.
  if (datatype.substr(0, 3) == "int" || datatype.substr(0, 4) == "uint") {
    return DeclaredType::kWhole;
  }
  if (datatype.substr(0, 5) == "float") return DeclaredType::kFloating;
  return DeclaredType::kFromValues;
}

// The value of the "datatype" key of one list entry (its lines joined),
// found outside quoted scalars (a description may say "datatype:").
std::string_view DatatypeOf(std::string_view entry) {
  constexpr std::string_view kKey = "datatype:";
  char quote = 0;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    // The key counts only at the start, or after a blank, brace or newline, so a longer key ending
    // in datatype: is not taken.
    const bool key_starts = i == 0 || entry[i - 1] == ' ' || entry[i - 1] == '{' ||
                            entry[i - 1] == '\n';
    if (!key_starts || entry.substr(i, kKey.size()) != kKey) continue;
    const std::size_t value = i + kKey.size();
    // The value runs to the next comma, brace or newline: {name: flux, datatype: float64} gives
    // float64.
    const std::size_t end = entry.find_first_of(",}\n", value);
    return Unquoted(entry.substr(value, end == std::string_view::npos ? end : end - value));
  }
  return {};
}

}  // namespace

EcsvHeader ReadEcsvHeader(std::string_view comments) {
  EcsvHeader header;
  bool in_datatypes = false;
  std::string entry;
  auto end_entry = [&] {
    if (!entry.empty()) header.types.push_back(TypeOfDatatype(DatatypeOf(entry)));
    entry.clear();
  };
  while (!comments.empty()) {
    const std::size_t newline = comments.find('\n');
    std::string_view line = comments.substr(0, newline);
    comments.remove_prefix(newline == std::string_view::npos ? comments.size() : newline + 1);
    // Only lines starting with # belong to the header; the # and one blank after it are removed.
    if (line.empty() || line.front() != '#') continue;
    line.remove_prefix(1);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // Inside the list, "- " starts a new entry and ends the previous one.
    if (in_datatypes && line.substr(0, 2) == "- ") {
      end_entry();
      entry = std::string(line.substr(2)) + "\n";
      continue;
    }
    // An indented line continues the current entry, joined with a newline.
    if (in_datatypes && line.substr(0, 2) == "  ") {
      entry += std::string(Trimmed(line)) + "\n";
      continue;
    }
    // A key at the top level ends the list.
    end_entry();
    // Only a line that is just "datatype:" opens the list.
    in_datatypes = Trimmed(line) == "datatype:";
    if (line.substr(0, 10) == "delimiter:") {
      header.blank_delimited = Unquoted(line.substr(10)) == " ";
    }
  }
  // The text may end inside the list, so the last entry is ended here.
  end_entry();
  return header;
}

}  // namespace tables::text
