// The check of a header unit's mandatory cards before the FITS library
// enters it. The FITS library trusts them to size what it reads next; a
// unit whose cards are damaged is refused with the FITS library's own
// status for that card and a message naming the file and the unit, before
// the FITS library reads past them. Private to tables/fits.
#ifndef KELM_TABLES_FITS_FITS_UNIT_CHECK_H_
#define KELM_TABLES_FITS_FITS_UNIT_CHECK_H_

#include <string>

#include "fits_call.h"

namespace tables::fits::unit_check {

// The first unit of the file at `path` (named `file` in messages); nothing
// when it is not a regular file (the open reports that).
void CheckFirstUnitOf(const std::string& path, const std::string& file, int& status);
// The unit after the current one, when there is one.
void CheckNextUnit(fitsfile* f, int& status);
// Moves from unit `current` to the next, when it passes; current follows.
void EnterNextUnit(fitsfile* f, int& current, int& hdutype, int& status);
// Enters every unit after the current one, to the file's last, as the
// FITS library does before it appends a unit; like it, nothing when the
// current unit's header is still empty.
void PassToLastUnit(fitsfile* f, int& status);

}  // namespace tables::fits::unit_check

#endif  // KELM_TABLES_FITS_FITS_UNIT_CHECK_H_
