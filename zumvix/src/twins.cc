// The by-address forms of the public operations: every argument by address,
// each string as characters and a length. Each string is copied into a
// bounded buffer of its own, however long the caller says it is.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace kvix {
namespace {

// Buffer limits of the by-address forms (characters, without the 0).
constexpr std::size_t kNameBuffer = 99;    // names, module names, setup values
constexpr std::size_t kServerBuffer = 31;  // server and database names
constexpr std::size_t kTextBuffer = 10239; // a query text piece

// Copies a by-address string into its own buffer. A null text, a null length or a length of zero
// or less gives an empty string. Otherwise exactly min(*length, limit) bytes are taken, without
// looking for a terminator, so `text` must hold at least that many. For example, length 150 with
// limit 99 keeps the first 99 characters. A 0 byte inside the copy ends what c_str() shows the
// callee.
std::string fstr(const char* text, const int* length, std::size_t limit) {
  if (text == nullptr || length == nullptr || *length <= 0) return std::string();
  return std::string(text, std::min(static_cast<std::size_t>(*length), limit));
}

// A null address and a variable holding nullptr both come out as nullptr, the callee's "no
// handler".
KvixErrorHandler handler_at(const KvixErrorHandler* handler) {
  return handler != nullptr ? *handler : nullptr;
}

// Substitution entry of a query that is no procedure call: made directly,
// without the connection test and without signalling.
template <typename Forward>
int fc_param(const int* proc, const char* name, const int* name_len, ParamEntry entry,
             Forward&& forward) {
  // The name is copied before the slot is checked, so the report below needs only the raw number.
  QueryContext* ctx = context_at(*proc);
  const std::string n = fstr(name, name_len, kNameBuffer);
  // An unknown process number is reported here but not passed to kvix_sig, so no error handler
  // runs. The caller just gets -1.
  if (ctx == nullptr) {
    kvix_report(kInterfModule, KVIX_ERR, "%d is an invalid process number", *proc);
    return -1;
  }
  // A procedure call goes through the ordinary operation, which does its own connection test and
  // signalling. Only the name copy is handed on; `entry` is then dropped unused.
  if (ctx->stored_procedure) return forward(n.c_str());
  return add_substitution(*ctx, n.c_str(), std::move(entry));
}

// Shared by the string and text forms. Both build a KVIX_STRING_TYPE entry, and on a procedure
// call both forward to kvix_string_param, so the text form is not refused there.
int fc_string_param(const int* proc, const char* name, const int* name_len, const char* value,
                    const int* value_len) {
  // The value is cut at kCommandBufferSize characters. A missing value or a length of zero or less
  // becomes an empty string.
  const std::string text =
      value != nullptr && value_len != nullptr && *value_len > 0
          ? std::string(value, static_cast<std::size_t>(std::min<long>(*value_len, kCommandBufferSize)))
          : std::string();
  QueryContext* ctx = context_at(*proc);
  // The fixed-string flag is set before fc_param runs, and only for a query that is no procedure
  // call. An unknown slot is skipped here and reported by fc_param.
  if (ctx != nullptr && !ctx->stored_procedure) ctx->fixed_string = 1;
  return fc_param(proc, name, name_len, bytes_entry(KVIX_STRING_TYPE, text), [&](const char* n) {
    return kvix_string_param(*proc, n, text.c_str());
  });
}

// An unknown process number is ignored without a report.
void set_fixed_string(const int* proc) {
  if (QueryContext* ctx = context_at(*proc)) ctx->fixed_string = 1;
}

}  // namespace
}  // namespace kvix

using namespace kvix;

void kvix_fstr_to_cstr(const char* text, const int* length, char* buffer, std::size_t size) {
  // With no room even for the terminator, nothing is written.
  if (buffer == nullptr || size == 0) return;
  const std::string copy = fstr(text, length, size - 1);
  // The size()+1 bytes include the terminator of c_str(). With size 10 and length 25, nine
  // characters and a 0 are written.
  std::memcpy(buffer, copy.c_str(), copy.size() + 1);
}

int zumvix_setup_fc(const int* proc, const int* kind, const char* value, const int* value_len) {
  // `value` and `value_len` are not read for kind 3, so they may be null there.
  if (*kind == 3) return zumvix_setup(*proc, *kind, "TRUE");
  return zumvix_setup(*proc, *kind, fstr(value, value_len, kNameBuffer).c_str());
}

