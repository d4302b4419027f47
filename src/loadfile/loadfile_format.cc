// The byte layout of a load file, as written.
#include <cstring>
#include <string>

#include "loadfile.h"

namespace {

constexpr const char *kCommentName = "COMMENT";

// "COMMENT =" and the value as it stands: a COMMENT may span lines and keeps
// its leading blank; it always ends the block it belongs to.
void append_comment(std::string *out, const char *value) {
  *out += "COMMENT =";
  *out += value;
  const std::size_t n = std::strlen(value);
  if (n == 0 || value[n - 1] != '\n') *out += '\n';
}

void append_entry(std::string *out, const char *name, const char *value) {
  *out += name;
  *out += " = ";
  *out += value;
  *out += '\n';
}

}  // namespace

std::string format_loadfile(const LoadTable *t) {
  std::string out;
  const char *comment = nullptr;
  for (int i = 0; i < t->keynames.count; ++i) {
    const char *name = get_text(&t->keynames, i);
    const char *value = get_text(&t->keyvals, i);
    if (std::strcmp(name, kCommentName) == 0) {
      comment = value;
    } else {
      append_entry(&out, name, value);
    }
  }
  if (comment != nullptr) append_comment(&out, comment);
  out += "ENDHEADER\n\n";

  const int comment_col = find_text(&t->colnames, kCommentName);
  for (int r = 0; r < t->nrow; ++r) {
    for (int c = 0; c < t->ncol; ++c) {
      if (c == comment_col) continue;
      append_entry(&out, get_text(&t->colnames, c), get_tab_cell_bynum(t, c, r));
    }
    if (comment_col >= 0) append_comment(&out, get_tab_cell_bynum(t, comment_col, r));
    out += "ENDROW\n\n";
  }
  out += "ENDFILE\n";
  return out;
}
