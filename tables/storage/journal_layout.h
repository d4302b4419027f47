// The bytes of a table's journal (journal.h) as they lie on the host: its
// header, and the heads of its records. What journal.cc writes and reads,
// and what a test or fuzz target needs to make a changed journal whole
// again (Reseal).
//
// The header: a magic, its state, the length of the file's name, what the
// journal is of (device, inode, birth time), the file's size at the last
// flush point, at the start of this one and (once committed) at its end, a
// number of the flush point's own, how far its records go, a checksum of
// all of it, then the file's name (for a reader of the host; the name plays
// no part in telling the file). A record: its kind, the length of its
// bytes, the file offset it is about, a checksum of its bytes and one of
// its head (both seeded with the flush point's number), then its bytes.
#ifndef KELM_TABLES_STORAGE_JOURNAL_LAYOUT_H_
#define KELM_TABLES_STORAGE_JOURNAL_LAYOUT_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host_seam.h"

namespace tables::host::journal_layout {

constexpr std::array<char, 8> kMagic = {'K', 'E', 'L', 'M', 'J', 'N', 'L', '3'};
// Undoing: a hot flush point whose writer (or a restorer) began to undo it.
enum HeaderState : std::uint32_t { kHot = 1, kCommitted = 2, kRetired = 3, kUndoing = 4 };
constexpr std::size_t kStateAt = 8, kNameLengthAt = 12, kDeviceAt = 16, kInodeAt = 24, kBornSecondsAt = 32,
                      kBornNanosAt = 40, kBornKnownAt = 44, kFlushSizeAt = 48, kStartSizeAt = 56,
                      kFinalSizeAt = 64, kNonceAt = 72, kRecordsEndAt = 80, kHeaderCheckAt = 88,
                      kHeaderBytes = 96;
constexpr std::size_t kMostName = 4096;

enum RecordKind : std::uint32_t { kKept = 1, kWritten = 2 };
constexpr std::size_t kKindAt = 0, kLengthAt = 4, kOffsetAt = 8, kBytesCheckAt = 16, kHeadCheckAt = 24,
                      kRecordHead = 32;
// The most bytes one kept record holds.
constexpr std::size_t kMostKept = 1 << 20;
// A write's record holds the seal it belongs to, the bytes the write puts
// from its offset, then a 32-bit checksum per part of this many bytes of
// them, up to the flush point's size.
constexpr off_t kPart = 512;
constexpr std::size_t kWriteFixed = 16;

template <class T>
void Put(std::uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}
template <class T>
T Get(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

struct Header {
  std::uint32_t state = kRetired;
  std::string name;
  FileIdentity file;
  off_t flush_size = 0, start_size = 0, final_size = 0;
  std::uint64_t nonce = 0;
  off_t records_end = 0;

  off_t bytes() const { return static_cast<off_t>(kHeaderBytes + name.size()); }
  std::vector<std::uint8_t> Encode() const;
  // The header that `bytes` (at least kHeaderBytes, and its name) hold, as
  // they are: none when the name's length says more than kMostName.
  static std::optional<Header> Decode(const std::vector<std::uint8_t>& bytes);
  // The checksum of the header's bytes but its own.
  static std::uint64_t Check(const std::vector<std::uint8_t>& bytes);
};

// Fills a record's head (kRecordHead bytes at `head`) for its n bytes.
void PutRecordHead(std::uint8_t* head, RecordKind kind, off_t offset, const std::uint8_t* bytes, std::size_t n,
                   std::uint64_t nonce);

// The journal in `journal` made whole again after a change: its header
// (given `file`'s identity, when set) and, with `records`, each record as
// far as the bytes go (read by the lengths they say) get their checksums
// anew. For tests and fuzz targets that forge journals.
void Reseal(std::vector<std::uint8_t>& journal, const FileIdentity* file = nullptr, bool records = true);

}  // namespace tables::host::journal_layout

#endif  // KELM_TABLES_STORAGE_JOURNAL_LAYOUT_H_
