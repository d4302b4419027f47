// Tables as reference files, through the table bindings.
#include <climits>
#include <cstdio>
#include <vector>

#include "brask.h"
#include "reffile_kinds.h"

namespace {

// The column's handle, or 0 when the table has no such column.
brask_handle find_column(std::int64_t handle, const char *name) {
  brask_handle column = 0;
  c_tbcfnd1(handle, name, &column);
  return c_iraferr() != 0 ? 0 : column;
}

// The table library's reason for the failure of the last call, under the
// line that names the call and the file.
void print_table_error() {
  std::fprintf(stderr, "  %s (%d)\n", c_iraferrmsg(), c_iraferr());
}

int clamp_int(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

}  // namespace

namespace reffile_kinds {

bool open_table(const std::string &path, const std::string &shown, int mode,
                std::int64_t *handle) {
  if (c_tbtacc(path.c_str()) == 0 || c_iraferr() != 0) {
    std::fprintf(stderr, "c_tbtacc failed on %s\n", shown.c_str());
    // The access test keeps no reason; the open it stands for gives it.
    const brask_handle tp = c_tbtopn(path.c_str(), BRASK_TB_READ_ONLY, 0);
    if (c_iraferr() == 0) {
      c_tbtclo(tp);
    } else {
      print_table_error();
    }
    return false;
  }
  const brask_handle tp = c_tbtopn(path.c_str(), mode, 0);
  if (c_iraferr() != 0) {
    std::fprintf(stderr, "c_tbtopn failed on %s\n", shown.c_str());
    print_table_error();
    return false;
  }
  *handle = tp;
  return true;
}

void close_table(std::int64_t handle) {
  c_tbtclo(handle);
  c_iraferr();
}

int get_table_header(std::int64_t handle, const char *keyword, char *out, std::size_t n) {
  std::vector<char> text(n + 1, '\0');
  c_tbhgtt(handle, keyword, text.data(), clamp_int(n));
  if (c_iraferr() != 0) {
    give(out, n, "");
    return -1;
  }
  give(out, n, text.data());
  return 0;
}

int get_table_cell(std::int64_t handle, const char *column, int row, char *out,
                   std::size_t n) {
  const brask_handle cp = find_column(handle, column);
  if (cp != 0) {
    std::vector<char> text(n + 1, '\0');
    c_tbegtt(handle, cp, row, text.data(), clamp_int(n));
    if (c_iraferr() == 0) {
      give(out, n, text.data());
      return 0;
    }
  }
  give(out, n, "");
  return -1;
}

bool put_table_cell(std::int64_t handle, const char *column, int row, const char *value) {
  const brask_handle cp = find_column(handle, column);
  if (cp == 0) return false;
  c_tbeptt(handle, cp, row, value);
  return c_iraferr() == 0;
}

bool put_table_header(std::int64_t handle, const char *keyword, const char *value) {
  c_tbhadt(handle, keyword, value);
  return c_iraferr() == 0;
}

int count_table_rows(std::int64_t handle) {
  const int rows = c_tbpsta(handle, BRASK_TB_NROWS);
  return c_iraferr() != 0 ? -1 : rows;
}

}  // namespace reffile_kinds
