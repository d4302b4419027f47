#include "fits_check.h"

#include <fitsio.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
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

// The unit a name selects by number ("x.fits[2]..."), 0 when it selects
// none by number (the primary, or a unit by name).
long unit_of(const std::string &name, std::size_t cluster_length) {
  if (cluster_length >= name.size()) return 0;
  const std::size_t close = name.find(']', cluster_length);
  if (close == std::string::npos || close == cluster_length + 1) return 0;
  long unit = 0;
  for (std::size_t i = cluster_length + 1; i < close; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9' || unit > 1'000'000) return 0;
    unit = unit * 10 + (c - '0');
  }
  return unit;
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
    default:
      return refuse(kEndOfFile, "FXF: EOF encountered while reading FITS file (" + name + ")");
  }
}

// Reads the headers of units 1 to last_unit + 1 of path. nullopt when the
// FITS library cannot open the file at all (IRAF then reports it), else
// whether every header passed (on failure the refusal is set).
std::optional<bool> headers_pass(const std::string &path, long last_unit,
                                 const std::string &name) {
  int status = 0;
  fitsfile *file = nullptr;
  // The FITS library enters no unit here that the table library's FITS
  // adapter would not enter: a damaged header can make it ask for absurd
  // memory.
  tables::fits::CheckFirstUnit(path, status);
  if (status == 0 && ffdkopn(&file, path.c_str(), READONLY, &status) == FILE_NOT_OPENED) {
    ffcmsg();
    return std::nullopt;
  }
  bool pass = status == 0;
  if (!pass) refuse_status(status, name);
  for (long unit = 0; pass && unit <= last_unit; ++unit) {
    int type = 0;
    long naxis = 0;
    if (unit > 0) {
      tables::fits::fsmahd(reinterpret_cast<tables::fits::File *>(file),
                           static_cast<int>(unit) + 1, type, status);
    }
    if (status == 0) ffgkyj(file, "NAXIS", &naxis, nullptr, &status);
    if (status != 0) {
      pass = refuse_status(status, name);
    } else if (naxis > field::kMaxDim) {
      pass = refuse(kTooManyAxes, "Image is illegally dimensioned (" + name + ")");
    }
  }
  if (file != nullptr) {
    int close_status = 0;
    ffclos(file, &close_status);
  }
  // Nothing of this check may show in the table library's FITS messages.
  ffcmsg();
  return pass;
}

}  // namespace

bool may_open(const std::string &name, int mode) {
  const std::string file = cluster_of(name);
  // A new image names no unit to read; only the file's own headers matter.
  const bool new_image = mode == BRASK_NEW_IMAGE || mode == BRASK_NEW_COPY;
  const long unit = new_image ? 0 : unit_of(name, file.size());
  for (const std::string &path : fits_files(file)) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    if (headers_pass(path, unit, name) == false) return false;
  }
  return true;
}

}  // namespace brask::fits_check
