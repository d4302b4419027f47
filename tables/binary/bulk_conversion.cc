/*
 * Converts between the stored bytes of one cell and a caller's value of one of six types. Decode
 * and Write go through a StoredElement of the column's own type. Deliver tries DeliverPlain's
 * direct cases first, and otherwise decodes the cell and converts it with ConvertStoredTo. Encode
 * stores the value directly when the caller's type is the column's, and otherwise goes through
 * ConvertForStorage. EncodeCells repeats this over cells a stride apart.
 */
#include "bulk_conversion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <type_traits>

#include "columns.h"
#include "element_access.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "text_words.h"

namespace tables::bulk {
namespace {

// Cap on a text cell in CellUnits, so no text cell spans more than 2046 bytes.
constexpr int kMaxTextUnits = 1023;

// Type -1 stands for every text type, so one switch covers negative types and the old character
// type alike; a text is read over the cell's full byte width.
StoredElement Decode(const Column& column, const std::uint8_t* cell) {
  StoredElement e;
  e.type = IsTextType(column.type) ? -1 : column.type;
  switch (e.type) {
    case kBoolean: e.boolean = head::GetInt32(cell) != 0; break;
    case kShort: e.short_value = head::GetInt16(cell); break;
    case kInt: e.int_value = head::GetInt32(cell); break;
    case kReal: e.real = head::GetFloat(cell); break;
    case kDouble: e.real8 = head::GetDouble(cell); break;
    default: e.text = head::GetText(cell, 2 * static_cast<std::size_t>(CellUnits(column))); break;
  }
  return e;
}

// The most characters of a text a text column's cell keeps: the cell, the
// column's width and the longest text any value is stored with.
std::size_t TextCellLimit(const Column& column) {
  constexpr std::size_t kLongest = static_cast<std::size_t>(kMaxTextWidth) + 1;
  // A cell of 10 units with width 15 keeps 15 characters when kLongest is larger.
  return std::min({2 * static_cast<std::size_t>(CellUnits(column)), TextWidth(column), kLongest});
}

// A text into a cell of `width` bytes, cut to `limit` characters (never
// inside a UTF-8 character) and ended by zero bytes.
void PutCutText(std::uint8_t* cell, std::size_t width, std::size_t limit, std::string_view text) {
  const std::size_t n = CutLength(text, limit);
  std::memcpy(cell, text.data(), n);
  // CutLength keeps n within limit, and limit is never more than width, so the padding count
  // cannot go negative; the zero bytes end the text where DeliverPlain's strnlen stops.
  std::memset(cell + n, 0, width - n);
}

void WriteText(const Column& column, std::string_view text, std::uint8_t* cell) {
  PutCutText(cell, 2 * static_cast<std::size_t>(CellUnits(column)), TextCellLimit(column), text);
}

void Write(const Column& column, const StoredElement& e, std::uint8_t* cell) {
  switch (IsTextType(column.type) ? -1 : column.type) {
    case kBoolean: head::PutInt32(cell, e.boolean ? 1 : 0); break;
    case kShort: head::PutInt16(cell, e.short_value); break;
    case kInt: head::PutInt32(cell, e.int_value); break;
    case kReal: head::PutFloat(cell, e.real); break;
    case kDouble: head::PutDouble(cell, e.real8); break;
    default: WriteText(column, e.text, cell); break;
  }
}

}  // namespace

void CutText(std::string& text, long maxch) {
  // Counts bytes: maxch 3 turns "abcdef" into "abc", and a maxch of 0 empties the text.
  if (maxch >= 0 && text.size() > static_cast<std::size_t>(maxch)) {
    text.resize(static_cast<std::size_t>(maxch));
  }
}

bool IsTextType(int type) { return type < 0 || type == kOldCharacter; }

bool IsKnownType(int type) {
  switch (type) {
    case kBoolean:
    case kShort:
    case kInt:
    case kReal:
    case kDouble: return true;
    default: return IsTextType(type);
  }
}

int CellUnits(const Column& column) {
  switch (column.type) {
    case kBoolean:
    case kInt:
    case kReal: return 2;
    case kShort: return 1;
    case kDouble: return 4;
    default:
      // A text column whose elements need 2000 units still gets 1023.
      if (IsTextType(column.type)) return std::min(TextElementUnits(column), kMaxTextUnits);
      return 0;
  }
}

std::string PrintFormatOf(const Column& column) {
  const std::string& format = column.format;
  // A usable format has at least two characters and ends in a letter: "%8.3f" is kept, while "%5"
  // and "%" fall back to the data type's default.
  const bool usable = format.size() > 1 && std::isalpha(static_cast<unsigned char>(format.back()));
  return PrintFormat(usable ? format : std::string(), column.type, column.length);
}

template <class T>
void Deliver(const Column& column, const std::uint8_t* cell, const std::string& print_format,
             long maxch, T& value, bool& null) {
  if (DeliverPlain(column, cell, CellUnits(column), maxch, value, null)) return;
  // Runs for every cell DeliverPlain does not take; ConvertStoredTo sets the null flag.
  value = ConvertStoredTo<T>(Decode(column, cell), print_format, maxch, &null);
}

template <class T>
void DeliverMissing(T& value, bool& null) {
  // Booleans become false and texts empty, since neither has an undefined value of its own.
  if constexpr (kIsNumber<T>) {
    value = UndefinedOf<T>();
  } else {
    value = T{};
  }
  null = true;
}

template <class T>
void Encode(const Column& column, const T& value, std::uint8_t* cell) {
  if constexpr (std::is_same_v<T, double>) {
    if (column.type == kDouble) {
      // Only doubles need mapping here: the in-memory undefined double is written as the stored
      // undefined double, which DeliverPlain maps back when reading.
      head::PutDouble(cell, value == kUndefDouble ? kStoredUndefDouble : value);
      return;
    }
  } else if constexpr (std::is_same_v<T, float>) {
    if (column.type == kReal) return head::PutFloat(cell, value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    if (column.type == kInt) return head::PutInt32(cell, value);
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    if (column.type == kShort) return head::PutInt16(cell, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (column.type == kBoolean) return head::PutInt32(cell, value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (IsTextType(column.type)) return WriteText(column, value, cell);
  }
  // Else as a stored element of the column's type; a number's text fits the
  // text column.
  Write(column, ConvertForStorage(value, column.type, static_cast<long>(TextWidth(column))), cell);
}

template <class T>
void EncodeCells(const Column& column, std::span<const T> values, std::uint8_t* out,
                 std::size_t stride) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (IsTextType(column.type)) {
      // The cell's measures once for the whole run.
      const std::size_t width = 2 * static_cast<std::size_t>(CellUnits(column));
      const std::size_t limit = TextCellLimit(column);
      for (const std::string& text : values) {
        PutCutText(out, width, limit, text);
        // The stride is in bytes, because out is a byte pointer: stride 20 puts three values at
        // out, out + 20 and out + 40.
        out += stride;
      }
      return;
    }
  }
  for (const T& value : values) {
    Encode(column, value, out);
    out += stride;
  }
}

// The templates are defined only in this file, so these six types are the only ones other files
// can use them with.
#define KELM_BULK_CONVERSIONS(T)                                                             \
  template void Deliver<T>(const Column&, const std::uint8_t*, const std::string&, long, T&,  \
                           bool&);                                                           \
  template void DeliverMissing<T>(T&, bool&);                                                \
  template void Encode<T>(const Column&, const T&, std::uint8_t*);                           \
  template void EncodeCells<T>(const Column&, std::span<const T>, std::uint8_t*, std::size_t);
KELM_BULK_CONVERSIONS(double)
KELM_BULK_CONVERSIONS(float)
KELM_BULK_CONVERSIONS(std::int32_t)
KELM_BULK_CONVERSIONS(std::int16_t)
KELM_BULK_CONVERSIONS(bool)
KELM_BULK_CONVERSIONS(std::string)
#undef KELM_BULK_CONVERSIONS

}  // namespace tables::bulk
