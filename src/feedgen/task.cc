// The driver: one catalog, then the pipeline once per file.
#include <string>
#include <vector>

#include "driver.h"
#include "kelmlib.h"
#include "loadfile.h"

#ifndef KELM_SITE_DIR
#error "KELM_SITE_DIR must name the site directory of the catalog"
#endif

std::string catalog_path() {
  return std::string(KELM_SITE_DIR) + "/tools/data/kelmcatalog.dat";
}

void task(const std::vector<std::string> &names) {
  // The read-only login's password lies beside this program's own catalog,
  // whichever site directory it was built for.
  const std::string password_file =
      std::string(KELM_SITE_DIR) + "/" + kReadonlyPasswordFile;
  set_readonly_password_file(password_file.c_str());
  LoadTablePtr catalog(open_lookup(catalog_path().c_str(), kCatalogColumns));
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (is_datafile(names[i].c_str()) != 0) continue;
    feedgen(catalog.get(), names[i].c_str());
  }
  close_lookup(catalog.release());
}
