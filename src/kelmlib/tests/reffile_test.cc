// Reference-file access on real FITS images, images in IRAF's own and group
// formats, and load files.
#include <filesystem>
#include <string>
#include <vector>

#include "brask.h"
#include "broken_fits.h"
#include "gtest/gtest.h"
#include "kelmlib.h"
#include "loadfile.h"
#include "reffile_fixtures.h"
#include "reffile_kinds.h"

namespace {

namespace fs = std::filesystem;
using reffile_test::Image;
using reffile_test::WriteFits;

// This path is relative to the working directory, and every fixture file lives under it.
const std::string kDir = "reffiles/";

std::string Path(const std::string &name) { return kDir + name; }

// The files written in SetUpTestSuite are shared by all tests in the suite. Tests that change
// files work on copies with their own names.
class Reffiles : public testing::Test {
 protected:
  // Runs once before the suite's first test. StartIraf comes first because WriteImh goes through
  // the IRAF bindings.
  static void SetUpTestSuite() {
    reffile_test::StartIraf();
    fs::create_directories(kDir);
    // Primary header only; the image and CCDGAIN are in extension 1.
    WriteFits(Path("mef.fits"), {Image{16, {}, {{"INSTRUME", "ACS"}, {"DETECTOR", "WFC"}}},
                                 Image{16, {3, 2}, {{"CCDGAIN", "2"}, {"EXTNAME", "SCI"}}},
                                 Image{-32, {2, 2}, {{"CCDGAIN", "4"}}}});
    // A multi-extension file whose name is not a FITS name, so it opens with is_fits 0.
    WriteFits(Path("mef.fts"), {Image{16, {}, {{"INSTRUME", "STIS"}}},
                                Image{16, {3, 2}, {{"CCDGAIN", "1"}}}});
    // A primary image with no extensions, which makes any fallback to extension 1 fail.
    WriteFits(Path("single.fits"), {Image{-32, {4, 1}, {{"INSTRUME", "Nicmos"}}}});
    // A 5x3 16-bit image, giving BITPIX 16 and NAXIS2 3 in the pseudo-keyword test.
    WriteFits(Path("short.fits"), {Image{16, {5, 3}, {}}});
    // Writes plain.imh with its pixel file: a 3x2 image in IRAF's own format.
    reffile_test::WriteImh(Path("plain"), 3, 2, {{"INSTRUME", "WFPC2"}});
    // ext0.fits to ext6.fits each hold a header-only primary followed by n 2x2 image extensions.
    // For example, ext3.fits has a primary and three extensions.
    for (int n = 0; n <= 6; ++n) {
      std::vector<Image> hdus{Image{16, {}, {}}};
      for (int e = 1; e <= n; ++e) hdus.push_back(Image{16, {2, 2}, {}});
      WriteFits(Path("ext" + std::to_string(n) + ".fits"), hdus);
    }
  }
};

// Pairs a reader's return status with the text left in its buffer.
struct Read {
  int status;
  std::string value;
};

// The buffer holds n 'x' characters and a terminator, so a reader that writes nothing leaves the
// x's visible. n is the length limit passed on, 63 by default.
Read Header(Reffile *ref, const char *keyword, std::size_t n = 63) {
  std::vector<char> out(n + 1, 'x');
  out[n] = '\0';
  const int status = get_hdr_reffile(ref, keyword, out.data(), n);
  return {status, out.data()};
}

// Same as Header for one cell. The row is counted from 0, as the tests pass it.
Read Body(Reffile *ref, const char *name, int row, std::size_t n = 63) {
  std::vector<char> out(n + 1, 'x');
  out[n] = '\0';
  const int status = get_body_reffile(ref, name, row, out.data(), n);
  return {status, out.data()};
}

TEST_F(Reffiles, SelectorChoosesTheExtensionAndIsDroppedFromTheName) {
  // "[2]" selects extension 2, the -32 image whose CCDGAIN is 4.
  Reffile *ref = open_reffile(Path("mef.fits[2]").c_str(), "image", "r");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->name, Path("mef.fits"));
  EXPECT_EQ(ref->ext, 2);
  EXPECT_EQ(ref->kind, kReffileImage);
  // "r" gives mode 1; "r+" gives 2, as the load-file test shows.
  EXPECT_EQ(ref->mode, 1);
  EXPECT_EQ(ref->is_fits, 1);
  char out[64];
  EXPECT_EQ(image_reffile(ref->handle, "CCDGAIN", out, 63), 0);
  EXPECT_STREQ(out, "4");
  // Rows of an image are its extensions from 1 on.
  EXPECT_EQ(Body(ref, "ccdgain", 0).value, "2");
  // Row 0 was read from extension 1, and the handle stays there, so ext drops from 2 to 1.
  EXPECT_EQ(ref->ext, 1);
  close_reffile(ref);

