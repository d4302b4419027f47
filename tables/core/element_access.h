// Rows as callers number them, and single elements read and written in any
// of the six value types.
//
// Callers number rows within the row selection when the table was opened
// with one; the row set gives the actual row. The cells themselves are
// read and written by the table's storage format (cell_access.h).
//
// Conversions between the caller's type and the stored type follow one rule
// (ConvertValue, below) for every table type and every route: undefined
// values map onto undefined values, numbers beyond the target's range
// become undefined, integers are rounded half away from zero, and numbers
// become text and text numbers through number_text.h (the column's print
// format on reads, fixed formats on writes).
#ifndef KELM_TABLES_CORE_ELEMENT_ACCESS_H_
#define KELM_TABLES_CORE_ELEMENT_ACCESS_H_

#include <cstdint>
#include <string>

#include <string_view>
#include <type_traits>

#include "descriptor.h"
#include "formats.h"
#include "number_text.h"

namespace tables {

// The undefined double as binary table files store it. The in-memory
// undefined values are number_text.h's.
constexpr double kStoredUndefDouble = 1.6e38;

// A member of a family of six, one for each value type, by the type's
// letter (d double, r real, i int, s short, b boolean, t text), as in
// "tbcgtd".
template <class T>
std::string MemberName(const char* family) {
  char letter = 't';
  if constexpr (std::is_same_v<T, double>) letter = 'd';
  else if constexpr (std::is_same_v<T, float>) letter = 'r';
  else if constexpr (std::is_same_v<T, std::int32_t>) letter = 'i';
  else if constexpr (std::is_same_v<T, std::int16_t>) letter = 's';
  else if constexpr (std::is_same_v<T, bool>) letter = 'b';
  return std::string(family) + letter;
}

// The in-memory undefined value of a number type.
template <class T>
constexpr T UndefinedNumber() {
  if constexpr (std::is_same_v<T, double>) return kUndefDouble;
  else if constexpr (std::is_same_v<T, float>) return kUndefReal;
  else if constexpr (std::is_same_v<T, std::int32_t>) return kUndefInt;
  else return kUndefShort;
}

// ---- Rows ------------------------------------------------------------------
// tbsirw: the actual row of a selected row that must exist (error 1 below
// 1, error 51 beyond the rows).
int RowForReading(const Table& table, int row);
// tbsrow: the actual row for writing; under a row selection a row beyond
// the selected rows maps past the rows in use, and the rows in between join
// the selection.
int RowForWriting(Table& table, int row);
// tbswer: as RowForWriting, and the table is extended to the actual row.
int ExtendToRow(Table& table, int row);
// tbswe1: as ExtendToRow, except that a row-ordered table is not extended
// for the row just after its end (the caller writes that row whole).
int ExtendBeyondNextRow(Table& table, int row);

// ---- Offsets ---------------------------------------------------------------
// tbeoff: first unit of element `element` of a cell; 0 for a text table.
long ElementOffset(const Table& table, const Column& column, int row, int element);
// tbeszt: units of one text element.
int TextElementUnits(const Column& column);
// Characters a text column holds (an old character column: two a unit).
std::size_t TextWidth(const Column& column);

// ---- Stored elements ---------------------------------------------------------
// One element as a binary table file holds it, in the column's stored type.
// Reads of a text element stop at its first 0 byte.
struct StoredElement {
  int type = 0;  // kBoolean, kShort, kInt, kReal, kDouble, or negative: text
  bool boolean = false;
  std::int16_t short_value = 0;
  std::int32_t int_value = 0;
  float real = 0;
  double real8 = 0;
  std::string text;
};

// ---- Conversions -------------------------------------------------------------
// One rule converts a value of one of the six types into another, for puts
// and gets alike, by every route (element, row, column, array cell) and in
// every table format; formats differ only in the type a cell stores.
//  - A number as a real is the float nearest it, undefined beyond the
//    floats (RealOf); as an int or short it is rounded half away from zero
//    and undefined beyond +-2147483647 or +-32767; as a boolean it is true
//    when it rounds to anything but 0. NaNs are undefined, and undefined
//    numbers stay undefined (a boolean: false).
//  - A text is read by number_text.h: a real as the float nearest the text
//    (never rounded twice through its double), an int or short through
//    the double; as a boolean by TextAsBoolean.
//  - A number put into text is NumberText, a boolean "yes" or "no"; a
//    number read as text is printed with the column's print format; an
//    undefined number is INDEF either way.
//
// How numbers and booleans become text: `print_format` is the column's for
// a get, null for a put; a text holds at most `width` characters (below 0:
// no limit).
struct TextForm {
  const std::string* print_format = nullptr;
  long width = -1;
};
// The value as type To. `undefined`, when given, learns whether the value
// delivered is undefined: an undefined number, a text that is empty or
// INDEF, and, for a boolean, a value that holds none (an undefined number,
// a text that is no boolean word and begins with no number).
template <class To, class From>
To ConvertValue(const From& value, const TextForm& text = {}, bool* undefined = nullptr);

// The pieces of that rule, for callers that need one.
float RealOf(double value);
std::int32_t RoundedInt(double value);
std::int16_t RoundedShort(double value);
// True when the value rounded to the nearest integer is not 0.
bool RoundsNonZero(double value);
// The number a text holds (number_text.h), rounded as above; the undefined
// value when it holds none, holds INDEF or is beyond the range.
std::int32_t IntFromText(std::string_view text);
// A NaN put is the undefined value of its type in every table format: the
// value a put stores in place of `value`.
const ElementValue& PutValue(const ElementValue& value);
// A number as a text column holds it, in every table format and by every
// path: "%.16g" (a real "%.7g"), or "%.17g" ("%.9g") when those digits do
// not read back as the same number; an int "%d"; undefined values and NaNs
// "INDEF". The text holds at most `width` characters (below 0: no limit),
// with fewer digits when needed.
template <class T>
std::string NumberText(T value, long width = -1);
// A text cell is undefined when it is empty or holds INDEF, in every
// format.
inline bool IsUndefinedText(std::string_view text) { return text.empty() || text == kUndefText; }
// A boolean as a text column holds it: "yes" or "no".
inline const char* BooleanText(bool value) { return value ? "yes" : "no"; }
// A text read as a boolean, by one rule for every table format and every
// path: its first word (after blanks and tabs), in any case, is true for
// "yes", "y", "true" and "t", false for "no", "n", "false" and "f";
// otherwise a number at its start is true when it rounds to an integer
// other than 0. False, and `value` false, when the text holds neither (it
// is empty, INDEF, or another word).
bool TextAsBoolean(std::string_view text, bool& value);

// The stored element as T, one of the six value types. `format` is the
// column's print format, used when the caller wants text, which then holds
// at most `maxch` characters (below 0: no limit); `undefined` as for
// ConvertValue.
template <class T>
T ConvertStoredTo(const StoredElement& stored, const std::string& format, long maxch = -1,
                  bool* undefined = nullptr);
// The caller's value as an element of stored type `type`; a number's text
// for a text column holds at most `width` characters (below 0: no limit),
// with fewer digits when needed, never cut into another number.
template <class T>
StoredElement ConvertForStorage(const T& value, int type, long width = -1);

// ---- Elements ----------------------------------------------------------------
// tbegt?: element 1 of the cell in selected row `row`, as the type `value`
// holds; a text holds at most `maxch` characters (below 0: no limit), a
// number printed with fewer digits to fit. tbept?: writes it, extending
// the table to the row when needed.
void GetElement(Table& table, Column& column, int row, ElementValue& value, long maxch = -1);
void PutElement(Table& table, Column& column, int row, const ElementValue& value);
// The same put, made by itself when it can be: into a row that exists, of
// a binary table, into what its file's pager holds (pager.h), while no
// file transaction runs. The element's bytes then change in memory in one step
// or not at all, which needs no transaction; false when the put must go
// the whole way (nothing changed then).
bool PutElementInPlace(Table& table, Column& column, int row, const ElementValue& value);

template <class T>
T GetElementAs(Table& table, Column& column, int row, long maxch = -1) {
  ElementValue value{T{}};
  GetElement(table, column, row, value, maxch);
  return std::get<T>(value);
}

}  // namespace tables

#endif  // KELM_TABLES_CORE_ELEMENT_ACCESS_H_
