// zumvix: database access over DB-Library.
//
// Up to eleven connections at once, each named by a process number 0..10
// (a slot of the connection table). A caller stores login settings for a
// slot (zumvix_setup), connects (zumvix_connect or kvix_connect_dbms), starts
// a query (kvix_query_setup), binds result columns by name (kvix_bind_*),
// appends the query text (kvix_query), fetches rows (kvix_get_exec) and
// closes the query (kvix_close_query).
//
// Failures are reported (kvix_report) and then signalled (kvix_sig): the
// error handler of the current connection runs; without one the default
// handler prints the kept error texts on standard error and ends the
// program with exit status 1. kvix_suppress(1) turns signalling off.
//
// Every operation that takes a process number (but kvix_cancel) makes it
// the current connection; the DB-Library callbacks record their error
// numbers in the current connection's status.
//
// Environment: ACAREA (password-file prefix), DSQUERY (default server),
// KVIX_REPORT_LEVEL, KVIX_REPORT_FILE, KVIX_REGRESS, KVIX_STAT_ON,
// KVIX_STAT_OUT; zumvix_connect also replaces a server or database name by
// the value of the environment variable named by its upper-case form.
//
// One thread only: all state is process-wide and unguarded.
#ifndef KELM_ZUMVIX_ZUMVIX_H_
#define KELM_ZUMVIX_ZUMVIX_H_

#include <cstddef>
#include <cstdio>

// An error handler takes no arguments; its result is ignored.
using KvixErrorHandler = int (*)();

// Report levels.
constexpr int KVIX_INFO = 101;
constexpr int KVIX_STAT = 102;
constexpr int KVIX_WARN = 103;
constexpr int KVIX_ERR = 104;

// Server kind of a connection; the only one served.
constexpr int KVIX_SYBASE = 4;
// The query language zumvix_query_setup accepts.
constexpr int KVIX_SQL = 2;

// Bind and parameter type codes (the library's own, not DB-Library's).
constexpr int KVIX_NULL_TYPE = 0;
constexpr int KVIX_SHORT_TYPE = 2;
constexpr int KVIX_INT_TYPE = 3;
constexpr int KVIX_CHAR_TYPE = 4;
constexpr int KVIX_TEXT_TYPE = 5;
constexpr int KVIX_BINARY_TYPE = 6;
constexpr int KVIX_DATETIME_TYPE = 9;
constexpr int KVIX_DOUBLE_TYPE = 11;
constexpr int KVIX_STRING_TYPE = 12;
constexpr int KVIX_REAL_TYPE = 18;

// The ten parts of a datetime value, as kvix_bind_datetime delivers them.
// month counts from 0 (January) to 11; weekday from 0. A null value gives
// all parts 0 except month, which is -1.
struct KvixDateTime {
  int year;
  int month;
  int day_of_month;
  int day_of_year;
  int weekday;
  int hour;
  int minute;
  int second;
  int millisecond;
  int tzone;
};

// ---- Connections, login and password files -------------------------------

// Sets up the connection table, DB-Library and the callbacks; only the first
// call does anything. Ends the process with status 255 when DB-Library
// cannot be initialised.
void kvix_init_connection();
// Puts the slot's login settings back to their defaults. 0, or -1 for a
// number outside 0..10.
int kvix_reset_default_setup(int proc);
// 200 free, 100 connected, -1 (reported) outside 0..10.
int kvix_connected(int proc);
// Marks the slot as chosen by the caller. 1, or -1 outside 0..10.
int kvix_demand_connection(int proc);
int kvix_is_demand_connection(int proc);
// 0 and the lowest free slot in *proc; -1 ("Too many database connections").
int kvix_get_next_proc_num(int* proc);
// Logs in to `server` (empty or "SYBASE_1...": DSQUERY) as `user` (empty:
// the slot's user) and opens `database`. The password is `password` when not
// empty, else the slot's, else empty when the slot's no-password flag is
// set, else read from the user's password file "<ACAREA><user>.dat".
// *proc: in, the slot when it is a demand connection; out, the slot used.
// 0, or -1. A user name holding "/" is refused when the password file is
// needed.
int kvix_connect_dbms(int server_kind, const char* database, const char* server,
                      const char* user, const char* password, int* proc);
