#include "held_pages.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tables::host {
namespace {

// Bytes of one page a call keeps in pieces before it keeps the page whole.
constexpr std::size_t kPiecesPerPage = HeldPages::kPageBytes / 8;
// Free pages kept for reuse, at most (64 MiB).
constexpr std::size_t kPoolPages = 4096;

std::vector<std::unique_ptr<std::uint8_t[]>>& Pool() {
  static auto* pool = new std::vector<std::unique_ptr<std::uint8_t[]>>;  // lives as long as the process
  return *pool;
}

}  // namespace

void HeldPages::ReleasePool() {
  Pool().clear();
  Pool().shrink_to_fit();
}

std::unique_ptr<std::uint8_t[]> HeldPages::NewPage() {
  auto& pool = Pool();
  if (pool.empty()) return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kPageBytes]);
  std::unique_ptr<std::uint8_t[]> page = std::move(pool.back());
  pool.pop_back();
  return page;
}

void HeldPages::FreePage(std::unique_ptr<std::uint8_t[]> bytes) {
  if (Pool().size() < kPoolPages) Pool().push_back(std::move(bytes));
}

HeldPages::Page& HeldPages::Held(std::size_t p, std::size_t at, std::size_t length,
                                 off_t host_size, const Loader& load) {
  if (p >= pages_.size()) pages_.resize(std::max(p + 1, pages_.size() + pages_.size() / 2));
  if (pages_[p]) return *pages_[p];
  auto page = std::make_unique<Page>();
  page->bytes = NewPage();
  std::uint8_t* bytes = page->bytes.get();
  const off_t start = static_cast<off_t>(p * kPageBytes);
  const std::size_t from_host =
      start < host_size ? static_cast<std::size_t>(std::min<off_t>(host_size - start, kPageBytes)) : 0;
  // What the host does not have is a hole or beyond the end: zeros. Bytes
  // the write covers need neither.
  if (from_host > 0 && !(at == 0 && length >= from_host)) load.read(load.context, start, bytes, from_host);
  if (at > from_host) std::memset(bytes + from_host, 0, at - from_host);
  const std::size_t tail = std::max(from_host, at + length);
  std::memset(bytes + tail, 0, kPageBytes - tail);
  pages_[p] = std::move(page);
  return *pages_[p];
}

void HeldPages::BeginCall(std::uint64_t call) {
  if (call_ == call) return;
  call_ = call;
  call_size_ = size_;
  ForgetLog();
}

// Keeps what bytes [at, at + length) of page p hold before the running call
// changes them.
void HeldPages::Keep(std::size_t p, Page& page, std::size_t at, std::size_t length,
                     std::uint64_t call) {
  if (page.kept_whole == call) return;
  // The write that follows covers these bytes of the page.
  const std::size_t written_end = at + length;
  if (!page.dirty) {
    // The host has the page as it was: dropping it puts it back.
    kept_.push_back({Kept::kWasClean, p, 0, 0, 0});
    page.kept_whole = call;
    return;
  }
  // Bytes from the size at the start of the call on were nothing then.
  const off_t start = static_cast<off_t>(p * kPageBytes);
  if (start + static_cast<off_t>(at) >= call_size_) return;
  length = std::min<std::size_t>(length, static_cast<std::size_t>(call_size_ - start) - at);
  if (page.kept_call != call) {
    page.kept_call = call;
    page.kept_small = 0;
  }
  if (page.kept_small + length > kPiecesPerPage) {
    // The page's memory goes to the log as it is, and the page goes on in
    // a copy: no log that grows by a page at a time.
    // Only the bytes the write leaves are copied (a page moved whole copies
    // none).
    page.kept_whole = call;
    std::unique_ptr<std::uint8_t[]> copy = NewPage();
    std::memcpy(copy.get(), page.bytes.get(), at);
    std::memcpy(copy.get() + written_end, page.bytes.get() + written_end, kPageBytes - written_end);
    kept_.push_back({Kept::kWhole, p, 0, static_cast<std::uint32_t>(kPageBytes), whole_.size()});
    whole_.push_back(std::exchange(page.bytes, std::move(copy)));
    return;
  }
  page.kept_small += length;
  const std::size_t arena = arena_.size();
  arena_.insert(arena_.end(), page.bytes.get() + at, page.bytes.get() + at + length);
  kept_.push_back({Kept::kBytes, p, static_cast<std::uint32_t>(at),
                   static_cast<std::uint32_t>(length), arena});
}

void HeldPages::Reserve(off_t offset, std::size_t n, off_t host_size, const Loader& load) {
  if (n == 0) return;
  const std::size_t first = static_cast<std::size_t>(offset) / kPageBytes;
  const std::size_t last = static_cast<std::size_t>(offset + static_cast<off_t>(n) - 1) / kPageBytes;
  try {
    for (std::size_t p = first; p <= last; ++p) {
      const off_t start = static_cast<off_t>(p * kPageBytes);
      const std::size_t within = p == first ? static_cast<std::size_t>(offset - start) : 0;
      const std::size_t end = std::min<off_t>(offset + static_cast<off_t>(n) - start, kPageBytes);
      Held(p, within, end - within, host_size, load);
    }
  } catch (...) {
    DropUnchanged(offset, n);
    throw;
  }
}

HeldPages::Source HeldPages::FromMemory(const void* data) {
  return {[](void* bytes, std::size_t done, std::uint8_t* out, std::size_t count) {
            std::memcpy(out, static_cast<const std::uint8_t*>(bytes) + done, count);
          },
          const_cast<void*>(data)};
}

