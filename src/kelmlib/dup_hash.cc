// Duplicate observation modes among the rows of a load table.
//
// Rows are keyed by their mode values with blanks dropped and probed with an
// odd step in a power-of-two table at least twice as large as the rows
// recorded (it doubles as they come), so every slot is reached and one is
// always free. Rows whose values differ only in blanks share a key but are
// told apart by the exact comparison.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmlib.h"
#include "loadfile.h"

namespace {

struct Key {
  std::uint32_t key = 0;
  std::uint32_t step = 0;
};

Key key_of(const Text *keywords, const LoadTable *table, int row) {
  std::uint32_t key = 0;
  std::uint32_t sum = 0;
  for (int k = 0; k < keywords->count; ++k) {
    const char *cell = get_tab_cell(table, get_text(keywords, k), row);
    if (cell == nullptr) continue;
    for (const char c : nospaces(cell)) {
      const auto u = static_cast<std::uint32_t>(static_cast<unsigned char>(c));
      key = key * 2 + u;
      sum += u;
    }
  }
  return {key, sum % 2 == 0 ? sum + 1 : sum};
}

// No keyword column holds two present values that differ.
bool same_modes(const Text *keywords, const LoadTable *table, int a, int b) {
  for (int k = 0; k < keywords->count; ++k) {
    const char *name = get_text(keywords, k);
    const char *x = get_tab_cell(table, name, a);
    const char *y = get_tab_cell(table, name, b);
    if (x != nullptr && y != nullptr && std::string_view(x) != y) return false;
  }
  return true;
}

// The rows a new table is made for at most: a count read from a file is
// only a hint.
constexpr std::size_t kMaxInitialRows = 4096;

void make_room(DupHash *hash, std::size_t rows) {
  std::size_t size = 1;
  while (size < 2 * rows) size *= 2;
  hash->keys.assign(size, 0);
  hash->rows.assign(size, -1);
  hash->recorded = 0;
}

// The row's key and row go into the first free slot of its probe sequence;
// compare tells a duplicate among the occupied slots on the way.
template <class Compare>
int record(DupHash *hash, Key k, int row, Compare compare) {
  const std::size_t mask = hash->rows.size() - 1;
  std::size_t slot = k.key & mask;
  // At most size probes: the odd step visits every slot once, and the table
  // is at most half full.
  for (std::size_t probes = 0; probes < hash->rows.size(); ++probes) {
    if (hash->rows[slot] < 0) {
      hash->keys[slot] = k.key;
      hash->rows[slot] = row;
      ++hash->recorded;
      return 0;
    }
    if (hash->keys[slot] == k.key && compare(hash->rows[slot])) return 1;
    slot = (slot + k.step) & mask;
  }
  kelm_error(62, "find_hash: more than %zu rows", hash->rows.size());
}

// Twice the room, the recorded rows moved over.
void grow(DupHash *hash, const Text *keywords, const LoadTable *table) {
  std::vector<int> rows;
  for (const int row : hash->rows) {
    if (row >= 0) rows.push_back(row);
  }
  make_room(hash, hash->rows.size());
  for (const int row : rows) {
    record(hash, key_of(keywords, table, row), row, [](int) { return false; });
  }
}

}  // namespace

DupHash *init_hash(int n) {
  auto *hash = new DupHash;
  make_room(hash, std::clamp<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, 1,
                                          kMaxInitialRows));
  return hash;
}

int find_hash(DupHash *hash, const Text *keywords, const LoadTable *table, int row) {
  if (2 * (hash->recorded + 1) > hash->rows.size()) grow(hash, keywords, table);
  return record(hash, key_of(keywords, table, row), row,
                [&](int earlier) { return same_modes(keywords, table, row, earlier); });
}

void free_hash(DupHash *hash) { delete hash; }
