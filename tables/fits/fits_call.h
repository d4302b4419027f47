// What the FITS adapter's files share: the FITS library's unit behind an
// adapter handle, the byte strings its fixed buffers hold, and the entry
// every wrapper passes first. Private to tables/fits.
#ifndef KELM_TABLES_FITS_FITS_CALL_H_
#define KELM_TABLES_FITS_FITS_CALL_H_

#include <fitsio.h>
// The FITS library's own conversions, column descriptions and byte I/O;
// the header declares them without C linkage.
extern "C" {
#include <fitsio2.h>
}

#include <cstring>
#include <string>

#include "fits_adapter.h"

namespace tables::fits::internal {

inline fitsfile* F(File* unit) { return reinterpret_cast<fitsfile*>(unit); }

inline std::string Cut(const std::string& text, std::size_t max) {
  return text.size() <= max ? text : text.substr(0, max);
}

// A byte string from a fixed FITS buffer, ending at its first 0.
inline std::string FromBuffer(const char* buffer, std::size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

// True when the FITS library is to be called: the status is clear and the
// test seam does not fail the call. Counts the calls that may change a file.
bool Enter(const char* wrapper, int& status);

}  // namespace tables::fits::internal

#endif  // KELM_TABLES_FITS_FITS_CALL_H_
