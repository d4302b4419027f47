// Table bindings over binary table files the tests create through them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brask.h"

namespace {

namespace fs = std::filesystem;

// Never emptied at suite start, so each test removes its own files before creating them.
const std::string kDir = "tables/";

class TableBindings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    c_irafinit(0, nullptr);
    fs::create_directories(kDir);
  }
  void SetUp() override { clear_braskerr(); }

  // A new table with three columns defined through the string arrays.
  brask_handle Create(const std::string &name, brask_handle columns[3]) {
    // Removes any file an earlier run left, so the new-file open starts from nothing.
    fs::remove(kDir + name);
    const brask_handle tp = c_tbtopn((kDir + name).c_str(), BRASK_TB_NEW_FILE, 0);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    // A 100-character name; the definitions test expects it back cut to 79 characters.
    const std::string long_name(100, 'n');
    const char *names[] = {"target", "counts", long_name.c_str()};
    const char *units[] = {"", "electrons", "s"};
    const char *formats[] = {"%-20s", "%8d", "%12.4g"};
    // A negative type -n makes a text column of n characters: the -12 column in the transfer test
    // cuts "NGC 4486 and more" to its 12 characters.
    const std::int64_t types[] = {-20, 4, 7};
    const std::int64_t lengths[] = {1, 1, 1};
    c_tbcdef(tp, columns, names, units, formats, types, lengths, 3);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    c_tbtcre(tp);
    EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    return tp;
  }
};

