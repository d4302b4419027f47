/*
 * Builds the small reference files that the reffile tests read: FITS images and binary tables
 * through CFITSIO, IRAF-format images and tables through the brask bindings, and raw text files.
 * WriteFits threads one CFITSIO status through every call and reports a single gtest failure after
 * closing. WriteImh and WriteTable check c_iraferr after each binding call and leave through
 * ASSERT at the first error. Every writer removes its target first, so a rerun starts from
 * scratch. The Reffiles suite calls StartIraf before it uses the brask writers.
 */
#include "reffile_fixtures.h"

#include <fitsio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brask.h"
#include "gtest/gtest.h"

namespace reffile_test {

namespace {

// Accepts a string only when strtol consumes all of it. "12" and " -3" pass, because strtol skips
// leading blanks and reads a sign. "12a", "1.5" and "4 " fail.
bool is_integer(const std::string &s) {
  if (s.empty()) return false;
  char *end = nullptr;
  std::strtol(s.c_str(), &end, 10);
  // With no digits at all strtol leaves end at the start of the string, so a lone sign or blank
  // text is also rejected here.
  return *end == '\0';
}

// fits_update_key replaces an existing keyword of the same name instead of adding a second one.
// Integer-looking values go in as TLONG, so the header holds a number; any other value is written
// as a string. Once *status is nonzero, later CFITSIO calls do nothing.
void write_keywords(fitsfile *f, const Keywords &keywords, int *status) {
  for (const auto &[name, value] : keywords) {
    if (is_integer(value)) {
      long v = std::strtol(value.c_str(), nullptr, 10);
      fits_update_key(f, TLONG, name.c_str(), &v, nullptr, status);
    } else {
      // fits_update_key takes a non-const pointer, so the value's buffer is cast.
      fits_update_key(f, TSTRING, name.c_str(), const_cast<char *>(value.c_str()), nullptr,
                      status);
    }
  }
}

}  // namespace

void WriteFits(const std::string &path, const std::vector<Image> &images,
               const std::vector<Table> &tables) {
  // fits_create_file will not create over an existing file, so any earlier file is deleted first.
  std::filesystem::remove(path);
  fitsfile *f = nullptr;
  int status = 0;
  fits_create_file(&f, path.c_str(), &status);
  for (const Image &image : images) {
    std::vector<long> axes = image.axes;
    // The first image becomes the primary HDU, and each later one is appended as an image
    // extension. The axes are copied because CFITSIO takes a non-const long pointer.
    fits_create_img(f, image.bitpix, static_cast<int>(axes.size()), axes.data(), &status);
    write_keywords(f, image.keywords, &status);
    long count = 1;
    // The pixel count is the product of the axes, for example {3, 2} gives 6. With no axes the
    // count stays 1, but the empty check below writes no data, so the unit is header-only.
    for (long a : axes) count *= a;
    if (!axes.empty()) {
      std::vector<double> pixels(static_cast<std::size_t>(count));
      // Each pixel holds its 0-based index, 0 to 5 for {3, 2}. It is written as TDOUBLE and
      // CFITSIO converts it to the HDU's bitpix.
      for (long i = 0; i < count; ++i) pixels[static_cast<std::size_t>(i)] = i;
      fits_write_img(f, TDOUBLE, 1, count, pixels.data(), &status);
    }
  }
  for (const Table &table : tables) {
    std::vector<char *> names, forms;
    std::vector<std::string> form_text;
    for (const std::string &c : table.columns) {
      // Each column's width is its longest cell, at least 1, written as a TFORM such as "7A". For
      // example, ACCUM, TIMETAG and ACQ give "7A". names.size() is the current column index
      // because the name is pushed only after the scan. Every row must have a cell for each
      // column.
      std::size_t width = 1;
      for (const auto &row : table.rows) {
        width = std::max(width, row[names.size()].size());
      }
      form_text.push_back(std::to_string(width) + "A");
      names.push_back(const_cast<char *>(c.c_str()));
    }
    // The pointers are taken only once form_text has stopped growing. Pushing into it earlier
    // could reallocate the vector and move the short strings' buffers.
    for (std::string &form : form_text) forms.push_back(form.data());
    // The table is created with zero rows; fits_write_col extends it as rows past the end are
    // written.
    fits_create_tbl(f, BINARY_TBL, 0, static_cast<int>(names.size()), names.data(),
                    forms.data(), nullptr, nullptr, &status);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      for (std::size_t c = 0; c < names.size(); ++c) {
        char *cell = const_cast<char *>(table.rows[r][c].c_str());
        // CFITSIO counts columns and rows from 1, so rows[r][c] lands in column c+1, row r+1.
        fits_write_col(f, TSTRING, static_cast<int>(c + 1), static_cast<LONGLONG>(r + 1), 1,
                       1, &cell, &status);
      }
    }
    // The table's keywords are written after its rows, into the extension that is still current.
    write_keywords(f, table.keywords, &status);
  }
  fits_close_file(f, &status);
  // CFITSIO skips every call once status is set, so the code checked here is the first error.
  // FAIL() then returns from this void function.
  if (status != 0) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    FAIL() << "CFITSIO " << status << " writing " << path << ": " << text;
  }
}