  // Anything but digits between the brackets stays part of the name.
  testing::internal::CaptureStderr();
  // "1a" is not all digits, so "[1a]" stays in the name and "[0]" is appended for the image open,
  // as the captured message shows.
  EXPECT_EQ(open_reffile(Path("none.fits[1a]").c_str(), "im", "r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_immap failed on " + Path("none.fits[1a][0]") + "\n");
}

TEST_F(Reffiles, HeaderKeywordsFallBackToTheFirstExtension) {
  // mef.fits has INSTRUME and DETECTOR in the primary header, while CCDGAIN is only in the
  // extensions.
  Reffile *ref = open_reffile(Path("mef.fits").c_str(), "image", "r");
  ASSERT_NE(ref, nullptr);
  // The keyword match ignores case, and ext stays 0 because the primary header had the keyword.
  EXPECT_EQ(Header(ref, "instrume").value, "ACS");
  EXPECT_EQ(ref->ext, 0);
  // CCDGAIN is missing from the primary header, so the reader retries in extension 1 and finds 2
  // there.
  const Read gain = Header(ref, "CCDGAIN");
  EXPECT_EQ(gain.status, 0);
  EXPECT_EQ(gain.value, "2");
  EXPECT_EQ(ref->ext, 1);  // the handle stays at the extension
  // The keyword is missing from both units, so the status is -1 and the buffer is emptied rather
  // than left as x's.
  const Read missing = Header(ref, "NOSUCH");
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.value, "");
  // The value is cut to n characters.
  EXPECT_EQ(Header(ref, "DETECTOR", 2).value, "WF");
  close_reffile(ref);
}

TEST_F(Reffiles, FailedReopenLeavesNoHandleAndLaterReadsReopen) {
  // single.fits has no extension 1, so any header fallback fails.
  Reffile *ref = open_reffile(Path("single.fits").c_str(), "image", "r");
  ASSERT_NE(ref, nullptr);
  testing::internal::CaptureStderr();
  // USEAFTER is not in the primary header, so the reader tries extension 1. That open fails and
  // reports twice on stderr.
  const Read missing = Header(ref, "USEAFTER");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_immap failed on " + Path("single.fits[1]") +
                "\nERROR-get_hdr_reffile: failed to open 1st extension\n");
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.value, "");
  // After the failed reopen the Reffile is marked closed, and the next read reopens the primary
  // unit.
  EXPECT_FALSE(ref->open);
  EXPECT_EQ(Header(ref, "INSTRUME").value, "Nicmos");
  EXPECT_TRUE(ref->open);

  testing::internal::CaptureStderr();
  // Row 3 maps to extension 4, which does not exist.
  const Read body = Body(ref, "INSTRUME", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_immap failed on " + Path("single.fits[4]") +
                "\nget_body_reffile: reopen_reffile failed\n");
  EXPECT_EQ(body.status, -1);
  // Unlike the header reader's failure, a failed reopen in the body reader leaves the buffer as it
  // was.
  EXPECT_EQ(body.value, std::string(63, 'x'));  // untouched
  EXPECT_EQ(Header(ref, "INSTRUME").value, "Nicmos");
  close_reffile(ref);
}

