// FITS header parameters: parameter n is card n of the table's header unit.
// Values go through the FITS library's keyword routines, except the cards
// composed here as 80-column texts. String values written here double their
// apostrophes, as FITS requires, and lose the doubling when read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "element_access.h"
#include "fits_mapping.h"
#include "fits_table.h"
#include "header_parameters.h"
#include "header_record.h"
#include "iraf_adapter.h"
#include "table_error.h"

namespace tables::fits {
namespace {

constexpr std::size_t kCardLength = 80;
constexpr const char* kContinue = "CONTINUE";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string TrimRight(std::string s) {
  while (!s.empty() && IsBlankOrTab(s.back())) s.pop_back();
  return s;
}

std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlankOrTab(s[i])) ++i;
  return s.substr(i);
}

// Keyword copy of at most 8 characters, upper case, trailing blanks gone.
std::string KeyOf(const std::string& keyword) { return TrimRight(header::SearchKey(keyword)); }

bool IsCommentary(const std::string& key) { return header::IsHistoryOrComment(key); }

std::string Padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string DoubledQuotes(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string UndoubledQuotes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
  }
  return out;
}

// The FITS library reports a missing keyword by status alone; the error
// names the keyword.
void RaiseKeywordStatus(int status, const std::string& keyword) {
  if (status == kKeyNotFound) fspmsg("keyword `" + keyword + "' not found in table header");
  RaiseStatus(status);
}

void RecountCards(Table& table, File* unit) {
  int status = 0, existing = 0, more = 0;
  fsghsp(unit, existing, more, status);
  RaiseStatus(status);
  table.npar = existing;
  table.maxpar = std::max(table.maxpar, existing + more);
}

// A number read from a card's value text; false when there is none.
bool ReadNumber(const std::string& text, double& value) {
  double v = kUndefDouble;
  if (!numbers::ReadDouble(text, v) || v == kUndefDouble) return false;
  value = v;
  return true;
}

// A card's value text without its quotes, and a quoted one's doubled
// quotes undone.
std::string Unquoted(const std::string& value) {
  if (value.empty() || value[0] != '\'') return value;
  const bool closed = value.size() >= 2 && value.back() == '\'';
  const std::size_t end = closed ? value.size() - 1 : value.size();
  return TrimRight(UndoubledQuotes(value.substr(1, end - 1)));
}

bool Printable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// What no FITS header holds is refused before anything is written, so that
// the refusal leaves the table as it was: a keyword of the table's
// structure (which would rescale, rename or break its data), one with a
// character keywords may not have, and a text with a character cards may
// not have.
void CheckCard(const std::string& keyword, const std::string& text = "") {
  const std::string key = KeyOf(keyword);
  if (!IsCommentary(key)) {
    if (tbfres(key) || key == kContinue || key == "SIMPLE") {
      Fail(kErrBadArgument, "keyword `" + key +
                                "' belongs to the FITS table's structure; it can't be a header "
                                "parameter");
    }
    for (char c : key) {
      const auto u = static_cast<unsigned char>(c);
      if (!(std::isupper(u) || std::isdigit(u) || c == '-' || c == '_')) {
        Fail(kErrBadArgument,
             "keyword `" + keyword + "' holds a character FITS keywords may not hold");
      }
    }
  }
  if (!Printable(text)) {
    Fail(kErrBadArgument, "the text of keyword `" + key +
                              "' holds a character a FITS header may not hold (only 0x20 to 0x7E)");
  }
}

// A number the FITS card cannot hold: undefined, NaN or infinite. Its card
// has no value, the form FITS gives an undefined value.
template <class T>
bool IsUndefinedValue(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    const T undefined = std::is_same_v<T, double> ? T(kUndefDouble) : T(kUndefReal);
    return !std::isfinite(value) || value == undefined;
  } else {
    return value == kUndefInt;
  }
}

