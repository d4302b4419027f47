// The layer's error state, handler stack, error action, exception handler
// and the run-time start-up of a host program.
//
// These live in one object file on purpose: every program that uses the
// layer pulls this member (c_irafinit, clear_braskerr), and with it the
// layer's own erract_, zjucom_, xercom_ and zzfakm_, before the IRAF
// archives are searched. IRAF's erract.o (which long-jumps to a recovery
// point set in a frame that no longer exists) and its process main.o (whose
// scanner symbols the layer replaces) are therefore never linked.
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "binding.h"
#include "brask.h"
#include "iraf_abi.h"
#include "libstring.h"
#include "process_end.h"
#include "startup.h"

// IRAF commons the layer owns. Sizes and alignment match the common blocks
// the IRAF objects declare.
extern "C" {
alignas(32) XerCom xercom_ = {};
alignas(32) XINT zjucom_[1024] = {};
// Start-up state word: 0 while the run time starts, 3 once it is up.
alignas(8) XINT zzfakm_ = 0;
}

int brask_irafinit = 0;

namespace {

using brask::from_library;
using brask::to_library;

// --- error state -----------------------------------------------------------

int brask_errcode = 0;
// A fixed buffer, so that a pointer from c_iraferrmsg stays valid (its text
// changes with the next binding call).
std::array<char, braskmsglen + 1> brask_errmsg{};

void set_errmsg(const std::string &text) {
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(braskmsglen));
  text.copy(brask_errmsg.data(), n);
  brask_errmsg[n] = '\0';
}

std::array<brask_handler, max_err_handlers> errhandler{};
int brask_errtop = -1;

// Progress of start-up, which decides what a fatal error does and whether
// IRAF's streams may be touched.
bool starting = false;
bool streams_open = false;
bool in_fatal_exit = false;

// The pending code (returned, raw) and message of the run time, fetched
// through slot 0.
long fetch_pending(std::string &message) {
  XINT maxch = braskmsglen;
  brask_char *msg = CH2I_buffer(0);
  msg[0] = 0;
  const long code = errget_(msg, &maxch);
  message = from_library(msg, braskmsglen);
  return code;
}

// As fetch_pending, with the message kept in brask_errmsg.
long fetch_error() {
  std::string message;
  const long code = fetch_pending(message);
  set_errmsg(message);
  return code;
}

void flush_iraf_streams() {
  if (!streams_open) return;
  for (XINT fd : {XINT{4}, XINT{5}}) xffluh_(&fd);
}

// Ends the process with status 255 and text on standard error. What the
// table library holds is written out first (process_end.h), and IRAF's
// buffered standard output and error go out: otherwise what the program
// wrote before the failure is lost.
//
// A write to a closed pipe must not raise SIGPIPE here: that signal's
// handler comes straight back, and a flush on every return would write to
// the pipe again without end. So SIGPIPE is ignored before anything is
// written, and each step runs at most once: a failure inside one step
// comes back here and goes on with the next, so the text is printed once.
[[noreturn]] void fatal_exit(const std::string &text) {
  std::signal(SIGPIPE, SIG_IGN);
  enum Step { kWriteTables, kFlushIraf, kPrint, kFlushC, kDone };
  static Step next = kWriteTables;
  static std::string pending_text;
  if (next == kWriteTables) {
    pending_text = text;
    next = kFlushIraf;
    // What the calls that returned wrote into tables reaches their files;
    // the error that ends the process is in the text already, and IRAF's
    // calls on the way (names of files) must not meet it pending.
    xercom_.pending = 0;
    tables::WriteOutAtEnd();
  }
  if (next == kFlushIraf) {
    in_fatal_exit = true;
    next = kPrint;
    flush_iraf_streams();
  }
  if (next == kPrint) {
    next = kFlushC;
    std::fputs(pending_text.c_str(), stderr);
  }
  if (next == kFlushC) {
    next = kDone;
    std::fflush(nullptr);
  }
  _exit(255);
}

std::string format_message(const char *format, const char *message, long code) {
  const int n = std::snprintf(nullptr, 0, format, message, code);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, message, code);
  out.pop_back();
  return out;
}

// A fatal error before the run time is up: IRAF's panic message, but an
// exit status that reports the failure (IRAF's own panic code 0 would read
// as success).
[[noreturn]] void startup_panic() {
  fatal_exit("PANIC in ` ': fatal error during process startup\n");
}

// A warning's message is kept in brask_errmsg only when the layer's own
// action takes it; one that IRAF raises while a binding runs must leave the
// binding's state alone.
void print_warning(bool keep_message) {
  std::string message;
  const long code = fetch_pending(message);
  if (keep_message) set_errmsg(message);
  std::fputs(format_message("IRAF warning: %s (%ld)\n", message.c_str(), code).c_str(), stderr);
}

