// Column definition, lookup and information.
#ifndef KELM_TABLES_CORE_COLUMNS_H_
#define KELM_TABLES_CORE_COLUMNS_H_

#include <string>
#include <vector>

#include "descriptor.h"

namespace tables {

// Column information codes.
enum ColumnInfoCode : int {
  kColumnName = 41, kColumnUnits = 42, kColumnFormat = 43, kColumnType = 44,
  kColumnNumber = 45, kColumnWidth = 46, kColumnLength = 47,
};

struct ColumnSpec {
  std::string name, units, format;
  int type = 0;
  int nelem = 1;
};

// tbcdef: defines columns; on an open table the storage format writes them.
// When that write fails the table is as it was and the new descriptors are
// gone.
std::vector<Column*> DefineColumns(Table& table, const std::vector<ColumnSpec>& specs);
// tbcadd: allocates and fills descriptors only.
std::vector<Column*> AddColumns(Table& table, const std::vector<ColumnSpec>& specs);
// tbcfnd / tbcfn1: nullptr for a name not found.
std::vector<Column*> FindColumns(Table& table, const std::vector<std::string>& names);
Column* FindColumn(Table& table, const std::string& name);
// tbcnum: the n-th (selected) column, nullptr when out of range.
Column* ColumnNumber(const Table& table, int n);
// tbcdes: the selector descriptor of a selected column, nullptr otherwise.
ColumnSelector* SelectorFor(const Table& table, const Column& column);
// tbcigi / tbcigt.
int ColumnInfo(const Column& column, int code);
std::string ColumnText(const Column& column, int code);
// tbciga / tbcisa.
std::vector<int> ColumnDimensions(Table& table, Column& column);
void SetColumnDimensions(Table& table, Column& column, const std::vector<int>& axes);
// tbcnam / tbcnit / tbcfmt.
void RenameColumn(Table& table, Column& column, const std::string& name);
void SetColumnUnits(Table& table, Column& column, const std::string& units);
void SetColumnFormat(Table& table, Column& column, const std::string& format);
// tbscol: appends a column to the active column selection.
void SelectColumn(Table& table, Column& column);

// The field lengths of columns 1 to n (in the column array's order) summed.
int FieldLengthSum(const Table& table, int n);
// A column just added, the last in use, takes its place in a row: right
// after the one before it; the row length in use ends with it.
void PlaceInRow(Table& table, Column& column);

// tbbadf: the given print format when it begins with "%", else the default
// of the data type (the field length in 2-byte units is needed for type 2).
std::string PrintFormat(const std::string& format, int type, int length);
// tbbaln: checks a new column's type; returns its element size in 2-byte units.
int ElementSize(int type);

}  // namespace tables

#endif  // KELM_TABLES_CORE_COLUMNS_H_
