// The table library's one door into IRAF. Every call into IRAF made here runs
// inside its own error-handler level, and an error IRAF posts there comes
// back as a TableError with IRAF's code and message, so that a bad file name
// or a failed read never ends the process and never leaves an error pending.
// Nothing else in the library includes IRAF's declarations.
//
// File offsets and lengths are in 2-byte units counted from 1, as IRAF's file
// layer counts them. Library strings are arrays of 16-bit characters ended
// by 0; only the low 8 bits of each character are kept when converting.
#ifndef KELM_TABLES_CORE_IRAF_ADAPTER_H_
#define KELM_TABLES_CORE_IRAF_ADAPTER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_file.h"
#include "library_text.h"

namespace tables::iraf {

using XINT = long;
using XCHAR = short;
static_assert(sizeof(XINT) == 8, "IRAF's integers are 64-bit on this platform");

// ---- Library strings -------------------------------------------------------
std::vector<XCHAR> ToLib(std::string_view text);
std::string FromLib(const XCHAR* text, std::size_t maxch = SIZE_MAX);
// The same into `out`, whose room is used again.
void AssignFromLib(const XCHAR* text, std::size_t maxch, std::string& out);
// The same for a text in a slot of maxch + 1 characters, every one of them
// readable (a slot of a column transfer).
void AssignFromSlot(const XCHAR* slot, std::size_t maxch, std::string& out);
// Writes at most maxch characters and the ending 0 (maxch + 1 in all).
// Inline: text column gets hand every value back through it.
inline void CopyToLib(std::string_view text, XCHAR* out, long maxch) {
  if (out == nullptr) return;
  const std::size_t n = maxch < 0 ? 0 : std::min<std::size_t>(text.size(), maxch);
  WidenToLib(text.data(), out, n);
  out[n] = 0;
}

// ---- Error state -----------------------------------------------------------
// Posts code and message into IRAF's error state, as IRAF's own `error`
// does; with a handler level open this only marks the error.
void PostError(int code, const std::string& message);

// ---- Files -----------------------------------------------------------------
// Files are reached by IRAF's names (virtual file names and logical
// directories are mapped by IRAF) and, except the standard streams, read and
// written through the host's own calls: IRAF's file layer takes a write that
// stops short for success, and nothing written may be lost unseen. Every
// write is checked to its last byte and belongs to the running file
// transaction (file_transaction.h); errors name the file as the caller
// named it.
enum OpenMode : int {
  kReadOnly = 1, kReadWrite = 2, kNewFile = 5, kTempFile = 6, kNewCopy = 7,
};
// A unit of a binary file is 2 bytes, of a text file one character.
enum class FileKind : int { kText = 11, kBinary = 12 };
constexpr long kEof = -2;
constexpr long kOptionAdvice = 1;   // file-set option: access advice
constexpr long kOptionBufSize = 5;  // file-set option: buffer size in units
// IRAF's own error codes of the file layer.
constexpr int kErrCannotOpenFile = 741;
constexpr int kErrFileRead = 746;

// Modes 5, 6 and 7 create a file that must not exist yet; a failed call
// removes it again. A binary file opened for writing holds its writes
// (host_file.h); before a file is opened, what other open files hold for it
// is written out.
long OpenFile(const std::string& name, int mode, FileKind kind);
// Writes out what is pending and held (and puts a committed replacement in
// place); the handle is released whatever happens; a replacement not yet
// committed is removed.
void CloseFile(long fd);
// Releases the handle without writing out what the file holds: the file of
// a failed change. A replacement not in place is removed.
void DiscardFile(long fd);
// Reads up to `units` units at the current position; returns the number
// read, 0 at end of file. A binary file ending in half a unit gives that
// unit with a 0 byte.
long ReadUnits(long fd, void* buffer, long units);
void WriteUnits(long fd, const void* buffer, long units);
// `units` units of binary file `from_fd` from unit `from` on, written into
// binary file `to_fd` from unit `to` on, as reads and writes at those
// places would, without a buffer between, when `to_fd` holds what the
// running transaction writes and `from_fd` has the units. False, and
// nothing done, otherwise.
bool CopyUnits(long from_fd, long from, long to_fd, long to, long units);
void SeekUnit(long fd, long unit);
// Writes what the file holds back (host_file.h) out to the host, and puts
// a committed replacement in place.
void FlushFile(long fd);
// The file's buffer alone to the host: what a binary file holds in memory
// across calls stays held until its flush point, as reads see it anyway.
void FlushBuffer(long fd);
// A new file, open for reading and writing, that is to take the place of
// the file `name` leads to (replacement_file.h); errors name `name`.
long BeginReplacement(const std::string& name, FileKind kind);
// Puts it in that place now, or when the running transaction commits; the
// handle stays the file's under its new name. A binary file's replacement
// waits for its next flush point (FlushFile, CloseFile, or the end of a
// call holding more than the held limit): until then the file it replaces
// keeps what it held at its last flush point.
void CommitReplacement(long fd);
// Closes the handle once the running transaction has committed (at once
// without one), ignoring a failure: for a file whose content is safe
// elsewhere.
void CloseFileAtCommit(long fd);
// The same without writing out what the file holds: a file whose content
// another file has taken over.
void DiscardFileAtCommit(long fd);
// The bytes the file holds in memory (host_file.h).
std::size_t HeldBytes(long fd);
// The bytes of the file the host holds (what was last written out to it).
std::size_t StoredBytes(long fd);
// Writes units into what a file that holds its writes holds, in one step
// that needs no transaction (host::File::PutHeld); false, and nothing
// written, when the file does not hold its writes or the writes would have
// to wait for a flush point.
struct UnitWrite {
  long unit = 0;
  const void* buffer = nullptr;
  long units = 0;
};
bool PutHeld(long fd, std::span<const UnitWrite> writes);
bool PutHeld(long fd, const UnitWrite& write);
// Deletes the file now, or when the running transaction commits.
void DeleteFile(const std::string& name);
// Copies file `from` to a new file `to`.
void CopyFile(const std::string& from, const std::string& to);
long FileBufferSize(long fd);
// Counts every operation that may change what a file position holds
// (writes, opens, closes, renames, deletes), so that data read ahead can
// tell whether it is still what the file holds.
std::uint64_t FileChangeCount();
void SetFileOption(long fd, long option, long value);
bool IsStandardStream(const std::string& name);
// The host's own name of a file (for libraries that open files themselves):
// a logical directory or node in front mapped by IRAF, the rest whole.
std::string HostName(const std::string& name);
// HostName as an absolute path.
std::string ExpandName(const std::string& name);
// A list file named in a selector ("@name"): a file of the host, named as
// IRAF names files, opened on a descriptor of its own for this one reading
// and closed with it. IRAF's text files would map some names (such as
// "unix-stdout") onto the process's own streams, and closing such a file
// closes the stream for the rest of the process.
class ListFile {
 public:
  // Error 741 "Cannot open file (<name>)" when it cannot be opened for
  // reading (a directory cannot).
  explicit ListFile(const std::string& name);
  ~ListFile();
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  // The whole content; error 746 "File read error (<name>)" when a read
  // fails.
  std::string ReadAll();

