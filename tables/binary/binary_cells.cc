/*
 * Gives the two binary table layouts, row-ordered and column-ordered, their cell access by
 * forwarding each operation to that layout's back end through the RowLayout and ColumnLayout
 * structs. BinaryAccessOf<Layout>::Access<T> serves one value type: element reads go through the
 * read-ahead, element puts go to the file through unit_io, and column, row and array transfers go
 * to the layout's functions. PutInPlace is a separate path that hands encoded bytes to the file's
 * pager when no file transaction runs, and it can append the next row together with the size
 * record. BinaryCells<Layout> joins the typed access with the layout's row operations, and
 * RowOrderedCells and ColumnOrderedCells each return one instance per process.
 */
#include "binary_cells.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "binary_layout.h"
#include "bulk_conversion.h"
#include "column_ordered.h"
#include "column_ordered_io.h"
#include "element_access.h"
#include "file_transaction.h"
#include "head.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "read_ahead.h"
#include "row_ordered.h"
#include "row_ordered_io.h"
#include "row_set.h"
#include "table_error.h"
#include "unit_io.h"

namespace tables {
namespace {

using Bytes = std::vector<std::uint8_t>;
using bulk::IsTextType;

// The element operations' names, by value type.
template <class T>
const char* ElementName(bool put) {
  // Used only to name the operation in a failure message; any type not listed here, text included,
  // gets the text names.
  if constexpr (std::is_same_v<T, double>) return put ? "tbeptd" : "tbegtd";
  else if constexpr (std::is_same_v<T, float>) return put ? "tbeptr" : "tbegtr";
  else if constexpr (std::is_same_v<T, std::int32_t>) return put ? "tbepti" : "tbegti";
  else if constexpr (std::is_same_v<T, std::int16_t>) return put ? "tbepts" : "tbegts";
  else if constexpr (std::is_same_v<T, bool>) return put ? "tbeptb" : "tbegtb";
  else return put ? "tbeptt" : "tbegtt";
}

[[noreturn]] void BadDataType(const char* operation) {
  Fail(kErrDataType, std::string(operation) + ":  bad data type; table or memory corrupted?");
}

// A unit is 2 bytes (ElementBytes takes 2 * units). Zero units is accepted only for a text column;
// a numeric column with no units fails with kErrDataType, naming the operation.
int StoredUnits(const Column& column, const char* operation) {
  const int units = bulk::CellUnits(column);
  if (units == 0 && !IsTextType(column.type)) BadDataType(operation);
  return units;
}

// The primitive's own name, for its end-of-file message.
const char* PrimitiveName(int type, bool write) {
  // GetElement passes -1 for every text column, so text falls to the default and gets the tbegpt
  // or tbeppt name.
  switch (type) {
    case kBoolean: return write ? "tbeppb" : "tbegpb";
    case kShort: return write ? "tbepps" : "tbegps";
    case kInt: return write ? "tbeppi" : "tbegpi";
    case kReal: return write ? "tbeppr" : "tbegpr";
    case kDouble: return write ? "tbeppd" : "tbegpd";
    default: return write ? "tbeppt" : "tbegpt";
  }
}

// One element's bytes as a binary table file stores them, zeros until
// encoded, on the stack: the widest element (a text of 1022 characters)
// takes 1024 bytes.
class ElementBytes {
 public:
  // Example: a double element of 4 units is 8 bytes and stays in room_; anything over 1024 bytes
  // goes to large_, which resize fills with zeros. The first 8 bytes of room_ are cleared even
  // when size_ is smaller, which stays inside the 1024-byte array.
  explicit ElementBytes(int units) : size_(2 * static_cast<std::size_t>(units)) {
    if (size_ > room_.size()) {
      large_.resize(size_);
      data_ = large_.data();
      return;
    }
    // A number's element (at most 8 bytes) is cleared in one step.
    std::memset(data_, 0, kNumberBytes);
    if (size_ > kNumberBytes) std::memset(data_ + kNumberBytes, 0, size_ - kNumberBytes);
  }
  // data_ points into the object's own room_, so a copy would point into the original's bytes.
  ElementBytes(const ElementBytes&) = delete;
  ElementBytes& operator=(const ElementBytes&) = delete;

  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }
  // The unit count given to the writes, which is size_ / 2.
  long units() const { return static_cast<long>(size_ / 2); }

