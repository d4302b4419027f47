// The check of whole headers that a reader trusting every card relies on.
#include <fitsio.h>

#include <sstream>
#include <string>
#include <vector>

#include "fits_adapter.h"
#include "gtest/gtest.h"

namespace {

using tables::fits::CheckWholeHeader;
using tables::fits::UnitHeader;

// FITS data comes in records of 2880 bytes, 36 cards of 80 bytes each, and both headers and data
// are laid out in whole records.
constexpr std::size_t kBlock = 2880;

// Pads or cuts the text to one 80-byte card, so "END" becomes END followed by 77 blanks.
std::string Card(const std::string &text) { return (text + std::string(80, ' ')).substr(0, 80); }

// Builds an integer card in fixed format: the keyword padded to 8 characters, "= " in columns 9
// and 10, and the value right-aligned to end in column 30. Number("NAXIS", 2) gives "NAXIS   = ",
// then 19 blanks and "2".
std::string Number(const std::string &keyword, long long value) {
  const std::string number = std::to_string(value);
  return Card((keyword + "        ").substr(0, 8) + "= " + std::string(20 - number.size(), ' ') +
              number);
}

// Rounds the size up to whole blocks with the given fill. The 400 bytes of five cards become 2880,
// an exact multiple is left as it is, and an empty string stays empty.
std::string Blocks(std::string bytes, char fill) {
  bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, fill);
  return bytes;
}

// Ends the cards with END and fills the last block with blanks, the fill a sound header needs.
std::string Header(const std::string &cards) { return Blocks(cards + Card("END"), ' '); }

const std::string kSimple = Card("SIMPLE  =                    T");
// A primary header for a 2 by 3 image of 16-bit pixels, so 12 data bytes, which kData2x3 pads to
// one block of zeros.
const std::string kImage2x3 = kSimple + Number("BITPIX", 16) + Number("NAXIS", 2) +
                              Number("NAXIS1", 2) + Number("NAXIS2", 3);
const std::string kData2x3(kBlock, '\0');

// Starts an extension header: XTENSION with the quoted type, which callers pad to 8 characters,
// then BITPIX 8, then the axis cards and any further cards in the order given.
std::string Extension(const std::string &type, const std::string &axes, const std::string &more) {
  return Card("XTENSION= '" + type + "'") + Number("BITPIX", 8) + axes + more;
}

// One file to check. hdu is the unit's number counted from 1, start is the byte offset of its
// header, status is the CFITSIO status expected (0 for success), and problem is a fragment the
// problem text must hold.
struct Case {
  const char *what;
  std::string file;
  int hdu;
  long long start;
  int status;
  const char *problem;  // a part of the problem text
};

// Reads the case's bytes through a string stream and passes the file size, so the check can tell
// when data runs past the end. The filled header is returned; the status and problem text go out
// through the references.
UnitHeader Check(const Case &c, int &status, std::string &problem) {
  std::istringstream in(c.file);
  UnitHeader header;
  status = CheckWholeHeader(in, static_cast<std::int64_t>(c.file.size()), c.hdu, c.start, header,
                            problem);
  return header;
}

