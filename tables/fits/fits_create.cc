// Writing the structure of FITS tables: new files and extensions, the
// primary header, columns added to an open table, column keywords, sizes.
#include <unistd.h>

#include "columns.h"
#include "fits_mapping.h"
#include "fits_table.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "table_error.h"
#include "table_name.h"

namespace tables::fits {
namespace {

// The block size passed to every fsopen and fsinit here.
constexpr int kBlockSize = 2880;
// The decimals written for TSCAL and TZERO values.
constexpr int kScaleDecimals = 14;

// A file this process is making exists for a new table before it takes its
// name (at its first flush point): the table joins it, rather than making
// a second file that would take the same name.
bool FileExists(const std::string& host_name) {
  return access(host_name.c_str(), F_OK) == 0 || IsOpenFile(host_name);
}

std::string Numbered(const char* keyword, int n) { return keyword + std::to_string(n); }

// The raw TNULL of a new binary column. A column copied from a FITS column
// has the TNULL that one has, or none: a TNULL it never had would turn one
// of its values undefined (a scaled column's raw TNULL is some defined
// value). Another integer column has the undefined int or short.
std::optional<long long> NewColumnNull(const Column& c) {
  const SourceNull source = SourceNullOf(c);
  if (source.read) return source.value;
  // A BinaryNull of 0 is taken as no undefined value for that stored type, so no TNULL is written.
  if (const long null = BinaryNull(c.stored_type); null != 0) return null;
  return std::nullopt;
}

// The keywords that describe one column of a binary table after its TFORM:
// TDIM for an array of texts, TDISP, TNULL for integer types, and the
// scaling. Without TDIM other readers take the strings of rAw as one.
void WriteBinaryColumnKeywords(File* unit, const Column& c, bool scaling, int& status) {
  // A stored type below zero is a text of -stored_type characters. For example, -20 with nelem 3
  // writes TDIM "(20,3)".
  if (c.stored_type < 0 && c.nelem > 1) {
    WriteKeyText(unit, KeyWrite::kPut, Numbered("TDIM", c.number),
                 "(" + std::to_string(-c.stored_type) + "," + std::to_string(c.nelem) + ")",
                 "size of the multidimensional array", status);
  }
  WriteKeyText(unit, KeyWrite::kPut, Numbered("TDISP", c.number), tbfptf(c.format),
               "display format", status);
  const bool integer = c.stored_type == kShort || c.stored_type == kInt;
  // TNULL is written only for short and int columns, and only when NewColumnNull yields a value.
  if (const std::optional<long long> null = NewColumnNull(c); null && integer) {
    WriteKeyInt(unit, KeyWrite::kPut, Numbered("TNULL", c.number), static_cast<long>(*null),
                "undefined value for column", status);
  }
  // TSCAL and TZERO are written only when the caller asks for scaling and the column's type
  // differs from its stored type.
  if (scaling && c.type != c.stored_type) {
    WriteKeyDouble(unit, KeyWrite::kPut, Numbered("TSCAL", c.number), c.scale,
                   kScaleDecimals, "scale factor for column", status);
    WriteKeyDouble(unit, KeyWrite::kPut, Numbered("TZERO", c.number), c.zero,
                   kScaleDecimals, "zero offset for column", status);
  }
}

// Appending to an existing file: returns the number of header units.
int PrepareAppend(File* unit, int& status) {
  int type = 0;
  // Starts at the primary, which must carry EXTEND before any extension is added.
  fsmahd(unit, 1, type, status);
  WriteKeyBool(unit, KeyWrite::kUpdate, "EXTEND", true, "There may be standard extensions",
               status);
  RaiseStatus(status);
  int count = 1;
  // Steps one unit forward until a move fails. A primary and two extensions reach 3 and fail at 4,
  // leaving count 3.
  for (;;) {
    fsmahd(unit, count + 1, type, status);
    if (status != 0) break;
    ++count;
  }
  // Only the end of the file ends the count; any other failure would
  // number the new extension wrongly.
  if (status != kEndOfFile) RaiseStatus(status);
  // Clears the failed move's status and the library's message stack before any further call.
  status = 0;
  ftcmsg();
  fsmahd(unit, 1, type, status);
  long naxis = 0;
  std::string comment;
  fsgkyj(unit, "NAXIS", naxis, comment, status);
  RaiseStatus(status);
  // NEXTEND is kept only in a primary without data; it becomes count, the number the new extension
  // will carry.
  if (naxis == 0) {
    WriteKeyInt(unit, KeyWrite::kUpdate, "NEXTEND", count, "number of extensions in file",
                status);
  }
  // Leaves the unit on the last header unit so that fscrhd in tbfnew appends after it.
  fsmahd(unit, count, type, status);
  RaiseStatus(status);
  return count;
}

void WriteNewPrimary(Table& table, File* unit, int& status) {
  fsphpr(unit, true, 16, {}, 0, 1, true, status);
  WriteKeyText(unit, KeyWrite::kPut, "ORIGIN", "Orvan-Pelmix/GRIDKIT",
               "Gridkit version 1999-09-07", status);
  // FILENAME holds the table name without its directory part.
  WriteKeyText(unit, KeyWrite::kPut, "FILENAME", tbfrot(table.name), "name of file", status);
  WriteKeyInt(unit, KeyWrite::kPut, "NEXTEND", 1, "number of extensions in file", status);
  RaiseStatus(status);
}

// Sets a column keyword, keeping the comment of an existing card.
void SetColumnKeyword(Table& table, const std::string& keyword, const std::string& value,
                      const char* new_comment) {
  File* unit = UnitOf(table);
  int status = 0;
  std::string old_value, comment;
  // An existing card is modified in place with its comment kept. A missing keyword clears the
  // not-found status and messages and is added with new_comment. Any other failure reaches
  // RaiseStatus.
  fsgkey(unit, keyword, old_value, comment, status);
  if (status == 0) {
    WriteKeyText(unit, KeyWrite::kModify, keyword, value, comment, status);
  } else if (status == kKeyNotFound) {
    status = 0;
    ftcmsg();
    WriteKeyText(unit, KeyWrite::kUpdate, keyword, value, new_comment, status);
  }
  RaiseStatus(status);
}

}  // namespace

// Opens an existing file, or makes a new one with a primary unit, then writes a binary table
// extension for the table's columns and records the header space. With overwrite 1 the matching
// extension is deleted and replaced in place; otherwise the table is appended, and a given hdu
// must equal the next extension number.
void tbfnew(Table& table) {
  int status = 0;
  const int n = table.ncols;
  bool insert = false;
  int extension = 0;
  File* unit = nullptr;

  if (FileExists(iraf::HostName(table.name))) {
    fsopen(unit, iraf::HostName(table.name), 1, kBlockSize, status);
    RaiseStatus(status);
    SetUnit(table, unit);
    if (table.overwrite == 1) {
      std::string extname;
      int extver = -1, hdutype = 0;
      const int found = tbffnd(table, unit, extname, extver, hdutype);
      // tbffnd returns -2 when nothing matches and 0 for the primary unit.
      if (found == -2) {
        Fail(kErrBadArgument, "table not found in FITS file `" + table.name + "'");
      }
      // Deleting the primary unit would empty it and leave nothing to insert after.
      if (found == 0) {
        Fail(kErrBadArgument, "can't replace the primary header unit of " + table.name);
      }
      fsdhdu(unit, hdutype, status);
      // Moves to unit number found, the one ahead of the deleted extension, so fsibin below
      // inserts the new table in its place.
      fsmahd(unit, found, hdutype, status);
      RaiseStatus(status);
      insert = true;
      extension = found;
    } else {
      const int count = PrepareAppend(unit, status);
      extension = count;
      // With count 3, a requested hdu of 2 fails and the message reports 2 extensions.
      if (table.hdu > 0 && table.hdu != extension) {
        Fail(kErrBadArgument, "extension " + std::to_string(table.hdu) +
                                  " was specified, but " + table.name + " currently has " +
                                  std::to_string(count - 1) + " extensions");
      }
    }
    // An unset hdu takes the extension number just chosen.
    if (table.hdu <= 0) table.hdu = extension;
  } else {
    // A new file holds only the primary and extension 1.
    if (table.hdu > 1) {
      Fail(kErrBadArgument, "extension number in new FITS file (" + table.name +
                                ") can't be greater than one");
    }
    table.hdu = 1;
    fsinit(unit, iraf::HostName(table.name), kBlockSize, status);
    RaiseStatus(status);
    SetUnit(table, unit);
    WriteNewPrimary(table, unit, status);
  }
  // An inserted table is created by fsibin itself; an appended one first needs a new empty unit.
  if (!insert) fscrhd(unit, status);

  table.subtype = kFitsBinary;
  ColumnDefinitions defs;
  std::vector<Column*> columns;
  for (int i = 1; i <= n; ++i) {
    Column* c = ColumnNumber(table, i);
    // Columns 1 to ncols must all be present.
    if (c == nullptr) Fail(kErrBadArgument, "tbfnew:  column missing");
    columns.push_back(c);
    defs.names.push_back(c->name);
    defs.units.push_back(c->units);
    defs.tforms.push_back(BinaryTform(c->stored_type, c->nelem));
  }
  if (insert) {
    fsibin(unit, 0, defs, table.extname, 0, status);
  } else {
    fsphbn(unit, 0, defs, table.extname, 0, status);
  }
  RaiseStatus(status);
  // EXTVER is written only for a positive version.
  if (table.extver > 0) {
    WriteKeyInt(unit, KeyWrite::kPut, "EXTVER", table.extver, "extension version number",
                status);
  }
  for (Column* c : columns) {
    WriteBinaryColumnKeywords(unit, *c, true, status);
    const SourceNull source = SourceNullOf(*c);
    // The letter is the last character of the TFORM for a single element, whatever nelem is.
    SetTformLetter(*c, BinaryTform(c->stored_type, 1).back());
    const bool integer = c->stored_type == kShort || c->stored_type == kInt;
    // A scaled integer column copied from a FITS column without TNULL got no TNULL above;
    // SetTakesNoNewNull records that for it.
    if (source.read && !source.value && integer && c->type != c->stored_type) {
      SetTakesNoNewNull(*c);
    }
    RaiseStatus(status);
  }
  // Makes the library reread the new keywords before the header space is read.
  fsrdef(unit, status);
  int existing = 0, more = 0;
  fsghsp(unit, existing, more, status);
  RaiseStatus(status);
  // npar counts the keywords present; maxpar adds the room left.
  table.npar = existing;
  table.maxpar = existing + more;
  table.fits_null_row_valid = false;
}

std::string tbfrot(const std::string& name) {
  // For example, "dir$sub/t.fits" gives "t.fits"; a name with neither character is returned whole.
  const std::size_t cut = name.find_last_of("/$");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Copies the input's primary header unit into a new output file. It returns false without writing
// when the output is not a FITS name or already exists, when the input is not an existing FITS
// file, or when the input's primary has data.
bool tbfpri(const std::string& in, const std::string& out) {
  std::string out_file, in_file, brackets;
  int hdu = -1;
  ParseFileName(out, kNameMax, out_file, brackets, hdu);
  bool exists = false;
  if (DetectTableType(out_file, exists) != kFitsTable || exists) return false;
  ParseFileName(in, kNameMax, in_file, brackets, hdu);
  if (DetectTableType(in_file, exists) != kFitsTable || !exists) return false;
  const std::string out_host = iraf::HostName(out_file);
  const std::string in_host = iraf::HostName(in_file);

  int status = 0;
  File* input = nullptr;
  fsopen(input, in_host, 0, kBlockSize, status);
  RaiseStatus(status);
  bool copied = false;
  try {
    long naxis = 0;
    std::string comment;
    fsgkyj(input, "NAXIS", naxis, comment, status);
    RaiseStatus(status);
    if (naxis == 0) {
      File* output = nullptr;
      fsinit(output, out_host, kBlockSize, status);
      RaiseStatus(status);
      fscopy(input, output, 0, status);
      std::string root = tbfrot(out_host);
      const std::size_t dot = root.rfind('.');
      const std::string extension = dot == std::string::npos ? "" : root.substr(dot + 1);
      if (dot != std::string::npos) root.resize(dot);
      // FILENAME is rewritten from the output's host name after tbfrot.
      WriteKeyText(output, KeyWrite::kUpdate, "FILENAME", root + "." + extension,
                   "name of file", status);
      // A copy that failed part-way never becomes the new file.
      FlushPoint(output, status);
      if (status != 0) DiscardChanges(output);
      // The output closes with its own status, so a write failure is raised ahead of a close
      // failure.
      int close_status = 0;
      fsclos(output, close_status);
      RaiseStatus(status);
      RaiseStatus(close_status);
      copied = true;
    }
  } catch (...) {
    // On any exception the input is closed with its status ignored, and the message stack is
    // cleared before rethrowing.
    int ignored = 0;
    fsclos(input, ignored);
    ftcmsg();
    throw;
  }
  // On the normal path a failure to close the input is still raised, even after a copy.
  fsclos(input, status);
  RaiseStatus(status);
  return copied;
}

void tbfdef(Table& table, Column& column) {
  File* unit = UnitOf(table);
  int status = 0;
  std::string tform;
  if (table.subtype == kFitsAscii) {
    // An ASCII TFORM comes from the width and format, a binary one from the stored type and
    // element count. Any other subtype fails before anything is written.
    tform = tbftfo(column.type, ColumnInfo(column, kColumnWidth), column.format);
  } else if (table.subtype == kFitsBinary) {
    tform = BinaryTform(column.stored_type, column.nelem);
  } else {
    Fail(kErrBadArgument, "tbfdef:  invalid HDU type");
  }
  // Inserts the column at column.number, shifting later columns up.
  fsicol(unit, column.number, column.name, tform, status);
  WriteKeyText(unit, KeyWrite::kPut, Numbered("TUNIT", column.number), column.units,
               "column units", status);
  if (table.subtype == kFitsAscii) {
    // ASCII columns mark undefined cells with the text "*".
    WriteKeyText(unit, KeyWrite::kPut, Numbered("TNULL", column.number), "*",
                 "undefined value for column", status);
  } else {
    // Scaling is left out here; tbfscl writes it.
    WriteBinaryColumnKeywords(unit, column, false, status);
  }
  fsrdef(unit, status);
  RaiseStatus(status);
  // ASCII TFORMs lead with the type letter, binary ones end with it.
  SetTformLetter(column, table.subtype == kFitsAscii ? tform[0] : tform.back());
  // Each existing row's new cell, elements 1 to nelem, is set undefined, one row per call.
  for (int row = 1; row <= table.nrows; ++row) {
    fspclu(unit, column.number, row, 1, column.nelem, status);
    RaiseStatus(status);
  }
  table.fits_null_row_valid = false;
}

void tbfnam(Table& table, const Column& column, const std::string& name) {
  SetColumnKeyword(table, Numbered("TTYPE", column.number), name, "column name");
}

void tbfnit(Table& table, const Column& column, const std::string& units) {
  SetColumnKeyword(table, Numbered("TUNIT", column.number), units, "column units");
}

void tbffmt(Table& table, const Column& column, const std::string& format) {
  const std::string code = tbfptf(format);
  SetColumnKeyword(table, Numbered("TDISP", column.number), code, "print format for column");
}

void tbfwcd(Table& table, const Column& column) {
  tbfnam(table, column, column.name);
  tbfnit(table, column, column.units);
  tbffmt(table, column, column.format);
  tbfscl(table, column);
}

void tbfscl(Table& table, const Column& column) {
  File* unit = UnitOf(table);
  int status = 0;
  // Only a scale other than 1 or a zero other than 0 is written, and the definitions are reread
  // only when one was.
  if (column.scale != 1.0) {
    WriteKeyDouble(unit, KeyWrite::kUpdate, Numbered("TSCAL", column.number), column.scale,
                   kScaleDecimals, "scale factor for column", status);
  }
  if (column.zero != 0.0) {
    WriteKeyDouble(unit, KeyWrite::kUpdate, Numbered("TZERO", column.number), column.zero,
                   kScaleDecimals, "zero offset for column", status);
  }
  if (column.scale != 1.0 || column.zero != 0.0) fsrdef(unit, status);
  RaiseStatus(status);
}

void tbfisa(Table& table, const Column& column, const std::vector<int>& axes) {
  // A closed table gets no TDIM written.
  if (!table.open) return;
  std::vector<long> lengths(axes.begin(), axes.end());
  // A text column's TDIM counts its characters first.
  if (column.type < 0) lengths.insert(lengths.begin(), -column.type);
  int status = 0;
  fsptdm(UnitOf(table), column.number, lengths, status);
  RaiseStatus(status);
}

void tbfwsi(Table& table) {
  if (table.subtype != kFitsAscii && table.subtype != kFitsBinary) return;
  File* unit = UnitOf(table);
  int status = 0;
  // kModify changes cards already present, here with a blank comment.
  WriteKeyInt(unit, KeyWrite::kModify, "NAXIS2", table.nrows, "", status);
  WriteKeyInt(unit, KeyWrite::kModify, "TFIELDS", table.ncols, "", status);
  RaiseStatus(status);
}

void tbfdel(Table& table) {
  int status = 0, hdutype = 0;
  // Deletes the current unit before tbfclo closes the table.
  fsdhdu(UnitOf(table), hdutype, status);
  RaiseStatus(status);
  tbfclo(table);
}

}  // namespace tables::fits
