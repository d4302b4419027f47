// Misuse of the image bindings that IRAF would end the process for, report
// on a later call, or report as success: handles that are not open, pixel
// subscripts outside the image, puts on a read-only image, and FITS files
// IRAF's FITS kernel cannot read. Each gives its error on the call that
// was wrong, and the process goes on.
#include <fitsio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brask.h"
#include "broken_fits.h"
#include "fits_fixtures.h"
#include "iraf_abi.h"
#include "libstring.h"

namespace {

namespace fs = std::filesystem;
using brask_test::FitsImage;

const std::string kDir = "misuse/";

struct Expect {
  int code;
  std::string message;
};

std::string Refused(const std::string &image) {
  return "Pixel subscript out of bounds (" + image + ")";
}

std::string NotOpen(const std::string &call, brask_handle handle, const char *what = "image") {
  return call + ": no open " + what + " has handle " + std::to_string(handle);
}

// The call failed with code and message, and the next call clears it.
void ExpectError(const Expect &expect) {
  EXPECT_EQ(c_iraferr(), expect.code) << c_iraferrmsg();
  EXPECT_EQ(std::string(c_iraferrmsg()), expect.message);
  EXPECT_EQ(xercom_.levels, 0);
  EXPECT_EQ(xercom_.pending, 0);
}

// A 7x5 real image whose pixel (x, y) holds x + 10 y.
std::vector<double> Grid(int nx, int ny) {
  std::vector<double> v;
  for (int y = 1; y <= ny; ++y) {
    for (int x = 1; x <= nx; ++x) v.push_back(x + 10 * y);
  }
  return v;
}

class BraskMisuse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    fs::create_directories(kDir);
    brask_test::WriteFits(kDir + "seven.fits", {FitsImage{-32, {7, 5}, Grid(7, 5)}});
    brask_test::WriteBrokenFits(kDir);
    brask_test::WriteDamagedExtensions(kDir);
  }
  void SetUp() override { clear_braskerr(); }
};

// --- pixel subscripts outside the image -------------------------------------

// Each as the first pixel access of the image, where IRAF would end the
// process, and after a valid one, where IRAF would give the error.
TEST_F(BraskMisuse, SubscriptsOutsideAnImageAreRefusedOnTheCall) {
  const std::string image = kDir + "seven.fits";
  std::int64_t inside[7] = {1, 1, 1, 1, 1, 1, 1}, beyond[7] = {8, 5, 1, 1, 1, 1, 1};
  std::int64_t line0[7] = {1, 0, 1, 1, 1, 1, 1};
  float *pix = nullptr;
  struct Case {
    const char *what;
    std::function<void(brask_handle)> call;
  };
  const Case cases[] = {
      {"line 0", [](brask_handle im) { c_imgl2r(im, 0); }},
      {"line 6", [](brask_handle im) { c_imgl2r(im, 6); }},
      {"line 6 as doubles", [](brask_handle im) { c_imgl2d(im, 6); }},
      {"band 2 of a 2-D image", [](brask_handle im) { c_imgl3r(im, 1, 2); }},
      {"section x 0", [](brask_handle im) { c_imgs1r(im, 0, 3); }},
      {"section y outside", [](brask_handle im) { c_imgs2r(im, 1, 7, 5, 6); }},
      {"section y reversed outside", [](brask_handle im) { c_imgs2s(im, 1, 7, 6, 1); }},
      {"section z 2", [](brask_handle im) { c_imgs3r(im, 1, 7, 1, 5, 1, 2); }},
      {"general x 8", [&](brask_handle im) { c_imggsr(im, inside, beyond, 2); }},
      {"general of 8 axes", [&](brask_handle im) { c_imggsr(im, inside, inside, 8); }},
      {"general of 0 axes", [&](brask_handle im) { c_imggsi(im, inside, inside, 0); }},
      {"next line 0",
       [&](brask_handle im) {
         EXPECT_EQ(c_imgnlr(im, &pix, line0), brask::iraf::kEOF);
         EXPECT_EQ(pix, nullptr);
       }},
  };
  for (bool first_access : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (first_access ? ", first access" : ", later"));
      brask_handle im = c_immap(image.c_str(), BRASK_READ_ONLY, 0);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      if (!first_access) {
        ASSERT_NE(c_imgl2r(im, 1), nullptr);
      }
      c.call(im);
      ExpectError({808, Refused(image)});
      const float *line = c_imgl2r(im, 5);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      EXPECT_EQ(line[6], 57.0f);
      c_imunmap(im);
      EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    }
  }
}

