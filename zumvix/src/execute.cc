// Sending a query, walking its result sets and rows, closing it.
#include "internal.h"

namespace kvix {
namespace {

enum ExecState { kSend = 0, kNextResult = 1, kNextRow = 2, kResultDone = 3, kSendProcedure = 4 };

// The fetch's answers.
constexpr int kRow = 0;
constexpr int kNoMoreRows = 1;
constexpr int kFailed = -1;
// Not an answer: the query is to be sent again.
constexpr int kSendAgain = 2;

constexpr int kDeadlockStatus = 1205;

int check_interrupt(void*) {
  QueryContext* ctx = current_context();
  if (ctx == nullptr || !ctx->interrupt) return 0;
  ctx->interrupt = 0;
  // One attention at a time: the server's answer to it, or the time-out
  // after it, ends the wait.
  return ctx->attention_sent ? 0 : 1;
}

int handle_interrupt(void*) {
  kvix_report(kSybInterfModule, KVIX_INFO, "kvix_syb_handle_interrupt called");
  return INT_CANCEL;
}

// Before each send: nothing of an earlier send counts for this one.
void arm_interrupts(DBPROCESS* dbproc, QueryContext& ctx) {
  ctx.interrupt = 0;
  ctx.cancel = 0;
  ctx.server_error = 0;
  ctx.uncounted_set = 0;
  start_call(ctx);
  dbsetinterrupt(dbproc, check_interrupt, handle_interrupt);
}

// DB-Library errors that mean a reply was not read as the server sent it.
bool garbled(int stream_error) {
  return stream_error == SYBEBTOK || stream_error == SYBERPND || stream_error == SYBEUDTY;
}

// After a reply one of whose result sets gave no row count. A server told
// "set nocount on" sends none; a garbled token that ended the reply early
// (read as the end of the results) leaves none either, and the rest of the
// reply unread in front of the next one. A query of known answer tells the
// two apart: out of step, it reads what was left instead.
bool replies_in_step(DBPROCESS* dbproc) {
  constexpr DBINT kKnown = 24680;
  dbfreebuf(dbproc);
  if (dbcmd(dbproc, "select 24680 kvix_in_step") != SUCCEED || dbsqlexec(dbproc) != SUCCEED ||
      dbresults(dbproc) != SUCCEED || dbnumcols(dbproc) != 1)
    return false;
  DBINT value = 0;
  if (dbbind(dbproc, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&value)) != SUCCEED) return false;
  int rows = 0;
  STATUS row;
  while ((row = dbnextrow(dbproc)) == REG_ROW) ++rows;
  return row == NO_MORE_ROWS && rows == 1 && value == kKnown &&
         dbresults(dbproc) == NO_MORE_RESULTS;
}

// Notes a result set that ends without a row count (see replies_in_step).
void note_set_end(DBPROCESS* dbproc, QueryContext& ctx) {
  if (!ctx.cancel && dbnumcols(dbproc) > 0 && dbcount(dbproc) == -1) ctx.uncounted_set = 1;
}

// After a deadlock: wait and send again, give up, or stop inside a
// transaction. `in_result_set`: the deadlock ended a result set rather than
// the send.
int on_deadlock(int proc, QueryContext& ctx, bool in_result_set) {
  DBPROCESS* dbproc = kvix_connection[static_cast<std::size_t>(proc)].dbproc;
  // Whatever the server still has for this batch goes before anything new.
  dbcancel(dbproc);
  if (ctx.stored_procedure) {
    // The call's parameters went out with it; it cannot be sent again.
    kvix_report(kSybInterfModule, KVIX_ERR,
                "Database deadlock encountered in stored procedure call. KVIX cannot retry "
                "the query.");
    return kFailed;
  }
  if (ctx.rows_returned > 0) {
    kvix_report(kSybInterfModule, KVIX_ERR,
                "Database deadlock encountered after rows were returned. KVIX cannot retry "
                "the query.");
    return kFailed;
  }
  switch (dead_retry(proc)) {
    case DeadlockAnswer::kRetry:
      ctx.exec_state = kSend;
      kvix_report(kSybInterfModule, KVIX_STAT,
                  " Deadlocked: WAIT ... query will be automatically retried in about %d "
                  "seconds",
                  kDeadlockWaitSeconds);
      deadlock_sleep(kDeadlockWaitSeconds);
      // A cancel during the wait ends the query instead: it is not sent
      // again.
      if (ctx.cancel) {
        kvix_report(kSybInterfModule, KVIX_ERR, "Query cancelled:");
        kvix_report(kContinuation, KVIX_ERR, "%s", reportable_command(ctx).c_str());
        return kFailed;
      }
      ++ctx.deadlock_retries;
      ctx.status = 0;
      return kSendAgain;
    case DeadlockAnswer::kGiveUp:
      kvix_report(kContinuation, KVIX_ERR,
                  in_result_set ? "Query retries for deadlock all failed."
                                : "Query retries for deadlock all failed");
      return kFailed;
    case DeadlockAnswer::kInTransaction:
    default:
      if (!in_result_set) kvix_report(kContinuation, KVIX_ERR, "Query execution terminated.");
      return kFailed;
  }
}

int send_query(int proc, ConnectionSlot& slot, QueryContext& ctx) {
  // The query text goes out as an argument, never as a format.
  const std::string report_copy = ctx.command;
  ctx.start_time = kvix_time();
  kvix_report(kSybInterfModule, KVIX_INFO, "%s", report_copy.c_str());
  if (get_query(ctx, ctx.command, slot.marker) != 0) {
    kvix_report(kSybInterfModule, KVIX_ERR, "%s", report_copy.c_str());
    return kFailed;
  }
  kvix_report(kSybInterfModule, KVIX_STAT, "Passing Query Buffer: \n%s", ctx.command.c_str());
  arm_interrupts(slot.dbproc, ctx);
  dbfreebuf(slot.dbproc);
  if (dbcmd(slot.dbproc, ctx.command.c_str()) != SUCCEED) return kFailed;
  // Counted once the text goes out; a statement that fails before its
  // transaction word runs is put right from the server after the fetch.
  follow_transaction_words(report_copy, slot.transaction_depth);
  if (dbsqlexec(slot.dbproc) == SUCCEED) {
    kvix_report(kSybInterfModule, KVIX_INFO, "no error in query statement");
    return kRow;
  }
  if (ctx.status == kDeadlockStatus) return on_deadlock(proc, ctx, false);
  // Reported with the lost connection: the text may well be right.
  if (connection_unusable(slot, ctx)) return kFailed;
  if (ctx.cancel) {
    kvix_report(kSybInterfModule, KVIX_ERR, "Query cancelled:");
    kvix_report(kContinuation, KVIX_ERR, "%s", report_copy.c_str());
    return kFailed;
  }
  // Without a word from the server the failure says nothing about the
  // text: the reply could not be read.
  if (!ctx.server_error) {
    ctx.stream_error = SYBEBTOK;
    return kFailed;
  }
  kvix_report(kSybInterfModule, KVIX_ERR, "Syntax error encountered in this query:");
  kvix_report(kContinuation, KVIX_ERR, "%s", report_copy.c_str());
  return kFailed;
}

int send_procedure(ConnectionSlot& slot, QueryContext& ctx) {
  arm_interrupts(slot.dbproc, ctx);
  kvix_report(kSybInterfModule, KVIX_STAT, "passing stored procedure:");
  kvix_report(kSybInterfModule, KVIX_STAT, "%s", ctx.command.c_str());
  ctx.start_time = kvix_time();
  if (dbrpcsend(slot.dbproc) != SUCCEED) {
    kvix_report(kSybInterfModule, KVIX_ERR, "get_exec:dbrpcsend failed.");
    return kFailed;
  }
  kvix_report(kSybInterfModule, KVIX_INFO, "finished dbrpcsend call");
  if (dbsqlok(slot.dbproc) != SUCCEED) {
    kvix_report(kSybInterfModule, KVIX_ERR, "get_exec:dbsqlok failed.");
    return kFailed;
  }
  kvix_report(kSybInterfModule, KVIX_INFO, "finished dbsqlok call");
  return kRow;
}

bool failed_procedure(DBPROCESS* dbproc, const QueryContext& ctx) {
  return ctx.stored_procedure && dbhasretstat(dbproc) && dbretstatus(dbproc) != 0;
}

// Runs the fetch state machine until it has a row (0), the end (1) or a
// failure (-1).
int syb_get_exec(int proc, ConnectionSlot& slot, QueryContext& ctx) {
  if (ctx.closed) {
    kvix_report(kSybInterfModule, KVIX_ERR, "cannot execute get_exec after query closed");
    return kFailed;
  }
  DBPROCESS* dbproc = slot.dbproc;
  for (;;) {
    switch (ctx.exec_state) {
      case kSend: {
        const int sent = send_query(proc, slot, ctx);
        if (sent == kSendAgain) break;
        if (sent != kRow) return kFailed;
        ctx.exec_state = kNextResult;
        break;
      }
      case kSendProcedure:
        if (send_procedure(slot, ctx) != kRow) return kFailed;
        ctx.exec_state = kNextResult;
        break;
      case kNextResult: {
        ctx.rows_fetched = 0;
        const RETCODE rc = dbresults(dbproc);
        if (rc != SUCCEED) {
          // DB-Library reports a deadlock inside a result set only through
          // the server's message: the results just end.
          if (ctx.status == kDeadlockStatus) {
            const int answer = on_deadlock(proc, ctx, true);
            if (answer == kSendAgain) break;
            return answer;
          }
          if (rc == FAIL) {
            kvix_report(kSybInterfModule, KVIX_ERR, "get_exec:dbresults failed.");
            ctx.results_done = 1;
            return kFailed;
          }
          kvix_report(kSybInterfModule, KVIX_INFO, "no more results in kvix_sybs_dbresults...");
          ctx.results_done = 1;
          if (ctx.uncounted_set && !replies_in_step(dbproc)) {
            if (ctx.stream_error == 0) ctx.stream_error = SYBEBTOK;
            return kFailed;
          }
          if (ctx.server_error) {
            // DB-Library ends the results quietly after a failed statement;
            // the rows read so far are not the query's answer.
            kvix_report(kSybInterfModule, KVIX_ERR,
                        "Server error encountered while reading the results of this query:");
            kvix_report(kContinuation, KVIX_ERR, "%s", reportable_command(ctx).c_str());
            return kFailed;
          }
          if (failed_procedure(dbproc, ctx)) return kFailed;
          syb_get_ret_param(dbproc, ctx);
          return kNoMoreRows;
        }
        kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_sydb_dbresults call");
        if (ctx.cancel && dbcanquery(dbproc) != SUCCEED)
          kvix_report(kSybInterfModule, KVIX_ERR, "dbcanquery failed");
        if (failed_procedure(dbproc, ctx)) return kFailed;
        if (DBROWS(dbproc) == SUCCEED) {
          if (bind_vars(proc) != 0) return kFailed;
          kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_bind_vars");
          ctx.results_done = 0;
          ctx.exec_state = kNextRow;
        } else {
          ctx.results_done = 1;
          note_set_end(dbproc, ctx);
          ctx.exec_state = kResultDone;
        }
        break;
      }
      case kNextRow: {
        if (ctx.cancel) {
          if (dbcanquery(dbproc) == SUCCEED)
            kvix_report(kSybInterfModule, KVIX_INFO, "finished dbcanquery");
          else
            kvix_report(kSybInterfModule, KVIX_ERR, "dbcanquery failed");
        }
        const int client_errors = ctx.client_errors;
        const STATUS row = dbnextrow(dbproc);
        if (row == NO_MORE_ROWS) {
          ctx.results_done = 1;
          note_set_end(dbproc, ctx);
          if (failed_procedure(dbproc, ctx)) return kFailed;
          kvix_report(kSybInterfModule, KVIX_INFO, "done with getting rows");
          ctx.exec_state = kResultDone;
          break;
        }
        if (row == FAIL) {
          if (ctx.status == kDeadlockStatus && ctx.rows_fetched == 0) {
            const int answer = on_deadlock(proc, ctx, true);
            if (answer == kSendAgain) break;
            return answer;
          }
          // DB-Library has reported the cause through the callbacks; reading
          // on would fail the same way without end.
          ctx.results_done = 1;
          return kFailed;
        }
        ++ctx.rows_fetched;
        ++ctx.rows_returned;
        if (ctx.client_errors != client_errors) {
          // DB-Library hands over a row whose value it could not convert
          // into a bound variable; that variable kept its old value.
          kvix_report(kSybInterfModule, KVIX_ERR,
                      "Conversion error encountered in a row of this query:");
          kvix_report(kContinuation, KVIX_ERR, "%s", reportable_command(ctx).c_str());
          return kFailed;
        }
        if (!ctx.special_binds.empty() && syb_special_data(proc) != 0) return kFailed;
        kvix_report(kSybInterfModule, KVIX_INFO, "more rows available");
        return kRow;
      }
      case kResultDone:
      default:
        ctx.exec_state = kNextResult;
        break;
    }
  }
}

// The server's transaction count after a failed text: a statement that
// failed may have kept a later transaction word from running (or, before
// it, one from being undone).
void follow_server_transactions(ConnectionSlot& slot) {
  dbcancel(slot.dbproc);
  int depth = 0;
  if (run_int_query(slot.dbproc, "select @@trancount in_trans", &depth) == 0)
    slot.transaction_depth = depth;
}

// What the fetch leaves behind on the connection. The server rolls back a
// deadlock victim's transaction; a connection that cannot serve again (a
// time-out closes it, a drop kills it, a garbled reply puts it out of step)
// is reported here and closed as the call ends, the slot freed for the next
// connect.
int fetch(int proc, ConnectionSlot& slot, QueryContext& ctx) {
  const int answer = syb_get_exec(proc, slot, ctx);
  if (ctx.status == kDeadlockStatus) slot.transaction_depth = 0;
  if (answer != kFailed) return answer;
  if (connection_unusable(slot, ctx)) {
    report_lost_query(ctx, slot);
  } else if (holds_transaction_words(ctx.command)) {
    follow_server_transactions(slot);
  }
  return kFailed;
}

int syb_close_query(int proc, ConnectionSlot& slot, QueryContext& ctx) {
  release_params(ctx);
  // A connection that fails here cannot serve the next query either: it is
  // closed with this query, which takes the blame.
  if (dbcancel(slot.dbproc) != SUCCEED || connection_unusable(slot, ctx)) {
    report_lost_query(ctx, slot);
    return -1;
  }
  // A procedure call set up and never sent goes with the query.
  if (ctx.stored_procedure && ctx.exec_state == kSendProcedure)
    dbrpcinit(slot.dbproc, "", DBRPCRESET);
  dbfreebuf(slot.dbproc);
  syb_cur_stat(proc);
  ctx.closed = 1;
  kvix_report(kSybInterfModule, KVIX_INFO, "query closed");
  return 0;
}

}  // namespace