TEST_F(TableBindings, ColumnDefinitionsRoundTripThroughStringArrays) {
  brask_handle columns[3] = {};
  const brask_handle tp = Create("defs.tab", columns);
  struct Expected {
    std::string name, units, format;
    std::int64_t type;
  };
  const Expected expected[] = {{"target", "", "%-20s", -20},
                               {"counts", "electrons", "%8d", 4},
                               {std::string(79, 'n'), "s", "%12.4g", 7}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(columns[i], 0);
    // Buffers of exactly the documented 80 bytes, guarded by a canary.
    struct {
      char name[80], units[80], format[80];
      char canary[8];
    } text{};
    std::fill(std::begin(text.canary), std::end(text.canary), '#');
    std::int64_t number = 0, type = 0, length = 0, width = 0;
    c_tbcinf(columns[i], &number, text.name, text.units, text.format, &type, &length, &width);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    // Column numbers follow the order of definition, starting at 1.
    EXPECT_EQ(number, i + 1);
    EXPECT_EQ(text.name, expected[i].name);
    EXPECT_EQ(text.units, expected[i].units);
    EXPECT_EQ(text.format, expected[i].format);
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(length, 1);
    // Only the format buffer is followed by the canary; an overrun of name or units would land in
    // the next field and show as a wrong string instead.
    EXPECT_EQ(std::string(text.canary, 8), "########");
  }

  // Lookup by an array of names and one by one; an unknown name gives 0 and
  // no error.
  const char *names[] = {"COUNTS", "nosuch", "target"};
  // Preset to -1 so a 0 proves the lookup wrote it.
  brask_handle found[3] = {-1, -1, -1};
  c_tbcfnd(tp, names, found, 3);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  // "COUNTS" finds the column defined as "counts": names match regardless of case.
  EXPECT_EQ(found[0], columns[1]);
  EXPECT_EQ(found[1], 0);
  EXPECT_EQ(found[2], columns[0]);
  brask_handle one = -1;
  c_tbcfnd1(tp, "nosuch", &one);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(c_iraferr(), 0);
  c_tbcfnd1(tp, "counts", &one);
  EXPECT_EQ(one, columns[1]);
  EXPECT_EQ(c_tbcnum(tp, 2), columns[1]);

  char item[32] = "";
  c_tbcigt(columns[1], 42, item, 4);  // units, cut to 4
  EXPECT_STREQ(item, "elec");
  EXPECT_EQ(c_tbcigi(columns[1], 44), 4);  // data type
  EXPECT_EQ(c_tbpsta(tp, 22), 3) << "columns";
  EXPECT_EQ(c_tbpsta(tp, BRASK_TB_NROWS), 0);

  c_tbtclo(tp);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

TEST_F(TableBindings, ElementsOfEachTypeAndTextCutToMaxch) {
  brask_handle columns[3] = {};
  const brask_handle tp = Create("cells.tab", columns);
  brask_handle flag = 0, small = 0, ratio = 0;
  // Columns added after tbtcre. Types 1, 3 and 6 are read back below through the boolean, short
  // and real gets.
  c_tbcdef1(tp, &flag, "flag", "", "", 1, 1);
  c_tbcdef1(tp, &small, "small", "", "", 3, 1);
  c_tbcdef1(tp, &ratio, "ratio", "", "", 6, 1);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  for (int row = 1; row <= 2; ++row) {
    c_tbeptt(tp, columns[0], row, row == 1 ? "NGC 1275" : "M 87");
    c_tbepti(tp, columns[1], row, 1000 * row);
    c_tbeptd(tp, columns[2], row, 0.25 * row);
    // Row 2 stores 7 as a boolean, which comes back as 1.
    c_tbeptb(tp, flag, row, row == 2 ? 7 : 0);
    c_tbepts(tp, small, row, static_cast<short>(-row));
    c_tbeptr(tp, ratio, row, 1.5f * row);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }
  EXPECT_EQ(c_tbpsta(tp, BRASK_TB_NROWS), 2);

  int counts = 0, truth = -1;
  double seconds = 0;
  short s = 0;
  float r = 0;
  c_tbegti(tp, columns[1], 2, &counts);
  c_tbegtd(tp, columns[2], 2, &seconds);
  c_tbegtb(tp, flag, 2, &truth);
  c_tbegts(tp, small, 2, &s);
  c_tbegtr(tp, ratio, 2, &r);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(counts, 2000);
  EXPECT_EQ(seconds, 0.5);
  EXPECT_EQ(truth, 1);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(r, 3.0f);

  struct {
    char text[6];
    char canary[8];
  } cut{};
  std::fill(std::begin(cut.canary), std::end(cut.canary), '#');
  // maxch 5 with a 6-byte buffer gives five characters and the terminator, "NGC 1". The untouched
  // canary shows nothing was written past byte 6.
  c_tbegtt(tp, columns[0], 1, cut.text, 5);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_STREQ(cut.text, "NGC 1");
  EXPECT_EQ(std::string(cut.canary, 8), "########");
  char number[32] = "";
  // A text get of an int column formats the value with the column's print format.
  c_tbegtt(tp, columns[1], 1, number, 31);
  EXPECT_STREQ(number, "    1000");  // through the print format "%8d"
  c_tbtclo(tp);
}

TEST_F(TableBindings, HeaderParameters) {
  brask_handle columns[3] = {};
  const brask_handle tp = Create("header.tab", columns);
  // Added in lower case, then replaced as "INSTRUME" and read as "instrume", so keywords match
  // regardless of case.
  c_tbhadt(tp, "instrume", "acs");
  c_tbhadd(tp, "EXPTIME", 12.5);
  c_tbhadi(tp, "NREAD", 3);
  c_tbhadr(tp, "GAIN", 1.5f);
  c_tbhadb(tp, "FLAG", 5);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  // A text longer than a binary table's record holds is refused, not cut.
  c_tbhadt(tp, "LONGKEYWORD", std::string(100, 'v').c_str());
  EXPECT_NE(c_iraferr(), 0);
  EXPECT_NE(std::string(c_iraferrmsg()).find("100 characters"), std::string::npos)
      << c_iraferrmsg();
  // 71 characters are accepted; this becomes parameter 6, read back below by number.
  c_tbhadt(tp, "LONGKEYWORD", std::string(71, 'v').c_str());
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_tbhptt(tp, "INSTRUME", "wfc3");
  c_tbhpti(tp, "NREAD", 4);
  c_tbhpcm(tp, "NREAD", "reads per exposure");
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  char text[64] = "";
  // maxch 3 cuts "wfc3" to "wfc".
  c_tbhgtt(tp, "instrume", text, 3);
  EXPECT_STREQ(text, "wfc");
  EXPECT_EQ(c_tbhgtd(tp, "EXPTIME"), 12.5);
  EXPECT_EQ(c_tbhgti(tp, "NREAD"), 4);
  EXPECT_EQ(c_tbhgtr(tp, "GAIN"), 1.5f);
  // FLAG was added as 5 and reads back as 1.
  EXPECT_EQ(c_tbhgtb(tp, "FLAG"), 1);
  c_tbhgcm(tp, "NREAD", text, 63);
  EXPECT_STREQ(text, "reads per exposure");
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  c_tbhgtt(tp, "NOSUCH", text, 63);
  EXPECT_NE(c_iraferr(), 0);
  c_tbhptt(tp, "NOSUCH", "x");
  EXPECT_NE(c_iraferr(), 0) << "replacing needs an existing parameter";

  // Parameter 6 has an 8-character keyword and a value of 71 characters,
  // the most a record holds: buffers of exactly 9 and 81 bytes hold what
  // comes back.
  struct {
    char keyword[9];
    char value[81];
    char canary[8];
  } par{};
  std::fill(std::begin(par.canary), std::end(par.canary), '#');
  std::int64_t type = 0;
  c_tbhgnp(tp, 6, par.keyword, &type, par.value);
  // Expects 0 although the refused put just before set an error, so a successful c_tbhgnp must
  // leave c_iraferr at 0.
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_STREQ(par.keyword, "LONGKEYW");
  EXPECT_EQ(type, 2);
  EXPECT_LE(std::string(par.value).size(), 80u);
  EXPECT_EQ(std::string(par.value).substr(0, 10), "vvvvvvvvvv");
  EXPECT_EQ(std::string(par.canary, 8), "########");
  // Parameters number in order of addition: instrume, EXPTIME, NREAD, so 3 is NREAD, whose
  // replaced value reads back as the text "4".
  c_tbhgnp(tp, 3, par.keyword, &type, par.value);
  EXPECT_STREQ(par.keyword, "NREAD");
  EXPECT_EQ(type, 4);
  EXPECT_STREQ(par.value, "4");

  brask_handle copy_columns[3] = {};
  const brask_handle copy = Create("copy.tab", copy_columns);
  // Copies tp's header parameters into copy; NREAD arriving as 4 shows the replaced value is
  // copied.
  c_tbhcal(tp, copy);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(c_tbhgti(copy, "NREAD"), 4);
  c_tbtclo(copy);
  c_tbtclo(tp);
}

// n strings of m + 2 bytes each, as the text transfers need them.
struct Strings {
  // Each string is m + 2 zero bytes, and pointers[i] addresses storage[i]. Storage is never
  // resized after construction, so the pointers stay valid while the object lives.
  Strings(int n, int m, const char *fill = "")
      : storage(static_cast<std::size_t>(n), std::string(static_cast<std::size_t>(m) + 2, '\0')) {
    for (std::string &s : storage) {
      // Copies fill without its terminator; the zero bytes after it end the string, which holds
      // for the fills used because they are shorter than m + 2.
      std::copy(fill, fill + std::strlen(fill), s.begin());
      pointers.push_back(s.data());
    }
  }
  std::vector<std::string> Values() const {
    std::vector<std::string> v;
    // c_str stops at the first zero byte, so each value is what the library wrote, up to its
    // terminator.
    for (const std::string &s : storage) v.emplace_back(s.c_str());
    return v;
  }
  std::vector<std::string> storage;
  std::vector<char *> pointers;
};

TEST_F(TableBindings, TextTransfersRoundTripNStrings) {
  fs::remove(kDir + "transfer.tab");
  const brask_handle tp = c_tbtopn((kDir + "transfer.tab").c_str(), BRASK_TB_NEW_FILE, 0);
  brask_handle name = 0, band = 0, filters = 0, exposure = 0;
  c_tbcdef1(tp, &name, "name", "", "", -12, 1);
  c_tbcdef1(tp, &band, "band", "", "", -4, 1);
  // A text array column: each cell holds three strings of 8 characters.
  c_tbcdef1(tp, &filters, "filters", "", "", -8, 3);
  c_tbcdef1(tp, &exposure, "exposure", "s", "", 7, 1);
  c_tbtcre(tp);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  // A column of three rows, with a string longer than the field.
  const char *names[] = {"M 31", "NGC 4486 and more", "IC 10"};
  // maxch 12 matches the field width; the longer second name is stored as its first 12 characters,
  // "NGC 4486 and".
  c_tbcptt(tp, name, names, 12, 1, 3);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  Strings column(3, 12);
  // Preset to -1 so the 0 read for row 1 shows the get wrote a not-null flag.
  std::int64_t nulls[3] = {-1, -1, -1};
  c_tbcgtt(tp, name, column.pointers.data(), nulls, 12, 1, 3);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(column.Values(), (std::vector<std::string>{"M 31", "NGC 4486 and", "IC 10"}));
  EXPECT_EQ(nulls[0], 0);

  // One row across two text columns.
  const brask_handle row_columns[] = {name, band};
  const char *row[] = {"M 87", "V"};
  // Puts row 2 across both columns, replacing the name written there above.
  c_tbrptt(tp, row_columns, row, 12, 2, 2);
  Strings back(2, 12);
  c_tbrgtt(tp, row_columns, back.pointers.data(), nulls, 12, 2, 2);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(back.Values(), (std::vector<std::string>{"M 87", "V"}));

  // An array cell of three elements; asking for five converts all five
  // caller strings, those beyond the cell from whatever the slot holds.
  const char *set[] = {"F555W", "F814W", "CLEAR"};
  c_tbaptt(tp, filters, 1, set, 8, 1, 3);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  Strings cell(5, 8, "untouched");
  const int got = c_tbagtt(tp, filters, 1, cell.pointers.data(), 8, 1, 5);
  EXPECT_LE(got, 3);
  const std::vector<std::string> values = cell.Values();
  EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 3),
            (std::vector<std::string>{"F555W", "F814W", "CLEAR"}));
  // Every one of the five strings, including the two beyond the cell, was rewritten.
  for (const std::string &v : values) EXPECT_NE(v, "untouched");

  // A numeric family through the same templates.
  const double seconds[] = {10, 20.5, 30};
  c_tbcptd(tp, exposure, seconds, 1, 3);
  double read[3] = {};
  c_tbcgtd(tp, exposure, read, nulls, 1, 3);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(read[1], 20.5);
  std::int64_t whole[1] = {};
  // Reads row 3 of the double column into an int64, and 30 comes back as 30.
  c_tbrgti(tp, &exposure, whole, nulls, 1, 3);
  EXPECT_EQ(whole[0], 30);
  c_tbtclo(tp);
}

