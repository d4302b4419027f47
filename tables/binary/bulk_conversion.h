// Cells of binary table files as the bulk transfers (array cells, columns
// over rows, rows over columns) see them: the bytes of one element, turned
// into a caller's value of one of the six value types with its null flag,
// and a caller's value turned into those bytes.
//
// Every conversion is the one rule of every route and format
// (element_access.h): a bulk transfer converts each cell as a single
// element does.
#ifndef KELM_TABLES_BINARY_BULK_CONVERSION_H_
#define KELM_TABLES_BINARY_BULK_CONVERSION_H_

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "descriptor.h"
#include "element_access.h"
#include "head_codec.h"

namespace tables::bulk {

// The member's name, as in "tbcgtd" (element_access.h's MemberName).
template <class T>
std::string Name(const char* family) {
  return MemberName<T>(family);
}
// "<family><letter>:  <text>", as in "tbcgtd:  invalid data type".
template <class T>
std::string Message(const char* family, const char* text) {
  return Name<T>(family) + ":  " + text;
}

// The four number types (booleans and text are not numbers here).
template <class T>
inline constexpr bool kIsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// The in-memory undefined value of a number type.
template <class T>
constexpr T UndefinedOf() {
  static_assert(kIsNumber<T>, "numbers only");
  return UndefinedNumber<T>();
}

// Cuts a text result to maxch characters; a maxch below 0 sets no limit.
void CutText(std::string& text, long maxch);

bool IsTextType(int type);
// Data types a cell can hold: 1, 3, 4, 6, 7, text (negative) and 2.
bool IsKnownType(int type);
// Units one element of the column occupies (text: at most 1023); 0 for an
// unknown data type.
int CellUnits(const Column& column);
// The column's print format, or the default of its data type when the
// format names no conversion (a bare "%" from an empty format field, or
// "%5" from a display format with an unknown letter): IRAF's formatter
// would warn on every cell.
std::string PrintFormatOf(const Column& column);
// The print format a get into T needs: the column's for numbers and
// booleans read as text, else none (nothing is made for it).
template <class T>
std::string FormatFor(const Column& column) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!IsTextType(column.type)) return PrintFormatOf(column);
  }
  return std::string();
}

// One element read from `cell` (CellUnits units, file byte order) as T.
// `null` is true when the value delivered is undefined: a stored undefined
// value, a number out of T's range, nothing scanned from a text (an empty
// text or INDEF for text results); never for a boolean column. Text results are cut
// to `maxch` characters.
template <class T>
void Deliver(const Column& column, const std::uint8_t* cell, const std::string& print_format,
             long maxch, T& value, bool& null);

// The cells a get delivers from their bytes alone, inline, because bulk
// reads take every cell through here first: a column of the caller's own
// type, numbers read as doubles (widened, each stored undefined value giving
// the undefined double), and text read as text (into the caller's string,
// whose room is used again). `units` is the column's CellUnits. False, and
// nothing delivered, for every other cell; Deliver then converts it.
template <class T>
inline bool DeliverPlain(const Column& column, const std::uint8_t* cell, long units, long maxch,
                         T& value, bool& null) {
  auto deliver = [&](auto v, auto undefined, T as_undefined) {
    null = v == undefined;
    value = null ? as_undefined : static_cast<T>(v);
    return true;
  };
  if constexpr (std::is_same_v<T, double>) {
    switch (column.type) {
      case kDouble: return deliver(head::GetDouble(cell), kStoredUndefDouble, kUndefDouble);
      case kReal: return deliver(head::GetFloat(cell), kUndefReal, kUndefDouble);
      case kInt: return deliver(head::GetInt32(cell), kUndefInt, kUndefDouble);
      case kShort: return deliver(head::GetInt16(cell), kUndefShort, kUndefDouble);
      default: return false;
    }
  } else if constexpr (std::is_same_v<T, float>) {
    return column.type == kReal && deliver(head::GetFloat(cell), kUndefReal, kUndefReal);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return column.type == kInt && deliver(head::GetInt32(cell), kUndefInt, kUndefInt);
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return column.type == kShort && deliver(head::GetInt16(cell), kUndefShort, kUndefShort);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (column.type != kBoolean) return false;
    value = head::GetInt32(cell) != 0;
    null = false;
    return true;
  } else {
    if (!IsTextType(column.type)) return false;
    const auto* text = reinterpret_cast<const char*>(cell);
    value.assign(text, strnlen(text, 2 * static_cast<std::size_t>(units)));
    null = IsUndefinedText(value);
    CutText(value, maxch);
    return true;
  }
}

// What a get delivers for a cell that lies beyond the end of the file: the
// undefined value of T (false, an empty text) with the null flag set.
template <class T>
void DeliverMissing(T& value, bool& null);

// Writes `value` as one element of the column into `cell` (CellUnits
// units). Text is cut to the column's width and ended by zero bytes.
template <class T>
void Encode(const Column& column, const T& value, std::uint8_t* cell);

// Encode over a run of values into cells `stride` bytes apart from `out`.
template <class T>
void EncodeCells(const Column& column, std::span<const T> values, std::uint8_t* out,
                 std::size_t stride);

}  // namespace tables::bulk

#endif  // KELM_TABLES_BINARY_BULK_CONVERSION_H_
