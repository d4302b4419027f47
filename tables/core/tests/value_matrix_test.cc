// One value on every route: every format, every column type (scalars and
// arrays), every put route and every get route, through the entry points a
// host program calls, each cell compared with what the one rule of
// conversions says it holds; then header parameters of every type in every
// format and in copies to every format.
//
// The rule (docs/tables.md, "Numbers and text"): a number put or
// read as a real is undefined beyond the floats; as an int or short it is
// rounded half away from zero and undefined beyond the type; as a boolean
// it is true when it rounds to anything but 0 (undefined: false); a text is
// read as a number by the number module (a real as the float nearest the
// text) and as a boolean by its first word or number; a number put into a
// text is its shortest text that reads back, an undefined one INDEF; a
// number read as text is printed with the column's print format. Where the
// formats store differently (text tables keep doubles, ints and texts; FITS
// texts lose trailing blanks), the model stores as the format does.
//
// Every disagreement is counted and reported with its first examples;
// every FITS file the test writes is given to fitsverify where it is
// installed.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "astropy_cells.h"
#include "bulk_conversion.h"
#include "element_access.h"
#include "fitsverify.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "parameters.h"
#include "table_error_checks.h"
#include "table_fixtures.h"
#include "tables.h"
#include "text_words.h"

namespace tables {
namespace {

using testing::ScratchTest;

// ---- The caller's values ---------------------------------------------------------

// IRAF's ints and booleans are both 64-bit integers: they are told apart by
// their wrappers. The alternatives follow the letters d r i s b t.
struct Int {
  long v;
};
struct Flag {
  long v;
};
using Given = std::variant<double, float, Int, short, Flag, std::string>;
constexpr const char* kLetters = "drisbt";

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const float kFltMax = std::numeric_limits<float>::max();

std::vector<Given> EdgeValues() {
  std::vector<Given> v;
  for (double d : {0.0,
                   -0.0,
                   0.4,
                   0.5,
                   -2.5,
                   0.1,
                   1.0 / 3,
                   2.5,
                   1e37,
                   -1e37,
                   3e9,
                   -3e9,
                   2147483647.4,
                   2147483647.5,
                   -2147483647.5,
                   32767.4,
                   32767.5,
                   40000.0,
                   double(kFltMax),
                   3.5e38,
                   1e-40,
                   1e-50,
                   16777217.0,
                   7.038531e-26,
                   std::numeric_limits<double>::max(),
                   5e-324,
                   0.30000000000000004,
                   1.6e38,
                   kUndefDouble,
                   kNaN,
                   kInf,
                   -kInf}) {
    v.push_back(d);
  }
  for (float f : {0.0f, 0.5f, -2.5f, 0.1f, 1.0f / 3, kFltMax, -kFltMax, 1e-40f, 16777216.0f, 3e9f,
                  1e37f, 2147483648.0f, -2147483648.0f, std::numeric_limits<float>::min(),
                  kUndefReal, std::numeric_limits<float>::quiet_NaN()}) {
    v.push_back(f);
  }
  for (long i : {0L, 1L, -1L, 2L, 32767L, 32768L, -32768L, 2147483647L, -2147483646L,
                 long{kUndefInt}, -2147483648L, 2147483648L, 16777217L}) {
    v.push_back(Int{i});
  }
  for (short s :
       {short{0}, short{1}, short{-1}, short{32767}, short{-32766}, kUndefShort, short{-32768}}) {
    v.push_back(s);
  }
  for (long b : {0L, 1L, 2L}) v.push_back(Flag{b});
  for (const char* t : {"",
                        "INDEF",
                        "yes",
                        "No",
                        "t",
                        "1",
                        "0.4",
                        "0.5",
                        "-2.5",
                        "3e9",
                        "1e37",
                        "7.038531e-26",
                        "5.0068712500000000001e6",
                        "3.4028235677973366e38",
                        "1e39",
                        "abc",
                        "12abc",
                        "1.5d3",
                        "12:30:15.5",
                        "  42",
                        "\t5",
                        "16777217",
                        "2147483647.4",
                        "a'b",
                        "abc  ",
                        "a text longer than any cell of the table",
                        "tab\there",
                        "caf\xc3\xa9"}) {
    v.push_back(std::string(t));
  }
  return v;
}

// A value of either variant as a failure's message shows it.
template <class Variant>
std::string ShownValue(const Variant& v) {
  std::ostringstream out;
  out.precision(17);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>)
          out << "\"" << x << "\"";
        else if constexpr (std::is_same_v<T, Int> || std::is_same_v<T, Flag>)
          out << x.v;
        else
          out << +x;
      },
      v);
  return out.str();
}

std::string Shown(const Given& g) {
  return std::string(1, kLetters[g.index()]) + " " + ShownValue(g);
}

// ---- The rule ----------------------------------------------------------------------

// A model cell: one of the six types as stored, and, for a text table's
// double, the float of the text it was put as.
struct Cell {
  ElementValue value;
  std::optional<float> text_real;
  bool undefined_logical = false;  // a FITS logical of a new row
};

std::optional<long> Rounded(double v, long limit) {
  if (std::isnan(v)) return std::nullopt;
  const double r = std::round(v);
  if (!(std::fabs(r) <= static_cast<double>(limit))) return std::nullopt;
  return static_cast<long>(r);
}
std::int32_t IntOf(double v) {
  if (v == kUndefDouble) return kUndefInt;
  const auto r = Rounded(v, 2147483647L);
  return r ? static_cast<std::int32_t>(*r) : kUndefInt;
}
std::int16_t ShortOf(double v) {
  if (v == kUndefDouble) return kUndefShort;
  const auto r = Rounded(v, 32767L);
  return r ? static_cast<std::int16_t>(*r) : kUndefShort;
}
float RealOf(double v) {
  if (v == kUndefDouble || std::isnan(v)) return kUndefReal;
  const float f = static_cast<float>(v);
  return std::isinf(f) ? kUndefReal : f;
}
bool BoolOf(double v) { return v != kUndefDouble && !std::isnan(v) && std::round(v) != 0; }

double TextDouble(const std::string& t) {
  double v = kUndefDouble;
  numbers::ReadDouble(t, v);
  return v;
}
float TextReal(const std::string& t) {
  float f = kUndefReal;
  numbers::ReadReal(t, f);
  return f;
}
// A text's boolean: its first word, or the number at its start; none when
// it holds neither.
std::optional<bool> TextBool(const std::string& t) {
  std::size_t a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return std::nullopt;
  std::size_t b = t.find_first_of(" \t", a);
  std::string word = t.substr(a, b == std::string::npos ? std::string::npos : b - a);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (word == "yes" || word == "y" || word == "true" || word == "t") return true;
  if (word == "no" || word == "n" || word == "false" || word == "f") return false;
  const double v = TextDouble(t);
  if (v == kUndefDouble) return std::nullopt;
  return BoolOf(v);
}

