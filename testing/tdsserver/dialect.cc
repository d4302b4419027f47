/*
 * Turns Sybase-dialect SQL into SQLite text in three steps. lex() cuts the batch into tokens that
 * keep their source text along with a decoded, lowercased value. split() groups the tokens into
 * statements at semicolons, or at a statement keyword that cannot continue the current statement.
 * rewrite() then emits one statement for SQLite: it single-quotes every string, normalizes date
 * strings that are compared with or inserted into datetime columns, turns hex into blob literals,
 * substitutes @@ globals and drops "dbo." qualifiers. Facts about datetime columns come through
 * the Schema callbacks.
 */
#include "dialect.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>

#include "datetime.h"
#include "message.h"

namespace tdsserver::dialect {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Digits and '$' cannot start a word, though both may follow the first character. So "1abc" lexes
// as the number 1 followed by the word abc.
bool word_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#';
}
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// Error texts quote at most the first 40 bytes of an unclosed string.
std::string excerpt(std::string_view s) {
  return std::string(s.substr(0, 40));
}

}  // namespace

// Doubles each embedded single quote, so it's becomes 'it''s'.
std::string quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::vector<Token> lex(std::string_view sql) {
  // An oversized batch fails before any scanning.
  if (sql.size() > kMaxSqlBytes) {
    throw SqlError(kMsgOther, 16,
                   "The SQL text holds " + std::to_string(sql.size()) +
                       " bytes; this test server takes at most " +
                       std::to_string(kMaxSqlBytes) + " in one batch.");
  }
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  auto push = [&](Token::Kind kind, std::size_t start, std::string value = {}) {
    out.push_back(Token{kind, std::string(sql.substr(start, i - start)), std::move(value)});
  };
  while (i < n) {
    const std::size_t start = i;
    const char c = sql[i];
    // Each run of white space becomes one token, kept so that text_of() and rewrite() reproduce
    // the spacing.
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      push(Token::Kind::Space, start);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      // A line comment stops before the newline, which then lexes as space.
      push(Token::Kind::Comment, start);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos)
        throw SqlError(kMsgSyntax, 15, "Missing end comment mark '*/'.");
      i = end + 2;
      push(Token::Kind::Comment, start);
    } else if (c == '\'' || c == '"') {
      // Both quote characters make string tokens, and a doubled quote stands for one quote. "say
      // ""hi""" and 'say "hi"' both carry the value say "hi", and rewrite() emits both
      // single-quoted.
      std::string value;
      ++i;
      bool closed = false;
      while (i < n) {
        if (sql[i] == c) {
          if (i + 1 < n && sql[i + 1] == c) {
            value.push_back(c);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value.push_back(sql[i++]);
      }
      if (!closed)
        throw SqlError(kMsgUnclosedQuote, 15,
                       "Unclosed quote before the character string '" + excerpt(value) + "'.");
      push(Token::Kind::String, start, std::move(value));
    } else if (c == '[') {
      std::size_t end = sql.find(']', i);
      if (end == std::string_view::npos)
        throw SqlError(kMsgSyntax, 15, "Incorrect syntax near '['.");
      i = end + 1;
      // A bracketed name has no escape for ']': the first ']' ends it, and the token's value is
      // the lowercased text inside.
      push(Token::Kind::Bracketed, start, lower(sql.substr(start + 1, end - start - 1)));
    } else if (c == '@') {
      // The value keeps its '@' or '@@' prefix and is lowercased, so @@TranCount matches
      // "@@trancount" in global().
      bool global = i + 1 < n && sql[i + 1] == '@';
      i += global ? 2 : 1;
      while (i < n && word_char(sql[i])) ++i;
      push(global ? Token::Kind::Global : Token::Kind::Variable, start, lower(sql.substr(start, i - start)));
    } else if (c == '0' && i + 1 < n && (sql[i + 1] == 'x' || sql[i + 1] == 'X')) {
      // "0x1F" gives the value "1f", and a bare "0x" gives empty digits.
      i += 2;
      while (i < n && std::isxdigit(static_cast<unsigned char>(sql[i]))) ++i;
      push(Token::Kind::Hex, start, lower(sql.substr(start + 2, i - start - 2)));
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      // An exponent is taken only when digits follow it. "1.5e-3" is one number, but "1e" ends the
      // number at 1 and "e" lexes as a word.
      if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
        }
      }
      push(Token::Kind::Number, start);
    } else if (word_start(c)) {
      while (i < n && word_char(sql[i])) ++i;
      push(Token::Kind::Word, start, lower(sql.substr(start, i - start)));
    } else {
      // The listed two-character operators win over single characters, so "<=" is one symbol and
      // "< =" is two. Anything else, including ';', '(' and ',', is a one-character symbol.
      static const char* kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||"};
      ++i;
      for (const char* op : kTwo) {
        if (c == op[0] && i < n && sql[i] == op[1]) {
          ++i;
          break;
        }
      }
      push(Token::Kind::Symbol, start);
    }
  }
  return out;
}

