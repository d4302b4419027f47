#include "journal.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "host_seam.h"
#include "side_files.h"
#include "table_error.h"

namespace tables::host {
namespace {

// The header: what the journal is of and the flush point's number, then a
// block the commit fills, then the file's name (for a reader of the host).
constexpr std::array<char, 8> kMagic = {'K', 'E', 'L', 'M', 'J', 'N', 'L', '2'};
constexpr std::array<char, 8> kCommitMagic = {'C', 'O', 'M', 'M', 'I', 'T', 'E', 'D'};
constexpr std::size_t kDeviceAt = 8, kInodeAt = 16, kFlushSizeAt = 24, kNonceAt = 32,
                      kNameLengthAt = 40, kHeaderCheckAt = 44, kCommitAt = 48, kFinalSizeAt = 56,
                      kCommitCheckAt = 64, kHeaderBytes = 72;
// A record: its head (offset, length, a check of the two and the flush
// point's number), then the bytes.
constexpr std::size_t kRecordHead = 16;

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

// A check of the bytes that a header half written, or a record's head of
// another flush point, fails: 64 bits of multiply and shift, folded to 32.
std::uint32_t Check(const std::uint8_t* bytes, std::size_t n, std::uint64_t seed = 0) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (seed + n);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h = (h ^ Get<std::uint64_t>(bytes + i)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ bytes[i]) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A number no earlier flush point of the file had.
std::uint64_t NewNonce() {
  static std::uint64_t count = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (static_cast<std::uint64_t>(::getpid()) << 40) ^ (static_cast<std::uint64_t>(now.tv_nsec) << 8) ^
         static_cast<std::uint64_t>(now.tv_sec) ^ ++count * 0x9e3779b97f4a7c15ULL;
}

// What a journal's header says.
struct Header {
  bool counts = false;  // whole, of this file, and not retired
  bool committed = false;
  off_t flush_size = 0, final_size = 0;
  std::uint64_t nonce = 0;
  off_t records_at = 0;
};

Header ReadHeader(int jfd, const struct stat& file) {
  Header header;
  std::array<std::uint8_t, kHeaderBytes> h{};
  if (ReadAt(jfd, 0, h.data(), h.size(), "a journal") < h.size() ||
      std::memcmp(h.data(), kMagic.data(), kMagic.size()) != 0) {
    return header;
  }
  const auto name_length = Get<std::uint32_t>(h.data() + kNameLengthAt);
  if (name_length > 4096) return header;
  std::vector<std::uint8_t> checked(h.begin(), h.begin() + kHeaderCheckAt);
  checked.resize(kHeaderCheckAt + name_length);
  if (ReadAt(jfd, kHeaderBytes, checked.data() + kHeaderCheckAt, name_length, "a journal") < name_length ||
      Check(checked.data(), checked.size()) != Get<std::uint32_t>(h.data() + kHeaderCheckAt)) {
    return header;
  }
  // A journal of another file (this one was replaced since) is stale.
  if (Get<std::uint64_t>(h.data() + kDeviceAt) != static_cast<std::uint64_t>(file.st_dev) ||
      Get<std::uint64_t>(h.data() + kInodeAt) != static_cast<std::uint64_t>(file.st_ino)) {
    return header;
  }
  header.counts = true;
  header.flush_size = static_cast<off_t>(Get<std::uint64_t>(h.data() + kFlushSizeAt));
  header.nonce = Get<std::uint64_t>(h.data() + kNonceAt);
  header.records_at = static_cast<off_t>(kHeaderBytes + name_length);
  if (std::memcmp(h.data() + kCommitAt, kCommitMagic.data(), kCommitMagic.size()) == 0 &&
      Check(h.data() + kCommitAt, kCommitCheckAt - kCommitAt, header.nonce) ==
          Get<std::uint32_t>(h.data() + kCommitCheckAt)) {
    header.committed = true;
    header.final_size = static_cast<off_t>(Get<std::uint64_t>(h.data() + kFinalSizeAt));
  }
  return header;
}

// Writes the n bytes the journal keeps at `from` back into the file at
// `offset` where the file holds other bytes now: a byte no write reached
// needs none, and past a file-size limit of the process (which no write
// reached) could take none. Returns the bytes the journal gave, fewer only
// where it ends.
std::size_t RestoreAt(int jfd, off_t from, int fd, off_t offset, std::size_t n, const std::string& label) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::uint8_t> kept, now;
  std::size_t done = 0;
  while (done < n) {
    const auto at = static_cast<off_t>(done);
    const std::size_t want = std::min(kBlock, n - done);
    kept.resize(want);
    kept.resize(ReadAt(jfd, from + at, kept.data(), want, label));
    now.resize(kept.size());
    now.resize(ReadAt(fd, offset + at, now.data(), now.size(), label));
    // From the first byte that differs to the last (bytes the file lacks
    // differ).
    std::size_t first = 0, last = kept.size();
    while (first < now.size() && kept[first] == now[first]) ++first;
    while (last > first && last <= now.size() && kept[last - 1] == now[last - 1]) --last;
    if (first < last) {
      WriteAt(fd, offset + at + static_cast<off_t>(first), kept.data() + first, last - first, label);
    }
    done += kept.size();
    if (kept.size() < want) break;
  }
  return done;
}

// Writes every record of the flush point back into the file, then gives
// the file its old size. A record whose head is not the flush point's
// (cut short, or left by an earlier one) ends the records.
void PlayBackRecords(int jfd, const Header& header, int fd, const std::string& label) {
  for (off_t at = header.records_at;;) {
    std::array<std::uint8_t, kRecordHead> head{};
    if (ReadAt(jfd, at, head.data(), head.size(), label) < head.size() ||
        Check(head.data(), 12, header.nonce) != Get<std::uint32_t>(head.data() + 12)) {
      break;
    }
    const auto offset = static_cast<off_t>(Get<std::uint64_t>(head.data()));
    const std::size_t n = Get<std::uint32_t>(head.data() + 8);
    if (RestoreAt(jfd, at + static_cast<off_t>(kRecordHead), fd, offset, n, label) < n) break;
    at += static_cast<off_t>(kRecordHead + n);
  }
  CutAt(fd, header.flush_size, label);
}

}  // namespace

