// The one door of the table library into the FITS library. Every FITS call
// of the library goes through a wrapper here, and nothing else but the
// adapter's own files includes the FITS library's declarations: the thin
// wrappers (fits_adapter.cc), the check of a unit's mandatory cards before
// the FITS library enters it (fits_unit_check.h), the fast paths that read
// and write values as stored (fits_stored.cc), and the file driver through
// which the FITS library reaches files (fits_driver.h).
//
// The wrappers keep the FITS library's status convention: `status` is passed
// by reference, 0 means success, and a wrapper called with a status above 0
// does nothing. They never set, test or clear the status themselves; texts
// are cut silently at the limits the FITS library's buffers have (keyword
// name 72, value 71, comment 73, card 81, file name 1025, a new column's
// name, TFORM or units 70, EXTNAME 71); string values written are never cut
// (WriteKeyText). Outputs that are texts are left untouched when the call
// fails.
//
// `RaiseStatus` turns a nonzero status into a TableError carrying the FITS
// library's queued messages. Statuses that callers expect as a normal
// outcome (kKeyNotFound, kEndOfFile) are cleared with ClearMessages instead.
#ifndef KELM_TABLES_FITS_FITS_ADAPTER_H_
#define KELM_TABLES_FITS_FITS_ADAPTER_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tables::fits {

// The FITS library's open-file reference, opaque outside the adapter.
struct File;

// Statuses the library relies on.
constexpr int kEndOfFile = 107;        // moved beyond the last header unit
constexpr int kKeyNotFound = 202;
constexpr int kNoNullDefined = 314;    // integer column without TNULL
constexpr int kBadNumberField = 409;   // an ASCII table's field holds no number

// Header unit types.
constexpr int kImageUnit = 0, kAsciiUnit = 1, kBinaryUnit = 2;

// ---- Errors ----------------------------------------------------------------
// tbferr: nothing for status 0; otherwise throws TableError with the status
// as code (below 1 recorded as 1) and the queued messages joined by one
// blank (at most 1023 characters). The queue is empty afterwards.
void RaiseStatus(int status);
// fsgmsg: the oldest queued message, empty when none.
std::string fsgmsg();
// ftcmsg: clears the queue.
void ftcmsg();
// Queues a message of the library's own. The FITS library keeps messages of
// at most 80 characters: a longer one is queued in pieces cut at blanks,
// which RaiseStatus joins again.
void fspmsg(const std::string& message);

// ---- Changes -----------------------------------------------------------------------
// Whether the wrapper of this name may change a file: all but opening,
// closing, moving between units, reading (the fsg... and Read... wrappers),
// parsing cards and flush points (which write out what earlier changes
// left).
bool MayChange(std::string_view wrapper);
// Counts the calls of wrappers that may change a file.
std::uint64_t ChangeCount();
// Nothing changed in the unit's file since it was opened may stay: the
// close puts the file back and fails (fits_driver.h).
void DiscardChanges(File* unit);

// ---- Test seam ---------------------------------------------------------------
// Called with the wrapper's name before each FITS call runs; a nonzero
// return is taken as that call's status (with a queued message naming the
// call) and the FITS library is not called. Pass an empty function to
// remove it.
using FaultHook = std::function<int(std::string_view wrapper)>;
void SetFaultHook(FaultHook hook);

// ---- Files and header units ------------------------------------------------------
// The FITS library trusts the mandatory cards that open a header unit: a
// table unit whose cards are out of order, unreadable, or give TFIELDS
// beyond 999 makes it size its column table from a count it never read or
// never checked, and ask for terabytes. So it enters no unit, by an open or
// a move, whose first cards are not as the FITS standard states them:
// SIMPLE (the first unit only) or XTENSION first; then for a table
// (XTENSION 'TABLE', 'BINTABLE' or the older 'A3DTABLE' and '3DTABLE')
// BITPIX, NAXIS, NAXIS1, NAXIS2, PCOUNT, GCOUNT and TFIELDS, in that order,
// with NAXIS1, NAXIS2 and PCOUNT not negative and
// TFIELDS from 0 to 999; for any other unit BITPIX, NAXIS from 0 to 999 and
// that many NAXISn not negative; each value an integer. A unit that fails
// ends the open or the move with the status the FITS library has for the
// card (NO_TFIELDS 230 for a card that is not TFIELDS, BAD_TFIELDS 216 for
// its value, and so on) and a queued message naming the file and the unit.

