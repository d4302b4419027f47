/*
 * Builds, in memory, the bytes of FITS files that are each damaged in one way, and pairs each file
 * with the error code and message the tests expect when it is opened. Everything is made of
 * 80-character cards padded to 2880-byte blocks. The builders compose: Card pads text to a card,
 * Number right-aligns an integer value, and Primary, Header and Padded round to whole blocks. The
 * remaining helpers each add one defect. The two tables are built once, on their first call, into
 * function-local statics, and the Write functions copy their bytes into files under a directory.
 */
#include "broken_fits.h"

#include <fstream>
#include <initializer_list>

namespace brask_test {
namespace {

constexpr std::size_t kCard = 80;
// Header and data sections are each rounded up to a multiple of this block size.
constexpr std::size_t kBlock = 2880;

// Pads with spaces and then cuts, so the result is always exactly 80 characters; text longer than
// a card loses its tail.
std::string Card(const std::string &text) { return (text + std::string(kCard, ' ')).substr(0, kCard); }

// The keyword is padded or cut to 8 columns, followed by "= " and the value right-aligned in 20
// columns, so the digits end in column 30; BITPIX 16 gives "BITPIX  = ", 18 spaces and "16".
std::string Number(const char *keyword, long value) {
  std::string name = std::string(keyword) + "        ";
  std::string number = std::to_string(value);
  return Card(name.substr(0, 8) + "= " + std::string(20 - number.size(), ' ') + number);
}

// A primary header of 16-bit pixels with the given NAXIS and axis lengths,
// padded to whole blocks, then data blocks for the pixels when there are
// any.
std::string Primary(long naxis, std::initializer_list<long> axes) {
  std::string header = Card("SIMPLE  =                    T") + Number("BITPIX", 16) +
                       Number("NAXIS", naxis);
  int n = 1;
  // With no axes the pixel count is 0, so no data blocks follow; otherwise it is the product of
  // the lengths, with a length of 0 or less counting as 0.
  long pixels = axes.size() > 0 ? 1 : 0;
  for (long length : axes) {
    // The NAXISn cards follow the axis list, not the naxis argument, so the header can contradict
    // its own NAXIS.
    header += Number(("NAXIS" + std::to_string(n++)).c_str(), length);
    pixels *= length > 0 ? length : 0;
  }
  header += Card("END");
  // Rounds up to a whole block: Primary(2, {4, 3}) has 6 cards, 480 bytes, padded to 2880.
  header.resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');
  // Two bytes per 16-bit pixel: 4 x 3 gives 24 bytes, rounded up to one block of zeros, while 0
  // pixels give no data at all.
  const std::size_t data = static_cast<std::size_t>(pixels) * 2;
  return header + std::string((data + kBlock - 1) / kBlock * kBlock, '\0');
}

// A binary table claiming more than 999 columns: the FITS library would
// size its column table from the count.
std::string DamagedTable() {
  // Nine cards take 720 bytes of the single header block; one all-zero data block follows.
  std::string header = Card("XTENSION= 'BINTABLE'") + Number("BITPIX", 8) + Number("NAXIS", 2) +
                       Number("NAXIS1", 4) + Number("NAXIS2", 1) + Number("PCOUNT", 0) +
                       Number("GCOUNT", 1) + Number("TFIELDS", 10'000'000'000'000) + Card("END");
  header.resize(kBlock, ' ');
  return header + std::string(kBlock, '\0');
}

// Rounds up to a multiple of 2880 with fill; an empty string stays empty.
std::string Padded(std::string bytes, char fill) {
  bytes.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, fill);
  return bytes;
}

// A header of the given cards, END added, padded to whole blocks.
std::string Header(const std::string &cards) { return Padded(cards + Card("END"), ' '); }

// The mandatory cards of a 2-axis 16-bit primary header, without END, so callers can append cards
// or break the sequence.
std::string PrimaryCards(long naxis1, long naxis2) {
  return Card("SIMPLE  =                    T") + Number("BITPIX", 16) + Number("NAXIS", 2) +
         Number("NAXIS1", naxis1) + Number("NAXIS2", naxis2);
}

// A 2x2 image of 16-bit pixels whose header holds `extra` after its
// mandatory cards.
std::string PrimaryWith(const std::string &extra) {
  // One zero block holds the 8 data bytes of the 2x2 image.
  return Header(PrimaryCards(2, 2) + extra) + std::string(kBlock, '\0');
}

// The mandatory cards of a 2x2 16-bit image extension, without END.
std::string ImageExtensionCards() {
  return Card("XTENSION= 'IMAGE   '") + Number("BITPIX", 16) + Number("NAXIS", 2) +
         Number("NAXIS1", 2) + Number("NAXIS2", 2) + Number("PCOUNT", 0) + Number("GCOUNT", 1);
}

// A string value that runs to the end of its card without a closing quote.
std::string Unclosed(const char *keyword) {
  // 8 + 3 + 70 characters overflow the card, so Card cuts the result to 80 and 69 '<' run to the
  // last column with no closing quote.
  return Card((std::string(keyword) + "        ").substr(0, 8) + "= '" + std::string(70, '<'));
}

// A binary table as the first unit, its cards up to byte 1120 sound, then
// a column name whose quote is never closed.
std::string TableFirstUnclosedName() {
  std::string cards = Card("XTENSION= 'BINTABLE'") + Number("BITPIX", 8) + Number("NAXIS", 2) +
                      Number("NAXIS1", 7) + Number("NAXIS2", 2) + Number("PCOUNT", 0) +
                      Number("GCOUNT", 1) + Number("TFIELDS", 12);
  // The 8 fixed cards take 640 bytes, and six TFORM cards bring the total to 1120, so the unclosed
  // TTYPE3 card starts at byte 1120.
  for (int n = 1; cards.size() < 1120; ++n) {
    cards += Card("TFORM" + std::to_string(n) + "  = '0A      '");
  }
  // Padded with spaces, with no END card and no data block.
  return Padded(cards + Unclosed("TTYPE3"), ' ');
}

// Cards whose text is cut short by a run of newlines, so that every card
// after them starts in the middle of a card.
std::string ShiftedByNewlines(const std::string &cards) {
  // Cuts 20 characters into the sixth card (byte 420) and inserts 30 newlines, shifting every
  // later byte by 30. The cards must reach at least byte 420; the callers pass seven or nine
  // cards.
  return cards.substr(0, 5 * kCard + 20) + std::string(30, '\n') + cards.substr(5 * kCard + 20);
}

// The message paired with code 1121 for most of the damaged files.
const char *kEof = "FXF: EOF encountered while reading FITS file";

}  // namespace

