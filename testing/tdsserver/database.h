// One fixture database: an in-memory SQLite connection with the double-quoted
// identifier fallback off, Sybase-style error numbers, declared column types
// mapped to wire types, and the helper functions the dialect needs.
#ifndef KELM_TESTING_TDSSERVER_DATABASE_H_
#define KELM_TESTING_TDSSERVER_DATABASE_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialect.h"
#include "tdsserver.h"

struct sqlite3;

namespace tdsserver {

struct StatementOutcome {
  bool has_result_set = false;
  ResultSet result;
  long changes = 0;  // rows changed by DML
};

// Maps a declared column type ("varchar(30)", "datetime", "int") to a wire
// column; false when the declaration is unknown.
bool column_from_declaration(const std::string& declared, Column& column);

class Database {
 public:
  explicit Database(std::string name);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& name() const { return name_; }

  // Runs one statement already in SQLite's dialect. Throws SqlError.
  StatementOutcome run(const std::string& sql);
  // BEGIN / COMMIT / ROLLBACK.
  void transaction(const char* command);
  bool in_transaction() const;

  // Schema facts for the dialect rewrite.
  dialect::Schema schema();

 private:
  std::vector<std::pair<std::string, bool>> table_columns(const std::string& table);
  bool is_datetime_column(const std::string& column);

  std::string name_;
  sqlite3* db_ = nullptr;
};

}  // namespace tdsserver

#endif  // KELM_TESTING_TDSSERVER_DATABASE_H_
