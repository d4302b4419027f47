// Named parameters: values substituted into query texts as literals, or
// sent as the parameters of a stored-procedure call; returned parameters of
// such a call copied into the callers' variables.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace kvix {
namespace {

// A null name counts as empty; the name is cut to kMaxParamName characters and then its trailing
// blanks are removed. Case is kept, so callers that compare names lower them themselves.
std::string param_name(const char* name) {
  return trim_trailing(cut(name != nullptr ? name : "", kMaxParamName));
}

// What a procedure-call parameter of one library type is sent as.
struct RpcShape {
  // A DB-Library type code, the maxlen given to dbrpcparam (-1 for every input value here), and a
  // byte count for character and binary values.
  int type;
  int maxlen;
  int datalen;
  const char* kind;  // for the reports
};

// A char goes as SYBCHAR of one byte; strings and binary values use the entry's own length. Any
// other code, null included, becomes a zero-length SYBBINARY, which add_rpc_param pairs with a
// null value pointer.
RpcShape rpc_shape(int type, int length) {
  switch (type) {
    case KVIX_INT_TYPE: return {SYBINT4, -1, -1, "int"};
    case KVIX_SHORT_TYPE: return {SYBINT2, -1, -1, "short"};
    case KVIX_CHAR_TYPE: return {SYBCHAR, -1, 1, "single_char"};
    case KVIX_REAL_TYPE: return {SYBREAL, -1, -1, "real"};
    case KVIX_DOUBLE_TYPE: return {SYBFLT8, -1, -1, "double"};
    case KVIX_STRING_TYPE: return {SYBCHAR, -1, length, "string"};
    case KVIX_BINARY_TYPE: return {SYBBINARY, -1, length, "binary"};
    default: return {SYBBINARY, -1, 0, "null"};
  }
}

// Used only in the "finished" report; a real is named "float" here but "real" in rpc_shape.
const char* inbind_kind(int type) {
  switch (type) {
    case KVIX_BINARY_TYPE: return "binary";
    case KVIX_DOUBLE_TYPE: return "double";
    case KVIX_REAL_TYPE: return "float";
    case KVIX_INT_TYPE: return "int";
    case KVIX_CHAR_TYPE: return "single_char";
    case KVIX_SHORT_TYPE: return "short";
    case KVIX_STRING_TYPE: return "string";
    default: return "null";
  }
}

// Each byte gives exactly two lowercase digits, which fit in two[3] with the terminator; for
// example the bytes 0x0A and 0xFF give "0x0aff", and no bytes give "0x".
std::string hex_bytes(std::string_view bytes) {
  std::string out = "0x";
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

std::string format_number(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Pads `text` with blanks to whole lines of 80 and appends it to the
// command buffer. 0, or -1 (reported) when the buffer would overflow.
int append_description(QueryContext& ctx, std::string text) {
  // Padding always adds 1 to 80 blanks: a 100-character text gets 60 and becomes 160, and a text
  // already 80 long gets a full 80 more. The >= test keeps the command strictly below
  // kCommandBufferSize.
  text.append(80 - text.size() % 80, ' ');
  if (ctx.command.size() + text.size() >= kCommandBufferSize) {
    kvix_report(kSybInterfModule, KVIX_ERR,
                "Query size <%zu> exceeded maximum command buffer size <%zu>",
                ctx.command.size() + text.size(), kCommandBufferSize);
    return -1;
  }
  ctx.command += text;
  return 0;
}

// The bytes of an input value as DB-Library reads them for its type.
std::string value_bytes(const ParamEntry& entry) {
  // Numbers are narrowed to the DB-Library width of their type and copied in host byte order; a
  // char is its one byte, and strings and binary values are their stored bytes.
  switch (entry.type) {
    case KVIX_INT_TYPE: {
      const DBINT v = static_cast<DBINT>(entry.integer);
      return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    }
    case KVIX_SHORT_TYPE: {
      const DBSMALLINT v = static_cast<DBSMALLINT>(entry.integer);
      return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    }
    case KVIX_CHAR_TYPE: return std::string(1, static_cast<char>(entry.integer));
    case KVIX_REAL_TYPE: {
      const DBREAL v = static_cast<DBREAL>(entry.real);
      return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    }
    case KVIX_DOUBLE_TYPE: {
      const DBFLT8 v = entry.real;
      return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    }
    default: return entry.bytes;
  }
}

// The description of an input value in the command buffer.
std::string rpc_description(const std::string& name, const ParamEntry& entry) {
  // The null flag wins over the declared type, so a null value of any type reads "input param
  // @name = NULL"; string and char values appear between double quotes without escaping.
  const char* n = name.c_str();
  char head[200];
  switch (entry.null_flag ? KVIX_NULL_TYPE : entry.type) {
    case KVIX_INT_TYPE:
      std::snprintf(head, sizeof head, "int input param %s = %d", n,
                    static_cast<int>(entry.integer));
      return head;
    case KVIX_SHORT_TYPE:
      std::snprintf(head, sizeof head, "short input param %s = %d", n,
                    static_cast<int>(entry.integer));
      return head;
    case KVIX_REAL_TYPE:
      return std::string("real input param ") + name + " = " + format_number("%f", entry.real);
    case KVIX_DOUBLE_TYPE:
      return std::string("double input param ") + name + " = " + format_number("%f", entry.real);
    case KVIX_BINARY_TYPE:
      return std::string("binary input param ") + name + " = " + hex_bytes(entry.bytes);
    case KVIX_CHAR_TYPE:
      return std::string("char input param ") + name + " = \"" +
             static_cast<char>(entry.integer) + "\"";
    case KVIX_STRING_TYPE:
      return std::string("string input param ") + name + " = \"" + entry.bytes + "\"";
    default:
      return std::string("input param ") + name + " = NULL";
  }
}

// A NaN or an infinity has no SQL literal (printf writes "nan" or "inf",
// which the server reads as a column's name) and no column takes it:
// refused (reported) rather than sent.
bool refuse_non_finite(const ParamEntry& entry, const std::string& name) {
  // Only non-null real and double entries are tested, so a null double passes while a double
  // holding an infinity is refused.
  if (entry.null_flag || (entry.type != KVIX_DOUBLE_TYPE && entry.type != KVIX_REAL_TYPE) ||
      std::isfinite(entry.real))
    return false;
  kvix_report(kSybInterfModule, KVIX_ERR,
              "Query parameter <@%s> has no SQL value: %s is not a finite number", name.c_str(),
              format_number("%g", entry.real).c_str());
  return true;
}

// Adds an input value as a parameter of the procedure call.
int add_rpc_param(DBPROCESS* dbproc, QueryContext& ctx, const char* given_name,
                  const ParamEntry& entry) {
  // The non-finite check and the count limit come before anything is stored, so a refused value
  // leaves kept_copies and the command unchanged.
  if (refuse_non_finite(entry, param_name(given_name))) return -1;
  if (ctx.kept_copies.size() >= kMaxKeptCopies) {
    kvix_report(kSybInterfModule, KVIX_ERR,
                "Too many parameters in this stored procedure call: <@%s> (at most %d)",
                param_name(given_name).c_str(), static_cast<int>(kMaxKeptCopies));
    return -1;
  }
  const std::string name = "@" + param_name(given_name);
  // A null value is sent as a zero-length SYBBINARY with a null pointer, whatever type the entry
  // declared.
  const int type = entry.null_flag ? KVIX_NULL_TYPE : entry.type;
  const RpcShape shape = rpc_shape(type, entry.length);
  // dbrpcparam gets a pointer into this copy rather than into the entry, which is a local of
  // input_param and gone after the call.
  ctx.kept_copies.push_back(type == KVIX_NULL_TYPE ? std::string() : value_bytes(entry));
  const std::string& copy = ctx.kept_copies.back();
  // The description goes into the command buffer before DB-Library sees the parameter, so a full
  // buffer fails the call with nothing passed to dbrpcparam.
  if (append_description(ctx, rpc_description(name, entry)) != 0) return -1;
  BYTE* value = type == KVIX_NULL_TYPE
                    ? nullptr
                    : reinterpret_cast<BYTE*>(const_cast<char*>(copy.data()));
  if (dbrpcparam(dbproc, name.c_str(), 0, shape.type, shape.maxlen, shape.datalen, value) ==
      FAIL)
    return -1;
  kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_syb_%s_param", shape.kind);
  return 0;
}

// An input parameter given through the first form: a procedure-call
// parameter or a substitution entry, as the query is.
int input_param(int proc, const char* name, ParamEntry entry) {
  // The query's kind decides the path: once kvix_stored_command has set stored_procedure the value
  // becomes a procedure parameter, otherwise a substitution entry for get_query. This makes the
  // order matter: parameters meant for a procedure must follow kvix_stored_command.
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& ctx) {
    if (ctx.stored_procedure) return add_rpc_param(slot.dbproc, ctx, name, entry);
    return add_substitution(ctx, name, std::move(entry));
  });
}

struct ReturnShape {
  // maxlen is -1 for the fixed-width types, 1 for a char and the caller's buffer length for a
  // string.
  int type;
  int maxlen;
  const char* kind;
};

ReturnShape return_shape(int type, int length) {
  switch (type) {
    case KVIX_INT_TYPE: return {SYBINT4, -1, "int"};
    case KVIX_SHORT_TYPE: return {SYBINT2, -1, "short"};
    case KVIX_REAL_TYPE: return {SYBREAL, -1, "float"};
    case KVIX_DOUBLE_TYPE: return {SYBFLT8, -1, "double"};
    case KVIX_CHAR_TYPE: return {SYBCHAR, 1, "single_char"};
    default: return {SYBCHAR, length, "string"};
  }
}

// The name is lowered and prefixed with "@", and syb_get_ret_param later compares it exactly with
// dbretname. The steps run in order: count limit, target check, description, dbrpcparam, and only
// then the record; so a failure at any step leaves no entry behind.
int returned_param(int proc, const char* given_name, int type, void* target, int length) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& ctx) {
    const ReturnShape shape = return_shape(type, length);
    const std::string name = "@" + to_lower(param_name(given_name));
    if (ctx.returned_params.size() >= kMaxParams) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Too many return parameters in this query: <%s> (at most %d)", name.c_str(),
                  static_cast<int>(kMaxParams));
      return -1;
    }
    // Every type needs a target, and a string also needs room for at least one byte, since
    // copy_returned_text subtracts one from the length.
    if (target == nullptr || (type == KVIX_STRING_TYPE && length < 1)) {
      kvix_report(kSybInterfModule, KVIX_ERR, "Invalid target for return parameter <%s>",
                  name.c_str());
      return -1;
    }
    std::string description;
    if (type == KVIX_STRING_TYPE)
      description = "string(" + std::to_string(length) + ") return param " + name;
    else
      description = std::string(shape.kind) + " return param " + name;
    if (append_description(ctx, description) != 0) return -1;
    // -1 lets DB-Library take the size of a fixed-width type; a char sends the one byte that the
    // target holds now.
    int datalen = -1;
    if (type == KVIX_CHAR_TYPE) datalen = 1;
    // The initial value is the caller's text, never bytes past its end.
    if (type == KVIX_STRING_TYPE)
      datalen = static_cast<int>(strnlen(static_cast<const char*>(target),
                                         static_cast<std::size_t>(length)));
    if (dbrpcparam(slot.dbproc, name.c_str(), DBRPCRETURN, shape.type, shape.maxlen, datalen,
                   static_cast<BYTE*>(target)) == FAIL) {
      kvix_report(kSybInterfModule, KVIX_ERR, "error on kvix_syb_%s_ret_param", shape.kind);
      return -1;
    }
    // The length is kept only for strings, where it is the caller's buffer width used by
    // copy_returned_text.
    ParamEntry entry;
    entry.name = name;
    entry.type = type;
    entry.length = type == KVIX_STRING_TYPE ? length : 0;
    entry.target = target;
    ctx.returned_params.push_back(std::move(entry));
    kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_syb_%s_ret_param", shape.kind);
    return 0;
  });
}

