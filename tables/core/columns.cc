/*
 * Defines and looks up a table's columns: sizes elements, picks default print formats, adds
 * descriptors and lets the format place and write them, finds columns by name or number, and
 * answers column queries. DefineColumns runs checks that change nothing first (read-only, arrays,
 * the column bound), then grows the table's sizes, then builds descriptors through AddColumns.
 * Only then, for an open table, does it write them to the file. If that write throws,
 * DropColumnsFrom removes the new descriptors and selectors. Lookups go through ColumnNumber,
 * which numbers columns by the selectors when a column selection is active. Name, units and format
 * edits reach the stored definition through StoreDefinition.
 */
#include "columns.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "formats.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "selectors.h"
#include "table_error.h"

namespace tables {
namespace {

// SetColumnDimensions refuses more axes than this.
constexpr int kMaxDimensions = 7;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names, units and print formats are all held to at most kColumnTextMax characters.
std::string Cut(const std::string& text) {
  return text.size() > kColumnTextMax ? text.substr(0, kColumnTextMax) : text;
}

// Under a column selection, the visible columns are the selected ones, numbered by their
// selectors.
int VisibleColumns(const Table& table) {
  return table.column_selection ? table.nselcols : table.ncols;
}

// A name that is wholly an integer, for text tables' lookup by number.
bool WholeInteger(const std::string& text, long& value) {
  // An optional sign is allowed, but a sign alone or an empty text is not an integer. More than 9
  // digits gives -1, so std::stol cannot overflow, and the caller's range check then finds no
  // column. For example, "+3" gives 3 and "12a" gives false.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  if (text.size() - i > 9) {  // far outside any column count
    value = -1;
    return true;
  }
  value = std::stol(text);
  return true;
}

// Drops the columns from `first` (0-based) on: the descriptors, their
// selector entries, and the counts they raised.
void DropColumnsFrom(Table& table, int first, int rowlen) {
  // Column numbers are 1-based and `first` is a 0-based count, so `number > first` matches exactly
  // the dropped columns. With first 4, the new columns numbered 5 and on match.
  auto is_new = [&](const std::unique_ptr<ColumnSelector>& s) {
    return s && s->column && s->column->number > first;
  };
  if (table.column_selection) {
    table.selectors.erase(
        std::remove_if(table.selectors.begin(), table.selectors.end(), is_new),
        table.selectors.end());
    table.nselcols = static_cast<int>(table.selectors.size());
  }
  // Only the descriptors are released; the columns vector keeps its size.
  for (int i = first; i < table.ncols; ++i) table.columns[i].reset();
  table.ncols = first;
  table.rowlen = rowlen;
}

// No format reads back a table of more columns than kMaxColumns: more are
// refused before anything changes.
void RefuseBeyondColumnBound(const Table& table, int more) {
  // Compared in subtracted form so that a huge `more` cannot overflow the sum.
  if (more > kMaxColumns - table.ncols) {
    Fail(kErrBadArgument, "tbcdef:  a table holds at most " + std::to_string(kMaxColumns) +
                              " columns; " + std::to_string(table.ncols) + " defined, " +
                              std::to_string(more) + " more asked for");
  }
}

}  // namespace

// Sizes are in the 2-byte units of the file layer, so a double takes 4. A text of width w takes (w
// + 1) / 2 units, rounded up: -10 gives 5 and -11 gives 6.
int ElementSize(int type) {
  if (type < -kMaxTextWidth) {
    Fail(kErrColumnType, "char string column can't be that wide");
  }
  switch (type) {
    case kBoolean: return 2;
    case kShort: return 1;
    case kInt: return 2;
    case kReal: return 2;
    case kDouble: return 4;
    default:
      if (type < 0) return (-type + 1) / 2;
      Fail(kErrColumnType, "invalid data type for a table column");
  }
}

std::string PrintFormat(const std::string& format, int type, int length) {
  // A format starting with '%' is kept as given. For an unknown non-negative type, the given
  // format is kept too, even when it is empty.
  if (!format.empty() && format[0] == '%') return format;
  switch (type) {
    case kBoolean: return "%6b";
    // The length is in units of two characters each, so a length of 4 prints 8 wide.
    case kOldCharacter: return "%-" + std::to_string(2 * length) + "s";
    case kShort:
    case kInt: return "%11d";
    case kReal: return "%15.7g";
    case kDouble: return "%25.16g";
    default:
      if (type < 0) return "%-" + std::to_string(-type) + "s";
      return format;
  }
}

