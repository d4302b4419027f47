/*
 * Tests the head codec: the 48-byte big-endian size record and its version, the unit positions of
 * parameter and column records and of the data, how text fields of a column record are cut and
 * restored, element counts per type, refusal of records that cannot fit a row, and the stored
 * undefined values written into a null row.
 */
#include "head_codec.h"

#include <cstring>

#include "binary_test_support.h"

namespace tables {
namespace {

using testing::Bytes;

TEST(HeadCodec, SizeRecordBytesAreBigEndianWithVersionThree) {
  // Version 1 goes in; the encoded and decoded version is 3.
  head::SizeRecord size{2, 5, 10, 100, 3, 7, 9, 12, 11, /*version*/ 1};
  auto bytes = head::EncodeSizeRecord(size);
  const std::uint8_t expected[48] = {
      0, 0, 0, 2,  0, 0, 0, 5,  0, 0, 0, 10, 0, 0, 0, 100,
      0, 0, 0, 3,  0, 0, 0, 7,  0, 0, 0, 9,  0, 0, 0, 12,
      0, 0, 0, 11, 0, 0, 0, 3,  0, 0, 0, 0,  0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes.data(), expected, 48));
  head::SizeRecord back = head::DecodeSizeRecord(bytes.data());
  EXPECT_EQ(back.allrows, 100);
  EXPECT_EQ(back.version, 3);
}

TEST(HeadCodec, DataStartAndRecordPositions) {
  // Units are 2 bytes, numbered from 1, so unit 25 starts at byte 48, just after the size record.
  // A parameter record is 40 units and a column record 32: 2 parameters and 3 columns give 25 + 80
  // + 96.
  EXPECT_EQ(head::DataStart(0, 0), 25);  // byte 48
  EXPECT_EQ(head::DataStart(2, 3), 25 + 80 + 96);
  EXPECT_EQ(head::ColumnRecordUnit(2, 1), 25 + 80);  // byte 48 + 160
  EXPECT_EQ(head::ColumnRecordUnit(2, 3), 25 + 80 + 64);
  // 25 + 40 = 65: the second parameter record starts one record after the first.
  EXPECT_EQ(head::ParameterRecordUnit(2), 65);
}

TEST(HeadCodec, ColumnRecordTextFields) {
  struct Case {
    std::string name, format;
    Bytes name_field, format_field;
    std::string name_back, format_back;
  };
  auto field = [](const std::string& s, std::size_t width) {
    Bytes b(width, 0);
    for (std::size_t i = 0; i < s.size() && i < width; ++i) b[i] = s[i];
    return b;
  };
  // The format is stored without its '%' and gets it back on decode. The third case keeps only 8
  // characters after the '%', so "%123456789x" returns as "%12345678".
  const Case cases[] = {
      // exactly 20 characters: no terminator, read back whole
      {"abcdefghijklmnopqrst", "%12.5f", field("abcdefghijklmnopqrst", 20),
       field("12.5f", 8), "abcdefghijklmnopqrst", "%12.5f"},
      // longer texts are cut to the field
      {"abcdefghijklmnopqrstuvwxy", "%-25.16e", field("abcdefghijklmnopqrst", 20),
       field("-25.16e", 8), "abcdefghijklmnopqrst", "%-25.16e"},
      {"n", "%123456789x", field("n", 20), field("12345678", 8), "n", "%12345678"},
  };
  for (const Case& c : cases) {
    Column column;
    column.number = 2;
    column.offset = 6;
    column.length = 4;
    column.type = kDouble;
    column.name = c.name;
    column.units = "km";
    column.format = c.format;
    auto bytes = head::EncodeColumnRecord(column);
    EXPECT_EQ(head::GetInt32(bytes.data()), 2);
    EXPECT_EQ(head::GetInt32(bytes.data() + 4), 6);
    EXPECT_EQ(head::GetInt32(bytes.data() + 8), 4);
    EXPECT_EQ(head::GetInt32(bytes.data() + 12), kDouble);
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 36), c.name_field) << c.name;
    EXPECT_EQ(Bytes(bytes.begin() + 56, bytes.end()), c.format_field) << c.format;
    Column back;
    ASSERT_TRUE(head::DecodeColumnRecord(bytes.data(), 10, back));
    EXPECT_EQ(back.name, c.name_back);
    EXPECT_EQ(back.units, "km");
    EXPECT_EQ(back.format, c.format_back);
    // A 4-unit double field holds one element.
    EXPECT_EQ(back.nelem, 1);
  }
}

