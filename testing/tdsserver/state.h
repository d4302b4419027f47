// The server's shared state: fixtures, rules and the log, guarded by one
// recursive mutex (procedure callbacks run with it held and may call back
// into the Server).
#ifndef KELM_TESTING_TDSSERVER_STATE_H_
#define KELM_TESTING_TDSSERVER_STATE_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database.h"
#include "tdsserver.h"

namespace tdsserver {

class Session;

struct Server::State {
  explicit State(Options o) : options(std::move(o)) {}

  Options options;
  mutable std::recursive_mutex mutex;
  std::map<std::string, std::string> users;
  std::map<std::string, std::unique_ptr<Database>> databases;  // by lower-case name
  std::map<std::string, Procedure> procedures;                  // by lower-case name
  std::vector<FaultRule> faults;
  std::vector<LogEntry> entries;
  std::function<void(const LogEntry&)> observer;
  int sessions_logged_in = 0;
  int next_spid = 1;
  // reset_connections asks; the serving loop resets every connection and
  // catches up.
  unsigned resets_requested = 0;
  unsigned resets_done = 0;

  // Network side, owned by the serving thread once started.
  int listen_fd = -1;
  int wake_read = -1, wake_write = -1;
  std::uint16_t bound_port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;

  Database* find_database(const std::string& name);
  Database& add_database(const std::string& name);
  const Procedure* find_procedure(const std::string& name) const;
  void record(LogEntry entry);

  // The first rule matching, consumed once. `sql` for batches, `procedure`
  // for calls, `user` for logins.
  std::optional<Fault> take_batch_fault(const std::string& sql);
  std::optional<Fault> take_procedure_fault(const std::string& procedure);
  std::optional<Fault> take_login_fault(const std::string& user);

 private:
  template <typename Match>
  std::optional<Fault> take_fault(Match matches);
};

std::string lower_case(std::string s);

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_STATE_H_
