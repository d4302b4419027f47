/*
 * Encodes and decodes the pieces of a binary table's head. Numbers are stored big-endian, as
 * integers or as IEEE bit patterns, and text goes into fixed-width, NUL-padded fields. The codec
 * handles the twelve-word size record and column records, with name, units and format at bytes 16,
 * 36 and 56. It also computes the unit positions of records, counted from 1 in 2-byte units.
 * Column records are checked before they are decoded into a Column. A null row's field is filled
 * with stored undefined values.
 */
#include "head_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tables::head {

// The most significant byte comes first, whatever the host's byte order.
void PutUint32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// The high 32 bits are written first, keeping the whole value big-endian.
void PutUint64(std::uint8_t* out, std::uint64_t value) {
  PutUint32(out, static_cast<std::uint32_t>(value >> 32));
  PutUint32(out + 4, static_cast<std::uint32_t>(value));
}

void PutInt16(std::uint8_t* out, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  out[0] = static_cast<std::uint8_t>(bits >> 8);
  out[1] = static_cast<std::uint8_t>(bits);
}

void PutInt32(std::uint8_t* out, std::int32_t value) {
  PutUint32(out, static_cast<std::uint32_t>(value));
}

// The float's bits are stored unchanged; no numeric conversion takes place.
void PutFloat(std::uint8_t* out, float value) {
  PutUint32(out, std::bit_cast<std::uint32_t>(value));
}

void PutDouble(std::uint8_t* out, double value) {
  PutUint64(out, std::bit_cast<std::uint64_t>(value));
}

// For example, width 4 and "ab" give 'a','b',0,0. Text longer than the width is cut, and text that
// fills the field exactly has no NUL.
void PutText(std::uint8_t* out, std::size_t width, std::string_view text) {
  std::memset(out, 0, width);
  std::size_t n = std::min(width, text.size());
  std::memcpy(out, text.data(), n);
}

