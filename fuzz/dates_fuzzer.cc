// Dates: the four readers, the header-date conversion, and the writers on
// every date a reader accepted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "kelmlib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CatchKelmMessages();
  const std::string text(fuzz::AsText(data, size));
  try {
    feedgen_date(text.c_str(), 63);
    for (auto read : {get_kelm_date, get_dash_date, get_slash_date, get_sybase_date}) {
      const double mjd = read(text.c_str());
      if (mjd < 0) continue;
      char out[64];
      put_short_date(mjd, out, sizeof out - 1);
      put_sybase_date(mjd, out, sizeof out - 1);
    }
  } catch (const fuzz::KelmFatal&) {
  }
  return 0;
}
