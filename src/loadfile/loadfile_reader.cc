// Reading a load file back into a load table.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "loadfile.h"

namespace {

// The end words are recognised within the first this many characters.
constexpr std::size_t kEndWordWindow = 20;

constexpr const char *kCommentName = "COMMENT";

bool is_blank_or_control(unsigned char c) { return c <= ' ' || c == 0x7f; }

bool is_blank_line(const std::string &line) {
  for (unsigned char c : line) {
    if (!is_blank_or_control(c)) return false;
  }
  return true;
}

bool is_comment_line(const std::string &line) {
  for (unsigned char c : line) {
    if (!is_blank_or_control(c)) return c == '#';
  }
  return false;
}

// ENDROW, ENDHEADER or ENDFILE in any case, trailing blanks allowed; leading
// blanks make it an ordinary content line.
int refine_end_word(const std::string &line) {
  std::string word = line.substr(0, kEndWordWindow);
  while (!word.empty() && is_blank_or_control(static_cast<unsigned char>(word.back()))) {
    word.pop_back();
  }
  strucase(word.data());
  if (word == "ENDROW") return kTokenEndRow;
  if (word == "ENDHEADER") return kTokenEndHeader;
  if (word == "ENDFILE") return kTokenEndFile;
  return kTokenContent;
}

// Opens path for reading; a directory is no load file.
bool open_for_reading(const char *path, LoadReader *r) {
  r->file.reset(std::fopen(path, "rb"));
  if (!r->file) return false;
  struct stat st;
  return fstat(fileno(r->file.get()), &st) == 0 && !S_ISDIR(st.st_mode);
}

// One content line of the header or of the reader's current row.
bool take_content(LoadTable *t, LoadReader *r, bool in_header) {
  if (r->continuation) {
    return in_header ? cat_tab_key(t, kCommentName, r->line.c_str()) == 0
                     : cat_tab_cell(t, kCommentName, r->row, r->line.c_str()) == 0;
  }
  const std::size_t eq = r->line.find('=');
  if (eq == std::string::npos) return false;
  std::string name = r->line.substr(0, eq);
  std::string value = r->line.substr(eq + 1);
  strucase(strclean(name.data()));
  name.resize(std::char_traits<char>::length(name.c_str()));
  if (name == kCommentName) {
    r->continuation = true;  // the rest of the line, exactly as it stands
  } else {
    strclean(value.data());
  }
  return in_header ? put_tab_key(t, name.c_str(), value.c_str()) == 0
                   : put_tab_cell(t, name.c_str(), r->row, value.c_str()) == 0;
}

LoadTable *syntax_error(const LoadReader &r) {
  static std::string text;
  text = std::string(kLoadfileSyntaxError) + " at line " + std::to_string(r.lineno);
  lod_error = text.c_str();
  return nullptr;
}

}  // namespace

int which_load_token(LoadReader *reader) {
  LoadReader &r = *reader;
  r.line.clear();
  if (!r.file) return r.token = kTokenEndOfFile;
  // Lines of any length: the writer puts a whole value on one line, and a
  // file name may take 127 characters.
  int c = 0;
  while ((c = std::getc(r.file.get())) != EOF) {
    r.line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (r.line.empty()) return r.token = kTokenEndOfFile;
  ++r.lineno;
  if (r.line.back() != '\n') return r.token = kTokenSyntaxError;
  if (!r.continuation) {
    if (is_blank_line(r.line)) return r.token = kTokenBlank;
    if (is_comment_line(r.line)) return r.token = kTokenComment;
  }
  return r.token = refine_end_word(r.line);
}

LoadTable *read_loadfile(const char *path) {
  LoadReader r;
  if (!open_for_reading(path, &r)) {
    lod_error = kCannotOpenLoadfile;
    return nullptr;
  }
  LoadTablePtr t(create_table());

  for (bool in_header = true; in_header;) {
    switch (which_load_token(&r)) {
      case kTokenBlank:
      case kTokenComment:
        break;
      case kTokenEndHeader:
        in_header = false;
        break;
      case kTokenContent:
        if (!take_content(t.get(), &r, true)) return syntax_error(r);
        break;
      default:
        return syntax_error(r);
    }
  }

  r.row = 0;
  r.continuation = false;
  for (bool in_rows = true; in_rows;) {
    switch (which_load_token(&r)) {
      case kTokenBlank:
      case kTokenComment:
        break;
      case kTokenContent:
        if (!take_content(t.get(), &r, false)) return syntax_error(r);
        break;
      case kTokenEndRow:
        ++r.row;
        r.continuation = false;
        break;
      case kTokenEndFile:
        in_rows = false;
        r.continuation = false;
        break;
      default:
        return syntax_error(r);
    }
  }

  for (;;) {
    switch (which_load_token(&r)) {
      case kTokenBlank:
        break;
      case kTokenEndOfFile:
        return t.release();
      default:
        return syntax_error(r);
    }
  }
}
