#include "table_sort.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "element_access.h"
#include "table_error.h"
#include "transfer.h"

namespace tables {
namespace {

// Texts are compared on their first this many characters.
constexpr long kMaxText = 1023;
constexpr int kLongInt = 5;  // an old data type code, compared as int

template <class T>
bool IsUndefinedKey(T value) {
  if constexpr (std::is_same_v<T, std::int16_t>) return value == kUndefShort;
  if constexpr (std::is_same_v<T, std::int32_t>) return value == kUndefInt;
  if constexpr (std::is_same_v<T, float>) return value == kUndefReal;
  // Doubles are tested against the undefined value binary files store; the
  // in-memory one is the largest number and sorts last on its own.
  if constexpr (std::is_same_v<T, double>) return value == kStoredUndefDouble;
}

template <class T>
int CompareValues(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    const unsigned char first_a = a.empty() ? 0 : static_cast<unsigned char>(a[0]);
    const unsigned char first_b = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
    if (first_a == first_b) {
      const int c = a.compare(b);
      return (c > 0) - (c < 0);
    }
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    return first_a > first_b ? 1 : -1;
  } else {
    if (a == b) return 0;
    if (IsUndefinedKey(a)) return 1;
    if (IsUndefinedKey(b)) return -1;
    if (a > b) return 1;
    if (a < b) return -1;
    return 0;  // unordered
  }
}

std::string Folded(std::string text, bool fold) {
  if (text.size() > static_cast<std::size_t>(kMaxText)) text.resize(kMaxText);
  if (fold) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

template <class T>
int CompareCells(Table& table, Column& column, bool fold, int row1, int row2) {
  if (column.nelem == 1) {
    T a = GetElementAs<T>(table, column, row1);
    T b = GetElementAs<T>(table, column, row2);
    if constexpr (std::is_same_v<T, std::string>) {
      return CompareValues(Folded(std::move(a), fold), Folded(std::move(b), fold));
    } else {
      return CompareValues(a, b);
    }
  }
  if constexpr (std::is_same_v<T, std::string>) {
    std::string a, b;
    for (int i = 1; i <= column.nelem; ++i) {
      GetArrayValues<std::string>(table, column, row1, i, std::span(&a, 1), kMaxText);
      GetArrayValues<std::string>(table, column, row2, i, std::span(&b, 1), kMaxText);
      const int c = CompareValues(Folded(a, fold), Folded(b, fold));
      if (c != 0) return c;
    }
    return 0;
  } else {
    const std::size_t n = static_cast<std::size_t>(std::max(column.nelem, 0));
    std::vector<T> a(n), b(n);
    GetArrayValues<T>(table, column, row1, 1, std::span<T>(a));
    GetArrayValues<T>(table, column, row2, 1, std::span<T>(b));
    for (std::size_t i = 0; i < n; ++i) {
      const int c = CompareValues(a[i], b[i]);
      if (c != 0) return c;
    }
    return 0;
  }
}

int CompareColumn(Table& table, Column& column, bool fold, int row1, int row2) {
  switch (column.type) {
    case kBoolean:
    case kShort: return CompareCells<std::int16_t>(table, column, fold, row1, row2);
    case kInt:
    case kLongInt: return CompareCells<std::int32_t>(table, column, fold, row1, row2);
    case kReal: return CompareCells<float>(table, column, fold, row1, row2);
    case kDouble: return CompareCells<double>(table, column, fold, row1, row2);
    default: return CompareCells<std::string>(table, column, fold, row1, row2);
  }
}

void RequireColumns(std::span<Column* const> columns) {
  if (std::find(columns.begin(), columns.end(), nullptr) != columns.end()) {
    Fail(kErrBadArgument, "tbtsrt:  column not found");
  }
}

}  // namespace

int CompareRows(Table& table, std::span<Column* const> columns, bool fold, int row1,
                int row2) {
  RequireColumns(columns);
  int result = 0;
  for (std::size_t i = 0; i < columns.size() && result == 0; ++i) {
    result = CompareColumn(table, *columns[i], fold, row1, row2);
  }
  return result;
}

void SortRows(Table& table, std::span<Column* const> columns, bool fold,
              std::span<int> rows) {
  RequireColumns(columns);
  // A merge sort, bottom up: stable, and each pass is built aside and
  // copied back whole, so an error between comparisons leaves `rows` as
  // the last finished pass left it.
  const std::size_t n = rows.size();
  std::vector<int> merged(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t low = 0; low < n; low += 2 * width) {
      const std::size_t middle = std::min(low + width, n);
      const std::size_t high = std::min(low + 2 * width, n);
      std::size_t i = low, j = middle, k = low;
      while (i < middle && j < high) {
        merged[k++] =
            CompareRows(table, columns, fold, rows[j], rows[i]) < 0 ? rows[j++] : rows[i++];
      }
      while (i < middle) merged[k++] = rows[i++];
      while (j < high) merged[k++] = rows[j++];
    }
    std::copy(merged.begin(), merged.end(), rows.begin());
  }
}

}  // namespace tables
