// The entry points: each converts its arguments, calls the library and turns
// a TableError into a posted IRAF error.
#include "tables.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "columns.h"
#include "descriptor.h"
#include "element_access.h"
#include "entry_guard.h"
#include "header_parameters.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "table_error.h"
#include "table_name.h"

namespace {

using tables::iraf::CopyToLib;
using tables::iraf::FromLib;
using tables::PostingChange;
using tables::PostingErrors;

// Each name in a fixed string array takes kSlot units, so name i starts i * kSlot units in;
// FromLib is then told to read at most kSlot - 1 characters of it.
constexpr long kSlot = tables::kColumnTextMax + 1;  // fixed string slots

// Reads `count` names from consecutive slots; for example, with count 3 it reads slots 0, 1 and 2,
// starting at 0, kSlot and 2 * kSlot. A count of 0 or below gives an empty list.
std::vector<std::string> Slots(const short* array, long count) {
  std::vector<std::string> out;
  for (long i = 0; i < count; ++i) out.push_back(FromLib(array + i * kSlot, kSlot - 1));
  return out;
}

// Handle 0 stands for no column, so a lookup that yields a null column reaches the caller as 0.
long HandleOf(const tables::Column* column) { return column ? column->handle : 0; }

using tables::IntArgument;
using tables::NumberArgument;

// The element get and put families: T is the library's value type, Out the
// caller's.
template <class T, class Out>
void GetElementInto(const long* tp, const long* cp, const long* row, Out* out) {
  // The row is saturated by NumberArgument, so a 64-bit row beyond the int range stays invalid
  // instead of wrapping onto a valid row. If the get throws, the assignment never runs and *out
  // keeps its old value. A bool read into long gives 1 or 0.
  PostingErrors([&] {
    *out = static_cast<Out>(tables::GetElementAs<T>(tables::TableOf(*tp), tables::ColumnOf(*cp),
                                                   NumberArgument(*row)));
  });
}

// The header-parameter families.
template <class T>
void AddHeaderFrom(const long* tp, const short* keyword, T value) {
  // The type of `value` picks the ElementValue alternative, and so the type of the new parameter.
  // PostingChange commits the header change whole or not at all.
  PostingChange(*tp, [&](tables::Table& table) {
    tables::AddHeaderParameter(table, FromLib(keyword), tables::ElementValue{std::move(value)});
  });
}

template <class T>
void ReplaceHeaderFrom(const long* tp, const short* keyword, T value) {
  // Same route as AddHeaderFrom, but it replaces an existing keyword through
  // ReplaceHeaderParameter.
  PostingChange(*tp, [&](tables::Table& table) {
    tables::ReplaceHeaderParameter(table, FromLib(keyword), tables::ElementValue{std::move(value)});
  });
}

template <class T>
T HeaderValue(const long* tp, const short* keyword) {
  // Presetting T{} selects the alternative that GetHeaderParameter fills. On failure the caller
  // gets T{}: 0, false or an empty string. If the alternative changed, std::get throws
  // bad_variant_access, and PostingErrors posts that like any other std::exception.
  return PostingErrors(T{}, [&] {
    tables::ElementValue value{T{}};
    tables::GetHeaderParameter(tables::TableOf(*tp), FromLib(keyword), value);
    return std::get<T>(value);
  });
}

// A put into a row that exists changes one cell, in one step: it needs no
// file transaction (element_access.h).
// One working text for every text element put, whose room is used again.
tables::ElementValue& WorkingText() {
  // Allocated once and never deleted, so no destructor runs on it at exit. tbeptt_ and tbepth_
  // both fill this one value before each put.
  static auto* value = new tables::ElementValue{std::string()};
  return *value;
}

void PutElementValue(const long* tp, const long* cp, const long* row,
                     const tables::ElementValue& value) {
  // Any throw from the lookups, the in-place put or the full put is posted here and not passed on
  // to the caller.
  PostingErrors([&] {
    tables::Table& table = tables::TableOf(*tp);
    tables::Column& column = tables::ColumnOf(*cp);
    // Tried first, because a put that succeeds in place needs no TableChange. When it returns
    // false nothing has changed, so the full route starts from the original state.
    if (tables::PutElementInPlace(table, column, NumberArgument(*row), value)) return;
    // The TableChange is created only once the in-place attempt has failed. If PutElement throws,
    // Commit is skipped and the change is not kept.
    tables::TableChange change(table);
    tables::PutElement(table, column, NumberArgument(*row), value);
    change.Commit();
  });
}

template <class T>
void PutElementFrom(const long* tp, const long* cp, const long* row, T value) {
  // The argument's type, set by each tbept? wrapper, chooses the alternative that PutElement
  // converts from.
  PutElementValue(tp, cp, row, tables::ElementValue{std::move(value)});
}

}  // namespace

