// Command-line options: each line is one argument; the first also serves
// as a list of defaults. Every stored option is then read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kelmlib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CatchKelmMessages();
  const std::vector<std::string> args = fuzz::Lines(fuzz::AsText(data, size));
  init_option();
  try {
    for (const std::string& arg : args) {
      if (is_option(arg.c_str())) put_option(arg.c_str());
    }
    if (!args.empty()) def_option(args.front().c_str());
    const char* name = nullptr;
    const char* value = nullptr;
    for (int i = 0; each_option(i, &name, &value) >= 0; ++i) get_option(name);
  } catch (const fuzz::KelmFatal&) {
  }
  free_option();
  return 0;
}