void report_lost_query(QueryContext& ctx, const ConnectionSlot& slot) {
  if (ctx.status == 0) ctx.status = ctx.stream_error != 0 ? ctx.stream_error : SYBEDDNE;
  const char* server = slot.server_name.c_str();
  if (ctx.cancel) {
    kvix_report(kSybInterfModule, KVIX_ERR, "Query to server <%s> cancelled:", server);
  } else if (ctx.timed_out) {
    kvix_report(kSybInterfModule, KVIX_ERR, "Query to server <%s> timed out:", server);
  } else if (garbled(ctx.stream_error)) {
    kvix_report(kSybInterfModule, KVIX_ERR, "Unreadable reply from server <%s> to this query:",
                server);
  } else {
    kvix_report(kSybInterfModule, KVIX_ERR, "Connection to server <%s> lost during this query:",
                server);
  }
  kvix_report(kContinuation, KVIX_ERR, "%s", reportable_command(ctx).c_str());
}

int run_int_query(DBPROCESS* dbproc, const char* sql, int* value) {
  dbfreebuf(dbproc);
  if (dbcmd(dbproc, sql) != SUCCEED || dbsqlexec(dbproc) != SUCCEED) return -1;
  RETCODE rc;
  while ((rc = dbresults(dbproc)) == SUCCEED) {
    if (dbnumcols(dbproc) < 1) continue;
    DBINT read = 0;
    if (dbbind(dbproc, 1, INTBIND, 0, reinterpret_cast<BYTE*>(&read)) != SUCCEED) {
      dbcanquery(dbproc);
      continue;
    }
    // A null must read as 0 whatever null value the caller set for ints.
    while (dbnextrow(dbproc) == REG_ROW) *value = dbdatlen(dbproc, 1) == 0 ? 0 : read;
  }
  return rc == FAIL ? -1 : 0;
}

