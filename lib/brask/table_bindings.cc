// Table bindings: the table library's entry points behind the same pattern
// as the image bindings (result slots grown, error state cleared, handler
// level opened, names through slots 1, 2, ... in argument order, every
// argument by address, a posted error copied into the state, results
// converted back after a failure too).
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#include "binding.h"
#include "brask.h"
#include "iraf_abi.h"
#include "tables.h"

using brask::binding::guarded;
using brask::binding::with_result;

namespace {

// Names, units and print formats travel as rows of 79 characters and a 0.
constexpr int kColumnText = 79;
// tbparse_ writes a file name of up to the larger of maxch and this.
constexpr int kParseFileRoom = 255;
// tbhgnp_ returns a keyword of at most 8 and a value of at most 80
// characters.
constexpr int kKeywordChars = 8;
// The keyword room and this value room serve both as the limit given to iraf2char and as the size
// slot 2 is grown to, so a caller's value buffer needs 81 bytes.
constexpr int kParValueChars = 80;

// Clamps a caller's limit so a zero or negative maxch becomes 0 rather than a huge unsigned size;
// for example, maxch -5 gives 0, and iraf2char then copies nothing and CH2I_chk_buffer asks for no
// room.
std::size_t room(int maxch) { return maxch > 0 ? static_cast<std::size_t>(maxch) : 0; }

// A string result: the caller's buffer (maxch + 1 bytes), the slot it
// travels in and how much the routine may write there.
struct Out {
  // The caller's buffer; may be null, and then nothing is copied back to it.
  char *text;
  // The longest string given to the caller, passed through room() on the way back.
  int maxch;
  // Which conversion slot the routine writes this result into; each Out in one call needs its own
  // slot.
  int slot;
  // How many characters the slot is grown to before the call, which may exceed maxch (see
  // c_tbparse).
  std::size_t slot_room;
};

// Several string results around one guarded call: slots grown before it,
// each result copied back after it, whatever happened.
template <class F>
auto with_results(std::initializer_list<Out> outs, F &&body) -> decltype(body()) {
  // Every slot is grown before the body runs, because the body hands CH2I_buffer(slot) to the
  // library and the library writes into it directly.
  for (const Out &o : outs) CH2I_chk_buffer(o.slot, o.slot_room);
  // Copies each slot back into its caller's buffer; it runs after guarded has returned, so it
  // happens whether or not the body posted an error.
  auto copy_back = [&] {
    for (const Out &o : outs) {
      if (o.text != nullptr) iraf2char(o.text, room(o.maxch), o.slot);
    }
  };
  // Chooses, at compile time, between routines that return nothing and routines that return a
  // value, so one helper serves both.
  if constexpr (std::is_void_v<decltype(body())>) {
    guarded(body);
    copy_back();
  } else {
    // The result is held while the strings are copied back, and only then returned.
    auto value = guarded(body);
    copy_back();
    return value;
  }
}

// Element reads of one value type: the library fills a working value of its
// own type (starting from the caller's), which is then given to the caller.
template <class Caller, class Lib>
void get_element(void (*proc)(const long *, const long *, const long *, Lib *), brask_handle tp,
                 brask_handle cp, int row, Caller *value) {
  // Lib comes from proc's signature and Caller from the caller's pointer, so a float caller with a
  // float reader still passes through the same path.
  guarded([&] {
    // The library takes every argument by address as a long, so handles and the row are widened
    // into locals first.
    long t = tp, c = cp, r = row;
    // Starting from the caller's value means that, if the library leaves the working value
    // unwritten, the caller gets back its own value after a round trip through Lib.
    Lib working = static_cast<Lib>(*value);
    proc(&t, &c, &r, &working);
    *value = static_cast<Caller>(working);
  });
}

// Element writes of one value type, through a working value of the
// library's type.
template <class Caller, class Lib>
void put_element(void (*proc)(const long *, const long *, const long *, const Lib *),
                 brask_handle tp, brask_handle cp, int row, Caller value) {
  // Lib is deduced from proc and Caller from value, so each typed put below needs only the
  // function name.
  guarded([&] {
    long t = tp, c = cp, r = row;
    // The library needs an address of its own type, so the value is converted into a local rather
    // than passing the caller's variable.
    const Lib working = static_cast<Lib>(value);
    proc(&t, &c, &r, &working);
  });
}

// Header values of one type: keyword in slot 1.
template <class Proc>
auto get_param(Proc proc, brask_handle tp, const char *keyword) {
  // The return type is whatever proc returns, passed out of guarded unchanged; callers cast or
  // normalize it.
  return guarded([&] {
    long t = tp;
    // The keyword is converted into slot 1 and the slot's address is passed directly.
    return proc(&t, char2iraf(keyword, 1));
  });
}

// Header writes of one type; the value goes by the address of a working
// copy of the library's type (an aligned double, a 64-bit int, ...).
template <class Lib, class Caller>
void put_param(void (*proc)(const long *, const short *, const Lib *), brask_handle tp,
               const char *keyword, Caller value) {
  guarded([&] {
    long t = tp;
    const Lib working = static_cast<Lib>(value);
    proc(&t, char2iraf(keyword, 1), &working);
  });
}

// Table handle, keyword in slot 1 and a text in slot 2.
void keyword_text(void (*proc)(const long *, const short *, const short *), brask_handle tp,
                  const char *keyword, const char *text) {
  // Used for header text writes and comments: tbhadt_, tbhptt_ and tbhpcm_.
  guarded([&] {
    long t = tp;
    // The keyword and the text use different slots so that converting the text cannot overwrite
    // the keyword still waiting to be passed.
    const short *lkeyword = char2iraf(keyword, 1);
    proc(&t, lkeyword, char2iraf(text, 2));
  });
}

// One table handle, nothing else.
void on_table(void (*proc)(const long *), brask_handle tp) {
  // Backs create, close and flush, which take only a table handle.
  guarded([&] {
    long t = tp;
    proc(&t);
  });
}

// Table handle, column handle and a text in slot 1.
void on_column_text(void (*proc)(const long *, const long *, const short *), brask_handle tp,
                    brask_handle cp, const char *text) {
  // Backs the column rename, format and units setters.
  guarded([&] {
    long t = tp, c = cp;
    proc(&t, &c, char2iraf(text, 1));
  });
}

}  // namespace

