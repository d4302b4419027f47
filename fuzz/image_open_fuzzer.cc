// FITS image opens: the input is the file. It is opened as an image by
// the primary unit's number, by the plain name, by the first extension's
// number and, when that opens, as a section of it; each form twice, since
// IRAF's FITS kernel keeps what it read of a file between opens. Whatever
// opens has its header keywords, descriptor fields and first pixels read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"

namespace {

constexpr int kTextLength = 80;

void ReadImage(brask_handle im) {
  char text[kTextLength + 1] = {};
  for (const char* keyword : {"SIMPLE", "NAXIS1", "TTYPE1", "EXTNAME", "INSTRUME", "GCOUNT"}) {
    c_imgstr(im, keyword, text, kTextLength);
  }
  c_imgeti(im, "NAXIS2");
  c_imgetd(im, "EXPTIME");
  const brask_handle list = c_imofnlu(im, "*");
  if (c_iraferr() == 0) {
    for (int n = 0; n < 16 && c_imgnfn(list, text, kTextLength) > 0; ++n) {
    }
    c_imcfnl(list);
  }
  c_imgtypepix(im);
  c_imgmin(im);
  c_imgmax(im);
  const int ndim = c_imgndim(im);
  for (int axis = 1; axis <= 2; ++axis) c_imglen(im, axis);
  c_imgtitle(im, text, kTextLength);
  // The first line's pixels: the data the header promises must be there.
  if (ndim == 1) c_imgl1r(im);
  if (ndim >= 2 && ndim <= 7) c_imgl2r(im, 1);
}

// Opens name twice and reads what opens; the number of axes of the last
// image that opened, 0 when none did.
int OpenTwice(const std::string& name) {
  int ndim = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const brask_handle im = c_immap(name.c_str(), BRASK_READ_ONLY, 0);
    if (c_iraferr() != 0) continue;
    ReadImage(im);
    ndim = c_imgndim(im);
    for (int axis = 1; axis <= ndim && axis <= 7; ++axis) {
      if (c_imglen(im, axis) < 1) ndim = 0;
    }
    c_imunmap(im);
  }
  return ndim;
}

// A section of every pixel of an image of ndim axes, the first axis
// flipped ("[-*,*]"). IRAF keeps what it took for a section it cannot
// apply to the image, so the target asks only for one that fits.
std::string WholeSection(int ndim) {
  std::string section = "[-*";
  for (int axis = 2; axis <= ndim; ++axis) section += ",*";
  return section + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartTables();
  // A new name for every input: IRAF's FITS kernel may keep the headers of
  // a file it read, and an input written within the same second under the
  // old name could be taken for it.
  static long inputs = 0;
  const std::string file = "input" + std::to_string(++inputs) + ".fits";
  fuzz::WriteFile(file, fuzz::AsText(data, size));
  OpenTwice(file + "[0]");
  OpenTwice(file);
  const int ndim = OpenTwice(file + "[1]");
  if (ndim >= 1 && ndim <= 7) OpenTwice(file + "[1]" + WholeSection(ndim));
  fuzz::CheckStandardStreams();
  std::remove(file.c_str());
  return 0;
}
