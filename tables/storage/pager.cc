#include "pager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "file_transaction.h"
#include "journal.h"
#include "link_path.h"
#include "recovery.h"
#include "side_files.h"
#include "table_error.h"

namespace tables::host {
namespace {

constexpr std::size_t kWindowGrain = 512;
constexpr std::size_t kPage = Pager::kPageBytes;
constexpr off_t kNoVoid = std::numeric_limits<off_t>::max();
// Bytes of one page a call keeps in pieces before it keeps the page whole.
constexpr std::size_t kPiecesPerPage = kPage / 8;
// Free pages kept for reuse, at most (the held limit's worth, and a call's
// copies of them).
constexpr std::size_t kPoolPages = 1024;

using Key = std::pair<dev_t, ino_t>;
std::map<Key, std::weak_ptr<Pager>>& Registry() {
  static auto* pagers = new std::map<Key, std::weak_ptr<Pager>>;  // lives as long as the process
  return *pagers;
}

std::vector<std::unique_ptr<std::uint8_t[]>>& Pool() {
  static auto* pool = new std::vector<std::unique_ptr<std::uint8_t[]>>;
  return *pool;
}

std::unique_ptr<std::uint8_t[]> NewPage() {
  auto& pool = Pool();
  if (pool.empty()) return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kPage]);
  std::unique_ptr<std::uint8_t[]> page = std::move(pool.back());
  pool.pop_back();
  return page;
}

void FreePage(std::unique_ptr<std::uint8_t[]> bytes) {
  if (bytes && Pool().size() < kPoolPages) Pool().push_back(std::move(bytes));
}

off_t PageStart(std::size_t p) { return static_cast<off_t>(p * kPage); }

}  // namespace

std::string FollowLinks(const std::string& path) {
  const LinkEnd end = ResolveLinks(path);
  if (!end.refused_link.empty()) throw TableError(kErrBadArgument, "cannot use " + LinkRefusal(end.refused_link));
  return end.path;
}

// A new file before it takes its name: where it goes, and what the file it
// replaces had.
struct Pager::Placement {
  std::string destination;
  bool must_be_new = false;
  bool replaced_exists = false;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// ---- Opening ---------------------------------------------------------------------------

Pager::Pager(int fd, std::string path, std::string label, const struct stat& st)
    : fd_(fd), path_(std::move(path)), label_(std::move(label)), device_(st.st_dev), inode_(st.st_ino) {
  size_ = host_size_ = flush_size_ = st.st_size;
  void_from_ = kNoVoid;
}

void Pager::Register(const std::shared_ptr<Pager>& pager) {
  Registry()[{pager->device_, pager->inode_}] = pager;
}

void Pager::FailWith(const std::string& what, int error) const {
  throw TableError(kErrBadArgument, "cannot " + what + " " + label_ + ": " + ErrorText(error));
}

void Pager::RefuseIfBroken() const {
  if (!broken_) return;
  throw TableError(kErrBadArgument, "cannot use " + label_ +
                                        ": a call that failed had written part of the new table, which "
                                        "cannot be undone; it is not written again, and does not take its name");
}

std::shared_ptr<Pager> Pager::Open(const std::string& path, const std::string& label, bool writable) {
  const std::string real = FollowLinks(path);
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    auto found = Registry().find({st.st_dev, st.st_ino});
    if (found != Registry().end()) {
      std::shared_ptr<Pager> open = found->second.lock();
      if (open && open->opener_ == ::getpid()) {
        if (writable && !open->writable_) open->BecomeWriter(label);
        return open;
      }
    }
  }
  RemoveLeftovers(real);
  Fault("open");
  NoteChange();
  const int fd = ::open(real.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) throw TableError(kErrBadArgument, "cannot open " + label + ": " + ErrorText(errno));
  auto lock = std::make_unique<TableLock>(fd, label);
  std::unique_ptr<Journal> spent;
  try {
    if (writable) {
      spent = PrepareToWrite(real, label, fd, *lock);
    } else {
      PrepareToRead(real, label, fd, *lock);
    }
    if (::fstat(fd, &st) != 0) throw TableError(kErrBadArgument, "cannot open " + label + ": " + ErrorText(errno));
  } catch (...) {
    ::close(fd);
    throw;
  }
  std::shared_ptr<Pager> pager(new Pager(fd, real, label, st));
  pager->lock_ = std::move(lock);
  pager->writable_ = writable;
  pager->idle_journal_ = std::move(spent);
  Register(pager);
  return pager;
}