// The size of the caller's variable for each numeric type; 0 for char and string, so
// syb_get_ret_param's numeric path never copies into those.
std::size_t target_size(int type) {
  switch (type) {
    case KVIX_SHORT_TYPE: return sizeof(short);
    case KVIX_INT_TYPE: return sizeof(int);
    case KVIX_REAL_TYPE: return sizeof(float);
    case KVIX_DOUBLE_TYPE: return sizeof(double);
    default: return 0;
  }
}

// A char target takes only the first byte, and only when one came back. For a string of width 10
// and 12 returned bytes, 9 bytes and a terminator are written without fixed_string, and 10 bytes
// with no terminator with it; 3 returned bytes under fixed_string give 3 bytes and 7 blanks. Other
// types are left alone.
void copy_returned_text(const ParamEntry& entry, const BYTE* data, int length, int fixed_string) {
  auto* out = static_cast<char*>(entry.target);
  if (entry.type == KVIX_CHAR_TYPE) {
    if (length > 0) out[0] = static_cast<char>(data[0]);
    return;
  }
  if (entry.type != KVIX_STRING_TYPE) return;
  const std::size_t width = static_cast<std::size_t>(entry.length);
  // Without the fixed-string flag the terminator needs a place of its own
  // inside the caller's buffer.
  const std::size_t room = fixed_string ? width : width - 1;
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), room);
  if (n > 0) std::memcpy(out, data, n);
  if (fixed_string)
    std::memset(out + n, ' ', width - n);
  else
    out[n] = '\0';
}

}  // namespace

