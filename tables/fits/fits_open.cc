// Opening a FITS table: the header unit the name asks for, its sizes and its
// column definitions; buffer size, array dimensions and closing.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "fits_mapping.h"
#include "fits_table.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "table_error.h"

namespace tables::fits {
namespace {

struct UnitState {
  File* unit = nullptr;
};

struct ColumnState {
  char letter = 0;
  bool no_new_null = false;
};

constexpr int kBlockSize = 2880;
constexpr std::size_t kDefinitionMax = 70;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The unit messages name: the file and extension ("t.fits[1]").
std::string UnitName(const Table& table, int hdu) {
  return table.name + "[" + std::to_string(hdu) + "]";
}
std::string UnitName(const Table& table) { return UnitName(table, table.hdu); }

// Refuses a unit's head: the reason, kept as it is, then the unit and,
// where one is at fault, the column ("column 2 `flux'"), within the
// length of a message.
constexpr std::size_t kMessageMax = 1023;
[[noreturn]] void RefuseHead(const std::string& unit, int code, const std::string& reason,
                             const std::string& column = "") {
  const std::string where = " (" + unit + (column.empty() ? "" : ", " + column) + ")";
  Fail(code, reason.substr(0, kMessageMax - std::min(where.size(), kMessageMax)) + where);
}
[[noreturn]] void RefuseHead(const Table& table, int code, const std::string& reason,
                             const std::string& column = "") {
  RefuseHead(UnitName(table), code, reason, column);
}

// A failed call of the FITS library on a unit's head is refused so, with
// the library's reasons; the file is named once (the check of a unit's
// mandatory cards names it already).
void RaiseForHead(const Table& table, const std::string& unit, int status,
                  const std::string& column = "") {
  if (status == 0) return;
  try {
    RaiseStatus(status);
  } catch (const TableError& e) {
    if (std::string_view(e.what()).find(table.name) != std::string_view::npos) throw;
    RefuseHead(unit, e.code(), e.what(), column);
  }
}
void RaiseForHead(const Table& table, int status, const std::string& column = "") {
  RaiseForHead(table, UnitName(table), status, column);
}

std::string ColumnCalled(int number, const std::string& name = "") {
  return "column " + std::to_string(number) + (name.empty() ? "" : " `" + name + "'");
}

// Reads an optional keyword; a missing one is not an error and leaves
// `found` false.
bool ReadOptionalText(File* unit, const char* keyword, std::string& value) {
  int status = 0;
  std::string v, comment;
  fsgkys(unit, keyword, v, comment, status);
  if (status != 0) {
    ftcmsg();
    return false;
  }
  value = v;
  return true;
}

bool ReadOptionalInt(File* unit, const char* keyword, long& value) {
  int status = 0;
  long v = 0;
  std::string comment;
  fsgkyj(unit, keyword, v, comment, status);
  if (status != 0) {
    ftcmsg();
    return false;
  }
  value = v;
  return true;
}

long ReadInt(const Table& table, File* unit, const char* keyword) {
  int status = 0;
  long value = 0;
  std::string comment;
  fsgkyj(unit, keyword, value, comment, status);
  RaiseForHead(table, status);
  return value;
}

[[noreturn]] void BadValue(const Table& table, const char* keyword) {
  Fail(kErrBadArgument,
       std::string("bad value of ") + keyword + " in FITS table " + UnitName(table));
}

int ToInt(const Table& table, long value, const char* keyword) {
  if (value < 0 || value > INT32_MAX) BadValue(table, keyword);
  return static_cast<int>(value);
}

// The text of a card's value without blanks and apostrophes around it.
std::string BareValue(const std::string& value) {
  std::size_t first = value.find_first_not_of(" '");
  if (first == std::string::npos) return "";
  std::size_t last = value.find_last_not_of(" '");
  return value.substr(first, last - first + 1);
}

// A number at the start of the text (Fortran D exponents accepted). An
// INDEF, or a number beyond the doubles, is no scale or offset.
bool LeadingNumber(const std::string& text, double& value) {
  double v = kUndefDouble;
  if (!numbers::ReadDouble(text, v) || v == kUndefDouble) return false;
  value = v;
  return true;
}

// Column keyword cards: "T" at column 1, a number from column 6 (blanks
// before it skipped) ended by a blank or "=". Returns the number, 0 when
// the card is not one.
int ColumnKeywordNumber(const std::string& card) {
  if (card.size() < 6 || card[0] != 'T') return 0;
  std::size_t i = 5;
  while (i < card.size() && card[i] == ' ') ++i;
  if (i >= card.size() || !std::isdigit(static_cast<unsigned char>(card[i]))) return 0;
  long number = 0;
  while (i < card.size() && std::isdigit(static_cast<unsigned char>(card[i]))) {
    if (number < 1000000) number = number * 10 + (card[i] - '0');
    ++i;
  }
  if (i < card.size() && card[i] != ' ' && card[i] != '=') return 0;
  return static_cast<int>(number);
}

// The width of one element as the FITS library reads the column's
// elements; for text, the characters of one string.
long ElementWidth(const Table& table, File* unit, int number, const std::string& column) {
  int status = 0;
  long repeat = 0, width = 0;
  fsgtcl(unit, number, repeat, width, status);
  RaiseForHead(table, status, column);
  return width;
}

// The rows (NAXIS2 of NAXIS1 bytes) and the heap (PCOUNT bytes) that the
// unit's header declares must lie within the file: nothing is sized from,
// or read through, a count the file cannot hold.
void RefuseDataBeyondFile(const Table& table, File* unit, long naxis1) {
  const long pcount = ReadInt(table, unit, "PCOUNT");
  int status = 0;
  long long data_start = 0, file_bytes = 0;
  fsghad(unit, data_start, file_bytes, status);
  RaiseForHead(table, status);
  const long long held = std::max(file_bytes - data_start, 0LL);
  const long long rows = static_cast<long long>(naxis1) * table.nrows;
  if (pcount >= 0 && rows <= held && pcount <= held - rows) return;
  Fail(kErrBadArgument, "tbfrsi:  FITS table " + table.name + "[" + std::to_string(table.hdu) +
                            "] is damaged: its " + std::to_string(table.nrows) + " rows of " +
                            std::to_string(naxis1) + " bytes and heap of " +
                            std::to_string(pcount) + " bytes run past the end of the file");
}

}  // namespace

File* UnitOf(const Table& table) {
  auto* state = static_cast<UnitState*>(table.format_state.get());
  if (state == nullptr || state->unit == nullptr) {
    Fail(kErrNotOpen, "FITS table is not open");
  }
  return state->unit;
}

void SetUnit(Table& table, File* unit) {
  if (unit == nullptr) {
    table.format_state.reset();
    table.file = 0;
    table.fits_word = 0;
    table.head_version = nullptr;
    return;
  }
  auto state = std::make_shared<UnitState>();
  state->unit = unit;
  table.format_state = state;
  table.file = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(unit));
  table.fits_word = 0;
  table.head_version = HeadVersionOf(unit);
  if (table.head_version != nullptr) table.head_seen = *table.head_version;
}

