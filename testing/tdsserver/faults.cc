// Fault rules: ready-made faults and first-match-wins consumption.
#include <algorithm>

#include "message.h"
#include "state.h"

namespace tdsserver {
namespace {

// Lower-cases both sides before searching, so the match ignores case; an empty needle is found at
// offset 0, so a rule with no sql_contains matches every batch.
bool contains_ignoring_case(const std::string& haystack, const std::string& needle) {
  return lower_case(haystack).find(lower_case(needle)) != std::string::npos;
}

// Sets only the field the position reads: rows for AfterRows, statement for InStatement. For other
// positions the number is ignored and the fault keeps its default counts.
Fault at_position(Fault f, Fault::At at, int rows_or_statement) {
  f.at = at;
  if (at == Fault::At::AfterRows) f.rows = rows_or_statement;
  if (at == Fault::At::InStatement) f.statement = rows_or_statement;
  return f;
}

}  // namespace

Fault error_fault(int number, int severity, std::string text, Fault::At at, int rows_or_statement) {
  Fault f;
  f.kind = Fault::Kind::Error;
  f.number = number;
  f.severity = severity;
  f.text = std::move(text);
  return at_position(f, at, rows_or_statement);
}

Fault deadlock_fault(Fault::At at, int rows_or_statement) {
  return error_fault(kMsgDeadlock, 13,
                     "Your server command (family id #0, process id #0) encountered a deadlock "
                     "situation. Please re-run your command.",
                     at, rows_or_statement);
}

Fault drop_fault(Fault::At at, int rows) {
  Fault f;
  f.kind = Fault::Kind::Drop;
  return at_position(f, at, rows);
}

Fault delay_fault(int milliseconds) {
  Fault f;
  f.kind = Fault::Kind::Delay;
  f.delay_ms = milliseconds;
  return f;
}

Fault reject_login_fault() {
  Fault f;
  f.kind = Fault::Kind::RejectLogin;
  return f;
}

Fault stall_fault(Fault::At at, int rows_or_statement) {
  Fault f;
  f.kind = Fault::Kind::Stall;
  return at_position(f, at, rows_or_statement);
}

Fault stall_login_fault() {
  Fault f;
  f.kind = Fault::Kind::StallLogin;
  return f;
}

Fault corrupt_fault(std::uint8_t byte, Fault::At at, int rows_or_statement) {
  Fault f;
  f.kind = Fault::Kind::Corrupt;
  f.byte = byte;
  return at_position(f, at, rows_or_statement);
}

Fault reset_fault(Fault::At at, int rows_or_statement) {
  Fault f;
  f.kind = Fault::Kind::Reset;
  return at_position(f, at, rows_or_statement);
}

namespace {

bool is_login_fault(const Fault& f) {
  return f.kind == Fault::Kind::RejectLogin || f.kind == Fault::Kind::StallLogin;
}

}  // namespace

// Scans rules in the order they were added, and the first match wins. A rule whose times is 0 is
// skipped. A positive count is decremented, and the rule is erased when it reaches zero, so times
// 2 fires on two matching requests and then disappears. A negative count is never changed, so that
// rule fires on every match. The erase invalidates `it`, which is why the function returns at
// once.
template <typename Match>
std::optional<Fault> Server::State::take_fault(Match matches) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->times == 0 || !matches(*it)) continue;
    Fault fault = it->fault;
    if (it->times > 0 && --it->times == 0) faults.erase(it);
    return fault;
  }
  return std::nullopt;
}

// Batch faults are the non-login rules that name no procedure and whose sql_contains appears
// anywhere in the batch text, in any case.
std::optional<Fault> Server::State::take_batch_fault(const std::string& sql) {
  return take_fault([&](const FaultRule& r) {
    return !is_login_fault(r.fault) && r.procedure.empty() &&
           contains_ignoring_case(sql, r.sql_contains);
  });
}

// The whole procedure name is compared without regard to case. No "dbo." prefix is stripped here,
// so "dbo.p" and "p" are different rules.
std::optional<Fault> Server::State::take_procedure_fault(const std::string& procedure) {
  return take_fault([&](const FaultRule& r) {
    return !is_login_fault(r.fault) && !r.procedure.empty() &&
           lower_case(r.procedure) == lower_case(procedure);
  });
}

// An empty rule user matches any login; otherwise the user name must match exactly, case included.
std::optional<Fault> Server::State::take_login_fault(const std::string& user) {
  return take_fault([&](const FaultRule& r) {
    return is_login_fault(r.fault) && (r.user.empty() || r.user == user);
  });
}

}  // namespace tdsserver