namespace {

// Words that begin a statement. At depth 0, one of them ends the current statement unless
// continues() says it belongs there.
const std::set<std::string> kStatementWords = {
    "select", "insert", "update", "delete", "begin", "commit", "rollback", "save",
    "set", "use", "exec", "execute", "declare", "create", "drop", "truncate",
    "alter", "print", "return", "grant", "revoke", "waitfor", "if", "while"};

// Whether `word` at depth 0 continues the statement rather than starting one.
bool continues(const std::string& word, const std::string& leader,
               const std::string& previous, bool leader_has_set, bool leader_has_source) {
  // After "on", as in "on delete cascade", any statement word belongs to the current statement.
  if (previous == "on") return true;  // on delete / on update
  // select continues after union, all or as (as in create view v as select), or in an insert that
  // has no values, select or exec source yet. "insert t select 1" is one statement, while "insert
  // t values (1) select 2" is two.
  if (word == "select")
    return previous == "union" || previous == "all" || previous == "as" ||
           (leader == "insert" && !leader_has_source);
  // Only the first "set" of an update continues it; a second "set" starts a new statement.
  if (word == "set") return leader == "update" && !leader_has_set;
  return false;
}

}  // namespace

// depth counts parentheses so that keywords inside subqueries never split a statement. A ')' with
// no matching '(' leaves depth at 0.
std::vector<Statement> split(std::vector<Token> tokens) {
  std::vector<Statement> out;
  Statement current;
  std::string leader, previous;
  bool has_set = false, has_source = false;
  int depth = 0;
  auto finish = [&] {
    bool any = std::any_of(current.begin(), current.end(),
                           [](const Token& t) { return t.significant(); });
    // A statement with nothing significant, such as the empty stretch between two adjacent
    // semicolons, is dropped.
    if (any) out.push_back(std::move(current));
    current.clear();
    leader.clear();
    previous.clear();
    has_set = has_source = false;
  };
  for (Token& t : tokens) {
    // Semicolons are consumed here and never appear inside a statement.
    if (t.kind == Token::Kind::Symbol && depth == 0 && t.text == ";") {
      finish();
      continue;
    }
    // The boundary check runs before has_set and has_source see this token. In "insert t select 1"
    // the select is judged while has_source is still false, and only then sets it.
    if (t.kind == Token::Kind::Word && depth == 0 && kStatementWords.count(t.value) &&
        !leader.empty() && !continues(t.value, leader, previous, has_set, has_source)) {
      finish();
    }
    if (t.kind == Token::Kind::Symbol) {
      if (t.text == "(") ++depth;
      if (t.text == ")" && depth > 0) --depth;
    }
    if (t.significant()) {
      if (leader.empty() && t.kind == Token::Kind::Word) leader = t.value;
      if (depth == 0 && t.kind == Token::Kind::Word) {
        if (t.value == "set") has_set = true;
        if (t.value == "values" || t.value == "select" || t.value == "exec" || t.value == "execute")
          has_source = has_source || leader == "insert";
      }
      // previous holds the last significant token's lowercased word or its raw text.
      previous = t.kind == Token::Kind::Word ? t.value : t.text;
    }
    current.push_back(std::move(t));
  }
  finish();
  return out;
}

std::vector<const Token*> words(const Statement& statement) {
  std::vector<const Token*> out;
  for (const Token& t : statement)
    if (t.significant()) out.push_back(&t);
  return out;
}

