#include "broken_fits.h"

#include <fstream>
#include <initializer_list>

namespace brask_test {
namespace {

constexpr std::size_t kCard = 80;
constexpr std::size_t kBlock = 2880;

std::string Card(const std::string &text) { return (text + std::string(kCard, ' ')).substr(0, kCard); }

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
  long pixels = axes.size() > 0 ? 1 : 0;
  for (long length : axes) {
    header += Number(("NAXIS" + std::to_string(n++)).c_str(), length);
    pixels *= length > 0 ? length : 0;
  }
  header += Card("END");
  header.resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');
  const std::size_t data = static_cast<std::size_t>(pixels) * 2;
  return header + std::string((data + kBlock - 1) / kBlock * kBlock, '\0');
}

// A binary table claiming more than 999 columns: the FITS library would
// size its column table from the count.
std::string DamagedTable() {
  std::string header = Card("XTENSION= 'BINTABLE'") + Number("BITPIX", 8) + Number("NAXIS", 2) +
                       Number("NAXIS1", 4) + Number("NAXIS2", 1) + Number("PCOUNT", 0) +
                       Number("GCOUNT", 1) + Number("TFIELDS", 10'000'000'000'000) + Card("END");
  header.resize(kBlock, ' ');
  return header + std::string(kBlock, '\0');
}

const char *kEof = "FXF: EOF encountered while reading FITS file";

}  // namespace

const std::vector<BrokenFits> &BrokenFitsFiles() {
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
  };
  return files;
}

std::string ImageThenDamagedTable() { return Primary(2, {2, 2}) + DamagedTable(); }

void WriteBrokenFits(const std::string &dir) {
  for (const BrokenFits &file : BrokenFitsFiles()) {
    std::ofstream out(dir + "/" + file.leaf, std::ios::binary | std::ios::trunc);
    out << file.bytes;
  }
}

}  // namespace brask_test
