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
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_seam.h"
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
// written through the file's pager (pager.h): every handle of the process
// on one file shares it, what calls write is held until a flush point, and
// a flush point reaches the host whole or not at all. Errors name the file
// as the caller named it.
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

// Modes 5, 6 and 7 make a new file that takes its name at its first flush
// point (no file may have the name, then or now); a failed call removes it.
long OpenFile(const std::string& name, int mode, FileKind kind);
// A flush point (a new file takes its name), then the handle goes whatever
// happens.
void CloseFile(long fd);
// Releases the handle without a flush point: what it wrote stays held for
// the file's other handles, or goes with the last.
void DiscardFile(long fd);
// Reads up to `units` units at the current position; returns the number
// read, 0 at end of file. A binary file ending in half a unit gives that
// unit with a 0 byte.
long ReadUnits(long fd, void* buffer, long units);
void WriteUnits(long fd, const void* buffer, long units);
// Up to n bytes of a text file at the current position, as they are, into
// `buffer`; returns the bytes read, 0 at end of file. A text file's units
// are its bytes: this is ReadUnits without widening them to characters.
std::size_t ReadText(long fd, char* buffer, std::size_t n);
// n bytes written into a text file at the current position, as they are:
// WriteUnits without narrowing characters to them.
void WriteText(long fd, const char* text, std::size_t n);
// `units` units of binary file `from_fd` from unit `from` on, written into
// binary file `to_fd` from unit `to` on, as reads and writes at those
// places would, without a buffer between. False, and nothing done, when a
// file is not a binary file of the host, the source does not have the
// units, or the two places overlap within one file.
bool CopyUnits(long from_fd, long from, long to_fd, long to, long units);
void SeekUnit(long fd, long unit);
// The file's size becomes `units` units (cut, or grown with zeros).
void TruncateFile(long fd, long units);
// A flush point of the file: what it holds reaches the host (at the end
// of the running call), and a new file takes its name.
void FlushFile(long fd);
// A new file, open for reading and writing, that takes the place of the
// file `name` leads to at its first flush point; errors name `name`.
long BeginReplacement(const std::string& name, FileKind kind);
// Whether a new file (modes 5 to 7, BeginReplacement) has taken its name.
bool TookItsName(long fd);
// The bytes the file holds in memory.
std::size_t HeldBytes(long fd);
// The bytes of the file the host holds (what the last flush point left);
// for the standard input read as text, the size of the file it is, if any.
std::size_t StoredBytes(long fd);
// Writes units into what a file holds, in one step that needs no
// transaction (host::Pager::PutHeld); false, and nothing written, when the
// writes would have to wait for a call.
struct UnitWrite {
  long unit = 0;
  const void* buffer = nullptr;
  long units = 0;
};
bool PutHeld(long fd, std::span<const UnitWrite> writes);
bool PutHeld(long fd, const UnitWrite& write);
// A count of the file's head that moves on when another handle of the
// same file changes it (host::Pager::head_version).
std::shared_ptr<std::uint64_t> HeadVersion(long fd);
// Deletes the file now, or when the running transaction commits.
void DeleteFile(const std::string& name);
// Copies file `from` to a new file `to`, which takes its name when the
// running call commits.
void CopyFile(const std::string& from, const std::string& to);
// Whether the file a name leads to is open in this process.
bool IsOpen(const std::string& name);
// The writer's lock of the file a name leads to, held for as long as this
// lives (what a dead writer's journal says is done first, as a writer's
// open does), so that no other process opens the file for writing until
// a rename or deletion has changed or removed its name. Another process
// writing it is an OpenRefused; a file that is not there, or that this
// process may not write, is left to the operation to report.
class WriterLock {
 public:
  explicit WriterLock(const std::string& name);
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  std::shared_ptr<void> file_;
};
// Gives file `from` the new name `to` in one step where the host can (one
// file system, `to` free), after what a dead writer's journal says is
// done; false, and nothing changed, where it cannot.
bool RenameFile(const std::string& from, const std::string& to);
long FileBufferSize(long fd);
// A count of the changes to what file `fd` holds, through any of its
// handles, so that data read ahead can tell whether it is still what the
// file holds.
std::uint64_t FileChangeCount(long fd);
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
