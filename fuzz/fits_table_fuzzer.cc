// FITS tables: the input is the file; its first two extensions are read as
// tables, and the first is then changed and read again.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartTables();
  fuzz::WriteFile("input.fits", fuzz::AsText(data, size));
  fuzz::ExerciseTable("input.fits[2]", false);
  fuzz::ExerciseTable("input.fits[1]", true);
  return 0;
}
