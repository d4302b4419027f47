// Program entry: options and file names from the command line, then the
// driver. Exit status 1 after any warning; fatal messages exit at once.
#include <cstdlib>
#include <string>
#include <vector>

#include "brask.h"
#include "driver.h"
#include "kelmlib.h"

namespace {

// The name list: the program name, then the files (wildcards expanded).
std::vector<std::string> param;
int nparam = 0;

void free_param() {
  param.clear();
  param.shrink_to_fit();
  nparam = 0;
}

}  // namespace

int main(int argc, char **argv) {
  c_irafinit(argc, argv);

  init_option();
  param.emplace_back(argc > 0 ? argv[0] : "");
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i]) != 0) {
      put_option(argv[i]);
    } else {
      wild_expand(argv[i], param);
    }
  }
  nparam = static_cast<int>(param.size());

  print_ver();

  // Handlers run in reverse: the names are freed first, then the options.
  std::atexit(free_option);
  std::atexit(free_param);

  task(param);
  return kelm_errorflag != 0 ? 1 : 0;
}