TEST_F(BraskMisuse, TheLastLineOfTheOutermostAxisIsTheEndNotAnError) {
  brask_handle im = c_immap((kDir + "seven.fits").c_str(), BRASK_READ_ONLY, 0);
  std::int64_t past[7] = {1, 6, 1, 1, 1, 1, 1};
  float *pix = nullptr;
  EXPECT_EQ(c_imgnlr(im, &pix, past), brask::iraf::kEOF);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);
}

// A 4x3 real image, new, with line 1 written; its lines are y + 0.5.
brask_handle NewImage(const std::string &name) {
  fs::remove(name);
  brask_handle im = c_immap(name.c_str(), BRASK_NEW_IMAGE, 0);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_impndim(im, 2);
  c_implen(im, 1, 4);
  c_implen(im, 2, 3);
  c_imptypepix(im, 6);
  return im;
}

void PutLine(brask_handle im, int y) {
  float *line = c_impl2r(im, y);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  for (int x = 0; x < 4; ++x) line[x] = static_cast<float>(y) + 0.5f;
}

// The image as the FITS library reads it: every line written, nothing else.
void ExpectWholeImage(const std::string &name) {
  fitsfile *f = nullptr;
  int status = 0, anynull = 0;
  std::vector<float> pixels(12, -1.0f);
  fits_open_file(&f, name.c_str(), READONLY, &status);
  fits_read_img(f, TFLOAT, 1, 12, nullptr, pixels.data(), &anynull, &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0) << name;
  for (int y = 1; y <= 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[(y - 1) * 4 + x], y + 0.5f) << y;
  }
  // And through the bindings.
  brask_handle im = c_immap(name.c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(c_imgl2r(im, 3)[3], 3.5f);
  c_imunmap(im);
}

