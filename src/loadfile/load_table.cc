// The in-memory load table: header keywords, named columns, rows of cells.
#include "loadfile.h"

namespace {

// Cell item 0 is the shared empty string.
constexpr int kEmptyCell = 0;

int cell_index(const LoadTable *t, int col, int row) { return 1 + col + row * t->ncol; }

// Makes every cell of row `row` (== the cells already laid out before it) the
// shared empty string.
void clear_row(LoadTable *t, int row) {
  for (int c = 0; c < t->ncol; ++c) copy_text(&t->cells, kEmptyCell, cell_index(t, c, row));
}

bool shares_empty_cell(const LoadTable *t, int index) {
  const auto &offsets = t->cells.offsets.items;
  return offsets[static_cast<std::size_t>(index)] == offsets[kEmptyCell];
}

template <typename T>
T fail(const char *text, T result) {
  lod_error = text;
  return result;
}

// Appends a column, refused once the table has more than one row. An
// existing row 0 gets the shared empty string as the new column's cell; no
// row is made here.
int new_column(LoadTable *t, const char *name) {
  if (t->nrow > 1) return fail(kCannotCreateColumn, -1);
  add_text(&t->colnames, name);
  ++t->ncol;
  if (t->nrow == 1) copy_text(&t->cells, kEmptyCell, cell_index(t, t->ncol - 1, 0));
  return t->ncol - 1;
}

}  // namespace

LoadTable *create_table() {
  auto *t = new LoadTable;
  init_text(&t->keynames, 10, 100);
  init_text(&t->keyvals, 10, 400);
  init_text(&t->colnames, 10, 100);
  init_text(&t->cells, 100, 4000);
  add_text(&t->cells, "");
  return t;
}

void free_table(LoadTable *t) { delete t; }

int put_tab_key(LoadTable *t, const char *name, const char *value) {
  const int i = find_text(&t->keynames, name);
  if (i >= 0) {
    put_text(&t->keyvals, i, value);
  } else {
    add_text(&t->keynames, name);
    add_text(&t->keyvals, value);
  }
  return 0;
}

int cat_tab_key(LoadTable *t, const char *name, const char *text) {
  const int i = find_text(&t->keynames, name);
  if (i < 0) return fail(kKeywordNotFound, -1);
  cat_text(&t->keyvals, i, text);
  return 0;
}

const char *get_tab_key(const LoadTable *t, const char *name) {
  const int i = find_text(&t->keynames, name);
  if (i < 0) return fail<const char *>(kKeywordNotFound, nullptr);
  return get_text(&t->keyvals, i);
}

const char *get_tab_keyname_bynum(const LoadTable *t, int i) {
  if (i < 0 || i >= t->keynames.count) return fail<const char *>(kKeywordNotFound, nullptr);
  return get_text(&t->keynames, i);
}

const char *get_tab_keyval_bynum(const LoadTable *t, int i) {
  if (i < 0 || i >= t->keyvals.count) return fail<const char *>(kKeywordNotFound, nullptr);
  return get_text(&t->keyvals, i);
}

int add_tab_col(LoadTable *t, const char *name) {
  const int existing = find_text(&t->colnames, name);
  if (existing >= 0) return existing;
  const int c = new_column(t, name);
  if (c >= 0 && t->nrow == 0) {
    // Row 0 comes into being here; after trunc_table(t, 0) its old cells
    // are stale, so all of them start empty, not just the new column's.
    clear_row(t, 0);
    t->nrow = 1;
  }
  return c;
}

int get_tab_colnum(const LoadTable *t, const char *name) {
  const int c = find_text(&t->colnames, name);
  return c >= 0 ? c : fail(kColumnNotFound, -1);
}

const char *get_tab_colname(const LoadTable *t, int c) {
  if (c < 0 || c >= t->ncol) return fail<const char *>(kColumnNotFound, nullptr);
  return get_text(&t->colnames, c);
}

const char *get_tab_cell_bynum(const LoadTable *t, int col, int row) {
  if (col < 0 || col >= t->ncol) return fail<const char *>(kColumnNotFound, nullptr);
  if (row < 0 || row >= t->nrow) return fail<const char *>(kRowNotFound, nullptr);
  return get_text(&t->cells, cell_index(t, col, row));
}

const char *get_tab_cell(const LoadTable *t, const char *name, int row) {
  const int c = get_tab_colnum(t, name);
  if (c < 0) return nullptr;
  return get_tab_cell_bynum(t, c, row);
}

int put_tab_cell(LoadTable *t, const char *name, int row, const char *value) {
  // Unlike add_tab_col, a new column does not make row 0: on a table without
  // rows only row 0 can be written, so a row with no cells is never kept.
  int c = find_text(&t->colnames, name);
  if (c < 0) c = new_column(t, name);
  if (c < 0) return -1;
  if (row < 0 || row > t->nrow) return fail(kCannotCreateRow, -1);
  if (row == t->nrow) {
    clear_row(t, row);
    ++t->nrow;
  }
  put_text(&t->cells, cell_index(t, c, row), value);
  return 0;
}

int cat_tab_cell(LoadTable *t, const char *name, int row, const char *text) {
  const int c = get_tab_colnum(t, name);
  if (c < 0) return -1;
  if (row < 0 || row >= t->nrow) return fail(kRowNotFound, -1);
  const int index = cell_index(t, c, row);
  // An unwritten cell shares the one empty string with every other unwritten
  // cell; appending to that in place would write into all of them.
  if (shares_empty_cell(t, index)) {
    put_text(&t->cells, index, text);
  } else {
    cat_text(&t->cells, index, text);
  }
  return 0;
}

void trunc_table(LoadTable *t, int n) {
  if (n >= 0 && n < t->nrow) t->nrow = n;
}

LoadTableMark mark_table(const LoadTable *t) {
  return {t->nrow, t->cells.chars.len, t->cells.chars.last};
}

void rewind_table(LoadTable *t, const LoadTableMark &mark) {
  if (mark.rows < t->nrow) t->nrow = mark.rows;
  if (mark.bytes < t->cells.chars.len) {
    t->cells.chars.len = mark.bytes;
    t->cells.chars.last = mark.last;
  }
}
