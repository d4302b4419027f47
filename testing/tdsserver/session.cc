/*
 * Runs one client connection of the test server. receive() rebuilds messages from packets, and
 * dispatch() sends each one to login, a language batch, a procedure call or logout. batch() and
 * call() build a Reply, run SQL through statement(), and send() appends the reply as packets to
 * output_ for the serving loop. A Delay fault parks the request in delayed_ and queues later
 * messages until tick() runs it. trancount_ and transaction_database_ are shared by statement(),
 * ProcedureCallImpl and disconnected(), so nesting and ownership of the backend transaction stay
 * consistent across batches, procedure calls and disconnects.
 */
#include "session.h"

#include <algorithm>

#include "message.h"

namespace tdsserver {
namespace {

// Upper bound on one reassembled message: 64 << 20 = 67,108,864 bytes; receive() closes the
// connection once message_ grows past it.
constexpr std::size_t kMaxMessage = 64u << 20;

}  // namespace

// The procedure callback's view of one call in progress.
class ProcedureCallImpl : public ProcedureCall {
 public:
  // Holds only references, so it must not outlive the Reply and Request of the call() that builds
  // it; outputs_ has one slot per received parameter so finish() can index it alongside
  // request_.parameters.
  ProcedureCallImpl(Session& session, Reply& reply, const tokens::Request& request)
      : session_(session), reply_(reply), request_(request),
        outputs_(request.parameters.size()) {}

  const std::string& name() const override { return request_.procedure; }
  const std::vector<Parameter>& parameters() const override { return request_.parameters; }

  // Returns a pointer into the request's own parameter vector, found by find(), so it stays valid
  // only while the call runs.
  const Parameter* parameter(const std::string& name) const override {
    auto index = find(name);
    return index ? &request_.parameters[*index] : nullptr;
  }

  // statement_count_ is shared with send(), so SQL statements and callback result sets are
  // numbered in one sequence. in_procedure makes every DONEINPROC carry MORE. On a SqlError the
  // message and an error DONEINPROC go out, the remaining statements are skipped, and failed_ puts
  // the error bit on DONEPROC. A Reply::Abort is not caught here and reaches call().
  bool execute(const std::string& sql) override {
    try {
      auto statements = dialect::split(dialect::lex(sql));
      for (const auto& s : statements) {
        reply_.statement(++statement_count_);
        session_.statement(s, reply_, false, true);
      }
      return true;
    } catch (const SqlError& e) {
      reply_.message(e.message());
      reply_.done(wire::kTokenDoneInProc,
                  wire::kDoneMore | wire::kDoneError | session_.transaction_bit(), 0);
      failed_ = true;
      return false;
    }
  }

  // The row count returned by reply_.result_set becomes the DONEINPROC count; under "set nocount
  // on" the count bit is dropped but the count is still passed.
  void send(const ResultSet& result) override {
    reply_.statement(++statement_count_);
    std::size_t rows = reply_.result_set(result);
    reply_.done(wire::kTokenDoneInProc,
                wire::kDoneMore | session_.count_bit() | session_.transaction_bit(),
                static_cast<std::uint32_t>(rows));
  }

  // Severity above 10 counts as a failure: 16 sets failed_, 10 does not. State and line are fixed
  // at 1, and the procedure name is attached.
  void message(int number, int severity, const std::string& text) override {
    reply_.message(ServerMessage{number, severity, 1, text, request_.procedure, 1});
    if (severity > 10) failed_ = true;
  }

  // A name matching no received parameter is ignored; a repeated call overwrites the earlier
  // value.
  void set_output(const std::string& name, Value value, OutputWire wire) override {
    auto index = find(name);
    if (!index) return;
    outputs_[*index] = Output{true, std::move(value), wire};
  }

  void set_return_status(int status) override { status_ = status; }