// For example O'Brien becomes O''Brien; the reserve is only a lower bound, since each quote adds a
// byte.
std::string sql_quote_doubled(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// These builders leave null_flag at 0; bytes_entry sets length to the byte count, which rpc_shape
// sends as datalen and param_literal uses as the cut width under fixed_string.
ParamEntry integer_entry(int type, long long value) {
  ParamEntry entry;
  entry.type = type;
  entry.integer = value;
  return entry;
}

ParamEntry real_entry(int type, double value) {
  ParamEntry entry;
  entry.type = type;
  entry.real = value;
  return entry;
}

ParamEntry bytes_entry(int type, std::string bytes) {
  ParamEntry entry;
  entry.type = type;
  entry.length = static_cast<int>(bytes.size());
  entry.bytes = std::move(bytes);
  return entry;
}

// The name is lowered here, and get_query lowers the names it reads, so matching ignores case. A
// name may be added twice; get_query's find_if then uses the first one.
int add_substitution(QueryContext& ctx, const char* name, ParamEntry entry) {
  entry.name = to_lower(param_name(name));
  if (refuse_non_finite(entry, entry.name)) return -1;
  if (ctx.input_params.size() >= kMaxParams) {
    kvix_report(kSybInterfModule, KVIX_ERR,
                "Too many query parameters in this query: <@%s> (at most %d)",
                entry.name.c_str(), static_cast<int>(kMaxParams));
    return -1;
  }
  const int type = entry.null_flag ? KVIX_NULL_TYPE : entry.type;
  ctx.input_params.push_back(std::move(entry));
  kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_syb_inbind_%s", inbind_kind(type));
  return 0;
}

// For example an int 42 gives 42, a double 0.1 gives 1.000000000000000e-01, a real gets six digits
// after the point, a quote char gives '''' and a string "ab  " gives 'ab' after trailing blanks
// are trimmed. Under fixed_string a string is first cut to entry.length. An unknown type gives
// NULL.
std::string param_literal(const ParamEntry& entry, int fixed_string) {
  if (entry.null_flag) return "NULL";
  switch (entry.type) {
    case KVIX_INT_TYPE:
    case KVIX_SHORT_TYPE: return std::to_string(static_cast<int>(entry.integer));
    case KVIX_DOUBLE_TYPE: return format_number("%.15e", entry.real);
    case KVIX_REAL_TYPE: return format_number("%e", entry.real);
    case KVIX_CHAR_TYPE:
      return "'" + sql_quote_doubled(std::string(1, static_cast<char>(entry.integer))) + "'";
    case KVIX_BINARY_TYPE: return hex_bytes(entry.bytes);
    case KVIX_STRING_TYPE: {
      std::string_view value = entry.bytes;
      if (fixed_string && value.size() > static_cast<std::size_t>(std::max(entry.length, 0)))
        value = value.substr(0, static_cast<std::size_t>(std::max(entry.length, 0)));
      return "'" + sql_quote_doubled(trim_trailing(value)) + "'";
    }
    default: return "NULL";
  }
}

// One pass copies the text, tracking single and double quotes. A marker outside them starts a name
// made of letters, digits, "_" and "$", which is replaced by its value's literal. For example
// "where id = @Id" with id set to 42 becomes "where id = 42" before the whole text is lowered
// outside quotes. On a missing name or overflow, text is left unchanged; a -1 from tolower_query
// still replaces it.
int get_query(const QueryContext& ctx, std::string& text, char marker) {
  std::string out;
  out.reserve(text.size());
  bool in_single = false;
  bool in_double = false;
  const auto is_name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The quote state changes before the marker test, so the quote itself is copied, and a marker
    // inside either kind of quote stays as written.
    if (c == '\'' && !in_double) in_single = !in_single;
    else if (c == '"' && !in_single) in_double = !in_double;
    if (c != marker || in_single || in_double) {
      out += c;
      continue;
    }
    // With the "@" marker, "@@" is copied whole and never read as a parameter name.
    if (marker == '@' && i + 1 < text.size() && text[i + 1] == '@') {
      out += "@@";  // a server variable
      ++i;
      continue;
    }
    // A marker followed by no name character looks up the empty name, which fails unless such an
    // entry was added.
    std::size_t end = i + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    const std::string name = to_lower(std::string_view(text).substr(i + 1, end - i - 1));
    const auto entry = std::find_if(ctx.input_params.begin(), ctx.input_params.end(),
                                    [&](const ParamEntry& e) { return e.name == name; });
    if (entry == ctx.input_params.end()) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "query parameter <@%s> has no value.  check query against "
                  "kvix_<type>_param calls",
                  name.c_str());
      return -1;
    }
    // The output is kept below kCommandBufferSize at each substitution, counting the literal about
    // to be appended.
    const std::string literal = param_literal(*entry, ctx.fixed_string);
    if (out.size() + literal.size() >= kCommandBufferSize) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Query size <%zu> exceeded maximum command buffer size <%zu>",
                  out.size() + literal.size(), kCommandBufferSize);
      return -1;
    }
    out += literal;
    kvix_report(kSybInterfModule, KVIX_INFO, "Query parameter <@%s> has value of <%s>",
                name.c_str(), literal.c_str());
    // The loop's increment then resumes at the first character after the name.
    i = end - 1;
  }
  const int status = tolower_query(out);
  text = std::move(out);
  return status;
}

