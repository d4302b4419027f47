/*
 * Serves the cells of FITS tables through the fits:: wrappers of the file library. FitsTableCells
 * hands row-level work to single wrapper calls: empty rows, undefined rows and cells, shifts and
 * truncation. Its TypedCells member hooks one FitsAccess<T> per element type. Each FitsAccess<T>
 * tries a whole column range or array in one library call and falls back to the cell-by-cell base
 * when that call reports failure. FitsCells hands out one shared instance made on first use.
 */
#include "fits_cells.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cell_by_cell.h"
#include "fits_table.h"
#include "table_error.h"

namespace tables {
namespace {

// The longest text asked of the library for one element when maxch is negative or larger than
// this.
constexpr int kTextRead = 1023;

// The result of a single-element read that returns no element: false or an empty string for bool
// and text, the type's undefined number otherwise.
template <class T>
T Undefined() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) return T{};
  else return UndefinedNumber<T>();
}

// The cell reader's length for texts read with `maxch`.
int TextLength(long maxch) {
  // A negative maxch means no limit and gives kMaxTextWidth + 1; otherwise the smaller of the two
  // is used, so maxch 10 asks for 10 characters.
  return static_cast<int>(maxch < 0 ? kMaxTextWidth + 1 : std::min<long>(maxch, kMaxTextWidth + 1));
}

// Ranges of a column and array cells in one call to the file library; the
// rest one element at a time.
template <class T>
class FitsAccess final : public CellByCellAccess<T> {
 public:
  using CellByCellAccess<T>::CellByCellAccess;

  void GetColumn(Table& table, Column& column, int first, int last, std::span<T> values,
                 std::span<bool> nulls, long maxch, ColumnProgress& progress) override {
    // Booleans go cell by cell.
    if constexpr (!std::is_same_v<T, bool>) {
      // A one-slot buffer skips the bulk call. The range holds last - first + 1 cells (rows 5 to 9
      // give 5), so values and nulls need at least that many slots.
      if (values.size() > 1) {
        const std::span<T> range = values.first(static_cast<std::size_t>(last - first + 1));
        // When tbfcg reports failure, nothing is marked or counted, and the base class reads the
        // same range cell by cell.
        if (fits::tbfcg<T>(table, column, first, range, TextLength(maxch))) {
          for (std::size_t i = 0; i < range.size(); ++i) MarkNull(range[i], nulls[i], maxch);
          progress.delivered += static_cast<long>(range.size());
          progress.held += static_cast<long>(range.size());
          return;
        }
      }
    }
    CellByCellAccess<T>::GetColumn(table, column, first, last, values, nulls, maxch, progress);
  }

  void PutColumn(Table& table, Column& column, int first, int last,
                 std::span<const T> values) override {
    // A false result leaves the whole write to the base class, cell by cell.
    if (fits::tbfcp<T>(table, column, first, values)) return;
    CellByCellAccess<T>::PutColumn(table, column, first, last, values);
  }

  int GetArray(Table& table, Column& column, int row, int first, std::span<T> values,
               long maxch) override {
    std::vector<T> read;
    const int count = static_cast<int>(values.size());
    // n may be below count or negative. Only min(n, elements read, slots in values) elements are
    // copied, each text cut to maxch, and n is returned as the library gave it. For example, count
    // 5 with n 3 copies 3.
    const int n = fits::tbfag<T>(table, column, row, first, count, read, TextLength(maxch));
    const std::size_t got =
        std::min({static_cast<std::size_t>(std::max(n, 0)), read.size(), values.size()});
    for (std::size_t i = 0; i < got; ++i) {
      values[i] = std::move(read[i]);
      CutText(values[i], maxch);
    }
    return n;
  }

  void PutArray(Table& table, Column& column, int row, int first,
                std::span<const T> values) override {
    fits::tbfap<T>(table, column, row, first, std::vector<T>(values.begin(), values.end()));
  }

  void CheckPutValues(const Table& table, const Column& column, int row,
                      std::span<const T> values) override {
    fits::CheckValues<T>(table, column, row, values);
  }
};

class FitsTableCells final : public CellByCell {
 public:
  FitsTableCells() { Hook(typed_); }

  void GetElement(Table& table, Column& column, int row, ElementValue& value,
                  long maxch) override {
    const int textlen = static_cast<int>(maxch < 0 ? kTextRead : std::min<long>(maxch, kTextRead));
    // The variant's active alternative picks T, so the caller chooses the element type by what
    // value holds before the call.
    std::visit(
        [&](auto& out) {
          using T = std::decay_t<decltype(out)>;
          std::vector<T> got;
          // A count below 1 leaves out as the undefined value of T, not as whatever it held.
          if (fits::tbfag<T>(table, column, row, 1, 1, got, textlen) > 0) {
            out = got[0];
          } else {
            out = Undefined<T>();
          }
        },
        value);
  }

  void PutElement(Table& table, Column& column, int row, const ElementValue& value) override {
    std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          // Written as a one-element array at element 1 of the cell.
          fits::tbfap<T>(table, column, row, 1, std::vector<T>{in});
        },
        value);
  }

  void WriteEmptyRows(Table& table, int row, int old_nrows) override {
    fits::tbfwer(table, old_nrows, row);
  }
  void SetRowsUndefined(Table& table, int first, int last) override {
    fits::tbfnll(table, first, last);
  }
  void SetCellsUndefined(Table& table, const std::vector<Column*>& columns, int row) override {
    fits::tbfudf(table, columns, row);
  }
  void ShiftRows(Table& table, int first, int shift) override {
    fits::tbfsft(table, first, shift);
  }
  void DropLastRows(Table& table, int count) override { fits::tbfchp(table, count); }

  bool HoldsArrays() const override { return true; }
  // The cells lie in the file library's units, not in the file's.
  long ElementOffset(const Table&, const Column&, int, int) override {
    Fail(kErrTableType, "tbeoff:  bad table type; table or memory corrupted?");
  }

  // Puts are screened before writing: texts, values that would be stored as null, and array
  // element ranges go to the fits:: checks below.
  bool RefusesValues() const override { return true; }
  void CheckPutText(const Table&, const Column& column, int row, std::string_view text) override {
    fits::CheckText(column, row, text);
  }
  bool PutMayStoreAsNull(const Table& table, const Column& column) override {
    return fits::MayStoreAsNull(table, column);
  }
  void CheckArrayElements(const Column& column, int first, long n) override {
    fits::CheckElements(column, first, n);
  }

 private:
  // Built with a reference to this object before the constructor body runs, so Hook receives an
  // already constructed member.
  TypedCells<FitsAccess> typed_{*this};
};

}  // namespace

TableCells& FitsCells() {
  // A function-local static is made once, on the first call, even with concurrent callers.
  static auto* cells = new FitsTableCells;  // lives as long as the process
  return *cells;
}

}  // namespace tables
