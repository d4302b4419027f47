// Images as reference files: opening, header keywords and the computed
// pseudo-keywords, and counting extensions by probing.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brask.h"
#include "kelmlib.h"
#include "reffile_kinds.h"

namespace {

constexpr const char *kPseudoKeywords =
    "datamin|datamax|bitpix|datatype|simple|naxis1|naxis2";
enum Pseudo { kNone, kDatamin, kDatamax, kBitpix, kDatatype, kSimple, kNaxis1, kNaxis2 };

int clamp_int(std::size_t n) {
  return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

std::string format(const char *fmt, double value) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

const char *type_word(int pixtype) {
  if (pixtype >= 3 && pixtype <= 5) return "INTEGER";
  if (pixtype == 11) return "UNSIGNED";
  return "REAL";
}

// Files whose image open at position 0 failed in this run. Opening such a
// file again is never worth it and can be harmful: a failed read leaves
// the image library's FITS kernel with a stale cache entry for the file,
// from which a later open fails beyond recovery, or "succeeds" and fails at
// the next extension.
std::set<std::string> &unopenable_images() {
  static std::set<std::string> names;
  return names;
}

// IRAF's own image formats refuse an explicit "[0]" that their plain name
// stands for: ".imh", ".pl", ".qp", and the group format's ".hhh" or any
// three characters ending in "h". A FITS name never takes the plain-name
// retry: its "[0]" failing means the file itself did not open.
bool refuses_explicit_primary(const std::string &name) {
  const std::string ext = split_path(name.c_str()).ext;
  if (ext == ".imh" || ext == ".pl" || ext == ".qp") return true;
  return ext.size() == 4 && ext[3] == 'h';
}

// What IRAF's image library's name parser takes for its own syntax ("!",
// "$", "[", ")" and "\\"), or fails on: blanks, control characters and
// bytes outside ASCII.
bool holds_refused_character(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7f || c == '!' || c == '$' || c == ')' || c == '[' ||
        c == '\\') {
      return true;
    }
  }
  return false;
}

// The name IRAF's image library is given for a file: its absolute name.
// Given a relative name, the library makes the full path itself, and then
// fails on some files whose full path is well within its limit (measured
// on IRAF 2.17 with directories of 130 to 160 characters: in some working
// directories and not in others); by their absolute names they open. The
// working directory goes in front as it is, nothing taken out, so that
// ".." and symbolic links lead where the system takes them. A working
// directory that cannot be told, or whose name holds what the library's
// name parser takes for its own, leaves the name as it is.
std::string image_library_name(const std::string &name) {
  if (!name.empty() && name[0] == '/') return name;
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();
  if (error || holds_refused_character(cwd)) return name;
  return cwd + "/" + name;
}

bool image_opens(const std::string &name, int position) {
  if (unopenable_images().contains(name)) return false;
  const brask_handle im = c_immap(
      reffile_kinds::with_selector(image_library_name(name), position).c_str(), BRASK_READ_ONLY, 0);
  if (c_iraferr() != 0) return false;
  c_imunmap(im);
  c_iraferr();
  return true;
}

}  // namespace

namespace reffile_kinds {

bool open_image(const std::string &name, int position, int mode, std::int64_t *handle) {
  const std::string path = with_selector(name, position);
  brask_handle im = 0;
  if (unopenable_images().contains(name)) {
    kelm_debug("reopen_reffile: %s did not open as an image before", name.c_str());
  } else {
    const std::string library_name = image_library_name(name);
    im = c_immap(with_selector(library_name, position).c_str(), mode, 0);
    if (c_iraferr() != 0 && position == 0 && refuses_explicit_primary(name)) {
      kelm_debug("reopen_reffile: opening %s", name.c_str());
      im = c_immap(library_name.c_str(), mode, 0);
    }
    if (c_iraferr() == 0) {
      *handle = im;
      return true;
    }
    if (position == 0) unopenable_images().insert(name);
  }
  std::fprintf(stderr, "c_immap failed on %s\n", path.c_str());
  return false;
}

void close_image(std::int64_t handle) {
  c_imunmap(handle);
  c_iraferr();
}

std::string image_name_refusal(const std::string &name) {
  if (holds_refused_character(name)) {
    return std::string("IRAF's image library cannot open a name holding ") +
           kRefusedImageNameCharacters;
  }
  const std::string opened =
      image_library_name(name) + (refuses_explicit_primary(name) ? "" : "[0]");
  if (opened.size() <= kImagePathLimit) return "";
  return "a path longer than the " + std::to_string(kImagePathLimit) +
         " characters IRAF's image library takes (its full path" +
         (refuses_explicit_primary(name) ? " has " : " and \"[0]\" have ") +
         std::to_string(opened.size()) + ")";
}

}  // namespace reffile_kinds

int image_reffile(std::int64_t image, const char *keyword, char *out,
                  std::size_t n) {
  kelm_debug("--image_reffile--");
  // An empty keyword would select the first alternative.
  const int pseudo = keyword[0] == '\0' ? kNone : strmatch(keyword, kPseudoKeywords);
  std::string value;
  switch (pseudo) {
    case kDatamin:
      value = format("%f", c_imgmin(image));
      break;
    case kDatamax:
      value = format("%f", c_imgmax(image));
      break;
    case kBitpix:
    case kDatatype: {
      const int pixtype = c_imgtypepix(image);
      const int bytes = IRAFSize(pixtype);
      value = pseudo == kBitpix
                  ? std::to_string(8 * bytes)
                  : std::string(type_word(pixtype)) + "*" + std::to_string(bytes);
      break;
    }
    case kSimple:
      value = "F";
      break;
    case kNaxis1:
    case kNaxis2: {
      const int axis = pseudo == kNaxis1 ? 1 : 2;
      const std::int64_t length = c_imglen(image, axis);
      if (length == 1) {
        std::fprintf(stderr, "FYI: NAXIS%d = 1 not being passed to load file.\n", axis);
        reffile_kinds::give(out, n, "");
        return -1;
      }
      value = std::to_string(length);
      break;
    }
    default: {
      kelm_debug("ORDINARY search for %s", keyword);
      std::vector<char> text(n + 1, '\0');
      c_imgstr(image, keyword, text.data(), clamp_int(n));
      if (c_iraferr() != 0) {
        kelm_debug("NOT found");
        reffile_kinds::give(out, n, "");
        return -1;
      }
      value = text.data();
    }
  }
  reffile_kinds::give(out, n, value);
  return 0;
}

namespace reffile_kinds {

int count_positions(const std::function<bool(int)> &opens) {
  int low = 0;
  int high = 1;
  for (int step = 1;; step *= 2) {
    if (!opens(high)) break;
    low = high;
    if (step > (INT_MAX - high) / 2) return low;  // no file has that many
    high += 2 * step;
  }
  while (high - low > 1) {
    const int mid = low + (high - low) / 2;
    if (opens(mid)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace reffile_kinds

int count_reffile(Reffile *ref) {
  return reffile_kinds::count_positions(
      [&](int position) { return image_opens(ref->name, position); });
}
