// Tables of every type made through the library itself, for tests of
// operations on whole rows and whole tables: a double column "x" and a text
// column "name" (plus whatever the test adds), filled row by row.
#ifndef KELM_TABLES_CORE_TESTS_ROW_EDIT_FIXTURE_H_
#define KELM_TABLES_CORE_TESTS_ROW_EDIT_FIXTURE_H_

#include <string>
#include <vector>

#include "columns.h"
#include "element_access.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "row_set.h"
#include "table_fixtures.h"

namespace tables::testing {

inline std::string TypeName(int type) {
  switch (type) {
    case kRowOrdered: return "RowOrdered";
    case kColumnOrdered: return "ColumnOrdered";
    case kTextTable: return "Text";
    default: return "Fits";
  }
}

inline std::string FileFor(int type, const std::string& stem) {
  switch (type) {
    case kTextTable: return stem + ".txt";
    case kFitsTable: return stem + ".fits";
    default: return stem + ".tab";
  }
}

// Creates table `path` of `type` with the given columns; returns its handle.
inline Handle CreateTableOf(const std::string& path, int type,
                            const std::vector<ColumnSpec>& columns) {
  Handle handle = OpenTable(path, iraf::kNewFile, 0);
  Table& table = TableOf(handle);
  if (type != kFitsTable) SetParameter(table, kTableTypeCode, type);
  DefineColumns(table, columns);
  CreateTable(table);
  return handle;
}

inline const std::vector<ColumnSpec>& XAndName() {
  static const std::vector<ColumnSpec> columns = {{"x", "", "", kDouble, 1},
                                                  {"name", "", "", -8, 1}};
  return columns;
}

// Rows 1 to n with x = row and name = "r<row>".
inline void FillRows(Table& table, int n) {
  Column* x = FindColumn(table, "x");
  Column* name = FindColumn(table, "name");
  for (int row = 1; row <= n; ++row) {
    PutElement(table, *x, row, ElementValue{double(row)});
    PutElement(table, *name, row, ElementValue{"r" + std::to_string(row)});
  }
}

// Column x of rows 1 to the rows in use; 0 stands for undefined.
inline std::vector<double> XValues(Table& table) {
  Column* x = FindColumn(table, "x");
  std::vector<double> values;
  const int rows = GetParameter(table, kRows);
  for (int row = 1; row <= rows; ++row) {
    const double v = GetElementAs<double>(table, *x, row);
    values.push_back(v == kUndefDouble ? 0 : v);
  }
  return values;
}

// Column x of the table at `name`, opened read-only for the purpose.
inline std::vector<double> XValuesOf(const std::string& name) {
  Handle handle = OpenTable(name, iraf::kReadOnly, 0);
  std::vector<double> xs = XValues(TableOf(handle));
  CloseTable(handle);
  return xs;
}

inline std::vector<std::string> NameValues(Table& table) {
  Column* name = FindColumn(table, "name");
  std::vector<std::string> values;
  const int rows = GetParameter(table, kRows);
  for (int row = 1; row <= rows; ++row) {
    values.push_back(GetElementAs<std::string>(table, *name, row));
  }
  return values;
}

// Selects the given actual rows, as opening the table with a row selector
// would.
inline void SelectRows(Table& table, const std::vector<int>& rows) {
  int zero = 0;
  std::shared_ptr<RowSet> set = RowSet::Create(zero, zero);
  for (int row : rows) set->Add(row);
  table.rowset = set;
  table.nselrows = set->Count();
  table.row_selection = true;
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_ROW_EDIT_FIXTURE_H_
