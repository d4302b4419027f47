// The FITS library's file I/O, served by the table library's own file layer.
//
// The FITS library edits a file in place, and a change that fails half way
// (a full disk, a file-size limit) would leave other header units shifted or
// cut off. Through this driver a file opened for writing is never written:
// the first change copies it beside itself, every change goes to the copy,
// and the copy replaces the file when the FITS library closes it, through
// the file layer's replacement (host::ReplacementFile; inside a file
// transaction, when the transaction commits). A new file is built beside
// its name the same way. After any failed write, or a failed change that
// the table library reports with MarkFailed, the copy is thrown away at the
// close, which then fails: the file holds what it held when it was opened.
//
// Writes that give a file the bytes it already holds change nothing and
// make no copy, so a file opened for writing and only read costs nothing.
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

}  // namespace tables::fits::driver

#endif  // KELM_TABLES_TEXTFITS_FITS_DRIVER_H_
