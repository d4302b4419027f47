/*
 * Converts single table elements between the caller's value types and their stored form, and maps
 * the row numbers callers give to actual rows. GetElement maps the row through RowForReading, then
 * lets the table's cell access for the variant's type read and convert the element. PutElement
 * turns a NaN into the undefined value, checks the value, and grows the table through ExtendToRow
 * and RowForWriting before writing. ConvertValue is the one conversion among double, float, int32,
 * int16, bool and text. FromStored and ToStored bridge StoredElement to it, swapping the stored
 * undefined double for the in-memory one in each direction.
 */
#include "element_access.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "cell_access.h"
#include "iraf_adapter.h"
#include "row_set.h"
#include "table_error.h"
#include "transfer.h"

namespace tables {
namespace {

// Text put into storage is cut to this many characters (TextForStorage).
constexpr std::size_t kMaxText = 1023;

// A negative code is text of that many characters; code 2 is the old character type.
bool IsTextType(int type) { return type < 0 || type == kOldCharacter; }

template <class T>
constexpr T UndefinedOf() {
  return UndefinedNumber<T>();
}


// Failure texts for a table whose type has no cell access: the first is used on reads, puts and
// offsets, the second when growing the table.
constexpr const char* kBadTableTypeOffset = "tbeoff:  bad table type; table or memory corrupted?";
constexpr const char* kBadTableTypeExtend = "tbswer:  bad table type; table or memory corrupted?";

// ---- The one conversion -------------------------------------------------------

// An undefined number, a NaN among them.
template <class T>
bool IsUndefinedNumber(T value) {
  // For float and double, any NaN counts as undefined, besides the type's own undefined value.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) return true;
  }
  return value == UndefinedOf<T>();
}

// A number printed with a get's print format.
template <class T>
std::string Printed(const std::string& format, T value, long width) {
  if constexpr (std::is_same_v<T, double>) return numbers::FormatDouble(format, value, width);
  else if constexpr (std::is_same_v<T, float>) return numbers::FormatReal(format, value, width);
  else return numbers::FormatInt(format, long{value}, width);
}

// A negative width means no limit; for example "12345" with width 3 becomes "123".
std::string Cut(std::string text, long width) {
  if (width >= 0 && text.size() > static_cast<std::size_t>(width)) text.resize(width);
  return text;
}

// A defined number as another number type.
template <class To, class From>
To NumberAs(From value) {
  // Integer targets round to nearest and become undefined out of range: 40000.0 as a short gives
  // kUndefShort, since it exceeds 32767.
  const double number = static_cast<double>(value);
  if constexpr (std::is_same_v<To, From>) return value;
  else if constexpr (std::is_same_v<To, double>) return number;
  else if constexpr (std::is_same_v<To, float>) return RealOf(number);
  else if constexpr (std::is_same_v<To, std::int32_t>) return RoundedInt(number);
  else return RoundedShort(number);
}

// ---- Get: the stored element as the caller's type -------------------------

// The stored element in memory: its type's in-memory undefined value where
// the file holds the stored one.
template <class T>
T FromStored(const StoredElement& s, const std::string& format, long maxch, bool* undefined) {
  // Any type code not matched below is text and is read from s.text.
  const TextForm text{&format, maxch};
  switch (s.type) {
    case kBoolean: return ConvertValue<T>(s.boolean, text, undefined);
    case kShort: return ConvertValue<T>(s.short_value, text, undefined);
    case kInt: return ConvertValue<T>(s.int_value, text, undefined);
    case kReal: return ConvertValue<T>(s.real, text, undefined);
    case kDouble:
      // The stored undefined double is swapped for the in-memory one first, so ConvertValue
      // recognizes it as undefined.
      return ConvertValue<T>(s.real8 == kStoredUndefDouble ? kUndefDouble : s.real8, text,
                             undefined);
    default: return ConvertValue<T>(s.text, text, undefined);
  }
}

// ---- Put: the caller's value as a stored element ----------------------------

StoredElement TextForStorage(std::string text) {
  StoredElement e;
  e.type = -1;
  if (text.size() > kMaxText) text.resize(kMaxText);
  e.text = std::move(text);
  return e;
}

// `width`: the characters a text column holds, which a number's text fits.
template <class T>
StoredElement ToStored(const T& value, int type, long width) {
  // No print format: a number written into a text column takes NumberText's form at the column's
  // width.
  const TextForm text{nullptr, width};
  StoredElement e;
  e.type = type;
  switch (type) {
    case kDouble: {
      const double d = ConvertValue<double>(value, text);
      // The reverse swap: the in-memory undefined double is stored as the file's undefined double.
      e.real8 = d == kUndefDouble ? kStoredUndefDouble : d;
      break;
    }
    case kReal: e.real = ConvertValue<float>(value, text); break;
    case kInt: e.int_value = ConvertValue<std::int32_t>(value, text); break;
    case kShort: e.short_value = ConvertValue<std::int16_t>(value, text); break;
    case kBoolean: e.boolean = ConvertValue<bool>(value, text); break;
    // Every non-numeric type, text of any width included, is stored as text with type -1.
    default: return TextForStorage(ConvertValue<std::string>(value, text));
  }
  return e;
}

// ---- Rows ------------------------------------------------------------------------

void CheckRowNumber(int row) {
  if (row < 1) Fail(kErrBadArgument, "row number less than one is invalid");
}

}  // namespace