// Walks the returned values by position from 1 to dbnumrets and gives each one to every recorded
// entry of the same name. Character values go through copy_returned_text. A numeric value is
// copied raw only when its server width equals the caller's variable size: a SYBINT4 reaches an
// int target only when sizeof(int) is 4, a SYBFLT8 aimed at a float target is skipped, and any
// other server type is skipped, leaving the target as it was.
void syb_get_ret_param(DBPROCESS* dbproc, const QueryContext& ctx) {
  const int count = dbnumrets(dbproc);
  for (int i = 1; i <= count; ++i) {
    const int type = dbrettype(dbproc, i);
    const char* raw_name = dbretname(dbproc, i);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const BYTE* data = dbretdata(dbproc, i);
    const int length = dbretlen(dbproc, i);
    for (const ParamEntry& entry : ctx.returned_params) {
      if (entry.name != name) continue;
      if (type == SYBCHAR || type == SYBVARCHAR) {
        copy_returned_text(entry, data, length, ctx.fixed_string);
        continue;
      }
      // Copied as the server's bytes, and only into a variable of that size.
      std::size_t size = 0;
      if (type == SYBINT2) size = 2;
      else if (type == SYBINT4 || type == SYBREAL) size = 4;
      else if (type == SYBFLT8) size = 8;
      if (size == 0 || data == nullptr || length < static_cast<int>(size) ||
          target_size(entry.type) != size)
        continue;
      std::memcpy(entry.target, data, size);
    }
  }
}