extern "C" {

long tbtopn_(const short* name, const long* mode, const long* template_table) {
  // Returns 0 when the open fails. The mode is saturated like a row number, while the template
  // handle is passed through unchanged.
  return PostingErrors(0L, [&] {
    return tables::OpenTable(FromLib(name), NumberArgument(*mode), *template_table);
  });
}

// CreateTable is passed directly as the body, so it receives the Table that PostingChange looks
// up.
void tbtcre_(const long* tp) { PostingChange(*tp, tables::CreateTable); }

// Closing runs under PostingErrors only, with no TableChange around it.
void tbtclo_(const long* tp) { PostingErrors([&] { tables::CloseTable(*tp); }); }

long tbtacc_(const short* name) {
  return PostingErrors(0L, [&] { return tables::TableAccessible(FromLib(name)) ? 1L : 0L; });
}

long tbttyp_(const short* name, long* exists) {
  // *exists is written only after DetectTableType returns; on failure it is left as it was, and
  // the result is 0.
  return PostingErrors(0L, [&] {
    bool found = false;
    long type = tables::DetectTableType(FromLib(name), found);
    *exists = found ? 1 : 0;
    return type;
  });
}

void tbtext_(const short* name, short* out, const long* maxch) {
  PostingErrors([&] {
    // The extension is added within the caller's bound, and the result is then copied with that
    // same bound.
    std::string result = tables::WithDefaultExtension(FromLib(name), *maxch);
    CopyToLib(result, out, *maxch);
  });
}

void tbtnam_(const long* tp, short* out, const long* maxch) {
  PostingErrors(
      [&] { CopyToLib(tables::FullTableName(tables::TableOf(*tp), *maxch), out, *maxch); });
}

// The flush runs as a change, so a failure during it is rolled back with the rest of the call.
void tbtflu_(const long* tp) { PostingChange(*tp, tables::FlushTable); }

void tbtfst_(const long* tp, const long* option, const long* value) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::SetTableFileOption(table, *option, *value);
  });
}

long tbparse_(const short* name, short* file, short* brackets, const long* maxch,
              long* hdu) {
  // h starts at -1, so the caller gets -1 when ParseFileName leaves it unset. The file part may
  // use up to max(maxch, kNameMax) units; for example, with maxch 10 that is kNameMax units. The
  // brackets part is held to maxch.
  return PostingErrors(0L, [&] {
    std::string f, b;
    int h = -1;
    long count = tables::ParseFileName(FromLib(name), *maxch, f, b, h);
    CopyToLib(f, file, std::max<long>(*maxch, tables::kNameMax));
    CopyToLib(b, brackets, *maxch);
    *hdu = h;
    return count;
  });
}

long tbnparse_(const short* name, short* file, short* extname, short* brackets,
               const long* maxch, long* extver, long* hdu, long* overwrite,
               short* row_selector, short* column_selector, const long* selmax) {
  // The row and column selectors are bounded by selmax, while the file, extname and brackets parts
  // are bounded by maxch. The outputs are written only after the parse succeeds.
  return PostingErrors(0L, [&] {
    tables::TableName parts;
    long count = tables::ParseTableName(FromLib(name), *maxch, *selmax, parts);
    CopyToLib(parts.file, file, *maxch);
    CopyToLib(parts.extname, extname, *maxch);
    CopyToLib(parts.brackets, brackets, *maxch);
    CopyToLib(parts.row_selector, row_selector, *selmax);
    CopyToLib(parts.column_selector, column_selector, *selmax);
    *extver = parts.extver;
    *hdu = parts.hdu;
    *overwrite = parts.overwrite;
    return count;
  });
}

long tbpsta_(const long* tp, const long* code) {
  return PostingErrors(0L, [&] {
    // The parameter code is saturated, and the library's result is widened to long.
    return static_cast<long>(tables::GetParameter(tables::TableOf(*tp), NumberArgument(*code)));
  });
}

