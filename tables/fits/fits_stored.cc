#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "fits_call.h"

namespace tables::fits {

using internal::Enter;
using internal::F;
using internal::FromBuffer;

namespace {

// The FITS library's description of a column of the table unit `f` stands
// on, made current first as the library's own column routines do.
const tcolumn* StoredColumn(fitsfile* f, int column, int& status) {
  if (f->HDUposition != f->Fptr->curhdu) {
    ffmahd(f, f->HDUposition + 1, nullptr, &status);
  } else if (f->Fptr->datastart == DATA_UNDEFINED) {
    ffrdef(f, &status);
  }
  if (status > 0) return nullptr;
  if (f->Fptr->hdutype == IMAGE_HDU) {
    status = NOT_TABLE;
  } else if (column < 1 || column > f->Fptr->tfield) {
    status = BAD_COL_NUM;
  }
  return status > 0 ? nullptr : f->Fptr->tableptr + (column - 1);
}

// The same for a column of an ASCII table; NOT_ATABLE for another unit.
const tcolumn* StoredAsciiColumn(fitsfile* f, int column, int& status) {
  const tcolumn* c = StoredColumn(f, column, status);
  if (c != nullptr && f->Fptr->hdutype != ASCII_TBL) {
    status = NOT_ATABLE;
    return nullptr;
  }
  return c;
}

// The FITS library's conversions of the values a put takes (32-bit ints
// as longs) into the raw integers a B, I or J column stores, scaled and
// rounded as the put does.
template <class In>
struct Conversions;
#define KELM_FITS_CONVERSIONS(In, from)                                      \
  template <>                                                                \
  struct Conversions<In> {                                                   \
    static constexpr auto kByte = ff##from##fi1;                             \
    static constexpr auto kShort = ff##from##fi2;                            \
    static constexpr auto kInt = ff##from##fi4;                              \
  };
KELM_FITS_CONVERSIONS(double, r8)
KELM_FITS_CONVERSIONS(float, r4)
KELM_FITS_CONVERSIONS(long, i4)
KELM_FITS_CONVERSIONS(short, i2)
#undef KELM_FITS_CONVERSIONS

// Converted a block at a time into buffers of fixed size: a put of one
// value needs no allocation, and a put of a column no call per value.
template <class In, class Raw, class V>
long FirstRawNull(const tcolumn& c, std::span<const V> values) {
  constexpr std::size_t kBlock = 1024;
  std::array<In, kBlock> in;
  std::array<Raw, kBlock> raw;
  for (std::size_t start = 0; start < values.size(); start += kBlock) {
    const std::size_t n = std::min(kBlock, values.size() - start);
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(start), n, in.begin());
    // A value beyond the stored range is limited as the put limits it; the
    // put itself reports the overflow.
    int overflow = 0;
    const long count = static_cast<long>(n);
    if constexpr (std::is_same_v<Raw, unsigned char>) {
      Conversions<In>::kByte(in.data(), count, c.tscale, c.tzero, raw.data(), &overflow);
    } else if constexpr (std::is_same_v<Raw, short>) {
      Conversions<In>::kShort(in.data(), count, c.tscale, c.tzero, raw.data(), &overflow);
    } else {
      Conversions<In>::kInt(in.data(), count, c.tscale, c.tzero, raw.data(), &overflow);
    }
    const auto found = std::find_if(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(n),
                                    [&](Raw r) { return static_cast<LONGLONG>(r) == c.tnull; });
    if (found != raw.begin() + static_cast<std::ptrdiff_t>(n)) {
      return static_cast<long>(start) + static_cast<long>(found - raw.begin());
    }
  }
  return -1;
}

// An ASCII table's field is undefined when it begins with the TNULL text;
// an empty TNULL, or one wider than the field, marks none (empty here).
std::string FieldNull(const tcolumn& c) {
  const std::string null = FromBuffer(c.strnull, sizeof c.strnull);
  if (null.empty() || null[0] == ASCII_NULL_UNDEFINED ||
      static_cast<long>(null.size()) > c.twidth) {
    return "";
  }
  return null;
}

long FirstFieldNull(const tcolumn& c, const std::vector<std::string>& fields) {
  const std::string null = FieldNull(c);
  if (null.empty()) return -1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].compare(0, null.size(), null) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Numbers in an ASCII table's field: scaled and printed by the C format of
// the column's TFORM, as the FITS library writes them. It prints numbers
// as doubles; a format for anything else gives no fields.
template <class V>
std::vector<std::string> PrintedFields(const tcolumn& c, std::span<const V> values) {
  char tform[sizeof c.tform + 1] = {0};
  std::memcpy(tform, c.tform, sizeof c.tform);
  char format[FLEN_VALUE] = {0};
  ffcfmt(tform, format);
  const std::string_view f(format);
  if (f.empty() || std::string_view("fEeGg").find(f.back()) == std::string_view::npos) return {};
  std::vector<std::string> fields;
  for (V v : values) {
    double d = static_cast<double>(v);
    if (c.tscale != 1.0 || c.tzero != 0.0) d = (d - c.tzero) / c.tscale;
    char field[512] = {0};
    std::snprintf(field, sizeof field, format, d);
    fields.emplace_back(field);
  }
  return fields;
}

// `In` is the type the put of V values hands to the FITS library.
template <class In, class V>
long FirstNumberNull(File* unit, int column, std::span<const V> values, int& status) {
  if (!Enter("FirstStoredAsNull", status)) return -1;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr) return -1;
  if (F(unit)->Fptr->hdutype == ASCII_TBL) {
    // Numbers go into a text column as texts (the overload below). Every
    // field of an ASCII table is stored as characters: TFORM tells.
    if (c->tform[0] == 'A') return -1;
    return FirstFieldNull(*c, PrintedFields<V>(*c, values));
  }
  if (c->tnull == NULL_UNDEFINED) return -1;
  switch (c->tdatatype) {
    case TBYTE: return FirstRawNull<In, unsigned char, V>(*c, values);
    case TSHORT: return FirstRawNull<In, short, V>(*c, values);
    case TLONG: return FirstRawNull<In, int, V>(*c, values);
    default: return -1;
  }
}

}  // namespace

