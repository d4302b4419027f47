// The entry points of row editing and of the whole-table operations:
// IRAF's arguments in, row_editing.h, table_operations.h and table_sort.h
// called, failures posted.
#include <algorithm>
#include <string>
#include <vector>

#include "descriptor.h"
#include "entry_guard.h"
#include "iraf_adapter.h"
#include "row_editing.h"
#include "table_operations.h"
#include "table_sort.h"
#include "tables.h"

using tables::PostingChange;
using tables::PostingErrors;
using tables::TableOf;

extern "C" {

void tbrcpy_(const long* itp, const long* otp, const long* irow, const long* orow) {
  PostingChange(*otp, [&](tables::Table& out) {
    tables::CopyRow(TableOf(*itp), out, tables::NumberArgument(*irow),
                    tables::NumberArgument(*orow));
  });
}

void tbrcsc_(const long* itp, const long* otp, const long* icps, const long* ocps,
             const long* irow, const long* orow, const long* ncols) {
  PostingChange(*otp, [&](tables::Table& out) {
    tables::CopyColumns(TableOf(*itp), out, tables::ColumnsOf(icps, *ncols),
                        tables::ColumnsOf(ocps, *ncols), tables::NumberArgument(*irow),
                        tables::NumberArgument(*orow));
  });
}

void tbrdel_(const long* tp, const long* first, const long* last) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::DeleteRows(table, tables::NumberArgument(*first), tables::NumberArgument(*last));
  });
}

void tbrnll_(const long* tp, const long* first, const long* last) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::SetRowsUndefined(table, tables::NumberArgument(*first), tables::NumberArgument(*last));
  });
}

void tbrudf_(const long* tp, const long* cps, const long* ncols, const long* row) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::SetCellsUndefined(table, tables::ColumnsOf(cps, *ncols),
                              tables::NumberArgument(*row));
  });
}

void tbrswp_(const long* tp, const long* row1, const long* row2) {
  PostingChange(*tp, [&](tables::Table& table) {
    tables::SwapRows(table, tables::NumberArgument(*row1), tables::NumberArgument(*row2));
  });
}

void tbtcpy_(const short* in_name, const short* out_name) {
  PostingErrors([&] {
    tables::CopyTable(tables::iraf::FromLib(in_name), tables::iraf::FromLib(out_name));
  });
}

void tbtren_(const short* old_name, const short* new_name) {
  PostingErrors([&] {
    tables::RenameTable(tables::iraf::FromLib(old_name), tables::iraf::FromLib(new_name));
  });
}

void tbtdel_(const short* name) {
  PostingErrors([&] { tables::DeleteTable(tables::iraf::FromLib(name)); });
}

void tbtsrt_(const long* tp, const long* ncols, const long* cps, const long* fold,
             const long* nrows, long* rows) {
  PostingErrors([&] {
    std::vector<int> index(static_cast<std::size_t>(std::max(*nrows, 0L)));
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = tables::NumberArgument(rows[i]);
    tables::SortRows(TableOf(*tp), tables::ColumnsOf(cps, *ncols), *fold != 0, index);
    std::copy(index.begin(), index.end(), rows);
  });
}

long tbrcmp_(const long* tp, const long* ncols, const long* cps, const long* fold,
             const long* row1, const long* row2) {
  return PostingErrors(0L, [&] {
    return static_cast<long>(tables::CompareRows(TableOf(*tp), tables::ColumnsOf(cps, *ncols),
                                                 *fold != 0, tables::NumberArgument(*row1),
                                                 tables::NumberArgument(*row2)));
  });
}

}  // extern "C"