void tbpset_(const long* tp, const long* code, const long* value) {
  PostingChange(*tp, [&](tables::Table& table) {
    // The code is saturated, but the value goes to SetParameter as the full 64-bit integer.
    tables::SetParameter(table, NumberArgument(*code), *value);
  });
}

void tbtchs_(const long* tp, const long* maxpar, const long* maxcols,
             const long* rowlen, const long* allrows) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::ChangeSizes(table, static_cast<int>(*maxpar),
                        static_cast<int>(*maxcols), static_cast<int>(*rowlen),
                        static_cast<int>(*allrows));
  });
}

void tbcdef_(const long* tp, long* columns, const short* names, const short* units,
             const short* formats, const long* types, const long* nelem,
             const long* count) {
  PostingChange(*tp, [&](tables::Table& table) {
    // Names, units and formats arrive as slot arrays of `count` entries each; type and element
    // count are narrowed to int, one spec per column.
    std::vector<std::string> n = Slots(names, *count), u = Slots(units, *count),
                             f = Slots(formats, *count);
    std::vector<tables::ColumnSpec> specs;
    for (long i = 0; i < *count; ++i) {
      specs.push_back({n[i], u[i], f[i], static_cast<int>(types[i]),
                       static_cast<int>(nelem[i])});
    }
    std::vector<tables::Column*> added = tables::DefineColumns(table, specs);
    // A handle is written for each column that DefineColumns returns.
    for (std::size_t i = 0; i < added.size(); ++i) columns[i] = HandleOf(added[i]);
  });
}

void tbcde1_(const long* tp, long* column, const short* name, const short* units,
             const short* format, const long* type, const long* nelem) {
  PostingChange(*tp, [&](tables::Table& table) {
    // Each of the three texts is read from a single slot, at most kSlot - 1 characters.
    tables::ColumnSpec spec{FromLib(name, kSlot - 1), FromLib(units, kSlot - 1),
                            FromLib(format, kSlot - 1), static_cast<int>(*type),
                            static_cast<int>(*nelem)};
    std::vector<tables::Column*> added = tables::DefineColumns(table, {spec});
    *column = HandleOf(added[0]);
  });
}

void tbcfnd_(const long* tp, const short* names, long* columns, const long* count) {
  // Every output is zeroed before the lookup, so a failed call leaves all entries at 0. A name
  // that is not found becomes 0 through HandleOf.
  for (long i = 0; i < *count; ++i) columns[i] = 0;
  PostingErrors([&] {
    std::vector<tables::Column*> found =
        tables::FindColumns(tables::TableOf(*tp), Slots(names, *count));
    for (std::size_t i = 0; i < found.size(); ++i) columns[i] = HandleOf(found[i]);
  });
}

void tbcfn1_(const long* tp, const short* name, long* column) {
  *column = 0;
  // Zeroed first for the same reason as in tbcfnd_.
  PostingErrors([&] {
    *column = HandleOf(tables::FindColumn(tables::TableOf(*tp), FromLib(name, kSlot - 1)));
  });
}

long tbcnum_(const long* tp, const long* number) {
  return PostingErrors(0L, [&] {
    return HandleOf(tables::ColumnNumber(tables::TableOf(*tp), NumberArgument(*number)));
  });
}

long tbcdes_(const long* tp, const long* column) {
  return PostingErrors(0L, [&] {
    tables::ColumnSelector* selector =
        tables::SelectorFor(tables::TableOf(*tp), tables::ColumnOf(*column));
    // A column with no selector gives 0.
    return selector ? selector->handle : 0L;
  });
}

long tbcigi_(const long* column, const long* code) {
  return PostingErrors(0L, [&] {
    return static_cast<long>(
        tables::ColumnInfo(tables::ColumnOf(*column), NumberArgument(*code)));
  });
}

void tbcigt_(const long* column, const long* code, short* out, const long* maxch) {
  PostingErrors([&] {
    CopyToLib(tables::ColumnText(tables::ColumnOf(*column), NumberArgument(*code)),
              out, *maxch);
  });
}

