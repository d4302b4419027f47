// Library-private state and helpers of zumvix. Not installed.
#ifndef KELM_ZUMVIX_INTERNAL_H_
#define KELM_ZUMVIX_INTERNAL_H_

#include <sybfront.h>
#include <sybdb.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "zumvix.h"

namespace kvix {

constexpr int kMaxConnections = 11;
constexpr int kNoConnection = -100;
constexpr int kSlotFree = 1;

// Buffer limits kept from the library's fixed-size records.
constexpr std::size_t kMaxUserName = 30;
constexpr std::size_t kMaxPassword = 31;
constexpr std::size_t kMaxProcessName = 31;
constexpr std::size_t kMaxConnectName = 31;   // zumvix_connect names
constexpr std::size_t kMaxDbmsName = 79;      // kvix_connect_dbms names
constexpr std::size_t kMaxPasswordLine = 99;
constexpr std::size_t kMaxModuleName = 99;
constexpr std::size_t kMaxColumnName = 99;
constexpr std::size_t kMaxSetupValue = 99;
constexpr std::size_t kCommandBufferSize = 112640;
constexpr std::size_t kMaxBinds = 250;
constexpr std::size_t kMaxParams = 250;
constexpr std::size_t kMaxKeptCopies = 256;
constexpr std::size_t kMaxParamName = 99;
constexpr int kDefaultTextSize = 500000;

struct ConnectionSlot {
  int state = kSlotFree;  // kSlotFree, or the server kind when connected
  int demand = 0;
  // The connection was lost (a timeout, a drop) and closed by the library:
  // free until the next connect, and a disconnect has nothing left to do.
  int lost = 0;
  int transaction_depth = 0;
  KvixErrorHandler error_handler = nullptr;
  DBPROCESS* dbproc = nullptr;
  // Login settings (reset_login_settings gives the defaults).
  std::string user_name;
  std::string password;
  int no_password = 0;
  char marker = '@';
  int setting5 = 3;
  int setting6 = 10;
  std::string process_name;
  int text_size = -1;
  // The server of the open connection, upper case, for reports.
  std::string server_name;
};

struct BindEntry {
  std::string column_name;
  int column = 0;  // result column number, 0 until mapped
  int type = 0;    // library type code
  int length = 0;
  int* length_var = nullptr;  // text and image binds
  void* target = nullptr;
};

// A named parameter of a query: an input value (substituted into the text,
// or sent with a procedure call) or a returned value's destination.
struct ParamEntry {
  std::string name;
  int type = 0;       // library type code
  int null_flag = 0;  // input parameters
  int length = 0;     // binary and string values; returned strings
  long long integer = 0;  // int, short and character values
  double real = 0;        // double and real values
  std::string bytes;      // string and binary values
  void* target = nullptr;  // returned parameters
};

struct QueryContext {
  std::string module_name = "unknown";
  int query_number = 0;
  int rows_fetched = 0;
  int status = 0;
  int alternate_status = 0;
  int exec_state = 0;
  std::string command;
  int closed = 1;
  std::vector<BindEntry> result_binds;
  std::vector<BindEntry> special_binds;
  std::vector<ParamEntry> input_params;
  std::vector<ParamEntry> returned_params;
  // Values handed to DB-Library for a procedure call; a deque keeps each
  // one where it is until the query is closed.
  std::deque<std::string> kept_copies;
  int stored_procedure = 0;
  int results_done = 0;
  int row_count = -1;
  int deadlock_retries = 0;
  int deadlock_table = 0;
  double start_time = 0;
  double wall_seconds = 0;
  int fixed_string = 0;
  int rows_returned = 0;  // rows handed to the caller since query setup
  int server_error = 0;   // a server message of severity above 10 since the send
  int client_errors = 0;  // DB-Library errors raised in the client (conversions, binds)
  // What the current call met (cleared as each call on the connection
  // starts): a wait for the server that timed out; a DB-Library error that
  // leaves the connection unusable (its number: the line is gone, or the
  // reply could not be read as the server sent it); an attention sent for
  // a cancel and not answered yet; a result set with columns whose end gave
  // no row count (a reply cut short by a garbled token looks so).
  int timed_out = 0;
  int stream_error = 0;
  int attention_sent = 0;
  int uncounted_set = 0;
  // Set by kvix_cancel, possibly from a signal handler.
  volatile std::sig_atomic_t interrupt = 0;
  volatile std::sig_atomic_t cancel = 0;
};

extern std::array<ConnectionSlot, kMaxConnections> kvix_connection;
extern std::array<QueryContext, kMaxConnections> context;
extern int db_current;

// Module names passed to kvix_report.
inline constexpr const char* kConnModule = "kvix_conn_dbms";
inline constexpr const char* kErrorModule = "kvix_error_pkg";
inline constexpr const char* kInterfModule = "kvix_interf";
inline constexpr const char* kSybInterfModule = "kvix_syb_interf";
inline constexpr const char* kUtilityModule = "kvix_utility_pkg";
inline constexpr const char* kZumvixConnectModule = "zumvix_connect";
inline constexpr const char* kContinuation = "dummy";

bool valid_proc(int proc);
// Slot and context of a valid process number, else nullptr.
ConnectionSlot* slot_at(int proc);
QueryContext* context_at(int proc);
// The current connection's context, or nullptr while none is current.
QueryContext* current_context();
void reset_login_settings(ConnectionSlot& slot);

// Text helpers on std::string.
std::string trim_trailing(std::string_view text);
std::string trim_both(std::string_view text);
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
std::string cut(std::string_view text, std::size_t max_length);
// Copies `text` into a buffer of `size` bytes, cut to fit, always terminated.
void copy_out(std::string_view text, char* buffer, std::size_t size);
// Lowers outside quotes; returns 0, or -1 (reported) for an unclosed quote,
// leaving the rest of the text as it is.
int tolower_query(std::string& text);
int end_quote(std::string_view text, std::size_t open);
std::string username();
std::string current_time_text();
void system_time(std::string& date, std::string& time);

// Password-file search over the file's text, lowered line by line. Returns
// true and the password when a line names `server` (already lower case).
bool find_password(std::istream& file, const std::string& server, std::string& password);
int authenticate(const std::string& server, const std::string& user, std::string& password);
int get_username_password(int proc, const std::string& server, std::string& user,
                          std::string& password);
int syb_init_database(const std::string& database, const std::string& server,
                      const std::string& user, const std::string& password,
                      const std::string& process_name, DBPROCESS** dbproc);
int syb_init_context(int proc);
// Closes a connection DB-Library can no longer use (timed out, dropped) and
// frees its slot, the query closed with it; the slot keeps its error
// handler, login settings and demand flag for the next connect.
void close_lost_connection(int proc);
// Whether the connection can serve no more after what the current call
// met: DB-Library gave it up, a wait timed out, or its replies are out of
// step.
bool connection_unusable(const ConnectionSlot& slot, const QueryContext& ctx);
// Forgets what the previous call on the connection met.
void start_call(QueryContext& ctx);
// Reports, with the query's text, why the current query's connection was
// lost; the status then names the cause even when DB-Library set none.
void report_lost_query(QueryContext& ctx, const ConnectionSlot& slot);

// The login under way, for the client-error callback: DB-Library itself
// waits without end for a server that accepted the connection and never
// answers the login, so the callback ends such a login.
struct LoginInProgress {
  std::string server;
  bool timed_out = false;
};
extern LoginInProgress* current_login;

// Cuts `text` into the lines of a report and hands each to `emit`: pieces
// of at most 80 characters, each ending after the last blank, tab or comma
// among its first 80 when there is one. An empty text is one empty line.
constexpr std::size_t kReportLineWidth = 80;
template <typename Emit>
void for_each_report_line(std::string_view text, Emit&& emit) {
  auto is_break = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  if (text.empty()) {
    emit(text);
    return;
  }
  while (text.size() >= kReportLineWidth) {
    std::size_t piece = kReportLineWidth;
    for (std::size_t i = kReportLineWidth; i > 0; --i) {
      if (is_break(text[i - 1])) {
        piece = i;
        break;
      }
    }
    emit(text.substr(0, piece));
    text.remove_prefix(piece);
  }
  if (!text.empty()) emit(text);
}

// The store of kept error texts, read back by the error handler.
class MessageStore {
 public:
  static constexpr int kCapacity = 2000;
  static constexpr std::size_t kLineWidth = kReportLineWidth;
  // Stores `text` as its report lines (for_each_report_line).
  void insert(std::string_view text);
  // Next line, or nullptr once read empty (the store then resets).
  const char* next();
  int count() const { return write_count_; }
  const std::string& line(int i) const { return lines_[static_cast<std::size_t>(i)]; }

