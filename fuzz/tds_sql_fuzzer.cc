// The test server's SQL dialect: lexing, statement splitting and the
// rewrite into SQLite's dialect, against a schema with one datetime column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dialect.h"
#include "fuzz_support.h"
#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dialect = tdsserver::dialect;
  static const dialect::Schema schema{
      [](const std::string& column) { return column == "useafter"; },
      [](const std::string& table) {
        std::vector<std::pair<std::string, bool>> columns;
        if (table == "wfpc_file") columns = {{"file_name", false}, {"useafter", true}};
        return columns;
      }};
  try {
    for (const dialect::Statement& statement : dialect::split(dialect::lex(fuzz::AsText(data, size)))) {
      dialect::first_word(statement);
      dialect::text_of(statement);
      try {
        dialect::rewrite(statement, schema, dialect::Globals{});
      } catch (const tdsserver::SqlError&) {
      }
    }
  } catch (const tdsserver::SqlError&) {
  }
  return 0;
}