double DoubleOf(const Given& g) {
  switch (g.index()) {
    case 0: {
      const double d = std::get<double>(g);
      return std::isnan(d) ? kUndefDouble : d;
    }
    case 1: {
      const float f = std::get<float>(g);
      return std::isnan(f) || f == kUndefReal ? kUndefDouble : f;
    }
    case 2: {
      const long i = std::get<Int>(g).v;
      return i <= -2147483647L || i > 2147483647L ? kUndefDouble : double(i);
    }
    case 3: {
      const short s = std::get<short>(g);
      return s == kUndefShort ? kUndefDouble : s;
    }
    case 4:
      return std::get<Flag>(g).v != 0 ? 1.0 : 0.0;
    default:
      return TextDouble(std::get<std::string>(g));
  }
}

bool Printable(const std::string& t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// What a put of `g` stores in a cell of stored type `type` (a text of
// `-type` characters when negative; of `text_width` when given: a text
// table's text column widens for a longer text, which it keeps whole);
// nullopt when the format refuses it.
std::optional<Cell> Put(const Given& g, int type, int format, long text_width = 0) {
  Cell cell;
  const double d = DoubleOf(g);
  const bool text = g.index() == 5;
  switch (type) {
    case kDouble:
      // Binary table files store the undefined double as 1.6e38.
      cell.value =
          (format == kRowOrdered || format == kColumnOrdered) && d == 1.6e38 ? kUndefDouble : d;
      if (text && format == kTextTable) cell.text_real = TextReal(std::get<std::string>(g));
      break;
    case kReal:
      if (g.index() == 1) {
        const float f = std::get<float>(g);
        cell.value = std::isnan(f) ? kUndefReal : f;
      } else if (text) {
        cell.value = TextReal(std::get<std::string>(g));
      } else {
        cell.value = RealOf(d);
      }
      break;
    case kInt:
      if (g.index() == 2) {
        const long i = std::get<Int>(g).v;
        cell.value = i < -2147483647L || i > 2147483647L ? kUndefInt : static_cast<std::int32_t>(i);
      } else {
        cell.value = IntOf(d);
      }
      break;
    case kShort:
      cell.value = g.index() == 3 ? std::get<short>(g) : ShortOf(d);
      break;
    case kBoolean: {
      const std::optional<bool> b =
          text ? TextBool(std::get<std::string>(g))
               : d == kUndefDouble ? std::nullopt : std::optional<bool>(BoolOf(d));
      cell.value = b.value_or(false);
      // A FITS logical keeps a value that holds no boolean undefined.
      cell.undefined_logical = format == kFitsTable && !b;
      break;
    }
    default: {
      const long width = text_width > 0 ? text_width : -type;
      std::string t;
      switch (g.index()) {
        case 0:
        case 1:
          t = d == kUndefDouble ? "INDEF"
              : g.index() == 0  ? NumberText(d, width)
                                : NumberText(static_cast<float>(d), width);
          break;
        case 2:
        case 3:
          t = d == kUndefDouble ? "INDEF" : NumberText(static_cast<std::int32_t>(d), width);
          break;
        case 4:
          t = std::get<Flag>(g).v != 0 ? "yes" : "no";
          break;
        default:
          t = std::get<std::string>(g);
          break;
      }
      // A binary table cuts to the width, never inside a UTF-8 character.
      if (static_cast<long>(t.size()) > width && !(text && format == kTextTable)) {
        t.resize(format == kFitsTable ? static_cast<std::size_t>(width)
                                      : CutLength(t, static_cast<std::size_t>(width)));
      }
      if (format == kFitsTable) {
        if (!Printable(t)) return std::nullopt;
        t.erase(t.find_last_not_of(' ') + 1);
      }
      cell.value = t;
    }
  }
  return cell;
}

// The cell of a row no put reached.
Cell NewCell(int type, int format) {
  Cell cell;
  switch (type) {
    case kDouble:
      cell.value = kUndefDouble;
      break;
    case kReal:
      cell.value = kUndefReal;
      break;
    case kInt:
      cell.value = kUndefInt;
      break;
    case kShort:
      cell.value = kUndefShort;
      break;
    case kBoolean:
      cell.value = false;
      cell.undefined_logical = format == kFitsTable;
      break;
    default:
      cell.value = std::string();
      break;
  }
  return cell;
}

// What a text table holds once written back and read again: a cell's
// text is its double's, and a double printed with a real's format keeps its
// float.
Cell Reloaded(const Cell& cell, const std::string& format) {
  Cell out = cell;
  if (const auto* d = std::get_if<double>(&cell.value)) {
    const float f = cell.text_real.value_or(RealOf(*d));
    const std::string text = f != kUndefReal && numbers::AsksForRealDigits(format)
                                 ? numbers::FormatRealToReadBack(format, f)
                                 : numbers::FormatDoubleKeepingValue(format, *d);
    out.value = TextDouble(text);
    out.text_real = TextReal(text);
  }
  return out;
}

// What a get of type `want` (the index of ElementValue's alternative)
// delivers from the cell, with its null flag. `format` is the column's
// print format; texts hold at most `maxch` characters.
std::pair<ElementValue, bool> Get(const Cell& cell, std::size_t want, const std::string& format,
                                  long maxch) {
  const ElementValue& v = cell.value;
  // Numbers as a double, booleans and texts apart.
  double d = kUndefDouble;
  std::optional<float> own_real;
  switch (v.index()) {
    case 0:
      d = std::get<double>(v);
      own_real = cell.text_real.value_or(RealOf(d));
      break;
    case 1: {
      const float f = std::get<float>(v);
      own_real = f;
      d = f == kUndefReal ? kUndefDouble : f;
      break;
    }
    case 2:
      d = std::get<std::int32_t>(v) == kUndefInt ? kUndefDouble : std::get<std::int32_t>(v);
      break;
    case 3:
      d = std::get<std::int16_t>(v) == kUndefShort ? kUndefDouble : std::get<std::int16_t>(v);
      break;
    case 4:
      d = cell.undefined_logical ? kUndefDouble : std::get<bool>(v) ? 1.0 : 0.0;
      break;
    default:
      break;
  }
  if (v.index() == 5) {
    const std::string& t = std::get<std::string>(v);
    const double read = TextDouble(t);
    switch (want) {
      case 0:
        return {read, read == kUndefDouble};
      case 1: {
        const float f = TextReal(t);
        return {f, f == kUndefReal};
      }
      case 2: {
        const std::int32_t i = IntOf(read);
        return {i, i == kUndefInt};
      }
      case 3: {
        const std::int16_t s = ShortOf(read);
        return {s, s == kUndefShort};
      }
      case 4: {
        const auto b = TextBool(t);
        return {b.value_or(false), !b.has_value()};
      }
      default: {
        std::string out = t.substr(0, static_cast<std::size_t>(maxch));
        return {out, t.empty() || t == "INDEF"};
      }
    }
  }
  const bool undefined = d == kUndefDouble;
  switch (want) {
    case 0:
      return {d, undefined};
    case 1: {
      const float f = v.index() == 2 || v.index() == 3 || v.index() == 4
                          ? (undefined ? kUndefReal : static_cast<float>(d))
                          : *own_real;
      return {f, f == kUndefReal};
    }
    case 2: {
      const std::int32_t i = IntOf(d);
      return {i, i == kUndefInt};
    }
    case 3: {
      // A short cell holds whatever a short put gave it.
      const std::int16_t s = v.index() == 3 ? std::get<std::int16_t>(v) : ShortOf(d);
      return {s, s == kUndefShort};
    }
    case 4:
      return {BoolOf(d), undefined};
    default: {
      if (undefined) return {std::string("INDEF").substr(0, maxch), true};
      std::string out;
      switch (v.index()) {
        case 0:
          out = numbers::FormatDouble(format, d, maxch);
          break;
        case 1:
          out = numbers::FormatReal(format, std::get<float>(v), maxch);
          break;
        case 4:
          out = iraf::FormatBool(format, std::get<bool>(v)).substr(0, maxch);
          break;
        default:
          out = numbers::FormatInt(format, static_cast<long>(d), maxch);
          break;
      }
      return {out, false};
    }
  }
}

bool Same(const ElementValue& a, const ElementValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    return std::memcmp(x, &y, sizeof y) == 0 || (*x == y && *x != 0);
  }
  if (const auto* x = std::get_if<float>(&a)) {
    const float y = std::get<float>(b);
    return std::memcmp(x, &y, sizeof y) == 0 || (*x == y && *x != 0);
  }
  return a == b;
}