// Clearing kept_copies frees the bytes that dbrpcparam was given, so this must come after the
// procedure call has been sent.
void release_params(QueryContext& ctx) {
  ctx.input_params.clear();
  ctx.returned_params.clear();
  ctx.kept_copies.clear();
}

}  // namespace kvix

using namespace kvix;

// Shorts and chars are widened to long long and floats to double here; value_bytes narrows them
// back when a procedure parameter is built.
int kvix_int_param(int proc, const char* name, int value) {
  return input_param(proc, name, integer_entry(KVIX_INT_TYPE, value));
}

int kvix_short_param(int proc, const char* name, short value) {
  return input_param(proc, name, integer_entry(KVIX_SHORT_TYPE, value));
}

int kvix_single_char_param(int proc, const char* name, char value) {
  return input_param(proc, name, integer_entry(KVIX_CHAR_TYPE, value));
}

int kvix_real_param(int proc, const char* name, float value) {
  return input_param(proc, name, real_entry(KVIX_REAL_TYPE, value));
}

int kvix_double_param(int proc, const char* name, double value) {
  return input_param(proc, name, real_entry(KVIX_DOUBLE_TYPE, value));
}

// A null string gives an empty string value, not NULL; kvix_null_param is the way to send NULL.
int kvix_string_param(int proc, const char* name, const char* value) {
  return input_param(proc, name, bytes_entry(KVIX_STRING_TYPE, value != nullptr ? value : ""));
}