char TformLetter(const Column& column) {
  auto* state = static_cast<ColumnState*>(column.format_state.get());
  return state != nullptr ? state->letter : 0;
}

void SetTformLetter(Column& column, char letter) {
  auto state = std::make_shared<ColumnState>();
  state->letter = letter;
  column.format_state = state;
}

SourceNull SourceNullOf(const Column& column) {
  return {column.fits_null_known, column.fits_null};
}

bool TakesNoNewNull(const Column& column) {
  auto* state = static_cast<ColumnState*>(column.format_state.get());
  return state != nullptr && state->no_new_null;
}

void SetTakesNoNewNull(Column& column) {
  auto state = std::make_shared<ColumnState>();
  state->letter = TformLetter(column);
  state->no_new_null = true;
  column.format_state = state;
}

namespace {

// A column read from a file: what its TNULL is there.
void SetSourceNull(Column& column, char letter, std::optional<long long> tnull) {
  SetTformLetter(column, letter);
  column.fits_null_known = true;
  column.fits_null = tnull;
}

}  // namespace

// ---- Open --------------------------------------------------------------------------

void tbfopn(Table& table) {
  int iomode = 0;
  if (table.mode == iraf::kReadOnly) {
    iomode = 0;
  } else if (table.mode == iraf::kReadWrite) {
    iomode = 1;
  } else {
    SetUnit(table, nullptr);
    Fail(kErrBadArgument, "tbfopn:  invalid iomode");
  }
  int status = 0;
  File* unit = nullptr;
  fsopen(unit, iraf::HostName(table.name), iomode, kBlockSize, status);
  if (status != 0) {
    SetUnit(table, nullptr);
    RaiseForHead(table, table.name, status);
  }
  SetUnit(table, unit);

  std::string extname;
  int extver = -1, hdutype = 0;
  const int found = tbffnd(table, unit, extname, extver, hdutype);
  if (found == -2) {
    Fail(kErrBadArgument, "table not found in FITS file `" + table.name + "'");
  }
  if (table.hdu < 0) table.hdu = found;
  if (!table.extname.empty()) table.extname = extname;
  if (extver > 0) table.extver = extver;
  switch (hdutype) {
    case kBinaryUnit: table.subtype = kFitsBinary; break;
    case kAsciiUnit: table.subtype = kFitsAscii; break;
    case kImageUnit: table.subtype = kFitsPrimary; break;
    default: table.subtype = kBinarySubtype; break;
  }
}

