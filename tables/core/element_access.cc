#include "element_access.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "binary_layout.h"
#include "bulk_conversion.h"
#include "column_ordered.h"
#include "columns.h"
#include "file_transaction.h"
#include "head.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "read_ahead.h"
#include "row_ordered.h"
#include "row_set.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables {
namespace {

constexpr std::size_t kMaxText = 1023;
// A text cell is read as a boolean by IRAF's scanner, from its first
// characters only; numbers are read from the whole text, never cut.
constexpr std::size_t kScannedText = 255;

using bulk::IsTextType;

// Names of the element operations, in the order of ElementValue's types.
constexpr std::array<const char*, 6> kGetNames = {"tbegtd", "tbegtr", "tbegti",
                                                  "tbegts", "tbegtb", "tbegtt"};
constexpr std::array<const char*, 6> kPutNames = {"tbeptd", "tbeptr", "tbepti",
                                                  "tbepts", "tbeptb", "tbeptt"};

[[noreturn]] void BadDataType(const char* operation) {
  Fail(kErrDataType, std::string(operation) + ":  bad data type; table or memory corrupted?");
}

std::string Scanned(const std::string& text) { return text.substr(0, kScannedText); }

double DoubleFromText(const std::string& text) {
  double value = kUndefDouble;
  numbers::ReadDouble(text, value);
  return value;
}

// ---- Get: the stored element as the caller's type -------------------------

template <class T>
T FromStored(const StoredElement& s, const std::string& format, long maxch);

template <>
double FromStored<double>(const StoredElement& s, const std::string&, long) {
  switch (s.type) {
    case kBoolean: return s.boolean ? 1.0 : 0.0;
    case kShort: return s.short_value == kUndefShort ? kUndefDouble : s.short_value;
    case kInt: return s.int_value == kUndefInt ? kUndefDouble : s.int_value;
    case kReal: return s.real == kUndefReal ? kUndefDouble : s.real;
    case kDouble: return s.real8 == kStoredUndefDouble ? kUndefDouble : s.real8;
    default: return DoubleFromText(s.text);
  }
}

template <>
float FromStored<float>(const StoredElement& s, const std::string&, long) {
  switch (s.type) {
    case kBoolean: return s.boolean ? 1.0f : 0.0f;
    case kShort: return s.short_value == kUndefShort ? kUndefReal : s.short_value;
    case kInt: return s.int_value == kUndefInt ? kUndefReal : static_cast<float>(s.int_value);
    case kReal: return s.real;
    case kDouble:
      if (s.real8 == kStoredUndefDouble || !(std::fabs(s.real8) <= 9.9e36)) return kUndefReal;
      return static_cast<float>(s.real8);
    default: {
      float value = kUndefReal;
      numbers::ReadReal(s.text, value);
      return value;
    }
  }
}

template <>
std::int32_t FromStored<std::int32_t>(const StoredElement& s, const std::string&, long) {
  switch (s.type) {
    case kBoolean: return s.boolean ? 1 : 0;
    case kShort: return s.short_value == kUndefShort ? kUndefInt : s.short_value;
    case kInt: return s.int_value;
    case kReal: return s.real == kUndefReal ? kUndefInt : RoundedInt(s.real, 2147483648.0);
    case kDouble: return s.real8 == kStoredUndefDouble ? kUndefInt : RoundedInt(s.real8);
    default: return IntFromText(s.text);
  }
}

template <>
std::int16_t FromStored<std::int16_t>(const StoredElement& s, const std::string&, long) {
  switch (s.type) {
    case kBoolean: return s.boolean ? 1 : 0;
    case kShort: return s.short_value;
    case kInt:
      return s.int_value == kUndefInt ? kUndefShort : RoundedShort(s.int_value);
    case kReal: return s.real == kUndefReal ? kUndefShort : RoundedShort(s.real);
    case kDouble: return s.real8 == kStoredUndefDouble ? kUndefShort : RoundedShort(s.real8);
    default: return ShortFromText(s.text);
  }
}

template <>
bool FromStored<bool>(const StoredElement& s, const std::string&, long) {
  switch (s.type) {
    case kBoolean: return s.boolean;
    case kShort: return s.short_value != kUndefShort && s.short_value != 0;
    case kInt: return s.int_value != kUndefInt && s.int_value != 0;
    case kReal: return s.real != kUndefReal && RoundsNonZero(s.real);
    case kDouble: return s.real8 != kStoredUndefDouble && RoundsNonZero(s.real8);
    default: {
      bool value = false;
      TextAsBoolean(Scanned(s.text), value);
      return value;
    }
  }
}

// An undefined number reads as the bare text "INDEF", whatever the print
// format's width, as the bulk column and row reads give it.
template <>
std::string FromStored<std::string>(const StoredElement& s, const std::string& format,
                                    long maxch) {
  switch (s.type) {
    case kBoolean: return iraf::FormatBool(format, s.boolean);
    case kShort:
      return s.short_value == kUndefShort ? kUndefText
                                          : numbers::FormatInt(format, s.short_value, maxch);
    case kInt:
      return s.int_value == kUndefInt ? kUndefText : numbers::FormatInt(format, s.int_value, maxch);
    case kReal:
      return s.real == kUndefReal ? kUndefText : numbers::FormatReal(format, s.real, maxch);
    case kDouble:
      return s.real8 == kStoredUndefDouble ? kUndefText
                                           : numbers::FormatDouble(format, s.real8, maxch);
    default: return s.text;
  }
}

// ---- Put: the caller's value as a stored element ----------------------------

// The stored forms of one number given as a double, with the limits of the
// caller's type: `int_limit` bounds ints and booleans.
StoredElement NumberForStorage(double value, bool undefined, double int_limit, int type) {
  StoredElement e;
  e.type = type;
  switch (type) {
    case kDouble: e.real8 = undefined ? kStoredUndefDouble : value; break;
    case kReal:
      e.real = undefined || !(std::fabs(value) <= 9.9e36) ? kUndefReal : static_cast<float>(value);
      break;
    case kInt: e.int_value = undefined ? kUndefInt : RoundedInt(value, int_limit); break;
    case kShort: e.short_value = undefined ? kUndefShort : RoundedShort(value); break;
    case kBoolean:
      e.boolean = !undefined && std::fabs(value) <= int_limit && RoundsNonZero(value);
      break;
    default: break;
  }
  return e;
}

StoredElement TextForStorage(std::string text) {
  StoredElement e;
  e.type = -1;
  if (text.size() > kMaxText) text.resize(kMaxText);
  e.text = std::move(text);
  return e;
}

// `width`: the characters a text column holds, which a number's text fits.
template <class T>
StoredElement ToStored(const T& value, int type, long width);

template <>
StoredElement ToStored<double>(const double& value, int type, long width) {
  if (IsTextType(type)) return TextForStorage(NumberText(value, width));
  return NumberForStorage(value, value == kUndefDouble, 2147483647.0, type);
}

template <>
StoredElement ToStored<float>(const float& value, int type, long width) {
  if (IsTextType(type)) return TextForStorage(NumberText(value, width));
  if (type == kReal) {
    StoredElement e;
    e.type = kReal;
    e.real = value;
    return e;
  }
  return NumberForStorage(value, value == kUndefReal, 2147483648.0, type);
}

// Ints and shorts convert exactly; only their undefined values and the
// short range need care.
StoredElement IntegerForStorage(std::int32_t value, bool undefined, int type, long width) {
  StoredElement e;
  e.type = type;
  switch (type) {
    case kDouble: e.real8 = undefined ? kStoredUndefDouble : value; break;
    case kReal: e.real = undefined ? kUndefReal : static_cast<float>(value); break;
    case kInt: e.int_value = undefined ? kUndefInt : value; break;
    case kShort:
      e.short_value = undefined || value > 32767 || value < -32767 ? kUndefShort
                                                                  : static_cast<std::int16_t>(value);
      break;
    case kBoolean: e.boolean = !undefined && value != 0; break;
    default: return TextForStorage(NumberText(undefined ? kUndefInt : value, width));
  }
  return e;
}

template <>
StoredElement ToStored<std::int32_t>(const std::int32_t& value, int type, long width) {
  return IntegerForStorage(value, value == kUndefInt, type, width);
}

template <>
StoredElement ToStored<std::int16_t>(const std::int16_t& value, int type, long width) {
  StoredElement e = IntegerForStorage(value, value == kUndefShort, type, width);
  if (type == kShort) e.short_value = value;  // as given, undefined or not
  return e;
}

template <>
StoredElement ToStored<bool>(const bool& value, int type, long) {
  if (IsTextType(type)) return TextForStorage(BooleanText(value));
  StoredElement e = IntegerForStorage(value ? 1 : 0, false, type, -1);
  e.boolean = value;
  return e;
}

template <>
StoredElement ToStored<std::string>(const std::string& text, int type, long) {
  if (IsTextType(type)) return TextForStorage(text);
  StoredElement e;
  e.type = type;
  switch (type) {
    case kDouble: {
      const double value = DoubleFromText(text);
      e.real8 = value == kUndefDouble ? kStoredUndefDouble : value;
      break;
    }
    case kReal: {
      float value = kUndefReal;
      numbers::ReadReal(text, value);
      e.real = value;
      break;
    }
    case kInt: e.int_value = IntFromText(text); break;
    case kShort: e.short_value = ShortFromText(text); break;
    case kBoolean: TextAsBoolean(text, e.boolean); break;
    default: break;
  }
  return e;
}

// ---- Primitives ----------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

int StoredUnits(const Column& column, const char* operation) {
  const int units = bulk::CellUnits(column);
  if (units == 0 && !IsTextType(column.type)) BadDataType(operation);
  return units;
}

// The primitive's own name, for its end-of-file message.
const char* PrimitiveName(int type, bool write) {
  switch (type) {
    case kBoolean: return write ? "tbeppb" : "tbegpb";
    case kShort: return write ? "tbepps" : "tbegps";
    case kInt: return write ? "tbeppi" : "tbegpi";
    case kReal: return write ? "tbeppr" : "tbegpr";
    case kDouble: return write ? "tbeppd" : "tbegpd";
    default: return write ? "tbeppt" : "tbegpt";
  }
}

// ---- Rows ------------------------------------------------------------------------

int SelectedRows(const Table& table) { return table.row_selection ? table.nselrows : table.nrows; }

void CheckRowNumber(int row) {
  if (row < 1) Fail(kErrBadArgument, "row number less than one is invalid");
}

std::size_t Index(const ElementValue& value) { return value.index(); }

}  // namespace

