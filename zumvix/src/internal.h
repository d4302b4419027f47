// Library-private state and helpers of zumvix. Not installed.
#ifndef KELM_ZUMVIX_INTERNAL_H_
#define KELM_ZUMVIX_INTERNAL_H_

#include <sybfront.h>
#include <sybdb.h>

#include <array>
#include <cstddef>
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
constexpr int kDefaultTextSize = 500000;

struct ConnectionSlot {
  int state = kSlotFree;  // kSlotFree, or the server kind when connected
  int demand = 0;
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
};

struct BindEntry {
  std::string column_name;
  int column = 0;  // result column number, 0 until mapped
  int type = 0;    // library type code
  int length = 0;
  int* length_var = nullptr;  // text and image binds
  void* target = nullptr;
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
  int input_param_count = 0;
  int returned_param_count = 0;
  int kept_copy_count = 0;
  int stored_procedure = 0;
  int results_done = 0;
  int row_count = -1;
  int deadlock_retries = 0;
  int deadlock_table = 0;
  double start_time = 0;
  double wall_seconds = 0;
  int fixed_string = 0;
  int interrupt = 0;
  int cancel = 0;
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

// Message store used for kept error texts and for report lines.
class MessageStore {
 public:
  static constexpr int kCapacity = 2000;
  static constexpr std::size_t kLineWidth = 80;
  // Splits `text` into lines of at most 80 characters, breaking after the
  // last blank, tab or comma when one is among the first 80.
  void insert(std::string_view text);
  // Next line, or nullptr once read empty (the store then resets).
  const char* next();
  int count() const { return write_count_; }
  const std::string& line(int i) const { return lines_[static_cast<std::size_t>(i)]; }

 private:
  void append_line(std::string_view piece);
  std::vector<std::string> lines_ = std::vector<std::string>(kCapacity + 1);
  int write_count_ = 0;
  int read_position_ = 0;
};
MessageStore& error_messages();

// Runs a public operation on a connection: makes it current, refuses an
// unconnected slot, and signals a -1 result.
template <typename Step>
int enter_connection(int proc, Step&& step) {
  if (!valid_proc(proc)) {
    kvix_report(kInterfModule, KVIX_ERR, "%d is an invalid process number", proc);
    return kvix_sig(-1);
  }
  db_current = proc;
  if (kvix_connection[static_cast<std::size_t>(proc)].state != KVIX_SYBASE) {
    kvix_report(kInterfModule, KVIX_ERR, "Invalid DBMS connection");
    return kvix_sig(-1);
  }
  return kvix_sig(step(kvix_connection[static_cast<std::size_t>(proc)],
                       context[static_cast<std::size_t>(proc)]));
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
