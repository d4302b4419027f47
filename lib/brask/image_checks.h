// What the image bindings check before IRAF sees a call. Private to
// lib/brask.
//
// IRAF finds some misuse late or not at all. Given a closed, zero or
// unknown handle it reads freed or foreign memory. A pixel subscript
// outside the image is a fatal error when the call is the image's first
// pixel access (IRAF raises it inside a handler level of its own); a put
// outside the image is reported by the next, valid call, or by the unmap,
// which then leaves the file damaged; a put on a read-only image fails only
// at flush or unmap; pixels of a type IRAF has no size for (a FITS image of
// 64-bit integers) end the process. Each check refuses such a call on the
// call itself, with IRAF's own code and message, and the process goes on.
//
// Every check returns true when the call may go to IRAF; otherwise it has
// made the refusal the call's error (brask::binding::refuse).
#ifndef KELM_LIB_BRASK_IMAGE_CHECKS_H_
#define KELM_LIB_BRASK_IMAGE_CHECKS_H_

#include <cstdint>
#include <initializer_list>

#include "brask.h"
#include "open_handles.h"

namespace brask::checks {

// IRAF's codes for the refusals: "Illegal file descriptor (bad fd or file
// not open)", "Pixel subscript out of bounds", "No write permission on
// file".
constexpr int kNotOpen = 733;
constexpr int kOutOfBounds = 808;
constexpr int kNoWritePermission = 740;
// "FXF: pak_data: image datatype not supported": a pixel type IRAF has no
// size for.
constexpr int kTypeNotSupported = 1117;

// The handle of an image open through c_immap and not yet unmapped.
bool image(const char *call, brask_handle im);
// The handle of a keyword or template list open and not yet closed.
bool list(const char *call, handles::List kind, brask_handle list);

enum class Access { kGet, kPut };

// The pixels a call addresses on one axis (from 1): first to last, in
// either order.
struct Span {
  int axis;
  std::int64_t first, last;
};

// An open image, not read-only for a put, of a pixel type IRAF reads, and
// every span within its axis lengths.
bool pixels(const char *call, brask_handle im, Access access, std::initializer_list<Span> spans);
// As pixels, over axes 1 to ndim from vs to ve; ndim from 1 to 7.
bool section(const char *call, brask_handle im, Access access, const std::int64_t *vs,
             const std::int64_t *ve, int ndim);
// As pixels, for the line that the next-line families read or write at v
// (7 positions; the first is not used). Past the last line of the
// outermost axis is IRAF's end of the image, not an error; past any other
// axis, or below 1, is out of bounds.
bool next_line(const char *call, brask_handle im, Access access, const std::int64_t *v);

}  // namespace brask::checks

#endif  // KELM_LIB_BRASK_IMAGE_CHECKS_H_