// --- exception handler -----------------------------------------------------

constexpr XINT kExceptions[] = {501, 503, 502, 504};

const char *fixed_exception_text(XINT code) {
  switch (code) {
    case 501: return "Access violation";
    case 502: return "Arithmetic exception";
    case 503: return "Keyboard interrupt";
    case 504: return "Write to IPC with no reader";
    default: return "Unknown exception";
  }
}

// --- start-up --------------------------------------------------------------

// This layer is built into host programs, never into IRAF tasks.
constexpr bool iraf_native_task = false;
constexpr bool os_host_task = true;

constexpr XINT kHostProcess = 3;
constexpr XINT kDeviceType = 11;
constexpr XINT kClientOut = 2;

// The command buffer handed back by c_irafinit: 1023 library characters.
std::array<XCHAR, 1023> command_buffer{};

bool file_exists(const char *name) {
  std::vector<XCHAR> lname = to_library(name);
  XINT mode = 0, type = 0;
  return xfaccs_(lname.data(), &mode, &type) != 0;
}

void load_definitions(const char *statement) {
  std::vector<XCHAR> cmd = to_library(statement);
  xerpsh_();
  envscn_(cmd.data());
  xerpoi_();
}

// IRAF's process main, for a host process. No recovery point is set: the
// layer's erract_ never jumps, it ends the process itself.
void irinit_(XCHAR *command, XINT *inchan, XINT *outchan, XINT *errchan, XINT *driver,
             XINT *devtype, XINT *prtype, XCHAR *bkgfile, XINT * /*jobcode*/,
             brask::startup::OnEntry onentry) {
  zzfakm_ = 0;
  braskih_();
  // Interrupts stay enabled for a host process (disabled only for a
  // connected subprocess, which this layer never is).
  kiinit_(inchan, outchan, errchan, driver, devtype);

  XINT zero = 0;
  envint_();
  fmtint_(&zero);
  xerret_();
  erract_(&zero);
  if (xercom_.pending != 0) return;

  onerrr_(reinterpret_cast<XPROC>(fioclp_));
  onexit_(reinterpret_cast<XPROC>(fioclp_));
  finit_();
  clopen_(inchan, outchan, errchan, driver, devtype);
  XINT prtype_param = 1;
  clseti_(&prtype_param, prtype);
  clcint_();
  streams_open = true;

  if (*prtype == kHostProcess) {
    if (file_exists("zzsetenv.def"))
      load_definitions("set @zzsetenv.def");
    else if (file_exists("host$hlib/zzsetenv.def"))
      load_definitions("set @host$hlib/zzsetenv.def");
  }

  XINT sp = 0;
  smark_(&sp);
  if (onentry(prtype, bkgfile, command) == 1) {
    XINT out = kClientOut;
    xffluh_(&out);
    return;
  }
  // The host's command is empty, so commands would come from stream 1; the
  // command reader is never called.
  zzfakm_ = 3;
  clcint_();
  std::vector<XCHAR> no_task = to_library("");
  clcnek_(no_task.data());
  brask::startup::syssct_(1, "");
  XINT out = kClientOut;
  xffluh_(&out);
}

void flush_at_exit() {
  if (!in_fatal_exit) flush_iraf_streams();
}

// The offsets of standard input and output as the program was given them.
// IRAF's start-up rewinds its input and moves its output to the end, as for
// a process of its own; a host program shares these descriptors with the
// shell that started it (a "while read" loop reads on from the same
// offset), so they are put back once the run time is up. A descriptor that
// cannot seek (a terminal, a pipe) keeps no offset and is left alone.
class StandardOffsetsKept {
 public:
  StandardOffsetsKept() : input_(::lseek(0, 0, SEEK_CUR)), output_(::lseek(1, 0, SEEK_CUR)) {}
  ~StandardOffsetsKept() {
    if (input_ >= 0) ::lseek(0, input_, SEEK_SET);
    if (output_ >= 0) ::lseek(1, output_, SEEK_SET);
  }
  StandardOffsetsKept(const StandardOffsetsKept &) = delete;
  StandardOffsetsKept &operator=(const StandardOffsetsKept &) = delete;

 private:
  off_t input_;
  off_t output_;
};

}  // namespace

// --- error state -------------------------------------------------------------

int c_iraferr() { return brask_errcode; }
const char *c_iraferrmsg() { return brask_errmsg.data(); }

void clear_braskerr() {
  brask_errcode = 0;
  brask_errmsg[0] = '\0';
}