  // A public call starts: the lines stored from now on are its own. They
  // are also kept apart, so that a store filled by earlier errors that were
  // never read cannot lose them.
  void start_call();
  // Empties the store into the current call's lines and the unread lines
  // stored before the call.
  void take_all(std::vector<std::string>& call, std::vector<std::string>& earlier);

 private:
  void append_line(std::string_view piece);
  std::vector<std::string> lines_ = std::vector<std::string>(kCapacity + 1);
  int write_count_ = 0;
  int read_position_ = 0;
  int call_start_ = 0;
  std::vector<std::string> call_lines_;
};
MessageStore& error_messages();
// A report stream the library opened itself: closed once it is no longer a
// destination.
void adopt_report_stream(FILE* stream);
// Notes a "kvix_syb_cancel called" report for the next ordinary report to
// make. Safe in a signal handler: it only reads the report level and counts.
void defer_cancel_report();

// Runs a public operation on a connection: makes it current, refuses an
// unconnected slot, and signals a -1 result.
// A connection that the step left unusable is closed before the failure
// is signalled, so the next query connects anew instead of failing on it.
template <typename Step>
int enter_connection(int proc, Step&& step) {
  error_messages().start_call();
  if (!valid_proc(proc)) {
    kvix_report(kInterfModule, KVIX_ERR, "%d is an invalid process number", proc);
    return kvix_sig(-1);
  }
  db_current = proc;
  ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(proc)];
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  if (slot.state != KVIX_SYBASE) {
    kvix_report(kInterfModule, KVIX_ERR, "Invalid DBMS connection");
    return kvix_sig(-1);
  }
  start_call(ctx);
  const int result = step(slot, ctx);
  if (result == -1 && slot.state == KVIX_SYBASE && connection_unusable(slot, ctx))
    close_lost_connection(proc);
  return kvix_sig(result);
}