// Returns empty when the first significant token is not a word, for example when the statement
// starts with '('.
std::string first_word(const Statement& statement) {
  for (const Token& t : statement)
    if (t.significant()) return t.kind == Token::Kind::Word ? t.value : std::string();
  return {};
}

// Concatenates the source text, so the result reproduces the statement exactly as written.
std::string text_of(const Statement& statement) {
  std::string out;
  for (const Token& t : statement) out += t.text;
  return out;
}

namespace {

bool is_comparison(const Token* t) {
  if (!t || t->kind != Token::Kind::Symbol) return false;
  static const std::set<std::string> kOps = {"=", "<", ">", "<=", ">=", "<>", "!=", "!<", "!>"};
  return kOps.count(t->text) > 0;
}

bool is_column(const Token* t) {
  return t && (t->kind == Token::Kind::Word || t->kind == Token::Kind::Bracketed);
}

// Rewrites one statement; `sig` indexes the significant tokens.
class Rewriter {
 public:
  // sig_ points into the statement's tokens, so the statement must outlive the Rewriter.
  // date_context_ holds one flag per significant token.
  Rewriter(const Statement& s, const Schema& schema, const Globals& globals)
      : s_(s), schema_(schema), globals_(globals), sig_(words(s)), date_context_(sig_.size(), false) {}

  std::string run() {
    // Both marking passes must run before emitting, because how a string is emitted can depend on
    // tokens that come after it.
    mark_comparisons();
    mark_insert_values();
    std::string out;
    std::size_t k = 0;  // index into sig_
    for (std::size_t i = 0; i < s_.size(); ++i) {
      const Token& t = s_[i];
      if (!t.significant()) {
        // A comment becomes one space, so the tokens on either side stay apart.
        out += t.kind == Token::Kind::Comment ? " " : t.text;
        continue;
      }
      const std::size_t index = k++;
      // "dbo.name" and "db..name" name the table alone here.
      if (t.kind == Token::Kind::Word && t.value == "dbo" && next_is(index, ".")) {
        skip_dot_ = true;
        continue;
      }
      if (skip_dot_ && t.text == ".") {
        skip_dot_ = false;
        continue;
      }
      skip_dot_ = false;
      switch (t.kind) {
        case Token::Kind::String:
          out += date_context_[index] ? date_literal(t.value) : quote(t.value);
          break;
        case Token::Kind::Hex: {
          std::string digits = t.value;
          // A SQLite blob literal needs an even number of digits, so one leading zero is added:
          // 0xABC becomes X'0abc'.
          if (digits.size() % 2) digits.insert(digits.begin(), '0');
          out += "X'" + digits + "'";
          break;
        }
        case Token::Kind::Global:
          out += global(t.value);
          break;
        case Token::Kind::Variable:
          // No local variables exist here, so any @name that reaches emission is an error.
          throw SqlError(kMsgMustDeclare, 15, "Must declare variable '" + t.text + "'.");
        case Token::Kind::Symbol:
          // "!<" (not less) becomes ">=" and "!>" becomes "<=".
          out += t.text == "!<" ? ">=" : t.text == "!>" ? "<=" : t.text;
          break;
        default:
          out += t.text;
      }
    }
    return out;
  }

 private:
  bool next_is(std::size_t index, const char* text) const {
    return index + 1 < sig_.size() && sig_[index + 1]->text == text;
  }
  const Token* at(std::ptrdiff_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < sig_.size() ? sig_[index] : nullptr;
  }
  bool datetime_column(const Token* t) const {
    return is_column(t) && schema_.is_datetime_column && schema_.is_datetime_column(t->value);
  }

  void mark_comparisons() {
    for (std::size_t k = 0; k < sig_.size(); ++k) {
      if (sig_[k]->kind != Token::Kind::String) continue;
      const auto i = static_cast<std::ptrdiff_t>(k);
      // col <op> 'x'   and   'x' <op> [a.]col
      if (is_comparison(at(i - 1)) && datetime_column(at(i - 2))) date_context_[k] = true;
      if (is_comparison(at(i + 1))) {
        std::ptrdiff_t j = i + 2;
        while (at(j + 1) && at(j + 1)->text == "." && is_column(at(j + 2))) j += 2;
        if (datetime_column(at(j))) date_context_[k] = true;
      }
      // col between 'x' and 'y'
      if (at(i - 1) && at(i - 1)->value == "between" && datetime_column(at(i - 2)))
        date_context_[k] = true;
      // In "d between 'a' and 'b'", 'a' is marked through between and d, and 'b' through and, 'a',
      // between and d.
      if (at(i - 1) && at(i - 1)->value == "and" && at(i - 2) &&
          at(i - 2)->kind == Token::Kind::String && at(i - 3) && at(i - 3)->value == "between" &&
          datetime_column(at(i - 4)))
        date_context_[k] = true;
    }
  }

