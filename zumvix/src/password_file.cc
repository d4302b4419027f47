// Per-user password files: "<ACAREA><user>.dat", lines "server password".
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal.h"

namespace kvix {

// Scans the stream for the first piece whose first word equals server and stores that piece's
// second word; server must already be lower case, because each piece is lowered before the
// comparison. On no match it returns false and leaves password as it was.
bool find_password(std::istream& file, const std::string& server, std::string& password) {
  std::string line;
  while (std::getline(file, line)) {
    // Longer lines are read in pieces of 99 characters, as the fixed line
    // buffer did; each piece counts as a line.
    for (std::size_t start = 0; start == 0 || start < line.size(); start += kMaxPasswordLine) {
      std::istringstream words(to_lower(line.substr(start, kMaxPasswordLine)));
      std::string name, value;
      words >> name >> value;
      if (!name.empty() && name == server) {
        // Both words were lowered with the piece, so the stored password comes out in lower case,
        // and "NULL" in any case means an empty password; other values are cut to kMaxPassword.
        password = value == "null" ? std::string() : cut(value, kMaxPassword);
        return true;
      }
    }
  }
  return false;
}

// Returns 0 with the password found, or -1 after a report. password is cleared first, so after any
// failure it is empty.
int authenticate(const std::string& server_name, const std::string& user_name,
                 std::string& password) {
  password.clear();
  const std::string server = to_lower(server_name);
  const std::string user = to_lower(user_name);
  // The user name becomes part of a path: never let it leave ACAREA's place.
  if (user.find('/') != std::string::npos) {
    kvix_report(kConnModule, KVIX_ERR, "Invalid user name <%s>: it cannot hold \"/\"",
                user.c_str());
    return -1;
  }
  const char* area = std::getenv("ACAREA");
  if (area == nullptr) {
    kvix_report(kConnModule, KVIX_ERR,
                "Couldn't translate logical name for password files directory.");
    return -1;
  }
  // ACAREA is joined to the user name with no separator added, so it has to end in one itself:
  // ACAREA "/pw/" with user "Bob" opens "/pw/bob.dat".
  const std::string path = std::string(area) + user + ".dat";
  std::ifstream file(path);
  if (!file) {
    kvix_report(kConnModule, KVIX_ERR, "Couldn't open password file for user (%s).",
                user.c_str());
    return -1;
  }
  if (!find_password(file, server, password)) {
    kvix_report(kConnModule, KVIX_ERR,
                "Couldn't find password in password file for user (%s) on this server (%s)",
                user.c_str(), server.c_str());
    return -1;
  }
  return 0;
}

// Fills in only what the caller left empty. An empty user becomes the slot's user name. The
// password comes from the caller if given, then the slot's stored password, then none at all when
// the slot is marked no_password, and only then from the password file. proc is used as an index
// unchecked.
int get_username_password(int proc, const std::string& server, std::string& user,
                          std::string& password) {
  const ConnectionSlot& slot = kvix_connection[static_cast<std::size_t>(proc)];
  if (user.empty()) user = slot.user_name;
  if (!password.empty()) return 0;
  if (!slot.password.empty()) {
    password = slot.password;
    return 0;
  }
  if (slot.no_password) return 0;
  // The user looked up here may be the slot's fallback name rather than the one the caller passed.
  return authenticate(server, user, password);
}

}  // namespace kvix

using namespace kvix;

// Null server or user pointers are taken as empty names. The found password is copied out whatever
// the result, so after a failure it is the empty string that goes to the buffer.
int kvix_authenticate(const char* server, const char* user, char* password, std::size_t size) {
  std::string found;
  const int result = authenticate(server != nullptr ? server : "", user != nullptr ? user : "",
                                  found);
  copy_out(found, password, size);
  return result;
}

int kvix_get_username_password(int proc, const char* server, char* user, std::size_t user_size,
                               char* password, std::size_t password_size) {
  kvix_init_connection();
  if (!valid_proc(proc)) {
    kvix_report(kConnModule, KVIX_ERR, "%d is an invalid process number", proc);
    return -1;
  }
  // The buffers bring the given user name and password and take the ones
  // to use.
  const auto given = [](const char* buffer, std::size_t size, std::size_t limit) {
    return buffer != nullptr ? cut(std::string_view(buffer, strnlen(buffer, size)), limit)
                             : std::string();
  };
  std::string user_name = given(user, user_size, kMaxUserName);
  std::string pass = given(password, password_size, kMaxPassword);
  const int result = get_username_password(proc, server != nullptr ? server : "", user_name, pass);
  copy_out(user_name, user, user_size);
  copy_out(pass, password, password_size);
  return result;
}