void Pager::BecomeWriter(const std::string& label) {
  Fault("open");
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  struct stat again {};
  if (fd < 0 || ::fstat(fd, &again) != 0 || again.st_ino != inode_ || again.st_dev != device_) {
    const int error = fd < 0 ? errno : ESTALE;
    if (fd >= 0) ::close(fd);
    throw TableError(kErrBadArgument, "cannot open " + label + ": " + ErrorText(error));
  }
  // A spent journal beside the file is seen to as at a writer's first open.
  // (No flush point can have been left in progress while this process
  // held its share of the read lock.)
  auto lock = std::make_unique<TableLock>(fd, label);
  std::unique_ptr<Journal> spent;
  try {
    spent = PrepareToWrite(path_, label, fd, *lock);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // The reader's share goes with its descriptor. While it was held no
  // writer changed a byte the reader saw; one may have added bytes past
  // them, which the file's handles then read anew.
  ::close(fd_);
  fd_ = fd;
  lock_ = std::move(lock);
  writable_ = true;
  idle_journal_ = std::move(spent);
  if (::fstat(fd_, &again) == 0 && again.st_size != host_size_) {
    Changed();
    ++*head_version_;
    window_length_ = 0;
    size_ = host_size_ = flush_size_ = again.st_size;
  }
}

std::shared_ptr<Pager> Pager::Create(const std::string& path, const std::string& label,
                                     bool must_be_new) {
  auto placement = std::make_unique<Placement>();
  placement->destination = FollowLinks(path);
  placement->must_be_new = must_be_new;
  RemoveLeftovers(placement->destination);
  struct stat st {};
  if (::stat(placement->destination.c_str(), &st) == 0) {
    if (must_be_new) throw TableError(kErrBadArgument, "cannot create " + label + ": " + ErrorText(EEXIST));
    placement->replaced_exists = true;
    placement->mode = st.st_mode & 07777;
    placement->owner = st.st_uid;
    placement->group = st.st_gid;
  }
  std::string temp;
  const int fd = CreateTemporary(placement->destination, label, temp);
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw TableError(kErrBadArgument, "cannot create " + label + ": " + ErrorText(error));
  }
  std::shared_ptr<Pager> pager(new Pager(fd, temp, label, st));
  // Nobody else knows the new file yet: the writer's lock is free, and
  // goes with the file to its name.
  pager->lock_ = std::make_unique<TableLock>(fd, label);
  pager->lock_->TakeWriter();
  pager->writable_ = true;
  pager->placement_ = std::move(placement);
  Register(pager);
  FileTransaction::Created(pager);
  return pager;
}

bool Pager::IsOpen(const std::string& path) {
  struct stat st {};
  // A link that is not followed leads to no table this process has open.
  const LinkEnd end = ResolveLinks(path);
  if (!end.refused_link.empty() || ::stat(end.path.c_str(), &st) != 0) return false;
  auto found = Registry().find({st.st_dev, st.st_ino});
  if (found == Registry().end()) return false;
  std::shared_ptr<Pager> pager = found->second.lock();
  return pager && pager->handles_ > 0;
}

void Pager::RemoveIdleJournals() {
  for (const auto& [key, weak] : Registry()) {
    std::shared_ptr<Pager> pager = weak.lock();
    if (!pager || !pager->idle_journal_ || pager->opener_ != ::getpid()) continue;
    try {
      pager->idle_journal_->Remove();
    } catch (const TableError&) {
    }
    pager->idle_journal_.reset();
  }
}

Pager::~Pager() {
  auto found = Registry().find({device_, inode_});
  if (found != Registry().end() && found->second.expired()) Registry().erase(found);
  FinishCommitted();
  // A flush point that did not complete is undone now rather than left
  // to the next writer.
  if (journal_) {
    try {
      journal_->PlayBack(fd_);
      RetireJournal();
    } catch (const TableError&) {
    }
  }
  // The journal goes with the file's last handle.
  if (idle_journal_) {
    try {
      idle_journal_->Remove();
    } catch (const TableError&) {
    }
  }
  if (placement_) {
    NoteChange();
    ::unlink(path_.c_str());
  }
  DropAll();
  if (fd_ >= 0) ::close(fd_);
  NoteChange();
}

// ---- Reading -------------------------------------------------------------------------

void Pager::set_window_bytes(std::size_t bytes) {
  bytes = std::max(bytes, kWindowGrain);
  window_capacity_ = (bytes + kWindowGrain - 1) / kWindowGrain * kWindowGrain;
  window_.clear();
  window_.shrink_to_fit();
  window_length_ = 0;
}