// DB-Library mapping of a library type code for dbbind/dbsetnull; -1 when
// the code has none.
int dblib_bind_type(int type);
int bind_vars(int proc);
int syb_special_data(int proc);
// Sends `sql` and reads the first column of its rows as int into *value
// (unchanged when there is no row). 0, or -1 when DB-Library refuses.
int run_int_query(DBPROCESS* dbproc, const char* sql, int* value);
int syb_dbcount(int proc);
void syb_cur_stat(int proc);

// Parameters (parameters.cc).
// The entry of an input value: an int, short or character; a real or
// double; the bytes of a string or binary value.
ParamEntry integer_entry(int type, long long value);
ParamEntry real_entry(int type, double value);
ParamEntry bytes_entry(int type, std::string bytes);
// Replaces the marked parameter names of `text` by their values' literals,
// then lowers it outside quotes. 0, or -1 (reported).
int get_query(const QueryContext& ctx, std::string& text, char marker);
// The SQL literal of an input parameter's value.
std::string param_literal(const ParamEntry& entry, int fixed_string);
// Copies a procedure call's returned values into the callers' variables.
void syb_get_ret_param(DBPROCESS* dbproc, const QueryContext& ctx);
// Releases the kept copies and parameter values of the query.
void release_params(QueryContext& ctx);
// Adds a substitution entry of the current query of `proc` without the
// connection test: the typed value travels in `entry`. 0, or -1 (reported).
int add_substitution(QueryContext& ctx, const char* name, ParamEntry entry);

// Transaction words and deadlocks (deadlock.cc).
// True when `text` holds `keyword` (begin, commit, rollback) as a word
// outside quoted strings, followed by a word beginning with "tran"; letter
// case does not matter.
bool request_trans(std::string_view text, std::string_view keyword);
// Applies the transaction words of a query text to a transaction depth, in
// the order they stand, as the server will: begin adds one, commit takes
// one away (never below 0), rollback ends every level.
void follow_transaction_words(std::string_view text, int& depth);
// Whether `text` holds any transaction word.
bool holds_transaction_words(std::string_view text);
enum class DeadlockAnswer { kRetry, kGiveUp, kInTransaction };
DeadlockAnswer dead_retry(int proc);
// A new connection on `proc` may open another database: whether it holds
// kvix_deadlock is asked again at its first deadlock.
void forget_deadlock_table(int proc);
// Records a deadlock in kvix_deadlock when the database has that table.
// 0 (also without the table), or -1.
int report_dead(int proc, int retry_number);
// Waits before a deadlocked query is sent again, less when a cancel of the
// current query interrupts it; tests may replace it.
using DeadlockSleep = void (*)(int seconds);
extern DeadlockSleep deadlock_sleep;
constexpr int kDeadlockWaitSeconds = 10;
// Doubles every single quote, for a text placed between single quotes.
std::string sql_quote_doubled(std::string_view text);

// The query text an error report may show: a procedure call's only as its
// first line, "stored procedure: name", never with its parameters' values.
std::string reportable_command(const QueryContext& ctx);

// kvix_default_error_handler in the shape of an error handler.
int default_error_handler();
// Calls the current connection's error handler (the default one when it has
// none or no connection is current), regardless of suppression.
void call_error_handler();

// DB-Library callbacks.
int kvix_error_handler(DBPROCESS* dbproc, int severity, int dberr, int oserr,
                       char* dberrstr, char* oserrstr);
int kvix_msg_handler(DBPROCESS* dbproc, DBINT msgno, int msgstate, int severity,
                     char* msgtext, char* srvname, char* procname, int line);

}  // namespace kvix

#endif  // KELM_ZUMVIX_INTERNAL_H_
