// The reference-file catalog: reading it, then matching file names against
// its rows (the files do not exist, so every match ends at the open).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "kelmlib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::StartTables();
  fuzz::CatchKelmMessages();
  static const std::string path = fuzz::ScratchPath("kelmcatalog.dat");
  fuzz::WriteFile(path, fuzz::AsText(data, size));
  LoadTable* catalog = nullptr;
  try {
    catalog = open_lookup(path.c_str(), kCatalogColumns);
    for (const char* name : {"absent.fits", "absent.tab", "absent.r0h", "absent"}) {
      find_lookup(catalog, name);
    }
  } catch (const fuzz::KelmFatal&) {
  }
  if (catalog != nullptr) close_lookup(catalog);
  return 0;
}