// A null pointer or a count of zero or less gives an empty binary value, whose literal is "0x".
int kvix_binary_param(int proc, const char* name, const unsigned char* bytes, int count) {
  std::string copy;
  if (bytes != nullptr && count > 0)
    copy.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
  return input_param(proc, name, bytes_entry(KVIX_BINARY_TYPE, std::move(copy)));
}

// Text goes only into substituted queries; it must be shorter than the command buffer and becomes
// a string entry, so its literal is trimmed and quoted like any string.
int kvix_text_param(int proc, const char* name, const char* value) {
  const std::string text = value != nullptr ? value : "";
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext& ctx) {
    if (text.size() >= kCommandBufferSize) {
      kvix_report(kInterfModule, KVIX_ERR,
                  "Text column <%s> data size <%d> exceeded maximum command buffer size <%d>",
                  param_name(name).c_str(), static_cast<int>(text.size()),
                  static_cast<int>(kCommandBufferSize));
      return -1;
    }
    if (ctx.stored_procedure) {
      kvix_report(kInterfModule, KVIX_ERR,
                  "Text column cannot be used as parameter to stored procedures");
      return -1;
    }
    return add_substitution(ctx, name, bytes_entry(KVIX_STRING_TYPE, text));
  });
}

// The null flag makes the literal NULL in a substituted query and a null value in a procedure
// call.
int kvix_null_param(int proc, const char* name) {
  ParamEntry e;
  e.type = KVIX_NULL_TYPE;
  e.null_flag = 1;
  return input_param(proc, name, std::move(e));
}

// The length matters only for strings; a char passes 1 and the numeric types 0.
int kvix_int_ret_param(int proc, const char* name, int* target) {
  return returned_param(proc, name, KVIX_INT_TYPE, target, 0);
}

