// FITS tables: one table is one header unit (an ASCII or binary table
// extension, or read-only the primary unit or an image extension) of a FITS
// file, reached through the FITS library adapter. The table descriptor holds
// the open file (word 0, and typed in the format state), the subtype, the
// counts from NAXIS1, NAXIS2 and TFIELDS, and the unit asked for or found
// (words 23, 24, 27).
//
// Errors are TableErrors: the FITS library's failures carry its status and
// messages, the library's own checks code 1 and the texts below.
#ifndef KELM_TABLES_FITS_FITS_TABLE_H_
#define KELM_TABLES_FITS_FITS_TABLE_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor.h"
#include "fits_adapter.h"
#include "formats.h"

namespace tables::fits {

// The open file of a table; error 32 when the table's file is not open.
File* UnitOf(const Table& table);
// Records the open file (nullptr: none) in the descriptor.
void SetUnit(Table& table, File* unit);
// The TFORM letter a column was read or defined with (upper case), 0 when
// not known.
char TformLetter(const Column& column);
void SetTformLetter(Column& column, char letter);
// What is known of the TNULL of the FITS column a column was read from (or
// copied from): whether it was read from a file at all, and its raw TNULL
// there, none when it has none.
struct SourceNull {
  bool read = false;
  std::optional<long long> value;
};
SourceNull SourceNullOf(const Column& column);
// A column of a new table copied from a scaled integer column without a
// TNULL: each of its raw values may be one of the values copied, so rows
// added to it get no TNULL (their cells hold raw 0 until written) and an
// undefined value put into it is refused. Kept while the table is open.
bool TakesNoNewNull(const Column& column);
void SetTakesNoNewNull(Column& column);

// ---- Open, sizes, columns, close ---------------------------------------------------
// tbfopn: opens the file (word 3) in the table's mode and makes the unit
// the name asks for current; sets the subtype and words 23, 24, 27.
void tbfopn(Table& table);
// tbffnd: the extension number of the unit the table names (0 the primary
// unit), -2 when none matches; the unit is current afterwards.
int tbffnd(Table& table, File* unit, std::string& extname, int& extver, int& hdutype);
// tbfrsi: rows, columns, row length and header cards.
void tbfrsi(Table& table);
// tbfrcd: fills the table's first ncols column descriptors.
void tbfrcd(Table& table);
// tbfsiz: the buffer size in 2-byte units.
long tbfsiz(Table& table);
// tbfiga: the column's array dimensions (at most maxdim axes). A text
// column's first TDIM axis is its width, not an axis of elements, and is
// dropped.
std::vector<int> tbfiga(Table& table, const Column& column, int maxdim);
// tbfclo: closes the file (a flush point first); words 0 and 1 cleared.
void tbfclo(Table& table);
// A flush point of the table's file.
void tbfflu(Table& table);
// The table's sizes and columns taken again from the FITS library (which
// every handle of the file shares) after another handle changed them.
void tbfsyn(Table& table);

// ---- Creation and column definition --------------------------------------------
// tbfnew: creates the file or appends (or replaces) an extension, and
// writes a binary-table header of the table's columns and 0 rows.
void tbfnew(Table& table);
// tbfrot: the file name without its directory.
std::string tbfrot(const std::string& name);
// tbfpri: copies the primary header of FITS table `in` into the new FITS
// file `out`; false when not done (output exists or is not FITS, input is
// not FITS or its primary unit holds data).
bool tbfpri(const std::string& in, const std::string& out);
// tbfdef: adds the column to the open table; existing rows get undefined
// elements.
void tbfdef(Table& table, Column& column);
// tbfnam, tbfnit, tbffmt: TTYPEn, TUNITn, TDISPn of the column.
void tbfnam(Table& table, const Column& column, const std::string& name);
void tbfnit(Table& table, const Column& column, const std::string& units);
void tbffmt(Table& table, const Column& column, const std::string& format);
// tbfwcd: all four of the column's definition keywords.
void tbfwcd(Table& table, const Column& column);
// tbfscl: TSCALn and TZEROn where not the defaults.
void tbfscl(Table& table, const Column& column);
// tbfisa: TDIMn on an open table.
void tbfisa(Table& table, const Column& column, const std::vector<int>& axes);
// tbfwsi: NAXIS2 and TFIELDS from the descriptor.
void tbfwsi(Table& table);
// tbfdel: deletes the table's unit and closes the file.
void tbfdel(Table& table);

// ---- Data ------------------------------------------------------------------------------
// tbfag?: up to n elements of the cell from element `first`, in the caller's
// type T (double, float, int32, int16, bool, std::string); returns the
// number got: min(n, nelem - first + 1). Texts are cut at `textlen`.
template <class T>
int tbfag(Table& table, const Column& column, int row, int first, int n,
          std::vector<T>& values, int textlen = 1023);
// tbfap?: writes values.size() elements from element `first`; the row count
// is raised to the row. The values are ones CheckValues has taken.
template <class T>
void tbfap(Table& table, const Column& column, int row, int first,
           const std::vector<T>& values);
// Rows first.. (as many as values) of a column of one element per cell,
// read or written in as few calls of the FITS library as it takes, with the
// values the cells one at a time give or take; false, and nothing done,
// for a column whose cells must go one at a time (arrays, bits, and values
// that are converted between text and numbers or booleans).
template <class T>
bool tbfcg(Table& table, const Column& column, int first, std::span<T> values,
           int textlen = 1023);
// The values are ones CheckValues has taken.
template <class T>
bool tbfcp(Table& table, const Column& column, int first, std::span<const T> values);
// Refuses, before anything is written, values that a FITS file cannot
// hold in the column: a text with a byte outside 0x20 to 0x7E (the error
// names the column and the row, `row` being the first value's), or a value
// the column would store as its TNULL, to read back undefined (the error
// names the column and the value).
template <class T>
void CheckValues(const Table& table, const Column& column, int row, std::span<const T> values);
// The same for one text, in row `row`: its characters only.
void CheckText(const Column& column, int row, std::string_view text);
// Whether some value put into the column would be stored as its TNULL, so
// that CheckValues must look at numbers too (not so in most columns).
bool MayStoreAsNull(const Table& table, const Column& column);
// Refuses elements first.. (n of them) that lie beyond the column's cell.
void CheckElements(const Column& column, int first, long n);
// tbfnll: every element of rows first..last undefined.
void tbfnll(Table& table, int first, int last);
// tbfudf: every element of the listed columns undefined in the row.
void tbfudf(Table& table, const std::vector<Column*>& columns, int row);
// tbfchp: the last n rows removed.
void tbfchp(Table& table, int n);
// tbfsft: rows from `first` moved down (shift > 0) or up (shift < 0).
void tbfsft(Table& table, int first, int shift);
// tbfwer: rows nrows+1..row added, all undefined (the caller sets the count).
void tbfwer(Table& table, int nrows, int row);

// ---- Header parameters ---------------------------------------------------------
// tbfhp?: puts a double, real, int or boolean value, keeping the kind and
// comment of an existing card; T is double, float, std::int32_t or bool.
template <class T>
void tbfhp(Table& table, const std::string& keyword, T value);
void tbfhpt(Table& table, const std::string& keyword, const std::string& text);
// tbfhg?: a value read from the keyword's card (error 202 when missing).
template <class T>
T tbfhg(Table& table, const std::string& keyword);
std::string tbfhgt(Table& table, const std::string& keyword, std::size_t maxch);
// Whether card n is one a FITS copy takes whole, as no typed value holds
// it: a HIERARCH card, a complex value, an integer beyond an int.
bool tbfwhole(Table& table, int n);
// tbfgnp: card n as keyword, type, value and comment.
StorageFormat::HeaderParameter tbfgnp(Table& table, int n, std::size_t maxch = 1023);
void tbfpnp(Table& table, int n, const std::string& keyword, int type,
            const std::string& value);
// tbfanp: appends a card; returns the new card count.
int tbfanp(Table& table, const std::string& keyword, int type, const std::string& value);
int tbffkw(Table& table, const std::string& keyword);
std::string tbfgcm(Table& table, const std::string& keyword, std::size_t maxch);
void tbfpcm(Table& table, const std::string& keyword, const std::string& comment);
// tbfcal: every parameter of `in` that is not reserved, added to `out`.
void tbfcal(Table& in, Table& out);

}  // namespace tables::fits

#endif  // KELM_TABLES_FITS_FITS_TABLE_H_