std::size_t Pager::ReadHost(off_t offset, void* buffer, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // The host's bytes up to its size and the void; zeros beyond them.
  const off_t limit = std::min(host_size_, void_from_);
  const std::size_t from_host =
      offset >= limit ? 0 : static_cast<std::size_t>(std::min<off_t>(limit - offset, static_cast<off_t>(n)));
  std::size_t done = 0;
  if (from_host >= window_capacity_) {
    done = ReadAt(fd_, offset, out, from_host, label_);
  } else {
    while (done < from_host) {
      const off_t at = offset + static_cast<off_t>(done);
      if (window_length_ == 0 || at < window_start_ || at >= window_start_ + static_cast<off_t>(window_length_)) {
        window_.resize(window_capacity_);
        window_start_ = at - at % static_cast<off_t>(window_capacity_);
        window_length_ = 0;
        window_length_ = ReadAt(fd_, window_start_, window_.data(), window_capacity_, label_);
        if (at >= window_start_ + static_cast<off_t>(window_length_)) break;
      }
      const std::size_t from = static_cast<std::size_t>(at - window_start_);
      const std::size_t take = std::min(from_host - done, window_length_ - from);
      std::memcpy(out + done, window_.data() + from, take);
      done += take;
    }
  }
  // Short of what the host should have: the file was cut behind the
  // pager's back, and the read ends there.
  if (done < from_host) return done;
  std::memset(out + done, 0, n - done);
  return n;
}

std::size_t Pager::Read(off_t offset, void* buffer, std::size_t n) {
  Fault("read");
  RefuseIfBroken();
  const off_t end = std::min(size_, offset + static_cast<off_t>(n));
  if (offset >= end) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (off_t at = offset; at < end;) {
    const std::size_t p = static_cast<std::size_t>(at) / kPage;
    const off_t page_end = std::min(end, PageStart(p + 1));
    if (p < pages_.size() && pages_[p]) {
      std::memcpy(out + (at - offset), pages_[p]->bytes.get() + (at - PageStart(p)),
                  static_cast<std::size_t>(page_end - at));
      at = page_end;
      continue;
    }
    off_t stretch_end = page_end;
    for (std::size_t q = p + 1; stretch_end < end && (q >= pages_.size() || !pages_[q]); ++q) {
      stretch_end = std::min(end, PageStart(q + 1));
    }
    const auto want = static_cast<std::size_t>(stretch_end - at);
    const std::size_t got = ReadHost(at, out + (at - offset), want);
    if (got < want) return static_cast<std::size_t>(at - offset) + got;
    at = stretch_end;
  }
  return static_cast<std::size_t>(end - offset);
}

// ---- Holding pages -------------------------------------------------------------------------

Pager::Page& Pager::Hold(std::size_t p, std::size_t at, std::size_t length, bool& made) {
  made = false;
  if (p >= pages_.size()) pages_.resize(std::max(p + 1, pages_.size() + pages_.size() / 2));
  if (pages_[p]) return *pages_[p];
  auto page = std::make_unique<Page>();
  page->bytes = NewPage();
  std::uint8_t* bytes = page->bytes.get();
  const off_t start = PageStart(p);
  // What the file holds there: the host's bytes within the file's size,
  // zeros past it. Bytes the write covers need neither.
  const off_t file_end = std::min({size_, host_size_, void_from_});
  const std::size_t from_host =
      start < file_end ? static_cast<std::size_t>(std::min<off_t>(file_end - start, kPage)) : 0;
  if (from_host > 0 && !(at == 0 && length >= from_host)) {
    try {
      // Straight into the page: a page is read whole, and kept. Short of
      // what the host should have: cut behind the pager's back.
      if (ReadAt(fd_, start, bytes, from_host, label_) < from_host) {
        throw TableError(kErrBadArgument, "cannot read " + label_ + ": unexpected end of file");
      }
    } catch (...) {
      FreePage(std::move(page->bytes));
      throw;
    }
  }
  if (at > from_host) std::memset(bytes + from_host, 0, at - from_host);
  const std::size_t tail = std::max(from_host, at + length);
  std::memset(bytes + tail, 0, kPage - tail);
  pages_[p] = std::move(page);
  ++held_pages_;
  made = true;
  return *pages_[p];
}

void Pager::DropPage(std::size_t p) {
  if (p >= pages_.size() || !pages_[p]) return;
  FreePage(std::move(pages_[p]->bytes));
  pages_[p].reset();
  --held_pages_;
}

void Pager::DropAll() {
  for (std::size_t p = 0; p < pages_.size(); ++p) DropPage(p);
  // The index of pages goes too: it grows with the furthest page held,
  // and lives only until the next flush point.
  pages_.clear();
  pages_.shrink_to_fit();
}

// ---- Calls ------------------------------------------------------------------------------

void Pager::BeginCall() {
  const std::uint64_t call = FileTransaction::Current();
  if (call_ == call) return;
  assert(call != 0);
  call_ = call;
  call_size_ = size_;
  call_void_from_ = void_from_;
  call_host_bytes_ = std::min({size_, host_size_, void_from_});
  flush_requested_ = flush_prepared_ = place_at_end_ = false;
  unplace_path_.clear();
  FileTransaction::Join(shared_from_this());
}

