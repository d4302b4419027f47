/*
 * Parses the command syntax the host run time reads at start-up: parameter assignments, stream
 * redirections, `@file` parameter files and continuation lines. `syssct_` walks a whole command
 * line and hands each item to `syspat_` (assignments), `sysret_` (redirections) or `sysges_`
 * (files of assignments); `sysgsg_` reads one quoted or bare value for them. Errors go through
 * `brasker_`, which sets the shared `xercom_.pending` flag, and the scanning loops stop or skip
 * once that flag is set. `sysged_` reads one task command line, splitting off a timing mark, the
 * task name and its arguments.
 */
#include "startup.h"

#include <cctype>
#include <vector>

#include "brask.h"
#include "libstring.h"

namespace brask::startup {
namespace {

// IRAF's file modes and types used by redirection.
constexpr XINT kReadOnly = 1;
constexpr XINT kAppend = 4;
constexpr XINT kNewFile = 5;
constexpr XINT kTextFile = 11;
constexpr XINT kBinaryFile = 12;
// Stream parameters: cancel redirection state / mark a stream redirected.
constexpr XINT kParamRedirected = 35;

bool pending() { return xercom_.pending != 0; }

// Inside an open error level `brasker_` only marks the error pending; outside every level its
// error action ends the process.
void raise_error(XINT code, std::string_view message) {
  std::vector<XCHAR> text = to_library(message);
  brasker_(&code, text.data());
}

void skip_blanks(std::string_view s, std::size_t &ip) {
  while (ip < s.size() && (s[ip] == ' ' || s[ip] == '\t')) ++ip;
}

bool at_end(std::string_view s, std::size_t ip) { return ip >= s.size() || s[ip] == '\n'; }

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
}

void set_stream(XINT fd, XINT param, XINT value) { fseti_(&fd, &param, &value); }

}  // namespace

// A quoted value ends at its matching quote or at a newline, and a backslash before that quote
// keeps the quote. A bare value ends at a blank, newline, `<`, `>` or backslash. The result is cut
// to `maxch`, but `ip` still moves past the whole token, e.g. `"a\"b" x` gives `a"b` with `ip` on
// the blank.
std::string sysgsg_(std::string_view args, std::size_t &ip, std::size_t maxch) {
  std::string out;
  auto keep = [&](char c) {
    if (out.size() < maxch) out.push_back(c);
  };
  skip_blanks(args, ip);
  if (ip < args.size() && (args[ip] == '"' || args[ip] == '\'')) {
    const char quote = args[ip++];
    while (ip < args.size() && args[ip] != '\n') {
      if (args[ip] == quote) {
        ++ip;
        break;
      }
      if (args[ip] == '\\' && ip + 1 < args.size() && args[ip + 1] == quote) ++ip;
      keep(args[ip++]);
    }
    return out;
  }
  while (ip < args.size()) {
    const char c = args[ip];
    if (c == ' ' || c == '\t' || c == '\n' || c == '<' || c == '>' || c == '\\') break;
    keep(c);
    ++ip;
  }
  return out;
}

// The name runs over name characters and is cut to `kMaxParamName`; `verbose+` stores `yes`,
// `verbose-` stores `no`, and `n=3` stores `3`. Anything else is a syntax error and nothing is
// stored.
void syspat_(std::string_view args, std::size_t &ip) {
  std::string name;
  while (ip < args.size() && is_name_char(args[ip])) {
    if (name.size() < kMaxParamName) name.push_back(args[ip]);
    ++ip;
  }
  skip_blanks(args, ip);
  std::string value;
  const char c = ip < args.size() ? args[ip] : '\0';
  if (c == '+') {
    value = "yes";
    ++ip;
  } else if (c == '-') {
    value = "no";
    ++ip;
  } else if (c == '=') {
    ++ip;
    value = sysgsg_(args, ip, kMaxParamValue);
  } else {
    raise_error(1, "IRAF Main: command syntax error");
    return;
  }
  std::vector<XCHAR> lname = to_library(name);
  std::vector<XCHAR> lvalue = to_library(value);
  clcenr_(lname.data(), lvalue.data());
}

void sysret_(std::string_view args, std::size_t &ip) {
  XINT fd = 0;
  bool numbered = false;
  while (ip < args.size() && std::isdigit(static_cast<unsigned char>(args[ip]))) {
    // Stops growing once past 999, so a long digit run cannot overflow. `12345` stays 1234, which
    // no redirection allows.
    if (fd < 1000) fd = fd * 10 + (args[ip] - '0');
    numbered = true;
    ++ip;
  }
  skip_blanks(args, ip);
  XINT type = 0;
  if (ip < args.size()) {
    const char t = args[ip];
    if (t == 'b' || t == 'B') type = kBinaryFile;
    if (t == 't' || t == 'T') type = kTextFile;
    if (type != 0) ++ip;
  }

  XINT mode = 0;
  bool allowed = false;
  // A bare `<` means stream 3, and only 1 or 3 may be read. A bare `>` means stream 4, and only 2
  // or 4 to 8 may be written. `>>` appends.
  if (ip < args.size() && args[ip] == '<') {
    ++ip;
    mode = kReadOnly;
    if (!numbered) fd = 3;
    allowed = fd == 1 || fd == 3;
  } else if (ip < args.size() && args[ip] == '>') {
    ++ip;
    mode = kNewFile;
    if (ip < args.size() && args[ip] == '>') {
      ++ip;
      mode = kAppend;
    }
    if (!numbered) fd = 4;
    allowed = fd == 2 || (fd >= 4 && fd <= 8);
  } else {
    raise_error(1, "IRAF Main: command syntax error");
    return;
  }
  if (!allowed) {
    raise_error(2, "IRAF Main: illegal redirection");
    return;
  }
  // With no `b`/`t` mark, streams up to 5 are text. For example, `2>>log` opens stream 2 as text
  // in append mode.
  if (type == 0) type = fd <= 5 ? kTextFile : kBinaryFile;

  skip_blanks(args, ip);
  // `$` in place of a file name only marks the stream redirected and opens nothing.
  if (ip < args.size() && args[ip] == '$') {
    ++ip;
    set_stream(fd, kParamRedirected, 1);
    return;
  }
  std::vector<XCHAR> fname = to_library(sysgsg_(args, ip, kMaxFileName));
  fredir_(&fd, fname.data(), &mode, &type);
}

