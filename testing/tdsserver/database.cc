/*
 * Wraps one in-memory SQLite connection so that statements already rewritten into SQLite's dialect
 * run and come back as typed result sets, with SQLite failures turned into Sybase-style errors.
 * run() rejects stray double quotes, then prepares and steps the statement. It names each result
 * column with result_name() and types it from its declared type through column_from_declaration(),
 * or else from the first non-NULL value it reads. Errors go through translate_error(). The
 * connection also registers object_id() and getdate(), and schema() gives the dialect rewrite two
 * lookups, table_columns() and is_datetime_column(), that query this same connection.
 */
#include "database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "datetime.h"
#include "message.h"

namespace tdsserver {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the number after the first '(' and clamps it to 1..255. "varchar(30)" gives 30,
// "varchar(1000)" gives 255 and "char(0)" gives 1. For "varchar" the fallback is used, and for
// "varchar(max)" stoi throws and the fallback is used too. stoi stops at the first non-digit, so
// the closing ")" is ignored.
int declared_size(const std::string& declared, int fallback) {
  auto open = declared.find('(');
  if (open == std::string::npos) return fallback;
  try {
    return std::clamp(std::stoi(declared.substr(open + 1)), 1, 255);
  } catch (const std::exception&) {
    return fallback;
  }
}

// object_id('name'): an id for an existing table or view, else NULL.
void object_id_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // Matching ignores case and drops a leading "dbo.", so object_id('dbo.Orders') compares "orders"
  // against lower(name) of each table and view; the id is that schema row's rowid plus 1000000.
  std::string name = lower(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
  if (name.rfind("dbo.", 0) == 0) name.erase(0, 4);
  sqlite3* db = sqlite3_context_db_handle(context);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "select rowid from sqlite_schema where type in ('table','view') "
                     "and lower(name) = ?1",
                     -1, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(stmt) == SQLITE_ROW)
    sqlite3_result_int64(context, 1000000 + sqlite3_column_int64(stmt, 0));
  else
    sqlite3_result_null(context);
  sqlite3_finalize(stmt);
}

// Returns the current local time in the same "YYYY-MM-DD HH:MM:SS.mmm" text that datetime columns
// store, so getdate() compares with them as text. The milliseconds come from the clock reading
// itself, because std::tm holds whole seconds only.
void getdate_function(sqlite3_context* context, int, sqlite3_value**) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime dt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
              static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   now.time_since_epoch()).count() % 1000)};
  std::string iso = to_iso(dt);
  sqlite3_result_text(context, iso.c_str(), -1, SQLITE_TRANSIENT);
}

std::string after(const std::string& text, const std::string& prefix) {
  auto pos = text.find(prefix);
  return pos == std::string::npos ? text : text.substr(pos + prefix.size());
}

