// Tables as reference files.
//
// Minimal form: the table bindings are not linked yet, so no table opens.
#include <cstdio>

#include "reffile_kinds.h"

namespace reffile_kinds {

bool open_table(const std::string &path, int /*mode*/, std::int64_t * /*handle*/) {
  std::fprintf(stderr, "c_tbtacc failed on %s\n", path.c_str());
  return false;
}
void close_table(std::int64_t) {}
int get_table_header(std::int64_t, const char *, char *out, std::size_t n) {
  give(out, n, "");
  return -1;
}
int get_table_cell(std::int64_t, const char *, int, char *out, std::size_t n) {
  give(out, n, "");
  return -1;
}
bool put_table_cell(std::int64_t, const char *, int, const char *) { return false; }
bool put_table_header(std::int64_t, const char *, const char *) { return false; }
int count_table_rows(std::int64_t) { return -1; }

}  // namespace reffile_kinds
