// Hand-written prototypes of the IRAF procedures this layer calls, for the
// 64-bit (LP64) IRAF build that is linked here. Private to lib/brask.
//
// ABI of that build: an SPP int, long, pointer and bool are all `long`; a
// character is a 16-bit `short`; REAL functions return `float`, DOUBLE ones
// `double`, CHAR and SHORT ones `short`, BOOL ones a `long` 0 or 1. Every
// argument is passed by address and strings carry no hidden length.
#ifndef KELM_LIB_BRASK_IRAF_ABI_H_
#define KELM_LIB_BRASK_IRAF_ABI_H_

#include <cstddef>
#include <cstdint>

static_assert(sizeof(long) == 8, "the linked IRAF is an LP64 build");
static_assert(sizeof(short) == 2, "IRAF characters are 16-bit");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IRAF real/double");

typedef long XINT;
typedef short XCHAR;
typedef float XREAL;
typedef double XDOUBLE;
typedef void (*XPROC)();

// The layer's view of IRAF's error common. The layout is fixed by the
// compiled IRAF objects that share it: four words, then the message.
struct XerCom {
  XINT pending;   // an error is posted and not yet handled
  XINT code;      // its code
  XINT levels;    // open error-handler levels
  XINT restarts;  // restart count kept by the error action
  XCHAR message[1024];
};
static_assert(sizeof(XerCom) == 2080, "size of IRAF's xercom common");

namespace brask::iraf {
// IRAF's end-of-file / end-of-list value.
constexpr XINT kEOF = -2;
}  // namespace brask::iraf