// Each entry holds the file name, the bytes, the code, the message, and whether the image name
// follows the message.
const std::vector<BrokenFits> &BrokenFitsFiles() {
  // cut_card keeps 3 cards and 40 characters of the fourth (280 bytes). text_after_end overwrites
  // bytes 403 to 406, just after "END" at byte 400, with "/ x ". data_beyond_file declares 100000
  // x 100000 pixels but has no data block. naxis8 carries 256 pixels, 512 bytes, in one block.
  static const std::vector<BrokenFits> files{
      {"text.fits", "This is a note, not a FITS file.\n", 1121, kEof, true},
      {"empty.fits", "", 1121, kEof, true},
      {"cut_card.fits", Primary(2, {4, 3}).substr(0, 3 * kCard + 40), 1121, kEof, true},
      {"naxis_negative.fits", Primary(-3, {}), 1122, "FXF: bad FITS file NAXIS value", false},
      {"naxis_999999.fits", Primary(999999, {1, 1}), 1122, "FXF: bad FITS file NAXIS value",
       false},
      {"naxis8.fits", Primary(8, {2, 2, 2, 2, 2, 2, 2, 2}), 803,
       "Image is illegally dimensioned", true},
      {"axis_negative.fits", Primary(2, {-4, 3}), 804, "Negative or zero length dimension",
       true},
      {"table_first.fits", DamagedTable(), 1121, kEof, true},
      {"simple_false.fits",
       Header(Card("SIMPLE  =                    F") + Number("BITPIX", 16) + Number("NAXIS", 0)),
       1123, "FXF: SIMPLE keyword value is not standard", false},
      {"table_first_unclosed.fits", TableFirstUnclosedName(), 1121, kEof, true},
      {"unclosed_string.fits", PrimaryWith(Unclosed("OBJECT")), 1121, kEof, true},
      {"shifted_cards.fits",
       Header(ShiftedByNewlines(PrimaryCards(2, 2) + Card("OBJECT  = 'shifted'") +
                                Card("INSTRUME= 'WFPC2   '"))) +
           std::string(kBlock, '\0'),
       1121, kEof, true},
      {"control_character.fits", PrimaryWith(Card("OBJECT  = 'tab\there'")), 1121, kEof, true},
      {"lower_case_keyword.fits", PrimaryWith(Card("object  = 'lower'")), 1121, kEof, true},
      {"bitpix_13.fits",
       Header(Card("SIMPLE  =                    T") + Number("BITPIX", 13) + Number("NAXIS", 0)),
       1121, kEof, true},
      {"naxis_again.fits", PrimaryWith(Number("NAXIS", 40)), 1121, kEof, true},
      {"naxis9_later.fits", PrimaryWith(Number("NAXIS9", 5)), 1121, kEof, true},
      {"no_end.fits", Padded(PrimaryCards(2, 2), ' ') + std::string(kBlock, '\0'), 1121, kEof,
       true},
      {"text_after_end.fits", PrimaryWith("").replace(5 * kCard + 3, 4, "/ x "), 1121, kEof,
       true},
      {"data_beyond_file.fits", Header(PrimaryCards(100000, 100000)), 1121, kEof, true},
  };
  return files;
}