Journal::Journal(int fd, std::string path, std::string label)
    : fd_(fd), path_(std::move(path)), label_(std::move(label)) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::FailWith(const std::string& what, int error) const {
  throw TableError(kErrBadArgument, "cannot " + what + " the journal of " + label_ + ": " + ErrorText(error));
}

std::unique_ptr<Journal> Journal::Create(const std::string& path, const std::string& label) {
  const std::string journal_path = SideName(path, "-journal");
  Fault("open");
  NoteChange();
  const int fd = ::open(journal_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw TableError(kErrBadArgument, "cannot create the journal of " + label + ": " + ErrorText(errno));
  }
  if (!LockSideFile(fd)) {
    ::close(fd);
    throw TableError(kErrBadArgument, "cannot create the journal of " + label +
                                          ": another process is writing the file");
  }
  return std::unique_ptr<Journal>(new Journal(fd, journal_path, label));
}

void Journal::Start(const struct stat& file, off_t flush_size) {
  nonce_ = NewNonce();
  flush_size_ = flush_size;
  const std::string name = BaseName(path_.substr(0, path_.size() - std::string("-journal").size()));
  std::vector<std::uint8_t> header(kHeaderBytes + name.size(), 0);
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  Put<std::uint64_t>(header.data() + kDeviceAt, static_cast<std::uint64_t>(file.st_dev));
  Put<std::uint64_t>(header.data() + kInodeAt, static_cast<std::uint64_t>(file.st_ino));
  Put<std::uint64_t>(header.data() + kFlushSizeAt, static_cast<std::uint64_t>(flush_size));
  Put<std::uint64_t>(header.data() + kNonceAt, nonce_);
  Put<std::uint32_t>(header.data() + kNameLengthAt, static_cast<std::uint32_t>(name.size()));
  std::memcpy(header.data() + kHeaderBytes, name.data(), name.size());
  std::vector<std::uint8_t> checked(header.begin(), header.begin() + kHeaderCheckAt);
  checked.insert(checked.end(), name.begin(), name.end());
  Put<std::uint32_t>(header.data() + kHeaderCheckAt, Check(checked.data(), checked.size()));
  header_bytes_ = static_cast<off_t>(header.size());
  WriteAt(fd_, 0, header.data(), header.size(), "the journal of " + label_);
  end_ = header_bytes_;
}