// --- lifecycle ---------------------------------------------------------------

brask_handle c_tbtopn(const char *name, int mode, brask_handle template_table) {
  // The template handle is passed by address like the mode; the returned handle goes to the caller
  // as it comes from tbtopn_.
  return guarded([&] {
    long m = mode, t = template_table;
    return tbtopn_(char2iraf(name, 1), &m, &t);
  });
}

// Creation, closing and flushing each take only the handle, so all three share on_table.
void c_tbtcre(brask_handle tp) { on_table(tbtcre_, tp); }
void c_tbtclo(brask_handle tp) { on_table(tbtclo_, tp); }
void c_tbtflu(brask_handle tp) { on_table(tbtflu_, tp); }

int c_tbtacc(const char *name) {
  // Any nonzero answer from tbtacc_ is reported as 1, so callers can compare with 1.
  return guarded([&] { return tbtacc_(char2iraf(name, 1)); }) != 0 ? 1 : 0;
}

void c_tbtext(const char *name, char *out, int maxch) {
  // The name occupies slot 1, so the result is placed in slot 2 to keep the two apart.
  with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    tbtext_(char2iraf(name, 1), result, n);
  });
}

void c_tbtnam(brask_handle tp, char *out, int maxch) {
  // No input text, so the name comes back in slot 1.
  with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) {
    long t = tp;
    tbtnam_(&t, result, n);
  });
}

int c_tbparse(const char *name, char *file, char *ext, int maxch, std::int64_t *hdu) {
  // The clamped limit is used for both ext's room and the limit the library is told, so a negative
  // maxch is sent as 0.
  const std::size_t n = room(maxch);
  // File comes back in slot 2 and ext in slot 3. For maxch 40, slot 2 is grown to 255, slot 3 to
  // 40, and the library is told 40; both are cut to 40 on the way back.
  return static_cast<int>(with_results(
      {{file, maxch, 2, std::max(n, static_cast<std::size_t>(kParseFileRoom))},
       {ext, maxch, 3, n}},
      [&] {
        // tbparse_ takes the limit by address, so it is copied into a long.
        long m = static_cast<long>(n);
        // The name is in slot 1; hdu is written by the library straight into the caller's
        // variable.
        return tbparse_(char2iraf(name, 1), CH2I_buffer(2), CH2I_buffer(3), &m, hdu);
      }));
}

