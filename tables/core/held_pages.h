// The memory behind a file's write-behind (host_file.h): what a file holds
// as its callers see it, page by page, where that differs from the host or
// was read to be changed; and, for the call that is running, what it takes
// to put the pages back as they were before the call.
//
// A page is dirty when it holds bytes the host does not have yet, and
// written once it went to the host in the running call without changing
// since; only when the call commits does a written page become clean again,
// so that a call that fails after writing still finds every byte it has to
// write again. Clean pages are not kept.
//
// The undo log of the running call is kept in memory: a page that was clean
// is dropped (the host still has what it held), a few bytes of a dirty page
// are kept as they were, and a dirty page changed in larger parts is kept
// whole once (its memory, the page going on in a copy). Bytes beyond the
// size at the start of the call need nothing kept: putting the size back
// drops them. Held bytes beyond the size are zeros, as the host reads a
// hole.
#ifndef KELM_TABLES_CORE_HELD_PAGES_H_
#define KELM_TABLES_CORE_HELD_PAGES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tables::host {

class HeldPages {
 public:
  static constexpr std::size_t kPageBytes = 16 * 1024;

  // `size`: the file's size, as the host holds it.
  explicit HeldPages(off_t size) : size_(size) {}

  off_t size() const { return size_; }
  bool dirty() const { return dirty_pages_ > 0; }
  std::size_t dirty_bytes() const { return dirty_pages_ * kPageBytes; }

  // Reads the host's bytes of a page that is not held yet: `n` bytes at
  // `offset` (those the host has), into `out`.
  struct Loader {
    void (*read)(void* context, off_t offset, std::uint8_t* out, std::size_t n);
    void* context;
  };

  // Copies n bytes into the pages at `offset`, loading the pages they only
  // partly cover. `call` numbers the running call (0: none); with `undoable`
  // what the bytes overwrite is kept for Undo.
  void Write(off_t offset, const void* data, std::size_t n, std::uint64_t call, bool undoable,
             off_t host_size, const Loader& load);
  // Where the bytes of a write come from: n of them, from `done` bytes into
  // the write on, copied to `out`. It may throw.
  struct Source {
    void (*copy)(void* context, std::size_t done, std::uint8_t* out, std::size_t n);
    void* context;
  };
  // The n bytes at `data`.
  static Source FromMemory(const void* data);
  // Write, with the bytes taken from `source` straight into the pages. A
  // source that throws part-way leaves the pages it reached changed: the
  // running call's undo log puts them back (or, for a write that is not
  // undoable, the file is thrown away).
  void WriteFrom(off_t offset, std::size_t n, std::uint64_t call, bool undoable, off_t host_size,
                 const Loader& load, const Source& source);
  // Holds the pages n bytes at `offset` fall on, loading what the host has
  // of them where the bytes do not cover them: a write of exactly those
  // bytes then cannot fail.
  void Reserve(off_t offset, std::size_t n, off_t host_size, const Loader& load);
  // Drops the pages n bytes at `offset` fall on that hold nothing the host
  // does not have: after a write that failed before it reached them, a
  // page Reserve held for it without loading goes again.
  void DropUnchanged(off_t offset, std::size_t n);
  // Whether one held page holds all n bytes at `offset` (n > 0): a write of
  // them needs no Reserve. Inline: an element put asks it for every value.
  bool Holds(off_t offset, std::size_t n) const {
    const std::size_t p = static_cast<std::size_t>(offset) / kPageBytes;
    return static_cast<std::size_t>(offset) % kPageBytes + n <= kPageBytes && p < pages_.size() &&
           pages_[p] != nullptr;
  }
  // Write outside any call (nothing kept for Undo) into pages that Reserve
  // or Holds found held: it cannot fail. Inline for the bytes of one cell
  // in one page.
  void Overwrite(off_t offset, const void* data, std::size_t n) {
    const std::size_t within = static_cast<std::size_t>(offset) % kPageBytes;
    if (n == 0 || within + n > kPageBytes) return CopyIn(offset, n, 0, false, FromMemory(data));
    Page& page = *pages_[static_cast<std::size_t>(offset) / kPageBytes];
    std::memcpy(page.bytes.get() + within, data, n);
    Changed(page);
    if (offset + static_cast<off_t>(n) > size_) size_ = offset + static_cast<off_t>(n);
  }

  // The held page that holds `offset`, nullptr when none.
  const std::uint8_t* PageAt(off_t offset) const {
    const std::size_t p = static_cast<std::size_t>(offset) / kPageBytes;
    return p < pages_.size() && pages_[p] ? pages_[p]->bytes.get() : nullptr;
  }

  // The dirty pages not yet written in the running call, as runs of
  // consecutive pages: each run's first byte and the pages' memory (the
  // last may reach beyond the size). Marks them written.
  struct Run {
    off_t offset = 0;
    std::vector<const std::uint8_t*> pages;
  };
  std::vector<Run> TakeRuns();

  // The running call committed: written pages are clean and dropped, the
  // undo log is forgotten.
  void Commit();
  // The running call failed: every page as it was before it, none written.
  void Undo();
  // Every page dropped, dirty or not (the file's content is no longer this
  // file's concern); the size becomes `size`.
  void Clear(off_t size);

  // Gives the free pages kept for reuse back to the system.
  static void ReleasePool();

 private:
  struct Page {
    std::unique_ptr<std::uint8_t[]> bytes;
    bool dirty = false;
    bool written = false;
    std::uint64_t kept_whole = 0;  // the call whose log holds this page whole
    std::size_t kept_small = 0;    // bytes of it kept in pieces by that call
    std::uint64_t kept_call = 0;   // the call kept_small counts for
  };
  struct Kept {
    enum Kind : std::uint8_t { kWasClean, kBytes, kWhole } kind;
    std::size_t page;
    std::uint32_t at, length;  // within the page
    std::size_t arena;         // where the old bytes are: in arena_, or whole_ for kWhole
  };

  // The page, made (and filled from the host where the write at [at, at +
  // length) of it leaves bytes the host has) when not held yet.
  Page& Held(std::size_t p, std::size_t at, std::size_t length, off_t host_size,
             const Loader& load);
  // Page memory comes from and goes back to a pool shared by every file:
  // a file rewritten while it grows gives its pages to the next rewrite.
  static std::unique_ptr<std::uint8_t[]> NewPage();
  static void FreePage(std::unique_ptr<std::uint8_t[]> bytes);
  void Keep(std::size_t p, Page& page, std::size_t at, std::size_t length, std::uint64_t call);
  void Changed(Page& page) {
    if (!page.dirty) {
      page.dirty = true;
      ++dirty_pages_;
    }
    page.written = false;
  }
  // Write's copy into pages already held.
  void CopyIn(off_t offset, std::size_t n, std::uint64_t call, bool undoable, const Source& source);
  void BeginCall(std::uint64_t call);
  void ForgetLog();
  void Drop(std::size_t p);
  void CutTo(off_t size);

  std::vector<std::unique_ptr<Page>> pages_;  // by page number
  std::size_t dirty_pages_ = 0;
  off_t size_;
  std::vector<std::size_t> written_;  // pages written in the running call
  // The running call's undo log.
  std::uint64_t call_ = 0;
  off_t call_size_ = 0;
  std::vector<Kept> kept_;
  std::vector<std::uint8_t> arena_;
  std::vector<std::unique_ptr<std::uint8_t[]>> whole_;  // pages kept whole, as they were
};

}  // namespace tables::host

#endif  // KELM_TABLES_CORE_HELD_PAGES_H_
