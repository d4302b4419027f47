// The serving loop (one thread, poll over the listening socket and every
// connection) and the Server's public methods. All socket I/O is here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dialect.h"
#include "session.h"
#include "state.h"

namespace tdsserver {

// The cast to unsigned char keeps tolower defined for bytes above 127. The conversion is bytewise
// and ASCII-only.
std::string lower_case(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Databases are keyed by their lower-case name, so lookups ignore case.
Database* Server::State::find_database(const std::string& name) {
  auto it = databases.find(lower_case(name));
  return it == databases.end() ? nullptr : it->second.get();
}

// Returns an existing database unchanged, so loading into the same name twice adds to it.
Database& Server::State::add_database(const std::string& name) {
  auto& slot = databases[lower_case(name)];
  if (!slot) slot = std::make_unique<Database>(lower_case(name));
  return *slot;
}

const Procedure* Server::State::find_procedure(const std::string& name) const {
  std::string key = lower_case(name);
  // Strips a leading "dbo." owner prefix, so "dbo.p" and "p" find the same procedure.
  if (key.rfind("dbo.", 0) == 0) key.erase(0, 4);
  auto it = procedures.find(key);
  return it == procedures.end() ? nullptr : &it->second;
}

void Server::State::record(LogEntry entry) {
  entries.push_back(std::move(entry));
  if (observer) observer(entries.back());
}

namespace {

// One accepted socket and its session. An fd of -1 marks the connection closed, and the loop
// removes such entries at the end of each turn.
struct Connection {
  int fd = -1;
  std::unique_ptr<Session> session;
};

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Ends a connection: an orderly close, or a reset (RST) when `reset`.
void close_connection(Connection& c, bool reset) {
  // The session is told before the socket is closed.
  c.session->disconnected();
  if (reset) {
    // SO_LINGER on with a zero timeout makes close() discard unsent data and send RST instead of
    // FIN.
    linger abortive{};
    abortive.l_onoff = 1;
    abortive.l_linger = 0;
    setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  } else {
    ::shutdown(c.fd, SHUT_RDWR);
  }
  ::close(c.fd);
  c.fd = -1;
}

// Sends what the socket takes now; false when the connection is broken.
bool flush(Connection& c) {
  std::string& out = c.session->output();
  while (!out.empty()) {
    // MSG_NOSIGNAL turns a write to a peer-closed socket into an EPIPE error instead of SIGPIPE.
    // Sent bytes are erased from the front, so a partial send resumes on the next turn.
    ssize_t n = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

// Reads what has arrived; false at end of stream or on error.
bool drain(Connection& c) {
  char buffer[16384];
  for (;;) {
    // Reads until the socket would block. Once the session says it is closing, the rest is left
    // unread.
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      try {
        c.session->receive(std::string_view(buffer, static_cast<std::size_t>(n)));
      } catch (const std::exception&) {
        return false;  // one broken connection must not stop the others
      }
      if (c.session->closing()) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    return false;
  }
}

// Each turn rebuilds the poll set: the listener at index 0, the wake pipe at 1, then the
// connections in vector order, so fds[i + 2] belongs to connections[i]. That order holds because
// closed connections are removed and new ones appended only after the fds have been read.
void serve(Server::State& state) {
  std::vector<Connection> connections;
  while (!state.stopping.load()) {
    std::vector<pollfd> fds;
    fds.push_back({state.listen_fd, POLLIN, 0});
    fds.push_back({state.wake_read, POLLIN, 0});
    int timeout_ms = -1;
    {
      std::lock_guard<std::recursive_mutex> lock(state.mutex);
      const auto now = Session::Clock::now();
      for (Connection& c : connections) {
        short events = POLLIN;
        if (!c.session->output().empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        if (auto d = c.session->deadline()) {
          // Waits for the earliest session deadline, or forever (-1) when there is none. The +1
          // rounds up, so poll does not wake just before the deadline: 2.4 ms truncates to 2, then
          // becomes 3. A deadline already past clamps to 0.
          auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*d - now).count() + 1;
          ms = std::max<long long>(ms, 0);
          timeout_ms = timeout_ms < 0 ? static_cast<int>(ms) : std::min(timeout_ms, static_cast<int>(ms));
        }
      }
    }
    // A poll failure other than EINTR ends the loop, and the connections are then closed below.
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) break;
    // stop() sets stopping before writing to the pipe, so this check sees it and leaves without
    // processing the turn.
    if (state.stopping.load()) break;

    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (fds[1].revents & POLLIN) {
      char sink[64];
      // Empties the non-blocking read end, so several wake bytes collapse into one and the next
      // poll does not return at once.
      while (::read(state.wake_read, sink, sizeof sink) > 0) {
      }
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const short revents = fds[i + 2].revents;
      bool alive = true;
      // POLLHUP and POLLERR are drained too, so recv reports end of stream or an error and the
      // connection closes.
      if (revents & (POLLIN | POLLHUP | POLLERR)) alive = drain(c);
      // Flushes even without POLLOUT, so replies produced by drain are sent in the same turn.
      if (alive) alive = flush(c);
      if (!alive) close_connection(c, false);
    }
    const auto now = Session::Clock::now();
    for (Connection& c : connections) {
      if (c.fd < 0) continue;
      // tick lets the session act on timers that have expired; whatever it produces is flushed at
      // once.
      c.session->tick(now);
      if (!flush(c)) {
        close_connection(c, false);
        continue;
      }
      // A closing session is closed only after all its output is sent; resetting() chooses RST
      // over an orderly close.
      if (c.session->closing() && c.session->output().empty())
        close_connection(c, c.session->resetting());
    }
    // Several reset_connections requests made between turns are served by one round of RSTs, after
    // which the done count catches up to the requested count.
    if (state.resets_done != state.resets_requested) {
      for (Connection& c : connections)
        if (c.fd >= 0) close_connection(c, true);
      state.resets_done = state.resets_requested;
    }
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [](const Connection& c) { return c.fd < 0; }),
                      connections.end());
    if (fds[0].revents & POLLIN) {
      for (;;) {
        // Accepts until the non-blocking listener has nothing left. TCP_NODELAY keeps small token
        // packets from being held back by Nagle's algorithm. Each session gets the next spid.
        int fd = ::accept(state.listen_fd, nullptr, nullptr);
        if (fd < 0) break;
        set_nonblocking(fd);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connections.push_back(Connection{fd, std::make_unique<Session>(state, state.next_spid++)});
      }
    }
  }
  // On exit, sessions are told and sockets closed. The listener and pipe are closed by stop()
  // after the join.
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  for (Connection& c : connections) {
    c.session->disconnected();
    ::close(c.fd);
  }
}

}  // namespace

// The default database exists from construction, before start().
Server::Server(Options options) : state_(std::make_unique<State>(std::move(options))) {
  state_->add_database(state_->options.default_database);
}

// Stopping joins the serving thread before the state it references is destroyed.
Server::~Server() { stop(); }

void Server::start() {
  // Calling start on a running server does nothing. After stop() the thread is no longer joinable,
  // so the server can be started again.
  if (state_->thread.joinable()) return;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  // SO_REUSEADDR lets the port be bound again while old connections linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(state_->options.port);
  if (inet_pton(AF_INET, state_->options.host.c_str(), &address.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("not an IPv4 address: " + state_->options.host);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(fd, 64) < 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on " + state_->options.host + ":" +
                             std::to_string(state_->options.port) + ": " + why);
  }
  // Reads back the bound port, so port 0 in the options yields an ephemeral port that port() then
  // reports.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  set_nonblocking(fd);
  int pipe_fds[2];
  if (::pipe(pipe_fds) < 0) {
    ::close(fd);
    throw std::runtime_error("pipe failed");
  }
  set_nonblocking(pipe_fds[0]);
  state_->listen_fd = fd;
  state_->wake_read = pipe_fds[0];
  state_->wake_write = pipe_fds[1];
  state_->bound_port = ntohs(address.sin_port);
  state_->stopping = false;
  // The thread holds a reference to *state_, which stays valid because stop(), called by the
  // destructor, joins it first.
  state_->thread = std::thread(serve, std::ref(*state_));
}

void Server::stop() {
  if (!state_->thread.joinable()) return;
  state_->stopping = true;
  char c = 'x';
  [[maybe_unused]] ssize_t n = ::write(state_->wake_write, &c, 1);
  state_->thread.join();
  ::close(state_->listen_fd);
  ::close(state_->wake_read);
  ::close(state_->wake_write);
  state_->listen_fd = state_->wake_read = state_->wake_write = -1;
}

std::uint16_t Server::port() const { return state_->bound_port; }

void Server::add_user(const std::string& user, const std::string& password) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->users[user] = password;
}