// --- parameters --------------------------------------------------------------

void c_tbpset(brask_handle tp, int code, int value) {
  guarded([&] {
    // Code and value are widened to longs because tbpset_ takes every argument by address.
    long t = tp, c = code, v = value;
    tbpset_(&t, &c, &v);
  });
}

int c_tbpsta(brask_handle tp, int code) {
  // tbpsta_'s value is narrowed to int on the way out.
  return static_cast<int>(guarded([&] {
    long t = tp, c = code;
    return tbpsta_(&t, &c);
  }));
}

void c_tbtchs(brask_handle tp, int maxpar, int maxcols, int rowlen, int allrows) {
  guarded([&] {
    // All five sizes go by address as longs, in the caller's order.
    long t = tp, p = maxpar, c = maxcols, r = rowlen, a = allrows;
    tbtchs_(&t, &p, &c, &r, &a);
  });
}

// --- columns -----------------------------------------------------------------

void c_tbcdef(brask_handle tp, brask_handle *columns, const char *const *names,
              const char *const *units, const char *const *formats,
              const std::int64_t *types, const std::int64_t *lengths, int n) {
  // Handles are written by the library straight into the caller's columns array; types and lengths
  // are passed through unchanged.
  guarded([&] {
    long t = tp, count = n;
    // Each of the n names, units and formats is packed as a row of 79 characters into its own
    // slot, 1, 2 and 3, before the call reads all three.
    twodchar2iraf(names, kColumnText, n, 1);
    twodchar2iraf(units, kColumnText, n, 2);
    twodchar2iraf(formats, kColumnText, n, 3);
    tbcdef_(&t, columns, CH2I_buffer(1), CH2I_buffer(2), CH2I_buffer(3), types, lengths,
            &count);
  });
}

// Defines a single column; the handle is written through column.
void c_tbcdef1(brask_handle tp, brask_handle *column, const char *name, const char *units,
               const char *format, int type, int length) {
  guarded([&] {
    long t = tp, ty = type, len = length;
    // Each text is converted into its own slot before the call, so none overwrites another.
    const short *lname = char2iraf(name, 1);
    const short *lunits = char2iraf(units, 2);
    tbcde1_(&t, column, lname, lunits, char2iraf(format, 3), &ty, &len);
  });
}

void c_tbcfnd(brask_handle tp, const char *const *names, brask_handle *columns, int n) {
  guarded([&] {
    long t = tp, count = n;
    // The packed names are passed as the address twodchar2iraf returns for slot 1, and the library
    // fills n handles into columns.
    tbcfnd_(&t, twodchar2iraf(names, kColumnText, n, 1), columns, &count);
  });
}

void c_tbcfnd1(brask_handle tp, const char *name, brask_handle *column) {
  guarded([&] {
    long t = tp;
    // The library writes the found handle straight through column.
    tbcfn1_(&t, char2iraf(name, 1), column);
  });
}

brask_handle c_tbcnum(brask_handle tp, int number) {
  return guarded([&] {
    long t = tp, n = number;
    // The column's handle is returned from tbcnum_ unchanged.
    return tbcnum_(&t, &n);
  });
}

void c_tbcinf(brask_handle cp, std::int64_t *number, char *name, char *units, char *format,
              std::int64_t *type, std::int64_t *length, std::int64_t *width) {
  // Each text result is cut to 79 characters, so name, units and format each need 80-byte buffers
  // from the caller.
  with_results({{name, kColumnText, 1, kColumnText},
                {units, kColumnText, 2, kColumnText},
                {format, kColumnText, 3, kColumnText}},
               [&] {
                 long c = cp;
                 // The number, type, length and width pointers go straight to the library, which
                 // writes the caller's int64 values.
                 tbcinf_(&c, number, CH2I_buffer(1), CH2I_buffer(2), CH2I_buffer(3), type,
                         length, width);
               });
}

