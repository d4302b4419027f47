// FITS table data: cells read and written through the FITS library with
// conversion between the caller's type and the column's, undefined rows and
// cells, removing, shifting and extending rows.
//
// X columns are read and written as bits (one element per bit, 0 or 1; a
// bit has no undefined value, so an undefined element is written as 0).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "element_access.h"
#include "fits_mapping.h"
#include "fits_table.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "table_error.h"

namespace tables::fits {
namespace {

constexpr int kTextBuffer = 1023;   // texts read for conversion
constexpr int kFormattedWidth = 255;

enum class Kind { kNumeric, kBoolean, kText };

Kind KindOf(const Column& column) {
  if (column.type < 0) return Kind::kText;
  switch (column.type) {
    case kBoolean: return Kind::kBoolean;
    case kShort:
    case kInt:
    case kReal:
    case kDouble: return Kind::kNumeric;
    default: Fail(kErrBadArgument, "bad data type in table");
  }
}

bool IsBits(const Column& column) { return TformLetter(column) == 'X'; }

// Characters an element of a text column holds; a number's text fits them.
long ElementWidth(const Column& column) {
  return std::min<long>(-static_cast<long>(column.type), kFormattedWidth);
}

// The numeric value types: undefined value, the FITS routines and the
// column's print format.
template <class T>
struct Numeric;

template <>
struct Numeric<double> {
  static constexpr double kUndef = kUndefDouble;
  static void Get(File* u, int c, long r, long f, long n, double null, double* v, bool& any,
                  int& st) {
    fsgcvd(u, c, r, f, n, null, v, any, st);
  }
  static void Put(File* u, int c, long r, long f, long n, const double* v, int& st) {
    fspcld(u, c, r, f, n, v, st);
  }
  static std::string Format(const std::string& format, double v, long maxch = -1) {
    return numbers::FormatDouble(format, v, maxch);
  }
};

template <>
struct Numeric<float> {
  static constexpr float kUndef = kUndefReal;
  static void Get(File* u, int c, long r, long f, long n, float null, float* v, bool& any,
                  int& st) {
    fsgcve(u, c, r, f, n, null, v, any, st);
  }
  static void Put(File* u, int c, long r, long f, long n, const float* v, int& st) {
    fspcle(u, c, r, f, n, v, st);
  }
  static std::string Format(const std::string& format, float v, long maxch = -1) {
    return numbers::FormatReal(format, v, maxch);
  }
};

template <>
struct Numeric<std::int32_t> {
  static constexpr std::int32_t kUndef = kUndefInt;
  static void Get(File* u, int c, long r, long f, long n, std::int32_t null, std::int32_t* v,
                  bool& any, int& st) {
    fsgcvj(u, c, r, f, n, null, v, any, st);
  }
  static void Put(File* u, int c, long r, long f, long n, const std::int32_t* v, int& st) {
    fspclj(u, c, r, f, n, v, st);
  }
  static std::string Format(const std::string& format, std::int32_t v, long maxch = -1) {
    return numbers::FormatInt(format, v, maxch);
  }
};

template <>
struct Numeric<std::int16_t> {
  static constexpr std::int16_t kUndef = kUndefShort;
  static void Get(File* u, int c, long r, long f, long n, std::int16_t null, std::int16_t* v,
                  bool& any, int& st) {
    fsgcvi(u, c, r, f, n, null, v, any, st);
  }
  static void Put(File* u, int c, long r, long f, long n, const std::int16_t* v, int& st) {
    fspcli(u, c, r, f, n, v, st);
  }
  static std::string Format(const std::string& format, std::int16_t v, long maxch = -1) {
    // The formatter knows the undefined int, not the undefined short.
    return numbers::FormatInt(format, v == kUndefShort ? long{kUndefInt} : long{v}, maxch);
  }
};

template <class T>
constexpr bool kIsNumeric = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// A text scanned as a value of type T, by the rule of every table format;
// false when no defined value is there.
template <class T>
bool Scan(const std::string& text, T& value) {
  bool undefined = false;
  value = ConvertValue<T>(text, {}, &undefined);
  return !undefined;
}

// The data type of a column of T's own kind.
template <class T>
constexpr int kOwnType = std::is_same_v<T, double>         ? kDouble
                         : std::is_same_v<T, float>        ? kReal
                         : std::is_same_v<T, std::int32_t> ? kInt
                                                           : kShort;

// A double as the narrower T, by the rule of every table format
// (element_access.h), where the FITS library truncates, or fails with an
// overflow.
template <class T>
T Narrowed(double v) {
  return ConvertValue<T>(v);
}

// ---- Fields of an ASCII table ----

// The number an ASCII table's field holds, as a decimal text for the
// number module: as the FITS library reads a field, blanks anywhere in it
// are ignored, a blank field is 0, the exponent letter is E or D, and
// without a point the TFORM's decimals are implied. Nothing when the field
// holds no number.
std::optional<std::string> FieldDecimal(std::string_view field, int implied_decimals) {
  constexpr long kExponentLimit = 100000000;
  std::string t;
  for (char ch : field) {
    if (ch != ' ') t += ch;
  }
  if (t.empty()) return "0";
  auto digit = [&](std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  std::size_t i = 0;
  std::string mantissa;
  if (t[i] == '+' || t[i] == '-') mantissa += t[i++];
  std::size_t digits = 0;
  for (; digit(i); ++i, ++digits) mantissa += t[i];
  const bool point = i < t.size() && t[i] == '.';
  if (point) {
    mantissa += t[i++];
    for (; digit(i); ++i, ++digits) mantissa += t[i];
  }
  if (digits == 0) return std::nullopt;
  long exponent = 0;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'D')) {
    ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return std::nullopt;
    for (; digit(i); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), kExponentLimit);
    if (negative) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;
  if (!point) exponent -= implied_decimals;
  return mantissa + "e" + std::to_string(exponent);
}

// A field's value as T. Unscaled, a double or real is the one nearest the
// field's text; an int or short, and any scaled value, come from the
// nearest double. Nothing when the field holds no number.
template <class T>
std::optional<T> FieldValue(std::string_view field, const AsciiNumberColumn& layout) {
  if (!layout.null.empty() && field.substr(0, layout.null.size()) == layout.null) {
    return Numeric<T>::kUndef;
  }
  const std::optional<std::string> decimal = FieldDecimal(field, layout.implied_decimals);
  if (!decimal) return std::nullopt;
  const bool scaled = layout.scale != 1.0 || layout.zero != 0.0;
  if constexpr (std::is_same_v<T, float>) {
    if (!scaled) {
      float real = kUndefReal;
      numbers::ReadReal(*decimal, real);
      return real;
    }
  }
  double value = kUndefDouble;
  numbers::ReadDouble(*decimal, value);
  if (scaled && value != kUndefDouble) value = value * layout.scale + layout.zero;
  return Narrowed<T>(value);
}

// n elements of an ASCII table's numeric column from `row` on (one per
// row), each field read through the number module, a block of rows of
// about 1 MiB at a time. A field that holds no number fails the read, as
// the FITS library fails it.
template <class T>
void GetFieldNumbers(File* unit, const Column& c, long row, long n, T* out, int& status) {
  AsciiNumberColumn layout;
  ReadAsciiNumberColumn(unit, c.number, layout, status);
  const long block = std::max(1L, (1L << 20) / std::max(layout.row_bytes, 1L));
  std::vector<std::string> fields;
  for (long done = 0; done < n && status == 0; done += block) {
    ReadStoredFields(unit, c.number, row + done, std::min(block, n - done), fields, status);
    for (std::size_t i = 0; i < fields.size() && status == 0; ++i) {
      const std::optional<T> value = FieldValue<T>(fields[i], layout);
      if (!value) {
        fspmsg("Cannot read number from ASCII table");
        fspmsg("Column field = " + fields[i] + ".");
        status = kBadNumberField;
        break;
      }
      out[done + static_cast<long>(i)] = *value;
    }
  }
}

// Elements first.. of a numeric cell as T (an ASCII table's cell has one).
template <class T>
void GetNumbers(Table& table, const Column& c, long row, long first, long n, T* out,
                int& status) {
  File* unit = UnitOf(table);
  if (table.subtype == kFitsAscii) {
    return GetFieldNumbers(unit, c, row + first - 1, n, out, status);
  }
  bool any = false;
  if constexpr (std::is_floating_point_v<T>) {
    const char letter = TformLetter(c);
    if (table.subtype == kFitsBinary && (letter == 'E' || letter == 'D' || letter == 'C')) {
      // A real from a D column is narrowed from its double, below. A C
      // column's parts are floats, read as an E column's are.
      if (std::is_same_v<T, double> || letter == 'E' || letter == 'C') {
        // The FITS library's search for undefined elements would also turn
        // the smallest (subnormal) numbers and negative zeros into zeros:
        // read without it, and take the NaNs that are a floating column's
        // undefined elements.
        Numeric<T>::Get(unit, c.number, row, first, n, T{0}, out, any, status);
        std::replace_if(out, out + n, [](T v) { return std::isnan(v); }, Numeric<T>::kUndef);
        return;
      }
    }
  }
  if constexpr (!std::is_same_v<T, double>) {
    if (c.type != kOwnType<T>) {
      std::vector<double> read(static_cast<std::size_t>(n), kUndefDouble);
      GetNumbers(table, c, row, first, n, read.data(), status);
      std::transform(read.begin(), read.end(), out, Narrowed<T>);
      return;
    }
  }
  Numeric<T>::Get(unit, c.number, row, first, n, Numeric<T>::kUndef, out, any, status);
}

// How a refused value is named.
template <class T>
std::string Shown(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return "`" + value + "'";
  } else {
    return NumberText(value);
  }
}