  // RETURNSTATUS, the output parameters, DONEPROC.
  void finish() {
    // Order on the wire: return status, then the format and values of the output parameters only,
    // then DONEPROC.
    tokens::put_return_status(reply_.writer(), status_);
    std::vector<tokens::WireColumn> columns;
    std::vector<Value> values;
    // Parameters are walked in received order; an output parameter never set echoes its received
    // value as received. Example: @a (input) and @n (output, set to "abc" as Char) give one column
    // holding "abc".
    for (std::size_t i = 0; i < request_.parameters.size(); ++i) {
      const Parameter& p = request_.parameters[i];
      if (!p.output) continue;
      const Output& o = outputs_[i];
      const Value& v = o.set ? o.value : p.value;
      columns.push_back(tokens::wire_output(p, v, o.set ? o.wire : OutputWire::AsReceived));
      values.push_back(v);
    }
    // With no output parameters, neither the format token nor the values token is written.
    if (!columns.empty()) {
      tokens::put_format(reply_.writer(), wire::kTokenParamFormat, columns);
      tokens::put_values(reply_.writer(), wire::kTokenParams, columns, values, session_.textsize_);
    }
    // DONEPROC carries no MORE and a count of 0; its error bit reflects every failure seen during
    // the call.
    reply_.done(wire::kTokenDoneProc,
                (failed_ ? wire::kDoneError : 0) | session_.transaction_bit(), 0);
  }

 private:
  struct Output {
    bool set = false;
    Value value;
    OutputWire wire = OutputWire::AsReceived;
  };

  // Both names are lower-cased and lose one leading '@', so "@Count" matches "count"; with
  // duplicate names the first wins.
  std::optional<std::size_t> find(const std::string& name) const {
    std::string wanted = lower_case(name);
    if (!wanted.empty() && wanted[0] == '@') wanted.erase(0, 1);
    for (std::size_t i = 0; i < request_.parameters.size(); ++i) {
      std::string have = lower_case(request_.parameters[i].name);
      if (!have.empty() && have[0] == '@') have.erase(0, 1);
      if (have == wanted) return i;
    }
    return std::nullopt;
  }

