/*
 * Maps FITS column keywords onto column descriptors and back. tbftya and tbftyb read an ASCII or
 * binary TFORM into a ColumnMapping: the element type, its length in 2-byte units and a print
 * format. DisplayFormat can then replace that format from TDISP, and a non-identity TSCAL or TZERO
 * widens integer types. BinaryTform, tbftfo and tbfptf build TFORM and TDISP text for new columns.
 * Input that cannot be read goes to Fail with kErrBadArgument.
 */
#include "fits_mapping.h"

#include <cctype>
#include <climits>

#include "columns.h"
#include "descriptor.h"
#include "table_error.h"
#include "text_words.h"

namespace tables::fits {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Digits at `i` as a number (advancing `i`), -1 when there are none; a
// number too large for a column is refused by the caller as unrecognised.
long Number(const std::string& s, std::size_t& i) {
  if (i >= s.size() || !IsDigit(s[i])) return -1;
  long value = 0;
  while (i < s.size() && IsDigit(s[i])) {
    // The value stops growing at INT_MAX/16, so the multiply never overflows. A longer run of
    // digits still counts as too large for a column.
    if (value < INT_MAX / 16) value = value * 10 + (s[i] - '0');
    else value = INT_MAX / 16;
    ++i;
  }
  return value;
}

[[noreturn]] void Unrecognized(const std::string& tform) {
  Fail(kErrBadArgument, "unrecognized TFORM:  `" + tform + "'");
}

bool Scaled(double tscal, double tzero) { return tscal != 1.0 || tzero != 0.0; }

// The print format of a TDISP code, or `fallback` when the code asks for
// more than IRAF's formatter can give: it writes into a line of 1023
// characters, so a wider field fails on every cell, and a precision beyond
// the int range makes it loop.
std::string DisplayFormat(const std::string& tdisp, const std::string& fallback,
                          ColumnMapping& m) {
  constexpr long kFormatterLine = 1023;
  std::string format = PrintFormatFromDisplay(tdisp);
  // FITS right-justifies a logical's T or F in its Lw field, as a
  // boolean's own print format (%6b) does: that is the format it came from.
  if (!tdisp.empty() && (tdisp[0] == 'L' || tdisp[0] == 'l') && format.rfind("%-", 0) == 0) {
    // Drops the '-' flag at index 1, so "%-6b" becomes "%6b".
    format.erase(1, 1);
  }
  // Skips the flags to reach the width. "%-12.5f" gives width 12 and precision 5. An absent width
  // or precision stays -1 and passes the check below.
  std::size_t i = format.find_first_not_of("%-+ #0");
  if (i == std::string::npos) i = format.size();
  const long width = Number(format, i);
  long precision = -1;
  if (i < format.size() && format[i] == '.') precision = Number(format, ++i);
  if (width <= kFormatterLine && precision <= kFormatterLine) return format;
  m.display_refused = true;
  return fallback;
}

}  // namespace

ColumnMapping tbftya(const std::string& tform, const std::string& tdisp, double tscal,
                     double tzero) {
  // Only the first 255 characters are read, and the text is lowered so one switch handles either
  // case.
  const std::string form = Lower(tform.substr(0, 255));
  if (form.empty()) Unrecognized(tform);
  ColumnMapping m;
  m.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(form[0])));
  switch (form[0]) {
    case 'a': {
      std::size_t i = 1;
      const long w = Number(form, i);
      if (w > kMaxTextWidth) Unrecognized(tform);
      // A text column's type is its width negated. A bare "A" gives type -1 and length 0.
      m.type = w > 0 ? -static_cast<int>(w) : -1;
      // Characters round up to 2-byte units: A5 gives type -5 and length 3.
      m.length = w > 0 ? static_cast<int>((w + 1) / 2) : 0;
      break;
    }
    case 'd': m.type = kDouble; m.length = 4; break;
    case 'e':
    case 'f': m.type = kReal; m.length = 2; break;
    case 'i': m.type = kInt; m.length = 2; break;
    default: Unrecognized(tform);
  }
  m.stored_type = m.type;
  m.format = PrintFormatFromDisplay(tform);
  if (!tdisp.empty()) m.format = DisplayFormat(tdisp, m.format, m);
  // Width is read after the '%'. A scaled integer with a field of at most 7 digits fits a real. A
  // wider field, or one with no width, becomes a double.
  if (m.type == kInt && Scaled(tscal, tzero)) {
    std::size_t i = 1;
    const long width = Number(m.format, i);
    if (width >= 0 && width <= 7) {
      m.type = kReal;
      m.length = 2;
    } else {
      m.type = kDouble;
      m.length = 4;
    }
  }
  return m;
}

