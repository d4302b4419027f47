#include "iraf_adapter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "file_transaction.h"
#include "pager.h"
#include "side_files.h"
#include "table_error.h"

namespace {
using tables::iraf::XCHAR;
using tables::iraf::XINT;
}  // namespace

extern "C" {
XINT xerpsh_(void);
XINT xerpoi_(void);
XINT smark_(XINT* sp);
XINT sfree_(XINT* sp);
XINT errget_(XCHAR* message, XINT* maxch);
XINT xerror_(XINT* code, XCHAR* message);
XINT xfopen_(XCHAR* name, XINT* mode, XINT* type);
XINT xfcloe_(XINT* fd);
XINT xfread_(XINT* fd, XCHAR* buffer, XINT* maxchars);
XINT xfwrie_(XINT* fd, XCHAR* buffer, XINT* nchars);
XINT xfseek_(XINT* fd, XINT* offset);
XINT xffluh_(XINT* fd);
XINT fmapfn_(XCHAR* vfn, XCHAR* osfn, XINT* maxch);
XINT fstati_(XINT* fd, XINT* what);
XINT fseti_(XINT* fd, XINT* what, XINT* value);
XINT fstdfe_(XCHAR* name, XINT* fd);
XINT ctotok_(XCHAR* text, XINT* ip, XCHAR* token, XINT* maxch);
XINT ctowrd_(XCHAR* text, XINT* ip, XCHAR* word, XINT* maxch);
XINT ctoi_(XCHAR* text, XINT* ip, XINT* value);
XINT patmae_(XCHAR* pattern, XCHAR* compiled, XINT* size);
XINT patmah_(XCHAR* text, XCHAR* compiled);
XINT sprinf_(XCHAR* out, XINT* maxch, XCHAR* format);
XINT pargb_(XINT* value);
XINT pargsr_(XCHAR* value);
XINT sscan_(XCHAR* text);
XINT gargb_(XINT* value);
XINT nscan_(void);
// IRAF's count of the virtual-file-name descriptors open (its common block
// vfncom).
extern struct {
  XINT open;
} vfncom_;
}

namespace tables::iraf {
namespace {

constexpr XINT kWorkLength = 1023;  // IRAF's SZ_LINE

void Touch(std::string_view operation) { host::Fault(operation); }

// The posted error as a TableError. IRAF's scratch stack goes back to mark
// first: a failing IRAF procedure returns without releasing what it took
// from it, and a failure the library recovers from (a probe, a test for
// access) would otherwise keep that storage for the rest of the process.
[[noreturn]] void ThrowPosted(XINT mark) {
  sfree_(&mark);
  std::vector<XCHAR> message(kWorkLength + 1, 0);
  XINT maxch = kWorkLength;
  XINT code = errget_(message.data(), &maxch);
  throw TableError(static_cast<int>(code), FromLib(message.data()));
}

// Runs one IRAF call inside its own handler level; a posted error becomes a
// TableError and is no longer pending in IRAF.
template <class F>
auto Guarded(F&& call) {
  XINT mark = 0;
  smark_(&mark);
  xerpsh_();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    if (xerpoi_()) ThrowPosted(mark);
  } else {
    auto result = call();
    if (xerpoi_()) ThrowPosted(mark);
    return result;
  }
}

}  // namespace

std::vector<XCHAR> ToLib(std::string_view text) {
  std::vector<XCHAR> out(text.size() + 1, 0);
  WidenToLib(text.data(), out.data(), text.size());
  return out;
}

std::string FromLib(const XCHAR* text, std::size_t maxch) {
  std::string out;
  AssignFromLib(text, maxch, out);
  return out;
}

void AssignFromLib(const XCHAR* text, std::size_t maxch, std::string& out) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < maxch && text[n] != 0) ++n;
  }
  out.resize(n);
  NarrowFromLib(text, out.data(), n);
}

void AssignFromSlot(const XCHAR* slot, std::size_t maxch, std::string& out) {
  const std::size_t n = slot == nullptr ? 0 : TextLengthInSlot(slot, maxch);
  out.resize(n);
  NarrowFromLib(slot, out.data(), n);
}

void PostError(int code, const std::string& message) {
  XINT xcode = code;
  std::vector<XCHAR> text = ToLib(message);
  xerror_(&xcode, text.data());
}