int c_tbcigi(brask_handle cp, int code) {
  return static_cast<int>(guarded([&] {
    long c = cp, item = code;
    // The item code is widened to a long, and the answer is narrowed to int.
    return tbcigi_(&c, &item);
  }));
}

void c_tbcigt(brask_handle cp, int code, char *out, int maxch) {
  // The text answer for the item code comes back through slot 1.
  with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) {
    long c = cp, item = code;
    tbcigt_(&c, &item, result, n);
  });
}

void c_tbcnam(brask_handle tp, brask_handle cp, const char *name) {
  // Renames the column; the new name goes in slot 1.
  on_column_text(tbcnam_, tp, cp, name);
}
void c_tbcfmt(brask_handle tp, brask_handle cp, const char *format) {
  on_column_text(tbcfmt_, tp, cp, format);
}
void c_tbcnit(brask_handle tp, brask_handle cp, const char *units) {
  on_column_text(tbcnit_, tp, cp, units);
}

// tbcdes_'s value is returned narrowed to int.
int c_tbcdes(brask_handle tp, brask_handle cp) {
  return static_cast<int>(guarded([&] {
    long t = tp, c = cp;
    return tbcdes_(&t, &c);
  }));
}

// --- elements ----------------------------------------------------------------

void c_tbegtb(brask_handle tp, brask_handle cp, int row, int *value) {
  // After the read, the boolean is normalized so any nonzero value becomes 1; for example, a
  // library value of -1 reaches the caller as 1.
  get_element(tbegtb_, tp, cp, row, value);
  *value = *value != 0 ? 1 : 0;
}
void c_tbsirow(brask_handle tp, int row, int *rownum) {
  guarded([&] {
    // actual starts at 0, and the caller's rownum is set from it once tbsirw_ has written the
    // actual row number.
    long t = tp, r = row, actual = 0;
    tbsirw_(&t, &r, &actual);
    *rownum = static_cast<int>(actual);
  });
}
// double, float, int and short reads all go through get_element, each converting from the type its
// library routine uses.
void c_tbegtd(brask_handle tp, brask_handle cp, int row, double *value) {
  get_element(tbegtd_, tp, cp, row, value);
}
void c_tbegtr(brask_handle tp, brask_handle cp, int row, float *value) {
  get_element(tbegtr_, tp, cp, row, value);
}
void c_tbegti(brask_handle tp, brask_handle cp, int row, int *value) {
  get_element(tbegti_, tp, cp, row, value);
}
void c_tbegts(brask_handle tp, brask_handle cp, int row, short *value) {
  get_element(tbegts_, tp, cp, row, value);
}

void c_tbegtt(brask_handle tp, brask_handle cp, int row, char *out, int maxch) {
  // The element's text comes back through slot 1, cut to maxch.
  with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) {
    long t = tp, c = cp, r = row;
    tbegtt_(&t, &c, &r, result, n);
  });
}

void c_tbeptb(brask_handle tp, brask_handle cp, int row, int value) {
  // The value is normalized before it is sent, so any nonzero int goes to the library as 1.
  put_element(tbeptb_, tp, cp, row, value != 0 ? 1 : 0);
}
void c_tbeptd(brask_handle tp, brask_handle cp, int row, double value) {
  put_element(tbeptd_, tp, cp, row, value);
}
void c_tbeptr(brask_handle tp, brask_handle cp, int row, float value) {
  put_element(tbeptr_, tp, cp, row, value);
}
void c_tbepti(brask_handle tp, brask_handle cp, int row, int value) {
  put_element(tbepti_, tp, cp, row, value);
}
void c_tbepts(brask_handle tp, brask_handle cp, int row, short value) {
  put_element(tbepts_, tp, cp, row, value);
}

// The text goes to the library as it is, as column puts send theirs.
void c_tbeptt(brask_handle tp, brask_handle cp, int row, const char *text) {
  guarded([&] {
    long t = tp, c = cp, r = row;
    // The C string is passed as it is, with no conversion slot.
    tbepth_(&t, &c, &r, text);
  });
}

// --- header parameters -------------------------------------------------------

