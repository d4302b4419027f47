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
// Whether IRAF's image library refuses a file of this name whatever it
// holds: its name parser takes "!", "$", "[", ")" and "\\" for its own
// syntax and fails on blanks, control characters and bytes outside ASCII.
bool image_name_refused(const std::string &name);
// The characters image_name_refused refuses, for a message.
inline constexpr const char *kRefusedImageNameCharacters =
    "a blank, a control character, a byte outside ASCII or one of ! $ ) [ \\";
// The highest position that opens, probing 1, 3, 7, 15, ... until one fails,
// then halving between the last that opened and the first that did not;
// 0 when position 1 fails.
int count_positions(const std::function<bool(int)> &opens);

// Tables.
bool open_table(const std::string &path, int mode, std::int64_t *handle);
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
