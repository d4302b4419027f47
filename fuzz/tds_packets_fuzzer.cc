// The test server's side of a connection: the input is what a client sends
// (packets carrying a login, language batches, remote procedure calls,
// attention, logout), served by a fresh server state with one user and one
// database, as the serving loop would hand it over.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_support.h"
#include "session.h"
#include "state.h"

namespace {

// The batches run in SQLite: no statement may reach another file.
int ForbidAttach(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

int Confine(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db, ForbidAttach, nullptr);
  return SQLITE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int confined = sqlite3_auto_extension(reinterpret_cast<void (*)()>(Confine));
  (void)confined;
  tdsserver::Server::State state{tdsserver::Options{}};
  state.users["fuzz"] = "secret";
  tdsserver::Database& db = state.add_database("kelm_ops");
  db.run("create table kelm_mode (instrument varchar(10), reftype varchar(10), modes varchar(20))");
  db.run("insert into kelm_mode values ('WFPC', 'BIAS', 'DETECTOR')");
  state.add_database("master");
  tdsserver::Session session(state, 1);
  session.receive(fuzz::AsText(data, size));
  session.disconnected();
  return 0;
}
