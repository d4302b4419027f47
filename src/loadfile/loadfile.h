// loadfile: growable buffers, append-only string lists, the in-memory load
// table and the ".lod" load file that carries it.
//
// Nothing here prints. Every failure leaves its text in `lod_error` and is
// returned as -1 or nullptr; the caller decides how to report it.
//
// Strings handed out by the getters point into a list's buffer and stay valid
// until the next write to the same list (a write may move the buffer).
//
// One thread only: `lod_error` and the syntax-error text are process globals.
#ifndef KELM_SRC_LOADFILE_LOADFILE_H_
#define KELM_SRC_LOADFILE_LOADFILE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- Failure texts ----

// Text of the last failure; set on failure, never cleared here (callers may
// reset it to nullptr).
extern const char *lod_error;

inline constexpr const char *kKeywordNotFound = "Header keyword not found";
inline constexpr const char *kColumnNotFound = "Table column not found";
inline constexpr const char *kRowNotFound = "Table row not found";
inline constexpr const char *kCannotCreateColumn = "Cannot create table column";
inline constexpr const char *kCannotCreateRow = "Cannot create table row";
inline constexpr const char *kTextIndexOutOfBounds =
    "Text line index out of bounds";
inline constexpr const char *kCannotOpenLoadfile = "Cannot open loadfile";
// The reader reports "<this> at line <n>".
inline constexpr const char *kLoadfileSyntaxError = "Syntax error in loadile";
// Any write, flush, close or rename of a load file failed; the old file, if
// any, is left as it was.
inline constexpr const char *kCannotWriteLoadfile = "Cannot write loadfile";

// ---- Buffers ----

// 0-terminated strings stored one after another. A full buffer grows by
// `incr` bytes; a size of 0 or less given at set-up becomes 100.
struct CharBuf {
  std::vector<char> data;  // data.size() == cap
  int len = 0;             // bytes used
  int cap = 0;
  int incr = 100;
  int last = -1;           // where the last string starts; -1 while empty
};

struct IntBuf {
  std::vector<int> items;  // items.size() == cap
  int count = 0;
  int cap = 0;
  int incr = 100;
};

void init_char_buf(CharBuf *buf, int size);
void init_int_buf(IntBuf *buf, int size);
// Appends s with its 0 (s may point into buf itself); returns the offset
// where it starts.
int put_char_buf(CharBuf *buf, const char *s);
// Appends v; returns its index.
int put_int_buf(IntBuf *buf, int v);
// offset when the string there is the last one in the buffer, else -1.
int top_char_buf(const CharBuf *buf, int offset);
// Appends s to the last string in place (s may point into buf itself);
// returns where that string starts, or -1 when the buffer holds none. Its
// cost is that of s alone, however long the string has grown.
int cat_char_buf(CharBuf *buf, const char *s);

// ---- Text lists ----

// An append-only list of strings. Items are never removed and bytes never
// reclaimed: replacing an item appends a new copy and re-points the item.
// Two items may point to the same bytes (aliases). Indexes count from 0.
struct Text {
  CharBuf chars;
  IntBuf offsets;  // entry i: where item i starts in chars
  int count = 0;
};

void init_text(Text *list, int items, int bytes);
void free_text(Text *list);
// Appends a copy of s; returns its index.
int add_text(Text *list, const char *s);
// Item i, or nullptr with kTextIndexOutOfBounds outside 0..count-1.
const char *get_text(const Text *list, int i);
// Index of the first item equal to s, or -1 (no error text).
int find_text(const Text *list, const char *s);
// i in 0..count: item i becomes a copy of s (i == count appends); returns i,
// else -1 with kTextIndexOutOfBounds. s may point into the list itself.
int put_text(Text *list, int i, const char *s);
// from in 0..count-1, to in 0..count: item `to` becomes an alias of item
// `from` (to == count appends); returns to, else -1.
int copy_text(Text *list, int from, int to);
// Appends s to item i in place when item i is the last string of the buffer
// (its aliases see the text too); otherwise item i is first re-pointed to a
// copy of itself, leaving its aliases unchanged. Returns i, else -1.
int cat_text(Text *list, int i, const char *s);

// ---- Load table ----

// Header keywords with string values, named columns and rows of string
// cells. Cell item 0 is one empty string shared by every cell not yet
// written; the cell of column c and row r is item 1 + c + r * ncol.
struct LoadTable {
  Text keynames;  // in step with keyvals, in insertion order
  Text keyvals;
  Text colnames;
  Text cells;
  int nrow = 0;
  int ncol = 0;
};

LoadTable *create_table();
void free_table(LoadTable *t);

struct LoadTableFree {
  void operator()(LoadTable *t) const { free_table(t); }
};
using LoadTablePtr = std::unique_ptr<LoadTable, LoadTableFree>;

