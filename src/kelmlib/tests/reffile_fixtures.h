// Reference files for the reference-file and catalog tests: FITS images and
// tables written with CFITSIO, images in IRAF's own format written through
// the image bindings, and whole small text files.
#ifndef KELM_SRC_KELMLIB_TESTS_REFFILE_FIXTURES_H_
#define KELM_SRC_KELMLIB_TESTS_REFFILE_FIXTURES_H_

#include <string>
#include <utility>
#include <vector>

namespace reffile_test {

// Header keywords as name and value; a value that reads as an integer is
// written as one, any other as text.
using Keywords = std::vector<std::pair<std::string, std::string>>;

// One image HDU; no axes makes a header-only unit.
struct Image {
  int bitpix = 16;
  std::vector<long> axes;
  Keywords keywords;
};

// One binary table HDU of text columns; rows[r][c] is the cell.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  Keywords keywords;
};

// Writes path (replacing it): the images in order, the first primary, then
// the tables as extensions.
void WriteFits(const std::string &path, const std::vector<Image> &images,
               const std::vector<Table> &tables = {});

// An image in IRAF's own format (name.imh and its pixel file), 2-D real,
// written through the image bindings; keywords added as text.
void WriteImh(const std::string &name, long nx, long ny, const Keywords &keywords);

// A binary table file of text columns (text_width characters each) written
// through the table bindings; rows[r][c] is the cell. Keywords are added as
// text.
void WriteTable(const std::string &path, const std::vector<std::string> &columns,
                const std::vector<std::vector<std::string>> &rows,
                const Keywords &keywords = {}, int text_width = 20);

void WriteText(const std::string &path, const std::string &text);
// The whole file as it is on disk (empty when it cannot be read).
std::string ReadText(const std::string &path);

// Runs c_irafinit once per process.
void StartIraf();

}  // namespace reffile_test

#endif  // KELM_SRC_KELMLIB_TESTS_REFFILE_FIXTURES_H_
