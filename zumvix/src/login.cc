// The DB-Library login: login record, open the server connection, use the
// database.
#include <memory>

#include "internal.h"

namespace kvix {
namespace {

// Frees the login record with dbloginfree when syb_init_database returns by any path, including
// each early -1 after a login setting fails, so no branch has to free it by hand.
struct LoginFree {
  void operator()(LOGINREC* login) const { dbloginfree(login); }
};
using LoginRecord = std::unique_ptr<LOGINREC, LoginFree>;

// Set while dbopen runs.
class LoginWatch {
 public:
  // Points current_login at this object's own LoginInProgress for as long as the object lives, and
  // the destructor sets it back to null; copying is deleted so that exactly one object sets the
  // pointer and clears it.
  explicit LoginWatch(const std::string& server) : login_{server} { current_login = &login_; }
  ~LoginWatch() { current_login = nullptr; }
  LoginWatch(const LoginWatch&) = delete;
  LoginWatch& operator=(const LoginWatch&) = delete;

 private:
  LoginInProgress login_;
};

}  // namespace

// Null except inside a LoginWatch's scope, which syb_init_database keeps to the dbopen call alone.
LoginInProgress* current_login = nullptr;

// Fills a login record with the password, user and optional application name, opens the connection
// to the upper-cased server and switches it to the lower-cased database; for example server "prod"
// and database "Sales" give dbopen "PROD" and dbuse "sales". Returns 0 with *dbproc open, or -1
// after a report; on every -1 path *dbproc is left null or was never set.
int syb_init_database(const std::string& database, const std::string& server,
                      const std::string& user, const std::string& password,
                      const std::string& process_name, DBPROCESS** dbproc) {
  const std::string server_upper = to_upper(server);
  LoginRecord login(dblogin());
  if (!login) {
    kvix_report(kConnModule, KVIX_ERR,
                "Could not allocate a SYBASE login record to database <%s> on server <%s>",
                database.c_str(), server_upper.c_str());
    return -1;
  }
  // DB-Library offers no switch for this here; the password is protected
  // through its configuration instead (see README.md), so go on.
  if (dbsetlbool(login.get(), 1, DBSETENCRYPT) == FAIL)
    kvix_report(kConnModule, KVIX_WARN,
                "Error on sending enrypted password request to the server");
  if (dbsetlname(login.get(), password.c_str(), DBSETPWD) == FAIL) {
    kvix_report(kConnModule, KVIX_ERR, "Couldn't set internal SYBASE login password on server <%s>",
                server_upper.c_str());
    return -1;
  }
  kvix_report(kConnModule, KVIX_INFO, "Resetting user name");
  if (dbsetlname(login.get(), user.c_str(), DBSETUSER) == FAIL) {
    kvix_report(kConnModule, KVIX_ERR, "Couldn't set internal SYBASE username on server <%s>",
                server_upper.c_str());
    return -1;
  }
  // An empty process name leaves the record's application name at DB-Library's default.
  if (!process_name.empty()) {
    kvix_report(kConnModule, KVIX_STAT, "Setting process name to: %s", process_name.c_str());
    if (dbsetlname(login.get(), process_name.c_str(), DBSETAPP) == FAIL) {
      kvix_report(kConnModule, KVIX_ERR, "Couldn't set process name in LOGINREC <%s>",
                  process_name.c_str());
      return -1;
    }
  }
  kvix_report(kConnModule, KVIX_INFO, "about to call dbopen");
  {
    // The inner braces end the watch right after dbopen, so the callback sees no login in progress
    // during dbuse or the reports.
    const LoginWatch watch(server_upper);
    *dbproc = dbopen(login.get(), server_upper.c_str());
  }
  if (*dbproc == nullptr) {
    kvix_report(kConnModule, KVIX_ERR, "Couldn't connect with server <%s>", server_upper.c_str());
    return -1;
  }
  const std::string database_lower = to_lower(database);
  kvix_report(kConnModule, KVIX_INFO, "about to use database %s", database_lower.c_str());
  kvix_report(kConnModule, KVIX_STAT, "Using database: %s", database_lower.c_str());
  if (dbuse(*dbproc, database_lower.c_str()) == FAIL) {
    kvix_report(kConnModule, KVIX_ERR, "Cannot access database <%s> on server <%s>",
                database_lower.c_str(), server_upper.c_str());
    // The caller frees the slot: the open connection must not outlive it.
    dbclose(*dbproc);
    *dbproc = nullptr;
    return -1;
  }
  return 0;
}

}  // namespace kvix