int zumvix_set_status_f(const int* proc, int* status) { return zumvix_set_status(*proc, status); }
int zumvix_get_status_fc(const int* proc) { return zumvix_get_status(*proc); }
int zumvix_get_exec_fc(const int* proc) { return zumvix_get_exec(*proc); }

int zumvix_connect_fc(const int* proc, const int* server_kind, const char* server,
                      const int* server_len, const char* database, const int* database_len,
                      const KvixErrorHandler* handler) {
  // Both names are cut at 31 characters before zumvix_connect turns them into environment variable
  // names.
  return zumvix_connect(*proc, *server_kind, fstr(server, server_len, kServerBuffer).c_str(),
                        fstr(database, database_len, kServerBuffer).c_str(),
                        handler_at(handler));
}

int zumvix_query_setup_fc(const int* proc, const char* module, const int* module_len,
                          const int* query_number, const int* language, const char* server,
                          const int* server_len, const char* database, const int* database_len,
                          const KvixErrorHandler* handler) {
  // The module name is cut at 99 characters, the server and database names at 31.
  return zumvix_query_setup(*proc, fstr(module, module_len, kNameBuffer).c_str(), *query_number,
                            *language, fstr(server, server_len, kServerBuffer).c_str(),
                            fstr(database, database_len, kServerBuffer).c_str(),
                            handler_at(handler));
}

int zumvix_connected_query_setup_fc(const int* proc, const char* module, const int* module_len,
                                    const int* query_number, const KvixErrorHandler* handler) {
  return zumvix_connected_query_setup(*proc, fstr(module, module_len, kNameBuffer).c_str(),
                                      *query_number, handler_at(handler));
}

int kvix_connect_dbms_fc(const int* server_kind, const char* database, const int* database_len,
                         const char* server, const int* server_len, const char* user,
                         const int* user_len, const char* password, const int* password_len,
                         int* proc) {
  // Copies of exactly the given lengths; the connect cuts them to its limits.
  const std::size_t whole = kCommandBufferSize;
  // `proc` is handed on as an address, so the slot chosen by the connect reaches the caller.
  return kvix_connect_dbms(*server_kind, fstr(database, database_len, whole).c_str(),
                           fstr(server, server_len, whole).c_str(),
                           fstr(user, user_len, whole).c_str(),
                           fstr(password, password_len, whole).c_str(), proc);
}

int kvix_disconnect_dbms_fc(const int* proc) { return kvix_disconnect_dbms(*proc); }
int kvix_connected_f(const int* proc) { return kvix_connected(*proc); }
int kvix_demand_connection_f(const int* proc) { return kvix_demand_connection(*proc); }
int kvix_set_report_level_fc(const int* level) { return kvix_set_report_level(*level); }
int kvix_suppress_f(const int* flag) { return kvix_suppress(*flag); }

int kvix_establish_error_handler_fc(int* proc, const KvixErrorHandler* handler) {
  // `proc` stays an address, so a free slot replaced by the lowest free one is written back to the
  // caller.
  return kvix_establish_error_handler(proc, handler_at(handler));
}

int kvix_get_msg_fc(char* buffer, const int* length) {
  char* line = nullptr;
  // The line is taken from the store before the buffer is checked. A call with an unusable buffer
  // still uses up one stored line.
  const int result = kvix_get_msg(&line);
  if (buffer == nullptr || length == nullptr || *length <= 0) return result;
  const std::size_t size = static_cast<std::size_t>(*length);
  // The whole buffer is cleared first, so with result 1 the caller gets only 0 bytes. A short line
  // is followed by zeros: length 8 and "abc" leave "abc" and five 0 bytes.
  std::memset(buffer, 0, size);
  // min(strlen, size) leaves out the terminator once the line reaches the buffer's length. A
  // 12-character line in 8 bytes keeps its first 8 characters and has no 0.
  if (result == 0 && line != nullptr) std::memcpy(buffer, line, std::min(std::strlen(line), size));
  return result;
}

int kvix_query_setup_fc(const int* proc, const char* module, const int* module_len,
                        const int* query_number) {
  return kvix_query_setup(*proc, fstr(module, module_len, kNameBuffer).c_str(), *query_number);
}

int kvix_set_null_f(const int* proc, const int* type, const int* length, const void* value) {
  // `value` is passed on as it is, never read here.
  return kvix_set_null(*proc, *type, *length, value);
}

