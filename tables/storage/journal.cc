#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "checksum.h"
#include "journal_layout.h"
#include "side_files.h"
#include "table_error.h"
#include "table_lock.h"

namespace tables::host {
namespace {

using namespace journal_layout;

// The largest size or offset a journal may speak of (no file system holds
// a file as large): a sum of two of them, and a part more, stays an off_t.
constexpr off_t kMostSize = std::numeric_limits<off_t>::max() / 4;

// Where the parts of the bytes below `size` end.
off_t PartsEnd(off_t size) { return (size + kPart - 1) / kPart * kPart; }

// A number no earlier flush point of the file had.
std::uint64_t NewNonce() {
  static std::uint64_t count = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(::getpid()) << 40) ^ (static_cast<std::uint64_t>(now.tv_nsec) << 8) ^
         static_cast<std::uint64_t>(now.tv_sec) ^ ++count * 0x9e3779b97f4a7c15ULL;
}

// A journal found on the host that may not be played back, and why.
struct Unusable {
  enum Kind { kDamaged, kOtherFile, kFileChanged } kind;
  std::string why;
};

[[noreturn]] void Damaged(const std::string& why) { throw Unusable{Unusable::kDamaged, why}; }

off_t SizeOf(int fd, const std::string& label) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw TableError(kErrBadArgument, "cannot read " + label + ": " + ErrorText(errno));
  return st.st_size;
}

// ---- Reading what the host holds ----------------------------------------------------------

// Reads of one file for checks that go part by part. Reads that go on
// where the last one ended read ahead, more each time (up to 1 MiB); one
// that jumps reads little more than it asks, so that scattered parts cost
// what they are. Nothing past the file's end (as it was when made) is read.
class Bytes {
 public:
  Bytes(int fd, std::string label) : fd_(fd), label_(std::move(label)), size_(SizeOf(fd, label_)) {}
  // The bytes at [at, at + n), or fewer where the file ends.
  std::span<const std::uint8_t> At(off_t at, std::size_t n) {
    if (at < 0 || at >= size_) return {};
    n = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(n), size_ - at));
    const off_t window_end = start_ + static_cast<off_t>(window_.size());
    if (at >= start_ && at + static_cast<off_t>(n) <= window_end) {
      return {window_.data() + (at - start_), n};
    }
    ahead_ = at == window_end ? std::min(ahead_ * 2, kMostAhead) : kLeastAhead;
    const auto want = static_cast<std::size_t>(
        std::min<off_t>(std::max<off_t>(static_cast<off_t>(n), static_cast<off_t>(ahead_)), size_ - at));
    window_.resize(want);
    start_ = at;
    window_.resize(ReadAt(fd_, at, window_.data(), want, label_));
    return {window_.data(), std::min(n, window_.size())};
  }

 private:
  static constexpr std::size_t kLeastAhead = 4096, kMostAhead = 1 << 20;
  int fd_;
  std::string label_;
  off_t size_;
  off_t start_ = 0;
  std::size_t ahead_ = kLeastAhead;
  std::vector<std::uint8_t> window_;
};

// The header of the journal open as `jfd`, checked against itself and
// against the journal's real size.
Header ReadHeader(int jfd, const std::string& label) {
  const off_t journal_size = SizeOf(jfd, label);
  std::vector<std::uint8_t> h(kHeaderBytes);
  if (ReadAt(jfd, 0, h.data(), h.size(), label) < h.size()) Damaged("it is cut short, in its header");
  if (std::memcmp(h.data(), kMagic.data(), kMagic.size()) != 0) {
    Damaged("it does not begin as a journal of the table library does");
  }
  const auto name_length = Get<std::uint32_t>(h.data() + kNameLengthAt);
  if (name_length > kMostName) Damaged("its header fails its checksum");
  h.resize(kHeaderBytes + name_length);
  if (ReadAt(jfd, kHeaderBytes, h.data() + kHeaderBytes, name_length, label) < name_length) {
    Damaged("it is cut short, in its header");
  }
  if (Header::Check(h) != Get<std::uint64_t>(h.data() + kHeaderCheckAt)) Damaged("its header fails its checksum");
  const Header header = *Header::Decode(h);
  auto within = [](off_t size) { return size >= 0 && size <= kMostSize; };
  if ((header.state != kHot && header.state != kCommitted && header.state != kRetired &&
       header.state != kUndoing) ||
      header.records_end < header.bytes() || !within(header.records_end) || !within(header.flush_size) ||
      !within(header.start_size) || !within(header.final_size)) {
    Damaged("its header says what no journal says");
  }
  if (header.records_end > journal_size) Damaged("it is cut short, in its records");
  return header;
}

