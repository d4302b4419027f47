#include "number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

#include "table_error.h"

namespace tables::numbers {
namespace {

// ---- Decimal digit strings ---------------------------------------------------------
// Exact arithmetic on non-negative decimals held as digit strings, for the
// sexagesimal forms, whose factors of 60 no double holds exactly.

struct Decimal {
  std::string integer = "0";  // no leading zeros except a lone "0"
  std::string fraction;       // digits after the point
};

void TrimLeadingZeros(std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    digits = "0";
  } else {
    digits.erase(0, first);
  }
}

// The decimal whose digits are `all` with the last `decimals` of them after
// the point.
Decimal Split(std::string all, std::size_t decimals) {
  if (all.size() <= decimals) all.insert(0, decimals - all.size() + 1, '0');
  Decimal d;
  d.integer = all.substr(0, all.size() - decimals);
  d.fraction = all.substr(all.size() - decimals);
  TrimLeadingZeros(d.integer);
  return d;
}

// The exact value of a double's magnitude: a double has at most as many
// fraction digits as it has fraction bits.
Decimal ExactDecimal(double magnitude) {
  int decimals = 0;
  if (magnitude != 0) decimals = std::clamp(52 - std::ilogb(magnitude), 0, 1074);
  std::string text(static_cast<std::size_t>(decimals) + 330, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                    std::chars_format::fixed, decimals);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return Split(text, 0);
  std::string fraction = text.substr(point + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return Split(text.substr(0, point) + fraction, fraction.size());
}

// digits * factor + addend, for a small factor and addend.
void MultiplyAdd(std::string& digits, int factor, int addend) {
  int carry = addend;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const int v = (*it - '0') * factor + carry;
    *it = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  for (; carry > 0; carry /= 10) digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
  TrimLeadingZeros(digits);
}

void MultiplyBy(Decimal& d, int factor) {
  std::string all = d.integer + d.fraction;
  MultiplyAdd(all, factor, 0);
  d = Split(std::move(all), d.fraction.size());
}

// Rounds to `decimals` fraction digits, a tie to the even neighbour.
void RoundTo(Decimal& d, std::size_t decimals) {
  if (d.fraction.size() <= decimals) {
    d.fraction.append(decimals - d.fraction.size(), '0');
    return;
  }
  const char next = d.fraction[decimals];
  const bool beyond = d.fraction.find_first_not_of('0', decimals + 1) != std::string::npos;
  const char kept = decimals > 0 ? d.fraction[decimals - 1] : d.integer.back();
  const bool up = next > '5' || (next == '5' && (beyond || (kept - '0') % 2 == 1));
  d.fraction.resize(decimals);
  if (!up) return;
  std::string all = d.integer + d.fraction;
  MultiplyAdd(all, 1, 1);
  d = Split(std::move(all), decimals);
}

// Divides in place; returns the remainder.
int DivideBy(std::string& digits, int divisor) {
  int remainder = 0;
  for (char& c : digits) {
    const int v = remainder * 10 + (c - '0');
    c = static_cast<char>('0' + v / divisor);
    remainder = v % divisor;
  }
  TrimLeadingZeros(digits);
  return remainder;
}

// ---- Reading -----------------------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal exponents beyond any double's, kept as this.
constexpr long kExponentLimit = 100000000;

// A number as it was found in a text: undefined, a decimal in the form
// from_chars takes (without its sign), or sexagesimal fields.
struct Scanned {
  bool undefined = false;
  bool negative = false;
  std::string_view direct;  // the number's own text where from_chars takes it as it is
  std::string decimal;       // otherwise
  int magnitude = 0;  // the power of ten of the decimal's first digit
  std::vector<std::string> fields;  // sexagesimal: the integer fields
  std::string fraction;             // sexagesimal: the last field's fraction
};

// The power of ten of the first nonzero digit of integer.fraction x
// 10^exponent (0 for a zero).
int MagnitudeOf(std::string_view integer, std::string_view fraction, long exponent) {
  long place = 0;
  const std::size_t first = integer.find_first_not_of('0');
  if (first != std::string_view::npos) {
    place = static_cast<long>(integer.size() - first) - 1;
  } else if (const std::size_t f = fraction.find_first_not_of('0'); f != std::string_view::npos) {
    place = -static_cast<long>(f) - 1;
  }
  return static_cast<int>(std::clamp(place + exponent, -kExponentLimit, kExponentLimit));
}

std::string_view TakeDigits(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// A point and the digits after it, when there is a point.
std::string_view TakeFraction(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '.') return {};
  ++pos;
  return TakeDigits(text, pos);
}

// An exponent of e, E, d or D with an optional sign and at least one digit;
// 0 and nothing taken when there is none. Exponents beyond any double's
// saturate.
long TakeExponent(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || std::string_view("eEdD").find(text[pos]) == std::string_view::npos) {
    return 0;
  }
  std::size_t p = pos + 1;
  const bool negative = p < text.size() && text[p] == '-';
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  const std::string_view digits = TakeDigits(text, p);
  if (digits.empty()) return 0;
  long exponent = 0;
  for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
  pos = p;
  return negative ? -exponent : exponent;
}

std::optional<Scanned> Scan(std::string_view text, std::size_t& pos) {
  std::size_t p = pos;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  Scanned s;
  if (text.substr(p, 5) == kUndefText) {
    for (p += 5; p < text.size() && IsLetter(text[p]);) ++p;
    s.undefined = true;
    pos = p;
    return s;
  }
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) s.negative = text[p++] == '-';
  const std::size_t digits_start = p;
  const std::string_view integer = TakeDigits(text, p);
  if (!integer.empty() && p < text.size() && text[p] == ':') {
    // A run of colons separates two fields; the last field may have a
    // fraction, and nothing follows it.
    s.fields.emplace_back(integer);
    while (p < text.size() && text[p] == ':') {
      while (p < text.size() && text[p] == ':') ++p;
      s.fields.emplace_back(TakeDigits(text, p));
    }
    s.fraction = TakeFraction(text, p);
    pos = p;
    return s;
  }
  const std::string_view fraction = TakeFraction(text, p);
  if (integer.empty() && fraction.empty()) return std::nullopt;
  const bool plain_exponent = p >= text.size() || (text[p] != 'd' && text[p] != 'D');
  const long exponent = TakeExponent(text, p);
  s.magnitude = MagnitudeOf(integer, fraction, exponent);
  if (plain_exponent) {
    // The text itself is in the form from_chars takes.
    s.direct = text.substr(digits_start, p - digits_start);
    pos = p;
    return s;
  }
  // Built in place.
  std::array<char, 24> exponent_digits{};
  const auto exponent_end =
      std::to_chars(exponent_digits.data(), exponent_digits.data() + exponent_digits.size(), exponent).ptr;
  s.decimal.reserve(integer.size() + fraction.size() + 3 +
                    static_cast<std::size_t>(exponent_end - exponent_digits.data()));
  s.decimal += '0';
  s.decimal += integer;
  s.decimal += '.';
  s.decimal += fraction;
  s.decimal += 'e';
  s.decimal.append(exponent_digits.data(), exponent_end);
  pos = p;
  return s;
}

