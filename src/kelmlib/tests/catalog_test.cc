// The catalog: reading its lines, and matching real images and load files
// against small catalogs.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "broken_fits.h"
#include "gtest/gtest.h"
#include "kelmlib.h"
#include "loadfile.h"
#include "reffile_fixtures.h"

namespace {

namespace fs = std::filesystem;
using reffile_test::Image;
using reffile_test::WriteFits;
using reffile_test::WriteText;

// Each test makes this directory before writing to it. The death-test messages spell "catalog/"
// out in full, so changing it means changing those strings as well.
const std::string kDir = "catalog/";

std::string Path(const std::string &name) { return kDir + name; }

// The file is rewritten on each call, so the catalog read is always the text given here. It is
// opened with open_lookup against kCatalogColumns and wrapped in LoadTablePtr.
LoadTablePtr ReadCatalog(const std::string &name, const std::string &text) {
  WriteText(Path(name), text);
  return LoadTablePtr(open_lookup(Path(name).c_str(), kCatalogColumns));
}

std::string Cell(const LoadTable *t, const char *column, int row) {
  const char *cell = get_tab_cell(t, column, row);
  return cell != nullptr ? cell : "<none>";
}

// The text holds a header comment, a blank line, an indented comment, quoted fields with blanks
// and one backslash-continued line. Seven physical lines make three catalog rows.
TEST(CatalogReading, LinesFieldsAndKeywordItems) {
  fs::create_directories(kDir);
  const LoadTablePtr catalog = ReadCatalog(
      "read.dat",
      "# instrument reftype filetype tplfile extension keyword\n"
      "\n"
      "acs  bias image bias.tpl *.FITS  INSTRUME=ACS,Detector=WFC,obsmode,a=b=c\n"
      "   # an indented comment\n"
      "'wide field' \"dark frame\" tab \\\n"
      "   dark.tpl .c?h\n"
      "nic flat image flat.tpl .fits x=1,y=2,z=3,w=4 beyond the list\n");
  ASSERT_NE(catalog, nullptr);
  EXPECT_STREQ(name_lookup(catalog.get()), Path("read.dat").c_str());
  // Only the three data lines count, and row 1 is the quoted line joined with its continuation.
  ASSERT_EQ(catalog->nrow, 3);
  // The fixed columns come first, then the list's others as they fill.
  std::vector<std::string> columns;
  for (int c = 0; c < catalog->ncol; ++c) columns.push_back(get_tab_colname(catalog.get(), c));
  // There are four keyname/keyval pairs because the first data line fills all four keyword slots.
  EXPECT_EQ(columns, (std::vector<std::string>{
                         "extension", "filetype", "keyname1", "keyval1", "keyname2",
                         "keyval2", "keyname3", "keyval3", "keyname4", "keyval4",
                         "instrument", "reftype", "tplfile"}));

  struct Case {
    const char *column;
    int row;
    std::string value;
  };
  // Keyword names and values are lower-cased ("INSTRUME=ACS" gives instrume and acs), while the
  // extension keeps its case ("*.FITS"). An item with no "=" gets an empty value (obsmode), and
  // only the first "=" splits, so "a=b=c" gives a and b=c. Quotes are removed around "wide field",
  // and row 1, which has no keyword items, has an empty keyname1.
  for (const Case &c : std::vector<Case>{
           {"instrument", 0, "acs"},       {"extension", 0, "*.FITS"},
           {"filetype", 0, "image"},       {"keyname1", 0, "instrume"},
           {"keyval1", 0, "acs"},          {"keyname2", 0, "detector"},
           {"keyval2", 0, "wfc"},          {"keyname3", 0, "obsmode"},
           {"keyval3", 0, ""},             {"keyname4", 0, "a"},
           {"keyval4", 0, "b=c"},          {"instrument", 1, "wide field"},
           {"reftype", 1, "dark frame"},   {"tplfile", 1, "dark.tpl"},
           {"extension", 1, ".c?h"},       {"keyname1", 1, ""},
           {"keyname4", 2, "w"},           {"keyval4", 2, "4"},
       }) {
    EXPECT_EQ(Cell(catalog.get(), c.column, c.row), c.value) << c.column << " row " << c.row;
  }
}

// extension is one of the leading columns, so row 1 still gets ".fits". tplfile is added only when
// the first line fills it, and here that line has just three fields, so dark.tpl is dropped.
TEST(CatalogReading, ColumnFirstFilledAfterTheFirstLineIsLost) {
  fs::create_directories(kDir);
  const LoadTablePtr catalog = ReadCatalog("late.dat",
                                           "acs bias image\n"
                                           "acs dark image dark.tpl .fits\n");
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->nrow, 2);
  EXPECT_EQ(get_tab_colnum(catalog.get(), "tplfile"), -1);
  EXPECT_EQ(Cell(catalog.get(), "extension", 1), ".fits");
}