// What the records of a hot or committed journal say.
struct Records {
  struct Kept {
    off_t offset = 0, at = 0;  // in the file; of its bytes in the journal
    std::size_t n = 0;
    off_t end() const { return offset + static_cast<off_t>(n); }
  };
  // What a write put in one part of the file: the checksum of the part's
  // bytes up to `end`.
  struct Version {
    off_t part = 0, end = 0;
    std::uint32_t sum = 0;
    std::uint64_t batch = 0;
  };
  std::vector<Kept> kept;         // by offset, none overlapping another
  std::vector<Version> versions;  // as they were written
  std::uint64_t last_batch = 0;
  // The sizes the file had, at least and at most, since the flush point
  // began; and at most before the writes of its last seal.
  off_t least = 0, most = 0, most_before_last = 0;
};

// Every record read and checked, in one pass: each length, offset and
// count against the journal's size and the flush point's, before anything
// is kept of it. What is kept grows with the journal's bytes, never with
// what they say.
Records ReadRecords(int jfd, const Header& header, const std::string& label) {
  Records records;
  records.least = records.most = records.most_before_last = header.start_size;
  off_t most_in_batch = header.start_size;
  const off_t parts_end = PartsEnd(header.flush_size);
  Bytes journal(jfd, label);
  for (off_t at = header.bytes(); at < header.records_end;) {
    std::array<std::uint8_t, kRecordHead> head{};
    const auto head_bytes = journal.At(at, kRecordHead);
    if (header.records_end - at < static_cast<off_t>(kRecordHead) || head_bytes.size() < kRecordHead) {
      Damaged("it is cut short, in its records");
    }
    std::copy(head_bytes.begin(), head_bytes.end(), head.begin());
    if (Checksum(head.data(), kHeadCheckAt, header.nonce) != Get<std::uint64_t>(head.data() + kHeadCheckAt)) {
      Damaged("the head of a record fails its checksum");
    }
    const auto kind = Get<std::uint32_t>(head.data() + kKindAt);
    const std::size_t n = Get<std::uint32_t>(head.data() + kLengthAt);
    const auto raw_offset = Get<std::uint64_t>(head.data() + kOffsetAt);
    const off_t data_at = at + static_cast<off_t>(kRecordHead);
    if (header.records_end - data_at < static_cast<off_t>(n)) Damaged("it is cut short, in its records");
    if (raw_offset > static_cast<std::uint64_t>(kMostSize)) Damaged("a record lies past the end of any file");
    const auto offset = static_cast<off_t>(raw_offset);
    // Read through the window (a record's bytes are at most the journal's).
    const auto bytes = journal.At(data_at, n);
    if (bytes.size() < n) Damaged("it is cut short, in its records");
    if (Checksum(bytes.data(), n, header.nonce) != Get<std::uint64_t>(head.data() + kBytesCheckAt)) {
      Damaged("the bytes of a record fail their checksum");
    }
    switch (kind) {
      case kKept:
        if (n == 0 || n > kMostKept) Damaged("a record says what no record says");
        if (offset > header.flush_size - static_cast<off_t>(n)) {
          Damaged("it keeps bytes past the size its flush point gives back");
        }
        records.kept.push_back({offset, data_at, n});
        break;
      case kWritten: {
        if (n < kWriteFixed || (n - kWriteFixed) % 4 != 0 || offset % kPart != 0) {
          Damaged("a record says what no record says");
        }
        const auto batch = Get<std::uint64_t>(bytes.data());
        const auto total = Get<std::uint64_t>(bytes.data() + 8);
        if (total > static_cast<std::uint64_t>(kMostSize - offset)) Damaged("a record lies past the end of any file");
        const off_t end = offset + static_cast<off_t>(total);
        const std::size_t parts = (n - kWriteFixed) / 4;
        const std::uint64_t parts_written = total / kPart + (total % kPart != 0);
        if (parts > parts_written || batch < records.last_batch) Damaged("a record says what no record says");
        if (parts > 0 && offset + static_cast<off_t>(parts - 1) * kPart >= parts_end) {
          Damaged("it checks bytes past the size of its flush point");
        }
        if (batch > records.last_batch) {
          records.most_before_last = std::max(records.most_before_last, most_in_batch);
          most_in_batch = header.start_size;
        }
        for (std::size_t i = 0; i < parts; ++i) {
          const off_t part = offset + static_cast<off_t>(i) * kPart;
          records.versions.push_back({part, std::min(end, part + kPart),
                                      Get<std::uint32_t>(bytes.data() + kWriteFixed + 4 * i), batch});
        }
        records.last_batch = batch;
        records.most = std::max(records.most, end);
        most_in_batch = std::max(most_in_batch, end);
        break;
      }
      default:
        Damaged("a record says what no record says");
    }
    at = data_at + static_cast<off_t>(n);
  }
  std::sort(records.kept.begin(), records.kept.end(),
            [](const Records::Kept& a, const Records::Kept& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < records.kept.size(); ++i) {
    if (records.kept[i].offset < records.kept[i - 1].end()) Damaged("it keeps the same bytes twice");
  }
  // The header's sizes agree with the records.
  if (header.flush_size > records.most) Damaged("the size its flush point gives back lies past every write");
  if (header.state == kCommitted && header.final_size > records.most) {
    Damaged("the size its flush point ends at lies past every write");
  }
  return records;
}

std::uint32_t PartSum(const std::uint8_t* bytes, std::size_t n) {
  return static_cast<std::uint32_t>(Checksum(bytes, n));
}

// Checks that the file is as a journal's writer left it (CheckFile). Each
// part a write put is read and summed once, in the order of the file.
//
// What may be where: a part the flush point's writes left as it was (what
// a write put there is what it held before) holds that, always. Of the
// parts the last writes changed, taken in the order they were written (the
// order of their records), every one up to where the writes stopped holds
// what they wrote, the one where they stopped may hold anything (a write
// cut short there), and every later one holds what it held before them.
// Every other part holds the last version earlier writes put there, or
// what was kept of it where none did. An undo writes kept bytes back in
// the order of the file: every part before the one where it stopped holds
// what was kept, that one is a part it writes back (one that differs from
// what was kept) and may hold anything, and the parts after it are as the
// writer left them. Whatever breaks this, anywhere, is a change made by
// someone else: the first such part is named.
class FileCheck {
 public:
  FileCheck(int fd, int jfd, const Records& records, const std::string& label)
      : records_(records), file_(fd, label), journal_(jfd, label) {
    const auto& versions = records.versions;
    order_.resize(versions.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return versions[a].part < versions[b].part; });
    holds_.assign(versions.size(), false);
    position_.resize(versions.size());
    for (std::size_t k = 0; k < order_.size(); ++k) {
      position_[order_[k]] = k;
      const Records::Version& version = versions[order_[k]];
      if (parts_.empty() || parts_.back().at != version.part) parts_.push_back({version.part, k, 0});
      ++parts_.back().count;
      // Versions of one part mostly end alike: each end is summed once.
      if (version.end != summed_end_ || version.part != summed_part_) {
        summed_part_ = version.part;
        summed_end_ = version.end;
        const auto n = static_cast<std::size_t>(version.end - version.part);
        const auto bytes = file_.At(version.part, n);
        summed_ = bytes.size() == n ? std::optional(PartSum(bytes.data(), n)) : std::nullopt;
      }
      holds_[order_[k]] = summed_ == version.sum;
    }
  }

  // The file, of `size` bytes, as the journal's state says: `undoing` (an
  // undo began), `committed` (every write made), `cut` (the file was cut
  // to its size, after the commit point or at the end of an undo: a part
  // past it may be gone).
  void Run(off_t size, bool undoing, bool committed, bool cut) {
    size_ = size;
    cut_ = cut;
    // Where an undo stopped: the parts up to it are the undo's.
    off_t undone_to = -1;
    if (undoing) {
      for (const Records::Kept& kept : records_.kept) {
        for (off_t part = kept.offset - kept.offset % kPart; part < kept.end() && undone_to < 0; part += kPart) {
          if (!HoldsKept(part) && !CutAway(std::min(kept.end(), part + kPart))) undone_to = part;
        }
        if (undone_to >= 0) break;
      }
      if (undone_to < 0) return;
      if (!UndoWrites(undone_to)) Refuse(undone_to, kNotKeptOrWritten);
    }
    // Where the last writes stopped: the first part they changed that does
    // not hold what they wrote. (Every write is made once committed.)
    const std::uint64_t last = records_.last_batch;
    const off_t reached = !undoing && size > records_.most_before_last ? size : -1;
    std::size_t stop = kNoVersion;
    for (std::size_t i = 0; i < records_.versions.size() && !committed; ++i) {
      const Records::Version& version = records_.versions[i];
      if (version.batch != last || version.part <= undone_to || holds_[i] || CutAway(version.end) ||
          !Changed(i)) {
        continue;
      }
      // Where the last writes grew the file, they went on to its end.
      if (version.end <= reached) {
        Bad(version.part, kNotKeptOrWritten);
        continue;
      }
      stop = i;
      break;
    }
    for (const Part& part : parts_) {
      if (part.at <= undone_to) continue;
      const std::size_t latest = order_[part.first + part.count - 1];
      const Records::Version& version = records_.versions[latest];
      if (CutAway(version.end) || latest == stop) continue;
      if (version.batch != last || committed || !Changed(latest) || stop == kNoVersion || latest < stop) {
        if (!holds_[latest]) Bad(part.at, kNotKeptOrWritten);
        continue;
      }
      // Past the stop: the part holds what it held before the last writes.
      if (holds_[latest]) {
        Bad(part.at, "were written past where its writer stopped");
      } else if (part.count > 1) {
        if (!holds_[order_[part.first + part.count - 2]]) Bad(part.at, kNotKeptOrWritten);
      } else if (KeptCovers(part.at) && !HoldsKept(part.at)) {
        Bad(part.at, kNotKeptOrWritten);
      }
    }
    // Parts kept and never written over (past the size the writer gave).
    for (const Records::Kept& kept : records_.kept) {
      const off_t first = kept.offset - kept.offset % kPart;
      for (off_t part = undone_to < 0 ? first : std::max(first, undone_to + kPart); part < kept.end();
           part += kPart) {
        if (PartOf(part) != nullptr) continue;
        if (!HoldsKept(part) && !CutAway(std::min(kept.end(), part + kPart))) Bad(part, kNotKeptOrWritten);
      }
    }
    if (first_bad_ >= 0) Refuse(first_bad_, first_bad_why_);
  }

 private:
  static constexpr std::size_t kNoVersion = std::numeric_limits<std::size_t>::max();
  static constexpr const char* kNotKeptOrWritten = "are not what its writer kept or wrote";

  // The versions of one part, order_[first, first + count), as written.
  struct Part {
    off_t at = 0;
    std::size_t first = 0, count = 0;
  };

  [[noreturn]] static void Refuse(off_t part, const std::string& what) {
    throw Unusable{Unusable::kFileChanged, "bytes from " + std::to_string(part) + " on " + what};
  }
  void Bad(off_t part, const char* why) {
    if (first_bad_ < 0 || part < first_bad_) {
      first_bad_ = part;
      first_bad_why_ = why;
    }
  }

  // Bytes up to `end` may be gone: the file was cut short of them.
  bool CutAway(off_t end) const { return cut_ && end > size_; }

  const Part* PartOf(off_t at) const {
    const auto found = std::lower_bound(parts_.begin(), parts_.end(), at,
                                        [](const Part& part, off_t a) { return part.at < a; });
    return found != parts_.end() && found->at == at ? &*found : nullptr;
  }

  // Whether version i put in its part other bytes than the part held
  // before (the version before it, or what was kept; where nothing tells,
  // it did).
  bool Changed(std::size_t i) {
    const Records::Version& version = records_.versions[i];
    const Part& part = *PartOf(version.part);
    const std::size_t k = position_[i];
    if (k > part.first) {
      const Records::Version& before = records_.versions[order_[k - 1]];
      return before.end != version.end || before.sum != version.sum;
    }
    const auto kept = KeptSum(version.part, version.end);
    return !kept || *kept != version.sum;
  }

  // Whether an undo writes anything back in the part: a version of it
  // differs from what was kept.
  bool UndoWrites(off_t at) {
    const Part* part = PartOf(at);
    if (part == nullptr) return false;
    for (std::size_t k = part->first; k < part->first + part->count; ++k) {
      const Records::Version& version = records_.versions[order_[k]];
      const auto kept = KeptSum(version.part, version.end);
      if (!kept || *kept != version.sum) return true;
    }
    return false;
  }

  // The first kept record that may reach into the part at `at`.
  std::vector<Records::Kept>::const_iterator FirstKept(off_t at) const {
    auto kept = std::upper_bound(records_.kept.begin(), records_.kept.end(), at,
                                 [](off_t p, const Records::Kept& k) { return p < k.offset; });
    if (kept != records_.kept.begin()) --kept;
    return kept;
  }
  bool KeptCovers(off_t part) const {
    for (auto kept = FirstKept(part); kept != records_.kept.end() && kept->offset < part + kPart; ++kept) {
      if (kept->end() > part) return true;
    }
    return false;
  }

  // The checksum of what was kept of [from, to), when all of it was.
  std::optional<std::uint32_t> KeptSum(off_t from, off_t to) {
    std::array<std::uint8_t, kPart> bytes{};
    off_t at = from;
    for (auto kept = FirstKept(from); kept != records_.kept.end() && at < to; ++kept) {
      if (kept->end() <= at) continue;
      if (kept->offset > at) return std::nullopt;
      const auto n = static_cast<std::size_t>(std::min(to, kept->end()) - at);
      const auto old = journal_.At(kept->at + (at - kept->offset), n);
      if (old.size() != n) return std::nullopt;
      std::copy(old.begin(), old.end(), bytes.begin() + (at - from));
      at += static_cast<off_t>(n);
    }
    if (at < to) return std::nullopt;
    return PartSum(bytes.data(), static_cast<std::size_t>(to - from));
  }

  // Whether the part holds what was kept of it (as far as the file goes,
  // where the flush point cut it).
  bool HoldsKept(off_t part) {
    if (part == kept_part_) return kept_holds_;
    kept_part_ = part;
    kept_holds_ = false;
    bool any = false;
    for (auto kept = FirstKept(part); kept != records_.kept.end() && kept->offset < part + kPart; ++kept) {
      const off_t from = std::max(part, kept->offset);
      off_t to = std::min(part + kPart, kept->end());
      if (from >= to) continue;
      any = true;
      if (cut_) to = std::max(from, std::min(to, size_));
      const auto n = static_cast<std::size_t>(to - from);
      // Two readers: the journal's bytes stay where they are while the
      // file's are read.
      const auto old = journal_.At(kept->at + (from - kept->offset), n);
      const auto now = file_.At(from, n);
      if (now.size() != n || old.size() != n || !std::equal(now.begin(), now.end(), old.begin())) return false;
    }
    kept_holds_ = any;
    return any;
  }

  const Records& records_;
  off_t size_ = 0;    // the file's
  bool cut_ = false;  // the file was cut to its size
  Bytes file_, journal_;
  std::vector<std::size_t> order_;     // the versions by part, each part's as written
  std::vector<std::size_t> position_;  // and where each version is in it
  std::vector<Part> parts_;         // in the order of the file
  std::vector<bool> holds_;         // whether the file holds each version
  off_t summed_part_ = -1, summed_end_ = -1;
  std::optional<std::uint32_t> summed_;
  off_t kept_part_ = -1;  // the last part HoldsKept looked at
  bool kept_holds_ = false;
  off_t first_bad_ = -1;  // the first part that is not as it may be
  const char* first_bad_why_ = "";
};

