// The queries' one way to the database: the database library's calls.
//
// The tool posts no error handler, so a failing call does not return: the
// library's default handler prints its kept messages and ends the run with
// status 1. Results are therefore not checked here.
#include "kelmlib.h"
#include "zumvix.h"

void QueryDatabase::setup(int conn, int kind, const char *value) {
  zumvix_setup(conn, kind, value);
}

void QueryDatabase::query_setup(int conn, const char *module, int query_number,
                                int language, const char *server,
                                const char *db) {
  zumvix_query_setup(conn, module, query_number, language, server, db, nullptr);
}

void QueryDatabase::bind_string(int conn, const char *column, char *buffer,
                                int length) {
  kvix_bind_string(conn, column, buffer, length);
}

void QueryDatabase::query(int conn, const char *piece) { kvix_query(conn, piece); }

int QueryDatabase::get_exec(int conn) { return zumvix_get_exec(conn); }

void QueryDatabase::close_query(int conn) { kvix_close_query(conn); }
