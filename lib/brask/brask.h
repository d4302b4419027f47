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
//  - A fatal library error, a run-time exception (segmentation violation,
//    arithmetic exception, interrupt, write to a pipe with no reader) or an
//    error raised outside any binding prints a message on standard error and
//    ends the process with status 255.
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