int RowForReading(const Table& table, int row) {
  CheckRowNumber(row);
  if (row > SelectedRows(table)) Fail(kErrRowBeyondEnd, "input row is beyond EOF");
  if (!table.row_selection) return row;
  return table.rowset ? table.rowset->Member(row) : 0;
}

int RowForWriting(Table& table, int row) {
  CheckRowNumber(row);
  if (!table.row_selection) return row;
  const int selected = table.nselrows;
  if (row <= selected) return table.rowset ? table.rowset->Member(row) : 0;
  if (!table.rowset) {
    int zero = 0;
    table.rowset = RowSet::Create(zero, zero);
  }
  const int actual = row + table.nrows - selected;
  for (int r = table.nrows + 1; r <= actual; ++r) table.rowset->Add(r);
  table.nselrows = table.rowset->Count();
  return actual;
}

int ExtendToRow(Table& table, int row) {
  const int actual = RowForWriting(table, row);
  if (actual > table.nrows) {
    switch (table.type) {
      case kRowOrdered: row_ordered::WriteEmptyRows(table, actual); break;
      case kColumnOrdered: column_ordered::MakeRoomFor(table, actual); break;
      case kTextTable:
      case kFitsTable: FormatFor(table.type).WriteEmptyRows(table, actual, table.nrows); break;
      default: Fail(kErrTableType, "tbswer:  bad table type; table or memory corrupted?");
    }
    table.nrows = actual;
    table.modified = true;
  }
  return actual;
}