// Every fault of the catalog itself ends the run naming the catalog, and
// the line for a fault of one line: left for later, each would be blamed on
// the reference files.
TEST(CatalogReadingDeathTest, FaultsNameTheCatalogAndLine) {
  fs::create_directories(kDir);
  // A directory with a catalog's name, so opening it fails with the "a directory" reason instead
  // of "No such file".
  fs::create_directories(Path("folder.dat"));
  // Bytes of no text at all, the same on every run.
  std::string random;
  // 3000 bytes is well past the 510-character limit of a line. The first fault is either a line
  // too long or a line without a valid file type, which is why that case's expected message allows
  // both.
  for (unsigned x = 12345; random.size() < 3000;) {
    x = x * 1103515245u + 12345u;
    random.push_back(static_cast<char>(x >> 16));
  }
  // This is the usage hint that follows faults about a line's shape. Its parentheses are escaped
  // because EXPECT_EXIT matches a regular expression.
  const std::string line_shape =
      "a line gives instrument, reference-file type, file type \\(image, table or "
      "loadfile\\), template file, extension and keywords";
  struct Case {
    const char *name;
    std::string text;
    std::string fault;
    // false keeps the loop from writing the file, since absent.dat must not exist and folder.dat
    // is the directory made above.
    bool written = true;
  };
  for (const Case &c : std::vector<Case>{
           {"absent.dat", "", "Cannot open file \\(catalog/absent.dat: No such file or directory",
            false},
           {"folder.dat", "", "Cannot open file \\(catalog/folder.dat: a directory", false},
           {"empty.dat", "",
            "Column not found in catalog \\(catalog/empty.dat: no catalog line; a line gives"},
           {"comments.dat", "# instrument reftype filetype\n\n   # none yet\n",
            "Column not found in catalog \\(catalog/comments.dat: no catalog line"},
           {"short.dat", "# header\nacs bias image b.tpl .fits\n\nacs dark\n",
            "Unrecognized data file type \\(catalog/short.dat, line 4: no file type; " +
                line_shape},
           {"kind.dat", "acs bias image b.tpl .fits\nacs dark \\\n  imagery d.tpl .fits\n",
            "Unrecognized data file type \\(catalog/kind.dat, line 2: imagery is not a file "
            "type \\(image, table or loadfile\\)"},
           {"five.dat", "acs bias image b.tpl .fits a=1,b=2,c=3,d=4,e=5\n",
            "Too many keywords in catalog line \\(catalog/five.dat, line 1: more than 4 "
            "name=value items"},
           {"long.dat", "acs bias image b.tpl .fits\nacs " + std::string(600, 'x') + "\n",
            "String too long for internal buffer \\(catalog/long.dat, line 2: longer than "
            "510 characters \\(acs x+ \\.\\.\\.\\)"},
           {"random.dat", random,
            "(Unrecognized data file type|String too long for internal buffer) "
            "\\(catalog/random.dat, line [0-9]+: "},
       }) {
    SCOPED_TRACE(c.name);
    if (c.written) WriteText(Path(c.name), c.text);
    // open_lookup runs in a child process, which must exit with code 1. The fault must start at
    // the very beginning of stderr because of the "^".
    EXPECT_EXIT(open_lookup(Path(c.name).c_str(), kCatalogColumns), testing::ExitedWithCode(1),
                "^" + c.fault);
  }
}