int syb_dbcount(int proc) {
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  DBPROCESS* dbproc = kvix_connection[static_cast<std::size_t>(proc)].dbproc;
  if (!ctx.results_done) return ctx.rows_fetched;
  if (ctx.row_count != -1) return ctx.row_count;
  if (dbcmdrow(dbproc) == SUCCEED) {
    ctx.row_count = dbcount(dbproc);
  } else {
    int count = -1;
    run_int_query(dbproc, "select @@rowcount num_row", &count);
    ctx.row_count = count;
  }
  return ctx.row_count;
}

void syb_cur_stat(int proc) {
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  ctx.wall_seconds = kvix_time() - ctx.start_time;
  const int rows = syb_dbcount(proc);
  kvix_perf_rpt(rows, ctx.wall_seconds);
  kvix_report(kSybInterfModule, KVIX_STAT, "<%d> recs, wall sec <%7.2e> \n", rows,
              ctx.wall_seconds);
}

}  // namespace kvix

using namespace kvix;

int kvix_query(int proc, const char* text) {
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext& ctx) {
    const std::string piece = text != nullptr ? text : "";
    if (ctx.command.size() + 1 + piece.size() >= kCommandBufferSize) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Query size <%zu> exceeded maximum command buffer size <%zu>",
                  ctx.command.size() + 1 + piece.size(), kCommandBufferSize);
      return -1;
    }
    ctx.command += ' ';
    ctx.command += piece;
    return 0;
  });
}

