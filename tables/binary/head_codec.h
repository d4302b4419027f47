// Byte layout of a binary table file's head: the size record, the frames of
// the header-parameter records, the column records, and the stored
// undefined values that fill the null row. Every number is big-endian;
// text is one byte per character, zero-padded, unterminated when it fills
// its field. Positions are in 2-byte units counted from 1.
#ifndef KELM_TABLES_BINARY_HEAD_CODEC_H_
#define KELM_TABLES_BINARY_HEAD_CODEC_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor.h"

namespace tables::head {

constexpr int kSizeRecordBytes = 48;
constexpr int kParameterRecordBytes = 80;
constexpr int kColumnRecordBytes = 64;
constexpr int kNameFieldBytes = 20;
constexpr int kUnitsFieldBytes = 20;
constexpr int kFormatFieldBytes = 8;
constexpr int kFormatVersion = 3;

// Stored undefined values (bit patterns).
constexpr std::uint16_t kStoredUndefShort = 0x8001;
constexpr std::uint32_t kStoredUndefInt = 0x80000001u;
constexpr std::uint32_t kStoredUndefReal = 0x7EF0BDC2u;
constexpr std::uint64_t kStoredUndefDouble = 0x47DE17B84357691Bull;

// ---- Big-endian scalars ------------------------------------------------------
void PutInt16(std::uint8_t* out, std::int16_t value);
void PutInt32(std::uint8_t* out, std::int32_t value);
void PutUint32(std::uint8_t* out, std::uint32_t value);
void PutUint64(std::uint8_t* out, std::uint64_t value);
void PutFloat(std::uint8_t* out, float value);
void PutDouble(std::uint8_t* out, double value);
// The getters are inline: bulk reads take every cell of a column through
// them.
inline std::uint32_t GetUint32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
         (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}
inline std::int16_t GetInt16(const std::uint8_t* in) {
  return static_cast<std::int16_t>((std::uint16_t{in[0]} << 8) | in[1]);
}
inline std::int32_t GetInt32(const std::uint8_t* in) {
  return static_cast<std::int32_t>(GetUint32(in));
}
inline float GetFloat(const std::uint8_t* in) { return std::bit_cast<float>(GetUint32(in)); }
inline double GetDouble(const std::uint8_t* in) {
  const std::uint64_t bits = (std::uint64_t{GetUint32(in)} << 32) | GetUint32(in + 4);
  return std::bit_cast<double>(bits);
}

// Text into a fixed field: cut to the width, the rest zero.
void PutText(std::uint8_t* out, std::size_t width, std::string_view text);
// Text out of a fixed field: up to the first 0 or the whole width.
std::string GetText(const std::uint8_t* in, std::size_t width);

// ---- Head layout -------------------------------------------------------------
// Start of data in 2-byte units: 25 + 40 x parameters + 32 x columns.
int DataStart(int maxpar, int maxcols);
// First unit of parameter record n and of column record j (both from 1).
long ParameterRecordUnit(int n);
long ColumnRecordUnit(int maxpar, int j);

struct SizeRecord {
  int npar = 0, maxpar = 0, nrows = 0, allrows = 0, ncols = 0, maxcols = 0;
  int rowlen = 0, allrowlen = 0, type = 0, version = 0;
  bool operator==(const SizeRecord&) const = default;
};
// The version is always written as 3; ints 11 and 12 are 0.
std::array<std::uint8_t, kSizeRecordBytes> EncodeSizeRecord(const SizeRecord& size);
SizeRecord DecodeSizeRecord(const std::uint8_t* in);

std::array<std::uint8_t, kColumnRecordBytes> EncodeColumnRecord(const Column& column);
// Fills number, offset, length, types, element count, scale, zero, name,
// units and print format. An old character column (type 2) becomes text of
// twice its field length; its stored type stays 2.
// False, with nothing derived from the record, when it cannot describe a
// column of a row of `row_length` units: a data type no column has, or a
// field that holds less than one element or does not lie inside the row.
[[nodiscard]] bool DecodeColumnRecord(const std::uint8_t* in, int row_length, Column& column);

// Element size in 2-byte units of a text column type (-n): (n + 1) / 2.
int TextElementSize(int type);
// Element size in 2-byte units of a data type as a file stores it: boolean,
// int and real 2, short 1, double 4, text as above, an old character column
// its whole field of `length` units; 0 for a type no column has.
std::int64_t StoredElementUnits(int type, int length);
// Element count from the field length and data type; never below 1.
int ElementCount(const Column& column);

// Fills the column's field of a null row (file byte order) with the stored
// undefined value of its type. Fields reaching past the row are cut.
void FillNullField(std::vector<std::uint8_t>& row, const Column& column);

}  // namespace tables::head

#endif  // KELM_TABLES_BINARY_HEAD_CODEC_H_
