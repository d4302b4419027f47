// What the image calls keep and what they refuse, on FITS images and
// images in IRAF's own format: text keywords with apostrophes, bytes a
// card cannot hold and values longer than a card; number keywords with
// every digit; a header another writer (astropy) made, read as that writer
// reads it.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "brask.h"
#include "fitsverify.h"

namespace {

const std::string kDir = "image_values/";

void RemoveImage(const std::string &stem) {
  for (const char *ext : {".imh", ".pix", ".fits"}) std::filesystem::remove(stem + ext);
}

std::string Text(brask_handle im, const char *key) {
  char buf[200];
  std::memset(buf, '#', sizeof buf);
  c_imgstr(im, key, buf, sizeof buf - 1);
  return buf;
}

template <class T>
bool SameBits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

class ImageValues : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    std::filesystem::create_directories(kDir);
  }
  void SetUp() override { clear_braskerr(); }

  // A new image of the parameter's format, 3 pixels by lines, of pixtype;
  // with write, its one line of reals written.
  brask_handle Create(const std::string &stem, int pixtype = 6, int lines = 1, bool write = true) {
    name_ = kDir + stem + GetParam();
    RemoveImage(kDir + stem);
    brask_handle im = c_immap(name_.c_str(), BRASK_NEW_IMAGE, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    c_impndim(im, 2);
    c_implen(im, 1, 3);
    c_implen(im, 2, lines);
    c_imptypepix(im, pixtype);
    if (!write) return im;
    float *line = c_impl2r(im, 1);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    for (int x = 0; x < 3; ++x) line[x] = static_cast<float>(x);
    return im;
  }
  brask_handle Reopen() {
    brask_handle im = c_immap(name_.c_str(), BRASK_READ_ONLY, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    return im;
  }
  void ExpectValidFits() {
    if (GetParam() != ".fits") return;
    const std::optional<std::string> problem = tables::testing::FitsverifyErrors(name_);
    EXPECT_EQ(problem.value_or(""), "") << "fitsverify rejects " << name_;
  }

  std::string name_;
};

// --- text keywords ---------------------------------------------------------

TEST_P(ImageValues, TextKeywordsAreKeptWholeOrRefusedNamingTheKeyword) {
  struct Kept {
    const char *key;
    std::string value;
  };
  const std::vector<Kept> kept = {
      {"OBSERVER", "O'Brien"},           {"QUOTED", "it's a 'quoted' value"}, {"ONEQUOTE", "'"},
      {"ENDQUOTE", "ends in a quote'"},  {"FULL", std::string(68, 'f')},  // all 68 columns
      {"QUOTES", std::string(34, '\'')},                                  // 68 columns doubled
      {"TILDE", " ~ and leading blank"},
  };
  struct Refused {
    const char *key;
    std::string value;
  };
  const std::vector<Refused> refused = {
      {"CAFE", "caf\xc3\xa9 au lait"},  // UTF-8: bytes above 0x7E
      {"TAB", "a\tb"},
      {"LONGTEXT", std::string(69, 'l')},
      {"LONGQUOT", std::string(67, 'q') + "'"},  // 69 columns once doubled
  };

  brask_handle im = Create("texts");
  for (const Kept &k : kept) {
    c_imastr(im, k.key, k.value.c_str());
    EXPECT_EQ(c_iraferr(), 0) << k.key << ": " << c_iraferrmsg();
  }
  for (const Refused &r : refused) {
    c_imastr(im, r.key, "old value");
    c_impstr(im, r.key, r.value.c_str());
    EXPECT_EQ(c_iraferr(), 838) << r.key;
    EXPECT_NE(std::string(c_iraferrmsg()).find(std::string("(") + r.key), std::string::npos)
        << c_iraferrmsg();
    c_imastr(im, r.key, r.value.c_str());
    EXPECT_EQ(c_iraferr(), 838) << r.key;
  }
  // History text: IRAF spreads a long one over cards; a byte no card
  // holds is refused.
  c_imputh(im, "HISTORY", "caf\xc3\xa9");
  EXPECT_EQ(c_iraferr(), 838);
  // A text put into a number card is written bare: a number is kept, any
  // other text refused.
  c_imaddi(im, "NUMBER", 5);
  for (const char *text : {"it's", "hello"}) {
    c_impstr(im, "NUMBER", text);
    EXPECT_EQ(c_iraferr(), 838) << text;
    EXPECT_NE(std::string(c_iraferrmsg()).find("(NUMBER)"), std::string::npos);
  }
  c_imastr(im, "NUMBER", "7.25");
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  im = Reopen();
  for (const Kept &k : kept) EXPECT_EQ(Text(im, k.key), k.value) << k.key;
  for (const Refused &r : refused) EXPECT_EQ(Text(im, r.key), "old value") << r.key;
  EXPECT_EQ(c_imgetd(im, "NUMBER"), 7.25);
  c_imunmap(im);
  ExpectValidFits();
}

// A FITS image keeps its title on the card OBJECT, an image of IRAF's own
// format in its descriptor: the title goes onto the card doubled and
// reads back whole, through a new image's write, an open and a rewrite
// over a card holding apostrophes; what no card holds is refused in a FITS
// image (naming OBJECT) and kept in IRAF's format.
TEST_P(ImageValues, TitlesAreKeptWholeOrRefusedNamingTheCard) {
  struct Title {
    std::string text;
    bool fits_refuses;
  };
  const std::vector<Title> titles = {
      {"O'Brien's field", false},
      {"it's a 'quoted' value'", false},
      {std::string(68, 't'), false},  // IRAF cuts a new image's title to 63
      {std::string(34, '\''), false},
      {"caf\xc3\xa9 au lait", true},
      {std::string(69, 't'), true},
      {std::string(35, '\''), true},
  };
  const std::string second = "O'Brien's second field";
  auto title = [](brask_handle im) {
    char buf[400];
    c_imgtitle(im, buf, sizeof buf - 1);
    return std::string(buf);
  };
  for (const Title &t : titles) {
    SCOPED_TRACE(t.text);
    const bool refused = t.fits_refuses && GetParam() == ".fits";
    brask_handle im = Create("title");
    c_imptitle(im, t.text.c_str());
    if (refused) {
      EXPECT_EQ(c_iraferr(), 838);
      EXPECT_NE(std::string(c_iraferrmsg()).find("(OBJECT"), std::string::npos)
          << c_iraferrmsg();
    } else {
      EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    }
    const std::string kept = refused ? "" : t.text;
    c_imflush(im);
    EXPECT_EQ(title(im), kept);
    c_imunmap(im);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    ExpectValidFits();

    im = c_immap(name_.c_str(), BRASK_READ_WRITE, 0);
    EXPECT_EQ(title(im), kept);
    c_imptitle(im, second.c_str());
    c_imunmap(im);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    im = Reopen();
    EXPECT_EQ(title(im), second);
    c_imunmap(im);
    ExpectValidFits();
  }
}

// --- number keywords -------------------------------------------------------

TEST_P(ImageValues, NumberKeywordsReadBackBitForBit) {
  const double doubles[] = {
      1.0 / 3,
      2.0 / 3,
      0.1,
      0.30000000000000004,       // 17 digits
      -1.2345678901234567e-300,  // 17 digits, three-digit exponent
      9007199254740993.0,        // 2^53 + 1 as a double (2^53)
      1e23,                      // 17 digits
      DBL_MAX,                   // 16 digits would overflow
      -1.7976931348623155e308,
      DBL_MIN,                  // 16 digits would come back subnormal
      2.2250738585072009e-308,  // the largest subnormal
      4.9406564584124654e-324,  // the smallest subnormal
      41.26875,
      -0.0,
      2.0,
  };
  const float reals[] = {1.0f / 3, FLT_MAX, FLT_MIN, 16777216.0f, 2147483648.0f, -0.1f};
  const std::int64_t longs[] = {(std::int64_t{1} << 53) + 1,
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min(), -5000000000};

  auto key = [](char kind, std::size_t i) { return kind + std::to_string(i); };
  brask_handle im = Create("numbers");
  for (std::size_t i = 0; i < std::size(doubles); ++i) {
    // Added with another value and then put: both rewrite the card.
    c_imaddd(im, key('D', i).c_str(), 1.5);
    c_imputd(im, key('D', i).c_str(), doubles[i]);
  }
  for (std::size_t i = 0; i < std::size(reals); ++i) c_imaddr(im, key('R', i).c_str(), reals[i]);
  for (std::size_t i = 0; i < std::size(longs); ++i) c_imaddl(im, key('L', i).c_str(), longs[i]);
  c_imaddi(im, "SHORTISH", 40000);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  for (int pass = 0; pass < 2; ++pass) {  // in the open image, then reopened
    SCOPED_TRACE(pass == 0 ? "as put" : "reopened");
    for (std::size_t i = 0; i < std::size(doubles); ++i) {
      const double got = c_imgetd(im, key('D', i).c_str());
      EXPECT_TRUE(SameBits(got, doubles[i])) << key('D', i) << ": " << got;
    }
    for (std::size_t i = 0; i < std::size(reals); ++i) {
      const float got = c_imgetr(im, key('R', i).c_str());
      EXPECT_TRUE(SameBits(got, reals[i])) << key('R', i) << ": " << got;
    }
    for (std::size_t i = 0; i < std::size(longs); ++i) {
      EXPECT_EQ(c_imgetl(im, key('L', i).c_str()), longs[i]) << key('L', i);
    }
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    // A number read as a type that cannot hold it is refused.
    EXPECT_EQ(c_imgets(im, "SHORTISH"), 0);
    EXPECT_EQ(c_iraferr(), 838);
    EXPECT_NE(std::string(c_iraferrmsg()).find("(SHORTISH"), std::string::npos) << c_iraferrmsg();
    EXPECT_EQ(c_imgeti(im, "SHORTISH"), 40000);
    EXPECT_EQ(c_imgeti(im, "L0"), 0);
    EXPECT_EQ(c_iraferr(), 838);
    EXPECT_NE(std::string(c_iraferrmsg()).find("(L0"), std::string::npos) << c_iraferrmsg();
    // A double card stays a number with a point for IRAF, even when
    // integral: not an int keyword.
    EXPECT_NE(c_imgftype(im, key('D', std::size(doubles) - 1).c_str()), 4);
    c_imunmap(im);
    im = Reopen();
  }
  c_imunmap(im);
  ExpectValidFits();
}

// --- pixels the stored type cannot hold --------------------------------------

// Line 1 of a 3x2 image, put through one family with the values given
// (of the family's own type); the buffer IRAF handed out.
using PutLine = std::function<void *(brask_handle, const std::vector<double> &)>;

template <class T>
T *Filled(T *line, const std::vector<double> &values) {
  if (line == nullptr) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) line[i] = static_cast<T>(values[i]);
  return line;
}
template <class T>
void Refill(void *line, const std::vector<double> &values) {
  Filled(static_cast<T *>(line), values);
}