template <class T>
constexpr T UndefinedOf() {
  if constexpr (std::is_same_v<T, double>) return kUndefDouble;
  else return kUndefReal;
}

// The decimal's correctly rounded value; beyond the type's range the
// undefined value, below it a zero.
template <class T>
T DecimalValue(std::string_view decimal, int magnitude) {
  T value{};
  const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    return magnitude >= 0 ? UndefinedOf<T>() : T{0};
  }
  return value;
}

// a + b, for digit strings.
std::string AddDigits(std::string a, std::string b) {
  if (a.size() < b.size()) std::swap(a, b);
  b.insert(0, a.size() - b.size(), '0');
  int carry = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    const int v = (a[i] - '0') + (b[i] - '0') + carry;
    a[i] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  if (carry) a.insert(a.begin(), '1');
  TrimLeadingZeros(a);
  return a;
}

// h:m:s... is N / 60^(fields - 1), N = (h * 60 + m) * 60 + s... with the
// last field's fraction. N is exact; the quotient is carried in decimal
// digits down to the place where the type's rounding is decided (every
// point halfway between two neighbours of the type has a finite decimal
// expansion that ends there, no further), with one more digit that stands
// for any remainder, and rounded once.
template <class T>
T SexagesimalValue(const Scanned& s) {
  std::string numerator = "0";
  for (const std::string& field : s.fields) {
    MultiplyAdd(numerator, 60, 0);
    numerator = AddDigits(numerator, field.empty() ? "0" : field);
  }
  const std::size_t divisions = s.fields.size() - 1;
  // The value's binary exponent, to within one.
  double estimate = DecimalValue<double>(numerator, static_cast<int>(numerator.size()) - 1);
  for (std::size_t i = 0; i < divisions; ++i) estimate /= 60;
  using Limits = std::numeric_limits<T>;
  const int exponent = estimate > 0 ? std::max(std::ilogb(estimate), Limits::min_exponent - 1)
                                    : Limits::min_exponent - 1;
  // A halfway point has one bit more than the type's precision: as many
  // decimals as that bit's place below the units, one more for an estimate
  // one too high.
  const std::size_t decimals =
      static_cast<std::size_t>(std::max(Limits::digits - exponent + 1, 0));

  // digits x 10^-places is the quotient, cut after `decimals`, and a last
  // digit 1 when something remained.
  std::string digits = numerator + s.fraction;
  std::size_t places = s.fraction.size();
  if (decimals > places) {
    digits.append(decimals - places, '0');
    places = decimals;
  }
  bool remainder = false;
  for (std::size_t i = 0; i < divisions; ++i) remainder |= DivideBy(digits, 60) != 0;
  if (remainder) {
    digits += '1';
    ++places;
  }
  const long magnitude = static_cast<long>(digits.size()) - static_cast<long>(places);
  return DecimalValue<T>("0." + digits + "e" + std::to_string(magnitude),
                         static_cast<int>(magnitude - 1));
}

