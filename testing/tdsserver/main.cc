// The test server as a program, for the demonstration and manual checks with
// tsql. Prints "port N" on the first line of standard output, then one line
// per login, batch or call received (never a password), until SIGINT or
// SIGTERM.
//
//   tdsserver [--host H] [--port N] [--user NAME:PASSWORD]... [--database DB]
//             [--load DB=FILE.sql]... [--conf PATH] [--section NAME] [--quiet]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tdsserver.h"

namespace {

int usage() {
  std::cerr << "usage: tdsserver [--host H] [--port N] [--user NAME:PASSWORD]... "
               "[--database DB] [--load DB=FILE.sql]... [--conf PATH] [--section NAME] [--quiet]\n";
  return 2;
}

std::string describe(const tdsserver::LogEntry& e) {
  using Kind = tdsserver::LogEntry::Kind;
  std::ostringstream out;
  out << "[" << e.connection << "] ";
  switch (e.kind) {
    case Kind::Login:
      out << "login user=" << e.user << " app=" << e.application << " server=" << e.server_name
          << (e.accepted ? " accepted" : " rejected");
      break;
    case Kind::Batch: out << "batch: " << e.text; break;
    case Kind::Rpc:
      out << "call " << e.procedure;
      for (const auto& p : e.parameters)
        out << " " << p.name << (p.output ? " out" : "") << "=" << p.value.to_string();
      break;
    case Kind::Attention: out << "attention"; break;
    case Kind::Logout: out << "logout"; break;
    case Kind::Disconnect: out << "disconnect"; break;
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  tdsserver::Options options;
  std::vector<std::pair<std::string, std::string>> users, loads;
  std::string conf, section = "TESTSRV";
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (arg == "--host") options.host = value();
    else if (arg == "--port") {
      const std::string text = value();
      char* end = nullptr;
      const long port = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<std::uint16_t>(port);
    }
    else if (arg == "--database") options.default_database = value();
    else if (arg == "--conf") conf = value();
    else if (arg == "--section") section = value();
    else if (arg == "--quiet") quiet = true;
    else if (arg == "--user" || arg == "--load") {
      std::string v = value();
      auto sep = v.find(arg == "--user" ? ':' : '=');
      if (sep == std::string::npos) return usage();
      (arg == "--user" ? users : loads).emplace_back(v.substr(0, sep), v.substr(sep + 1));
    } else {
      return usage();
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the serving thread inherits this

  try {
    tdsserver::Server server(options);
    for (const auto& [user, password] : users) server.add_user(user, password);
    for (const auto& [db, file] : loads) {
      std::ifstream in(file);
      if (!in) {
        std::cerr << "tdsserver: cannot read " << file << "\n";
        return 1;
      }
      std::stringstream text;
      text << in.rdbuf();
      server.load_sql(db, text.str());
    }
    if (!quiet)
      server.set_log_observer([](const tdsserver::LogEntry& e) {
        std::cout << describe(e) << std::endl;
      });
    server.start();
    if (!conf.empty()) server.write_freetds_conf(conf, section);
    // Announced last: once a reader sees the port, the conf file is complete.
    std::cout << "port " << server.port() << std::endl;
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "tdsserver: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