namespace {

// One open file: a pager of the host's file, or one of IRAF's standard
// streams.
struct OpenedFile {
  std::shared_ptr<host::Pager> file;
  bool writes = false;  // opened for writing: its close is a flush point
  XINT stream = 0;
  // The standard input read as text: read from the host's descriptor in
  // the caller's blocks, as a file is, not through the stream's units.
  bool standard_input_text = false;
  FileKind kind = FileKind::kBinary;
  off_t position = 0;  // bytes
};

std::map<long, OpenedFile>& OpenFiles() {
  static auto* files = new std::map<long, OpenedFile>;  // lives as long as the process
  return *files;
}

long next_handle = 1;

// The file looked up last: a loop of element calls names the same one
// again and again. Entries of the map stay where they are until erased.
long last_fd = 0;
OpenedFile* last_opened = nullptr;

OpenedFile& LookUp(long fd) {
  auto found = OpenFiles().find(fd);
  if (found == OpenFiles().end()) {
    throw TableError(kErrBadArgument, "file " + std::to_string(fd) + " is not open");
  }
  last_fd = fd;
  last_opened = &found->second;
  return found->second;
}

inline OpenedFile& Opened(long fd) {
  if (fd == last_fd && last_opened != nullptr) [[likely]] return *last_opened;
  return LookUp(fd);
}

// Removes the file from the open files and gives it to the caller.
OpenedFile TakeOpened(std::map<long, OpenedFile>::iterator found) {
  if (found->first == last_fd) last_opened = nullptr;
  OpenedFile opened = std::move(found->second);
  OpenFiles().erase(found);
  if (opened.file) opened.file->DropHandle();
  return opened;
}

long Adopt(OpenedFile opened) {
  if (opened.file) opened.file->AddHandle();
  const long handle = next_handle++;
  OpenFiles().emplace(handle, std::move(opened));
  return handle;
}

off_t UnitBytes(FileKind kind) { return kind == FileKind::kBinary ? 2 : 1; }

// IRAF's buffer sizes: its default (as the pager's read window starts) and
// those for its access advice, in units.
constexpr long kAdviceRandom = 1, kAdviceSequential = 2;
constexpr long kDefaultBufferUnits = 32768;

// Closes a standard stream's handle.
void CloseStream(OpenedFile& opened) {
  XINT xfd = opened.stream;
  Guarded([&] { xfcloe_(&xfd); });
}

}  // namespace

long OpenFile(const std::string& name, int mode, FileKind kind) {
  OpenedFile opened;
  opened.kind = kind;
  if (IsStandardStream(name)) {
    Touch("open");
    host::NoteChange();
    std::vector<XCHAR> xname = ToLib(name);
    XINT xmode = mode, xtype = static_cast<XINT>(kind);
    opened.stream = Guarded([&] { return xfopen_(xname.data(), &xmode, &xtype); });
    opened.standard_input_text = name == "STDIN" && kind == FileKind::kText && mode == kReadOnly;
    return Adopt(std::move(opened));
  }
  const std::string host_name = HostName(name);
  opened.writes = mode != kReadOnly;
  if (mode == kReadOnly || mode == kReadWrite) {
    opened.file = host::Pager::Open(host_name, name, mode == kReadWrite);
  } else if (mode == kNewFile || mode == kTempFile || mode == kNewCopy) {
    opened.file = host::Pager::Create(host_name, name, true);
  } else {
    throw TableError(kErrBadArgument, "cannot open " + name + ": unknown mode " +
                                          std::to_string(mode));
  }
  return Adopt(std::move(opened));
}

void CloseFile(long fd) {
  auto found = OpenFiles().find(fd);
  if (found == OpenFiles().end()) return;
  OpenedFile opened = TakeOpened(found);
  Touch("close");
  host::NoteChange();
  if (opened.stream != 0) return CloseStream(opened);
  // What other handles of the file hold is theirs to write out: the close
  // of a reader writes nothing.
  if (opened.writes) opened.file->Flush();
}

void DiscardFile(long fd) {
  auto found = OpenFiles().find(fd);
  if (found == OpenFiles().end()) return;
  OpenedFile opened = TakeOpened(found);
  host::NoteChange();
  if (opened.stream != 0) CloseStream(opened);
}