void FailUnknownTableType(const char* message) { Fail(kErrTableType, message); }

// Rows count among the selected rows. A row past them fails, and under a selection the n-th
// selected row maps through the row set; with no row set the result is 0.
int RowForReading(const Table& table, int row) {
  CheckRowNumber(row);
  if (row > table.SelectedRows()) Fail(kErrRowBeyondEnd, "input row is beyond EOF");
  if (!table.row_selection) return row;
  return table.rowset ? table.rowset->Member(row) : 0;
}

// A row past the selection appends new table rows to it. For example, nrows 10, nselrows 3, row 5:
// actual is 5+10-3=12, so rows 11 and 12 join the row set, nselrows becomes 5, and 12 is returned.
// nrows itself is left for ExtendToRow to change.
int RowForWriting(Table& table, int row) {
  CheckRowNumber(row);
  if (!table.row_selection) return row;
  const int selected = table.nselrows;
  if (row <= selected) return table.rowset ? table.rowset->Member(row) : 0;
  // A selection without a row set gets one before new rows are added to it.
  if (!table.rowset) {
    int zero = 0;
    table.rowset = RowSet::Create(zero, zero);
  }
  const int actual = row + table.nrows - selected;
  for (int r = table.nrows + 1; r <= actual; ++r) table.rowset->Add(r);
  table.nselrows = table.rowset->Count();
  return actual;
}

// Storage grows only when the actual row lies past nrows; the row count and the modified flag
// follow that growth.
int ExtendToRow(Table& table, int row) {
  const int actual = RowForWriting(table, row);
  if (actual > table.nrows) {
    CellsOr(table, kBadTableTypeExtend).ExtendTo(table, actual);
    table.nrows = actual;
    table.modified = true;
  }
  return actual;
}

// A row at most one past the end, on cells that write the next row whole, is only mapped, not
// extended here. Every other row goes through ExtendToRow.
int ExtendBeyondNextRow(Table& table, int row) {
  if (row <= table.SelectedRows() + 1) {
    const TableCells* cells = KnownCells(table);
    if (cells != nullptr && cells->WritesNextRowWhole()) return RowForWriting(table, row);
  }
  return ExtendToRow(table, row);
}

long ElementOffset(const Table& table, const Column& column, int row, int element) {
  return CellsOr(table, kBadTableTypeOffset).ElementOffset(table, column, row, element);
}

// Text columns hold -type characters; others hold twice the field length, which is in 2-byte
// units. For example, type -20 gives 20, and length 4 gives 8.
std::size_t TextWidth(const Column& column) {
  return column.type < 0 ? static_cast<std::size_t>(-column.type)
                         : 2 * static_cast<std::size_t>(column.length);
}

// NaN, the undefined double, and values overflowing float (1e39 becomes infinity) all give the
// undefined real.
float RealOf(double value) {
  if (std::isnan(value) || value == kUndefDouble) return kUndefReal;
  const float real = static_cast<float>(value);
  return std::isinf(real) ? kUndefReal : real;
}

// std::round rounds halves away from zero, so 2.5 gives 3. A magnitude above 2147483647 gives the
// undefined int.
std::int32_t RoundedInt(double value) {
  const double r = std::round(value);
  return std::fabs(r) <= 2147483647.0 ? static_cast<std::int32_t>(r) : kUndefInt;
}

std::int16_t RoundedShort(double value) {
  const double r = std::round(value);
  return std::fabs(r) <= 32767.0 ? static_cast<std::int16_t>(r) : kUndefShort;
}

// A NaN counts as false rather than true.
bool RoundsNonZero(double value) { return !std::isnan(value) && std::round(value) != 0; }

// Text that does not read as a number, or reads as the undefined double, gives the undefined int.
std::int32_t IntFromText(std::string_view text) {
  double value = kUndefDouble;
  if (!numbers::ReadDouble(text, value) || value == kUndefDouble) return kUndefInt;
  return RoundedInt(value);
}

