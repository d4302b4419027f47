/*
 * Wraps a host file descriptor for byte-offset reads and writes, with three layers over pread and
 * pwrite: an aligned read window, a pending run that gathers small adjacent writes, and, for files
 * that hold writes, HeldPages kept in memory while a file transaction runs. Write sends a change
 * to the held pages when a transaction runs. Otherwise it passes the fault hook and
 * FileTransaction::BeforeChange, then goes into the pending run or straight to the host, and
 * KeepWindow keeps the window in step. Reads use dirty held pages when there are any, else the
 * window, and first flush the pending run if it overlaps the bytes read. size_ counts the host's
 * bytes plus the pending run, host_size_ what the host has taken, and held files sit in a
 * process-wide list so CommitHeld and UndoHeld can find them by call number.
 */
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "file_transaction.h"
#include "held_pages.h"
#include "table_error.h"

namespace tables::host {
namespace {

// Unit the window is sized in: set_window_bytes makes it a whole number of these, at least one.
constexpr std::size_t kWindowGrain = 512;
// Bytes moved per write when one file is copied into another.
constexpr std::size_t kCopyBlock = 1 << 20;

// A function-local static, so the hook is built on first use whatever the order of static
// initialisation.
FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

std::uint64_t changes = 0;
// 64 << 20 is 64 MiB; HoldWrite and PutHeld compare the dirty held bytes against it.
std::size_t held_limit = 64 << 20;

// The files that hold their writes, for the end of each call.
std::vector<File*>& HoldingFiles() {
  static auto* files = new std::vector<File*>;  // lives as long as the process
  return *files;
}

}  // namespace

std::size_t HeldLimit() { return held_limit; }
void SetHeldLimit(std::size_t bytes) { held_limit = bytes; }

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

// Whatever the hook throws leaves the operation before it touches the host; with no hook set,
// nothing happens.
void Fault(std::string_view operation) {
  if (Hook()) Hook()(operation);
}

std::uint64_t ChangeCount() { return changes; }
void NoteChange() { ++changes; }

// strerror's text is copied into a std::string at once, because the library may reuse its buffer.
std::string ErrorText(int error) { return std::strerror(error); }

File::File(int fd, std::string path, std::string label)
    : fd_(fd), path_(std::move(path)), label_(std::move(label)) {
  struct stat st {};
  // If fstat fails, both sizes stay 0 and the file reads as empty until a write or truncation sets
  // them.
  if (fstat(fd_, &st) == 0) size_ = host_size_ = st.st_size;
}

File::~File() {
  // Taken off the list first, so that CommitHeld and UndoHeld can never reach a destroyed file
  // through it.
  if (held_) std::erase(HoldingFiles(), this);
  // What is held was written out at the close, or was to be dropped.
  try {
    // A destructor must not throw, so a failed write of the run is swallowed and those bytes are
    // lost.
    FlushPending();
  } catch (const TableError&) {
  }
  // Close sets fd_ to -1, so a file closed already is not closed again here.
  if (fd_ >= 0) ::close(fd_);
  NoteChange();
}

std::shared_ptr<File> File::Open(const std::string& path, const std::string& label,
                                 bool writable) {
  Fault("open");
  NoteChange();
  // O_CLOEXEC keeps the descriptor out of child processes started with exec.
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before ErrorText and the string building, which may change it.
    const int error = errno;
    throw TableError(kErrBadArgument, "cannot open " + label + ": " + ErrorText(error));
  }
  // new rather than make_shared, because the constructor is private.
  return std::shared_ptr<File>(new File(fd, path, label));
}

std::shared_ptr<File> File::Create(const std::string& path, const std::string& label,
                                   mode_t mode) {
  std::shared_ptr<File> file = CreateIfFree(path, label, mode);
  // The only failure CreateIfFree turns into nullptr is a taken name, so it is reported as EEXIST.
  if (!file) throw TableError(kErrBadArgument, "cannot create " + label + ": " + ErrorText(EEXIST));
  return file;
}

