// Library characters (16-bit, low 8 bits kept) to bytes and back, for every
// text that crosses into IRAF: the table library's values and the binding
// layer's strings. Column transfers move millions of characters through
// here, so both run over fixed blocks that the compiler turns into vector
// code, with the remainder a character at a time.
#ifndef KELM_TABLES_CORE_LIBRARY_TEXT_H_
#define KELM_TABLES_CORE_LIBRARY_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tables::iraf {

// n characters of `in` as bytes into `out` (no 0 added).
inline void NarrowFromLib(const std::int16_t* in, char* out, std::size_t n) {
  constexpr std::size_t kBlock = 16;
  std::size_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    char block[kBlock];  // a local block: it cannot overlap `in`
    for (std::size_t j = 0; j < kBlock; ++j) block[j] = static_cast<char>(in[k + j] & 0xff);
    std::memcpy(out + k, block, kBlock);
  }
  for (; k < n; ++k) out[k] = static_cast<char>(in[k] & 0xff);
}

// n bytes of `in` as library characters into `out` (no 0 added), each byte
// taken as a `Byte`: the library's own texts are unsigned, the binding
// layer's strings keep the sign their host strings had.
template <class Byte = unsigned char>
inline void WidenToLib(const char* in, std::int16_t* out, std::size_t n) {
  constexpr std::size_t kBlock = 16;
  std::size_t k = 0;
  for (; k + kBlock <= n; k += kBlock) {
    std::int16_t block[kBlock];
    for (std::size_t j = 0; j < kBlock; ++j) {
      block[j] = static_cast<std::int16_t>(static_cast<Byte>(in[k + j]));
    }
    std::memcpy(out + k, block, sizeof block);
  }
  for (; k < n; ++k) out[k] = static_cast<std::int16_t>(static_cast<Byte>(in[k]));
}

// The length of the text in a slot of `room` characters, all of them
// readable: up to its first 0, or `room`. Whole blocks are tested at once,
// so the slot must not end before `room`.
inline std::size_t TextLengthInSlot(const std::int16_t* slot, std::size_t room) {
  constexpr std::size_t kBlock = 16;
  std::size_t n = 0;
  for (; n + kBlock <= room; n += kBlock) {
    int zeros = 0;
    for (std::size_t j = 0; j < kBlock; ++j) zeros += slot[n + j] == 0;
    if (zeros != 0) break;
  }
  while (n < room && slot[n] != 0) ++n;
  return n;
}

}  // namespace tables::iraf

#endif  // KELM_TABLES_CORE_LIBRARY_TEXT_H_
