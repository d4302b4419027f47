// Catalog access for the driver.
//
// Minimal form: the catalog file must open, and the table carries its path;
// its rows are not read yet, so no reference file is matched.
#include <cstdio>

#include "kelmlib.h"
#include "loadfile.h"

LoadTable *open_lookup(const char *path, const char * /*columns*/) {
  std::FILE *file = std::fopen(path, "r");
  if (file == nullptr) kelm_error(1, "%s", path);
  std::fclose(file);
  LoadTable *catalog = create_table();
  put_tab_key(catalog, "filename", path);
  return catalog;
}

void close_lookup(LoadTable *catalog) { free_table(catalog); }