void ReadStoredIntegers(File* unit, int column, long row, long n,
                        std::vector<std::int64_t>& values, int& status) {
  if (!Enter("ReadStoredIntegers", status)) return;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr) return;
  const double scale = c->tscale, zero = c->tzero;
  std::vector<LONGLONG> raw(static_cast<std::size_t>(std::max(n, 0L)), 0);
  int any = 0;
  // Without scaling, and with 0 for the undefined value (no search for
  // undefined elements), the library gives what is stored.
  fftscl(F(unit), column, 1.0, 0.0, &status);
  ffgcvjj(F(unit), column, row, 1, n, 0, raw.data(), &any, &status);
  int restored = 0;
  fftscl(F(unit), column, scale, zero, &restored);
  if (status == 0) status = restored;
  if (status == 0) values.assign(raw.begin(), raw.end());
}

void ReadStoredFields(File* unit, int column, long row, long nrows,
                      std::vector<std::string>& fields, int& status) {
  if (!Enter("ReadStoredFields", status)) return;
  const tcolumn* c = StoredAsciiColumn(F(unit), column, status);
  if (c == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(F(unit)->Fptr->rowlength);
  const std::size_t offset = static_cast<std::size_t>(c->tbcol);
  const std::size_t width = static_cast<std::size_t>(c->twidth);
  std::vector<unsigned char> bytes(length * static_cast<std::size_t>(std::max(nrows, 0L)));
  if (!bytes.empty()) {
    ffgtbb(F(unit), row, 1, static_cast<LONGLONG>(bytes.size()), bytes.data(), &status);
  }
  if (status != 0) return;
  fields.clear();
  for (std::size_t at = offset; at + width <= bytes.size(); at += length) {
    fields.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), width);
  }
}

void ReadAsciiNumberColumn(File* unit, int column, AsciiNumberColumn& layout, int& status) {
  if (!Enter("ReadAsciiNumberColumn", status)) return;
  const tcolumn* c = StoredAsciiColumn(F(unit), column, status);
  if (c == nullptr) return;
  std::string tform = FromBuffer(c->tform, sizeof c->tform);
  int code = 0, decimals = 0;
  long width = 0;
  ffasfm(tform.data(), &code, &width, &decimals, &status);
  if (status != 0) return;
  layout.null = FieldNull(*c);
  layout.implied_decimals = decimals;
  layout.scale = c->tscale;
  layout.zero = c->tzero;
  layout.row_bytes = static_cast<long>(F(unit)->Fptr->rowlength);
}