int kvix_short_ret_param(int proc, const char* name, short* target) {
  return returned_param(proc, name, KVIX_SHORT_TYPE, target, 0);
}

int kvix_float_ret_param(int proc, const char* name, float* target) {
  return returned_param(proc, name, KVIX_REAL_TYPE, target, 0);
}

int kvix_double_ret_param(int proc, const char* name, double* target) {
  return returned_param(proc, name, KVIX_DOUBLE_TYPE, target, 0);
}

int kvix_single_char_ret_param(int proc, const char* name, char* target) {
  return returned_param(proc, name, KVIX_CHAR_TYPE, target, 1);
}

int kvix_string_ret_param(int proc, const char* name, char* buffer, int length) {
  return returned_param(proc, name, KVIX_STRING_TYPE, buffer, length);
}

// The command starts over as a one-line header padded to 80 columns; each later parameter appends
// its own 80-column lines, and reports show only the first. stored_procedure sends later input
// values through dbrpcparam.
int kvix_stored_command(int proc, const char* name) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& ctx) {
    const std::string procedure = to_lower(param_name(name));
    ctx.command = "stored procedure: " + procedure;
    ctx.command.append(80 - ctx.command.size() % 80, ' ');
    ctx.stored_procedure = 1;
    // A call set up before and never sent must not go out with this one.
    dbrpcinit(slot.dbproc, "", DBRPCRESET);
    if (dbrpcinit(slot.dbproc, procedure.c_str(), 0) != SUCCEED) {
      kvix_report(kSybInterfModule, KVIX_ERR, "kvix_syb_stored_command:dbrpcinit failed");
      return -1;
    }
    ctx.exec_state = 4;
    kvix_report(kSybInterfModule, KVIX_INFO, "finished init kvix_syb_stored_command %s",
                procedure.c_str());
    return 0;
  });
}

// Substitutes in place in the caller's buffer of `size` bytes: the result plus its terminator must
// fit, otherwise -1. The buffer is written only on success, so any failure, including one from
// tolower_query, leaves it as it was.
int kvix_get_query(int proc, char* text, std::size_t size, char marker) {
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext& ctx) {
    std::string query = text != nullptr ? text : "";
    const int status = get_query(ctx, query, marker);
    if (status != 0) return status;
    if (query.size() >= size) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Query size <%zu> exceeded maximum command buffer size <%zu>", query.size(),
                  size);
      return -1;
    }
    std::memcpy(text, query.c_str(), query.size() + 1);
    return 0;
  });
}

// Reports each bind and parameter in columns of 30 characters for the name and 10 for the type,
// with input parameters showing the literal that would be substituted. It goes through context_at
// rather than enter_connection, so it neither makes proc current nor needs it connected, and an
// invalid proc reports nothing.
void kvix_syb_print_sto_info(int proc) {
  const QueryContext* ctx = context_at(proc);
  if (ctx == nullptr) return;
  const auto row = [](const std::string& name, int type, const std::string& value) {
    kvix_report(kSybInterfModule, KVIX_STAT, "%-30s%-10s%s", name.c_str(),
                kvix_syb_col_type(type), value.c_str());
  };
  kvix_report(kSybInterfModule, KVIX_STAT, "result binds:");
  for (const BindEntry& bind : ctx->result_binds) row(bind.column_name, bind.type, "");
  for (const BindEntry& bind : ctx->special_binds) row(bind.column_name, bind.type, "");
  kvix_report(kSybInterfModule, KVIX_STAT, "input parameters:");
  for (const ParamEntry& entry : ctx->input_params)
    row(entry.name, entry.null_flag ? KVIX_NULL_TYPE : entry.type,
        param_literal(entry, ctx->fixed_string));
  kvix_report(kSybInterfModule, KVIX_STAT, "return parameters:");
  for (const ParamEntry& entry : ctx->returned_params) row(entry.name, entry.type, "");
}