// 0, or -1 when the slot is not connected. A slot whose connection was
// lost (and closed by the library) is ended with 0 as well.
int kvix_disconnect_dbms(int proc);
// The password of `user` on `server` from the user's password file
// "<ACAREA><user>.dat" (names taken in lower case; the line is read in lower
// case, "null" meaning an empty password) into `password`, a buffer of
// `size` bytes. 0, or -1 (reported) when the file cannot be read or has no
// line for the server.
int kvix_authenticate(const char* server, const char* user, char* password, std::size_t size);
// The user name and password a connect of slot `proc` to `server` uses: the
// buffers bring the given ones (empty: none) and receive the ones to use,
// taken as kvix_connect_dbms takes them. 0, or -1 when the password file
// fails.
int kvix_get_username_password(int proc, const char* server, char* user, std::size_t user_size,
                               char* password, std::size_t password_size);
// Connects slot `proc` (which becomes a demand connection) with the slot's
// login settings; the names are first replaced by the values of the
// environment variables named by their upper-case forms.
int zumvix_connect(int proc, int server_kind, const char* server,
                   const char* database, KvixErrorHandler handler);
// Stores a login setting of slot `proc`: 1 user name, 2 password,
// 3 no-password flag, 4 parameter marker, 5 and 6 integer settings,
// 7 process name (sent as the application name). Other kinds are ignored.
// Returns proc.
int zumvix_setup(int proc, int kind, const char* value);

// ---- Utility routines ------------------------------------------------------

// Value of an environment variable, or nullptr.
const char* kvix_translate_logical(const char* name);
void kvix_string_upper(char* text);
void kvix_string_lower(char* text);
// Removes trailing blanks; returns 1.
int kvix_delete_trailing(char* text);
// Removes trailing blanks; 1 when text remains, else 0.
int kvix_trim_str(char* text);
// Removes leading and trailing blanks and lowers the rest.
void kvix_lowercase_str(char* text);
// First exact occurrence of `pattern` in `text`; `text` for an empty
// pattern; nullptr when absent.
const char* kvix_strstr(const char* text, const char* pattern);
// The process user's login name, lower case, at most 30 characters,
// written into `buffer` (always terminated).
void kvix_get_username(char* buffer, std::size_t size);
// Local date "DD-Mon-YYYY" (12 bytes with the terminator) and time
// "HH:MM:SS" (9 bytes).
void kvix_get_system_time(char* date, char* time);
// "DD-Mon-YYYY HH:MM:SS" (21 bytes with the terminator).
void kvix_get_current_time(char* buffer);
// Wall-clock seconds since the epoch, microseconds as the fraction.
double kvix_time();
// Position of the quote closing the one at `open` (a doubled quote counts
// as text), or -1 after a report when there is none.
int kvix_get_end_quote(const char* text, int open);
// Lowers `text` outside quoted strings. *status: 0, or -1 (reported) when a
// quote is never closed; the rest of the text is then left as it is.
void kvix_tolower_query(char* text, int* status);
// Module name (into `buffer`, always terminated) and query number of the
// slot's query context. 0, or -1 outside 0..10.
int kvix_module_name(int proc, char* buffer, std::size_t size, int* query_number);
// Name of a bind type code ("SHORT", "INT", ..., "UNKNOWN").
const char* kvix_syb_typ_map(int type);

// ---- Reporting and errors --------------------------------------------------