// The name is taken literally (no extended file-name syntax, no URLs).
// iomode 0 read-only, 1 read-write; the block size is ignored. The file is
// reached through the table library's pager of it (fits_driver.h): what
// is written reaches the file at a flush point, and a failure takes it back
// to its last one. A new file (fsinit) takes its name at its first flush
// point. Every unit of one file in the process (known by its device and
// inode, whichever name led to it) shares the FITS library's one open file (its buffers, where each header unit starts), as every
// handle shares the file's pager: a reader opened beside a writer sees its
// changes at once, and a writer opened beside readers makes that file a
// writer's (the pager takes the writer's lock, as a first writer's open
// would: another process writing it is a refusal).
void fsopen(File*& unit, const std::string& name, int iomode, int blocksize, int& status);
void fsinit(File*& unit, const std::string& name, int blocksize, int& status);
// Whether the FITS library has the file open through the adapter, a new
// one that has not taken its name yet included.
bool IsOpenFile(const std::string& name);
// The count of head changes every handle of the unit's file shares (its
// pager's; nullptr when the unit is not the driver's).
std::shared_ptr<std::uint64_t> HeadVersionOf(File* unit);
// A flush point: what the FITS library holds of the file is written out
// (the current unit closed out and entered again), then the file's pager
// makes it whole on the host. The close of a unit that was written is one
// (its caller's, first: the FITS library cannot tell a reader that shares
// a writer's file).
void FlushPoint(File* unit, int& status);
void fsclos(File* unit, int& status);
// Moves to unit hdu (the primary is 1), entering the units past the current
// one one at a time, each after its first cards pass. A File may also be a
// FITS library reference opened elsewhere (File is the library's
// fitsfile).
void fsmahd(File* unit, int hdu, int& hdutype, int& status);
// The first unit of the host file at path checked as fsopen checks it,
// for a caller that opens the file with the FITS library itself. A file
// that cannot be read passes: the FITS library reports it.
void CheckFirstUnit(const std::string& path, int& status);
// ---- Whole headers, for a reader that trusts them ------------------------------
// A reader that believes every card it is shown (IRAF's FITS kernel does:
// it copies values into fixed buffers and indexes arrays by the numbers it
// reads) may see a header only after the whole of it was checked as the
// FITS standard states it:
// - every card is 80 printable ASCII characters; its keyword (columns 1-8)
//   is upper-case letters, digits, "-" and "_", left-justified and
//   blank-filled, or all blank; a value that is a string is closed within
//   its card (so it holds at most 68 characters);
// - the mandatory cards come first and in order as fsopen checks them, and
//   more strictly: the primary starts with SIMPLE = T, BITPIX is 8, 16, 32,
//   64, -32 or -64, an extension's axes are followed by PCOUNT and GCOUNT,
//   neither negative; none of them, nor any NAXISn, appears again later;
// - an image unit (the primary or an extension that is no table) gives
//   every axis a length: an axis of 0 holds no pixel, and leaves the
//   other axes' lengths unbounded by the file (BAD_NAXES);
// - END ends the header, blank after its keyword; the rest of its block is
//   printable; the header's blocks and the data its sizes give
//   (|BITPIX| / 8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn)) lie within
//   the file.
struct UnitHeader {
  std::string cards;             // from the first card to END
  std::int64_t data_start = 0;   // the first byte after the header's blocks
  std::int64_t data_bytes = 0;   // the data's size, without the block fill
  std::int64_t next_start = 0;   // where the next unit starts
};
// Checks the header of unit hdu (the primary is 1) that starts at byte
// `start` of `file`, whose size is file_size. 0 when it passes, with
// `header` filled; else the FITS library's status for the first fault
// (END_OF_FILE for a unit that starts, or whose header or data ends,
// beyond the file) and what is wrong in `problem`.
int CheckWholeHeader(std::istream& file, std::int64_t file_size, int hdu, std::int64_t start,
                     UnitHeader& header, std::string& problem);