struct PixelCase {
  const char *what;
  int pixtype;
  PutLine put;
  void (*refill)(void *, const std::vector<double> &);
  std::vector<double> unheld;   // at least one value the type cannot hold
  std::vector<double> held;     // its limits and a value within
  std::vector<double> nearest;  // what an unmap with unheld writes
  int fits_bitpix = 0;  // a FITS file of this BITPIX opened for writing, for a new image
};

const double kNaN = std::nan("");
const std::vector<PixelCase> kPixelCases = {
    {"long, line put",
     5,
     [](brask_handle im, auto &v) { return (void *)Filled(c_impl2l(im, 1), v); },
     Refill<std::int64_t>,
     {1099511627776.0, 3e9, -5e9},
     {2147483647, -2147483648.0, 7},
     {2147483647, 2147483647, -2147483648.0}},
    {"long, section put",
     5,
     [](brask_handle im, auto &v) { return (void *)Filled(c_imps2l(im, 1, 3, 1, 1), v); },
     Refill<std::int64_t>,
     {1, 2, 2147483648.0},
     {1, 2, 2147483647},
     {1, 2, 2147483647}},
    {"long, next line",
     5,
     [](brask_handle im, auto &v) {
       std::int64_t pos[7] = {1, 1, 1, 1, 1, 1, 1};
       std::int64_t *line = nullptr;
       c_impnll(im, &line, pos);
       return (void *)Filled(line, v);
     },
     Refill<std::int64_t>,
     {-3e9, 0, 0},
     {-2147483648.0, 0, 0},
     {-2147483648.0, 0, 0}},
    {"int, general section",
     4,
     [](brask_handle im, auto &v) {
       std::int64_t vs[7] = {1, 1, 1, 1, 1, 1, 1}, ve[7] = {3, 1, 1, 1, 1, 1, 1};
       return (void *)Filled(c_impgsi(im, vs, ve, 2), v);
     },
     Refill<std::int64_t>,
     {5e9, 0, 1},
     {2147483647, 0, 1},
     {2147483647, 0, 1}},
    {"int, doubles",
     4,
     [](brask_handle im, auto &v) { return (void *)Filled(c_impl2d(im, 1), v); },
     Refill<double>,
     {1e10, kNaN, 1},
     {-2147483648.0, 2147483647, 1},
     {2147483647, 0, 1}},
    {"short, longs",
     3,
     [](brask_handle im, auto &v) { return (void *)Filled(c_impl2l(im, 1), v); },
     Refill<std::int64_t>,
     {40000, -40000, 5},
     {32767, -32768, 5},
     {32767, -32768, 5}},
    {"unsigned short, shorts",
     11,
     [](brask_handle im, auto &v) { return (void *)Filled(c_impl2s(im, 1), v); },
     Refill<std::int16_t>,
     {-1, 0, 5},
     {0, 32767, 5},
     {0, 0, 5}},
    {"real, doubles",
     6,
     [](brask_handle im, auto &v) { return (void *)Filled(c_impl2d(im, 1), v); },
     Refill<double>,
     {1e300, -1e300, 0.5},
     {FLT_MAX, -FLT_MAX, 0.5},
     {FLT_MAX, -FLT_MAX, 0.5}},
    {"8-bit FITS pixels (opened as short), longs",
     3,
     [](brask_handle im, auto &v) { return (void *)Filled(c_impl2l(im, 1), v); },
     Refill<std::int64_t>,
     {300, -1, 5},
     {0, 255, 5},
     {255, 0, 5},
     8},
};