// A defined value that the column would store as its TNULL would read back
// undefined: such a put is refused before anything is written. Elements
// equal to `undef` are written as undefined and are not looked at.
template <class T>
void RefuseStoredAsNull(File* unit, const Column& c, std::span<const T> values,
                        const std::optional<T>& undef = std::nullopt) {
  // The values as they are unless some are undefined (those are stored as
  // undefined on purpose): a column's values are put many at a time.
  std::span<const T> checked = values;
  std::vector<T> defined;
  if (undef && std::find(values.begin(), values.end(), *undef) != values.end()) {
    defined.reserve(values.size());
    std::copy_if(values.begin(), values.end(), std::back_inserter(defined),
                 [&](const T& v) { return v != undef; });
    checked = defined;
  }
  int status = 0;
  const long i = FirstStoredAsNull(unit, c.number, checked, status);
  RaiseStatus(status);
  if (i < 0) return;
  Fail(kErrBadArgument, "column `" + c.name + "': the value " +
                            Shown(checked[static_cast<std::size_t>(i)]) +
                            " would be stored as its undefined value (TNULL" +
                            std::to_string(c.number) + ") and read back as undefined");
}

// Where a run of values goes: elements of one cell from `first` on, or
// element `first` of consecutive rows from `row` on (a column of one
// element per cell).
struct Cells {
  long row = 0;
  long first = 0;
  bool across_rows = false;
  long Row(long i) const { return across_rows ? row + i : row; }
  long Element(long i) const { return across_rows ? first : first + i; }
};

// Writes the values: each run of defined ones in one call, undefined ones
// one by one.
template <class T>
void WriteNumbers(File* unit, int column, const Cells& at, std::span<const T> values,
                  int& status) {
  const T undef = Numeric<T>::kUndef;
  const long n = static_cast<long>(values.size());
  for (long i = 0; i < n;) {
    if (values[static_cast<std::size_t>(i)] == undef) {
      fspclu(unit, column, at.Row(i), at.Element(i), 1, status);
      ++i;
      continue;
    }
    long end = i + 1;
    while (end < n && values[static_cast<std::size_t>(end)] != undef) ++end;
    Numeric<T>::Put(unit, column, at.Row(i), at.Element(i), end - i, values.data() + i, status);
    i = end;
  }
}

