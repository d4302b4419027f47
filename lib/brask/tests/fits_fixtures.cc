/*
 * Writes test FITS files through CFITSIO, one image unit per FitsImage in order, with the first
 * becoming the primary. Errors are not checked call by call: CFITSIO skips work once status is
 * nonzero, so the single check after closing reports the first failure as a test failure.
 */
#include "fits_fixtures.h"

#include <fitsio.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace brask_test {

void WriteFits(const std::string &path, const std::vector<FitsImage> &hdus) {
  // CFITSIO refuses to create a file that already exists.
  std::filesystem::remove(path);
  fitsfile *f = nullptr;
  int status = 0;
  fits_create_file(&f, path.c_str(), &status);
  for (const FitsImage &h : hdus) {
    std::vector<long> axes = h.axes;
    fits_create_img(f, h.bitpix, static_cast<int>(axes.size()), axes.data(), &status);
    // A nonzero bzero writes BSCALE 1 and BZERO and sets the scaling, so the pixels written later
    // are stored less bzero.
    if (h.bzero != 0) {
      double one = 1.0, zero = h.bzero;
      fits_write_key(f, TDOUBLE, "BSCALE", &one, nullptr, &status);
      fits_write_key(f, TDOUBLE, "BZERO", &zero, nullptr, &status);
      fits_set_bscale(f, 1.0, h.bzero, &status);
    }
    for (const FitsKeyword &k : h.keywords) {
      if (!k.text.empty()) {
        fits_write_key(f, TSTRING, k.name.c_str(), const_cast<char *>(k.text.c_str()), nullptr,
                       &status);
      } else if (k.number == static_cast<double>(static_cast<long>(k.number))) {
        long v = static_cast<long>(k.number);
        fits_write_key(f, TLONG, k.name.c_str(), &v, nullptr, &status);
      } else {
        double v = k.number;
        fits_write_key(f, TDOUBLE, k.name.c_str(), &v, nullptr, &status);
      }
    }
    if (!h.pixels.empty()) {
      std::vector<double> pixels = h.pixels;
      fits_write_img(f, TDOUBLE, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(),
                     &status);
    }
  }
  fits_close_file(f, &status);
  if (status != 0) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    FAIL() << "CFITSIO " << status << " writing " << path << ": " << text;
  }
}

}  // namespace brask_test