 private:
  static constexpr std::size_t kNumberBytes = 8;
  std::size_t size_;
  std::array<std::uint8_t, 1024> room_;
  Bytes large_;
  std::uint8_t* data_ = room_.data();
};

// ---- The two layouts' back ends -------------------------------------------------

struct RowLayout {
  // Selects the row-ordered branches at compile time in AppendInPlace, GetArray, PutArray and
  // BinaryCells.
  static constexpr bool kRows = true;
  // First unit of element 1 of the cell (ElementStart).
  static long FirstUnit(const Table& t, const Column& c, int row) { return RowStart(t, row) + c.offset; }
  static void ExtendTo(Table& t, int row) { row_ordered::WriteEmptyRows(t, row); }
  static void SetRowsUndefined(Table& t, int first, int last) {
    row_ordered::SetRowsUndefined(t, first, last);
  }
  static void SetCellsUndefined(Table& t, const std::vector<Column*>& c, int row) {
    row_ordered::SetCellsUndefined(t, c, row);
  }
  static void ShiftRows(Table& t, int row, int shift) { row_ordered::ShiftRows(t, row, shift); }
  template <class T>
  static void GetColumn(Table& t, const Column& c, int first, int last, std::span<T> v,
                        std::span<bool> n, long maxch, ColumnProgress* p) {
    row_ordered::GetColumn<T>(t, c, first, last, v, n, maxch, p);
  }
  template <class T>
  static void PutColumn(Table& t, const Column& c, int first, int last, std::span<const T> v) {
    row_ordered::PutColumn<T>(t, c, first, last, v);
  }
  template <class T>
  static void GetRow(Table& t, std::span<Column* const> c, int row, std::span<T> v,
                     std::span<bool> n, long maxch) {
    row_ordered::GetRow<T>(t, c, row, v, n, maxch);
  }
  template <class T>
  static void PutRow(Table& t, std::span<Column* const> c, int row, std::span<const T> v) {
    row_ordered::PutRow<T>(t, c, row, v);
  }
};

// A cell's first unit comes from CellStart, since a column-ordered table stores each column's
// cells together.
struct ColumnLayout {
  static constexpr bool kRows = false;
  static long FirstUnit(const Table& t, const Column& c, int row) { return CellStart(t, c, row); }
  static void ExtendTo(Table& t, int row) { column_ordered::MakeRoomFor(t, row); }
  static void SetRowsUndefined(Table& t, int first, int last) {
    column_ordered::SetRowsUndefined(t, first, last);
  }
  static void SetCellsUndefined(Table& t, const std::vector<Column*>& c, int row) {
    column_ordered::SetCellsUndefined(t, c, row);
  }
  static void ShiftRows(Table& t, int row, int shift) {
    column_ordered::ShiftRows(t, row, shift);
  }
  template <class T>
  static void GetColumn(Table& t, const Column& c, int first, int last, std::span<T> v,
                        std::span<bool> n, long maxch, ColumnProgress* p) {
    column_ordered::GetColumn<T>(t, c, first, last, v, n, maxch, p);
  }
  template <class T>
  static void PutColumn(Table& t, const Column& c, int first, int last, std::span<const T> v) {
    column_ordered::PutColumn<T>(t, c, first, last, v);
  }
  template <class T>
  static void GetRow(Table& t, std::span<Column* const> c, int row, std::span<T> v,
                     std::span<bool> n, long maxch) {
    column_ordered::GetRow<T>(t, c, row, v, n, maxch);
  }
  template <class T>
  static void PutRow(Table& t, std::span<Column* const> c, int row, std::span<const T> v) {
    column_ordered::PutRow<T>(t, c, row, v);
  }
};

// ---- Puts in place ------------------------------------------------------------

template <class Layout, class T>
bool AppendInPlace(Table& table, Column& column, int row, const T& value);

template <class Layout, class T>
bool PutInPlaceAs(Table& table, Column& column, int row, const T& value) {
  if (row > table.SelectedRows()) return AppendInPlace<Layout>(table, column, row, value);
  // With no row selection, the caller's row number is already the file's row.
  const int actual = table.row_selection ? RowForWriting(table, row) : row;
  const long offset = Layout::FirstUnit(table, column, actual);
  ElementBytes bytes(StoredUnits(column, ElementName<T>(true)));
  bulk::Encode(column, value, bytes.data());
  const iraf::UnitWrite write{offset, bytes.data(), bytes.units()};
  if (!iraf::PutHeld(table.file, write)) return false;
  table.modified = true;
  return true;
}

// A put into the row after the last, without a row selection and within
// the rows allocated: the new row's undefined cells (a row-ordered
// table's null row; a column-ordered table's allocated rows hold them
// already), the element and the size record with the new row count, in
// one step.
template <class Layout, class T>
bool AppendInPlace(Table& table, Column& column, int row, const T& value) {
  // Only the row right after the last, with no row selection, is taken. A column-ordered table
  // also needs that row inside its allocation: with nrows 10 and allrows 10, row 11 is refused
  // there but accepted by a row-ordered table.
  if (table.row_selection || row != table.nrows + 1 ||
      (!Layout::kRows && row > table.allrows)) {
    return false;
  }
  ElementBytes bytes(StoredUnits(column, ElementName<T>(true)));
  bulk::Encode(column, value, bytes.data());
  const long offset = Layout::FirstUnit(table, column, row);
  // Saved so that every failure below can put both counts back.
  const int nrows = table.nrows, allrows = table.allrows;
  // Raised before SizeRecordBytes so the size record carries the new row count.
  table.nrows = row;
  bool done = false;
  try {
    const auto size = SizeRecordBytes(table);
    const iraf::UnitWrite element{offset, bytes.data(), bytes.units()};
    // The size record begins at unit 1 of the file.
    const iraf::UnitWrite size_record{1, size.data(), head::kSizeRecordBytes / 2};
    if constexpr (Layout::kRows) {
      const Bytes& null_row = table.null_row;
      // The element lies inside the row that is written as the null row, and it is listed after
      // it.
      const std::array<iraf::UnitWrite, 3> writes = {
          iraf::UnitWrite{RowStart(table, row), null_row.data(),
                          static_cast<long>(null_row.size() / 2)},
          element, size_record};
      // Nothing is written unless the null row is exactly 2 * allrowlen bytes; a negative
      // allrowlen counts as 0.
      done = null_row.size() == 2 * static_cast<std::size_t>(std::max(table.allrowlen, 0)) &&
             iraf::PutHeld(table.file, writes);
    } else {
      done = iraf::PutHeld(table.file, std::array<iraf::UnitWrite, 2>{element, size_record});
    }
  } catch (...) {
    // An exception from building the record or from writing restores both counts before it is
    // rethrown.
    table.nrows = nrows;
    table.allrows = allrows;
    throw;
  }
  // A refused write restores the counts in the same way, so the table still reports nrows rows.
  if (!done) {
    table.nrows = nrows;
    table.allrows = allrows;
    return false;
  }
  // Called only after the size record has gone out with the new count.
  NoteHeadWritten(table);
  table.modified = true;
  return true;
}

// ---- One value type's transfers -------------------------------------------------

template <class Layout>
struct BinaryAccessOf {
  template <class T>
  class Access final : public CellAccess<T> {
   public:
    Access() = default;