int tbffnd(Table& table, File* unit, std::string& extname, int& extver, int& hdutype) {
  extname.clear();
  extver = -1;
  int wanted = table.hdu;
  if (table.hdu < 0 && table.extver < 0 && table.extname.empty()) wanted = 1;

  int status = 0;
  if (wanted == 0) {
    fsmahd(unit, 1, hdutype, status);
    RaiseForHead(table, UnitName(table, 0), status);
    return 0;
  }
  if (wanted > 0) {
    // The FITS library counts the primary unit as 1; the last extension
    // number has no unit number beyond it.
    if (wanted < INT32_MAX) {
      fsmahd(unit, wanted + 1, hdutype, status);
    } else {
      status = kEndOfFile;
    }
    if (status == kEndOfFile) {
      fspmsg("extension " + std::to_string(wanted) + " is beyond the last one in " + table.name);
    }
    RaiseForHead(table, UnitName(table, wanted), status);
    if (hdutype != kAsciiUnit && hdutype != kBinaryUnit) {
      Fail(kErrBadArgument, "extension " + std::to_string(wanted) + " in " + table.name +
                                " is not a table");
    }
    ReadOptionalText(unit, "EXTNAME", extname);
    long version = -1;
    if (ReadOptionalInt(unit, "EXTVER", version)) extver = static_cast<int>(version);
    return wanted;
  }

  const std::string want_name = Lower(table.extname);
  for (int n = 1;; ++n) {
    status = 0;
    int type = 0;
    fsmahd(unit, n + 1, type, status);
    if (status == kEndOfFile) {
      ftcmsg();
      return -2;
    }
    RaiseForHead(table, UnitName(table, n), status);
    if (type != kAsciiUnit && type != kBinaryUnit) continue;
    std::string name;
    if (!want_name.empty()) {
      if (!ReadOptionalText(unit, "EXTNAME", name)) continue;
      if (Lower(name) != want_name) continue;
    }
    long version = -1;
    if (table.extver > 0) {
      // A unit without EXTVER is version 1.
      if (!ReadOptionalInt(unit, "EXTVER", version)) version = 1;
      if (version != table.extver) continue;
    }
    extname = name;
    extver = static_cast<int>(version);
    hdutype = type;
    return n;
  }
}

// ---- Sizes ---------------------------------------------------------------------------

void tbfrsi(Table& table) {
  File* unit = UnitOf(table);
  long naxis1 = 0;
  table.nrows = table.ncols = 0;
  if (table.subtype == kFitsAscii || table.subtype == kFitsBinary) {
    naxis1 = ReadInt(table, unit, "NAXIS1");
    table.nrows = ToInt(table, ReadInt(table, unit, "NAXIS2"), "NAXIS2");
    table.ncols = ToInt(table, ReadInt(table, unit, "TFIELDS"), "TFIELDS");
    if (naxis1 < 0 || naxis1 > INT32_MAX - 1) BadValue(table, "NAXIS1");
    RefuseDataBeyondFile(table, unit, naxis1);
  }
  int status = 0, existing = 0, more = 0;
  fsghsp(unit, existing, more, status);
  RaiseForHead(table, status);
  table.rowlen = table.allrowlen = static_cast<int>((naxis1 + 1) / 2);
  table.maxcols = table.ncols;
  table.npar = existing;
  table.maxpar = existing + more;
  table.data_start = 0;
}