void WriteImh(const std::string &name, long nx, long ny, const Keywords &keywords) {
  // Both halves are removed so that no leftover header or pixel file from an earlier run remains.
  for (const char *ext : {".imh", ".pix"}) std::filesystem::remove(name + ext);
  const brask_handle im = c_immap((name + ".imh").c_str(), BRASK_NEW_IMAGE, 0);
  // ASSERT_EQ returns from this void function, so an error stops the write at the first failing
  // call.
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  c_impndim(im, 2);
  c_implen(im, 1, nx);
  c_implen(im, 2, ny);
  c_imptypepix(im, 6);
  for (long y = 1; y <= ny; ++y) {
    float *line = c_impl2r(im, y);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    // Pixel (x, y) holds x + y, with x counted from 0 and y from 1. In a 3x2 image row 1 is 1, 2,
    // 3 and row 2 is 2, 3, 4.
    for (long x = 0; x < nx; ++x) line[x] = static_cast<float>(x + y);
  }
  for (const auto &[key, value] : keywords) {
    // Every keyword is added as text, even integer-looking ones, unlike WriteFits.
    c_imastr(im, key.c_str(), value.c_str());
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }
  c_imunmap(im);
  // This check covers the unmap, which is the last step of the write.
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

void WriteTable(const std::string &path, const std::vector<std::string> &columns,
                const std::vector<std::vector<std::string>> &rows, const Keywords &keywords,
                int text_width) {
  std::filesystem::remove(path);
  const brask_handle tp = c_tbtopn(path.c_str(), BRASK_TB_NEW_FILE, 0);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  std::vector<brask_handle> handles(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The width is passed negated, giving the text columns of text_width characters that the
    // header describes. handles[c] receives the column's handle for c_tbeptt.
    c_tbcdef1(tp, &handles[c], columns[c].c_str(), "", "", -text_width, 1);
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }
  // The order is fixed: columns are defined first, then c_tbtcre creates the table, and only then
  // are cells put.
  c_tbtcre(tp);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Table rows are counted from 1 here, so rows[0] goes to row 1.
      c_tbeptt(tp, handles[c], static_cast<int>(r + 1), rows[r][c].c_str());
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    }
  }
  for (const auto &[key, value] : keywords) {
    c_tbhadt(tp, key.c_str(), value.c_str());
    ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  }
  c_tbtclo(tp);
  ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
}

void WriteText(const std::string &path, const std::string &text) {
  // The file is truncated, so any old content is replaced. Binary mode writes "\n" unchanged.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Streaming rdbuf copies the whole file. When the file did not open, nothing is copied and the
  // result is empty.
  text << in.rdbuf();
  return text.str();
}

void StartIraf() {
  // The function-local static runs c_irafinit once per process, however often StartIraf is called.
  static const bool started = [] {
    c_irafinit(0, nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace reffile_test