    // tbegp?: the stored element, through the read-ahead that serves
    // element, row and column reads alike (element reads row by row would
    // otherwise refill the file layer's buffer at nearly every cell of a
    // column-ordered table).
    void GetElement(Table& table, Column& column, int row, T& value, long maxch) override {
      const long offset = Layout::FirstUnit(table, column, row);
      const int units = StoredUnits(column, ElementName<T>(false));
      // A null pointer means the cell's units lie past the end of the file.
      const std::uint8_t* cell = read_ahead::Units(table.file, offset, units);
      if (cell == nullptr) {
        const int stored_type = IsTextType(column.type) ? -1 : column.type;
        Fail(kErrBadArgument,
             std::string(PrimitiveName(stored_type, false)) + ":  unexpected end of file");
      }
      bool null = false;
      // DeliverPlain handles the cases it can and returns true. Otherwise Deliver converts through
      // the format chosen for T. The null flag is filled in but not passed on.
      if (bulk::DeliverPlain(column, cell, units, maxch, value, null)) return;
      bulk::Deliver(column, cell, bulk::FormatFor<T>(column), maxch, value, null);
    }

    // Writes straight through unit_io, unlike PutInPlace, which uses the pager.
    void PutElement(Table& table, Column& column, int row, const T& value) override {
      const long offset = Layout::FirstUnit(table, column, row);
      // A bad column type fails before any write.
      ElementBytes bytes(StoredUnits(column, ElementName<T>(true)));
      bulk::Encode(column, value, bytes.data());
      unit_io::WriteAt(table.file, offset, bytes.data(), bytes.units());
    }

