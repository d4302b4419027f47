// Pixel bindings: line, next-line, section and general-section families,
// one template per family over the six pixel type letters. Each checks its
// handle, its subscripts and (for a put) the access mode first, then the
// values of the image's last put buffer, which IRAF may write during the
// call (pixel_puts.h); a refused call returns nullptr (the next-line
// families store nullptr and give the end of the image). A put's buffer
// is kept for that check.
#include <cstdlib>
#include <initializer_list>
#include <optional>

#include "binding.h"
#include "brask.h"
#include "fields.h"
#include "image_checks.h"
#include "iraf_abi.h"
#include "pixel_puts.h"

using brask::binding::guarded;
using brask::binding::pixel_pointer;

namespace {

// The IRAF procedures of one pixel type letter.
#define BRASK_PIXEL_TRAITS(L)                  \
  struct Pixel_##L {                           \
    using type = brask_pix_##L;                \
    static constexpr auto gl1 = imgl1##L##_;   \
    static constexpr auto gl2 = imgl2##L##_;   \
    static constexpr auto gl3 = imgl3##L##_;   \
    static constexpr auto pl1 = impl1##L##_;   \
    static constexpr auto pl2 = impl2##L##_;   \
    static constexpr auto pl3 = impl3##L##_;   \
    static constexpr auto gnl = imgnl##L##_;   \
    static constexpr auto pnl = impnl##L##_;   \
    static constexpr auto gs1 = imgs1##L##_;   \
    static constexpr auto gs2 = imgs2##L##_;   \
    static constexpr auto gs3 = imgs3##L##_;   \
    static constexpr auto ps1 = imps1##L##_;   \
    static constexpr auto ps2 = imps2##L##_;   \
    static constexpr auto ps3 = imps3##L##_;   \
    static constexpr auto ggs = imggs##L##_;   \
    static constexpr auto pgs = impgs##L##_;   \
  };
// One traits struct per type letter. The templates below take it as P: P::type is the element type
// of the buffer, and its procedure members are passed in as Proc.
BRASK_PIXEL_TRAITS(d)
BRASK_PIXEL_TRAITS(i)
BRASK_PIXEL_TRAITS(l)
BRASK_PIXEL_TRAITS(r)
BRASK_PIXEL_TRAITS(s)
BRASK_PIXEL_TRAITS(x)
#undef BRASK_PIXEL_TRAITS

// Every IRAF pixel buffer is an element index in units of the binding's
// element type; sizes must agree with what IRAF allocates on this build.
static_assert(sizeof(brask_pix_s) == 2 && sizeof(brask_pix_r) == 4);
static_assert(sizeof(brask_pix_i) == sizeof(XINT) && sizeof(brask_pix_l) == sizeof(XINT));
// A complex pixel is two 4-byte floats, which is how pixel_puts walks a complex buffer, reading
// with stride 2.
static_assert(sizeof(brask_pix_d) == 8 && sizeof(brask_pix_x) == 8);

using brask::checks::Access;
using brask::checks::Span;

// A line family addresses whole lines of axis 1; a section family the
// pixels between its bounds.
enum class Shape { kLine, kSection };

// Gives the length of axis 1, which is the pixel count that a line put hands out. It is called
// only after the checks have passed, so the handle is an open image.
std::int64_t line_length(brask_handle im) {
  XINT handle = im, axis = 1;
  return brask::field::imglen(&handle, &axis);
}

// Spans may run in either order. For example, first 5 and last 2 give |2 - 5| + 1 = 4 pixels.
std::int64_t pixels_in(const Span &span) { return std::llabs(span.last - span.first) + 1; }

// A put's buffer, once IRAF gave it, kept for the check of its values.
template <class P>
void keep_put(Access access, brask_handle im, typename P::type *buffer, std::int64_t count) {
  // Nothing is kept for a get, for a null buffer, or when c_iraferr reports an error from the
  // call. Only a buffer that IRAF actually handed out is checked later.
  if (access != Access::kPut || buffer == nullptr || c_iraferr() != 0) return;
  // Replaces any entry pending for im. By this point may_write has already taken the earlier
  // buffer off the pending list before IRAF ran.
  brask::pixel_puts::record(im, brask::pixel_puts::element_of<typename P::type>(), buffer, count);
}

