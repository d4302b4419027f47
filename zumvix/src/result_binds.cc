// Result binds by column name: recording, mapping to result columns,
// DB-Library binding, the per-row copies of special binds, null handling.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace kvix {
namespace {

// Selects which of the context's two bind lists add_bind appends to.
enum class BindList { kResult, kSpecial };

// Records a bind under its column name for the current query, with column 0 meaning not yet mapped
// to a result column. The work runs inside enter_connection, whose result is returned.
int add_bind(int proc, const char* column, int type, int length, int* length_var, void* target,
             BindList list_kind, const char* kind) {
  return enter_connection(proc, [&](ConnectionSlot&, QueryContext& ctx) {
    // A string bind made after kvix_bind_string_fc set fixed_string goes to the special list, so
    // copy_fixed_string fills it with blank padding instead of dbbind filling it.
    const bool special = list_kind == BindList::kSpecial ||
                         (type == KVIX_STRING_TYPE && ctx.fixed_string);
    std::vector<BindEntry>& list = special ? ctx.special_binds : ctx.result_binds;
    // The name is cut, trailing blanks are trimmed, and then it is lowered: "Name  " is stored as
    // "name".
    const std::string name = to_lower(trim_trailing(cut(column != nullptr ? column : "", kMaxColumnName)));
    // The kMaxBinds limit applies to each list on its own.
    if (list.size() >= kMaxBinds) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Too many bind statements in this query: column <%s> (at most %d)",
                  name.c_str(), static_cast<int>(kMaxBinds));
      return -1;
    }
    const bool sized = type == KVIX_STRING_TYPE || type == KVIX_BINARY_TYPE;
    // Only string and binary binds need a positive length; text, image and datetime binds pass 0.
    if ((sized && length < 1) || target == nullptr) {
      kvix_report(kSybInterfModule, KVIX_ERR, "Invalid target for bound column <%s>",
                  name.c_str());
      return -1;
    }
    // Repeating a name is allowed: map_columns hands each result column of that name to the next
    // unmapped entry.
    list.push_back(BindEntry{name, 0, type, length, length_var, target});
    kvix_report(kSybInterfModule, KVIX_INFO, "finished kvix_syb_bind_%s", kind);
    return 0;
  });
}

// With unmapped_only, entries already given a column are passed over, so repeated names map in the
// order they were bound.
BindEntry* find_by_name(std::vector<BindEntry>& list, const std::string& name,
                        bool unmapped_only) {
  for (BindEntry& entry : list)
    if (entry.column_name == name && (!unmapped_only || entry.column == 0)) return &entry;
  return nullptr;
}

// Returns the first entry bound to that variable address.
const BindEntry* find_by_target(const std::vector<BindEntry>& list, const void* target) {
  for (const BindEntry& entry : list)
    if (entry.target == target) return &entry;
  return nullptr;
}

// Walks result columns 1 to n, giving each one to the first unmapped bind of that name, result
// binds before special binds. Server column names are compared as they arrive, while bind names
// were lowered, so only lower-case column names can match. A column that no bind names fails the
// whole mapping with -1.
int map_columns(DBPROCESS* dbproc, QueryContext& ctx) {
  const int columns = dbnumcols(dbproc);
  kvix_report(kSybInterfModule, KVIX_INFO, "%d columns in this SQL server result", columns);
  for (int j = 1; j <= columns; ++j) {
    const char* raw = dbcolname(dbproc, j);
    const std::string name = raw != nullptr ? raw : "";
    if (BindEntry* bind = find_by_name(ctx.result_binds, name, true)) {
      bind->column = j;
    } else if (BindEntry* special = find_by_name(ctx.special_binds, name, true)) {
      special->column = j;
    } else if (find_by_name(ctx.result_binds, name, false) != nullptr) {
      continue;  // the result names this column twice: the first one is bound
    } else if (find_by_name(ctx.special_binds, name, false) != nullptr) {
      // Returning 0 here ends the mapping early with success: columns after this one stay
      // unmapped, and bind_vars then warns about their binds.
      kvix_report(kSybInterfModule, KVIX_WARN, "Redundant column <%s> found in query statement",
                  name.c_str());
      return 0;
    } else {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Missing bind statement for column <%s> in this query", name.c_str());
      return -1;
    }
  }
  return 0;
}

// The varlen handed to dbbind: the buffer size for string and binary binds, and 0 for fixed-size
// types.
int varlen_of(const BindEntry& bind) {
  switch (bind.type) {
    case KVIX_CHAR_TYPE: return 1;  // DB-Library reads 0 as "unbounded"
    case KVIX_BINARY_TYPE:
    case KVIX_STRING_TYPE: return bind.length;
    default: return 0;
  }
}

