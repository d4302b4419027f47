// Image bindings on FITS images of several BITPIX values, a multi-extension
// FITS file, images in IRAF's own format written through the bindings, and
// IRAF's test image dev$pix.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brask.h"
#include "fits_fixtures.h"
#include "iraf_abi.h"
#include "libstring.h"

namespace {

using brask_test::FitsImage;
using brask_test::WriteFits;

const std::string kDir = "images/";

std::vector<double> Ramp(int n, double first = 1) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = first + i;
  return v;
}

std::string Str(const std::function<void(char *, int)> &get, int maxch = 1023) {
  std::vector<char> buf(static_cast<std::size_t>(maxch) + 1, '#');
  get(buf.data(), maxch);
  return buf.data();
}

double Real(double v) { return v; }
double Real(std::complex<float> v) { return v.real(); }

void RemoveImage(const std::string &name) {
  for (const char *ext : {"", ".imh", ".pix", ".fits"}) std::filesystem::remove(name + ext);
}

// Writes kDir + name in IRAF's own format through the bindings: 2-D, real,
// pixel (x, y) = x + 10 (y - 1), title as given.
void WriteImh(const std::string &name, int nx, int ny, const char *title) {
  RemoveImage(kDir + name);
  brask_handle im = c_immap((kDir + name + ".imh").c_str(), BRASK_NEW_IMAGE, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_impndim(im, 2);
  c_implen(im, 1, nx);
  c_implen(im, 2, ny);
  c_imptypepix(im, 6);
  c_imptitle(im, title);
  for (int y = 1; y <= ny; ++y) {
    float *line = c_impl2r(im, y);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    for (int x = 1; x <= nx; ++x) line[x - 1] = static_cast<float>(x + 10 * (y - 1));
  }
  c_imunmap(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

class BraskImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    std::filesystem::create_directories(kDir);
    FitsImage small{16, {20, 10}, Ramp(200), 0,
                    {{"INSTRUME", "TESTCAM"}, {"EXPTIME", "", 12.5}, {"NREAD", "", 3},
                     {"OBJECT", "small frame"}}};
    WriteFits(kDir + "small16.fits", {small});
    WriteFits(kDir + "cube32.fits", {FitsImage{-32, {4, 3, 2}, Ramp(24)}});
    WriteFits(kDir + "b8.fits", {FitsImage{8, {3, 2}, Ramp(6)}});
    WriteFits(kDir + "b16u.fits", {FitsImage{16, {3, 2}, Ramp(6, 40000), 32768}});
    WriteFits(kDir + "b32.fits", {FitsImage{32, {3, 2}, Ramp(6)}});
    WriteFits(kDir + "bm64.fits", {FitsImage{-64, {3, 2}, Ramp(6)}});
    WriteFits(kDir + "b64.fits", {FitsImage{64, {3, 2}, Ramp(6)}});
    WriteFits(kDir + "mef.fits", {FitsImage{16, {}, {}},
                                  FitsImage{16, {3, 2}, Ramp(6), 0, {{"EXTNAME", "SCI"}}},
                                  FitsImage{-32, {2, 2}, Ramp(4, 100)}});
    WriteImh("written", 5, 4, "written by the bindings");
  }
  void SetUp() override { clear_braskerr(); }
};

// --- descriptor fields against IRAF's own pseudo-keywords -------------------

struct Fixture {
  std::string name;
  int pixtype;
  std::vector<std::int64_t> lens;
  std::string title;
  std::vector<double> first_line;  // empty: not checked against values
};

const Fixture kFixtures[] = {
    {"dev$pix", 3, {512, 512}, "m51  B  600s", {}},
    {kDir + "small16.fits", 3, {20, 10}, "small frame", Ramp(20)},
    {kDir + "cube32.fits", 6, {4, 3, 2}, "", Ramp(4)},
    {kDir + "b8.fits", 3, {3, 2}, "", Ramp(3)},
    {kDir + "b16u.fits", 11, {3, 2}, "", Ramp(3, 40000)},
    {kDir + "b32.fits", 4, {3, 2}, "", Ramp(3)},
    {kDir + "bm64.fits", 7, {3, 2}, "", Ramp(3)},
    {kDir + "mef.fits[1]", 3, {3, 2}, "", Ramp(3)},
    {kDir + "mef.fits[2]", 6, {2, 2}, "", Ramp(2, 100)},
    {kDir + "written.imh", 6, {5, 4}, "written by the bindings", Ramp(5)},
};

// The first image line through the general-section family of one type.
template <class T>
std::vector<double> FirstLine(T *(*get)(brask_handle, std::int64_t *, std::int64_t *, int),
                              brask_handle im, int ndim, std::int64_t len1) {
  std::int64_t vs[7] = {1, 1, 1, 1, 1, 1, 1};
  std::int64_t ve[7] = {len1, 1, 1, 1, 1, 1, 1};
  T *pix = get(im, vs, ve, ndim);
  std::vector<double> out;
  if (c_iraferr() != 0) return out;
  for (std::int64_t i = 0; i < len1; ++i) out.push_back(Real(pix[i]));
  return out;
}

TEST_F(BraskImages, DescriptorFieldsAgreeWithPseudoKeywords) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    brask_handle im = c_immap(f.name.c_str(), BRASK_READ_ONLY, 0);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    const int ndim = static_cast<int>(f.lens.size());

    EXPECT_EQ(c_imgtypepix(im), f.pixtype);
    EXPECT_EQ(c_imgeti(im, "i_pixtype"), f.pixtype);
    EXPECT_EQ(c_imgndim(im), ndim);
    EXPECT_EQ(c_imgeti(im, "i_naxis"), ndim);
    for (int n = 1; n <= ndim; ++n) {
      EXPECT_EQ(c_imglen(im, n), f.lens[static_cast<std::size_t>(n - 1)]) << "axis " << n;
      EXPECT_EQ(c_imgetl(im, ("i_naxis" + std::to_string(n)).c_str()), c_imglen(im, n));
    }
    EXPECT_EQ(c_imglen(im, ndim + 1), 1);  // unused axes hold 1
    EXPECT_EQ(c_imgmin(im), c_imgetr(im, "i_minpixval"));
    EXPECT_EQ(c_imgmax(im), c_imgetr(im, "i_maxpixval"));
    EXPECT_EQ(c_imglimtime(im), c_imgetl(im, "i_limtime"));
    EXPECT_EQ(c_imgmtime(im), c_imgetl(im, "i_mtime"));
    EXPECT_EQ(c_imgctime(im), c_imgetl(im, "i_ctime"));
    const std::string title = Str([&](char *b, int n) { c_imgtitle(im, b, n); });
    EXPECT_EQ(title, f.title);
    EXPECT_EQ(title, Str([&](char *b, int n) { c_imgstr(im, "i_title", b, n); }));
    EXPECT_EQ(Str([&](char *b, int n) { c_imgpixfile(im, b, n); }),
              Str([&](char *b, int n) { c_imgstr(im, "i_pixfile", b, n); }));
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();

    // Every pixel type reads the same first line; i and l are 64-bit.
    const std::int64_t len1 = f.lens[0];
    const std::vector<double> r = FirstLine(c_imggsr, im, ndim, len1);
    ASSERT_EQ(r.size(), static_cast<std::size_t>(len1));
    if (!f.first_line.empty()) {
      EXPECT_EQ(r, f.first_line);
    }
    EXPECT_EQ(FirstLine(c_imggsd, im, ndim, len1), r);
    EXPECT_EQ(FirstLine(c_imggsi, im, ndim, len1), r);
    EXPECT_EQ(FirstLine(c_imggsl, im, ndim, len1), r);
    EXPECT_EQ(FirstLine(c_imggsx, im, ndim, len1), r);
    if (f.pixtype != 11) {
      EXPECT_EQ(FirstLine(c_imggss, im, ndim, len1), r);
    }
    c_imunmap(im);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }
}

TEST_F(BraskImages, SixtyFourBitFitsHasNoPixelSize) {
  brask_handle im = c_immap((kDir + "b64.fits").c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(c_imgtypepix(im), -1);
  EXPECT_EQ(IRAFSize(c_imgtypepix(im)), 0);
  c_imunmap(im);
}

TEST_F(BraskImages, UserAreaHoldsTheHeaderCards) {
  brask_handle im = c_immap((kDir + "small16.fits").c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0);
  const std::string area = brask::from_library(c_imguserarea(im), 64000);
  EXPECT_NE(area.find("INSTRUME= 'TESTCAM"), std::string::npos) << area.substr(0, 400);
  c_imunmap(im);
}

}  // namespace
