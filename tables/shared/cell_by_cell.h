// Cells reached one element at a time: a base for the formats whose cells
// live as single values (an in-memory store, a file library's cells), which
// say how one element is read and written and how empty rows are added;
// column and row transfers are the loops below, with the null flags they
// compute. A format adds ranged transfers, arrays and refusals by deriving
// its own CellByCellAccess<T> and hooking it in with Hook().
#ifndef KELM_TABLES_SHARED_CELL_BY_CELL_H_
#define KELM_TABLES_SHARED_CELL_BY_CELL_H_

#include <string>
#include <type_traits>
#include <utility>

#include "cell_access.h"
#include "element_access.h"
#include "table_error.h"

namespace tables {

class CellByCell;

// The null flag of a number or text read one element at a time (undefined
// numbers, texts empty or INDEF), and a text cut to maxch.
template <class T>
void MarkNull(T& value, bool& null, long maxch) {
  if constexpr (std::is_same_v<T, std::string>) {
    null = IsUndefinedText(value);
    CutText(value, maxch);
  } else {
    null = value == UndefinedNumber<T>();
  }
}

template <class T>
class CellByCellAccess : public CellAccess<T> {
 public:
  explicit CellByCellAccess(CellByCell& cells) : cells_(&cells) {}

  void GetElement(Table& table, Column& column, int row, T& value, long maxch) override;
  void PutElement(Table& table, Column& column, int row, const T& value) override;
  bool PutInPlace(Table&, Column&, int, const T&) override { return false; }

  void GetColumn(Table& table, Column& column, int first, int last, std::span<T> values,
                 std::span<bool> nulls, long maxch, ColumnProgress& progress) override {
    for (int row = first; row <= last; ++row) {
      const std::size_t i = static_cast<std::size_t>(row - first);
      GetFlagged(table, column, row, values[i], nulls[i], maxch);
      ++progress.delivered;
      ++progress.held;
    }
  }
  void PutColumn(Table& table, Column& column, int first, int last,
                 std::span<const T> values) override {
    for (int row = first; row <= last; ++row) {
      PutElement(table, column, row, values[static_cast<std::size_t>(row - first)]);
    }
  }
  void GetRow(Table& table, std::span<Column* const> columns, int row, std::span<T> values,
              std::span<bool> nulls, long maxch) override {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      GetFlagged(table, *columns[i], row, values[i], nulls[i], maxch);
    }
  }
  void PutRow(Table& table, std::span<Column* const> columns, int row,
              std::span<const T> values) override {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      PutElement(table, *columns[i], row, values[i]);
    }
  }
  int GetArray(Table&, Column&, int, int, std::span<T>, long) override {
    Fail(kErrBadArgument, "can't read an array from this type of table");
  }
  void PutArray(Table&, Column&, int, int, std::span<const T>) override {
    Fail(kErrBadArgument, "can't write an array to this type of table");
  }
  void CheckPutValues(const Table&, const Column&, int, std::span<const T>) override {}

 protected:
  // Element 1 of the cell with the null flag the loops compute. Booleans
  // are read as binary tables read them: a number through the double
  // reader, undefined giving false and null, else true when it rounds to
  // an int other than 0; a text by the one rule for texts, null when it
  // holds no boolean.
  void GetFlagged(Table& table, Column& column, int row, T& value, bool& null, long maxch);

  CellByCell& cells() const { return *cells_; }

 private:
  CellByCell* cells_;
};

class CellByCell : public TableCells {
 public:
  CellByCell() { Hook(typed_); }

  // Element 1 of the cell in actual row `row`, read in the type that
  // `value` holds (a text of at most `maxch` characters; below 0: no
  // limit), or written from it.
  virtual void GetElement(Table& table, Column& column, int row, ElementValue& value,
                          long maxch) = 0;
  virtual void PutElement(Table& table, Column& column, int row, const ElementValue& value) = 0;
  // Empty rows after the rows in use (`old_nrows`) up to `row`.
  virtual void WriteEmptyRows(Table& table, int row, int old_nrows) = 0;

  void ExtendTo(Table& table, int row) override { WriteEmptyRows(table, row, table.nrows); }
  bool WritesNextRowWhole() const override { return false; }
  bool SwapWholeRows(Table&, int, int) override { return false; }
  bool CopyWholeRow(Table&, int, Table&, int) override { return false; }
  bool HoldsArrays() const override { return false; }
  // The cells lie in no file units.
  long ElementOffset(const Table&, const Column&, int, int) override { return 0; }
  bool RefusesValues() const override { return false; }
  void CheckPutText(const Table&, const Column&, int, std::string_view) override {}
  bool PutMayStoreAsNull(const Table&, const Column&) override { return false; }
  void CheckArrayElements(const Column&, int, long) override {}

 private:
  TypedCells<CellByCellAccess> typed_{*this};
};

template <class T>
void CellByCellAccess<T>::GetElement(Table& table, Column& column, int row, T& value, long maxch) {
  ElementValue read{T{}};
  cells_->GetElement(table, column, row, read, maxch);
  value = std::get<T>(std::move(read));
}

template <class T>
void CellByCellAccess<T>::PutElement(Table& table, Column& column, int row, const T& value) {
  cells_->PutElement(table, column, row, ElementValue{value});
}

template <class T>
void CellByCellAccess<T>::GetFlagged(Table& table, Column& column, int row, T& value, bool& null,
                                     long maxch) {
  if constexpr (std::is_same_v<T, bool>) {
    if (column.type > 0) {
      ElementValue read{double{}};
      cells_->GetElement(table, column, row, read, maxch);
      const double number = std::get<double>(read);
      null = number == kUndefDouble;
      value = !null && RoundsNonZero(number);
    } else {
      // The whole text, whatever the caller's text length (which a boolean
      // get has none of).
      ElementValue read{std::string()};
      cells_->GetElement(table, column, row, read, -1);
      null = !TextAsBoolean(std::get<std::string>(read), value);
    }
  } else {
    ElementValue read{T{}};
    cells_->GetElement(table, column, row, read, maxch);
    value = std::get<T>(std::move(read));
    MarkNull(value, null, maxch);
  }
}

}  // namespace tables

#endif  // KELM_TABLES_SHARED_CELL_BY_CELL_H_