// Replaces the value of an existing keyword, else appends it; returns 0.
int put_tab_key(LoadTable *t, const char *name, const char *value);
// Appends text to the keyword's value: 0, or -1 with kKeywordNotFound.
int cat_tab_key(LoadTable *t, const char *name, const char *text);
// The value, or nullptr with kKeywordNotFound.
const char *get_tab_key(const LoadTable *t, const char *name);
const char *get_tab_keyname_bynum(const LoadTable *t, int i);
const char *get_tab_keyval_bynum(const LoadTable *t, int i);
// Index of the named column. A new column is refused (-1,
// kCannotCreateColumn) once the table has more than one row; otherwise it is
// appended with an empty cell and the table then has exactly one row.
int add_tab_col(LoadTable *t, const char *name);
// Index, or -1 with kColumnNotFound.
int get_tab_colnum(const LoadTable *t, const char *name);
const char *get_tab_colname(const LoadTable *t, int c);
// The cell, or nullptr with kColumnNotFound or kRowNotFound.
const char *get_tab_cell(const LoadTable *t, const char *name, int row);
const char *get_tab_cell_bynum(const LoadTable *t, int col, int row);
// Writes a copy of value. An unknown column is appended (refused with
// kCannotCreateColumn once the table has more than one row; a table with
// one row gets an empty cell for it in row 0); row nrow creates a row of
// empty cells; a row above nrow is refused (-1, kCannotCreateRow), so a
// table without rows takes only row 0. Returns 0 or -1.
int put_tab_cell(LoadTable *t, const char *name, int row, const char *value);
// Appends text to the cell: 0, or -1 with kColumnNotFound or kRowNotFound.
int cat_tab_cell(LoadTable *t, const char *name, int row, const char *text);
// nrow becomes n when n is smaller; a later write of row n re-creates it
// empty.
void trunc_table(LoadTable *t, int n);

// The table's rows and the end of its cell bytes at one moment.
struct LoadTableMark {
  int rows = 0;
  int bytes = 0;
  int last = -1;
};
LoadTableMark mark_table(const LoadTable *t);
// Ends t at the mark's rows and gives back the cell bytes written since, so
// a row written and dropped again (a repeated mode) costs no memory. Only
// the rows from the mark on may have been written since it was taken, and
// no column added; a later write of the row after the last re-creates it
// empty.
void rewind_table(LoadTable *t, const LoadTableMark &mark);

// ---- Load file ----
//
// Layout: "NAME = VALUE\n" per header keyword, "COMMENT =<value>" last (with
// a newline added when the value lacks one), "ENDHEADER\n\n"; per row
// "COL = CELL\n" per column with the COMMENT cell last, then "ENDROW\n\n";
// finally "ENDFILE\n". The reader takes lines of any length.

// The file's bytes, exactly as write_loadfile writes them.
std::string format_loadfile(const LoadTable *t);

// Writes t beside path and renames it over path only when complete. A path
// that is a symbolic link is followed (the file where it leads is replaced,
// the link stays) as the system follows links (tables/storage/link_path.h).
// Returns 0, or -1 with kCannotOpenLoadfile (cannot create, or a link not
// followed) or kCannotWriteLoadfile (a write, flush, close or rename
// failed) and lod_reason set; the old file is then untouched.
int write_loadfile(const char *path, const LoadTable *t);
// The file write_loadfile(path) replaces: path with its symbolic links
// followed as the writer follows them (path itself at a link not followed).
std::string loadfile_destination(const std::string &path);
// Why the last write_loadfile failed: the system's reason ("Permission
// denied", "File too large"), or the link it would not follow; empty when
// the failing step gave none.
extern std::string lod_reason;
// "<path>: <lod_reason>", or path alone when there is no reason.
std::string with_lod_reason(const std::string &path);

// A new table, or nullptr with lod_error set (kCannotOpenLoadfile, or
// "Syntax error in loadile at line <n>").
LoadTable *read_loadfile(const char *path);

// Line classes of which_load_token.
enum LoadToken {
  kTokenSyntaxError = 0,  // a last line without its newline
  kTokenEndOfFile = 1,
  kTokenBlank = 2,
  kTokenComment = 3,      // first non-blank character "#"
  kTokenContent = 4,
  kTokenEndRow = 5,
  kTokenEndHeader = 6,
  kTokenEndFile = 7,
};

// The reader's working record: the open file, the current line, its class
// and number (from 1), the current row and the COMMENT-continuation flag.
struct FileClose {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
struct LoadReader {
  std::unique_ptr<std::FILE, FileClose> file;
  std::string line;
  int token = kTokenEndOfFile;
  int lineno = 0;
  int row = 0;
  bool continuation = false;
};

// Reads and classifies the next line of reader.
int which_load_token(LoadReader *reader);

// ---- File output seam ----
//
// Every byte write_loadfile puts on disk goes through this interface, so
// tests can make any step fail.
class LoadFileOutput {
 public:
  virtual ~LoadFileOutput() = default;
  // Creates a new empty file next to target; returns a descriptor or -1 and
  // sets *temp_path.
  virtual int create_beside(const std::string &target, std::string *temp_path);
  virtual bool write(int fd, std::string_view bytes);
  // Flushes to disk and closes; false when either failed.
  virtual bool close(int fd);
  virtual bool rename(const std::string &from, const std::string &to);
  virtual void remove(const std::string &path);
};

// Installs output (nullptr restores the real one); returns the previous one.
LoadFileOutput *set_loadfile_output(LoadFileOutput *output);

// ---- String helpers (in place; return their argument) ----

// Drops leading and trailing blanks and control characters and turns every
// inner run of them into one blank.
char *strclean(char *s);
char *strlcase(char *s);
char *strucase(char *s);

#endif  // KELM_SRC_LOADFILE_LOADFILE_H_