// Writes the keyword's card with no value, keeping an existing card's place
// and comment.
void WriteUndefined(Table& table, File* unit, const std::string& keyword) {
  const std::string key = KeyOf(keyword);
  int status = 0;
  std::string present, comment;
  fsgkey(unit, key, present, comment, status);
  const bool exists = status == 0;
  if (status != 0 && status != kKeyNotFound) RaiseStatus(status);
  status = 0;
  ftcmsg();
  const std::string card =
      (Padded(key, 8) + "=" + std::string(21, ' ') + " / " + comment).substr(0, kCardLength);
  if (exists) {
    fsmrec(unit, tbffkw(table, key), card, status);
  } else {
    fsprec(unit, card, status);
  }
  RaiseStatus(status);
  RecountCards(table, unit);
}

// The quoted-card text, the logical value and the numeric write of each
// member of the put family. A double has 16 significant digits, or 17
// where 16 would not read back as itself.
template <class T>
struct PutMember;

template <>
struct PutMember<double> {
  static std::string Quoted(double v) { return numbers::FormatDoubleToReadBack("%-25.16g", v); }
  static void Numeric(File* u, KeyWrite how, const std::string& k, double v,
                      const std::string& c, int& st) {
    WriteKeyDouble(u, how, k, v, -numbers::ReadBackDigits(v), c, st);
  }
};

template <>
struct PutMember<float> {
  static std::string Quoted(float v) { return numbers::FormatRealToReadBack("%-15.7g", v); }
  // The card holds the text every format writes a real with (7 to 9
  // digits), so that it reads as the same double too.
  static void Numeric(File* u, KeyWrite how, const std::string& k, float v,
                      const std::string& c, int& st) {
    double d = 0;
    numbers::ReadDouble(numbers::FormatRealToReadBack("%.7g", v), d);
    WriteKeyDouble(u, how, k, d, -numbers::ReadBackDigits(d), c, st);
  }
};

template <>
struct PutMember<std::int32_t> {
  static std::string Quoted(std::int32_t v) { return numbers::FormatInt("%-10d", v); }
  static void Numeric(File* u, KeyWrite how, const std::string& k, std::int32_t v,
                      const std::string& c, int& st) {
    WriteKeyInt(u, how, k, v, c, st);
  }
};

template <>
struct PutMember<bool> {
  static std::string Quoted(bool v) { return v ? "TRUE" : "FALSE"; }
  static void Numeric(File* u, KeyWrite how, const std::string& k, bool v,
                      const std::string& c, int& st) {
    WriteKeyBool(u, how, k, v, c, st);
  }
};

// The quoted string of a card's value field (from column 11, or column 9
// of a CONTINUE card), its doubled quotes undone; empty when there is none.
std::string QuotedString(const std::string& card, std::size_t from) {
  const std::size_t open = card.find_first_not_of(' ', from);
  if (open == std::string::npos || card[open] != '\'') return "";
  std::string text;
  for (std::size_t i = open + 1; i < card.size(); ++i) {
    if (card[i] == '\'') {
      if (i + 1 < card.size() && card[i + 1] == '\'') {
        text += '\'';
        ++i;
        continue;
      }
      break;
    }
    text += card[i];
  }
  return text;
}

bool SplitHierarch(const std::string& card, std::string& keyword, std::string& field);

bool IsContinueCard(const std::string& card) {
  return card.compare(0, 8, kContinue) == 0 && (card.size() == 8 || card[8] == ' ');
}

// The string value of card n, continued over the CONTINUE cards that follow
// it: each piece but the last ends in `&', which goes. A last CONTINUE card
// with an empty string (which carries the comment of a long string) ends
// the value, and leaves no `&' behind.
std::string LongString(Table& table, File* unit, int n) {
  int status = 0;
  std::string card;
  fsgrec(unit, n, card, status);
  RaiseStatus(status);
  // A HIERARCH card's value follows its `='.
  std::string hierarch_keyword, field;
  const std::size_t from =
      SplitHierarch(card, hierarch_keyword, field) ? card.find('=') + 1 : std::size_t{10};
  std::string value = TrimRight(QuotedString(card, from));
  for (int next = n + 1; !value.empty() && value.back() == '&' && next <= table.npar; ++next) {
    fsgrec(unit, next, card, status);
    RaiseStatus(status);
    if (!IsContinueCard(card)) break;
    value.pop_back();
    value += TrimRight(QuotedString(card, 8));
  }
  return value;
}