// Stores through `undefined`, when it is non-null, whether the result is undefined.
template <class To, class From>
To ConvertValue(const From& in, const TextForm& text, bool* undefined) {
  To out{};
  bool none = false;
  if constexpr (std::is_same_v<From, std::string>) {
    if constexpr (std::is_same_v<To, std::string>) {
      out = in;
      none = IsUndefinedText(in);
    } else if constexpr (std::is_same_v<To, bool>) {
      // Text that TextAsBoolean does not recognize is undefined, with the value false.
      none = !TextAsBoolean(in, out);
    } else if constexpr (std::is_same_v<To, float>) {
      // The float nearest the text itself, not its double rounded again.
      out = kUndefReal;
      numbers::ReadReal(in, out);
      none = out == kUndefReal;
    } else {
      // Text converted to double or an integer type passes through double. Unreadable text keeps
      // kUndefDouble and so comes out undefined.
      double d = kUndefDouble;
      numbers::ReadDouble(in, d);
      out = ConvertValue<To>(d, text, &none);
    }
  } else if constexpr (std::is_same_v<From, bool>) {
    if constexpr (std::is_same_v<To, std::string>) {
      // With a print format, the boolean is formatted and cut to the width; without one,
      // BooleanText gives the text.
      out = text.print_format != nullptr ? Cut(iraf::FormatBool(*text.print_format, in), text.width)
                                         : std::string(BooleanText(in));
    } else {
      // A boolean becomes 1 or 0 and is never undefined.
      out = static_cast<To>(in ? 1 : 0);
    }
  } else {
    none = IsUndefinedNumber(in);
    if constexpr (std::is_same_v<To, std::string>) {
      // An undefined number is the bare text INDEF, whatever the print
      // format's width.
      out = none                          ? Cut(kUndefText, text.width)
            : text.print_format != nullptr ? Printed(*text.print_format, in, text.width)
                                           : NumberText(in, text.width);
    } else if constexpr (std::is_same_v<To, bool>) {
      // An undefined number converts to false.
      out = !none && RoundsNonZero(static_cast<double>(in));
    } else {
      out = none ? UndefinedOf<To>() : NumberAs<To>(in);
      // Recomputed, so a defined value that overflows to the undefined value also counts as
      // undefined: 1e10 as int32 gives kUndefInt with undefined set.
      none = out == UndefinedOf<To>();
    }
  }
  if (undefined != nullptr) *undefined = none;
  return out;
}

// Instantiates every pair of the six types, so callers in other files can link against
// ConvertValue.
#define KELM_CONVERT_FROM(From)                                                                  \
  template double ConvertValue<double, From>(const From&, const TextForm&, bool*);              \
  template float ConvertValue<float, From>(const From&, const TextForm&, bool*);                \
  template std::int32_t ConvertValue<std::int32_t, From>(const From&, const TextForm&, bool*);  \
  template std::int16_t ConvertValue<std::int16_t, From>(const From&, const TextForm&, bool*);  \
  template bool ConvertValue<bool, From>(const From&, const TextForm&, bool*);                  \
  template std::string ConvertValue<std::string, From>(const From&, const TextForm&, bool*);
KELM_CONVERT_FROM(double)
KELM_CONVERT_FROM(float)
KELM_CONVERT_FROM(std::int32_t)
KELM_CONVERT_FROM(std::int16_t)
KELM_CONVERT_FROM(bool)
KELM_CONVERT_FROM(std::string)
#undef KELM_CONVERT_FROM

const ElementValue& PutValue(const ElementValue& value) {
  // The returned reference is either a static or the argument itself, so it lives only as long as
  // `value` does.
  static const ElementValue undefined_double{kUndefDouble}, undefined_real{kUndefReal};
  if (const auto* d = std::get_if<double>(&value); d != nullptr && std::isnan(*d)) {
    return undefined_double;
  }
  if (const auto* f = std::get_if<float>(&value); f != nullptr && std::isnan(*f)) {
    return undefined_real;
  }
  return value;
}

