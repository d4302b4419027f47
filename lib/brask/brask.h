// brask: the binding layer through which a host program calls IRAF's image
// library and the table library without taking part in IRAF's error jumps.
//
// Contract, in short:
//  - Call c_irafinit() once, first thing in main, before any other call.
//  - Every binding clears the error state on entry and sets it when the
//    library posted an error; poll c_iraferr() after each call. A binding
//    never ends the program. Its value after a failure is not to be used.
//  - String results come back in the caller's buffer, cut to the caller's
//    maximum length and always ended by 0 (the buffer needs maxch + 1 bytes).
//  - Conversion buffers and pixel buffers belong to the layer / to IRAF: copy
//    out what you need before the next binding call.
//  - Misuse that IRAF would turn into a fatal error, or report on a later
//    call, is refused on the call itself with a recoverable error: a handle
//    that is not open (733, a message naming the call), a pixel subscript
//    outside the image (808 "Pixel subscript out of bounds (image)"), a
//    pixel put on a read-only image (740 "No write permission on file
//    (image)"). A refused call does not reach IRAF; it returns 0 (a pixel
//    binding nullptr; a next-line binding stores nullptr and returns -2,
//    the end of the image).
//  - c_immap reads a FITS file's headers before IRAF does and refuses a file
//    IRAF's FITS kernel could not survive, with IRAF's code for it: 1121 for
//    a header that is cut or not FITS (and for a unit past the last), 1122
//    for NAXIS below 0 or above 999, 803 for 8 to 999 axes, 804 for a
//    negative axis length.
//  - A fatal library error, a run-time exception (segmentation violation,
//    arithmetic exception, interrupt, write to a pipe with no reader) or an
//    error raised outside any binding prints a message on standard error and
//    ends the process with status 255. A write to a closed pipe does so
//    once: one message, whatever is still to be flushed.
//
// One thread only: all state is process-global.
#ifndef KELM_LIB_BRASK_BRASK_H_
#define KELM_LIB_BRASK_BRASK_H_

#include <complex>
#include <cstddef>
#include <cstdint>

// A character of a library string (IRAF and the table library): 16 bits.
using brask_char = std::int16_t;
// An IRAF handle (image, keyword list, template list) or memory index. On
// the linked IRAF these are 64-bit and routinely exceed 2^31.
using brask_handle = std::int64_t;
// Pixel element types of the families d, i, l, r, s, x. The i and l pixel
// buffers of the linked IRAF hold 64-bit integers.
using brask_pix_s = std::int16_t;
using brask_pix_i = std::int64_t;
using brask_pix_l = std::int64_t;
using brask_pix_r = float;
using brask_pix_d = double;
using brask_pix_x = std::complex<float>;

// ---------------------------------------------------------------------------
// Run-time start-up.

// Starts IRAF's run time for a host program. The arguments are not used.
// Returns the (empty) command buffer, owned by the layer. A fatal error while
// the run time starts prints "PANIC in ` ': fatal error during process
// startup" and ends the process with status 255.
char *c_irafinit(int argc, char **argv);

// 1 once c_irafinit has run.
extern int brask_irafinit;

// ---------------------------------------------------------------------------
// Error state.

// Longest message kept, in characters.
constexpr int braskmsglen = 255;

// Code of the last binding call's failure, 0 after a success. A library
// error posted with code 0 reads back as 99.
int c_iraferr();
// Its message ("" after a success); at most braskmsglen characters.
const char *c_iraferrmsg();

void clear_braskerr();
// Copies the run time's pending error into the state, then calls the top
// posted handler (if any).
void set_braskerr();

// Caller-posted handlers, called from set_braskerr without arguments; they
// may read the state through c_iraferr / c_iraferrmsg.
using brask_handler = void (*)();
constexpr int max_err_handlers = 32;
// Returns the new number of handlers, or -1 (nothing changed) when full.
int c_pusherr(brask_handler handler);
// Returns the number left, or -1 (nothing changed) when none is posted.
int c_poperr();

