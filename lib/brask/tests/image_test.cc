// Image bindings on FITS images of several BITPIX values, a multi-extension
// FITS file, images in IRAF's own format written through the bindings, and
// IRAF's test image dev$pix.
#include <algorithm>
#include <cstring>
#include <functional>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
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

// Returns n consecutive values starting at first; Ramp(3, 40000) gives {40000, 40001, 40002}. The
// fixtures use it both as pixel values to write and as the first line they expect to read back.
std::vector<double> Ramp(int n, double first = 1) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = first + i;
  return v;
}

// The buffer has maxch + 1 bytes, so the getter can write maxch characters and a closing zero. The
// result is read up to the first zero byte. The '#' fill keeps a buffer the getter never touched
// from reading as an empty string.
std::string Str(const std::function<void(char *, int)> &get, int maxch = 1023) {
  std::vector<char> buf(static_cast<std::size_t>(maxch) + 1, '#');
  get(buf.data(), maxch);
  return buf.data();
}

// These overloads let the templates below turn any pixel type into a double. A complex pixel gives
// its real part, so the x letter compares against the same double vectors as the real types.
double Real(double v) { return v; }
double Real(std::complex<float> v) { return v.real(); }

// Removes an image of either format, given with or without its extension.
void RemoveImage(const std::string &name) {
  // replace_extension drops whatever extension the name has, so "x.fits" and "x" both give the
  // stem "x". x.imh, x.pix and x.fits are then removed; the .imh/.pix pair is one image in IRAF's
  // own format.
  std::filesystem::path stem(name);
  stem.replace_extension();
  for (const char *ext : {".imh", ".pix", ".fits"}) {
    std::filesystem::path p = stem;
    std::filesystem::remove(p.replace_extension(ext));
  }
}