int kvix_get_exec(int proc) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& ctx) {
    return fetch(proc, slot, ctx);
  });
}

int kvix_close_query(int proc) {
  const QueryContext* ctx = context_at(proc);
  if (ctx != nullptr && ctx->closed) {
    db_current = proc;
    return 0;
  }
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& c) {
    return syb_close_query(proc, slot, c);
  });
}

int kvix_record_count(int proc) {
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext&) {
    return syb_dbcount(proc);
  });
}

int kvix_current_record_count(int proc) {
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext& ctx) {
    return ctx.row_count != -1 && ctx.row_count != 0 ? ctx.row_count : ctx.rows_fetched;
  });
}

int kvix_set_ql(int proc, int language) {
  if (valid_proc(proc)) db_current = proc;
  if (language == -1) {
    kvix_report(kInterfModule, KVIX_ERR, "Invalid query type");
    return kvix_sig(-1);
  }
  if (kvix_connected(proc) == 100) return 0;
  kvix_report(kInterfModule, KVIX_ERR, "Invalid DBMS Query Language");
  return kvix_sig(-1);
}

int kvix_backend_cpu_time(int proc) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext&) {
    // The server's time statistics; DB-Library may ignore the request.
    dbsetopt(slot.dbproc, DBSTAT, "TIME", 0);
    return 0;
  });
}