// ---------------------------------------------------------------------------
// Conversion buffers between byte strings and library strings.
//
// Slot 0 holds the run time's error message; slots 1 to 4 are for
// conversions (the bindings use 1 to 3). A slot grows to a multiple of 512
// characters strictly above what it must hold and is reused by the next
// call: copy results out first. Any length is supported.

constexpr int brask_nslots = 5;

// Makes slot hold at least n + 1 characters (contents not kept on growth).
void CH2I_chk_buffer(int slot, std::size_t n);
// Current size of slot, in characters (0 before first use; 256 for slot 0).
std::size_t CH2I_buffersize(int slot);
// The slot's characters (nullptr before first use).
brask_char *CH2I_buffer(int slot);

// s into slot, one sign-extended character per byte, then a 0.
brask_char *char2iraf(const char *s, int slot);
// At most n characters of slot (low 8 bits each) and a 0 into dst, which
// needs n + 1 bytes. Returns dst.
char *iraf2char(char *dst, std::size_t n, int slot);
// n strings into rows of maxch + 1 characters of slot; each row holds at
// most maxch characters and is always ended by 0.
brask_char *twodchar2iraf(const char *const *strings, int maxch, int n, int slot);
// n rows of slot into strings (each needs maxch + 2 bytes). Returns strings.
char **iraf2twodchar(char **strings, int maxch, int n, int slot);

// Address of character number index of IRAF's memory array, and back.
brask_char *c_IrafString(brask_handle index);
brask_handle c_IrafPointer(const void *address);

// Bytes per pixel of an IRAF pixel type code 0..12
// {0, 4, 2, 2, 4, 4, 4, 8, 8, 4, 4, 2, 2}; 0 for any other code (a FITS
// image of BITPIX 64 opens with pixel type -1).
int IRAFSize(int pixtype);

// ---------------------------------------------------------------------------
// Image bindings. Each wraps the IRAF procedure of its name without "c_".
// Names travel through conversion slots 1, 2, ... in argument order; string
// results come back cut to maxch (the buffer needs maxch + 1 bytes).

// Access modes and pixel type codes used with the image bindings.
constexpr int BRASK_READ_ONLY = 1;
constexpr int BRASK_READ_WRITE = 2;
constexpr int BRASK_WRITE_ONLY = 3;
constexpr int BRASK_NEW_IMAGE = 5;
constexpr int BRASK_NEW_COPY = 7;

brask_handle c_immap(const char *name, int mode, brask_handle template_image);
void c_imunmap(brask_handle im);
void c_imflush(brask_handle im);

// Header keywords. c_imgetb gives 0 or 1; c_imgetc reads a numeric
// keyword and gives its low 8 bits as a character (IRAF has no character
// keywords; a text keyword is error 838).
int c_imgetb(brask_handle im, const char *key);
char c_imgetc(brask_handle im, const char *key);
double c_imgetd(brask_handle im, const char *key);
int c_imgeti(brask_handle im, const char *key);
std::int64_t c_imgetl(brask_handle im, const char *key);
float c_imgetr(brask_handle im, const char *key);
short c_imgets(brask_handle im, const char *key);
void c_imgstr(brask_handle im, const char *key, char *out, int maxch);
void c_imputb(brask_handle im, const char *key, int value);
void c_imputd(brask_handle im, const char *key, double value);
void c_imputi(brask_handle im, const char *key, int value);
void c_imputl(brask_handle im, const char *key, std::int64_t value);
void c_imputr(brask_handle im, const char *key, float value);
void c_imputs(brask_handle im, const char *key, short value);
void c_impstr(brask_handle im, const char *key, const char *value);
void c_imputh(brask_handle im, const char *key, const char *text);
void c_imaddb(brask_handle im, const char *key, int value);
void c_imaddd(brask_handle im, const char *key, double value);
void c_imaddi(brask_handle im, const char *key, int value);
void c_imaddl(brask_handle im, const char *key, std::int64_t value);
void c_imaddr(brask_handle im, const char *key, float value);
void c_imadds(brask_handle im, const char *key, short value);
void c_imastr(brask_handle im, const char *key, const char *value);
void c_imaddf(brask_handle im, const char *key, const char *datatype);
void c_imdelf(brask_handle im, const char *key);
int c_imaccf(brask_handle im, const char *key);
int c_imgftype(brask_handle im, const char *key);