// Maps SQLite's message and extended code onto a Sybase message number and text. The checks run
// from most to least specific, and anything not recognised keeps SQLite's own message under
// kMsgOther. It is used both when prepare fails and when a step ends in an error.
SqlError translate_error(sqlite3* db, int code) {
  const std::string msg = sqlite3_errmsg(db);
  const int extended = sqlite3_extended_errcode(db);
  // For "UNIQUE constraint failed: t.a", what is "t.a" and the table is "t". The reported index
  // name is the whole "t.a".
  if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
    std::string what = after(msg, "failed: ");
    std::string table = what.substr(0, what.find('.'));
    return SqlError(kMsgDuplicateKey, 14,
                    "Attempt to insert duplicate key row in object '" + table +
                        "' with unique index '" + what + "'");
  }
  if (extended == SQLITE_CONSTRAINT_NOTNULL) {
    std::string what = after(msg, "failed: ");
    return SqlError(kMsgNullNotAllowed, 16,
                    "Attempt to insert NULL value into column '" + what +
                        "'; column does not allow nulls. Update fails.");
  }
  if (msg.rfind("no such table: ", 0) == 0)
    return SqlError(kMsgObjectNotFound, 16,
                    after(msg, ": ") +
                        " not found. Specify owner.objectname or use sp_help to check whether "
                        "the object exists (sp_help may produce lots of output).");
  if (msg.rfind("no such column: ", 0) == 0)
    return SqlError(kMsgInvalidColumn, 16, "Invalid column name '" + after(msg, ": ") + "'.");
  if (msg.rfind("no such function: ", 0) == 0)
    return SqlError(kMsgFunctionNotFound, 16, "Function '" + after(msg, ": ") + "' not found.");
  if (auto at = msg.find(" already exists"); at != std::string::npos) {
    std::string name = msg.substr(0, at);
    name = name.substr(name.rfind(' ') + 1);  // "table x" / "index x"
    return SqlError(kMsgObjectExists, 16,
                    "There is already an object named '" + name + "' in the database.");
  }
  // 'near "frm": syntax error' takes frm from between the first pair of double quotes. "incomplete
  // input" has no near text and so reports the end of the statement.
  if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos ||
      (code == SQLITE_ERROR && msg.rfind("near ", 0) == 0)) {
    std::string near = msg.rfind("near \"", 0) == 0 ? msg.substr(6, msg.find('"', 6) - 6) : "";
    return SqlError(kMsgSyntax, 15, near.empty() ? "Incorrect syntax near the end of the statement."
                                                 : "Incorrect syntax near '" + near + "'.");
  }
  return SqlError(kMsgOther, 16, msg);
}

// Finalizes on every exit from run(), including the SqlError throws. sqlite3_finalize accepts a
// null pointer, so a blank or failed prepare needs no check.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// The wire type, not SQLite's storage class, picks the reader. An Int column reads through
// column_int64 even when text was stored, and SQLite converts that text.
Value read_value(sqlite3_stmt* stmt, int i, ColumnType type) {
  const int storage = sqlite3_column_type(stmt, i);
  if (storage == SQLITE_NULL) return Value::null();
  auto text = [&] {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
  };
  switch (type) {
    case ColumnType::Int: return Value::from_int(sqlite3_column_int64(stmt, i));
    case ColumnType::Float: return Value::from_float(sqlite3_column_double(stmt, i));
    case ColumnType::Binary: case ColumnType::VarBinary: case ColumnType::Image:
      return Value::binary(text());
    case ColumnType::DateTime: return Value::datetime(text());
    default: {
      if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER) {
        // Render numbers stored in a character column the way SQLite does.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return Value::text(p ? p : "");
      }
      return Value::text(text());
    }
  }
}

// Exactly the form datetime columns hold: "YYYY-MM-DD HH:MM:SS.mmm".
bool is_stored_datetime(const std::string& text) {
  // Only digits may stand where the shape has 'd', and the punctuation must match exactly. So
  // "2002-02-04 13:30:00.000" passes the shape and "2002-2-4 13:30" does not. parse_date then
  // rejects impossible values such as "2002-02-30 00:00:00.000".
  static const char kShape[] = "dddd-dd-dd dd:dd:dd.ddd";
  if (text.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return parse_date(text).has_value();
}

// The names the Sybase dialect gives: declared names for columns and aliases,
// none for an unnamed expression.
std::string result_name(sqlite3_stmt* stmt, int i) {
  const char* name = sqlite3_column_name(stmt, i);
  std::string s = name ? name : "";
  if (sqlite3_column_decltype(stmt, i)) {
    // A plain column reference is named as the table declares it; an alias
    // (a name other than the column's) as written.
    const char* origin = sqlite3_column_origin_name(stmt, i);
    if (origin && lower(origin) == lower(s)) return origin;
    return s;
  }
  // An expression keeps SQLite's name only if that name reads as one identifier. "select 5",
  // "select 1+1", "select count(*)" and "select null" all give an empty name.
  bool identifier = !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0]));
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#')
      identifier = false;
  if (!identifier || lower(s) == "null") return "";
  return s;
}

}  // namespace

