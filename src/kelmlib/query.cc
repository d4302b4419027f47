// The tool's two database questions: which header keywords make up an
// observation mode, and which reference file is the current comparison
// file.
//
// The read-only login's password is kept out of the program: it is read
// from a file in the site directory beside the catalog, and it is never
// printed (an unreadable file is reported by its path only).
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "kelmlib.h"
#include "loadfile.h"

#ifndef KELM_SITE_DIR
#error "KELM_SITE_DIR must name the site directory of the catalog"
#endif

namespace {

// Bind lengths: the longest value kept, plus its terminator.
constexpr int kModesLength = 63 + 1;
constexpr int kFileNameLength = 127 + 1;
constexpr int kUseafterLength = 63 + 1;
// Every bound buffer is this large, whatever its bind length.
using BindBuffer = std::array<char, kFileNameLength>;

constexpr int kQueryConn = 1;
constexpr int kQueryNumber = 1;
constexpr int kQueryLanguage = 2;
constexpr int kSetupUser = 1;
constexpr int kSetupPassword = 2;

constexpr const char *kModeQuery =
    "select a.modes from kelm_mode a where a.instrument = ^ and "
    "a.reference_file_type = ^";
constexpr const char *kCompQuery =
    "select distinct a.file_name, a.useafter_date from ^_file a where "
    "a.reference_file_type = ^ and a.reject_flag = 'N' and a.file_name in "
    "(select a.file_name from ^_file a where a.useafter_date = (select "
    "max(a.useafter_date) from ^_file a where a.reference_file_type = ^ and "
    "a.reject_flag = 'N' and a.useafter_date <= ^) )";
constexpr const char *kCompModeQuery =
    "select distinct a.file_name, a.useafter_date from ^_file a, ^_row b "
    "where a.reference_file_type = ^ and a.file_name = b.file_name and "
    "a.expansion_number = b.expansion_number and a.reject_flag = 'N' and ^ "
    "and a.file_name in (select a.file_name from ^_file a where "
    "a.useafter_date = (select max(a.useafter_date) from ^_file a, ^_row b "
    "where a.reference_file_type = ^ and a.file_name = b.file_name and "
    "a.expansion_number = b.expansion_number and a.reject_flag = 'N' and "
    "a.useafter_date <= ^ and ^) )";

QueryDatabase default_database;
QueryDatabase *current_database = &default_database;

std::string &password_file() {
  static std::string path = std::string(KELM_SITE_DIR) + "/" + kReadonlyPasswordFile;
  return path;
}

// The environment variable's value when set and not empty, else fallback;
// at most kMaxQueryName characters.
std::string name_from_env(const char *variable, const char *fallback) {
  const char *value = std::getenv(variable);
  std::string name = value != nullptr && *value != '\0' ? value : fallback;
  if (name.size() > kMaxQueryName) name.resize(kMaxQueryName);
  return name;
}

// A password file every user may read gives the login away: said once per
// run, naming the file.
void warn_if_readable_by_all(const std::string &path) {
  static bool warned = false;
  struct stat status;
  if (warned || ::stat(path.c_str(), &status) != 0 || (status.st_mode & S_IROTH) == 0) return;
  warned = true;
  std::fprintf(stderr,
               "WARNING - %s is readable by every user: keep it readable only by the "
               "users who run the tool\n",
               path.c_str());
}

// The first line of the password file, without trailing blanks and
// control characters. A file that cannot give a password the login can
// use is fatal, naming the file and what is wrong with it (never the
// password itself).
std::string read_readonly_password() {
  const std::string &path = password_file();
  std::ifstream file(path);
  if (!file) kelm_error(1, "%s: %s", path.c_str(), std::strerror(errno));
  // A folder opens as a stream that reads nothing: not an empty file.
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    kelm_error(1, "%s: %s", path.c_str(), std::strerror(EISDIR));
  }
  warn_if_readable_by_all(path);
  std::string line;
  if (!std::getline(file, line)) {
    kelm_error(2, "%s: the file is empty; its first line must hold the password",
               path.c_str());
  }
  while (!line.empty() && (line.back() == ' ' ||
                           static_cast<unsigned char>(line.back()) < ' ')) {
    line.pop_back();
  }
  if (line.empty()) {
    kelm_error(2, "%s: the first line is blank; it must hold the password", path.c_str());
  }
  if (line[0] == ' ' || line[0] == '\t') {
    kelm_error(2, "%s: the password on the first line begins with a blank", path.c_str());
  }
  if (line.size() > kMaxReadonlyPassword) {
    kelm_error(2, "%s: the password has %zu characters; the database login takes at most %zu",
               path.c_str(), line.size(), kMaxReadonlyPassword);
  }
  return line;
}

std::string upper_quoted(const char *s) {
  std::string quoted = enquote(s);  // copied at once: the buffer is shared
  strucase(quoted.data());
  return quoted;
}

// The bound buffer's value, cleaned.
std::string cleaned(const BindBuffer &buffer) {
  std::string value(buffer.data());
  strclean(value.data());
  value.resize(std::char_traits<char>::length(value.c_str()));
  return value;
}

struct QueryRecordFree {
  void operator()(QueryRecord *q) const { free_query(q); }
};

}  // namespace