TEST_F(Reffiles, ExplicitZeroFallsBackToThePlainNameOnlyWhenRefused) {
  // IRAF refuses "plain.imh[0]"; a multi-extension file not named as FITS
  // needs its "[0]" (the plain name is refused there).
  struct Case {
    std::string name, instrument;
  };
  // plain.imh is refused with "[0]" and opens by its plain name; mef.fts needs its "[0]". The
  // empty stderr shows the retry is quiet.
  for (const Case &c : {Case{"plain.imh", "WFPC2"}, Case{"mef.fts", "STIS"}}) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    Reffile *ref = open_reffile(Path(c.name).c_str(), "image", "r");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(ref, nullptr);
    // Neither name has a FITS extension, so is_fits is 0 for both.
    EXPECT_EQ(ref->is_fits, 0);
    EXPECT_EQ(Header(ref, "INSTRUME").value, c.instrument);
    close_reffile(ref);
  }
  testing::internal::CaptureStderr();
  // For a file that does not exist, only the "[0]" attempt is reported.
  EXPECT_EQ(access_reffile(Path("absent.imh").c_str(), "image", "r"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_immap failed on " + Path("absent.imh[0]") + "\n");
}

// A file whose image open failed is not opened as an image again in the
// run, at any position: it stays refused even once it has become a good
// image. A failure at a later position only (a unit past the last) does
// not count against the file.
TEST_F(Reffiles, AFileThatDidNotOpenAsAnImageIsNotOpenedAgain) {
  // Writes the broken FITS files into kDir; naxis_negative.fits is one of them.
  brask_test::WriteBrokenFits(kDir);
  const std::string broken = Path("naxis_negative.fits");
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_reffile(broken.c_str(), "image", "r"), nullptr);
  // Overwrites the broken file with a valid 2x2 image. Access is still refused, at [0] and at [1].
  WriteFits(broken, {Image{16, {2, 2}, {{"INSTRUME", "ACS"}}}});
  EXPECT_EQ(access_reffile(broken.c_str(), "image", "r"), 0);
  EXPECT_EQ(access_reffile((broken + "[1]").c_str(), "image", "r"), 0);
  // Each of the three refused image accesses prints a c_immap failure: two for [0] and one for
  // [1].
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_immap failed on " + broken + "[0]\n" + "c_immap failed on " + broken + "[0]\n" +
                "c_immap failed on " + broken + "[1]\n");
  // Opened as a table, its primary unit, it is another kind of file.
  EXPECT_EQ(access_reffile(broken.c_str(), "table", "r"), 1);

  testing::internal::CaptureStderr();
  // ext1.fits has one extension. Position 2, past the last, fails, but position 1 still opens
  // afterwards.
  EXPECT_EQ(access_reffile(Path("ext1.fits[2]").c_str(), "image", "r"), 0);
  EXPECT_EQ(access_reffile(Path("ext1.fits[1]").c_str(), "image", "r"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_immap failed on " + Path("ext1.fits[2]") + "\n");
}

// Keyword matching ignores case here too ("datatype", "Simple"). For the 4x1 image, NAXIS2 is not
// answered: it returns -1 and prints the FYI line.
TEST_F(Reffiles, PseudoKeywordsOfImages) {
  struct Case {
    std::string file, keyword;
    int status;
    std::string value;
    std::string err;
  };
  const std::string fyi2 = "FYI: NAXIS2 = 1 not being passed to load file.\n";
  for (const Case &c : std::vector<Case>{
           {"single.fits", "BITPIX", 0, "32", ""},
           {"single.fits", "datatype", 0, "REAL*4", ""},
           {"single.fits", "Simple", 0, "F", ""},
           {"single.fits", "NAXIS1", 0, "4", ""},
           {"single.fits", "naxis2", -1, "", fyi2},
           {"short.fits", "BITPIX", 0, "16", ""},
           {"short.fits", "DATATYPE", 0, "INTEGER*2", ""},
           {"short.fits", "NAXIS2", 0, "3", ""},
           {"plain.imh", "DATATYPE", 0, "REAL*4", ""},
       }) {
    SCOPED_TRACE(c.file + " " + c.keyword);
    Reffile *ref = open_reffile(Path(c.file).c_str(), "image", "r");
    ASSERT_NE(ref, nullptr);
    // The buffer is seeded with "stale" so the cases expecting "" show that a failing read clears
    // it.
    char out[64] = "stale";
    testing::internal::CaptureStderr();
    EXPECT_EQ(image_reffile(ref->handle, c.keyword.c_str(), out, 63), c.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(std::string(out), c.value);
    close_reffile(ref);
  }
  // The data range comes from the descriptor, written "%f".
  Reffile *ref = open_reffile(Path("plain.imh").c_str(), "image", "r");
  ASSERT_NE(ref, nullptr);
  char low[64], high[64];
  ASSERT_EQ(image_reffile(ref->handle, "DATAMIN", low, 63), 0);
  ASSERT_EQ(image_reffile(ref->handle, "datamax", high, 63), 0);
  // std::to_string formats a double as "%f" does, so it gives the descriptor's value in the
  // reader's format.
  EXPECT_EQ(std::string(low), std::to_string(c_imgmin(ref->handle)));
  EXPECT_EQ(std::string(high), std::to_string(c_imgmax(ref->handle)));
  close_reffile(ref);
}

// The probe runs 1, 3, 7, 15, 31, ..., growing until a probe fails, then halves the gap between
// the last success and the failure. For last=5: 1 and 3 succeed and 7 fails; then 5 succeeds and 6
// fails, so the answer is 5. When the first probe fails, the answer is 0.
TEST(CountPositions, GrowsThenHalves) {
  struct Case {
    int last;  // highest position that opens
    std::vector<int> probes;
  };
  for (const Case &c : std::vector<Case>{{0, {1}},
                                         {1, {1, 3, 2}},
                                         {5, {1, 3, 7, 5, 6}},
                                         {7, {1, 3, 7, 15, 11, 9, 8}},
                                         {16, {1, 3, 7, 15, 31, 23, 19, 17, 16}}}) {
    std::vector<int> probes;
    const int found = reffile_kinds::count_positions([&](int position) {
      probes.push_back(position);
      return position <= c.last;
    });
    EXPECT_EQ(found, c.last);
    EXPECT_EQ(probes, c.probes) << c.last;
  }
  // A file that opens at every position does not loop for ever.
  EXPECT_GT(reffile_kinds::count_positions([](int) { return true; }), 1 << 29);
}

// Each extN.fits has n extensions. With no GCOUNT keyword, nrow_reffile gives the same probed
// count.
TEST_F(Reffiles, CountingExtensionsByProbing) {
  for (int n = 0; n <= 6; ++n) {
    Reffile *ref = open_reffile(Path("ext" + std::to_string(n) + ".fits").c_str(), "image", "r");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(count_reffile(ref), n) << n << " extensions";
    EXPECT_EQ(nrow_reffile(ref), n) << "no GCOUNT: counted";
    close_reffile(ref);
  }
}

TEST_F(Reffiles, CompanionDataFiles) {
  // A group-format image: x.c1h with its data half x.c1d.
  fs::remove(Path("grp.c1h"));
  fs::remove(Path("grp.c1d"));
  // Creates a 1-D group-format image. Unmapping it must also leave the data half grp.c1d.
  const brask_handle im = c_immap(Path("grp.c1h").c_str(), BRASK_NEW_IMAGE, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_impndim(im, 1);
  c_implen(im, 1, 4);
  c_imptypepix(im, 6);
  c_impl1r(im)[0] = 1;
  c_imunmap(im);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  ASSERT_TRUE(fs::exists(Path("grp.c1d")));

  struct Case {
    std::string name;
    int expected;
  };
  testing::internal::CaptureStderr();
  // Only a data half whose header exists counts: grp.c1d and plain.pix give 1, while lone.c1d,
  // load files, header names and other names give 0. Stderr is captured only to keep it quiet.
  for (const Case &c : std::vector<Case>{{Path("grp.c1d"), 1},
                                         {Path("lone.c1d"), 0},
                                         {Path("plain.pix"), 1},
                                         {Path("x.lod"), 0},
                                         {Path("x.c1h"), 0},
                                         {Path("x.abcd"), 0},
                                         {Path("x"), 0}}) {
    EXPECT_EQ(is_datafile(c.name.c_str()), c.expected) << c.name;
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(Reffiles, LoadFilesReadWriteAndWriteBack) {
  // An in-memory load table with one keyword and a two-row DETECTOR column.
  LoadTablePtr table(create_table());
  put_tab_key(table.get(), "INSTRUME", "ACS");
  put_tab_cell(table.get(), "DETECTOR", 0, "WFC");
  put_tab_cell(table.get(), "DETECTOR", 1, "HRC");
  const std::string path = Path("cal.lod");
  ASSERT_EQ(write_loadfile(path.c_str(), table.get()), 0);

  // The short kind "l" opens a load file. "r+" allows the writes below.
  Reffile *ref = open_reffile(path.c_str(), "l", "r+");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->mode, 2);
  EXPECT_EQ(Header(ref, "instrume").value, "ACS");
  const Read missing = Header(ref, "nosuch");
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.value, "");
  EXPECT_EQ(Body(ref, "detector", 1).value, "HRC");
  // Row 2 is past the last of two rows.
  EXPECT_EQ(Body(ref, "detector", 2).status, -1);
  EXPECT_EQ(nrow_reffile(ref), 2);

  put_body_reffile(ref, "detector", 0, "SBC");
  EXPECT_EQ(ref->ext, 1);  // the position open, as the readers record it
  put_hdr_reffile(ref, "useafter", "Jan 1 2002");
  // Closing a modified load file writes it back, and read_loadfile reads the result.
  close_reffile(ref);

  LoadTablePtr back(read_loadfile(path.c_str()));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(get_tab_cell(back.get(), "DETECTOR", 0), "SBC");
  EXPECT_STREQ(get_tab_key(back.get(), "USEAFTER"), "Jan 1 2002");

  Reffile *unchanged = open_reffile(path.c_str(), "loadfile", "r");
  ASSERT_NE(unchanged, nullptr);
  // The file is removed while it is open. Because nothing was changed, close does not recreate it.
  fs::remove(path);
  close_reffile(unchanged);
  EXPECT_FALSE(fs::exists(path)) << "an unmodified load file is not written back";

  reffile_test::WriteText(Path("bad.lod"), "NO EQUALS SIGN HERE\n");
  // lod_error is cleared so the check below sees only the message from this parse.
  lod_error = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_reffile(Path("bad.lod").c_str(), "loadfile", "r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "read_loadfile failed on " + Path("bad.lod") + "\n");
  ASSERT_NE(lod_error, nullptr);
  EXPECT_NE(std::string(lod_error).find("Syntax error"), std::string::npos) << lod_error;
}

TEST_F(Reffiles, ImageWritersAndRename) {
  reffile_test::WriteImh(Path("edit"), 3, 2, {});
  Reffile *ref = open_reffile(Path("edit.imh").c_str(), "image", "r+");
  ASSERT_NE(ref, nullptr);
  put_hdr_reffile(ref, "PEDIGREE", "INFLIGHT");
  put_hist_reffile(ref, "HISTORY", "made by a test");
  close_reffile(ref);
  // Clears any earlier rename target, both header and pixel file.
  fs::remove(Path("moved.imh"));
  fs::remove(Path("moved.pix"));
  ASSERT_EQ(rename_reffile(Path("edit.imh").c_str(), Path("moved.imh").c_str(), "image"), 0);
  Reffile *moved = open_reffile(Path("moved.imh").c_str(), "image", "r");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Header(moved, "pedigree").value, "INFLIGHT");
  close_reffile(moved);
  // Renaming a load file that does not exist returns -1.
  EXPECT_EQ(rename_reffile(Path("absent.lod").c_str(), Path("b.lod").c_str(), "loadfile"), -1);
}

TEST_F(Reffiles, TableCellsThroughOneHandle) {
  const std::string path = Path("cells.tab");
  // Three rows of two text columns, plus two header keywords.
  reffile_test::WriteTable(path, {"DETECTOR", "GAIN"},
                           {{"WFC", "1"}, {"HRC", "2"}, {"SBC", "4"}},
                           {{"INSTRUME", "ACS"}, {"DESCRIP", "gain per detector"}});
  Reffile *ref = open_reffile(path.c_str(), "table", "r");
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->is_fits, 0);
  EXPECT_EQ(Header(ref, "instrume").value, "ACS");
  // A limit of 4 cuts "gain per detector" to "gain".
  EXPECT_EQ(Header(ref, "DESCRIP", 4).value, "gain");
  const Read no_key = Header(ref, "NOSUCH");
  EXPECT_EQ(no_key.status, -1);
  EXPECT_EQ(no_key.value, "");
  EXPECT_EQ(Body(ref, "detector", 0).value, "WFC");
  const std::int64_t handle = ref->handle;
  // Later rows are read through the handle already open: the file may go.
  fs::rename(path, Path("moved.tab"));
  EXPECT_EQ(Body(ref, "GAIN", 2).value, "4");
  EXPECT_EQ(Body(ref, "DETECTOR", 1).value, "HRC");
  EXPECT_EQ(ref->handle, handle);
  EXPECT_EQ(ref->ext, 2);
  EXPECT_EQ(nrow_reffile(ref), 3);
  const Read missing = Body(ref, "NOSUCH", 0);
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.value, "");
  // Row 3 is past the last of three rows.
  EXPECT_EQ(Body(ref, "GAIN", 3).status, -1) << "beyond the last row";
  close_reffile(ref);
  // Restores the name so that the r+ part below reopens the same file.
  fs::rename(Path("moved.tab"), path);

  Reffile *edit = open_reffile(path.c_str(), "table", "r+");
  ASSERT_NE(edit, nullptr);
  put_body_reffile(edit, "GAIN", 1, "8");
  EXPECT_EQ(edit->ext, 2);
  put_hdr_reffile(edit, "PEDIGREE", "GROUND");
  put_hist_reffile(edit, "HISTORY", "gain of HRC raised");
  close_reffile(edit);
  Reffile *back = open_reffile(path.c_str(), "t", "r");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Body(back, "GAIN", 1).value, "8");
  EXPECT_EQ(Header(back, "pedigree").value, "GROUND");
  // The HISTORY text written above comes back through the header reader.
  EXPECT_EQ(Header(back, "HISTORY").value, "gain of HRC raised");
  close_reffile(back);

  // A table that does not open is reported with the table library's reason.
  testing::internal::CaptureStderr();
  // The captured stderr includes the table library's own reason line.
  EXPECT_EQ(open_reffile(Path("absent.tab").c_str(), "table", "r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "c_tbtacc failed on " + Path("absent.tab") +
                "\n  tbtopn:  Table file does not exist or cannot be opened. (1)\n");
}

TEST_F(Reffiles, FitsTableHeaderFromThePrimaryCellsFromTheFirstExtension) {
  const std::string path = Path("modes.fits");
  // The primary header has DETECTOR CCD and the table extension has DETECTOR MAMA, so a header
  // read shows which unit it used.
  WriteFits(path, {Image{16, {}, {{"INSTRUME", "STIS"}, {"DETECTOR", "CCD"}}}},
            {reffile_test::Table{{"OBSMODE", "APERTURE"},
                                 {{"ACCUM", "52X2"}, {"TIMETAG", "F25SRF2"}, {"ACQ", "0.2X0.2"}},
                                 {{"DETECTOR", "MAMA"}}}});
  Reffile *ref = open_reffile(path.c_str(), "table", "r");
  ASSERT_NE(ref, nullptr) << c_iraferrmsg();
  EXPECT_EQ(ref->is_fits, 1);
  EXPECT_EQ(Header(ref, "DETECTOR").value, "CCD");
  EXPECT_EQ(Body(ref, "OBSMODE", 0).value, "ACCUM");
  const std::int64_t handle = ref->handle;
  EXPECT_EQ(Body(ref, "aperture", 2).value, "0.2X0.2");
  EXPECT_EQ(Body(ref, "OBSMODE", 1).value, "TIMETAG");
  EXPECT_EQ(ref->handle, handle) << "rows are read through one handle";
  EXPECT_EQ(nrow_reffile(ref), 3);
  // Back to the primary header, not the table's.
  EXPECT_EQ(Header(ref, "DETECTOR").value, "CCD");
  close_reffile(ref);

  // A write records the position it opened, so the next header read goes
  // back to the primary header too.
  Reffile *edit = open_reffile(path.c_str(), "table", "r+");
  ASSERT_NE(edit, nullptr);
  put_body_reffile(edit, "OBSMODE", 0, "IMAGE");
  // Writing row 0 leaves ext at 1, the extension that was opened.
  EXPECT_EQ(edit->ext, 1);
  EXPECT_EQ(Header(edit, "DETECTOR").value, "CCD");
  close_reffile(edit);
  Reffile *back = open_reffile(path.c_str(), "table", "r");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Body(back, "OBSMODE", 0).value, "IMAGE");
  close_reffile(back);
}

