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

// The library's outer interface (query set-up by name with connect on
// demand, fetch with application status) is not offered yet: until it is,
// the tool stops here instead of running a query half set up.
void QueryDatabase::query_setup(int /*conn*/, const char * /*module*/,
                                int /*query_number*/, int /*language*/,
                                const char * /*server*/, const char * /*db*/) {
  kelm_message(kLevelError, "the database library offers no zumvix_query_setup\n");
}

void QueryDatabase::bind_string(int conn, const char *column, char *buffer,
                                int length) {
  kvix_bind_string(conn, column, buffer, length);
}

void QueryDatabase::query(int conn, const char *piece) { kvix_query(conn, piece); }

int QueryDatabase::get_exec(int /*conn*/) {
  kelm_message(kLevelError, "the database library offers no zumvix_get_exec\n");
  return -1;
}

void QueryDatabase::close_query(int conn) { kvix_close_query(conn); }
