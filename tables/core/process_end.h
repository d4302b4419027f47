// The end of the process: what the table library holds reaches the files,
// however the process ends.
//
// - exit (or a return from main) with tables still open writes every one
//   out as tbtflu writes it; a table that cannot be written is reported on
//   standard error and the exit status becomes 1;
// - a signal that ends the process (the binding layer's interrupt, which
//   SIGTERM is too) waits for the library call it arrives in to return,
//   then the tables are written out and the process ends (a reader's wait
//   for another process's flush point gives up at once; the write-out
//   waits for readers once in all: table_lock.h);
// - a fatal error writes the tables out before the process ends; when it
//   strikes inside a call, that call's changes are undone first (and a text
//   or FITS table the call was changing, whose state is not whole, is not
//   written: it stays at its last flush point).
// A process killed outright (SIGKILL) leaves each file at a flush point
// (pager.h).
//
// The end acts only on the tables of the process that opened them: a child
// forked by a process with tables open ends (by exit, a return from main,
// a signal or a fatal error) without writing, flushing or removing
// anything of them, and a call that names one of them is refused in the
// child (descriptor.h).
//
// The end happens once: a signal that arrives once it has begun (its
// write-out runs, or waits for the running call to return) is ignored, so
// that the write-out finishes (within its waits) and every table it did
// not write is named.
#ifndef KELM_TABLES_CORE_PROCESS_END_H_
#define KELM_TABLES_CORE_PROCESS_END_H_

#include <sys/types.h>

#include <csignal>

#include "table_lock.h"

namespace tables {

// The id of this process, kept across fork without a system call per look.
inline pid_t this_process = 0;
pid_t NoteThisProcess();
inline pid_t ThisProcess() { return this_process != 0 ? this_process : NoteThisProcess(); }

// Whether the end of the process has begun (above): a signal handler that
// would begin it returns instead. Safe to call from a signal handler.
bool EndBegun();

// Writes out every open table this process opened (above). True when every one was written;
// each failure is reported on standard error.
bool WriteOutAtEnd();

// Runs before an exit that WriteOutAtEnd failed ends the process with
// status 1: the host's own buffered streams flushed (the binding layer's).
void SetExitFlush(void (*flush)());

// ---- Calls ------------------------------------------------------------------------
// Every entry point of the library runs as a call (entry_guard.h). A call
// that a signal must not cut short defers the signal's end of the process
// to its own return. (Inline: an element put passes here millions of
// times.)
class CallScope {
 public:
  explicit CallScope(long table = 0) {
    if (depth_++ > 0) return;
    running_table_ = table;
    if (!exit_registered_) RegisterExit();
  }
  ~CallScope() {
    if (--depth_ > 0) return;
    running_table_ = 0;
    if (host::EndRequested()) RunPendingEnd();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  friend bool InsideCall();
  friend void EndAfterCall(void (*end)(long), long argument);
  friend bool WriteOutAtEnd();
  static void RegisterExit();
  static void RunPendingEnd();

  static inline int depth_ = 0;
  static inline long running_table_ = 0;  // the table the outermost running call names
  static inline bool exit_registered_ = false;
  // The end of the process the running call's return must run is noted in
  // host::end_requested (table_lock.h), where the storage layer's waits
  // see it.
};
// Whether a call of the library is running.
bool InsideCall();
// Runs `end(argument)` once the running call returns, or at once when none
// runs. Safe to call from a signal handler.
void EndAfterCall(void (*end)(long), long argument);

}  // namespace tables

#endif  // KELM_TABLES_CORE_PROCESS_END_H_
