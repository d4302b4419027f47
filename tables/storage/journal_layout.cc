/*
 * Lays out a journal's header and record heads as fixed-offset fields, and makes a changed journal
 * consistent again. Encode writes every field and then the name after the fixed part, and Check's
 * checksum goes in last. Decode reads the same fields back, checking only the sizes. PutRecordHead
 * checksums a record's bytes and then its head, both seeded with the flush point's nonce. Reseal
 * re-encodes the header and then redoes each record's head, walking the records by the lengths
 * they state.
 */
#include "journal_layout.h"

#include "checksum.h"

namespace tables::host::journal_layout {

std::vector<std::uint8_t> Header::Encode() const {
  // The name follows the kHeaderBytes fixed part, so a 5-byte name makes a 101-byte header.
  std::vector<std::uint8_t> h(kHeaderBytes + name.size(), 0);
  std::memcpy(h.data(), kMagic.data(), kMagic.size());
  Put<std::uint32_t>(h.data() + kStateAt, state);
  Put<std::uint32_t>(h.data() + kNameLengthAt, static_cast<std::uint32_t>(name.size()));
  Put<std::uint64_t>(h.data() + kDeviceAt, file.device);
  Put<std::uint64_t>(h.data() + kInodeAt, file.inode);
  Put<std::int64_t>(h.data() + kBornSecondsAt, file.born_seconds);
  Put<std::uint32_t>(h.data() + kBornNanosAt, file.born_nanoseconds);
  Put<std::uint32_t>(h.data() + kBornKnownAt, file.born_known ? 1 : 0);
  Put<std::uint64_t>(h.data() + kFlushSizeAt, static_cast<std::uint64_t>(flush_size));
  Put<std::uint64_t>(h.data() + kStartSizeAt, static_cast<std::uint64_t>(start_size));
  Put<std::uint64_t>(h.data() + kFinalSizeAt, static_cast<std::uint64_t>(final_size));
  Put<std::uint64_t>(h.data() + kNonceAt, nonce);
  Put<std::uint64_t>(h.data() + kRecordsEndAt, static_cast<std::uint64_t>(records_end));
  if (!name.empty()) std::memcpy(h.data() + kHeaderBytes, name.data(), name.size());
  // This comes last because the checksum covers every byte written before it, the name included.
  Put<std::uint64_t>(h.data() + kHeaderCheckAt, Check(h));
  return h;
}

std::optional<Header> Header::Decode(const std::vector<std::uint8_t>& h) {
  if (h.size() < kHeaderBytes) return std::nullopt;
  const auto name_length = Get<std::uint32_t>(h.data() + kNameLengthAt);
  // Only sizes are checked here; the magic and the stored checksum are not compared.
  if (name_length > kMostName || h.size() < kHeaderBytes + name_length) return std::nullopt;
  Header header;
  header.state = Get<std::uint32_t>(h.data() + kStateAt);
  header.name.assign(reinterpret_cast<const char*>(h.data() + kHeaderBytes), name_length);
  header.file.device = Get<std::uint64_t>(h.data() + kDeviceAt);
  header.file.inode = Get<std::uint64_t>(h.data() + kInodeAt);
  header.file.born_seconds = Get<std::int64_t>(h.data() + kBornSecondsAt);
  header.file.born_nanoseconds = Get<std::uint32_t>(h.data() + kBornNanosAt);
  header.file.born_known = Get<std::uint32_t>(h.data() + kBornKnownAt) != 0;
  header.flush_size = static_cast<off_t>(Get<std::uint64_t>(h.data() + kFlushSizeAt));
  header.start_size = static_cast<off_t>(Get<std::uint64_t>(h.data() + kStartSizeAt));
  header.final_size = static_cast<off_t>(Get<std::uint64_t>(h.data() + kFinalSizeAt));
  header.nonce = Get<std::uint64_t>(h.data() + kNonceAt);
  header.records_end = static_cast<off_t>(Get<std::uint64_t>(h.data() + kRecordsEndAt));
  return header;
}

std::uint64_t Header::Check(const std::vector<std::uint8_t>& h) {
  std::vector<std::uint8_t> checked(h);
  // The slot is zeroed in a copy, so the caller's bytes stay as they are. The result is then the
  // same whether or not the slot already held a checksum.
  Put<std::uint64_t>(checked.data() + kHeaderCheckAt, 0);
  return Checksum(checked.data(), checked.size());
}

void PutRecordHead(std::uint8_t* head, RecordKind kind, off_t offset, const std::uint8_t* bytes, std::size_t n,
                   std::uint64_t nonce) {
  Put<std::uint32_t>(head + kKindAt, kind);
  Put<std::uint32_t>(head + kLengthAt, static_cast<std::uint32_t>(n));
  Put<std::uint64_t>(head + kOffsetAt, static_cast<std::uint64_t>(offset));
  Put<std::uint64_t>(head + kBytesCheckAt, Checksum(bytes, n, nonce));
  // The head checksum covers the first kHeadCheckAt (24) bytes, which include the bytes checksum
  // written just before it, so this order is needed.
  Put<std::uint64_t>(head + kHeadCheckAt, Checksum(head, kHeadCheckAt, nonce));
}

void Reseal(std::vector<std::uint8_t>& journal, const FileIdentity* file, bool records) {
  std::optional<Header> header = Header::Decode(journal);
  if (!header) return;
  if (file) header->file = *file;
  const std::vector<std::uint8_t> head = header->Encode();
  // The re-encoded header is exactly as long as the one Decode accepted, so only the header's
  // bytes are overwritten.
  std::memcpy(journal.data(), head.data(), head.size());
  if (!records) return;
  for (std::size_t at = head.size(); journal.size() - at >= kRecordHead;) {
    std::uint8_t* record = journal.data() + at;
    const std::size_t n = Get<std::uint32_t>(record + kLengthAt);
    // Suppose 40 bytes remain and the stated length is 16. The record needs 32 + 16 = 48 bytes, so
    // the walk stops there and leaves that record and any after it untouched.
    if (journal.size() - at - kRecordHead < n) break;
    // The kind and offset are rewritten as they stand, so only the two checksums change, now
    // seeded with the header's nonce.
    PutRecordHead(record, static_cast<RecordKind>(Get<std::uint32_t>(record + kKindAt)),
                  static_cast<off_t>(Get<std::uint64_t>(record + kOffsetAt)), record + kRecordHead, n,
                  header->nonce);
    at += kRecordHead + n;
  }
}

}  // namespace tables::host::journal_layout