int ExtendBeyondNextRow(Table& table, int row) {
  if (table.type == kRowOrdered && row <= SelectedRows(table) + 1) {
    return RowForWriting(table, row);
  }
  return ExtendToRow(table, row);
}

long ElementOffset(const Table& table, const Column& column, int row, int element) {
  if (table.type == kTextTable) return 0;
  return ElementStart(table, column, row, element);
}

std::size_t TextWidth(const Column& column) {
  return column.type < 0 ? static_cast<std::size_t>(-column.type)
                         : 2 * static_cast<std::size_t>(column.length);
}

int TextElementUnits(const Column& column) {
  if (column.type == kOldCharacter || column.stored_type == kOldCharacter) return column.length;
  return head::TextElementSize(column.type);
}

namespace {

// One element's bytes as a binary table file stores them, zeros until
// encoded, on the stack: the widest element (a text of 1022 characters)
// takes 1024 bytes.
class ElementBytes {
 public:
  explicit ElementBytes(int units) : size_(2 * static_cast<std::size_t>(units)) {
    if (size_ > room_.size()) {
      large_.resize(size_);
      data_ = large_.data();
    }
    std::memset(data_, 0, size_);
  }
  ElementBytes(const ElementBytes&) = delete;
  ElementBytes& operator=(const ElementBytes&) = delete;

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }
  long units() const { return static_cast<long>(size_ / 2); }