TEST(CatalogReadingDeathTest, MissingColumnIsFatal) {
  fs::create_directories(kDir);

  WriteText(Path("exists.fits"), "");
  // A hand-made table with only extension and filetype, whose ".fits" matches the empty file. The
  // whole of stderr must be the single line that names keyname1, so no failure to open the file is
  // printed before it.
  LoadTablePtr partial(create_table());
  put_tab_cell(partial.get(), "extension", 0, ".fits");
  put_tab_cell(partial.get(), "filetype", 0, "image");
  EXPECT_EXIT(find_lookup(partial.get(), Path("exists.fits").c_str()),
              testing::ExitedWithCode(1), "^Column not found in catalog \\(keyname1\\)\n$");
}

// SetUpTestSuite writes every file the matching tests share. It runs once for each suite that uses
// this fixture, including the CatalogMatchingDeathTest alias.
class CatalogMatching : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    reffile_test::StartIraf();
    fs::create_directories(kDir);
    // acs.fits has INSTRUME and DETECTOR in its primary header, nic.fits has only INSTRUME, and
    // bare.fits has neither, which drives the missing-keyword path.
    WriteFits(Path("acs.fits"), {Image{16, {2, 2}, {{"INSTRUME", "ACS"}, {"DETECTOR", "WFC"}}}});
    WriteFits(Path("nic.fits"), {Image{16, {2, 2}, {{"INSTRUME", "NICMOS"}}}});
    WriteFits(Path("bare.fits"), {Image{16, {2, 2}, {}}});
    reffile_test::WriteImh(Path("wf"), 2, 2, {{"INSTRUME", "WFPC2"}});
    WriteText(Path("other.txt"), "text\n");
    // A load file with the keyword INSTRUME=ACS and DETECTOR=HRC in row 0. It is written both as
    // good.lod and as noext, a name with no extension for the empty-pattern test.
    LoadTablePtr load(create_table());
    put_tab_key(load.get(), "INSTRUME", "ACS");
    put_tab_cell(load.get(), "DETECTOR", 0, "HRC");
    ASSERT_EQ(write_loadfile(Path("good.lod").c_str(), load.get()), 0);
    ASSERT_EQ(write_loadfile(Path("noext").c_str(), load.get()), 0);
    WriteText(Path("bad.lod"), "ENDROW but not a keyword line at all\n");
    reffile_test::WriteTable(Path("modes.tab"), {"OBSMODE"}, {{"ACCUM"}},
                             {{"INSTRUME", "STIS"}, {"DETECTOR", "CCD"}});
    // These copies of acs.fits have a blank, non-ASCII bytes or a '$' in their names, all of which
    // the image library refuses. "a b.lod" shows that the same blank is accepted when the file is
    // read as a load file.
    for (const char *name : {"a b.fits", "caf\xc3\xa9.fits", "x$y.fits"}) {
      fs::copy_file(Path("acs.fits"), Path(name), fs::copy_options::overwrite_existing);
    }
    fs::copy_file(Path("good.lod"), Path("a b.lod"), fs::copy_options::overwrite_existing);
  }
  // kelm_errorflag is a global that a failed lookup sets. Clearing it here keeps one test's
  // failure from showing up in the next.
  void SetUp() override { kelm_errorflag = 0; }
};

struct Match {
  std::string file;
  int row;
  // row holds the expected result of find_lookup: a row index, -1 for no match, or
  // kLookupUnreadable.
  std::string err;  // everything the match wrote on stderr
};

// Each case runs find_lookup with stderr captured and compares both the row and the exact text
// written. The error flag must be set exactly when the expected row is negative.
void ExpectMatches(const LoadTable *catalog, const std::vector<Match> &cases) {
  for (const Match &m : cases) {
    SCOPED_TRACE(m.file);
    // Cleared for each case, so the flag checked belongs to that case alone.
    kelm_errorflag = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(find_lookup(catalog, m.file.c_str()), m.row);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), m.err);
    EXPECT_EQ(kelm_errorflag, m.row < 0 ? 1 : 0);
  }
}

