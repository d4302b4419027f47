// The handles the image bindings have given out and not yet taken back:
// images (with the access mode and name they were opened with), keyword
// lists and image-template lists. Private to lib/brask.
//
// A handle is an index into IRAF's memory; IRAF frees what it designates
// when it is closed. Given a closed, zero or made-up handle IRAF reads and
// writes whatever lies there, so the bindings look every handle up here
// before IRAF sees it.
#ifndef KELM_LIB_BRASK_OPEN_HANDLES_H_
#define KELM_LIB_BRASK_OPEN_HANDLES_H_

#include <string>

#include "brask.h"

namespace brask::handles {

// What an open image was opened as.
struct OpenImage {
  int mode = 0;      // access mode given to c_immap
  std::string name;  // name given to c_immap, as IRAF's messages show it
  int fits_bitpix = 0;  // BITPIX of the FITS unit opened, where known (fits_check.h)
};

void add_image(brask_handle image, int mode, const std::string &name, int fits_bitpix = 0);
void remove_image(brask_handle image);
// nullptr when image is not an open image's handle.
const OpenImage *find_image(brask_handle image);

enum class List { kKeywords, kTemplate };

void add_list(List kind, brask_handle list);
void remove_list(List kind, brask_handle list);
bool is_open_list(List kind, brask_handle list);

}  // namespace brask::handles

#endif  // KELM_LIB_BRASK_OPEN_HANDLES_H_
