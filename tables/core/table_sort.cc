#include "table_sort.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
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

// One row's key in one column: its elements in the comparison type (texts
// cut to 1023 characters, lowered when folding).
template <class T>
std::vector<T> ReadKey(Table& table, Column& column, bool fold, int row) {
  const std::size_t n = static_cast<std::size_t>(std::max(column.nelem, 0));
  if (column.nelem == 1) {
    T value = GetElementAs<T>(table, column, row);
    if constexpr (std::is_same_v<T, std::string>) value = Folded(std::move(value), fold);
    return {std::move(value)};
  }
  if constexpr (std::is_same_v<T, std::string>) {
    std::vector<std::string> key(n);
    for (std::size_t i = 0; i < n; ++i) {
      GetArrayValues<std::string>(table, column, row, static_cast<int>(i) + 1,
                                  std::span(&key[i], 1), kMaxText);
      key[i] = Folded(std::move(key[i]), fold);
    }
    return key;
  } else {
    std::vector<T> key(n);
    GetArrayValues<T>(table, column, row, 1, std::span<T>(key));
    return key;
  }
}

// Element by element; the first unequal pair decides.
template <class T>
int CompareKeys(const std::vector<T>& a, const std::vector<T>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int c = CompareValues(a[i], b[i]);
    if (c != 0) return c;
  }
  return 0;
}

// Calls `body` with a value of the comparison type of the column's data
// type: booleans and shorts as short, ints (and the old long type) as int,
// reals, doubles, and everything else as text.
template <class F>
decltype(auto) WithComparisonType(const Column& column, F&& body) {
  switch (column.type) {
    case kBoolean:
    case kShort: return body(std::int16_t{});
    case kInt:
    case kLongInt: return body(std::int32_t{});
    case kReal: return body(float{});
    case kDouble: return body(double{});
    default: return body(std::string{});
  }
}

int CompareColumn(Table& table, Column& column, bool fold, int row1, int row2) {
  return WithComparisonType(column, [&](auto type) {
    using T = decltype(type);
    return CompareKeys(ReadKey<T>(table, column, fold, row1), ReadKey<T>(table, column, fold, row2));
  });
}

// The keys of one column for every row of the index, read once before the
// sort so that each cell is read once, not at every comparison.
class ColumnKeys {
 public:
  virtual ~ColumnKeys() = default;
  // Compares the rows at positions a and b of the index.
  virtual int Compare(std::size_t a, std::size_t b) const = 0;
};

template <class T>
class TypedColumnKeys : public ColumnKeys {
 public:
  TypedColumnKeys(Table& table, Column& column, bool fold, std::span<const int> rows) {
    keys_.reserve(rows.size());
    for (int row : rows) keys_.push_back(ReadKey<T>(table, column, fold, row));
  }
  int Compare(std::size_t a, std::size_t b) const override {
    return CompareKeys(keys_[a], keys_[b]);
  }

 private:
  std::vector<std::vector<T>> keys_;
};

std::unique_ptr<ColumnKeys> KeysOf(Table& table, Column& column, bool fold,
                                   std::span<const int> rows) {
  return WithComparisonType(column, [&](auto type) -> std::unique_ptr<ColumnKeys> {
    using T = decltype(type);
    return std::make_unique<TypedColumnKeys<T>>(table, column, fold, rows);
  });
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
  // Every key is read before anything moves, so a failed read leaves the
  // index as it was.
  std::vector<std::unique_ptr<ColumnKeys>> keys;
  for (Column* column : columns) keys.push_back(KeysOf(table, *column, fold, rows));
  auto compare = [&](std::size_t a, std::size_t b) {
    int result = 0;
    for (std::size_t k = 0; k < keys.size() && result == 0; ++k) result = keys[k]->Compare(a, b);
    return result;
  };
  // A merge sort of positions, bottom up: stable, and safe with any
  // comparison results (unordered numbers compare equal).
  const std::size_t n = rows.size();
  std::vector<std::size_t> order(n), merged(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t low = 0; low < n; low += 2 * width) {
      const std::size_t middle = std::min(low + width, n);
      const std::size_t high = std::min(low + 2 * width, n);
      std::size_t i = low, j = middle, k = low;
      while (i < middle && j < high) {
        merged[k++] = compare(order[j], order[i]) < 0 ? order[j++] : order[i++];
      }
      while (i < middle) merged[k++] = order[i++];
      while (j < high) merged[k++] = order[j++];
    }
    order.swap(merged);
  }
  std::vector<int> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[order[i]];
  std::copy(sorted.begin(), sorted.end(), rows.begin());
}

}  // namespace tables
