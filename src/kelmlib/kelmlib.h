// kelmlib: the load-file generator's support library.
//
// Coded messages and the exit status they decide, command-line options, the
// association list, string and path helpers, and the per-file pipeline the
// driver runs. One thread only: message, option and debug state are process
// globals.
#ifndef KELM_SRC_KELMLIB_KELMLIB_H_
#define KELM_SRC_KELMLIB_KELMLIB_H_

#include <cstdio>
#include <cstddef>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LoadTable;
struct Text;

// ---- Messages ----
//
// A message line is "<text of the code> (<detail>)\n", whole: the paths
// it names are never cut, whatever their length. The detail is formatted
// printf-style.
// Lines go to kelm_errhandler when one is installed, else to stderr.

// Message levels.
inline constexpr int kLevelInfo = 0;
inline constexpr int kLevelWarn = 1;
inline constexpr int kLevelError = 2;
inline constexpr int kLevelDebug = 3;

// Codes run from 0 to kMaxMessageCode.
inline constexpr int kMaxMessageCode = 64;

// 1 once any warning was given; decides the exit status.
extern int kelm_errorflag;

// Receives every message line instead of stderr when set. NULL at start.
using KelmErrHandler = void (*)(int level, const char *text);
extern KelmErrHandler kelm_errhandler;

// The table text of a code, or nullptr outside 0..kMaxMessageCode.
const char *kelm_message_text(int code);