void Server::add_database(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->add_database(name);
}

namespace {

// Runs a batch outside any connection; returns the last result set.
ResultSet run_batch(Database& db, const std::string& sql) {
  // Runs without a connection: transaction, set and use statements are skipped, and Globals are
  // all zero, so every @@ variable reads 0. Returns the last statement's result set, or an empty
  // one if none produced a result set.
  ResultSet last;
  for (const auto& statement : dialect::split(dialect::lex(sql))) {
    std::string first = dialect::first_word(statement);
    if (first == "begin" || first == "commit" || first == "rollback" || first == "set" || first == "use")
      continue;
    StatementOutcome outcome = db.run(dialect::rewrite(statement, db.schema(), dialect::Globals{}));
    if (outcome.has_result_set) last = std::move(outcome.result);
  }
  return last;
}

}  // namespace

// Creates the database if absent. A SqlError becomes a runtime_error of the form "Msg N: text";
// statements before the failing one are not undone here.
void Server::load_sql(const std::string& database, const std::string& sql) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  try {
    run_batch(state_->add_database(database), sql);
  } catch (const SqlError& e) {
    throw std::runtime_error("Msg " + std::to_string(e.message().number) + ": " + e.message().text);
  }
}

// Unlike load_sql, this needs the database to exist already.
ResultSet Server::query(const std::string& database, const std::string& sql) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  Database* db = state_->find_database(database);
  if (!db) throw std::runtime_error("no database " + database);
  try {
    return run_batch(*db, sql);
  } catch (const SqlError& e) {
    throw std::runtime_error("Msg " + std::to_string(e.message().number) + ": " + e.message().text);
  }
}

