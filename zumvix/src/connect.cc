// Connect and disconnect a slot.
#include <cstdlib>

#include "internal.h"

namespace kvix {
namespace {

std::string environment_name(const std::string& name) {
  const char* value = std::getenv(to_upper(name).c_str());
  return value != nullptr ? std::string(value) : name;
}

// Reads any replies still pending so the connection is ready for the next
// batch.
void drain_results(DBPROCESS* dbproc) {
  RETCODE rc;
  while ((rc = dbresults(dbproc)) != NO_MORE_RESULTS && rc != FAIL) dbcanquery(dbproc);
}

// Closes the slot's server connection and frees the slot. An open query
// closes with it, its statistics recorded; the server ends any transaction.
void close_connection(int proc) {
  ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(proc)];
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  if (!ctx.closed) {
    syb_cur_stat(proc);
    release_params(ctx);
    ctx.closed = 1;
  }
  dbclose(slot.dbproc);
  slot.dbproc = nullptr;
  slot.state = kSlotFree;
  slot.transaction_depth = 0;
}

}  // namespace

bool connection_unusable(const ConnectionSlot& slot, const QueryContext& ctx) {
  return slot.dbproc == nullptr || dbdead(slot.dbproc) || ctx.timed_out || ctx.stream_error != 0;
}

void start_call(QueryContext& ctx) {
  ctx.timed_out = 0;
  ctx.stream_error = 0;
  ctx.attention_sent = 0;
}

void close_lost_connection(int proc) {
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  // The row count cannot be asked of a lost connection: the rows read stand.
  if (ctx.row_count == -1) ctx.row_count = ctx.rows_fetched;
  close_connection(proc);
  ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(proc)];
  slot.lost = 1;
  kvix_report(kConnModule, KVIX_ERR,
              "KVIX DBMS connection %d to server <%s> lost and closed; the next connect opens "
              "a new one",
              proc, slot.server_name.c_str());
}

}  // namespace kvix

using namespace kvix;

int kvix_connect_dbms(int server_kind, const char* database, const char* server,
                      const char* user, const char* password, int* proc) {
  error_messages().start_call();
  std::string user_name = cut(user != nullptr ? user : "", kMaxUserName);
  std::string pass = cut(password != nullptr ? password : "", kMaxPassword);
  kvix_init_connection();
  if (server_kind != KVIX_SYBASE) {
    kvix_report(kConnModule, KVIX_ERR, "Invalid DBMS connection");
    return kvix_sig(-1);
  }

  int number = *proc;
  if (!kvix_is_demand_connection(number)) {
    if (kvix_get_next_proc_num(&number) != 0) return -1;
  } else if (kvix_connection[static_cast<std::size_t>(number)].state != kSlotFree) {
    // Taking it again would lose the open connection.
    kvix_report(kConnModule, KVIX_ERR, "connection already exists");
    return -1;
  }
  ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(number)];
  db_current = number;
  slot.lost = 0;
  if (slot.error_handler == nullptr) slot.error_handler = default_error_handler;
  slot.state = server_kind;

  const std::string database_name = trim_trailing(cut(database != nullptr ? database : "", kMaxDbmsName));
  std::string server_name = trim_trailing(cut(server != nullptr ? server : "", kMaxDbmsName));
  user_name = trim_trailing(user_name);
  if (!user_name.empty()) user_name = to_lower(user_name);
  pass = trim_trailing(pass);

  if (server_name.empty() || server_name.compare(0, 8, "SYBASE_1") == 0) {
    const char* fallback = std::getenv("DSQUERY");
    if (fallback == nullptr) {
      kvix_report(kConnModule, KVIX_ERR,
                  "Couldn't translate default server name environment variable (DSQUERY)");
      slot.state = kSlotFree;
      return -1;
    }
    server_name = cut(fallback, kMaxDbmsName);
  }

  if (get_username_password(number, server_name, user_name, pass) != 0) {
    slot.state = kSlotFree;
    return kvix_sig(-1);
  }
  user_name = trim_trailing(user_name);
  pass = trim_trailing(pass);

  DBPROCESS* dbproc = nullptr;
  if (syb_init_database(database_name, server_name, user_name, pass, slot.process_name,
                        &dbproc) != 0) {
    slot.state = kSlotFree;
    return kvix_sig(-1);
  }
  slot.dbproc = dbproc;
  slot.server_name = to_upper(server_name);
  // The server starts with the text size set below, whatever this slot
  // set on an earlier connection.
  slot.text_size = -1;
  syb_init_context(number);
  // dbuse leaves its "use" in DB-Library's command buffer, and dbsqlexec
  // would send it a second time behind the option.
  dbfreebuf(dbproc);
  start_call(context[static_cast<std::size_t>(number)]);
  // DB-Library may send the option at once (FreeTDS does, leaving nothing
  // for dbsqlexec) or leave it for dbsqlexec to send. A connection that
  // cannot even take it (a server gone silent) would fail the first query
  // in its place.
  const bool option_taken = dbsetopt(dbproc, DBTEXTSIZE, "500000", 0) == SUCCEED &&
                            !connection_unusable(slot, context[static_cast<std::size_t>(number)]);
  if (option_taken) {
    dbsqlexec(dbproc);
    drain_results(dbproc);
  }
  if (!option_taken || connection_unusable(slot, context[static_cast<std::size_t>(number)])) {
    kvix_report(kConnModule, KVIX_ERR, "Couldn't set the text size on server <%s>",
                slot.server_name.c_str());
    close_connection(number);
    return kvix_sig(-1);
  }
  *proc = number;
  return 0;
}

int kvix_disconnect_dbms(int proc) {
  error_messages().start_call();
  ConnectionSlot* slot = slot_at(proc);
  if (slot == nullptr) {
    kvix_report(kConnModule, KVIX_ERR, "%d is an invalid process number", proc);
    return kvix_sig(-1);
  }
  // A lost connection is closed already; its caller still ends it.
  if (slot->state != KVIX_SYBASE && !slot->lost) {
    kvix_report(kConnModule, KVIX_ERR, "Invalid DBMS connection");
    return kvix_sig(-1);
  }
  db_current = proc;
  if (slot->state == KVIX_SYBASE) close_connection(proc);
  slot->lost = 0;
  slot->demand = 0;
  slot->error_handler = nullptr;
  kvix_report(kConnModule, KVIX_INFO, "KVIX DBMS connection %d to server <%s> now terminated",
              proc, slot->server_name.c_str());
  return 0;
}

int zumvix_connect(int proc, int server_kind, const char* server, const char* database,
                   KvixErrorHandler handler) {
  error_messages().start_call();
  const int connected = kvix_connected(proc);
  if (connected == -1 || connected == 100) {
    kvix_report(kZumvixConnectModule, KVIX_ERR,
                connected == -1 ? "use KVIX_CONN_1 .. KVIX_CONN_10" : "connection already exists");
    return -1;
  }
  kvix_demand_connection(proc);
  if (handler != nullptr) {
    int number = proc;
    kvix_establish_error_handler(&number, handler);
  }
  const std::string database_name =
      to_lower(environment_name(cut(database != nullptr ? database : "", kMaxConnectName)));
  const std::string server_name =
      to_upper(environment_name(cut(server != nullptr ? server : "", kMaxConnectName)));
  int number = proc;
  if (kvix_connect_dbms(server_kind, database_name.c_str(), server_name.c_str(), "", "",
                        &number) != 0) {
    kvix_report(kZumvixConnectModule, KVIX_ERR, "Unable to KVIX connect to: %s on server <%s>",
                database_name.c_str(), server_name.c_str());
    return -1;
  }
  return 0;
}
