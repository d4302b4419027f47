// Descriptor-field bindings: fields of IRAF's image descriptor read and
// written directly, without going through the image library.
//
// Word numbers are those of the linked IRAF's descriptor (standard header
// at word 200 of the descriptor); a word is 8 bytes on this build, a real
// field is the first 4 bytes of its word, and a text field starts at the
// word's first 16-bit character.
#include <algorithm>
#include <optional>

#include "binding.h"
#include "brask.h"
#include "fields.h"
#include "fits_title.h"
#include "image_checks.h"
#include "iraf_abi.h"

using brask::binding::guarded;
using brask::binding::with_result;
using brask::iraf::mem_char;
using brask::iraf::mem_real;
using brask::iraf::mem_word;
using brask::iraf::p2c;
using brask::iraf::p2r;

namespace {

// Word offsets from the image handle.
constexpr XINT kPixType = 205;
constexpr XINT kNdim = 207;
// Axis n's length is at word 207 + n, so axis 1 reads word 208 and axis 7 (kMaxDim) reads word
// 214; kNdim shares word 207 with this base.
constexpr XINT kLen0 = 207;  // axis n at kLen0 + n
constexpr XINT kCtime = 229;
constexpr XINT kMtime = 230;
constexpr XINT kLimtime = 231;
constexpr XINT kMax = 232;
constexpr XINT kMin = 233;
constexpr XINT kPixfile = 237;
constexpr XINT kTitle = 493;
constexpr XINT kHistory = 685;
constexpr XINT kUserArea = 1224;

// Longest text each text field takes.
constexpr XINT kPixfileLimit = 255;
// Limits count characters without the closing 0, which write_text stores just after them: a
// 383-character title fills 384 characters of its field.
constexpr XINT kTitleLimit = 383;
constexpr XINT kHistoryLimit = 1023;

// Pairs a text field's word with its limit, so one read routine and one write routine serve all
// three text fields.
struct TextField {
  XINT word;
  XINT limit;
};
constexpr TextField kPixfileField{kPixfile, kPixfileLimit};
constexpr TextField kTitleField{kTitle, kTitleLimit};
constexpr TextField kHistoryField{kHistory, kHistoryLimit};

}  // namespace