  Session& session_;
  Reply& reply_;
  const tokens::Request& request_;
  std::vector<Output> outputs_;
  int statement_count_ = 0;
  int status_ = 0;
  bool failed_ = false;
};

// database_ starts at the configured default without checking it exists; current_database() throws
// later if it does not.
Session::Session(Server::State& state, int spid)
    : state_(state), spid_(spid), database_(state.options.default_database) {}

Session::~Session() = default;

// Takes every whole packet buffered; a partial packet stays in input_ for the next call. Payloads
// accumulate in message_ until a packet with the last-status bit, and the message is then
// dispatched, or queued while a delayed request waits. Attention packets act at once, even during
// a delay.
void Session::receive(std::string_view bytes) {
  if (stalled_) return;  // a stopped server reads nothing, answers nothing
  input_.append(bytes);
  // The packets taken are dropped from the input once, after the last:
  // dropping each as it is taken would move the rest as many times.
  std::size_t taken = 0;
  // The loop stops as soon as closing_ is set, e.g. by a logout earlier in the same buffer, so
  // later packets are not handled.
  while (!closing_ && input_.size() - taken >= wire::kHeaderSize) {
    const std::string_view rest = std::string_view(input_).substr(taken);
    wire::PacketHeader h = wire::read_header(rest);
    // A declared length below the header size could never advance taken (length 0 would loop
    // forever), so the connection closes.
    if (h.length < wire::kHeaderSize) {
      closing_ = true;
      return;
    }
    // Example: the header declares 512 bytes but only 300 are buffered, so the packet waits for
    // more input.
    if (rest.size() < h.length) break;
    taken += h.length;
    if (h.type == wire::kPacketAttention) {
      attention();
      continue;
    }
    message_ += rest.substr(wire::kHeaderSize, h.length - wire::kHeaderSize);
    if (message_.size() > kMaxMessage) {
      closing_ = true;  // no client of this server sends anything near this
      return;
    }
    // The swap leaves message_ empty for the next message before the body is handled.
    if (h.status & wire::kStatusLast) {
      std::string body;
      body.swap(message_);
      if (delayed_)
        queued_.emplace_back(h.type, std::move(body));
      else
        dispatch(h.type, body);
    }
  }
  input_.erase(0, taken);
}

void Session::dispatch(std::uint8_t type, const std::string& body) {
  // Before login only a login packet is accepted; anything else closes the connection without a
  // reply.
  if (!logged_in_) {
    if (type == wire::kPacketLogin)
      login(body);
    else
      closing_ = true;  // e.g. a TDS 7 pre-login: not spoken here
    return;
  }
  try {
    // A language packet's body is the SQL text itself; every other packet type is parsed as
    // tokens.
    if (type == wire::kPacketLanguage) {
      tokens::Request r;
      r.kind = tokens::Request::Kind::Language;
      r.text = body;
      // Taking the fault uses up one firing of the matching rule for each batch, even if the
      // request is later delayed.
      request(r, state_.take_batch_fault(r.text));
      return;
    }
    tokens::Request r = tokens::parse_request(body);
    switch (r.kind) {
      case tokens::Request::Kind::Language:
        request(r, state_.take_batch_fault(r.text));
        break;
      case tokens::Request::Kind::Rpc:
        request(r, state_.take_procedure_fault(r.procedure));
        break;
      case tokens::Request::Kind::Logout:
        logout();
        break;
      // Any other token kind gets a fault-free reply: a syntax message and a DONE with the error
      // bit.
      default: {
        Reply reply(std::nullopt, server_name_, textsize_);
        reply.message(ServerMessage{kMsgSyntax, 16, 1,
                                    "Token " + std::to_string(r.token) + " is not supported.", {}, 1});
        reply.done(wire::kTokenDone, wire::kDoneError | transaction_bit(), 0);
        send(reply.body());
      }
    }
  } catch (const wire::Truncated&) {
    // Truncated token data ends the connection with no reply.
    closing_ = true;
  }
}

// Every request is logged before any fault applies. A Delay fault stores a copy of the request
// with a deadline of now plus delay_ms (e.g. 250 ms); tick() later runs it without a fault.
void Session::request(const tokens::Request& r, std::optional<Fault> fault) {
  const bool rpc = r.kind == tokens::Request::Kind::Rpc;
  LogEntry logged = entry(rpc ? LogEntry::Kind::Rpc : LogEntry::Kind::Batch);
  if (rpc) {
    logged.procedure = r.procedure;
    logged.parameters = r.parameters;
  } else {
    logged.text = r.text;
  }
  state_.record(std::move(logged));
  if (fault && fault->kind == Fault::Kind::Delay) {
    delayed_ = Delayed{r, Clock::now() + std::chrono::milliseconds(fault->delay_ms)};
    return;
  }
  if (r.kind == tokens::Request::Kind::Rpc)
    call(r, fault);
  else
    batch(r.text, fault);
}

// Tells the serving loop when tick() is next needed; empty while nothing is delayed.
std::optional<Session::Clock::time_point> Session::deadline() const {
  if (!delayed_) return std::nullopt;
  return delayed_->until;
}

void Session::tick(Clock::time_point now) {
  // Runs the delayed request fault-free, then replays queued messages in arrival order. It stops
  // when one of them starts a new delay or closes the session, leaving the rest queued.
  if (!delayed_ || now < delayed_->until) return;
  tokens::Request r = std::move(delayed_->request);
  delayed_.reset();
  if (r.kind == tokens::Request::Kind::Rpc)
    call(r, std::nullopt);
  else
    batch(r.text, std::nullopt);
  while (!delayed_ && !closing_ && !queued_.empty()) {
    auto [type, body] = std::move(queued_.front());
    queued_.pop_front();
    dispatch(type, body);
  }
}

void Session::attention() {
  // The attention is logged first. The delayed request, queued messages and any partial message
  // are then dropped, and the reply is a DONE with the attention bit.
  state_.record(entry(LogEntry::Kind::Attention));
  delayed_.reset();
  queued_.clear();
  message_.clear();
  wire::Writer w;
  tokens::put_done(w, wire::kTokenDone, wire::kDoneAttention | transaction_bit(), 0);
  send(w.data());
}

void Session::login(const std::string& body) {
  tokens::LoginRecord record;
  try {
    // A malformed login record closes the connection with no reply.
    record = tokens::parse_login(body);
  } catch (const wire::Truncated&) {
    closing_ = true;
    return;
  }
  auto user = state_.users.find(record.user);
  // Accepted only when the user exists and the password matches exactly. Any login fault for this
  // user forces a rejection, StallLogin included.
  bool accepted = user != state_.users.end() && user->second == record.password;
  const std::optional<Fault> fault = state_.take_login_fault(record.user);
  if (fault) accepted = false;

  LogEntry logged = entry(LogEntry::Kind::Login);
  logged.user = record.user;
  logged.password = record.password;
  logged.application = record.application;
  logged.server_name = record.server_name;
  logged.host = record.host;
  logged.library = record.library;
  logged.tds_version = record.tds_version;
  logged.packet_size = record.packet_size;
  logged.accepted = accepted;
  state_.record(std::move(logged));

  // StallLogin logs the attempt, sends nothing, and makes receive() ignore all further bytes.
  if (fault && fault->kind == Fault::Kind::StallLogin) {
    stalled_ = true;
    return;
  }
  // The client's packet size governs how send() splits every reply, the login answer included. A
  // non-empty server name replaces the default.
  packet_size_ = record.packet_size;
  if (!record.server_name.empty()) server_name_ = record.server_name;
  wire::Writer w;
  if (accepted) {
    user_ = record.user;
    logged_in_ = true;
    ++state_.sessions_logged_in;
    tokens::put_login_ack(w, true);
    // Reports the switch from "master" to the session's current database.
    tokens::put_database_change(w, database_, "master");
    tokens::put_done(w, wire::kTokenDone, 0, 0);
  } else {
    tokens::put_message(w, ServerMessage{kMsgLoginFailed, 14, 1, "Login failed.", {}, 1},
                        server_name_);
    tokens::put_login_ack(w, false);
    tokens::put_done(w, wire::kTokenDone, wire::kDoneError, 0);
    // A rejected login closes the connection after the failure message goes out.
    closing_ = true;
  }
  send(w.data());
}

void Session::logout() {
  state_.record(entry(LogEntry::Kind::Logout));
  // Set before disconnected() so a logout logs no extra Disconnect entry.
  said_goodbye_ = true;
  wire::Writer w;
  tokens::put_done(w, wire::kTokenDone, 0, 0);
  send(w.data());
  disconnected();
  closing_ = true;
}

void Session::disconnected() {
  // Only a transaction this session began is rolled back. A rollback error is ignored because the
  // connection is ending either way.
  if (trancount_ > 0 && transaction_database_) {
    try {
      transaction_database_->transaction("ROLLBACK");
    } catch (const SqlError&) {
    }
  }
  trancount_ = 0;
  transaction_database_ = nullptr;
  // A second call finds logged_in_ false, so sessions_logged_in drops only once per login.
  if (logged_in_) {
    logged_in_ = false;
    --state_.sessions_logged_in;
    if (!said_goodbye_) {
      state_.record(entry(LogEntry::Kind::Disconnect));
    }
  }
}

LogEntry Session::entry(LogEntry::Kind kind) const {
  LogEntry e;
  e.kind = kind;
  e.connection = spid_;
  e.user = user_;
  return e;
}

void Session::send(const std::string& body) {
  // Output accumulates in output_ until the serving loop drains it, split by the packet size the
  // client gave at login.
  for (const std::string& packet : wire::split_packets(wire::kPacketReply, body, packet_size_))
    output_ += packet;
}

std::uint16_t Session::count_bit() const { return nocount_ ? 0 : wire::kDoneCount; }

std::uint16_t Session::transaction_bit() const {
  return trancount_ > 0 ? wire::kDoneInTransaction : 0;
}

Database& Session::current_database() {
  // The lookup is repeated each time because "use" can change database_; a missing database raises
  // severity 11.
  Database* db = state_.find_database(database_);
  if (!db) throw SqlError(kMsgDatabaseNotFound, 11, "Database '" + database_ + "' does not exist.");
  return *db;
}

void Session::end_aborted(Reply& reply, const Reply::Abort& abort, std::uint8_t done_token) {
  using Ending = Reply::Abort::Ending;
  // Drop, Reset and Stall first flush what the reply holds. Stall then goes silent without
  // closing; the others roll back as on disconnect and close, with reset_ marking an RST.
  if (abort.ending != Ending::kError) {
    // What was written so far still reaches the client; then the line goes
    // dead, or silent.
    if (!reply.body().empty()) send(reply.body());
    if (abort.ending == Ending::kStall) {
      stalled_ = true;
      return;
    }
    disconnected();
    closing_ = true;
    reset_ = abort.ending == Ending::kReset;
    return;
  }
  // A deadlock-numbered error also ends the whole transaction. The count bit is set only if rows
  // of the current set went out: after 3 rows, DONE carries error|count and 3.
  if (abort.number == kMsgDeadlock) rollback_transaction();
  const std::size_t rows = reply.rows_in_current_set();
  reply.done(done_token, wire::kDoneError | (rows ? count_bit() : 0) | transaction_bit(),
             static_cast<std::uint32_t>(rows));
  send(reply.body());
}

void Session::batch(const std::string& text, std::optional<Fault> fault) {
  Reply reply(std::move(fault), server_name_, textsize_);
  try {
    reply.start();
    // Statements are numbered from 1, and only the last one's DONE lacks MORE. An empty batch
    // still gets one DONE.
    auto statements = dialect::split(dialect::lex(text));
    for (std::size_t j = 0; j < statements.size(); ++j) {
      reply.statement(static_cast<int>(j) + 1);
      statement(statements[j], reply, j + 1 == statements.size(), false);
    }
    if (statements.empty()) reply.done(wire::kTokenDone, transaction_bit(), 0);
  } catch (const Reply::Abort& abort) {
    end_aborted(reply, abort, wire::kTokenDone);
    return;
  } catch (const SqlError& e) {
    reply.message(e.message());
    reply.done(wire::kTokenDone, wire::kDoneError | transaction_bit(), 0);
  }
  send(reply.body());
}

void Session::call(const tokens::Request& r, std::optional<Fault> fault) {
  Reply reply(std::move(fault), server_name_, textsize_);
  const Procedure* procedure = state_.find_procedure(r.procedure);
  // An unknown procedure gets an error reply, and no callback runs.
  if (!procedure) {
    reply.message(ServerMessage{kMsgProcedureNotFound, 16, 1,
                                "Stored procedure '" + r.procedure +
                                    "' not found. Specify owner.objectname or use sp_help to "
                                    "check whether the object exists (sp_help may produce lots "
                                    "of output).",
                                {}, 1});
    reply.done(wire::kTokenDone, wire::kDoneError | transaction_bit(), 0);
    send(reply.body());
    return;
  }
  // Exceptions from the callback become server messages of the call, which sets failed_. finish()
  // then still sends the return status and outputs, unless an Abort already ended the reply.
  ProcedureCallImpl call(*this, reply, r);
  try {
    reply.start();
    (*procedure)(call);
  } catch (const Reply::Abort& abort) {
    end_aborted(reply, abort, wire::kTokenDoneProc);
    return;
  } catch (const SqlError& e) {
    call.message(e.message().number, e.message().severity, e.message().text);
  } catch (const std::exception& e) {
    call.message(kMsgOther, 16, e.what());
  }
  call.finish();
  send(reply.body());
}

void Session::begin_transaction() {
  // Only the outermost begin starts a backend transaction. If another connection already has one
  // open, this session joins it without owning it, so its own commit or rollback leaves it open.
  if (trancount_ == 0) {
    Database& db = current_database();
    // Another connection's open transaction on the same backend is shared:
    // every connection to a fixture database uses one SQLite handle.
    if (!db.in_transaction()) {
      db.transaction("BEGIN");
      transaction_database_ = &db;
    }
  }
  ++trancount_;
}

// Only the outermost commit reaches the backend, and only when this session owns the transaction.
// For example, after begin, begin, commit, trancount_ is 1 and nothing is committed.
void Session::commit_transaction() {
  if (trancount_ == 0)
    throw SqlError(kMsgNoBeginTransaction, 16,
                   "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.");
  if (--trancount_ == 0 && transaction_database_) {
    transaction_database_->transaction("COMMIT");
    transaction_database_ = nullptr;
  }
}

// Ends every nesting level at once and is silent when none is open, which end_aborted relies on;
// an explicit ROLLBACK statement checks trancount_ itself first.
void Session::rollback_transaction() {
  if (trancount_ == 0) return;
  if (transaction_database_) transaction_database_->transaction("ROLLBACK");
  transaction_database_ = nullptr;
  trancount_ = 0;
}

void Session::statement(const dialect::Statement& s, Reply& reply, bool last, bool in_procedure) {
  const auto words = dialect::words(s);
  const std::string first = dialect::first_word(s);
  const std::string second = words.size() > 1 ? words[1]->value : std::string();
  const std::uint8_t done_token = in_procedure ? wire::kTokenDoneInProc : wire::kTokenDone;
  const std::uint16_t more = last && !in_procedure ? 0 : wire::kDoneMore;
  // The transaction bit is read when DONE is written, so the DONE after begin already carries it
  // and the DONE after the final commit does not.
  auto done = [&](std::uint16_t bits, std::uint32_t count) {
    reply.done(done_token, static_cast<std::uint16_t>(more | bits | transaction_bit()), count);
  };
  auto syntax = [&] {
    return SqlError(kMsgSyntax, 15, "Incorrect syntax near '" + (words.empty() ? std::string() : words.back()->text) + "'.");
  };

  if (first == "use") {
    // "use" needs exactly one name; the stored name is lower-cased before the change is reported.
    if (words.size() != 2) throw syntax();
    const std::string& name = words[1]->value;  // bare, "quoted" or [bracketed]
    if (!state_.find_database(name))
      throw SqlError(kMsgDatabaseNotFound, 11,
                     "Attempt to locate entry in sysdatabases for database '" + name +
                         "' by name failed - no entry found under that name. Make sure that "
                         "name is entered properly.");
    const std::string old = database_;
    database_ = lower_case(name);
    tokens::put_database_change(reply.writer(), database_, old);
    done(0, 0);
    return;
  }
  if (first == "set") {
    // A non-numeric size is a syntax error, and a size of 0 or less falls back to 32768. "set
    // nocount" turns nocount on only for the value "on".
    if (second == "textsize" && words.size() == 3) {
      long size = 0;
      try { size = std::stol(words[2]->text); } catch (const std::exception&) { throw syntax(); }
      textsize_ = size > 0 ? static_cast<std::size_t>(size) : 32768;
    }
    if (second == "nocount" && words.size() == 3) nocount_ = words[2]->value == "on";
    done(0, 0);  // other options are accepted and have no effect here
    return;
  }
  // begin tran[saction] [name]; commit / rollback [tran[saction] | work] [name]
  const bool tran_word = second == "tran" || second == "transaction";
  // Allows one optional name: up to 3 words with a tran word ("begin tran t1"), otherwise up to 2
  // ("commit t1").
  const bool ends_well = words.size() <= (tran_word ? 3u : 2u);
  if (first == "begin") {
    if (!tran_word || !ends_well) throw syntax();
    begin_transaction();
    done(0, 0);
    return;
  }
  if (first == "commit" || first == "rollback") {
    if (!ends_well && second != "work") throw syntax();
  }
  if (first == "commit") {
    commit_transaction();
    done(0, 0);
    return;
  }
  if (first == "rollback") {
    // Unlike rollback_transaction(), an explicit ROLLBACK with nothing open is an error.
    if (trancount_ == 0)
      throw SqlError(kMsgNoBeginForRollback, 16,
                     "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    rollback_transaction();
    done(0, 0);
    return;
  }
  if (first == "save") {
    done(0, 0);
    return;
  }

  // @@rowcount comes from the previous statement; the globals feed dialect::rewrite before the SQL
  // runs on the current database.
  Database& db = current_database();
  dialect::Globals globals;
  globals.trancount = trancount_;
  globals.rowcount = rowcount_;
  globals.spid = spid_;
  globals.textsize = static_cast<long>(textsize_);
  const std::string sql = dialect::rewrite(s, db.schema(), globals);
  StatementOutcome outcome = db.run(sql);
  // rowcount_ changes only after a result set or an insert, update or delete. An update of 3 rows
  // gives DONE count 3, and @@rowcount is 3 in the next statement.
  if (outcome.has_result_set) {
    std::size_t rows = reply.result_set(outcome.result);
    rowcount_ = static_cast<long>(rows);
    done(count_bit(), static_cast<std::uint32_t>(rows));
  } else if (first == "insert" || first == "update" || first == "delete") {
    rowcount_ = outcome.changes;
    done(count_bit(), static_cast<std::uint32_t>(outcome.changes));
  } else {
    done(0, 0);
  }
}

}  // namespace tdsserver