// Writes kDir + name in IRAF's own format through the bindings: 2-D, real,
// pixel (x, y) = x + 10 (y - 1), title as given.
void WriteImh(const std::string &name, int nx, int ny, const char *title) {
  // Old files are removed first so the new-image open starts from nothing.
  RemoveImage(kDir + name);
  brask_handle im = c_immap((kDir + name + ".imh").c_str(), BRASK_NEW_IMAGE, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_impndim(im, 2);
  c_implen(im, 1, nx);
  c_implen(im, 2, ny);
  // Type 6 is the real type that c_impl2r fills, and the one the fixture table expects for
  // written.imh.
  c_imptypepix(im, 6);
  c_imptitle(im, title);
  for (int y = 1; y <= ny; ++y) {
    // The put only hands out a buffer for line y; the values stored into it after the call come
    // back once the image is reopened after unmap.
    float *line = c_impl2r(im, y);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    for (int x = 1; x <= nx; ++x) line[x - 1] = static_cast<float>(x + 10 * (y - 1));
  }
  c_imunmap(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

class BraskImages : public ::testing::Test {
 protected:
  // c_irafinit runs before any other binding call. Every fixture file is written once and shared
  // by all tests in the suite.
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    std::filesystem::create_directories(kDir);
    // EXPTIME and NREAD have empty text, so their number is written. OBJECT becomes the title
    // "small frame" that the fixture table expects.
    FitsImage small{16, {20, 10}, Ramp(200), 0,
                    {{"INSTRUME", "TESTCAM"}, {"EXPTIME", "", 12.5}, {"NREAD", "", 3},
                     {"OBJECT", "small frame"}}};
    WriteFits(kDir + "small16.fits", {small});
    WriteFits(kDir + "cube32.fits", {FitsImage{-32, {4, 3, 2}, Ramp(24)}});
    WriteFits(kDir + "b8.fits", {FitsImage{8, {3, 2}, Ramp(6)}});
    // BZERO 32768 with values from 40000 makes an image that opens as pixel type 11 in the fixture
    // table.
    WriteFits(kDir + "b16u.fits", {FitsImage{16, {3, 2}, Ramp(6, 40000), 32768}});
    WriteFits(kDir + "b32.fits", {FitsImage{32, {3, 2}, Ramp(6)}});
    WriteFits(kDir + "bm64.fits", {FitsImage{-64, {3, 2}, Ramp(6)}});
    // This 64-bit image opens with pixel type -1, which SixtyFourBitFitsHasNoPixelSize checks.
    WriteFits(kDir + "b64.fits", {FitsImage{64, {3, 2}, Ramp(6)}});
    // An empty primary followed by two image extensions. [1] is 16-bit with EXTNAME SCI, [2] is
    // 2x2 real starting at 100. There is no [3], which the failure test relies on.
    WriteFits(kDir + "mef.fits", {FitsImage{16, {}, {}},
                                  FitsImage{16, {3, 2}, Ramp(6), 0, {{"EXTNAME", "SCI"}}},
                                  FitsImage{-32, {2, 2}, Ramp(4, 100)}});
    WriteImh("written", 5, 4, "written by the bindings");
  }
  // Clears any error a previous test left, so c_iraferr starts at 0.
  void SetUp() override { clear_braskerr(); }
};

// --- descriptor fields against IRAF's own pseudo-keywords -------------------

struct Fixture {
  std::string name;
  // The IRAF pixel-type code that c_imgtypepix returns. Here 3 is s, 4 is i, 5 is l, 6 is r, 7 is
  // d, 8 is x, and 11 is the 16-bit image with BZERO 32768.
  int pixtype;
  std::vector<std::int64_t> lens;
  std::string title;
  std::vector<double> first_line;  // empty: not checked against values
};

// dev$pix is IRAF's test image; its pixel values are not checked. For the cube, the first line is
// the first four pixels along axis 1.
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
  // On a failed read the result is empty. The caller's size assertion then stops before pix is
  // used.
  if (c_iraferr() != 0) return out;
  for (std::int64_t i = 0; i < len1; ++i) out.push_back(Real(pix[i]));
  return out;
}

TEST_F(BraskImages, DescriptorFieldsAgreeWithPseudoKeywords) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    brask_handle im = c_immap(f.name.c_str(), BRASK_READ_ONLY, 0);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    // The number of axis lengths in the fixture is the expected dimension count.
    const int ndim = static_cast<int>(f.lens.size());

    EXPECT_EQ(c_imgtypepix(im), f.pixtype);
    EXPECT_EQ(c_imgeti(im, "i_pixtype"), f.pixtype);
    EXPECT_EQ(c_imgndim(im), ndim);
    EXPECT_EQ(c_imgeti(im, "i_naxis"), ndim);
    for (int n = 1; n <= ndim; ++n) {
      EXPECT_EQ(c_imglen(im, n), f.lens[static_cast<std::size_t>(n - 1)]) << "axis " << n;
      // The pseudo-keyword for axis n is "i_naxis" followed by n, for example "i_naxis2".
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
    // None of the descriptor reads above may leave an error.
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();

    // Every pixel type reads the same first line; i and l are 64-bit.
    const std::int64_t len1 = f.lens[0];
    // The real family's result is the reference that every other type letter must match.
    const std::vector<double> r = FirstLine(c_imggsr, im, ndim, len1);
    // Asserting the size stops the case here if the real read failed.
    ASSERT_EQ(r.size(), static_cast<std::size_t>(len1));
    if (!f.first_line.empty()) {
      EXPECT_EQ(r, f.first_line);
    }
    EXPECT_EQ(FirstLine(c_imggsd, im, ndim, len1), r);
    EXPECT_EQ(FirstLine(c_imggsi, im, ndim, len1), r);
    EXPECT_EQ(FirstLine(c_imggsl, im, ndim, len1), r);
    EXPECT_EQ(FirstLine(c_imggsx, im, ndim, len1), r);
    // Type 11 is the b16u image, whose values start at 40000; the s family is not compared on it.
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
  // Type -1 has a size of 0, so the misuse tests expect every pixel access to such an image to be
  // refused.
  EXPECT_EQ(c_imgtypepix(im), -1);
  EXPECT_EQ(IRAFSize(c_imgtypepix(im)), 0);
  c_imunmap(im);
}

TEST_F(BraskImages, UserAreaHoldsTheHeaderCards) {
  brask_handle im = c_immap((kDir + "small16.fits").c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0);
  // The user area is read as text up to 64000 characters. A string card keeps its value in quotes
  // after "= ".
  const std::string area = brask::from_library(c_imguserarea(im), 64000);
  EXPECT_NE(area.find("INSTRUME= 'TESTCAM"), std::string::npos) << area.substr(0, 400);
  c_imunmap(im);
}

// --- pixel families, every type letter, on images written through them ---

// The bindings of one type letter and the IRAF pixel type that stores it.
#define PIXEL_LETTER(L, PIXTYPE)                                \
  struct Letter_##L {                                           \
    using T = brask_pix_##L;                                    \
    static constexpr int pixtype = PIXTYPE;                     \
    static constexpr const char *name = #L;                     \
    static constexpr auto gl1 = c_imgl1##L, gl2 = c_imgl2##L;   \
    static constexpr auto gl3 = c_imgl3##L, pl1 = c_impl1##L;   \
    static constexpr auto pl2 = c_impl2##L, pl3 = c_impl3##L;   \
    static constexpr auto gnl = c_imgnl##L, pnl = c_impnl##L;   \
    static constexpr auto gs1 = c_imgs1##L, gs2 = c_imgs2##L;   \
    static constexpr auto gs3 = c_imgs3##L, ps1 = c_imps1##L;   \
    static constexpr auto ps2 = c_imps2##L, ps3 = c_imps3##L;   \
    static constexpr auto ggs = c_imggs##L, pgs = c_impgs##L;   \
  };