std::vector<Column*> AddColumns(Table& table, const std::vector<ColumnSpec>& specs) {
  const int n = static_cast<int>(specs.size());
  RefuseBeyondColumnBound(table, n);
  // Room for 5 more columns is left, so a run of single additions does not resize each time.
  if (table.ncols + n > table.maxcols) {
    table.maxcols = table.ncols + n + 5;
  }
  if (static_cast<int>(table.columns.size()) < table.maxcols) {
    table.columns.resize(table.maxcols);
  }
  StorageFormat& format = FormatOf(table, "tbcadd");
  std::vector<Column*> added;
  // The running row length the format may keep while the columns are
  // placed, so that adding many columns costs no more than their number.
  int stored_length = -1;
  for (const ColumnSpec& spec : specs) {
    // The cell length is the element size times nelem, with nelem at least 1. A double column of 3
    // elements takes 12 units.
    const int size = ElementSize(spec.type);
    auto column = std::make_unique<Column>();
    Column& c = *column;
    // The descriptor is stored and counted before its number is set, so the number is its 1-based
    // position.
    table.columns[table.ncols] = std::move(column);
    ++table.ncols;
    c.number = table.ncols;
    c.type = c.stored_type = spec.type;
    c.nelem = std::max(1, spec.nelem);
    c.length = size * c.nelem;
    c.scale = 1.0;
    c.zero = 0.0;
    c.name = Cut(spec.name);
    c.units = Cut(spec.units);
    c.format = Cut(PrintFormat(spec.format, spec.type, c.length));
    added.push_back(&c);
    // The format decides the column's place; stored_length carries its running row length across
    // the loop.
    format.PlaceColumn(table, c, stored_length);
  }
  return added;
}

void PlaceInRow(Table& table, Column& column) {
  // The new column is the last one, at index ncols - 1, so the one before it sits at ncols - 2. A
  // previous offset of 4 and length 2 put this column at offset 6.
  const Column* previous = table.ncols > 1 ? table.columns[table.ncols - 2].get() : nullptr;
  column.offset = previous ? previous->offset + previous->length : 0;
  table.rowlen = static_cast<int>(column.offset) + column.length;
}

int FieldLengthSum(const Table& table, int n) {
  int sum = 0;
  // Empty descriptor slots add nothing, and the sum stops at the vector's end.
  for (int i = 0; i < n && i < static_cast<int>(table.columns.size()); ++i) {
    if (table.columns[i]) sum += table.columns[i]->length;
  }
  return sum;
}

std::vector<Column*> DefineColumns(Table& table, const std::vector<ColumnSpec>& specs) {
  if (table.readonly) {
    Fail(kErrReadOnly, "can't define new columns in readonly table");
  }
  for (const ColumnSpec& spec : specs) {
    // A duplicate name only draws a warning; the column is still defined.
    if (FindColumn(table, spec.name) != nullptr) {
      iraf::WriteStderr("Warning:  column `" + spec.name + "' already exists.\n");
    }
  }
  // Refused before anything changes, like the column bound below.
  if (!FormatOf(table, "tbcdef").HoldsArrays(table)) {
    for (const ColumnSpec& spec : specs) {
      if (spec.nelem > 1) Fail(kErrBadArgument, "This table type doesn't support arrays.");
    }
  }
  const int n = static_cast<int>(specs.size());
  RefuseBeyondColumnBound(table, n);
  // Worked out without touching the table. The row length is the larger of allrowlen and the
  // current length plus the new cells.
  const int maxcols =
      table.ncols + n > table.maxcols ? table.ncols + n + 5 : table.maxcols;
  long added_length = 0;
  for (const ColumnSpec& spec : specs) {
    added_length += static_cast<long>(ElementSize(spec.type)) * std::max(1, spec.nelem);
  }
  const int rowlen = static_cast<int>(
      std::max<long>(table.allrowlen, table.rowlen + added_length));
  ChangeSizes(table, -1, maxcols, rowlen, -1);

  // Kept for rollback and for WriteNewColumns, which receives the first new column number and the
  // count.
  const int old_ncols = table.ncols;
  const int old_rowlen = table.rowlen;
  std::vector<Column*> added = AddColumns(table, specs);

  if (table.open) {
    try {
      FormatOf(table, "tbcdef").WriteNewColumns(table, old_ncols + 1, n, old_rowlen);
      // Selected once they are in the file: a selector asks a FITS table
      // about its column's dimensions.
      if (table.column_selection) {
        for (Column* column : added) SelectColumn(table, *column);
      }
    } catch (...) {
      // The new descriptors and their selectors are removed and rowlen restored before the error
      // goes on.
      DropColumnsFrom(table, old_ncols, old_rowlen);
      throw;
    }
  }
  table.modified = true;
  table.fits_null_row_valid = false;
  return added;
}

Column* ColumnNumber(const Table& table, int n) {
  // Numbers are 1-based. A number out of range or an empty selector slot gives null.
  if (n < 1) return nullptr;
  if (table.column_selection) {
    if (n > table.nselcols || n > static_cast<int>(table.selectors.size())) return nullptr;
    return table.selectors[n - 1] ? table.selectors[n - 1]->column : nullptr;
  }
  if (n > table.ncols || n > static_cast<int>(table.columns.size())) return nullptr;
  return table.columns[n - 1].get();
}

