// Binary table files of both orders: the input is the file. It is read
// through every get family, then changed through the put families and read
// again.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartTables();
  fuzz::WriteFile("input.tab", fuzz::AsText(data, size));
  fuzz::ExerciseTable("input.tab", true);
  return 0;
}
