/*
 * Tests the date readers that turn text in four layouts into Modified Julian Dates, the writers
 * that turn a date back into text, and the replaceable clock behind get_now. Each reader case
 * pairs a reader function with its text and the date it should give, where -1 means the text is
 * rejected. The writer cases compare put_sybase_date and put_short_date output with fixed strings.
 * A round-trip test reads every second of three days and writes each one back, and set_date_clock
 * swaps in a clock so that get_now can be checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelmlib.h"

namespace {

// A time of day is the fraction of a day added to this, so 13:30 is 13.5 / 24 = 0.5625.
constexpr double kFeb4th2002 = 52309.0;
// The readers return this value for text they reject, and the writers end the run on any negative
// date.
constexpr double kInvalid = -1.0;

struct ReaderCase {
  double (*reader)(const char *);
  std::string text;
  double mjd;
};

TEST(DateReadersTest, Table) {
  const std::string pad(45, ' ');
  // A two-digit year of 49 or less means 20xx and 50 or more means 19xx (69442 against 33282). In
  // the sybase layout 12 AM is midnight and 12 PM is noon. In the padded pair, "Feb 4 2002
  // 1:30:00" is 18 characters, so 45 blanks put "PM" at offsets 63 and 64, past the 63 characters
  // read, which leaves 1:30 AM (0.0625). With 43 blanks "PM" ends at offset 62 and is read.
  const ReaderCase cases[] = {
      {get_kelm_date, "20020204:133000", kFeb4th2002 + 0.5625},
      {get_kelm_date, "20020204:000000 and more", kFeb4th2002},
      {get_kelm_date, "20000101:000000", 51544.0},
      {get_kelm_date, "20020230:000000", kInvalid},  // 30 February
      {get_kelm_date, "20021304:000000", kInvalid},  // month 13
      {get_kelm_date, "20000229:000000", 51603.0},   // leap day
      {get_kelm_date, "19000228:000000", kInvalid},  // before 1901
      {get_kelm_date, "20020204:240000", kInvalid},
      {get_kelm_date, "20020204:136000", kInvalid},
      {get_kelm_date, "20020204 133000", kInvalid},  // no colon
      {get_kelm_date, "20020204:13300", kInvalid},   // too short
      {get_kelm_date, "200202X4:133000", kInvalid},  // letter in the day

      {get_slash_date, "04/02/02", kFeb4th2002},
      {get_slash_date, "04/02/2002", kFeb4th2002},
      {get_slash_date, "4//2/2002", kFeb4th2002},  // runs of separators
      {get_slash_date, "04/02/1850", kInvalid},
      {get_slash_date, "01/01/49", 69442.0},  // 2049
      {get_slash_date, "01/01/50", 33282.0},  // 1950
      {get_slash_date, "29/02/2001", kInvalid},
      {get_slash_date, "0X/02/2002", kInvalid},
      {get_slash_date, "04/02/99999999999999999999999", kInvalid},  // no overflow
      {get_slash_date, "04/02/000000000000000002002", kFeb4th2002},  // still decimal

      {get_sybase_date, "Feb 4 2002 1:30:00PM", kFeb4th2002 + 0.5625},
      {get_sybase_date, "feb 4 2002 1:30:00 pm", kFeb4th2002 + 0.5625},
      {get_sybase_date, "FEBRUARY  4  2002  13:30", kFeb4th2002 + 0.5625},
      {get_sybase_date, "Feb 4 2002 12:00:00AM", kFeb4th2002},
      {get_sybase_date, "Feb 4 2002 12:00:00 pm", kFeb4th2002 + 0.5},
      {get_sybase_date, "Feb 4 2002", kFeb4th2002},
      {get_sybase_date, "Ma 4 2002", kInvalid},  // March or May
      {get_sybase_date, "Feb 4 2002 1:30:00 xm", kInvalid},
      {get_sybase_date, "Feb X 2002", kInvalid},
      {get_sybase_date, "Feb 4 2002 99999999999999999999:00", kInvalid},
      // Only 63 characters are read: the meridian past them is not seen.
      {get_sybase_date, "Feb 4 2002 1:30:00" + pad + "PM", kFeb4th2002 + 0.0625},
      {get_sybase_date, "Feb 4 2002 1:30:00" + pad.substr(0, 43) + "PM", kFeb4th2002 + 0.5625},

      {get_dash_date, "Feb-04-2002", kFeb4th2002},
      {get_dash_date, "feb-04-2002-13:30:00", kFeb4th2002 + 0.5625},
      {get_dash_date, "Feb-04-2002-13:30", kFeb4th2002 + 0.5625},
      {get_dash_date, "Feb-04-2002-13", kInvalid},  // no minutes
      {get_dash_date, "Ju-04-2002", kInvalid},      // June or July
      {get_dash_date, "Feb-0X-2002", kInvalid},
      {get_dash_date, "Feb-4444444444444444444444-2002", kInvalid},
  };
  for (const ReaderCase &c : cases) {
    EXPECT_DOUBLE_EQ(c.reader(c.text.c_str()), c.mjd) << c.text;
  }
}

// The default limit of 63 leaves room for the terminator in out[64], and the text is copied into a
// std::string before out goes out of scope.
std::string sybase(double mjd, std::size_t n = 63) {
  char out[64];
  return put_sybase_date(mjd, out, n);
}

TEST(DateWritersTest, Table) {
  struct Case {
    double mjd;
    const char *text;
  };
  // Writing rounds to whole seconds. 86399.6 s rounds to 86400 and carries into the next day, or
  // into the next year on Dec 31, while 86398.6 s rounds to 11:59:59 pm. A fraction of 1e-6 day is
  // 0.0864 s, which rounds to midnight but is still written with a time, unlike an exact midnight.
  const Case cases[] = {
      {kFeb4th2002 + 0.5625, "Feb 4 2002 01:30:00 pm"},
      {kFeb4th2002, "Feb 4 2002"},
      {kFeb4th2002 + 1e-6, "Feb 4 2002 12:00:00 am"},  // a time, rounded to midnight
      {kFeb4th2002 + 0.5, "Feb 4 2002 12:00:00 pm"},
      {kFeb4th2002 + 0.25, "Feb 4 2002 06:00:00 am"},
      {kFeb4th2002 + 86399.6 / 86400, "Feb 5 2002 12:00:00 am"},  // carries a day
      {52639.0 + 86399.7 / 86400, "Jan 1 2003 12:00:00 am"},      // and a year
      {kFeb4th2002 + 86398.6 / 86400, "Feb 4 2002 11:59:59 pm"},
      {51603.0, "Feb 29 2000"},
      {69442.0, "Jan 1 2049"},
  };
  for (const Case &c : cases) EXPECT_EQ(sybase(c.mjd), c.text) << c.mjd;

  char out[64];
  // put_short_date drops the time, and a limit of 5 cuts the text to "Feb 4". The sybase writer
  // with a limit of 13 keeps "Feb 4 2002 01".
  EXPECT_STREQ(put_short_date(kFeb4th2002 + 0.75, out, 63), "Feb 4 2002");
  EXPECT_STREQ(put_short_date(kFeb4th2002, out, 5), "Feb 4");
  EXPECT_EQ(sybase(kFeb4th2002 + 0.5625, 13), "Feb 4 2002 01");
}

// Every second of a day read from a header comes back as the same second.
TEST(DateWritersTest, EverySecondOfADayRoundTrips) {
  const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct Day {
    int year, month, day;
  };
  // 1901 is the earliest year get_kelm_date accepts, since 1900 is rejected above. Each day stops
  // after five mismatches so that a broken writer does not flood the log.
  for (const Day d : {Day{1901, 1, 1}, Day{2002, 2, 4}, Day{2099, 12, 31}}) {
    int failures = 0;
    for (int s = 0; s < 86400 && failures < 5; ++s) {
      const int hour = s / 3600, minute = s / 60 % 60, second = s % 60;
      char kelm[32];
      std::snprintf(kelm, sizeof kelm, "%04d%02d%02d:%02d%02d%02d", d.year, d.month, d.day, hour,
                    minute, second);
      char expected[64];
      if (s == 0) {
        std::snprintf(expected, sizeof expected, "%s %d %d", months[d.month - 1], d.day, d.year);
      } else {
        // (hour + 11) % 12 + 1 maps hour 0 to 12 and hour 13 to 1. Second 0 is expected as a date
        // alone because an exact midnight is written without a time.
        std::snprintf(expected, sizeof expected, "%s %d %d %02d:%02d:%02d %s",
                      months[d.month - 1], d.day, d.year, (hour + 11) % 12 + 1, minute, second,
                      hour < 12 ? "am" : "pm");
      }
      const std::string written = sybase(get_kelm_date(kelm));
      if (written != expected) {
        ++failures;
        ADD_FAILURE() << kelm << " written as " << written << ", expected " << expected;
      }
    }
  }
}

TEST(DateWritersTest, NegativeDateIsFatal) {
  char out[64];
  // The message prints the rejected value as given: -1 and -0.5.
  EXPECT_EXIT(put_sybase_date(kInvalid, out, 63), ::testing::ExitedWithCode(1),
              "Error in date format \\(-1\\)");
  EXPECT_EXIT(put_short_date(-0.5, out, 63), ::testing::ExitedWithCode(1),
              "Error in date format \\(-0.5\\)");
}

// Both clocks return fixed calendar fields. The second one reports second 60, which the test
// expects to be written as 11:59:59 pm of the same day, not carried into the new year.
CalendarTime fixed_clock() { return {2002, 2, 4, 13, 30, 0}; }
CalendarTime leap_second_clock() { return {2016, 12, 31, 23, 59, 60}; }

TEST(DateNowTest, ReadsTheClock) {
  set_date_clock(fixed_clock);
  EXPECT_DOUBLE_EQ(get_now(), kFeb4th2002 + 0.5625);
  set_date_clock(leap_second_clock);
  EXPECT_EQ(sybase(get_now()), "Dec 31 2016 11:59:59 pm");
  set_date_clock(nullptr);
  EXPECT_GT(get_now(), 60000.0);  // the system clock: some day after 2023
}

}  // namespace