// Numbers of type T as a numeric column takes them: through the column's
// own type where it is narrower than double, by the rule of every format.
// `take` gets a span of the values in the type they are written in.
template <class T, class Take>
void ForColumn(const Column& c, std::span<const T> values, Take&& take) {
  if (c.type == kDouble || c.type == kOwnType<T>) return take(values);
  auto narrowed = [&](auto zero) {
    using N = decltype(zero);
    const T undef = Numeric<T>::kUndef;
    std::vector<N> own(values.size());
    std::transform(values.begin(), values.end(), own.begin(), [&](T v) {
      return v == undef ? Numeric<N>::kUndef : Narrowed<N>(static_cast<double>(v));
    });
    take(std::span<const N>(own));
  };
  switch (c.type) {
    case kReal: narrowed(float{}); break;
    case kInt: narrowed(std::int32_t{}); break;
    default: narrowed(std::int16_t{}); break;
  }
}

template <class T>
void PutNumbersAs(File* unit, const Column& c, const Cells& at, std::span<const T> values,
                  int& status) {
  ForColumn(c, values, [&](auto own) { WriteNumbers(unit, c.number, at, own, status); });
}

// Texts as a numeric column takes them, scanned into the column's own type
// (a text that holds no value of it is undefined): `take` gets the span.
template <class Take>
void ForScanned(const Column& c, std::span<const std::string> values, Take&& take) {
  auto scan = [&](auto zero) {
    using V = decltype(zero);
    std::vector<V> scanned;
    scanned.reserve(values.size());
    for (const std::string& v : values) {
      V x{};
      scanned.push_back(Scan(v, x) ? x : Numeric<V>::kUndef);
    }
    take(std::span<const V>(scanned));
  };
  switch (c.type) {
    case kShort: scan(std::int16_t{}); break;
    case kInt: scan(std::int32_t{}); break;
    case kReal: scan(float{}); break;
    default: scan(double{}); break;
  }
}

// Booleans as a numeric column takes them: 1 and 0.
std::vector<double> BooleansAsNumbers(std::span<const bool> values) {
  return std::vector<double>(values.begin(), values.end());
}

// Numbers and booleans as a text column takes them: an undefined number
// is the text INDEF, as in every format; a boolean is "yes" or "no".
template <class T>
std::vector<std::string> AsTexts(const Column& c, std::span<const T> values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const T& v : values) {
    if constexpr (std::is_same_v<T, bool>) {
      texts.emplace_back(v ? "yes" : "no");
    } else {
      texts.push_back(NumberText(v, ElementWidth(c)));
    }
  }
  return texts;
}

// Values checked at a time: those converted to be looked at stay few.
constexpr std::size_t kCheckedRows = 65536;

// Refuses values that the column would store as its TNULL, each taken as
// the put of T takes it into the column's kind (see RefuseStoredAsNull).
template <class T>
void RefuseAnyStoredAsNull(File* unit, const Column& c, std::span<const T> values) {
  auto refuse_numbers = [&](auto numbers) {
    using N = typename decltype(numbers)::value_type;
    RefuseStoredAsNull(unit, c, numbers, std::optional<N>(Numeric<N>::kUndef));
  };
  switch (KindOf(c)) {
    case Kind::kBoolean: return;  // a logical has no TNULL
    case Kind::kText:
      if constexpr (std::is_same_v<T, std::string>) {
        RefuseStoredAsNull(unit, c, values);
      } else {
        const std::vector<std::string> texts = AsTexts(c, values);
        RefuseStoredAsNull(unit, c, std::span<const std::string>(texts));
      }
      return;
    case Kind::kNumeric:
      if constexpr (std::is_same_v<T, std::string>) {
        ForScanned(c, values, refuse_numbers);
      } else if constexpr (std::is_same_v<T, bool>) {
        const std::vector<double> numbers = BooleansAsNumbers(values);
        refuse_numbers(std::span<const double>(numbers));
      } else {
        ForColumn(c, values, refuse_numbers);
      }
      return;
  }
}

// Rows row.. of a column of one element per cell: the defined values
// written as stored where the adapter can write them so, the undefined ones
// through the FITS library.
template <class T>
void PutRowNumbers(File* unit, const Column& c, long row, std::span<const T> values,
                   int& status) {
  ForColumn(c, values, [&](auto own) {
    using N = typename decltype(own)::value_type;
    const N undef = Numeric<N>::kUndef;
    const Cells at{row, 1, true};
    if (!PutStoredElements(unit, c.number, row, own, undef, status)) {
      return WriteNumbers(unit, c.number, at, own, status);
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (own[i] == undef) fspclu(unit, c.number, at.Row(static_cast<long>(i)), 1, 1, status);
    }
  });
}

// A FITS text cell holds its text padded with blanks: one of blanks only
// is empty.
std::string WithoutPadding(std::string text) {
  if (text.find_first_not_of(' ') == std::string::npos) text.clear();
  return text;
}

std::string ReadText(File* unit, const Column& c, long row, long element, int& status) {
  std::vector<std::string> text;
  bool any = false;
  fsgcvs(unit, c.number, row, element, 1, "", text, kTextBuffer, any, status);
  return text.empty() ? std::string() : WithoutPadding(text[0]);
}

// Element `element` of a numeric column in its own type, as text printed
// with the column's print format in at most `maxch` characters; undefined
// is the bare INDEF, as the other formats give it.
std::string NumericAsText(Table& table, const Column& c, long row, long element, long maxch,
                          int& status) {
  File* unit = UnitOf(table);
  if (IsBits(c)) {
    std::vector<bool> bits;
    fsgcx(unit, c.number, row, element, 1, bits, status);
    return numbers::FormatInt(c.format, !bits.empty() && bits[0] ? 1 : 0, maxch);
  }
  auto as_text = [&](auto zero) {
    using T = decltype(zero);
    T v = Numeric<T>::kUndef;
    GetNumbers(table, c, row, element, 1, &v, status);
    if (v == Numeric<T>::kUndef) return std::string(kUndefText);
    return Numeric<T>::Format(c.format, v, maxch);
  };
  switch (c.type) {
    case kShort: return as_text(std::int16_t{});
    case kInt: return as_text(std::int32_t{});
    case kReal: return as_text(float{});
    default: return as_text(double{});
  }
}