TEST(WholeHeader, EachRuleRefusesWithTheFitsLibrarysStatus) {
  // The axes of a one-row binary table of 4-byte rows, used by the case that restates TFIELDS.
  const std::string table_axes = Number("NAXIS", 2) + Number("NAXIS1", 4) + Number("NAXIS2", 1) +
                                 Number("PCOUNT", 0) + Number("GCOUNT", 1);
  // Extension cases put a bare primary header first and check unit 2 at offset kBlock. "cut
  // header" keeps 200 bytes: two cards and 40 bytes of the NAXIS card. In "sizes beyond 64 bits",
  // 8-byte pixels times 4e9 cubed is about 5e29 bytes, far past 2^63, and it is expected as data
  // beyond the file. In "table of three axes", the card after NAXIS2 is NAXIS3, not PCOUNT.
  const std::vector<Case> cases{
      {"empty file", "", 1, 0, END_OF_FILE, "ends before the unit"},
      {"no END", Blocks(kImage2x3, ' ') + kData2x3, 1, 0, END_OF_FILE, "before END"},
      {"cut header", kImage2x3.substr(0, 200), 1, 0, NO_NAXIS, "not NAXIS"},
      {"extension first", Header(Extension("IMAGE   ", Number("NAXIS", 0), "")), 1, 0,
       NO_SIMPLE, "not SIMPLE"},
      {"SIMPLE = F",
       Header(Card("SIMPLE  =                    F") + Number("BITPIX", 8) + Number("NAXIS", 0)),
       1, 0, BAD_SIMPLE, "SIMPLE is not T"},
      {"BITPIX 12", Header(kSimple + Number("BITPIX", 12) + Number("NAXIS", 0)), 1, 0,
       BAD_BITPIX, "BITPIX"},
      {"NAXIS -1", Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", -1)), 1, 0, BAD_NAXIS,
       "NAXIS"},
      {"negative axis",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 1) + Number("NAXIS1", -5)), 1, 0,
       BAD_NAXES, "NAXIS1"},
      // No pixel, and nothing in the file bounds the other axis.
      {"axis of no length beside a long one",
       Header(kSimple + Number("BITPIX", 16) + Number("NAXIS", 2) +
              Number("NAXIS1", 1LL << 40) + Number("NAXIS2", 0)),
       1, 0, BAD_NAXES, "NAXIS2 is 0"},
      {"image extension of no length",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 0)) +
           Header(Extension("IMAGE   ", Number("NAXIS", 1) + Number("NAXIS1", 0),
                            Number("PCOUNT", 0) + Number("GCOUNT", 1))),
       2, kBlock, BAD_NAXES, "NAXIS1 is 0"},
      {"control character", Header(kImage2x3 + Card("OBJECT  = 'a\tb'")) + kData2x3, 1, 0,
       BAD_KEYCHAR, "card 6 holds a character that is not printable"},
      {"byte 128", Header(kImage2x3 + Card("OBJECT  = 'caf\xe9'")) + kData2x3, 1, 0,
       BAD_KEYCHAR, "card 6"},
      {"lower-case keyword", Header(kImage2x3 + Card("object  = 'x'")) + kData2x3, 1, 0,
       BAD_KEYCHAR, "card 6 has no legal keyword"},
      {"blank inside a keyword", Header(kImage2x3 + Card("OB JECT = 'x'")) + kData2x3, 1, 0,
       BAD_KEYCHAR, "card 6 has no legal keyword"},
      {"string never closed",
       Header(kImage2x3 + Card("OBJECT  = '" + std::string(70, '<'))) + kData2x3, 1, 0,
       NO_QUOTE, "card 6 has a string value not closed"},
      {"closed by a doubled quote only", Header(kImage2x3 + Card("OBJECT  = 'it''")) + kData2x3,
       1, 0, NO_QUOTE, "card 6"},
      {"NAXIS restated", Header(kImage2x3 + Number("NAXIS", 40)) + kData2x3, 1, 0, BAD_ORDER,
       "repeats the mandatory keyword NAXIS"},
      {"NAXIS9 later", Header(kImage2x3 + Number("NAXIS9", 5)) + kData2x3, 1, 0, BAD_ORDER,
       "NAXIS9"},
      {"BITPIX restated", Header(kImage2x3 + Number("BITPIX", 8)) + kData2x3, 1, 0, BAD_ORDER,
       "BITPIX"},
      {"text after END",
       Blocks(kImage2x3 + Card("END     / more"), ' ') + kData2x3, 1, 0, BAD_KEYCHAR,
       "END is followed by text"},
      {"NUL bytes after END", Blocks(kImage2x3 + Card("END"), '\0') + kData2x3, 1, 0,
       BAD_HEADER_FILL, "block of END"},
      {"data beyond the file", Header(kImage2x3), 1, 0, END_OF_FILE, "data ends beyond"},
      {"sizes beyond 64 bits",
       Header(kSimple + Number("BITPIX", -64) + Number("NAXIS", 3) +
              Number("NAXIS1", 4'000'000'000) + Number("NAXIS2", 4'000'000'000) +
              Number("NAXIS3", 4'000'000'000)),
       1, 0, END_OF_FILE, "data ends beyond"},
      {"image extension without PCOUNT",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 0)) +
           Header(Extension("IMAGE   ", Number("NAXIS", 0), Number("GCOUNT", 1))),
       2, kBlock, NO_PCOUNT, "not PCOUNT"},
      {"image extension with GCOUNT -1",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 0)) +
           Header(Extension("IMAGE   ", Number("NAXIS", 0),
                            Number("PCOUNT", 0) + Number("GCOUNT", -1))),
       2, kBlock, BAD_GCOUNT, "GCOUNT"},
      {"table of three axes",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 0)) +
           Header(Extension("BINTABLE", Number("NAXIS", 3) + Number("NAXIS1", 4) +
                                            Number("NAXIS2", 1) + Number("NAXIS3", 1),
                            "")),
       2, kBlock, NO_PCOUNT, "not PCOUNT"},
      {"table heap beyond the file",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 0)) +
           Header(Extension("BINTABLE",
                            Number("NAXIS", 2) + Number("NAXIS1", 4) + Number("NAXIS2", 1) +
                                Number("PCOUNT", 1'000'000) + Number("GCOUNT", 1),
                            Number("TFIELDS", 0))) +
           std::string(kBlock, '\0'),
       2, kBlock, END_OF_FILE, "data ends beyond"},
      {"TFIELDS restated",
       Header(kSimple + Number("BITPIX", 8) + Number("NAXIS", 0)) +
           Header(Extension("BINTABLE", table_axes, Number("TFIELDS", 0) + Number("TFIELDS", 5))) +
           std::string(kBlock, '\0'),
       2, kBlock, BAD_ORDER, "TFIELDS"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    std::string problem;
    // Only the status and the problem text are checked; the returned header is dropped.
    Check(c, status, problem);
    EXPECT_EQ(status, c.status) << problem;
    // The expected fragment must appear somewhere in the problem text; it need not match the whole
    // text.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// What the standard allows passes, and the unit's place in the file is
// given: the header's blocks, the data's size and where the next unit
// starts, the data padded to whole blocks.
TEST(WholeHeader, SoundHeadersPassWithTheirExtent) {
  // Holds what must pass: doubled quotes inside a string, apostrophes in COMMENT text, a HISTORY
  // card whose unclosed quote is commentary, a blank keyword, a HIERARCH card, PCOUNT in a primary
  // header, and a string that fills the card to column 80. Its 14 cards with END fit one block, so
  // primary is 5760 bytes.
  const std::string primary =
      Header(kImage2x3 + Card("OBJECT  = 'it''s ''quoted'''") + Card("COMMENT it's free text '") +
             Card("HISTORY = 'not a value") + Card("        blank keyword, ' free") +
             Card("HIERARCH ESO DET CHIP = 'x' / long keywords are commentary") +
             Card("DATE-OBS= '2002-01-10'") + Number("PCOUNT", 0) + Card("LONG_ONE= " +
             std::string("'") + std::string(68, 'x') + "'")) +
      kData2x3;
  // A binary table of 1000 rows of 4 bytes with a 10-byte heap gives 4010 data bytes. They are
  // left unpadded, so the file ends with them.
  const std::string table =
      Header(Extension("BINTABLE",
                       Number("NAXIS", 2) + Number("NAXIS1", 4) + Number("NAXIS2", 1000) +
                           Number("PCOUNT", 10) + Number("GCOUNT", 1),
                       Number("TFIELDS", 1) + Card("TTYPE1  = 'FLUX'") +
                           Card("TFORM1  = '1E'"))) +
      std::string(4010, '\0');
  // A table of no rows is sound: its axis of no length is the row count.
  const std::string no_rows =
      Header(Extension("BINTABLE",
                       Number("NAXIS", 2) + Number("NAXIS1", 4) + Number("NAXIS2", 0) +
                           Number("PCOUNT", 0) + Number("GCOUNT", 1),
                       Number("TFIELDS", 1) + Card("TTYPE1  = 'FLUX'") +
                           Card("TFORM1  = '1E'")));
  const std::string file = primary + table;
  // The table unit starts right after the primary's two blocks, at byte 5760.
  const std::vector<Case> cases{{"primary", file, 1, 0, 0, ""},
                                {"table", file, 2, static_cast<long long>(primary.size()), 0, ""},
                                {"table of no rows", primary + no_rows, 2,
                                 static_cast<long long>(primary.size()), 0, ""}};
  // Headers are kept in case order: index 0 is the primary, 1 the table and 2 the table of no
  // rows.
  std::vector<UnitHeader> headers;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    std::string problem;
    headers.push_back(Check(c, status, problem));
    EXPECT_EQ(status, 0) << problem;
  }
  // The primary's header takes one block, so its data start at 2880. Its 2 by 3 pixels of 2 bytes
  // make 12 bytes, and the next unit starts after that one block of data, at 5760.
  EXPECT_EQ(headers[0].data_start, static_cast<std::int64_t>(kBlock));
  EXPECT_EQ(headers[0].data_bytes, 12);
  EXPECT_EQ(headers[0].next_start, static_cast<std::int64_t>(primary.size()));
  // 4 bytes times 1000 rows plus the 10-byte heap gives 4010. The next start rounds the table's
  // one header block and its 4010 data bytes up to three blocks.
  EXPECT_EQ(headers[1].data_bytes, 4010);
  // No rows and no heap give no data bytes.
  EXPECT_EQ(headers[2].data_bytes, 0);
  // The last unit's data ends the file without its block fill.
  EXPECT_EQ(headers[1].next_start, static_cast<std::int64_t>(primary.size() + 3 * kBlock));
  EXPECT_EQ(tables::fits::IntegerKeyword(headers[1], "NAXIS2"), 1000);
  // Doubled quotes in a string value come back single: 'it''s ''quoted''' reads as it's 'quoted'.
  EXPECT_EQ(tables::fits::TextKeyword(headers[0], "OBJECT"), "it's 'quoted'");
  EXPECT_EQ(tables::fits::TextKeyword(headers[1], "TFORM1"), "1E");
  // NAXIS1 has an integer value, so reading it as text gives no value.
  EXPECT_EQ(tables::fits::TextKeyword(headers[1], "NAXIS1"), std::nullopt);
}

}  // namespace