 private:
  std::size_t size_;
  std::array<std::uint8_t, 1024> room_;
  Bytes large_;
  std::uint8_t* data_ = room_.data();
};

void EncodeStored(const Column& column, const StoredElement& element, ElementBytes& out) {
  std::uint8_t* bytes = out.data();
  switch (IsTextType(column.type) ? -1 : column.type) {
    case kBoolean: head::PutInt32(bytes, element.boolean ? 1 : 0); break;
    case kShort: head::PutInt16(bytes, element.short_value); break;
    case kInt: head::PutInt32(bytes, element.int_value); break;
    case kReal: head::PutFloat(bytes, element.real); break;
    case kDouble: head::PutDouble(bytes, element.real8); break;
    default:
      head::PutText(bytes, out.size(),
                    std::string_view(element.text).substr(0, std::min(TextWidth(column), kMaxText)));
      break;
  }
}

// The caller's value as the column stores it. A text into a text column
// goes in as it is, cut to the column.
void EncodeValue(const Column& column, const ElementValue& value, ElementBytes& out) {
  if (const auto* text = std::get_if<std::string>(&value); text != nullptr && IsTextType(column.type)) {
    head::PutText(out.data(), out.size(),
                  std::string_view(*text).substr(0, std::min(TextWidth(column), kMaxText)));
    return;
  }
  // A number into a column of its own type is stored as it is (an undefined
  // double as the stored one).
  switch (column.type) {
    case kDouble:
      if (const auto* d = std::get_if<double>(&value)) {
        return head::PutDouble(out.data(), *d == kUndefDouble ? kStoredUndefDouble : *d);
      }
      break;
    case kReal:
      if (const auto* f = std::get_if<float>(&value)) return head::PutFloat(out.data(), *f);
      break;
    case kInt:
      if (const auto* i = std::get_if<std::int32_t>(&value)) return head::PutInt32(out.data(), *i);
      break;
    case kShort:
      if (const auto* h = std::get_if<std::int16_t>(&value)) return head::PutInt16(out.data(), *h);
      break;
    default: break;
  }
  EncodeStored(column, ConvertForStorage(value, column.type, static_cast<long>(TextWidth(column))),
               out);
}

}  // namespace