// Matches by prefix of the lowercased text, tested in order, so "VARCHAR (30)" maps like
// "varchar(30)". Only a bare "date" must match whole. "bigint" also gets size 4.
bool column_from_declaration(const std::string& declared_text, Column& column) {
  const std::string declared = lower(declared_text);
  auto starts = [&](const char* p) { return declared.rfind(p, 0) == 0; };
  if (starts("tinyint") || starts("bit")) { column.type = ColumnType::Int; column.size = 1; }
  else if (starts("smallint")) { column.type = ColumnType::Int; column.size = 2; }
  else if (starts("int") || starts("integer") || starts("bigint")) { column.type = ColumnType::Int; column.size = 4; }
  else if (starts("real")) { column.type = ColumnType::Float; column.size = 4; }
  else if (starts("float") || starts("double") || starts("numeric") || starts("decimal") ||
           starts("money") || starts("smallmoney")) { column.type = ColumnType::Float; column.size = 8; }
  else if (starts("char") || starts("nchar") || starts("character")) { column.type = ColumnType::Char; column.size = declared_size(declared, 1); }
  else if (starts("varchar") || starts("nvarchar") || starts("sysname")) { column.type = ColumnType::VarChar; column.size = declared_size(declared, 255); }
  else if (starts("binary")) { column.type = ColumnType::Binary; column.size = declared_size(declared, 1); }
  else if (starts("varbinary")) { column.type = ColumnType::VarBinary; column.size = declared_size(declared, 255); }
  else if (starts("datetime") || starts("smalldatetime") || declared == "date") { column.type = ColumnType::DateTime; column.size = 8; }
  else if (starts("text")) { column.type = ColumnType::Text; column.size = 0x7FFFFFFF; }
  else if (starts("image")) { column.type = ColumnType::Image; column.size = 0x7FFFFFFF; }
  else return false;
  return true;
}

// Failing to open throws, so no Database exists without a connection. The two config calls stop
// SQLite from treating an unknown double-quoted identifier as a string, in both data and schema
// statements.
Database::Database(std::string name) : name_(std::move(name)) {
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open an in-memory database");
  // A double-quoted text that escaped the rewrite must fail, not become a column.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_create_function(db_, "object_id", 1, SQLITE_UTF8, nullptr, object_id_function, nullptr, nullptr);
  sqlite3_create_function(db_, "getdate", 0, SQLITE_UTF8, nullptr, getdate_function, nullptr, nullptr);
}

Database::~Database() { sqlite3_close(db_); }