// Every element of one cell undefined. An undefined text of a binary table
// is blanks, as an empty one is stored: the FITS library's own form there
// (a 0 byte first) reads elsewhere as a text holding that byte. An ASCII
// table's text has its TNULL.
void SetCellUndefined(const Table& table, File* unit, const Column& c, long row, int& status) {
  if (IsBits(c)) {
    fspclx(unit, c.number, row, 1, c.nelem, std::vector<bool>(c.nelem, false), status);
  } else if (c.type < 0 && c.nelem > 0 && table.subtype != kFitsAscii) {
    fspcls(unit, c.number, row, 1, c.nelem, std::vector<std::string>(c.nelem), 1, status);
  } else if (c.nelem > 0) {
    fspclu(unit, c.number, row, 1, c.nelem, status);
  }
}

// Raises a failed call on a column; the FITS library's message for an
// undefined element in a column without TNULL does not name the column.
void RaiseForColumn(const Column& c, int status) {
  if (status == kNoNullDefined) {
    fspmsg("column `" + c.name + "' has no TNULL" + std::to_string(c.number));
  }
  RaiseStatus(status);
}

long NullRowBytes(File* unit) {
  int status = 0;
  long naxis1 = 0;
  std::string comment;
  fsgkyj(unit, "NAXIS1", naxis1, comment, status);
  RaiseStatus(status);
  return naxis1;
}

void CopyRow(File* unit, long from, long to, long bytes, int& status) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes), 0);
  fsgtbb(unit, from, 1, row, status);
  fsptbb(unit, to, 1, row, status);
}

// Makes the FITS library hold at least `rows` rows (new rows are zero).
void EnsureRows(File* unit, long rows, int& status) {
  long present = 0;
  fsgnrw(unit, present, status);
  if (status == 0 && rows > present) fsirow(unit, present, rows - present, status);
}

// Rows from..to each a copy of `null_row`, as many rows per write as fit a
// block of about 1 MiB.
void WriteNullRows(File* unit, const std::vector<std::uint8_t>& null_row, long from, long to,
                   int& status) {
  if (from > to || null_row.empty()) return;
  const long per_write = std::max(1L, static_cast<long>((1 << 20) / null_row.size()));
  std::vector<std::uint8_t> block;
  for (long r = from; r <= to && status == 0; r += per_write) {
    const std::size_t rows = static_cast<std::size_t>(std::min(per_write, to - r + 1));
    if (block.size() != rows * null_row.size()) {
      block.resize(rows * null_row.size());
      for (std::size_t i = 0; i < rows; ++i) {
        std::copy(null_row.begin(), null_row.end(), block.begin() + i * null_row.size());
      }
    }
    fsptbb(unit, r, 1, block, status);
  }
}

constexpr const char* kNullComment = "undefined value for column";
constexpr long kReadBlock = 65536;  // elements read at a time when searching a column

// A TNULL card to be added for a column that has none.
struct NewNull {
  const Column* column = nullptr;
  std::string keyword;
  std::string text;  // an ASCII table's text value; empty for an integer one
  long value = 0;
};

// Calls `take` with each raw integer stored in the first `rows` rows of an
// integer column of a binary table.
template <class Take>
void ForEachStoredInteger(File* unit, const Column& c, long rows, Take take) {
  const long per_row = std::max(c.nelem, 1);
  const long block_rows = std::max(kReadBlock / per_row, 1L);
  std::vector<std::int64_t> block;
  for (long first = 1; first <= rows; first += block_rows) {
    int status = 0;
    ReadStoredIntegers(unit, c.number, first, std::min(block_rows, rows - first + 1) * per_row,
                       block, status);
    RaiseStatus(status);
    for (std::int64_t v : block) take(v);
  }
}

// The same with each field of the first `rows` rows of an ASCII table's
// column.
template <class Take>
void ForEachStoredField(File* unit, const Column& c, long rows, Take take) {
  std::vector<std::string> block;
  for (long first = 1; first <= rows; first += kReadBlock) {
    int status = 0;
    ReadStoredFields(unit, c.number, first, std::min(kReadBlock, rows - first + 1), block,
                     status);
    RaiseStatus(status);
    for (const std::string& field : block) take(field);
  }
}

// A raw TNULL for an integer column that holds no element equal to it:
// `standard` when it is free, else the least free value from `lowest` on;
// none when the column holds every value up to `highest`. Of the values
// from `lowest` on, one more than the column has elements are enough to
// hold a free one.
std::optional<long> FreeInteger(File* unit, const Column& c, long rows, long lowest,
                                long highest, long standard) {
  const std::int64_t elements = static_cast<std::int64_t>(rows) * std::max(c.nelem, 1);
  const std::int64_t span =
      std::min<std::int64_t>(std::int64_t{highest} - lowest + 1, elements + 1);
  std::vector<bool> held(static_cast<std::size_t>(span), false);
  bool standard_held = false;
  ForEachStoredInteger(unit, c, rows, [&](std::int64_t v) {
    standard_held = standard_held || v == standard;
    if (v >= lowest && v - lowest < span) held[static_cast<std::size_t>(v - lowest)] = true;
  });
  if (!standard_held) return standard;
  const auto free = std::find(held.begin(), held.end(), false);
  if (free == held.end()) return std::nullopt;
  return lowest + static_cast<long>(free - held.begin());
}

