#include "process_end.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "descriptor.h"
#include "file_transaction.h"
#include "lifecycle.h"
#include "pager.h"

namespace tables {
namespace {

int depth = 0;
Handle running_table = 0;  // the table the outermost running call names
// Set from a signal handler: the end of the process the running call's
// return must run.
volatile std::sig_atomic_t end_pending = 0;
void (*volatile pending_end)(long) = nullptr;
volatile long pending_argument = 0;
void (*exit_flush)() = nullptr;

void AtExit() {
  if (WriteOutAtEnd()) return;
  if (exit_flush != nullptr) exit_flush();
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

void SetExitFlush(void (*flush)()) { exit_flush = flush; }

CallScope::CallScope(long table) {
  static const bool exit_registered = std::atexit(AtExit) == 0;
  (void)exit_registered;
  if (depth++ == 0) running_table = table;
}

CallScope::~CallScope() {
  if (--depth > 0) return;
  running_table = 0;
  if (end_pending) {
    end_pending = 0;
    pending_end(pending_argument);
  }
}

bool InsideCall() { return depth > 0; }

void EndAfterCall(void (*end)(long), long argument) {
  if (depth == 0) return end(argument);
  pending_end = end;
  pending_argument = argument;
  end_pending = 1;
}

bool WriteOutAtEnd() {
  // A failure in the middle of the write-out that ends the process comes
  // here again: it finds nothing more to do.
  static bool writing = false;
  if (writing) return true;
  writing = true;
  bool written = true;
  Handle cut_short = 0;
  if (depth > 0) {
    // The process ends inside a call: its changes go, the earlier calls'
    // stay.
    FileTransaction::AbandonRunning();
    cut_short = running_table;
    depth = 0;
  }
  for (Handle handle : TableHandles()) {
    Table* table = FindTable(handle);
    if (table == nullptr || !table->open || table->readonly) continue;
    if (handle == cut_short && (table->type == kTextTable || table->type == kFitsTable)) {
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
