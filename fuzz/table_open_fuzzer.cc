// Table open with any bracket part: the first byte picks a fixture table
// (row-ordered, column-ordered, text, FITS or damaged FITS), the rest is
// appended to its name; whatever opens is read.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MakeFixtureTables();
  if (size == 0) return 0;
  static const char* const kFixtures[] = {"rows.tab", "cols.tab", "t.txt", "t.fits",
                                          "damaged.fits"};
  const std::string name = kFixtures[data[0] % std::size(kFixtures)] +
                           std::string(fuzz::AsText(data + 1, size - 1));
  char file[256] = {}, extension[256] = {};
  std::int64_t hdu = 0;
  c_tbparse(name.c_str(), file, extension, 255, &hdu);
  c_tbtacc(name.c_str());
  const brask_handle table = c_tbtopn(name.c_str(), BRASK_TB_READ_ONLY, 0);
  fuzz::CheckStandardStreams();
  if (c_iraferr() != 0) return 0;
  char full[256] = {};
  c_tbtnam(table, full, 255);
  fuzz::ReadTable(table);
  c_tbtclo(table);
  return 0;
}
