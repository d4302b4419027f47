// Query contexts: reset at connect, opened by query setup, status access.
#include <cstdio>

#include "internal.h"

namespace kvix {

// Puts the slot's context into the closed state, so that the next kvix_query_setup is accepted,
// and drops its deadlock table. proc is used as an index unchecked.
int syb_init_context(int proc) {
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  ctx.closed = 1;
  ctx.module_name = "unknown";
  ctx.query_number = 0;
  forget_deadlock_table(proc);
  kvix_report(kSybInterfModule, KVIX_INFO, "context initialized");
  return 0;
}

}  // namespace kvix

using namespace kvix;

int kvix_query_setup(int proc, const char* module, int query_number) {
  // The name is cut to kMaxModuleName before trailing blanks are trimmed, so blanks inside the cut
  // part are removed too.
  const std::string module_name = trim_trailing(cut(module != nullptr ? module : "", kMaxModuleName));
  // db_current moves to proc before the setup itself can fail, so error reports from here on pick
  // up this connection's context for their module headers.
  if (valid_proc(proc)) db_current = proc;
  kvix_report(kInterfModule, KVIX_STAT, "-- Module: %s, Query: %d ", module_name.c_str(),
              query_number);
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext& ctx) {
    // A query still open makes the setup fail with the context untouched; the closed flag has to
    // be set again between two setups.
    if (!ctx.closed) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Failed to close last query connection before starting a new query");
      return -1;
    }
    // Every per-query field is reset here, including fixed_string, so a string mode set by
    // kvix_bind_string_fc lasts only until the next setup.
    ctx.closed = 0;
    ctx.module_name = module_name;
    ctx.query_number = query_number;
    ctx.exec_state = 0;
    ctx.result_binds.clear();
    ctx.special_binds.clear();
    release_params(ctx);
    ctx.rows_returned = 0;
    ctx.command.clear();
    ctx.stored_procedure = 0;
    ctx.row_count = -1;
    ctx.deadlock_retries = 0;
    ctx.fixed_string = 0;
    ctx.status = 0;
    ctx.alternate_status = 0;
    ctx.rows_fetched = 0;
    ctx.results_done = 0;
    kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_syb_query_setup");
    return 0;
  });
}

// Returns -1 when proc has no context. The module name is written only when size is positive and
// is cut by snprintf to fit, terminator included.
int kvix_module_name(int proc, char* buffer, std::size_t size, int* query_number) {
  const QueryContext* ctx = context_at(proc);
  if (ctx == nullptr) return -1;
  if (size > 0) std::snprintf(buffer, size, "%s", ctx->module_name.c_str());
  *query_number = ctx->query_number;
  return 0;
}

int kvix_get_status(int proc) {
  const QueryContext* ctx = context_at(proc);
  return ctx != nullptr ? ctx->status : -1;
}

int kvix_get_alternate_status(int proc) {
  const QueryContext* ctx = context_at(proc);
  return ctx != nullptr ? ctx->alternate_status : -1;
}

// Stores any value as is; kvix_get_alternate_status then returns it until the next
// kvix_query_setup sets it back to 0.
int kvix_set_alternate_status(int proc, int value) {
  QueryContext* ctx = context_at(proc);
  if (ctx == nullptr) return -1;
  ctx->alternate_status = value;
  return 0;
}