long ReadUnits(long fd, void* buffer, long units) {
  OpenedFile& opened = Opened(fd);
  if (units <= 0) return 0;
  if (opened.stream != 0) {
    Touch("read");
    XINT xfd = opened.stream, xunits = units;
    XINT n = Guarded(
        [&] { return xfread_(&xfd, static_cast<XCHAR*>(buffer), &xunits); });
    return n == kEof ? 0 : n;
  }
  if (opened.kind == FileKind::kText) {
    std::vector<char> bytes(static_cast<std::size_t>(units));
    const std::size_t n = opened.file->Read(opened.position, bytes.data(), bytes.size());
    auto* out = static_cast<XCHAR*>(buffer);
    WidenToLib(bytes.data(), out, n);
    opened.position += static_cast<off_t>(n);
    return static_cast<long>(n);
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const std::size_t n = opened.file->Read(opened.position, bytes, 2 * static_cast<std::size_t>(units));
  // A file that ends in half a unit gives the whole unit.
  if (n % 2 != 0) bytes[n] = 0;
  opened.position += static_cast<off_t>(n + n % 2);
  return static_cast<long>((n + 1) / 2);
}

std::size_t ReadText(long fd, char* buffer, std::size_t n) {
  OpenedFile& opened = Opened(fd);
  if (n == 0) return 0;
  if (opened.standard_input_text) {
    for (;;) {
      host::Fault("read");
      const ssize_t got = ::read(STDIN_FILENO, buffer, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) {
        throw TableError(kErrBadArgument, "cannot read STDIN: " + host::ErrorText(errno));
      }
    }
  }
  if (opened.stream != 0) {
    std::vector<XCHAR> units(n);
    const long got = ReadUnits(fd, units.data(), static_cast<long>(n));
    if (got <= 0) return 0;
    NarrowFromLib(units.data(), buffer, static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
  }
  const std::size_t got = opened.file->Read(opened.position, buffer, n);
  opened.position += static_cast<off_t>(got);
  return got;
}

void WriteText(long fd, const char* text, std::size_t n) {
  OpenedFile& opened = Opened(fd);
  if (n == 0) return;
  if (opened.stream != 0) {
    const std::vector<XCHAR> units = ToLib(std::string_view(text, n));
    WriteUnits(fd, units.data(), static_cast<long>(n));
    return;
  }
  opened.file->Write(opened.position, text, n);
  opened.position += static_cast<off_t>(n);
}

void WriteUnits(long fd, const void* buffer, long units) {
  OpenedFile& opened = Opened(fd);
  if (units <= 0) return;
  if (opened.stream != 0) {
    Touch("write");
    host::NoteChange();
    XINT xfd = opened.stream, xunits = units;
    // IRAF's write does not modify its buffer; its prototype is not const.
    auto* data = const_cast<XCHAR*>(static_cast<const XCHAR*>(buffer));
    Guarded([&] { xfwrie_(&xfd, data, &xunits); });
    return;
  }
  if (opened.kind == FileKind::kText) {
    const auto* in = static_cast<const XCHAR*>(buffer);
    std::string bytes(static_cast<std::size_t>(units), '\0');
    NarrowFromLib(in, bytes.data(), bytes.size());
    opened.file->Write(opened.position, bytes.data(), bytes.size());
    opened.position += static_cast<off_t>(bytes.size());
    return;
  }
  const std::size_t n = 2 * static_cast<std::size_t>(units);
  opened.file->Write(opened.position, buffer, n);
  opened.position += static_cast<off_t>(n);
}

bool CopyUnits(long from_fd, long from, long to_fd, long to, long units) {
  OpenedFile& source = Opened(from_fd);
  OpenedFile& target = Opened(to_fd);
  const auto binary = [](const OpenedFile& f) {
    return f.stream == 0 && f.file && f.kind == FileKind::kBinary;
  };
  if (units <= 0 || from < 1 || to < 1 || !binary(source) || !binary(target)) return false;
  const off_t from_byte = static_cast<off_t>(from - 1) * 2, to_byte = static_cast<off_t>(to - 1) * 2;
  const std::size_t n = 2 * static_cast<std::size_t>(units);
  const off_t span = static_cast<off_t>(n);
  // A source too short is the reader's error, found as reads find it; a
  // copy within one file reads what it writes.
  if (source.file->size() < from_byte + span) return false;
  if (source.file == target.file && from_byte < to_byte + span && to_byte < from_byte + span) return false;
  Touch("seek");
  target.file->WriteFrom(*source.file, from_byte, to_byte, n);
  source.position = from_byte + span;
  target.position = to_byte + span;
  return true;
}

void SeekUnit(long fd, long unit) {
  OpenedFile& opened = Opened(fd);
  Touch("seek");
  if (opened.stream != 0) {
    XINT xfd = opened.stream, offset = unit;
    Guarded([&] { xfseek_(&xfd, &offset); });
    return;
  }
  if (unit == kEof) {
    opened.position = opened.file->size();
  } else if (unit >= 1) {
    opened.position = static_cast<off_t>(unit - 1) * UnitBytes(opened.kind);
  } else {
    throw TableError(kErrBadArgument, "Seek error on file " + opened.file->label());
  }
}

void TruncateFile(long fd, long units) {
  OpenedFile& opened = Opened(fd);
  if (opened.stream != 0 || units < 0) {
    throw TableError(kErrBadArgument, "cannot truncate file " + std::to_string(fd));
  }
  opened.file->Truncate(static_cast<off_t>(units) * UnitBytes(opened.kind));
}

void FlushFile(long fd) {
  OpenedFile& opened = Opened(fd);
  Touch("flush");
  if (opened.stream != 0) {
    XINT xfd = opened.stream;
    Guarded([&] { xffluh_(&xfd); });
  } else {
    opened.file->Flush();
  }
}

long BeginReplacement(const std::string& name, FileKind kind) {
  OpenedFile opened;
  opened.kind = kind;
  opened.writes = true;
  opened.file = host::Pager::Create(HostName(name), name, false);
  return Adopt(std::move(opened));
}

bool TookItsName(long fd) {
  OpenedFile& opened = Opened(fd);
  return opened.file && opened.file->placed();
}

bool PutHeld(long fd, std::span<const UnitWrite> writes) {
  OpenedFile& opened = Opened(fd);
  constexpr std::size_t kMostWrites = 4;
  if (!opened.file || writes.size() > kMostWrites) return false;
  // Filled only as far as the writes go: a put of one element passes here
  // millions of times.
  union Bytes {
    Bytes() {}
    host::Pager::HeldWrite at[kMostWrites];
  } bytes;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const UnitWrite& w = writes[i];
    if (w.unit < 1 || w.units < 0) return false;
    bytes.at[i] = {static_cast<off_t>(w.unit - 1) * 2, w.buffer, 2 * static_cast<std::size_t>(w.units)};
  }
  return opened.file->PutHeld(std::span<const host::Pager::HeldWrite>(bytes.at, writes.size()));
}

bool PutHeld(long fd, const UnitWrite& w) {
  OpenedFile& opened = Opened(fd);
  if (!opened.file || w.unit < 1 || w.units < 0) return false;
  return opened.file->PutHeld(
      host::Pager::HeldWrite{static_cast<off_t>(w.unit - 1) * 2, w.buffer, 2 * static_cast<std::size_t>(w.units)});
}

std::size_t HeldBytes(long fd) {
  OpenedFile& opened = Opened(fd);
  return opened.file ? opened.file->held_bytes() : 0;
}

std::size_t StoredBytes(long fd) {
  OpenedFile& opened = Opened(fd);
  if (opened.standard_input_text) {
    // A file given as the standard input has a size; a pipe has none.
    struct stat st {};
    return ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size)
                                                                   : 0;
  }
  return opened.file ? static_cast<std::size_t>(opened.file->stored_size()) : 0;
}