// Column puts and gets hand the caller's strings to and from the library as
// they are; what they store and give must be what the same strings give
// through a path that passes them as IRAF's characters (row puts and gets),
// in every format, for texts cut at the field or at maxch, empty, missing
// and with bytes above 127.
TEST_F(TableBindings, ColumnTextsGoAsTheCharacterPathTakesThem) {
  // Row 4 is a null pointer. Row 5 has bytes above 127, which is why the FITS refusal below names
  // row 5.
  const char *texts[] = {"M 31", "NGC 4486 and more", "", nullptr, "caf\xc3\xa9 \xff\x80", "ab"};
  constexpr int kRows = 6;
  // Row-ordered .tab, a .tab switched to type 12 through parameter 5 (the table-type code), a text
  // table, and a FITS table chosen by its extension.
  for (const char *name : {"texts.tab", "texts_c.tab", "texts.txt", "texts.fits"}) {
    // maxch 12 cuts at the field width, 5 cuts shorter, and 0 is the empty limit.
    for (int maxch : {12, 5, 0}) {
      SCOPED_TRACE(std::string(name) + " maxch " + std::to_string(maxch));
      fs::remove(kDir + name);
      const brask_handle tp = c_tbtopn((kDir + name).c_str(), BRASK_TB_NEW_FILE, 0);
      if (std::strcmp(name, "texts_c.tab") == 0) c_tbpset(tp, 5, 12);
      brask_handle direct = 0, packed = 0;
      c_tbcdef1(tp, &direct, "direct", "", "", -12, 1);
      c_tbcdef1(tp, &packed, "packed", "", "", -12, 1);
      c_tbtcre(tp);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      // A FITS text cell holds bytes 0x20 to 0x7E only: the put of a text
      // with others is refused whole, naming the column and the row.
      const char* const* puts = texts;
      // The same texts with row 5 replaced by printable characters, put once the refusal has been
      // checked.
      const char* printable[kRows] = {texts[0], texts[1], texts[2], texts[3], "cafe ~", texts[5]};
      // With maxch 0 no refusal is expected, and the original texts are put as they are.
      if (std::strcmp(name, "texts.fits") == 0 && maxch != 0) {
        c_tbcptt(tp, direct, texts, maxch, 1, kRows);
        EXPECT_NE(c_iraferr(), 0);
        EXPECT_NE(std::string(c_iraferrmsg()).find("column `direct', row 5"), std::string::npos)
            << c_iraferrmsg();
        puts = printable;
      }
      c_tbcptt(tp, direct, puts, maxch, 1, kRows);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      for (int row = 1; row <= kRows; ++row) {
        // The packed column gets the same texts one row at a time, through the row put.
        c_tbrptt(tp, &packed, &puts[row - 1], maxch, 1, row);
        ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      }
      c_tbtclo(tp);
      // Reopened read-only so both columns are compared as stored in the file, not as held after
      // the puts.
      const brask_handle back = c_tbtopn((kDir + name).c_str(), BRASK_TB_READ_ONLY, 0);
      brask_handle read_direct = 0, read_packed = 0;
      c_tbcfnd1(back, "direct", &read_direct);
      c_tbcfnd1(back, "packed", &read_packed);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      // 20-character buffers, wider than the 12-character field, so no cut comes from the get.
      Strings a(kRows, 20), b(kRows, 20);
      std::int64_t a_nulls[kRows] = {}, b_nulls[kRows] = {};
      c_tbcgtt(back, read_direct, a.pointers.data(), a_nulls, 20, 1, kRows);
      c_tbcgtt(back, read_packed, b.pointers.data(), b_nulls, 20, 1, kRows);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      EXPECT_EQ(a.Values(), b.Values());
      EXPECT_TRUE(std::equal(a_nulls, a_nulls + kRows, b_nulls));
      // Column gets hand the texts straight back too: the same as row gets,
      // which pass them as IRAF's characters, at every length asked for.
      for (int get_maxch : {20, 3, 0}) {
        Strings column(kRows, 20, "untouched"), rows(kRows, 20, "untouched");
        std::int64_t column_nulls[kRows] = {}, row_nulls[kRows] = {};
        c_tbcgtt(back, read_direct, column.pointers.data(), column_nulls, get_maxch, 1, kRows);
        for (int row = 1; row <= kRows; ++row) {
          c_tbrgtt(back, &read_direct, &rows.pointers[row - 1], &row_nulls[row - 1], get_maxch, 1,
                   row);
        }
        ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
        EXPECT_EQ(column.Values(), rows.Values()) << "maxch " << get_maxch;
        EXPECT_TRUE(std::equal(column_nulls, column_nulls + kRows, row_nulls));
      }
      // At maxch 12 the cut falls at the field width.
      if (maxch == 12) {
        EXPECT_EQ(a.Values()[1], "NGC 4486 and");
      }
      // At maxch 5 the put itself cuts "NGC 4486 and more" to "NGC 4".
      if (maxch == 5) {
        EXPECT_EQ(a.Values()[1], "NGC 4");
      }
      c_tbtclo(back);
    }
  }
}

