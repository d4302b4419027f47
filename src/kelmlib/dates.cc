// Dates as Modified Julian Dates: the text forms found in reference-file
// headers, the current time, and the text the database takes.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "kelmlib.h"

namespace {

// Readers look at this many characters of their text.
constexpr std::size_t kMaxDateText = 63;
constexpr double kInvalid = -1.0;
constexpr int kSecondsPerDay = 86400;
// Any field value past this is out of every range; reading stops there so a
// long run of digits never overflows.
constexpr long kFieldLimit = 100000;
// Far beyond any date the readers accept (year 2099 is MJD ~88000); keeps the
// day number well inside a long long.
constexpr double kMaxMjd = 1e9;

constexpr const char *kMonthName[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char *kMonthList =
    "january|february|march|april|may|june|july|august|september|october|november|"
    "december";
constexpr const char *kMeridianList = "am|pm";
constexpr int kDaysInMonth[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

struct Calendar {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// An empty field is 0; a field with anything but digits is -1.
int number_field(std::string_view field) {
  long value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    if (value > kFieldLimit) return -1;
  }
  return static_cast<int>(value);
}

bool in_range(int v, int low, int high) { return v >= low && v <= high; }

double calendar_to_mjd(Calendar c) {
  if (in_range(c.year, 0, 49)) {
    c.year += 2000;
  } else if (in_range(c.year, 50, 99)) {
    c.year += 1900;
  }
  if (!in_range(c.year, 1901, 2099) || !in_range(c.month, 1, 12)) return kInvalid;
  const int leap = c.year % 4 == 0 ? 1 : 0;
  if (!in_range(c.day, 1, kDaysInMonth[leap][c.month - 1]) || !in_range(c.hour, 0, 23) ||
      !in_range(c.minute, 0, 59) || !in_range(c.second, 0, 59)) {
    return kInvalid;
  }
  if (c.month <= 2) {
    c.year -= 1;
    c.month += 12;
  }
  // 2401538 holds the Gregorian correction for the accepted years.
  return std::floor(365.25 * (c.year + 4716)) + std::floor(30.6001 * (c.month + 1)) + c.day -
         2401538 + ((c.hour * 60.0 + c.minute) * 60.0 + c.second) / kSecondsPerDay;
}

// The reader's own copy of its text, with room for what the reader inserts.
std::string date_buffer(const char *text) {
  std::string buffer(text, strnlen(text, kMaxDateText));
  return buffer;
}

// The month a name is a unique prefix of (any case), or 0.
int month_number(const char *name) { return strabbrev(name, kMonthList); }

// Splits s at `separator` into exactly `max` entries (missing ones empty).
template <int max>
struct Fields {
  char *at[max];
  Fields(int separator, char *s) { strsplit(separator, s, at, max); }
  std::string_view operator[](int i) const { return at[i]; }
};

// Month name, day and year from the first three fields; false when the
// month is no unique prefix of a month's name.
bool read_month_day_year(const Fields<5> &f, Calendar *c) {
  c->month = month_number(f.at[0]);
  c->day = number_field(f[1]);
  c->year = number_field(f[2]);
  return c->month != 0;
}

// Hour, minute and second fields.
void read_time(const Fields<3> &time, Calendar *c) {
  c->hour = number_field(time[0]);
  c->minute = number_field(time[1]);
  c->second = number_field(time[2]);
}

Calendar calendar_of_day(long long day_number) {
  const double f = static_cast<double>(day_number);
  const double alpha = std::floor((f + 532784.75) / 36524.25);
  const double ja = f + 2400002 + alpha - std::floor(alpha * 0.25);
  const double jb = ja + 1524;
  const double jc = std::floor((jb - 122.1) / 365.25);
  const double jd = std::floor(365.25 * jc);
  const double je = std::floor((jb - jd) / 30.6001);
  Calendar c;
  c.day = static_cast<int>(jb - jd - std::floor(30.6001 * je));
  c.month = static_cast<int>(je - 1);
  c.year = static_cast<int>(jc - 4716);
  if (c.month > 12) {
    c.month -= 12;
    c.year += 1;
  }
  return c;
}

// "Mon D YYYY".
std::string date_text(long long day_number) {
  const Calendar c = calendar_of_day(day_number);
  char text[64];
  std::snprintf(text, sizeof text, "%s %d %d", kMonthName[c.month - 1], c.day, c.year);
  return text;
}

// The whole days of mjd; a negative (or not a number, or absurdly large) MJD
// is fatal.
long long day_number_of(double mjd) {
  if (!(mjd >= 0.0 && mjd <= kMaxMjd)) kelm_error(12, "%g", mjd);
  return static_cast<long long>(std::floor(mjd));
}

CalendarTime system_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateClock date_clock = system_local_time;

}  // namespace

double get_kelm_date(const char *text) {
  const std::string s = date_buffer(text);
  if (s.size() < 15 || s[8] != ':') return kInvalid;
  const std::string_view v(s);
  Calendar c;
  c.year = number_field(v.substr(0, 4));
  c.month = number_field(v.substr(4, 2));
  c.day = number_field(v.substr(6, 2));
  c.hour = number_field(v.substr(9, 2));
  c.minute = number_field(v.substr(11, 2));
  c.second = number_field(v.substr(13, 2));
  return calendar_to_mjd(c);
}

double get_dash_date(const char *text) {
  std::string s = date_buffer(text);
  const Fields<5> f('-', s.data());
  Calendar c;
  if (!read_month_day_year(f, &c)) return kInvalid;
  if (!f[3].empty()) {
    const Fields<3> time(':', f.at[3]);
    if (time[1].empty()) return kInvalid;
    read_time(time, &c);
  }
  return calendar_to_mjd(c);
}

double get_slash_date(const char *text) {
  std::string s = date_buffer(text);
  const Fields<3> f('/', s.data());
  Calendar c;
  c.day = number_field(f[0]);
  c.month = number_field(f[1]);
  c.year = number_field(f[2]);
  return calendar_to_mjd(c);
}

double get_sybase_date(const char *text) {
  std::string s = date_buffer(text);
  // Put a blank in front of a meridian written against the time
  // ("1:30:00PM"): letters at the end move one place right, and the
  // character before them gets a blank after it.
  const std::size_t len = s.size();
  s.resize(len + 2, '\0');
  for (std::size_t i = len; i-- > 1;) {
    if (std::isalpha(static_cast<unsigned char>(s[i]))) {
      s[i + 1] = s[i];
    } else {
      s[i + 1] = ' ';
      break;
    }
  }
  const Fields<5> f(' ', s.data());
  Calendar c;
  if (!read_month_day_year(f, &c)) return kInvalid;
  if (!f[3].empty()) read_time(Fields<3>(':', f.at[3]), &c);
  if (!f[4].empty()) {
    switch (strmatch(f.at[4], kMeridianList)) {
      case 1:  // am
        if (c.hour == 12) c.hour = 0;
        break;
      case 2:  // pm
        if (c.hour < 12) c.hour += 12;
        break;
      default:
        return kInvalid;
    }
  }
  return calendar_to_mjd(c);
}

double get_now() {
  const CalendarTime now = date_clock();
  Calendar c{now.year, now.month, now.day, now.hour, now.minute, now.second};
  // A leap second is still this minute, not an invalid date.
  if (c.second == 60) c.second = 59;
  return calendar_to_mjd(c);
}

void set_date_clock(DateClock clock) { date_clock = clock ? clock : system_local_time; }

char *put_short_date(double mjd, char *out, std::size_t n) {
  return safecopy(out, date_text(day_number_of(mjd)).c_str(), n);
}

char *put_sybase_date(double mjd, char *out, std::size_t n) {
  long long day = day_number_of(mjd);
  const double fraction = mjd - static_cast<double>(day);
  // Whether there is a time of day at all is decided on the exact fraction;
  // the seconds are rounded, and 86400 of them are the next day.
  long long seconds = 0;
  if (fraction > 0) {
    seconds = std::llround(fraction * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
      seconds -= kSecondsPerDay;
      ++day;
    }
  }
  safecopy(out, date_text(day).c_str(), n);
  if (fraction > 0) {
    int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 - hour * 60);
    const int second = static_cast<int>(seconds % 60);
    const char *meridian = hour >= 12 ? "pm" : "am";
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
    char time[32];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d %s", hour, minute, second, meridian);
    safecat(out, time, n);
  }
  return out;
}