// A pixel procedure called with the handle and scalar arguments, each by
// the address of a working copy, once the spans it addresses passed the
// checks; the returned index becomes a pointer (nullptr when refused).
template <class P, class Proc, class... Scalars>
typename P::type *buffer(const char *call, Access access, Shape shape,
                         std::initializer_list<Span> spans, Proc proc, brask_handle im,
                         Scalars... scalars) {
  // The checks and the IRAF call run inside guarded. An empty result, whether from a refused check
  // or from guarded itself, ends the call with nullptr.
  const std::optional<XINT> index = guarded([&]() -> std::optional<XINT> {
    // The handle, the access mode, the pixel type and every span are checked first, so a closed
    // handle or an out-of-range subscript never reaches IRAF.
    if (!brask::checks::pixels(call, im, access, spans)) return std::nullopt;
    // The previous put's values are checked next, because IRAF may write that buffer during this
    // call. If one value does not fit, the call is refused and the old buffer stays pending, so
    // the caller can mend it.
    if (!brask::pixel_puts::may_write(call, im)) return std::nullopt;
    // IRAF takes every argument by address, so the handle gets a local copy here.
    XINT handle = im;
    // The lambda is called at once, and each scalar, converted to XINT, becomes one of its own
    // parameters, which gives each an address. For example, c_imgs2r(im, 1, 10, 3, 4) calls gs2
    // with the addresses of copies holding 1, 10, 3 and 4.
    return [&](auto... copies) { return proc(&handle, &copies...); }(static_cast<XINT>(scalars)...);
  });
  if (!index) return nullptr;
  // pixel_pointer turns IRAF's element index into an address of P::type.
  typename P::type *pixels = pixel_pointer<typename P::type>(*index);
  if (access == Access::kPut) {
    std::int64_t count = 1;
    // A line put covers one whole line of axis 1, whatever its spans say. For example, c_impl2r on
    // an image with 512 columns records 512 pixels.
    if (shape == Shape::kLine) {
      count = line_length(im);
    } else {
      // A section covers the product of its span lengths. For example, x from 1 to 10 and y from 4
      // to 3 give 10 * 2 = 20 pixels.
      for (const Span &span : spans) count *= pixels_in(span);
    }
    keep_put<P>(access, im, pixels, count);
  }
  return pixels;
}

// A refused call stores nullptr and gives IRAF's end of the image, so that
// a loop reading to the end stops there too.
template <class P, class Proc>
std::int64_t next_line(const char *call, Access access, Proc proc, brask_handle im,
                       typename P::type **buf, std::int64_t *v) {
  // IRAF stores the buffer index here. It stays 0 when the call is refused.
  XINT index = 0;
  // Tells a refusal apart from IRAF's real end of the image, since both return kEOF.
  bool refused = false;
  const XINT value = guarded([&] {
    // The handle and v are checked before the pending values. Either refusal skips the IRAF call.
    refused = !brask::checks::next_line(call, im, access, v) ||
              !brask::pixel_puts::may_write(call, im);
    // Returning kEOF makes a loop that reads until EOF stop on a refused call, just as it stops at
    // the real end.
    if (refused) return brask::iraf::kEOF;
    XINT handle = im;
    // v goes to IRAF as the caller's own array, not a copy.
    return proc(&handle, &index, v);
  });
  // For a put, the count IRAF returns is the number of pixels in the line, so it is the size
  // recorded. At EOF no buffer was handed out, so nothing is recorded.
  if (!refused && value != brask::iraf::kEOF) {
    keep_put<P>(access, im, pixel_pointer<typename P::type>(index), value);
  }
  // buf may be null, and then only the count is returned. A refusal stores nullptr, so the caller
  // never gets an address built from the unset index.
  if (buf != nullptr) *buf = refused ? nullptr : pixel_pointer<typename P::type>(index);
  return value;
}