// A TNULL text for a column of an ASCII table, where a field that begins
// with it reads as undefined: `standard` when no field begins with it,
// else the shortest text of printable characters other than the blank,
// the first in character order, that begins no field. None when every
// text up to the field's width (or the FITS library's 19 characters)
// begins one.
std::optional<std::string> FreeText(File* unit, const Column& c, long rows,
                                    const std::string& standard) {
  constexpr std::size_t kLongestNull = 19;
  auto begins = [](const std::string& field, const std::string& text) {
    return field.compare(0, text.size(), text) == 0;
  };
  bool standard_held = false;
  ForEachStoredField(unit, c, rows, [&](const std::string& f) {
    standard_held = standard_held || begins(f, standard);
  });
  if (!standard_held) return standard;
  // Seldom needed: the fields are read again and kept.
  std::vector<std::string> fields;
  ForEachStoredField(unit, c, rows, [&](const std::string& f) { fields.push_back(f); });
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  auto begins_a_field = [&](const std::string& text) {
    const auto at = std::lower_bound(fields.begin(), fields.end(), text);
    return at != fields.end() && begins(*at, text);
  };
  const std::size_t width =
      std::min<std::size_t>(fields.empty() ? 0 : fields.front().size(), kLongestNull);
  // Only texts that all begin fields are lengthened: no more of them than
  // there are fields.
  std::vector<std::string> held{""};
  for (std::size_t length = 1; length <= width; ++length) {
    std::vector<std::string> longer;
    for (const std::string& stem : held) {
      for (char ch = '!'; ch <= '~'; ++ch) {
        std::string text = stem + ch;
        if (!begins_a_field(text)) return text;
        longer.push_back(std::move(text));
      }
    }
    held = std::move(longer);
  }
  return std::nullopt;
}

// The TNULL to add to a column that has none, in raw terms (before any
// scaling), chosen so that no stored element turns undefined: for a J or I
// column of a binary table the undefined int or short, else the least raw
// value of the column's type that is free; for a column of an ASCII table
// "*", else a free text (FreeText). When every value is held `refusal`
// says so. A byte or bit column gets none and keeps 0 in the new cells, as
// does a column copied from a scaled one without a TNULL (TakesNoNewNull):
// a TNULL chosen before its values are copied would refuse one of them.
std::optional<NewNull> ChooseNull(File* unit, const Table& table, const Column& c,
                                  long rows, std::string& refusal) {
  NewNull null;
  null.column = &c;
  null.keyword = "TNULL" + std::to_string(c.number);
  bool found = true;
  const char letter = TformLetter(c);
  if (table.subtype == kFitsAscii) {
    const std::optional<std::string> text = FreeText(unit, c, rows, "*");
    found = text.has_value();
    null.text = text.value_or("");
  } else if (table.subtype == kFitsBinary && (letter == 'I' || letter == 'J') &&
             !TakesNoNewNull(c)) {
    const std::optional<long> value =
        letter == 'I' ? FreeInteger(unit, c, rows, -32768, 32767, BinaryNull(kShort))
                      : FreeInteger(unit, c, rows, INT32_MIN, INT32_MAX, BinaryNull(kInt));
    found = value.has_value();
    null.value = value.value_or(0);
  } else {
    return std::nullopt;
  }
  if (!found) {
    refusal = "column `" + c.name + "' has no " + null.keyword +
              ", and every value it can store is stored in it: it can't hold an undefined "
              "element";
    return std::nullopt;
  }
  return null;
}

}  // namespace

// ---- Get -------------------------------------------------------------------------------

template <class T>
int tbfag(Table& table, const Column& c, int row, int first, int n, std::vector<T>& values,
          int textlen) {
  const int nret = std::min(n, c.nelem - first + 1);
  const Kind kind = KindOf(c);
  if (nret <= 0) {
    values.clear();
    return nret;
  }
  File* unit = UnitOf(table);
  int status = 0;
  values.assign(static_cast<std::size_t>(nret), T{});
  auto each = [&](auto&& read_one) {
    for (int i = 0; i < nret; ++i) values[static_cast<std::size_t>(i)] = read_one(first + i);
  };

  if constexpr (std::is_same_v<T, std::string>) {
    const std::size_t cut = static_cast<std::size_t>(std::max(textlen, 0));
    switch (kind) {
      case Kind::kNumeric:
        each([&](long e) {
          return NumericAsText(table, c, row, e, static_cast<long>(cut), status).substr(0, cut);
        });
        break;
      case Kind::kBoolean:
        each([&](long e) {
          std::vector<bool> v, nulls;
          bool any = false;
          fsgcfl(unit, c.number, row, e, 1, v, nulls, any, status);
          if (v.empty() || nulls[0]) return std::string("INDEF").substr(0, cut);
          return iraf::FormatBool(c.format, v[0]).substr(0, cut);
        });
        break;
      case Kind::kText: {
        bool any = false;
        fsgcvs(unit, c.number, row, first, nret, "", values, std::max(textlen, 0), any,
               status);
        values.resize(static_cast<std::size_t>(nret));
        for (std::string& v : values) v = WithoutPadding(std::move(v));
        break;
      }
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    switch (kind) {
      case Kind::kNumeric:
        if (IsBits(c)) {
          std::vector<bool> bits;
          fsgcx(unit, c.number, row, first, nret, bits, status);
          for (std::size_t i = 0; i < bits.size() && i < values.size(); ++i) values[i] = bits[i];
          break;
        }
        each([&](long e) {
          double v = kUndefDouble;
          GetNumbers(table, c, row, e, 1, &v, status);
          return ConvertValue<bool>(v);
        });
        break;
      case Kind::kBoolean: {
        std::vector<bool> v, nulls;
        bool any = false;
        fsgcfl(unit, c.number, row, first, nret, v, nulls, any, status);
        for (std::size_t i = 0; i < v.size() && i < values.size(); ++i) {
          values[i] = v[i] && !nulls[i];
        }
        break;
      }
      case Kind::kText:
        each([&](long e) {
          bool v = false;
          TextAsBoolean(ReadText(unit, c, row, e, status), v);
          return v;
        });
        break;
    }
  } else {
    switch (kind) {
      case Kind::kNumeric:
        if (IsBits(c)) {
          std::vector<bool> bits;
          fsgcx(unit, c.number, row, first, nret, bits, status);
          for (std::size_t i = 0; i < bits.size() && i < values.size(); ++i) {
            values[i] = bits[i] ? T{1} : T{0};
          }
        } else {
          GetNumbers(table, c, row, first, nret, values.data(), status);
        }
        break;
      case Kind::kBoolean:
        each([&](long e) {
          std::vector<bool> v, nulls;
          bool any = false;
          fsgcfl(unit, c.number, row, e, 1, v, nulls, any, status);
          if (v.empty() || nulls[0]) return Numeric<T>::kUndef;
          return v[0] ? T{1} : T{0};
        });
        break;
      case Kind::kText:
        each([&](long e) {
          T v = Numeric<T>::kUndef;
          if (!Scan(ReadText(unit, c, row, e, status), v)) v = Numeric<T>::kUndef;
          return v;
        });
        break;
    }
  }
  RaiseStatus(status);
  return nret;
}

// ---- Put -------------------------------------------------------------------------------

void CheckElements(const Column& c, int first, long n) {
  // The FITS library would carry elements past the cell into the next row.
  if (first < 1 || first + n - 1 > c.nelem) {
    Fail(kErrBadArgument, "element " + std::to_string(first + n - 1) + " of column `" + c.name +
                              "' is beyond its " + std::to_string(c.nelem) + " elements");
  }
}

// Whether every byte of the text up to its first 0 byte (which ends a FITS
// text, as it ends the text stored) is one a FITS text may hold, 0x20 to
// 0x7E. Column puts check every text of a million rows: eight bytes are
// looked at together, and only a text with a byte outside the range (a 0
// byte among them) is gone through byte by byte.
namespace {

bool HoldsOnlyFitsText(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const char* p = text.data();
  std::size_t n = text.size();
  bool fast = true;
  for (; n >= 8 && fast; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // A byte below 0x20, or above 0x7E (0x7F and up), sets its high bit.
    const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
    const std::uint64_t above = ((w & ~kHighs) + kOnes * (0x7f - 0x7e)) | w;
    fast = ((below | above) & kHighs) == 0;
  }
  if (fast) {
    for (; n > 0; ++p, --n) {
      const auto byte = static_cast<unsigned char>(*p);
      if (static_cast<unsigned char>(byte - 0x20) > 0x7e - 0x20) break;
    }
    if (n == 0) return true;
  }
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 0) return true;
    if (static_cast<unsigned char>(byte - 0x20) > 0x7e - 0x20) return false;
  }
  return true;
}

}  // namespace