void tbcinf_(const long* column, long* number, short* name, short* units,
             short* format, long* type, long* nelem, long* width) {
  PostingErrors([&] {
    // The name, units and format are copied with kColumnTextMax; the column number, type, length
    // and width come from ColumnInfo codes.
    const tables::Column& c = tables::ColumnOf(*column);
    *number = tables::ColumnInfo(c, tables::kColumnNumber);
    CopyToLib(c.name, name, tables::kColumnTextMax);
    CopyToLib(c.units, units, tables::kColumnTextMax);
    CopyToLib(c.format, format, tables::kColumnTextMax);
    *type = tables::ColumnInfo(c, tables::kColumnType);
    *nelem = tables::ColumnInfo(c, tables::kColumnLength);
    *width = tables::ColumnInfo(c, tables::kColumnWidth);
  });
}

void tbciga_(const long* tp, const long* column, long* ndim, long* axes,
             const long* maxdim) {
  PostingErrors([&] {
    std::vector<int> lengths =
        tables::ColumnDimensions(tables::TableOf(*tp), tables::ColumnOf(*column));
    *ndim = static_cast<long>(lengths.size());
    // *ndim reports every dimension, but only the first maxdim axes are written; for example, 3
    // dimensions with maxdim 2 give ndim 3 and fill axes[0] and axes[1].
    for (long i = 0; i < *ndim && i < *maxdim; ++i) axes[i] = lengths[i];
  });
}

void tbcisa_(const long* tp, const long* column, const long* ndim, const long* axes) {
  PostingChange(*tp, [&](tables::Table& table) {
    // A negative ndim is clamped to 0, giving an empty list of lengths.
    std::vector<int> lengths(axes, axes + std::max<long>(*ndim, 0));
    tables::SetColumnDimensions(table, tables::ColumnOf(*column), lengths);
  });
}

void tbcnam_(const long* tp, const long* column, const short* name) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::RenameColumn(table, tables::ColumnOf(*column), FromLib(name));
  });
}

void tbcnit_(const long* tp, const long* column, const short* units) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::SetColumnUnits(table, tables::ColumnOf(*column), FromLib(units));
  });
}

void tbcfmt_(const long* tp, const long* column, const short* format) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::SetColumnFormat(table, tables::ColumnOf(*column), FromLib(format));
  });
}

void tbsirw_(const long* tp, const long* row, long* actual) {
  PostingErrors([&] {
    *actual = tables::RowForReading(tables::TableOf(*tp), NumberArgument(*row));
  });
}

void tbegtd_(const long* tp, const long* cp, const long* row, double* value) {
  GetElementInto<double>(tp, cp, row, value);
}
void tbegtr_(const long* tp, const long* cp, const long* row, float* value) {
  GetElementInto<float>(tp, cp, row, value);
}
void tbegti_(const long* tp, const long* cp, const long* row, long* value) {
  GetElementInto<std::int32_t>(tp, cp, row, value);
}
void tbegts_(const long* tp, const long* cp, const long* row, short* value) {
  GetElementInto<std::int16_t>(tp, cp, row, value);
}
// The bool read is stored into the caller's long as 1 or 0.
void tbegtb_(const long* tp, const long* cp, const long* row, long* value) {
  GetElementInto<bool>(tp, cp, row, value);
}
void tbegtt_(const long* tp, const long* cp, const long* row, short* text,
             const long* maxch) {
  PostingErrors([&] {
    // One working text for every call, whose room is used again.
    static auto* value = new tables::ElementValue{std::string()};
    // A negative maxch is raised to 0 for the get; for example, -1 asks for an empty text, while
    // CopyToLib still receives the raw -1.
    tables::GetElement(tables::TableOf(*tp), tables::ColumnOf(*cp), NumberArgument(*row), *value,
                         std::max(*maxch, 0L));
    CopyToLib(std::get<std::string>(*value), text, *maxch);
  });
}

void tbeptd_(const long* tp, const long* cp, const long* row, const double* value) {
  PutElementFrom(tp, cp, row, *value);
}
void tbeptr_(const long* tp, const long* cp, const long* row, const float* value) {
  PutElementFrom(tp, cp, row, *value);
}
void tbepti_(const long* tp, const long* cp, const long* row, const long* value) {
  // A 64-bit value outside ±2147483647 is put as the undefined int.
  PutElementFrom(tp, cp, row, IntArgument(*value));
}
void tbepts_(const long* tp, const long* cp, const long* row, const short* value) {
  PutElementFrom(tp, cp, row, static_cast<std::int16_t>(*value));
}
void tbeptb_(const long* tp, const long* cp, const long* row, const long* value) {
  // Any nonzero value is put as true.
  PutElementFrom(tp, cp, row, *value != 0);
}
void tbeptt_(const long* tp, const long* cp, const long* row, const short* text) {
  // The text is read with no length bound of its own into the shared working value, which the put
  // then converts.
  tables::iraf::AssignFromLib(text, SIZE_MAX, std::get<std::string>(WorkingText()));
  PutElementValue(tp, cp, row, WorkingText());
}
void tbepth_(const long* tp, const long* cp, const long* row, const char* text) {
  // A null pointer is put as an empty text.
  std::get<std::string>(WorkingText()).assign(text != nullptr ? text : "");
  PutElementValue(tp, cp, row, WorkingText());
}