    // Into a row that exists, of a binary table, into what its file's pager
    // holds, while no file transaction runs.
    bool PutInPlace(Table& table, Column& column, int row, const T& value) override {
      // A false return leaves the put to another path: for a read-only table, for one with no
      // file, or while a file transaction is active.
      if (table.readonly || table.file == 0 || FileTransaction::Active()) return false;
      return PutInPlaceAs<Layout>(table, column, row, value);
    }

    void GetColumn(Table& table, Column& column, int first, int last, std::span<T> values,
                   std::span<bool> nulls, long maxch, ColumnProgress& progress) override {
      // Progress is passed on as a pointer, and it is never null on this path.
      Layout::template GetColumn<T>(table, column, first, last, values, nulls, maxch, &progress);
    }
    void PutColumn(Table& table, Column& column, int first, int last,
                   std::span<const T> values) override {
      Layout::template PutColumn<T>(table, column, first, last, values);
    }
    void GetRow(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
                std::span<bool> nulls, long maxch) override {
      Layout::template GetRow<T>(table, columns, row, values, nulls, maxch);
    }
    void PutRow(Table& table, std::span<Column* const> columns, int row,
                std::span<const T> values) override {
      Layout::template PutRow<T>(table, columns, row, values);
    }
    int GetArray(Table& table, Column& column, int row, int first, std::span<T> values,
                 long maxch) override {
      // Array reads exist only for the row-ordered layout, which matches HoldsArrays; a
      // column-ordered table fails with kErrBadArgument.
      if constexpr (Layout::kRows) {
        return row_ordered::GetArray<T>(table, column, row, first, values, maxch);
      } else {
        Fail(kErrBadArgument, "can't read an array from this type of table");
      }
    }
    void PutArray(Table& table, Column& column, int row, int first,
                  std::span<const T> values) override {
      if constexpr (Layout::kRows) {
        row_ordered::PutArray<T>(table, column, row, first, values);
      } else {
        Fail(kErrBadArgument, "can't write an array to this type of table");
      }
    }
    // A binary table refuses no values before a put.
    void CheckPutValues(const Table&, const Column&, int, std::span<const T>) override {}
  };
};

// ---- The layouts' cells ---------------------------------------------------------

template <class Layout>
class BinaryCells final : public TableCells {
 public:
  // typed_ is built before the constructor body runs, so it is fully constructed when it is
  // hooked.
  BinaryCells() { Hook(typed_); }