using ReffilesDeathTest = Reffiles;

// IRAF's own formats refuse an explicit "[0]" and get a second try by
// their plain name; a FITS name whose "[0]" fails does not.
TEST_F(ReffilesDeathTest, OnlyIrafsOwnFormatsAreRetriedByTheirPlainName) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";  // a fresh process reads KELM_DEBUG
  brask_test::WriteBrokenFits(kDir);
  const std::string text = Path("text.fits");
  // KELM_DEBUG is set, even empty, in the child only. The child's exit code is access_reffile's
  // result: 0 when refused, 1 when opened.
  auto open_with_debug_lines = [](const std::string &name) {
    setenv("KELM_DEBUG", "", 1);
    std::exit(access_reffile(name.c_str(), "image", "r"));
  };
  // text.fits fails at "[0]" and no plain-name attempt follows. The regex is anchored at both
  // ends, so no other line may appear.
  EXPECT_EXIT(open_with_debug_lines(text), testing::ExitedWithCode(0),
              "^-DEBUG- \\(reopen_reffile: opening " + text + "\\[0\\]\\)\n"
              "-DEBUG- \\(reopen_reffile: type IMAGE\\)\n"
              "c_immap failed on " + text + "\\[0\\]\n$");
  const std::string plain = Path("plain.imh");
  // Only the end of the output is anchored, and it must be the plain-name open of plain.imh.
  EXPECT_EXIT(open_with_debug_lines(plain), testing::ExitedWithCode(1),
              "-DEBUG- \\(reopen_reffile: opening " + plain + "\\)\n$");
}