extern "C" {

// Commons. The layer defines xercom_, zjucom_ and zzfakm_ itself (see
// runtime.cc); mem_ is the base of IRAF's memory array.
extern XerCom xercom_;
extern char mem_[];

// Error handling.
XINT errget_(XCHAR *outstr, XINT *maxch);
XINT xerpsh_(void);
XINT xerpoi_(void);
XINT xerpop_(void);
XINT xerret_(void);
XINT xstrcy_(XCHAR *from, XCHAR *to, XINT *maxch);
XINT syspac_(XINT *code, XCHAR *message);
XINT erract_(XINT *severity);

// Host kernel, exceptions.
int zzstrt_(void);
int zzsetk_(char *osprocess, char *bkgfile, int prtype, int isatty, int in, int out);
int zlocpr_(XPROC proc, XINT *epa);
int zgetty_(XINT *, XCHAR *, XINT *, XINT *);
int zxgmes_(XINT *oscode, char *message, XINT *maxch);
XINT xwhen_(XINT *signal, XINT *handler, XINT *old_handler);
XINT intrrt_(void);
XINT strupk_(const char *str, XCHAR *outstr, XINT *maxch);

// Run-time start-up.
XINT kiinit_(XINT *in, XINT *out, XINT *err, XINT *driver, XINT *devtype);
XINT envint_(void);
XINT fmtint_(XINT *fio_active);
XINT onerrr_(XPROC proc);
XINT onexit_(XPROC proc);
XINT finit_(void);
XINT fioclp_(XINT *status);
XINT clopen_(XINT *in, XINT *out, XINT *err, XINT *driver, XINT *devtype);
XINT clseti_(XINT *param, XINT *value);
XINT clcint_(void);
XINT clcnek_(XCHAR *taskname);
XINT clcenr_(XCHAR *param, XCHAR *value);
XINT xfaccs_(XCHAR *fname, XINT *mode, XINT *type);
XINT envscn_(XCHAR *cmd);
XINT smark_(XINT *sp);
XINT sfree_(XINT *sp);
XINT onenty_(XINT *prtype, XCHAR *bkgfile, XCHAR *cmd);

// File I/O.
XINT xffluh_(XINT *fd);
XINT fseti_(XINT *fd, XINT *param, XINT *value);
XINT fredir_(XINT *fd, XCHAR *fname, XINT *mode, XINT *type);
XINT getlle_(XINT *fd, XCHAR *buf, XINT *maxch);
XINT putlie_(XINT *fd, XCHAR *str);
XINT xfopen_(XCHAR *fname, XINT *mode, XINT *type);
XINT xfcloe_(XINT *fd);
XINT eprinf_(XCHAR *format);
XINT pargi_(XINT *value);
XINT pargsr_(XCHAR *str);

// Image I/O: open, close, header.
XINT immap_(XCHAR *name, XINT *mode, XINT *tmpl);
XINT imunmp_(XINT *im);
XINT imfluh_(XINT *im);
XINT imgetb_(XINT *im, XCHAR *key);
XCHAR imgetc_(XINT *im, XCHAR *key);
XDOUBLE imgetd_(XINT *im, XCHAR *key);
XINT imgeti_(XINT *im, XCHAR *key);
XINT imgetl_(XINT *im, XCHAR *key);
XREAL imgetr_(XINT *im, XCHAR *key);
XCHAR imgets_(XINT *im, XCHAR *key);
XINT imgstr_(XINT *im, XCHAR *key, XCHAR *outstr, XINT *maxch);
XINT imputb_(XINT *im, XCHAR *key, XINT *value);
XINT imputd_(XINT *im, XCHAR *key, XDOUBLE *value);
XINT imputi_(XINT *im, XCHAR *key, XINT *value);
XINT imputl_(XINT *im, XCHAR *key, XINT *value);
XINT imputr_(XINT *im, XCHAR *key, XREAL *value);
XINT imputs_(XINT *im, XCHAR *key, XCHAR *value);
XINT impstr_(XINT *im, XCHAR *key, XCHAR *value);
XINT imputh_(XINT *im, XCHAR *key, XCHAR *text);
XINT imaddb_(XINT *im, XCHAR *key, XINT *value);
XINT imaddd_(XINT *im, XCHAR *key, XDOUBLE *value);
XINT imaddi_(XINT *im, XCHAR *key, XINT *value);
XINT imaddl_(XINT *im, XCHAR *key, XINT *value);
XINT imaddr_(XINT *im, XCHAR *key, XREAL *value);
XINT imadds_(XINT *im, XCHAR *key, XCHAR *value);
XINT imastr_(XINT *im, XCHAR *key, XCHAR *value);
XINT imaddf_(XINT *im, XCHAR *key, XCHAR *datatype);
XINT imdelf_(XINT *im, XCHAR *key);
XINT imaccf_(XINT *im, XCHAR *key);
XINT imgfte_(XINT *im, XCHAR *key);

// Keyword lists and image templates.
XINT imofns_(XINT *im, XCHAR *tmpl);
XINT imofnu_(XINT *im, XCHAR *tmpl);
XINT imgnfn_(XINT *list, XCHAR *outstr, XINT *maxch);
XINT imcfnl_(XINT *list);
XINT imtopn_(XCHAR *tmpl);
XINT imtopp_(XCHAR *param);
XINT imtlen_(XINT *list);
XINT imtrew_(XINT *list);
XINT imtgem_(XINT *list, XCHAR *outstr, XINT *maxch);
XINT imtrgm_(XINT *list, XINT *index, XCHAR *outstr, XINT *maxch);
XINT imtcle_(XINT *list);
XINT imtmae_(XCHAR *tmpl, XCHAR *outstr, XINT *maxch);

// Name parts, whole images.
XINT imgsen_(XCHAR *spec, XCHAR *outstr, XINT *maxch);
XINT imgime_(XCHAR *spec, XCHAR *outstr, XINT *maxch);
XINT imgclr_(XCHAR *spec, XCHAR *outstr, XINT *maxch);
XINT imcopy_(XCHAR *oldname, XCHAR *newname);
XINT imrene_(XCHAR *oldname, XCHAR *newname);
XINT imdele_(XCHAR *name);
XINT imaccs_(XCHAR *name, XINT *mode);

// Pixel I/O, one group per type letter d i l r s x. Every procedure returns
// a buffer index in units of its own element type (or a count / EOF for the
// next-line procedures).
#define BRASK_PIXEL_PROTOS(T)                                                   \
  XINT imgl1##T##_(XINT *im);                                                   \
  XINT imgl2##T##_(XINT *im, XINT *line);                                       \
  XINT imgl3##T##_(XINT *im, XINT *line, XINT *band);                           \
  XINT impl1##T##_(XINT *im);                                                   \
  XINT impl2##T##_(XINT *im, XINT *line);                                       \
  XINT impl3##T##_(XINT *im, XINT *line, XINT *band);                           \
  XINT imgnl##T##_(XINT *im, XINT *buf, XINT *v);                               \
  XINT impnl##T##_(XINT *im, XINT *buf, XINT *v);                               \
  XINT imgs1##T##_(XINT *im, XINT *x1, XINT *x2);                               \
  XINT imgs2##T##_(XINT *im, XINT *x1, XINT *x2, XINT *y1, XINT *y2);           \
  XINT imgs3##T##_(XINT *im, XINT *x1, XINT *x2, XINT *y1, XINT *y2, XINT *z1, \
                   XINT *z2);                                                   \
  XINT imps1##T##_(XINT *im, XINT *x1, XINT *x2);                               \
  XINT imps2##T##_(XINT *im, XINT *x1, XINT *x2, XINT *y1, XINT *y2);           \
  XINT imps3##T##_(XINT *im, XINT *x1, XINT *x2, XINT *y1, XINT *y2, XINT *z1, \
                   XINT *z2);                                                   \
  XINT imggs##T##_(XINT *im, XINT *vs, XINT *ve, XINT *ndim);                   \
  XINT impgs##T##_(XINT *im, XINT *vs, XINT *ve, XINT *ndim);
