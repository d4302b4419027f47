// FITS files broken in the ways IRAF's FITS kernel does not survive: not
// FITS at all, empty, a header cut in the middle of a card, NAXIS below 0,
// far above or just above IRAF's seven axes, a negative axis length, cards
// that break the standard (a string never closed, control characters,
// cards shifted by newlines, a lower-case keyword, a mandatory keyword
// restated), SIMPLE = F, data beyond the file; and one the FITS library
// itself does not survive: a first unit that is a table of more than 999
// columns. For the tests of the image bindings, the reference-file layer
// and the tool.
#ifndef KELM_LIB_BRASK_TESTS_BROKEN_FITS_H_
#define KELM_LIB_BRASK_TESTS_BROKEN_FITS_H_

#include <string>
#include <vector>

namespace brask_test {

struct BrokenFits {
  std::string leaf;     // file name, ending in ".fits"
  std::string bytes;    // the whole file
  int code;             // the error c_immap gives for it
  std::string message;  // its message, without the " (image name)" ...
  bool names_image;     // ... that follows it when this is true

  // The message c_immap gives when the file is opened as image.
  std::string MessageFor(const std::string &image) const {
    return names_image ? message + " (" + image + ")" : message;
  }
};

const std::vector<BrokenFits> &BrokenFitsFiles();

// Files whose primary unit (a 2x2 image with INSTRUME = WFPC2, FILTER =
// F555W and DETECTOR = 2) is sound and whose first extension is damaged: "[0]" opens, the
// plain name and "[1]" are refused with code and message.
const std::vector<BrokenFits> &DamagedExtensionFiles();

// A good 2x2 image, then a binary-table extension claiming more than 999
// columns.
std::string ImageThenDamagedTable();
// A good 2x2 image, then a sound binary table of one column.
std::string ImageThenTable();

// Writes every file of BrokenFitsFiles() (DamagedExtensionFiles()) into
// dir, which must exist.
void WriteBrokenFits(const std::string &dir);
void WriteDamagedExtensions(const std::string &dir);

}  // namespace brask_test

#endif  // KELM_LIB_BRASK_TESTS_BROKEN_FITS_H_