TEST_F(ReffilesDeathTest, FatalErrors) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // "img" is not a recognized kind, so the process exits with code 1 and type 0.
  EXPECT_EXIT(open_reffile(Path("mef.fits").c_str(), "img", "r"), testing::ExitedWithCode(1),
              "Unrecognized data file type \\(0\\)");
  // An image takes no body write to a column, so this exits naming the file with ".col" added.
  EXPECT_EXIT(
      {
        Reffile *ref = open_reffile(Path("mef.fits").c_str(), "image", "r");
        put_body_reffile(ref, "col", 0, "v");
      },
      testing::ExitedWithCode(1), "Cannot write to file \\(" + Path("mef.fits") + ".col\\)");
  EXPECT_EXIT(
      {
        Reffile *ref = open_reffile(Path("single.fits").c_str(), "image", "r");
        put_body_reffile(ref, "col", 4, "v");  // there is no extension 5
      },
      testing::ExitedWithCode(1), "Cannot write to file \\(" + Path("single.fits") + "\\)");
  // A one-column table, so the write to column B below is fatal.
  reffile_test::WriteTable(Path("fatal.tab"), {"A"}, {{"x"}});
  EXPECT_EXIT(
      {
        Reffile *ref = open_reffile(Path("fatal.tab").c_str(), "table", "r+");
        put_body_reffile(ref, "B", 0, "v");
      },
      testing::ExitedWithCode(1), "Cannot write to file \\(" + Path("fatal.tab") + ".B\\)");
}

}  // namespace