// ---- The entry points ----------------------------------------------------------------

using Lib = std::vector<short>;
Lib ToLib(const std::string& s) {
  std::vector<iraf::XCHAR> x = iraf::ToLib(s);
  return Lib(x.begin(), x.end());
}

// Counts the calls and their failures, the posted error kept.
struct Calls {
  bool Run(const std::function<void()>& call) {
    xerpsh_();
    call();
    if (!xerpoi_()) return true;
    const testing::PostedError posted = testing::LastPostedError();
    last_code = posted.code;
    last_error = posted.message;
    return false;
  }
  long last_code = 0;
  std::string last_error;
};

constexpr long kMaxch = 63;

// Text slots of maxch + 1 characters.
struct Slots {
  explicit Slots(std::size_t n, long maxch = kMaxch) : maxch(maxch), data(n * (maxch + 1), 0) {}
  short* at(std::size_t i) { return data.data() + i * (maxch + 1); }
  void Set(std::size_t i, const std::string& t) {
    Lib lib = ToLib(t.substr(0, static_cast<std::size_t>(maxch)));
    std::copy(lib.begin(), lib.end(), at(i));
  }
  std::string Text(std::size_t i) { return iraf::FromLib(reinterpret_cast<iraf::XCHAR*>(at(i))); }
  long maxch;
  std::vector<short> data;
};

enum Route { kElement, kRowRoute, kColumnRoute, kArrayRoute };
constexpr const char* kRouteNames[] = {"element", "row", "column", "array"};

// The element, row, column and array entry points of one number or
// boolean type: A is the caller's type (ints and booleans are IRAF's 64-bit
// integers), V the library's value type a get delivers.
template <class T, class Value, auto Element, auto Row, auto Column, auto Array>
struct EntryPoints {
  using A = T;
  using V = Value;
  static constexpr auto element = Element;
  static constexpr auto row = Row;
  static constexpr auto column = Column;
  static constexpr auto array = Array;
};
using PutDoubles = EntryPoints<double, double, tbeptd_, tbrptd_, tbcptd_, tbaptd_>;
using PutReals = EntryPoints<float, float, tbeptr_, tbrptr_, tbcptr_, tbaptr_>;
using PutInts = EntryPoints<long, std::int32_t, tbepti_, tbrpti_, tbcpti_, tbapti_>;
using PutShorts = EntryPoints<short, std::int16_t, tbepts_, tbrpts_, tbcpts_, tbapts_>;
using PutBooleans = EntryPoints<long, bool, tbeptb_, tbrptb_, tbcptb_, tbaptb_>;
using GetDoubles = EntryPoints<double, double, tbegtd_, tbrgtd_, tbcgtd_, tbagtd_>;
using GetReals = EntryPoints<float, float, tbegtr_, tbrgtr_, tbcgtr_, tbagtr_>;
using GetInts = EntryPoints<long, std::int32_t, tbegti_, tbrgti_, tbcgti_, tbagti_>;
using GetShorts = EntryPoints<short, std::int16_t, tbegts_, tbrgts_, tbcgts_, tbagts_>;
using GetBooleans = EntryPoints<long, bool, tbegtb_, tbrgtb_, tbcgtb_, tbagtb_>;

// Puts `v` into row `row` of the listed columns by the route, through the
// entry points P, or as a text (P void): a row put puts all of them at once, an
// array put `nelem` elements of each cell, the others one column at a time,
// the last column first (so that a put the format refuses is the first of
// its row, whose row is new).
template <class P, class A>
bool PutAs(Calls& calls, long tp, const std::vector<long>& cps, const std::vector<long>& nelems,
           long row, Route route, const A& v) {
  constexpr bool kText = std::is_void_v<P>;
  const long ncols = static_cast<long>(cps.size()), first = 1;
  long maxch = 0;
  if constexpr (kText) maxch = std::max<long>(static_cast<long>(v.size()), 1);
  if (route == kRowRoute) {
    return calls.Run([&] {
      if constexpr (kText) {
        Slots b(cps.size(), maxch);
        for (std::size_t k = 0; k < cps.size(); ++k) b.Set(k, v);
        tbrptt_(&tp, cps.data(), b.data.data(), &maxch, &ncols, &row);
      } else {
        const std::vector<A> b(cps.size(), v);
        P::row(&tp, cps.data(), b.data(), &ncols, &row);
      }
    });
  }
  bool ok = true;
  for (std::size_t k = cps.size(); k-- > 0;) {
    const long cp = cps[k], n = route == kArrayRoute ? nelems[k] : 1;
    ok = calls.Run([&] {
      if constexpr (kText) {
        Slots b(static_cast<std::size_t>(n), maxch);
        for (long e = 0; e < n; ++e) b.Set(static_cast<std::size_t>(e), v);
        switch (route) {
          case kColumnRoute:
            tbcptt_(&tp, &cp, b.data.data(), &maxch, &row, &row);
            break;
          case kArrayRoute:
            tbaptt_(&tp, &cp, &row, b.data.data(), &maxch, &first, &n);
            break;
          default:
            tbeptt_(&tp, &cp, &row, b.data.data());
            break;
        }
      } else {
        const std::vector<A> b(static_cast<std::size_t>(n), v);
        switch (route) {
          case kColumnRoute:
            P::column(&tp, &cp, b.data(), &row, &row);
            break;
          case kArrayRoute:
            P::array(&tp, &cp, &row, b.data(), &first, &n);
            break;
          default:
            P::element(&tp, &cp, &row, b.data());
            break;
        }
      }
    }) && ok;
  }
  return ok;
}

bool PutGiven(Calls& calls, long tp, const std::vector<long>& cps, const std::vector<long>& nelems,
              long row, Route route, const Given& g) {
  switch (g.index()) {
    case 0:
      return PutAs<PutDoubles>(calls, tp, cps, nelems, row, route, std::get<double>(g));
    case 1:
      return PutAs<PutReals>(calls, tp, cps, nelems, row, route, std::get<float>(g));
    case 2:
      return PutAs<PutInts>(calls, tp, cps, nelems, row, route, std::get<Int>(g).v);
    case 3:
      return PutAs<PutShorts>(calls, tp, cps, nelems, row, route, std::get<short>(g));
    case 4:
      return PutAs<PutBooleans>(calls, tp, cps, nelems, row, route, std::get<Flag>(g).v);
    default:
      return PutAs<void>(calls, tp, cps, nelems, row, route, std::get<std::string>(g));
  }
}