// A 3x2 FITS file of BITPIX bitpix written by the FITS library, every pixel 7.
void WriteFits(const std::string &name, int bitpix) {
  std::filesystem::remove(name);
  fitsfile *f = nullptr;
  int status = 0;
  long axes[2] = {3, 2};
  std::vector<double> sevens(6, 7);
  fits_create_file(&f, name.c_str(), &status);
  fits_create_img(f, bitpix, 2, axes, &status);
  fits_write_img(f, TDOUBLE, 1, sevens.size(), sevens.data(), &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0) << name;
}

TEST_P(ImageValues, PixelsTheStoredTypeCannotHoldAreRefusedNamingTheImage) {
  for (const PixelCase &c : kPixelCases) {
    SCOPED_TRACE(c.what);
    if (c.fits_bitpix != 0 && GetParam() != ".fits") continue;
    auto create = [&] {
      if (c.fits_bitpix == 0) return Create("pixels", c.pixtype, 2, false);
      name_ = kDir + "pixels_bitpix.fits";
      WriteFits(name_, c.fits_bitpix);
      brask_handle im = c_immap(name_.c_str(), BRASK_READ_WRITE, 0);
      EXPECT_EQ(c_imgtypepix(im), c.pixtype);
      return im;
    };
    auto line_one = [&] {
      brask_handle im = Reopen();
      double *line = c_imgl2d(im, 1);
      std::vector<double> values(line, line + 3);
      c_imunmap(im);
      return values;
    };
    auto expect_refusal = [&] {
      EXPECT_EQ(c_iraferr(), 838);
      EXPECT_NE(std::string(c_iraferrmsg()).find("(" + name_ + ")"), std::string::npos)
          << c_iraferrmsg();
    };

    // Refused at every call that would write the buffer; mended, kept.
    brask_handle im = create();
    void *pending = c.put(im, c.unheld);
    ASSERT_NE(pending, nullptr) << c_iraferrmsg();
    EXPECT_EQ(c_impl2d(im, 2), nullptr);
    expect_refusal();
    c_imflush(im);
    expect_refusal();
    EXPECT_EQ(c_imgl2d(im, 2), nullptr);
    expect_refusal();
    if (c.fits_bitpix == 8) {
      // IRAF writes no pixels into a FITS file of 8-bit pixels: its write
      // fails (error 759) and leaves the file as it was. Nothing wrapped
      // reaches it.
      c_imunmap(im);
      EXPECT_NE(c_iraferr(), 0);
      EXPECT_EQ(line_one(), std::vector<double>(3, 7));
      continue;
    }
    c.refill(pending, c.held);
    double *two = c_impl2d(im, 2);
    ASSERT_NE(two, nullptr) << c_iraferrmsg();
    two[0] = two[1] = two[2] = 0;
    c_imunmap(im);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    EXPECT_EQ(line_one(), c.held);

    // Left in the buffer at the unmap: refused, and written as the nearest
    // values the type holds, never wrapped.
    im = create();
    ASSERT_NE(c.put(im, c.unheld), nullptr);
    c_imunmap(im);
    expect_refusal();
    EXPECT_EQ(line_one(), c.nearest);
  }
}

