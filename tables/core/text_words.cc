/*
 * Splits a table text line into words and guesses a column type, display width, precision and
 * format letter for each word. LineWords::Next takes one word with ReadWord and sorts it: quoted
 * words are text, INDEF forms are undefined numbers, words that start like numbers go to
 * ShapeNumber, and anything else is text. The other functions turn type names and display formats
 * into type codes and print formats, cut text without splitting a UTF-8 character, and collect
 * comment lines into the table's comment buffer.
 */
#include "text_words.h"

#include <algorithm>
#include <cctype>

#include "iraf_adapter.h"
#include "table_error.h"
#include "word_reader.h"

namespace tables {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only called once an exponent letter has been seen, so i is at least 1 and word[i - 1] is valid.
bool AfterExponentLetter(const std::string& word, std::size_t i) {
  const char before = word[i - 1];
  return before == 'E' || before == 'e' || before == 'D' || before == 'd';
}

// The shape of an unquoted word that begins like a number; text when a
// character breaks the number rules.
void ShapeNumber(const std::string& word, long maxch, int taken, WordShape& shape) {
  // precision counts mantissa digits but not exponent digits. A point after a colon resets it, so
  // "12:30:15.5" ends with precision 1, colons 2, width 11 and letter 'h'.
  int precision = 0, colons = 0;
  bool point = false, exponent = false;
  // Only the first maxch characters must follow the number rules.
  const std::size_t end = std::min<std::size_t>(word.size(), static_cast<std::size_t>(maxch));
  for (std::size_t i = 0; i < end; ++i) {
    const char c = word[i];
    if (IsDigit(c)) {
      if (!exponent) ++precision;
    } else if (c == '.' && !point && !exponent) {
      point = true;
      if (colons > 0) precision = 0;
    } else if ((c == '+' || c == '-') && (i == 0 || (exponent && AfterExponentLetter(word, i)))) {
    } else if (c == ':' && colons < 2 && !exponent) {
      ++colons;
    } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && !exponent) {
      exponent = true;
    } else {
      shape.type = kOldCharacter;
      shape.width = taken;
      return;
    }
  }
  // "12:30" would count 4 digits, but it has a colon and no point, so its precision becomes 1.
  // That gives width 8 and letter 'm'.
  if (precision < 1 || (colons > 0 && !point)) precision = 1;
  shape.precision = precision;
  shape.type = kDouble;
  shape.letter = 'g';
  if (colons == 2) {
    shape.width = precision + 10;
    shape.letter = 'h';
  } else if (colons == 1) {
    shape.width = precision + 7;
    shape.letter = 'm';
  } else if (exponent) {
    // "1.5e3" has precision 2, because the exponent digits are not counted, so its width is 8 with
    // 'g'.
    shape.width = precision + 6;
  } else if (point) {
    shape.width = precision + 2;
  } else {
    shape.type = kInt;
    // "42" becomes an int with precision 2 and width 3.
    shape.width = precision + 1;
    shape.letter = 'd';
  }
}

}  // namespace

bool IsUndefinedNumberWord(std::string_view word) {
  // Matches INDEF alone or INDEF followed by one of I, R, D, S or L.
  if (word.substr(0, 5) != "INDEF") return false;
  return word.size() == 5 ||
         (word.size() == 6 && std::string_view("IRDSL").find(word[5]) != std::string_view::npos);
}

int NextValueWord(const std::string& line, long& ip, std::string& word,
                  long maxch, WordShape& shape) {
  return LineWords(line).Next(ip, word, maxch, shape);
}

int LineWords::Next(long& ip, std::string& word, long maxch, WordShape& shape) const {
  shape.letter = 's';
  shape.type = 0;
  // ip is 1-based. Any value below 1 reads from the start of the line.
  const std::size_t start = ip >= 1 ? static_cast<std::size_t>(ip - 1) : 0;
  std::size_t pos = start;
  const int taken = static_cast<int>(
      ReadWord(line_, pos, word, static_cast<std::size_t>(std::max(maxch, 0L)), doubled_quote_));
  ip = static_cast<long>(pos) + 1;
  if (taken <= 0) {
    word.clear();
    return 0;
  }
  // By default both width and precision equal the number of characters taken.
  shape.width = shape.precision = taken;

  // The word's first character is `taken` before where it ended.
  if (IsQuote(line_[pos - static_cast<std::size_t>(taken)])) {
    shape.type = kOldCharacter;
    shape.width = taken - 2;
    while (!word.empty() && word.back() == ' ') word.pop_back();
    return taken;
  }

  // A sign or point counts only when a digit follows it, so "-x" and a lone "." are text.
  const bool number_like =
      !word.empty() &&
      (IsDigit(word[0]) || ((word[0] == '+' || word[0] == '-' || word[0] == '.') &&
                            word.size() > 1 && IsDigit(word[1])));
  const bool may_be_undefined = !word.empty() && word[0] == 'I';
  // INDEFI is checked first, so it becomes an int rather than an undefined double.
  if (may_be_undefined && word == "INDEFI") {
    shape.type = kInt;
    shape.width = 6;
    shape.letter = 'd';
  } else if (may_be_undefined && IsUndefinedNumberWord(word)) {
    shape.type = kDouble;
    shape.width = 5;
    shape.precision = 5;
    shape.letter = 'g';
  } else if (number_like) {
    ShapeNumber(word, maxch, taken, shape);
  } else {
    shape.type = kOldCharacter;
    shape.width = taken;
  }
  return taken;
}