  void ExtendTo(Table& table, int row) override { Layout::ExtendTo(table, row); }
  // A row-ordered file holds exactly the rows in use: the row after the
  // last is written whole by the put itself.
  bool WritesNextRowWhole() const override { return Layout::kRows; }
  void SetRowsUndefined(Table& table, int first, int last) override {
    Layout::SetRowsUndefined(table, first, last);
  }
  void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row) override {
    Layout::SetCellsUndefined(table, columns, row);
  }
  void ShiftRows(Table& table, int first, int shift) override {
    Layout::ShiftRows(table, first, shift);
  }
  void DropLastRows(Table& table, int count) override {
    // Clears the last count rows by marking them undefined, with the first row clamped to 1: nrows
    // 5 and count 8 give rows 1 to 5. nrows itself is not changed here.
    Layout::SetRowsUndefined(table, std::max(table.nrows - count + 1, 1), table.nrows);
  }

  bool SwapWholeRows(Table& table, int row1, int row2) override {
    if constexpr (!Layout::kRows) {
      return false;
    } else {
      // ExtendToRow returns the file's row, and actual1 and actual2 map those results back to row1
      // and row2. With row1 7 and row2 3, actual1 comes from the high call and actual2 from the
      // low one.
      const int high = ExtendToRow(table, std::max(row1, row2));
      const int low = ExtendToRow(table, std::min(row1, row2));
      const int actual1 = row1 > row2 ? high : low;
      const int actual2 = row1 > row2 ? low : high;
      const long length = table.allrowlen;
      // Rows with no length have nothing to swap, so the swap counts as done.
      if (length <= 0) return true;
      unit_io::Bytes first(2 * static_cast<std::size_t>(length)), second(first.size());
      // Both rows are read in full before either is written, so the second write never reads bytes
      // the first has overwritten. A short read fails with tbrswp.
      if (unit_io::ReadUpTo(table.file, RowStart(table, actual1), first.data(), length) < length ||
          unit_io::ReadUpTo(table.file, RowStart(table, actual2), second.data(), length) < length) {
        Fail(kErrBadArgument, "tbrswp:  could not read row");
      }
      unit_io::WriteAt(table.file, RowStart(table, actual2), first.data(), length);
      unit_io::WriteAt(table.file, RowStart(table, actual1), second.data(), length);
      return true;
    }
  }

  bool CopyWholeRow(Table& in, int in_row, Table& out, int out_row) override {
    if constexpr (!Layout::kRows) {
      return false;
    } else {
      // Between two row-ordered tables, unless a column selection picks
      // the input's cells.
      if (out.type != in.type || in.column_selection) return false;
      // The input row is mapped for reading. The output row is made to exist first, which may add
      // rows beyond the current last.
      const int actual_in = RowForReading(in, in_row);
      const int actual_out = ExtendBeyondNextRow(out, out_row);
      row_ordered::CopyRow(in, actual_in, out, actual_out);
      return true;
    }
  }

  // Only a row-ordered table holds arrays, matching GetArray and PutArray.
  bool HoldsArrays() const override { return Layout::kRows; }
  long ElementOffset(const Table& table, const Column& column, int row, int element) override {
    return ElementStart(table, column, row, element);
  }

  // A binary table refuses no text or array elements, and a put never stores a value as null.
  bool RefusesValues() const override { return false; }
  void CheckPutText(const Table&, const Column&, int, std::string_view) override {}
  bool PutMayStoreAsNull(const Table&, const Column&) override { return false; }
  void CheckArrayElements(const Column&, int, long) override {}

 private:
  // Holds one Access<T> for each value type, which BinaryCells hooks in its constructor.
  TypedCells<BinaryAccessOf<Layout>::template Access> typed_;
};

}  // namespace

// Old character columns take their width from column.length; every other text type takes its size
// from head::TextElementSize.
int TextElementUnits(const Column& column) {
  if (column.type == kOldCharacter || column.stored_type == kOldCharacter) return column.length;
  return head::TextElementSize(column.type);
}

TableCells& RowOrderedCells() {
  // The function-local static is built once, on the first call, and that initialisation is
  // thread-safe in C++11.
  static auto* cells = new BinaryCells<RowLayout>;  // lives as long as the process
  return *cells;
}

TableCells& ColumnOrderedCells() {
  static auto* cells = new BinaryCells<ColumnLayout>;  // lives as long as the process
  return *cells;
}

}  // namespace tables