// Checks that the file (open as `fd`) is as the journal's writer left it:
// its size within what the flush point gave it, and its parts as
// FileCheck says.
void CheckFile(int fd, int jfd, const Header& header, const Records& records, const std::string& label) {
  // Its size: what the writes gave it, or after the commit point the size
  // the flush point ends at, or once its writer's undo is through the last
  // flush point's.
  const off_t size = SizeOf(fd, label);
  const off_t cut_to = header.state == kCommitted  ? header.final_size
                       : header.state == kUndoing ? header.flush_size
                                                  : -1;
  const off_t least = cut_to >= 0 ? std::min(records.least, cut_to) : records.least;
  const off_t most = std::max(records.most, cut_to);
  if (size < least || size > most) {
    throw Unusable{Unusable::kFileChanged, std::to_string(size) + " bytes, where its writer left " +
                                              (least == most ? std::to_string(most)
                                                             : std::to_string(least) + " to " + std::to_string(most))};
  }
  FileCheck(fd, jfd, records, label)
      .Run(size, header.state == kUndoing, header.state == kCommitted, size == cut_to);
}

// Writes back every kept byte the file no longer holds (a byte no write
// reached needs none, and past a file-size limit of the process, which no
// write reached, could take none), then gives the file its old size.
void PlayBackKept(int fd, int jfd, const Header& header, const Records& records, const std::string& label) {
  Bytes file(fd, label), journal(jfd, label);
  for (const Records::Kept& k : records.kept) {
    // Two readers: the journal's bytes stay where they are while the
    // file's are read.
    const auto old = journal.At(k.at, k.n);
    const auto now = file.At(k.offset, k.n);
    // From the first byte that differs to the last (bytes the file lacks
    // differ).
    std::size_t first = 0, last = old.size();
    while (first < now.size() && old[first] == now[first]) ++first;
    while (last > first && last <= now.size() && old[last - 1] == now[last - 1]) --last;
    if (first < last) WriteAt(fd, k.offset + static_cast<off_t>(first), old.data() + first, last - first, label);
  }
  CutAt(fd, header.flush_size, label);
}