// Lowercases at most 21 characters, and the first letter picks the basic type. For "ch*12", star
// is 2, ip is 4 (the 1-based position after '*'), and the result is -12. Character widths come
// back negative and are capped at 2^30.
int TypeFromWord(const std::string& word) {
  const std::string type = Lower(word.substr(0, 21));
  const char first = type.empty() ? '\0' : type[0];
  switch (first) {
    case 'b': return kBoolean;
    case 'd': return kDouble;
    case 'i': return kInt;
    case 'r': return kReal;
    case 's': return kShort;
    default: break;
  }
  if (type.rfind("ch", 0) == 0 || type.rfind("c*", 0) == 0) {
    std::size_t star = type.find('*');
    if (star != std::string::npos) {
      long ip = static_cast<long>(star) + 2;
      long width = 0;
      if (iraf::ReadInt(iraf::ToLib(type), ip, width) && width > 0) {
        return -static_cast<int>(std::min<long>(width, 1L << 30));
      }
    }
  }
  Fail(kErrColumnType, "tbbtyp:  bad data type");
}

// Turns display formats into print formats. "E12.5E3" loses its exponent part and becomes
// "%12.5e". "I5.3" becomes "%05d", and "A10" becomes "%-10s". A letter not in kLetters gets no
// conversion letter.
std::string PrintFormatFromDisplay(const std::string& display) {
  if (display.empty()) return "";
  if (display[0] == '%') return display.substr(0, 79);
  const std::string format = Lower(display);
  const char letter = format[0];
  std::string rest = format.substr(1);
  // FITS writes engineering and scientific notation as EN and ES, and may
  // give the exponent's digits after the precision (E12.5E3): IRAF's
  // formatter knows neither, so only the width and precision are kept.
  if (letter == 'e' && !rest.empty() && (rest[0] == 'n' || rest[0] == 's')) rest.erase(0, 1);
  if (letter == 'e' || letter == 'd' || letter == 'g') rest = rest.substr(0, rest.find('e'));
  if (letter == 'i' && rest.find('.') != std::string::npos) {
    return "%0" + rest.substr(0, rest.find('.')) + "d";
  }
  std::string out = "%";
  if ((letter == 'a' || letter == 'l') && rest.find('-') == std::string::npos) out += '-';
  out += rest;
  static const struct { char display, print; } kLetters[] = {
      {'f', 'f'}, {'g', 'g'}, {'i', 'd'}, {'e', 'e'}, {'d', 'e'},
      {'h', 'h'}, {'m', 'm'}, {'l', 'b'}, {'a', 's'}, {'z', 'x'},
  };
  for (const auto& l : kLetters) {
    if (l.display == letter) {
      out += l.print;
      break;
    }
  }
  return out;
}

// Cuts at most bytes, stepping back up to three continuation bytes to find the lead byte. For "aé"
// (61 C3 A9) with most 2, lead is 1 and the two-byte sequence would run past the cut, so the
// result is 1.
std::size_t CutLength(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  if (!continuation(most)) return most;
  std::size_t lead = most;
  while (lead > 0 && most - lead < 3 && continuation(lead)) --lead;
  const auto byte = static_cast<unsigned char>(text[lead]);
  const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  return length > 1 && lead + length > most ? lead : most;
}

// Lines whose first non-blank character is not '#' or a newline get a "# " prefix, and each line
// ends with a newline. comment_capacity is tracked apart from the string: it starts at the line
// length plus 1024 and grows by the same amount when the text plus one would not fit.
void AppendComment(Table& table, const std::string& line) {
  if (line.empty()) return;
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  const bool bare = first == line.size() || line[first] == '#' || line[first] == '\n';
  const std::string prefix = bare ? "" : "# ";
  const std::string ending = line.back() == '\n' ? "" : "\n";
  const int length = static_cast<int>(line.size());
  if (table.comment_capacity == 0) table.comment_capacity = length + 1024;
  const std::size_t needed =
      table.comment_buffer.size() + prefix.size() + line.size() + ending.size();
  if (needed + 1 > static_cast<std::size_t>(table.comment_capacity)) {
    table.comment_capacity += length + 1024;
  }
  table.comment_buffer += prefix + line + ending;
}

}  // namespace tables