ColumnMapping tbftyb(const std::string& tform, const std::string& tdisp, double tscal,
                     double tzero, long text_width) {
  const std::string form = Lower(tform);
  std::size_t i = 0;
  while (i < form.size() && form[i] == ' ') ++i;
  // The repeat count is r; when it is absent, r is 1.
  long r = Number(form, i);
  if (r < 0) r = 1;
  // A TFORM that is blank, or only digits, has no letter and is refused.
  if (i >= form.size()) Unrecognized(tform);
  const char letter = form[i++];
  ColumnMapping m;
  m.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  m.nelem = static_cast<int>(r);
  switch (letter) {
    case 'l': m.type = kBoolean; m.length = static_cast<int>(2 * r); break;
    case 'x':
    case 'b':
    case 'i': m.type = kShort; m.length = static_cast<int>(r); break;
    case 'j': m.type = kInt; m.length = static_cast<int>(2 * r); break;
    case 'e': m.type = kReal; m.length = static_cast<int>(2 * r); break;
    case 'd': m.type = kDouble; m.length = static_cast<int>(4 * r); break;
    case 'c':
      // Each complex value is two elements, so that every part is reachable.
      m.type = kDouble;
      m.nelem = static_cast<int>(2 * r);
      m.length = static_cast<int>(8 * r);
      break;
    case 'a': {
      // With r=40 and w=8, the count is 5, the type -8 and the length 5*4=20. A plain "20A" takes
      // w=r=20, giving 1 string of length 10. A repeat that is not a multiple of w loses the
      // remainder.
      long w = text_width > 0 ? text_width : Number(form, i);
      if (w < 0) w = r;
      if (w > kMaxTextWidth) Unrecognized(tform);
      const long count = w > 0 ? r / w : 0;
      m.type = -static_cast<int>(w > 0 ? w : 1);
      m.nelem = static_cast<int>(count);
      m.length = static_cast<int>(count * ((w + 1) / 2));
      break;
    }
    case 'm': Fail(kErrBadArgument, "can't handle complex double precision");
    case 'p': Fail(kErrBadArgument, "can't handle variable length arrays");
    default: Unrecognized(tform);
  }
  m.stored_type = m.type;
  // Only short and int are widened by scaling, to real and double. stored_type keeps the type as
  // it sits in the file.
  if (Scaled(tscal, tzero)) {
    if (m.type == kShort) {
      m.type = kReal;
      m.length = static_cast<int>(2 * r);
    } else if (m.type == kInt) {
      m.type = kDouble;
      m.length = static_cast<int>(4 * r);
    }
  }
  // The format follows the mapped type, so a scaled integer prints as a real.
  m.format = PrintFormat("", m.type, m.length);
  if (!tdisp.empty()) m.format = DisplayFormat(tdisp, m.format, m);
  return m;
}

std::string BinaryTform(int stored_type, int nelem) {
  char letter = 'A';
  switch (stored_type) {
    case kBoolean: letter = 'L'; break;
    case kShort: letter = 'I'; break;
    case kInt: letter = 'J'; break;
    case kReal: letter = 'E'; break;
    case kDouble: letter = 'D'; break;
    default: break;
  }
  // Non-text types give the element count and the letter, e.g. "5J".
  if (letter != 'A') return std::to_string(nelem) + letter;
  const int w = stored_type < 0 ? -stored_type : 1;
  // The text width is -stored_type. A single string gives "8A", and 5 strings of 8 give "40A8".
  // The product is taken in long.
  if (nelem < 2) return std::to_string(w) + "A";
  return std::to_string(static_cast<long>(w) * nelem) + "A" + std::to_string(w);
}

