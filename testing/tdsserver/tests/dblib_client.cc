/*
 * Wraps FreeTDS DB-Library for the tests. The first Client built installs process-wide handlers
 * that append to two static lists, which every Client shares until clear_messages empties them.
 * send puts one batch through dbcmd and dbsqlexec, and fetch_all then walks dbresults and
 * dbnextrow, turning each column into text through column_text.
 */
#include "dblib_client.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tdstest {
namespace {

// Every server message, informational or error, lands here; the checks later look only at its
// number and severity.
int on_message(DBPROCESS*, DBINT number, int, int severity, char*, char*, char*, int) {
  server_messages().push_back(Message{static_cast<int>(number), severity});
  return 0;
}

// INT_CANCEL makes the failing DB-Library call return FAIL instead of ending the process, so tests
// can check the return.
int on_error(DBPROCESS*, int, int dberr, int, char*, char*) {
  client_errors().push_back(dberr);
  return INT_CANCEL;
}

void init_once() {
  static std::once_flag once;
  // call_once keeps dbinit and the handler setup to one run however many Clients are built; the
  // login timeout is 5 seconds and the query timeout 10.
  std::call_once(once, [] {
    dbinit();
    dbmsghandle(on_message);
    dberrhandle(on_error);
    dbsetlogintime(5);
    dbsettime(10);
  });
}

}  // namespace

std::vector<Message>& server_messages() {
  // Function-local statics exist before the first handler call and stay shared by every Client.
  static std::vector<Message> messages;
  return messages;
}

std::vector<int>& client_errors() {
  static std::vector<int> errors;
  return errors;
}

void clear_messages() {
  server_messages().clear();
  client_errors().clear();
}

bool saw_message(int number) {
  const auto& m = server_messages();
  return std::any_of(m.begin(), m.end(), [&](const Message& x) { return x.number == number; });
}

bool saw_error(int number) {
  const auto& e = client_errors();
  return std::find(e.begin(), e.end(), number) != e.end();
}

Client::Client(const std::string& user, const std::string& password, const std::string& server,
               const std::string& app) {
  init_once();
  // On a failed login dbopen gives null, so proc_ stays null and ok() reports false; the login
  // record is freed either way.
  LOGINREC* login = dblogin();
  DBSETLUSER(login, user.c_str());
  DBSETLPWD(login, password.c_str());
  DBSETLAPP(login, app.c_str());
  proc_ = dbopen(login, server.c_str());
  dbloginfree(login);
}

Client::~Client() {
  if (proc_) dbclose(proc_);
}

RETCODE Client::send(const std::string& sql) {
  // dbcmd appends to the command buffer, so the previous batch's text is dropped first.
  dbfreebuf(proc_);
  if (dbcmd(proc_, sql.c_str()) != SUCCEED) return FAIL;
  return dbsqlexec(proc_);
}

std::string column_text(DBPROCESS* proc, int col) {
  BYTE* data = dbdata(proc, col);
  DBINT length = dbdatlen(proc, col);
  if (!data && length == 0) return "NULL";
  const int type = dbcoltype(proc, col);
  // Text bytes are copied by length, since DB-Library column data has no terminator.
  if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT)
    return std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
  if (type == SYBBINARY || type == SYBVARBINARY || type == SYBIMAGE) {
    // Binary values come back as lowercase hex, e.g. bytes 0x00 0xff give "0x00ff".
    std::string out = "0x";
    char hex[3];
    for (DBINT i = 0; i < length; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", data[i]);
      out += hex;
    }
    return out;
  }
  char buffer[256] = {};
  // Other types go through dbconvert; one byte is held back so the buffer stays terminated, and a
  // negative count becomes "?".
  DBINT n = dbconvert(proc, type, data, length, SYBCHAR, reinterpret_cast<BYTE*>(buffer),
                      sizeof buffer - 1);
  return n < 0 ? "?" : std::string(buffer, static_cast<std::size_t>(n));
}

std::vector<Result> Client::fetch_all() {
  std::vector<Result> results;
  RETCODE rc;
  while ((rc = dbresults(proc_)) == SUCCEED) {
    const int columns = dbnumcols(proc_);
    // Sets without columns, such as the end of an insert or update, give no Result.
    if (columns == 0) continue;
    Result r;
    for (int c = 1; c <= columns; ++c) {
      r.names.push_back(dbcolname(proc_, c));
      r.types.push_back(dbcoltype(proc_, c));
    }
    while (dbnextrow(proc_) == REG_ROW) {
      std::vector<std::string> row;
      for (int c = 1; c <= columns; ++c) row.push_back(column_text(proc_, c));
      r.rows.push_back(std::move(row));
    }
    results.push_back(std::move(r));
  }
  // rc is NO_MORE_RESULTS after a normal end and FAIL when a later statement failed.
  last_results_ = rc;
  return results;
}

std::vector<Result> Client::query(const std::string& sql) {
  if (send(sql) != SUCCEED) return {};
  return fetch_all();
}

}  // namespace tdstest
