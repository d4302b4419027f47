// What the entry points share: how one reports failure (whatever the
// library throws is posted into IRAF's error state, a TableError with its
// own code and message, and the entry point returns the value it gives for
// failure), and how IRAF's row numbers and column lists become the
// library's.
#ifndef KELM_TABLES_CORE_ENTRY_GUARD_H_
#define KELM_TABLES_CORE_ENTRY_GUARD_H_

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#include "descriptor.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "process_end.h"
#include "table_change.h"
#include "table_error.h"

namespace tables {

template <class R, class F>
R PostingErrors(R failed, F&& body) {
  CallScope call;
  try {
    return body();
  } catch (const TableError& e) {
    iraf::PostError(e.code(), e.what());
  } catch (const std::bad_alloc&) {
    iraf::PostError(kErrBadArgument, "out of memory in the table library");
  } catch (const std::exception& e) {
    iraf::PostError(kErrBadArgument, e.what());
  }
  return failed;
}

template <class F>
void PostingErrors(F&& body) {
  PostingErrors(0, [&] {
    body();
    return 0;
  });
}

// A call that may change the table `tp` names: it changes the table whole
// or not at all (table_change.h).
template <class F>
void PostingChange(long tp, F&& body) {
  CallScope call(tp);
  PostingErrors([&] {
    Table& table = TableOf(tp);
    TableChange change(table);
    body(table);
    change.Commit();
  });
}

// A row, element or column number, an open mode or an information code
// from IRAF's 64-bit integers, saturated to the library's int: a number
// beyond it stays beyond every valid one instead of wrapping round onto
// one, and one below 1 keeps its order against the other numbers of the
// call.
inline int NumberArgument(long row) {
  return static_cast<int>(std::clamp<long>(row, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max()));
}

// An int from IRAF's 64-bit integers: one beyond the int's range
// (+-2147483647; -2147483647 is the undefined int) is undefined.
inline std::int32_t IntArgument(long value) {
  if (value < -2147483647L || value > 2147483647L) return kUndefInt;
  return static_cast<std::int32_t>(value);
}

// The columns named by `count` handles into `columns`; a handle that names
// no column is error 1.
inline void ColumnsOf(const long* handles, long count, std::vector<Column*>& columns) {
  columns.clear();
  for (long i = 0; i < count; ++i) columns.push_back(&ColumnOf(handles[i]));
}
inline std::vector<Column*> ColumnsOf(const long* handles, long count) {
  std::vector<Column*> columns;
  ColumnsOf(handles, count, columns);
  return columns;
}

}  // namespace tables

#endif  // KELM_TABLES_CORE_ENTRY_GUARD_H_