std::shared_ptr<File> File::CreateIfFree(const std::string& path, const std::string& label,
                                         mode_t mode) {
  Fault("open");
  NoteChange();
  // O_EXCL with O_CREAT fails when the name exists, so two creators never both get the same new
  // file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) return nullptr;
    throw TableError(kErrBadArgument, "cannot create " + label + ": " + ErrorText(error));
  }
  return std::shared_ptr<File>(new File(fd, path, label));
}

void File::FailWith(const std::string& what, int error) const {
  throw TableError(kErrBadArgument, "cannot " + what + " " + label_ + ": " + ErrorText(error));
}

void File::set_window_bytes(std::size_t bytes) {
  // The run is flushed first because Pend bounds it by window_capacity_, which is about to change.
  FlushPending();
  bytes = std::max(bytes, kWindowGrain);
  // Rounds up to the grain: 1000 gives (1000 + 511) / 512 * 512 = 1024, and 0 is first raised to
  // 512.
  window_capacity_ = (bytes + kWindowGrain - 1) / kWindowGrain * kWindowGrain;
  window_.clear();
  // The old buffer is released; ReadHost resizes it at the next refill, and a length of 0 marks it
  // empty.
  window_.shrink_to_fit();
  window_length_ = 0;
}

// ---- Reading -------------------------------------------------------------------------

void File::FlushIfOverlapping(off_t offset, std::size_t n) {
  if (pending_.empty()) return;
  const off_t end = offset + static_cast<off_t>(n);
  const off_t pending_end = pending_start_ + static_cast<off_t>(pending_.size());
  // The half-open ranges overlap only when each starts before the other ends. A read of bytes the
  // run is still to write must see them, so the run goes to the host first.
  if (offset < pending_end && pending_start_ < end) FlushPending();
}

