#include "image_checks.h"

#include <algorithm>
#include <string>
#include <vector>

#include "binding.h"
#include "fields.h"
#include "iraf_abi.h"

namespace brask::checks {
namespace {

using handles::OpenImage;

bool not_open(const char *call, const char *what, brask_handle handle) {
  binding::refuse(kNotOpen, std::string(call) + ": no open " + what + " has handle " +
                                std::to_string(handle));
  return false;
}

const OpenImage *open_image(const char *call, brask_handle im) {
  const OpenImage *open = handles::find_image(im);
  if (open == nullptr) not_open(call, "image", im);
  return open;
}

// The image may be written through a put.
bool writable(const OpenImage &open, Access access) {
  if (access == Access::kGet || open.mode != BRASK_READ_ONLY) return true;
  binding::refuse(kNoWritePermission, "No write permission on file (" + open.name + ")");
  return false;
}

std::int64_t axis_length(brask_handle im, int axis) {
  XINT handle = im, n = axis;
  return field::imglen(&handle, &n);
}

// IRAF sizes its pixel buffers by the pixel type; one it has no size for
// (a FITS image of 64-bit integers opens with type -1) makes it divide by
// zero on the first pixel access.
bool readable_type(brask_handle im, const OpenImage &open) {
  XINT handle = im;
  switch (field::imgtyx(&handle)) {
    case 3: case 4: case 5: case 6: case 7: case 8: case 11:
      return true;
    default:
      binding::refuse(kTypeNotSupported,
                      "FXF: pak_data: image datatype not supported (" + open.name + ")");
      return false;
  }
}

bool out_of_bounds(const OpenImage &open) {
  binding::refuse(kOutOfBounds, "Pixel subscript out of bounds (" + open.name + ")");
  return false;
}

bool within(brask_handle im, const Span &span) {
  const std::int64_t low = std::min(span.first, span.last);
  const std::int64_t high = std::max(span.first, span.last);
  return low >= 1 && high <= axis_length(im, span.axis);
}

template <class Spans>
bool pixels_within(const char *call, brask_handle im, Access access, const Spans &spans) {
  const OpenImage *open = open_image(call, im);
  if (open == nullptr || !writable(*open, access) || !readable_type(im, *open)) return false;
  for (const Span &span : spans) {
    if (!within(im, span)) return out_of_bounds(*open);
  }
  return true;
}

}  // namespace

bool image(const char *call, brask_handle im) { return open_image(call, im) != nullptr; }

bool list(const char *call, handles::List kind, brask_handle list) {
  return handles::is_open_list(kind, list) ||
         not_open(call, kind == handles::List::kKeywords ? "keyword list" : "image template list",
                  list);
}

bool pixels(const char *call, brask_handle im, Access access, std::initializer_list<Span> spans) {
  return pixels_within(call, im, access, spans);
}

bool section(const char *call, brask_handle im, Access access, const std::int64_t *vs,
             const std::int64_t *ve, int ndim) {
  std::vector<Span> spans;
  if (ndim >= 1 && ndim <= field::kMaxDim) {
    for (int k = 0; k < ndim; ++k) spans.push_back({k + 1, vs[k], ve[k]});
  } else {
    spans.push_back({1, 0, 0});  // a count of axes no image has: no pixel of it
  }
  return pixels_within(call, im, access, spans);
}

bool next_line(const char *call, brask_handle im, Access access, const std::int64_t *v) {
  XINT handle = im;
  const OpenImage *open = handles::find_image(im);
  const int ndim = open == nullptr ? 0 : static_cast<int>(field::imgndm(&handle));
  // The line's pixels, then every line axis but the outermost: within the
  // image; the outermost only from 1, since beyond its end lies the end of
  // the image.
  std::vector<Span> spans{{1, 1, 1}};
  const int outermost = std::clamp(ndim, 2, static_cast<int>(field::kMaxDim));
  for (int axis = 2; axis < outermost; ++axis) spans.push_back({axis, v[axis - 1], v[axis - 1]});
  if (!pixels_within(call, im, access, spans)) return false;
  return v[outermost - 1] >= 1 || out_of_bounds(*open);
}

}  // namespace brask::checks
