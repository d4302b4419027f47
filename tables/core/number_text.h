// Numbers as text and text as numbers: the one place where the table
// library turns decimal text into doubles and doubles into text.
//
// Reading gives the correctly rounded double (or float) of a decimal text.
// Printing gives the correctly rounded digits of a value at the precision
// a print format asks for, laid out by IRAF's conventions, which stored
// files and peers rely on:
//   - formats are IRAF's: "%[-][0][width][.precision]letter", with literal
//     text around the conversion;
//   - "e" and "g" count significant digits; an exponent is written "E",
//     without "+" and without leading zeros ("%15.7g" of 1e10 gives
//     "1.000000E10");
//   - "g" writes a number in fixed notation when that is not longer than
//     its exponent form at the same precision, and then ends it with a
//     point and no trailing zeros ("%g" of 3.0 gives "3.", of 0.1 "0.1");
//     the exponent form keeps its trailing zeros;
//   - "h" and "m" are sexagesimal ("%12.2h" of 12.5 gives " 12:30:00.00",
//     "%10.1m" gives "   12:30.0"); "H" and "M" first divide by 15;
//   - undefined values, infinities and NaNs print as "INDEF", padded to
//     the field;
//   - a number wider than the format's field is printed with fewer
//     significant digits (fewer decimals, or the exponent form) until it
//     fits; when even one digit does not fit, the shortest form is printed
//     and overflows the field, as integers do;
//   - where rounding to the digits printed would carry a number past the
//     largest double (a real's: the largest float), so that its text would
//     read back as no number, the nearest digits below are printed instead
//     (DBL_MAX to 3 digits is "1.79E308", not "1.80E308").
// A caller that can hold only `limit` characters gets a text of at most
// that many: fewer digits again, or, when not even the shortest form fits,
// `limit` characters "*" (never a number cut into another number; INDEF is
// cut, as no part of it reads as a number).
#ifndef KELM_TABLES_CORE_NUMBER_TEXT_H_
#define KELM_TABLES_CORE_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tables {

// In-memory undefined values.
constexpr double kUndefDouble = 1.6e308;
constexpr float kUndefReal = 1.6e38f;
constexpr std::int32_t kUndefInt = -2147483647;
constexpr std::int16_t kUndefShort = -32767;
// The text form of any undefined number.
inline constexpr const char* kUndefText = "INDEF";

namespace numbers {

// ---- Reading ------------------------------------------------------------------
// The number that begins at `pos` of `text`, after blanks and tabs, in the
// forms IRAF's ctod reads: an optional sign; digits with an optional point
// (at least one digit); an optional exponent of "e", "E", "d" or "D", an
// optional sign and digits. Sexagesimal "h:m:s" (any number of fields,
// the last with an optional fraction; "12:30" is 12.5) is computed exactly
// and rounded once. "INDEF", and any letters right after it, reads as the undefined
// value; so does a number beyond the type's range. A number too small for
// the type reads as zero of its sign.
//
// On success `pos` is just past the number; otherwise nothing changes and
// the result is false.
bool ReadDouble(std::string_view text, std::size_t& pos, double& value);
bool ReadReal(std::string_view text, std::size_t& pos, float& value);
// The same from the start of `text`; what follows the number is ignored.
bool ReadDouble(std::string_view text, double& value);
bool ReadReal(std::string_view text, float& value);
// Both from one reading of the text, for a store that keeps the double and
// must still give the text's own nearest float (which the double, rounded
// again, may miss: "7.038531e-26", "3.4028235677973366e38").
bool ReadDoubleAndReal(std::string_view text, double& value, float& real);

// ---- Plain decimals -------------------------------------------------------------
// Most numbers in tables are plain decimals of few digits: "-12", "2.50",
// "0.001", "5.", ".5". What one scan of such a text finds, for a reader
// that takes a word's shape and its value from the one scan.
struct PlainDecimal {
  std::uint64_t digits = 0;        // all the digits, as one integer
  std::size_t integer_digits = 0;  // before the point
  std::size_t decimals = 0;        // after the point
  std::size_t length = 0;          // the characters scanned
  bool sign = false;               // a sign came first
  bool negative = false;
  bool point = false;
};
// At most this many digits, which a uint64 holds.
constexpr std::size_t kMostPlainDigits = 19;
// Scans [+-]digits[.digits] from the start of `text` up to the first
// character that is no part of it (plain.length). False when it holds no
// digit, or more than kMostPlainDigits.
bool ScanPlainDecimal(std::string_view text, PlainDecimal& plain);
// The value of a scanned decimal (the whole text: what ReadDouble reads
// of it) where its digits are an integer below 2^53 and it has at most 22
// decimals: that integer divided by a power of ten a double holds
// exactly, one division rounded correctly as the decimal's own value is.
// False for any other, which ReadDouble must read.
bool PlainDecimalDouble(const PlainDecimal& plain, double& value);
// What ReadDoubleAndReal gives of the scanned `text` (all of it): by
// PlainDecimalDouble where it can, else read from the text's digits.
void PlainDecimalDoubleAndReal(std::string_view text, const PlainDecimal& plain, double& value,
                               float& real);

// ---- Printing -----------------------------------------------------------------
// One value through a print format, with the conventions above. The first
// conversion takes the value ("%w" and "%t" take none: "%5w" gives 5
// blanks, "%5t" blanks up to column 5); the text after it is kept up to the
// next conversion. `limit` below 0 sets no limit. Letters: d, u, r
// (decimal integers; a double is rounded half away from zero), x, o (hex
// and octal), e, f, g, s (as g), h, m, H, M, z ("(value,0)" in exponent
// form), b ("YES" or "NO"), c (a character), w, t. Any other letter, or none
// after a "%", is a TableError.
std::string FormatDouble(std::string_view format, double value, long limit = -1);
std::string FormatReal(std::string_view format, float value, long limit = -1);

// A double kept as text and read again later (header parameters, text-table
// cells, numbers put into text cells): as FormatDouble, except that where
// the format asks for 16 significant digits ("e", "g" or "s" at precision
// 16, or at none) and those would read back as another number, or as none
// (DBL_MAX, the smallest normals), the value is written with 17, which
// always read back as itself.
std::string FormatDoubleToReadBack(std::string_view format, double value, long limit = -1);
// A double printed through a print format of any precision and read again
// later (text-table cells): the format's own text where that reads back as
// the same double (its sign included); otherwise the same conversion with
// more digits, the field widened to hold them: more decimals for "f", "h"
// and "m" where some number of them reads back, else the 16 or 17
// significant digits of the rule above ("%8.3g" of 1/3 gives
// "0.3333333333333333", "%6.2f" of 1e-7 "0.0000001"). Undefined values,
// infinities and NaNs print as FormatDouble prints them.
std::string FormatDoubleKeepingValue(std::string_view format, double value);
// The significant digits, 16 or 17, that rule gives the value.
int ReadBackDigits(double value);
// Whether the format's conversion prints a real's 7 significant digits
// ("e", "g" or "s" at precision 7): a text table's real column.
bool AsksForRealDigits(std::string_view format);
// A real kept as text and read again later (header parameters, text-table
// real cells): as FormatReal, except that where the format asks for 7
// significant digits and those would read back as another float, the value
// is written with 8 or 9, which always read back as itself.
std::string FormatRealToReadBack(std::string_view format, float value, long limit = -1);
std::string FormatInt(std::string_view format, long value, long limit = -1);

}  // namespace numbers
}  // namespace tables

#endif  // KELM_TABLES_CORE_NUMBER_TEXT_H_
