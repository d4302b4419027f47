// The one place through which the table library reads and writes a file
// of the host: a pager per file, shared by every handle of the process
// that opens the same file (device and inode), so that they all see one
// state.
//
// What calls write is held in memory, a page at a time, and reaches the
// host at a flush point (Flush; the table layer makes the close,
// tbtflu and the process's exit flush points). A flush point is atomic
// against a process that dies at any instant: before a page of the file
// as the last flush point left it is overwritten, its old bytes go to the
// file's rollback journal (journal.h), which counts until the flush point
// is complete (and then waits, retired, for the next). So the host holds,
// at every instant, the last flush point, a flush point in progress with
// the journal to undo it, or a committed one that only waits to be cut to
// its size; the file's next opener finishes or undoes what the journal
// says (recovery.h).
//
// Between processes (table_lock.h): a pager open for writing holds the
// file's writer lock from its open to its last handle's close; one open
// for reading holds a share of the read lock as long, and so sees one flush
// point. A writer takes the read lock, exclusive, before it overwrites or
// cuts anything of the last flush point, and holds it while its journal
// counts.
//
// Memory: the pages held for a file are bounded (HeldLimit(), 8 MiB). A
// call that would hold more writes pages out as it goes, protected by the
// journal; see "Undo" for when its end becomes a flush point. What a call
// keeps for its undo grows with the pages it holds, not with those it
// wrote out. Beside the pages, their index takes a pointer for each page
// up to the furthest one held since the last flush point (8 bytes per 16
// KiB of the file: half a MiB per GiB), and goes at each flush point.
//
// Undo. A pager undoes failures in one of two ways:
//  - kCall (binary tables and every new file): a call of the library that
//    fails changes nothing. Between calls the host holds exactly the last
//    flush point and no journal counts; what calls wrote since is held.
//    A failed call gives back the pages as they were before it (the bytes
//    it overwrote are kept in memory), and plays the journal back when it
//    had to write pages out. A call that had to write pages out, or asked
//    for a flush point, ends with one: then its pages and every page held
//    before it reach the host together. A new file keeps no journal: a
//    call that fails after it wrote over bytes the host held when the
//    call began leaves it broken (RefuseIfBroken): neither read nor
//    written again, and it never takes its name.
//  - kFlushPoint (FITS files, whose library keeps state of its own that
//    cannot be taken back call by call): pages are written out whenever
//    memory asks for it, and a failure takes the file back to its last
//    flush point (Rollback), which the caller reports.
//
// A new file (Create) takes its name at its first flush point: until then
// it is written under a temporary name beside the name it will take
// (side_files.h), so that a process that dies leaves no part of it under
// that name, and nobody else sees it: what is written over its bytes
// needs no journal. At its placement it is given the permission bits (and
// owner, where the process may set it) of the file it replaces, made to
// reach the disk first when it replaces a file or something is deleted in
// its favour, renamed in one step, and the directory synced. It holds its
// writer lock from the start, and keeps it under its name.
//
// A write that fails on the host (a full disk, a file-size limit, a write
// that stops short) is an error naming the file; what was held stays
// held, so that a later flush point may still write it.
#ifndef KELM_TABLES_STORAGE_PAGER_H_
#define KELM_TABLES_STORAGE_PAGER_H_

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "file_transaction.h"
#include "host_seam.h"
#include "table_error.h"
#include "table_lock.h"

namespace tables::host {

class Journal;

// The bytes of pages a pager holds, at most, before it writes some out
// (8 MiB; tests make it smaller).
inline std::size_t held_limit = 8 << 20;
inline std::size_t HeldLimit() { return held_limit; }
inline void SetHeldLimit(std::size_t bytes) { held_limit = bytes; }

class Pager : public std::enable_shared_from_this<Pager> {
 public:
  static constexpr std::size_t kPageBytes = 16 * 1024;
  enum class Undo { kCall, kFlushPoint };