int kvix_query_fc(const int* proc, const char* text, const int* text_len) {
  // A piece is cut at 10239 characters. A longer text goes in several calls, and kvix_query puts a
  // blank before each piece, so the pieces join with blanks between them.
  return kvix_query(*proc, fstr(text, text_len, kTextBuffer).c_str());
}

int kvix_get_exec_fc(const int* proc) { return kvix_get_exec(*proc); }
int kvix_close_query_fc(const int* proc) { return kvix_close_query(*proc); }
int kvix_set_ql_fc(const int* proc, const int* language) { return kvix_set_ql(*proc, *language); }
int kvix_backend_cpu_time_f(const int* proc) { return kvix_backend_cpu_time(*proc); }
int kvix_record_count_fc(const int* proc) { return kvix_record_count(*proc); }
int kvix_current_record_count_fc(const int* proc) { return kvix_current_record_count(*proc); }
int kvix_get_current_process_f() { return kvix_get_current_process(); }
int kvix_get_status_fc(const int* proc) { return kvix_get_status(*proc); }
int kvix_get_alternate_status_fc(const int* proc) { return kvix_get_alternate_status(*proc); }
int kvix_set_alternate_status_fc(const int* proc, const int* value) {
  return kvix_set_alternate_status(*proc, *value);
}
int kvix_set_textsize_fc(const int* proc, const int* size) {
  return kvix_set_textsize(*proc, *size);
}
int kvix_in_transaction_fc(const int* proc) { return kvix_in_transaction(*proc); }

int kvix_stored_command_fc(const int* proc, const char* name, const int* name_len) {
  return kvix_stored_command(*proc, fstr(name, name_len, kNameBuffer).c_str());
}

int kvix_null_param_fc(const int* proc, const char* name, const int* name_len) {
  return kvix_null_param(*proc, fstr(name, name_len, kNameBuffer).c_str());
}

int kvix_bind_float_fc(const int* proc, const char* column, const int* column_len,
                       float* target) {
  // Every bind form cuts the column name at 99 characters before matching.
  return kvix_bind_float(*proc, fstr(column, column_len, kNameBuffer).c_str(), target);
}

int kvix_bind_double_fc(const int* proc, const char* column, const int* column_len,
                        double* target) {
  return kvix_bind_double(*proc, fstr(column, column_len, kNameBuffer).c_str(), target);
}

int kvix_bind_int_fc(const int* proc, const char* column, const int* column_len, int* target) {
  return kvix_bind_int(*proc, fstr(column, column_len, kNameBuffer).c_str(), target);
}

int kvix_bind_short_fc(const int* proc, const char* column, const int* column_len,
                       short* target) {
  return kvix_bind_short(*proc, fstr(column, column_len, kNameBuffer).c_str(), target);
}

int kvix_bind_binary_fc(const int* proc, const char* column, const int* column_len,
                        unsigned char* buffer, const int* length) {
  // The binary buffer's length goes by value; the text and image forms below pass the length's
  // address on.
  return kvix_bind_binary(*proc, fstr(column, column_len, kNameBuffer).c_str(), buffer,
                          *length);
}

int kvix_bind_datetime_fc(const int* proc, const char* column, const int* column_len,
                          KvixDateTime* target) {
  return kvix_bind_datetime(*proc, fstr(column, column_len, kNameBuffer).c_str(), target);
}

int kvix_bind_text_fc(const int* proc, const char* column, const int* column_len, char* buffer,
                      int* length) {
  return kvix_bind_text(*proc, fstr(column, column_len, kNameBuffer).c_str(), buffer, length);
}

int kvix_bind_image_fc(const int* proc, const char* column, const int* column_len,
                       unsigned char* buffer, int* length) {
  return kvix_bind_image(*proc, fstr(column, column_len, kNameBuffer).c_str(), buffer, length);
}

int kvix_int_param_fc(const int* proc, const char* name, const int* name_len, const int* value) {
  // The entry is built from *value before fc_param knows whether the query is a procedure call.
  // The procedure path reads *value again through the lambda.
  return fc_param(proc, name, name_len, integer_entry(KVIX_INT_TYPE, *value),
                  [&](const char* n) { return kvix_int_param(*proc, n, *value); });
}

int kvix_short_param_fc(const int* proc, const char* name, const int* name_len,
                        const short* value) {
  return fc_param(proc, name, name_len, integer_entry(KVIX_SHORT_TYPE, *value),
                  [&](const char* n) { return kvix_short_param(*proc, n, *value); });
}

