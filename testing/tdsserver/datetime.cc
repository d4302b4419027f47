/*
 * Turns Sybase-style date text into a DateTime, and converts a DateTime to the stored ISO text and
 * to the wire pair. parse_date() first splits the text into number, word and separator tokens.
 * Parser then reads one date form and an optional time, requires every token to be used, and
 * range-checks the fields. The wire form counts days from kEpoch1900 through the civil-date
 * conversions, and the time of day in 1/300-second ticks.
 */
#include "datetime.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

namespace tdsserver {
namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// Century years are leap only when divisible by 400: 1900 is not a leap year and 2000 is.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12. run() checks the month before calling this, relying on || evaluating from left
// to right.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 in the proleptic Gregorian calendar (the usual
// era-based days-from-civil computation), and its inverse.
std::int64_t days_from_civil(int y, int m, int d) {
  // Counts the year from March so that a leap day is the last day of its year; January and
  // February belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, March 1 gives day 0 of the year and February 1 gives day 337.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days (400*365 plus 97 leap days). days_from_civil(1970, 1, 1)
  // is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1900-01-01 is -25567 here (70 years with 17 leap days), so a day count relative to 1900 is
// days_from_civil minus this.
const std::int64_t kEpoch1900 = days_from_civil(1900, 1, 1);

// A date text split into words, numbers and separators.
struct Token {
  enum Kind { Number, Word, Sep } kind;
  std::string text;
  int digits = 0;
  long value = 0;
};

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) { ++i; continue; }
    if (std::isdigit(c)) {
      Token t{Token::Number, {}, 0, 0};
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // Only the first nine digits feed value, so a long run of digits cannot overflow. digits
        // keeps the true length, and the parser checks it, so for example a 10-digit number is
        // never taken as a year.
        if (t.digits < 9) t.value = t.value * 10 + (s[i] - '0');
        t.text.push_back(s[i]);
        ++t.digits;
        ++i;
      }
      out.push_back(t);
    } else if (std::isalpha(c)) {
      Token t{Token::Word, {}, 0, 0};
      while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
        t.text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
        ++i;
      }
      out.push_back(t);
    } else {
      out.push_back(Token{Token::Sep, std::string(1, s[i]), 0, 0});
      ++i;
    }
  }
  return out;
}