void Pager::KeepForCall(std::size_t p, Page& page, bool made, std::size_t at, std::size_t length) {
  if (page.call != call_) {
    page.call = call_;
    page.kept_small = 0;
    page.kept_whole = made;
    page.made = made;
    // A page the call made goes again when it fails: the host (or the
    // journal) has what it held before.
    if (made) kept_.push_back({Kept::kNew, p, 0, 0, 0});
  }
  if (page.kept_whole) return;
  // Bytes from the size at the start of the call on were nothing then.
  const off_t start = PageStart(p);
  if (start + static_cast<off_t>(at) >= call_size_) return;
  length = std::min<std::size_t>(length, static_cast<std::size_t>(call_size_ - start) - at);
  if (page.kept_small + length > kPiecesPerPage) return KeepWhole(p, page, at, length);
  page.kept_small += static_cast<std::uint32_t>(length);
  kept_.push_back({Kept::kBytes, p, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(length),
                   kept_bytes_.size()});
  kept_bytes_.insert(kept_bytes_.end(), page.bytes.get() + at, page.bytes.get() + at + length);
}

void Pager::KeepWhole(std::size_t p, Page& page, std::size_t at, std::size_t length) {
  // The page's memory goes to the log as it is now (the pieces kept before
  // take it back the rest of the way, undone after it), and the page goes
  // on in new memory holding the bytes the coming write leaves.
  if (page.call != call_) {
    page.call = call_;
    page.kept_small = 0;
    page.made = false;
  }
  page.kept_whole = true;
  std::unique_ptr<std::uint8_t[]> fresh = NewPage();
  std::memcpy(fresh.get(), page.bytes.get(), at);
  std::memcpy(fresh.get() + at + length, page.bytes.get() + at + length, kPage - at - length);
  kept_.push_back({Kept::kWhole, p, 0, 0, kept_pages_.size()});
  kept_pages_.push_back(std::exchange(page.bytes, std::move(fresh)));
}

void Pager::Release(std::size_t p) {
  Page& page = *pages_[p];
  if (undo_ != Undo::kCall || call_ == 0 || (page.call == call_ && page.kept_whole)) return DropPage(p);
  // The running call keeps what the page held before it, for its undo.
  kept_.push_back({Kept::kWhole, p, 0, 0, kept_pages_.size()});
  kept_pages_.push_back(std::move(page.bytes));
  pages_[p].reset();
  --held_pages_;
}

void Pager::ForgetCall() {
  kept_.clear();
  kept_bytes_.clear();
  for (auto& copy : kept_pages_) FreePage(std::move(copy));
  kept_pages_.clear();
  call_ = 0;
  flush_requested_ = flush_prepared_ = place_at_end_ = false;
  beyond_undo_ = false;
}

void Pager::PrepareEndOfCall() {
  if (!flush_requested_ || flush_prepared_) return;
  std::vector<std::size_t> all;
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    if (pages_[p]) all.push_back(p);
  }
  // The pages stay held until the commit point has passed: a failure
  // before it finds them as they were.
  WriteOut(std::move(all));
  flush_prepared_ = true;
}

void Pager::CommitEndOfCall() {
  if (flush_requested_) CommitPoint();
}

void Pager::FinishEndOfCall() {
  const bool place = place_at_end_;
  if (flush_prepared_) DropAll();
  FinishCommitted();
  ForgetCall();
  place_at_end_ = place;
}

void Pager::RestoreKept() {
  for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
    switch (kept->kind) {
      case Kept::kNew:
        DropPage(kept->page);
        break;
      case Kept::kBytes:
        std::memcpy(pages_[kept->page]->bytes.get() + kept->at, kept_bytes_.data() + kept->where, kept->length);
        break;
      case Kept::kWhole: {
        const std::size_t p = kept->page;
        if (p >= pages_.size()) pages_.resize(p + 1);
        if (!pages_[p]) {
          pages_[p] = std::make_unique<Page>();
          ++held_pages_;
        } else {
          FreePage(std::move(pages_[p]->bytes));
        }
        pages_[p]->bytes = std::move(kept_pages_[kept->where]);
        break;
      }
    }
  }
  for (auto& page : pages_) {
    if (page) page->call = 0;
  }
}