// The value of a scanned number as T.
template <class T>
T ValueOf(const Scanned& s) {
  if (s.undefined) return UndefinedOf<T>();
  const T v = !s.fields.empty()   ? SexagesimalValue<T>(s)
               : s.direct.empty() ? DecimalValue<T>(s.decimal, s.magnitude)
                                  : DecimalValue<T>(s.direct, s.magnitude);
  return s.negative && v != UndefinedOf<T>() ? -v : v;
}

// Reads the number at `pos` as each of Ts, from one scan.
template <class... T>
bool ReadNumber(std::string_view text, std::size_t& pos, T&... values) {
  std::size_t p = pos;
  const std::optional<Scanned> s = Scan(text, p);
  if (!s) return false;
  pos = p;
  ((values = ValueOf<T>(*s)), ...);
  return true;
}

// Appends the run of digits from `at` to `digits`; moves `at` past it and
// returns their count. More digits than a uint64 holds wrap around: the
// caller counts them.
//
// Eight characters are looked at a time: a table's numbers are mostly
// runs of digits, which one at a time would be a chain of multiplications
// each waiting for the last. The first character is the lowest byte.
// Inlined: it is called for every number read, twice.
[[gnu::always_inline]] inline std::size_t TakeDigitRun(const char*& at, const char* end,
                                                       std::uint64_t& digits) {
  static constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                   100000, 1000000, 10000000, 100000000};
  constexpr std::uint64_t kZeros = 0x3030303030303030u, kHighBits = 0x8080808080808080u;
  // A byte of at most 9 stays below 0x80 when 0x76 is added; a larger one
  // reaches it or had it (its carry spoils only the bytes after it).
  constexpr std::uint64_t kAboveNine = 0x7676767676767676u;
  const char* const first = at;
  while (end - at >= 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, sizeof bytes);
    bytes ^= kZeros;  // a digit's byte is its value
    const std::uint64_t others = ((bytes + kAboveNine) | bytes) & kHighBits;
    const int count = others == 0 ? 8 : std::countr_zero(others) / 8;
    if (count == 0) break;
    // The run's digits moved up to the top, zeros below them; then pairs,
    // fours and all eight combined.
    bytes <<= 8 * (8 - count);
    bytes = (bytes * 10 + (bytes >> 8)) & 0x00FF00FF00FF00FFu;
    bytes = (bytes * 100 + (bytes >> 16)) & 0x0000FFFF0000FFFFu;
    bytes = (bytes * 10000 + (bytes >> 32)) & 0xFFFFFFFFu;
    digits = digits * kPowersOfTen[count] + bytes;
    at += count;
    if (count < 8) return static_cast<std::size_t>(at - first);
  }
  for (; at != end && IsDigit(*at); ++at) digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
  return static_cast<std::size_t>(at - first);
}

// The nearest float of the text whose correctly rounded double is `value`,
// where that double decides it: the text's nearest float and the double's
// are rounded from one value on the same side of every point halfway
// between two floats, unless the double is such a point itself. False
// there, and near the ends of the floats' range (where a float rounds to
// no number or loses bits), and for the undefined value: the text must be
// read again as a float.
bool NearestRealOfDouble(double value, float& real) {
  constexpr double kLeast = std::numeric_limits<float>::min();
  constexpr double kMost = std::numeric_limits<float>::max();
  const double magnitude = std::fabs(value);
  if (value == kUndefDouble || !(magnitude == 0 || (magnitude >= kLeast && magnitude <= kMost))) {
    return false;
  }
  // Within the floats' normal range, a double halfway between two floats
  // has, of the 29 bits of its fraction that a float lacks, the first set
  // and the others clear.
  constexpr int kBitsBeyondReal = 52 - 23;
  constexpr std::uint64_t kBeyondReal = (std::uint64_t{1} << kBitsBeyondReal) - 1;
  constexpr std::uint64_t kHalfway = std::uint64_t{1} << (kBitsBeyondReal - 1);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  if ((bits & kBeyondReal) == kHalfway) return false;
  real = static_cast<float>(value);
  return true;
}