template <class T>
std::string NumberText(T value, long width) {
  // NaNs and the undefined values print as INDEF.
  if constexpr (std::is_same_v<T, double>) {
    // Doubles print with enough digits to read back the same value.
    return numbers::FormatDoubleToReadBack("%.16g", value, width);
  } else if constexpr (std::is_same_v<T, float>) {
    // A float first tries 7 significant digits, and falls back to 9 when that text does not read
    // back to the same float.
    const std::string text = numbers::FormatReal("%.7g", value, width);
    float read = 0;
    const bool reads_back = numbers::ReadReal(text, read) && read == value;
    return reads_back ? text : numbers::FormatReal("%.9g", value, width);
  } else {
    // The formatter knows the undefined int, not the undefined short.
    const bool undefined_short = std::is_same_v<T, std::int16_t> && value == kUndefShort;
    return numbers::FormatInt("%d", undefined_short ? long{kUndefInt} : long{value}, width);
  }
}
template std::string NumberText<double>(double, long);
template std::string NumberText<float>(float, long);
template std::string NumberText<std::int32_t>(std::int32_t, long);
template std::string NumberText<std::int16_t>(std::int16_t, long);

// Looks at the first word, delimited by blanks or tabs and compared without case. Otherwise the
// whole text is read as a number, which is true when it rounds to non-zero. For example, " 0.6"
// gives true and "0.4" gives false. Returns false only when the text is neither a known word nor a
// number.
bool TextAsBoolean(std::string_view text, bool& value) {
  value = false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  std::size_t end = first;
  while (end < text.size() && !blank(text[end])) ++end;
  std::string word(text.substr(first, end - first));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The assignment's result is true, so this both sets the value and reports success.
  if (word == "yes" || word == "y" || word == "true" || word == "t") return value = true;
  if (word == "no" || word == "n" || word == "false" || word == "f") return true;
  double number = kUndefDouble;
  if (!numbers::ReadDouble(text, number) || number == kUndefDouble) return false;
  value = RoundsNonZero(number);
  return true;
}

template <class T>
T ConvertStoredTo(const StoredElement& stored, const std::string& format, long maxch,
                  bool* undefined) {
  return FromStored<T>(stored, format, maxch, undefined);
}

template <class T>
StoredElement ConvertForStorage(const T& value, int type, long width) {
  // All text type codes collapse to -1 before ToStored.
  return ToStored<T>(value, IsTextType(type) ? -1 : type, width);
}

#define KELM_STORED_CONVERSIONS(T)                                                              \
  template T ConvertStoredTo<T>(const StoredElement&, const std::string&, long, bool*);         \
  template StoredElement ConvertForStorage<T>(const T&, int, long);
KELM_STORED_CONVERSIONS(double)
KELM_STORED_CONVERSIONS(float)
KELM_STORED_CONVERSIONS(std::int32_t)
KELM_STORED_CONVERSIONS(std::int16_t)
KELM_STORED_CONVERSIONS(bool)
KELM_STORED_CONVERSIONS(std::string)
#undef KELM_STORED_CONVERSIONS

void GetElement(Table& table, Column& column, int row, ElementValue& value, long maxch) {
  // The variant's current alternative chooses the target type of the read.
  const int actual = RowForReading(table, row);
  TableCells& cells = CellsOr(table, kBadTableTypeOffset);
  std::visit(
      [&](auto& out) {
        using T = std::decay_t<decltype(out)>;
        cells.Of<T>().GetElement(table, column, actual, out, maxch);
      },
      value);
}

void PutElement(Table& table, Column& column, int row, const ElementValue& given) {
  // The NaN is replaced before any check, so a NaN is checked and written as the undefined value.
  const ElementValue& value = PutValue(given);
  // The read-only check comes before any row mapping or table growth.
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  TableCells* cells = KnownCells(table);
  std::visit(
      [&](const auto& in) {
        using T = std::decay_t<decltype(in)>;
        // A value the table cannot hold is refused before the table grows.
        if (cells != nullptr) cells->Of<T>().CheckPutValues(table, column, row, std::span(&in, 1));
        const int actual = ExtendToRow(table, row);
        // Set even when the row already existed and nothing grew.
        table.modified = true;
        if (cells == nullptr) Fail(kErrTableType, kBadTableTypeOffset);
        cells->Of<T>().PutElement(table, column, actual, in);
      },
      value);
}

bool PutElementInPlace(Table& table, Column& column, int row, const ElementValue& given) {
  // Unlike PutElement, bad rows and unknown cells give false rather than failing. The read-only
  // flag is not checked and the table is not extended here; the result is PutInPlace's.
  if (row < 1) return false;
  TableCells* cells = KnownCells(table);
  if (cells == nullptr) return false;
  return std::visit(
      [&](const auto& in) {
        using T = std::decay_t<decltype(in)>;
        if constexpr (std::is_floating_point_v<T>) {
          // A NaN is put as the undefined value (PutValue).
          if (std::isnan(in)) return cells->Of<T>().PutInPlace(table, column, row, UndefinedOf<T>());
        }
        return cells->Of<T>().PutInPlace(table, column, row, in);
      },
      given);
}

}  // namespace tables