namespace {

// The FITS library's code of the stored type whose values are T's.
template <class T>
constexpr int kStoredCode = std::is_same_v<T, double>         ? TDOUBLE
                            : std::is_same_v<T, float>        ? TFLOAT
                            : std::is_same_v<T, std::int32_t> ? TLONG
                                                              : TSHORT;

// Rows read and written at a time: about 1 MiB.
constexpr LONGLONG kStoredBlockBytes = 1 << 20;

// Rows row.. (n of them) of a binary table's column that `accepts`: read
// a block at a time, each cell i given to store(i, its first byte), and
// written back. False, and nothing done, when not accepted or beyond the
// rows the file holds; true when done or failed.
template <class Accepts, class Store>
bool PutStoredCells(File* unit, int column, long row, LONGLONG n, Accepts&& accepts,
                    Store&& store, int& status) {
  if (status > 0) return false;
  fitsfile* f = F(unit);
  const tcolumn* c = StoredColumn(f, column, status);
  if (c == nullptr) return true;
  if (f->Fptr->hdutype != BINARY_TBL || !accepts(*c) || row < 1 ||
      row + n - 1 > f->Fptr->numrows) {
    return false;
  }
  if (!Enter("PutStoredElements", status)) return true;
  const auto length = static_cast<std::size_t>(f->Fptr->rowlength);
  const auto offset = static_cast<std::size_t>(c->tbcol);
  const LONGLONG per_block = std::max<LONGLONG>(1, kStoredBlockBytes / f->Fptr->rowlength);
  std::vector<unsigned char> block;
  for (LONGLONG done = 0; done < n && status <= 0; done += per_block) {
    const LONGLONG rows = std::min(per_block, n - done);
    block.resize(static_cast<std::size_t>(rows) * length);
    // The library writes out what its buffers hold of these rows first.
    ffgtbb(f, row + done, 1, static_cast<LONGLONG>(block.size()), block.data(), &status);
    if (status > 0) break;
    for (LONGLONG i = 0; i < rows; ++i) {
      store(static_cast<std::size_t>(done + i),
            block.data() + static_cast<std::size_t>(i) * length + offset);
    }
    ffptbb(f, row + done, 1, static_cast<LONGLONG>(block.size()), block.data(), &status);
  }
  return true;
}

// Numbers as the puts store them in a column of their own type without
// scaling: big-endian.
template <class T>
bool PutStored(File* unit, int column, long row, std::span<const T> values, T skip, int& status) {
  auto accepts = [](const tcolumn& c) {
    return c.tdatatype == kStoredCode<T> && c.trepeat == 1 && c.tscale == 1.0 && c.tzero == 0.0;
  };
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t,
                                  std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>;
  auto store = [&](std::size_t i, unsigned char* cell) {
    if (values[i] == skip) return;
    auto bits = std::bit_cast<Bits>(values[i]);
    if constexpr (std::endian::native == std::endian::little) {
      if constexpr (sizeof(Bits) == 8) bits = __builtin_bswap64(bits);
      else if constexpr (sizeof(Bits) == 4) bits = __builtin_bswap32(bits);
      else bits = __builtin_bswap16(bits);
    }
    std::memcpy(cell, &bits, sizeof bits);
  };
  return PutStoredCells(unit, column, row, static_cast<LONGLONG>(values.size()), accepts, store,
                        status);
}

}  // namespace

bool PutStoredElements(File* unit, int column, long row, std::span<const double> values,
                       double skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

bool PutStoredElements(File* unit, int column, long row, std::span<const float> values,
                       float skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

bool PutStoredElements(File* unit, int column, long row, std::span<const std::int32_t> values,
                       std::int32_t skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

bool PutStoredElements(File* unit, int column, long row, std::span<const std::int16_t> values,
                       std::int16_t skip, int& status) {
  return PutStored(unit, column, row, values, skip, status);
}

// A text as the put stores it in a column of one string per cell: up to
// its first zero byte, cut at the width or padded with blanks.
bool PutStoredElements(File* unit, int column, long row, std::span<const std::string> values,
                       int& status) {
  std::size_t width = 0;
  auto accepts = [&](const tcolumn& c) {
    width = static_cast<std::size_t>(std::max(c.twidth, 0L));
    return c.tdatatype == TSTRING && c.twidth > 0 && c.trepeat == c.twidth;
  };
  auto store = [&](std::size_t i, unsigned char* cell) {
    const std::size_t n = strnlen(values[i].c_str(), width);
    std::memcpy(cell, values[i].data(), n);
    std::memset(cell + n, ' ', width - n);
  };
  return PutStoredCells(unit, column, row, static_cast<LONGLONG>(values.size()), accepts, store,
                        status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const double> values, int& status) {
  return FirstNumberNull<double, double>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const float> values, int& status) {
  return FirstNumberNull<float, float>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const std::int32_t> values,
                       int& status) {
  return FirstNumberNull<long, std::int32_t>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const std::int16_t> values,
                       int& status) {
  return FirstNumberNull<short, std::int16_t>(unit, column, values, status);
}

long FirstStoredAsNull(File* unit, int column, std::span<const std::string> values,
                       int& status) {
  if (!Enter("FirstStoredAsNull", status)) return -1;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr || F(unit)->Fptr->hdutype != ASCII_TBL) return -1;
  // The put pads a text with blanks to the field, or cuts it there.
  const std::size_t width = static_cast<std::size_t>(c->twidth);
  std::vector<std::string> fields;
  for (const std::string& v : values) {
    std::string field = v.substr(0, width);
    field.resize(width, ' ');
    fields.push_back(std::move(field));
  }
  return FirstFieldNull(*c, fields);
}

bool MayStoreAsNull(File* unit, int column, int& status) {
  if (!Enter("MayStoreAsNull", status)) return false;
  const tcolumn* c = StoredColumn(F(unit), column, status);
  if (c == nullptr) return false;
  if (F(unit)->Fptr->hdutype == ASCII_TBL) return !FieldNull(*c).empty();
  if (c->tnull == NULL_UNDEFINED) return false;
  return c->tdatatype == TBYTE || c->tdatatype == TSHORT || c->tdatatype == TLONG;
}

}  // namespace tables::fits
