// Numbered conversion slots between byte strings and library strings, and
// the memory-index helpers.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "brask.h"
#include "iraf_abi.h"
#include "library_text.h"

namespace {

constexpr std::size_t kGrain = 512;  // slots grow in multiples of this
constexpr std::size_t kErrorSlotSize = braskmsglen + 1;

// Slot 0 receives the run time's error message and is never grown by a
// conversion; the others start empty. Never destroyed: the error action may
// still need slot 0 while the process exits.
std::array<std::vector<XCHAR>, brask_nslots> &slots() {
  static auto *s = [] {
    auto *init = new std::array<std::vector<XCHAR>, brask_nslots>;
    (*init)[0].assign(kErrorSlotSize, 0);
    return init;
  }();
  return *s;
}

// Out of memory for a slot (or a request no memory could satisfy): end at
// once with status 255, like any other allocation failure of the layer.
[[noreturn]] void out_of_memory() { _exit(255); }

std::vector<XCHAR> &slot_ref(int slot) {
  if (slot < 0 || slot >= brask_nslots) out_of_memory();
  return slots()[static_cast<std::size_t>(slot)];
}

}  // namespace

void CH2I_chk_buffer(int slot, std::size_t n) {
  std::vector<XCHAR> &buf = slot_ref(slot);
  if (n >= std::numeric_limits<std::size_t>::max() / 4) out_of_memory();
  const std::size_t need = n + 1;
  if (need < buf.size()) return;
  const std::size_t size = (need / kGrain + 1) * kGrain;
  try {
    std::vector<XCHAR> grown(size, 0);
    buf.swap(grown);
  } catch (const std::exception &) {
    out_of_memory();
  }
}

std::size_t CH2I_buffersize(int slot) { return slot_ref(slot).size(); }

brask_char *CH2I_buffer(int slot) {
  std::vector<XCHAR> &buf = slot_ref(slot);
  return buf.empty() ? nullptr : buf.data();
}

brask_char *char2iraf(const char *s, int slot) {
  if (s == nullptr) s = "";
  const std::size_t len = std::strlen(s);
  CH2I_chk_buffer(slot, len + 1);
  XCHAR *out = CH2I_buffer(slot);
  tables::iraf::WidenToLib<signed char>(s, out, len);
  out[len] = 0;
  return out;
}

char *iraf2char(char *dst, std::size_t n, int slot) {
  const std::vector<XCHAR> &buf = slot_ref(slot);
  const std::size_t limit = std::min(n, buf.size());
  std::size_t i = 0;
  for (; i < limit && buf[i] != 0; ++i) dst[i] = static_cast<char>(buf[i] & 0xff);
  dst[i] = '\0';
  return dst;
}

brask_char *twodchar2iraf(const char *const *strings, int maxch, int n, int slot) {
  const std::size_t row = static_cast<std::size_t>(std::max(maxch, 0)) + 1;
  const std::size_t rows = static_cast<std::size_t>(std::max(n, 0));
  CH2I_chk_buffer(slot, row * rows);
  XCHAR *out = CH2I_buffer(slot);
  for (std::size_t i = 0; i < rows; ++i) {
    // At most maxch characters so the 0 stays inside the row: a longer
    // string must not run into its neighbour.
    XCHAR *r = out + i * row;
    const char *s = strings[i] ? strings[i] : "";
    const std::size_t k = strnlen(s, row - 1);
    tables::iraf::WidenToLib<signed char>(s, r, k);
    r[k] = 0;
  }
  return out;
}

char **iraf2twodchar(char **strings, int maxch, int n, int slot) {
  const std::vector<XCHAR> &buf = slot_ref(slot);
  const std::size_t row = static_cast<std::size_t>(std::max(maxch, 0)) + 1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(n, 0)); ++i) {
    const std::size_t start = i * row;
    // The whole row, never beyond the slot, in blocks the compiler can
    // widen (the caller's string has room for it and a 0): the string ends
    // at the row's first 0 as before, without a test per character.
    const std::size_t limit = start < buf.size() ? std::min(row, buf.size() - start) : 0;
    char *out = strings[i];
    tables::iraf::NarrowFromLib(buf.data() + start, out, limit);
    out[limit] = '\0';
  }
  return strings;
}

brask_char *c_IrafString(brask_handle index) { return brask::iraf::mem_char(index); }

brask_handle c_IrafPointer(const void *address) {
  return brask::iraf::mem_index(address, sizeof(XCHAR));
}

int IRAFSize(int pixtype) {
  static constexpr int kSize[] = {0, 4, 2, 2, 4, 4, 4, 8, 8, 4, 4, 2, 2};
  if (pixtype < 0 || pixtype >= static_cast<int>(std::size(kSize))) return 0;
  return kSize[pixtype];
}
