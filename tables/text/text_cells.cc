/*
 * Adapts the cell-by-cell interface to text tables: each override forwards to the text store,
 * reading or writing one element of a column's in-memory values. TextCells hands out a single
 * instance for the whole process.
 */
#include "text_cells.h"

#include <algorithm>

#include "cell_by_cell.h"
#include "text_store.h"

namespace tables {
namespace {

class TextTableCells final : public CellByCell {
 public:
  void GetElement(Table&, Column& column, int row, ElementValue& value, long maxch) override {
    text::GetElement(column, row, value, maxch);
  }
  void PutElement(Table&, Column& column, int row, const ElementValue& value) override {
    text::PutElement(column, row, value);
  }
  // Making room for the first row is enough; the row count is not used.
  void WriteEmptyRows(Table& table, int row, int) override { text::MakeRoomForRow(table, row); }

  void SetRowsUndefined(Table& table, int first, int last) override {
    text::SetRowsUndefined(table, first, last);
  }
  void SetCellsUndefined(Table&, const std::vector<Column*>& columns, int row) override {
    text::SetCellsUndefined(columns, row);
  }
  void ShiftRows(Table& table, int first, int shift) override {
    text::ShiftRows(table, first, shift);
  }
  void DropLastRows(Table& table, int count) override {
    // The last count rows are set undefined, with the lower bound clamped to 1: nrows 3 and count
    // 5 give rows 1 to 3.
    text::SetRowsUndefined(table, std::max(table.nrows - count + 1, 1), table.nrows);
  }
};

}  // namespace

TableCells& TextCells() {
  static auto* cells = new TextTableCells;  // lives as long as the process
  return *cells;
}

}  // namespace tables
