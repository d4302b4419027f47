// How FITS column keywords (TFORM, TDISP, TSCAL, TZERO, TNULL) map onto the
// table library's column descriptors, in both directions. Pure functions:
// no file is touched here.
#ifndef KELM_TABLES_FITS_FITS_MAPPING_H_
#define KELM_TABLES_FITS_FITS_MAPPING_H_

#include <string>

namespace tables::fits {

// What one FITS column becomes.
struct ColumnMapping {
  int stored_type = 0;   // the type as stored in the file, before scaling
  int type = 0;          // the type callers see
  int nelem = 1;         // element count
  int length = 0;        // field length, 2-byte units
  std::string format;    // print format
  char letter = 0;       // TFORM letter, upper case ('X' bits, 'C' complex, ...)
  // TDISP asked for a field wider (or more digits) than a cell's text can
  // have, and the format without TDISP is used instead.
  bool display_refused = false;
};

// tbftya: one column of an ASCII table.
ColumnMapping tbftya(const std::string& tform, const std::string& tdisp, double tscal,
                     double tzero);
// tbftyb: one column of a binary table. An X column's elements are its bits;
// a C column's elements are the real and imaginary parts of its values, so
// 2r elements for rC. A text column's elements are strings of `text_width`
// characters when that is given (the FITS library's element width, which
// for rA takes the first axis of TDIM), else of TFORM's w, else of r.
ColumnMapping tbftyb(const std::string& tform, const std::string& tdisp, double tscal,
                     double tzero, long text_width = 0);

// The binary TFORM of a column of stored type `stored_type` and `nelem`
// elements: 1D, 5J, 12A, 40A8.
std::string BinaryTform(int stored_type, int nelem);
// tbftfo: the TFORM of a new column of an ASCII table.
std::string tbftfo(int type, int width, const std::string& format);
// tbfptf: the TDISP code of a print format (%12.5f gives F12.5), cut at
// maxlen.
std::string tbfptf(const std::string& format, std::size_t maxlen = 255);

// TNULL of a new binary column of stored type `stored_type`; 0 when it gets
// none.
long BinaryNull(int stored_type);

// tbfres: whether the keyword belongs to the table structure.
bool tbfres(const std::string& keyword);

}  // namespace tables::fits

#endif  // KELM_TABLES_FITS_FITS_MAPPING_H_