TEST_F(TableBindings, PrimaryHeaderOfAFitsTableCopied) {
  const std::string in = kDir + "in.fits", out = kDir + "out.fits";
  fs::remove(in);
  fs::remove(out);
  const brask_handle tp = c_tbtopn(in.c_str(), BRASK_TB_NEW_FILE, 0);
  brask_handle column = 0;
  c_tbcdef1(tp, &column, "flux", "", "", 7, 1);
  c_tbtcre(tp);
  c_tbtclo(tp);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  std::int64_t copied = -1;
  // The first copy writes out.fits and reports 1; the repeat finds the output present and reports
  // 0.
  c_tbfpri(in.c_str(), out.c_str(), &copied);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(copied, 1);
  EXPECT_TRUE(fs::exists(out));
  c_tbfpri(in.c_str(), out.c_str(), &copied);
  EXPECT_EQ(copied, 0) << "the output exists";
}

TEST_F(TableBindings, MissingTables) {
  const std::string missing = kDir + "missing.tab";
  c_tbtopn("ignored", 99, 0);  // leave an error behind: tbtacc must clear it
  EXPECT_EQ(c_tbtacc(missing.c_str()), 0);
  EXPECT_EQ(c_iraferr(), 0);
  // Opening a missing table read-only sets an error with a non-empty message.
  c_tbtopn(missing.c_str(), BRASK_TB_READ_ONLY, 0);
  EXPECT_NE(c_iraferr(), 0);
  EXPECT_NE(std::string(c_iraferrmsg()), "");

  brask_handle columns[3] = {};
  c_tbtclo(Create("present.tab", columns));
  EXPECT_EQ(c_tbtacc((kDir + "present.tab").c_str()), 1);
  // Opened without the extension, but the name c_tbtnam returns carries .tab.
  const brask_handle tp = c_tbtopn((kDir + "present").c_str(), BRASK_TB_READ_ONLY, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  char name[256] = "";
  c_tbtnam(tp, name, 255);
  EXPECT_EQ(std::string(name), kDir + "present.tab");
  c_tbtclo(tp);
}

TEST_F(TableBindings, ParsingNamesCutsBothResults) {
  char file[8], ext[8];
  std::int64_t hdu = -5;
  // maxch 7 cuts the file part to "dir/tab". The extension "[3]" fits, and the number in it
  // becomes hdu 3.
  c_tbparse("dir/table.fits[3]", file, ext, 7, &hdu);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_STREQ(file, "dir/tab");
  EXPECT_STREQ(ext, "[3]");
  EXPECT_EQ(hdu, 3);
}

}  // namespace

namespace {

// No row selection is set, so selected row 2 maps to actual row 2.
TEST_F(TableBindings, SelectedRowsMapToActualRowsForReading) {
  brask_handle columns[3] = {};
  const brask_handle tp = Create("rows.tab", columns);
  for (int row = 1; row <= 3; ++row) c_tbepti(tp, columns[1], row, row * 10);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();

  int actual = 0;
  c_tbsirow(tp, 2, &actual);
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(actual, 2);

  struct Case { int row; int code; const char *message; };
  // Row 0 gives code 1. Row 4, past the three rows written, gives code 51 with an end-of-file
  // message.
  for (const Case c : {Case{0, 1, "row number less than one is invalid"},
                       Case{4, 51, "input row is beyond EOF"}}) {
    SCOPED_TRACE(c.row);
    c_tbsirow(tp, c.row, &actual);
    EXPECT_EQ(c_iraferr(), c.code);
    EXPECT_NE(std::string(c_iraferrmsg()).find(c.message), std::string::npos)
        << c_iraferrmsg();
  }
  c_tbtclo(tp);
}

}  // namespace
