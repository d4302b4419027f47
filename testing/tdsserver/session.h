// One client connection: packet reassembly, login, language batches, remote
// procedure calls, attention and logout. It only sees bytes: the serving
// loop moves them between the socket and receive()/output().
#ifndef KELM_TESTING_TDSSERVER_SESSION_H_
#define KELM_TESTING_TDSSERVER_SESSION_H_

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "dialect.h"
#include "reply.h"
#include "state.h"
#include "tokens.h"

namespace tdsserver {

class Session {
 public:
  using Clock = std::chrono::steady_clock;

  Session(Server::State& state, int spid);
  ~Session();

  void receive(std::string_view bytes);
  // Runs a delayed request whose time has come.
  void tick(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;
  // The peer went away (or the connection is being dropped).
  void disconnected();

  std::string& output() { return output_; }
  bool closing() const { return closing_; }
  // The connection is to end with a reset rather than an orderly close.
  bool resetting() const { return reset_; }
  bool logged_in() const { return logged_in_; }

 private:
  friend class ProcedureCallImpl;

  void dispatch(std::uint8_t type, const std::string& body);
  void attention();
  void login(const std::string& body);
  void request(const tokens::Request& request, std::optional<Fault> fault);
  void batch(const std::string& text, std::optional<Fault> fault);
  void call(const tokens::Request& request, std::optional<Fault> fault);
  void logout();

  // Runs one statement; DONE (or DONEINPROC) carries MORE unless `last`.
  void statement(const dialect::Statement& s, Reply& reply, bool last, bool in_procedure);
  void end_aborted(Reply& reply, const Reply::Abort& abort, std::uint8_t done_token);
  void send(const std::string& body);
  // A log entry of this connection and its user.
  LogEntry entry(LogEntry::Kind kind) const;
  std::uint16_t transaction_bit() const;
  // DONE's count bit, unless "set nocount on" took it away.
  std::uint16_t count_bit() const;
  Database& current_database();
  void begin_transaction();
  void commit_transaction();
  void rollback_transaction();

  Server::State& state_;
  const int spid_;
  std::string input_;
  std::string message_;
  std::string output_;
  bool logged_in_ = false;
  bool closing_ = false;
  bool reset_ = false;
  bool stalled_ = false;  // never answers again (Stall, StallLogin)
  bool said_goodbye_ = false;
  int packet_size_ = 512;
  std::string user_;
  std::string server_name_ = "TESTSRV";
  std::string database_;
  long trancount_ = 0;
  Database* transaction_database_ = nullptr;  // set when this session began it
  long rowcount_ = 0;
  bool nocount_ = false;
  std::size_t textsize_ = 32768;

  struct Delayed {
    tokens::Request request;
    Clock::time_point until;
  };
  std::optional<Delayed> delayed_;
  std::deque<std::pair<std::uint8_t, std::string>> queued_;
};

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_SESSION_H_