// Keyword lists (sorted, unsorted) and image templates.
brask_handle c_imofnls(brask_handle im, const char *tmpl);
brask_handle c_imofnlu(brask_handle im, const char *tmpl);
int c_imgnfn(brask_handle list, char *out, int maxch);
void c_imcfnl(brask_handle list);
brask_handle c_imtopen(const char *tmpl);
brask_handle c_imtopenp(const char *param);
int c_imtlen(brask_handle list);
void c_imtrew(brask_handle list);
int c_imtgetim(brask_handle list, char *out, int maxch);
int c_imtrgetim(brask_handle list, int index, char *out, int maxch);
void c_imtclose(brask_handle list);
int c_imt_mapname(const char *tmpl, char *out, int maxch);

// Name parts and whole images. IRAF copies FITS images but not images in
// its own format (822 "Cannot copy image"); deleting a missing image is not
// an error; c_ximaccess answers 0 for a missing image without an error.
void c_imgsection(const char *spec, char *out, int maxch);
void c_imgimage(const char *spec, char *out, int maxch);
void c_imgcluster(const char *spec, char *out, int maxch);
void c_imcopy(const char *oldname, const char *newname);
void c_imrename(const char *oldname, const char *newname);
void c_imdelete(const char *name);
int c_ximaccess(const char *name, int mode);

// Descriptor fields, read and written directly. Writes touch only the
// field: nothing is marked changed. Text writes are cut to the field's
// limit (pixel file 255, title 383, history 1023 characters).
int c_imgtypepix(brask_handle im);
int c_imgndim(brask_handle im);
std::int64_t c_imglen(brask_handle im, int axis);  // axis not checked
std::int64_t c_imgctime(brask_handle im);
std::int64_t c_imgmtime(brask_handle im);
std::int64_t c_imglimtime(brask_handle im);
float c_imgmax(brask_handle im);
float c_imgmin(brask_handle im);
void c_imgpixfile(brask_handle im, char *out, int maxch);
void c_imgtitle(brask_handle im, char *out, int maxch);
void c_imghistory(brask_handle im, char *out, int maxch);
brask_char *c_imguserarea(brask_handle im);
void c_imptypepix(brask_handle im, int pixtype);
void c_impndim(brask_handle im, int ndim);
void c_implen(brask_handle im, int axis, std::int64_t length);
void c_impctime(brask_handle im, std::int64_t time);
void c_impmtime(brask_handle im, std::int64_t time);
void c_implimtime(brask_handle im, std::int64_t time);
void c_impmax(brask_handle im, float value);
void c_impmin(brask_handle im, float value);
void c_imppixfile(brask_handle im, const char *text);
void c_imptitle(brask_handle im, const char *text);
void c_imphistory(brask_handle im, const char *text);

// Pixel families, one per type letter d i l r s x. Line and section
// bindings return IRAF's buffer for that type; the next-line bindings store
// the buffer into *buf (also at the end of the image, where the pointer is
// not to be used) and return IRAF's value: the line's pixel count, or -2 at
// the end. v, vs and ve are vectors of 7 axis positions.
#define BRASK_PIXEL_FAMILY(L)                                                       \
  brask_pix_##L *c_imgl1##L(brask_handle im);                                     \
  brask_pix_##L *c_imgl2##L(brask_handle im, std::int64_t line);                  \
  brask_pix_##L *c_imgl3##L(brask_handle im, std::int64_t line, std::int64_t band); \
  brask_pix_##L *c_impl1##L(brask_handle im);                                     \
  brask_pix_##L *c_impl2##L(brask_handle im, std::int64_t line);                  \
  brask_pix_##L *c_impl3##L(brask_handle im, std::int64_t line, std::int64_t band); \
  std::int64_t c_imgnl##L(brask_handle im, brask_pix_##L **buf, std::int64_t *v); \
  std::int64_t c_impnl##L(brask_handle im, brask_pix_##L **buf, std::int64_t *v); \
  brask_pix_##L *c_imgs1##L(brask_handle im, std::int64_t x1, std::int64_t x2);   \
  brask_pix_##L *c_imgs2##L(brask_handle im, std::int64_t x1, std::int64_t x2,    \
                            std::int64_t y1, std::int64_t y2);                    \
  brask_pix_##L *c_imgs3##L(brask_handle im, std::int64_t x1, std::int64_t x2,    \
                            std::int64_t y1, std::int64_t y2, std::int64_t z1,    \
                            std::int64_t z2);                                     \
  brask_pix_##L *c_imps1##L(brask_handle im, std::int64_t x1, std::int64_t x2);   \
  brask_pix_##L *c_imps2##L(brask_handle im, std::int64_t x1, std::int64_t x2,    \
                            std::int64_t y1, std::int64_t y2);                    \
  brask_pix_##L *c_imps3##L(brask_handle im, std::int64_t x1, std::int64_t x2,    \
                            std::int64_t y1, std::int64_t y2, std::int64_t z1,    \
                            std::int64_t z2);                                     \
  brask_pix_##L *c_imggs##L(brask_handle im, std::int64_t *vs, std::int64_t *ve,  \
                            int ndim);                                            \
  brask_pix_##L *c_impgs##L(brask_handle im, std::int64_t *vs, std::int64_t *ve,  \
                            int ndim);
