// The cell half of a storage format: how a format reads and writes the cells
// of its tables, as the access core (element_access.h, transfer.h,
// row_editing.h) reaches them through StorageFormat::Cells().
//
// CellAccess<T> is one value type's transfers (T one of double, float,
// std::int32_t, std::int16_t, bool, std::string), TableCells what does not
// depend on the value type plus the six CellAccess objects. Every call moves
// a whole element, column range, row or array range: a format's loops over
// elements run inside it, so a transfer costs one indirect call, never one
// per element.
//
// Rows are actual rows: the core has checked the arguments, mapped selected
// rows through any row selection, refused (CheckPutValues) what the table
// cannot hold and, for puts, extended the table (ExtendTo) and marked it
// modified. A format fails with the table errors and messages its own
// back end gives.
#ifndef KELM_TABLES_CORE_CELL_ACCESS_H_
#define KELM_TABLES_CORE_CELL_ACCESS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "column_progress.h"
#include "descriptor.h"
#include "formats.h"

namespace tables {

// A text read with `maxch` (below 0: no limit) cut to that many
// characters; other values as they are.
template <class T>
void CutText(T& value, long maxch) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (maxch >= 0 && value.size() > static_cast<std::size_t>(maxch)) value.resize(maxch);
  }
}

template <class T>
class CellAccess {
 public:
  virtual ~CellAccess() = default;

  // Element 1 of the cell in `row`; a text holds at most `maxch`
  // characters (below 0: no limit). No null flag: the value as it is.
  virtual void GetElement(Table& table, Column& column, int row, T& value, long maxch) = 0;
  // Writes element 1 of the cell in `row`.
  virtual void PutElement(Table& table, Column& column, int row, const T& value) = 0;
  // The put of element 1 of selected row `row` (1 or more) made by itself,
  // in one step, when it can be (element_access.h's PutElementInPlace; the
  // core has checked nothing else); false when the put must go the whole
  // way, nothing changed then.
  virtual bool PutInPlace(Table& table, Column& column, int row, const T& value) = 0;

  // Rows first to last of the column with their null flags; `progress`
  // counts the values as they arrive.
  virtual void GetColumn(Table& table, Column& column, int first, int last, std::span<T> values,
                         std::span<bool> nulls, long maxch, ColumnProgress& progress) = 0;
  virtual void PutColumn(Table& table, Column& column, int first, int last,
                         std::span<const T> values) = 0;

  // The listed columns of one row, with their null flags.
  virtual void GetRow(Table& table, std::span<Column* const> columns, int row,
                      std::span<T> values, std::span<bool> nulls, long maxch) = 0;
  // A row put reaches the format before the table is extended to `row`
  // when WritesNextRowWhole() says so.
  virtual void PutRow(Table& table, std::span<Column* const> columns, int row,
                      std::span<const T> values) = 0;

  // Elements `first` on of the cell in `row` (more than element 1 alone):
  // the number read, 0 or less when `first` lies beyond the cell. Formats
  // without array cells fail with error 1 "can't read an array from this
  // type of table" / "can't write an array to this type of table" (a put
  // after the table was extended, as ever).
  virtual int GetArray(Table& table, Column& column, int row, int first, std::span<T> values,
                       long maxch) = 0;
  virtual void PutArray(Table& table, Column& column, int row, int first,
                        std::span<const T> values) = 0;

  // Refuses values the format cannot hold in the column (transfer.h's
  // CheckPutValues); `row` is the first value's.
  virtual void CheckPutValues(const Table& table, const Column& column, int row,
                              std::span<const T> values) = 0;
};

class TableCells {
 public:
  virtual ~TableCells() = default;

  // The transfers of value type T.
  template <class T>
  CellAccess<T>& Of() const {
    return *std::get<CellAccess<T>*>(typed_);
  }