bool is_character_type(int type) {
  return type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT;
}

// Copies min(length, limit) bytes and stores that count in length_var. With a text size of 4096, a
// 10000-byte value copies 4096 bytes and stores 4096; a NULL value copies nothing and stores 0.
int copy_text_or_image(DBPROCESS* dbproc, const ConnectionSlot& slot, const BindEntry& bind) {
  const BYTE* data = dbdata(dbproc, bind.column);
  const int length = dbdatlen(dbproc, bind.column);
  // A negative length, or a missing data pointer with a nonzero length, counts as a retrieval
  // error.
  if (length < 0 || (length > 0 && data == nullptr)) return -1;
  // The connection's text size is the bound the caller's buffer is sized to.
  const int limit = slot.text_size > 0 ? slot.text_size : kDefaultTextSize;
  const int n = std::min(length, limit);
  if (n > 0) std::memcpy(bind.target, data, static_cast<std::size_t>(n));
  if (bind.length_var != nullptr) *bind.length_var = n;
  return 0;
}

// A NULL value gives a record of zeros except the month field, which is -1. Other values are
// cracked into their parts.
int copy_datetime(DBPROCESS* dbproc, const BindEntry& bind) {
  auto* out = static_cast<KvixDateTime*>(bind.target);
  BYTE* data = dbdata(dbproc, bind.column);
  const int length = dbdatlen(dbproc, bind.column);
  if (data == nullptr || length <= 0) {
    *out = KvixDateTime{0, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return 0;
  }
  DBDATETIME value{};
  const int type = dbcoltype(dbproc, bind.column);
  // A native datetime of the exact size is copied directly; any other type goes through dbconvert,
  // and a conversion yielding nothing fails with -1.
  if (type == SYBDATETIME && length == static_cast<int>(sizeof value)) {
    std::memcpy(&value, data, sizeof value);
  } else if (dbconvert(dbproc, type, data, length, SYBDATETIME, reinterpret_cast<BYTE*>(&value),
                       sizeof value) <= 0) {
    return -1;
  }
  DBDATEREC parts{};
  if (dbdatecrack(dbproc, &parts, &value) != SUCCEED) return -1;
  // DB-Library's record has two more fields (quarter, week): copy by name.
  *out = KvixDateTime{parts.dateyear,   parts.datemonth,  parts.datedmonth, parts.datedyear,
                      parts.datedweek,  parts.datehour,   parts.dateminute, parts.datesecond,
                      parts.datemsecond, parts.datetzone};
  return 0;
}

// Fills exactly bind.length bytes of the caller's buffer, padded with blanks and not
// zero-terminated. With width 10, "abc" becomes "abc" and 7 blanks, and a longer text is cut to 10
// bytes.
int copy_fixed_string(DBPROCESS* dbproc, const BindEntry& bind) {
  BYTE* data = dbdata(dbproc, bind.column);
  const int length = dbdatlen(dbproc, bind.column);
  if (length < 0 || (length > 0 && data == nullptr)) return -1;
  std::string text;
  const int type = dbcoltype(dbproc, bind.column);
  // A NULL value (length 0) yields empty text, so the buffer becomes all blanks; character columns
  // are copied raw without conversion.
  if (length == 0 || is_character_type(type)) {
    text.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  } else {
    // A number or date arrives as the text a string bind would give.
    std::vector<BYTE> buffer(static_cast<std::size_t>(bind.length) + 64);
    const DBINT n = dbconvert(dbproc, type, data, length, SYBCHAR, buffer.data(),
                              static_cast<DBINT>(buffer.size()));
    if (n < 0) return -1;
    text.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
  }
  auto* out = static_cast<char*>(bind.target);
  const std::size_t width = static_cast<std::size_t>(bind.length);
  const std::size_t n = std::min(text.size(), width);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, ' ', width - n);
  return 0;
}

}  // namespace

// Returns -1 for types with no DB-Library bind, such as text and datetime, and kvix_set_null
// rejects those.
int dblib_bind_type(int type) {
  switch (type) {
    case KVIX_SHORT_TYPE: return SMALLBIND;
    case KVIX_INT_TYPE: return INTBIND;
    case KVIX_CHAR_TYPE: return CHARBIND;
    case KVIX_BINARY_TYPE: return BINARYBIND;
    case KVIX_DOUBLE_TYPE: return FLT8BIND;
    case KVIX_STRING_TYPE: return NTBSTRINGBIND;
    case KVIX_REAL_TYPE: return REALBIND;
    default: return -1;
  }
}

