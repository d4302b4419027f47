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
#include <string>
#include <string_view>
#include <vector>

namespace tables::iraf {

using XINT = long;
using XCHAR = short;
static_assert(sizeof(XINT) == 8, "IRAF's integers are 64-bit on this platform");

// ---- Library strings -------------------------------------------------------
std::vector<XCHAR> ToLib(std::string_view text);
std::string FromLib(const XCHAR* text, std::size_t maxch = SIZE_MAX);
// The same into `out`, whose room is used again.
void AssignFromLib(const XCHAR* text, std::size_t maxch, std::string& out);
// Writes at most maxch characters and the ending 0 (maxch + 1 in all).
// Inline: text column gets hand every value back through it.
inline void CopyToLib(std::string_view text, XCHAR* out, long maxch) {
  if (out == nullptr) return;
  const std::size_t n = maxch < 0 ? 0 : std::min<std::size_t>(text.size(), maxch);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<XCHAR>(static_cast<unsigned char>(text[i]));
  }
  out[n] = 0;
}

// ---- Error state -----------------------------------------------------------
// Posts code and message into IRAF's error state, as IRAF's own `error`
// does; with a handler level open this only marks the error.
void PostError(int code, const std::string& message);

// ---- Files -----------------------------------------------------------------
enum OpenMode : int {
  kReadOnly = 1, kReadWrite = 2, kNewFile = 5, kTempFile = 6, kNewCopy = 7,
};
enum class FileKind : int { kText = 11, kBinary = 12 };
constexpr long kEof = -2;
constexpr long kOptionAdvice = 1;   // file-set option: access advice
constexpr long kOptionBufSize = 5;  // file-set option: buffer size in units

long OpenFile(const std::string& name, int mode, FileKind kind);
void CloseFile(long fd);
// Reads up to `units` 2-byte units at the current position; returns the
// number read, 0 at end of file.
long ReadUnits(long fd, void* buffer, long units);
void WriteUnits(long fd, const void* buffer, long units);
void SeekUnit(long fd, long unit);
void FlushFile(long fd);
// A name no file has yet, in the same directory as `file`, for a file that
// will later replace it (IRAF's unique-name service on "<directory>tbl").
std::string TempNameBeside(const std::string& file);
// Puts the file `from` in the place of `to` in one step (the host's rename
// of the mapped names): `to` is never missing, even when the rename fails.
void ReplaceFile(const std::string& from, const std::string& to);
void DeleteFile(const std::string& name);
// Copies file `from` to a new file `to` of the same kind (IRAF's fcopy).
void CopyFile(const std::string& from, const std::string& to);
long FileBufferSize(long fd);
// Counts every operation that may change what a file position holds
// (writes, opens, closes, renames, deletes), so that data read ahead can
// tell whether it is still what the file holds.
std::uint64_t FileChangeCount();
void SetFileOption(long fd, long option, long value);
bool IsStandardStream(const std::string& name);
// The name with IRAF's logical directories expanded (a host path name).
std::string ExpandName(const std::string& name, std::size_t maxch);
// The host's own name of a file (for libraries that open files themselves).
std::string HostName(const std::string& name);
// The whole content of a text file, read through IRAF's file layer.
std::string ReadTextFile(const std::string& name);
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
// An integer at ip (ctoi); false when none could be read.
bool ReadInt(const std::vector<XCHAR>& text, long& ip, long& value);
// A number at ip as ctod, ctor and ctol read it (blanks skipped, INDEF
// read as the undefined value, sexagesimal accepted by ctod and ctor);
// false when nothing could be read.
bool ReadDouble(const std::vector<XCHAR>& text, long& ip, double& value);
bool ReadReal(const std::vector<XCHAR>& text, long& ip, float& value);
bool ReadLong(const std::vector<XCHAR>& text, long& ip, long& value);

// IRAF's pattern matcher (patmake / patmatch).
class Pattern {
 public:
  // False when the pattern does not compile.
  bool Compile(const std::string& pattern);
  bool Matches(const std::string& text) const;

 private:
  std::vector<XCHAR> compiled_;
};

// ---- Formatted print and scan ------------------------------------------------
// One value through IRAF's formatter, with IRAF's own codes (%b, %h, %m, %t,
// ...); undefined values print as INDEF. A format IRAF refuses is a
// TableError, never the end of the process.
std::string FormatDouble(const std::string& format, double value);
std::string FormatReal(const std::string& format, float value);
std::string FormatInt(const std::string& format, long value);
std::string FormatBool(const std::string& format, bool value);
std::string FormatText(const std::string& format, const std::string& value);

// The first item of `text` through IRAF's formatted scanner; false when it
// could not be read (the value is then left alone). "INDEF" reads as the
// undefined value of the type.
bool ScanDouble(const std::string& text, double& value);
bool ScanReal(const std::string& text, float& value);
bool ScanInt(const std::string& text, long& value);
bool ScanBool(const std::string& text, bool& value);

// ---- Test seam ---------------------------------------------------------------
// Called with the name of each file operation ("open", "read", "write",
// "seek", "flush", "close", "tempname", "rename", "delete", "copy") before it runs; a hook that throws makes the
// operation fail with that error. Pass an empty function to remove it.
using FaultHook = std::function<void(std::string_view operation)>;
void SetFaultHook(FaultHook hook);

}  // namespace tables::iraf

#endif  // KELM_TABLES_CORE_IRAF_ADAPTER_H_
