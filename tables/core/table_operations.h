// Whole tables by name: copy (to any storage format, byte for byte where
// the format allows), rename and delete.
//
// Nothing existing is ever overwritten: a copy to the name of an existing
// file fails in the file layer before anything is written. Each operation
// runs in one file transaction: a copy that fails leaves no output (and a
// FITS file it was adding an extension to as it was), and a rename deletes
// the old table only once its copy is complete and on the disk.
#ifndef KELM_TABLES_CORE_TABLE_OPERATIONS_H_
#define KELM_TABLES_CORE_TABLE_OPERATIONS_H_

#include <string>

namespace tables {

// tbtcpy: creates table `out_name` as a copy of `in_name` (columns, header
// parameters, rows). The output's type follows its name: a text input goes
// to a text table (a name without an extension, or any extension but "tab"
// unless the name is a FITS file's), a row-ordered table (".tab") or a FITS
// table; a FITS output named without an extension part gets one named after
// the input file, unless the input is a FITS table with an EXTNAME. A text
// table to a text table, or a binary table to a binary table of the same
// order, is copied as a file when the input name carries no bracket part;
// otherwise rows are copied with conversion, through any selectors of the
// input name. Error 1 "no output name specified" for a blank output name.
void CopyTable(const std::string& in_name, const std::string& out_name);

// tbtren: CopyTable, then DeleteTable of the old name once the copy
// succeeded. A whole file (a binary or text table, or a FITS file named
// without an extension, with every extension it holds) whose new name
// takes the same type is renamed by the host in one step.
void RenameTable(const std::string& old_name, const std::string& new_name);

// tbtdel: deletes the table's file, or the named extension of a FITS file.
// Error 1 "name of table to delete is blank"; error 1 "can't delete entire
// FITS file `<name>'; specify extension".
void DeleteTable(const std::string& name);

}  // namespace tables

#endif  // KELM_TABLES_CORE_TABLE_OPERATIONS_H_