// ---- Print formats -------------------------------------------------------------------

// IRAF's formatter writes into one line; no width, precision or text goes
// beyond it.
constexpr std::size_t kMaxField = 1023;
// A double has at most this many significant decimal digits.
constexpr int kMaxDigits = 767;
constexpr int kDoublePrecision = 16;
constexpr int kRealPrecision = 7;
constexpr int kSexagesimalDecimals = 1;

enum class Kind { kDouble, kReal, kInt };

struct Value {
  double number = 0;  // ints exactly
  Kind kind = Kind::kDouble;
  bool undefined = false;
  bool reads_back = false;  // a double written to be read back (FormatDoubleToReadBack)
};

struct Conversion {
  bool left = false;
  bool zero = false;
  int width = 0;       // 0: none
  int precision = -1;  // -1: none
  char letter = 0;
};

[[noreturn]] void BadFormat(std::string_view format) {
  Fail(kErrBadArgument, "bad print format `" + std::string(format) + "'");
}

// The conversion at format[pos] (just after its "%"); pos ends after it.
Conversion ParseConversion(std::string_view format, std::size_t& pos) {
  Conversion c;
  for (; pos < format.size() && (format[pos] == '-' || format[pos] == '0'); ++pos) {
    (format[pos] == '-' ? c.left : c.zero) = true;
  }
  auto number = [&] {
    long n = 0;
    for (; pos < format.size() && IsDigit(format[pos]); ++pos) {
      n = std::min(n * 10 + (format[pos] - '0'), static_cast<long>(kMaxField));
    }
    return static_cast<int>(n);
  };
  c.width = number();
  if (pos < format.size() && format[pos] == '.') {
    ++pos;
    c.precision = number();
  }
  if (pos >= format.size()) BadFormat(format);
  c.letter = format[pos++];
  switch (c.letter) {
    case 'd': case 'u': case 'r': case 'x': case 'o': case 'e': case 'f': case 'g':
    case 's': case 'h': case 'm': case 'H': case 'M': case 'z': case 'b': case 'c':
    case 'w': case 't':
      return c;
    default: BadFormat(format);
  }
}

// ---- Digits of a magnitude ----

// d1.d2...dP x 10^exponent.
struct Significant {
  std::string digits;
  int exponent = 0;
};

// Whether the digits, read back as a number of the kind (a real as a
// float, any other as a double), are beyond its range and so read as none.
bool PassesLargest(const Significant& s, Kind kind) {
  const bool real = kind == Kind::kReal;
  // Only a number of the largest power of ten can: the test is cheap
  // everywhere else.
  if (s.exponent < (real ? FLT_MAX_10_EXP : DBL_MAX_10_EXP)) return false;
  const std::string text =
      s.digits + "e" + std::to_string(s.exponent - static_cast<int>(s.digits.size()) + 1);
  std::errc error;
  if (real) {
    float back = 0;
    error = std::from_chars(text.data(), text.data() + text.size(), back).ec;
  } else {
    double back = 0;
    error = std::from_chars(text.data(), text.data() + text.size(), back).ec;
  }
  return error == std::errc::result_out_of_range;
}

// The digits one unit in their last place lower, as many of them.
void StepDown(Significant& s) {
  std::size_t i = s.digits.size();
  while (i-- > 0 && s.digits[i] == '0') s.digits[i] = '9';
  --s.digits[i];
  if (s.digits[0] == '0') {
    s.digits.erase(0, 1);
    s.digits.push_back('9');
    --s.exponent;
  }
}

// The magnitude's `precision` significant digits, correctly rounded;
// where that rounding carries them past the largest number of the kind
// (DBL_MAX to 3 digits is 1.80E308), the nearest digits below it instead
// (1.79E308), so that the text still reads back as a number.
Significant SignificantDigits(double magnitude, int precision, Kind kind) {
  std::string text(static_cast<std::size_t>(precision) + 16, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                    std::chars_format::scientific, precision - 1);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  Significant s;
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') s.digits.push_back(text[i]);
  }
  const char* first = text.data() + e + 1;
  if (*first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), s.exponent);
  // The magnitude itself is in range, so the rounding went up: one step
  // down is the rounding toward zero.
  if (PassesLargest(s, kind)) StepDown(s);
  return s;
}

