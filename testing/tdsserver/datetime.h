// Date texts of the Sybase dialect, the ISO text the backend stores, and the
// 8-byte wire form (days since 1900-01-01, 1/300-second ticks).
#ifndef KELM_TESTING_TDSSERVER_DATETIME_H_
#define KELM_TESTING_TDSSERVER_DATETIME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tdsserver {

struct DateTime {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Accepts "Feb 4 2002", "Feb 4 2002 01:30:00 pm", "Feb  4 2002  1:30:00:000PM",
// "04-Feb-2002 13:30:00", "2/4/2002 13:30", "20020204", ISO
// "2002-02-04[ 13:30:00[.000]]"; an empty text is 1 Jan 1900 as on a Sybase
// server. Month names ignore case. Anything else, or an impossible date,
// gives nullopt.
std::optional<DateTime> parse_date(std::string_view text);

// "YYYY-MM-DD HH:MM:SS.mmm": fixed width, so text order is time order.
std::string to_iso(const DateTime& t);

struct WireDateTime {
  std::int32_t days = 0;
  std::uint32_t ticks = 0;
};
WireDateTime to_wire(const DateTime& t);
DateTime from_wire(WireDateTime w);

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_DATETIME_H_
