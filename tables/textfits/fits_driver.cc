#include "fits_driver.h"

#include <fitsio.h>
// The driver interface's header declares C functions without saying so.
extern "C" {
#include <fitsio2.h>
}

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "file_transaction.h"
#include "host_file.h"
#include "replacement_file.h"
#include "table_error.h"
#include "write_journal.h"

namespace tables::fits::driver {
namespace {

// Registered with the FITS library under this prefix; the rest of a name
// is the number of a file in Files(), so that no character of a real file
// name ever meets the FITS library's name syntax.
char kPrefix[] = "kelmfile://";

struct Target {
  std::string path, label;
};

std::vector<Target>& Files() {
  static auto* files = new std::vector<Target>;  // lives as long as the process
  return *files;
}

// Old bytes kept in memory for changes made in place, at most; beyond that
// the file is copied instead.
constexpr std::size_t kKeptLimit = 16 << 20;

// One file the FITS library has open through the driver.
struct Session {
  std::size_t target = 0;
  std::shared_ptr<host::File> original;         // nullptr for a new file
  std::optional<WriteJournal> in_place;         // changes made to the original
  std::unique_ptr<host::ReplacementFile> copy;  // made at the first growth
  off_t position = 0;
  bool failed = false;
  bool refusal_reported = false;

