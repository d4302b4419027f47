#include "process_end.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "descriptor.h"
#include "file_transaction.h"
#include "formats.h"
#include "lifecycle.h"
#include "pager.h"
#include "table_lock.h"

namespace tables {
namespace {

void (*volatile pending_end)(long) = nullptr;
volatile long pending_argument = 0;
void (*exit_flush)() = nullptr;
// Set once the end has begun; never cleared (the process ends).
volatile std::sig_atomic_t end_begun = 0;

void ChildStarts() {
  this_process = ::getpid();
  ForgetRecentTables();
}

void AtExit() {
  if (WriteOutAtEnd()) return;
  if (exit_flush != nullptr) exit_flush();
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

void SetExitFlush(void (*flush)()) { exit_flush = flush; }

pid_t NoteThisProcess() {
  static const bool watched = [] {
    // A child's first act after fork sets its own id here.
    ::pthread_atfork(nullptr, nullptr, ChildStarts);
    return true;
  }();
  (void)watched;
  this_process = ::getpid();
  return this_process;
}

bool EndBegun() { return end_begun != 0; }

void CallScope::RegisterExit() {
  exit_registered_ = true;
  std::atexit(AtExit);
}

void CallScope::RunPendingEnd() {
  host::end_requested = 0;
  pending_end(pending_argument);
}

bool InsideCall() { return CallScope::depth_ > 0; }

void EndAfterCall(void (*end)(long), long argument) {
  if (CallScope::depth_ == 0) return end(argument);
  end_begun = 1;
  pending_end = end;
  pending_argument = argument;
  host::end_requested = 1;
}

bool WriteOutAtEnd() {
  // A failure in the middle of the write-out that ends the process comes
  // here again: it finds nothing more to do.
  static bool writing = false;
  if (writing) return true;
  writing = true;
  end_begun = 1;
  const pid_t self = ::getpid();
  // Readers that hold the tables open are waited for once, not once per
  // table.
  host::EndWritersWaits();
  bool written = true;
  Handle cut_short = 0;
  if (CallScope::depth_ > 0) {
    // The process ends inside a call: its changes go, the earlier calls'
    // stay.
    FileTransaction::AbandonRunning();
    cut_short = CallScope::running_table_;
    CallScope::depth_ = 0;
  }
  for (Handle handle : TableHandles()) {
    Table* table = FindTable(handle);
    // A forked child's end leaves its parent's tables to the parent.
    if (table == nullptr || table->opener != self || !table->open || table->readonly) continue;
    StorageFormat* format = FormatIfKnown(table->type);
    if (handle == cut_short && format != nullptr && !format->FlushableAfterCutShortCall(*table)) {
      std::fprintf(stderr, "%s was not written: the process ended during a change to it\n",
                   table->name.c_str());
      written = false;
      continue;
    }
    try {
      FileTransaction transaction;
      FlushTable(*table);
      transaction.Commit();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      written = false;
    }
  }
  host::Pager::RemoveIdleJournals();
  return written;
}

}  // namespace tables
