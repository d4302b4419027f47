// The Sybase dialect as clients send it, made runnable by SQLite: a lexer in
// which '...' and "..." are both string literals (a doubled quote escapes,
// backslash is plain), batch splitting without semicolons, and a rewrite that
// re-emits literals single-quoted, turns date literals that meet a datetime
// column into ISO text (or a conversion error), and replaces @@ variables.
#ifndef KELM_TESTING_TDSSERVER_DIALECT_H_
#define KELM_TESTING_TDSSERVER_DIALECT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tdsserver::dialect {

struct Token {
  enum class Kind { Space, Comment, String, Word, Bracketed, Variable, Global, Number, Hex, Symbol };
  Kind kind = Kind::Symbol;
  std::string text;   // as written
  std::string value;  // String: the unescaped content; Word/Global: lower case
  bool significant() const { return kind != Kind::Space && kind != Kind::Comment; }
};

// The longest SQL text the server reads as one batch (a client's language
// batch, a procedure's text, a file loaded at start). A token takes some 70
// bytes for each byte of text at worst (a run of parentheses), so a bound
// on the text bounds the memory a batch can take: about 40 MB here.
inline constexpr std::size_t kMaxSqlBytes = 256 * 1024;

// Throws SqlError (105) for an unclosed quote or comment, and (50000) for
// a text longer than kMaxSqlBytes, before reading any of it.
std::vector<Token> lex(std::string_view sql);

using Statement = std::vector<Token>;
// Splits at statement keywords (and semicolons) outside parentheses; the
// tokens move into the statements.
std::vector<Statement> split(std::vector<Token> tokens);

// Significant tokens of a statement, for recognising commands.
std::vector<const Token*> words(const Statement& statement);
// The lower-case first word, "" when none.
std::string first_word(const Statement& statement);
std::string text_of(const Statement& statement);

// What the rewrite needs to know about the current database.
struct Schema {
  // Whether some table declares a datetime column of this (lower-case) name.
  std::function<bool(const std::string& column)> is_datetime_column;
  // The (lower-case) columns of a table in order and whether each is a
  // datetime column; empty when the table is unknown.
  std::function<std::vector<std::pair<std::string, bool>>(const std::string& table)> table_columns;
};

struct Globals {
  long trancount = 0;
  long rowcount = 0;
  long spid = 0;
  long error = 0;
  long textsize = 0;
};

// Throws SqlError: 249 for a non-date literal meeting a datetime column,
// 137 for an unknown variable.
std::string rewrite(const Statement& statement, const Schema& schema, const Globals& globals);

// 'text' with quotes doubled.
std::string quote(std::string_view text);

}  // namespace tdsserver::dialect

#endif  // KELM_TESTING_TDSSERVER_DIALECT_H_