void CheckText(const Column& c, int row, std::string_view text) {
  if (c.type >= 0 || HoldsOnlyFitsText(text)) return;
  Fail(kErrBadArgument, "column `" + c.name + "', row " + std::to_string(row) +
                            ": the text holds a character a FITS table may not hold (only 0x20 "
                            "to 0x7E)");
}

namespace {

// Whether some value is one the column would store as undefined.
template <class T>
bool AnyUndefined(const Column& c, std::span<const T> values) {
  bool any = false;
  auto look = [&](auto numbers) {
    using N = typename decltype(numbers)::value_type;
    any = std::find(numbers.begin(), numbers.end(), Numeric<N>::kUndef) != numbers.end();
  };
  if constexpr (std::is_same_v<T, std::string>) {
    ForScanned(c, values, look);
  } else if constexpr (!std::is_same_v<T, bool>) {
    ForColumn(c, values, look);
  }
  return any;
}

// A column that gets no TNULL when rows are added (TakesNoNewNull): an
// undefined value for it, while it has none, is refused here, before
// anything is written, rather than by the write.
template <class T>
void RefuseUndefinedWithoutNull(const Table& table, const Column& c, std::span<const T> values) {
  if (!TakesNoNewNull(c) || !AnyUndefined(c, values)) return;
  const std::string keyword = "TNULL" + std::to_string(c.number);
  int status = 0;
  std::string value, comment;
  fsgkey(UnitOf(table), keyword, value, comment, status);
  if (status == 0) return;
  if (status != kKeyNotFound) RaiseStatus(status);
  ftcmsg();
  Fail(kErrBadArgument, "column `" + c.name + "' has no " + keyword +
                            ", and each value it can store is a defined value: it can't hold "
                            "an undefined element");
}

}  // namespace

template <class T>
void CheckValues(const Table& table, const Column& c, int row, std::span<const T> values) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (c.type < 0) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        CheckText(c, row + static_cast<int>(i), values[i]);
      }
    }
  }
  if (table.format_state && KindOf(c) == Kind::kNumeric && !IsBits(c)) {
    RefuseUndefinedWithoutNull(table, c, values);
  }
  if (!MayStoreAsNull(table, c)) return;
  File* unit = UnitOf(table);
  for (std::size_t done = 0; done < values.size(); done += kCheckedRows) {
    RefuseAnyStoredAsNull(unit, c, values.subspan(done, std::min(kCheckedRows, values.size() - done)));
  }
}

bool MayStoreAsNull(const Table& table, const Column& c) {
  // A table whose file is not open refuses the put itself.
  if (!table.format_state || IsBits(c) || KindOf(c) == Kind::kBoolean) return false;
  int status = 0;
  const bool may = MayStoreAsNull(UnitOf(table), c.number, status);
  RaiseStatus(status);
  return may;
}

namespace {

// Numbers and texts into a logical column, elements first.. of the row. A
// logical holds true, false or undefined: a value that holds no boolean by
// the rule of every format (an undefined number, INDEF, a text that is no
// boolean word and begins with no number) is stored undefined, as a row set
// undefined is, and reads back with its null flag set; false would be a
// value the caller never gave.
template <class T>
void PutLogicals(File* unit, const Column& c, long row, long first, std::span<const T> values,
                 int& status) {
  std::unique_ptr<bool[]> flags(new bool[values.size() + 1]);
  std::vector<long> undefined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    bool none = false;
    flags[i] = ConvertValue<bool>(values[i], {}, &none);
    if (none) undefined.push_back(first + static_cast<long>(i));
  }
  fspcll(unit, c.number, row, first, static_cast<long>(values.size()), flags.get(), status);
  for (long element : undefined) fspclu(unit, c.number, row, element, 1, status);
}

}  // namespace