BRASK_PIXEL_FAMILY(d)
BRASK_PIXEL_FAMILY(i)
BRASK_PIXEL_FAMILY(l)
BRASK_PIXEL_FAMILY(r)
BRASK_PIXEL_FAMILY(s)
BRASK_PIXEL_FAMILY(x)
#undef BRASK_PIXEL_FAMILY

// ---------------------------------------------------------------------------
// ---- Table bindings (reffile) ----
//
// Each wraps the table-library routine of its name without "c_" (c_tbcdef1
// wraps tbcde1, c_tbcfnd1 tbcfn1, c_tbsirow tbsirw) with the same pattern as
// the image bindings. Table and column handles are the library's, passed
// through unchanged; 0 is never a valid one. Arrays of the caller (column
// handles, types, lengths, values) are passed through: they hold 64-bit
// integers where the library keeps integers.
//
// Caller buffers the bindings write into:
//  - a string result with a maximum length maxch: maxch + 1 bytes;
//  - c_tbcinf: name, units and format of 80 bytes each (at most 79
//    characters are written);
//  - c_tbhgnp: keyword of 9 bytes, value of 81 bytes (at most 8 and 80);
//  - c_tbparse: file and extension of maxch + 1 bytes each;
//  - an array of n string results of length m: n strings of m + 2 bytes.
// Arrays of names, units and formats given to c_tbcdef and c_tbcfnd are cut
// to 79 characters each.

// Open modes and table types of the table library.
constexpr int BRASK_TB_READ_ONLY = 1;
constexpr int BRASK_TB_READ_WRITE = 2;
constexpr int BRASK_TB_NEW_FILE = 5;
constexpr int BRASK_TB_TEMP_FILE = 6;
constexpr int BRASK_TB_NEW_COPY = 7;
// Parameter codes of c_tbpsta used by the tool.
constexpr int BRASK_TB_NROWS = 21;

// Lifecycle.
brask_handle c_tbtopn(const char *name, int mode, brask_handle template_table);
void c_tbtcre(brask_handle tp);
void c_tbtclo(brask_handle tp);
void c_tbtflu(brask_handle tp);
// 1 when the table exists and can be opened, else 0; never an error.
int c_tbtacc(const char *name);
void c_tbtext(const char *name, char *out, int maxch);
void c_tbtnam(brask_handle tp, char *out, int maxch);
int c_tbparse(const char *name, char *file, char *ext, int maxch, std::int64_t *hdu);

// Parameters.
void c_tbpset(brask_handle tp, int code, int value);
int c_tbpsta(brask_handle tp, int code);
void c_tbtchs(brask_handle tp, int maxpar, int maxcols, int rowlen, int allrows);

// Columns. names, units and formats are arrays of n strings.
void c_tbcdef(brask_handle tp, brask_handle *columns, const char *const *names,
              const char *const *units, const char *const *formats,
              const std::int64_t *types, const std::int64_t *lengths, int n);
