/*
 * Finds the file unit where an element of a cell lies, in either binary body layout.
 */
#include "binary_layout.h"

#include "head_codec.h"
#include "table_error.h"

namespace tables {

int ElementUnits(const Column& column) {
  return static_cast<int>(head::StoredElementUnits(column.type, column.length));
}

long ElementStart(const Table& table, const Column& column, int row, int element) {
  long first;
  switch (table.type) {
    case kRowOrdered:
      first = RowStart(table, row) + column.offset;
      break;
    case kColumnOrdered:
      first = CellStart(table, column, row);
      break;
    default:
      Fail(kErrTableType, "tbeoff:  bad table type; table or memory corrupted?");
  }
  if (element == 1) return first;
  const int size = ElementUnits(column);
  if (size == 0) Fail(kErrDataType, "tbeoff:  bad data type; table or memory corrupted?");
  // Row-ordered, data_start 100, allrowlen 10, offset 4, row 3, element 2 of a double: first is
  // 100 + 20 + 4 = 124, and the element starts at 128.
  return first + (static_cast<long>(element) - 1) * size;
}

}  // namespace tables