TEST_F(CatalogMatching, ExtensionKeywordsAndWarnings) {
  // Row 3 wants instrume=other, so wf.imh fails there and goes on to row 4. Row 5's "detector="
  // matches good.lod even though its DETECTOR is HRC. Row 6 is an image row for .lod, so bad.lod
  // fails as a load file at row 5 and then as an image at row 6, and both failures appear in its
  // stderr.
  const LoadTablePtr catalog = ReadCatalog(
      "match.dat",
      "acs   bias image    b.tpl .fits instrume=ACS,detector=WFC\n"
      "acs   dark image    d.tpl .fits instrume=acs,detector=wfc\n"
      "nic   flat image    f.tpl *.fit? instrume=nicmos\n"
      "wfpc2 shad image    s.tpl .imh  instrume=other\n"
      "wfpc2 mask table    m.tpl .imh  instrume=wfpc2,nosuch\n"
      "acs   sub  loadfile l.tpl .lod  instrume=acs,detector=\n"
      "wf3   img  image    i.tpl .lod  instrume=wfc3\n");
  ASSERT_NE(catalog, nullptr);
  const std::string bad = Path("bad.lod");
  auto refused_name = [](const std::string &path) {
    return "Cannot open file (" + path +
           ": IRAF's image library cannot open a name holding a blank, a control character, "
           "a byte outside ASCII or one of ! $ ) [ \\)\n";
  };
  // bare.fits reaches three rows (the two .fits rows and "*.fit?"). Each one looks for the keyword
  // in extension 1, which the file lacks, so this text appears three times.
  const std::string missing_in_bare = "c_immap failed on " + Path("bare.fits[1]") +
                                      "\nERROR-get_hdr_reffile: failed to open 1st extension\n";
  ExpectMatches(
      catalog.get(),
      {
          // Upper-case header values match catalog values written in upper
          // case; of two equal rows the first wins.
          {Path("acs.fits"), 0, ""},
          {Path("nic.fits"), 2, ""},
          // Opened as an image by row 3, matched by the table row after it
          // through that image; an item without "=" asks for no value.
          {Path("wf.imh"), 4, ""},
          {Path("good.lod"), 5, ""},
          {Path("other.txt"), -1, "Unknown extension for reference file (" +
                                      Path("other.txt") + ")\n"},
          // Each row's missing keyword is looked for in extension 1 too.
          {Path("bare.fits"), -1, missing_in_bare + missing_in_bare + missing_in_bare +
                                      "Could not match keywords in header (" +
                                      Path("bare.fits") + ")\n"},
          {Path("absent.fits"), kLookupUnreadable,
           "Cannot open file (" + Path("absent.fits") + ": No such file or directory)\n"},
          // Names the image library cannot open are said to be so, for an
          // image; as a load file the same name serves.
          {Path("a b.fits"), kLookupUnreadable, refused_name(Path("a b.fits"))},
          {Path("caf\xc3\xa9.fits"), kLookupUnreadable, refused_name(Path("caf\xc3\xa9.fits"))},
          {Path("x$y.fits"), kLookupUnreadable, refused_name(Path("x$y.fits"))},
          {Path("a b.lod"), 5, ""},
          {bad, -1,
           "read_loadfile failed on " + bad +
               "\nfind_lookup: Failed to open " + bad + ", type=loadfile\n"
               "c_immap failed on " + bad + "[0]\n"
               "find_lookup: Failed to open " + bad + ", type=image\n"
               "Cannot process load file (" + bad + ": Syntax error in loadile at line 1)\n"
               "Cannot read file as its supposed type (" + bad + ")\n"},
      });
  // The failed read of bad.lod leaves no lod_error set once the lookups are done.
  EXPECT_EQ(lod_error, nullptr);
}