// The primary and data locals are rebuilt on every call, but only the static initializer reads
// them, and it runs once.
const std::vector<BrokenFits> &DamagedExtensionFiles() {
  // A sound 2x2 primary with three extra keywords; each entry below appends one damaged extension
  // to it.
  const std::string primary = PrimaryWith(Card("INSTRUME= 'WFPC2   '") +
                                           Card("FILTER  = 'F555W   '") + Number("DETECTOR", 2));
  const std::string data(kBlock, '\0');
  // extension_cut appends 160 bytes, two cards' worth, not padded to a block; mask_of_40_axes is a
  // one-column binary table carrying ZIMAGE and ZNAXIS = 40.
  static const std::vector<BrokenFits> files{
      {"extension_unclosed.fits",
       primary + Header(ImageExtensionCards() + Unclosed("EXTNAME")) + data, 1121, kEof, true},
      {"extension_shifted.fits",
       primary +
           Header(ShiftedByNewlines(ImageExtensionCards() + Card("EXTNAME = 'SCI     '") +
                                    Card("DETECTOR=                    2"))) +
           data,
       1121, kEof, true},
      {"extension_naxis3_later.fits",
       primary + Header(ImageExtensionCards() + Number("NAXIS3", 4000000)) + data, 1121, kEof,
       true},
      {"extension_cut.fits", primary + std::string(160, 'x'), 1121, kEof, true},
      {"mask_of_40_axes.fits",
       primary +
           Header(Card("XTENSION= 'BINTABLE'") + Number("BITPIX", 8) + Number("NAXIS", 2) +
                  Number("NAXIS1", 8) + Number("NAXIS2", 1) + Number("PCOUNT", 0) +
                  Number("GCOUNT", 1) + Number("TFIELDS", 1) +
                  Card("TTYPE1  = 'COMPRESSED_DATA'") + Card("TFORM1  = '1PI(100)'") +
                  Card("ZIMAGE  =                    T") + Card("ZCMPTYPE= 'PLIO_1  '") +
                  Number("ZNAXIS", 40)) +
           data,
       803, "Image is illegally dimensioned", true},
  };
  return files;
}

// Primary(2, {2, 2}) is one header block and one data block, so the damaged table starts at byte
// 5760.
std::string ImageThenDamagedTable() { return Primary(2, {2, 2}) + DamagedTable(); }

// NAXIS1 = 4 matches the single 4-byte column of format 1E; one zero block holds its one row.
std::string ImageThenTable() {
  return Primary(2, {2, 2}) +
         Header(Card("XTENSION= 'BINTABLE'") + Number("BITPIX", 8) + Number("NAXIS", 2) +
                Number("NAXIS1", 4) + Number("NAXIS2", 1) + Number("PCOUNT", 0) +
                Number("GCOUNT", 1) + Number("TFIELDS", 1) + Card("TTYPE1  = 'FLUX    '") +
                Card("TFORM1  = '1E      '")) +
         std::string(kBlock, '\0');
}

// Binary mode writes the zero and newline bytes unchanged, and trunc replaces any earlier file of
// the same name.
void WriteBrokenFits(const std::string &dir) {
  for (const BrokenFits &file : BrokenFitsFiles()) {
    std::ofstream out(dir + "/" + file.leaf, std::ios::binary | std::ios::trunc);
    out << file.bytes;
  }
}

// Works like WriteBrokenFits, for the damaged-extension table.
void WriteDamagedExtensions(const std::string &dir) {
  for (const BrokenFits &file : DamagedExtensionFiles()) {
    std::ofstream out(dir + "/" + file.leaf, std::ios::binary | std::ios::trunc);
    out << file.bytes;
  }
}

}  // namespace brask_test
