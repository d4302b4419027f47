/*
 * Decides what kind of table a name refers to, and adds ".tab" to a bare name. DetectTableType
 * opens the name, or else the name with ".tab", and judges an opened file by its first 2880 bytes.
 * A name that opens neither way is judged by its ending. WithDefaultExtension builds on that
 * answer.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "head_codec.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "pager.h"
#include "table_error.h"
#include "table_name.h"

namespace tables {
namespace {

constexpr long kProbeUnits = 1440;  // 2880 bytes: one FITS block

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Opens a file as binary, or returns 0 when it cannot be opened. A file
// left part-way through a flush point is there: its refusal stands.
long TryOpen(const std::string& name, bool for_writing) {
  try {
    return iraf::OpenFile(name, for_writing ? iraf::kReadWrite : iraf::kReadOnly, iraf::FileKind::kBinary);
  } catch (const host::OpenRefused&) {
    // A refusal passes on. Any other table error only means this name did not open, so the caller
    // can try another.
    throw;
  } catch (const TableError&) {
    return 0;
  }
}

int TypeOfContent(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return kTextTable;
  if (bytes.size() >= 2880) {
    auto equals = [&](std::size_t at, const char* text) {
      return std::memcmp(bytes.data() + at, text, std::strlen(text)) == 0;
    };
    // FITS needs its three mandatory cards at bytes 0, 80 and 160, and no newline anywhere in the
    // first block, which text lines would bring.
    bool fits = (equals(0, "SIMPLE  =                    T") ||
                 equals(0, "SIMPLE  =                    F")) &&
                equals(80, "BITPIX  =                ") &&
                equals(160, "NAXIS   =                ");
    bool newline = std::find(bytes.begin(), bytes.begin() + 2880, '\n') !=
                   bytes.begin() + 2880;
    if (fits && !newline) return kFitsTable;
  }
  if (bytes.size() >= static_cast<std::size_t>(head::kSizeRecordBytes)) {
    int type = head::GetInt32(bytes.data() + 32);
    int version = head::GetInt32(bytes.data() + 36);
    // Any other type code, or a negative version, leaves the content as text.
    if ((type == kRowOrdered || type == kColumnOrdered) && version >= 0) return type;
  }
  return kTextTable;
}

}  // namespace

// `exists` is set only for a standard stream or an opened file.
int DetectTableType(const std::string& name, bool& exists, bool for_writing) {
  exists = false;
  if (!name.empty() && iraf::IsStandardStream(name)) {
    exists = true;
    return kTextTable;
  }
  if (name.empty()) return 0;
  std::string file = name;
  if (name.back() == ']') {
    std::string brackets;
    int hdu = -1;
    ParseFileName(name, kNameMax, file, brackets, hdu);
    if (file.size() > kNameMax) file.resize(kNameMax);
  }
  long fd = TryOpen(file, for_writing);
  if (fd == 0) fd = TryOpen(file + ".tab", for_writing);
  if (fd != 0) {
    exists = true;
    // Units are two bytes each. The resize below keeps only what was read.
    std::vector<std::uint8_t> bytes(2 * kProbeUnits, 0);
    long units = 0;
    // The probe only reads: its handle goes without a flush point.
    try {
      units = iraf::ReadUnits(fd, bytes.data(), kProbeUnits);
    } catch (const TableError&) {
      iraf::DiscardFile(fd);
      throw;
    }
    iraf::DiscardFile(fd);
    bytes.resize(2 * static_cast<std::size_t>(std::max(units, 0L)));
    return TypeOfContent(bytes);
  }
  // With no file, the type comes from the name: FITS for .fits, .fit or an ending like ".abf",
  // row-ordered otherwise.
  if (EndsWith(file, ".fits") || EndsWith(file, ".fit")) return kFitsTable;
  if (file.size() >= 4 && file[file.size() - 4] == '.' && file.back() == 'f') {
    return kFitsTable;
  }
  return kRowOrdered;
}

std::string WithDefaultExtension(const std::string& name, std::size_t maxlen) {
  if (name.size() > maxlen) Fail(kErrBadArgument, "table name is too long");
  std::string file, brackets;
  int hdu = -1;
  ParseFileName(name, kNameMax, file, brackets, hdu);
  if (file.empty()) Fail(kErrBadArgument, "no table name given");

  bool exists = false;
  int type = DetectTableType(name, exists);
  // Otherwise an extension is a dot followed only by letters and digits, or by nothing: "a.d/b"
  // has none and becomes "a.d/b.tab".
  bool has_extension = type == kTextTable || type == kFitsTable;
  if (!has_extension) {
    std::size_t dot = file.rfind('.');
    has_extension = dot != std::string::npos &&
                    std::all_of(file.begin() + dot + 1, file.end(), [](char c) {
                      return std::isalnum(static_cast<unsigned char>(c)) != 0;
                    });
  }
  if (has_extension) return name;
  // What follows the file part stays after ".tab", so "obs[2]" becomes "obs.tab[2]".
  std::string result = file + ".tab" + name.substr(std::min(file.size(), name.size()));
  if (result.size() > maxlen) Fail(kErrBadArgument, "table name is too long");
  return result;
}

}  // namespace tables