int c_tbhgtb(brask_handle tp, const char *keyword) {
  // Any nonzero header boolean reaches the caller as 1.
  return get_param(tbhgtb_, tp, keyword) != 0 ? 1 : 0;
}
int c_tbhgti(brask_handle tp, const char *keyword) {
  return static_cast<int>(get_param(tbhgti_, tp, keyword));
}
// No cast is needed here: get_param already yields the type tbhgtd_ and tbhgtr_ return.
double c_tbhgtd(brask_handle tp, const char *keyword) { return get_param(tbhgtd_, tp, keyword); }
float c_tbhgtr(brask_handle tp, const char *keyword) { return get_param(tbhgtr_, tp, keyword); }

void c_tbhgtt(brask_handle tp, const char *keyword, char *out, int maxch) {
  // The keyword occupies slot 1, so the value text comes back in slot 2.
  with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    long t = tp;
    tbhgtt_(&t, char2iraf(keyword, 1), result, n);
  });
}

void c_tbhadb(brask_handle tp, const char *keyword, int value) {
  // Header boolean adds and puts send 1 for any nonzero value.
  put_param(tbhadb_, tp, keyword, value != 0 ? 1 : 0);
}
void c_tbhadd(brask_handle tp, const char *keyword, double value) {
  put_param(tbhadd_, tp, keyword, value);
}
void c_tbhadi(brask_handle tp, const char *keyword, int value) {
  put_param(tbhadi_, tp, keyword, value);
}
void c_tbhadr(brask_handle tp, const char *keyword, float value) {
  put_param(tbhadr_, tp, keyword, value);
}
void c_tbhadt(brask_handle tp, const char *keyword, const char *text) {
  // The keyword goes in slot 1 and the text in slot 2.
  keyword_text(tbhadt_, tp, keyword, text);
}

void c_tbhptb(brask_handle tp, const char *keyword, int value) {
  put_param(tbhptb_, tp, keyword, value != 0 ? 1 : 0);
}
void c_tbhptd(brask_handle tp, const char *keyword, double value) {
  put_param(tbhptd_, tp, keyword, value);
}
void c_tbhpti(brask_handle tp, const char *keyword, int value) {
  put_param(tbhpti_, tp, keyword, value);
}
void c_tbhptr(brask_handle tp, const char *keyword, float value) {
  put_param(tbhptr_, tp, keyword, value);
}
void c_tbhptt(brask_handle tp, const char *keyword, const char *text) {
  keyword_text(tbhptt_, tp, keyword, text);
}

void c_tbhcal(brask_handle itp, brask_handle otp) {
  guarded([&] {
    // Both tables go by address as longs, input first.
    long in = itp, out = otp;
    tbhcal_(&in, &out);
  });
}

void c_tbhgnp(brask_handle tp, int number, char *keyword, std::int64_t *type, char *value) {
  // The keyword is capped at 8 characters in slot 1 and the value at 80 in slot 2; the caller's
  // buffers must hold 9 and 81 bytes, while type is written directly.
  with_results({{keyword, kKeywordChars, 1, kKeywordChars},
                {value, kParValueChars, 2, kParValueChars}},
               [&] {
                 long t = tp, n = number;
                 tbhgnp_(&t, &n, CH2I_buffer(1), type, CH2I_buffer(2));
               });
}

void c_tbhgcm(brask_handle tp, const char *keyword, char *out, int maxch) {
  // The keyword occupies slot 1, so the comment comes back in slot 2.
  with_result(out, maxch, 2, [&](XCHAR *result, XINT *n) {
    long t = tp;
    tbhgcm_(&t, char2iraf(keyword, 1), result, n);
  });
}

void c_tbhpcm(brask_handle tp, const char *keyword, const char *comment) {
  // The comment is sent in slot 2, after the keyword in slot 1.
  keyword_text(tbhpcm_, tp, keyword, comment);
}

// --- column, row and array transfers -----------------------------------------
//
// Value and null-flag arrays go straight to the library. Text travels in
// slot 1 as n rows of m + 1 characters: results are spread back into the
// caller's n strings after the call (after a failure too), arguments are
// packed once the handler level is open.