std::string Fixed(double magnitude, int decimals) {
  std::string text(static_cast<std::size_t>(decimals) + 330, '\0');
  const auto result = std::to_chars(text.data(), text.data() + text.size(), magnitude,
                                    std::chars_format::fixed, decimals);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return text;
}

// "1.000000E10"
std::string ExponentForm(const Significant& s) {
  return s.digits.substr(0, 1) + "." + s.digits.substr(1) + "E" + std::to_string(s.exponent);
}

// "g" at one precision: fixed notation when that, with every digit of the
// precision, is no longer than the exponent form. The fixed notation is
// the whole integer part, exact, and a point, then the digits after the
// point up to the precision without trailing zeros.
std::string GeneralForm(double magnitude, int precision, Kind kind) {
  const Significant s = SignificantDigits(magnitude, precision, kind);
  const std::string exponent = ExponentForm(s);
  const int e = s.exponent;
  if (e >= precision - 1) {
    // A whole number: e + 1 digits, one fewer when rounding at the units
    // does not carry as rounding at the precision did.
    if (static_cast<std::size_t>(e) + 1 > exponent.size()) return exponent;
    std::string whole = Fixed(magnitude, 0) + ".";
    return whole.size() <= exponent.size() ? whole : exponent;
  }
  const std::size_t width = e >= 0 ? precision + 1 : precision + 1 - e;
  if (width > exponent.size()) return exponent;
  std::string text = e >= 0 ? s.digits.substr(0, e + 1) + "." + s.digits.substr(e + 1)
                            : "0." + std::string(-e - 1, '0') + s.digits;
  while (text.back() == '0') text.pop_back();
  return text;
}

std::string SexagesimalForm(const Decimal& scaled, int decimals, bool hours) {
  Decimal d = scaled;
  RoundTo(d, static_cast<std::size_t>(decimals));
  std::string rest = d.integer;
  auto two = [](int n) {
    return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
  };
  std::string text = two(DivideBy(rest, 60));
  if (hours) text = two(DivideBy(rest, 60)) + ":" + text;
  text = rest + ":" + text;
  if (decimals > 0) text += "." + d.fraction;
  return text;
}

bool IsSexagesimal(char letter) {
  return std::string_view("hmHM").find(letter) != std::string_view::npos;
}

// Letters whose text has no digits to drop.
bool IsWhole(char letter) {
  return std::string_view("durxobc").find(letter) != std::string_view::npos;
}

// Whether the value's text at this many significant digits reads back as
// the same finite number of its type.
template <class T>
bool ReadsBack(T magnitude, int precision) {
  const Kind kind = std::is_same_v<T, float> ? Kind::kReal : Kind::kDouble;
  const Significant s = SignificantDigits(magnitude, precision, kind);
  const std::string text = s.digits + "e" + std::to_string(s.exponent - (precision - 1));
  T back = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
  return result.ec == std::errc() && back == magnitude;
}

// The significant digits of a double written to be read back: 16, or 17
// where 16 would read back as another number or none. When the shortest
// text that reads back has 16 digits or fewer, the correctly rounded
// 16-digit text lies at least as near and reads back too, unless the value
// is a power of two, whose lower neighbour lies nearer than its upper one.
int ReadBackPrecision(double magnitude) {
  char shortest[32];
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, magnitude,
                                 std::chars_format::scientific).ptr;
  const auto digits = std::count_if(shortest, std::find(shortest, end, 'e'), IsDigit);
  if (digits > kDoublePrecision) return kDoublePrecision + 1;
  int exponent = 0;
  if (std::frexp(magnitude, &exponent) != 0.5) return kDoublePrecision;
  return ReadsBack(magnitude, kDoublePrecision) ? kDoublePrecision : kDoublePrecision + 1;
}

// The significant digits of a real written to be read back: 7, or 8 or 9
// where fewer would read back as another float (9 always read back).
int RealReadBackPrecision(float magnitude) {
  for (int precision = kRealPrecision; precision < kRealPrecision + 2; ++precision) {
    if (ReadsBack(magnitude, precision)) return precision;
  }
  return kRealPrecision + 2;
}