std::shared_ptr<std::uint64_t> HeadVersion(long fd) {
  OpenedFile& opened = Opened(fd);
  return opened.file ? opened.file->head_version() : nullptr;
}

bool IsOpen(const std::string& name) { return host::Pager::IsOpen(HostName(name)); }

WriterLock::WriterLock(const std::string& name) {
  if (IsStandardStream(name)) return;
  const std::string path = HostName(name);
  if (::access(path.c_str(), F_OK) != 0) return;
  try {
    file_ = host::Pager::Open(path, name, true);
  } catch (const host::OpenRefused&) {
    throw;
  } catch (const TableError&) {
  }
}

WriterLock::~WriterLock() = default;

bool RenameFile(const std::string& from, const std::string& to) {
  const std::string old_path = host::FollowLinks(HostName(from)), new_path = HostName(to);
  // A journal goes with the name it lies beside: what it says is done
  // first (the open of a writer does it). The writer's lock is held until
  // the file has its new name: a writer that opened in between would put
  // its journal beside the old one.
  const std::shared_ptr<host::Pager> writer = host::Pager::Open(old_path, from, true);
  host::RemoveLeftovers(new_path);
  Touch("rename");
  host::NoteChange();
  if (::renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) != 0) return false;
  // Done: the sync only hastens the new name to the disk.
  try {
    host::SyncDirectoryOf(new_path, to);
  } catch (const TableError&) {
  }
  return true;
}