  // insert [into] t [(c, ...)] values (v, ...): literals go to datetime columns.
  void mark_insert_values() {
    // Marks only the first parenthesized values list. Its positions are matched to the named
    // columns or, when there is no column list, to all columns in table order. In "insert t (a, d)
    // values (1, 'Feb 4 2002')" with d datetime, position 1 is marked.
    if (sig_.empty() || sig_[0]->value != "insert" || !schema_.table_columns) return;
    std::size_t k = 1;
    if (at(k) && at(k)->value == "into") ++k;
    if (!is_column(at(k))) return;
    while (at(k + 1) && at(k + 1)->text == "." ) k += 2;  // owner.table
    if (!is_column(at(k))) return;
    // Table and column names are lowercase on both sides. An unknown table gives no columns, and
    // then nothing is marked.
    const auto columns = schema_.table_columns(at(k)->value);
    if (columns.empty()) return;
    ++k;
    std::vector<bool> is_date;
    if (at(k) && at(k)->text == "(") {
      for (++k; at(k) && at(k)->text != ")"; ++k) {
        if (!is_column(at(k))) continue;
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const auto& c) { return c.first == at(k)->value; });
        is_date.push_back(it != columns.end() && it->second);
      }
      ++k;
    } else {
      for (const auto& c : columns) is_date.push_back(c.second);
    }
    if (!at(k) || at(k)->value != "values" || !at(k + 1) || at(k + 1)->text != "(") return;
    k += 2;
    std::size_t position = 0;
    int depth = 0;
    for (; at(k); ++k) {
      const Token* t = at(k);
      if (t->text == "(") ++depth;
      // depth counts only nested parentheses, so the commas inside f(1, 2) do not advance
      // position, and the ')' met at depth 0 ends the list.
      if (t->text == ")" && depth-- == 0) break;
      if (depth == 0 && t->text == ",") {
        ++position;
        continue;
      }
      if (depth == 0 && t->kind == Token::Kind::String && position < is_date.size() &&
          is_date[position])
        date_context_[k] = true;
    }
  }

  // Text that cannot be parsed in a datetime context fails the statement. Otherwise the ISO form
  // is emitted, so it compares with stored values as text.
  std::string date_literal(const std::string& text) const {
    auto parsed = parse_date(text);
    if (!parsed)
      throw SqlError(kMsgDateConversion, 16,
                     "Syntax error during explicit conversion of VARCHAR value '" + text +
                         "' to a DATETIME field.");
    return quote(to_iso(*parsed));
  }

  // Values come from the caller's Globals at the time of the rewrite. An unknown @@ name raises
  // the same must-declare error as a variable does.
  std::string global(const std::string& name) const {
    if (name == "@@trancount") return std::to_string(globals_.trancount);
    if (name == "@@rowcount") return std::to_string(globals_.rowcount);
    if (name == "@@spid") return std::to_string(globals_.spid);
    if (name == "@@error") return std::to_string(globals_.error);
    if (name == "@@textsize") return std::to_string(globals_.textsize);
    if (name == "@@nestlevel") return "0";
    if (name == "@@servername") return "'TESTSRV'";
    if (name == "@@version") return "'TDS 5.0 test server'";
    throw SqlError(kMsgMustDeclare, 15, "Must declare variable '" + name + "'.");
  }

  const Statement& s_;
  const Schema& schema_;
  const Globals& globals_;
  std::vector<const Token*> sig_;
  std::vector<bool> date_context_;
  bool skip_dot_ = false;
};

}  // namespace

// Throws SqlError for variables, unknown globals and date strings that cannot be parsed.
std::string rewrite(const Statement& statement, const Schema& schema, const Globals& globals) {
  return Rewriter(statement, schema, globals).run();
}

}  // namespace tdsserver::dialect