TEST_F(CatalogMatching, TableRows) {
  // "tab" is accepted as a file type next to "table". Rows 0 and 1 take .dat files, and rows 2 and
  // 3 take *.tab files.
  const LoadTablePtr catalog = ReadCatalog(
      "tables.dat",
      "wfpc2 mask  table m.tpl .dat instrume=wfpc2\n"
      "wfpc2 mask2 tab   m.tpl .dat\n"
      "stis  mama  table t.tpl *.tab instrume=stis,detector=mama\n"
      "stis  modes table t.tpl *.tab instrume=STIS,detector=ccd\n");
  // Not a table of any form: its lines disagree on the number of columns.
  WriteText(Path("ragged.dat"), "a\nb c\n");
  const std::string ragged = Path("ragged.dat");
  // The library's own reason names the file as the tool handed it over.
  const std::string refused = "c_tbtacc failed on " + ragged + "\n  ./" + ragged +
                              ", line 2: column 2 found that was not defined in first row "
                              "(1)\nfind_lookup: Failed to open " + ragged;
  // modes.tab fails at row 2 because its detector is CCD, not mama. It matches at row 3, where
  // STIS and ccd match the header's STIS and CCD.
  ExpectMatches(catalog.get(),
                {{Path("modes.tab"), 3, ""},
                 // Rows of kind table only, and none opens the file.
                 {ragged, -1,
                  refused + ", type=table\n" + refused + ", type=tab\n" +
                      "Cannot read file as its supposed type (" + ragged + ")\n"}});
}

TEST_F(CatalogMatching, EmptyPatternMatchesEveryFile) {
  // The line has no extension and no keyword items, so row 0 accepts both noext and good.lod.
  const LoadTablePtr catalog = ReadCatalog("any.dat",
                                           "acs sub loadfile l.tpl\n");
  ExpectMatches(catalog.get(), {{Path("noext"), 0, ""}, {Path("good.lod"), 0, ""}});
}

// A file that does not open as an image is opened once: the second image
// row reports it as failing too, without opening it again.
TEST_F(CatalogMatching, BrokenImagesFailEveryImageRow) {
  // Row 0 needs instrume and row 1 needs nothing, yet each broken file is reported for both rows.
  const LoadTablePtr catalog = ReadCatalog("images.dat",
                                           "acs bias image b.tpl .fits instrume=acs\n"
                                           "acs dark image d.tpl .fits\n");
  brask_test::WriteBrokenFits(kDir);
  std::vector<Match> cases;
  for (const brask_test::BrokenFits &file : brask_test::BrokenFitsFiles()) {
    const std::string path = Path(file.leaf);
    const std::string row = "c_immap failed on " + path + "[0]\n" +
                            "find_lookup: Failed to open " + path + ", type=image\n";
    cases.push_back(
        {path, -1, row + row + "Cannot read file as its supposed type (" + path + ")\n"});
  }
  // A readable image as the last case, matched by row 0, shows that the rows do accept a good
  // file.
  cases.push_back({Path("acs.fits"), 0, ""});
  ExpectMatches(catalog.get(), cases);
}

using CatalogMatchingDeathTest = CatalogMatching;

TEST_F(CatalogMatchingDeathTest, DebugLinesTraceTheMatch) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const LoadTablePtr catalog = ReadCatalog("debug.dat",
                                           "acs bias image b.tpl .fits instrume=nicmos\n"
                                           "acs dark image d.tpl .fits instrume=acs,detector=wfc\n");
  const std::string acs = Path("acs.fits");
  // KELM_DEBUG is set inside the death statement, so only the child sees it. The child's exit code
  // is the row found, so ExitedWithCode(1) also checks that row 1 matched after row 0's nicmos
  // failed. The two empty key searches come from row 1's unused keyword slots.
  EXPECT_EXIT(
      {
        setenv("KELM_DEBUG", "", 1);
        std::exit(find_lookup(catalog.get(), acs.c_str()));
      },
      testing::ExitedWithCode(1),
      "^-DEBUG- \\(opening " + acs + ", type=image\\)\n"
      "-DEBUG- \\(reopen_reffile: opening " + acs + "\\[0\\]\\)\n"
      "-DEBUG- \\(reopen_reffile: type IMAGE\\)\n"
      "-DEBUG- \\(Search for key instrume\\|\\)\n"
      ".*-DEBUG- \\(ORDINARY search for instrume\\)\n"
      "-DEBUG- \\(Search for key instrume\\|\\)\n"
      ".*-DEBUG- \\(MATCHED acs\\|\\)\n"
      "-DEBUG- \\(Search for key detector\\|\\)\n"
      ".*-DEBUG- \\(MATCHED wfc\\|\\)\n"
      "-DEBUG- \\(Search for key \\|\\)\n"
      "-DEBUG- \\(Search for key \\|\\)\n$");
}

}  // namespace
