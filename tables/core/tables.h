/* The table library's entry points, as the binding layer calls them.
 *
 * Conventions (those of IRAF's own procedures on this platform):
 *  - every argument is passed by address;
 *  - an integer is a `long` (64 bits), table, column and selector handles
 *    included; 0 is never a valid handle;
 *  - a string is an array of 16-bit characters ended by 0; a string result
 *    is cut to the given maximum length and always ended by 0, so its buffer
 *    holds maxch + 1 characters;
 *  - arrays of names, units and print formats are fixed slots of 80
 *    characters (79 and a 0), one slot per column;
 *  - a failure is posted into IRAF's error state (code and message) and
 *    the entry point returns; the caller opens an error-handler level first
 *    and tests it afterwards. A value returned after a failure means nothing.
 *
 * Open modes: 1 read-only, 2 read-write, 5 new, 6 temporary, 7 new copy of a
 * template. Table types: 11 row-ordered, 12 column-ordered, 13 text, 14 FITS.
 */
#ifndef KELM_TABLES_CORE_TABLES_H_
#define KELM_TABLES_CORE_TABLES_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Lifecycle. */
long tbtopn_(const short* name, const long* mode, const long* template_table);
void tbtcre_(const long* tp);
void tbtclo_(const long* tp);
long tbtacc_(const short* name);
long tbttyp_(const short* name, long* exists);
void tbtext_(const short* name, short* out, const long* maxch);
void tbtnam_(const long* tp, short* out, const long* maxch);
void tbtflu_(const long* tp);
void tbtfst_(const long* tp, const long* option, const long* value);

/* Table names. tbparse_ writes a file name of up to the larger of maxch and
 * 255 characters: its file buffer must hold that many and the 0. */
long tbparse_(const short* name, short* file, short* brackets,
              const long* maxch, long* hdu);
long tbnparse_(const short* name, short* file, short* extname, short* brackets,
               const long* maxch, long* extver, long* hdu, long* overwrite,
               short* row_selector, short* column_selector, const long* selmax);

/* Table parameters and allocations. */
long tbpsta_(const long* tp, const long* code);
void tbpset_(const long* tp, const long* code, const long* value);
void tbtchs_(const long* tp, const long* maxpar, const long* maxcols,
             const long* rowlen, const long* allrows);

/* Columns. */
void tbcdef_(const long* tp, long* columns, const short* names,
             const short* units, const short* formats, const long* types,
             const long* nelem, const long* count);
void tbcde1_(const long* tp, long* column, const short* name,
             const short* units, const short* format, const long* type,
             const long* nelem);
void tbcfnd_(const long* tp, const short* names, long* columns,
             const long* count);
void tbcfn1_(const long* tp, const short* name, long* column);
long tbcnum_(const long* tp, const long* number);
long tbcdes_(const long* tp, const long* column);
long tbcigi_(const long* column, const long* code);
void tbcigt_(const long* column, const long* code, short* out,
             const long* maxch);
void tbcinf_(const long* column, long* number, short* name, short* units,
             short* format, long* type, long* nelem, long* width);
void tbciga_(const long* tp, const long* column, long* ndim, long* axes,
             const long* maxdim);
void tbcisa_(const long* tp, const long* column, const long* ndim,
             const long* axes);
void tbcnam_(const long* tp, const long* column, const short* name);
void tbcnit_(const long* tp, const long* column, const short* units);
void tbcfmt_(const long* tp, const long* column, const short* format);

/* The actual row of selected row `row`, for reading: error 1 below 1,
 * error 51 beyond the rows in use (or the selected rows). */
void tbsirw_(const long* tp, const long* row, long* actual);

/* Single elements (element 1 of a cell) in row `row` of the row selection.
 * Ints and booleans are IRAF's 64-bit integers; an int outside 32 bits is
 * written as undefined. */
void tbegtd_(const long* tp, const long* cp, const long* row, double* value);
void tbegtr_(const long* tp, const long* cp, const long* row, float* value);
void tbegti_(const long* tp, const long* cp, const long* row, long* value);
void tbegts_(const long* tp, const long* cp, const long* row, short* value);
void tbegtb_(const long* tp, const long* cp, const long* row, long* value);
void tbegtt_(const long* tp, const long* cp, const long* row, short* text,
             const long* maxch);
