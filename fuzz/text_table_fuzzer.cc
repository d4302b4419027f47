// Text tables: the input is the file. It is read whole, then written back
// through one change and read again.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartTables();
  fuzz::WriteFile("input.txt", fuzz::AsText(data, size));
  fuzz::ExerciseTable("input.txt", true);
  return 0;
}