// printf-like; reports below the report level are dropped.
void kvix_report(const char* module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int kvix_set_report_level(int level);
// Replaces both destinations (nullptr: none). The streams stay the caller's.
int kvix_set_report_destination(FILE* first, FILE* second);
// Creates the named files as the destinations ("NULL...": none). Every
// argument by address, names with their lengths. 0, or -1.
int kvix_rpt_dest_fc(const char* first, const int* first_len,
                     const char* second, const int* second_len);
// 0 or 1 sets the suppression flag; any other value reads it.
int kvix_suppress(int flag);
// Next stored error line in *line: 0; 1 when none is left (the store is
// then empty again). The line stays valid until the store is written again.
int kvix_get_msg(char** line);
// Stores `handler` for slot *proc (a free slot that is no demand connection
// is replaced by the lowest free slot, written back). 0, or -1.
int kvix_establish_error_handler(int* proc, KvixErrorHandler handler);
// Returns status; on -1 (and without suppression) calls the current
// connection's error handler.
int kvix_sig(int status);
// Prints the stored error lines and ends the program with status 1.
[[noreturn]] void kvix_default_error_handler();
// Appends a statistics line when KVIX_STAT_ON/KVIX_STAT_OUT ask for it.
int kvix_perf_rpt(int rows, double wall_seconds);
void kvix_get_image_name(char* buffer, std::size_t size);

// ---- Query context and result binds ----------------------------------------

// Starts a query; fails while the previous query of the slot is open.
int kvix_query_setup(int proc, const char* module, int query_number);
// Result binds by column name (trailing blanks dropped, lowered; matched
// exactly against the result's column names). 0, or -1.
int kvix_bind_short(int proc, const char* column, short* target);
int kvix_bind_int(int proc, const char* column, int* target);
int kvix_bind_single_char(int proc, const char* column, char* target);
int kvix_bind_binary(int proc, const char* column, unsigned char* buffer, int length);
int kvix_bind_double(int proc, const char* column, double* target);
// Up to length-1 characters and a terminator (or, with the fixed-string
// flag, exactly `length` characters blank-padded, no terminator).
int kvix_bind_string(int proc, const char* column, char* buffer, int length);
int kvix_bind_float(int proc, const char* column, float* target);
// Text and image values are copied whole, up to the connection's text size
// (500000 unless kvix_set_textsize changed it): the buffer must hold that.
int kvix_bind_text(int proc, const char* column, char* buffer, int* length);
int kvix_bind_image(int proc, const char* column, unsigned char* buffer, int* length);
int kvix_bind_datetime(int proc, const char* column, KvixDateTime* target);
// Value a bound variable of `type` receives for a null column.
int kvix_set_null(int proc, int type, int length, const void* value);
// 2 when the column bound to `target` is null in the current row, 3 when
// not, -1 (reported, signalled) when no bind has that target.
int kvix_is_null(int proc, const void* target);
// Name of a type code as a column type ("smallint", "int", ...).
const char* kvix_syb_col_type(int type);

// ---- Execution -------------------------------------------------------------

// Appends a blank and `text` to the query text. 0, or -1.
int kvix_query(int proc, const char* text);
// 0 a row is in the bound variables; 1 no more rows; -1 failure. A value
// DB-Library cannot convert into its bound variable fails the fetch of its
// row (the status holds DB-Library's error number). A time-out or a dropped
// connection fails it too and closes the connection: the slot is then free
// and the next connect (zumvix_query_setup's on demand) opens a new one.
int kvix_get_exec(int proc);
// 0 (at once when no query is open), or -1.
int kvix_close_query(int proc);
// Rows affected by the last command, or -1.
int kvix_record_count(int proc);
int kvix_current_record_count(int proc);
// Last error number of the connection (DB-Library, system or server), 0 none.
int kvix_get_status(int proc);
int kvix_get_alternate_status(int proc);
int kvix_set_alternate_status(int proc, int value);
int kvix_get_current_process();

// The query's text size for text and image values (also the most a text or
// image bind copies). Sent to the server only when it changes. 0, or -1.
int kvix_set_textsize(int proc, int size);
// 4 inside a transaction, 5 outside (asks the server); -1 while the current
// query's results are not all read.
int kvix_in_transaction(int proc);
// Only KVIX_SQL is served: 0 for a connected slot, else -1.
int kvix_set_ql(int proc, int language);
// Asks the server for its time statistics. 0.
int kvix_backend_cpu_time(int proc);
// Marks the running query of `proc` for cancelling. Safe in a signal
// handler at every report level: it only sets flags, and its report
// ("kvix_syb_cancel called") is made with the next report. It leaves the
// current connection as it is. 0, or -1 without a report or a signal when
// the slot has no connection.
int kvix_cancel(int proc);

// ---- Parameters and stored procedures ---------------------------------------

// Named input parameters. In a query text a parameter is written as the
// connection's marker ('@' unless zumvix_setup kind 4 changed it) and its
// name; "@@name" stays as it is. At send every marked name is replaced by its
// value as an SQL literal (strings quoted with quotes doubled and trailing
// blanks dropped, binary as 0x.., null as NULL), then the text is lowered
// outside quoted strings. After kvix_stored_command the same calls add the
// parameters of the procedure call instead. 0, or -1.
int kvix_int_param(int proc, const char* name, int value);
int kvix_short_param(int proc, const char* name, short value);
int kvix_single_char_param(int proc, const char* name, char value);
int kvix_real_param(int proc, const char* name, float value);
int kvix_double_param(int proc, const char* name, double value);
int kvix_string_param(int proc, const char* name, const char* value);
int kvix_binary_param(int proc, const char* name, const unsigned char* bytes, int count);
// As kvix_string_param for query texts; refused for a procedure call.
int kvix_text_param(int proc, const char* name, const char* value);
int kvix_null_param(int proc, const char* name);
// Returned parameters of a procedure call, copied into the targets once the
// call's results have been read. A string receives at most length-1
// characters and a terminator, or (with the fixed-string flag of the _fc
// forms) exactly `length` characters blank-padded; the buffer's text up to
// its terminator is sent as the initial value.
int kvix_int_ret_param(int proc, const char* name, int* target);
int kvix_short_ret_param(int proc, const char* name, short* target);
int kvix_float_ret_param(int proc, const char* name, float* target);
int kvix_double_ret_param(int proc, const char* name, double* target);
int kvix_single_char_ret_param(int proc, const char* name, char* target);
int kvix_string_ret_param(int proc, const char* name, char* buffer, int length);
// Makes the query a call of stored procedure `name`. A non-zero return
// status of the procedure makes the fetch fail. 0, or -1.
int kvix_stored_command(int proc, const char* name);
// Substitutes the current query's parameters into `text` (a buffer of `size`
// bytes, rewritten in place) with `marker`. 0, or -1.
int kvix_get_query(int proc, char* text, std::size_t size, char marker);

// Lists the current query's binds and parameters (with the values of the
// substitution entries) at the statistics level.
void kvix_syb_print_sto_info(int proc);

// ---- Outer interface ---------------------------------------------------------

// Starts query `query_number` of `module` on slot `proc`, connecting it first
// (zumvix_connect with `server` and `database`) when it is free; otherwise
// installs `handler` (when given) for it. Only KVIX_SQL is accepted as
// `language`: anything else is reported and the connection's error handler
// is called at once, whatever kvix_suppress says, and no query is started.
// A failed connect also calls the handler directly. Returns proc.
int zumvix_query_setup(int proc, const char* module, int query_number, int language,
                       const char* server, const char* database, KvixErrorHandler handler);
// Installs `handler` (when given) and starts a query on a connected slot.
int zumvix_connected_query_setup(int proc, const char* module, int query_number,
                                 KvixErrorHandler handler);
// kvix_get_exec, then the application status (zumvix_set_status).
int zumvix_get_exec(int proc);
// Maps the connection's status to the application status (2601, the
// server's duplicate key: 33; 0: 0; anything else: -1), writes it to
// *status and keeps it as the alternate status. Returns 0.
int zumvix_set_status(int proc, int* status);
// The application status of the last zumvix_get_exec.
int zumvix_get_status(int proc);

// ---- By-address forms ----------------------------------------------------------
//
// For callers that pass every argument by address. A string argument comes as
// characters followed by the address of its length and is copied into a
// buffer of the form's own: at most 99 characters for names, module names and
// setup values, 31 for server and database names, 10239 for a query text
// piece, whatever length is given. An error-handler argument is the address
// of a handler variable; nullptr or a variable holding nullptr means none.
// Each forwards to the operation without the suffix unless noted.

// Copies min(*length, size-1) characters of `text` and a terminator.
void kvix_fstr_to_cstr(const char* text, const int* length, char* buffer, std::size_t size);

// Kind 3 sets the no-password flag whatever the value.
int zumvix_setup_fc(const int* proc, const int* kind, const char* value, const int* value_len);
int zumvix_set_status_f(const int* proc, int* status);
int zumvix_get_status_fc(const int* proc);
int zumvix_get_exec_fc(const int* proc);
int zumvix_connect_fc(const int* proc, const int* server_kind, const char* server,
                      const int* server_len, const char* database, const int* database_len,
                      const KvixErrorHandler* handler);
int zumvix_query_setup_fc(const int* proc, const char* module, const int* module_len,
                          const int* query_number, const int* language, const char* server,
                          const int* server_len, const char* database, const int* database_len,
                          const KvixErrorHandler* handler);
int zumvix_connected_query_setup_fc(const int* proc, const char* module, const int* module_len,
                                    const int* query_number, const KvixErrorHandler* handler);
int kvix_connect_dbms_fc(const int* server_kind, const char* database, const int* database_len,
                         const char* server, const int* server_len, const char* user,
                         const int* user_len, const char* password, const int* password_len,
                         int* proc);
int kvix_disconnect_dbms_fc(const int* proc);
int kvix_connected_f(const int* proc);
int kvix_demand_connection_f(const int* proc);
int kvix_set_report_level_fc(const int* level);
int kvix_suppress_f(const int* flag);
int kvix_establish_error_handler_fc(int* proc, const KvixErrorHandler* handler);
// Reads the next stored error line into `buffer`: at most *length
// characters, the rest filled with 0 bytes; no terminator when the line
// fills the buffer. 0, or 1 when no line is left.
int kvix_get_msg_fc(char* buffer, const int* length);
int kvix_query_setup_fc(const int* proc, const char* module, const int* module_len,
                        const int* query_number);
int kvix_set_null_f(const int* proc, const int* type, const int* length, const void* value);
int kvix_query_fc(const int* proc, const char* text, const int* text_len);
int kvix_get_exec_fc(const int* proc);
int kvix_close_query_fc(const int* proc);
int kvix_set_ql_fc(const int* proc, const int* language);
int kvix_backend_cpu_time_f(const int* proc);
int kvix_record_count_fc(const int* proc);
int kvix_current_record_count_fc(const int* proc);
int kvix_get_current_process_f();
int kvix_get_status_fc(const int* proc);
int kvix_get_alternate_status_fc(const int* proc);
int kvix_set_alternate_status_fc(const int* proc, const int* value);
int kvix_set_textsize_fc(const int* proc, const int* size);
int kvix_in_transaction_fc(const int* proc);
int kvix_stored_command_fc(const int* proc, const char* name, const int* name_len);
int kvix_null_param_fc(const int* proc, const char* name, const int* name_len);
int kvix_bind_float_fc(const int* proc, const char* column, const int* column_len,
                       float* target);
int kvix_bind_double_fc(const int* proc, const char* column, const int* column_len,
                        double* target);
int kvix_bind_int_fc(const int* proc, const char* column, const int* column_len, int* target);
int kvix_bind_short_fc(const int* proc, const char* column, const int* column_len,
                       short* target);
int kvix_bind_binary_fc(const int* proc, const char* column, const int* column_len,
                        unsigned char* buffer, const int* length);
int kvix_bind_datetime_fc(const int* proc, const char* column, const int* column_len,
                          KvixDateTime* target);
int kvix_bind_text_fc(const int* proc, const char* column, const int* column_len, char* buffer,
                      int* length);
int kvix_bind_image_fc(const int* proc, const char* column, const int* column_len,
                       unsigned char* buffer, int* length);
// Sets the query's fixed-string flag first: its string binds then deliver
// blank-padded fixed-length strings without a terminator.
int kvix_bind_string_fc(const int* proc, const char* column, const int* column_len,
                        char* buffer, const int* length);
// For a query that is no procedure call these make the substitution entry
// at once, without the connection test and without signalling.
int kvix_int_param_fc(const int* proc, const char* name, const int* name_len, const int* value);
int kvix_short_param_fc(const int* proc, const char* name, const int* name_len,
                        const short* value);
int kvix_real_param_fc(const int* proc, const char* name, const int* name_len,
                       const float* value);
int kvix_double_param_fc(const int* proc, const char* name, const int* name_len,
                         const double* value);
int kvix_binary_param_fc(const int* proc, const char* name, const int* name_len,
                         const unsigned char* bytes, const int* count);
// The character arrives as a string of length 1.
int kvix_single_char_param_fc(const int* proc, const char* name, const int* name_len,
                              const char* value, const int* value_len);
// The value is taken with its length. A procedure call gets it as
// kvix_string_param; otherwise the query's fixed-string flag is set (the
// value is cut to its length) and the entry made at once, without a size test.
int kvix_string_param_fc(const int* proc, const char* name, const int* name_len,
                         const char* value, const int* value_len);
int kvix_text_param_fc(const int* proc, const char* name, const int* name_len, const char* value,
                       const int* value_len);
int kvix_int_ret_param_fc(const int* proc, const char* name, const int* name_len, int* target);
int kvix_short_ret_param_fc(const int* proc, const char* name, const int* name_len,
                            short* target);
int kvix_float_ret_param_fc(const int* proc, const char* name, const int* name_len,
                            float* target);
int kvix_double_ret_param_fc(const int* proc, const char* name, const int* name_len,
                             double* target);
// Both set the query's fixed-string flag first.
int kvix_single_char_ret_param_fc(const int* proc, const char* name, const int* name_len,
                                  char* target);
int kvix_string_ret_param_fc(const int* proc, const char* name, const int* name_len,
                             char* buffer, const int* length);
// -1 without a report or a signal when no bind of the query has the target
// (mapped to a result column or not); otherwise as kvix_is_null.
int kvix_is_null_f(const int* proc, const void* target);

#endif  // KELM_ZUMVIX_ZUMVIX_H_
