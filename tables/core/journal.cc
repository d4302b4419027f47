#include "journal.h"

#include <fcntl.h>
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

// The header: what the journal is of, then a block the commit fills.
constexpr std::array<char, 8> kMagic = {'K', 'E', 'L', 'M', 'J', 'N', 'L', '1'};
constexpr std::array<char, 8> kCommitMagic = {'C', 'O', 'M', 'M', 'I', 'T', 'E', 'D'};
constexpr std::size_t kDeviceAt = 8, kInodeAt = 16, kFlushSizeAt = 24, kNameLengthAt = 32,
                      kHeaderCheckAt = 36, kCommitAt = 40, kFinalSizeAt = 48, kCommitCheckAt = 56,
                      kHeaderBytes = 64;
// A record: its head (offset, length, a check of the two), then the bytes.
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

// A check of the bytes that a record cut short, or a header half written,
// fails: 64 bits of multiply and shift, folded to 32.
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

// The whole journal, for recovery.
bool ReadAll(int fd, std::vector<std::uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// What a journal's bytes say: whether the header is whole and names the
// file, its commit, and the records whole on the host.
struct Reading {
  bool valid = false;
  bool committed = false;
  off_t flush_size = 0, final_size = 0;
  struct Record {
    off_t offset;
    const std::uint8_t* bytes;
    std::size_t n;
  };
  std::vector<Record> records;
};

Reading Read(const std::vector<std::uint8_t>& journal, const struct stat& file) {
  Reading reading;
  const std::uint8_t* j = journal.data();
  if (journal.size() < kHeaderBytes || std::memcmp(j, kMagic.data(), kMagic.size()) != 0) return reading;
  const auto name_length = Get<std::uint32_t>(j + kNameLengthAt);
  if (journal.size() < kHeaderBytes + name_length) return reading;
  std::vector<std::uint8_t> checked(j, j + kHeaderCheckAt);
  checked.insert(checked.end(), j + kHeaderBytes, j + kHeaderBytes + name_length);
  if (Check(checked.data(), checked.size()) != Get<std::uint32_t>(j + kHeaderCheckAt)) return reading;
  // A journal of another file (this one was replaced since) is stale.
  if (Get<std::uint64_t>(j + kDeviceAt) != static_cast<std::uint64_t>(file.st_dev) ||
      Get<std::uint64_t>(j + kInodeAt) != static_cast<std::uint64_t>(file.st_ino)) {
    return reading;
  }
  reading.valid = true;
  reading.flush_size = static_cast<off_t>(Get<std::uint64_t>(j + kFlushSizeAt));
  if (std::memcmp(j + kCommitAt, kCommitMagic.data(), kCommitMagic.size()) == 0 &&
      Check(j + kCommitAt, kCommitCheckAt - kCommitAt) == Get<std::uint32_t>(j + kCommitCheckAt)) {
    reading.committed = true;
    reading.final_size = static_cast<off_t>(Get<std::uint64_t>(j + kFinalSizeAt));
    return reading;
  }
  for (std::size_t at = kHeaderBytes + name_length; at + kRecordHead <= journal.size();) {
    const std::uint8_t* head = j + at;
    const auto offset = Get<std::uint64_t>(head);
    const auto n = Get<std::uint32_t>(head + 8);
    if (Check(head, 12) != Get<std::uint32_t>(head + 12) || at + kRecordHead + n > journal.size()) break;
    reading.records.push_back({static_cast<off_t>(offset), head + kRecordHead, n});
    at += kRecordHead + n;
  }
  return reading;
}

void PlayBackInto(const Reading& reading, int fd, const std::string& label) {
  for (const Reading::Record& record : reading.records) {
    WriteAt(fd, record.offset, record.bytes, record.n, label);
  }
  CutAt(fd, reading.flush_size, label);
}

}  // namespace

Journal::Journal(int fd, std::string path, std::string label, off_t flush_size, off_t end)
    : fd_(fd), path_(std::move(path)), label_(std::move(label)), flush_size_(flush_size), end_(end) {}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