// Pixel puts of every family: outside a new image, where IRAF would report
// the error on the next, valid call (or at unmap, losing the lines already
// written); then inside, on an image opened read-only.
TEST_F(BraskMisuse, PutsOutsideTheImageOrOnAReadOnlyOneAreRefusedOnTheCall) {
  std::int64_t inside[7] = {1, 1, 1, 1, 1, 1, 1}, corner[7] = {4, 3, 1, 1, 1, 1, 1};
  std::int64_t beyond[7] = {4, 4, 1, 1, 1, 1, 1}, line0[7] = {1, 0, 1, 1, 1, 1, 1};
  float *pix = nullptr;
  struct Case {
    const char *what;
    std::function<void(brask_handle)> outside, inside;
  };
  const Case cases[] = {
      {"line", [](brask_handle o) { c_impl2r(o, 5); }, [](brask_handle o) { c_impl2r(o, 1); }},
      {"line 0", [](brask_handle o) { c_impl2d(o, 0); }, [](brask_handle o) { c_impl1r(o); }},
      {"band", [](brask_handle o) { c_impl3r(o, 1, 2); },
       [](brask_handle o) { c_impl3r(o, 1, 1); }},
      {"1-D section", [](brask_handle o) { c_imps1r(o, 2, 5); },
       [](brask_handle o) { c_imps1r(o, 1, 4); }},
      {"2-D section", [](brask_handle o) { c_imps2s(o, 1, 4, 3, 4); },
       [](brask_handle o) { c_imps2s(o, 1, 4, 1, 3); }},
      {"3-D section", [](brask_handle o) { c_imps3r(o, 1, 4, 1, 3, 2, 2); },
       [](brask_handle o) { c_imps3r(o, 1, 4, 1, 3, 1, 1); }},
      {"general section", [&](brask_handle o) { c_impgsr(o, inside, beyond, 2); },
       [&](brask_handle o) { c_impgsr(o, inside, corner, 2); }},
      {"next line", [&](brask_handle o) { c_impnlr(o, &pix, line0); },
       [&](brask_handle o) {
         std::int64_t v[7] = {1, 1, 1, 1, 1, 1, 1};
         c_impnlr(o, &pix, v);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = kDir + "new.fits";
    brask_handle o = NewImage(name);
    PutLine(o, 1);
    c.outside(o);
    ExpectError({808, Refused(name)});
    PutLine(o, 2);
    PutLine(o, 3);
    c_imunmap(o);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    ExpectWholeImage(name);

    brask_handle ro = c_immap(name.c_str(), BRASK_READ_ONLY, 0);
    c.inside(ro);
    ExpectError({740, "No write permission on file (" + name + ")"});
    c_imflush(ro);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    c_imunmap(ro);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    ExpectWholeImage(name);
  }
}

// A new image whose axes were never set has no pixel to put: IRAF would
// divide by its zero length.
TEST_F(BraskMisuse, AnImageWithoutAxesHasNoPixels) {
  const std::string name = kDir + "shapeless.fits";
  fs::remove(name);
  brask_handle o = c_immap(name.c_str(), BRASK_NEW_IMAGE, 0);
  c_impl1r(o);
  ExpectError({808, Refused(name)});
  c_impl2r(o, 1);
  ExpectError({808, Refused(name)});
  c_imunmap(o);
}

// --- handles ------------------------------------------------------------------

TEST_F(BraskMisuse, HandlesThatAreNotOpenAreRefusedNamingTheCall) {
  // IRAF may give a closed image's handle to the next image it opens, so
  // nothing is opened after closed is unmapped.
  brask_handle open = c_immap((kDir + "seven.fits").c_str(), BRASK_READ_ONLY, 0);
  brask_handle closed = c_immap((kDir + "seven.fits").c_str(), BRASK_READ_ONLY, 0);
  c_imunmap(closed);
  ASSERT_EQ(c_iraferr(), 0);
  const brask_handle unknown = open + 4096;
  char text[32];
  struct Case {
    std::string call;
    brask_handle handle;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"c_imgl2r", closed, [&] { EXPECT_EQ(c_imgl2r(closed, 1), nullptr); }},
      {"c_imgeti", closed, [&] { EXPECT_EQ(c_imgeti(closed, "NAXIS"), 0); }},
      {"c_imunmap", closed, [&] { c_imunmap(closed); }},
      {"c_imunmap", closed, [&] { c_imunmap(closed); }},
      {"c_imgl2d", 0, [] { c_imgl2d(0, 1); }},
      {"c_impl2s", 0, [] { c_impl2s(0, 1); }},
      {"c_imgstr", 0, [&] { c_imgstr(0, "NAXIS", text, 31); }},
      {"c_imgeti", unknown, [&] { c_imgeti(unknown, "NAXIS"); }},
      {"c_imglen", unknown, [&] { EXPECT_EQ(c_imglen(unknown, 1), 0); }},
      {"c_imptitle", unknown, [&] { c_imptitle(unknown, "x"); }},
      {"c_imguserarea", closed, [&] { EXPECT_EQ(c_imguserarea(closed), nullptr); }},
      {"c_imflush", closed, [&] { c_imflush(closed); }},
      {"c_imofnls", closed, [&] { c_imofnls(closed, "*"); }},
      {"c_immap", closed,
       [&] { c_immap((kDir + "copy.fits").c_str(), BRASK_NEW_COPY, closed); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.call);
    c.run();
    ExpectError({733, NotOpen(c.call, c.handle)});
    EXPECT_EQ(c_imgndim(open), 2);  // the next call clears it
    EXPECT_EQ(c_iraferr(), 0);
  }
  EXPECT_FALSE(fs::exists(kDir + "copy.fits"));

  brask_handle keywords = c_imofnlu(open, "NAXIS*");
  c_imcfnl(keywords);
  c_imgnfn(keywords, text, 31);
  ExpectError({733, NotOpen("c_imgnfn", keywords, "keyword list")});
  c_imcfnl(keywords);
  ExpectError({733, NotOpen("c_imcfnl", keywords, "keyword list")});
  brask_handle names = c_imtopen((kDir + "seven.fits").c_str());
  c_imtclose(names);
  c_imtlen(names);
  ExpectError({733, NotOpen("c_imtlen", names, "image template list")});
  c_imunmap(open);
  EXPECT_EQ(c_iraferr(), 0);
}

// A FITS image of 64-bit integers opens with a pixel type IRAF has no size
// for: its header reads, and every pixel access is refused, where IRAF
// would divide by zero.
TEST_F(BraskMisuse, PixelsOfATypeIrafHasNoSizeForAreRefused) {
  const std::string path = kDir + "long64.fits";
  brask_test::WriteFits(path, {FitsImage{64, {2, 2}, {1, 2, 3, 4}}});
  brask_handle im = c_immap(path.c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(c_imglen(im, 1), 2);
  const Expect refused{1117, "FXF: pak_data: image datatype not supported (" + path + ")"};
  c_imgl2r(im, 1);
  ExpectError(refused);
  c_imgs2d(im, 1, 2, 1, 2);
  ExpectError(refused);
  std::int64_t v[7] = {1, 1, 1, 1, 1, 1, 1};
  brask_pix_s *line = nullptr;
  c_imgnls(im, &line, v);
  ExpectError(refused);
  c_imunmap(im);
  EXPECT_EQ(c_iraferr(), 0);
}

// --- FITS files IRAF cannot read ------------------------------------------

// Each broken file in the forms of open that IRAF does not survive one
// after the other ("[0]" then the plain name, the plain name twice, "[0]"
// then "[1]"); the next good file opens.
TEST_F(BraskMisuse, BrokenFitsFilesAreRefusedBeforeIrafReadsThem) {
  for (const brask_test::BrokenFits &file : brask_test::BrokenFitsFiles()) {
    SCOPED_TRACE(file.leaf);
    const std::string path = kDir + file.leaf;
    for (const std::string &name : {path + "[0]", path, path, path + "[0]", path + "[1]"}) {
      c_immap(name.c_str(), BRASK_READ_ONLY, 0);
      ExpectError({file.code, file.MessageFor(name)});
    }
    brask_handle im = c_immap((kDir + "seven.fits").c_str(), BRASK_READ_ONLY, 0);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    c_imunmap(im);
  }
}

// A sound primary opens, before and after the damaged extension behind it
// is refused to the plain name (which makes IRAF look for extensions) and
// to "[1]", each time the same way.
TEST_F(BraskMisuse, DamagedExtensionsAreRefusedAndThePrimaryStillOpens) {
  for (const brask_test::BrokenFits &file : brask_test::DamagedExtensionFiles()) {
    SCOPED_TRACE(file.leaf);
    const std::string path = kDir + file.leaf;
    for (const std::string &name : {path + "[0]", path, path + "[1]", path + "[1]", path,
                                    path + "[1][1:2,*]", path + "[0]"}) {
      brask_handle im = c_immap(name.c_str(), BRASK_READ_ONLY, 0);
      if (name == path + "[0]") {
        ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        char value[81] = {};
        c_imgstr(im, "FILTER", value, 80);
        EXPECT_STREQ(value, "F555W");
        c_imunmap(im);
      } else {
        ExpectError({file.code, file.MessageFor(name)});
      }
    }
  }
}

// What IRAF itself refuses in a sound file is refused before it: it does
// not free what it took for such an open. An extension that is no image,
// or a plain name of a file of several units.
TEST_F(BraskMisuse, OpensIrafRefusesInSoundFilesAreRefusedBeforeIt) {
  const std::string table = kDir + "image_then_table.fits";
  std::ofstream(table, std::ios::binary) << brask_test::ImageThenTable();
  c_immap((table + "[1]").c_str(), BRASK_READ_ONLY, 0);
  ExpectError({824, "Illegal image type (extension) (" + table + "[1])"});
  const std::string images = kDir + "two_images.fits";
  brask_test::WriteFits(images, {FitsImage{16, {2, 2}, {0, 1, 2, 3}},
                                 FitsImage{16, {2, 2}, {0, 1, 2, 3}}});
  for (const std::string &name : {table, images}) {
    c_immap(name.c_str(), BRASK_READ_ONLY, 0);
    ExpectError({1113, "FXF: must specify which FITS extension (" + name + ")"});
  }
  brask_handle im = c_immap((images + "[1]").c_str(), BRASK_READ_ONLY, 0);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);
}

// A damaged unit on the way to the one named is refused before the FITS
// library enters it; the units before it open.
TEST_F(BraskMisuse, DamagedExtensionsAreRefusedBeforeTheFitsLibraryEntersThem) {
  const std::string path = kDir + "damaged_extension.fits";
  std::ofstream(path, std::ios::binary) << brask_test::ImageThenDamagedTable();
  for (const std::string &name : {path + "[1]", path + "[2]"}) {
    c_immap(name.c_str(), BRASK_READ_ONLY, 0);
    ExpectError({1121, "FXF: EOF encountered while reading FITS file (" + name + ")"});
  }
  brask_handle im = c_immap((path + "[0]").c_str(), BRASK_READ_ONLY, 0);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);
}

// IRAF adds its extensions to a name that has none it knows, and maps its
// logical directories: the check reads what IRAF would read.
TEST_F(BraskMisuse, TheCheckFollowsIrafsNamesToTheFile) {
  const std::string dir = fs::absolute(kDir).string();
  std::vector<XCHAR> set = brask::to_library("set misusedir = " + dir);
  envscn_(set.data());
  const std::string empty_message = "FXF: EOF encountered while reading FITS file";
  for (const std::string &name :
       {kDir + "text", std::string("misusedir$text.fits"), kDir + "text.fits[1][1:2,*]"}) {
    SCOPED_TRACE(name);
    c_immap(name.c_str(), BRASK_READ_ONLY, 0);
    ExpectError({1121, empty_message + " (" + name + ")"});
  }
  // A unit past the last of a good file, then the file itself.
  const std::string seven = kDir + "seven.fits";
  c_immap((seven + "[1]").c_str(), BRASK_READ_ONLY, 0);
  ExpectError({1121, empty_message + " (" + seven + "[1])"});
  brask_handle im = c_immap((seven + "[0]").c_str(), BRASK_READ_ONLY, 0);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);
  // A new image over a broken file is refused too: IRAF would read it.
  c_immap((kDir + "text.fits").c_str(), BRASK_NEW_IMAGE, 0);
  ExpectError({1121, empty_message + " (" + kDir + "text.fits)"});
}

}  // namespace