// ---- Column definitions ---------------------------------------------------------

void tbfrcd(Table& table) {
  const int n = table.ncols;
  if (n < 1) return;
  File* unit = UnitOf(table);
  struct Definition {
    std::string name, tform, units, tdisp;
    double tscal = 1.0, tzero = 0.0;
    std::optional<long long> tnull;
  };
  std::vector<Definition> defs(static_cast<std::size_t>(n));

  for (int k = 1; k <= table.npar; ++k) {
    int status = 0;
    std::string card;
    fsgrec(unit, k, card, status);
    RaiseForHead(table, status);
    const int number = ColumnKeywordNumber(card);
    // Column keywords of columns the table does not have are strays.
    if (number < 1 || number > n) continue;
    const std::string key = card.substr(0, 5);
    if (key != "TTYPE" && key != "TFORM" && key != "TUNIT" && key != "TDISP" &&
        key != "TSCAL" && key != "TZERO" && key != "TNULL") {
      continue;
    }
    std::string value, comment;
    fspsvc(card, value, comment, status);
    RaiseForHead(table, status, ColumnCalled(number));
    const std::string text = BareValue(value);
    Definition& d = defs[static_cast<std::size_t>(number - 1)];
    if (key == "TTYPE") d.name = text.substr(0, kDefinitionMax);
    if (key == "TFORM") d.tform = text.substr(0, kDefinitionMax);
    if (key == "TUNIT") d.units = text.substr(0, kDefinitionMax);
    if (key == "TDISP") d.tdisp = text.substr(0, kDefinitionMax);
    if (key == "TNULL" && table.subtype == kFitsBinary) {
      // An integer column's raw TNULL (a text one is an ASCII table's).
      char* end = nullptr;
      errno = 0;
      const long long raw = std::strtoll(text.c_str(), &end, 10);
      if (end != text.c_str() && errno == 0) d.tnull = raw;
    }
    if (key == "TSCAL" && !LeadingNumber(text, d.tscal)) {
      RefuseHead(table, kErrBadArgument, "can't interpret TSCAL keyword", ColumnCalled(number));
    }
    if (key == "TZERO" && !LeadingNumber(text, d.tzero)) {
      RefuseHead(table, kErrBadArgument, "can't interpret TZERO keyword", ColumnCalled(number));
    }
  }

  for (int i = 1; i <= n; ++i) {
    Definition& d = defs[static_cast<std::size_t>(i - 1)];
    if (d.name.empty()) d.name = "c" + std::to_string(i);
    const std::string column = ColumnCalled(i, d.name);
    if (d.tform.empty()) {
      RefuseHead(table, kErrBadArgument, "TFORM not specified; this keyword is required", column);
    }
    if (table.subtype != kFitsAscii && table.subtype != kFitsBinary) {
      RefuseHead(table, kErrBadArgument, "tbfrcd:  invalid HDU type");
    }
    const bool ascii = table.subtype == kFitsAscii;
    const long width = ascii ? 0 : ElementWidth(table, unit, i, column);
    ColumnMapping m;
    try {
      m = ascii ? tbftya(d.tform, d.tdisp, d.tscal, d.tzero)
                : tbftyb(d.tform, d.tdisp, d.tscal, d.tzero, width);
    } catch (const TableError& e) {
      // The mapping's reasons name neither the file nor the column.
      RefuseHead(table, e.code(), e.what(), column);
    }
    if (ascii) m.nelem = 1;
    if (m.display_refused) {
      iraf::WriteStderr("Warning:  column `" + d.name + "': display format TDISP" +
                        std::to_string(i) + " = '" + d.tdisp +
                        "' is wider than a cell's text can be; it is not used.\n");
    }
    Column& c = *table.columns[static_cast<std::size_t>(i - 1)];
    c.number = i;
    c.offset = 0;
    c.length = m.length;
    c.type = m.type;
    c.stored_type = m.stored_type;
    c.nelem = m.nelem;
    c.scale = d.tscal;
    c.zero = d.tzero;
    c.name = d.name.substr(0, kColumnTextMax);
    c.units = d.units.substr(0, kColumnTextMax);
    c.format = m.format.substr(0, kColumnTextMax);
    SetSourceNull(c, m.letter, d.tnull);
  }
}