// Reading stops at the first NUL or at the width, so a full field yields width characters.
std::string GetText(const std::uint8_t* in, std::size_t width) {
  std::size_t n = 0;
  while (n < width && in[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(in), n);
}

// The 24 units before unit 25, then maxpar parameter slots of 40 units and maxcols column slots of
// 32 units. For example, maxpar 5 and maxcols 10 give 25 + 200 + 320 = 545.
int DataStart(int maxpar, int maxcols) {
  return 25 + 40 * maxpar + 32 * maxcols;
}

long ParameterRecordUnit(int n) { return 25 + 40L * (n - 1); }

// Column records follow all maxpar parameter slots. For example, maxpar 5 and j = 3 give 25 + 200
// + 64 = 289.
long ColumnRecordUnit(int maxpar, int j) {
  return 25 + 40L * maxpar + 32L * (j - 1);
}

std::array<std::uint8_t, kSizeRecordBytes> EncodeSizeRecord(const SizeRecord& size) {
  std::array<std::uint8_t, kSizeRecordBytes> out{};
  // Word 10 is always kFormatVersion, not size.version, and the last two words are zero.
  const int ints[12] = {size.npar,   size.maxpar, size.nrows,  size.allrows,
                        size.ncols,  size.maxcols, size.rowlen, size.allrowlen,
                        size.type,   kFormatVersion, 0,          0};
  for (int i = 0; i < 12; ++i) PutInt32(out.data() + 4 * i, ints[i]);
  return out;
}

SizeRecord DecodeSizeRecord(const std::uint8_t* in) {
  SizeRecord size;
  size.npar = GetInt32(in);
  size.maxpar = GetInt32(in + 4);
  size.nrows = GetInt32(in + 8);
  size.allrows = GetInt32(in + 12);
  size.ncols = GetInt32(in + 16);
  size.maxcols = GetInt32(in + 20);
  size.rowlen = GetInt32(in + 24);
  size.allrowlen = GetInt32(in + 28);
  size.type = GetInt32(in + 32);
  // Only ten words are read; the two words after the version are ignored.
  size.version = GetInt32(in + 36);
  return size;
}

std::array<std::uint8_t, kColumnRecordBytes> EncodeColumnRecord(const Column& column) {
  std::array<std::uint8_t, kColumnRecordBytes> out{};
  PutInt32(out.data(), column.number);
  PutInt32(out.data() + 4, static_cast<std::int32_t>(column.offset));
  PutInt32(out.data() + 8, column.length);
  PutInt32(out.data() + 12, column.type);
  PutText(out.data() + 16, kNameFieldBytes, column.name);
  PutText(out.data() + 36, kUnitsFieldBytes, column.units);
  // The format is stored without its first character, and decoding puts a "%" back in front.
  std::string format = column.format.empty() ? "" : column.format.substr(1);
  PutText(out.data() + 56, kFormatFieldBytes, format);
  return out;
}

bool DecodeColumnRecord(const std::uint8_t* in, int row_length, Column& column) {
  const std::int32_t offset = GetInt32(in + 4);
  const std::int32_t length = GetInt32(in + 8);
  const std::int32_t type = GetInt32(in + 12);
  const std::int64_t element = StoredElementUnits(type, length);
  // For example, an int field (2 units) at offset 10 with length 2 passes for row_length 12 but is
  // refused for 11. Nothing in `column` changes on refusal.
  if (element <= 0 || offset < 0 || length < element ||
      std::int64_t{offset} + length > row_length) {
    return false;
  }
  column.number = GetInt32(in);
  column.offset = offset;
  column.length = length;
  column.type = type;
  column.stored_type = type;
  column.scale = 1.0;
  column.zero = 0.0;
  column.name = GetText(in + 16, kNameFieldBytes);
  column.units = GetText(in + 36, kUnitsFieldBytes);
  column.format = "%" + GetText(in + 56, kFormatFieldBytes);
  // For example, length 5 gives type -10, TextElementSize (1 + 10) / 2 = 5 units, and so one
  // element.
  if (type == kOldCharacter) column.type = -2 * length;
  column.nelem = ElementCount(column);
  return true;
}

std::int64_t StoredElementUnits(int type, int length) {
  switch (type) {
    case kBoolean:
    case kInt:
    case kReal:
      return 2;
    case kShort:
      return 1;
    case kDouble:
      return 4;
    case kOldCharacter:  // text of twice the field length: one element
      return length;
    default:
      return type < 0 ? TextElementSize(type) : 0;
  }
}

// Two characters share a unit, rounded up: -5 and -6 both give 3. Non-negative types give 1.
int TextElementSize(int type) {
  // Negated in 64 bits: the most negative int is no text width, yet a file
  // may hold it.
  return type < 0 ? static_cast<int>((1 - std::int64_t{type}) / 2) : 1;
}

int ElementCount(const Column& column) {
  int length = column.length;
  int count;
  switch (column.type) {
    case kBoolean:
    case kInt:
    case kReal:
      count = length / 2;
      break;
    case kShort:
      count = length;
      break;
    case kDouble:
      count = length / 4;
      break;
    default: {
      int size = TextElementSize(column.type);
      // For a non-negative type not listed above, the size is 1, so the count is the length.
      count = size > 0 ? length / size : 1;
    }
  }
  // For example, a double of length 9 gives 2 elements, and a length of 0 still counts as 1.
  return std::max(count, 1);
}

void FillNullField(std::vector<std::uint8_t>& row, const Column& column) {
  // The field is clipped to the row's bytes and zeroed first.
  if (column.offset < 0) return;
  std::size_t begin = static_cast<std::size_t>(column.offset) * 2;
  std::size_t end = begin + static_cast<std::size_t>(std::max(column.length, 0)) * 2;
  end = std::min(end, row.size());
  if (begin >= end) return;
  std::uint8_t* field = row.data() + begin;
  std::size_t bytes = end - begin;
  std::memset(field, 0, bytes);
  auto fill = [&](std::size_t size, auto put) {
    // Only whole elements are filled, so a trailing partial element stays zero.
    for (std::size_t at = 0; at + size <= bytes; at += size) put(field + at);
  };
  switch (column.type) {
    case kShort:
      fill(2, [](std::uint8_t* p) { PutInt16(p, static_cast<std::int16_t>(kStoredUndefShort)); });
      break;
    case kInt:
      fill(4, [](std::uint8_t* p) { PutUint32(p, kStoredUndefInt); });
      break;
    case kReal:
      fill(4, [](std::uint8_t* p) { PutUint32(p, kStoredUndefReal); });
      break;
    case kDouble:
      fill(8, [](std::uint8_t* p) { PutUint64(p, kStoredUndefDouble); });
      break;
    default:  // boolean false, text and anything else: zero bytes
      break;
  }
}

}  // namespace tables::head