 private:
  std::string name_;
  int fd_ = -1;
};
void WriteStderr(const std::string& text);

// ---- Tokenizers --------------------------------------------------------------
// IRAF's token classes (ctotok).
enum TokenType : int {
  kTokIdentifier = 1, kTokNumber = 2, kTokOperator = 3, kTokPunctuation = 4,
  kTokString = 5, kTokCharCon = 6, kTokEos = 7, kTokNewline = 8,
  kTokUnknown = 9,
};
struct Token {
  int type = kTokEos;
  std::string text;
};
// `ip` is the 1-based position in `text` (a library string with its 0).
Token NextToken(const std::vector<XCHAR>& text, long& ip);
// The next blank-delimited or quoted word (ctowrd); empty when none.
std::string NextWord(const std::vector<XCHAR>& text, long& ip);
// The same, at most maxch characters of it, returning ctowrd's count of the
// characters taken from the text (0 when no word is left).
long NextWord(const std::vector<XCHAR>& text, long& ip, std::string& word,
              long maxch);
// An integer at ip (ctoi); false when none could be read. Numbers as
// values are read by number_text.h, never here.
bool ReadInt(const std::vector<XCHAR>& text, long& ip, long& value);

// IRAF's pattern matcher (patmake / patmatch).
class Pattern {
 public:
  // False when the pattern does not compile.
  bool Compile(const std::string& pattern);
  bool Matches(const std::string& text) const;

 private:
  std::vector<XCHAR> compiled_;
};

// ---- Formatted print -----------------------------------------------------------
// Booleans and texts through IRAF's formatter, with IRAF's own codes (%b,
// %s, ...). Numbers are printed and read by number_text.h, whose digits
// are exact where IRAF's are not; texts are read as booleans by
// element_access.h. A format IRAF refuses is a TableError, never the end of
// the process.
std::string FormatBool(const std::string& format, bool value);
std::string FormatText(const std::string& format, const std::string& value);

// ---- Test seam ---------------------------------------------------------------
// Called with the name of each file operation ("open", "read", "write",
// "seek", "flush", "close", "tempname", "rename", "delete", "copy",
// "truncate") before it runs; a hook that throws makes the operation fail
// with that error, and one that throws ShortWrite from a "write" makes it
// stop after that many bytes. Pass an empty function to remove it.
using FaultHook = host::FaultHook;
using ShortWrite = host::ShortWrite;
void SetFaultHook(FaultHook hook);

}  // namespace tables::iraf

#endif  // KELM_TABLES_CORE_IRAF_ADAPTER_H_