template <class T>
void tbfap(Table& table, const Column& c, int row, int first, const std::vector<T>& values) {
  const Kind kind = KindOf(c);
  File* unit = UnitOf(table);
  int status = 0;
  const long n = static_cast<long>(values.size());
  CheckElements(c, first, n);
  // The values as one span (booleans copied out of their packed vector).
  std::unique_ptr<bool[]> flags;
  std::span<const T> view;
  if constexpr (std::is_same_v<T, bool>) {
    flags.reset(new bool[values.size() + 1]);
    std::copy(values.begin(), values.end(), flags.get());
    view = {flags.get(), values.size()};
  } else {
    view = values;
  }
  auto bits = [&](auto&& is_set) {
    std::vector<bool> b;
    for (const T& v : values) b.push_back(is_set(v));
    fspclx(unit, c.number, row, first, n, b, status);
  };

  if constexpr (std::is_same_v<T, std::string>) {
    switch (kind) {
      case Kind::kText: {
        int width = 1;
        for (const std::string& v : values) width = std::max(width, static_cast<int>(v.size()));
        fspcls(unit, c.number, row, first, n, values, width, status);
        break;
      }
      case Kind::kBoolean:
        PutLogicals(unit, c, row, first, view, status);
        break;
      case Kind::kNumeric:
        if (IsBits(c)) {
          bits([](const std::string& v) { return ConvertValue<bool>(v); });
          break;
        }
        ForScanned(c, view, [&](auto scanned) {
          WriteNumbers(unit, c.number, Cells{row, first}, scanned, status);
        });
        break;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    switch (kind) {
      case Kind::kText: {
        const std::vector<std::string> texts = AsTexts(c, view);
        fspcls(unit, c.number, row, first, n, texts, kFormattedWidth, status);
        break;
      }
      case Kind::kBoolean:
        PutLogicals(unit, c, row, first, view, status);
        break;
      case Kind::kNumeric:
        if (IsBits(c)) {
          bits([](bool v) { return v; });
          break;
        }
        {
          const std::vector<double> numbers = BooleansAsNumbers(view);
          WriteNumbers(unit, c.number, Cells{row, first}, std::span<const double>(numbers), status);
        }
        break;
    }
  } else {
    switch (kind) {
      case Kind::kText: {
        const std::vector<std::string> texts = AsTexts(c, view);
        fspcls(unit, c.number, row, first, n, texts, kFormattedWidth, status);
        break;
      }
      case Kind::kBoolean:
        PutLogicals(unit, c, row, first, view, status);
        break;
      case Kind::kNumeric:
        if (IsBits(c)) {
          bits([](T v) { return ConvertValue<bool>(v); });
          break;
        }
        PutNumbersAs(unit, c, Cells{row, first}, view, status);
        break;
    }
  }
  RaiseForColumn(c, status);
  table.nrows = std::max(table.nrows, row);
}

// ---- Column ranges --------------------------------------------------------------------

namespace {

// Columns of one element per cell whose ranges of rows the FITS library
// reads and writes in one call: numbers as numbers, texts as texts. A table
// whose file is not open goes cell by cell, to the cells' own error.
template <class T>
bool ServesRanges(const Table& table, const Column& c) {
  if (!table.format_state || c.nelem != 1 || IsBits(c)) return false;
  if constexpr (std::is_same_v<T, std::string>) return KindOf(c) == Kind::kText;
  else if constexpr (kIsNumeric<T>) return KindOf(c) == Kind::kNumeric;
  else return false;
}

// Rows read or written in one call at most, bounding the working memory.
constexpr long kRangeRows = 65536;

}  // namespace

template <class T>
bool tbfcg(Table& table, const Column& c, int first, std::span<T> values, int textlen) {
  if (!ServesRanges<T>(table, c)) return false;
  int status = 0;
  for (long done = 0; done < static_cast<long>(values.size()) && status == 0; done += kRangeRows) {
    const std::span<T> part = values.subspan(
        static_cast<std::size_t>(done),
        std::min<std::size_t>(kRangeRows, values.size() - static_cast<std::size_t>(done)));
    const long row = first + done;
    if constexpr (std::is_same_v<T, std::string>) {
      bool any = false;
      fsgcvs(UnitOf(table), c.number, row, 1, part, "", std::max(textlen, 0), any, status);
      for (std::string& v : part) {
        if (v.find_first_not_of(' ') == std::string::npos) v.clear();
      }
    } else if constexpr (kIsNumeric<T>) {
      GetNumbers(table, c, row, 1, static_cast<long>(part.size()), part.data(), status);
    }
  }
  RaiseStatus(status);
  return true;
}

template <class T>
bool tbfcp(Table& table, const Column& c, int first, std::span<const T> values) {
  if (!ServesRanges<T>(table, c)) return false;
  File* unit = UnitOf(table);
  int status = 0;
  for (long done = 0; done < static_cast<long>(values.size()) && status == 0; done += kRangeRows) {
    const std::span<const T> part = values.subspan(
        static_cast<std::size_t>(done),
        std::min<std::size_t>(kRangeRows, values.size() - static_cast<std::size_t>(done)));
    const long row = first + done;
    if constexpr (std::is_same_v<T, std::string>) {
      if (PutStoredElements(unit, c.number, row, part, status)) continue;
      int width = 1;
      for (const std::string& v : part) width = std::max(width, static_cast<int>(v.size()));
      fspcls(unit, c.number, row, 1, part, width, status);
    } else if constexpr (kIsNumeric<T>) {
      PutRowNumbers(unit, c, row, part, status);
    }
  }
  RaiseForColumn(c, status);
  table.nrows = std::max(table.nrows, first + static_cast<int>(values.size()) - 1);
  return true;
}

#define KELM_FITS_CELL_TYPE(T)                                                            \
  template void CheckValues<T>(const Table&, const Column&, int, std::span<const T>);                 \
  template int tbfag<T>(Table&, const Column&, int, int, int, std::vector<T>&, int);   \
  template void tbfap<T>(Table&, const Column&, int, int, const std::vector<T>&);      \
  template bool tbfcg<T>(Table&, const Column&, int, std::span<T>, int);                \
  template bool tbfcp<T>(Table&, const Column&, int, std::span<const T>);
KELM_FITS_CELL_TYPE(double)
KELM_FITS_CELL_TYPE(float)
KELM_FITS_CELL_TYPE(std::int32_t)
KELM_FITS_CELL_TYPE(std::int16_t)
KELM_FITS_CELL_TYPE(bool)
KELM_FITS_CELL_TYPE(std::string)
#undef KELM_FITS_CELL_TYPE

// ---- Rows ---------------------------------------------------------------------------------

void tbfnll(Table& table, int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, table.nrows);
  if (first > last) return;
  File* unit = UnitOf(table);
  int status = 0;
  // Every column of the table by its own number, whatever is selected.
  for (int row = first; row <= last; ++row) {
    for (int k = 0; k < table.ncols; ++k) {
      const Column& c = *table.columns[static_cast<std::size_t>(k)];
      SetCellUndefined(table, unit, c, row, status);
      RaiseForColumn(c, status);
    }
  }
}