// ---- Buffer size, dimensions, close ------------------------------------------------

long tbfsiz(Table& table) {
  File* unit = UnitOf(table);
  const long naxis1 = ReadInt(table, unit, "NAXIS1");
  int status = 0;
  long rows = 0;
  fsgrsz(unit, rows, status);
  RaiseStatus(status);
  const long half = naxis1 / 2;
  return half <= 1 ? rows : half * rows;
}

std::vector<int> tbfiga(Table& table, const Column& column, int maxdim) {
  if (!table.open) return {column.nelem};
  const bool text = column.type < 0;
  const bool complex = TformLetter(column) == 'C';
  int status = 0;
  std::vector<long> axes;
  fsgtdm(UnitOf(table), column.number, maxdim + 1, axes, status);
  RaiseForHead(table, status, ColumnCalled(column.number, column.name));
  if (text) {
    // TDIM of a text column counts characters first; without TDIM the one
    // axis is the whole width.
    if (axes.size() >= 2) {
      axes.erase(axes.begin());
    } else {
      axes = {column.nelem};
    }
  }
  if (complex) axes.insert(axes.begin(), 2);
  if (axes.size() > static_cast<std::size_t>(maxdim)) axes.resize(static_cast<std::size_t>(maxdim));
  std::vector<int> result;
  for (long a : axes) result.push_back(static_cast<int>(std::clamp<long>(a, 0, INT32_MAX)));
  return result;
}

void tbfsyn(Table& table) {
  File* unit = UnitOf(table);
  const int ncols = table.ncols;
  if (table.subtype == kFitsAscii || table.subtype == kFitsBinary) {
    // The rows the FITS library counts: its header card follows at the
    // next flush point.
    int status = 0;
    long nrows = 0;
    fsgnrw(unit, nrows, status);
    RaiseStatus(status);
    table.nrows = ToInt(table, nrows, "NAXIS2");
    table.ncols = ToInt(table, ReadInt(table, unit, "TFIELDS"), "TFIELDS");
    table.rowlen = table.allrowlen = static_cast<int>((ReadInt(table, unit, "NAXIS1") + 1) / 2);
    table.maxcols = table.ncols;
  }
  int status = 0, existing = 0, more = 0;
  fsghsp(unit, existing, more, status);
  RaiseStatus(status);
  table.npar = existing;
  table.maxpar = existing + more;
  if (table.ncols != ncols) {
    table.columns.resize(std::max<std::size_t>(table.columns.size(), static_cast<std::size_t>(table.ncols)));
    for (int i = 0; i < table.ncols; ++i) {
      if (!table.columns[static_cast<std::size_t>(i)]) table.columns[static_cast<std::size_t>(i)] = std::make_unique<Column>();
    }
    tbfrcd(table);
  }
  table.fits_null_row_valid = false;
}

void tbfflu(Table& table) {
  int status = 0;
  FlushPoint(UnitOf(table), status);
  RaiseStatus(status);
}

void tbfclo(Table& table) {
  auto* state = static_cast<UnitState*>(table.format_state.get());
  if (state == nullptr || state->unit == nullptr) {
    SetUnit(table, nullptr);
    return;
  }
  // The close is a flush point. When it fails, what could not be written
  // stays held for the file's other handles, or goes back to the last flush
  // point with the last.
  int status = 0;
  if (!table.readonly) FlushPoint(state->unit, status);
  int closed = 0;
  fsclos(state->unit, closed);
  // The FITS library releases the file whatever the status; the reference
  // must not be used again.
  SetUnit(table, nullptr);
  RaiseStatus(status > 0 ? status : closed);
}

}  // namespace tables::fits
