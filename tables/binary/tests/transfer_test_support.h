// Test support for the element transfers of both binary orders: one cell
// read or written through a column, row or array transfer of either order,
// and a table of one column of every stored type.
#ifndef KELM_TABLES_BINARY_TESTS_TRANSFER_TEST_SUPPORT_H_
#define KELM_TABLES_BINARY_TESTS_TRANSFER_TEST_SUPPORT_H_

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binary_test_support.h"
#include "column_ordered_io.h"
#include "element_access.h"
#include "row_ordered_io.h"
#include "../../core/tests/table_error_checks.h"

namespace tables::testing {

// Values and null flags of a get (a plain array, so that booleans too can be
// handed over as a span).
template <class T>
struct Got {
  explicit Got(std::size_t n)
      : n(n), values(std::make_unique<T[]>(n)), nulls(std::make_unique<bool[]>(n)) {}
  std::span<T> span() { return {values.get(), n}; }
  std::span<bool> null_span() { return {nulls.get(), n}; }
  std::size_t n;
  std::unique_ptr<T[]> values;
  std::unique_ptr<bool[]> nulls;
};

// How a cell is reached: through a column transfer of one row, a row
// transfer of one column, or (row-ordered only) an array transfer of one
// element.
enum class Via { kColumn, kRow, kArray };

template <class T>
std::pair<T, bool> GetCell(Table& table, const Column& column, int row, Via path,
                           long maxch = 80) {
  Got<T> got(1);
  Column* columns[] = {const_cast<Column*>(&column)};
  const bool rows = table.type == kRowOrdered;
  switch (path) {
    case Via::kColumn:
      rows ? row_ordered::GetColumn<T>(table, column, row, row, got.span(), got.null_span(), maxch)
           : column_ordered::GetColumn<T>(table, column, row, row, got.span(), got.null_span(),
                                          maxch);
      break;
    case Via::kRow:
      rows ? row_ordered::GetRow<T>(table, columns, row, got.span(), got.null_span(), maxch)
           : column_ordered::GetRow<T>(table, columns, row, got.span(), got.null_span(), maxch);
      break;
    case Via::kArray:
      got.nulls[0] = false;
      row_ordered::GetArray<T>(table, column, row, 1, got.span(), maxch);
      break;
  }
  return {got.values[0], got.nulls[0]};
}

template <class T>
void PutCell(Table& table, const Column& column, int row, const T& value, Via path) {
  const std::array<T, 1> values{value};
  Column* columns[] = {const_cast<Column*>(&column)};
  const bool rows = table.type == kRowOrdered;
  switch (path) {
    case Via::kColumn:
      rows ? row_ordered::PutColumn<T>(table, column, row, row, std::span<const T>(values))
           : column_ordered::PutColumn<T>(table, column, row, row, std::span<const T>(values));
      break;
    case Via::kRow:
      rows ? row_ordered::PutRow<T>(table, columns, row, std::span<const T>(values))
           : column_ordered::PutRow<T>(table, columns, row, std::span<const T>(values));
      break;
    case Via::kArray:
      row_ordered::PutArray<T>(table, column, row, 1, std::span<const T>(values));
      break;
  }
}

// Stored undefined values as file bytes.
inline const Bytes& kStoredShort = kUndefShort;
inline const Bytes& kStoredInt = kUndefInt;
inline const Bytes& kStoredReal = kUndefReal;
inline const Bytes& kStoredDouble = kUndefDouble;

// Columns of every stored type, in this order.
enum Col { kD, kR, kI, kS, kB, kT };
inline std::vector<ColumnSpec> EveryType() {
  return {{"d", "", "", kDouble, 1}, {"r", "", "", kReal, 1},    {"i", "", "", kInt, 1},
          {"s", "", "", kShort, 1},  {"b", "", "", kBoolean, 1}, {"t", "", "", -10, 1}};
}

// The support the tests of both orders use, for one using-directive. The
// stored undefined values go by their kStored names there, so that they do
// not clash with the library's own undefined values.
namespace order_tests {
using testing::BinaryTableTest;
using testing::Be16;
using testing::Be32;
using testing::Be64;
using testing::BeDouble;
using testing::BeFloat;
using testing::Bytes;
using testing::Cat;
using testing::EveryType;
using testing::ExpectTableError;
using testing::FaultAt;
using testing::GetCell;
using testing::Got;
using testing::Via;
using testing::PutCell;
using testing::ReadFile;
using testing::Text;
using testing::kStoredDouble;
using testing::kStoredInt;
using testing::kStoredReal;
using testing::kStoredShort;
using testing::kD;
using testing::kR;
using testing::kI;
using testing::kS;
using testing::kB;
using testing::kT;
}  // namespace order_tests

}  // namespace tables::testing

#endif  // KELM_TABLES_BINARY_TESTS_TRANSFER_TEST_SUPPORT_H_
