/*
 * Reads and sets a table's numbered parameters and changes its allocations of header parameters,
 * columns, row length and rows. GetParameter and SetParameter dispatch on a ParameterCode; the
 * row-length and row setters go through ChangeRowLength and ChangeRowCount, which store the value
 * directly on a closed table and otherwise call ChangeSizes. ChangeSizes settles each allocation,
 * lets the table's storage format adjust it, updates the descriptor and, for an open table,
 * reorganises the file inside a FileTransaction. SavedSizes snapshots the descriptor's size fields
 * first so that a failed reorganisation can be undone.
 */
#include "parameters.h"

#include <algorithm>

#include "file_transaction.h"
#include "formats.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "table_error.h"

namespace tables {

SavedSizes::SavedSizes(const Table& table)
    : type_(table.type), npar_(table.npar), maxpar_(table.maxpar),
      nrows_(table.nrows), allrows_(table.allrows), ncols_(table.ncols),
      maxcols_(table.maxcols), rowlen_(table.rowlen),
      allrowlen_(table.allrowlen), data_start_(table.data_start),
      mode_(table.mode), column_slots_(table.columns.size()) {}

void SavedSizes::Restore(Table& table) const {
  table.type = type_;
  table.npar = npar_;
  table.maxpar = maxpar_;
  table.nrows = nrows_;
  table.allrows = allrows_;
  table.ncols = ncols_;
  table.maxcols = maxcols_;
  table.rowlen = rowlen_;
  table.allrowlen = allrowlen_;
  table.data_start = data_start_;
  table.mode = mode_;
  // The array never drops a column in use: slots past the count are empty.
  table.columns.resize(std::max(column_slots_, static_cast<std::size_t>(ncols_)));
}

// Only counts and allocations are compared; type, data_start and mode are not checked.
bool SavedSizes::Matches(const Table& table) const {
  return table.npar == npar_ && table.maxpar == maxpar_ && table.nrows == nrows_ &&
         table.allrows == allrows_ && table.ncols == ncols_ && table.maxcols == maxcols_ &&
         table.rowlen == rowlen_ && table.allrowlen == allrowlen_;
}

// Under a column selection the code is ignored and the result is the summed lengths of the
// selected columns, skipping empty selectors. Otherwise all four codes give 2-byte units, and
// callers wanting 4-byte words halve the result.
int RowLength(const Table& table, int code) {
  if (table.column_selection) {
    int sum = 0;
    for (const auto& selector : table.selectors) {
      if (selector && selector->column) sum += selector->column->length;
    }
    return sum;
  }
  switch (code) {
    case kRowLengthWords:
    case kRowLengthUnits:
      return table.allrowlen;
    case kUsedRowLengthWords:
    case kUsedRowLengthUnits:
      return table.rowlen;
    default:
      return 0;
  }
}

// Counts only the selected rows, so 10 selected rows of 24 units give 240.
long DataSize(const Table& table) {
  long rows = table.SelectedRows();
  return rows * RowLength(table, kUsedRowLengthWords);
}

int GetParameter(Table& table, int code) {
  switch (code) {
    // Units become 4-byte words, rounding up: 7 units give 4 words.
    case kRowLengthWords: return (RowLength(table, code) + 1) / 2;
    case kAllocatedRows: return table.allrows;
    case kTableTypeCode: return table.type;
    case kAllocatedParameters: return table.maxpar;
    case kAllocatedColumns: return table.maxcols;
    case kRowLengthUnits: return RowLength(table, code);
    case kSubtypeCode: return table.subtype;
    case kRows: return table.SelectedRows();
    case kColumns: return table.column_selection ? table.nselcols : table.ncols;
    case kUsedRowLengthWords: return (RowLength(table, code) + 1) / 2;
    case kParameters: return table.npar;
    case kUsedRowLengthUnits: return RowLength(table, code);
    case kVersion: return table.version;
    case kBufferSize:
      if (!table.open) Fail(kErrNotOpen, "table must be open to get buffer size");
      return static_cast<int>(FormatOf(table, "tbpsta").BufferSize(table));
    // A closed table reports 0 here instead of failing as kBufferSize does.
    case kDataSize:
      return table.open ? static_cast<int>(DataSize(table)) : 0;
    default:
      Fail(kErrUnknownCode, "unknown parameter for tbpsta");
  }
}

void SetParameter(Table& table, int code, long value) {
  const int v = static_cast<int>(value);
  switch (code) {
    // Word codes are doubled into 2-byte units; kIncreaseRowLength adds to the current allocation.
    case kRowLengthWords: ChangeRowLength(table, 2 * v); return;
    case kIncreaseRowLength: ChangeRowLength(table, table.allrowlen + 2 * v); return;
    case kRowLengthUnits: ChangeRowLength(table, v); return;
    case kAllocatedRows: ChangeRowCount(table, v); return;
    case kIncreaseRows: ChangeRowCount(table, table.allrows + v); return;
    case kTableTypeCode:
      if (FormatIfKnown(v) == nullptr) {
        Fail(kErrBadArgument, "tbpset:  " + std::to_string(value) + " is not a valid table type");
      }
      if (table.open) Fail(kErrTypeAfterOpen, "can't specify table type after opening table");
      // A FITS table keeps its type, and FITS is never set here; both cases return without error.
      if (table.type == kFitsTable || v == kFitsTable) return;
      table.type = v;
      return;
    case kAllocatedParameters: ChangeSizes(table, v, -1, -1, -1); return;
    case kAllocatedColumns: ChangeSizes(table, -1, v, -1, -1); return;
    case kSubtypeCode:
      FormatOf(table, "tbpset").SetSubtype(table, value);
      return;
    case kIoAdvice:
      if (!table.open) Fail(kErrNotOpen, "table must be open to set I/O advice");
      SetTableFileOption(table, iraf::kOptionAdvice, value);
      return;
    default:
      Fail(kErrSetOption, "invalid option for tbpset");
  }
}

void ChangeRowLength(Table& table, int allrowlen) {
  if (!FormatOf(table, "tbcchg").Allocates(table, StorageFormat::Allocation::kRowLength)) return;
  if (!table.open) {
    table.allrowlen = allrowlen;
    return;
  }
  // Each 2 spare units of row length count as room for one more column: rowlen 20, allrowlen 30
  // and 3 columns give 8, and more column slots are asked for only when that exceeds maxcols.
  int columns = (allrowlen - table.rowlen) / 2 + table.ncols;
  ChangeSizes(table, -1, columns > table.maxcols ? columns : -1, allrowlen, -1);
}

void ChangeRowCount(Table& table, int allrows) {
  if (!FormatOf(table, "tbrchg").Allocates(table, StorageFormat::Allocation::kRows)) return;
  if (!table.open) {
    table.allrows = allrows;
    return;
  }
  ChangeSizes(table, -1, -1, -1, allrows);
}

void ChangeSizes(Table& table, int maxpar, int maxcols, int allrowlen, int allrows) {
  StorageFormat& format = FormatOf(table, "tbtchs");
  if (!format.PrepareResize(table)) return;
  // A negative request keeps the current value; columns, row length and rows are at least 1 while
  // parameters may be 0; nothing drops below what is in use, so asking 2 columns of a table with 5
  // gives 5.
  auto pick = [](int wanted, int current, int in_use, bool at_least_one) {
    int value = wanted < 0 ? current : wanted;
    if (at_least_one && value == 0) value = 1;
    if (at_least_one) value = std::max(value, 1);
    return std::max(value, in_use);
  };
  const StorageFormat::Allocations wanted{pick(maxpar, table.maxpar, table.npar, false),
                                          pick(maxcols, table.maxcols, table.ncols, true),
                                          pick(allrowlen, table.allrowlen, table.rowlen, true),
                                          pick(allrows, table.allrows, table.nrows, true)};
  const auto [new_maxpar, new_maxcols, new_allrowlen, new_allrows] =
      format.AllowedAllocations(table, wanted);
  // When the format's adjusted allocations equal the current ones, nothing is touched, not even
  // the column array.
  if (new_maxpar == table.maxpar && new_maxcols == table.maxcols &&
      new_allrowlen == table.allrowlen && new_allrows == table.allrows) {
    return;
  }

  // Both snapshots are taken before any field changes: Restore needs the prior descriptor and
  // Resize needs the old layout.
  const SavedSizes saved(table);
  const StorageFormat::OldSizes old{table.maxpar, table.maxcols, table.ncols,
                                    table.allrowlen, table.rowlen, table.allrows};
  if (new_maxcols != table.maxcols) {
    // The array keeps at least ncols slots even when the format allows fewer.
    table.columns.resize(std::max(new_maxcols, table.ncols));
    table.maxcols = new_maxcols;
  }
  table.maxpar = new_maxpar;
  table.allrowlen = new_allrowlen;
  table.allrows = new_allrows;
  format.PlaceData(table);

  // A closed table has only its descriptor changed.
  if (!table.open) return;
  try {
    // The file takes the new allocations whole or not at all.
    FileTransaction transaction;
    format.Resize(table, old);
    format.FinishResize(table);
    transaction.Commit();
  } catch (...) {
    saved.Restore(table);
    throw;
  }
}

}  // namespace tables