// The journal beside a file, open for reading (and for writing, where
// `writable` asks and the process may: `writable` then says whether it
// is); -1 when there is none. What is there and may not be read is an
// OpenRefused. (Errors name a journal by its name beside the table: its
// whole path may not leave room for the cause in the caller's message.)
int OpenFound(const std::string& journal_path, const std::string& label, bool* writable = nullptr) {
  // Not a link, never a device or pipe that would block the open.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int jfd = -1;
  if (writable) {
    jfd = ::open(journal_path.c_str(), O_RDWR | kFlags);
    *writable = jfd >= 0;
  }
  if (jfd < 0) jfd = ::open(journal_path.c_str(), O_RDONLY | kFlags);
  const int error = errno;
  if (jfd < 0 && error == ENOENT) return -1;
  const std::string journal = BaseName(journal_path);
  if (jfd < 0 && error == ELOOP) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label + ": its journal " + journal +
                                           " is a symbolic link, not followed: remove the link");
  }
  if (jfd < 0) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label + ": cannot read its journal " + journal + " (" +
                                           ErrorText(error) + "): open it as a user who may read the journal");
  }
  struct stat st {};
  if (::fstat(jfd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(jfd);
    throw OpenRefused(kErrBadArgument,
                      "cannot open " + label + ": its journal " + journal + " is not a regular file: remove it");
  }
  return jfd;
}

