// Small FITS images for the image-binding tests, written with CFITSIO.
#ifndef KELM_LIB_BRASK_TESTS_FITS_FIXTURES_H_
#define KELM_LIB_BRASK_TESTS_FITS_FIXTURES_H_

#include <string>
#include <vector>

namespace brask_test {

struct FitsKeyword {
  std::string name;
  std::string text;  // a text value; empty to use number instead
  double number = 0;
};

// One image HDU: BITPIX, axis lengths, pixel values in FITS order (first
// axis fastest), optional BZERO and keywords.
struct FitsImage {
  int bitpix = 16;
  std::vector<long> axes;
  std::vector<double> pixels;
  double bzero = 0;
  std::vector<FitsKeyword> keywords = {};
};

// Writes path (replacing it) with the HDUs in order; the first is the
// primary. Aborts the test on a CFITSIO failure.
void WriteFits(const std::string &path, const std::vector<FitsImage> &hdus);

}  // namespace brask_test

#endif  // KELM_LIB_BRASK_TESTS_FITS_FIXTURES_H_