  // The pager of an existing file, shared with every other opener of it in
  // this process (a forked child opens its own). Its opener first sees to a journal beside it
  // (recovery.h); what keeps the file from being opened (another process
  // writes it, a journal that may not be played back) is an OpenRefused.
  // Errors name the file by `label` (the name the caller knows it by).
  static std::shared_ptr<Pager> Open(const std::string& path, const std::string& label,
                                     bool writable);
  // A new file, to take the name `path` leads to at its first flush point.
  // With `must_be_new` no file may have that name, now or then; otherwise
  // the new file replaces the one there (links followed).
  static std::shared_ptr<Pager> Create(const std::string& path, const std::string& label,
                                       bool must_be_new);
  // Whether a handle of this process names the file at `path`.
  static bool IsOpen(const std::string& path);
  // The handles that name the file (the file layer's open files, the FITS
  // driver's sessions) count themselves here.
  void AddHandle() { ++handles_; }
  void DropHandle() { --handles_; }
  // The end of the process: every journal of this process's pagers that
  // counts for nothing goes, so that beside the files stays only what a
  // next writer needs.
  static void RemoveIdleJournals();

  // What is held and not written out is dropped; a journal stays for the
  // next writer, and a new file that never took its name is removed.
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // ---- Reading and writing ---------------------------------------------------------
  // Up to n bytes at `offset`; fewer only at the end of the file.
  std::size_t Read(off_t offset, void* buffer, std::size_t n);
  // n bytes at `offset`, held (the file grows as they need).
  void Write(off_t offset, const void* data, std::size_t n);
  // n bytes of another file (or of this one, at places that do not overlap)
  // from `from` on, written at `to`, with no buffer between.
  void WriteFrom(Pager& source, off_t from, off_t to, std::size_t n);
  // The file's size becomes `size` (cut, or grown with zeros).
  void Truncate(off_t size);
  off_t size() const { return size_; }

  // Writes in one step outside any call: all are held, or (an error, or
  // false) none is. False when a call runs, or the writes would take the
  // file past what it may hold.
  struct HeldWrite {
    off_t offset = 0;
    const void* data = nullptr;
    std::size_t n = 0;
  };
  bool PutHeld(std::span<const HeldWrite> writes);
  // The same for one write, at its quickest where it lands in a page held
  // already (an element put row by row). Inline: it runs for every value.
  bool PutHeld(const HeldWrite& write) {
    const std::size_t p = static_cast<std::size_t>(write.offset) / kPageBytes;
    const std::size_t within = static_cast<std::size_t>(write.offset) % kPageBytes;
    if (write.n == 0 || within + write.n > kPageBytes || p >= pages_.size() || !pages_[p] ||
        FileTransaction::Active() || held_bytes() + write.n > HeldLimit()) {
      return PutHeld(std::span<const HeldWrite>(&write, 1));
    }
    Changed();
    CopyInto(pages_[p]->bytes.get() + within, write.data, write.n);
    const off_t end = write.offset + static_cast<off_t>(write.n);
    if (end > size_) size_ = end;
    return true;
  }

  // ---- Flush points -----------------------------------------------------------------
  // Everything held reaches the host, atomically against a crash, and a new
  // file takes its name. Inside a call of a kCall file the flush point is
  // the call's end: it is done when the call commits, or undone with it.
  void Flush();
  // Back to the last flush point: what is held is dropped, and what was
  // written out since is undone.
  void Rollback();

  // ---- Calls (for FileTransaction) --------------------------------------------------
  // The running call changed the file; these end its part in it. Prepare
  // writes out what the call's end must (a flush point: everything held);
  // Commit is the flush point's commit point. Either may fail, and Undo
  // then gives the file back its state before the call. Finish does what
  // follows a commit point (the file cut to its size, the journal
  // removed); it never fails: what the host refuses there, the committed
  // journal finishes later.
  void PrepareEndOfCall();
  void CommitEndOfCall();
  void FinishEndOfCall();
  void UndoCall();
  // A new file whose placement the call's end makes: the two steps, as
  // above (Place fails only where the host does). A new name that a later
  // step of the same call fails is taken back (Unplace).
  bool placement_due() const { return placement_ && place_at_end_; }
  void PreparePlacement(bool must_reach_disk);
  void Place();
  bool replaces() const;
  void Unplace();
  // A new file the failed call made: removed, whatever holds it.
  void Abandon();