std::string tbftfo(int type, int width, const std::string& format) {
  switch (type) {
    case kShort:
    case kInt: return "I" + std::to_string(width);
    case kReal: {
      std::string code = tbfptf(format);
      // G becomes E for reals. Any code other than E or F is refused.
      if (!code.empty() && code[0] == 'G') code[0] = 'E';
      if (code.empty() || (code[0] != 'E' && code[0] != 'F')) {
        Fail(kErrBadArgument, "Use simple Fortran format for new column in FITS ASCII table");
      }
      return code;
    }
    case kDouble: {
      std::string code = tbfptf(format);
      // For doubles, E and G become D. F is refused with its own message, before the general
      // check.
      if (!code.empty() && (code[0] == 'E' || code[0] == 'G')) code[0] = 'D';
      if (!code.empty() && code[0] == 'F') {
        Fail(kErrBadArgument, "Use E format for double precision in FITS ASCII table");
      }
      if (code.empty() || code[0] != 'D') {
        Fail(kErrBadArgument, "Use simple Fortran format for new column in FITS ASCII table");
      }
      return code;
    }
    case kBoolean:
      Fail(kErrBadArgument, "Boolean column not supported in FITS ASCII table");
    default: return "A" + std::to_string(width);
  }
}

std::string tbfptf(const std::string& format, std::size_t maxlen) {
  static const struct { char letter, code; } kCodes[] = {
      {'f', 'F'}, {'g', 'G'}, {'d', 'I'}, {'e', 'E'}, {'H', 'F'}, {'h', 'F'},
      {'M', 'F'}, {'m', 'F'}, {'b', 'L'}, {'s', 'A'}, {'x', 'Z'}, {'o', 'O'},
  };
  if (format.empty()) Fail(kErrBadArgument, "bad print format `" + format + "'");
  const char letter = format.back();
  char code = 0;
  // The final letter of the format picks the code. An unknown letter leaves code 0 and is refused.
  for (const auto& c : kCodes) {
    if (c.letter == letter) code = c.code;
  }
  if (code == 0) Fail(kErrBadArgument, "bad print format `" + format + "'");
  std::size_t start = 0;
  // A leading '%' and then '-' are skipped, but the checks keep the final letter out of the body.
  if (start < format.size() - 1 && format[start] == '%') ++start;
  if (start < format.size() - 1 && format[start] == '-') ++start;
  const std::string body = format.substr(start, format.size() - 1 - start);
  std::size_t i = 0;
  long w = Number(body, i);
  if (w < 0) w = 0;
  long p = 0;
  const std::size_t dot = body.find('.');
  if (dot != std::string::npos) {
    std::size_t j = dot + 1;
    p = Number(body, j);
    if (p < 0) p = 0;
  }
  std::string result;
  auto coded = [&](long width, long precision) {
    return std::string(1, code) + std::to_string(width) + "." + std::to_string(precision);
  };
  // Hour and minute formats widen both numbers: "%12.3h" has body "12.3" and gives F16.7, while
  // "%8.2m" gives F10.4.
  if (letter == 'H' || letter == 'h') {
    result = coded(w + 4, p + 4);
  } else if (letter == 'M' || letter == 'm') {
    result = coded(w + 2, p + 2);
  } else if (!body.empty() && body[0] == '0' &&
             (letter == 'd' || letter == 'o' || letter == 'x')) {
    result = coded(w, w);
  } else {
    // Any other body is copied as it is: "%12.5f" gives F12.5.
    result = std::string(1, code) + body;
  }
  return result.substr(0, maxlen);
}

long BinaryNull(int stored_type) {
  // An int column gets -2147483647 and a short column -32767. Every other type gets 0, meaning no
  // TNULL.
  if (stored_type == kInt) return -2147483647L;
  if (stored_type == kShort) return -32767L;
  return 0;
}

bool tbfres(const std::string& keyword) {
  // Keywords compare on their first 8 characters, upper-cased. The second list matches by prefix,
  // so NAXIS2 and TFORM12 count as structure.
  const std::string k = Upper(keyword.substr(0, 8));
  for (const char* exact : {"XTENSION", "BITPIX", "PCOUNT", "GCOUNT", "TFIELDS", "END", "THEAP"}) {
    if (k == exact) return true;
  }
  for (const char* prefix : {"NAXIS", "TBCOL", "TFORM", "TTYPE", "TUNIT", "TSCAL", "TZERO",
                             "TNULL", "TDISP", "TDIM"}) {
    if (k.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace tables::fits