// A journal found on the host that may not be played back, as the
// opener's refusal.
[[noreturn]] void Refuse(const Unusable& unusable, const std::string& journal_path, const std::string& label) {
  const std::string journal = BaseName(journal_path);
  std::string what;
  switch (unusable.kind) {
    case Unusable::kDamaged:
      what = "its journal " + journal + " is damaged (" + unusable.why + ")";
      break;
    case Unusable::kOtherFile:
      what = "its journal " + journal + " was written for another file (" + unusable.why + ")";
      break;
    case Unusable::kFileChanged:
      what = "it was changed since the writer of its journal " + journal + " ended (" + unusable.why + ")";
      break;
  }
  throw OpenRefused(kErrBadArgument, "cannot open " + label + ": " + what + "; not played back: check " + label +
                                         " (or restore it from a copy), then remove the journal");
}

// The header and records of a hot journal of the file open as `fd`, after
// every check. Any error met on the way (a read that fails) is the
// journal's refusal too.
struct Found {
  Header header;
  Records records;
};
Found ReadChecked(int jfd, int fd, const std::string& label) try {
  Found found;
  found.header = ReadHeader(jfd, label);
  if (found.header.state == kRetired) return found;
  const FileIdentity file = IdentityOf(fd, label);
  if (found.header.file.device != file.device || found.header.file.inode != file.inode) {
    throw Unusable{Unusable::kOtherFile, "not the one now under this name"};
  }
  if (found.header.file.born_known != file.born_known ||
      (file.born_known && (found.header.file.born_seconds != file.born_seconds ||
                           found.header.file.born_nanoseconds != file.born_nanoseconds))) {
    throw Unusable{Unusable::kOtherFile, "one made before the one now under this name"};
  }
  found.records = ReadRecords(jfd, found.header, label);
  CheckFile(fd, jfd, found.header, found.records, label);
  return found;
} catch (const TableError& e) {
  Damaged(std::string("it cannot be checked: ") + e.what());
}

}  // namespace