// One value read back, with its null flag where the route gives one.
struct Read {
  ElementValue value;
  std::optional<bool> null;
  bool failed = false;
};

// Element `element` of rows first..last of column `cp` by the route, read
// through the entry points G, or as texts (G void).
template <class G>
std::vector<Read> GetRowsAs(Calls& calls, long tp, long cp, long first, long last, Route route,
                            long element, long nelem) {
  constexpr bool kText = std::is_void_v<G>;
  const std::size_t n = static_cast<std::size_t>(last - first + 1);
  std::vector<Read> out(n);
  std::vector<long> nulls(n, 0);
  const long one = 1, maxch = kMaxch;
  if (route == kColumnRoute) {
    if constexpr (kText) {
      Slots b(n);
      const bool ok =
          calls.Run([&] { tbcgtt_(&tp, &cp, b.data.data(), nulls.data(), &maxch, &first, &last); });
      for (std::size_t i = 0; i < n; ++i) out[i] = {b.Text(i), nulls[i] != 0, !ok};
    } else {
      std::vector<typename G::A> b(n);
      const bool ok =
          calls.Run([&] { G::column(&tp, &cp, b.data(), nulls.data(), &first, &last); });
      for (std::size_t i = 0; i < n; ++i)
        out[i] = {ElementValue{static_cast<typename G::V>(b[i])}, nulls[i] != 0, !ok};
    }
    return out;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const long row = first + static_cast<long>(i);
    Read& r = out[i];
    const std::size_t slots = route == kArrayRoute ? static_cast<std::size_t>(nelem) : 1;
    const std::size_t at = route == kArrayRoute ? static_cast<std::size_t>(element - 1) : 0;
    long null = 0;
    r.failed = !calls.Run([&] {
      if constexpr (kText) {
        Slots b(slots);
        switch (route) {
          case kRowRoute:
            tbrgtt_(&tp, &cp, b.data.data(), &null, &maxch, &one, &row);
            break;
          case kArrayRoute:
            tbagtt_(&tp, &cp, &row, b.data.data(), &maxch, &one, &nelem);
            break;
          default:
            tbegtt_(&tp, &cp, &row, b.data.data(), &maxch);
            break;
        }
        r.value = b.Text(at);
      } else {
        std::vector<typename G::A> b(slots);
        switch (route) {
          case kRowRoute:
            G::row(&tp, &cp, b.data(), &null, &one, &row);
            break;
          case kArrayRoute:
            G::array(&tp, &cp, &row, b.data(), &one, &nelem);
            break;
          default:
            G::element(&tp, &cp, &row, b.data());
            break;
        }
        r.value = ElementValue{static_cast<typename G::V>(b[at])};
      }
    });
    if (route == kRowRoute) r.null = null != 0;
  }
  return out;
}

// Reads element `element` (1 unless an array get) of rows first..last of
// column `cp` as type `want`, by the route; one Read per row.
std::vector<Read> GetRows(Calls& calls, long tp, long cp, long first, long last, Route route,
                          std::size_t want, long element, long nelem) {
  switch (want) {
    case 0:
      return GetRowsAs<GetDoubles>(calls, tp, cp, first, last, route, element, nelem);
    case 1:
      return GetRowsAs<GetReals>(calls, tp, cp, first, last, route, element, nelem);
    case 2:
      return GetRowsAs<GetInts>(calls, tp, cp, first, last, route, element, nelem);
    case 3:
      return GetRowsAs<GetShorts>(calls, tp, cp, first, last, route, element, nelem);
    case 4:
      return GetRowsAs<GetBooleans>(calls, tp, cp, first, last, route, element, nelem);
    default:
      return GetRowsAs<void>(calls, tp, cp, first, last, route, element, nelem);
  }
}

// ---- Tallies ----------------------------------------------------------------------

struct Tally {
  long compared = 0;
  long disagreed = 0;
  std::map<std::string, long> by_kind;
  std::vector<std::string> examples;

  void Check(bool same, const std::string& kind, const std::function<std::string()>& what) {
    ++compared;
    if (same) return;
    ++disagreed;
    // The first of each kind shows where it lies.
    if (++by_kind[kind] <= 30) examples.push_back(what());
  }
  std::string Report() const {
    std::string text = std::to_string(disagreed) + " of " + std::to_string(compared) + "\n";
    for (const auto& [kind, n] : by_kind) text += "  " + kind + ": " + std::to_string(n) + "\n";
    for (const std::string& e : examples) text += "  " + e + "\n";
    return text;
  }
};

const char* FormatName(int format) {
  switch (format) {
    case kRowOrdered:
      return "row-ordered";
    case kColumnOrdered:
      return "column-ordered";
    case kTextTable:
      return "text";
    default:
      return "FITS";
  }
}

std::string FileName(int format, const std::string& stem) {
  std::string name = stem + "_" + FormatName(format);
  std::replace(name.begin(), name.end(), '-', '_');
  return name + (format == kTextTable ? ".txt" : format == kFitsTable ? ".fits" : ".tab");
}

using testing::AstropyCells;

class ValueMatrix : public ScratchTest {
 protected:
  Calls calls_;
  std::vector<std::string> fits_files_;

  long Create(const std::string& path, int format, const std::vector<std::pair<int, int>>& columns,
              std::vector<long>& cps) {
    const long mode = 5, none = 0;
    Lib name = ToLib(path);
    long tp = 0;
    EXPECT_TRUE(calls_.Run([&] { tp = tbtopn_(name.data(), &mode, &none); })) << calls_.last_error;
    if (format != kFitsTable) {
      const long code = kTableTypeCode, type = format;
      calls_.Run([&] { tbpset_(&tp, &code, &type); });
    }
    cps.clear();
    int k = 0;
    for (const auto& [type, nelem] : columns) {
      Lib cname = ToLib("c" + std::to_string(++k)), empty = ToLib("");
      const long t = type, n = nelem;
      long cp = 0;
      EXPECT_TRUE(calls_.Run([&] {
        tbcde1_(&tp, &cp, cname.data(), empty.data(), empty.data(), &t, &n);
      })) << calls_.last_error;
      cps.push_back(cp);
    }
    EXPECT_TRUE(calls_.Run([&] { tbtcre_(&tp); })) << calls_.last_error;
    if (format == kFitsTable) fits_files_.push_back(path);
    return tp;
  }
  long Open(const std::string& path, long mode) {
    const long none = 0;
    Lib name = ToLib(path);
    long tp = 0;
    EXPECT_TRUE(calls_.Run([&] { tp = tbtopn_(name.data(), &mode, &none); })) << calls_.last_error;
    return tp;
  }
  bool Close(long tp) {
    return calls_.Run([&] { tbtclo_(&tp); });
  }
  long Column(long tp, int k) {
    long cp = 0;
    Lib name = ToLib("c" + std::to_string(k));
    calls_.Run([&] { tbcfn1_(&tp, name.data(), &cp); });
    return cp;
  }
  // The column's stored data type and print format.
  std::pair<int, std::string> Shape(long cp) {
    long number = 0, type = 0, nelem = 0, width = 0;
    Slots name(1, 79), units(1, 79), format(1, 79);
    calls_.Run([&] {
      tbcinf_(&cp, &number, name.data.data(), units.data.data(), format.data.data(), &type, &nelem,
              &width);
    });
    return {static_cast<int>(type), format.Text(0)};
  }