  // ---- Rows
  // Rows after the rows in use up to `row` become undefined rows of the
  // file; nothing when `row` is within them. The caller sets the rows in use.
  virtual void ExtendTo(Table& table, int row) = 0;
  // Whether a row or array put to the row just after the last is left to
  // the format, which writes that row whole (the table is not extended to
  // it first).
  virtual bool WritesNextRowWhole() const = 0;
  // Rows max(first, 1) to min(last, rows in use) become undefined.
  virtual void SetRowsUndefined(Table& table, int first, int last) = 0;
  // The listed columns' cells in `row` become undefined.
  virtual void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row) = 0;
  // Rows from `first` move down (shift > 0) or up (shift < 0); the rows in
  // use follow.
  virtual void ShiftRows(Table& table, int first, int shift) = 0;
  // The last `count` rows in use are given up (undefined, or removed from
  // the file); the caller sets the rows in use.
  virtual void DropLastRows(Table& table, int count) = 0;
  // Exchanges selected rows row1 and row2 whole, extending the table to
  // both; false (nothing done) when the format swaps them cell by cell.
  virtual bool SwapWholeRows(Table& table, int row1, int row2) = 0;
  // Copies selected row `in_row` of `in` (whose cells these are) whole into
  // selected row `out_row` of `out`; false (nothing done) when the row must
  // be copied cell by cell.
  virtual bool CopyWholeRow(Table& in, int in_row, Table& out, int out_row) = 0;

  // ---- Cells
  // Whether the format holds cells of more than one element.
  virtual bool HoldsArrays() const = 0;
  // First file unit of element `element` of a cell (element_access.h).
  virtual long ElementOffset(const Table& table, const Column& column, int row, int element) = 0;

  // ---- Refusals before a put (transfer.h)
  // Whether the format refuses any value at all; when not, the checks below
  // and CellAccess::CheckPutValues take everything.
  virtual bool RefusesValues() const = 0;
  virtual void CheckPutText(const Table& table, const Column& column, int row,
                            std::string_view text) = 0;
  virtual bool PutMayStoreAsNull(const Table& table, const Column& column) = 0;
  // Elements first to first + n - 1 of an array put fit the column.
  virtual void CheckArrayElements(const Column& column, int first, long n) = 0;

 protected:
  // Hooks in the six transfer objects `Access<T>`, members of `set`.
  template <template <class> class Access>
  struct TypedCells {
    template <class... Args>
    explicit TypedCells(Args&... args)
        : all{Access<double>(args...), Access<float>(args...), Access<std::int32_t>(args...),
              Access<std::int16_t>(args...), Access<bool>(args...), Access<std::string>(args...)} {}
    std::tuple<Access<double>, Access<float>, Access<std::int32_t>, Access<std::int16_t>,
               Access<bool>, Access<std::string>>
        all;
  };
  template <template <class> class Access>
  void Hook(TypedCells<Access>& set) {
    typed_ = {&std::get<0>(set.all), &std::get<1>(set.all), &std::get<2>(set.all),
              &std::get<3>(set.all), &std::get<4>(set.all), &std::get<5>(set.all)};
  }

 private:
  std::tuple<CellAccess<double>*, CellAccess<float>*, CellAccess<std::int32_t>*,
             CellAccess<std::int16_t>*, CellAccess<bool>*, CellAccess<std::string>*>
      typed_{};
};

// The cells of the table's format; null for an unknown table type.
inline TableCells* KnownCells(const Table& table) {
  return format_choice::CellsServing(table.type);
}
// The same, error 81 with `message` for an unknown table type.
[[noreturn]] void FailUnknownTableType(const char* message);
inline TableCells& CellsOr(const Table& table, const char* message) {
  TableCells* cells = KnownCells(table);
  if (cells == nullptr) [[unlikely]] FailUnknownTableType(message);
  return *cells;
}

}  // namespace tables

#endif  // KELM_TABLES_CORE_CELL_ACCESS_H_
