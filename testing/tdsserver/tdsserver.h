// A TDS 5.0 server over embedded SQLite, for tests that must go through the
// real DB-Library over a real socket. Test infrastructure only: nothing in
// the system depends on it.
//
// Usage in a test:
//
//   tdsserver::Server server;                    // loopback, port 0
//   server.add_user("tobuser", "secret");
//   server.add_database("kelm_ops");             // fresh in-memory database
//   server.load_sql("kelm_ops",
//       "create table kelm_mode (instrument varchar(10), modes varchar(20))"
//       " insert into kelm_mode values ('WFPC2', 'MODE')");
//   server.add_procedure("get_next", [](tdsserver::ProcedureCall& call) {
//     call.set_output("@n", tdsserver::Value::text("abc"),
//                     tdsserver::OutputWire::Char);
//     call.set_return_status(0);
//   });
//   server.start();                              // binds, serves in a thread
//   std::string conf = server.write_freetds_conf(dir + "/freetds.conf");
//   setenv("FREETDSCONF", conf.c_str(), 1);      // before dbinit()
//   setenv("DSQUERY", "TESTSRV", 1);             // the conf's section name
//   ... dbopen(login, "TESTSRV") ...
//   auto entries = server.log();                 // what the client sent
//   server.stop();                               // also done by ~Server
//
// write_freetds_conf writes
//   [global]  tds version = 5.0, timeout = 10, connect timeout = 5
//   [TESTSRV] host = 127.0.0.1, port = <bound port>
// so a test never relies on the system's freetds.conf (which says "auto").
// Alternatively set DSQUERY to "127.0.0.1:<port>" and TDSVER to "5.0".
//
// SQL is the Sybase dialect as the client writes it: '...' and "..." are both
// string literals (a doubled quote escapes), no semicolons needed between
// statements, begin/commit/rollback tran nest, @@trancount, @@rowcount,
// @@spid, object_id('t'), use <db>, set textsize N, set nocount on|off (DONE
// then carries no row count). Datetime columns are
// declared "datetime" and hold ISO text; date literals in the forms
// "Feb 4 2002 01:30:00 pm", "Feb 4 2002", "04-Feb-2002 13:30:00" are
// converted where they meet a datetime column. Result column types come from
// the declared column types (so empty results are typed), names as declared;
// an unaliased expression has no name, and its type follows its first value
// (max/min of a datetime column is a datetime; no value at all gives int).
// Char and varchar values go out at most 255 bytes long.
//
// A failing statement (real or injected) ends its batch: the client gets the
// message, then DONE with the error bit. Every connection to one fixture
// database shares one SQLite handle, so an open transaction is seen by all.
//
// Every public member is safe to call from the test's thread while the server
// runs; procedure callbacks run on the server's thread and may call the
// Server's methods too.
#ifndef KELM_TESTING_TDSSERVER_TDSSERVER_H_
#define KELM_TESTING_TDSSERVER_TDSSERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tdsserver {

// A typed SQL value. DateTime holds ISO text "YYYY-MM-DD HH:MM:SS.mmm".
struct Value {
  enum class Kind { Null, Int, Float, Text, Binary, DateTime };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string bytes;  // Text, Binary and DateTime

  static Value null() { return Value{}; }
  static Value from_int(std::int64_t v) { Value x; x.kind = Kind::Int; x.integer = v; return x; }
  static Value from_float(double v) { Value x; x.kind = Kind::Float; x.real = v; return x; }
  static Value text(std::string v) { Value x; x.kind = Kind::Text; x.bytes = std::move(v); return x; }
  static Value binary(std::string v) { Value x; x.kind = Kind::Binary; x.bytes = std::move(v); return x; }
  static Value datetime(std::string iso) { Value x; x.kind = Kind::DateTime; x.bytes = std::move(iso); return x; }
  bool is_null() const { return kind == Kind::Null; }
  // Readable form for logs and assertions: NULL, 42, 1.5, the text, 0x00ff.
  std::string to_string() const;
};

// Wire types of a result column (TDS 5.0). Sizes: Int 1/2/4, Float 4/8,
// Char/VarChar/Binary/VarBinary 1..255.
enum class ColumnType { Int, Float, Char, VarChar, Binary, VarBinary, DateTime, Text, Image };

struct Column {
  std::string name;
  ColumnType type = ColumnType::VarChar;
  int size = 255;
};

struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<Value>> rows;
};

// How a returned character output parameter goes on the wire.
enum class OutputWire { AsReceived, Char, VarChar };

// One parameter of a remote procedure call as received.
struct Parameter {
  std::string name;          // as sent, e.g. "@count"
  std::uint8_t wire_type = 0;  // TDS type byte, e.g. 0x26 INTN, 0x2F CHAR
  int size = 0;              // declared maximum length
  bool output = false;       // status bit 0
  Value value;
};

// Handed to a procedure callback. The callback may run SQL (result sets are
// sent to the client), send result sets of its own, raise server messages,
// set output parameters and the return status.
class ProcedureCall {
 public:
  virtual ~ProcedureCall() = default;
  virtual const std::string& name() const = 0;
  virtual const std::vector<Parameter>& parameters() const = 0;
  // nullptr when absent; the name compares without case, "@" optional.
  virtual const Parameter* parameter(const std::string& name) const = 0;
  // Runs SQL in the connection's current database; selects become result
  // sets. Returns false after sending the error (the callback should return).
  virtual bool execute(const std::string& sql) = 0;
  virtual void send(const ResultSet& result) = 0;
  virtual void message(int number, int severity, const std::string& text) = 0;
  // Unset output parameters are returned with their received values.
  virtual void set_output(const std::string& name, Value value,
                          OutputWire wire = OutputWire::AsReceived) = 0;
  virtual void set_return_status(int status) = 0;
};
using Procedure = std::function<void(ProcedureCall&)>;