// ---- A journal of this process --------------------------------------------------------------

Journal::Journal(int fd, std::string path, std::string label)
    : fd_(fd), path_(std::move(path)), label_(std::move(label)) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::FailWith(const std::string& what, int error) const {
  throw TableError(kErrBadArgument, "cannot " + what + " the journal of " + label_ + ": " + ErrorText(error));
}

std::unique_ptr<Journal> Journal::Create(const std::string& path, const std::string& label, int file_fd,
                                         off_t flush_size, off_t host_size) {
  const std::string journal_path = JournalName(path);
  struct stat file {};
  if (::fstat(file_fd, &file) != 0) {
    throw TableError(kErrBadArgument, "cannot create the journal of " + label + ": " + ErrorText(errno));
  }
  std::string temp;
  const int fd = CreateTemporary(journal_path, label, temp);
  std::unique_ptr<Journal> journal(new Journal(fd, journal_path, label));
  try {
    // Whoever may read the file may read what undoes its changes, and
    // tell whether one is in progress.
    if ((file.st_uid != ::geteuid() || file.st_gid != ::getegid()) &&
        ::fchown(fd, file.st_uid, file.st_gid) != 0 && errno != EPERM) {
      journal->FailWith("create", errno);
    }
    if (::fchmod(fd, file.st_mode & 0666) != 0) journal->FailWith("create", errno);
    // It takes its name with the header of the flush point that needs it:
    // nothing of the file is overwritten yet.
    journal->Start(IdentityOf(file_fd, label), flush_size, host_size);
    Fault("rename");
    NoteChange();
    if (RenameIfFree(temp, journal_path) != 0) {
      const int error = errno;
      throw TableError(kErrBadArgument, "cannot create the journal of " + label + ": " + journal_path + ": " +
                                            ErrorText(error));
    }
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  return journal;
}

std::string Journal::FileName() const {
  return BaseName(path_.substr(0, path_.size() - std::string("-journal").size()));
}

void Journal::WriteHeader(std::uint32_t state, off_t final_size) {
  Header header;
  header.state = state == kHot && undoing_ ? kUndoing : state;
  header.name = FileName();
  header.file = file_;
  header.flush_size = flush_size_;
  header.start_size = start_size_;
  header.final_size = final_size;
  header.nonce = nonce_;
  header.records_end = state == kRetired ? header.bytes() : sealed_;
  const std::vector<std::uint8_t> bytes = header.Encode();
  WriteAt(fd_, 0, bytes.data(), bytes.size(), "the journal of " + label_);
}

void Journal::Start(const FileIdentity& file, off_t flush_size, off_t host_size) {
  file_ = file;
  nonce_ = NewNonce();
  batch_ = 0;
  undoing_ = false;
  flush_size_ = flush_size;
  start_size_ = most_ = host_size;
  pending_.clear();
  sealed_ = end_ = static_cast<off_t>(kHeaderBytes + FileName().size());
  WriteHeader(kHot, 0);
}

void Journal::Append() {
  try {
    WriteAt(fd_, end_, pending_.data(), pending_.size(), "the journal of " + label_);
  } catch (...) {
    // What was appended since the seal is written again from the seal on.
    end_ = sealed_;
    pending_.clear();
    throw;
  }
  end_ += static_cast<off_t>(pending_.size());
  pending_.clear();
}

void Journal::AddRecord(std::uint32_t kind, off_t offset, const std::uint8_t* bytes, std::size_t n) {
  const std::size_t at = pending_.size();
  pending_.resize(at + kRecordHead + n);
  if (n > 0) std::memcpy(pending_.data() + at + kRecordHead, bytes, n);
  PutRecordHead(pending_.data() + at, static_cast<RecordKind>(kind), offset, pending_.data() + at + kRecordHead, n, nonce_);
}

void Journal::Keep(int fd, off_t offset, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const std::size_t step = std::min(kMostKept, n - done);
    const off_t at = offset + static_cast<off_t>(done);
    // Read straight into the record's place, its head made after.
    const std::size_t head = pending_.size();
    pending_.resize(head + kRecordHead + step);
    std::size_t kept = 0;
    try {
      kept = ReadAt(fd, at, pending_.data() + head + kRecordHead, step, label_);
    } catch (...) {
      end_ = sealed_;
      pending_.clear();
      throw;
    }
    // What the file no longer has (it was cut behind the pager's back)
    // needs no keeping: the old size is given back with zeros.
    pending_.resize(head + (kept > 0 ? kRecordHead + kept : 0));
    if (kept == 0) break;
    PutRecordHead(pending_.data() + head, kKept, at, pending_.data() + head + kRecordHead, kept, nonce_);
    if (pending_.size() >= kMostKept) Append();
    if (kept < step) break;
    done += step;
  }
}

