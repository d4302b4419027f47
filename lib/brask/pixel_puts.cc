#include "pixel_puts.h"

#include <cfloat>
#include <cmath>
#include <complex>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>

#include "binding.h"
#include "fields.h"
#include "open_handles.h"

namespace brask::pixel_puts {
namespace {

struct Pending {
  Element element;
  void *buffer;
  std::int64_t count;
};

std::unordered_map<brask_handle, Pending> &pending() {
  static std::unordered_map<brask_handle, Pending> buffers;
  return buffers;
}

// What the stored type holds of a buffer's values: integers from low to
// high (no NaN, no infinity), or, for a real image, any double within the
// floats (beyond them it would become an infinity).
struct Range {
  double low, high;
  bool integers;
  const char *type;
};

std::optional<Range> stored_range(brask_handle im, Element element) {
  XINT handle = im;
  const handles::OpenImage *open = handles::find_image(im);
  switch (field::imgtyx(&handle)) {
    case 3:
      // IRAF opens a FITS file of 8-bit pixels as a short image.
      if (open != nullptr && open->fits_bitpix == 8) {
        return Range{0.0, 255.0, true, "unsigned byte (BITPIX 8)"};
      }
      return Range{-32768.0, 32767.0, true, "short"};
    case 11:
      return Range{0.0, 65535.0, true, "unsigned short"};
    case 4:
      return Range{-2147483648.0, 2147483647.0, true, "int"};
    case 5:
      return Range{-2147483648.0, 2147483647.0, true, "long (32-bit)"};
    case 6:
      if (element != Element::kDouble) return std::nullopt;
      return Range{-FLT_MAX, FLT_MAX, false, "real"};
    default:
      return std::nullopt;
  }
}

// Whether the range holds v, and the nearest value it holds.
template <class T>
bool holds(const Range &range, T v) {
  if constexpr (std::is_integral_v<T>) {
    return v >= static_cast<std::int64_t>(range.low) && v <= static_cast<std::int64_t>(range.high);
  } else {
    if (!range.integers) return !std::isfinite(v) || std::fabs(v) <= range.high;
    return v >= range.low && v <= range.high;  // false for a NaN
  }
}
template <class T>
T nearest(const Range &range, T v) {
  if constexpr (!std::is_integral_v<T>) {
    if (std::isnan(v)) return 0;
  }
  return v < range.low ? static_cast<T>(range.low) : static_cast<T>(range.high);
}

template <class T>
std::string text_of(T v) {
  std::ostringstream out;
  out.precision(17);
  out << +v;
  return out.str();
}

// The values of the pending buffer, as the stored type converts them (a
// complex pixel by its real part), through visit(index, value&).
template <class Visit>
void each_value(const Pending &p, Visit visit) {
  auto over = [&](auto *values, std::int64_t stride) {
    for (std::int64_t i = 0; i < p.count; ++i) {
      if (!visit(i, values[i * stride])) return;
    }
  };
  switch (p.element) {
    case Element::kShort:
      return over(static_cast<brask_pix_s *>(p.buffer), 1);
    case Element::kLong:
      return over(static_cast<brask_pix_l *>(p.buffer), 1);
    case Element::kReal:
      return over(static_cast<brask_pix_r *>(p.buffer), 1);
    case Element::kDouble:
      return over(static_cast<brask_pix_d *>(p.buffer), 1);
    case Element::kComplex:
      return over(static_cast<float *>(p.buffer), 2);
  }
}

// Checks the pending buffer; with mend, sets each value that does not fit
// to the nearest that does. True when every value fitted; otherwise the
// refusal is made.
bool check(const char *call, brask_handle im, const Pending &p, bool mend) {
  const std::optional<Range> range = stored_range(im, p.element);
  if (!range) return true;
  std::optional<std::string> first_bad;
  each_value(p, [&](std::int64_t, auto &value) {
    if (holds(*range, value)) return true;
    if (!first_bad) first_bad = text_of(value);
    if (mend) value = nearest(*range, value);
    return mend;
  });
  if (!first_bad) return true;
  const handles::OpenImage *open = handles::find_image(im);
  binding::refuse(kNotHeld, std::string(call) + ": pixel value " + *first_bad +
                                " does not fit the image's pixel type, " + range->type + " (" +
                                (open != nullptr ? open->name : std::string()) + ")");
  return false;
}

}  // namespace

void record(brask_handle im, Element element, const void *buffer, std::int64_t count) {
  pending()[im] = Pending{element, const_cast<void *>(buffer), count};
}

bool may_write(const char *call, brask_handle im) {
  const auto it = pending().find(im);
  if (it == pending().end()) return true;
  if (!check(call, im, it->second, false)) return false;
  pending().erase(it);
  return true;
}

void write_at_unmap(brask_handle im) {
  const auto it = pending().find(im);
  if (it == pending().end()) return;
  check("c_imunmap", im, it->second, true);
  pending().erase(it);
}

}  // namespace brask::pixel_puts