// The value of the keyword's first card in a checked header when it is an
// integer.
std::optional<long long> IntegerKeyword(const UnitHeader& header, std::string_view keyword);
// The value of the keyword's first card in a checked header when it is a
// string, without its quotes and the blanks around it.
std::optional<std::string> TextKeyword(const UnitHeader& header, std::string_view keyword);

// fscrhd and fscopy (into out) pass every unit to the file's end, as the
// FITS library does before it appends one; fsdhdu enters the unit after
// the one it deletes, and deletes nothing when that unit fails.
void fscrhd(File* unit, int& status);
void fsdhdu(File* unit, int& hdutype, int& status);
void fscopy(File* in, File* out, int morekeys, int& status);
void fsphpr(File* unit, bool simple, int bitpix, const std::vector<long>& axes,
            long pcount, long gcount, bool extend, int& status);
// Binary-table header with the given column definitions; fsphbn writes it
// into the current (empty) unit, fsibin inserts a new unit after it.
struct ColumnDefinitions {
  std::vector<std::string> names, tforms, units;
};
void fsphbn(File* unit, long nrows, const ColumnDefinitions& columns,
            const std::string& extname, long heap, int& status);
void fsibin(File* unit, long nrows, const ColumnDefinitions& columns,
            const std::string& extname, long heap, int& status);
void fsrdef(File* unit, int& status);
void fsghsp(File* unit, int& existing, int& more, int& status);

// ---- Cards and keywords ----------------------------------------------------------
void fsgrec(File* unit, int n, std::string& card, int& status);
void fsmrec(File* unit, int n, const std::string& card, int& status);
void fsprec(File* unit, const std::string& card, int& status);
void ftdrec(File* unit, int n, int& status);
void fspsvc(const std::string& card, std::string& value, std::string& comment,
            int& status);
void fsgkey(File* unit, const std::string& keyword, std::string& value,
            std::string& comment, int& status);
void fsgkys(File* unit, const std::string& keyword, std::string& value,
            std::string& comment, int& status);
// A string value whole, continued over CONTINUE cards (the long-string
// convention); fsgkys gives only its first card's part.
void fsgkls(File* unit, const std::string& keyword, std::string& value,
            std::string& comment, int& status);
// The value is copied out whatever the status; the comment only on success.
void fsgkyj(File* unit, const std::string& keyword, long& value, std::string& comment,
            int& status);
void fsgkyd(File* unit, const std::string& keyword, double& value,
            std::string& comment, int& status);

// Put (append), modify and update (modify or append) families.
enum class KeyWrite { kPut, kModify, kUpdate };
void WriteKeyDouble(File* unit, KeyWrite how, const std::string& keyword, double value,
                    int decimals, const std::string& comment, int& status);
void WriteKeyReal(File* unit, KeyWrite how, const std::string& keyword, float value,
                  int decimals, const std::string& comment, int& status);
void WriteKeyInt(File* unit, KeyWrite how, const std::string& keyword, long value,
                 const std::string& comment, int& status);
void WriteKeyBool(File* unit, KeyWrite how, const std::string& keyword, bool value,
                  const std::string& comment, int& status);
// A value longer than one card holds is written whole with the long-string
// convention (CONTINUE cards), and the header then announces the convention
// once (LONGSTRN); replacing a value removes the old one's CONTINUE cards.
void WriteKeyText(File* unit, KeyWrite how, const std::string& keyword,
                  const std::string& value, const std::string& comment, int& status);