void Journal::FailWith(const std::string& what, int error) const {
  throw TableError(kErrBadArgument, "cannot " + what + " the journal of " + label_ + ": " + ErrorText(error));
}

std::unique_ptr<Journal> Journal::Begin(const std::string& path, const std::string& label,
                                        const struct stat& file, off_t flush_size) {
  const std::string journal_path = SideName(path, "-journal");
  Fault("open");
  NoteChange();
  int fd = ::open(journal_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // A journal this process found stale and left; it is no one's now.
    ::unlink(journal_path.c_str());
    fd = ::open(journal_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    throw TableError(kErrBadArgument, "cannot create the journal of " + label + ": " + ErrorText(errno));
  }
  LockSideFile(fd);
  const std::string name = BaseName(path);
  std::vector<std::uint8_t> header(kHeaderBytes + name.size(), 0);
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  Put<std::uint64_t>(header.data() + kDeviceAt, static_cast<std::uint64_t>(file.st_dev));
  Put<std::uint64_t>(header.data() + kInodeAt, static_cast<std::uint64_t>(file.st_ino));
  Put<std::uint64_t>(header.data() + kFlushSizeAt, static_cast<std::uint64_t>(flush_size));
  Put<std::uint32_t>(header.data() + kNameLengthAt, static_cast<std::uint32_t>(name.size()));
  std::memcpy(header.data() + kHeaderBytes, name.data(), name.size());
  std::vector<std::uint8_t> checked(header.begin(), header.begin() + kHeaderCheckAt);
  checked.insert(checked.end(), name.begin(), name.end());
  Put<std::uint32_t>(header.data() + kHeaderCheckAt, Check(checked.data(), checked.size()));
  std::unique_ptr<Journal> journal(
      new Journal(fd, journal_path, label, flush_size, static_cast<off_t>(header.size())));
  try {
    WriteAt(fd, 0, header.data(), header.size(), "the journal of " + label);
  } catch (...) {
    journal->Remove();
    throw;
  }
  return journal;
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
    Put<std::uint32_t>(head.data() + 12, Check(head.data(), 12));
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
  Put<std::uint32_t>(block.data() + (kCommitCheckAt - kCommitAt), Check(block.data(), kCommitCheckAt - kCommitAt));
  WriteAt(fd_, static_cast<off_t>(kCommitAt), block.data(), block.size(), "the journal of " + label_);
}

void Journal::Remove() {
  Fault("delete");
  NoteChange();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) FailWith("remove", errno);
  ::close(fd_);
  fd_ = -1;
}

void Journal::PlayBack(int fd) {
  std::vector<std::uint8_t> bytes;
  struct stat file {};
  if (!ReadAll(fd_, bytes) || ::fstat(fd, &file) != 0) FailWith("read", errno ? errno : EIO);
  const Reading reading = Read(bytes, file);
  if (!reading.valid) {
    // The header never reached the host whole: nothing was overwritten yet
    // but what lies past the old size.
    CutAt(fd, flush_size_, label_);
    return;
  }
  PlayBackInto(reading, fd, label_);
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
  if (!LockSideFile(jfd)) return Found::kInUse;
  std::vector<std::uint8_t> bytes;
  if (!ReadAll(jfd, bytes)) return may_write ? Found::kTorn : Found::kTorn;
  const Reading reading = Read(bytes, file);
  // A header that never reached the host whole came before any change to
  // the file; a journal of another file is stale. Either is no one's now.
  if (!reading.valid) {
    if (may_write) {
      NoteChange();
      ::unlink(journal_path.c_str());
    }
    return Found::kNone;
  }
  if (!may_write) return Found::kTorn;
  if (reading.committed) {
    CutAt(fd, reading.final_size, label);
  } else {
    PlayBackInto(reading, fd, label);
  }
  Fault("delete");
  NoteChange();
  if (::unlink(journal_path.c_str()) != 0 && errno != ENOENT) {
    throw TableError(kErrBadArgument, "cannot remove the journal of " + label + ": " + ErrorText(errno));
  }
  return Found::kRestored;
}

}  // namespace tables::host