namespace {

void call_top_handler() {
  if (brask_errtop >= 0 && errhandler[static_cast<std::size_t>(brask_errtop)] != nullptr)
    errhandler[static_cast<std::size_t>(brask_errtop)]();
}

}  // namespace

void set_braskerr() {
  const long code = fetch_error();
  brask_errcode = code == 0 ? 99 : static_cast<int>(code);
  call_top_handler();
}

void brask::binding::refuse(int code, const std::string &message) {
  brask_errcode = code;
  set_errmsg(message);
  call_top_handler();
}

int c_pusherr(brask_handler handler) {
  if (brask_errtop + 1 >= max_err_handlers) return -1;
  errhandler[static_cast<std::size_t>(++brask_errtop)] = handler;
  return brask_errtop + 1;
}

int c_poperr() {
  if (brask_errtop < 0) return -1;
  errhandler[static_cast<std::size_t>(brask_errtop--)] = nullptr;
  return brask_errtop + 1;
}

// --- error action ------------------------------------------------------------

// Inside a level an error only sets the pending flag for the binding to
// find; a fatal error, or any error outside every level, ends the process.
// Before the run time is up such an error is a start-up panic.
extern "C" long ceract_(long *severity) {
  const long sev = *severity;
  if (sev == 0) {
    xercom_.pending = 0;
    return 0;
  }
  if (xercom_.levels > 0) {
    if (sev == 2 || sev == 3) {
      xercom_.pending = 1;
      return 0;
    }
    if (starting) startup_panic();
    if (sev == 1) {
      brask_errcode = static_cast<int>(fetch_error());
      fatal_exit(format_message("IRAF fatal error: %s (%ld)\nAborting...\n",
                                brask_errmsg.data(), brask_errcode));
    }
  } else if (sev == 3) {
    print_warning(true);
    return 0;
  }
  if (starting) startup_panic();
  brask_errcode = static_cast<int>(fetch_error());
  fatal_exit(format_message(
      "IRAF error: %s (%ld)\nNo user-posted exception handler!  Aborting...\n",
      brask_errmsg.data(), brask_errcode));
}

// Replaces IRAF's own error action, which would long-jump to a recovery
// point. Restart (-99) and clear (0) keep IRAF's bookkeeping. A warning
// raised by IRAF is printed and cleared whether or not a level is open, as
// IRAF does: it must not turn into a binding failure. Everything else takes
// the layer's action.
extern "C" XINT erract_(XINT *severity) {
  const XINT sev = *severity;
  if (sev == -99) {
    ++xercom_.restarts;
    xercom_.pending = 0;
    return 0;
  }
  if (sev == 0) {
    xercom_.restarts = 0;
    xercom_.pending = 0;
    return 0;
  }
  if (sev == 3) {
    print_warning(false);
    xercom_.pending = 0;
    return 0;
  }
  long s = sev;
  return ceract_(&s);
}

extern "C" long braskxt_(long *code, brask_char *message, long *severity) {
  xercom_.pending = 1;
  xercom_.code = *code > 1 ? *code : 1;
  XINT maxch = 1023;
  xstrcy_(message, xercom_.message, &maxch);
  if (xercom_.levels > 0 && *severity == 2) return 0;
  return ceract_(severity);
}

extern "C" long brasker_(long *code, brask_char *message) {
  if (xercom_.pending != 0) {
    const long wanted = *code > 1 ? *code : 1;
    if (xercom_.code == wanted) return 0;
    long fatal = 1;
    ceract_(&fatal);
  }
  long severity = 2;
  return braskxt_(code, message, &severity);
}

extern "C" long braskfl_(long *code, brask_char *message) {
  long severity = 1;
  return braskxt_(code, message, &severity);
}

// --- exceptions --------------------------------------------------------------

extern "C" long braskih_(void) {
  XINT epa = 0;
  zlocpr_(reinterpret_cast<XPROC>(braskxh_), &epa);
  for (XINT code : kExceptions) {
    XINT exception = code, old = 0;
    xwhen_(&exception, &epa, &old);
  }
  intrrt_();
  return 0;
}