// An integer card value beyond an int's range; a double holds one of up to
// 2^53 exactly, a longer one is kept as its text.
bool IsLongInteger(const std::string& value, bool& fits_double) {
  std::size_t i = value.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  const std::size_t sign = (value[i] == '-' || value[i] == '+') ? 1 : 0;
  const std::string digits = TrimRight(value.substr(i + sign));
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::size_t first = digits.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "" : digits.substr(first);
  if (significant.size() < 10 || (significant.size() == 10 && significant <= "2147483647")) {
    return false;
  }
  fits_double = significant.size() < 16 ||
                (significant.size() == 16 && significant <= "9007199254740992");
  return true;
}

// A HIERARCH card: its whole keyword ("HIERARCH ESO DET CHIP NAME") and the
// value field after its `='. False for another card.
bool SplitHierarch(const std::string& card, std::string& keyword, std::string& field) {
  if (card.compare(0, 9, "HIERARCH ") != 0) return false;
  const std::size_t equals = card.find('=');
  if (equals == std::string::npos) return false;
  keyword = TrimRight(card.substr(0, equals));
  field = card.substr(equals + 1);
  return true;
}

// A card's keyword as a copy matches it: a HIERARCH card's whole keyword,
// another's first 8 characters.
std::string CardKeyword(const std::string& card) {
  std::string keyword, field;
  if (SplitHierarch(card, keyword, field)) return keyword;
  return TrimRight(card.substr(0, std::min<std::size_t>(8, card.size())));
}

}  // namespace

// ---- Put by keyword ------------------------------------------------------------------------

template <class T>
void tbfhp(Table& table, const std::string& keyword, T value) {
  CheckCard(keyword);
  File* unit = UnitOf(table);
  if (IsUndefinedValue(value)) return WriteUndefined(table, unit, keyword);
  int status = 0;
  std::string present, comment;
  fsgkey(unit, keyword, present, comment, status);
  if (status == 0) {
    if (!present.empty() && present[0] == '\'') {
      WriteKeyText(unit, KeyWrite::kModify, keyword, PutMember<T>::Quoted(value), comment,
                   status);
    } else if (!present.empty() && (present[0] == 'T' || present[0] == 'F')) {
      WriteKeyBool(unit, KeyWrite::kModify, keyword, ConvertValue<bool>(value), comment, status);
    } else {
      PutMember<T>::Numeric(unit, KeyWrite::kModify, keyword, value, comment, status);
    }
    RaiseStatus(status);
    return;
  }
  if (status != kKeyNotFound) RaiseStatus(status);
  status = 0;
  ftcmsg();
  PutMember<T>::Numeric(unit, KeyWrite::kPut, keyword, value, "", status);
  RaiseStatus(status);
  RecountCards(table, unit);
}

template void tbfhp<double>(Table&, const std::string&, double);
template void tbfhp<float>(Table&, const std::string&, float);
template void tbfhp<std::int32_t>(Table&, const std::string&, std::int32_t);
template void tbfhp<bool>(Table&, const std::string&, bool);