  // Every FITS file the test wrote passes fitsverify, and astropy reads
  // every cell of it as the library does.
  void VerifyFitsFiles(Tally& tally) {
    for (const std::string& path : fits_files_) {
      const std::optional<std::string> verdict = testing::FitsverifyErrors(path);
      if (!verdict) break;
      tally.Check(verdict->empty(), "fitsverify", [&] { return path + ": " + *verdict; });
    }
    const std::optional<std::vector<std::string>> cells =
        AstropyCells(fits_files_, Path("astropy.out"));
    if (!cells) return;
    std::map<std::string, long> tables;
    for (const std::string& line : *cells) {
      std::istringstream fields(line);
      std::string path, name, row, element, value;
      std::getline(fields, path, '\t');
      std::getline(fields, name, '\t');
      std::getline(fields, row, '\t');
      std::getline(fields, element, '\t');
      std::getline(fields, value);
      if (name.empty()) {
        tally.Check(false, "astropy", [&] { return line; });
        continue;
      }
      if (!tables.count(path)) tables[path] = Open(path, 1);
      const long tp = tables[path];
      long cp = 0;
      Lib cname = ToLib(name);
      calls_.Run([&] { tbcfn1_(&tp, cname.data(), &cp); });
      const int type = Shape(cp).first;
      long nelem = 1;
      const long info = 47;  // the element count
      calls_.Run([&] { nelem = tbcigi_(&cp, &info); });
      // A logical is read as a double, which tells undefined from false.
      const std::size_t want = type < 0                         ? 5
                               : type == kInt || type == kShort ? 2
                                                                : 0;
      const Read read = GetRows(calls_, tp, cp, std::stol(row), std::stol(row), kArrayRoute, want,
                                std::stol(element), nelem)[0];
      bool same = !read.failed;
      if (same) {
        std::visit(
            [&](const auto& x) {
              using T = std::decay_t<decltype(x)>;
              if constexpr (std::is_same_v<T, std::string>) {
                same = value == (x.empty() ? std::string("masked") : "\"" + x + "\"") ||
                       (x.empty() && value == "\"\"");
              } else if constexpr (std::is_same_v<T, bool>) {
                same = false;  // logicals are read as doubles (see `want`)
              } else if constexpr (std::is_floating_point_v<T>) {
                if (type == kBoolean) {
                  same = value == (x == kUndefDouble ? "null" : x != 0 ? "T" : "F");
                  return;
                }
                same = x == bulk::UndefinedOf<T>()
                           ? value == "masked" || value == "nan"
                           : value != "masked" && value != "nan" &&
                                 std::strtod(value.c_str(), nullptr) == double{x};
              } else {
                same = x == bulk::UndefinedOf<T>()
                           ? value == "masked"
                           : value != "masked" && std::stol(value) == long{x};
              }
            },
            read.value);
      }
      tally.Check(same, "astropy", [&] {
        return line + ": the library reads " +
               (read.failed ? calls_.last_error : ShownValue(read.value));
      });
    }
    for (const auto& [path, tp] : tables) Close(tp);
  }
};

// ---- Cells ------------------------------------------------------------------------------

TEST_F(ValueMatrix, EveryValueOnEveryRouteFollowsTheRule) {
  const std::vector<Given> values = EdgeValues();
  const std::vector<int> types = {kDouble, kReal, kInt, kShort, kBoolean, -16};
  constexpr long kArrayElements = 3;
  Tally tally;
  for (int format : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
    const bool arrays = format == kRowOrdered || format == kFitsTable;
    std::vector<std::pair<int, int>> columns;
    for (int type : types) columns.push_back({type, 1});
    if (arrays) {
      for (int type : types) columns.push_back({type, static_cast<int>(kArrayElements)});
    }
    const std::string path = Path(FileName(format, "cells"));
    std::vector<long> cps;
    const long tp = Create(path, format, columns, cps);
    std::vector<long> nelems;
    for (const auto& c : columns) nelems.push_back(c.second);
    std::vector<int> stored;
    std::vector<std::string> print_formats;
    for (long cp : cps) {
      const auto [type, print_format] = Shape(cp);
      stored.push_back(type);
      print_formats.push_back(print_format);
    }
    // Row r holds put (route, value) in every column; the model cells
    // follow, element by element.
    struct Written {
      Route route;
      std::size_t value;
    };
    std::vector<Written> rows;
    std::vector<std::vector<std::vector<Cell>>> model;  // [row][column][element]
    // A text table's text columns as wide as the longest text put so far.
    std::vector<long> widths;
    for (int type : stored) widths.push_back(type < 0 ? -type : 0);
    for (Route route : {kElement, kRowRoute, kColumnRoute, kArrayRoute}) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        const long row = static_cast<long>(rows.size()) + 1;
        rows.push_back({route, i});
        PutGiven(calls_, tp, cps, nelems, row, route, values[i]);
        std::vector<std::vector<Cell>> cells(cps.size());
        bool row_refused = false;
        for (std::size_t k = 0; k < cps.size(); ++k) {
          const int type = stored[k];
          row_refused = row_refused || !Put(values[i], type, format, widths[k]).has_value();
        }
        for (std::size_t k = 0; k < cps.size(); ++k) {
          const int type = stored[k];
          const std::optional<Cell> put = Put(values[i], type, format, widths[k]);
          if (put && type < 0 && format == kTextTable && values[i].index() == 5 &&
              !(route == kRowRoute && row_refused)) {
            widths[k] = std::max<long>(widths[k], static_cast<long>(std::get<std::string>(values[i]).size()));
          }
          const bool refused = !put || (route == kRowRoute && row_refused);
          const long written = route == kArrayRoute ? nelems[k] : 1;
          for (long e = 1; e <= nelems[k]; ++e) {
            cells[k].push_back(!refused && e <= written ? *put : NewCell(type, format));
          }
        }
        model.push_back(std::move(cells));
      }
    }
    auto compare = [&](long reading_tp, bool reloaded) {
      const long nrows = static_cast<long>(rows.size());
      for (std::size_t k = 0; k < cps.size(); ++k) {
        const long cp = Column(reading_tp, static_cast<int>(k) + 1);
        // Texts are printed with the print format the reading handle has.
        const std::string print_format = Shape(cp).second;
        for (Route get_route : {kElement, kRowRoute, kColumnRoute, kArrayRoute}) {
          for (std::size_t want = 0; want < 6; ++want) {
            for (long element = 1; element <= (get_route == kArrayRoute ? nelems[k] : 1);
                 ++element) {
              const std::vector<Read> got =
                  GetRows(calls_, reading_tp, cp, 1, nrows, get_route, want, element, nelems[k]);
              for (long r = 1; r <= nrows; ++r) {
                const Written& w = rows[static_cast<std::size_t>(r - 1)];
                Cell cell = model[static_cast<std::size_t>(r - 1)][k]
                                 [static_cast<std::size_t>(element - 1)];
                if (reloaded && format == kTextTable) cell = Reloaded(cell, print_formats[k]);
                const auto [value, null] = Get(cell, want, print_format, kMaxch);
                const Read& read = got[static_cast<std::size_t>(r - 1)];
                const bool same =
                    !read.failed && Same(read.value, value) && (!read.null || *read.null == null);
                const std::string kind =
                    std::string(FormatName(format)) + " " + kRouteNames[w.route] + " put " +
                    kLetters[values[w.value].index()] + " into " + std::to_string(stored[k]) +
                    ", " + kRouteNames[get_route] + " get " + kLetters[want];
                tally.Check(same, kind, [&] {
                  return kind + (reloaded ? " (reopened)" : "") + ": " + Shown(values[w.value]) +
                         " element " + std::to_string(element) + ": got " +
                         (read.failed ? "error " + calls_.last_error : ShownValue(read.value)) +
                         (read.null ? (*read.null ? " null" : " not null") : "") + ", rule " +
                         ShownValue(value) + (null ? " null" : "");
                });
              }
            }
          }
        }
      }
    };
    compare(tp, false);
    tally.Check(Close(tp), std::string(FormatName(format)) + " close",
                [&] { return calls_.last_error; });
    const long reopened = Open(path, 1);
    compare(reopened, true);
    Close(reopened);
  }
  VerifyFitsFiles(tally);
  RecordProperty("cell_comparisons", std::to_string(tally.compared));
  RecordProperty("cell_disagreements", std::to_string(tally.disagreed));
  std::printf("cells: %s", tally.Report().c_str());
  EXPECT_EQ(tally.disagreed, 0);
}