void Journal::Keep(int fd, off_t offset, std::size_t n) {
  // The bytes first, the head that makes them count last: a crash between
  // the two leaves a record that does not count, and nothing it keeps was
  // overwritten yet. Long runs go in records of at most 1 GiB.
  constexpr std::size_t kMostBytes = std::size_t{1} << 30;
  const std::string label = "the journal of " + label_;
  for (std::size_t done = 0; done < n;) {
    const std::size_t step = std::min(kMostBytes, n - done);
    const off_t at = offset + static_cast<off_t>(done);
    // What the file no longer has (it was cut behind the pager's back)
    // needs no keeping: the old size is given back with zeros.
    const std::size_t kept = CopyAt(fd, at, fd_, end_ + static_cast<off_t>(kRecordHead), step, label);
    std::array<std::uint8_t, kRecordHead> head{};
    Put<std::uint64_t>(head.data(), static_cast<std::uint64_t>(at));
    Put<std::uint32_t>(head.data() + 8, static_cast<std::uint32_t>(kept));
    Put<std::uint32_t>(head.data() + 12, Check(head.data(), 12, nonce_));
    WriteAt(fd_, end_, head.data(), head.size(), label);
    end_ += static_cast<off_t>(kRecordHead + kept);
    if (kept < step) break;
    done += step;
  }
}

void Journal::MarkCommitted(off_t size) {
  std::array<std::uint8_t, kHeaderBytes - kCommitAt> block{};
  std::memcpy(block.data(), kCommitMagic.data(), kCommitMagic.size());
  Put<std::uint64_t>(block.data() + (kFinalSizeAt - kCommitAt), static_cast<std::uint64_t>(size));
  Put<std::uint32_t>(block.data() + (kCommitCheckAt - kCommitAt),
                     Check(block.data(), kCommitCheckAt - kCommitAt, nonce_));
  WriteAt(fd_, static_cast<off_t>(kCommitAt), block.data(), block.size(), "the journal of " + label_);
}

void Journal::Retire() {
  // The whole header, check and commit block with it: a later header cut
  // short must not complete into this one, whose records are still there.
  // Its first bytes go first, and with them what makes it count.
  const std::vector<std::uint8_t> cleared(static_cast<std::size_t>(header_bytes_), 0);
  WriteAt(fd_, 0, cleared.data(), cleared.size(), "the journal of " + label_);
}

void Journal::Remove() {
  Fault("delete");
  NoteChange();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) FailWith("remove", errno);
  ::close(fd_);
  fd_ = -1;
}

void Journal::PlayBack(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) FailWith("read", errno);
  const Header header = ReadHeader(fd_, file);
  // A header that never reached the host whole came before any change to
  // the file but its growth past the old size.
  if (!header.counts) return CutAt(fd, flush_size_, label_);
  PlayBackRecords(fd_, header, fd, label_);
}

Journal::Found Journal::Recover(const std::string& path, const std::string& label, int fd,
                                const struct stat& file, bool may_write) {
  const std::string journal_path = SideName(path, "-journal");
  const int jfd = ::open(journal_path.c_str(), (may_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  if (jfd < 0) return Found::kNone;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{jfd};
  if (!LockSideFile(jfd)) {
    // A live writer's journal. Its writer holds it between flush points
    // too: a reader may go on while none is in progress.
    if (may_write || ReadHeader(jfd, file).counts) return Found::kInUse;
    return Found::kNone;
  }
  const Header header = ReadHeader(jfd, file);
  // A retired journal, one whose header never reached the host whole (it
  // came before any change to the file) and one of another file count for
  // nothing: they are no one's now.
  if (!header.counts) {
    if (may_write) {
      NoteChange();
      ::unlink(journal_path.c_str());
    }
    return Found::kNone;
  }
  if (!may_write) return Found::kTorn;
  if (header.committed) {
    CutAt(fd, header.final_size, label);
  } else {
    PlayBackRecords(jfd, header, fd, label);
  }
  Fault("delete");
  NoteChange();
  if (::unlink(journal_path.c_str()) != 0 && errno != ENOENT) {
    throw TableError(kErrBadArgument, "cannot remove the journal of " + label + ": " + ErrorText(errno));
  }
  return Found::kRestored;
}

}  // namespace tables::host
