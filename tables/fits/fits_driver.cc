#include "fits_driver.h"

#include <fitsio.h>
#include <sys/stat.h>
#include <unistd.h>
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
#include <utility>
#include <vector>

#include "fits_adapter.h"
#include "pager.h"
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
  std::shared_ptr<host::Pager> file;
  off_t position = 0;
  bool failed = false;
  std::string failure;  // what failed first, when the driver met it
  bool refusal_reported = false;
  pid_t opener = ::getpid();  // a forked child shares none of its parent's files

  const std::string& label() const { return Files()[target].label; }
};

std::map<int, Session>& Sessions() {
  static auto* sessions = new std::map<int, Session>;
  return *sessions;
}

int next_handle = 1;

std::exception_ptr& Refusal() {
  static auto* refusal = new std::exception_ptr;  // lives as long as the process
  return *refusal;
}

const Target* TargetNamed(const char* name) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(name, &end, 10);
  if (end == name || *end != '\0' || n >= Files().size()) return nullptr;
  return &Files()[n];
}

void Queue(const std::string& message) { fspmsg(message); }

int Fail(Session& session, const std::exception& e, int status) {
  if (!session.failed) session.failure = e.what();
  session.failed = true;
  Queue(e.what());
  return status;
}

int Adopt(Session session, int* handle) {
  session.file->set_undo(host::Pager::Undo::kFlushPoint);
  session.file->AddHandle();
  *handle = next_handle++;
  Sessions().emplace(*handle, std::move(session));
  return 0;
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
  Refusal() = nullptr;
  try {
    session.file = host::Pager::Open(target->path, target->label, mode == READWRITE);
  } catch (const host::OpenRefused& e) {
    Refusal() = std::current_exception();
    Queue(e.what());
    return FILE_NOT_OPENED;
  } catch (const TableError& e) {
    Queue(e.what());
    return FILE_NOT_OPENED;
  }
  return Adopt(std::move(session), handle);
}

int Create(char* name, int* handle) {
  const Target* target = TargetNamed(name);
  if (target == nullptr) return FILE_NOT_CREATED;
  Session session;
  session.target = static_cast<std::size_t>(target - Files().data());
  try {
    session.file = host::Pager::Create(target->path, target->label, true);
  } catch (const TableError& e) {
    Queue(e.what());
    return FILE_NOT_CREATED;
  }
  return Adopt(std::move(session), handle);
}

int Close(int handle) {
  auto found = Sessions().find(handle);
  if (found == Sessions().end()) return 0;
  Session session = std::move(found->second);
  Sessions().erase(found);
  session.file->DropHandle();
  if (session.failed) {
    // What the FITS library queued since, as the file refused its writes,
    // only repeats the failure: the verdict names it instead.
    ffcmsg();
    try {
      session.file->Rollback();
    } catch (const TableError& e) {
      Queue(e.what());
    }
    Queue("changes to " + session.label() + " since its last flush point were not written after a failure" +
          (session.failure.empty() ? "" : " (" + session.failure + ")") +
          "; the file is as that flush point left it");
    return WRITE_ERROR;
  }
  return 0;
}

int Remove(char*) { return 0; }

int Size(int handle, LONGLONG* size) {
  *size = Sessions().at(handle).file->size();
  return 0;
}

// The FITS library flushes when it pleases; flush points are the table
// library's (FlushPoint).
int Flush(int) { return 0; }

int Seek(int handle, LONGLONG offset) {
  Sessions().at(handle).position = offset;
  return 0;
}

int Read(int handle, void* buffer, long nbytes) {
  Session& session = Sessions().at(handle);
  try {
    const std::size_t n =
        session.file->Read(session.position, buffer, static_cast<std::size_t>(nbytes));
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
  try {
    session.file->Write(session.position, buffer, static_cast<std::size_t>(nbytes));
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
    session.file->Truncate(size);
  } catch (const TableError& e) {
    return Fail(session, e, WRITE_ERROR);
  }
  // The FITS library takes the position to be the new end after a cut (as
  // its own file driver leaves it) and writes the next block there without
  // a seek: left where it was, the rows it appends would land a block or
  // more beyond their place, with zeros in it.
  session.position = size;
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

// Whether the FITS library has Files()[target] open through the driver.
bool HasSession(std::size_t target) {
  for (const auto& [handle, session] : Sessions()) {
    if (session.target == target) return true;
  }
  return false;
}

// The name a file is known by in Files().
std::string KeyOf(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

std::string NameFor(const std::string& path, const std::string& label) {
  Register();
  std::vector<Target>& files = Files();
  std::size_t n = files.size();
  // A file is known by itself: every name of a file open through the
  // driver (a hard link, a symbolic link, a name made in this process)
  // leads to the one name it is open under, so that the FITS library keeps
  // one open file, with one set of buffers, for all of them.
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    for (const auto& [handle, session] : Sessions()) {
      if (session.opener == ::getpid() && session.file->device() == st.st_dev &&
          session.file->inode() == st.st_ino) {
        n = session.target;
        break;
      }
    }
  }
  if (n == files.size()) {
    // The name of a file no session has open; one that leads to another
    // file now than the one open under it gets a name of its own.
    const std::string key = KeyOf(path);
    std::size_t named = 0;
    while (named < files.size() && !(files[named].path == key && !(exists && HasSession(named)))) ++named;
    n = named;
    if (n == files.size()) files.push_back({key, label});
  }
  files[n].label = label;
  return kPrefix + std::to_string(n);
}

std::exception_ptr TakeRefusal() { return std::exchange(Refusal(), nullptr); }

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

bool IsOpen(const std::string& path) {
  const std::string key = KeyOf(path);
  for (const auto& [handle, session] : Sessions()) {
    if (Files()[session.target].path == key) return true;
  }
  return false;
}

bool MakeWritable(int handle) {
  Session& session = Sessions().at(handle);
  const Target& target = Files()[session.target];
  Refusal() = nullptr;
  try {
    // The pager of the file the name leads to: the session's own, now a
    // writer's, unless another file has taken the name since.
    if (host::Pager::Open(target.path, target.label, true) == session.file) return true;
    Queue("cannot open " + target.label + " for writing: another file has taken its name since it was opened");
  } catch (const host::OpenRefused& e) {
    Refusal() = std::current_exception();
    Queue(e.what());
  } catch (const TableError& e) {
    Queue(e.what());
  }
  return false;
}

void MarkFailed(int handle) {
  auto found = Sessions().find(handle);
  if (found != Sessions().end()) found->second.failed = true;
}

std::shared_ptr<std::uint64_t> HeadVersion(int handle) {
  auto found = Sessions().find(handle);
  return found == Sessions().end() ? nullptr : found->second.file->head_version();
}

void FlushPoint(int handle) {
  auto found = Sessions().find(handle);
  if (found == Sessions().end()) return;
  Session& session = found->second;
  if (session.failed) {
    throw TableError(kErrBadArgument, "changes to " + session.label() +
                                          " cannot be written after a failed one");
  }
  session.file->Flush();
}

}  // namespace tables::fits::driver
