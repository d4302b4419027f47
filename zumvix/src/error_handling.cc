// Error handlers, signalling, and the two DB-Library callbacks.
#include <cstdlib>
#include <string>

#include "internal.h"

namespace kvix {
namespace {

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

void set_current_status(int value) {
  if (QueryContext* ctx = current_context()) ctx->status = value;
}

}  // namespace

std::string reportable_command(const QueryContext& ctx) {
  // A procedure call's text lists its parameters' values, which may be
  // secrets: only its first line, the procedure's name, is shown.
  if (!ctx.stored_procedure) return ctx.command;
  return trim_trailing(std::string_view(ctx.command).substr(0, MessageStore::kLineWidth));
}

int default_error_handler() { kvix_default_error_handler(); }

void call_error_handler() {
  const ConnectionSlot* slot = slot_at(db_current);
  if (slot != nullptr && slot->error_handler != nullptr) {
    slot->error_handler();
  } else {
    // Also while no connection is current: nothing else could handle it.
    kvix_default_error_handler();
  }
}

int kvix_error_handler(DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr,
                       char* oserrstr) {
  const int level = severity < 2 ? KVIX_INFO : KVIX_ERR;
  QueryContext* ctx = current_context();
  // DB-Library follows every server message of severity above 10 with
  // SYBESMSG; the server's own number (a deadlock's 1205, a duplicate key's
  // 2601) must survive it.
  const bool keep_server_status = dberr == SYBESMSG && ctx != nullptr && ctx->status != 0;
  if (dbproc == nullptr || dbdead(dbproc)) {
    kvix_report(kErrorModule, level, "*** DBDEAD or dbproc is NULL ***");
    kvix_report(kContinuation, level, "     (%d) %s", dberr, text_or_empty(dberrstr));
    if (!keep_server_status) set_current_status(dberr);
    return INT_CANCEL;
  }
  // A wait ended by kvix_cancel arrives as a time-out: answering INT_TIMEOUT
  // makes DB-Library send the attention and read the server's answer, so
  // the connection stays usable (INT_CANCEL would close it).
  if (dberr == SYBETIME && ctx != nullptr && ctx->cancel) {
    kvix_report(kErrorModule, KVIX_INFO, "query cancelled: attention sent to the server");
    set_current_status(dberr);
    return INT_TIMEOUT;
  }
  if (ctx != nullptr && dberr == SYBETIME) ctx->timed_out = 1;
  // A conversion or bind that fails in the client still hands over the row;
  // the fetch must know that the bound values are not the server's.
  if (ctx != nullptr && level == KVIX_ERR && dberr != SYBESMSG) ++ctx->client_errors;
  kvix_report(kErrorModule, level, "*** DB-Library error ***");
  kvix_report(kContinuation, level, "     (%d) %s", dberr, text_or_empty(dberrstr));
  if (!keep_server_status) set_current_status(dberr);
  // DB-Library passes 0 as well as DBNOERR when no system call failed (its
  // conversion, bind and time-out errors): neither is an OS error.
  if (oserr != DBNOERR && oserr != 0) {
    kvix_report(kErrorModule, level, "*** Operating-system error ***");
    kvix_report(kContinuation, level, "     (%d) %s", oserr, text_or_empty(oserrstr));
    set_current_status(oserr);
  }
  return INT_CANCEL;
}

int kvix_msg_handler(DBPROCESS*, DBINT msgno, int msgstate, int severity, char* msgtext,
                     char* srvname, char* procname, int line) {
  const int level = severity < 11 ? KVIX_INFO : KVIX_ERR;
  QueryContext* ctx = current_context();
  if (level == KVIX_ERR && ctx != nullptr) {
    if (ctx->status == 0) ctx->status = msgno;
    ctx->server_error = 1;
  }
  kvix_report(kErrorModule, level, "Msg %d, Level %d, State %d", static_cast<int>(msgno),
              severity, msgstate);
  if (srvname != nullptr && *srvname != '\0')
    kvix_report(kContinuation, level, "Server '%s', ", srvname);
  if (procname != nullptr && *procname != '\0') {
    kvix_report(kContinuation, level, "Procedure %s:", procname);
    kvix_report(kContinuation, level, "%s", ctx != nullptr ? reportable_command(*ctx).c_str() : "");
  }
  if (line > 0) kvix_report(kContinuation, level, "Line %d", line);
  kvix_report(kContinuation, level, "     %s", text_or_empty(msgtext));
  return 0;
}

}  // namespace kvix

using namespace kvix;

int kvix_sig(int status) {
  if (status != -1 || kvix_suppress(2) == 1) return status;
  call_error_handler();
  return status;
}

void kvix_default_error_handler() {
  const std::string dashes(80, '-');
  std::fprintf(stderr, "\n%s\n", dashes.c_str());
  std::fprintf(stderr, "KVIX_DEFAULT_ERROR_HANDLER has been entered.\n\n");
  char* line = nullptr;
  while (kvix_get_msg(&line) == 0) std::fprintf(stderr, "%s\n", line);
  std::fprintf(stderr, "\nKVIX_DEFAULT_ERROR_HANDLER exiting. ");
  std::fprintf(stderr, "Program will be terminated due to DB error.\n");
  std::fprintf(stderr, "%s\n\n", dashes.c_str());
  std::fflush(stderr);
  std::exit(1);
}

int kvix_establish_error_handler(int* proc, KvixErrorHandler handler) {
  kvix_init_connection();
  int number = *proc;
  if (!valid_proc(number)) {
    kvix_report(kErrorModule, KVIX_ERR, "%d is an invalid process number", number);
    return -1;
  }
  if (!kvix_is_demand_connection(number) &&
      kvix_connection[static_cast<std::size_t>(number)].state == kSlotFree) {
    if (kvix_get_next_proc_num(&number) != 0) return -1;
  }
  kvix_connection[static_cast<std::size_t>(number)].error_handler = handler;
  *proc = number;
  return 0;
}