namespace {

// The message of the exception that ends the process, kept from the signal
// to the end.
std::array<XCHAR, 1024> exception_message{};

// Set once an exception has begun the end of the process: the end happens
// once (process_end.h).
volatile std::sig_atomic_t ending_for_exception = 0;

// Copies a text (library characters or plain ones) into exception_message,
// cut to fit; nothing allocated, as in a signal handler.
template <class Char>
void keep_exception_message(const Char *message) {
  std::size_t n = 0;
  while (n + 1 < exception_message.size() && message[n] != 0) {
    exception_message[n] = static_cast<XCHAR>(message[n]);
    ++n;
  }
  exception_message[n] = 0;
}

long end_for_exception(long raised) {
  constexpr XINT kCancel = 8;
  for (XINT fd : {XINT{4}, XINT{2}, XINT{1}}) {
    XINT param = kCancel, value = 0;
    fseti_(&fd, &param, &value);
  }
  return braskfl_(&raised, exception_message.data());
}

void end_after_call(long raised) { end_for_exception(raised); }

}  // namespace

// Runs inside a signal handler, as IRAF's own handler does. An interrupt
// (SIGINT, and SIGTERM, which IRAF takes for one) that arrives inside a
// call of the table library ends the process when that call returns, so
// that what the call writes is whole; the path that returns into the
// interrupted call allocates nothing and takes no lock. An interrupt or a
// closed pipe that arrives once the end has begun (its write-out runs, or
// waits for the call to return) is ignored: the end happens once, and a
// second signal must not cut the write-out short. Any other ends the
// process from here: it writes the tables out, formats and prints, which
// is not async-signal-safe, but the process ends right after.
extern "C" long braskxh_(long *code, long *next_handler) {
  *next_handler = 0;
  // (A fault, 501 or 502, would only strike again on return: it ends the
  // process as before, at once when the end has begun.)
  const bool interrupt_or_pipe = *code == 503 || *code == 504;
  if (interrupt_or_pipe && (ending_for_exception != 0 || tables::EndBegun())) return 0;
  XINT oscode = 0;
  XINT maxch = 1023;
  std::array<char, 2048> packed{};
  zxgmes_(&oscode, packed.data(), &maxch);
  std::array<XCHAR, 1024> host_message{};
  strupk_(packed.data(), host_message.data(), &maxch);

  long raised = *code;
  if ((raised == 501 || raised == 502 || raised == 503) && oscode > 0) {
    keep_exception_message(host_message.data());
  } else {
    if (raised != 501 && raised != 502 && raised != 503 && raised != 504) raised = -1;
    keep_exception_message(fixed_exception_text(raised));
  }
  if (raised == 503 && tables::InsideCall()) {
    tables::EndAfterCall(end_after_call, raised);
    return 0;
  }
  ending_for_exception = 1;
  return end_for_exception(raised);
}

// --- start-up ----------------------------------------------------------------

char *brask::startup::start(OnEntry onentry) {
  // IRAF's file I/O asks a cache daemon for every large file unless told
  // not to; the user's own setting wins.
  setenv("VMCLIENT", "disable", 0);
  // A file-size limit must come back as the write error it is, so that the
  // library can report it and remove what it was writing; by default it
  // ends the process instead. A handler of the user's own stays.
  struct sigaction file_size {};
  if (sigaction(SIGXFSZ, nullptr, &file_size) == 0 && !(file_size.sa_flags & SA_SIGINFO) &&
      file_size.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
  // An exit that cannot write what the table library holds flushes IRAF's
  // streams before its failing status.
  tables::SetExitFlush(flush_iraf_streams);

  starting = true;
  const StandardOffsetsKept offsets;
  static char process_name[] = " ";
  static char bkgfile[] = "";
  zzstrt_();
  XINT driver = 0;
  zlocpr_(reinterpret_cast<XPROC>(zgetty_), &driver);
  command_buffer.fill(0);
  zzsetk_(process_name, bkgfile, static_cast<int>(kHostProcess), 0, 0, 0);

  XINT in = 0, out = 1, err = 2, devtype = kDeviceType, prtype = kHostProcess;
  XINT jobcode = 0;
  std::vector<XCHAR> lbkgfile = to_library(bkgfile);
  irinit_(command_buffer.data(), &in, &out, &err, &driver, &devtype, &prtype,
          lbkgfile.data(), &jobcode, onentry);
  starting = false;
  if (streams_open) std::atexit(flush_at_exit);
  return reinterpret_cast<char *>(command_buffer.data());
}

char *c_irafinit(int /*argc*/, char ** /*argv*/) {
  // The run time is started once per process; a second call only hands
  // back the command buffer.
  if (brask_irafinit != 0) return reinterpret_cast<char *>(command_buffer.data());
  brask_irafinit = 1;
  if (iraf_native_task) return reinterpret_cast<char *>(command_buffer.data());
  if (!os_host_task) {
    std::fputs("Program must be compiled either as IRAF native task or a host operating "
               "system task.\n", stdout);
    std::fflush(nullptr);
    _exit(255);
  }
  return brask::startup::start(onenty_);
}