QueryDatabase *set_query_database(QueryDatabase *db) {
  QueryDatabase *previous = current_database;
  current_database = db != nullptr ? db : &default_database;
  return previous;
}

QueryDatabase *query_database() { return current_database; }

void set_readonly_password_file(const char *path) {
  password_file() = path != nullptr
                        ? std::string(path)
                        : std::string(KELM_SITE_DIR) + "/" + kReadonlyPasswordFile;
}

const std::string &readonly_password_file() { return password_file(); }

QueryRecord *init_query() {
  auto *q = new QueryRecord;
  q->conn = kQueryConn;
  q->server = name_from_env("KELM_SERVER_2", kDefaultQueryServer);
  q->db = name_from_env("KELM_DB", kDefaultQueryDb);
  q->quon_db = name_from_env("QUON_DB", kDefaultQuonDb);

  const char *user = std::getenv("KELM_USER");
  if (user != nullptr && *user != '\0' && std::string(user) != kReadonlyUser) {
    current_database->setup(q->conn, kSetupUser, user);
  } else {
    const std::string password = read_readonly_password();
    current_database->setup(q->conn, kSetupUser, kReadonlyUser);
    current_database->setup(q->conn, kSetupPassword, password.c_str());
  }
  return q;
}

void free_query(QueryRecord *q) { delete q; }

void obsmode_qry(const char *instrument, const char *reftype, Text *modes) {
  std::unique_ptr<QueryRecord, QueryRecordFree> q(init_query());
  QueryDatabase *db = current_database;
  db->query_setup(q->conn, "obsmode_qry", kQueryNumber, kQueryLanguage,
                  q->server.c_str(), q->db.c_str());
  BindBuffer mode{};
  db->bind_string(q->conn, "modes", mode.data(), kModesLength);

  const std::string instrument_arg = upper_quoted(instrument);
  const std::string reftype_arg = upper_quoted(reftype);
  build_qry(q->conn, kModeQuery, {instrument_arg, reftype_arg});

  init_text(modes, 20, 200);
  while (true) {
    mode.fill('\0');
    if (db->get_exec(q->conn) != 0) break;
    std::string value = cleaned(mode);
    strucase(value.data());
    add_text(modes, value.c_str());
  }
  db->close_query(q->conn);
}

void compfile_qry(const char *instrument, const char *reftype,
                  const char *date, const char *condition, std::string &file,
                  std::string &usedate, std::size_t n) {
  std::unique_ptr<QueryRecord, QueryRecordFree> q(init_query());
  QueryDatabase *db = current_database;
  db->query_setup(q->conn, "compname_qry", kQueryNumber, kQueryLanguage,
                  q->server.c_str(), q->db.c_str());
  BindBuffer name_buffer{};
  BindBuffer date_buffer{};
  db->bind_string(q->conn, "file_name", name_buffer.data(), kFileNameLength);
  db->bind_string(q->conn, "useafter_date", date_buffer.data(), kUseafterLength);

  const std::string inst = instrument != nullptr ? instrument : "";
  const std::string reftype_arg = upper_quoted(reftype);
  const std::string date_arg = enquote(date);
  const std::string cond = condition != nullptr ? condition : "";
  if (!cond.empty()) {
    build_qry(q->conn, kCompModeQuery,
              {inst, inst, reftype_arg, cond, inst, inst, inst, reftype_arg,
               date_arg, cond});
  } else {
    build_qry(q->conn, kCompQuery,
              {inst, reftype_arg, inst, inst, reftype_arg, date_arg});
  }

  Text names;
  Text dates;
  init_text(&names, 10, 200);
  init_text(&dates, 10, 200);
  int fits_count = 0;  // 0, 1 or 2 (several)
  int fits_row = -1;
  while (true) {
    name_buffer.fill('\0');
    date_buffer.fill('\0');
    if (db->get_exec(q->conn) != 0) break;
    std::string name = cleaned(name_buffer);
    strlcase(name.data());
    const int row = add_text(&names, name.c_str());
    add_text(&dates, cleaned(date_buffer).c_str());
    if (is_fitsname(name.c_str()) != 0) {
      if (fits_count == 0) fits_row = row;
      fits_count = fits_count == 0 ? 1 : 2;
    }
  }
  db->close_query(q->conn);

  file.clear();
  usedate.clear();
  if (fits_count == 1) {
    safecat(file, get_text(&names, fits_row), n);
    safecat(usedate, get_text(&dates, fits_row), n);
  } else {
    for (int row = 0; row < names.count; ++row) {
      const char *name = get_text(&names, row);
      if (fits_count == 2 && is_fitsname(name) == 0) continue;
      // A file and its date are listed together or not at all, so the two
      // lists keep naming the same files.
      const std::string file_before = file;
      const std::string usedate_before = usedate;
      const bool name_fits = build_list(name, file, n) == 0;
      const bool date_fits = build_list(get_text(&dates, row), usedate, n) == 0;
      if (name_fits && date_fits) continue;
      if (name_fits) {
        file = file_before;
        safecat(file, "...", n);
      }
      if (date_fits) {
        usedate = usedate_before;
        safecat(usedate, "...", n);
      }
      break;
    }
  }
  free_text(&names);
  free_text(&dates);
}