void Journal::NoteWrite(off_t offset, std::span<const iovec> pieces, off_t limit) {
  std::size_t total = 0;
  for (const iovec& piece : pieces) total += piece.iov_len;
  if (total == 0) return;
  most_ = std::max(most_, offset + static_cast<off_t>(total));
  // Every write is noted, for the sizes the file may have; the checksums
  // go as far as the flush point's bytes.
  const off_t limit_part = (limit + kPart - 1) / kPart * kPart;
  const auto covered =
      static_cast<std::size_t>(std::clamp<off_t>(limit_part - offset, 0, static_cast<off_t>(total)));
  std::vector<std::uint8_t> payload(16 + 4 * ((covered + kPart - 1) / kPart));
  Put<std::uint64_t>(payload.data(), batch_);
  Put<std::uint64_t>(payload.data() + 8, total);
  // A part that two pieces share is gathered first.
  std::array<std::uint8_t, kPart> gathered{};
  std::size_t piece = 0, within = 0;
  auto next = [&](std::size_t want) -> const std::uint8_t* {
    while (within == pieces[piece].iov_len) {
      ++piece;
      within = 0;
    }
    const auto* at = static_cast<const std::uint8_t*>(pieces[piece].iov_base) + within;
    if (pieces[piece].iov_len - within >= want) {
      within += want;
      return at;
    }
    for (std::size_t got = 0; got < want;) {
      while (within == pieces[piece].iov_len) {
        ++piece;
        within = 0;
      }
      const std::size_t take = std::min(want - got, pieces[piece].iov_len - within);
      std::memcpy(gathered.data() + got, static_cast<const std::uint8_t*>(pieces[piece].iov_base) + within, take);
      within += take;
      got += take;
    }
    return gathered.data();
  };
  for (std::size_t done = 0, i = 0; done < covered; ++i) {
    const std::size_t want = std::min<std::size_t>(kPart, covered - done);
    Put<std::uint32_t>(payload.data() + 16 + 4 * i, PartSum(next(want), want));
    done += want;
  }
  AddRecord(kWritten, offset, payload.data(), payload.size());
}