void tbfhpt(Table& table, const std::string& keyword, const std::string& text) {
  CheckCard(keyword, text);
  File* unit = UnitOf(table);
  int status = 0;
  const std::string key = KeyOf(keyword);
  if (key == "HISTORY" || key == "COMMENT" || key.empty() || IsCommentary(key)) {
    if (key == "HISTORY") {
      fsphis(unit, text, status);
    } else if (key == "COMMENT") {
      fspcom(unit, text, status);
    } else {
      fsprec(unit, (std::string(10, ' ') + text).substr(0, kCardLength), status);
    }
    RaiseStatus(status);
    RecountCards(table, unit);
    return;
  }
  std::string present, comment;
  fsgkys(unit, keyword, present, comment, status);
  if (status == 0) {
    // A longer value may bring CONTINUE cards, and the card announcing them.
    // The FITS library takes an empty value as the keyword's removal: a
    // blank, which FITS reads as the same empty text, stands in for it.
    WriteKeyText(unit, KeyWrite::kModify, keyword, text.empty() ? " " : text, comment, status);
    RaiseStatus(status);
    RecountCards(table, unit);
    return;
  }
  if (status != kKeyNotFound) RaiseStatus(status);
  status = 0;
  ftcmsg();
  WriteKeyText(unit, KeyWrite::kPut, keyword, text, "", status);
  RaiseStatus(status);
  RecountCards(table, unit);
}

// ---- Get by keyword ------------------------------------------------------------------------

template <class T>
T tbfhg(Table& table, const std::string& keyword) {
  File* unit = UnitOf(table);
  int status = 0;
  std::string value, comment;
  fsgkey(unit, keyword, value, comment, status);
  RaiseKeywordStatus(status, keyword);
  // A logical card reads as 1 or 0; the rest by the rule of every table
  // format, a quoted text read whole.
  if (value == "T" || value == "F") return ConvertValue<T>(value == "T");
  return ConvertValue<T>(Unquoted(value));
}

template double tbfhg<double>(Table&, const std::string&);
template float tbfhg<float>(Table&, const std::string&);
template std::int32_t tbfhg<std::int32_t>(Table&, const std::string&);
template bool tbfhg<bool>(Table&, const std::string&);

std::string tbfhgt(Table& table, const std::string& keyword, std::size_t maxch) {
  File* unit = UnitOf(table);
  int status = 0;
  std::string value, comment;
  fsgkey(unit, keyword, value, comment, status);
  RaiseKeywordStatus(status, keyword);
  // Commentary cards hold no value to be read as a string: their text is.
  if (IsCommentary(keyword)) return TrimRight(comment).substr(0, maxch);
  // A card with no value holds an undefined one.
  if (value.empty()) return std::string(kUndefText).substr(0, maxch);
  if (value[0] != '\'') return TrimRight(value).substr(0, maxch);
  // The card the value is on: a HIERARCH keyword is matched whole.
  int n = 0;
  if (TrimRight(keyword).size() <= header::kKeywordLength) {
    n = tbffkw(table, keyword);
  } else {
    const std::string wanted = Upper(TrimRight(keyword));
    for (int k = 1; k <= table.npar && n == 0; ++k) {
      std::string card;
      fsgrec(unit, k, card, status);
      RaiseStatus(status);
      if (Upper(CardKeyword(card)) == wanted) n = k;
    }
  }
  if (n == 0) return TrimRight(Unquoted(value)).substr(0, maxch);
  return TrimRight(LongString(table, unit, n)).substr(0, maxch);
}

// ---- Cards by number -------------------------------------------------------------------------

