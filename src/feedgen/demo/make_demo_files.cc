// Writes the demonstration's reference files into a directory:
//   bias_f555w.fits  a FITS image with its use-after date and pedigree
//   dark_f555w.imh   an image in IRAF's own format (and its .pix), without a
//                    use-after date, so the comparison file's date is taken
//   ccd_modes.tab    a binary table whose rows repeat observation modes
//
//   make_demo_files DIR
#include <fitsio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "brask.h"

namespace {

using Keywords = std::vector<std::pair<std::string, std::string>>;

// Every failure ends the program at once with status 1, and files already written stay in the
// directory.
[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "make_demo_files: %s\n", what.c_str());
  std::exit(1);
}

// The image and table calls signal failure only through the library's error state, so each step is
// followed by this check, which turns a nonzero c_iraferr into a fatal message naming that step.
void check_iraf(const std::string &what) {
  if (c_iraferr() != 0) fail(what + ": " + c_iraferrmsg());
}

// Writes a 16 by 16 image of 16-bit pixels, each 100 plus its index mod 7 (pixel 10 holds 103),
// and then each keyword as a string. CFITSIO calls do nothing once status is nonzero, so the
// single check after closing reports the first failure.
void write_fits_image(const std::string &path, const Keywords &keywords) {
  // Creating a FITS file over an existing one fails, so any old file is removed first.
  std::filesystem::remove(path);
  fitsfile *f = nullptr;
  int status = 0;
  long axes[2] = {16, 16};
  fits_create_file(&f, path.c_str(), &status);
  fits_create_img(f, SHORT_IMG, 2, axes, &status);
  std::vector<short> pixels(16 * 16);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<short>(100 + i % 7);
  fits_write_img(f, TSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
  for (const auto &[name, value] : keywords) {
    // fits_update_key takes a non-const value pointer, hence the cast; a keyword already present
    // is replaced.
    fits_update_key(f, TSTRING, name.c_str(), const_cast<char *>(value.c_str()), nullptr,
                    &status);
  }
  fits_close_file(f, &status);
  if (status != 0) {
    char text[FLEN_STATUS];
    fits_get_errstatus(status, text);
    fail(path + ": " + text);
  }
}

void write_iraf_image(const std::string &root, const Keywords &keywords) {
  for (const char *ext : {".imh", ".pix"}) std::filesystem::remove(root + ext);
  const brask_handle im = c_immap((root + ".imh").c_str(), BRASK_NEW_IMAGE, 0);
  check_iraf(root + ".imh");
  c_impndim(im, 2);
  c_implen(im, 1, 16);
  c_implen(im, 2, 16);
  c_imptypepix(im, 6);
  for (long y = 1; y <= 16; ++y) {
    // The error check comes before the 16 values are stored into the line's buffer.
    float *line = c_impl2r(im, y);
    check_iraf("writing " + root);
    for (long x = 0; x < 16; ++x) line[x] = 0.5f * static_cast<float>(x + y);
  }
  for (const auto &[name, value] : keywords) {
    c_imastr(im, name.c_str(), value.c_str());
    check_iraf(root + ": " + name);
  }
  c_imunmap(im);
  check_iraf("closing " + root);
  // The image library leaves a second link to the new header behind, named
  // "..<root>.imh"; it is the same file and would be met again by wildcards.
  const std::filesystem::path header(root + ".imh");
  std::filesystem::remove(header.parent_path() / (".." + header.filename().string()));
}

// Text columns of the given widths; rows[r][c] is the cell.
void write_binary_table(const std::string &path, const std::vector<std::string> &columns,
                        const std::vector<int> &widths,
                        const std::vector<std::vector<std::string>> &rows) {
  std::filesystem::remove(path);
  const brask_handle tp = c_tbtopn(path.c_str(), BRASK_TB_NEW_FILE, 0);
  check_iraf(path);
  // There is one handle per column, and it is reused for every cell of that column. widths must
  // have an entry per column, and every row a cell per column. All columns are defined before
  // c_tbtcre creates the table, and cells are written only after that.
  std::vector<brask_handle> handles(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    c_tbcdef1(tp, &handles[c], columns[c].c_str(), "", "", -widths[c], 1);
    check_iraf(path + ": column " + columns[c]);
  }
  c_tbtcre(tp);
  check_iraf("creating " + path);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Table rows count from 1, so rows[0] becomes row 1.
      c_tbeptt(tp, handles[c], static_cast<int>(r + 1), rows[r][c].c_str());
      check_iraf(path + ": row " + std::to_string(r + 1));
    }
  }
  c_tbtclo(tp);
  check_iraf("closing " + path);
}

}  // namespace

// Takes exactly one argument, or prints usage and exits with status 2. The trailing slash lets
// each leaf name be appended directly, and create_directories also makes missing parents.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_files DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::filesystem::create_directories(dir);
  // The library is started before any image or table call.
  c_irafinit(0, nullptr);

  write_fits_image(dir + "bias_f555w.fits", {{"INSTRUME", "WFPC2"},
                                             {"FILTER", "F555W"},
                                             {"DETECTOR", "2"},
                                             {"USEAFTER", "04/02/2002"},
                                             {"PEDIGREE", "INFLIGHT 01/01/2002-31/01/2002"}});
  write_iraf_image(dir + "dark_f555w", {{"FILTER", "F555W"},
                                        {"DETECTOR", "3"},
                                        {"PEDIGREE", "GROUND 15/11/2001"}});
  // Rows 1 and 3 are identical, as are rows 2 and 5, so five rows hold three distinct observation
  // modes. The 30-character pedigree texts fit the 40-character column.
  write_binary_table(dir + "ccd_modes.tab", {"DETECTOR", "CCDAMP", "GAIN", "PEDIGREE"},
                     {8, 4, 4, 40},
                     {{"WFC", "A", "1.0", "INFLIGHT 01/03/2002 30/06/2002"},
                      {"WFC", "B", "2.0", "INFLIGHT 01/03/2002 30/06/2002"},
                      {"WFC", "A", "1.0", "INFLIGHT 01/03/2002 30/06/2002"},
                      {"HRC", "A", "4.0", "GROUND 12/12/2001"},
                      {"WFC", "B", "2.0", "INFLIGHT 01/03/2002 30/06/2002"}});
  return 0;
}
