// The FITS library's file I/O, served by the table library's own file layer.
//
// The FITS library edits a file in place, and a change that fails half way
// (a full disk, a file-size limit) would leave other header units shifted or
// cut off. Through this driver a file opened for writing changes in two
// ways. A write within the file (a cell, a header card that fits) is made
// in place, its old bytes kept in memory first (a WriteJournal, up to 16 MB
// of them). The first write that would lengthen or shorten the file, which
// may move every header unit after it, copies the file beside itself, puts
// back what was changed in place, and from then on every change goes to
// the copy; the copy replaces the file when the FITS library closes it,
// through the file layer's replacement (host::ReplacementFile; inside a file
// transaction, when the transaction commits). A new file is built beside
// its name the same way. After any failed write, or a failed change that
// the table library reports with MarkFailed, the close puts back what was
// changed in place, throws the copy away, and fails: the file holds what it
// held when it was opened. Changes made in place stay undoable by the file
// transaction the close runs in.
//
// Writes that give a file the bytes it already holds change nothing.
//
// Part of the FITS adapter: only fits_adapter.cc and this driver's own
// source see the FITS library's declarations.
#ifndef KELM_TABLES_TEXTFITS_FITS_DRIVER_H_
#define KELM_TABLES_TEXTFITS_FITS_DRIVER_H_

#include <string>

namespace tables::fits::driver {

// The name under which the FITS library reaches the host file `path`
// through this driver (one name per file, so that the FITS library shares
// one open file between tables of the same file). Errors name the file by
// `label`.
std::string NameFor(const std::string& path, const std::string& label);

// The changes made through the driver's open file `handle` must not reach
// the file: the close throws them away and fails.
void MarkFailed(int handle);

// A message of the FITS library with the driver's names of files replaced
// by the files' own.
std::string WithFileNames(const std::string& message);

}  // namespace tables::fits::driver

#endif  // KELM_TABLES_TEXTFITS_FITS_DRIVER_H_
