#include "fits_driver.h"

#include <fitsio.h>
// The driver interface's header declares C functions without saying so.
extern "C" {
#include <fitsio2.h>
}

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "host_file.h"
#include "replacement_file.h"
#include "table_error.h"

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

// One file the FITS library has open through the driver.
struct Session {
  std::size_t target = 0;
  std::shared_ptr<host::File> original;         // nullptr for a new file
  std::unique_ptr<host::ReplacementFile> copy;  // made at the first change
  off_t position = 0;
  bool failed = false;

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

void MakeCopy(Session& session) {
  const Target& target = Files()[session.target];
  auto copy = std::make_unique<host::ReplacementFile>(target.path, target.label);
  copy->file()->CopyFrom(*session.original, session.original->size());
  session.copy = std::move(copy);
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
  if (session.failed) {
    Queue("changes to " + session.label() + " were not written after a failure; "
          "the file is as it was");
    return WRITE_ERROR;
  }
  if (!session.copy) return 0;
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
    Queue("no more changes to " + session.label() + " after a failed one");
    return WRITE_ERROR;
  }
  const auto n = static_cast<std::size_t>(nbytes);
  try {
    if (!session.copy) {
      // The same bytes again are no change.
      if (session.position + nbytes <= session.original->size()) {
        std::vector<std::uint8_t> held(n);
        if (session.original->Read(session.position, held.data(), n) == n &&
            std::memcmp(held.data(), buffer, n) == 0) {
          session.position += nbytes;
          return 0;
        }
      }
      MakeCopy(session);
    }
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

void MarkFailed(int handle) {
  auto found = Sessions().find(handle);
  if (found != Sessions().end()) found->second.failed = true;
}

}  // namespace tables::fits::driver
