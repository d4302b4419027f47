// Load files: the reader over any bytes, and the writer's layout of what
// the reader accepted.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "loadfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("input.lod");
  fuzz::WriteFile(path, fuzz::AsText(data, size));
  LoadTable* table = read_loadfile(path.c_str());
  if (table != nullptr) {
    format_loadfile(table);
    free_table(table);
  }
  return 0;
}