void tbeptd_(const long* tp, const long* cp, const long* row, const double* value);
void tbeptr_(const long* tp, const long* cp, const long* row, const float* value);
void tbepti_(const long* tp, const long* cp, const long* row, const long* value);
void tbepts_(const long* tp, const long* cp, const long* row, const short* value);
void tbeptb_(const long* tp, const long* cp, const long* row, const long* value);
void tbeptt_(const long* tp, const long* cp, const long* row, const short* text);
/* tbeptt_ with the host's own string (8-bit, ended by 0; a null pointer is an
 * empty string). */
void tbepth_(const long* tp, const long* cp, const long* row, const char* text);

/* Header parameters. Ints and booleans are IRAF's 64-bit integers. tbhgnp_
 * writes a keyword of up to 8 characters and a value of up to 80 (buffers of
 * 9 and 81). */
void tbhadd_(const long* tp, const short* keyword, const double* value);
void tbhadr_(const long* tp, const short* keyword, const float* value);
void tbhadi_(const long* tp, const short* keyword, const long* value);
void tbhadb_(const long* tp, const short* keyword, const long* value);
void tbhadt_(const long* tp, const short* keyword, const short* text);
void tbhptd_(const long* tp, const short* keyword, const double* value);
void tbhptr_(const long* tp, const short* keyword, const float* value);
void tbhpti_(const long* tp, const short* keyword, const long* value);
void tbhptb_(const long* tp, const short* keyword, const long* value);
void tbhptt_(const long* tp, const short* keyword, const short* text);
double tbhgtd_(const long* tp, const short* keyword);
float tbhgtr_(const long* tp, const short* keyword);
long tbhgti_(const long* tp, const short* keyword);
long tbhgtb_(const long* tp, const short* keyword);
void tbhgtt_(const long* tp, const short* keyword, short* text, const long* maxch);
void tbhgnp_(const long* tp, const long* n, short* keyword, long* type, short* value);
void tbhgcm_(const long* tp, const short* keyword, short* comment, const long* maxch);
void tbhpcm_(const long* tp, const short* keyword, const short* comment);
void tbhcal_(const long* itp, const long* otp);

/* Column, row and array transfers. Row numbers are those of the row
 * selection; a column transfer moves rows first to last, a row transfer the
 * `ncols` listed columns of one row, an array transfer `nelem` elements of
 * one cell from element `first`. Buffers hold one value per row, column or
 * element; ints and booleans (values and null flags) are IRAF's 64-bit
 * integers; text values are slots of maxch + 1 characters. An array get
 * returns the number of elements read. */
void tbcgtd_(const long* tp, const long* cp, double* buffer, long* nulls, const long* first, const long* last);
void tbcgtr_(const long* tp, const long* cp, float* buffer, long* nulls, const long* first, const long* last);
void tbcgti_(const long* tp, const long* cp, long* buffer, long* nulls, const long* first, const long* last);
void tbcgts_(const long* tp, const long* cp, short* buffer, long* nulls, const long* first, const long* last);
void tbcgtb_(const long* tp, const long* cp, long* buffer, long* nulls, const long* first, const long* last);
void tbcgtt_(const long* tp, const long* cp, short* buffer, long* nulls, const long* maxch, const long* first, const long* last);
void tbcptd_(const long* tp, const long* cp, const double* buffer, const long* first, const long* last);
void tbcptr_(const long* tp, const long* cp, const float* buffer, const long* first, const long* last);
void tbcpti_(const long* tp, const long* cp, const long* buffer, const long* first, const long* last);
void tbcpts_(const long* tp, const long* cp, const short* buffer, const long* first, const long* last);
void tbcptb_(const long* tp, const long* cp, const long* buffer, const long* first, const long* last);
/* tbcgtt_ into the host's own strings: one pointer per row to room for maxch
 * + 1 bytes, each given its text cut to maxch and ended by 0 (a null pointer
 * is passed over); strings of rows never reached keep what they held. */
void tbcgth_(const long* tp, const long* cp, char* const* strings, long* nulls, const long* maxch, const long* first, const long* last);
void tbcptt_(const long* tp, const long* cp, const short* buffer, const long* maxch, const long* first, const long* last);
/* tbcptt_ over the host's own strings: one pointer per row, each string 8-bit
 * and ended by 0, cut to maxch; a null pointer is an empty string. The same
 * values reach the table as through tbcptt_, without packing them as 16-bit
 * characters first. */