// Each expansion below makes a Letter_ struct that gathers the sixteen line, next-line and section
// functions of that letter, with its pixel-type code. The typed tests reach every family through
// these members.
PIXEL_LETTER(d, 7)
PIXEL_LETTER(i, 4)
PIXEL_LETTER(l, 5)
PIXEL_LETTER(r, 6)
PIXEL_LETTER(s, 3)
PIXEL_LETTER(x, 8)
#undef PIXEL_LETTER

template <class L>
class BraskPixels : public BraskImages {
 protected:
  using T = typename L::T;
  // For the complex letter the double becomes the real part, and Real turns it back for
  // comparison.
  static T Value(double v) { return static_cast<T>(v); }

  // A new image of L's own pixel type; the extension picks the format.
  brask_handle Create(const std::string &name, std::vector<std::int64_t> lens) {
    // The old files are removed first. The extension in name (.imh or .fits) chooses the format of
    // the new image.
    RemoveImage(kDir + name);
    brask_handle im = c_immap((kDir + name).c_str(), BRASK_NEW_IMAGE, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    c_impndim(im, static_cast<int>(lens.size()));
    for (std::size_t n = 0; n < lens.size(); ++n) c_implen(im, static_cast<int>(n + 1), lens[n]);
    // The pixel type is set after the axes. For x on FITS it is 6, from On.
    c_imptypepix(im, L::pixtype);
    return im;
  }
  brask_handle Reopen(const std::string &name, int mode) {
    brask_handle im = c_immap((kDir + name).c_str(), mode, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    return im;
  }
  // p must point to at least n pixels.
  static std::vector<double> Values(const T *p, std::size_t n) {
    std::vector<double> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(Real(p[i]));
    return out;
  }
};

// Each letter on an image in IRAF's own format and on a FITS image.
struct Imh {
  static constexpr const char *ext = ".imh";
};
struct Fits {
  static constexpr const char *ext = ".fits";
};
// IRAF's FITS kernel stores no complex pixels: those go into a real image.
template <class Letter, class Format>
struct On : Letter {
  static constexpr const char *ext = Format::ext;
  // For example, On<Letter_x, Fits>::pixtype is 6 while On<Letter_x, Imh>::pixtype stays 8; the x
  // functions are still the complex ones. Every other letter keeps its own code.
  static constexpr int pixtype =
      std::is_same_v<Format, Fits> && Letter::pixtype == 8 ? 6 : Letter::pixtype;
};
using Letters = ::testing::Types<On<Letter_d, Imh>, On<Letter_i, Imh>, On<Letter_l, Imh>,
                                 On<Letter_r, Imh>, On<Letter_s, Imh>, On<Letter_x, Imh>,
                                 On<Letter_d, Fits>, On<Letter_i, Fits>, On<Letter_l, Fits>,
                                 On<Letter_r, Fits>, On<Letter_s, Fits>, On<Letter_x, Fits>>;
// Each typed test runs twelve times: six letters on two formats.
TYPED_TEST_SUITE(BraskPixels, Letters);

TYPED_TEST(BraskPixels, OneDimensionalLinesAndSections) {
  using L = TypeParam;
  // The name is built from the letter and the extension, for example "one_r.fits".
  const std::string name = std::string("one_") + L::name + L::ext;
  brask_handle im = this->Create(name, {5});
  auto *line = L::pl1(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  for (int x = 0; x < 5; ++x) line[x] = this->Value(x + 1);
  c_imunmap(im);

  im = this->Reopen(name, BRASK_READ_WRITE);
  // Section 2..3 gives a two-pixel buffer; patch[0] is pixel 2. The values reach the file when the
  // image is unmapped.
  auto *patch = L::ps1(im, 2, 3);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  patch[0] = this->Value(20);
  patch[1] = this->Value(30);
  c_imunmap(im);

  im = this->Reopen(name, BRASK_READ_ONLY);
  EXPECT_EQ(this->Values(L::gl1(im), 5), (std::vector<double>{1, 20, 30, 4, 5}));
  // Section 3..5 starts at pixel 3, so it reads 30, 4, 5.
  EXPECT_EQ(this->Values(L::gs1(im, 3, 5), 3), (std::vector<double>{30, 4, 5}));
  c_imunmap(im);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

TYPED_TEST(BraskPixels, TwoDimensionalLinesAndSections) {
  using L = TypeParam;
  const std::string name = std::string("two_") + L::name + L::ext;
  brask_handle im = this->Create(name, {4, 3});
  for (int y = 1; y <= 3; ++y) {
    auto *line = L::pl2(im, y);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    for (int x = 1; x <= 4; ++x) line[x - 1] = this->Value(x + 10 * y);
  }
  c_imunmap(im);

  im = this->Reopen(name, BRASK_READ_WRITE);
  auto *patch = L::ps2(im, 1, 2, 3, 3);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  patch[0] = this->Value(-1);
  patch[1] = this->Value(-2);
  c_imunmap(im);

  im = this->Reopen(name, BRASK_READ_ONLY);
  EXPECT_EQ(this->Values(L::gl2(im, 2), 4), (std::vector<double>{21, 22, 23, 24}));
  EXPECT_EQ(this->Values(L::gl2(im, 3), 4), (std::vector<double>{-1, -2, 33, 34}));
  EXPECT_EQ(this->Values(L::gs2(im, 2, 3, 1, 2), 4), (std::vector<double>{12, 13, 22, 23}));
  c_imunmap(im);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

TYPED_TEST(BraskPixels, ThreeDimensionalNextLinesAndGeneralSections) {
  using L = TypeParam;
  using T = typename L::T;
  const std::string name = std::string("three_") + L::name + L::ext;
  brask_handle im = this->Create(name, {4, 3, 2});
  std::int64_t v[7] = {1, 1, 1, 1, 1, 1, 1};
  T *buf = nullptr;
  double next = 1;
  for (int lines = 0; lines < 6; ++lines) {
    // Each call returns the line length, 4, and points buf at the storage for the current line.
    // Six calls cover 3 lines times 2 bands, filled 1..24 in order.
    ASSERT_EQ(L::pnl(im, &buf, v), 4) << c_iraferrmsg();
    for (int x = 0; x < 4; ++x) buf[x] = this->Value(next++);
  }
  c_imunmap(im);

  im = this->Reopen(name, BRASK_READ_WRITE);
  std::int64_t vs[7] = {2, 1, 2, 1, 1, 1, 1}, ve[7] = {3, 1, 2, 1, 1, 1, 1};
  T *patch = L::pgs(im, vs, ve, 3);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  patch[0] = this->Value(-14);
  patch[1] = this->Value(-15);
  auto *band = L::pl3(im, 3, 2);  // line 3 of band 2
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  for (int x = 0; x < 4; ++x) band[x] = this->Value(100 + x);
  // The single pixel x 4, y 1, band 1 held 4 and becomes 44.
  auto *box = L::ps3(im, 4, 4, 1, 1, 1, 1);
  box[0] = this->Value(44);
  c_imunmap(im);

  im = this->Reopen(name, BRASK_READ_ONLY);
  std::vector<double> all;
  std::int64_t w[7] = {1, 1, 1, 1, 1, 1, 1};
  int lines = 0;
  // The loop reads lines until a call returns something other than 4; the next-line position w is
  // its own, separate from v.
  while (L::gnl(im, &buf, w) == 4) {
    std::vector<double> line = this->Values(buf, 4);
    all.insert(all.end(), line.begin(), line.end());
    ++lines;
  }
  EXPECT_EQ(lines, 6);
  // At the end: IRAF's end-of-image value, and a pointer still stored.
  buf = nullptr;
  EXPECT_EQ(L::gnl(im, &buf, w), brask::iraf::kEOF);
  EXPECT_NE(buf, nullptr);
  EXPECT_EQ(c_iraferr(), 0);
  // The whole image in file order, with the three puts made on the read-write open.
  const std::vector<double> expect = {1,  2,   3,   44,  5,  6,   7,   8,   9,  10,  11,  12,
                                      13, -14, -15, 16, 17, 18,  19,  20, 100, 101, 102, 103};
  EXPECT_EQ(all, expect);
  EXPECT_EQ(this->Values(L::gl3(im, 1, 2), 4), (std::vector<double>{13, -14, -15, 16}));
  std::int64_t gs[7] = {2, 1, 2, 1, 1, 1, 1}, ge[7] = {3, 3, 2, 1, 1, 1, 1};
  EXPECT_EQ(this->Values(L::ggs(im, gs, ge, 3), 6),
            (std::vector<double>{-14, -15, 18, 19, 101, 102}));
  EXPECT_EQ(this->Values(L::gs3(im, 1, 1, 1, 3, 1, 2), 6),
            (std::vector<double>{1, 5, 9, 13, 17, 100}));
  c_imunmap(im);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

// --- header keywords -----------------------------------------------------

// A fresh copy of a fixture, to write into. IRAF's copy does not handle
// images in its own format (822 "Cannot copy image"), so those are written
// afresh the way the fixture was.
std::string CopyOf(const std::string &from, const std::string &to) {
  RemoveImage(kDir + to);
  if (from == "written.imh") {
    // The stem of "hdr_written.imh" is "hdr_written"; WriteImh adds .imh back.
    WriteImh(std::filesystem::path(to).stem().string(), 5, 4, "written by the bindings");
  } else {
    c_imcopy((kDir + from).c_str(), (kDir + to).c_str());
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }
  return kDir + to;
}

// The parameter is the leaf name of a fixture to copy.
class BraskHeaders : public BraskImages, public ::testing::WithParamInterface<std::string> {};

TEST_P(BraskHeaders, EveryKeywordTypeIsAddedPutReadAndDeleted) {
  // For example, "small16.fits" is copied to "hdr_small16.fits".
  const std::string name = CopyOf(GetParam(), "hdr_" + GetParam());
  brask_handle im = c_immap(name.c_str(), BRASK_READ_WRITE, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  c_imaddb(im, "BKEY", 1);
  c_imaddd(im, "DKEY", 2.5);
  c_imaddi(im, "IKEY", 42);
  c_imaddl(im, "LKEY", 5000000000LL);
  c_imaddr(im, "RKEY", 1.25f);
  c_imadds(im, "SKEY", -7);
  c_imastr(im, "TKEY", "hello");
  // The character goes in as the integer 'A' and is read back with c_imgetc.
  c_imaddi(im, "CKEY", 'A');
  // c_imaddf takes the type as a letter string and makes a keyword without giving it a value. It
  // is used only to test existence and deletion.
  c_imaddf(im, "FKEY", "i");
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  EXPECT_EQ(c_imgetb(im, "BKEY"), 1);
  EXPECT_EQ(c_imgetd(im, "DKEY"), 2.5);
  EXPECT_EQ(c_imgeti(im, "IKEY"), 42);
  EXPECT_EQ(c_imgetl(im, "LKEY"), 5000000000LL);
  EXPECT_EQ(c_imgetr(im, "RKEY"), 1.25f);
  EXPECT_EQ(c_imgets(im, "SKEY"), -7);
  EXPECT_EQ(c_imgetc(im, "CKEY"), 'A');  // a character is a number to IRAF
  EXPECT_EQ(Str([&](char *b, int n) { c_imgstr(im, "TKEY", b, n); }), "hello");
  // c_imaccf returns 1 when the keyword exists and 0 when it does not.
  EXPECT_EQ(c_imaccf(im, "FKEY"), 1);
  EXPECT_EQ(c_imgftype(im, "BKEY"), 1);  // IRAF's type codes
  EXPECT_EQ(c_imgftype(im, "TKEY"), 2);
  EXPECT_EQ(c_imgftype(im, "IKEY"), 4);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  c_imputb(im, "BKEY", 0);
  c_imputd(im, "DKEY", -0.5);
  c_imputi(im, "IKEY", 43);
  // A value beyond 32 bits checks that the l put keeps all 64 bits.
  c_imputl(im, "LKEY", -6000000000LL);
  c_imputr(im, "RKEY", 3.5f);
  c_imputs(im, "SKEY", 300);
  c_impstr(im, "TKEY", "world");
  c_imputh(im, "HISTORY", "made by the binding test");
  c_imdelf(im, "FKEY");
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(c_imaccf(im, "FKEY"), 0);
  // The image is open read-write, so unmapping writes the changes back. The read-only reopen below
  // reads them from the file.
  c_imunmap(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  im = c_immap(name.c_str(), BRASK_READ_ONLY, 0);
  EXPECT_EQ(c_imgetb(im, "BKEY"), 0);
  EXPECT_EQ(c_imgetd(im, "DKEY"), -0.5);
  EXPECT_EQ(c_imgeti(im, "IKEY"), 43);
  EXPECT_EQ(c_imgetl(im, "LKEY"), -6000000000LL);
  EXPECT_EQ(c_imgetr(im, "RKEY"), 3.5f);
  EXPECT_EQ(c_imgets(im, "SKEY"), 300);
  EXPECT_EQ(Str([&](char *b, int n) { c_imgstr(im, "TKEY", b, n); }), "world");
  EXPECT_EQ(c_imaccf(im, "FKEY"), 0);
  // The HISTORY text appears in the card text of the user area.
  const std::string area = brask::from_library(c_imguserarea(im), 64000);
  EXPECT_NE(area.find("made by the binding test"), std::string::npos);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);
}

// The test names end in the last three characters of the file name: "its" or "imh".
INSTANTIATE_TEST_SUITE_P(FitsAndIraf, BraskHeaders,
                         ::testing::Values("small16.fits", "written.imh"),
                         [](const auto &info) { return info.param.substr(info.param.size() - 3); });

TEST_F(BraskImages, StringResultsAreCutToTheCallersLength) {
  brask_handle im = c_immap((kDir + "small16.fits").c_str(), BRASK_READ_ONLY, 0);
  // Five bytes hold four characters and the closing zero. "TESTCAM" is cut to "TEST", and the
  // title "small frame" to "smal".
  char four[5];
  std::fill(std::begin(four), std::end(four), '#');
  c_imgstr(im, "INSTRUME", four, 4);
  EXPECT_STREQ(four, "TEST");
  c_imgtitle(im, four, 4);
  EXPECT_STREQ(four, "smal");
  char none[1] = {'#'};
  // With maxch 0, only the closing zero is written.
  c_imgstr(im, "INSTRUME", none, 0);
  EXPECT_STREQ(none, "");
  c_imunmap(im);
}

// --- failures -------------------------------------------------------------

TEST_F(BraskImages, LibraryErrorsComeBackWithIrafsCodeAndTheRunGoesOn) {
  const std::string image = kDir + "small16.fits";
  brask_handle im = c_immap(image.c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0);
  char text[64];
  struct Case {
    std::function<void()> call;
    int code;
    std::string message;
  };
  // Each case is a failing call, with IRAF's code and message. An empty message means only that
  // some message is set.
  const Case cases[] = {
      {[&] { c_immap((kDir + "none.fits").c_str(), BRASK_READ_ONLY, 0); }, 827,
       "Cannot open image (" + kDir + "none.fits)"},
      {[&] { c_imgeti(im, "NOSUCH"); }, 835, "Image header parameter not found (NOSUCH)"},
      {[&] { c_imgstr(im, "NOSUCH", text, 63); }, 835,
       "Image header parameter not found (NOSUCH)"},
      {[&] { c_imgeti(im, "INSTRUME"); }, 838,
       "Impossible type conversion when accessing image header parameter (INSTRUME)"},
      {[&] { c_imgl2r(im, 11); }, 808, "Pixel subscript out of bounds (" + image + ")"},
      {[&] { c_immap((kDir + "mef.fits[3]").c_str(), BRASK_READ_ONLY, 0); }, 1121, ""},
  };
  for (const Case &c : cases) {
    c.call();
    EXPECT_EQ(c_iraferr(), c.code) << c_iraferrmsg();
    if (!c.message.empty()) {
      EXPECT_EQ(std::string(c_iraferrmsg()), c.message);
    } else {
      EXPECT_STRNE(c_iraferrmsg(), "");
    }
    EXPECT_EQ(xercom_.levels, 0);
    // The next call clears the state on entry.
    EXPECT_EQ(c_imgtypepix(im), 3);
    EXPECT_EQ(c_iraferr(), 0);
    EXPECT_STREQ(c_iraferrmsg(), "");
  }
  EXPECT_EQ(std::string(text).size(), std::strlen(text));  // ended by 0 after a failure
  c_imgeti(im, "NOSUCH");
  c_imgeti(im, "NOSUCH");  // a failure after a failure: same state, no abort
  // The second failure reports the same code as the first.
  EXPECT_EQ(c_iraferr(), 835);
  c_imunmap(im);
}

// --- lists, templates, names, whole images --------------------------------

std::vector<std::string> Names(brask_handle list, int (*next)(brask_handle, char *, int)) {
  // Names are read until the list returns EOF. The cap of 1000 ends the loop if a list never
  // returns EOF.
  std::vector<std::string> out;
  char name[80];
  while (next(list, name, 79) != brask::iraf::kEOF && out.size() < 1000) out.push_back(name);
  return out;
}

TEST_F(BraskImages, KeywordListsAndImageTemplates) {
  brask_handle im = c_immap((kDir + "small16.fits").c_str(), BRASK_READ_ONLY, 0);
  // The sorted list of header keyword names that match the template "*E*".
  brask_handle sorted = c_imofnls(im, "*E*");
  const std::vector<std::string> s = Names(sorted, c_imgnfn);
  c_imcfnl(sorted);
  brask_handle unsorted = c_imofnlu(im, "*E*");
  const std::vector<std::string> u = Names(unsorted, c_imgnfn);
  c_imcfnl(unsorted);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_THAT(s, ::testing::IsSupersetOf({"EXPTIME", "INSTRUME", "NREAD", "OBJECT"}));
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  EXPECT_THAT(u, ::testing::UnorderedElementsAreArray(s));
  // The unsorted list keeps header order, and NREAD was written before OBJECT.
  EXPECT_LT(std::find(u.begin(), u.end(), "NREAD"), std::find(u.begin(), u.end(), "OBJECT"));
  c_imunmap(im);

  const std::string a = kDir + "b8.fits", b = kDir + "b32.fits";
  // A comma-separated template of two names gives a two-entry list in that order.
  brask_handle list = c_imtopen((a + "," + b).c_str());
  EXPECT_EQ(c_imtlen(list), 2);
  EXPECT_EQ(Names(list, c_imtgetim), (std::vector<std::string>{a, b}));
  char name[80];
  // Random access returns entry 2 without moving the sequential position. After the rewind, the
  // next sequential read gives entry 1.
  EXPECT_GT(c_imtrgetim(list, 2, name, 79), 0);
  EXPECT_EQ(std::string(name), b);
  c_imtrew(list);
  EXPECT_GT(c_imtgetim(list, name, 79), 0);
  EXPECT_EQ(std::string(name), a);
  c_imtclose(list);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  std::vector<XCHAR> param = brask::to_library("images"), value = brask::to_library(a);
  // This sets the parameter "images" to a. c_imtopenp then reads its template from that parameter.
  clcenr_(param.data(), value.data());
  list = c_imtopenp("images");
  EXPECT_EQ(Names(list, c_imtgetim), (std::vector<std::string>{a}));
  c_imtclose(list);
  // A plain path comes back unchanged from c_imt_mapname.
  EXPECT_GE(c_imt_mapname(a.c_str(), name, 79), 0);
  EXPECT_EQ(std::string(name), a);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

TEST_F(BraskImages, NameParts) {
  struct Case {
    void (*part)(const char *, char *, int);
    std::string spec, expect;
  };
  // The section is the trailing bracket with ranges. The image name keeps the extension index, and
  // the cluster is the file alone.
  const Case cases[] = {
      {c_imgsection, "dev$pix[1:10,*]", "[1:10,*]"},
      {c_imgimage, "dev$pix[1:10,*]", "dev$pix"},
      {c_imgcluster, "dev$pix[1:10,*]", "dev$pix"},
      {c_imgsection, "mef.fits[2][3:4,1]", "[3:4,1]"},
      {c_imgimage, "mef.fits[2][3:4,1]", "mef.fits[2]"},
      {c_imgcluster, "mef.fits[2][3:4,1]", "mef.fits"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Str([&](char *b, int n) { c.part(c.spec.c_str(), b, n); }), c.expect) << c.spec;
    EXPECT_EQ(c_iraferr(), 0);
  }
}

TEST_F(BraskImages, CopyRenameAndDeleteWholeImages) {
  for (const std::string from : {"small16.fits", "written.imh"}) {
    SCOPED_TRACE(from);
    // The extension is everything from the first '.', so ".fits" or ".imh".
    const std::string ext = from.substr(from.find('.'));
    const std::string copy = CopyOf(from, "copy" + ext);
    const std::string moved = kDir + "moved" + ext;
    RemoveImage(kDir + "moved");
    // c_ximaccess returns 1 when the image exists.
    EXPECT_EQ(c_ximaccess(copy.c_str(), BRASK_READ_ONLY), 1);
    c_imrename(copy.c_str(), moved.c_str());
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(c_ximaccess(copy.c_str(), BRASK_READ_ONLY), 0);
    EXPECT_EQ(c_iraferr(), 0);  // a missing image is an answer, not an error
    EXPECT_EQ(c_ximaccess(moved.c_str(), BRASK_READ_ONLY), 1);
    // Renaming an image in IRAF's format moves its .pix file along with the .imh.
    if (ext == ".imh") {
      EXPECT_FALSE(std::filesystem::exists(kDir + "copy.pix"));
      EXPECT_TRUE(std::filesystem::exists(kDir + "moved.pix"));
    }
    brask_handle im = c_immap(moved.c_str(), BRASK_READ_ONLY, 0);
    // The copies keep their source's first axis: 5 for written.imh, 20 for small16.fits.
    EXPECT_EQ(c_imglen(im, 1), ext == ".imh" ? 5 : 20);
    c_imunmap(im);
    c_imdelete(moved.c_str());
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(c_ximaccess(moved.c_str(), BRASK_READ_ONLY), 0);
  }
  // dev$pix is in IRAF's own format, which c_imcopy refuses.
  c_imcopy("dev$pix", (kDir + "pixcopy.imh").c_str());
  EXPECT_EQ(c_iraferr(), 822);
  EXPECT_EQ(std::string(c_iraferrmsg()), "Cannot copy image (dev$pix)");
}

// --- descriptor writes ----------------------------------------------------

TEST_F(BraskImages, DescriptorWritesTouchOnlyTheirFieldAndCutText) {
  // Writes on a read-only handle change the open descriptor, as the reads below show. The reopen
  // at the end shows the file kept its old values.
  brask_handle im = c_immap((kDir + "written.imh").c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0);
  struct TextCase {
    void (*put)(brask_handle, const char *);
    void (*get)(brask_handle, char *, int);
    std::size_t limit;
  };
  // Each field has its own stored length: 383 for the title, 255 for the pixel file, 1023 for
  // history.
  const TextCase texts[] = {{c_imptitle, c_imgtitle, 383},
                            {c_imppixfile, c_imgpixfile, 255},
                            {c_imphistory, c_imghistory, 1023}};
  std::string long_text;
  // 1500 letters cycling a..z, longer than any of the limits.
  for (int i = 0; i < 1500; ++i) long_text.push_back(static_cast<char>('a' + i % 26));
  for (const TextCase &t : texts) {
    t.put(im, long_text.c_str());
    // With room for 2000 characters, the read shows the field's stored limit. With room for 10, it
    // shows the caller's cut.
    EXPECT_EQ(Str([&](char *b, int n) { t.get(im, b, n); }, 2000), long_text.substr(0, t.limit));
    EXPECT_EQ(Str([&](char *b, int n) { t.get(im, b, n); }, 10), long_text.substr(0, 10));
  }
  // The title pseudo-keyword reads the same cut title.
  EXPECT_EQ(Str([&](char *b, int n) { c_imgstr(im, "i_title", b, n); }, 2000),
            long_text.substr(0, 383));

  c_impmax(im, 99.5f);
  c_impmin(im, -3.25f);
  c_impctime(im, 111);
  c_impmtime(im, 222);
  c_implimtime(im, 333);
  EXPECT_EQ(c_imgmax(im), 99.5f);
  EXPECT_EQ(c_imgmin(im), -3.25f);
  EXPECT_EQ(c_imgetr(im, "i_maxpixval"), 99.5f);
  EXPECT_EQ(c_imgctime(im), 111);
  EXPECT_EQ(c_imgmtime(im), 222);
  EXPECT_EQ(c_imglimtime(im), 333);
  EXPECT_EQ(c_imgndim(im), 2);  // neighbours untouched
  EXPECT_EQ(c_imglen(im, 2), 4);

  // The length of axis 2 is set before the dimension count drops to 1, and it stays readable
  // afterwards.
  c_implen(im, 2, 3);
  c_impndim(im, 1);
  c_imptypepix(im, 7);
  EXPECT_EQ(c_imglen(im, 2), 3);
  EXPECT_EQ(c_imgeti(im, "i_naxis2"), 3);
  EXPECT_EQ(c_imgndim(im), 1);
  EXPECT_EQ(c_imgtypepix(im), 7);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);

  // Opened read-only, so nothing went back to the file.
  im = c_immap((kDir + "written.imh").c_str(), BRASK_READ_ONLY, 0);
  EXPECT_EQ(Str([&](char *b, int n) { c_imgtitle(im, b, n); }), "written by the bindings");
  EXPECT_EQ(c_imglen(im, 2), 4);
  c_imunmap(im);
}

}  // namespace
