// Not a test: run by hand, it times the tool on table reference files of
// many rows and reports its peak memory, to show that both grow with the
// rows (time) and with the distinct observation modes (memory), whatever
// the mode values are.
//
//   feedgen_table_timing [--feedgen BINARY] [--dir DIR] [--rows N,N,...]
//                        [--repeated N] [--shared N,N,...]
//
// Each table is a binary table of two mode columns, made in DIR (by
// default a scratch folder that is removed), and the tool is run on it
// under /usr/bin/time -v against the project's test server, started here:
//   distinct N  every row a mode of its own (--rows, default 10^4,10^5,10^6)
//   repeated N  three modes over and over, each beside the fixed 40-character
//               value (--repeated, default 10^6)
//   shared N    distinct modes whose values share their last 40 characters:
//               an ID beside a fixed column (--shared, default 10^4,10^5)
// BINARY is a copy of the tool whose site folder is "site" beside where it
// runs (the build's feedgen_test_site, the default), so another build's
// copy can be timed on the same tables.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "brask.h"
#include "tdsserver.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kCatalog =
    "# instrument reftype filetype tplfile extension keywords\n"
    "acs tbl table none .tab\n";

constexpr const char *kDatabase =
    "create table kelm_mode (instrument varchar(10),"
    " reference_file_type varchar(10), modes varchar(20))"
    " insert into kelm_mode values ('ACS', 'TBL', 'ident')"
    " insert into kelm_mode values ('ACS', 'TBL', 'fixed')"
    " create table acs_file (file_name varchar(40), reference_file_type varchar(10),"
    " reject_flag char(1), useafter_date datetime, expansion_number int)"
    " create table acs_row (file_name varchar(40), expansion_number int,"
    " ident varchar(20), fixed varchar(60))";

const std::string kFixed = "FIXED-" + std::string(34, 'x');  // 40 characters

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "feedgen_table_timing: %s\n", what.c_str());
  std::exit(1);
}

void check(const std::string &what) {
  if (c_iraferr() != 0) fail(what + ": " + c_iraferrmsg());
}

std::vector<long> numbers(const std::string &list) {
  std::vector<long> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stol(item));
  return out;
}

// A binary table of the two mode columns; mode(r) gives row r's values.
void write_table(const std::string &path, long rows,
                 const std::function<std::pair<std::string, std::string>(long)> &mode) {
  fs::remove(path);
  const brask_handle tp = c_tbtopn(path.c_str(), BRASK_TB_NEW_FILE, 0);
  check("open " + path);
  brask_handle ident = 0, fixed = 0;
  c_tbcdef1(tp, &ident, "IDENT", "", "", -16, 1);
  c_tbcdef1(tp, &fixed, "FIXED", "", "", -48, 1);
  c_tbtcre(tp);
  check("create " + path);
  for (long r = 0; r < rows; ++r) {
    const auto [a, b] = mode(r);
    c_tbeptt(tp, ident, static_cast<int>(r + 1), a.c_str());
    c_tbeptt(tp, fixed, static_cast<int>(r + 1), b.c_str());
  }
  check("write " + path);
  c_tbtclo(tp);
  check("close " + path);
}

struct Timing {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
  long rows = 0;  // rows of the load file
};

// One line of time -v's report, after its label.
std::string after(const std::string &report, const std::string &label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return "";
  const std::size_t end = report.find('\n', at);
  return report.substr(at + label.size(), end - at - label.size());
}

double wall_seconds(const std::string &text) {
  // [h:]m:ss.cc
  double seconds = 0;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ':');) seconds = seconds * 60 + std::stod(part);
  return seconds;
}

Timing run(const std::string &binary, const std::string &table) {
  const std::string report = table + ".time";
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open((table + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execl("/usr/bin/time", "time", "-v", "-o", report.c_str(), binary.c_str(), table.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  Timing t;
  t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  t.seconds = wall_seconds(after(text.str(), "Elapsed (wall clock) time (h:mm:ss or m:ss): "));
  t.peak_kib = std::atol(after(text.str(), "Maximum resident set size (kbytes): ").c_str());
  std::ifstream lod(table.substr(0, table.size() - 4) + ".lod");
  for (std::string line; std::getline(lod, line);) t.rows += line == "ENDROW";
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  std::string binary = FEEDGEN_TEST_SITE_BINARY;
  std::string dir;
  std::vector<long> distinct{10000, 100000, 1000000}, repeated{1000000}, shared{10000, 100000};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--feedgen") binary = fs::absolute(value).string();
    else if (option == "--dir") dir = value;
    else if (option == "--rows") distinct = numbers(value);
    else if (option == "--repeated") repeated = numbers(value);
    else if (option == "--shared") shared = numbers(value);
    else fail("unknown option " + option);
  }
  const bool scratch = dir.empty();
  if (scratch) {
    std::string pattern = (fs::temp_directory_path() / "feedgen_timing_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder");
    dir = pattern;
  }
  fs::create_directories(dir);
  fs::current_path(dir);

  std::string password;
  std::getline(std::ifstream(KELM_SHIPPED_PASSWORD_FILE), password);
  fs::create_directories("site/tools/data");
  std::ofstream("site/tools/data/kelmcatalog.dat") << kCatalog;
  std::ofstream("site/tools/data/kelmreadonly.pwd") << password << "\n";
  fs::permissions("site/tools/data/kelmreadonly.pwd",
                  fs::perms::owner_read | fs::perms::owner_write);

  tdsserver::Server server;
  server.add_user("tobmesk", password);
  server.load_sql("kelm_ops", kDatabase);
  server.start();
  setenv("FREETDSCONF", server.write_freetds_conf(fs::absolute("freetds.conf").string()).c_str(), 1);
  setenv("DSQUERY", "TESTSRV", 1);
  for (const char *v : {"KELM_SERVER_2", "KELM_DB", "KELM_USER", "KELM_DEBUG"}) unsetenv(v);

  c_irafinit(0, nullptr);
  std::printf("%-10s %9s %10s %12s %10s %6s\n", "table", "rows", "seconds", "peak MiB",
              "load rows", "status");
  auto time_table = [&](const char *kind, long rows, auto mode) {
    const std::string table = fs::absolute(std::string(kind) + std::to_string(rows) + ".tab");
    write_table(table, rows, mode);
    const Timing t = run(binary, table);
    std::printf("%-10s %9ld %10.2f %12.1f %10ld %6d\n", kind, rows, t.seconds, t.peak_kib / 1024.0,
                t.rows, t.status);
    std::fflush(stdout);
    fs::remove(table);
  };
  for (const long rows : distinct) {
    time_table("distinct", rows, [](long r) {
      return std::make_pair("I" + std::to_string(r), "M" + std::to_string(r * 7919 % 1000003));
    });
  }
  for (const long rows : repeated) {
    time_table("repeated", rows, [](long r) {
      return std::make_pair("I" + std::to_string(r % 3), kFixed);
    });
  }
  for (const long rows : shared) {
    time_table("shared", rows, [](long r) { return std::make_pair("I" + std::to_string(r), kFixed); });
  }
  fs::current_path("/");
  if (scratch) fs::remove_all(dir);
  return 0;
}