TEST(HeadCodec, ElementCountsAndOldCharacterColumns) {
  struct Case { int type, length, stored_type_read, type_after, nelem; };
  // Element counts are the length divided by the element size: boolean 6/2, int 8/2, double 12/4,
  // -5 text 9/3. An old character column keeps its stored type but reads as -8, 8 characters in 4
  // units.
  const Case cases[] = {
      {kBoolean, 6, kBoolean, kBoolean, 3}, {kShort, 3, kShort, kShort, 3},
      {kInt, 8, kInt, kInt, 4},             {kReal, 2, kReal, kReal, 1},
      {kDouble, 12, kDouble, kDouble, 3},   {-5, 9, -5, -5, 3},
      {kOldCharacter, 4, kOldCharacter, -8, 1},
  };
  for (const Case& c : cases) {
    Bytes record = testing::ColumnRecord(1, 0, c.length, c.type, "c", "g");
    Column column;
    ASSERT_TRUE(head::DecodeColumnRecord(record.data(), c.length, column));
    EXPECT_EQ(column.stored_type, c.stored_type_read) << c.type;
    EXPECT_EQ(column.type, c.type_after) << c.type;
    EXPECT_EQ(column.nelem, c.nelem) << c.type;
  }
}

TEST(HeadCodec, DamagedColumnRecordsAreRefused) {
  // A row of 33 units; each record names a field that cannot be a column
  // of it.
  struct Case { const char* what; int offset, length, type; };
  const Case cases[] = {
      {"most negative type", 0, 1, INT32_MIN},
      {"unknown type", 0, 2, 5},
      {"type 0", 0, 2, 0},
      {"old character beyond 2^30", 0, (1 << 30) + 1, kOldCharacter},
      {"old character of no length", 0, 0, kOldCharacter},
      {"array far beyond the row", 0, 223696213 * 2, kInt},
      {"field past the row's end", 30, 4, kReal},
      {"negative offset", -1, 2, kInt},
      {"offset and length overflowing", INT32_MAX, INT32_MAX, kShort},
      {"no length", 0, 0, kShort},
      {"text wider than its field", 0, 4, -10},
      {"half a boolean", 0, 1, kBoolean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes record = testing::ColumnRecord(1, c.offset, c.length, c.type, "c", "");
    Column column;
    EXPECT_FALSE(head::DecodeColumnRecord(record.data(), 33, column));
  }
  // A field that ends exactly at the row's end is whole.
  Bytes record = testing::ColumnRecord(1, 29, 4, kDouble, "c", "");
  Column column;
  EXPECT_TRUE(head::DecodeColumnRecord(record.data(), 33, column));
  EXPECT_EQ(head::TextElementSize(INT32_MIN), 1 << 30);
}

TEST(HeadCodec, NullRowHoldsStoredUndefinedValues) {
  // short[3] at 0, boolean at 3, double at 5, real at 9, text(3) at 11, int at 13
  struct Spec { int type, offset, length; };
  const Spec specs[] = {{kShort, 0, 3}, {kBoolean, 3, 2}, {kDouble, 5, 4},
                        {kReal, 9, 2},  {-3, 11, 2},      {kInt, 13, 2}};
  // The 0xAA fill shows which bytes no field touches.
  Bytes row(2 * 16, 0xAA);
  for (const Spec& s : specs) {
    Column column;
    column.type = s.type;
    column.offset = s.offset;
    column.length = s.length;
    head::FillNullField(row, column);
  }
  // The byte offsets are twice the unit offsets: short 0 to 5, boolean 6 to 9, double 10 to 17,
  // real 18 to 21, text 22 to 25, int 26 to 29.
  const Bytes expected = {
      0x80, 0x01, 0x80, 0x01, 0x80, 0x01,              // short x3
      0, 0, 0, 0,                                      // boolean false
      0x47, 0xDE, 0x17, 0xB8, 0x43, 0x57, 0x69, 0x1B,  // 1.6e38 as a double
      0x7E, 0xF0, 0xBD, 0xC2,                          // 1.6e38 as a real
      0, 0, 0, 0,                                      // text
      0x80, 0x00, 0x00, 0x01,                          // int
      0xAA, 0xAA};                                     // beyond the fields
  EXPECT_EQ(row, expected);
  // Byte 10 is unit 5, the double's offset.
  EXPECT_EQ(head::GetDouble(row.data() + 10), 1.6e38);
  EXPECT_EQ(head::GetFloat(row.data() + 18), 1.6e38f);
}

TEST(HeadCodec, NullFieldNeverWritesPastTheRow) {
  // The row is 2 units, so the double starting at unit 1 has no whole element that fits.
  Bytes row(4, 0);
  Column column;
  column.type = kDouble;
  column.offset = 1;
  column.length = 4;  // reaches 6 units into a 2-unit row
  head::FillNullField(row, column);
  EXPECT_EQ(row.size(), 4u);
  EXPECT_EQ(row[2], 0);  // an element cut by the row's end is left zero
}

}  // namespace
}  // namespace tables