// Each non-blank, non-comment line runs in its own error level, so a bad assignment is reported
// with its line number and the following lines still load. An open failure leaves the error
// pending and returns at once.
void sysges_(std::string_view file) {
  std::vector<XCHAR> fname = to_library(file);
  XINT mode = kReadOnly, type = kTextFile;
  XINT fd = xfopen_(fname.data(), &mode, &type);
  if (pending()) return;

  std::vector<XCHAR> buf(kMaxLine + 1, 0);
  XINT maxch = kMaxLine;
  XINT lineno = 0;
  while (getlle_(&fd, buf.data(), &maxch) != iraf::kEOF) {
    ++lineno;
    const std::string line = from_library(buf.data(), kMaxLine);
    std::size_t ip = 0;
    skip_blanks(line, ip);
    if (at_end(line, ip) || line[ip] == '#') continue;
    xerpsh_();
    syspat_(line, ip);
    if (xerpoi_() != 0) {
      std::vector<XCHAR> format = to_library("Bad param assignment, line %d: `%s'\n");
      std::vector<XCHAR> shown = to_library(line.substr(0, line.find('\n')));
      eprinf_(format.data());
      pargi_(&lineno);
      pargsr_(shown.data());
    }
  }
  xfcloe_(&fd);
}

// Clears the redirection marks of streams 1 to 9 first. The first character of each item chooses
// its parser, and the loop ends at the end of the line or as soon as an error is pending.
void syssct_(XINT fd, std::string_view args) {
  std::string line(args.substr(0, kMaxLine));
  for (XINT stream = 1; stream <= 9; ++stream) set_stream(stream, kParamRedirected, 0);

  std::size_t ip = 0;
  while (!pending()) {
    skip_blanks(line, ip);
    if (at_end(line, ip)) break;
    const char c = line[ip];
    // A trailing backslash replaces the line with the next one read from `fd`. End of file ends
    // the scan.
    if (c == '\\' && (ip + 1 >= line.size() || line[ip + 1] == '\n')) {
      std::vector<XCHAR> buf(kMaxLine + 1, 0);
      XINT maxch = kMaxLine;
      if (getlle_(&fd, buf.data(), &maxch) == iraf::kEOF) break;
      line = from_library(buf.data(), kMaxLine);
      ip = 0;
    } else if (c == '@') {
      ++ip;
      std::string file;
      while (ip < line.size()) {
        const char f = line[ip];
        if (f == ' ' || f == '\t' || f == '\n') break;
        if (f == '\\' && ip + 1 < line.size() && line[ip + 1] == '\n') break;
        if (file.size() < kMaxFileName) file.push_back(f);
        ++ip;
      }
      sysges_(file);
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      syspat_(line, ip);
    } else {
      sysret_(line, ip);
    }
  }
}

// Prompts with `> ` on the client stream only for a host process reading stream 1. Blank and
// comment lines are skipped. A leading `$` sets `timeit`, and `!` or `?` alone is the task name.
// Returns 0, or end of file.
XINT sysged_(XINT fd, Command &command, XINT prtype) {
  std::vector<XCHAR> buf(kMaxLine + 1, 0);
  XINT maxch = kMaxLine;
  constexpr XINT kClientOut = 2;
  for (;;) {
    if (prtype == 3 && fd == 1) {
      XINT out = kClientOut;
      std::vector<XCHAR> prompt = to_library("> ");
      putlie_(&out, prompt.data());
      xffluh_(&out);
    }
    if (getlle_(&fd, buf.data(), &maxch) == iraf::kEOF) return iraf::kEOF;
    const std::string line = from_library(buf.data(), kMaxLine);
    std::size_t ip = 0;
    skip_blanks(line, ip);
    command = Command{};
    if (ip < line.size() && line[ip] == '$') {
      command.timeit = true;
      ++ip;
    }
    if (at_end(line, ip) || line[ip] == '#') continue;
    if (line[ip] == '!' || line[ip] == '?') {
      command.taskname = line.substr(ip, 1);
      ++ip;
    } else {
      while (ip < line.size() && is_name_char(line[ip])) {
        if (command.taskname.size() < kMaxTaskName) command.taskname.push_back(line[ip]);
        ++ip;
      }
    }
    skip_blanks(line, ip);
    // The arguments are the rest of the line after the blanks, without its newline.
    command.args = line.substr(ip, line.find('\n', ip) == std::string::npos
                                        ? std::string::npos
                                        : line.find('\n', ip) - ip);
    return 0;
  }
}

}  // namespace brask::startup
