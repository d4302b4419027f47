// What the fuzz targets share: a scratch directory for the files they make,
// IRAF's start-up, the coded-message catcher of the tool's library, and the
// walk that reads everything the table library offers about an open table.
#ifndef KELM_FUZZ_FUZZ_SUPPORT_H_
#define KELM_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brask.h"

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input split at newlines (a last line without one included).
std::vector<std::string> Lines(std::string_view text);

// The process's own scratch directory (absolute path, made on first use,
// removed at a normal exit, and at SIGINT or SIGTERM, which then end the
// process as they would have without the harness: quietly, never as a
// finding) and a name inside it.
const std::string& ScratchDirectory();
std::string ScratchPath(const std::string& name);
void WriteFile(const std::string& path, std::string_view bytes);

// Starts IRAF's run time once and makes the scratch directory the current
// directory, so that tables and list files can be named relatively. Files
// the process writes are limited to 64 MiB (a write beyond fails with
// EFBIG), so that a damaged head cannot fill the disk.
void StartTables();

// Aborts when one of the standard descriptors 0, 1 and 2 was closed or now
// names another file than when StartTables ran: a list file, a table or a
// text file must never take the place of the process's own streams.
void CheckStandardStreams();

// Fixture tables in the scratch directory, made once: "rows.tab"
// (row-ordered), "cols.tab" (column-ordered), "t.txt" (text) and "t.fits"
// (FITS), each with columns of every type ("flag", "small", "count",
// "ratio", "flux", "name"; "flux" holds 3 elements where the format has
// arrays) and a few rows, some cells undefined; "damaged.fits", "t.fits"
// with a TFIELDS of 10^13 in its table unit; and the list files
// "cols.lis" (names, a comment, "@more.lis"), "more.lis", "rows.lis" (a row
// selector) and "loop.lis" (which names itself).
void MakeFixtureTables();

// Fatal coded messages of the tool's library end the process; inside a
// target they throw this instead, and every other message line is dropped.
struct KelmFatal {};
void CatchKelmMessages();

// Reads the table's parameters, header parameters, column information and
// its first rows through every get family of the bindings: elements, array
// cells, rows and columns, in every value type.
void ReadTable(brask_handle table);

// Changes the table through the put families: element 1 of each column in
// row 1 in two value types, a new last row, and a header parameter.
void WriteTable(brask_handle table);

// The table at `name` opened read-only, read and closed; then, when
// `write` is set and it opened, opened read-write, written, closed, and read
// once more.
void ExerciseTable(const std::string& name, bool write);

}  // namespace fuzz

#endif  // KELM_FUZZ_FUZZ_SUPPORT_H_