void DeleteFile(const std::string& name) {
  Touch("delete");
  const std::string host_name = HostName(name);
  if (access(host_name.c_str(), F_OK) != 0) {
    throw TableError(kErrBadArgument, "cannot delete " + name + ": " + host::ErrorText(errno));
  }
  if (FileTransaction::DeferDeletion(host_name, name)) return;
  host::NoteChange();
  if (unlink(host_name.c_str()) != 0) {
    throw TableError(kErrBadArgument, "cannot delete " + name + ": " + host::ErrorText(errno));
  }
}

void CopyFile(const std::string& from, const std::string& to) {
  Touch("copy");
  FileTransaction transaction;
  std::shared_ptr<host::Pager> in = host::Pager::Open(HostName(from), from, false);
  std::shared_ptr<host::Pager> out = host::Pager::Create(HostName(to), to, true);
  out->WriteFrom(*in, 0, 0, static_cast<std::size_t>(in->size()));
  out->Flush();
  transaction.Commit();
}

std::uint64_t FileChangeCount(long fd) {
  OpenedFile& opened = Opened(fd);
  return opened.file ? opened.file->changes() : host::ChangeCount();
}

long FileBufferSize(long fd) {
  OpenedFile& opened = Opened(fd);
  if (opened.stream != 0) {
    XINT xfd = opened.stream, what = kOptionBufSize;
    return Guarded([&] { return fstati_(&xfd, &what); });
  }
  return static_cast<long>(opened.file->window_bytes() / static_cast<std::size_t>(UnitBytes(opened.kind)));
}

void SetFileOption(long fd, long option, long value) {
  OpenedFile& opened = Opened(fd);
  if (opened.stream != 0) {
    XINT xfd = opened.stream, what = option, xvalue = value;
    Guarded([&] { fseti_(&xfd, &what, &xvalue); });
    return;
  }
  const auto unit = static_cast<std::size_t>(UnitBytes(opened.kind));
  if (option == kOptionBufSize) {
    opened.file->set_window_bytes(static_cast<std::size_t>(std::max(value, 1L)) * unit);
  } else if (option == kOptionAdvice) {
    // IRAF's sizes for the advice: 8 blocks for random access, 8 default
    // buffers for sequential access.
    const long units = value == kAdviceRandom       ? 2048
                       : value == kAdviceSequential ? 8 * kDefaultBufferUnits
                                                    : kDefaultBufferUnits;
    opened.file->set_window_bytes(static_cast<std::size_t>(units) * unit);
  }
}

bool IsStandardStream(const std::string& name) {
  std::vector<XCHAR> xname = ToLib(name);
  XINT fd = 0;
  return Guarded([&] { return fstdfe_(xname.data(), &fd); }) != 0;
}

namespace {

// A name IRAF cannot map leaves the descriptor it opened for the name
// counted as open: while any is, IRAF gives every later name a descriptor
// of its own (about 6 KB) instead of the one it keeps for reuse, and the
// failing ones are never freed. No descriptor is open between calls into
// IRAF, so after a failed mapping the count goes back to none.
template <class F>
void GuardedMapping(F&& call) {
  try {
    Guarded(call);
  } catch (...) {
    vfncom_.open = 0;
    throw;
  }
}

}  // namespace

// Only a logical directory ("ldir$rest", the "$" before any "/") or a
// node ("node!rest") in front of a name needs IRAF's mapping, and only that
// part is mapped: IRAF would also shorten a long file name (to 127
// characters before its extension, 255 in all) and drop its blanks, naming
// another file. The rest of the name is the host's as it is given.
std::string HostName(const std::string& name) {
  const std::size_t mapped = name.find_first_of("$!");
  if (mapped == std::string::npos || name.find('/') < mapped) return name;
  std::vector<XCHAR> xprefix = ToLib(name.substr(0, mapped + 1));
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xmax = kWorkLength;
  GuardedMapping([&] { fmapfn_(xprefix.data(), out.data(), &xmax); });
  // IRAF returns the host's name packed, one byte per char.
  const char* packed = reinterpret_cast<const char*>(out.data());
  return std::string(packed, strnlen(packed, 2 * kWorkLength)) + name.substr(mapped + 1);
}