StorageFormat::HeaderParameter tbfgnp(Table& table, int n, std::size_t maxch) {
  File* unit = UnitOf(table);
  int status = 0;
  std::string card;
  fsgrec(unit, n, card, status);
  RaiseStatus(status);
  StorageFormat::HeaderParameter p;
  p.keyword = card.substr(0, std::min<std::size_t>(8, card.find(' ')));
  std::string hierarch_field;
  const bool hierarch = SplitHierarch(card, p.keyword, hierarch_field);
  const bool commentary = !hierarch && IsCommentary(p.keyword);
  std::string value, comment;
  // A HIERARCH card's value field is split as a card's from column 11 is.
  fspsvc(hierarch ? "VALUE   =" + hierarch_field : card, value, comment, status);
  if (status != 0) {
    // A card the FITS library cannot split gives an empty value and comment.
    ftcmsg();
    value.clear();
    comment.clear();
  }
  if (commentary) {
    value = comment;
    comment.clear();
    std::size_t i = value.find_first_not_of(' ');
    if (i != std::string::npos && value[i] == '=') {
      value[i] = ' ';
      const std::size_t q = value.find_first_not_of(' ', i);
      if (q != std::string::npos && value[q] == '\'') {
        value[q] = ' ';
        std::size_t end = q + 1;
        while (end < value.size() && !(value[end] == '\'' && value[end - 1] != '\\')) ++end;
        value.resize(end);
      }
    }
  } else if (!value.empty() && value[0] == '\'') {
    value = value.size() >= 2 ? UndoubledQuotes(value.substr(1, value.size() - 2)) : "";
  }
  p.value = TrimRight(value).substr(0, maxch);
  p.comment = TrimRight(comment).substr(0, maxch);

  std::string upper = Upper(card);
  upper = upper.substr(0, upper.find('/'));
  auto at = [&](std::size_t column) { return column <= upper.size() ? upper[column - 1] : ' '; };
  bool fits_double = false;
  if (hierarch) {
    // Typed by its value, wherever the value stands.
    const std::string field = TrimLeft(hierarch_field);
    const std::string v = Upper(TrimRight(TrimLeft(value)));
    if (field.empty() || field[0] == '\'' || field[0] == '(' || field[0] == '/') {
      p.type = kOldCharacter;
    } else if (v == "T" || v == "F") {
      p.type = kBoolean;
    } else if (IsLongInteger(v, fits_double)) {
      p.type = fits_double ? kDouble : kOldCharacter;
    } else {
      p.type = v.find_first_of(".ED") == std::string::npos ? kInt : kDouble;
    }
  } else if (commentary || at(11) == '\'') {
    p.type = kOldCharacter;
  } else if (at(11) == '(' || TrimLeft(value).rfind('(', 0) == 0) {
    // A complex value, "(1.5, 2.5)": no table format has the type, and its
    // text is kept whole.
    p.type = kOldCharacter;
  } else if (at(30) == 'T' || at(30) == 'F') {
    p.type = kBoolean;
  } else if (IsLongInteger(value, fits_double)) {
    // An integer beyond an int: a double where it holds it exactly, else
    // its text.
    p.type = fits_double ? kDouble : kOldCharacter;
  } else {
    p.type = kInt;
    for (std::size_t c = 11; c <= 30; ++c) {
      if (at(c) == '.' || at(c) == 'E' || at(c) == 'D') p.type = kDouble;
    }
  }
  return p;
}

bool tbfwhole(Table& table, int n) {
  int status = 0;
  std::string card;
  fsgrec(UnitOf(table), n, card, status);
  RaiseStatus(status);
  std::string keyword, field;
  if (SplitHierarch(card, keyword, field)) return true;
  const StorageFormat::HeaderParameter p = tbfgnp(table, n);
  const bool quoted = card.size() > 10 && TrimLeft(card.substr(10)).rfind('\'', 0) == 0;
  const std::string v = TrimLeft(p.value);
  bool fits_double = false;
  return !IsCommentary(p.keyword) && p.keyword != kContinue && !quoted &&
         (v.rfind('(', 0) == 0 || IsLongInteger(v, fits_double));
}

void tbfpnp(Table& table, int n, const std::string& keyword, int type,
            const std::string& value_text) {
  CheckCard(keyword, value_text);
  // Only a card that is there can be replaced.
  if (n < 1 || n > table.npar) Fail(kErrBadArgument, "tbhpnp:  parnum out of range");
  File* unit = UnitOf(table);
  const std::string key = Upper(keyword.substr(0, 8));
  const std::string value = TrimRight(TrimLeft(value_text));
  const std::string k8 = Padded(key, 8);
  const bool commentary = IsCommentary(key);
  std::string card;
  if (type == kOldCharacter && commentary) {
    card = k8 + " " + value;
  } else if (type == kOldCharacter) {
    const std::string quoted = DoubledQuotes(value);
    const std::size_t length = quoted.size();
    if (length < 8) {
      card = k8 + "= '" + Padded(quoted, 8) + "'           / ";
    } else if (length <= 17) {
      card = Padded(k8 + "= '" + quoted + "'", 30) + " / ";
    } else {
      card = k8 + "= '" + quoted + "' / ";
    }
  } else if (type == kBoolean) {
    card = k8 + "=                    " + (ConvertValue<bool>(value) ? "T" : "F") + " / ";
  } else if (value.size() <= 20) {
    card = k8 + "= " + std::string(20 - value.size(), ' ') + value + " / ";
  } else {
    double d = 0;
    if (!ReadNumber(value, d)) d = 0;
    card = k8 + "= " + numbers::FormatDouble("%20g", d) + " / ";
  }
  if (!commentary) {
    const StorageFormat::HeaderParameter old = tbfgnp(table, n);
    if (old.keyword == key && !old.comment.empty()) card += old.comment;
  }
  int status = 0;
  fsmrec(unit, n, card, status);
  RaiseStatus(status);
}

