// Transaction words of query texts, and what a deadlock does: the decision
// to retry and the record in the database's kvix_deadlock table.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "internal.h"

namespace kvix {
namespace {

constexpr const char* kDeadlockModule = "kvix_deadlock_pkg";

// A signal cuts nanosleep short: the wait goes on unless it cancelled the
// query.
void sleep_seconds(int seconds) {
  timespec left{seconds, 0};
  while (::nanosleep(&left, &left) == -1 && errno == EINTR) {
    const QueryContext* ctx = current_context();
    if (ctx != nullptr && ctx->cancel) return;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

constexpr std::string_view kTransactionWords[] = {"begin", "commit", "rollback"};

// Hands each transaction word of an unquoted stretch of text to `visit`, in
// order: a word that follows a blank (or starts the stretch) and is
// followed, after blanks, by a word beginning with "tran".
template <typename Visit>
void visit_stretch(std::string_view stretch, Visit& visit) {
  for (std::size_t at = 0; at < stretch.size(); ++at) {
    if (at > 0 && !is_blank(stretch[at - 1])) continue;
    for (std::string_view keyword : kTransactionWords) {
      if (!equal_no_case(stretch.substr(at, keyword.size()), keyword)) continue;
      std::size_t next = at + keyword.size();
      if (next >= stretch.size() || !is_blank(stretch[next])) continue;
      while (next < stretch.size() && is_blank(stretch[next])) ++next;
      if (equal_no_case(stretch.substr(next, 4), "tran")) visit(keyword);
    }
  }
}

// Quote scan that stays silent: an unclosed quote only ends the search.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  const char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

std::string node_name() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "unknown";
  return cut(host, 15);
}

// Which connection the deadlock-table flag was last established for.
int deadlock_table_known_for = -1;

}  // namespace

DeadlockSleep deadlock_sleep = sleep_seconds;

void forget_deadlock_table(int proc) {
  context[static_cast<std::size_t>(proc)].deadlock_table = 0;
  if (deadlock_table_known_for == proc) deadlock_table_known_for = -1;
}

namespace {

// Hands the transaction words of `text` outside quoted strings to `visit`,
// in order. A quote that is never closed ends the search.
template <typename Visit>
void for_each_transaction_word(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t quote = text.find_first_of("'\"", pos);
    const std::size_t stop = quote == std::string_view::npos ? text.size() : quote;
    visit_stretch(text.substr(pos, stop - pos), visit);
    if (quote == std::string_view::npos) return;
    const std::size_t close = closing_quote(text, quote);
    if (close == std::string_view::npos) return;
    pos = close + 1;
  }
}

}  // namespace

bool request_trans(std::string_view text, std::string_view keyword) {
  bool found = false;
  for_each_transaction_word(text, [&](std::string_view word) { found |= word == keyword; });
  return found;
}

bool holds_transaction_words(std::string_view text) {
  bool found = false;
  for_each_transaction_word(text, [&](std::string_view) { found = true; });
  return found;
}

void follow_transaction_words(std::string_view text, int& depth) {
  for_each_transaction_word(text, [&](std::string_view word) {
    if (word == "begin") {
      ++depth;
    } else if (word == "commit") {
      if (depth > 0) --depth;  // the server never counts below 0
    } else {
      depth = 0;
    }
  });
}

int report_dead(int proc, int retry_number) {
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  DBPROCESS* dbproc = kvix_connection[static_cast<std::size_t>(proc)].dbproc;
  if (deadlock_table_known_for != proc) {
    int id = 0;
    if (run_int_query(dbproc, "select object_id('kvix_deadlock') obj_id", &id) != 0) return -1;
    ctx.deadlock_table = id != 0 ? 1 : 0;
    deadlock_table_known_for = proc;
  }
  if (!ctx.deadlock_table) return 0;
  std::string date, time;
  system_time(date, time);
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%d", ctx.query_number);
  const std::string statement =
      std::string("insert into kvix_deadlock ") +
      "(date_time, module, cmd, relname, dbuser, node, dead_retry)" + " values (" + "'" + date +
      " " + time + " ', '" + sql_quote_doubled(ctx.module_name) + "', " + numbers +
      ", 'UNKNOWN', '" + sql_quote_doubled(username()) + "', '" +
      sql_quote_doubled(node_name()) + "', " + std::to_string(retry_number) + ")";
  kvix_report(kDeadlockModule, KVIX_INFO, "report deadlock");
  kvix_report(kDeadlockModule, KVIX_INFO, "%s", statement.c_str());
  dbfreebuf(dbproc);
  if (dbcmd(dbproc, statement.c_str()) != SUCCEED) return -1;
  if (dbsqlexec(dbproc) != SUCCEED) return -1;
  RETCODE rc = dbresults(dbproc);
  const bool failed = rc == FAIL;
  while (rc == SUCCEED) {
    dbcanquery(dbproc);
    rc = dbresults(dbproc);
  }
  return failed || rc == FAIL ? -1 : 0;
}

DeadlockAnswer dead_retry(int proc) {
  const ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(proc)];
  QueryContext& ctx = context[static_cast<std::size_t>(proc)];
  if (slot.transaction_depth != 0) {
    kvix_report(kDeadlockModule, KVIX_ERR,
                "Database deadlock encountered in transaction. KVIX cannot retry the query.");
    if (report_dead(proc, 0) != 0)
      kvix_report(kDeadlockModule, KVIX_WARN,
                  "Couldn't append deadlock record to kvix_deadlock table");
    return DeadlockAnswer::kInTransaction;
  }
  const bool give_up = ctx.deadlock_retries > 1;
  if (report_dead(proc, give_up ? 2 : ctx.deadlock_retries) != 0)
    kvix_report(kDeadlockModule, KVIX_INFO,
                "Couldn't append a deadlock record to kvix_deadlock table.");
  return give_up ? DeadlockAnswer::kGiveUp : DeadlockAnswer::kRetry;
}

}  // namespace kvix