int kvix_real_param_fc(const int* proc, const char* name, const int* name_len,
                       const float* value) {
  return fc_param(proc, name, name_len, real_entry(KVIX_REAL_TYPE, *value),
                  [&](const char* n) { return kvix_real_param(*proc, n, *value); });
}

int kvix_double_param_fc(const int* proc, const char* name, const int* name_len,
                         const double* value) {
  return fc_param(proc, name, name_len, real_entry(KVIX_DOUBLE_TYPE, *value),
                  [&](const char* n) { return kvix_double_param(*proc, n, *value); });
}

int kvix_binary_param_fc(const int* proc, const char* name, const int* name_len,
                         const unsigned char* bytes, const int* count) {
  // The bytes are copied only when there are some. *count is still read, so `count` must not be
  // null.
  std::string copy;
  if (bytes != nullptr && *count > 0)
    copy.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(*count));
  // A procedure call gets the caller's own `bytes` and `count`, not the copy.
  return fc_param(proc, name, name_len, bytes_entry(KVIX_BINARY_TYPE, std::move(copy)),
                  [&](const char* n) { return kvix_binary_param(*proc, n, bytes, *count); });
}

int kvix_single_char_param_fc(const int* proc, const char* name, const int* name_len,
                              const char* value, const int* value_len) {
  // Only the first character counts. A missing or empty string becomes a blank.
  const char c = value != nullptr && value_len != nullptr && *value_len > 0 ? value[0] : ' ';
  return fc_param(proc, name, name_len, integer_entry(KVIX_CHAR_TYPE, c),
                  [&](const char* n) { return kvix_single_char_param(*proc, n, c); });
}

int kvix_string_param_fc(const int* proc, const char* name, const int* name_len,
                         const char* value, const int* value_len) {
  return fc_string_param(proc, name, name_len, value, value_len);
}

int kvix_text_param_fc(const int* proc, const char* name, const int* name_len, const char* value,
                       const int* value_len) {
  return fc_string_param(proc, name, name_len, value, value_len);
}

int kvix_int_ret_param_fc(const int* proc, const char* name, const int* name_len, int* target) {
  return kvix_int_ret_param(*proc, fstr(name, name_len, kNameBuffer).c_str(), target);
}

int kvix_short_ret_param_fc(const int* proc, const char* name, const int* name_len,
                            short* target) {
  return kvix_short_ret_param(*proc, fstr(name, name_len, kNameBuffer).c_str(), target);
}

int kvix_float_ret_param_fc(const int* proc, const char* name, const int* name_len,
                            float* target) {
  return kvix_float_ret_param(*proc, fstr(name, name_len, kNameBuffer).c_str(), target);
}

int kvix_double_ret_param_fc(const int* proc, const char* name, const int* name_len,
                             double* target) {
  return kvix_double_ret_param(*proc, fstr(name, name_len, kNameBuffer).c_str(), target);
}

int kvix_single_char_ret_param_fc(const int* proc, const char* name, const int* name_len,
                                  char* target) {
  // The flag is set before the forward, whatever the result of the call and whether or not the
  // query is a procedure call.
  set_fixed_string(proc);
  return kvix_single_char_ret_param(*proc, fstr(name, name_len, kNameBuffer).c_str(), target);
}

int kvix_string_ret_param_fc(const int* proc, const char* name, const int* name_len,
                             char* buffer, const int* length) {
  set_fixed_string(proc);
  // The buffer length goes on by value, taken from *length.
  return kvix_string_ret_param(*proc, fstr(name, name_len, kNameBuffer).c_str(), buffer,
                               *length);
}

int kvix_is_null_f(const int* proc, const void* target) {
  const QueryContext* ctx = context_at(*proc);
  if (ctx == nullptr) return -1;
  // A target counts when either the result binds or the special binds hold it, whether or not it
  // is mapped to a result column.
  const auto has_target = [&](const std::vector<BindEntry>& list) {
    return std::any_of(list.begin(), list.end(), [&](const BindEntry& b) {
      return b.target == target;
    });
  };
  // This check runs first so that an unknown target gives -1 without the report and signal
  // kvix_is_null would make. An unknown slot is caught the same way above.
  if (!has_target(ctx->result_binds) && !has_target(ctx->special_binds)) return -1;
  return kvix_is_null(*proc, target);
}