// A value a FITS column would store as its TNULL, to read back undefined,
// is refused by every put before anything changes, however many rows the
// put spans; the table stays usable and the close keeps what was put.
TEST_F(ValueMatrix, AValueStoredAsTheTnullIsRefusedAndChangesNothing) {
  const std::string path = Path("tnull.fits");
  {
    fitsfile* f = nullptr;
    int status = 0;
    const char* names[] = {"c1"};
    const char* forms[] = {"1J"};
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, 8, 0, nullptr, &status);
    fits_create_tbl(f, BINARY_TBL, 0, 1, const_cast<char**>(names), const_cast<char**>(forms),
                    nullptr, "EVENTS", &status);
    fits_update_key_lng(f, "TNULL1", -99, "", &status);
    long j[3] = {1, 2, 3};
    fits_write_col(f, TLONG, 1, 1, 1, 3, j, &status);
    fits_close_file(f, &status);
    ASSERT_EQ(status, 0);
  }
  const long tp = Open(path, 2);
  const long cp = Column(tp, 1);
  const long beyond = 5, second = 2, first = 1, last = 200000;
  const double refused = -99, kept = 20;
  EXPECT_FALSE(calls_.Run([&] { tbeptd_(&tp, &cp, &beyond, &refused); }));
  EXPECT_NE(calls_.last_error.find("TNULL1"), std::string::npos) << calls_.last_error;
  std::vector<double> many(static_cast<std::size_t>(last), 7);
  many.front() = refused;
  EXPECT_FALSE(calls_.Run([&] { tbcptd_(&tp, &cp, many.data(), &first, &last); }));
  EXPECT_NE(calls_.last_error.find("TNULL1"), std::string::npos) << calls_.last_error;
  EXPECT_TRUE(calls_.Run([&] { tbeptd_(&tp, &cp, &second, &kept); })) << calls_.last_error;
  EXPECT_TRUE(Close(tp)) << calls_.last_error;
  const long reopened = Open(path, 1);
  const long rows_code = kRows;
  EXPECT_EQ(tbpsta_(&reopened, &rows_code), 3);
  const long rcp = Column(reopened, 1);
  std::vector<double> got(3);
  const long three = 3;
  EXPECT_TRUE(calls_.Run([&] {
    std::vector<long> nulls(3);
    tbcgtd_(&reopened, &rcp, got.data(), nulls.data(), &first, &three);
  })) << calls_.last_error;
  EXPECT_EQ(got, (std::vector<double>{1, 20, 3}));
  Close(reopened);
}

// ---- Header parameters ---------------------------------------------------------------

std::vector<Given> ParameterValues() {
  std::vector<Given> v;
  for (const Given& g : EdgeValues()) {
    if (g.index() != 3 && g.index() != 5) v.push_back(g);  // no short parameters
  }
  for (const char* t : {"", "a'b", "it''s", "'", "O'Hara's 'quoted' text", "\"double\"", "INDEF",
                        "1.5e3", "yes", "No", "0.4", "-1", "2.5", "abc", "  lead", "trail  ",
                        "0123456789012345678901234567890123456789012345678901234567"}) {
    v.push_back(std::string(t));
  }
  return v;
}