// Fault injection. A rule matches a language batch whose text contains
// `sql_contains` (case-insensitive; empty matches any batch), or a procedure
// call named `procedure` (case-insensitive), or, for the login faults
// (RejectLogin, StallLogin), a login of `user` (empty: any user). It fires
// `times` times (negative: always), first matching rule first; a match uses
// one time up even when the position is never reached (a batch with fewer
// statements). AfterRows with fewer rows fires after the last row. An
// injected 1205 also rolls back the connection's transaction, as a deadlock
// victim's is.
//
// What each kind does at its position:
//   Error       a server message (number, severity, state, text), then the
//               reply ends with DONE and the error bit
//   Drop        what was written so far goes out, then an orderly close
//   Reset       what was written so far goes out, then a reset (RST): the
//               client's next read or write fails with ECONNRESET
//   Stall       what was written so far goes out, then the connection never
//               answers again, an attention included (a stopped server)
//   Corrupt     the reply goes out whole, but the first byte of the token at
//               the position is replaced by `byte`
//   Delay       the reply waits delay_ms; an attention cancels it (position
//               not used)
//   RejectLogin the login is refused (4002)
//   StallLogin  the login is never answered; the connection stays open
struct Fault {
  enum class Kind { Error, Drop, Delay, RejectLogin, Stall, StallLogin, Corrupt, Reset };
  enum class At {
    BeforeResults,   // before any token of the reply
    AfterRowFormat,  // after the first result set's row format, no rows
    AfterRows,       // after `rows` rows of the first result set
    InStatement,     // at the start of statement `statement` (1-based)
  };
  Kind kind = Kind::Error;
  At at = At::BeforeResults;
  int rows = 0;
  int statement = 1;
  int number = 0;      // Error: message number, severity, state and text
  int severity = 16;
  int state = 1;
  std::string text;
  int delay_ms = 0;    // Delay: the reply waits; an attention cancels it
  std::uint8_t byte = 0;  // Corrupt: the replacement of the token's first byte
};

struct FaultRule {
  std::string sql_contains;
  std::string procedure;
  std::string user;
  int times = 1;
  Fault fault;
};

// Ready-made faults.
Fault error_fault(int number, int severity, std::string text,
                  Fault::At at = Fault::At::BeforeResults, int rows_or_statement = 0);
Fault deadlock_fault(Fault::At at = Fault::At::BeforeResults, int rows_or_statement = 0);  // 1205, severity 13
Fault drop_fault(Fault::At at = Fault::At::BeforeResults, int rows = 0);
Fault delay_fault(int milliseconds);
Fault reject_login_fault();
Fault stall_fault(Fault::At at = Fault::At::BeforeResults, int rows_or_statement = 0);
Fault stall_login_fault();
Fault corrupt_fault(std::uint8_t byte, Fault::At at = Fault::At::BeforeResults,
                    int rows_or_statement = 0);
Fault reset_fault(Fault::At at = Fault::At::BeforeResults, int rows_or_statement = 0);

// What the server received, in arrival order.
struct LogEntry {
  enum class Kind { Login, Batch, Rpc, Attention, Logout, Disconnect };
  Kind kind = Kind::Batch;
  int connection = 0;   // the connection's spid
  // Login
  std::string user, password, application, server_name, host, library;
  std::uint32_t tds_version = 0;  // 0x05000000 for 5.0
  int packet_size = 0;
  bool accepted = false;
  // Batch: the text as received. Rpc: the procedure name and parameters.
  std::string text;
  std::string procedure;
  std::vector<Parameter> parameters;
};

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;                // 0: any free port
  std::string default_database = "master";  // created empty if not added
};

class Server {
 public:
  explicit Server(Options options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving in a background thread. Throws
  // std::runtime_error when the address cannot be bound.
  void start();
  void stop();
  std::uint16_t port() const;

  void add_user(const std::string& user, const std::string& password);
  void add_database(const std::string& name);
  // Runs a Sybase-dialect batch (DDL, inserts) in the named database, adding
  // the database when new. Throws std::runtime_error with the server message
  // when a statement fails.
  void load_sql(const std::string& database, const std::string& sql);
  // Runs a query for the test itself (e.g. to read back rows a client wrote).
  ResultSet query(const std::string& database, const std::string& sql);
  void add_procedure(const std::string& name, Procedure procedure);

  void add_fault(FaultRule rule);
  void clear_faults();

  std::vector<LogEntry> log() const;
  void clear_log();
  // Called on the server's thread for each new entry (e.g. to print it).
  void set_log_observer(std::function<void(const LogEntry&)> observer);

  // Number of connections currently logged in.
  int logged_in() const;

  // Resets (RST) every open connection, idle ones included, and returns once
  // they are gone.
  void reset_connections();

  // Writes a freetds.conf naming this server (see the top of this file) and
  // returns `path`. Call after start().
  std::string write_freetds_conf(const std::string& path,
                                 const std::string& section = "TESTSRV") const;
  // The same with sections of their own time-outs, in seconds (0: none).
  struct Section {
    std::string name = "TESTSRV";
    int timeout = 10;
    int connect_timeout = 5;
  };
  std::string write_freetds_conf(const std::string& path,
                                 const std::vector<Section>& sections) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_TDSSERVER_H_