// Maps the result columns to binds, then dbbinds each mapped result bind so that DB-Library fills
// the variable as rows are fetched. Special binds are not bound here; syb_special_data copies them
// instead. proc is used as an index unchecked.
int bind_vars(int proc) {
  DBPROCESS* dbproc = kvix_connection[static_cast<std::size_t>(proc)].dbproc;
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  if (map_columns(dbproc, ctx) != 0) return -1;
  for (const BindEntry& bind : ctx.result_binds) {
    // A result bind whose column never appeared only draws a warning, and its variable is left as
    // it was.
    if (bind.column == 0) {
      kvix_report(kSybInterfModule, KVIX_WARN,
                  "No binding has been done on column <%s> in this query",
                  bind.column_name.c_str());
      continue;
    }
    if (dbbind(dbproc, bind.column, dblib_bind_type(bind.type), varlen_of(bind),
               static_cast<BYTE*>(bind.target)) != SUCCEED) {
      kvix_report(kSybInterfModule, KVIX_ERR, "Error in binding column <%s>",
                  bind.column_name.c_str());
      return -1;
    }
  }
  return 0;
}

// Copies the current row's value of each mapped special bind into its target and stops with -1 at
// the first failure, so later binds keep their old values.
int syb_special_data(int proc) {
  const ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(proc)];
  DBPROCESS* dbproc = slot.dbproc;
  const QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  const int columns = dbnumcols(dbproc);
  for (const BindEntry& bind : ctx.special_binds) {
    // Skips unmapped binds and any column index beyond the current result's column count.
    if (bind.column == 0 || bind.column > columns) continue;
    const char* name = bind.column_name.c_str();
    switch (bind.type) {
      case KVIX_TEXT_TYPE:
        if (copy_text_or_image(dbproc, slot, bind) != 0) {
          kvix_report(kSybInterfModule, KVIX_ERR,
                      "Error retrieving text or image data for bound variable: %s", name);
          return -1;
        }
        break;
      case KVIX_DATETIME_TYPE:
        if (copy_datetime(dbproc, bind) != 0) {
          kvix_report(kSybInterfModule, KVIX_ERR,
                      "Error retrieving datetime data for bound variable: %s", name);
          return -1;
        }
        break;
      case KVIX_STRING_TYPE:
        if (copy_fixed_string(dbproc, bind) != 0) {
          kvix_report(kSybInterfModule, KVIX_ERR,
                      "Error retrieving FORTRAN string data for bound variable: %s", name);
          return -1;
        }
        break;
      // add_bind puts only text, datetime and string types on the special list; any other type
      // ends the copy with an error.
      default:
        kvix_report(kSybInterfModule, KVIX_ERR, "Unknown datatype for bound variable: %s", name);
        return -1;
    }
  }
  return 0;
}

}  // namespace kvix

using namespace kvix;

int kvix_bind_short(int proc, const char* column, short* target) {
  return add_bind(proc, column, KVIX_SHORT_TYPE, 0, nullptr, target, BindList::kResult, "short");
}

int kvix_bind_int(int proc, const char* column, int* target) {
  return add_bind(proc, column, KVIX_INT_TYPE, 0, nullptr, target, BindList::kResult, "int");
}

// The length 1 given here is not what dbbind gets; varlen_of supplies 1 for char binds.
int kvix_bind_single_char(int proc, const char* column, char* target) {
  return add_bind(proc, column, KVIX_CHAR_TYPE, 1, nullptr, target, BindList::kResult,
                  "single_char");
}

int kvix_bind_binary(int proc, const char* column, unsigned char* buffer, int length) {
  return add_bind(proc, column, KVIX_BINARY_TYPE, length, nullptr, buffer, BindList::kResult,
                  "binary");
}

int kvix_bind_double(int proc, const char* column, double* target) {
  return add_bind(proc, column, KVIX_DOUBLE_TYPE, 0, nullptr, target, BindList::kResult, "double");
}

int kvix_bind_string(int proc, const char* column, char* buffer, int length) {
  return add_bind(proc, column, KVIX_STRING_TYPE, length, nullptr, buffer, BindList::kResult,
                  "string");
}

int kvix_bind_float(int proc, const char* column, float* target) {
  return add_bind(proc, column, KVIX_REAL_TYPE, 0, nullptr, target, BindList::kResult, "float");
}

// Text and image share one type and one copy path; length receives the number of bytes copied for
// each row.
int kvix_bind_text(int proc, const char* column, char* buffer, int* length) {
  return add_bind(proc, column, KVIX_TEXT_TYPE, 0, length, buffer, BindList::kSpecial,
                  "text_or_image");
}

