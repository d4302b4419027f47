// Table parameters read and set by number, and changes of a table's
// allocations (header parameters, columns, row length, rows).
#ifndef KELM_TABLES_CORE_PARAMETERS_H_
#define KELM_TABLES_CORE_PARAMETERS_H_

#include "descriptor.h"

namespace tables {

// Table information codes.
enum ParameterCode : int {
  kRowLengthWords = 1,       // allocated row length, 4-byte units
  kIncreaseRowLength = 2,
  kAllocatedRows = 3,
  kIncreaseRows = 4,
  kTableTypeCode = 5,
  kAllocatedParameters = 6,
  kAllocatedColumns = 7,
  kRowLengthUnits = 8,       // allocated row length, 2-byte units
  kSubtypeCode = 9,
  kRows = 21,
  kColumns = 22,
  kUsedRowLengthWords = 23,
  kParameters = 24,
  kUsedRowLengthUnits = 25,
  kVersion = 26,
  kIoAdvice = 31,
  kBufferSize = 32,
  kDataSize = 34,
};

int GetParameter(Table& table, int code);               // tbpsta
void SetParameter(Table& table, int code, long value);  // tbpset
// tbtchs: a negative argument keeps the current value. A binary table open
// read-only is left unchanged. A failed reorganisation leaves the whole
// descriptor as it was, the column array's size included.
void ChangeSizes(Table& table, int maxpar, int maxcols, int allrowlen, int allrows);
void ChangeRowLength(Table& table, int allrowlen);  // tbcchg (row-ordered)
void ChangeRowCount(Table& table, int allrows);     // tbrchg (column-ordered)
// tbrlen: row length in 2-byte units for codes 1, 8 (allocated), 23 and 25
// (used); under a column selection the selected columns' field lengths.
int RowLength(const Table& table, int code);
// tbtszd: data size in 2-byte units.
long DataSize(const Table& table);

// tbdsav / tbdres / tbdfre: the size words of a descriptor, kept so that a
// failed change can be undone.
class SavedSizes {
 public:
  explicit SavedSizes(const Table& table);
  void Restore(Table& table) const;
  // Whether the table's counts and allocations are still the saved ones.
  bool Matches(const Table& table) const;

 private:
  int type_, npar_, maxpar_, nrows_, allrows_, ncols_, maxcols_, rowlen_,
      allrowlen_, data_start_, mode_;
  std::size_t column_slots_;
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_PARAMETERS_H_