void c_tbcdef1(brask_handle tp, brask_handle *column, const char *name, const char *units,
               const char *format, int type, int length);
void c_tbcfnd(brask_handle tp, const char *const *names, brask_handle *columns, int n);
// *column becomes 0, with no error, when no column bears the name.
void c_tbcfnd1(brask_handle tp, const char *name, brask_handle *column);
brask_handle c_tbcnum(brask_handle tp, int number);
void c_tbcinf(brask_handle cp, std::int64_t *number, char *name, char *units, char *format,
              std::int64_t *type, std::int64_t *length, std::int64_t *width);
int c_tbcigi(brask_handle cp, int code);
void c_tbcigt(brask_handle cp, int code, char *out, int maxch);
void c_tbcnam(brask_handle tp, brask_handle cp, const char *name);
void c_tbcfmt(brask_handle tp, brask_handle cp, const char *format);
void c_tbcnit(brask_handle tp, brask_handle cp, const char *units);
int c_tbcdes(brask_handle tp, brask_handle cp);

// The actual row of selected row `row`, for reading (0 left in *rownum
// when the row does not exist).
void c_tbsirow(brask_handle tp, int row, int *rownum);

// Single elements (element 1 of a cell); rows from 1, in the row selection.
// A read after a failure leaves what the library left in *value.
void c_tbegtb(brask_handle tp, brask_handle cp, int row, int *value);
void c_tbegtd(brask_handle tp, brask_handle cp, int row, double *value);
void c_tbegtr(brask_handle tp, brask_handle cp, int row, float *value);
void c_tbegti(brask_handle tp, brask_handle cp, int row, int *value);
void c_tbegts(brask_handle tp, brask_handle cp, int row, short *value);
// The cell as text, cut to maxch.
void c_tbegtt(brask_handle tp, brask_handle cp, int row, char *out, int maxch);
void c_tbeptb(brask_handle tp, brask_handle cp, int row, int value);
void c_tbeptd(brask_handle tp, brask_handle cp, int row, double value);
void c_tbeptr(brask_handle tp, brask_handle cp, int row, float value);
void c_tbepti(brask_handle tp, brask_handle cp, int row, int value);
void c_tbepts(brask_handle tp, brask_handle cp, int row, short value);
void c_tbeptt(brask_handle tp, brask_handle cp, int row, const char *text);

// Header parameters. Getters of a missing keyword set the error state.
int c_tbhgtb(brask_handle tp, const char *keyword);
int c_tbhgti(brask_handle tp, const char *keyword);
double c_tbhgtd(brask_handle tp, const char *keyword);
float c_tbhgtr(brask_handle tp, const char *keyword);
void c_tbhgtt(brask_handle tp, const char *keyword, char *out, int maxch);
// Add a parameter, or replace the value of the one with that keyword.
void c_tbhadb(brask_handle tp, const char *keyword, int value);
void c_tbhadd(brask_handle tp, const char *keyword, double value);
void c_tbhadi(brask_handle tp, const char *keyword, int value);
void c_tbhadr(brask_handle tp, const char *keyword, float value);
void c_tbhadt(brask_handle tp, const char *keyword, const char *text);
// Replace the value of an existing parameter.
void c_tbhptb(brask_handle tp, const char *keyword, int value);
void c_tbhptd(brask_handle tp, const char *keyword, double value);
void c_tbhpti(brask_handle tp, const char *keyword, int value);
void c_tbhptr(brask_handle tp, const char *keyword, float value);
void c_tbhptt(brask_handle tp, const char *keyword, const char *text);
// Copies every parameter of itp to otp.
void c_tbhcal(brask_handle itp, brask_handle otp);
// Parameter number (from 1): keyword (9 bytes), data type, value without
// quotes or comment (81 bytes).
void c_tbhgnp(brask_handle tp, int number, char *keyword, std::int64_t *type, char *value);
void c_tbhgcm(brask_handle tp, const char *keyword, char *out, int maxch);
void c_tbhpcm(brask_handle tp, const char *keyword, const char *comment);