namespace {

// Array reads return a long, which array_get passes on narrowed to int.
template <class T>
using ArrayGetProc = long (*)(const long *, const long *, const long *, T *, const long *,
                              const long *);
template <class T>
using ArrayPutProc = void (*)(const long *, const long *, const long *, const T *,
                              const long *, const long *);
// In row and column reads the library writes the values and a null flag per element through the
// caller's arrays.
template <class T>
using RowGetProc = void (*)(const long *, const long *, T *, long *, const long *,
                            const long *);
template <class T>
using RowPutProc = void (*)(const long *, const long *, const T *, const long *, const long *);
template <class T>
using ColumnGetProc = void (*)(const long *, const long *, T *, long *, const long *,
                               const long *);
template <class T>
using ColumnPutProc = void (*)(const long *, const long *, const T *, const long *,
                               const long *);

// Shared by the five array reads; the buffer goes to the library untouched, and first and nelem
// are widened to longs.
template <class T>
int array_get(ArrayGetProc<T> proc, brask_handle tp, brask_handle cp, int row, T *buffer,
              int first, int nelem) {
  return static_cast<int>(guarded([&] {
    long t = tp, c = cp, r = row, f = first, n = nelem;
    return proc(&t, &c, &r, buffer, &f, &n);
  }));
}

template <class T>
void array_put(ArrayPutProc<T> proc, brask_handle tp, brask_handle cp, int row,
               const T *buffer, int first, int nelem) {
  guarded([&] {
    long t = tp, c = cp, r = row, f = first, n = nelem;
    proc(&t, &c, &r, buffer, &f, &n);
  });
}

// The caller gives ncols before row, the library's order for row reads.
template <class T>
void row_get(RowGetProc<T> proc, brask_handle tp, const brask_handle *columns, T *buffer,
             std::int64_t *nulls, int ncols, int row) {
  guarded([&] {
    long t = tp, n = ncols, r = row;
    proc(&t, columns, buffer, nulls, &n, &r);
  });
}

template <class T>
void row_put(RowPutProc<T> proc, brask_handle tp, const brask_handle *columns, const T *buffer,
             int ncols, int row) {
  guarded([&] {
    long t = tp, n = ncols, r = row;
    proc(&t, columns, buffer, &n, &r);
  });
}

// first and last select the rows to read, in the caller's order.
template <class T>
void column_get(ColumnGetProc<T> proc, brask_handle tp, brask_handle cp, T *buffer,
                std::int64_t *nulls, int first, int last) {
  guarded([&] {
    long t = tp, c = cp, f = first, l = last;
    proc(&t, &c, buffer, nulls, &f, &l);
  });
}

template <class T>
void column_put(ColumnPutProc<T> proc, brask_handle tp, brask_handle cp, const T *buffer,
                int first, int last) {
  guarded([&] {
    long t = tp, c = cp, f = first, l = last;
    proc(&t, &c, buffer, &f, &l);
  });
}

// n strings of the caller filled from slot 1 around body, which receives the
// slot and the string length.
template <class F>
auto text_results(char **strings, int maxch, int n, F &&body) {
  // A negative count is treated as 0 rows, so the slot size cannot wrap.
  const std::size_t rows = n > 0 ? static_cast<std::size_t>(n) : 0;
  // The slot is grown for n rows of maxch plus one; for example, maxch 20 and n 5 give 105
  // characters.
  CH2I_chk_buffer(1, (room(maxch) + 1) * rows);
  // The library receives the string length by address, as the raw maxch.
  long m = maxch;
  if constexpr (std::is_void_v<decltype(body(CH2I_buffer(1), &m))>) {
    guarded([&] { body(CH2I_buffer(1), &m); });
    // The rows are spread back into the caller's strings after guarded returns, so this happens
    // after a failure too.
    iraf2twodchar(strings, maxch, n, 1);
  } else {
    // The routine's value is kept until the strings are copied back, then returned.
    auto value = guarded([&] { return body(CH2I_buffer(1), &m); });
    iraf2twodchar(strings, maxch, n, 1);
    return value;
  }
}

// n strings of the caller packed into slot 1 inside the handler level.
template <class F>
void text_arguments(const char *const *strings, int maxch, int n, F &&body) {
  guarded([&] {
    long m = maxch;
    // The slot address that twodchar2iraf returns is handed straight to the body with the length.
    body(twodchar2iraf(strings, maxch, n, 1), &m);
  });
}

}  // namespace

