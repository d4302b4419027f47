// Test support: journals forged from a real one. A journal is taken apart
// into its header and records, changed, and put together again with every
// checksum made whole, as anyone who may write a table's directory could;
// and the forgeries the journal reader must refuse (or, where whole and
// consistent, play back) without costing more than their bytes.
#ifndef KELM_TABLES_STORAGE_TESTS_JOURNAL_FORGERY_H_
#define KELM_TABLES_STORAGE_TESTS_JOURNAL_FORGERY_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checksum.h"
#include "journal_layout.h"

namespace tables::testing {

class JournalEditor {
 public:
  using Bytes = std::vector<std::uint8_t>;
  struct Record {
    std::uint32_t kind = 0;
    std::uint64_t offset = 0;
    Bytes bytes;
    std::optional<std::uint32_t> claimed_length;  // a length its head says instead
  };

  explicit JournalEditor(const Bytes& journal) {
    using namespace host::journal_layout;
    header = *Header::Decode(journal);
    for (std::size_t at = static_cast<std::size_t>(header.bytes());
         at + kRecordHead <= static_cast<std::size_t>(header.records_end);) {
      const std::uint8_t* head = journal.data() + at;
      const std::size_t n = Get<std::uint32_t>(head + kLengthAt);
      records.push_back({Get<std::uint32_t>(head + kKindAt), Get<std::uint64_t>(head + kOffsetAt),
                         Bytes(head + kRecordHead, head + kRecordHead + n), std::nullopt});
      at += kRecordHead + n;
    }
  }

  // The first record of a kind.
  Record& First(std::uint32_t kind) {
    for (Record& record : records) {
      if (record.kind == kind) return record;
    }
    throw std::logic_error("the journal has no record of that kind");
  }

  Bytes Encode() const {
    using namespace host::journal_layout;
    Bytes out;
    for (const Record& record : records) {
      const std::size_t at = out.size();
      out.resize(at + kRecordHead);
      out.insert(out.end(), record.bytes.begin(), record.bytes.end());
      std::uint8_t* head = out.data() + at;
      PutRecordHead(head, static_cast<RecordKind>(record.kind), static_cast<off_t>(record.offset),
                    out.data() + at + kRecordHead, record.bytes.size(), header.nonce);
      if (record.claimed_length) {
        Put<std::uint32_t>(head + kLengthAt, *record.claimed_length);
        Put<std::uint64_t>(head + kHeadCheckAt, host::Checksum(head, kHeadCheckAt, header.nonce));
      }
    }
    Header whole = header;
    whole.records_end = records_end ? *records_end : whole.bytes() + static_cast<off_t>(out.size());
    Bytes journal = whole.Encode();
    journal.insert(journal.end(), out.begin(), out.end());
    return journal;
  }