void Pager::UndoCall() {
  Changed();
  if (undo_ == Undo::kFlushPoint) {
    // A flush point that did not complete: what it wrote stays protected
    // by the journal (the next flush point goes on from it, a crash or a
    // rollback undoes it), and its pages are held again.
    RestoreKept();
    ForgetCall();
    return;
  }
  if (journal_) {
    window_length_ = 0;
    journal_->PlayBack(fd_);
    RetireJournal();
    host_size_ = flush_size_;
  }
  if (beyond_undo_) broken_ = true;
  RestoreKept();
  size_ = call_size_;
  void_from_ = call_void_from_;
  // Held bytes past the size are zeros.
  for (std::size_t p = static_cast<std::size_t>(size_) / kPage; p < pages_.size(); ++p) {
    if (!pages_[p]) continue;
    if (PageStart(p) >= size_) {
      DropPage(p);
    } else {
      const auto from = static_cast<std::size_t>(size_ - PageStart(p));
      std::memset(pages_[p]->bytes.get() + from, 0, kPage - from);
    }
  }
  ForgetCall();
  // Nothing of a broken file is written or read again.
  if (broken_) DropAll();
}

// ---- Writing --------------------------------------------------------------------------

void Pager::Write(off_t offset, const void* data, std::size_t n) {
  WriteHeld(offset, n, static_cast<const std::uint8_t*>(data), nullptr, 0);
}

void Pager::WriteFrom(Pager& source, off_t from, off_t to, std::size_t n) {
  WriteHeld(to, n, nullptr, &source, from);
}

void Pager::WriteHeld(off_t offset, std::size_t n, const std::uint8_t* data, Pager* source, off_t from) {
  if (n == 0) return;
  if (undo_ == Undo::kCall && !FileTransaction::Active()) {
    // A change outside any call is a call of its own.
    FileTransaction transaction;
    WriteHeld(offset, n, data, source, from);
    transaction.Commit();
    return;
  }
  if (!writable_) FailWith("write", EBADF);
  RefuseIfBroken();
  Changed();
  if (undo_ == Undo::kCall) BeginCall();
  std::size_t done = 0;
  while (done < n) {
    const off_t at = offset + static_cast<off_t>(done);
    const std::size_t p = static_cast<std::size_t>(at) / kPage;
    const std::size_t within = static_cast<std::size_t>(at % static_cast<off_t>(kPage));
    const std::size_t take = std::min(n - done, kPage - within);
    bool made = false;
    Page& page = Hold(p, within, take, made);
    if (undo_ == Undo::kCall) KeepForCall(p, page, made, within, take);
    if (source != nullptr) {
      const off_t read_at = from + static_cast<off_t>(done);
      if (source->Read(read_at, page.bytes.get() + within, take) < take) source->FailWith("read", EIO);
    } else {
      std::memcpy(page.bytes.get() + within, data + done, take);
    }
    done += take;
    if (at + static_cast<off_t>(take) > size_) size_ = at + static_cast<off_t>(take);
    if (held_bytes() > held_limit) MakeRoom();
  }
}

bool Pager::PutHeld(std::span<const HeldWrite> writes) {
  if (FileTransaction::Active() || !writable_ || broken_) return false;
  std::size_t bytes = 0;
  bool held_already = true;
  for (const HeldWrite& w : writes) {
    bytes += w.n + 2 * kPage;
    const std::size_t p = static_cast<std::size_t>(w.offset) / kPage;
    held_already = held_already && (w.n == 0 || (static_cast<std::size_t>(w.offset) % kPage + w.n <= kPage &&
                                                 p < pages_.size() && pages_[p]));
  }
  if (held_bytes() + bytes > held_limit) return false;
  Changed();
  if (held_already) {
    // Rows put one after another land here: each write within one page.
    for (const HeldWrite& w : writes) {
      if (w.n == 0) continue;
      const auto at = static_cast<std::size_t>(w.offset);
      CopyInto(pages_[at / kPage]->bytes.get() + at % kPage, w.data, w.n);
      size_ = std::max(size_, w.offset + static_cast<off_t>(w.n));
    }
    return true;
  }
  {
    // Every page first, so that a page the host cannot give changes nothing.
    std::vector<std::size_t> made_pages;
    try {
      for (const HeldWrite& w : writes) {
        if (w.n == 0) continue;
        const std::size_t first = static_cast<std::size_t>(w.offset) / kPage;
        const std::size_t last = static_cast<std::size_t>(w.offset + static_cast<off_t>(w.n) - 1) / kPage;
        for (std::size_t p = first; p <= last; ++p) {
          const off_t start = PageStart(p);
          const std::size_t within = p == first ? static_cast<std::size_t>(w.offset - start) : 0;
          const std::size_t end = static_cast<std::size_t>(std::min<off_t>(w.offset + static_cast<off_t>(w.n) - start, kPage));
          bool made = false;
          Hold(p, within, end - within, made);
          if (made) made_pages.push_back(p);
        }
      }
    } catch (...) {
      for (std::size_t p : made_pages) DropPage(p);
      throw;
    }
  }
  for (const HeldWrite& w : writes) {
    const auto* in = static_cast<const std::uint8_t*>(w.data);
    for (std::size_t done = 0; done < w.n;) {
      const off_t at = w.offset + static_cast<off_t>(done);
      const std::size_t p = static_cast<std::size_t>(at) / kPage;
      const std::size_t within = static_cast<std::size_t>(at - PageStart(p));
      const std::size_t take = std::min(w.n - done, kPage - within);
      std::memcpy(pages_[p]->bytes.get() + within, in + done, take);
      done += take;
    }
    size_ = std::max(size_, w.offset + static_cast<off_t>(w.n));
  }
  return true;
}