  host::File& current() { return copy ? *copy->file() : *original; }
  const std::string& label() const { return Files()[target].label; }
};

std::map<int, Session>& Sessions() {
  static auto* sessions = new std::map<int, Session>;
  return *sessions;
}

int next_handle = 1;

const Target* TargetNamed(const char* name) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(name, &end, 10);
  if (end == name || *end != '\0' || n >= Files().size()) return nullptr;
  return &Files()[n];
}

void Queue(const std::string& message) { ffpmsg(message.substr(0, FLEN_ERRMSG - 1).c_str()); }

int Fail(Session& session, const std::exception& e, int status) {
  session.failed = true;
  Queue(e.what());
  return status;
}

// Moves the session's changes to a copy beside the file: the file as it is
// now is copied, then what was changed in place is undone.
void MakeCopy(Session& session) {
  const Target& target = Files()[session.target];
  auto copy = std::make_unique<host::ReplacementFile>(target.path, target.label);
  copy->file()->CopyFrom(*session.original, session.original->size());
  session.copy = std::move(copy);
  if (session.in_place) {
    session.in_place->Undo();
    session.in_place.reset();
  }
}

// Puts the file back as it was opened.
void Undo(Session& session) {
  session.copy.reset();
  if (session.in_place) {
    try {
      session.in_place->Undo();
    } catch (const TableError& e) {
      Queue(e.what());
    }
    session.in_place.reset();
  }
}

// ---- The driver's functions, as the FITS library calls them ------------------------

int Init() { return 0; }
int Shutdown() { return 0; }
int SetOptions(int) { return 0; }
int GetOptions(int* options) {
  *options = 0;
  return 0;
}
int GetVersion(int* version) {
  *version = 10;
  return 0;
}

int Open(char* name, int mode, int* handle) {
  const Target* target = TargetNamed(name);
  if (target == nullptr) return FILE_NOT_OPENED;
  Session session;
  session.target = static_cast<std::size_t>(target - Files().data());
  try {
    session.original = host::File::Open(target->path, target->label, mode == READWRITE);
  } catch (const TableError& e) {
    Queue(e.what());
    return FILE_NOT_OPENED;
  }
  // The session keeps its own journal of the file, for as long as it is open.
  session.original->set_journaled(false);
  *handle = next_handle++;
  Sessions().emplace(*handle, std::move(session));
  return 0;
}

int Create(char* name, int* handle) {
  const Target* target = TargetNamed(name);
  if (target == nullptr) return FILE_NOT_CREATED;
  Session session;
  session.target = static_cast<std::size_t>(target - Files().data());
  try {
    session.copy = std::make_unique<host::ReplacementFile>(target->path, target->label, true);
  } catch (const TableError& e) {
    Queue(e.what());
    return FILE_NOT_CREATED;
  }
  *handle = next_handle++;
  Sessions().emplace(*handle, std::move(session));
  return 0;
}

int Close(int handle) {
  auto found = Sessions().find(handle);
  if (found == Sessions().end()) return 0;
  Session session = std::move(found->second);
  Sessions().erase(found);
  if (!session.failed && !session.copy) {
    try {
      if (session.original) session.original->Flush();
    } catch (const TableError& e) {
      Fail(session, e, WRITE_ERROR);
    }
  }
  if (session.failed) {
    Undo(session);
    Queue("changes to " + session.label() + " were not written after a failure; "
          "the file is as it was");
    return WRITE_ERROR;
  }
  if (!session.copy) {
    // Changes made in place stay undoable until the running transaction
    // commits.
    if (session.in_place) FileTransaction::Adopt(*session.in_place);
    return 0;
  }
  try {
    host::ReplacementFile::CommitWhenDone(std::move(session.copy));
  } catch (const TableError& e) {
    Queue(e.what());
    return WRITE_ERROR;
  }
  return 0;
}

int Remove(char*) { return 0; }

int Size(int handle, LONGLONG* size) {
  *size = Sessions().at(handle).current().size();
  return 0;
}

int Flush(int) { return 0; }

int Seek(int handle, LONGLONG offset) {
  Sessions().at(handle).position = offset;
  return 0;
}

int Read(int handle, void* buffer, long nbytes) {
  Session& session = Sessions().at(handle);
  try {
    const std::size_t n =
        session.current().Read(session.position, buffer, static_cast<std::size_t>(nbytes));
    if (n < static_cast<std::size_t>(nbytes)) return n == 0 ? END_OF_FILE : READ_ERROR;
  } catch (const TableError& e) {
    Queue(e.what());
    return READ_ERROR;
  }
  session.position += nbytes;
  return 0;
}

int Write(int handle, void* buffer, long nbytes) {
  Session& session = Sessions().at(handle);
  if (session.failed) {
    if (!session.refusal_reported) Queue("no more changes to " + session.label() + " after a failed one");
    session.refusal_reported = true;
    return WRITE_ERROR;
  }
  const auto n = static_cast<std::size_t>(nbytes);
  try {
    if (!session.copy && session.position + nbytes <= session.original->size()) {
      // The same bytes again are no change.
      std::vector<std::uint8_t> held(n);
      if (session.original->Read(session.position, held.data(), n) == n &&
          std::memcmp(held.data(), buffer, n) == 0) {
        session.position += nbytes;
        return 0;
      }
      // A change within the file is made in place, its old bytes kept.
      if (!session.in_place) session.in_place.emplace(session.original);
      if (session.in_place->kept_bytes() + n > kKeptLimit) MakeCopy(session);
    } else if (!session.copy) {
      // Growth: the FITS library may move every header unit after it.
      MakeCopy(session);
    }
    if (!session.copy) session.in_place->Keep(session.position, nbytes);
    session.current().Write(session.position, buffer, n);
  } catch (const TableError& e) {
    return Fail(session, e, WRITE_ERROR);
  }
  session.position += nbytes;
  return 0;
}

int Truncate(int handle, LONGLONG size) {
  Session& session = Sessions().at(handle);
  if (session.failed) return WRITE_ERROR;
  try {
    if (!session.copy) {
      if (size == session.original->size()) return 0;
      MakeCopy(session);
    }
    session.current().Truncate(size);
  } catch (const TableError& e) {
    return Fail(session, e, WRITE_ERROR);
  }
  return 0;
}

void Register() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  fits_init_cfitsio();
  const int status = fits_register_driver(kPrefix, Init, Shutdown, SetOptions, GetOptions,
                                          GetVersion, nullptr, Open, Create, Truncate, Close,
                                          Remove, Size, Flush, Seek, Read, Write);
  if (status != 0) {
    throw TableError(status, "cannot register the table library's FITS file driver");
  }
}

}  // namespace

std::string NameFor(const std::string& path, const std::string& label) {
  Register();
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  const std::string key = error ? path : canonical.string();
  std::vector<Target>& files = Files();
  std::size_t n = 0;
  while (n < files.size() && files[n].path != key) ++n;
  if (n == files.size()) files.push_back({key, label});
  files[n].label = label;
  return kPrefix + std::to_string(n);
}

std::string WithFileNames(const std::string& message) {
  std::string text = message;
  const std::string prefix = kPrefix;
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
    std::size_t end = at + prefix.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const Target* target = TargetNamed(text.substr(at + prefix.size(), end - at - prefix.size()).c_str());
    const std::string name = target != nullptr ? target->label : text.substr(at, end - at);
    text.replace(at, end - at, name);
    at += name.size();
  }
  return text;
}

void MarkFailed(int handle) {
  auto found = Sessions().find(handle);
  if (found != Sessions().end()) found->second.failed = true;
}

}  // namespace tables::fits::driver