StatementOutcome Database::run(const std::string& sql) {
  // The rewrite emits every literal single-quoted, so a double quote here is
  // something it missed. SQLite would read it as a column name whenever one
  // matches (even with its string fallback off) and change the meaning.
  bool in_literal = false;
  // Each single quote flips the literal state, so a doubled quote inside a literal flips it twice
  // and leaves it unchanged. Scanning 'it''s' goes inside, outside, inside, outside.
  for (char c : sql) {
    if (c == '\'') in_literal = !in_literal;
    if (c == '"' && !in_literal)
      throw SqlError(kMsgSyntax, 15, "Incorrect syntax near '\"' (a double-quoted name).");
  }
  Statement s;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, &tail);
  if (rc != SQLITE_OK) throw translate_error(db_, rc);
  StatementOutcome out;
  if (!s.stmt) return out;  // nothing but blanks
  const int columns = sqlite3_column_count(s.stmt);
  out.has_result_set = columns > 0;
  std::vector<bool> typed(columns, false);
  for (int i = 0; i < columns; ++i) {
    Column c;
    c.name = result_name(s.stmt, i);
    const char* declared = sqlite3_column_decltype(s.stmt, i);
    typed[i] = declared && column_from_declaration(declared, c);
    out.result.columns.push_back(c);
  }
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) {
    std::vector<Value> row;
    for (int i = 0; i < columns; ++i) {
      Column& c = out.result.columns[i];
      // A column stays untyped while it sees only NULLs. Those NULL rows read as null whatever the
      // type, so settling the type on a later row changes no value already read. For example,
      // max(d) over a datetime column d has no declared type, and its first value "2002-02-04
      // 13:30:00.000" makes the column DateTime of size 8.
      if (!typed[i] && sqlite3_column_type(s.stmt, i) != SQLITE_NULL) {
        switch (sqlite3_column_type(s.stmt, i)) {
          case SQLITE_INTEGER: c.type = ColumnType::Int; c.size = 4; break;
          case SQLITE_FLOAT: c.type = ColumnType::Float; c.size = 8; break;
          case SQLITE_BLOB: c.type = ColumnType::VarBinary; c.size = 255; break;
          default: {
            // max() or min() of a datetime column gives the stored ISO text.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, i));
            const bool datetime = is_stored_datetime(t ? t : "");
            c.type = datetime ? ColumnType::DateTime : ColumnType::VarChar;
            c.size = datetime ? 8 : 255;
          }
        }
        typed[i] = true;
      }
      row.push_back(read_value(s.stmt, i, c.type));
    }
    out.result.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) throw translate_error(db_, rc);
  // An expression that gave only NULLs (or no rows) is an int, as count(*) is.
  for (int i = 0; i < columns; ++i)
    if (!typed[i]) { out.result.columns[i].type = ColumnType::Int; out.result.columns[i].size = 4; }
  if (!out.has_result_set) out.changes = sqlite3_changes(db_);
  else out.changes = static_cast<long>(out.result.rows.size());
  return out;
}

void Database::transaction(const char* command) {
  char* error = nullptr;
  if (sqlite3_exec(db_, command, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string msg = error ? error : "transaction failed";
    sqlite3_free(error);
    throw SqlError(kMsgOther, 16, msg);
  }
}

// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, so zero means a
// transaction is open.
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Lists the table's columns in declared order, each as a lowercased name paired with whether its
// declared type maps to DateTime. The names are lowercase to match the lexer's lowercased words.
// An unknown table gives an empty list, which mark_insert_values treats as nothing to mark.
std::vector<std::pair<std::string, bool>> Database::table_columns(const std::string& table) {
  std::vector<std::pair<std::string, bool>> out;
  Statement s;
  if (sqlite3_prepare_v2(db_, "select name, type from pragma_table_info(?1)", -1, &s.stmt, nullptr) != SQLITE_OK)
    return out;
  sqlite3_bind_text(s.stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s.stmt) == SQLITE_ROW) {
    std::string name = lower(reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 0)));
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, 1));
    Column c;
    bool is_date = type && column_from_declaration(type, c) && c.type == ColumnType::DateTime;
    out.emplace_back(std::move(name), is_date);
  }
  return out;
}

// Not tied to one table: the result is true when any table has a column of that name declared
// datetime, smalldatetime or date. The argument must already be lowercase, as the lexer supplies
// it, because only p.name is lowered.
bool Database::is_datetime_column(const std::string& column) {
  Statement s;
  const char* sql =
      "select 1 from sqlite_schema m, pragma_table_info(m.name) p "
      "where m.type = 'table' and lower(p.name) = ?1 and "
      "(lower(p.type) like 'datetime%' or lower(p.type) like 'smalldatetime%' "
      " or lower(p.type) = 'date')";
  if (sqlite3_prepare_v2(db_, sql, -1, &s.stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(s.stmt, 1, column.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(s.stmt) == SQLITE_ROW;
}

// The lambdas capture this, so the returned Schema must not be used after this Database is
// destroyed.
dialect::Schema Database::schema() {
  dialect::Schema s;
  s.is_datetime_column = [this](const std::string& c) { return is_datetime_column(c); };
  s.table_columns = [this](const std::string& t) { return table_columns(t); };
  return s;
}

}  // namespace tdsserver