// Fatal: prints and ends the process with status 1.
[[noreturn]] void kelm_error(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Prints, sets kelm_errorflag; returns code.
int kelm_warn(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Prints; returns code.
int kelm_info(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Prints "-DEBUG- (<detail>)\n" when KELM_DEBUG existed (any value, the
// empty one too) at the first call; the environment is read only once.
void kelm_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Delivers text unchanged at a level; level 1 sets kelm_errorflag, level 2
// ends the process with status 1.
void kelm_message(int level, const char *text);

// ---- Association list ----
//
// Names mapped to values, in insertion order; names compared exactly.
// Returned strings stay valid until the next change of the list.
struct Alist;

Alist *create_alist();
void free_alist(Alist *list);
// Replaces the value of a present name, else appends name and value.
void add_alist(Alist *list, const char *name, const char *value);
// The value of name, or nullptr.
const char *find_alist(const Alist *list, const char *name);
// Item index: 0, or -1 past the end (both outputs nullptr then).
int each_alist(const Alist *list, int index, const char **name,
               const char **value);
// From item *cursor on, the first item whose name `pattern` matches
// (patmatch(pattern, name)); *cursor is moved past it. nullptr when none is
// left (the cursor then stands at the end).
const char *match_alist(const Alist *list, const char *pattern, int *cursor);
// The value of the first item whose name, taken as a pattern, matches s.
const char *patmatch_alist(const Alist *list, const char *s);
// Reads "name value" logical lines (rdlines, 511 characters); a missing
// value is empty. A file that cannot be opened is fatal 1.
Alist *read_alist(const char *path);

// ---- Options ----
//
// name=value, name+ ("yes"), name- ("no"); the first value given for a name
// wins, so defaults never override what the command line gave.
void init_option();
void free_option();
// 1 when arg holds "=" and no blank, or ends in "+" or "-".
int is_option(const char *arg);
// Stores one option; an argument of no known form is warning 44.
void put_option(const char *arg);
// Stores defaults from a comma-separated list of options (at most 50);
// returns the number of items looked at.
int def_option(const char *spec);
// The stored value; an unknown name is fatal 43.
const char *get_option(const char *name);
// Option index: 0, or -1 past the end.
int each_option(int index, const char **name, const char **value);
// Prints the installation date (info 42) when v is "yes".
void print_ver();

// ---- Strings ----

// Copies at most n characters of src and a terminating 0 (dst holds n+1).
char *safecopy(char *dst, const char *src, std::size_t n);
// Appends src while dst holds at most n characters, then a terminating 0.
char *safecat(char *dst, const char *src, std::size_t n);
// The same bounds on a std::string.
void safecat(std::string &dst, std::string_view src, std::size_t n);
// A malloc'ed copy; free() it.
char *strclone(const char *s);
// 1-based position of the "|"-separated alternative equal to s (s compared
// in lower case); 0 when none. An empty s yields 1.
int strmatch(const char *s, const char *alternatives);
// 1-based position of the one alternative that s (lower-cased) is a prefix
// of; 0 when none, several, or s is empty.
int strabbrev(const char *s, const char *alternatives);
// Splits s in place at runs of `separator`; a field may be quoted with " or
// '. Control characters become blanks first. At most max fields; entries up
// to max that get no field point to an empty string. Returns the number of
// fields found.
int strsplit(int separator, char *s, char **fields, int max);
// s without blanks and control characters; more than kMaxNoSpaces kept
// characters is fatal 21.
inline constexpr std::size_t kMaxNoSpaces = 64;
std::string nospaces(const char *s);
// Whether s holds a control character (below a blank, or DEL).
bool has_control_character(std::string_view s);
// s with each control character written out ("\\n", "\\t", "\\x1b"), so a
// message naming it stays on its line and shows what is there.
std::string shown_with_controls(std::string_view s);
// 1 when s matches the whole pattern ("*" any run, "?" any one character).
int patmatch(const char *pattern, const char *s);
// Index of the first character that is neither blank nor control.
std::size_t first_char(const char *s);
// When s ends in a backslash followed only by blanks or control characters,
// cuts s at the backslash and returns 1; else 0.
int is_continued(char *s);

// ---- Paths ----

// A path's directory (through the last separator), root, extension (from a
// dot after the last separator) and version suffix (";n").
struct PathParts {
  std::string dir;
  std::string root;
  std::string ext;
};
PathParts split_path(std::string_view path);
// split_path into caller buffers of n+1 bytes; any may be nullptr. Returns
// 0, or -1 when an asked-for part was longer than n and so was cut: callers
// that open or write under the result must refuse it then.
[[nodiscard]] int breakfname(const char *path, char *dir, char *root, char *ext,
               std::size_t n);
// Appends the paths matching a "*"/"?" pattern, every part between its
// slashes expanded, sorted by their bytes (a shell's order in the C
// locale), or the pattern itself when it has no wildcard or nothing
// matches. As with a shell's wildcards, "." and ".." never match and a name
// beginning with a dot only when its part of the pattern does too. Every
// name is kept, and kept whole. Returns the final count.
int wild_expand(const char *pattern, std::vector<std::string> &list);

// ---- Lines ----

// Where rdlines reads, for its caller's messages and its own: the file's
// path, and the physical line numbers (from 1) of the first and the last
// line of the logical line read last.
struct LineSource {
  std::string path;
  int first = 0;
  int last = 0;
};
// Reads one logical line (comments and blank lines skipped, "\" at the end
// continues) into out, at most n characters. A physical line of more than
// 510 characters is fatal 21 (naming the file and line when a source is
// given). Returns 0, or -1 at end with out empty.
int rdlines(std::FILE *file, std::string &out, std::size_t n,
            LineSource *source = nullptr);

// ---- Dates ----
//
// A date is a Modified Julian Date (MJD: days since 1858-11-17 00:00, the
// time of day as the fraction). Readers take the first 63 characters of
// their text and return the MJD, or -1.0 when it is not a valid date of
// their form: years 1901 to 2099 (two-digit years 0-49 are 20xx, 50-99
// 19xx), an empty number field is 0, any other non-digit makes it invalid.

// YYYYMMDD:HHMMSS (fixed positions; later characters ignored).
double get_kelm_date(const char *text);
// Mon-DD-YYYY, optionally -HH:MM:SS; the month is any unique prefix of its
// English name, in any case.
double get_dash_date(const char *text);
// DD/MM/YY or DD/MM/YYYY (day first).
double get_slash_date(const char *text);
// Mon DD YYYY [HH:MM:SS] with an optional AM or PM (any case, with or
// without a blank before it).
double get_sybase_date(const char *text);

// The local time of now; a leap second counts as second 59.
double get_now();
// The calendar fields get_now reads (month and day from 1).
struct CalendarTime {
  int year, month, day, hour, minute, second;
};
using DateClock = CalendarTime (*)();
// Replaces the clock of get_now; nullptr restores the system's local time.
void set_date_clock(DateClock clock);

// "Mon D YYYY" (Feb 4 2002) into out (n+1 bytes), at most n characters. A
// negative MJD is fatal 12.
char *put_short_date(double mjd, char *out, std::size_t n);
// As put_short_date, then " HH:MM:SS am|pm" when mjd has a time of day
// (Feb 4 2002 01:30:00 pm), rounded to the nearest second (23:59:59.6 is
// the next day's 12:00:00 am).
char *put_sybase_date(double mjd, char *out, std::size_t n);

// ---- Catalog ----

// Catalog columns the driver asks for.
inline constexpr const char *kCatalogColumns =
    "instrument,reftype,filetype,tplfile,extension,keyword";
// Reads the catalog at path with the comma-separated column list (at most
// 10 names): one row per logical line, fields split at blanks (quotes keep
// blanks), the "keyword" field lower-cased into keyname1..4 and keyval1..4.
// Fatal 1 when it cannot be opened, 11 for a fifth keyword item.
LoadTable *open_lookup(const char *path, const char *columns);
// The first row whose extension pattern matches path's extension and whose
// keywords all equal the file's header values (lower-cased), the file opened
// as the first row's kind that opens it; -1 after a warning that no row
// serves (32, 14 and 33, or 34); kLookupUnreadable after warning 1 naming
// the reason the file cannot be opened (its type was never asked). A
// missing catalog column is fatal 10.
inline constexpr int kLookupUnreadable = -2;
int find_lookup(const LoadTable *catalog, const char *path);
// The catalog's path.
const char *name_lookup(const LoadTable *catalog);
void close_lookup(LoadTable *catalog);

// ---- Reference files ----
//
// A reference file is an image (FITS or IRAF's own forms), a table (any form
// the table library reads) or a load file, reached through one handle that
// moves between the file's extensions, groups or rows as reads ask.

// Kinds: the position of a kind's name (or an unambiguous prefix of it,
// strabbrev) in kReffileKinds.
inline constexpr const char *kReffileKinds = "image|table|loadfile";
inline constexpr int kReffileImage = 1;
inline constexpr int kReffileTable = 2;
inline constexpr int kReffileLoadfile = 3;

// Made by open_reffile and freed by close_reffile only: it owns what it
// holds open, so it is never copied.
struct Reffile {
  Reffile() = default;
  Reffile(const Reffile &) = delete;
  Reffile &operator=(const Reffile &) = delete;

  std::string name;  // without a trailing "[n]" selector; never cut
  int kind = 0;      // strabbrev of the kind text; 0 when none or ambiguous
  int mode = 0;      // strmatch in "r|r+|w|a": the libraries' access code
  int is_fits = 0;   // is_fitsname(name)
  int modified = 0;  // 1 after a write through this handle
  int ext = 0;       // extension, group or row position open now
  bool open = false;            // image or table handle held
  std::int64_t handle = 0;      // image or table handle while open
  LoadTable *table = nullptr;   // load file held in memory, owned
};

// A handle open at the "[n]" selector of name (0 without one), or nullptr
// after a line on stderr.
Reffile *open_reffile(const char *name, const char *kind, const char *mode);
// 1 when name opens so, else 0; nothing stays open.
int access_reffile(const char *name, const char *kind, const char *mode);
// Closes (writing back a modified load file) and frees; nullptr is ignored.
void close_reffile(Reffile *ref);
// Moves the handle to position ext: 0, or -1 with no handle held.
int reopen_reffile(Reffile *ref, int ext);
// Header keyword as text into out (n + 1 bytes): 0, or -1 with out empty
// (out unchanged when the file cannot be opened). An image keyword missing
// from the primary header is looked up in extension 1, where the handle then
// stays.
int get_hdr_reffile(Reffile *ref, const char *keyword, char *out, std::size_t n);
// Column or keyword name of row (from 0) into out (n + 1 bytes): 0, or -1.
int get_body_reffile(Reffile *ref, const char *name, int row, char *out,
                     std::size_t n);
// Table rows, image groups or extensions, or load-table rows. Fatal 1 when a
// table cannot be reopened, 36 when its rows cannot be counted.
int nrow_reffile(Reffile *ref);
// The highest extension number of an image file that opens (0 when none),
// found by probing "name[n]".
int count_reffile(Reffile *ref);
// Header keyword or pseudo-keyword (datamin, datamax, bitpix, datatype,
// simple, naxis1, naxis2; any case) of an open image: 0, or -1 with out empty.
int image_reffile(std::int64_t image, const char *keyword, char *out,
                  std::size_t n);
// Writers; a file that cannot be reopened for them is fatal 15.
void put_body_reffile(Reffile *ref, const char *name, int row, const char *value);
void put_hdr_reffile(Reffile *ref, const char *keyword, const char *value);
void put_hist_reffile(Reffile *ref, const char *keyword, const char *value);
// 0, or -1.
int rename_reffile(const char *from, const char *to, const char *kind);

// 1 for a companion data file the driver skips (".pix", or "??d" whose
// "??h" twin opens as an image), else 0.
int is_datafile(const char *name);
// 1 when the extension is ".fits" or ".fit", or has four characters ending
// in "f"; else 0.
int is_fitsname(const char *name);
// 1 when s is one plain decimal number (blanks around it allowed; no "inf",
// "nan" or hexadecimal), else 0.
int is_number(const char *s);
// The file's name without its directory (after the last "/") or version
// suffix; valid until the next call.
const char *localname(const char *path);

// ---- Queries ----
//
// The two questions the tool asks the database per reference file, and the
// template language their SQL is written in. Every database call goes
// through QueryDatabase; a failing call does not return (the database
// library's default handler ends the run with status 1).

// Server used when KELM_SERVER_2 is unset or empty: the database library
// replaces it by DSQUERY.
inline constexpr const char *kDefaultQueryServer = "SYBASE_1";
inline constexpr const char *kDefaultQueryDb = "kelm_ops";
inline constexpr const char *kDefaultQuonDb = "quonops";
// The read-only login, used unless KELM_USER names another user.
inline constexpr const char *kReadonlyUser = "tobmesk";
// File in the site directory (beside the catalog) holding the read-only
// login's password on its first line.
inline constexpr const char *kReadonlyPasswordFile =
    "tools/data/kelmreadonly.pwd";
// The longest password the database library sends.
inline constexpr std::size_t kMaxReadonlyPassword = 31;
// Longest server or database name kept.
inline constexpr std::size_t kMaxQueryName = 63;

struct QueryRecord {
  int conn = 1;         // connection (process number) of the query
  std::string server;   // KELM_SERVER_2, else kDefaultQueryServer
  std::string db;       // KELM_DB, else kDefaultQueryDb
  std::string quon_db;  // QUON_DB, else kDefaultQuonDb (kept, unused)
};

// A new record with the login stored for its connection: the user of
// KELM_USER (its password then comes from the database library's password
// file), or the read-only user with the password read from the site file.
// An unreadable password file is fatal 1 naming the file (never the
// password); one that is empty, whose first line is blank or begins with a
// blank, or whose password is longer than kMaxReadonlyPassword is fatal 2
// naming the file and the fault. A file every user may read is warned of
// on standard error, once per run.
QueryRecord *init_query();
void free_query(QueryRecord *q);

// The database operations of one query, in the order they are called.
// The default forwards to the database library; tests install their own.
class QueryDatabase {
 public:
  virtual ~QueryDatabase() = default;
  // Login value of a connection: kind 1 user name, 2 password.
  virtual void setup(int conn, int kind, const char *value);
  // Starts a query (connecting on first use).
  virtual void query_setup(int conn, const char *module, int query_number,
                           int language, const char *server, const char *db);
  // Binds a result column to buffer (length - 1 characters and a 0).
  virtual void bind_string(int conn, const char *column, char *buffer,
                           int length);
  // Appends one piece of text (the library puts a blank in front).
  virtual void query(int conn, const char *piece);
  // 0 a row was fetched into the bound buffers; 1 no more rows; -1 failure.
  virtual int get_exec(int conn);
  virtual void close_query(int conn);
};

// Installs db (nullptr restores the default); returns the previous one.
QueryDatabase *set_query_database(QueryDatabase *db);
// The one in use.
QueryDatabase *query_database();

// Path of the read-only password file; nullptr restores
// <site dir>/kReadonlyPasswordFile.
void set_readonly_password_file(const char *path);
// The path of the read-only password file in use.
const std::string &readonly_password_file();

// One argument of build_qry: a text, or for an argument mark inside a
// repeat group a list of texts, which ends at its first empty text (or its
// end). The referenced strings must outlive the call.
class QueryArg {
 public:
  QueryArg(const char *text) : text_(text != nullptr ? text : "") {}
  QueryArg(const std::string &text) : text_(text) {}
  QueryArg(const std::vector<std::string> &items) : items_(&items) {}

  bool is_list() const { return items_ != nullptr; }
  std::string_view text() const { return text_; }
  // Item i of a list; empty at and past its end.
  std::string_view item(std::size_t i) const;

 private:
  std::string_view text_;
  const std::vector<std::string> *items_ = nullptr;
};

// Expands a query template and hands the text to the database in pieces.
//   ^     the next argument, copied whole (inside a group: the list item of
//         the group's repetition; an empty next item ends the group)
//   {...} a repeat group (at most 8 open, at most 1000 repetitions)
//   [...] skipped in a group's first repetition, else only "[" dropped; so
//         "[, ]" separates repetitions. "]" is always dropped.
//   \c    c as plain text
// A piece is cut after a template blank once the text holds more than 60
// characters, so arguments are never cut; the rest is handed over at the
// end, even when empty. A malformed template (a "}" or "[" outside every
// group, a ninth open group, a group still open at the end, a group past
// 1000 repetitions, a "[" without "]", a trailing backslash, arguments that
// do not fit the marks) is fatal 47 naming the template.
void build_qry(int conn, const char *format, std::initializer_list<QueryArg> args);

// s as an SQL string literal: "s" when s has no double quote, 's' when it
// has double quotes only, else "s" with every double quote written twice.
// More than 501 characters of s (500 of the doubled content) is fatal 21.
// The result lives in one static buffer overwritten by the next call.
const char *enquote(const char *s);

// Appends item (trailing blanks and control characters dropped) to the
// comma-separated list when the list then leaves room for "..." within n
// characters: 0. Otherwise appends "..." within n characters: -1.
int build_list(const char *item, std::string &list, std::size_t n);

// out = the observation-mode condition of the (column, value) pairs:
// "<prefix>.<column> = <VALUE>" for a number, else "... = '<VALUE>'" with
// every single quote written twice; column names lower-cased, values
// upper-cased, terms joined by " and ". A condition longer than n
// characters is fatal 21.
void set_obsquery(const Alist *pairs, const char *prefix, std::string &out,
                  std::size_t n);

// modes = a new text list (free_text it) of the observation-mode keyword
// names of instrument and reftype, cleaned and upper-cased, in the
// database's order.
void obsmode_qry(const char *instrument, const char *reftype, Text *modes);

// The current comparison file of instrument and reftype at date: with a
// non-empty condition only files with a row matching it. file and usedate
// receive, within n characters each: the one FITS-named file found and its
// use-after date; else the comma-separated lists of the FITS-named files
// (when several) or of every file (when none), ending in "..." when full;
// both empty when no file was found.
void compfile_qry(const char *instrument, const char *reftype,
                  const char *date, const char *condition, std::string &file,
                  std::string &usedate, std::size_t n);

// ---- Load-table assembly ----
//
// For one reference file: its catalog row, a load table describing it (the
// header keywords below, one row per distinct observation mode) and the
// load file written beside it. Mode keyword names and the comparison file
// come from the database (Queries).

// The whole pipeline for one file: "Wrote file" on success. Warnings 4, 1,
// 14, 21 (a file name longer than FILE_NAME takes), 12 (a use-after date
// no date reader takes), 35 and 49 (from feedgen_body), and 15 (among them
// a load file written earlier in the run for another file of the same
// root, which is not replaced) skip the file;
// fatal 21 (and those of the parts called) ends the run before anything is
// written. A header value or cell longer than the 63 characters kept is cut
// after warning 21, once per keyword and file. The signals that end a run
// wait while a load file is written and reported, so none leaves a
// temporary file behind.
void feedgen(LoadTable *catalog, const char *name);

// The three fill steps, in the order feedgen runs them.
// Header: FILE_NAME, INSTRUMENT, REFERENCE_FILE_TYPE, USEAFTER_DATE (the
// header's "useafter" through feedgen_date, else empty), COMPARISON_FILE
// "(INITIAL)", KORB_FLAG and COMMENT empty. 0; or -1 after warning 12 when
// the "useafter" value is not empty and no date reader takes it (it would
// go to the database as it is).
int feedgen_header(LoadTable *table, Reffile *ref, const char *instrument,
                   const char *reftype);
// Columns CHANGE_LEVEL, PEDIGREE, OBSERVATION_BEGIN_DATE,
// OBSERVATION_END_DATE, COMMENT, then the mode keywords in the database's
// order. An image gives one row; a table one row per distinct combination
// of mode values, first seen first (a value from the row's column, else
// from the header). 0; or -1 after a warning naming the file: 35 for a mode
// keyword found nowhere, 49 for a table of no rows or whose rows give no
// mode value at all (every one empty), which would describe nothing.
int feedgen_body(LoadTable *table, Reffile *ref, const char *instrument,
                 const char *reftype);
// Asks for the comparison file at USEAFTER_DATE (now when empty) under the
// row-0 modes; a file found replaces COMPARISON_FILE and, when the date was
// defaulted, its use-after date replaces USEAFTER_DATE.
void feedgen_compfile(LoadTable *table, Reffile *ref, const char *instrument,
                      const char *reftype);

// The longest reference-file name, without its directory, that a load
// file's FILE_NAME takes: the width at which the comparison query reads the
// database's file names back. A longer one is refused (warning 21), never
// cut into another file's name.
inline constexpr std::size_t kMaxFileNameField = 127;

// The load file's path: directory, root and ".lod" of name, of any length.
std::string feedgen_name(const char *name);
// A header date as the database's date text: a text holding "/" is read
// day first (get_slash_date), else one holding ":" as YYYYMMDD:HHMMSS; a
// valid date becomes put_sybase_date's text, anything else is kept as it
// is; at most n characters.
std::string feedgen_date(const char *text, std::size_t n);

// The pedigree word and begin and end dates of a pedigree text "WORD begin
// [end]" (a "-" may stand between the dates; without an end date the begin
// date serves for both; a single word gives empty dates).
struct Pedigree {
  std::string pedigree, begin, end;
};
Pedigree split_pedigree(const char *text);

// values = a new text list (free_text it) holding, per keyword, its header
// value, or kMissingValue after a line on stderr naming keyword and file
// (a plain line: a table's mode keywords are usually its columns).
inline constexpr const char *kMissingValue = "\n";
void read_header(Reffile *ref, const Text *keywords, Text *values);
// The (column, row-0 value) pairs of the mode columns: every column but
// CHANGE_LEVEL, PEDIGREE, OBSERVATION_BEGIN_DATE, OBSERVATION_END_DATE,
// EXPANSION_NUMBER and COMMENT (any case), leaving out empty values and
// "-1" and "any" (any case).
void read_obsmode(const LoadTable *table, Alist *pairs);

// Rows seen so far, keyed by a hash of their whole mode values without
// blanks.
struct DupHash {
  std::vector<std::uint64_t> keys;
  std::vector<int> rows;  // -1: empty slot
  std::size_t recorded = 0;
};
// For about n rows; the table grows as rows are recorded, so a count that
// a damaged file claims sizes nothing.
DupHash *init_hash(int n);
// 1 when row's cells in the keyword columns equal, as stored, those of a row
// recorded before (a column missing from the table is skipped); else 0 and
// row is recorded. A value of more than kMaxNoSpaces non-blank characters is
// fatal 21.
int find_hash(DupHash *hash, const Text *keywords, const LoadTable *table, int row);
void free_hash(DupHash *hash);

#endif  // KELM_SRC_KELMLIB_KELMLIB_H_