std::vector<Column*> FindColumns(Table& table, const std::vector<std::string>& names) {
  std::vector<Column*> found(names.size(), nullptr);
  const int count = VisibleColumns(table);
  const bool by_number = FormatOf(table, "tbcfnd").NamesColumnsByNumber(table);
  // Each name search starts at the column last found and wraps around. With count 5 and start 3,
  // the order is 3, 4, 5, 1, 2, so names listed in column order cost about one step each.
  int start = 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string wanted = Lower(Cut(names[i]));
    long number = 0;
    // Where the format names by number, an integer name is looked up only by number: when out of
    // range it finds nothing and is never compared with names.
    if (by_number && WholeInteger(wanted, number)) {
      if (number >= 1 && number <= count) {
        found[i] = ColumnNumber(table, static_cast<int>(number));
      }
      continue;
    }
    for (int k = 0; k < count; ++k) {
      int index = (start - 1 + k) % count + 1;
      Column* column = ColumnNumber(table, index);
      // The match ignores case, and the wanted name is cut first like stored names.
      if (column != nullptr && Lower(column->name) == wanted) {
        found[i] = column;
        start = index;
        break;
      }
    }
  }
  return found;
}

Column* FindColumn(Table& table, const std::string& name) {
  return FindColumns(table, {name})[0];
}

ColumnSelector* SelectorFor(const Table& table, const Column& column) {
  if (!table.column_selection) return nullptr;
  for (const auto& selector : table.selectors) {
    if (selector && selector->column == &column) return selector.get();
  }
  return nullptr;
}

int ColumnInfo(const Column& column, int code) {
  switch (code) {
    case kColumnType: return column.type;
    case kColumnNumber: return column.number;
    case kColumnLength: return column.nelem;
    case kColumnWidth: {
      const std::string& format = column.format;
      // The width comes from up to 9 leading digits after an optional '%' and '-': "%-12s" gives
      // 12 and "%25.16g" gives 25. With no digits, a text gets 2 * length and anything else 25.
      std::size_t i = 0;
      if (i < format.size() && format[i] == '%') ++i;
      if (i < format.size() && format[i] == '-') ++i;
      std::size_t digits = i;
      while (digits < format.size() && digits - i < 9 &&
             std::isdigit(static_cast<unsigned char>(format[digits]))) {
        ++digits;
      }
      if (digits > i) return std::stoi(format.substr(i, digits - i));
      return column.type < 0 ? 2 * column.length : 25;
    }
    default:
      Fail(kErrUnknownCode, "tbcigi:  unknown parameter");
  }
}

std::string ColumnText(const Column& column, int code) {
  switch (code) {
    case kColumnName: return column.name;
    case kColumnUnits: return column.units;
    case kColumnFormat: return column.format;
    default:
      Fail(kErrUnknownCode, "tbcigt:  unknown parameter");
  }
}

std::vector<int> ColumnDimensions(Table& table, Column& column) {
  return FormatOf(table, "tbciga").ArrayDimensions(table, column);
}

void SetColumnDimensions(Table& table, Column& column, const std::vector<int>& axes) {
  std::int64_t product = 1;
  for (int length : axes) {
    product *= length;
    // Multiplying stops once the product leaves the int32 range; it then cannot equal nelem and
    // fails. Axes {3, 4} with nelem 12 pass.
    if (product > INT32_MAX || product < INT32_MIN) break;
  }
  if (product != column.nelem) {
    Fail(kErrBadArgument, "tbcisa:  column `" + column.name +
                              "', actual array size=" + std::to_string(column.nelem) +
                              ", specified size=" + std::to_string(product));
  }
  if (axes.size() > kMaxDimensions) {
    Fail(kErrBadArgument, "tbcisa:  column `" + column.name + "', dimension " +
                              std::to_string(axes.size()) + " is too large");
  }
  FormatOf(table, "tbcisa").SetArrayDimensions(table, column, axes);
}

namespace {

// After a change of name, units or print format, the stored definition
// follows (nothing on a read-only table, and nothing to write before the
// table's file exists).
void StoreDefinition(Table& table, Column& column,
                     void (StorageFormat::*store)(Table&, Column&), const char* operation) {
  // The caller has already changed the descriptor. On a read-only table, it is not even marked
  // modified.
  if (table.readonly) return;
  if (table.open) (FormatOf(table, operation).*store)(table, column);
  table.modified = true;
}

}  // namespace

void RenameColumn(Table& table, Column& column, const std::string& name) {
  column.name = Cut(name);
  StoreDefinition(table, column, &StorageFormat::Rename, "tbcnam");
}

void SetColumnUnits(Table& table, Column& column, const std::string& units) {
  column.units = Cut(units);
  StoreDefinition(table, column, &StorageFormat::SetUnits, "tbcnit");
}

void SetColumnFormat(Table& table, Column& column, const std::string& format) {
  column.format = Cut(PrintFormat(format, column.type, column.length));
  StoreDefinition(table, column, &StorageFormat::SetFormat, "tbcfmt");
}

void SelectColumn(Table& table, Column& column) {
  if (!table.column_selection) return;
  // The selector capacity grows with room for 20 more.
  if (table.nselcols + 1 > table.selcap) table.selcap = table.nselcols + 20;
  AppendColumnSelector(table, column, table.selectors, table.selcap);
  table.nselcols = static_cast<int>(table.selectors.size());
}

}  // namespace tables