BRASK_PIXEL_PROTOS(d)
BRASK_PIXEL_PROTOS(i)
BRASK_PIXEL_PROTOS(l)
BRASK_PIXEL_PROTOS(r)
BRASK_PIXEL_PROTOS(s)
BRASK_PIXEL_PROTOS(x)
#undef BRASK_PIXEL_PROTOS

}  // extern "C"

namespace brask::iraf {

// IRAF's memory array, 1-based, viewed as 16-bit characters, 8-byte words
// or 4-byte reals. Indexes are signed 64-bit and may lie far from mem_ (in
// either direction), so addresses are formed as integers, not by pointer
// arithmetic on the 8 KiB common.
inline std::uintptr_t mem_address(XINT index, XINT element_size) {
  return reinterpret_cast<std::uintptr_t>(mem_) +
         static_cast<std::uintptr_t>(index - 1) *
             static_cast<std::uintptr_t>(element_size);
}
inline XINT mem_index(const void *address, XINT element_size) {
  auto offset = static_cast<std::intptr_t>(
      reinterpret_cast<std::uintptr_t>(address) -
      reinterpret_cast<std::uintptr_t>(mem_));
  return offset / element_size + 1;
}
inline XCHAR *mem_char(XINT index) {
  return reinterpret_cast<XCHAR *>(mem_address(index, sizeof(XCHAR)));
}
inline XINT *mem_word(XINT index) {
  return reinterpret_cast<XINT *>(mem_address(index, sizeof(XINT)));
}
inline XREAL *mem_real(XINT index) {
  return reinterpret_cast<XREAL *>(mem_address(index, sizeof(XREAL)));
}
// Pointer (word index) to the character and real index of the same address.
inline XINT p2c(XINT p) { return (p - 1) * 4 + 1; }
inline XINT p2r(XINT p) { return (p - 1) * 2 + 1; }

}  // namespace brask::iraf

#endif  // KELM_LIB_BRASK_IRAF_ABI_H_