int tbfanp(Table& table, const std::string& keyword, int type, const std::string& value_text) {
  CheckCard(keyword, value_text);
  File* unit = UnitOf(table);
  int status = 0;
  const std::string key = KeyOf(keyword);
  if (key == "HISTORY") {
    fsphis(unit, value_text, status);
  } else if (key == "COMMENT") {
    fspcom(unit, value_text, status);
  } else if (key.empty() || IsCommentary(key)) {
    fsprec(unit, (std::string(10, ' ') + value_text).substr(0, kCardLength), status);
  } else {
    const std::vector<iraf::XCHAR> text = iraf::ToLib(value_text);
    long ip = 1;
    std::string word;
    iraf::NextWord(text, ip, word, 80);
    std::string comment;
    if (ip - 1 < static_cast<long>(value_text.size())) comment = TrimLeft(value_text.substr(ip - 1));
    const std::string k8 = Padded(key, 8);
    std::string card;
    if (type == kOldCharacter) {
      const std::string lead = TrimLeft(value_text);
      const bool quoted = !lead.empty() && (lead[0] == '"' || lead[0] == '\'');
      std::string value = quoted ? word : value_text;
      if (!quoted) comment.clear();
      card = Padded(k8 + "= '" + Padded(DoubledQuotes(value), 8) + "'", 30) + " / " + comment;
    } else if (type == kBoolean) {
      const bool yes = ConvertValue<bool>(word);
      card = k8 + "=                    " + (yes ? "T" : "F") + " / " + comment;
    } else if (word.size() <= 20) {
      card = k8 + "=" + std::string(21 - word.size(), ' ') + word + " / " + comment;
    } else {
      card = k8 + "=" + word + " / " + comment;
    }
    fsprec(unit, card.substr(0, kCardLength), status);
  }
  RaiseStatus(status);
  RecountCards(table, unit);
  return table.npar;
}

int tbffkw(Table& table, const std::string& keyword) {
  File* unit = UnitOf(table);
  const std::string key = header::SearchKey(keyword);
  for (int n = 1; n <= table.npar; ++n) {
    int status = 0;
    std::string card;
    fsgrec(unit, n, card, status);
    RaiseStatus(status);
    if (header::KeywordMatches(key, card)) return n;
  }
  return 0;
}

std::string tbfgcm(Table& table, const std::string& keyword, std::size_t maxch) {
  const std::string key = Upper(keyword);
  if (keyword.empty() || key == "HISTORY" || key == "COMMENT" || key == "       ") return "";
  int status = 0;
  std::string value, comment;
  fsgkey(UnitOf(table), keyword, value, comment, status);
  RaiseKeywordStatus(status, keyword);
  return comment.substr(0, maxch);
}

void tbfpcm(Table& table, const std::string& keyword, const std::string& comment) {
  if (comment.empty()) return;
  CheckCard("COMMENT", comment);
  int status = 0;
  fsmcom(UnitOf(table), keyword, comment, status);
  RaiseStatus(status);
}

// ---- Copy ----------------------------------------------------------------------------------