void Pager::Truncate(off_t size) {
  if (undo_ == Undo::kCall && !FileTransaction::Active()) {
    FileTransaction transaction;
    Truncate(size);
    transaction.Commit();
    return;
  }
  if (!writable_) FailWith("truncate", EBADF);
  RefuseIfBroken();
  Fault("truncate");
  Changed();
  if (undo_ == Undo::kCall) BeginCall();
  if (size < size_) {
    for (std::size_t p = static_cast<std::size_t>(size) / kPage; p < pages_.size(); ++p) {
      if (!pages_[p]) continue;
      Page& page = *pages_[p];
      const off_t start = PageStart(p);
      const std::size_t from = start >= size ? 0 : static_cast<std::size_t>(size - start);
      if (from == 0) {
        // Dropped; a failed call brings it back whole.
        Release(p);
      } else {
        if (undo_ == Undo::kCall) KeepForCall(p, page, false, from, kPage - from);
        std::memset(page.bytes.get() + from, 0, kPage - from);
      }
    }
    void_from_ = std::min(void_from_, size);
  }
  size_ = size;
}

// ---- Writing out ----------------------------------------------------------------------

void Pager::BeginOverwrite() {
  if (overwriting_) return;
  lock_->BeginOverwrite();
  overwriting_ = true;
}

void Pager::EndOverwriteIfDone() {
  if (!overwriting_ || journal_ || committed_) return;
  lock_->EndOverwrite();
  overwriting_ = false;
}

void Pager::EnsureJournal() {
  if (journal_ || !protects()) return;
  FinishCommitted();
  BeginOverwrite();
  try {
    if (!idle_journal_) {
      journal_ = Journal::Create(path_, label_, fd_, flush_size_, host_size_);
    } else {
      idle_journal_->Start(IdentityOf(fd_, label_), flush_size_, host_size_);
      journal_ = std::move(idle_journal_);
    }
  } catch (...) {
    EndOverwriteIfDone();
    throw;
  }
}

void Pager::MakeRoom() {
  std::vector<std::size_t> all;
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    if (pages_[p]) all.push_back(p);
  }
  WriteOut(all);
  // A page held before the call goes out too; a failure later in the call
  // brings it back.
  for (std::size_t p : all) Release(p);
  // A page the call made and wrote out needs no dropping at its undo (the
  // journal gives the host back; the page is held no more): what the call
  // keeps grows with the pages it holds, not with the file it writes.
  std::erase_if(kept_, [this](const Kept& kept) {
    return kept.kind == Kept::kNew && (kept.page >= pages_.size() || !pages_[kept.page]);
  });
  // The host has moved on from the last flush point: the call's end is
  // the next one.
  if (undo_ == Undo::kCall) flush_requested_ = true;
}

void Pager::WriteOut(std::vector<std::size_t> pages) {
  ApplyVoid();
  if (pages.empty()) return;
  std::sort(pages.begin(), pages.end());
  // The pages in runs of consecutive ones, each written in one step.
  struct Run {
    off_t start = 0, end = 0;
    std::vector<iovec> pieces;
    // Where its first page starts that a new file's call made from the
    // host's bytes: once written over, the call cannot be undone.
    off_t beyond_undo = -1;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
    Run run;
    run.start = run.end = PageStart(pages[i]);
    for (std::size_t k = i; k < j; ++k) {
      if (PageStart(pages[k]) >= size_) break;
      const Page& page = *pages_[pages[k]];
      const std::size_t n = static_cast<std::size_t>(std::min<off_t>(size_ - PageStart(pages[k]), kPage));
      run.pieces.push_back({page.bytes.get(), n});
      run.end = PageStart(pages[k]) + static_cast<off_t>(n);
      // A new file keeps no journal: a page the call made from the host's
      // bytes leaves it nothing to undo the call with once written.
      if (run.beyond_undo < 0 && !protects() && undo_ == Undo::kCall && call_ != 0 && page.call == call_ &&
          page.made && PageStart(pages[k]) < call_host_bytes_) {
        run.beyond_undo = PageStart(pages[k]);
      }
    }
    if (!run.pieces.empty()) runs.push_back(std::move(run));
    i = j;
  }
  if (protects()) {
    EnsureJournal();
    // What the host holds there is still the flush point's: it goes to
    // the journal, a run of pages at a time, and what the runs put over it
    // is noted there, before any of it is overwritten.
    const std::vector<std::size_t> unkept = KeepInJournal(pages);
    for (const Run& run : runs) journal_->NoteWrite(run.start, run.pieces, flush_size_);
    journal_->Seal();
    MarkJournaled(unkept);
  }
  window_length_ = 0;
  for (Run& run : runs) {
    std::size_t written = 0;
    try {
      host::WriteAt(fd_, run.start, std::move(run.pieces), label_, &written);
    } catch (...) {
      // What reached the host reads from the host; the journal keeps its
      // old bytes.
      struct stat st {};
      if (::fstat(fd_, &st) == 0) host_size_ = std::max(host_size_, st.st_size);
      if (run.beyond_undo >= 0 && run.start + static_cast<off_t>(written) > run.beyond_undo) beyond_undo_ = true;
      throw;
    }
    if (run.beyond_undo >= 0) beyond_undo_ = true;
    host_size_ = std::max(host_size_, run.end);
  }
}

