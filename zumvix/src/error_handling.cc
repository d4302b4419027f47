// Error handlers, signalling, and the two DB-Library callbacks.
#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <vector>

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

namespace {

// DB-Library errors after which the connection's stream cannot be trusted:
// the line failed or is gone, or a reply could not be read as the server
// sent it (what follows in the stream would be taken for the next reply).
bool breaks_stream(int dberr) {
  switch (dberr) {
    case SYBEREAD:
    case SYBEWRIT:
    case SYBESEOF:
    case SYBERPND:
    case SYBEBTOK:
    case SYBEOOB:
    case SYBEDDNE:
    case SYBEUDTY:
      return true;
    default:
      return false;
  }
}

// A login whose server accepted the connection and then stays silent: the
// socket is shut down, so that DB-Library reads its end and fails the login
// (cancelling the wait instead leaves DB-Library waiting without end).
// True when it was shut down; a login still connecting is cancelled as
// usual.
bool end_silent_login(DBPROCESS* dbproc) {
  if (current_login == nullptr || current_login->timed_out || dbproc == nullptr) return false;
  const int socket = dbiordesc(dbproc);
  if (socket < 0 || ::shutdown(socket, SHUT_RDWR) != 0) return false;
  current_login->timed_out = true;
  kvix_report(kConnModule, KVIX_ERR,
              "Login to server <%s> timed out: the server accepted the connection and "
              "never answered the login",
              current_login->server.c_str());
  set_current_status(SYBETIME);
  return true;
}

// A time-out while waiting for the server. A cancel turns into one too.
// Returns DB-Library's next step, or 0 to go on as for any other error.
int on_time_out(DBPROCESS* dbproc, QueryContext* ctx) {
  if (end_silent_login(dbproc)) return INT_CONTINUE;
  if (ctx == nullptr) return 0;
  if (ctx->cancel) {
    // The first time the attention goes out and its answer is awaited, so
    // that the connection stays usable (INT_CANCEL would close it). A
    // server that does not answer the attention either is given up.
    if (!ctx->attention_sent) {
      ctx->attention_sent = 1;
      kvix_report(kErrorModule, KVIX_INFO, "query cancelled: attention sent to the server");
      set_current_status(SYBETIME);
      return INT_TIMEOUT;
    }
    const ConnectionSlot* slot = slot_at(db_current);
    kvix_report(kErrorModule, KVIX_ERR,
                "Server <%s> did not answer the cancel of this query; the connection is "
                "closed",
                slot != nullptr ? slot->server_name.c_str() : "");
  }
  ctx->timed_out = 1;
  return 0;
}

}  // namespace

int kvix_error_handler(DBPROCESS* dbproc, int severity, int dberr, int oserr, char* dberrstr,
                       char* oserrstr) {
  const int level = severity < 2 ? KVIX_INFO : KVIX_ERR;
  QueryContext* ctx = current_context();
  const bool dead = dbproc == nullptr || dbdead(dbproc);
  if (dberr == SYBETIME && !dead) {
    if (const int next = on_time_out(dbproc, ctx)) return next;
  }
  // DB-Library follows every server message of severity above 10 with
  // SYBESMSG; the server's own number (a deadlock's 1205, a duplicate key's
  // 2601) must survive it. So must the cause of a lost connection (a
  // time-out, a broken stream, a silent login's time-out) survive the
  // failures DB-Library reports after it on the dead connection.
  const bool cause_known =
      ctx != nullptr && (ctx->timed_out || ctx->stream_error != 0) && dberr == SYBEDDNE;
  const bool keep_status = (dberr == SYBESMSG && ctx != nullptr && ctx->status != 0) ||
                           cause_known || (current_login != nullptr && current_login->timed_out);
  if (ctx != nullptr && breaks_stream(dberr) && ctx->stream_error == 0) ctx->stream_error = dberr;
  // A conversion or bind that fails in the client still hands over the row;
  // the fetch must know that the bound values are not the server's.
  if (!dead && ctx != nullptr && level == KVIX_ERR && dberr != SYBESMSG) ++ctx->client_errors;
  kvix_report(kErrorModule, level, dead ? "*** DBDEAD or dbproc is NULL ***" : "*** DB-Library error ***");
  kvix_report(kContinuation, level, "     (%d) %s", dberr, text_or_empty(dberrstr));
  if (!keep_status) set_current_status(dberr);
  // DB-Library passes 0 as well as DBNOERR when no system call failed (its
  // conversion, bind and time-out errors): neither is an OS error. A
  // time-out's number is whatever the last system call left (a connect
  // still in progress), not its cause.
  if (oserr != DBNOERR && oserr != 0 && dberr != SYBETIME) {
    kvix_report(kErrorModule, level, "*** Operating-system error ***");
    kvix_report(kContinuation, level, "     (%d) %s", oserr, text_or_empty(oserrstr));
    if (!keep_status) set_current_status(oserr);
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
  // The failing call's messages first: errors handled earlier and never
  // read may have filled the store long before.
  std::vector<std::string> call, earlier;
  error_messages().take_all(call, earlier);
  for (const std::string& line : call) std::fprintf(stderr, "%s\n", line.c_str());
  if (!earlier.empty()) {
    if (!call.empty())
      std::fprintf(stderr, "\nMessages of earlier failures, never read by the program:\n");
    for (const std::string& line : earlier) std::fprintf(stderr, "%s\n", line.c_str());
  }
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