// The field routines, every argument by address, as the bindings call them.
namespace brask::field {
namespace {

// Each routine adds the word number to the handle the caller passes by address, then goes through
// the memory helpers; nothing here checks the handle, and the wrappers below call these routines
// only after image() has accepted it.
XINT read_word(const XINT *im, XINT word) { return *mem_word(*im + word); }
void write_word(const XINT *im, XINT word, const XINT *value) { *mem_word(*im + word) = *value; }
// p2r turns the word index into the index of a real, which by the layout above is the first 4
// bytes of that word.
XREAL read_real(const XINT *im, XINT word) { return *mem_real(p2r(*im + word)); }
void write_real(const XINT *im, XINT word, const XREAL *value) {
  *mem_real(p2r(*im + word)) = *value;
}

// Copies at most the smaller of *maxch and the field's limit, stopping at the first 0, then stores
// a 0 after them: with *maxch 10 and title "abc", out[0..2] get the text and out[3] is 0, so out
// needs room for *maxch + 1 characters.
void read_text(const XINT *im, TextField field, XCHAR *out, const XINT *maxch) {
  const XCHAR *text = mem_char(p2c(*im + field.word));
  XINT k = 0;
  for (; k < *maxch && k < field.limit && text[k] != 0; ++k) out[k] = text[k];
  out[k] = 0;
}

// Longer text is cut at the field's limit, never refused.
void write_text(const XINT *im, TextField field, const XCHAR *text) {
  // dst takes at most limit characters plus the 0, so the field needs limit + 1 characters of
  // room; text must end with a 0 or the copy runs to the limit.
  XCHAR *dst = mem_char(p2c(*im + field.word));
  XINT k = 0;
  for (; k < field.limit && text[k] != 0; ++k) dst[k] = text[k];
  dst[k] = 0;
}

}  // namespace

XINT imgtyx(XINT *im) { return read_word(im, kPixType); }
XINT imgndm(XINT *im) { return read_word(im, kNdim); }
XINT imglen(XINT *im, XINT *axis) { return read_word(im, kLen0 + *axis); }
XINT imgcte(XINT *im) { return read_word(im, kCtime); }
XINT imgmte(XINT *im) { return read_word(im, kMtime); }
XINT imglie(XINT *im) { return read_word(im, kLimtime); }
XREAL imgmax(XINT *im) { return read_real(im, kMax); }
XREAL imgmin(XINT *im) { return read_real(im, kMin); }
void imgpie(XINT *im, XCHAR *out, XINT *maxch) { read_text(im, kPixfileField, out, maxch); }
void imgtie(XINT *im, XCHAR *out, XINT *maxch) { read_text(im, kTitleField, out, maxch); }
void imghiy(XINT *im, XCHAR *out, XINT *maxch) { read_text(im, kHistoryField, out, maxch); }
// Returns a character index, not a pointer; c_imguserarea turns it into a pointer with
// c_IrafString.
XINT imgusa(XINT *im) { return p2c(*im + kUserArea); }

void imptyx(XINT *im, XINT *value) { write_word(im, kPixType, value); }
void impndm(XINT *im, XINT *value) { write_word(im, kNdim, value); }
void implen(XINT *im, XINT *axis, XINT *value) { write_word(im, kLen0 + *axis, value); }
void impcte(XINT *im, XINT *value) { write_word(im, kCtime, value); }
void impmte(XINT *im, XINT *value) { write_word(im, kMtime, value); }
void implie(XINT *im, XINT *value) { write_word(im, kLimtime, value); }
void impmax(XINT *im, XREAL *value) { write_real(im, kMax, value); }
void impmin(XINT *im, XREAL *value) { write_real(im, kMin, value); }
void imppie(XINT *im, XCHAR *text) { write_text(im, kPixfileField, text); }
void imptie(XINT *im, XCHAR *text) { write_text(im, kTitleField, text); }
void imphiy(XINT *im, XCHAR *text) { write_text(im, kHistoryField, text); }

}  // namespace brask::field

namespace {

using brask::checks::image;

// A refused call reads 0 and writes nothing.
template <class Read>
auto get_field(const char *call, Read read, brask_handle im) {
  // decltype(read(nullptr)) is XINT or XREAL, whichever the routine returns, so the {} of a
  // refused call is that type's 0.
  return guarded([&]() -> decltype(read(nullptr)) {
    if (!image(call, im)) return {};
    // The handle is copied to a local XINT because the field routines take every argument by
    // address.
    XINT handle = im;
    return read(&handle);
  });
}

template <class Value, class Write>
void put_field(const char *call, Write write, brask_handle im, Value value) {
  guarded([&] {
    if (!image(call, im)) return;
    XINT handle = im;
    // The value is copied because the write routines take a non-const pointer.
    Value working = value;
    write(&handle, &working);
  });
}

void get_text(const char *call, void (*read)(XINT *, XCHAR *, XINT *), brask_handle im,
              char *out, int maxch) {
  with_result(out, maxch, 1, [&](XCHAR *result, XINT *n) {
    // A refused image returns before the read, so the field routine never touches result.
    if (!image(call, im)) return;
    XINT handle = im;
    read(&handle, result, n);
  });
}

// may_put, where given, refuses a text the image cannot keep whole.
void put_text(const char *call, void (*write)(XINT *, XCHAR *), brask_handle im,
              const char *text, bool (*may_put)(brask_handle, const char *) = nullptr) {
  guarded([&] {
    // may_put runs before any conversion, so a refused title never reaches slot 1.
    if (!image(call, im) || (may_put != nullptr && !may_put(im, text))) return;
    XINT handle = im;
    // char2iraf widens text into conversion slot 1, growing it as needed and treating a null text
    // as empty; the slot is reused by the next conversion into slot 1.
    write(&handle, char2iraf(text, 1));
  });
}

}  // namespace