std::size_t File::ReadRaw(off_t offset, void* buffer, std::size_t n) {
  FlushIfOverlapping(offset, n);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so it loops: EINTR retries, and 0 means the end of
  // the file, the only case in which the result falls short of n.
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWith("read", errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t File::Read(off_t offset, void* buffer, std::size_t n) {
  Fault("read");
  return ReadThrough(offset, buffer, n);
}

std::size_t File::ReadKept(off_t offset, void* buffer, std::size_t n) {
  // The host's bytes kept before a change are read once: from the window
  // when it has them, else just those bytes, so that cells kept all over a
  // file do not each refill the window.
  const off_t window_end = window_start_ + static_cast<off_t>(window_length_);
  if (window_length_ > 0 && offset >= window_start_ && offset + static_cast<off_t>(n) <= window_end) {
    return ReadHost(offset, buffer, n, size_);
  }
  // Otherwise only the wanted bytes are read, capped at size_, and the window is not refilled:
  // with size_ 100, offset 90 and n 20, 10 bytes are read.
  if (n == 0 || offset >= size_) return 0;
  return ReadRaw(offset, buffer, std::min<std::size_t>(n, static_cast<std::size_t>(size_ - offset)));
}

std::size_t File::ReadThrough(off_t offset, void* buffer, std::size_t n) {
  // Dirty held pages come before the host; clean ones mean the host already matches them.
  if (held_ && held_->dirty()) return ReadHeld(offset, buffer, n);
  return ReadHost(offset, buffer, n, size_);
}

// What the host holds (with the pending run), up to `limit`.
std::size_t File::ReadHost(off_t offset, void* buffer, std::size_t n, off_t limit) {
  if (n == 0 || offset >= limit) return 0;
  // Large reads go straight to the caller; the window only serves the small
  // ones, which would otherwise each cost a system call.
  if (n >= window_capacity_) return ReadRaw(offset, buffer, n);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const off_t at = offset + static_cast<off_t>(done);
    if (window_length_ == 0 || at < window_start_ ||
        at >= window_start_ + static_cast<off_t>(window_length_)) {
      // A refill starting at or past the limit would read nothing, so the copy stops there.
      if (at >= limit) break;
      window_.resize(window_capacity_);
      // The window is aligned to its capacity: with 65536, a byte at 70000 gives a window starting
      // at 65536.
      window_start_ = at - at % static_cast<off_t>(window_capacity_);
      // The length is zeroed before ReadRaw, so that if it throws, the window counts as empty
      // rather than describing a half-overwritten buffer.
      window_length_ = 0;
      window_length_ = ReadRaw(window_start_, window_.data(), window_capacity_);
      // The refill ended before `at`, at the end of the file, so there is nothing more to copy.
      if (at >= window_start_ + static_cast<off_t>(window_length_)) break;
    }
    const std::size_t from = static_cast<std::size_t>(at - window_start_);
    // Copies up to the end of the request or of the window's valid bytes, whichever comes first;
    // the loop refills for the rest.
    const std::size_t take = std::min(n - done, window_length_ - from);
    std::memcpy(out + done, window_.data() + from, take);
    done += take;
  }
  return done;
}

// The held pages where the file holds them, the host elsewhere; what
// neither has within the size is a hole.
std::size_t File::ReadHeld(off_t offset, void* buffer, std::size_t n) {
  // The held size bounds the read, not size_, since held writes may have lengthened the file.
  const off_t end = std::min(held_->size(), offset + static_cast<off_t>(n));
  if (offset >= end) return 0;
  constexpr off_t kPage = HeldPages::kPageBytes;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (off_t at = offset; at < end;) {
    // The end of the page holding `at`, capped at `end`: at = kPage + 10 gives page_end = 2 *
    // kPage.
    const off_t page_end = std::min(end, (at / kPage + 1) * kPage);
    if (const std::uint8_t* page = held_->PageAt(at)) {
      std::memcpy(out + (at - offset), page + at % kPage, static_cast<std::size_t>(page_end - at));
      at = page_end;
      continue;
    }
    off_t stretch_end = page_end;
    // Consecutive pages that are not held are gathered into one stretch, so the host is read once
    // for it and not once per page.
    while (stretch_end < end && held_->PageAt(stretch_end) == nullptr) {
      stretch_end = std::min(end, stretch_end + kPage);
    }
    const std::size_t want = static_cast<std::size_t>(stretch_end - at);
    const std::size_t got = ReadHost(at, out + (at - offset), want, size_);
    // Bytes past what the host has, yet within the held size, were never written, so they read as
    // zeros.
    std::memset(out + (at - offset) + got, 0, want - got);
    at = stretch_end;
  }
  // Holes are filled, so the whole span up to `end` counts as read.
  return static_cast<std::size_t>(end - offset);
}

// ---- Writing -------------------------------------------------------------------------

// A write changes the window's copy of the same bytes too, and lengthens it
// when it carries on from the window's end.
void File::KeepWindow(off_t offset, const void* buffer, std::size_t n) {
  if (window_length_ == 0) return;
  const off_t window_end = window_start_ + static_cast<off_t>(window_length_);
  const off_t end = offset + static_cast<off_t>(n);
  const off_t capacity_end = window_start_ + static_cast<off_t>(window_capacity_);
  // A write wholly before the window, or starting past its valid end, which would leave a gap,
  // leaves the window as it is.
  if (end <= window_start_ || offset > window_end) return;
  // A write that runs past the window's capacity cannot fit, so the window is emptied rather than
  // left partly stale. With capacity 512 at start 0 and length 100, a 500-byte write at 100 ends
  // at 600 > 512, and the length becomes 0.
  if (end > window_end && end > capacity_end) {
    window_length_ = 0;
    return;
  }
  const off_t first = std::max(offset, window_start_);
  std::memcpy(window_.data() + (first - window_start_),
              static_cast<const std::uint8_t*>(buffer) + (first - offset),
              static_cast<std::size_t>(end - first));
  // A write that carries on from the valid end lengthens the window; one inside it leaves the
  // length as it was.
  window_length_ = std::max(window_length_, static_cast<std::size_t>(end - window_start_));
}

void File::WriteRaw(off_t offset, const void* buffer, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  // A write that stops short is continued; the next attempt then reports
  // why (a full disk, a file-size limit), or writes the rest.
  while (done < n) {
    const ssize_t put = ::pwrite(fd_, in + done, n - done, offset + static_cast<off_t>(done));
    if (put <= 0) {
      if (put < 0 && errno == EINTR) continue;
      // pwrite returning 0 for a nonzero count is reported as a full disk.
      const int error = put < 0 ? errno : ENOSPC;
      // host_size_ keeps what did reach the host before the error, so a later size recovery starts
      // from there.
      host_size_ = std::max(host_size_, offset + static_cast<off_t>(done));
      FailWith("write", error);
    }
    done += static_cast<std::size_t>(put);
  }
  host_size_ = std::max(host_size_, offset + static_cast<off_t>(n));
}

// Adds the write to the pending run when it fits there.
bool File::Pend(off_t offset, const void* buffer, std::size_t n) {
  // A write as large as the window never pends; Write then sends it straight to the host.
  if (n >= window_capacity_) return false;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (pending_.empty()) {
    pending_start_ = offset;
    pending_.assign(in, in + n);
    return true;
  }
  const off_t pending_end = pending_start_ + static_cast<off_t>(pending_.size());
  const off_t end = offset + static_cast<off_t>(n);
  // A write joins the run only if it starts inside the run or at its end and keeps the run within
  // window_capacity_. With capacity 512 and a run over [1000, 1100), 50 bytes at 1100 make it 150
  // bytes long; a write at 1200 does not fit.
  if (offset < pending_start_ || offset > pending_end ||
      end - pending_start_ > static_cast<off_t>(window_capacity_)) {
    return false;
  }
  const auto at = static_cast<std::size_t>(offset - pending_start_);
  // A write over the run's bytes replaces them in place, so the later write wins, as it would on
  // the host.
  if (at + n > pending_.size()) pending_.resize(at + n);
  std::memcpy(pending_.data() + at, in, n);
  return true;
}

void File::Write(off_t offset, const void* buffer, std::size_t n) {
  if (n == 0) return;
  if (held_) {
    // Inside a transaction, a held file's write reaches neither the fault hook nor BeforeChange
    // here; it goes to the held pages.
    if (FileTransaction::Active()) return WriteHeld(offset, buffer, n);
    // Outside a transaction a change takes effect at once: what is held
    // first.
    Flush();
  }
  std::size_t allowed = n;
  bool cut = false;
  try {
    Fault("write");
  } catch (const ShortWrite& limit) {
    // A ShortWrite caps the write; any other exception from the hook leaves before anything is
    // changed.
    allowed = std::min(limit.bytes, n);
    cut = true;
  }
  NoteChange();
  // BeforeChange runs before any byte is pended or written, and for all n bytes even when the
  // write is cut short.
  FileTransaction::BeforeChange(*this, offset, static_cast<off_t>(n));
  if (cut) {
    // A cut write skips the run and goes to the host now, after the earlier pending bytes, so the
    // host sees writes in their order.
    FlushPending();
    WriteRaw(offset, buffer, allowed);
    // size_ follows host_size_, which WriteRaw grew only by what was written.
    size_ = std::max(size_, host_size_);
    KeepWindow(offset, buffer, allowed);
    if (allowed < n) {
      throw TableError(kErrBadArgument, "cannot write " + label_ + ": only " +
                                            std::to_string(allowed) + " of " +
                                            std::to_string(n) + " bytes were written");
    }
    return;
  }
  if (!Pend(offset, buffer, n)) {
    FlushPending();
    // When the run cannot take the write, it is flushed and the write starts a new run; only a
    // write too large to pend goes straight to the host.
    if (!Pend(offset, buffer, n)) WriteRaw(offset, buffer, n);
  }
  size_ = std::max(size_, offset + static_cast<off_t>(n));
  KeepWindow(offset, buffer, n);
}

void File::Flush() {
  if (held_ && held_->dirty()) {
    WriteOutHeld();
    // Inside a transaction the pages are clean once it commits.
    held_call_ = FileTransaction::Current();
    // When Current() gives 0 the pages are committed now; otherwise held_call_ lets CommitHeld or
    // UndoHeld find this file for that call.
    if (held_call_ == 0) held_->Commit();
  }
  FlushPending();
}

void File::FlushPending() {
  if (pending_.empty()) return;
  std::vector<std::uint8_t> run;
  // The run is swapped out before writing, so pending_ is empty whether the write succeeds or
  // throws, and the run is never written twice.
  run.swap(pending_);
  try {
    WriteRaw(pending_start_, run.data(), run.size());
  } catch (const TableError&) {
    // What the run held never reached the host: the window and the size
    // go back to what the host holds.
    window_length_ = 0;
    struct stat st {};
    // Write and KeepWindow already counted the lost run in size_ and the window, so size_ comes
    // back from fstat, or from host_size_ if fstat fails.
    size_ = fstat(fd_, &st) == 0 ? st.st_size : host_size_;
    host_size_ = size_;
    throw;
  }
}

// ---- Held writes ---------------------------------------------------------------------

void File::HoldWrites() {
  // Calling it again does nothing.
  if (held_) return;
  // The pending run goes out first, so the held pages start from the host's current bytes and
  // size.
  FlushPending();
  held_ = std::make_unique<HeldPages>(size_);
  // Listed so that CommitHeld and UndoHeld reach it; the destructor takes it off.
  HoldingFiles().push_back(this);
}

off_t File::size() const { return held_ && held_->dirty() ? held_->size() : size_; }

std::size_t File::held_bytes() const { return held_ ? held_->dirty_bytes() : 0; }

// HoldWrite compares this with the running call to tell whether anything must be kept.
void File::MarkDisposable() { disposable_call_ = FileTransaction::Current(); }

// Held pages are completed from the host.
HeldPages::Loader File::Loader() {
  // The loader is a captureless function with a context pointer, so `this` rides as the context. A
  // short read of the host fails with EIO.
  return {[](void* file, off_t at, std::uint8_t* out, std::size_t count) {
            auto* self = static_cast<File*>(file);
            if (self->ReadRaw(at, out, count) < count) self->FailWith("read", EIO);
          },
          this};
}

void File::WriteHeld(off_t offset, const void* buffer, std::size_t n) {
  HoldWrite(offset, n, HeldPages::FromMemory(buffer));
}

void File::HoldWrite(off_t offset, std::size_t n, const HeldPages::Source& source) {
  NoteChange();
  const std::uint64_t call = FileTransaction::Current();
  // held_call_ marks this file for the CommitHeld or UndoHeld of this call.
  held_call_ = call;
  // Pages that are clean are cleared to size_ first, so they start from the host's current size.
  if (!held_->dirty()) held_->Clear(size_);
  // A file the call throws away when it fails needs nothing kept, and may
  // write out what it holds at any time.
  const bool disposable = disposable_call_ == call;
  // The flag passed is false for a disposable file, whose pages need nothing kept for this call.
  held_->WriteFrom(offset, n, call, !disposable, host_size_, Loader(), source);
  // Only a disposable file is written out in the middle of a transaction when it goes over the
  // limit, and it is committed at once.
  if (disposable && held_->dirty_bytes() > held_limit) {
    WriteOutHeld();
    held_->Commit();
  }
}

bool File::WriteFrom(File& source, off_t from, off_t to, std::size_t n) {
  if (!held_ || !FileTransaction::Active()) return false;
  // Within one file only between places apart: the copy reads the source
  // as it writes.
  const off_t span = static_cast<off_t>(n);
  if (&source == this && from < to + span && to < from + span) return false;
  // Zero bytes count as handled without touching the pages.
  if (n == 0) return true;
  struct Reading {
    File& source;
    off_t from;
  } reading{source, from};
  HoldWrite(to, n, {[](void* context, std::size_t done, std::uint8_t* out, std::size_t count) {
                      auto& r = *static_cast<Reading*>(context);
                      // The source is read through Read, so the fault hook and the source's own
                      // held pages apply; `done` counts the bytes produced so far, so reading
                      // resumes at from + done.
                      if (r.source.Read(r.from + static_cast<off_t>(done), out, count) < count) {
                        r.source.FailWith("read", EIO);
                      }
                    },
                    &reading});
  return true;
}

bool File::PutHeld(std::span<const HeldWrite> writes) {
  // Only outside a transaction; inside one, writes go through Write.
  if (!held_ || FileTransaction::Active()) return false;
  // Puts row by row land in pages held already, which need no loading.
  std::size_t bytes = 0;
  bool held_already = held_->dirty();
  for (const HeldWrite& w : writes) {
    // Each write is counted as its bytes plus two whole pages, room for the partly covered page at
    // each of its ends.
    bytes += w.n + 2 * HeldPages::kPageBytes;
    // Stays true only if the pages are dirty already and every nonempty write lands in pages held
    // already.
    held_already = held_already && (w.n == 0 || held_->Holds(w.offset, w.n));
  }
  // Over the limit, false with nothing held.
  if (held_->dirty_bytes() + bytes > held_limit) return false;
  NoteChange();
  if (!held_already) {
    if (!held_->dirty()) held_->Clear(size_);
    // Every page first, so that a page the host cannot give changes nothing.
    for (std::size_t i = 0; i < writes.size(); ++i) {
      try {
        held_->Reserve(writes[i].offset, writes[i].n, host_size_, Loader());
      } catch (...) {
        // Pages reserved for the earlier writes are dropped if unchanged, so a failed load leaves
        // the held pages as they were.
        for (std::size_t j = 0; j < i; ++j) held_->DropUnchanged(writes[j].offset, writes[j].n);
        throw;
      }
    }
  }
  // Bytes are copied only once every page is reserved.
  for (const HeldWrite& w : writes) held_->Overwrite(w.offset, w.data, w.n);
  return true;
}

bool File::PutHeld(const HeldWrite& w) {
  // What PutHeld over the writes decides, for a write that needs no page
  // loaded nor any more held.
  if (held_ && held_->dirty() && w.n > 0 && held_->Holds(w.offset, w.n) &&
      held_->dirty_bytes() + w.n + 2 * HeldPages::kPageBytes <= held_limit &&
      !FileTransaction::Active()) {
    NoteChange();
    held_->Overwrite(w.offset, w.data, w.n);
    return true;
  }
  // Every other case goes through the full check over a one-element span.
  return PutHeld(std::span<const HeldWrite>(&w, 1));
}

// Every dirty page not yet written in this call to the host, in runs of
// consecutive pages, each one write as the host counts writes.
void File::WriteOutHeld() {
  const off_t end = held_->size();
  for (const HeldPages::Run& run : held_->TakeRuns()) {
    const std::size_t length = static_cast<std::size_t>(
        std::min<off_t>(end - run.offset, static_cast<off_t>(run.pages.size() * HeldPages::kPageBytes)));
    std::size_t allowed = length;
    try {
      Fault("write");
    } catch (const ShortWrite& limit) {
      // As in Write, a ShortWrite caps how much of this run reaches the host.
      allowed = std::min(limit.bytes, length);
    }
    NoteChange();
    // The transaction learns of the full run before any host byte changes.
    FileTransaction::BeforeChange(*this, run.offset, static_cast<off_t>(length));
    std::vector<iovec> pieces;
    pieces.reserve(run.pages.size());
    // The pieces cover only the first `allowed` bytes, and the last one may be partial.
    for (std::size_t i = 0; i < run.pages.size() && i * HeldPages::kPageBytes < allowed; ++i) {
      pieces.push_back({const_cast<std::uint8_t*>(run.pages[i]),
                        std::min(HeldPages::kPageBytes, allowed - i * HeldPages::kPageBytes)});
    }
    std::size_t done = 0;
    std::size_t first = 0;
    while (done < allowed) {
      // pwritev takes at most IOV_MAX pieces a call, so a long run takes several calls.
      const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
      const ssize_t put = ::pwritev(fd_, pieces.data() + first, count,
                                    run.offset + static_cast<off_t>(done));
      if (put <= 0) {
        if (put < 0 && errno == EINTR) continue;
        const int error = put < 0 ? errno : ENOSPC;
        // Both sizes record what reached the host before the error.
        host_size_ = size_ = std::max(host_size_, run.offset + static_cast<off_t>(done));
        FailWith("write", error);
      }
      done += static_cast<std::size_t>(put);
      // Past the pieces written whole; a piece written in part goes on
      // from where it stopped.
      for (auto left = static_cast<std::size_t>(put); left > 0;) {
        const std::size_t step = std::min(left, pieces[first].iov_len);
        pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + step;
        pieces[first].iov_len -= step;
        left -= step;
        if (pieces[first].iov_len == 0) ++first;
      }
    }
    host_size_ = size_ = std::max(host_size_, run.offset + static_cast<off_t>(allowed));
    // The window is updated page by page with the bytes that reached the host.
    for (std::size_t i = 0; i < run.pages.size(); ++i) {
      const off_t at = run.offset + static_cast<off_t>(i * HeldPages::kPageBytes);
      if (at >= run.offset + static_cast<off_t>(allowed)) break;
      KeepWindow(at, run.pages[i],
                 std::min<std::size_t>(HeldPages::kPageBytes,
                                       static_cast<std::size_t>(run.offset + static_cast<off_t>(allowed) - at)));
    }
    // The bytes cut off by the ShortWrite are reported as an error once the part written is
    // accounted for.
    if (allowed < length) {
      throw TableError(kErrBadArgument, "cannot write " + label_ + ": only " +
                                            std::to_string(allowed) + " of " +
                                            std::to_string(length) + " bytes were written");
    }
  }
}

void File::DropHeld() {
  if (held_) held_->Clear(size_);
}

void File::CommitHeld(std::uint64_t call) {
  // Only files whose last change came from `call` are touched; files of other calls keep their
  // pages.
  for (File* file : HoldingFiles()) {
    if (file->held_call_ == call) file->held_->Commit();
  }
}

void File::UndoHeld(std::uint64_t call) {
  for (File* file : HoldingFiles()) {
    if (file->held_call_ == call) file->held_->Undo();
  }
}

void File::DiscardPending() {
  if (pending_.empty()) return;
  pending_.clear();
  // KeepWindow may have copied the dropped run into the window, so the window is emptied and size_
  // goes back to what the host has.
  window_length_ = 0;
  size_ = host_size_;
}

void File::Truncate(off_t size) {
  // A file with dirty held pages refuses with EBUSY.
  if (held_ && held_->dirty()) FailWith("truncate", EBUSY);
  Fault("truncate");
  NoteChange();
  // Only shrinking destroys bytes, so only then is the cut tail, from size to size_, offered to
  // the transaction.
  if (size < size_) FileTransaction::BeforeChange(*this, size, size_ - size);
  // Pending bytes go out first, as any later flush of them could lengthen the file past the new
  // size.
  FlushPending();
  RestoreSize(size);
}

void File::RestoreSize(off_t size) {
  NoteChange();
  // ftruncate is retried when interrupted; any other error fails.
  while (::ftruncate(fd_, size) != 0) {
    if (errno != EINTR) FailWith("truncate", errno);
  }
  size_ = host_size_ = size;
  if (window_length_ > 0) {
    // The window keeps only bytes below the new size: start 4096, length 512 and a new size of
    // 4200 keep 104; a window at or past the new size becomes empty.
    const off_t kept = std::max<off_t>(0, size - window_start_);
    window_length_ = std::min(window_length_, static_cast<std::size_t>(kept));
  }
}

void File::Restore(off_t offset, const void* buffer, std::size_t n) {
  NoteChange();
  // Straight to the host, with neither the pending run nor the held pages in between.
  WriteRaw(offset, buffer, n);
  size_ = std::max(size_, host_size_);
  KeepWindow(offset, buffer, n);
}

void File::CopyFrom(File& source, off_t size) {
  // One buffer of at most kCopyBlock, smaller for small copies.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<off_t>(size, kCopyBlock)));
  for (off_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(kCopyBlock, size - at));
    // A short read of the source fails with EIO rather than copying a shorter file.
    if (source.Read(at, block.data(), n) < n) source.FailWith("read", EIO);
    // Each block goes through Write, so it may be held, pended or journaled like any other write.
    Write(at, block.data(), n);
    at += static_cast<off_t>(n);
  }
}

void File::Sync() {
  Fault("flush");
  Flush();
  // fsync is retried when interrupted; any other error fails.
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) FailWith("flush", errno);
  }
}

void File::Close() {
  // Held and pending bytes reach the host before the close, so their errors are reported here.
  Flush();
  if (held_) HeldPages::ReleasePool();
  const int fd = fd_;
  // fd_ becomes -1 before close, so the destructor never closes the descriptor again, even when
  // close fails.
  fd_ = -1;
  NoteChange();
  // EINTR from close is not reported as a failure.
  if (::close(fd) != 0 && errno != EINTR) FailWith("close", errno);
}

}  // namespace tables::host