// For a type letter L and type T, six wrappers are made by pasting L into both names; for example,
// L=d gives c_tbagtd calling tbagtd_, through c_tbcptd calling tbcptd_.
#define BRASK_TB_TRANSFERS(L, T)                                                          \
  int c_tbagt##L(brask_handle tp, brask_handle cp, int row, T *buffer, int first,         \
                 int nelem) {                                                             \
    return array_get<T>(tbagt##L##_, tp, cp, row, buffer, first, nelem);                  \
  }                                                                                       \
  void c_tbapt##L(brask_handle tp, brask_handle cp, int row, const T *buffer, int first,  \
                  int nelem) {                                                            \
    array_put<T>(tbapt##L##_, tp, cp, row, buffer, first, nelem);                         \
  }                                                                                       \
  void c_tbrgt##L(brask_handle tp, const brask_handle *columns, T *buffer,                \
                  std::int64_t *nulls, int ncols, int row) {                              \
    row_get<T>(tbrgt##L##_, tp, columns, buffer, nulls, ncols, row);                      \
  }                                                                                       \
  void c_tbrpt##L(brask_handle tp, const brask_handle *columns, const T *buffer,          \
                  int ncols, int row) {                                                   \
    row_put<T>(tbrpt##L##_, tp, columns, buffer, ncols, row);                             \
  }                                                                                       \
  void c_tbcgt##L(brask_handle tp, brask_handle cp, T *buffer, std::int64_t *nulls,       \
                  int first, int last) {                                                  \
    column_get<T>(tbcgt##L##_, tp, cp, buffer, nulls, first, last);                       \
  }                                                                                       \
  void c_tbcpt##L(brask_handle tp, brask_handle cp, const T *buffer, int first,           \
                  int last) {                                                             \
    column_put<T>(tbcpt##L##_, tp, cp, buffer, first, last);                              \
  }
// The b and i wrappers both carry std::int64_t, and boolean arrays pass through without the 0/1
// normalization that single-element booleans receive.
BRASK_TB_TRANSFERS(b, std::int64_t)
BRASK_TB_TRANSFERS(d, double)
BRASK_TB_TRANSFERS(r, float)
BRASK_TB_TRANSFERS(i, std::int64_t)
BRASK_TB_TRANSFERS(s, short)
#undef BRASK_TB_TRANSFERS

int c_tbagtt(brask_handle tp, brask_handle cp, int row, char **strings, int maxch, int first,
             int nelem) {
  // nelem sizes the slot as rows and is also sent as the count; the library's value is narrowed to
  // int.
  return static_cast<int>(text_results(strings, maxch, nelem, [&](short *slot, long *m) {
    long t = tp, c = cp, r = row, f = first, n = nelem;
    return tbagtt_(&t, &c, &r, slot, m, &f, &n);
  }));
}

void c_tbaptt(brask_handle tp, brask_handle cp, int row, const char *const *strings,
              int maxch, int first, int nelem) {
  // nelem strings are packed into slot 1 with the length m.
  text_arguments(strings, maxch, nelem, [&](const short *slot, long *m) {
    long t = tp, c = cp, r = row, f = first, n = nelem;
    tbaptt_(&t, &c, &r, slot, m, &f, &n);
  });
}

void c_tbrgtt(brask_handle tp, const brask_handle *columns, char **strings,
              std::int64_t *nulls, int maxch, int ncols, int row) {
  // One string per column: ncols sets the number of rows spread back, and the null flags are
  // written directly.
  text_results(strings, maxch, ncols, [&](short *slot, long *m) {
    long t = tp, n = ncols, r = row;
    tbrgtt_(&t, columns, slot, nulls, m, &n, &r);
  });
}

void c_tbrptt(brask_handle tp, const brask_handle *columns, const char *const *strings,
              int maxch, int ncols, int row) {
  // ncols strings are packed, one for each column handle.
  text_arguments(strings, maxch, ncols, [&](const short *slot, long *m) {
    long t = tp, n = ncols, r = row;
    tbrptt_(&t, columns, slot, m, &n, &r);
  });
}

// Column texts come straight into the caller's strings, as puts go out.
void c_tbcgtt(brask_handle tp, brask_handle cp, char **strings, std::int64_t *nulls,
              int maxch, int first, int last) {
  // The caller's string array goes straight to tbcgth_, with no slot and no spreading afterwards.
  guarded([&] {
    long t = tp, c = cp, m = maxch, f = first, l = last;
    tbcgth_(&t, &c, strings, nulls, &m, &f, &l);
  });
}

// The strings go to the library as they are: packing them into slot 1 as
// IRAF's characters first would only be undone there.
void c_tbcptt(brask_handle tp, brask_handle cp, const char *const *strings, int maxch,
              int first, int last) {
  guarded([&] {
    long t = tp, c = cp, m = maxch, f = first, l = last;
    tbcpth_(&t, &c, strings, &m, &f, &l);
  });
}

// --- row editing and whole tables ---------------------------------------------

void c_tbrudf(brask_handle tp, const brask_handle *columns, int ncols, int row) {
  guarded([&] {
    long t = tp, n = ncols, r = row;
    // The column handles and their count go to the library for the given row.
    tbrudf_(&t, columns, &n, &r);
  });
}

void c_tbrcpy(brask_handle itp, brask_handle otp, int irow, int orow) {
  guarded([&] {
    // The input and output tables and rows are widened into separate locals, in the library's
    // order.
    long in = itp, out = otp, ir = irow, outr = orow;
    tbrcpy_(&in, &out, &ir, &outr);
  });
}

void c_tbrcsc(brask_handle itp, brask_handle otp, const brask_handle *icolumns,
              const brask_handle *ocolumns, int irow, int orow, int ncols) {
  guarded([&] {
    long in = itp, out = otp, ir = irow, outr = orow, n = ncols;
    // icolumns and ocolumns are read in parallel, ncols entries each.
    tbrcsc_(&in, &out, icolumns, ocolumns, &ir, &outr, &n);
  });
}

void c_tbrswp(brask_handle tp, int row1, int row2) {
  guarded([&] {
    long t = tp, r1 = row1, r2 = row2;
    // Both row numbers go by address to tbrswp_.
    tbrswp_(&t, &r1, &r2);
  });
}

void c_tbrdel(brask_handle tp, int first, int last) {
  guarded([&] {
    // first and last bound the rows deleted.
    long t = tp, f = first, l = last;
    tbrdel_(&t, &f, &l);
  });
}

void c_tbrnll(brask_handle tp, int first, int last) {
  guarded([&] {
    long t = tp, f = first, l = last;
    tbrnll_(&t, &f, &l);
  });
}

void c_tbtcpy(const char *old_name, const char *new_name) {
  guarded([&] {
    // The old name takes slot 1 and the new name slot 2, so both are still intact when the call
    // reads them.
    const short *from = char2iraf(old_name, 1);
    tbtcpy_(from, char2iraf(new_name, 2));
  });
}

void c_tbtren(const char *old_name, const char *new_name) {
  guarded([&] {
    // The same two-slot split as the copy above.
    const short *from = char2iraf(old_name, 1);
    tbtren_(from, char2iraf(new_name, 2));
  });
}

void c_tbtdel(const char *name) {
  // A single name, in slot 1.
  guarded([&] { tbtdel_(char2iraf(name, 1)); });
}

void c_tbtsrt(brask_handle tp, int ncols, const brask_handle *columns, int fold, int nrows,
              std::int64_t *index) {
  guarded([&] {
    // The sort keys are ncols column handles; fold and nrows are widened, and the library fills
    // index for the caller.
    long t = tp, n = ncols, f = fold, rows = nrows;
    tbtsrt_(&t, &n, columns, &f, &rows, index);
  });
}

// --- FITS files --------------------------------------------------------------

void c_tbfpri(const char *inname, const char *outname, std::int64_t *copied) {
  guarded([&] {
    // The input name goes in slot 1 and the output name in slot 2; copied is written by the
    // library directly.
    const short *in = char2iraf(inname, 1);
    tbfpri_(in, char2iraf(outname, 2), copied);
  });
}
