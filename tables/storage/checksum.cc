/*
 * Computes a seeded 64-bit checksum. Inputs of 32 bytes or more run four lanes over 32-byte blocks
 * and fold them into one value; shorter inputs start from the seed alone. The length is then
 * added, the tail is mixed in 8-byte, 4-byte and single-byte steps, and a final shift-and-multiply
 * mix spreads the bits.
 */
#include "checksum.h"

#include <cstring>

namespace tables::host {
namespace {

// Four lanes of multiply-rotate over 32 bytes at a time, then the tail, and
// a final mix that spreads every input bit over the result.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Callers pass bits from 1 to 63 only, because in C++ a shift by 64 is undefined.
std::uint64_t RotateLeft(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// memcpy allows an unaligned read, but the value is in host byte order, so the same bytes checksum
// differently on little- and big-endian hosts.
std::uint64_t Load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
  lane += input * kPrime2;
  lane = RotateLeft(lane, 31);
  return lane * kPrime1;
}

std::uint64_t Merge(std::uint64_t hash, std::uint64_t lane) {
  hash ^= Round(0, lane);
  return hash * kPrime1 + kPrime4;
}

}  // namespace

std::uint64_t Checksum(const void* bytes, std::size_t n, std::uint64_t seed) {
  // No bytes may come as a null pointer, which takes no offset.
  static constexpr std::uint8_t kNoBytes = 0;
  const auto* p = n > 0 ? static_cast<const std::uint8_t*>(bytes) : &kNoBytes;
  const std::uint8_t* const end = p + n;
  std::uint64_t hash;
  if (n >= 32) {
    std::uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
    // The loop stops once fewer than 32 bytes are left. For n = 70, two blocks take 64 bytes, and
    // the 6 bytes left go to one 4-byte step and two single-byte steps.
    for (; p + 32 <= end; p += 32) {
      for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], Load64(p + 8 * i));
    }
    hash = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) +
           RotateLeft(lanes[3], 18);
    for (std::uint64_t lane : lanes) hash = Merge(hash, lane);
  } else {
    hash = seed + kPrime5;
  }
  hash += static_cast<std::uint64_t>(n);
  for (; p + 8 <= end; p += 8) {
    hash ^= Round(0, Load64(p));
    hash = RotateLeft(hash, 27) * kPrime1 + kPrime4;
  }
  if (p + 4 <= end) {
    hash ^= static_cast<std::uint64_t>(Load32(p)) * kPrime1;
    hash = RotateLeft(hash, 23) * kPrime2 + kPrime3;
    p += 4;
  }
  for (; p < end; ++p) {
    hash ^= static_cast<std::uint64_t>(*p) * kPrime5;
    hash = RotateLeft(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace tables::host
