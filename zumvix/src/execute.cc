// Sending a query, walking its result sets and rows, closing it.
#include "internal.h"

namespace kvix {
namespace {

enum ExecState { kSend = 0, kNextResult = 1, kNextRow = 2, kResultDone = 3, kSendProcedure = 4 };

int send_query(ConnectionSlot& slot, QueryContext& ctx) {
  ctx.start_time = kvix_time();
  // The query text goes out as an argument, never as a format.
  kvix_report(kSybInterfModule, KVIX_INFO, "%s", ctx.command.c_str());
  std::string text = ctx.command;
  if (tolower_query(text) != 0) {
    kvix_report(kSybInterfModule, KVIX_ERR, "%s", ctx.command.c_str());
    return -1;
  }
  kvix_report(kSybInterfModule, KVIX_STAT, "Passing Query Buffer: \n%s", text.c_str());
  if (dbcmd(slot.dbproc, text.c_str()) != SUCCEED) return -1;
  ctx.interrupt = 0;
  ctx.cancel = 0;
  if (dbsqlexec(slot.dbproc) != SUCCEED) {
    kvix_report(kSybInterfModule, KVIX_ERR, "Syntax error encountered in this query:");
    kvix_report(kContinuation, KVIX_ERR, "%s", ctx.command.c_str());
    return -1;
  }
  kvix_report(kSybInterfModule, KVIX_INFO, "no error in query statement");
  return 0;
}

// Runs the fetch state machine until it has a row (0), the end (1) or a
// failure (-1).
int syb_get_exec(int proc, ConnectionSlot& slot, QueryContext& ctx) {
  if (ctx.closed) {
    kvix_report(kSybInterfModule, KVIX_ERR, "cannot execute get_exec after query closed");
    return -1;
  }
  DBPROCESS* dbproc = slot.dbproc;
  for (;;) {
    switch (ctx.exec_state) {
      case kSend:
        if (send_query(slot, ctx) != 0) return -1;
        ctx.exec_state = kNextResult;
        break;
      case kSendProcedure:
        kvix_report(kSybInterfModule, KVIX_ERR, "get_exec:dbrpcsend failed.");
        return -1;
      case kNextResult: {
        ctx.rows_fetched = 0;
        if (dbresults(dbproc) != SUCCEED) {
          kvix_report(kSybInterfModule, KVIX_INFO, "no more results in kvix_sybs_dbresults...");
          ctx.results_done = 1;
          return 1;
        }
        kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_sydb_dbresults call");
        if (ctx.cancel && dbcanquery(dbproc) != SUCCEED)
          kvix_report(kSybInterfModule, KVIX_ERR, "dbcanquery failed");
        if (DBROWS(dbproc) == SUCCEED) {
          if (bind_vars(proc) != 0) return -1;
          kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_bind_vars");
          ctx.results_done = 0;
          ctx.exec_state = kNextRow;
        } else {
          ctx.results_done = 1;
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
        const STATUS row = dbnextrow(dbproc);
        if (row == NO_MORE_ROWS) {
          ctx.results_done = 1;
          kvix_report(kSybInterfModule, KVIX_INFO, "done with getting rows");
          ctx.exec_state = kResultDone;
          break;
        }
        if (row == FAIL) {
          // DB-Library has reported the cause through the callbacks; reading
          // on would fail the same way without end.
          return -1;
        }
        if (!ctx.special_binds.empty() && syb_special_data(proc) != 0) return -1;
        kvix_report(kSybInterfModule, KVIX_INFO, "more rows available");
        ++ctx.rows_fetched;
        return 0;
      }
      case kResultDone:
      default:
        ctx.exec_state = kNextResult;
        break;
    }
  }
}

int syb_close_query(int proc, ConnectionSlot& slot, QueryContext& ctx) {
  if (dbcancel(slot.dbproc) != SUCCEED) return -1;
  dbfreebuf(slot.dbproc);
  syb_cur_stat(proc);
  ctx.closed = 1;
  kvix_report(kSybInterfModule, KVIX_INFO, "query closed");
  return 0;
}

}  // namespace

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
    while (dbnextrow(dbproc) == REG_ROW) *value = read;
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
    return syb_get_exec(proc, slot, ctx);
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