void fsmcom(File* unit, const std::string& keyword, const std::string& comment,
            int& status);
void fspcom(File* unit, const std::string& text, int& status);
void fsphis(File* unit, const std::string& text, int& status);

// ---- Columns and rows --------------------------------------------------------------
void fsicol(File* unit, int column, const std::string& name, const std::string& tform,
            int& status);
// The element count and the width of one element as the FITS library reads
// them: for a text column the characters of one string (from TFORM's rAw,
// else from the first axis of TDIM, else the whole field).
void fsgtcl(File* unit, int column, long& repeat, long& width, int& status);
// At most maxdim axes; untouched on failure.
void fsgtdm(File* unit, int column, int maxdim, std::vector<long>& axes, int& status);
void fsptdm(File* unit, int column, const std::vector<long>& axes, int& status);
void fsirow(File* unit, long after, long nrows, int& status);
void fsdrow(File* unit, long first, long nrows, int& status);
void fsgrsz(File* unit, long& nrows, int& status);
// The byte at which the current unit's data start (ffghadll) and the length
// of the file in bytes, so that sizes a header declares can be checked
// against what the file holds.
void fsghad(File* unit, long long& data_start, long long& file_bytes, int& status);
// The rows the FITS library holds for the current unit.
void fsgnrw(File* unit, long& nrows, int& status);
void fsgtbb(File* unit, long row, long first_byte, std::vector<std::uint8_t>& bytes,
            int& status);
void fsptbb(File* unit, long row, long first_byte, const std::vector<std::uint8_t>& bytes,
            int& status);

// ---- Cells ------------------------------------------------------------------------------
// Numeric reads of n elements from element `first`, undefined elements
// replaced by `null`. Values are converted and scaled by the FITS library.
void fsgcvd(File* unit, int column, long row, long first, long n, double null,
            double* values, bool& anynull, int& status);
void fsgcve(File* unit, int column, long row, long first, long n, float null,
            float* values, bool& anynull, int& status);
void fsgcvi(File* unit, int column, long row, long first, long n, std::int16_t null,
            std::int16_t* values, bool& anynull, int& status);
// 32-bit ints read through the FITS library's widest integer: a value that
// does not fit 32 bits is given as `null`, never wrapped.
void fsgcvj(File* unit, int column, long row, long first, long n, std::int32_t null,
            std::int32_t* values, bool& anynull, int& status);
// Texts of at most `width` characters each; the FITS library's own buffer
// is sized from the column, so a wider stored text is cut, never overruns.
// Undefined elements (an ASCII table's fields that begin with the TNULL)
// are given as `null`.
void fsgcvs(File* unit, int column, long row, long first, long n, const std::string& null,
            std::vector<std::string>& values, int width, bool& anynull, int& status);
// The same into the caller's texts (their room used again), one per slot.
void fsgcvs(File* unit, int column, long row, long first, std::span<std::string> values,
            const std::string& null, int width, bool& anynull, int& status);
// Logical elements; `nulls` marks undefined ones.
void fsgcfl(File* unit, int column, long row, long first, long n, std::vector<bool>& values,
            std::vector<bool>& nulls, bool& anynull, int& status);
// Bits of an X column as 0/1.
void fsgcx(File* unit, int column, long row, long first_bit, long nbits,
           std::vector<bool>& bits, int& status);

void fspcld(File* unit, int column, long row, long first, long n, const double* values,
            int& status);
void fspcle(File* unit, int column, long row, long first, long n, const float* values,
            int& status);
void fspcli(File* unit, int column, long row, long first, long n,
            const std::int16_t* values, int& status);
void fspclj(File* unit, int column, long row, long first, long n,
            const std::int32_t* values, int& status);
void fspcll(File* unit, int column, long row, long first, long n, const bool* values,
            int& status);
// Each text cut at `width` characters.
void fspcls(File* unit, int column, long row, long first, long n,
            const std::vector<std::string>& values, int width, int& status);
