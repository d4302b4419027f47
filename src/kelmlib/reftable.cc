// Tables as reference files, through the table bindings.
//
// Cells and header keywords are not reached yet: the table library does not
// offer element and header access so far, so those reads miss and writes
// are refused.
#include <cstdio>

#include "brask.h"
#include "reffile_kinds.h"

namespace reffile_kinds {

bool open_table(const std::string &path, int mode, std::int64_t *handle) {
  if (c_tbtacc(path.c_str()) == 0 || c_iraferr() != 0) {
    std::fprintf(stderr, "c_tbtacc failed on %s\n", path.c_str());
    return false;
  }
  const brask_handle tp = c_tbtopn(path.c_str(), mode, 0);
  if (c_iraferr() != 0) {
    std::fprintf(stderr, "c_tbtopn failed on %s\n", path.c_str());
    return false;
  }
  *handle = tp;
  return true;
}

void close_table(std::int64_t handle) {
  c_tbtclo(handle);
  c_iraferr();
}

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

int count_table_rows(std::int64_t handle) {
  const int rows = c_tbpsta(handle, BRASK_TB_NROWS);
  return c_iraferr() != 0 ? -1 : rows;
}

}  // namespace reffile_kinds
