// Texts that go into query SQL: string literals, the observation-mode
// condition, and the comma-separated result lists.
//
// Values reach the SQL from reference-file headers and table cells, so no
// value may change the statement around it: a quote inside a literal is
// always written twice (the server's and the database library's own
// convention), and a condition that does not fit is refused rather than
// cut (a cut condition can still be valid SQL that selects the wrong file).
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

#include "kelmlib.h"
#include "loadfile.h"

namespace {

// Longest plain literal content; a doubled literal's content must stay
// below it.
constexpr std::size_t kMaxLiteral = 501;

bool is_blank_or_control(char c) {
  return c == ' ' || std::iscntrl(static_cast<unsigned char>(c)) != 0;
}

// text between quote characters, every quote inside written twice.
std::string doubled_literal(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

}  // namespace

const char *enquote(const char *s) {
  static std::string result;
  const std::string_view text(s != nullptr ? s : "");
  const bool has_double = text.find('"') != std::string_view::npos;
  const bool has_single = text.find('\'') != std::string_view::npos;

  if (!has_double || !has_single) {
    if (text.size() > kMaxLiteral) kelm_error(21, "enquote: %.40s", s);
    const char quote = has_double ? '\'' : '"';
    result.assign(1, quote);
    result += text;
    result += quote;
    return result.c_str();
  }

  std::string doubled = "\"";
  std::size_t content = 0;
  for (char c : text) {
    content += c == '"' ? 2 : 1;
    if (content >= kMaxLiteral) kelm_error(21, "enquote: %.40s", doubled.c_str());
    doubled += c;
    if (c == '"') doubled += c;
  }
  doubled += '"';
  result = std::move(doubled);
  return result.c_str();
}

int build_list(const char *item, std::string &list, std::size_t n) {
  std::string_view text(item != nullptr ? item : "");
  while (!text.empty() && is_blank_or_control(text.back())) text.remove_suffix(1);
  if (list.size() + text.size() + 3 > n) {
    safecat(list, "...", n);
    return -1;
  }
  if (!list.empty()) list += ',';
  list += text;
  return 0;
}

void set_obsquery(const Alist *pairs, const char *prefix, std::string &out,
                  std::size_t n) {
  out.clear();
  const char *name = nullptr;
  const char *value = nullptr;
  for (int i = 0; each_alist(pairs, i, &name, &value) == 0; ++i) {
    std::string upper_value = value;
    strucase(upper_value.data());
    std::string lower_name = name;
    strlcase(lower_name.data());
    std::string term = i == 0 ? "" : " and ";
    term += prefix != nullptr ? prefix : "";
    term += '.';
    term += lower_name;
    term += " = ";
    term += is_number(upper_value.c_str()) != 0
                ? upper_value
                : doubled_literal(upper_value, '\'');
    if (out.size() + term.size() > n) {
      kelm_error(21, "set_obsquery: %.40s", term.c_str());
    }
    out += term;
  }
}