// Works as buffer does, but for the general-section families. Their bounds arrive as two arrays of
// ndim entries and go to IRAF without copies.
template <class P, class Proc>
typename P::type *general(const char *call, Access access, Proc proc, brask_handle im,
                          std::int64_t *vs, std::int64_t *ve, int ndim) {
  const std::optional<XINT> index = guarded([&]() -> std::optional<XINT> {
    // checks::section refuses any ndim outside 1 to kMaxDim. The count below therefore reads vs
    // and ve only over a range that has passed the checks.
    if (!brask::checks::section(call, im, access, vs, ve, ndim)) return std::nullopt;
    if (!brask::pixel_puts::may_write(call, im)) return std::nullopt;
    XINT handle = im, n = ndim;
    return proc(&handle, vs, ve, &n);
  });
  if (!index) return nullptr;
  typename P::type *pixels = pixel_pointer<typename P::type>(*index);
  // The count is the product of the span lengths over the ndim axes. For example, vs {1, 1} and ve
  // {4, 3} give 4 * 3 = 12 pixels.
  std::int64_t count = 1;
  for (int k = 0; k < ndim; ++k) count *= pixels_in({k + 1, vs[k], ve[k]});
  // Unlike buffer, this calls keep_put for gets as well, and keep_put returns at once for them.
  keep_put<P>(access, im, pixels, count);
  return pixels;
}

}  // namespace