void Server::add_procedure(const std::string& name, Procedure procedure) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->procedures[lower_case(name)] = std::move(procedure);
}

void Server::add_fault(FaultRule rule) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->faults.push_back(std::move(rule));
}

void Server::clear_faults() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->faults.clear();
}

std::vector<LogEntry> Server::log() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->entries;
}

void Server::clear_log() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->entries.clear();
}

void Server::set_log_observer(std::function<void(const LogEntry&)> observer) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  state_->observer = std::move(observer);
}

int Server::logged_in() const {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->sessions_logged_in;
}

void Server::reset_connections() {
  unsigned wanted = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    // Remembers which request number this call made, so it waits for its own reset round.
    wanted = ++state_->resets_requested;
  }
  char c = 'r';
  [[maybe_unused]] ssize_t n = ::write(state_->wake_write, &c, 1);
  // The serving loop answers within one turn; a stopped server never does.
  for (int turn = 0; turn < 5000 && state_->thread.joinable(); ++turn) {
    {
      std::lock_guard<std::recursive_mutex> lock(state_->mutex);
      // Polls every 1 ms for up to 5000 turns, about 5 s, and returns quietly on timeout or when
      // the server is not running.
      if (state_->resets_done == wanted) return;
    }
    ::usleep(1000);
  }
}

std::string Server::write_freetds_conf(const std::string& path, const std::string& section) const {
  // One section, with the Section default timeouts.
  return write_freetds_conf(path, std::vector<Section>{Section{section}});
}

std::string Server::write_freetds_conf(const std::string& path,
                                       const std::vector<Section>& sections) const {
  std::ofstream out(path, std::ios::trunc);
  out << "[global]\n"
         "\ttds version = 5.0\n"
         "\ttimeout = 10\n"
         "\tconnect timeout = 5\n";
  for (const Section& section : sections) {
    // Writes port(), the bound port, so this belongs after start(), as main.cc does.
    out << "\n[" << section.name << "]\n"
        << "\thost = " << state_->options.host << "\n"
        << "\tport = " << port() << "\n"
        << "\ttds version = 5.0\n"
        << "\ttimeout = " << section.timeout << "\n"
        << "\tconnect timeout = " << section.connect_timeout << "\n";
  }
  out.close();
  // Errors are checked only after close, so a file that could not be opened also throws here.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace tdsserver
