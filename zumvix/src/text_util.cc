// String, time and name helpers shared by the library.
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "internal.h"

namespace kvix {

namespace {
// Only the space counts as blank, so tabs and newlines survive trimming.
bool is_blank(char c) { return c == ' '; }
}  // namespace

std::string trim_trailing(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_blank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string trim_both(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_blank(text[begin])) ++begin;
  return trim_trailing(text.substr(begin));
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string cut(std::string_view text, std::size_t max_length) {
  return std::string(text.substr(0, std::min(text.size(), max_length)));
}

// The character at open must be the quote being closed. A quote immediately followed by the same
// quote is kept as text, and the index of the first lone one is returned. If none is found, the
// error is reported and -1 is returned.
int end_quote(std::string_view text, std::size_t open) {
  const char quote = text[open];
  std::size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;  // a doubled quote is part of the text
        continue;
      }
      return static_cast<int>(i);
    }
    ++i;
  }
  kvix_report(kUtilityModule, KVIX_ERR, "error in query statement");
  return -1;
}

// Lowers each stretch between quoted spans, then jumps past the closing quote, so quoted text
// keeps its case. On an unclosed quote it reports and returns -1, leaving the text before that
// quote already lowered.
int tolower_query(std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t quote = text.find_first_of("'\"", pos);
    const std::size_t stop = quote == std::string::npos ? text.size() : quote;
    for (std::size_t i = pos; i < stop; ++i)
      text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    if (quote == std::string::npos) break;
    const int close = end_quote(text, quote);
    if (close < 0) {
      kvix_report(kUtilityModule, KVIX_ERR,
                  "Syntax error encountered in this query due to mismatched quotes:");
      return -1;
    }
    pos = static_cast<std::size_t>(close) + 1;
  }
  return 0;
}

// The name is worked out once per process and then reused. The effective user's password entry is
// tried first, then the login name.
std::string username() {
  static std::string name = [] {
    std::string found;
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
      found = pw->pw_name;
    if (found.empty()) {
      char buffer[256] = {};
      if (getlogin_r(buffer, sizeof buffer) == 0) found = buffer;
    }
    // DB-Library refuses an empty user name for this protocol.
    if (found.empty()) found = "unknown";
    // The name is lowered and cut to kMaxUserName characters.
    return cut(to_lower(found), kMaxUserName);
  }();
  return name;
}

void system_time(std::string& date, std::string& time) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date has two digits of day, a three-letter month and the year, joined by hyphens. The time
  // is hours, minutes and seconds, two digits each.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d-%.3s-%4d", local.tm_mday, kMonths[local.tm_mon],
                local.tm_year + 1900);
  date = buffer;
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                local.tm_sec);
  time = buffer;
}

// Copies at most size - 1 characters and always terminates, cutting longer text. A null buffer or
// zero size writes nothing.
void copy_out(std::string_view text, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string current_time_text() {
  std::string date, time;
  system_time(date, time);
  return date + " " + time.substr(0, 8);
}

}  // namespace kvix

using namespace kvix;

// Returns null when the variable is unset.
const char* kvix_translate_logical(const char* name) { return std::getenv(name); }

void kvix_string_upper(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void kvix_string_lower(char* text) {
  for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// Returns 1 whether or not anything was removed.
int kvix_delete_trailing(char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return 1;
}

// Only trailing blanks go. Returns 0 when nothing is left.
int kvix_trim_str(char* text) {
  kvix_delete_trailing(text);
  return text[0] != '\0' ? 1 : 0;
}

void kvix_lowercase_str(char* text) {
  // The result is never longer than the input, so copying it back fits the caller's buffer.
  const std::string result = to_lower(trim_both(text));
  std::memcpy(text, result.c_str(), result.size() + 1);
}

const char* kvix_strstr(const char* text, const char* pattern) {
  return std::strstr(text, pattern);
}

void kvix_get_username(char* buffer, std::size_t size) { copy_out(username(), buffer, size); }

void kvix_get_system_time(char* date, char* time) {
  std::string d, t;
  system_time(d, t);
  // The 11-character date and the 8-character time fit these sizes together with their
  // terminators.
  copy_out(d, date, 12);
  copy_out(t, time, 9);
}

// The date, a blank and the time make 20 characters, plus the terminator.
void kvix_get_current_time(char* buffer) { copy_out(current_time_text(), buffer, 21); }

double kvix_time() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

int kvix_get_end_quote(const char* text, int open) {
  return end_quote(text, static_cast<std::size_t>(open));
}

void kvix_tolower_query(char* text, int* status) {
  // Lowering keeps the length, so the copy written back fits the original buffer.
  std::string copy(text);
  *status = tolower_query(copy);
  std::memcpy(text, copy.c_str(), copy.size() + 1);
}

const char* kvix_syb_typ_map(int type) {
  switch (type) {
    case KVIX_SHORT_TYPE: return "SHORT";
    case KVIX_INT_TYPE: return "INT";
    case KVIX_CHAR_TYPE: return "CHAR";
    case KVIX_BINARY_TYPE: return "BINARY";
    case KVIX_DOUBLE_TYPE: return "FLOAT8";
    case KVIX_STRING_TYPE: return "STRING";
    case KVIX_REAL_TYPE: return "REAL4";
    // Any type outside these seven gives "UNKNOWN".
    default: return "UNKNOWN";
  }
}