// Spans addressed: a line family the line's first pixel and its line and
// band; a section family its bounds.
#define BRASK_PIXEL_BINDINGS(L)                                                                \
  brask_pix_##L *c_imgl1##L(brask_handle im) {                                                 \
    return buffer<Pixel_##L>("c_imgl1" #L, Access::kGet, Shape::kLine,                         \
                             {{1, 1, 1}}, Pixel_##L::gl1, im);                                 \
  }                                                                                            \
  brask_pix_##L *c_imgl2##L(brask_handle im, std::int64_t line) {                              \
    return buffer<Pixel_##L>("c_imgl2" #L, Access::kGet, Shape::kLine,                         \
                             {{1, 1, 1}, {2, line, line}},                                     \
                             Pixel_##L::gl2, im, line);                                        \
  }                                                                                            \
  brask_pix_##L *c_imgl3##L(brask_handle im, std::int64_t line, std::int64_t band) {           \
    return buffer<Pixel_##L>("c_imgl3" #L, Access::kGet, Shape::kLine,                         \
                             {{1, 1, 1}, {2, line, line}, {3, band, band}}, Pixel_##L::gl3,    \
                             im, line, band);                                                  \
  }                                                                                            \
  brask_pix_##L *c_impl1##L(brask_handle im) {                                                 \
    return buffer<Pixel_##L>("c_impl1" #L, Access::kPut, Shape::kLine,                         \
                             {{1, 1, 1}}, Pixel_##L::pl1, im);                                 \
  }                                                                                            \
  brask_pix_##L *c_impl2##L(brask_handle im, std::int64_t line) {                              \
    return buffer<Pixel_##L>("c_impl2" #L, Access::kPut, Shape::kLine,                         \
                             {{1, 1, 1}, {2, line, line}},                                     \
                             Pixel_##L::pl2, im, line);                                        \
  }                                                                                            \
  brask_pix_##L *c_impl3##L(brask_handle im, std::int64_t line, std::int64_t band) {           \
    return buffer<Pixel_##L>("c_impl3" #L, Access::kPut, Shape::kLine,                         \
                             {{1, 1, 1}, {2, line, line}, {3, band, band}}, Pixel_##L::pl3,    \
                             im, line, band);                                                  \
  }                                                                                            \
  std::int64_t c_imgnl##L(brask_handle im, brask_pix_##L **buf, std::int64_t *v) {             \
    return next_line<Pixel_##L>("c_imgnl" #L, Access::kGet, Pixel_##L::gnl, im, buf, v);       \
  }                                                                                            \
  std::int64_t c_impnl##L(brask_handle im, brask_pix_##L **buf, std::int64_t *v) {             \
    return next_line<Pixel_##L>("c_impnl" #L, Access::kPut, Pixel_##L::pnl, im, buf, v);       \
  }                                                                                            \
  brask_pix_##L *c_imgs1##L(brask_handle im, std::int64_t x1, std::int64_t x2) {               \
    return buffer<Pixel_##L>("c_imgs1" #L, Access::kGet, Shape::kSection,                      \
                             {{1, x1, x2}}, Pixel_##L::gs1, im,                                \
                             x1, x2);                                                          \
  }                                                                                            \
  brask_pix_##L *c_imgs2##L(brask_handle im, std::int64_t x1, std::int64_t x2,                 \
                            std::int64_t y1, std::int64_t y2) {                                \
    return buffer<Pixel_##L>("c_imgs2" #L, Access::kGet, Shape::kSection,                      \
                             {{1, x1, x2}, {2, y1, y2}},                                       \
                             Pixel_##L::gs2, im, x1, x2, y1, y2);                              \
  }                                                                                            \
  brask_pix_##L *c_imgs3##L(brask_handle im, std::int64_t x1, std::int64_t x2,                 \
                            std::int64_t y1, std::int64_t y2, std::int64_t z1,                 \
                            std::int64_t z2) {                                                 \
    return buffer<Pixel_##L>("c_imgs3" #L, Access::kGet, Shape::kSection,                      \
                             {{1, x1, x2}, {2, y1, y2}, {3, z1, z2}}, Pixel_##L::gs3, im,      \
                             x1, x2, y1, y2, z1, z2);                                          \
  }                                                                                            \
  brask_pix_##L *c_imps1##L(brask_handle im, std::int64_t x1, std::int64_t x2) {               \
    return buffer<Pixel_##L>("c_imps1" #L, Access::kPut, Shape::kSection,                      \
                             {{1, x1, x2}}, Pixel_##L::ps1, im,                                \
                             x1, x2);                                                          \
  }                                                                                            \
  brask_pix_##L *c_imps2##L(brask_handle im, std::int64_t x1, std::int64_t x2,                 \
                            std::int64_t y1, std::int64_t y2) {                                \
    return buffer<Pixel_##L>("c_imps2" #L, Access::kPut, Shape::kSection,                      \
                             {{1, x1, x2}, {2, y1, y2}},                                       \
                             Pixel_##L::ps2, im, x1, x2, y1, y2);                              \
  }                                                                                            \
  brask_pix_##L *c_imps3##L(brask_handle im, std::int64_t x1, std::int64_t x2,                 \
                            std::int64_t y1, std::int64_t y2, std::int64_t z1,                 \
                            std::int64_t z2) {                                                 \
    return buffer<Pixel_##L>("c_imps3" #L, Access::kPut, Shape::kSection,                      \
                             {{1, x1, x2}, {2, y1, y2}, {3, z1, z2}}, Pixel_##L::ps3, im,      \
                             x1, x2, y1, y2, z1, z2);                                          \
  }                                                                                            \
  brask_pix_##L *c_imggs##L(brask_handle im, std::int64_t *vs, std::int64_t *ve, int ndim) {   \
    return general<Pixel_##L>("c_imggs" #L, Access::kGet, Pixel_##L::ggs, im, vs, ve, ndim);   \
  }                                                                                            \
  brask_pix_##L *c_impgs##L(brask_handle im, std::int64_t *vs, std::int64_t *ve, int ndim) {   \
    return general<Pixel_##L>("c_impgs" #L, Access::kPut, Pixel_##L::pgs, im, vs, ve, ndim);   \
  }
// Each letter expands to sixteen bindings, such as c_imgs2r, that pass their own name for
// messages. The line families give the span {1, 1, 1} for axis 1. It is within any image that has
// a column, and it makes the open, type and access checks run even for c_imgl1 and c_impl1.
BRASK_PIXEL_BINDINGS(d)
BRASK_PIXEL_BINDINGS(i)
BRASK_PIXEL_BINDINGS(l)
BRASK_PIXEL_BINDINGS(r)
BRASK_PIXEL_BINDINGS(s)
BRASK_PIXEL_BINDINGS(x)
#undef BRASK_PIXEL_BINDINGS