// The texts a conversion may give a value's magnitude, most precise first;
// the first that fits the field is taken. "f" and the sexagesimal forms
// drop decimals, then go on as "g"; "e", "g", "s" and "z" drop significant
// digits.
class Attempts {
 public:
  Attempts(const Conversion& c, const Value& v)
      : letter_(c.letter), kind_(v.kind), magnitude_(std::fabs(v.number)) {
    const int digits = v.kind == Kind::kReal ? kRealPrecision : kDoublePrecision;
    if (IsSexagesimal(letter_)) {
      decimals_ = c.precision >= 0 ? c.precision : kSexagesimalDecimals;
      scaled_ = ExactDecimal(magnitude_);
      // Seconds of time for h and H (H counts degrees), seconds of arc
      // for m and M.
      MultiplyBy(scaled_, letter_ == 'h' ? 3600 : letter_ == 'H' ? 240 : letter_ == 'm' ? 60 : 4);
      precision_ = std::max(decimals_, 1);
    } else if (letter_ == 'f') {
      decimals_ = c.precision >= 0 ? c.precision : digits;
      precision_ = std::min(decimals_ + 1, kMaxDigits);
    } else {
      decimals_ = -1;
      precision_ = c.precision > 0 ? std::min(c.precision, kMaxDigits) : digits;
      if (v.reads_back && letter_ != 'z') {
        if (v.kind == Kind::kDouble && precision_ == kDoublePrecision) {
          precision_ = ReadBackPrecision(magnitude_);
        } else if (v.kind == Kind::kReal && precision_ == kRealPrecision) {
          precision_ = RealReadBackPrecision(static_cast<float>(magnitude_));
        }
      }
    }
  }

  // Attempt i (0, 1, ...); nothing when there are no more.
  std::optional<std::string> Get(int i) const {
    if (i <= decimals_) {
      const int decimals = decimals_ - i;
      if (letter_ == 'f') return Fixed(magnitude_, decimals);
      return SexagesimalForm(scaled_, decimals, letter_ == 'h' || letter_ == 'H');
    }
    const int precision = precision_ - (i - std::max(decimals_ + 1, 0));
    if (precision < 1) return std::nullopt;
    switch (letter_) {
      case 'e': return ExponentForm(SignificantDigits(magnitude_, precision, kind_));
      case 'z':
        return ExponentForm(SignificantDigits(magnitude_, precision, kind_)) + "," +
               ExponentForm(SignificantDigits(0, precision, kind_)) + ")";
      default: return GeneralForm(magnitude_, precision, kind_);
    }
  }

  // The first attempt that may be `width` characters or fewer: a text with
  // d decimals is at least d characters longer than the one with none
  // (less one for a carry), and an exponent form of p digits at least p
  // longer than one of one digit (less one for a shorter exponent). The
  // stripped fixed notation of "g" has no such bound.
  int FirstThatMayFit(int width) const {
    if (decimals_ >= 0) {
      const int whole = static_cast<int>(Get(decimals_)->size());
      return decimals_ - std::clamp(width - whole, 0, decimals_);
    }
    if (letter_ != 'e') return 0;
    const int shortest = static_cast<int>(Get(precision_ - 1)->size());
    return std::max(precision_ - 1 - std::max(width - shortest + 1, 0), 0);
  }

 private:
  char letter_;
  Kind kind_;
  double magnitude_;
  int decimals_ = -1;  // f, h, m: the decimals of the first attempt
  int precision_ = 0;  // e, g, s, z, and after the decimals: significant digits
  Decimal scaled_;
};

// The one text of a conversion that has no digits to drop; nothing when
// the value has none in this conversion.
std::optional<std::string> WholeText(char letter, const Value& v) {
  const double r = std::round(v.number);
  switch (letter) {
    case 'b': return r != 0 ? "YES" : "NO";
    case 'c':
      if (r < 1 || r > 255) return "";
      return std::string(1, static_cast<char>(static_cast<unsigned char>(r)));
    case 'x':
    case 'o':
    case 'u': {
      // Negative values as IRAF shows them: two's complement, in 32 bits
      // when they fit there.
      constexpr double kTwo32 = 4294967296.0, kTwo64 = 18446744073709551616.0;
      double u = r;
      if (u < 0) u += u >= -2147483648.0 ? kTwo32 : kTwo64;
      if (!(u >= 0 && u < kTwo64)) return std::nullopt;
      std::string text(24, '\0');
      const int base = letter == 'x' ? 16 : letter == 'o' ? 8 : 10;
      const auto result = std::to_chars(text.data(), text.data() + text.size(),
                                        static_cast<std::uint64_t>(u), base);
      text.resize(static_cast<std::size_t>(result.ptr - text.data()));
      for (char& ch : text) {
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
      }
      return text;
    }
    default:  // d, r
      if (r == 0) return "0";
      return (r < 0 ? "-" : "") + Fixed(std::fabs(r), 0);
  }
}

// Pads `text` to `field` characters; zeros go after a sign.
std::string Padded(std::string text, const Conversion& c, std::size_t field, bool numeric) {
  if (text.size() >= field) return text;
  const std::size_t pad = field - text.size();
  if (c.left) return text + std::string(pad, ' ');
  if (c.zero && numeric) return text.insert(!text.empty() && text[0] == '-' ? 1 : 0, pad, '0');
  return std::string(pad, ' ') + text;
}