// Accepts a three-letter abbreviation or any longer prefix of the full name: "sept" gives 9, while
// "mayo" and "ma" give 0. Zero means no month, so callers use the result as a truth test.
int month_number(const std::string& word) {
  if (word.size() < 3) return 0;
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (word.compare(0, 3, kMonths[m]) == 0) {
      static constexpr std::array<const char*, 12> kFull = {
          "january", "february", "march", "april", "may", "june",
          "july", "august", "september", "october", "november", "december"};
      std::string full = kFull[m];
      if (word.size() == 3 || full.compare(0, word.size(), word) == 0) return static_cast<int>(m) + 1;
    }
  }
  return 0;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> t) : t_(std::move(t)) {}

  std::optional<DateTime> run() {
    DateTime dt;
    if (!date_part(dt)) return std::nullopt;
    if (!time_part(dt)) return std::nullopt;
    // Leftover tokens reject the text, so "20020204 13:30 5" fails rather than parsing its prefix.
    if (pos_ != t_.size()) return std::nullopt;
    // Years are limited to 1753..9999, which also keeps to_iso's year at four digits.
    if (dt.month < 1 || dt.month > 12 || dt.day < 1 || dt.year < 1753 || dt.year > 9999 ||
        dt.day > days_in_month(dt.year, dt.month) || dt.hour > 23 || dt.minute > 59 ||
        dt.second > 59 || dt.millisecond > 999)
      return std::nullopt;
    return dt;
  }

 private:
  const Token* peek(std::size_t ahead = 0) const {
    return pos_ + ahead < t_.size() ? &t_[pos_ + ahead] : nullptr;
  }
  bool is(std::size_t ahead, Token::Kind kind, const char* text = nullptr) const {
    const Token* t = peek(ahead);
    return t && t->kind == kind && (!text || t->text == text);
  }

  bool date_part(DateTime& dt) {
    // Mon D[,] YYYY
    if (is(0, Token::Word) && month_number(t_[pos_].text) && is(1, Token::Number)) {
      dt.month = month_number(t_[pos_].text);
      dt.day = static_cast<int>(t_[pos_ + 1].value);
      pos_ += 2;
      if (is(0, Token::Sep, ",")) ++pos_;
      if (!is(0, Token::Number) || t_[pos_].digits != 4) return false;
      dt.year = static_cast<int>(t_[pos_++].value);
      return true;
    }
    if (!is(0, Token::Number)) return false;
    const Token& first = t_[pos_];
    // YYYYMMDD
    if (first.digits == 8 && !is(1, Token::Sep, "-") && !is(1, Token::Sep, "/")) {
      dt.year = static_cast<int>(first.value / 10000);
      dt.month = static_cast<int>(first.value / 100 % 100);
      dt.day = static_cast<int>(first.value % 100);
      ++pos_;
      return true;
    }
    // YYYY-MM-DD
    if (first.digits == 4 && is(1, Token::Sep, "-") && is(2, Token::Number) &&
        is(3, Token::Sep, "-") && is(4, Token::Number)) {
      dt.year = static_cast<int>(first.value);
      dt.month = static_cast<int>(t_[pos_ + 2].value);
      dt.day = static_cast<int>(t_[pos_ + 4].value);
      pos_ += 5;
      // Words are lowercased, so an ISO "T" between the date and the time arrives as the word "t"
      // and is skipped.
      if (is(0, Token::Word, "t")) ++pos_;
      return true;
    }
    // DD-Mon-YYYY and D Mon YYYY
    std::size_t sep = is(1, Token::Sep, "-") ? 1 : 0;
    if (is(1 + sep, Token::Word) && month_number(t_[pos_ + 1 + sep].text)) {
      dt.day = static_cast<int>(first.value);
      dt.month = month_number(t_[pos_ + 1 + sep].text);
      pos_ += 2 + sep;
      if (sep && !is(0, Token::Sep, "-")) return false;
      if (sep) ++pos_;
      if (!is(0, Token::Number) || t_[pos_].digits != 4) return false;
      dt.year = static_cast<int>(t_[pos_++].value);
      return true;
    }
    // M/D/YYYY
    if (is(1, Token::Sep, "/") && is(2, Token::Number) && is(3, Token::Sep, "/") &&
        is(4, Token::Number) && t_[pos_ + 4].digits == 4) {
      dt.month = static_cast<int>(first.value);
      dt.day = static_cast<int>(t_[pos_ + 2].value);
      dt.year = static_cast<int>(t_[pos_ + 4].value);
      pos_ += 5;
      return true;
    }
    return false;
  }

  bool time_part(DateTime& dt) {
    if (pos_ == t_.size()) return true;
    // The time is optional. When present it starts with an hour of at most two digits, followed by
    // up to two ":NN" fields.
    if (!is(0, Token::Number) || t_[pos_].digits > 2) return false;
    dt.hour = static_cast<int>(t_[pos_++].value);
    int* fields[] = {&dt.minute, &dt.second};
    for (int* field : fields) {
      if (!is(0, Token::Sep, ":")) break;
      if (!is(1, Token::Number) || t_[pos_ + 1].digits > 2) return false;
      *field = static_cast<int>(t_[pos_ + 1].value);
      pos_ += 2;
    }
    // A fraction after ':' or '.' is scaled to milliseconds by its digit count: ".5" gives 500,
    // ":05" gives 50 and ":000" gives 0. More than three digits is rejected.
    if ((is(0, Token::Sep, ":") || is(0, Token::Sep, ".")) && is(1, Token::Number)) {
      const Token& frac = t_[pos_ + 1];
      if (frac.digits > 3) return false;
      int ms = static_cast<int>(frac.value);
      for (int d = frac.digits; d < 3; ++d) ms *= 10;
      dt.millisecond = ms;
      pos_ += 2;
    }
    if (is(0, Token::Word)) {
      const std::string& w = t_[pos_].text;
      if (w != "am" && w != "pm") return false;
      // With am or pm the hour must be 1..12. 12am becomes 0, 12pm stays 12 and 1pm becomes 13.
      if (dt.hour < 1 || dt.hour > 12) return false;
      if (w == "am" && dt.hour == 12) dt.hour = 0;
      if (w == "pm" && dt.hour != 12) dt.hour += 12;
      ++pos_;
    }
    return true;
  }

  std::vector<Token> t_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<DateTime> parse_date(std::string_view text) {
  std::vector<Token> tokens = tokenize(text);
  // Text made only of blanks also tokenizes to nothing, so it too gives the default DateTime.
  if (tokens.empty()) return DateTime{};
  return Parser(std::move(tokens)).run();
}

std::string to_iso(const DateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return buf;
}

WireDateTime to_wire(const DateTime& t) {
  WireDateTime w;
  w.days = static_cast<std::int32_t>(days_from_civil(t.year, t.month, t.day) - kEpoch1900);
  std::uint64_t ms = ((static_cast<std::uint64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 +
                     t.millisecond;
  // Uses 300 ticks per second, rounded to the nearest tick. 13:30:00.000 is 48,600,000 ms and
  // becomes 14,580,000 ticks; 2 ms gives 1 tick and 1 ms gives 0.
  w.ticks = static_cast<std::uint32_t>((ms * 300 + 500) / 1000);
  return w;
}

DateTime from_wire(WireDateTime w) {
  DateTime t;
  civil_from_days(kEpoch1900 + w.days, t.year, t.month, t.day);
  // Rounds to the nearest millisecond: 1 tick gives (1000+150)/300 = 3 ms. A round trip through
  // the wire form therefore need not return the same millisecond.
  std::uint64_t ms = (static_cast<std::uint64_t>(w.ticks) * 1000 + 150) / 300;
  t.millisecond = static_cast<int>(ms % 1000);
  t.second = static_cast<int>(ms / 1000 % 60);
  t.minute = static_cast<int>(ms / 60000 % 60);
  // The % 24 folds any ticks past one day back into the day.
  t.hour = static_cast<int>(ms / 3600000 % 24);
  return t;
}

}  // namespace tdsserver