namespace {

// Writes a card as it is, in place of the card of its keyword when there is
// one.
void PutWholeCard(Table& table, const std::string& card) {
  File* unit = UnitOf(table);
  const std::string keyword = CardKeyword(card);
  int status = 0;
  for (int n = 1; n <= table.npar; ++n) {
    std::string present;
    fsgrec(unit, n, present, status);
    RaiseStatus(status);
    if (CardKeyword(present) == keyword) {
      fsmrec(unit, n, card, status);
      RaiseStatus(status);
      return;
    }
  }
  fsprec(unit, card, status);
  RaiseStatus(status);
  RecountCards(table, unit);
}

}  // namespace

void tbfcal(Table& in, Table& out) {
  const bool from_fits = in.type == kFitsTable;
  const bool to_fits = out.type == kFitsTable;
  struct Copied {
    header::Parameter p;
    std::string comment;
    std::string card;  // a FITS card no typed value holds, copied whole
  };
  // Every parameter is read, and every refusal made, before anything is
  // written: a copy refused changes nothing.
  std::vector<Copied> copies;
  for (int n = 1; n <= in.npar; ++n) {
    Copied c;
    header::Parameter& p = c.p;
    p = HeaderParameterNumber(in, n);
    if (tbfres(p.keyword)) continue;
    // A string continued over CONTINUE cards is copied whole with its first
    // card, and its CONTINUE cards are not parameters of their own.
    if (from_fits && p.keyword == kContinue) continue;
    if (from_fits && tbfwhole(in, n)) {
      if (to_fits) {
        int status = 0;
        fsgrec(UnitOf(in), n, c.card, status);
        RaiseStatus(status);
      } else if (p.keyword.size() > header::kKeywordLength) {
        Fail(kErrBadArgument, "tbhcal:  keyword `" + p.keyword + "' of " + in.name +
                                  " is longer than the " +
                                  std::to_string(header::kKeywordLength) +
                                  " characters a keyword of this table type holds");
      }
    }
    if (from_fits && c.card.empty() && p.type == kOldCharacter && !IsCommentary(p.keyword) &&
        !p.value.empty() && p.value.back() == '&') {
      p.value = LongString(in, UnitOf(in), n);
    }
    if ((p.keyword == "EXTNAME" || p.keyword == "EXTVER") &&
        FindHeaderKeyword(out, p.keyword) != 0) {
      continue;
    }
    if (p.type != kDouble && p.type != kReal && p.type != kInt && p.type != kOldCharacter &&
        p.type != kBoolean) {
      Fail(kErrBadArgument, "tbhcal:  bad data type");
    }
    if (c.card.empty() && !IsCommentary(p.keyword)) {
      c.comment = HeaderComment(in, p.keyword).substr(0, 255);
    }
    copies.push_back(std::move(c));
  }
  if (to_fits) {
    for (const Copied& c : copies) {
      if (!c.card.empty()) {
        CheckCard("COMMENT", c.card);
        continue;
      }
      CheckCard(c.p.keyword, c.p.type == kOldCharacter ? c.p.value : "");
      CheckCard("COMMENT", c.comment);
    }
  }
  for (const Copied& c : copies) {
    const header::Parameter& p = c.p;
    if (!c.card.empty()) {
      PutWholeCard(out, c.card);
      continue;
    }
    switch (p.type) {
      // Each value as its type reads it, by the rule of every format.
      case kDouble: AddHeaderParameter(out, p.keyword, ConvertValue<double>(p.value)); break;
      case kReal: AddHeaderParameter(out, p.keyword, ConvertValue<float>(p.value)); break;
      case kInt: AddHeaderParameter(out, p.keyword, ConvertValue<std::int32_t>(p.value)); break;
      case kOldCharacter: AddHeaderParameter(out, p.keyword, p.value); break;
      default: AddHeaderParameter(out, p.keyword, ConvertValue<bool>(p.value)); break;
    }
    if (!IsCommentary(p.keyword)) PutHeaderComment(out, p.keyword, c.comment);
  }
}

}  // namespace tables::fits
