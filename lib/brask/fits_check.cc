#include "fits_check.h"

#include <fitsio.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "binding.h"
#include "brask.h"
#include "fields.h"
#include "fits_adapter.h"
#include "iraf_abi.h"
#include "libstring.h"

extern "C" XINT fmapfn_(XCHAR *vfn, XCHAR *osfn, XINT *maxch);

namespace brask::fits_check {
namespace {

// Image-name extensions as IRAF's default image-kernel table gives them
// ("imextn"): the FITS kernel's, and those of IRAF's other formats (STF
// also takes any three characters ending in "h").
constexpr std::array<std::string_view, 3> kFitsExtensions{"fits", "fit", "fts"};
constexpr std::array<std::string_view, 4> kOtherExtensions{"imh", "pl", "qp", "hhh"};

bool is_one_of(std::string_view ext, const auto &list) {
  for (std::string_view e : list) {
    if (ext == e) return true;
  }
  return false;
}

// The file part of an image name: everything before its first bracket (the
// unit selector and the section follow it).
std::string cluster_of(const std::string &name) { return name.substr(0, name.find('[')); }

// How far into the file IRAF's FITS kernel reads to open a name: to the
// unit it selects by number ("x.fits[2]..."), or through every unit (a
// plain name makes the kernel look for extensions; a unit selected by name
// or version is searched for; a new image is appended after the last).
struct Reach {
  bool every_unit;
  long last_unit;
  bool plain_name;  // no bracket at all
};

Reach reach_of(const std::string &name, std::size_t cluster_length, int mode) {
  const bool plain = cluster_length >= name.size();
  const Reach every_unit{true, 0, plain && mode != BRASK_NEW_IMAGE && mode != BRASK_NEW_COPY};
  if (plain || mode == BRASK_NEW_IMAGE || mode == BRASK_NEW_COPY) return every_unit;
  const std::size_t close = name.find(']', cluster_length);
  if (close == std::string::npos || close == cluster_length + 1) return every_unit;
  long unit = 0;
  for (std::size_t i = cluster_length + 1; i < close; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9' || unit > 1'000'000) return every_unit;
    unit = unit * 10 + (c - '0');
  }
  return {false, unit, false};
}

// The host name of a file name that may start with an IRAF logical
// directory ("tmp$x.fits"); empty when IRAF cannot map it.
std::string host_name(const std::string &file) {
  if (file.find('$') == std::string::npos) return file;
  std::vector<XCHAR> vfn = to_library(file);
  std::vector<XCHAR> osfn(4096, 0);
  XINT maxch = static_cast<XINT>(osfn.size()) - 1;
  XINT mark = 0;
  smark_(&mark);
  xerpsh_();
  fmapfn_(vfn.data(), osfn.data(), &maxch);
  if (xerpoi_() != 0) {
    sfree_(&mark);
    return "";
  }
  // IRAF hands host names back packed, one byte per byte.
  const char *packed = reinterpret_cast<const char *>(osfn.data());
  return std::string(packed, strnlen(packed, osfn.size() * sizeof(XCHAR) - 1));
}

// The host files IRAF's FITS kernel would read for file: the file itself
// when its extension is the kernel's; when the extension is no image
// extension at all, the file with each of the kernel's extensions added,
// as IRAF looks for them.
std::vector<std::string> fits_files(const std::string &file) {
  const std::string host = host_name(file);
  if (host.empty()) return {};
  const std::string leaf = std::filesystem::path(host).filename().string();
  const std::size_t dot = leaf.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : leaf.substr(dot + 1);
  if (is_one_of(ext, kFitsExtensions)) return {host};
  if (is_one_of(ext, kOtherExtensions) || (ext.size() == 3 && ext[2] == 'h')) return {};
  std::vector<std::string> files;
  for (std::string_view e : kFitsExtensions) files.push_back(host + "." + std::string(e));
  return files;
}

bool refuse(int code, const std::string &message) {
  binding::refuse(code, message);
  return false;
}

// The refusal for a FITS library status, in IRAF's terms.
bool refuse_status(int status, const std::string &name) {
  switch (status) {
    case BAD_NAXIS:
      return refuse(kBadNaxis, "FXF: bad FITS file NAXIS value");
    case BAD_NAXES:
      return refuse(kNegativeLength, "Negative or zero length dimension (" + name + ")");
    case BAD_SIMPLE:
      return refuse(kNotSimple, "FXF: SIMPLE keyword value is not standard");
    default:
      return refuse(kEndOfFile, "FXF: EOF encountered while reading FITS file (" + name + ")");
  }
}

// IRAF keeps at most seven axes, and reads as many as a header gives into
// room for seven: the image's own (NAXIS), and those of a pixel mask kept
// as a compressed table (ZNAXIS, with ZNAXISn and ZTILEn).
bool axes_pass(const tables::fits::UnitHeader &header, const std::string &name) {
  for (const char *count : {"NAXIS", "ZNAXIS"}) {
    const std::optional<long long> naxis = tables::fits::IntegerKeyword(header, count);
    if (naxis && *naxis > field::kMaxDim) {
      return refuse(kTooManyAxes, "Image is illegally dimensioned (" + name + ")");
    }
  }
  const std::optional<long long> naxis = tables::fits::IntegerKeyword(header, "ZNAXIS");
  if (!naxis) return true;
  if (*naxis < 0) return refuse(kBadNaxis, "FXF: bad FITS file NAXIS value");
  for (long long n = 1; n <= *naxis; ++n) {
    const std::optional<long long> length =
        tables::fits::IntegerKeyword(header, "ZNAXIS" + std::to_string(n));
    if (!length || *length < 0) {
      return refuse(kNegativeLength, "Negative or zero length dimension (" + name + ")");
    }
  }
  return true;
}

// What IRAF refuses in a file whose headers are sound, refused here with
// its code and message: IRAF does not free what it took for such an open.
// An extension opened by number must be an image, or a pixel mask kept as
// a compressed table; a plain name must name a file of one unit.
bool kind_passes(const tables::fits::UnitHeader &opened, long unit, long units, Reach reach,
                 const std::string &name) {
  if (reach.plain_name && units > 1) {
    return refuse(kNoUnitNamed, "FXF: must specify which FITS extension (" + name + ")");
  }
  if (reach.every_unit || unit == 0) return true;
  const std::optional<std::string> type = tables::fits::TextKeyword(opened, "XTENSION");
  if (type == "IMAGE" ||
      (type == "BINTABLE" && tables::fits::TextKeyword(opened, "ZCMPTYPE") == "PLIO_1")) {
    return true;
  }
  return refuse(kNotAnImage, "Illegal image type (extension) (" + name + ")");
}

// The BITPIX of an unscaled unit; 0 for a scaled one.
int unscaled_bitpix(const tables::fits::UnitHeader &header) {
  for (const auto &[keyword, plain] : {std::pair{"BSCALE", 1LL}, std::pair{"BZERO", 0LL}}) {
    std::string card_name(keyword);
    card_name.resize(8, ' ');
    bool present = false;
    for (std::size_t at = 0; at + 80 <= header.cards.size() && !present; at += 80) {
      present = header.cards.compare(at, 8, card_name) == 0;
    }
    if (present && tables::fits::IntegerKeyword(header, keyword) != plain) return 0;
  }
  return static_cast<int>(tables::fits::IntegerKeyword(header, "BITPIX").value_or(0));
}

// Checks the headers of path that IRAF reads to open name (reach); on
// failure the refusal is set, otherwise bitpix is that of the unit opened,
// where it is known (may_open). A file that cannot be read passes: IRAF
// reports it.
bool headers_pass(const std::string &path, Reach reach, const std::string &name, int &bitpix) {
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (!file || error) return true;
  const auto size = static_cast<std::int64_t>(bytes);
  tables::fits::UnitHeader header;
  long unit = 0;
  for (std::int64_t start = 0;; start = header.next_start, ++unit) {
    std::string problem;
    const int status =
        tables::fits::CheckWholeHeader(file, size, static_cast<int>(unit) + 1, start, header,
                                       problem);
    if (status != 0) return refuse_status(status, name);
    if (!axes_pass(header, name)) return false;
    if (reach.every_unit ? header.next_start >= size : unit == reach.last_unit) break;
  }
  if (!kind_passes(header, unit, unit + 1, reach, name)) return false;
  if (!reach.every_unit || (reach.plain_name && unit == 0)) bitpix = unscaled_bitpix(header);
  return true;
}

}  // namespace

bool is_fits_file(const std::string &file) {
  const std::size_t dot = file.rfind('.');
  return dot != std::string::npos && is_one_of(file.substr(dot + 1), kFitsExtensions);
}

bool may_open(const std::string &name, int mode, int *stored_bitpix) {
  const std::string file = cluster_of(name);
  const Reach reach = reach_of(name, file.size(), mode);
  int bitpix = 0;
  for (const std::string &path : fits_files(file)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    if (!headers_pass(path, reach, name, bitpix)) return false;
  }
  if (stored_bitpix != nullptr) *stored_bitpix = bitpix;
  return true;
}

}  // namespace brask::fits_check