bool Pager::Journaled(std::size_t p) const { return p < journaled_.size() && journaled_[p]; }

std::vector<std::size_t> Pager::KeepInJournal(const std::vector<std::size_t>& candidates) {
  std::vector<std::size_t> pages;
  for (std::size_t p : candidates) {
    if (PageStart(p) < flush_size_ && !Journaled(p)) pages.push_back(p);
  }
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
    const off_t start = PageStart(pages[i]);
    const off_t end = std::min(flush_size_, PageStart(pages[j - 1] + 1));
    journal_->Keep(fd_, start, static_cast<std::size_t>(end - start));
    i = j;
  }
  return pages;
}

void Pager::MarkJournaled(const std::vector<std::size_t>& pages) {
  if (pages.empty()) return;
  if (journaled_.size() <= pages.back()) journaled_.resize(pages.back() + 1);
  for (std::size_t p : pages) journaled_[p] = true;
}

void Pager::ApplyVoid() {
  if (void_from_ >= host_size_) {
    void_from_ = kNoVoid;
    return;
  }
  window_length_ = 0;
  if (!protects()) {
    CutAt(fd_, void_from_, label_);
    host_size_ = void_from_;
    void_from_ = kNoVoid;
    return;
  }
  // A protected file is cut only past the commit point: a cut that a
  // failure later in the flush point had to take back would need writes up
  // to the old size, which a file-size limit may refuse. So the host's
  // bytes past the void that the size takes in again, where no held page
  // covers them, are written as the zeros they are (their flush point's
  // bytes kept first); those past the size wait for the cut.
  const off_t end = std::min(host_size_, size_);
  std::vector<std::size_t> gap;
  for (off_t at = void_from_; at < end; at = PageStart(static_cast<std::size_t>(at) / kPage + 1)) {
    const std::size_t p = static_cast<std::size_t>(at) / kPage;
    if (p >= pages_.size() || !pages_[p]) gap.push_back(p);
  }
  if (!gap.empty()) {
    EnsureJournal();
    const std::vector<std::size_t> unkept = KeepInJournal(gap);
    // Each page is written from its start, as the journal notes writes:
    // the bytes before the void, the file's, as they are.
    std::vector<std::uint8_t> page;
    auto fill = [&](std::size_t p) {
      const off_t from = std::max(void_from_, PageStart(p)), to = std::min(end, PageStart(p + 1));
      page.assign(static_cast<std::size_t>(to - PageStart(p)), 0);
      const auto before = static_cast<std::size_t>(from - PageStart(p));
      if (ReadAt(fd_, PageStart(p), page.data(), before, label_) < before) {
        throw TableError(kErrBadArgument, "cannot read " + label_ + ": unexpected end of file");
      }
      return iovec{page.data(), page.size()};
    };
    for (std::size_t p : gap) {
      const iovec piece = fill(p);
      journal_->NoteWrite(PageStart(p), {&piece, 1}, flush_size_);
    }
    journal_->Seal();
    MarkJournaled(unkept);
    for (std::size_t p : gap) {
      const iovec piece = fill(p);
      host::WriteAt(fd_, PageStart(p), piece.iov_base, piece.iov_len, label_);
    }
  }
  void_from_ = end < host_size_ ? end : kNoVoid;
}