void tbhadd_(const long* tp, const short* keyword, const double* value) {
  AddHeaderFrom(tp, keyword, *value);
}
void tbhadr_(const long* tp, const short* keyword, const float* value) {
  AddHeaderFrom(tp, keyword, *value);
}
void tbhadi_(const long* tp, const short* keyword, const long* value) {
  // A 64-bit value outside ±2147483647 is added as the undefined int.
  AddHeaderFrom(tp, keyword, IntArgument(*value));
}
void tbhadb_(const long* tp, const short* keyword, const long* value) {
  AddHeaderFrom(tp, keyword, *value != 0);
}
void tbhadt_(const long* tp, const short* keyword, const short* text) {
  AddHeaderFrom(tp, keyword, FromLib(text));
}

void tbhptd_(const long* tp, const short* keyword, const double* value) {
  ReplaceHeaderFrom(tp, keyword, *value);
}
void tbhptr_(const long* tp, const short* keyword, const float* value) {
  ReplaceHeaderFrom(tp, keyword, *value);
}
void tbhpti_(const long* tp, const short* keyword, const long* value) {
  ReplaceHeaderFrom(tp, keyword, IntArgument(*value));
}
void tbhptb_(const long* tp, const short* keyword, const long* value) {
  ReplaceHeaderFrom(tp, keyword, *value != 0);
}
void tbhptt_(const long* tp, const short* keyword, const short* text) {
  ReplaceHeaderFrom(tp, keyword, FromLib(text));
}

double tbhgtd_(const long* tp, const short* keyword) {
  return HeaderValue<double>(tp, keyword);
}
float tbhgtr_(const long* tp, const short* keyword) { return HeaderValue<float>(tp, keyword); }
long tbhgti_(const long* tp, const short* keyword) {
  return HeaderValue<std::int32_t>(tp, keyword);
}
long tbhgtb_(const long* tp, const short* keyword) {
  // Failure gives false, which the caller receives as 0.
  return HeaderValue<bool>(tp, keyword) ? 1 : 0;
}
void tbhgtt_(const long* tp, const short* keyword, short* text, const long* maxch) {
  // HeaderValue posts its own error and returns an empty string, so on failure the caller's buffer
  // receives an empty text.
  PostingErrors([&] { CopyToLib(HeaderValue<std::string>(tp, keyword), text, *maxch); });
}

void tbhgnp_(const long* tp, const long* n, short* keyword, long* type, short* value) {
  PostingErrors([&] {
    // n is clamped to the range -1 to 2^30 before the cast to int; for example, 2^40 becomes 2^30
    // instead of a wrapped value.
    tables::header::Parameter p = tables::HeaderParameterNumber(
        tables::TableOf(*tp), static_cast<int>(std::clamp<long>(*n, -1, 1L << 30)));
    // The keyword is bounded by kKeywordLength and the value by kRecordLength, with no caller
    // maxch.
    CopyToLib(p.keyword, keyword, tables::header::kKeywordLength);
    *type = p.type;
    CopyToLib(p.value, value, tables::header::kRecordLength);
  });
}

void tbhgcm_(const long* tp, const short* keyword, short* comment, const long* maxch) {
  PostingErrors([&] {
    CopyToLib(tables::HeaderComment(tables::TableOf(*tp), FromLib(keyword)), comment, *maxch);
  });
}

void tbhpcm_(const long* tp, const short* keyword, const short* comment) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::PutHeaderComment(table, FromLib(keyword), FromLib(comment));
  });
}

void tbhcal_(const long* itp, const long* otp) {
  // Only the output table is under the change; the input table is only read.
  PostingChange(*otp, [&](tables::Table& out) {
    tables::CopyHeaderParameters(tables::TableOf(*itp), out);
  });
}

}  // extern "C"
