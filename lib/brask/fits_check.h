// The check c_immap makes before IRAF's FITS kernel reads a file. Private
// to lib/brask.
//
// IRAF's FITS kernel does not recover from a file whose header it cannot
// read: it keeps a half-filled cache entry for the file, from which a later
// open of the same file fails beyond recovery (a fatal error, or an open
// that "succeeds"); it never frees its own descriptor after a failed open;
// and it reads as many axes as NAXIS says into room for seven, so a large
// NAXIS ends the process. So a FITS file reaches IRAF only when its
// headers, from the primary to the unit the name selects, are complete,
// give NAXIS from 0 to 7 and no negative axis length. A file that fails is
// refused with the code and message IRAF gives for it; so is a unit past
// the file's last. The FITS library reads these headers for the check
// only through the table library's FITS adapter's entry check (see
// fits_adapter.h): a unit whose mandatory cards are damaged is refused
// before the FITS library enters it.
#ifndef KELM_LIB_BRASK_FITS_CHECK_H_
#define KELM_LIB_BRASK_FITS_CHECK_H_

#include <string>

namespace brask::fits_check {

// IRAF's codes for the refusals.
constexpr int kEndOfFile = 1121;      // "FXF: EOF encountered while reading FITS file"
constexpr int kBadNaxis = 1122;       // "FXF: bad FITS file NAXIS value"
constexpr int kTooManyAxes = 803;     // "Image is illegally dimensioned"
constexpr int kNegativeLength = 804;  // "Negative or zero length dimension"

// True when IRAF may open the image name in mode; otherwise the refusal is
// the call's error. Names IRAF's FITS kernel does not serve, files that do
// not exist and files that cannot be read pass: IRAF reports those itself.
bool may_open(const std::string &name, int mode);

}  // namespace brask::fits_check

#endif  // KELM_LIB_BRASK_FITS_CHECK_H_