// A double parameter's text: 16 significant digits, 17 where 16 would not
// read back.
std::string DoubleText(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.16g", v);
  if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
// A real parameter's text: 7 significant digits, 8 or 9 where 7 would not
// read back as the same float.
std::string RealText(float f) { return numbers::FormatRealToReadBack("%.7g", f); }

// What a parameter put as `g` reads as, in type `want`; a text result is
// checked by `text_matches`.
struct ParameterReading {
  ElementValue value;
  std::function<bool(const std::string&)> text_matches;
};

ParameterReading ReadParameter(const Given& g, std::size_t want, int format) {
  double d = kUndefDouble;   // the number read as a double
  float real = kUndefReal;   // and as a real
  std::optional<bool> flag;  // a boolean or a text's boolean
  std::optional<std::string> text;
  switch (g.index()) {
    case 0: {
      const double v = std::get<double>(g);
      if (std::isfinite(v) && v != kUndefDouble) {
        d = v;
        real = RealOf(std::strtod(DoubleText(v).c_str(), nullptr)) == kUndefReal
                   ? kUndefReal
                   : std::strtof(DoubleText(v).c_str(), nullptr);
      }
      break;
    }
    case 1: {
      const float f = std::get<float>(g);
      if (!std::isnan(f) && f != kUndefReal) {
        real = f;
        d = std::strtod(RealText(f).c_str(), nullptr);
      }
      break;
    }
    case 2: {
      const long i = std::get<Int>(g).v;
      if (i >= -2147483646L && i <= 2147483647L) {
        d = double(i);
        real = static_cast<float>(i);
      }
      break;
    }
    case 4:
      flag = std::get<Flag>(g).v != 0;
      d = *flag ? 1.0 : 0.0;
      real = static_cast<float>(d);
      break;
    default:
      text = std::get<std::string>(g);
      text->erase(text->find_last_not_of(' ') + 1);
      d = TextDouble(*text);
      real = TextReal(*text);
      flag = TextBool(*text);
      break;
  }
  (void)format;
  switch (want) {
    case 0:
      return {d, nullptr};
    case 1:
      return {real, nullptr};
    case 2:
      return {IntOf(d), nullptr};
    case 4:
      return {flag ? (text ? flag.value_or(false) : *flag) : BoolOf(d), nullptr};
    default:
      break;
  }
  ParameterReading r{std::string(), nullptr};
  if (text) {
    const std::string expected = *text;
    r.value = expected;
    r.text_matches = [expected](const std::string& got) { return got == expected; };
  } else if (g.index() == 4) {
    const bool b = *flag;
    r.value = std::string(b ? "(true)" : "(false)");
    r.text_matches = [b](const std::string& got) { return TextBool(got) == b; };
  } else if (d == kUndefDouble) {
    r.value = std::string("INDEF");
    r.text_matches = [](const std::string& got) { return got == "INDEF"; };
  } else if (g.index() == 1) {
    r.value = RealText(real);
    r.text_matches = [real](const std::string& got) { return TextReal(got) == real; };
  } else {
    r.value = DoubleText(d);
    r.text_matches = [d](const std::string& got) { return TextDouble(got) == d; };
  }
  return r;
}

constexpr const char* kReserved[] = {"XTENSION", "BITPIX", "NAXIS",   "NAXIS1", "NAXIS2",
                                     "PCOUNT",   "GCOUNT", "TFIELDS", "THEAP",  "END",
                                     "CONTINUE", "TTYPE1", "TFORM1",  "TUNIT1", "TSCAL1",
                                     "TZERO1",   "TNULL1", "TDISP1",  "TDIM1",  "TBCOL1"};

TEST_F(ValueMatrix, HeaderParametersReadBackAsWrittenInEveryFormatAndCopy) {
  const std::vector<Given> values = ParameterValues();
  const std::vector<int> formats = {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable};
  Tally tally;
  auto keyword = [](char kind, std::size_t i) { return std::string(1, kind) + std::to_string(i); };

  auto put = [&](long tp, const std::string& key, const Given& g, bool replace) {
    Lib k = ToLib(key);
    return calls_.Run([&] {
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, double>) {
              replace ? tbhptd_(&tp, k.data(), &x) : tbhadd_(&tp, k.data(), &x);
            } else if constexpr (std::is_same_v<T, float>) {
              replace ? tbhptr_(&tp, k.data(), &x) : tbhadr_(&tp, k.data(), &x);
            } else if constexpr (std::is_same_v<T, Int>) {
              replace ? tbhpti_(&tp, k.data(), &x.v) : tbhadi_(&tp, k.data(), &x.v);
            } else if constexpr (std::is_same_v<T, Flag>) {
              replace ? tbhptb_(&tp, k.data(), &x.v) : tbhadb_(&tp, k.data(), &x.v);
            } else if constexpr (std::is_same_v<T, std::string>) {
              Lib t = ToLib(x);
              replace ? tbhptt_(&tp, k.data(), t.data()) : tbhadt_(&tp, k.data(), t.data());
            }
          },
          g);
    });
  };

  // Every parameter of the table read in every type and compared.
  auto compare = [&](long tp, int format, const std::string& where) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      for (char kind : {'A', 'P'}) {
        const std::string key = keyword(kind, i);
        Lib k = ToLib(key);
        for (std::size_t want : {0, 1, 2, 4, 5}) {
          const ParameterReading rule = ReadParameter(values[i], want, format);
          ElementValue got;
          bool ok = false;
          if (want == 5) {
            Slots b(1, 1023);
            const long maxch = 1023;
            ok = calls_.Run([&] { tbhgtt_(&tp, k.data(), b.data.data(), &maxch); });
            got = b.Text(0);
          } else {
            ok = calls_.Run([&] {
              switch (want) {
                case 0:
                  got = tbhgtd_(&tp, k.data());
                  break;
                case 1:
                  got = tbhgtr_(&tp, k.data());
                  break;
                case 2:
                  got = static_cast<std::int32_t>(tbhgti_(&tp, k.data()));
                  break;
                default:
                  got = tbhgtb_(&tp, k.data()) != 0;
                  break;
              }
            });
          }
          const bool same = ok && (want == 5 ? rule.text_matches(std::get<std::string>(got))
                                             : Same(got, rule.value));
          const std::string what = std::string(FormatName(format)) + " " +
                                   (kind == 'A' ? "add" : "put") + " " +
                                   kLetters[values[i].index()] + ", get " + kLetters[want];
          tally.Check(same, what, [&] {
            return where + " " + what + " " + key + " = " + Shown(values[i]) + ": got " +
                   (ok ? ShownValue(got) : "error " + calls_.last_error) + ", rule " +
                   ShownValue(rule.value);
          });
        }
        // A text stays a text.
        if (values[i].index() == 5) {
          long n = 0;
          bool found = false;
          long parameters_code = kParameters;
          long count = 0;
          calls_.Run([&] { count = tbpsta_(&tp, &parameters_code); });
          for (n = 1; n <= count && !found; ++n) {
            Slots name(1, 8), value(1, 80);
            long type = 0;
            calls_.Run([&] { tbhgnp_(&tp, &n, name.data.data(), &type, value.data.data()); });
            if (name.Text(0) != key) continue;
            found = true;
            tally.Check(type == kOldCharacter, std::string(FormatName(format)) + " text type", [&] {
              return where + " " + key + " = " + Shown(values[i]) + ": type " +
                     std::to_string(type);
            });
          }
        }
      }
    }
  };

  for (int format : formats) {
    const std::string path = Path(FileName(format, "head"));
    std::vector<long> cps;
    const long tp = Create(path, format, {{kDouble, 1}}, cps);
    const double cell = 1.25;
    const long row = 1;
    calls_.Run([&] { tbeptd_(&tp, &cps[0], &row, &cell); });
    for (std::size_t i = 0; i < values.size(); ++i) {
      const bool added = put(tp, keyword('A', i), values[i], false);
      const bool zero = put(tp, keyword('P', i), Given{Int{0}}, false);
      const bool replaced = put(tp, keyword('P', i), values[i], true);
      tally.Check(added && zero && replaced, std::string(FormatName(format)) + " put refused", [&] {
        return std::string(FormatName(format)) + " " + Shown(values[i]) + ": " + calls_.last_error;
      });
    }
    // Replacing a parameter that is not there is error 61 in every format.
    for (const Given& g :
         {Given{1.5}, Given{1.5f}, Given{Int{3}}, Given{Flag{1}}, Given{std::string("x")}}) {
      const bool put_missing = put(tp, "MISSING", g, true);
      tally.Check(!put_missing && calls_.last_code == 61,
                  std::string(FormatName(format)) + " put of a missing keyword", [&] {
                    return std::string(FormatName(format)) + " " + Shown(g) + ": " +
                           (put_missing ? "accepted" : calls_.last_error);
                  });
    }
    // Keywords of a FITS table's structure are refused, by name, and change
    // nothing.
    if (format == kFitsTable) {
      for (const char* reserved : kReserved) {
        for (const Given& g : {Given{9.5}, Given{std::string("x")}, Given{Int{1}}}) {
          for (bool replace : {false, true}) {
            const bool accepted = put(tp, reserved, g, replace);
            tally.Check(!accepted && calls_.last_error.find(reserved) != std::string::npos,
                        "FITS reserved keyword", [&] {
                          return std::string(reserved) + " " + Shown(g) + ": " +
                                 (accepted ? "accepted" : calls_.last_error);
                        });
          }
        }
      }
    }
    double read_cell = 0;
    calls_.Run([&] { tbegtd_(&tp, &cps[0], &row, &read_cell); });
    tally.Check(read_cell == cell, std::string(FormatName(format)) + " cell after refusals",
                [&] { return std::to_string(read_cell); });
    compare(tp, format, "open");
    tally.Check(Close(tp), std::string(FormatName(format)) + " close",
                [&] { return std::string(FormatName(format)) + ": " + calls_.last_error; });
    const long reopened = Open(path, 1);
    compare(reopened, format, "reopened");
    Close(reopened);
  }
  // Copies of every table into every format read as the source does.
  for (int from : formats) {
    for (int to : formats) {
      const std::string in = Path(FileName(from, "head"));
      const std::string out = Path(FileName(to, std::string("copy_") + FormatName(from)));
      Lib a = ToLib(in), b = ToLib(out);
      const bool copied = calls_.Run([&] { tbtcpy_(a.data(), b.data()); });
      tally.Check(copied, "copy", [&] { return in + " to " + out + ": " + calls_.last_error; });
      if (!copied) continue;
      if (to == kFitsTable) fits_files_.push_back(out);
      const long tp = Open(out, 1);
      // A copy holds what its source holds: the source's refusals count.
      compare(tp, from, std::string("copy from ") + FormatName(from) + " to " + FormatName(to));
      Close(tp);
    }
  }
  // A text a FITS card cannot hold is refused by name, and the table goes
  // on; the other formats keep it.
  for (int format : formats) {
    const std::string path = Path(FileName(format, "head"));
    const long tp = Open(path, 2);
    const bool accepted = put(tp, "TABBED", Given{std::string("tab\there")}, false);
    const bool usable = put(tp, "AFTER", Given{2.5}, false) && Close(tp);
    tally.Check(accepted == (format != kFitsTable) && usable, "unprintable parameter text", [&] {
      return std::string(FormatName(format)) + ": " + (accepted ? "accepted" : "refused") + " " +
             calls_.last_error;
    });
  }
  VerifyFitsFiles(tally);
  RecordProperty("parameter_comparisons", std::to_string(tally.compared));
  RecordProperty("parameter_disagreements", std::to_string(tally.disagreed));
  std::printf("parameters: %s", tally.Report().c_str());
  EXPECT_EQ(tally.disagreed, 0);
}

