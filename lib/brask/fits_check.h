// The check c_immap makes before IRAF's FITS kernel reads a file. Private
// to lib/brask.
//
// IRAF's FITS kernel believes every card it reads: it copies values into
// fixed buffers, reads as many axes as a header gives into room for seven,
// keeps a half-filled cache entry for a file whose header it could not
// read (from which a later open of the same file fails beyond recovery, or
// "succeeds"), and never frees its own descriptor after a failed open. So
// a FITS file reaches IRAF only when every header IRAF will read passed
// the table library's check of whole headers (tables::fits::
// CheckWholeHeader: printable cards, legal keywords, closed strings, the
// mandatory cards in order, sizes within the file) and gives at most seven
// axes, none negative, for the image or for a pixel mask kept as a
// compressed table (ZNAXIS). IRAF reads the units from the primary to the
// one a name selects by number, and every unit of the file for a plain
// name (it looks for extensions), a unit selected by name and a new image
// (appended after the last). A file that fails is refused with the code
// and message IRAF gives for it, the same way at every open; so is a unit
// past the file's last, and what IRAF itself refuses in a sound file
// without freeing what it took for the open: an extension opened by number
// that is no image (nor a pixel mask), a plain name of a file of several
// units.
#ifndef KELM_LIB_BRASK_FITS_CHECK_H_
#define KELM_LIB_BRASK_FITS_CHECK_H_

#include <string>

namespace brask::fits_check {

// IRAF's codes for the refusals.
constexpr int kEndOfFile = 1121;      // "FXF: EOF encountered while reading FITS file"
constexpr int kBadNaxis = 1122;       // "FXF: bad FITS file NAXIS value"
constexpr int kNotSimple = 1123;      // "FXF: SIMPLE keyword value is not standard"
constexpr int kTooManyAxes = 803;     // "Image is illegally dimensioned"
constexpr int kNegativeLength = 804;  // "Negative or zero length dimension"
constexpr int kNotAnImage = 824;      // "Illegal image type (extension)"
constexpr int kNoUnitNamed = 1113;    // "FXF: must specify which FITS extension"

// True when IRAF may open the image name in mode; otherwise the refusal is
// the call's error. Names IRAF's FITS kernel does not serve, files that do
// not exist and files that cannot be read pass: IRAF reports those itself.
// *stored_bitpix, where given, is set to the BITPIX of the unit IRAF is to
// open when the name selects it by number or the file has one unit and the
// unit is not scaled (no BSCALE or BZERO but 1 and 0); else to 0.
bool may_open(const std::string &name, int mode, int *stored_bitpix = nullptr);

// Whether file (a host or IRAF file name) ends in an extension of IRAF's
// FITS kernel.
bool is_fits_file(const std::string &file);

}  // namespace brask::fits_check

#endif  // KELM_LIB_BRASK_FITS_CHECK_H_