void tbfudf(Table& table, const std::vector<Column*>& columns, int row) {
  File* unit = UnitOf(table);
  int status = 0;
  for (const Column* c : columns) {
    SetCellUndefined(table, unit, *c, row, status);
    RaiseForColumn(*c, status);
  }
}

void tbfchp(Table& table, int n) {
  if (n <= 0 || table.nrows <= 0) return;
  const int count = std::min(n, table.nrows);
  int status = 0;
  fsdrow(UnitOf(table), table.nrows - count + 1, count, status);
  if (status > 0) RaiseStatus(status);
  table.nrows -= count;
}

void tbfsft(Table& table, int first, int shift) {
  const int rows = table.nrows;
  if (first > rows || shift == 0 || first < 1) return;
  File* unit = UnitOf(table);
  int status = 0;
  if (shift < 0) {
    // Moving the rows below up over the removed ones and dropping the last
    // rows leaves the same table as deleting the removed rows in place.
    const int m = std::min(-shift, rows - first + 1);
    fsdrow(unit, first, m, status);
    if (status > 0) RaiseStatus(status);
    table.nrows = rows - m;
    return;
  }
  // Rows first.. move down by `shift`; the opened rows keep their old
  // contents (rows that lay beyond the end are undefined) for the caller to
  // fill.
  const long bytes = NullRowBytes(unit);
  fsirow(unit, first - 1, shift, status);
  if (status > 0) RaiseStatus(status);
  for (int j = 0; j < shift; ++j) {
    const int to = first + j;
    if (to <= rows) {
      CopyRow(unit, to + shift, to, bytes, status);
    } else {
      for (int k = 0; k < table.ncols; ++k) {
        const Column& c = *table.columns[static_cast<std::size_t>(k)];
        SetCellUndefined(table, unit, c, to, status);
        if (status > 0) RaiseForColumn(c, status);
      }
    }
    if (status > 0) RaiseStatus(status);
  }
  table.nrows = rows + shift;
}

void tbfwer(Table& table, int nrows, int row) {
  if (row <= nrows) return;
  File* unit = UnitOf(table);
  int status = 0;
  long present = 0;
  fsgnrw(unit, present, status);
  // Rows written whole with the null row need no space made first: the
  // FITS library extends the table as they arrive, and filling them with
  // zeros beforehand would write them twice.
  if (table.fits_null_row_valid && !table.null_row.empty()) {
    WriteNullRows(unit, table.null_row, nrows + 1, row, status);
    RaiseStatus(status);
    return;
  }
  const int build = nrows + 1;
  EnsureRows(unit, build, status);
  RaiseStatus(status);
  std::vector<const Column*> lacking;
  for (int k = 0; k < table.ncols; ++k) {
    const Column& c = *table.columns[static_cast<std::size_t>(k)];
    SetCellUndefined(table, unit, c, build, status);
    if (status == kNoNullDefined) {
      status = 0;
      ftcmsg();
      lacking.push_back(&c);
    }
    RaiseStatus(status);
  }
  // Every TNULL is chosen before the header changes, so that a column that
  // can get none leaves the table as it was.
  std::vector<NewNull> nulls;
  for (const Column* c : lacking) {
    std::string refusal;
    std::optional<NewNull> null = ChooseNull(unit, table, *c, nrows, refusal);
    if (!refusal.empty()) {
      if (build > present) fsdrow(unit, present + 1, build - present, status);
      ftcmsg();
      Fail(kErrBadArgument, refusal);
    }
    if (null) nulls.push_back(*null);
  }
  for (const NewNull& null : nulls) {
    if (null.text.empty()) {
      WriteKeyInt(unit, KeyWrite::kPut, null.keyword, null.value, kNullComment, status);
    } else {
      WriteKeyText(unit, KeyWrite::kPut, null.keyword, null.text, kNullComment, status);
    }
    fsrdef(unit, status);
    SetCellUndefined(table, unit, *null.column, build, status);
    RaiseStatus(status);
  }
  fsrdef(unit, status);
  RaiseStatus(status);
  const long bytes = NullRowBytes(unit);
  table.null_row.assign(static_cast<std::size_t>(std::max(bytes, 0L)), 0);
  fsgtbb(unit, build, 1, table.null_row, status);
  RaiseStatus(status);
  table.fits_null_row_valid = true;
  WriteNullRows(unit, table.null_row, build + 1, row, status);
  RaiseStatus(status);
}

}  // namespace tables::fits