std::string ExpandName(const std::string& name) {
  const std::filesystem::path host(HostName(name));
  return std::filesystem::absolute(host).lexically_normal().string();
}

ListFile::ListFile(const std::string& name) : name_(name) {
  Touch("open");
  const std::string host = HostName(name);
  fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) throw TableError(kErrCannotOpenFile, "Cannot open file (" + name + ")");
}

ListFile::~ListFile() { ::close(fd_); }

std::string ListFile::ReadAll() {
  std::string content;
  char block[4096];
  for (;;) {
    Touch("read");
    const ssize_t n = ::read(fd_, block, sizeof block);
    if (n == 0) return content;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TableError(kErrFileRead, "File read error (" + name_ + ")");
    content.append(block, static_cast<std::size_t>(n));
  }
}

void WriteStderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

Token NextToken(const std::vector<XCHAR>& text, long& ip) {
  std::vector<XCHAR> in = text;  // IRAF's prototype is not const
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xip = ip, xmax = kWorkLength;
  Token token;
  token.type = static_cast<int>(
      Guarded([&] { return ctotok_(in.data(), &xip, out.data(), &xmax); }));
  token.text = FromLib(out.data());
  ip = xip;
  return token;
}

std::string NextWord(const std::vector<XCHAR>& text, long& ip) {
  std::vector<XCHAR> in = text;
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT xip = ip, xmax = kWorkLength;
  XINT n = Guarded([&] { return ctowrd_(in.data(), &xip, out.data(), &xmax); });
  ip = xip;
  return n > 0 ? FromLib(out.data()) : std::string();
}

long NextWord(const std::vector<XCHAR>& text, long& ip, std::string& word,
              long maxch) {
  // Text tables take every value through here: the word's room is kept
  // from call to call, and the text is only read (ctowrd writes the word
  // alone), so it is not copied.
  static auto& out = *new std::vector<XCHAR>(kWorkLength + 1);  // lives as long as the process
  const XINT limit = std::clamp<XINT>(maxch, 0, kWorkLength);
  XINT xmax = limit;
  out[0] = 0;
  XINT xip = ip;
  XINT n = Guarded(
      [&] { return ctowrd_(const_cast<XCHAR*>(text.data()), &xip, out.data(), &xmax); });
  ip = xip;
  if (n > 0) {
    AssignFromLib(out.data(), static_cast<std::size_t>(limit), word);
  } else {
    word.clear();
  }
  return n;
}

bool ReadInt(const std::vector<XCHAR>& text, long& ip, long& value) {
  std::vector<XCHAR> in = text;
  XINT xip = ip, xvalue = 0;
  XINT n = Guarded([&] { return ctoi_(in.data(), &xip, &xvalue); });
  ip = xip;
  if (n <= 0) return false;
  value = xvalue;
  return true;
}

bool Pattern::Compile(const std::string& pattern) {
  std::vector<XCHAR> in = ToLib(pattern);
  compiled_.assign(kWorkLength + 1, 0);
  XINT size = kWorkLength;
  XINT n = Guarded([&] { return patmae_(in.data(), compiled_.data(), &size); });
  if (n < 0) {
    compiled_.clear();
    return false;
  }
  return true;
}

bool Pattern::Matches(const std::string& text) const {
  if (compiled_.empty()) return false;
  std::vector<XCHAR> in = ToLib(text);
  std::vector<XCHAR> pattern = compiled_;
  return Guarded([&] { return patmah_(in.data(), pattern.data()); }) > 0;
}

namespace {

template <class Argument>
std::string FormatWith(const std::string& format, Argument&& argument) {
  std::vector<XCHAR> xformat = ToLib(format);
  std::vector<XCHAR> out(kWorkLength + 1, 0);
  XINT maxch = kWorkLength;
  Guarded([&] {
    sprinf_(out.data(), &maxch, xformat.data());
    argument();
  });
  return FromLib(out.data());
}

}  // namespace

std::string FormatBool(const std::string& format, bool value) {
  XINT x = value ? 1 : 0;
  return FormatWith(format, [&] { pargb_(&x); });
}

std::string FormatText(const std::string& format, const std::string& value) {
  std::vector<XCHAR> x = ToLib(value);
  return FormatWith(format, [&] { pargsr_(x.data()); });
}

void SetFaultHook(FaultHook hook) { host::SetFaultHook(std::move(hook)); }

}  // namespace tables::iraf