void HeldPages::Write(off_t offset, const void* data, std::size_t n, std::uint64_t call,
                      bool undoable, off_t host_size, const Loader& load) {
  WriteFrom(offset, n, call, undoable, host_size, load, FromMemory(data));
}

void HeldPages::WriteFrom(off_t offset, std::size_t n, std::uint64_t call, bool undoable,
                          off_t host_size, const Loader& load, const Source& source) {
  if (n == 0) return;
  if (undoable) BeginCall(call);
  // Every page is held before any byte changes, so that a page the host
  // cannot give leaves the write undone.
  Reserve(offset, n, host_size, load);
  try {
    CopyIn(offset, n, call, undoable, source);
  } catch (...) {
    DropUnchanged(offset, n);
    throw;
  }
}

// A page that a write would have covered whole is held without loading it:
// when the write fails before it reaches the page, the page goes, and the
// host's bytes are the page's again.
void HeldPages::DropUnchanged(off_t offset, std::size_t n) {
  const std::size_t first = static_cast<std::size_t>(offset) / kPageBytes;
  const std::size_t last = static_cast<std::size_t>(offset + static_cast<off_t>(n) - 1) / kPageBytes;
  for (std::size_t p = first; p <= last && p < pages_.size(); ++p) {
    if (pages_[p] && !pages_[p]->dirty) Drop(p);
  }
}

void HeldPages::CopyIn(off_t offset, std::size_t n, std::uint64_t call, bool undoable,
                       const Source& source) {
  if (n == 0) return;
  const std::size_t first = static_cast<std::size_t>(offset) / kPageBytes;
  const std::size_t last = static_cast<std::size_t>(offset + static_cast<off_t>(n) - 1) / kPageBytes;
  std::size_t done = 0;
  for (std::size_t p = first; p <= last; ++p) {
    const std::size_t within = p == first ? static_cast<std::size_t>(offset) % kPageBytes : 0;
    const std::size_t take = std::min(n - done, kPageBytes - within);
    Page& page = *pages_[p];
    if (undoable) Keep(p, page, within, take, call);
    // Marked before the copy: a source that fails part-way leaves the page
    // to be written again or put back, never taken for clean.
    Changed(page);
    source.copy(source.context, done, page.bytes.get() + within, take);
    done += take;
  }
  size_ = std::max(size_, offset + static_cast<off_t>(n));
}

std::vector<HeldPages::Run> HeldPages::TakeRuns() {
  std::vector<Run> runs;
  const std::size_t last = size_ == 0 ? 0 : (static_cast<std::size_t>(size_) - 1) / kPageBytes + 1;
  for (std::size_t p = 0; p < std::min(last, pages_.size()); ++p) {
    Page* page = pages_[p].get();
    if (page == nullptr || !page->dirty || page->written) continue;
    if (runs.empty() || runs.back().offset + static_cast<off_t>(runs.back().pages.size() * kPageBytes) !=
                            static_cast<off_t>(p * kPageBytes)) {
      runs.push_back({static_cast<off_t>(p * kPageBytes), {}});
    }
    runs.back().pages.push_back(page->bytes.get());
    page->written = true;
    written_.push_back(p);
  }
  return runs;
}

void HeldPages::Drop(std::size_t p) {
  if (p >= pages_.size() || !pages_[p]) return;
  if (pages_[p]->dirty) --dirty_pages_;
  FreePage(std::move(pages_[p]->bytes));
  pages_[p].reset();
}

void HeldPages::Commit() {
  for (std::size_t p : written_) {
    if (p < pages_.size() && pages_[p] && pages_[p]->written) Drop(p);
  }
  written_.clear();
  call_ = 0;
  ForgetLog();
}

void HeldPages::Undo() {
  for (auto kept = kept_.rbegin(); kept != kept_.rend(); ++kept) {
    if (kept->kind == Kept::kWasClean) {
      Drop(kept->page);
    } else if (kept->kind == Kept::kWhole) {
      FreePage(std::exchange(pages_[kept->page]->bytes, std::move(whole_[kept->arena])));
    } else {
      std::memcpy(pages_[kept->page]->bytes.get() + kept->at, arena_.data() + kept->arena,
                  kept->length);
    }
  }
  if (call_ != 0) CutTo(call_size_);
  for (std::size_t p : written_) {
    if (p < pages_.size() && pages_[p]) pages_[p]->written = false;
  }
  written_.clear();
  call_ = 0;
  ForgetLog();
}

void HeldPages::ForgetLog() {
  kept_.clear();
  arena_.clear();
  for (auto& bytes : whole_) {
    if (bytes) FreePage(std::move(bytes));
  }
  whole_.clear();
}

void HeldPages::CutTo(off_t size) {
  size_ = size;
  const std::size_t first_beyond = (static_cast<std::size_t>(size) + kPageBytes - 1) / kPageBytes;
  for (std::size_t p = first_beyond; p < pages_.size(); ++p) Drop(p);
  const std::size_t within = static_cast<std::size_t>(size) % kPageBytes;
  const std::size_t p = static_cast<std::size_t>(size) / kPageBytes;
  if (within != 0 && p < pages_.size() && pages_[p]) {
    std::memset(pages_[p]->bytes.get() + within, 0, kPageBytes - within);
  }
}

void HeldPages::Clear(off_t size) {
  for (std::size_t p = 0; p < pages_.size(); ++p) Drop(p);
  pages_.clear();
  dirty_pages_ = 0;
  written_.clear();
  call_ = 0;
  ForgetLog();
  size_ = size;
}

}  // namespace tables::host