  host::journal_layout::Header header;
  std::vector<Record> records;
  std::optional<off_t> records_end;  // where the header says the records end instead
};

// A forgery of a hot journal beside a table of `table_size` bytes, and
// whether the reader plays it back (whole and consistent) or refuses it,
// or may do either (what the file holds decides).
struct Forgery {
  enum Outcome { kRefused, kPlayedBack, kEither };
  std::string name;
  std::function<void(JournalEditor&, off_t table_size)> forge;
  Outcome outcome = kRefused;
};

// `many` sets the count of the forgeries made of many records.
inline std::vector<Forgery> Forgeries(int many = 30000) {
  using namespace host::journal_layout;
  using Record = JournalEditor::Record;
  constexpr off_t kNearTop = static_cast<off_t>((std::uint64_t{1} << 63) - 1);
  auto write_record = [](std::uint64_t offset, std::uint64_t batch, std::uint64_t total, std::size_t parts) {
    JournalEditor::Bytes bytes(kWriteFixed + 4 * parts, 0);
    Put<std::uint64_t>(bytes.data(), batch);
    Put<std::uint64_t>(bytes.data() + 8, total);
    return Record{kWritten, offset, std::move(bytes), std::nullopt};
  };
  auto last_batch = [](JournalEditor& j) {
    std::uint64_t batch = 0;
    for (const Record& r : j.records) {
      if (r.kind == kWritten) batch = Get<std::uint64_t>(r.bytes.data());
    }
    return batch;
  };
  return {
      {"whole again, unchanged", [](JournalEditor&, off_t) {}, Forgery::kPlayedBack},
      {"a kept record split in two",
       [](JournalEditor& j, off_t) {
         Record& first = j.First(kKept);
         Record second = first;
         const std::size_t half = first.bytes.size() / 2;
         second.offset += half;
         second.bytes.erase(second.bytes.begin(), second.bytes.begin() + static_cast<long>(half));
         first.bytes.resize(half);
         j.records.insert(j.records.begin(), second);
       },
       Forgery::kPlayedBack},
      {"a kept record of 2^32 - 1 bytes, records said to run to 2^62",
       [](JournalEditor& j, off_t) {
         j.First(kKept).claimed_length = 0xFFFFFFFFu;
         j.records_end = off_t{1} << 62;
       }},
      {"records said to run past the journal's end",
       [](JournalEditor& j, off_t) { j.records_end = j.header.bytes() + (1 << 20); }},
      {std::to_string(many) + " kept records of a byte over one part",
       [many](JournalEditor& j, off_t) {
         // One byte each, at each place in turn of the last part of the
         // first kept record (one the writer's writes left as it was),
         // each the byte kept there.
         const Record first = j.First(kKept);
         const std::size_t span = std::min<std::size_t>(first.bytes.size(), kPart);
         const std::size_t from = (first.bytes.size() - 1) / kPart * kPart;
         for (int i = 0; i < many; ++i) {
           const std::size_t at = std::min(from + static_cast<std::size_t>(i) % span, first.bytes.size() - 1);
           j.records.push_back({kKept, first.offset + at, {first.bytes[at]}, std::nullopt});
         }
       }},
      {std::to_string(many) + " writes of one part in the last seal",
       [many, write_record, last_batch](JournalEditor& j, off_t) {
         const std::uint64_t batch = last_batch(j);
         for (int i = 0; i < many; ++i) j.records.push_back(write_record(0, batch, kPart, 1));
       },
       Forgery::kEither},
      {"a write of 80,000 parts past the table's end",
       [write_record, last_batch](JournalEditor& j, off_t size) {
         const auto at = static_cast<std::uint64_t>((size + (1 << 20)) / kPart * kPart);
         j.records.push_back(write_record(at, last_batch(j), 80000 * kPart, 80000));
       }},
      {"a flush point of size 0", [](JournalEditor& j, off_t) { j.header.flush_size = 0; }},
      {"a flush point of 2^40 bytes", [](JournalEditor& j, off_t) { j.header.flush_size = off_t{1} << 40; }},
      {"committed at 2^40 bytes",
       [](JournalEditor& j, off_t) {
         j.header.state = kCommitted;
         j.header.final_size = off_t{1} << 40;
       }},
      {"a kept record at 2^63 - 592", [=](JournalEditor& j, off_t) { j.First(kKept).offset = kNearTop - 591; }},
      {"a write at 2^63 - 512 of 2^63 - 1 bytes",
       [=](JournalEditor& j, off_t) {
         Record& write = j.First(kWritten);
         write.offset = static_cast<std::uint64_t>(kNearTop) - 511;
         Put<std::uint64_t>(write.bytes.data() + 8, static_cast<std::uint64_t>(kNearTop));
       }},
      {"a kept record of no bytes",
       [](JournalEditor& j, off_t) { j.records.push_back({kKept, j.First(kKept).offset, {}, std::nullopt}); }},
      {"a write of no bytes",
       [write_record, last_batch](JournalEditor& j, off_t) {
         j.records.push_back(write_record(0, last_batch(j), 0, 0));
       },
       Forgery::kPlayedBack},
  };
}

}  // namespace tables::testing

#endif  // KELM_TABLES_STORAGE_TESTS_JOURNAL_FORGERY_H_
