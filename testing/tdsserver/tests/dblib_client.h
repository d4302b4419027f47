// A small DB-Library client for the server's tests: logs in through the real
// FreeTDS over the socket, runs batches and calls, and keeps every server
// message and client error it was told about.
#ifndef KELM_TESTING_TDSSERVER_TESTS_DBLIB_CLIENT_H_
#define KELM_TESTING_TDSSERVER_TESTS_DBLIB_CLIENT_H_

#include <sybdb.h>

#include <string>
#include <vector>

namespace tdstest {

struct Message {
  int number = 0;
  int severity = 0;
};

// Messages (server) and errors (client library) seen since the last clear.
std::vector<Message>& server_messages();
std::vector<int>& client_errors();
void clear_messages();
bool saw_message(int number);
bool saw_error(int number);

// One fetched result set: column names and types, rows as text ("NULL" for
// a null value).
struct Result {
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<std::vector<std::string>> rows;
};

class Client {
 public:
  // Logs in to the freetds.conf section `server`; ok() tells whether it worked.
  Client(const std::string& user, const std::string& password,
         const std::string& server = "TESTSRV", const std::string& app = "tdstest");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return proc_ != nullptr; }
  DBPROCESS* proc() { return proc_; }

  // dbcmd + dbsqlexec.
  RETCODE send(const std::string& sql);
  // dbresults until no more results, every row of every set. Stops at a
  // dbresults FAIL (recorded in last_results_code).
  std::vector<Result> fetch_all();
  // send + fetch_all; an empty vector when dbsqlexec failed.
  std::vector<Result> query(const std::string& sql);
  RETCODE last_results_code() const { return last_results_; }

 private:
  DBPROCESS* proc_ = nullptr;
  RETCODE last_results_ = SUCCEED;
};

// Reads the current row's column `col` (1-based) as text.
std::string column_text(DBPROCESS* proc, int col);

}  // namespace tdstest

#endif  // KELM_TESTING_TDSSERVER_TESTS_DBLIB_CLIENT_H_