void WriteStoredElement(Table& table, const Column& column, long offset,
                        const StoredElement& element) {
  ElementBytes bytes(StoredUnits(column, "tbeppt"));
  EncodeStored(column, element, bytes);
  unit_io::WriteAt(table.file, offset, bytes.data(), bytes.units());
}

std::int32_t RoundedInt(double value, double limit) {
  if (!(std::fabs(value) <= limit)) return kUndefInt;
  const double r = std::round(value);
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()) {
    return kUndefInt;
  }
  return static_cast<std::int32_t>(r);
}

std::int16_t RoundedShort(double value) {
  if (!(std::fabs(value) <= 32767.0)) return kUndefShort;
  return static_cast<std::int16_t>(std::round(value));
}

bool RoundsNonZero(double value) { return !std::isnan(value) && std::round(value) != 0; }

std::int32_t IntFromText(std::string_view text, double limit) {
  double value = kUndefDouble;
  if (!numbers::ReadDouble(text, value) || value == kUndefDouble) return kUndefInt;
  return RoundedInt(value, limit);
}

std::int16_t ShortFromText(std::string_view text) {
  double value = kUndefDouble;
  if (!numbers::ReadDouble(text, value) || value == kUndefDouble) return kUndefShort;
  return RoundedShort(value);
}

const ElementValue& PutValue(const ElementValue& value) {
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
    return numbers::FormatDoubleToReadBack("%.16g", value, width);
  } else if constexpr (std::is_same_v<T, float>) {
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

bool TextAsBoolean(std::string_view text, bool& value) {
  value = false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  std::size_t end = first;
  while (end < text.size() && !blank(text[end])) ++end;
  std::string word(text.substr(first, end - first));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "yes" || word == "y" || word == "true" || word == "t") return value = true;
  if (word == "no" || word == "n" || word == "false" || word == "f") return true;
  double number = kUndefDouble;
  if (!numbers::ReadDouble(text, number) || number == kUndefDouble) return false;
  value = RoundsNonZero(number);
  return true;
}

void ConvertStored(const StoredElement& stored, const std::string& format,
                   ElementValue& value, long maxch) {
  std::visit(
      [&](auto& out) {
        using T = std::decay_t<decltype(out)>;
        out = FromStored<T>(stored, format, maxch);
      },
      value);
}

template <class T>
T ConvertStoredTo(const StoredElement& stored, const std::string& format, long maxch) {
  return FromStored<T>(stored, format, maxch);
}
template double ConvertStoredTo<double>(const StoredElement&, const std::string&, long);
template float ConvertStoredTo<float>(const StoredElement&, const std::string&, long);
template std::int32_t ConvertStoredTo<std::int32_t>(const StoredElement&, const std::string&, long);
template std::int16_t ConvertStoredTo<std::int16_t>(const StoredElement&, const std::string&, long);
template bool ConvertStoredTo<bool>(const StoredElement&, const std::string&, long);
template std::string ConvertStoredTo<std::string>(const StoredElement&, const std::string&, long);

StoredElement ConvertForStorage(const ElementValue& value, int type, long width) {
  const int stored = IsTextType(type) ? -1 : type;
  return std::visit(
      [&](const auto& in) {
        using T = std::decay_t<decltype(in)>;
        return ToStored<T>(in, stored, width);
      },
      value);
}

void GetElement(Table& table, Column& column, int row, ElementValue& value, long maxch) {
  const char* operation = kGetNames[Index(value)];
  const int actual = RowForReading(table, row);
  if (table.type == kTextTable || table.type == kFitsTable) {
    FormatFor(table.type).GetElement(table, column, actual, value, maxch);
    return;
  }
  // tbegp?: the stored element, through the read-ahead that serves element,
  // row and column reads alike (element reads row by row would otherwise
  // refill the file layer's buffer at nearly every cell of a column-ordered
  // table).
  const long offset = ElementOffset(table, column, actual, 1);
  const int units = StoredUnits(column, operation);
  const std::uint8_t* cell = read_ahead::Units(table.file, offset, units);
  if (cell == nullptr) {
    const int stored_type = IsTextType(column.type) ? -1 : column.type;
    Fail(kErrBadArgument, std::string(PrimitiveName(stored_type, false)) + ":  unexpected end of file");
  }
  std::visit(
      [&](auto& out) {
        using T = std::decay_t<decltype(out)>;
        bool null = false;
        if (bulk::DeliverPlain(column, cell, units, maxch, out, null)) return;
        bulk::Deliver(column, cell, bulk::FormatFor<T>(column), bulk::GetPath::kCell, maxch, out, null);
      },
      value);
}