  // ---- Settings and state ----------------------------------------------------------
  void set_undo(Undo undo) { undo_ = undo; }
  Undo undo() const { return undo_; }
  bool placed() const { return !placement_; }
  std::size_t held_bytes() const { return held_pages_ * kPageBytes; }
  // The bytes the host holds of the file (as the last flush point left it).
  off_t stored_size() const { return flush_size_; }
  // The read window, in bytes (at least 512, rounded up to 512).
  std::size_t window_bytes() const { return window_capacity_; }
  void set_window_bytes(std::size_t bytes);
  const std::string& path() const { return path_; }
  const std::string& label() const { return label_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // A count that moves on whenever a handle other than the one that writes
  // may have to read again what it keeps of the file (its head).
  // (Shared, so that a descriptor may keep it past the file's close.)
  const std::shared_ptr<std::uint64_t>& head_version() const { return head_version_; }
  // A count that moves on whenever what the file holds may have changed,
  // through any handle of this process: what was read of it before may be
  // stale.
  std::uint64_t changes() const { return changes_; }

  [[noreturn]] void FailWith(const std::string& what, int error) const;
  void RefuseIfBroken() const;

 private:
  struct Page {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t call = 0;        // the call that last changed it
    std::uint32_t kept_small = 0;  // bytes of it that call kept in pieces
    bool kept_whole = false;       // that call keeps the page whole
    bool made = false;             // that call made it (from the host's bytes)
  };
  // What the running call changed, to give it back (Undo::kCall).
  struct Kept {
    enum Kind : std::uint8_t { kNew, kBytes, kWhole } kind;
    std::size_t page;
    std::uint32_t at, length;  // kBytes: within the page, old bytes in kept_bytes_
    std::size_t where;         // kBytes: in kept_bytes_; kWhole: in kept_pages_
  };
  struct Placement;

  Pager(int fd, std::string path, std::string label, const struct stat& st);
  static void Register(const std::shared_ptr<Pager>& pager);
  // A reader's pager made a writer's: the file open again for writing,
  // under the writer's lock.
  void BecomeWriter(const std::string& label);
  // The read lock, exclusive, before the last flush point's bytes are
  // overwritten or cut; given back once no journal counts.
  void BeginOverwrite();
  void EndOverwriteIfDone();

  bool protects() const { return writable_ && !placement_; }
  // A copy of n bytes, with no call into the C library for the sizes of a
  // single value (an element put copies one millions of times).
  static void CopyInto(std::uint8_t* to, const void* from, std::size_t n) {
    switch (n) {
      case 2: std::memcpy(to, from, 2); break;
      case 4: std::memcpy(to, from, 4); break;
      case 8: std::memcpy(to, from, 8); break;
      default: std::memcpy(to, from, n); break;
    }
  }
  void Changed() {
    ++changes_;
    NoteChange();
  }
  void BeginCall();
  // The page, made (and filled from the host where the bytes [at, at +
  // length) of it leave what the host has) when not held yet; `made` says
  // whether it was.
  Page& Hold(std::size_t p, std::size_t at, std::size_t length, bool& made);
  // Keeps what page p holds at [at, at + length) before the running call
  // changes it.
  void KeepForCall(std::size_t p, Page& page, bool made, std::size_t at, std::size_t length);
  // Keeps the page whole for the running call before a write of [at, at +
  // length) of it: its memory goes to the log, the page goes on in new
  // memory with the bytes the write leaves.
  void KeepWhole(std::size_t p, Page& page, std::size_t at, std::size_t length);
  // The page leaves memory (written out, or cut off); the running call
  // keeps what it held before the call when it needs it for its undo.
  void Release(std::size_t p);
  void WriteHeld(off_t offset, std::size_t n, const std::uint8_t* data, Pager* source, off_t from);
  // Writes pages out when more than the limit is held.
  void MakeRoom();
  // Writes the pages to the host, their flush-point bytes to the journal
  // first; they stay held, for the caller to let go.
  void WriteOut(std::vector<std::size_t> pages);
  // What the void stands for made true on the host before anything is
  // written past it: host bytes past the void read as zeros. (A protected
  // file is cut only once its flush point commits.)
  void ApplyVoid();
  void EnsureJournal();
  bool Journaled(std::size_t p) const;
  // The flush point's bytes of those of the pages (sorted) that hold bytes
  // of the flush point and are not journaled yet to the journal, a run of
  // consecutive pages at a time; they count once the journal is sealed,
  // and are then marked (MarkJournaled) with the pages returned.
  std::vector<std::size_t> KeepInJournal(const std::vector<std::size_t>& pages);
  void MarkJournaled(const std::vector<std::size_t>& pages);
  // The commit point of a flush point whose pages are written.
  void CommitPoint();
  // The steps of a committed flush point after its commit point: the cut
  // and the journal's retirement.
  void FinishCommitted();
  // The journal of an undone flush point counts for nothing again.
  void RetireJournal();
  void DropPage(std::size_t p);
  void DropAll();
  std::size_t ReadHost(off_t offset, void* buffer, std::size_t n);
  void ForgetCall();
  // The pages as the running call's kept records had them before it.
  void RestoreKept();

  int fd_;
  std::unique_ptr<TableLock> lock_;
  bool overwriting_ = false;  // the read lock is held exclusive
  bool writable_ = false;
  // The process that opened it: a forked child neither shares it nor
  // removes its journal.
  pid_t opener_ = ::getpid();
  std::string path_, label_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Undo undo_ = Undo::kCall;
  std::shared_ptr<std::uint64_t> head_version_ = std::make_shared<std::uint64_t>(0);
  int handles_ = 0;
  std::uint64_t changes_ = 0;

  off_t size_ = 0;        // as readers see it
  off_t host_size_ = 0;   // what the host file holds
  off_t flush_size_ = 0;  // the host's size at the last flush point
  off_t void_from_ = 0;   // host bytes from here on are not the file's

  std::vector<std::unique_ptr<Page>> pages_;  // held pages, by number
  std::size_t held_pages_ = 0;

  std::unique_ptr<Journal> journal_;       // while the host is past the last flush point
  std::unique_ptr<Journal> committed_;     // a committed journal whose retirement waits
  std::unique_ptr<Journal> idle_journal_;  // retired, for the next flush point
  std::vector<bool> journaled_;       // pages whose flush-point bytes the journal keeps
  bool flush_requested_ = false;      // the running call's end is a flush point
  bool flush_prepared_ = false;       // and its pages are written
  bool place_at_end_ = false;         // a new file takes its name at the call's end

  // The running call (Undo::kCall).
  std::uint64_t call_ = 0;
  off_t call_size_ = 0, call_void_from_ = 0;
  off_t call_host_bytes_ = 0;  // the file's bytes the host held when it began
  // A new file's call wrote over bytes the host held when it began, which
  // nothing keeps: it cannot be undone. A new file whose call failed so is
  // broken: it is neither read nor written again, and never takes its name.
  bool beyond_undo_ = false;
  bool broken_ = false;
  std::vector<Kept> kept_;
  std::vector<std::uint8_t> kept_bytes_;
  std::vector<std::unique_ptr<std::uint8_t[]>> kept_pages_;

  std::unique_ptr<Placement> placement_;  // a new file before it has its name
  std::string unplace_path_;              // the new name the running call's placement made

  std::size_t window_capacity_ = 64 * 1024;
  std::vector<std::uint8_t> window_;
  off_t window_start_ = 0;
  std::size_t window_length_ = 0;
};

// The path a name finally leads to through symbolic links (the name itself
// when it is not a link, or when the links go round in a circle). A link the
// system would not follow (link_path.h) is a TableError naming it.
std::string FollowLinks(const std::string& path);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_PAGER_H_