// A header text is kept whole or refused, never cut. A binary table's
// fixed record holds a value of at most 71 characters: a put of a longer
// one is refused, naming the keyword, its length and the limit, and changes
// nothing, and so is a copy into such a table of a table that holds one. A
// FITS table keeps every text whole (continued over CONTINUE cards).
TEST_F(ValueMatrix, AHeaderTextIsKeptWholeOrRefusedNeverCut) {
  std::string alphabet;
  for (int i = 0; i < 110; ++i) alphabet += static_cast<char>('a' + i % 26);
  std::string quotes;  // 69 characters, 77 quoted: a record holds it bare
  while (quotes.size() < 69) quotes += "it's ";
  quotes.resize(69);
  const std::vector<std::string> texts = {alphabet, std::string(71, 'r'), std::string(72, 's'),
                                          quotes, "  lead " + std::string(60, 'l')};
  auto holds = [](int format, const std::string& text) {
    return format == kFitsTable || text.size() <= 71;
  };
  const long parameters_code = kParameters;
  auto parameters = [&](long tp) { return tbpsta_(&tp, &parameters_code); };
  auto text_of = [&](long tp, const std::string& key) {
    Lib k = ToLib(key);
    Slots b(1, 1023);
    const long maxch = 1023;
    return calls_.Run([&] { tbhgtt_(&tp, k.data(), b.data.data(), &maxch); })
               ? b.Text(0)
               : "error " + calls_.last_error;
  };
  auto expect_refusal = [&](const std::string& key, const std::string& text) {
    for (const std::string& part :
         {"`" + key + "'", std::to_string(text.size()) + " characters", std::string("the 71 ")}) {
      EXPECT_NE(calls_.last_error.find(part), std::string::npos) << calls_.last_error;
    }
  };
  const std::vector<int> formats = {kRowOrdered, kColumnOrdered, kFitsTable};
  for (int format : formats) {
    SCOPED_TRACE(FormatName(format));
    std::vector<long> cps;
    const long tp = Create(Path(FileName(format, "texts")), format, {{kDouble, 1}}, cps);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string added = "ADDED" + std::to_string(i), put = "PUT" + std::to_string(i);
      Lib a = ToLib(added), p = ToLib(put), text = ToLib(texts[i]), x = ToLib("x");
      const long before = parameters(tp);
      const bool add = calls_.Run([&] { tbhadt_(&tp, a.data(), text.data()); });
      EXPECT_EQ(add, holds(format, texts[i])) << added << ": " << calls_.last_error;
      if (!add) {
        expect_refusal(added, texts[i]);
        EXPECT_EQ(parameters(tp), before);
      }
      calls_.Run([&] { tbhadt_(&tp, p.data(), x.data()); });
      const bool replace = calls_.Run([&] { tbhptt_(&tp, p.data(), text.data()); });
      EXPECT_EQ(replace, holds(format, texts[i])) << put << ": " << calls_.last_error;
      if (!replace) {
        expect_refusal(put, texts[i]);
        EXPECT_EQ(text_of(tp, put), "x");
      }
    }
    EXPECT_TRUE(Close(tp)) << calls_.last_error;
  }
  // Read back whole from the files; copies between the formats keep each
  // text whole or are refused, naming a parameter, and leave no output.
  for (int from : formats) {
    const std::string in = Path(FileName(from, "texts"));
    for (int to : formats) {
      SCOPED_TRACE(std::string(FormatName(from)) + " to " + FormatName(to));
      const std::string out = Path(FileName(to, std::string("texts_from_") + FormatName(from)));
      Lib a = ToLib(in), b = ToLib(out);
      const bool copied = calls_.Run([&] { tbtcpy_(a.data(), b.data()); });
      const bool whole = std::all_of(texts.begin(), texts.end(), [&](const std::string& t) {
        return !holds(from, t) || holds(to, t);
      });
      EXPECT_EQ(copied, whole) << calls_.last_error;
      if (!copied) {
        expect_refusal("ADDED0", texts[0]);
        EXPECT_FALSE(std::filesystem::exists(out));
        continue;
      }
      if (to == kFitsTable) fits_files_.push_back(out);
      for (const std::string& path : {in, out}) {
        const long tp = Open(path, 1);
        for (std::size_t i = 0; i < texts.size(); ++i) {
          if (!holds(from, texts[i])) continue;
          EXPECT_EQ(text_of(tp, "ADDED" + std::to_string(i)), texts[i]) << path;
          EXPECT_EQ(text_of(tp, "PUT" + std::to_string(i)), texts[i]) << path;
        }
        Close(tp);
      }
    }
  }
  // A header copied into a binary table that exists is refused alike and
  // leaves its parameters as they were.
  const long fits = Open(Path(FileName(kFitsTable, "texts")), 1);
  const long binary = Open(Path(FileName(kRowOrdered, "texts")), 2);
  const long before = parameters(binary);
  EXPECT_FALSE(calls_.Run([&] { tbhcal_(&fits, &binary); }));
  expect_refusal("ADDED0", texts[0]);
  EXPECT_EQ(parameters(binary), before);
  Close(binary);
  Close(fits);
  Tally tally;
  VerifyFitsFiles(tally);
  std::printf("FITS checks: %s", tally.Report().c_str());
  EXPECT_EQ(tally.disagreed, 0);
}

}  // namespace
}  // namespace tables