void PutElement(Table& table, Column& column, int row, const ElementValue& given) {
  const ElementValue& value = PutValue(given);
  const char* operation = kPutNames[Index(value)];
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  const int actual = ExtendToRow(table, row);
  table.modified = true;
  if (table.type == kTextTable || table.type == kFitsTable) {
    FormatFor(table.type).PutElement(table, column, actual, value);
    return;
  }
  const long offset = ElementOffset(table, column, actual, 1);
  ElementBytes bytes(StoredUnits(column, operation));  // a bad column type fails before any write
  EncodeValue(column, value, bytes);
  unit_io::WriteAt(table.file, offset, bytes.data(), bytes.units());
}

namespace {

// A put into the row after the last, without a row selection and within
// the rows allocated: the new row's undefined cells (a row-ordered table's
// null row; a column-ordered table's allocated rows hold them already), the
// element and the size record with the new row count, in one step.
bool AppendInPlace(Table& table, Column& column, int row, const ElementValue& value) {
  const bool row_ordered = table.type == kRowOrdered;
  if (table.row_selection || row != table.nrows + 1 || (!row_ordered && row > table.allrows)) {
    return false;
  }
  ElementBytes bytes(StoredUnits(column, kPutNames[Index(value)]));
  EncodeValue(column, value, bytes);
  const long offset = ElementOffset(table, column, row, 1);
  const int nrows = table.nrows, allrows = table.allrows;
  table.nrows = row;
  bool done = false;
  try {
    const auto size = SizeRecordBytes(table);
    const iraf::UnitWrite element{offset, bytes.data(), bytes.units()};
    const iraf::UnitWrite size_record{1, size.data(), head::kSizeRecordBytes / 2};
    if (row_ordered) {
      const Bytes& null_row = table.null_row;
      const std::array<iraf::UnitWrite, 3> writes = {
          iraf::UnitWrite{RowStart(table, row), null_row.data(), static_cast<long>(null_row.size() / 2)},
          element, size_record};
      done = null_row.size() == 2 * static_cast<std::size_t>(std::max(table.allrowlen, 0)) &&
             iraf::PutHeld(table.file, writes);
    } else {
      done = iraf::PutHeld(table.file, std::array<iraf::UnitWrite, 2>{element, size_record});
    }
  } catch (...) {
    table.nrows = nrows;
    table.allrows = allrows;
    throw;
  }
  if (!done) {
    table.nrows = nrows;
    table.allrows = allrows;
    return false;
  }
  NoteHeadWritten(table);
  table.modified = true;
  return true;
}

}  // namespace

bool PutElementInPlace(Table& table, Column& column, int row, const ElementValue& given) {
  if (!table.IsBinary() || table.readonly || table.file == 0 || row < 1 ||
      FileTransaction::Active()) {
    return false;
  }
  const ElementValue& value = PutValue(given);
  if (row > SelectedRows(table)) return AppendInPlace(table, column, row, value);
  const int actual = table.row_selection ? RowForWriting(table, row) : row;
  const long offset = ElementOffset(table, column, actual, 1);
  ElementBytes bytes(StoredUnits(column, kPutNames[Index(value)]));
  EncodeValue(column, value, bytes);
  const iraf::UnitWrite write{offset, bytes.data(), bytes.units()};
  if (!iraf::PutHeld(table.file, write)) return false;
  table.modified = true;
  return true;
}

}  // namespace tables
