// Coded messages: one line per message, the level deciding what follows.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelmlib.h"

// Set to 1 by every warning, whether from kelm_warn or from kelm_message at the warning level, and
// never cleared in this file, so after a run it tells whether any warning was given.
int kelm_errorflag = 0;
// When set, it receives each message line in place of stderr, including the line of an error just
// before the process exits.
KelmErrHandler kelm_errhandler = nullptr;

namespace {

// Indexed by message code, with kMaxMessageCode + 1 entries; code 0 is the text used when another
// code has none, which check_code relies on.
constexpr std::array<const char *, kMaxMessageCode + 1> kMessageTexts = {
    "Unrecognized error code",
    "Cannot open file",
    "Illegal value",
    "Ambiguous value",
    "Cannot determine reference file type",
    "Unrecognized data file type",
    "Record not in linked list",
    "Unrecognized rule function",
    "Internal error: value not in list",
    "Wrote file",
    "Column not found in catalog",
    "Too many keywords in catalog line",
    "Error in date format",
    "Cannot rename file",
    "Cannot process load file",
    "Cannot write to file",
    "Unrecognized instrument name",
    "Cannot determine iraf directory",
    "Unrecognized reference file type",
    "Query variable not in list",
    "Can't break query at blank",
    "String too long for internal buffer",
    "File renamed",
    "Wrong number of arguments to task",
    "Number of widths does not match columns",
    "No throughput column found in table",
    "Recursive logical name translation",
    "No translation for logical name",
    "Column not found in table",
    "Rule file syntax error",
    "Match not found in throughput catalog",
    "Illegal value in template file field",
    "Unknown extension for reference file",
    "Cannot read file as its supposed type",
    "Could not match keywords in header",
    "Header keyword not found in file",
    "Cannot get number of rows in file",
    "File has already been expanded",
    "Contained file can't be renamed",
    "Can't generate unique file name",
    "Can't modify filenames in file",
    "No rows matched in database table",
    "KELM task installation date",
    "Option name not recognized",
    "Could not parse option",
    "Only one observation may be queried",
    "Cannot pass file name list as an arg",
    "Syntax error in query format",
    "Can't get instrument from file name",
    "Observation mode not found in list",
    "Root name not found in database",
    "Reference file not found in database",
    "Too many arguments on command line",
    "Can't add column to table",
    "Database table column name is ambiguous",
    "No translation for string in dictionary",
    "Closing quote missing from string",
    "Closing dot missing from operator",
    "Too many database tables in query",
    "Database columns not found",
    "Instrument not found in database table",
    "Observation set locked in database",
    "Internal array overflow",
    "Could not sort table",
    "Invalid keyword value",
};

// The detail whole, however long: it names paths of up to the system's
// limit, which a cut would turn into another path.
std::string format_detail(const char *format, std::va_list args) {
  // vsnprintf consumes the argument list, so a copy is kept for the second pass that actually
  // writes the text.
  std::va_list again;
  va_copy(again, args);
  // A null buffer of size 0 makes vsnprintf return only the length needed; a negative result (a
  // format error) leaves the detail empty.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string detail(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The size passed is one more than the text because vsnprintf also writes the terminating 0,
  // which lands on the string's own terminator.
  if (length > 0) std::vsnprintf(detail.data(), detail.size() + 1, format, again);
  va_end(again);
  return detail;
}

// The handler gets the level and the finished line, newline included; stderr is flushed at once so
// the line is out before kelm_error exits.
void deliver(int level, const char *text) {
  if (kelm_errhandler != nullptr) {
    kelm_errhandler(level, text);
  } else {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

// For example, head "Cannot open file" and detail "a.txt: No such file" give "Cannot open file
// (a.txt: No such file)" and a newline.
void deliver_line(int level, const char *head, const std::string &detail) {
  std::string line = head;
  line += " (";
  line += detail;
  line += ")\n";
  deliver(level, line.c_str());
}

// An unknown code such as 99 becomes a fatal "Unrecognized error code (99)"; code 0 always has a
// text, so this cannot recurse.
void check_code(int code) {
  if (kelm_message_text(code) == nullptr) kelm_error(0, "%d", code);
}

// The line of a coded message: an unknown code is itself fatal first.
void deliver_coded(int level, int code, const char *format, std::va_list args) {
  check_code(code);
  deliver_line(level, kelm_message_text(code), format_detail(format, args));
}

}  // namespace

// Codes below 0 or above kMaxMessageCode give nullptr rather than reading past the table.
const char *kelm_message_text(int code) {
  if (code < 0 || code > kMaxMessageCode) return nullptr;
  return kMessageTexts[static_cast<std::size_t>(code)];
}

// Delivers the line and then exits with status 1, so it never returns to its caller.
void kelm_error(int code, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  deliver_coded(kLevelError, code, format, args);
  va_end(args);
  std::exit(1);
}

// Returns its own code so a caller can pass it straight on as a status.
int kelm_warn(int code, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  deliver_coded(kLevelWarn, code, format, args);
  va_end(args);
  kelm_errorflag = 1;
  return code;
}

// Unlike a warning, it leaves kelm_errorflag alone.
int kelm_info(int code, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  deliver_coded(kLevelInfo, code, format, args);
  va_end(args);
  return code;
}

void kelm_debug(const char *format, ...) {
  // Being static, the environment is read only on the first call; setting KELM_DEBUG later in the
  // run has no effect.
  static const bool enabled = std::getenv("KELM_DEBUG") != nullptr;
  if (!enabled) return;
  std::va_list args;
  va_start(args, format);
  const std::string detail = format_detail(format, args);
  va_end(args);
  deliver_line(kLevelDebug, "-DEBUG-", detail);
}

// The text is passed on unchanged, with no head, parentheses or newline added, yet the level still
// sets the flag or exits as a coded message would.
void kelm_message(int level, const char *text) {
  deliver(level, text);
  if (level == kLevelWarn) kelm_errorflag = 1;
  if (level == kLevelError) std::exit(1);
}
