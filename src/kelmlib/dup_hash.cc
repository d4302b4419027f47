// Duplicate observation modes among the rows of a load table.
//
// Rows are keyed by their mode values with blanks dropped and probed with an
// odd step in a power-of-two table at least twice as large as the rows, so
// every slot is reached and one is always free. Rows whose values differ
// only in blanks share a key but are told apart by the exact comparison.
#include <cstdint>
#include <string>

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

}  // namespace

DupHash *init_hash(int n) {
  std::size_t size = 1;
  const std::size_t wanted = n > 0 ? 2 * static_cast<std::size_t>(n) : 1;
  while (size < wanted) size *= 2;
  auto *hash = new DupHash;
  hash->keys.assign(size, 0);
  hash->rows.assign(size, -1);
  return hash;
}

int find_hash(DupHash *hash, const Text *keywords, const LoadTable *table, int row) {
  const Key k = key_of(keywords, table, row);
  const std::size_t mask = hash->rows.size() - 1;
  std::size_t slot = k.key & mask;
  // At most size probes: the odd step visits every slot once, and recording
  // more rows than the table was made for finds no free slot.
  for (std::size_t probes = 0; probes < hash->rows.size(); ++probes) {
    if (hash->rows[slot] < 0) {
      hash->keys[slot] = k.key;
      hash->rows[slot] = row;
      return 0;
    }
    if (hash->keys[slot] == k.key && same_modes(keywords, table, row, hash->rows[slot])) {
      return 1;
    }
    slot = (slot + k.step) & mask;
  }
  kelm_error(62, "find_hash: more than %zu rows", hash->rows.size());
}

void free_hash(DupHash *hash) { delete hash; }
