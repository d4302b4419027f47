// The pixels a put call handed out, checked against the image's stored
// pixel type before IRAF writes them. Private to lib/brask.
//
// A put call gives the caller a buffer of the call's own type and IRAF
// converts it to the image's stored type when it writes it out: at the
// next pixel call on the image, at its flush or at its unmap. IRAF wraps
// a value the stored type cannot hold without a word (a long image keeps
// 32 bits in both formats: 2^40 comes back 0, 3e9 comes back -1294967296;
// a short image keeps 16). So the bindings keep the last put buffer of
// each image, and before any call that lets IRAF write it they check
// every value against the stored type:
//   - short (3) -32768 to 32767 (0 to 255 for a FITS file of 8-bit pixels,
//     BITPIX 8, which IRAF opens as short), unsigned short (11) 0 to 65535, int (4)
//     and long (5) -2^31 to 2^31-1; a NaN or an infinity in none of them;
//   - real (6): a double beyond the largest float (which would become an
//     infinity); other values are rounded, not wrapped;
//   - double (7) and complex (8): every value (a complex buffer's real
//     part is what an integer or real image keeps).
// A value that does not fit refuses the call with an error naming the
// image; nothing is written, and the buffer stays pending, so that the
// caller may mend it and call again.
#ifndef KELM_LIB_BRASK_PIXEL_PUTS_H_
#define KELM_LIB_BRASK_PIXEL_PUTS_H_

#include <cstdint>

#include "brask.h"

namespace brask::pixel_puts {

// IRAF's code for the refusal: "Impossible type conversion".
constexpr int kNotHeld = 838;

// The element types of the put families.
enum class Element { kShort, kLong, kReal, kDouble, kComplex };

template <class T>
constexpr Element element_of();
template <>
constexpr Element element_of<brask_pix_s>() {
  return Element::kShort;
}
template <>
constexpr Element element_of<brask_pix_l>() {
  return Element::kLong;
}
template <>
constexpr Element element_of<brask_pix_r>() {
  return Element::kReal;
}
template <>
constexpr Element element_of<brask_pix_d>() {
  return Element::kDouble;
}
template <>
constexpr Element element_of<brask_pix_x>() {
  return Element::kComplex;
}

// Keeps the buffer of count pixels a put call on im has just handed out.
void record(brask_handle im, Element element, const void *buffer, std::int64_t count);

// Before a call (named call) that lets IRAF write im's pending buffer: true
// when every value fits the stored type (the buffer is then IRAF's),
// otherwise the refusal is the call's error and the buffer stays pending.
bool may_write(const char *call, brask_handle im);

// At the unmap, which gives the handle up whatever happens: as may_write,
// but a value that does not fit is first set to the nearest the stored
// type holds (0 for a NaN), so that what IRAF writes is never wrapped; the
// refusal stays the call's error. The buffer is forgotten.
void write_at_unmap(brask_handle im);

}  // namespace brask::pixel_puts

#endif  // KELM_LIB_BRASK_PIXEL_PUTS_H_
