#include "element_access.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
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
#include "transfer.h"
#include "unit_io.h"

namespace tables {
namespace {

constexpr std::size_t kMaxText = 1023;

using bulk::IsTextType;
using bulk::UndefinedOf;

// Names of the element operations, in the order of ElementValue's types.
constexpr std::array<const char*, 6> kGetNames = {"tbegtd", "tbegtr", "tbegti",
                                                  "tbegts", "tbegtb", "tbegtt"};
constexpr std::array<const char*, 6> kPutNames = {"tbeptd", "tbeptr", "tbepti",
                                                  "tbepts", "tbeptb", "tbeptt"};

[[noreturn]] void BadDataType(const char* operation) {
  Fail(kErrDataType, std::string(operation) + ":  bad data type; table or memory corrupted?");
}

// ---- The one conversion -------------------------------------------------------

// An undefined number, a NaN among them.
template <class T>
bool IsUndefinedNumber(T value) {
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

std::string Cut(std::string text, long width) {
  if (width >= 0 && text.size() > static_cast<std::size_t>(width)) text.resize(width);
  return text;
}

// A defined number as another number type.
template <class To, class From>
To NumberAs(From value) {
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
  const TextForm text{&format, maxch};
  switch (s.type) {
    case kBoolean: return ConvertValue<T>(s.boolean, text, undefined);
    case kShort: return ConvertValue<T>(s.short_value, text, undefined);
    case kInt: return ConvertValue<T>(s.int_value, text, undefined);
    case kReal: return ConvertValue<T>(s.real, text, undefined);
    case kDouble:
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
  const TextForm text{nullptr, width};
  StoredElement e;
  e.type = type;
  switch (type) {
    case kDouble: {
      const double d = ConvertValue<double>(value, text);
      e.real8 = d == kUndefDouble ? kStoredUndefDouble : d;
      break;
    }
    case kReal: e.real = ConvertValue<float>(value, text); break;
    case kInt: e.int_value = ConvertValue<std::int32_t>(value, text); break;
    case kShort: e.short_value = ConvertValue<std::int16_t>(value, text); break;
    case kBoolean: e.boolean = ConvertValue<bool>(value, text); break;
    default: return TextForStorage(ConvertValue<std::string>(value, text));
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

// The caller's value as the column stores it: by the rule every route
// shares (a text into a text column as it is, cut to the column; a number
// into a column of its own type as it is, an undefined double as the stored
// one).
void EncodeValue(const Column& column, const ElementValue& value, ElementBytes& out) {
  std::visit([&](const auto& in) { bulk::Encode(column, in, out.data()); }, value);
}

}  // namespace

float RealOf(double value) {
  if (std::isnan(value) || value == kUndefDouble) return kUndefReal;
  const float real = static_cast<float>(value);
  return std::isinf(real) ? kUndefReal : real;
}

std::int32_t RoundedInt(double value) {
  const double r = std::round(value);
  return std::fabs(r) <= 2147483647.0 ? static_cast<std::int32_t>(r) : kUndefInt;
}

std::int16_t RoundedShort(double value) {
  const double r = std::round(value);
  return std::fabs(r) <= 32767.0 ? static_cast<std::int16_t>(r) : kUndefShort;
}

bool RoundsNonZero(double value) { return !std::isnan(value) && std::round(value) != 0; }

std::int32_t IntFromText(std::string_view text) {
  double value = kUndefDouble;
  if (!numbers::ReadDouble(text, value) || value == kUndefDouble) return kUndefInt;
  return RoundedInt(value);
}

template <class To, class From>
To ConvertValue(const From& in, const TextForm& text, bool* undefined) {
  To out{};
  bool none = false;
  if constexpr (std::is_same_v<From, std::string>) {
    if constexpr (std::is_same_v<To, std::string>) {
      out = in;
      none = IsUndefinedText(in);
    } else if constexpr (std::is_same_v<To, bool>) {
      none = !TextAsBoolean(in, out);
    } else if constexpr (std::is_same_v<To, float>) {
      // The float nearest the text itself, not its double rounded again.
      out = kUndefReal;
      numbers::ReadReal(in, out);
      none = out == kUndefReal;
    } else {
      double d = kUndefDouble;
      numbers::ReadDouble(in, d);
      out = ConvertValue<To>(d, text, &none);
    }
  } else if constexpr (std::is_same_v<From, bool>) {
    if constexpr (std::is_same_v<To, std::string>) {
      out = text.print_format != nullptr ? Cut(iraf::FormatBool(*text.print_format, in), text.width)
                                         : std::string(BooleanText(in));
    } else {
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
      out = !none && RoundsNonZero(static_cast<double>(in));
    } else {
      out = none ? UndefinedOf<To>() : NumberAs<To>(in);
      none = out == UndefinedOf<To>();
    }
  }
  if (undefined != nullptr) *undefined = none;
  return out;
}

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

template <class T>
T ConvertStoredTo(const StoredElement& stored, const std::string& format, long maxch,
                  bool* undefined) {
  return FromStored<T>(stored, format, maxch, undefined);
}

template <class T>
StoredElement ConvertForStorage(const T& value, int type, long width) {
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
        bulk::Deliver(column, cell, bulk::FormatFor<T>(column), maxch, out, null);
      },
      value);
}

void PutElement(Table& table, Column& column, int row, const ElementValue& given) {
  const ElementValue& value = PutValue(given);
  const char* operation = kPutNames[Index(value)];
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
  // A value the table cannot hold is refused before the table grows.
  std::visit([&](const auto& in) { CheckPutValues(table, column, row, std::span(&in, 1)); }, value);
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