// The conversion's text for the value, at most `limit` characters.
std::string Convert(const Conversion& c, const Value& v, std::size_t limit) {
  const std::size_t width = static_cast<std::size_t>(c.width);
  const std::size_t target = width > 0 ? std::min(width, limit) : limit;
  const std::size_t field = std::min(width, limit);
  if (v.undefined || !std::isfinite(v.number)) {
    // Cut, INDEF reads as no number still.
    return Padded(kUndefText, c, field, false).substr(0, limit);
  }

  std::optional<std::string> best;
  if (IsWhole(c.letter)) {
    best = WholeText(c.letter, v);
  } else {
    // A negative zero prints "-0." as C prints it; the sexagesimal forms
    // show a sign only for values below zero.
    const bool negative = IsSexagesimal(c.letter) ? v.number < 0 : std::signbit(v.number);
    const std::string open = std::string(c.letter == 'z' ? "(" : "") + (negative ? "-" : "");
    const Attempts attempts(c, v);
    const int room = static_cast<int>(target) - static_cast<int>(open.size());
    for (int i = attempts.FirstThatMayFit(room);; ++i) {
      const std::optional<std::string> attempt = attempts.Get(i);
      if (!attempt) break;
      const std::string text = open + *attempt;
      if (!best || text.size() < best->size()) best = text;
      if (text.size() <= target) break;
    }
  }
  if (!best) return std::string(std::min(std::max<std::size_t>(field, 1), limit), '*');
  if (best->size() > limit) return std::string(width > 0 ? field : limit, '*');
  return Padded(*best, c, field, c.letter != 'b' && c.letter != 'c');
}

std::string Format(std::string_view format, const Value& value, long limit) {
  const std::size_t most =
      limit < 0 ? kMaxField : std::min(static_cast<std::size_t>(limit), kMaxField);
  std::string out;
  bool taken = false;
  for (std::size_t pos = 0; pos < format.size();) {
    const char ch = format[pos++];
    if (ch != '%' || (pos < format.size() && format[pos] == '%')) {
      if (ch == '%') ++pos;
      out.push_back(ch);
      continue;
    }
    const Conversion c = ParseConversion(format, pos);
    if (c.letter == 't') {
      const std::size_t column = static_cast<std::size_t>(c.width);
      if (column > out.size() + 1) out.append(column - 1 - out.size(), ' ');
    } else if (c.letter == 'w') {
      out.append(static_cast<std::size_t>(c.width), ' ');
    } else if (taken) {
      break;  // the next conversion would want another value
    } else {
      taken = true;
      out += Convert(c, value, most - std::min(out.size(), most));
    }
  }
  if (out.size() > most) out.resize(most);
  return out;
}

}  // namespace

bool ReadDouble(std::string_view text, std::size_t& pos, double& value) {
  return ReadNumber(text, pos, value);
}

bool ReadReal(std::string_view text, std::size_t& pos, float& value) {
  return ReadNumber(text, pos, value);
}

bool ReadDouble(std::string_view text, double& value) {
  std::size_t pos = 0;
  return ReadNumber(text, pos, value);
}

bool ReadReal(std::string_view text, float& value) {
  std::size_t pos = 0;
  return ReadNumber(text, pos, value);
}

bool ScanPlainDecimal(std::string_view text, PlainDecimal& plain) {
  plain = PlainDecimal();
  const char* at = text.data();
  const char* const end = at + text.size();
  if (at != end && (*at == '-' || *at == '+')) {
    plain.sign = true;
    plain.negative = *at++ == '-';
  }
  plain.integer_digits = TakeDigitRun(at, end, plain.digits);
  if (at != end && *at == '.') {
    ++at;
    plain.point = true;
    plain.decimals = TakeDigitRun(at, end, plain.digits);
  }
  plain.length = static_cast<std::size_t>(at - text.data());
  const std::size_t count = plain.integer_digits + plain.decimals;
  // More digits than kMostPlainDigits may have wrapped around.
  return count > 0 && count <= kMostPlainDigits;
}

