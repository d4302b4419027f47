// The per-kind halves of reference-file access, used by reffile.cc only.
// Each open reports its own failure line on stderr; every library call is
// followed by a test of the binding error state.
#ifndef KELM_SRC_KELMLIB_REFFILE_KINDS_H_
#define KELM_SRC_KELMLIB_REFFILE_KINDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace reffile_kinds {

// Copies at most n characters of value and a 0 into out (n + 1 bytes).
void give(char *out, std::size_t n, const std::string &value);

// name followed by the selector "[position]".
std::string with_selector(const std::string &name, int position);

// Images. Opens name at position (as "name[position]"; at position 0 an
// image of IRAF's own formats, which refuse an explicit "[0]", by its plain
// name too). A file whose open at position 0 failed once is not opened as
// an image again in this run: it is reported as failing at once.
bool open_image(const std::string &name, int position, int mode, std::int64_t *handle);
void close_image(std::int64_t handle);
// Why a library cannot open a file of this name as a file of kind (an
// abbreviation as in the catalog), whatever the file holds: a reason for a
// message, or "" when nothing in the name stands in the way.
std::string name_refusal(const char *kind, const std::string &name);

// Why IRAF's image library cannot open this name, or "". Its name parser
// takes "!", "$", "[", ")" and "\\" for its own syntax and fails on blanks,
// control characters and bytes outside ASCII; and it opens a file by its
// full path with the selector of the unit, which it holds in at most
// kImagePathLimit characters.
std::string image_name_refusal(const std::string &name);
inline constexpr std::size_t kImagePathLimit = 255;
// The characters image_name_refusal refuses, for a message.
inline constexpr const char *kRefusedImageNameCharacters =
    "a blank, a control character, a byte outside ASCII or one of ! $ ) [ \\";
// The highest position that opens, probing 1, 3, 7, 15, ... until one fails,
// then halving between the last that opened and the first that did not;
// 0 when position 1 fails.
int count_positions(const std::function<bool(int)> &opens);

// Tables. The table library reads "[" as the start of a selector, "$"
// and "!" in front of the first "/" as a directory variable and a host
// escape, drops trailing blanks, and takes file names of at most
// kTableNameLimit characters.
inline constexpr std::size_t kTableNameLimit = 255;
// Why the table library cannot be given this name, or "": one holding "["
// or "]" (no form of the name keeps the library from reading a selector or
// a bracket part there) or ending in a blank or tab; one too long for the
// library when its directory cannot be held open.
std::string table_name_refusal(const std::string &name);
// The name that reaches the file name names when handed to the table
// library, which then reads none of it as its own syntax: a relative name
// with "./" in front; a name too long for the library through the
// directory it lies in, held open for the rest of the run
// ("/proc/self/fd/N/leaf"). "" when that directory cannot be held.
std::string table_library_name(const std::string &name);
// Opens path (the library's name, with any selector); shown is the name
// the user gave, for the lines that report a failure.
bool open_table(const std::string &path, const std::string &shown, int mode,
                std::int64_t *handle);
void close_table(std::int64_t handle);
// Header keyword as text: 0, or -1 with out empty.
int get_table_header(std::int64_t handle, const char *keyword, char *out,
                     std::size_t n);
// Cell of row (from 1) as text: 0, or -1 with out empty.
int get_table_cell(std::int64_t handle, const char *column, int row, char *out,
                   std::size_t n);
// false when the column is missing or the library refused the value.
bool put_table_cell(std::int64_t handle, const char *column, int row,
                    const char *value);
bool put_table_header(std::int64_t handle, const char *keyword,
                      const char *value);
// Number of rows, or -1 when the library could not tell.
int count_table_rows(std::int64_t handle);

}  // namespace reffile_kinds

#endif  // KELM_SRC_KELMLIB_REFFILE_KINDS_H_