void Pager::CommitPoint() {
  if (!journal_) {
    // Nothing written since the last flush point: a cut, if any, is the
    // whole change, and one step; readers first go, when it cuts what
    // they may read.
    if (host_size_ != size_) {
      if (protects() && size_ < flush_size_) BeginOverwrite();
      CutAt(fd_, size_, label_);
      EndOverwriteIfDone();
    }
    host_size_ = size_;
  } else {
    // What follows only finishes the flush point; when it fails, the
    // committed journal finishes it later (at the next flush point, or at
    // the file's next open).
    journal_->MarkCommitted(size_);
    committed_ = std::move(journal_);
    journaled_.clear();
  }
  window_length_ = 0;
  flush_size_ = size_;
  void_from_ = kNoVoid;
}

void Pager::RetireJournal() {
  journaled_.clear();
  std::unique_ptr<Journal> journal = std::move(journal_);
  try {
    journal->Retire();
    idle_journal_ = std::move(journal);
  } catch (const TableError&) {
    // A journal that still counts must not outlive its flush point.
    try {
      journal->Remove();
    } catch (const TableError&) {
      // It still counts, and undoes nothing but what is undone: readers
      // wait for the writer's next flush point, or its end.
      journal_ = std::move(journal);
      return;
    }
  }
  EndOverwriteIfDone();
}

void Pager::FinishCommitted() {
  if (!committed_) return;
  try {
    if (host_size_ != flush_size_) {
      CutAt(fd_, flush_size_, label_);
      host_size_ = flush_size_;
    }
    committed_->Retire();
    idle_journal_ = std::move(committed_);
    EndOverwriteIfDone();
  } catch (const TableError&) {
    // Host bytes past the size are not the file's until the cut is made.
    if (host_size_ > flush_size_) void_from_ = std::min(void_from_, flush_size_);
  }
}

void Pager::Flush() {
  FinishCommitted();
  if (!writable_) return;
  RefuseIfBroken();
  if (!FileTransaction::Active()) {
    FileTransaction transaction;
    Flush();
    transaction.Commit();
    return;
  }
  // Nothing held, nothing past the last flush point: nothing to do.
  if (held_pages_ == 0 && size_ == flush_size_ && host_size_ == flush_size_ && !journal_ &&
      !placement_ && call_ == 0) {
    return;
  }
  BeginCall();
  flush_requested_ = true;
  place_at_end_ = placement_ != nullptr;
}

void Pager::Rollback() {
  Changed();
  window_length_ = 0;
  if (journal_) {
    journal_->PlayBack(fd_);
    RetireJournal();
    host_size_ = flush_size_;
  }
  DropAll();
  if (!protects() && host_size_ != flush_size_) {
    CutAt(fd_, flush_size_, label_);
    host_size_ = flush_size_;
  }
  size_ = flush_size_;
  void_from_ = kNoVoid;
}

// ---- Placement -------------------------------------------------------------------------

bool Pager::replaces() const { return placement_ ? placement_->replaced_exists : false; }

void Pager::PreparePlacement(bool must_reach_disk) {
  Placement& place = *placement_;
  // A file that takes another's place is on the disk before the rename, so
  // that a crash leaves one of the two whole. A new name loses nothing when
  // its file is not, unless something is deleted in its favour.
  if (place.replaced_exists || must_reach_disk) {
    Fault("flush");
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) FailWith("flush", errno);
    }
  }
  if (!place.replaced_exists) {
    // A new file gets what a plain create would have given it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    place.mode = 0666 & ~mask;
  } else if (place.owner != ::geteuid() || place.group != ::getegid()) {
    // Only a privileged process may give a file away; others keep theirs.
    if (::fchown(fd_, place.owner, place.group) != 0 && errno != EPERM) FailWith("keep the owner of", errno);
  }
  if (::fchmod(fd_, place.mode) != 0) FailWith("keep the permissions of", errno);
}

void Pager::Place() {
  Placement& place = *placement_;
  Fault("rename");
  Changed();
  const int result = place.must_be_new ? RenameIfFree(path_, place.destination)
                                       : ::rename(path_.c_str(), place.destination.c_str());
  if (result != 0) FailWith(place.must_be_new ? "create" : "replace", errno);
  const bool replaced = place.replaced_exists;
  path_ = place.destination;
  placement_.reset();
  place_at_end_ = false;
  if (replaced) {
    SyncDirectoryOf(path_, label_);
  } else {
    unplace_path_ = path_;
  }
}

void Pager::Unplace() {
  if (unplace_path_.empty()) return;
  Changed();
  ::unlink(unplace_path_.c_str());
  unplace_path_.clear();
}

void Pager::Abandon() {
  DropAll();
  journal_.reset();
  Changed();
  ::unlink(path_.c_str());
  if (placement_) placement_->destination.clear();
  writable_ = false;
  size_ = host_size_ = flush_size_ = 0;
}

}  // namespace tables::host