void fspcls(File* unit, int column, long row, long first, std::span<const std::string> values,
            int width, int& status);
void fspclu(File* unit, int column, long row, long first, long n, int& status);
void fspclx(File* unit, int column, long row, long first_bit, long nbits,
            const std::vector<bool>& bits, int& status);

// ---- Elements as stored ----------------------------------------------------------------
// What the file holds before the FITS library applies a column's scaling
// (TSCAL, TZERO) and undefined value (TNULL).
//
// n elements of an integer column (B, I, J) of a binary table, from element
// 1 of `row` on (going on into the next rows), as the raw integers stored.
void ReadStoredIntegers(File* unit, int column, long row, long n,
                        std::vector<std::int64_t>& values, int& status);
// The fields of a column of an ASCII table, one per row from `row` on, as
// the characters stored.
void ReadStoredFields(File* unit, int column, long row, long nrows,
                      std::vector<std::string>& fields, int& status);
// What reading the numbers of an ASCII table's column takes beyond its
// fields: the TNULL text a field begins with when it is undefined (empty
// when none is defined, or it is wider than the field), the decimals TFORM
// implies for a field without a point (F8.3: "12345" is 12.345), the
// scaling, and the bytes of a row.
struct AsciiNumberColumn {
  std::string null;
  int implied_decimals = 0;
  double scale = 1.0, zero = 0.0;
  long row_bytes = 0;
};
void ReadAsciiNumberColumn(File* unit, int column, AsciiNumberColumn& layout, int& status);
// Elements of consecutive rows from `row` on (one per row) written as the
// FITS library's puts store them, without its buffers: for a column of one
// element per cell of a binary table, stored in T's own type (J for
// int32, I for int16, E for float, D for double) without scaling, the
// rows are read a block at a time, the column's bytes replaced by the
// values in big-endian order, and written back. Elements equal to `skip`
// are left as they are, for the caller to put. True when written, or
// when the writing failed (the status says so); false, and nothing done,
// for any other column, or rows beyond those the file holds.
bool PutStoredElements(File* unit, int column, long row, std::span<const double> values,
                       double skip, int& status);
bool PutStoredElements(File* unit, int column, long row, std::span<const float> values,
                       float skip, int& status);
bool PutStoredElements(File* unit, int column, long row, std::span<const std::int32_t> values,
                       std::int32_t skip, int& status);
bool PutStoredElements(File* unit, int column, long row, std::span<const std::int16_t> values,
                       std::int16_t skip, int& status);
// Texts into a column of one string per cell (rAw with r equal to w),
// each up to its first zero byte, cut at the width or padded with blanks.
bool PutStoredElements(File* unit, int column, long row, std::span<const std::string> values,
                       int& status);
// The first of `values` that the FITS library would store as the column's
// TNULL, so that it would read back undefined; -1 when none would, or the
// column has none. A value is taken as the put of its type stores it: in an
// integer column of a binary table converted, scaled and rounded to the raw
// integer; in an ASCII table printed by the column's TFORM, or for a text
// padded or cut to the field, where a field that begins with the TNULL is
// undefined. Other columns recognise no TNULL: -1.
long FirstStoredAsNull(File* unit, int column, std::span<const double> values, int& status);
long FirstStoredAsNull(File* unit, int column, std::span<const float> values, int& status);
long FirstStoredAsNull(File* unit, int column, std::span<const std::int32_t> values,
                       int& status);
long FirstStoredAsNull(File* unit, int column, std::span<const std::int16_t> values,
                       int& status);
long FirstStoredAsNull(File* unit, int column, std::span<const std::string> values,
                       int& status);
// Whether FirstStoredAsNull could find any value of the column: false for
// one that recognises no TNULL, whose values need not be looked at.
bool MayStoreAsNull(File* unit, int column, int& status);

}  // namespace tables::fits

#endif  // KELM_TABLES_FITS_FITS_ADAPTER_H_