void Journal::Seal() {
  if (!pending_.empty()) Append();
  if (end_ == sealed_) return;
  const off_t before = sealed_;
  sealed_ = end_;
  try {
    WriteHeader(kHot, 0);
  } catch (...) {
    sealed_ = end_ = before;
    throw;
  }
  ++batch_;
}

void Journal::MarkCommitted(off_t size) {
  const off_t before = sealed_;
  if (size > most_) {
    // A size past every write (the file grows with zeros at the cut) is
    // noted as a write of no checked part, so that a reader can hold the
    // header's sizes to the records.
    std::array<std::uint8_t, kWriteFixed> payload{};
    const off_t from = most_ / kPart * kPart;
    Put<std::uint64_t>(payload.data(), batch_);
    Put<std::uint64_t>(payload.data() + 8, static_cast<std::uint64_t>(size - from));
    AddRecord(kWritten, from, payload.data(), payload.size());
    Append();
    sealed_ = end_;
  }
  try {
    WriteHeader(kCommitted, size);
  } catch (...) {
    sealed_ = end_ = before;
    throw;
  }
}

void Journal::Retire() { WriteHeader(kRetired, 0); }

void Journal::Remove() {
  Fault("delete");
  NoteChange();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) FailWith("remove", errno);
  ::close(fd_);
  fd_ = -1;
}

void Journal::PlayBack(int fd) {
  const std::string label = "the journal of " + label_;
  // From here the flush point's parts may be back to what was kept
  // from the first on: whoever restores it next knows.
  undoing_ = true;
  WriteHeader(kHot, 0);
  try {
    const Header header = ReadHeader(fd_, label);
    PlayBackKept(fd, fd_, header, ReadRecords(fd_, header, label), label_);
  } catch (const Unusable& unusable) {
    throw TableError(kErrBadArgument, "cannot undo the changes to " + label_ + ": its journal " + path_ +
                                          " cannot be read back (" + unusable.why + ")");
  }
}

// ---- A journal found beside a file ----------------------------------------------------------

Journal::State Journal::Inspect(const std::string& path, const std::string& label, int fd) {
  const std::string journal_path = JournalName(path);
  const int jfd = OpenFound(journal_path, label);
  if (jfd < 0) return State::kNone;
  const DescriptorCloser closer{jfd};
  try {
    return ReadChecked(jfd, fd, label).header.state == kRetired ? State::kIdle : State::kHot;
  } catch (const Unusable& unusable) {
    Refuse(unusable, journal_path, label);
  }
}

void Journal::Restore(const std::string& path, const std::string& label, int fd) {
  const std::string journal_path = JournalName(path);
  bool journal_writable = false;
  const int jfd = OpenFound(journal_path, label, &journal_writable);
  if (jfd < 0) return;
  const DescriptorCloser closer{jfd};
  Found found;
  try {
    found = ReadChecked(jfd, fd, label);
  } catch (const Unusable& unusable) {
    Refuse(unusable, journal_path, label);
  }
  try {
    if (found.header.state == kCommitted) {
      CutAt(fd, found.header.final_size, label);
    } else if (found.header.state != kRetired) {
      // Marked as being undone before the first byte goes back: a restore
      // that dies part-way leaves parts restored beside parts still new,
      // which the next opener takes only from an undo it knows began.
      if (found.header.state != kUndoing) {
        if (!journal_writable) throw TableError(kErrBadArgument, "its journal may not be written by this user");
        Header undoing = found.header;
        undoing.state = kUndoing;
        const std::vector<std::uint8_t> bytes = undoing.Encode();
        WriteAt(jfd, 0, bytes.data(), bytes.size(), BaseName(journal_path));
      }
      PlayBackKept(fd, jfd, found.header, found.records, label);
    }
  } catch (const TableError& e) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label + ": cannot restore it from its journal " +
                                           BaseName(journal_path) + ": " + e.what());
  }
  // The journal goes; where the directory keeps it, it is retired in place.
  Fault("delete");
  NoteChange();
  if (::unlink(journal_path.c_str()) == 0 || errno == ENOENT) return;
  const int error = errno;
  const int writable = ::open(journal_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  const DescriptorCloser retired{writable};
  try {
    if (writable < 0) throw TableError(kErrBadArgument, ErrorText(errno));
    Header header;
    header.records_end = header.bytes();
    const std::vector<std::uint8_t> bytes = header.Encode();
    WriteAt(writable, 0, bytes.data(), bytes.size(), journal_path);
  } catch (const TableError&) {
    throw OpenRefused(kErrBadArgument, "cannot open " + label + ": it was restored from its journal " +
                                           BaseName(journal_path) + ", which cannot be removed: " + ErrorText(error));
  }
}

}  // namespace tables::host