// --- subnormal pixels ---------------------------------------------------------

// Subnormal floats and doubles, and negative zeros, are written bit for bit
// in both formats (a FITS file's as another FITS reader reads them); an
// image in IRAF's own format reads them back so.
TEST_P(ImageValues, SubnormalPixelsAreWrittenBitForBit) {
  const std::vector<float> reals = {1e-38f, FLT_TRUE_MIN, -0.0f};
  const std::vector<double> doubles = {1e-310, DBL_TRUE_MIN, -0.0};
  for (int pixtype : {6, 7}) {
    SCOPED_TRACE(pixtype);
    brask_handle im = Create("subnormal", pixtype, 1, false);
    if (pixtype == 6) {
      std::copy(reals.begin(), reals.end(), c_impl2r(im, 1));
    } else {
      std::copy(doubles.begin(), doubles.end(), c_impl2d(im, 1));
    }
    c_imunmap(im);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    std::vector<double> stored(3);
    if (GetParam() == ".fits") {
      fitsfile *f = nullptr;
      int status = 0, any = 0;
      fits_open_file(&f, name_.c_str(), READONLY, &status);
      fits_read_img(f, TDOUBLE, 1, 3, nullptr, stored.data(), &any, &status);
      fits_close_file(f, &status);
      ASSERT_EQ(status, 0);
    } else {
      im = Reopen();
      const double *line = c_imgl2d(im, 1);
      std::copy(line, line + 3, stored.begin());
      c_imunmap(im);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      const double put = pixtype == 6 ? reals[i] : doubles[i];
      EXPECT_TRUE(SameBits(stored[i], put)) << i << ": " << stored[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FitsAndIraf, ImageValues, ::testing::Values(".fits", ".imh"),
                         [](const auto &info) { return info.param.substr(1); });

// --- a header astropy wrote --------------------------------------------------

// Runs a python script with astropy; false where python or astropy is
// missing.
bool RunAstropy(const std::string &script, const std::string &args) {
  if (std::system("/usr/bin/python3 -c 'import astropy' >/dev/null 2>&1") != 0) return false;
  const std::string path = kDir + "astropy_script.py";
  std::ofstream(path) << script;
  return std::system(("/usr/bin/python3 '" + path + "' " + args).c_str()) == 0;
}

// KEY=repr(value) lines, as astropy reads the file: text values, floats as
// their shortest text, integers whole.
std::map<std::string, std::string> AstropyReads(const std::string &fits, const std::string &out) {
  const char *script = R"(import sys
from astropy.io import fits
h = fits.getheader(sys.argv[1])
with open(sys.argv[2], 'w') as f:
    for k in sys.argv[3:]:
        v = h[k]
        f.write('%s=%s\n' % (k, v if isinstance(v, str) else repr(v)))
)";
  std::map<std::string, std::string> values;
  const std::string keys = "OBSERVER DEC THIRD TINY HUGE BIG NEGZERO LONGEST";
  if (!RunAstropy(script, "'" + fits + "' '" + out + "' " + keys)) return values;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

class ImageValuesFits : public ImageValues {};

TEST_F(ImageValuesFits, AHeaderAstropyWroteReadsAsAstropyReadsIt) {
  const std::string written = kDir + "astropy.fits";
  const char *writer = R"(import sys
import numpy as np
from astropy.io import fits
h = fits.Header()
h['OBSERVER'] = "O'Brien's 'cat'"
h['DEC'] = 41.26875
h['THIRD'] = 1/3
h['TINY'] = -1.2345678901234567e-300
h['HUGE'] = 2**53 + 1
h['BIG'] = 1.7976931348623157e308
h['NEGZERO'] = -0.0
h['LONGEST'] = 'x' * 68
fits.PrimaryHDU(np.arange(6, dtype=np.float32).reshape(2, 3), header=h).writeto(sys.argv[1], overwrite=True)
)";
  if (!RunAstropy(writer, "'" + written + "'")) GTEST_SKIP() << "astropy is not installed";
  const std::map<std::string, std::string> expect = AstropyReads(written, kDir + "astropy.out");
  ASSERT_EQ(expect.size(), 8u);

  brask_handle im = c_immap(written.c_str(), BRASK_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(Text(im, "OBSERVER"), expect.at("OBSERVER"));
  EXPECT_EQ(Text(im, "LONGEST"), expect.at("LONGEST"));
  for (const char *key : {"DEC", "THIRD", "TINY", "BIG", "NEGZERO"}) {
    EXPECT_TRUE(SameBits(c_imgetd(im, key), std::strtod(expect.at(key).c_str(), nullptr)))
        << key << ": " << c_imgetd(im, key) << " against astropy's " << expect.at(key);
  }
  EXPECT_EQ(std::to_string(c_imgetl(im, "HUGE")), expect.at("HUGE"));
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  // And the other way: what the image calls write, astropy reads alike.
  const std::string copy = kDir + "astropy_copy.fits";
  std::filesystem::remove(copy);
  brask_handle out = c_immap(copy.c_str(), BRASK_NEW_COPY, im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  float *line = c_impl2r(out, 1);
  line[0] = line[1] = line[2] = 1;
  line = c_impl2r(out, 2);
  line[0] = line[1] = line[2] = 2;
  // (astropy itself wrote TINY and BIG with fewer digits, to fit 20
  // columns: the copy gets every digit.)
  const std::map<std::string, double> doubles = {{"DEC", 41.26875},
                                                 {"THIRD", 1.0 / 3},
                                                 {"TINY", -1.2345678901234567e-300},
                                                 {"BIG", DBL_MAX},
                                                 {"NEGZERO", -0.0}};
  for (const auto &[key, value] : doubles) c_imputd(out, key.c_str(), value);
  c_impstr(out, "OBSERVER", "O'Brien's 'cat'");
  c_imputl(out, "HUGE", (std::int64_t{1} << 53) + 1);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_imunmap(out);
  c_imunmap(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  const std::map<std::string, std::string> read = AstropyReads(copy, kDir + "astropy_copy.out");
  ASSERT_EQ(read.size(), 8u);
  for (const auto &[key, value] : doubles) {
    EXPECT_TRUE(SameBits(std::strtod(read.at(key).c_str(), nullptr), value))
        << key << ": astropy reads " << read.at(key);
  }
  for (const char *key : {"OBSERVER", "LONGEST", "HUGE"}) EXPECT_EQ(read.at(key), expect.at(key));
  EXPECT_EQ(tables::testing::FitsverifyErrors(copy).value_or(""), "");
}

}  // namespace