namespace f = brask::field;

// Each getter funnels through get_field or a guarded lambda, so a refused image reads as 0 of the
// getter's type.
int c_imgtypepix(brask_handle im) {
  return static_cast<int>(get_field("c_imgtypepix", f::imgtyx, im));
}
int c_imgndim(brask_handle im) { return static_cast<int>(get_field("c_imgndim", f::imgndm, im)); }
std::int64_t c_imglen(brask_handle im, int axis) {
  // The axis is passed as given, without checking it against the image's dimension count.
  return guarded([&]() -> XINT {
    if (!image("c_imglen", im)) return 0;
    XINT handle = im, n = axis;
    return f::imglen(&handle, &n);
  });
}
std::int64_t c_imgctime(brask_handle im) { return get_field("c_imgctime", f::imgcte, im); }
std::int64_t c_imgmtime(brask_handle im) { return get_field("c_imgmtime", f::imgmte, im); }
std::int64_t c_imglimtime(brask_handle im) { return get_field("c_imglimtime", f::imglie, im); }
float c_imgmax(brask_handle im) { return get_field("c_imgmax", f::imgmax, im); }
float c_imgmin(brask_handle im) { return get_field("c_imgmin", f::imgmin, im); }
void c_imgpixfile(brask_handle im, char *out, int maxch) {
  get_text("c_imgpixfile", f::imgpie, im, out, maxch);
}
void c_imgtitle(brask_handle im, char *out, int maxch) {
  get_text("c_imgtitle", f::imgtie, im, out, maxch);
}
void c_imghistory(brask_handle im, char *out, int maxch) {
  get_text("c_imghistory", f::imghiy, im, out, maxch);
}
// nullptr when refused.
brask_char *c_imguserarea(brask_handle im) {
  // The optional keeps a refused call apart from a real index, so only a refusal yields nullptr.
  const std::optional<XINT> index = guarded([&]() -> std::optional<XINT> {
    if (!image("c_imguserarea", im)) return std::nullopt;
    XINT handle = im;
    return f::imgusa(&handle);
  });
  return index ? c_IrafString(*index) : nullptr;
}

// Setters copy the C argument into the field's own type, XINT or XREAL, through put_field's Value
// parameter.
void c_imptypepix(brask_handle im, int pixtype) {
  put_field<XINT>("c_imptypepix", f::imptyx, im, pixtype);
}
void c_impndim(brask_handle im, int ndim) { put_field<XINT>("c_impndim", f::impndm, im, ndim); }
void c_implen(brask_handle im, int axis, std::int64_t length) {
  guarded([&] {
    if (!image("c_implen", im)) return;
    // Both axis and length are converted to XINT before the write; the length lands at word 207 +
    // axis.
    XINT handle = im, n = axis, value = length;
    f::implen(&handle, &n, &value);
  });
}
void c_impctime(brask_handle im, std::int64_t time) {
  put_field<XINT>("c_impctime", f::impcte, im, time);
}
void c_impmtime(brask_handle im, std::int64_t time) {
  put_field<XINT>("c_impmtime", f::impmte, im, time);
}
void c_implimtime(brask_handle im, std::int64_t time) {
  put_field<XINT>("c_implimtime", f::implie, im, time);
}
// The float becomes an XREAL stored in the first 4 bytes of word 232, or word 233 for the minimum.
void c_impmax(brask_handle im, float value) { put_field<XREAL>("c_impmax", f::impmax, im, value); }
void c_impmin(brask_handle im, float value) { put_field<XREAL>("c_impmin", f::impmin, im, value); }
void c_imppixfile(brask_handle im, const char *text) {
  put_text("c_imppixfile", f::imppie, im, text);
}
// A FITS image's title goes onto a card (fits_title.h).
void c_imptitle(brask_handle im, const char *text) {
  put_text("c_imptitle", f::imptie, im, text, brask::fits_title::may_put);
}
void c_imphistory(brask_handle im, const char *text) {
  put_text("c_imphistory", f::imphiy, im, text);
}