void tbcpth_(const long* tp, const long* cp, const char* const* strings, const long* maxch, const long* first, const long* last);
void tbrgtd_(const long* tp, const long* cps, double* buffer, long* nulls, const long* ncols, const long* row);
void tbrgtr_(const long* tp, const long* cps, float* buffer, long* nulls, const long* ncols, const long* row);
void tbrgti_(const long* tp, const long* cps, long* buffer, long* nulls, const long* ncols, const long* row);
void tbrgts_(const long* tp, const long* cps, short* buffer, long* nulls, const long* ncols, const long* row);
void tbrgtb_(const long* tp, const long* cps, long* buffer, long* nulls, const long* ncols, const long* row);
void tbrgtt_(const long* tp, const long* cps, short* buffer, long* nulls, const long* maxch, const long* ncols, const long* row);
void tbrptd_(const long* tp, const long* cps, const double* buffer, const long* ncols, const long* row);
void tbrptr_(const long* tp, const long* cps, const float* buffer, const long* ncols, const long* row);
void tbrpti_(const long* tp, const long* cps, const long* buffer, const long* ncols, const long* row);
void tbrpts_(const long* tp, const long* cps, const short* buffer, const long* ncols, const long* row);
void tbrptb_(const long* tp, const long* cps, const long* buffer, const long* ncols, const long* row);
void tbrptt_(const long* tp, const long* cps, const short* buffer, const long* maxch, const long* ncols, const long* row);
long tbagtd_(const long* tp, const long* cp, const long* row, double* buffer, const long* first, const long* nelem);
long tbagtr_(const long* tp, const long* cp, const long* row, float* buffer, const long* first, const long* nelem);
long tbagti_(const long* tp, const long* cp, const long* row, long* buffer, const long* first, const long* nelem);
long tbagts_(const long* tp, const long* cp, const long* row, short* buffer, const long* first, const long* nelem);
long tbagtb_(const long* tp, const long* cp, const long* row, long* buffer, const long* first, const long* nelem);
long tbagtt_(const long* tp, const long* cp, const long* row, short* buffer, const long* maxch, const long* first, const long* nelem);
void tbaptd_(const long* tp, const long* cp, const long* row, const double* buffer, const long* first, const long* nelem);
void tbaptr_(const long* tp, const long* cp, const long* row, const float* buffer, const long* first, const long* nelem);
void tbapti_(const long* tp, const long* cp, const long* row, const long* buffer, const long* first, const long* nelem);
void tbapts_(const long* tp, const long* cp, const long* row, const short* buffer, const long* first, const long* nelem);
void tbaptb_(const long* tp, const long* cp, const long* row, const long* buffer, const long* first, const long* nelem);
void tbaptt_(const long* tp, const long* cp, const long* row, const short* buffer, const long* maxch, const long* first, const long* nelem);

/* Row editing. Rows are those of the row selection; column arguments are
 * arrays of `ncols` column handles. */
void tbrcpy_(const long* itp, const long* otp, const long* irow, const long* orow);
void tbrcsc_(const long* itp, const long* otp, const long* icps, const long* ocps,
             const long* irow, const long* orow, const long* ncols);
void tbrdel_(const long* tp, const long* first, const long* last);
void tbrnll_(const long* tp, const long* first, const long* last);
void tbrudf_(const long* tp, const long* cps, const long* ncols, const long* row);
void tbrswp_(const long* tp, const long* row1, const long* row2);

/* Whole tables by name, and the sort of an index of `nrows` row numbers
 * (IRAF's 64-bit integers) by the values of `ncols` columns; a non-zero
 * `fold` compares texts in lower case. tbrcmp_ returns -1, 0 or 1. */
void tbtcpy_(const short* in_name, const short* out_name);
void tbtren_(const short* old_name, const short* new_name);
void tbtdel_(const short* name);
void tbtsrt_(const long* tp, const long* ncols, const long* cps, const long* fold,
             const long* nrows, long* rows);
long tbrcmp_(const long* tp, const long* ncols, const long* cps, const long* fold,
             const long* row1, const long* row2);

/* FITS files: copies the primary header of FITS table `in_name` into the new
 * FITS file `out_name`; copied is 1 when done, 0 when not (the output exists
 * or is not a FITS name, the input is not FITS or its primary unit holds
 * data). */
void tbfpri_(const short* in_name, const short* out_name, long* copied);

#ifdef __cplusplus
}
#endif

#endif /* KELM_TABLES_CORE_TABLES_H_ */
