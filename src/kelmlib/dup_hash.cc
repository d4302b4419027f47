// Duplicate observation modes among the rows of a load table.
//
// A row's key is a 64-bit hash of the whole of its mode values with blanks
// dropped, each value ended by a 0, so rows of different modes almost never
// share a key however long their values are or wherever they differ. Keys
// are probed with an odd step (taken from the key's other half) in a
// power-of-two table at least twice as large as the rows recorded (it
// doubles as they come), so every slot is reached and one is always free.
// Rows whose values differ only in blanks share a key but are told apart by
// the exact comparison.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kelmlib.h"
#include "loadfile.h"

namespace {

constexpr std::uint64_t kHashStart = 14695981039346656037ull;
constexpr std::uint64_t kHashFactor = 1099511628211ull;

std::uint64_t mix_in(std::uint64_t hash, unsigned char c) {
  return (hash ^ c) * kHashFactor;
}

std::uint64_t key_of(const Text *keywords, const LoadTable *table, int row) {
  std::uint64_t key = kHashStart;
  for (int k = 0; k < keywords->count; ++k) {
    const char *cell = get_tab_cell(table, get_text(keywords, k), row);
    if (cell == nullptr) continue;
    for (const char c : nospaces(cell)) key = mix_in(key, static_cast<unsigned char>(c));
    key = mix_in(key, 0);
  }
  // The multiplication leaves the low bits, which pick the slot, the
  // weakest: the high ones are folded into them.
  return key ^ (key >> 29);
}

std::size_t step_of(std::uint64_t key) { return static_cast<std::size_t>(key >> 32) | 1; }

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
int record(DupHash *hash, std::uint64_t key, int row, Compare compare) {
  const std::size_t mask = hash->rows.size() - 1;
  const std::size_t step = step_of(key);
  std::size_t slot = static_cast<std::size_t>(key) & mask;
  // At most size probes: the odd step visits every slot once, and the table
  // is at most half full.
  for (std::size_t probes = 0; probes < hash->rows.size(); ++probes) {
    if (hash->rows[slot] < 0) {
      hash->keys[slot] = key;
      hash->rows[slot] = row;
      ++hash->recorded;
      return 0;
    }
    if (hash->keys[slot] == key && compare(hash->rows[slot])) return 1;
    slot = (slot + step) & mask;
  }
  kelm_error(62, "find_hash: more than %zu rows", hash->rows.size());
}

// Twice the room, the recorded rows moved over with the keys they have.
void grow(DupHash *hash) {
  std::vector<std::uint64_t> keys;
  std::vector<int> rows;
  for (std::size_t slot = 0; slot < hash->rows.size(); ++slot) {
    if (hash->rows[slot] < 0) continue;
    keys.push_back(hash->keys[slot]);
    rows.push_back(hash->rows[slot]);
  }
  make_room(hash, hash->rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    record(hash, keys[i], rows[i], [](int) { return false; });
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
  if (2 * (hash->recorded + 1) > hash->rows.size()) grow(hash);
  return record(hash, key_of(keywords, table, row), row,
                [&](int earlier) { return same_modes(keywords, table, row, earlier); });
}

void free_hash(DupHash *hash) { delete hash; }