int kvix_set_textsize(int proc, int size) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext&) {
    if (size == slot.text_size) return 0;
    slot.text_size = size;
    dbfreebuf(slot.dbproc);
    const std::string command = "set textsize " + std::to_string(size);
    if (dbcmd(slot.dbproc, command.c_str()) != SUCCEED) {
      kvix_report(kSybInterfModule, KVIX_ERR, "kvix_syb_set_textsize failed");
      return -1;
    }
    if (dbsqlexec(slot.dbproc) != SUCCEED) {
      kvix_report(kSybInterfModule, KVIX_ERR, "kvix_syb_set_textsize failed");
      return -1;
    }
    RETCODE rc;
    while ((rc = dbresults(slot.dbproc)) == SUCCEED) dbcanquery(slot.dbproc);
    kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_syb_set_textsize: textsize set to %d",
                size);
    return 0;
  });
}

int kvix_in_transaction(int proc) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& ctx) {
    if (!ctx.closed && !ctx.results_done) {
      kvix_report(kInterfModule, KVIX_ERR,
                  "Application has called kvix_in_transaction before current query processing "
                  "completed");
      return -1;
    }
    int depth = 0;
    if (run_int_query(slot.dbproc, "select @@trancount in_trans", &depth) != 0) return -1;
    return depth != 0 ? 4 : 5;
  });
}

int kvix_cancel(int proc) {
  // Called from signal handlers: it sets flags and counts a deferred report,
  // nothing more (no report, no allocation, no error handler, and the
  // current connection stays what the interrupted code made it).
  if (!valid_proc(proc) || kvix_connection[static_cast<std::size_t>(proc)].state != KVIX_SYBASE)
    return -1;
  defer_cancel_report();
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  ctx.interrupt = 1;
  ctx.cancel = 1;
  return 0;
}