// Transfers, one family per value type b d r i s (the b and i values are
// 64-bit, as the library keeps them): elements of an array cell (first
// element from 1; c_tbagt* returns the number read), one row of several
// columns, one column over rows first to last. Null flags are 64-bit, one
// per value. The text forms take n strings of at most maxch characters; a
// result string needs maxch + 2 bytes. All n result strings are filled
// from the conversion slot, also those beyond what the routine read.
#define BRASK_TB_TRANSFERS(L, T)                                                          \
  int c_tbagt##L(brask_handle tp, brask_handle cp, int row, T *buffer, int first,         \
                 int nelem);                                                              \
  void c_tbapt##L(brask_handle tp, brask_handle cp, int row, const T *buffer, int first,  \
                  int nelem);                                                             \
  void c_tbrgt##L(brask_handle tp, const brask_handle *columns, T *buffer,                \
                  std::int64_t *nulls, int ncols, int row);                               \
  void c_tbrpt##L(brask_handle tp, const brask_handle *columns, const T *buffer,          \
                  int ncols, int row);                                                    \
  void c_tbcgt##L(brask_handle tp, brask_handle cp, T *buffer, std::int64_t *nulls,       \
                  int first, int last);                                                   \
  void c_tbcpt##L(brask_handle tp, brask_handle cp, const T *buffer, int first, int last);
BRASK_TB_TRANSFERS(b, std::int64_t)
BRASK_TB_TRANSFERS(d, double)
BRASK_TB_TRANSFERS(r, float)
BRASK_TB_TRANSFERS(i, std::int64_t)
BRASK_TB_TRANSFERS(s, short)
#undef BRASK_TB_TRANSFERS
int c_tbagtt(brask_handle tp, brask_handle cp, int row, char **strings, int maxch, int first,
             int nelem);
void c_tbaptt(brask_handle tp, brask_handle cp, int row, const char *const *strings,
              int maxch, int first, int nelem);
void c_tbrgtt(brask_handle tp, const brask_handle *columns, char **strings,
              std::int64_t *nulls, int maxch, int ncols, int row);
void c_tbrptt(brask_handle tp, const brask_handle *columns, const char *const *strings,
              int maxch, int ncols, int row);
void c_tbcgtt(brask_handle tp, brask_handle cp, char **strings, std::int64_t *nulls,
              int maxch, int first, int last);
void c_tbcptt(brask_handle tp, brask_handle cp, const char *const *strings, int maxch,
              int first, int last);

// Row editing and whole tables. Column arguments are arrays of ncols column
// handles; c_tbtsrt sorts its index of nrows row numbers in place.
void c_tbrudf(brask_handle tp, const brask_handle *columns, int ncols, int row);
void c_tbrcpy(brask_handle itp, brask_handle otp, int irow, int orow);
void c_tbrcsc(brask_handle itp, brask_handle otp, const brask_handle *icolumns,
              const brask_handle *ocolumns, int irow, int orow, int ncols);
void c_tbrswp(brask_handle tp, int row1, int row2);
void c_tbrdel(brask_handle tp, int first, int last);
void c_tbrnll(brask_handle tp, int first, int last);
void c_tbtcpy(const char *old_name, const char *new_name);
void c_tbtren(const char *old_name, const char *new_name);
void c_tbtdel(const char *name);
void c_tbtsrt(brask_handle tp, int ncols, const brask_handle *columns, int fold, int nrows,
              std::int64_t *index);

// Copies the primary header of FITS table inname into the new FITS file
// outname; *copied becomes 1 when done, 0 when not.
void c_tbfpri(const char *inname, const char *outname, std::int64_t *copied);

// ---- end of table bindings (reffile) ----

// ---------------------------------------------------------------------------
// Error action and exception handler, called by IRAF with every argument by
// address (library strings for messages).
extern "C" {
// severity 0 clear, 1 fatal, 2 error, 3 warning.
long ceract_(long *severity);
long braskih_(void);
long braskxh_(long *code, long *next_handler);
long brasker_(long *code, brask_char *message);
long braskfl_(long *code, brask_char *message);
long braskxt_(long *code, brask_char *message, long *severity);
}

#endif  // KELM_LIB_BRASK_BRASK_H_