bool PlainDecimalDouble(const PlainDecimal& plain, double& value) {
  static constexpr double kPowersOfTen[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t kExactBelow = std::uint64_t{1} << 53;
  if (plain.digits >= kExactBelow || plain.decimals >= std::size(kPowersOfTen)) return false;
  const double magnitude = static_cast<double>(plain.digits) / kPowersOfTen[plain.decimals];
  value = plain.negative ? -magnitude : magnitude;
  return true;
}

void PlainDecimalDoubleAndReal(std::string_view text, const PlainDecimal& plain, double& value,
                               float& real) {
  if (PlainDecimalDouble(plain, value) && NearestRealOfDouble(value, real)) return;
  // Digits the division cannot take: the text is, without its sign, what
  // from_chars reads (and no plain decimal is beyond a float's range).
  const std::string_view digits = text.substr(plain.sign ? 1 : 0, plain.length - (plain.sign ? 1 : 0));
  value = DecimalValue<double>(digits, 0);
  if (plain.negative) value = -value;
  if (!NearestRealOfDouble(value, real)) {
    real = DecimalValue<float>(digits, 0);
    if (plain.negative) real = -real;
  }
}

bool ReadDoubleAndReal(std::string_view text, double& value, float& real) {
  PlainDecimal plain;
  if (ScanPlainDecimal(text, plain) && plain.length == text.size()) {
    PlainDecimalDoubleAndReal(text, plain, value, real);
    return true;
  }
  std::size_t pos = 0;
  const std::optional<Scanned> s = Scan(text, pos);
  if (!s) return false;
  value = ValueOf<double>(*s);
  if (!NearestRealOfDouble(value, real)) real = ValueOf<float>(*s);
  return true;
}

std::string FormatDouble(std::string_view format, double value, long limit) {
  return Format(format, Value{value, Kind::kDouble, value == kUndefDouble}, limit);
}

std::string FormatDoubleToReadBack(std::string_view format, double value, long limit) {
  return Format(format, Value{value, Kind::kDouble, value == kUndefDouble, true}, limit);
}

std::string FormatDoubleKeepingValue(std::string_view format, double value) {
  const std::string text = FormatDoubleToReadBack(format, value);
  const std::size_t at = format.find('%');
  std::size_t pos = at == std::string_view::npos ? format.size() : at + 1;
  const Conversion c = at == std::string_view::npos ? Conversion{} : ParseConversion(format, pos);
  // 16 digits in a field that holds any double's 17 read back by the rule
  // above: no need to read them again (the default format of a double).
  constexpr int kWidestDouble = 25;
  const bool read_back_by_rule = (c.precision == kDoublePrecision || c.precision < 0) &&
                                 (c.letter == 'e' || c.letter == 'g' || c.letter == 's') &&
                                 (c.width == 0 || c.width >= kWidestDouble);
  auto reads_back = [value](const std::string& candidate) {
    double read = 0;
    return ReadDouble(candidate, read) && read == value && std::signbit(read) == std::signbit(value);
  };
  if (value == kUndefDouble || !std::isfinite(value) || read_back_by_rule || reads_back(text)) {
    return text;
  }
  const std::string before(format.substr(0, std::min(at, format.size())));
  const std::string after(format.substr(pos));
  // The same conversion without a field, so that no digit gives way to it;
  // the field is then made up with blanks.
  auto through = [&](char letter, int precision) {
    std::string widened = FormatDouble(before + "%" + (c.left ? "-" : "") + "." +
                                           std::to_string(precision) + letter + after,
                                       value);
    if (widened.size() < text.size()) {
      const std::string blanks(text.size() - widened.size(), ' ');
      widened = c.left ? widened + blanks : blanks + widened;
    }
    return widened;
  };
  if (std::string_view("fhmHM").find(c.letter) != std::string_view::npos) {
    const int from = std::max(c.precision, 0);
    for (int precision = from + 1; precision <= from + kDoublePrecision + 1; ++precision) {
      std::string more = through(c.letter, precision);
      if (reads_back(more)) return more;
    }
  }
  const char letter = c.letter == 'e' ? 'e' : 'g';
  return through(letter, ReadBackDigits(value));
}

int ReadBackDigits(double value) {
  if (!std::isfinite(value) || value == kUndefDouble) return kDoublePrecision;
  return ReadBackPrecision(std::fabs(value));
}

std::string FormatReal(std::string_view format, float value, long limit) {
  return Format(format, Value{value, Kind::kReal, value == kUndefReal}, limit);
}

bool AsksForRealDigits(std::string_view format) {
  const std::size_t at = format.find('%');
  if (at == std::string_view::npos) return false;
  std::size_t pos = at + 1;
  const Conversion c = ParseConversion(format, pos);
  return c.precision == kRealPrecision && (c.letter == 'e' || c.letter == 'g' || c.letter == 's');
}

std::string FormatRealToReadBack(std::string_view format, float value, long limit) {
  return Format(format, Value{value, Kind::kReal, value == kUndefReal, true}, limit);
}

std::string FormatInt(std::string_view format, long value, long limit) {
  return Format(format, Value{static_cast<double>(value), Kind::kInt, value == kUndefInt}, limit);
}

}  // namespace tables::numbers