int kvix_bind_image(int proc, const char* column, unsigned char* buffer, int* length) {
  return add_bind(proc, column, KVIX_TEXT_TYPE, 0, length, buffer, BindList::kSpecial,
                  "text_or_image");
}

int kvix_bind_datetime(int proc, const char* column, KvixDateTime* target) {
  return add_bind(proc, column, KVIX_DATETIME_TYPE, 0, nullptr, target, BindList::kSpecial,
                  "datetime");
}

// All arguments arrive by pointer, and the column name is not zero-terminated, so its length is
// clamped to between 0 and kMaxColumnName. Setting fixed_string first sends this bind, and every
// later string bind of the query, to the special list.
int kvix_bind_string_fc(const int* proc, const char* column, const int* column_len,
                        char* buffer, const int* length) {
  if (QueryContext* ctx = context_at(*proc)) ctx->fixed_string = 1;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, *column_len)),
                                              kMaxColumnName);
  const std::string name(column, n);
  return kvix_bind_string(*proc, name.c_str(), buffer, *length);
}

// Registers with dbsetnull the value DB-Library puts into bound variables of this type when a
// column is NULL, after reporting that value at info level.
int kvix_set_null(int proc, int type, int length, const void* value) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext&) {
    const char* name = kvix_syb_typ_map(type);
    switch (type) {
      case KVIX_SHORT_TYPE:
        kvix_report(kSybInterfModule, KVIX_INFO, "set %s null to %d", name,
                    *static_cast<const short*>(value));
        break;
      case KVIX_INT_TYPE:
        kvix_report(kSybInterfModule, KVIX_INFO, "set %s null to %d", name,
                    *static_cast<const int*>(value));
        break;
      case KVIX_CHAR_TYPE:
        kvix_report(kSybInterfModule, KVIX_INFO, "set %s null to %c", name,
                    *static_cast<const char*>(value));
        break;
      case KVIX_DOUBLE_TYPE:
        kvix_report(kSybInterfModule, KVIX_INFO, "set %s null to %f", name,
                    *static_cast<const double*>(value));
        break;
      case KVIX_REAL_TYPE:
        kvix_report(kSybInterfModule, KVIX_INFO, "set %s null to %f", name,
                    static_cast<double>(*static_cast<const float*>(value)));
        break;
      case KVIX_STRING_TYPE:
        kvix_report(kSybInterfModule, KVIX_INFO, "set %s null to %s", name,
                    static_cast<const char*>(value));
        break;
      default:
        break;
    }
    const int bind_type = dblib_bind_type(type);
    // A char null value is always registered with length 1, whatever length was passed.
    const int bind_length = type == KVIX_CHAR_TYPE ? 1 : length;
    // Types without a DB-Library bind, such as text and datetime, and a null value pointer are
    // refused with -1.
    if (bind_type < 0 || value == nullptr ||
        dbsetnull(slot.dbproc, bind_type, bind_length,
                  static_cast<BYTE*>(const_cast<void*>(value))) != SUCCEED) {
      kvix_report(kSybInterfModule, KVIX_ERR, "Can't define NULL value for this type");
      return -1;
    }
    kvix_report(kSybInterfModule, KVIX_INFO, "no error in setnull");
    return 0;
  });
}

// Finds the bind by variable address, trying result binds before special ones. It returns 2 when
// the current row's column has zero data length (NULL), 3 otherwise, and -1 for an unbound
// variable.
int kvix_is_null(int proc, const void* target) {
  return enter_connection(proc, [&](ConnectionSlot& slot, QueryContext& ctx) {
    const BindEntry* bind = find_by_target(ctx.result_binds, target);
    if (bind == nullptr || bind->column == 0) bind = find_by_target(ctx.special_binds, target);
    if (bind == nullptr || bind->column == 0) {
      kvix_report(kSybInterfModule, KVIX_ERR,
                  "Can't check for database NULLs on unbound application variable");
      return -1;
    }
    return dbdatlen(slot.dbproc, bind->column) == 0 ? 2 : 3;
  });
}

// Display name of a library type; types not listed here, such as char and text, give a single
// blank.
const char* kvix_syb_col_type(int type) {
  switch (type) {
    case KVIX_NULL_TYPE: return "null";
    case KVIX_SHORT_TYPE: return "smallint";
    case KVIX_INT_TYPE: return "int";
    case KVIX_BINARY_TYPE: return "binary";
    case KVIX_DOUBLE_TYPE: return "float";
    case KVIX_STRING_TYPE: return "string";
    case KVIX_REAL_TYPE: return "real";
    default: return " ";
  }
}
