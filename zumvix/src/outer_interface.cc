// The outer interface: query set-up by name with connect on demand, and the
// fetch that keeps an application status.
#include "internal.h"

namespace kvix {
namespace {

constexpr const char* kQuerySetupModule = "zumvix_query_setup";
// The server's duplicate-key message and the application status it maps to.
constexpr int kDuplicateKey = 2601;
constexpr int kDuplicateKeyStatus = 33;

// Maps only the duplicate-key message 2601 to 33; any other nonzero status, for example 1205,
// becomes -1, and 0 stays 0.
int application_status(int status) {
  if (status == kDuplicateKey) return kDuplicateKeyStatus;
  return status == 0 ? 0 : -1;
}

}  // namespace
}  // namespace kvix

using namespace kvix;

// Connects on demand when kvix_connected gives 200 for proc, otherwise only installs the handler.
// A bad language or a failed connect is passed to call_error_handler instead of being returned,
// and after a failed connect the query setup still runs; the given proc is always returned.
int zumvix_query_setup(int proc, const char* module, int query_number, int language,
                       const char* server, const char* database, KvixErrorHandler handler) {
  kvix_init_connection();
  error_messages().start_call();
  if (language != KVIX_SQL) {
    kvix_report(kQuerySetupModule, KVIX_ERR, "Invalid query language type");
    call_error_handler();
    return proc;
  }
  int number = proc;
  if (kvix_connected(proc) == 200) {
    if (zumvix_connect(proc, KVIX_SYBASE, server, database, handler) != 0) call_error_handler();
  } else if (handler != nullptr) {
    // The handler gets a copy of the number by address, so what comes back is always the proc the
    // caller passed.
    kvix_establish_error_handler(&number, handler);
  }
  kvix_query_setup(number, module, query_number);
  return proc;
}

int zumvix_connected_query_setup(int proc, const char* module, int query_number,
                                 KvixErrorHandler handler) {
  int number = proc;
  if (handler != nullptr) kvix_establish_error_handler(&number, handler);
  return kvix_query_setup(number, module, query_number);
}

// After every fetch the mapped status is stored as the alternate status, where zumvix_get_status
// reads it; the local copy is discarded.
int zumvix_get_exec(int proc) {
  const int result = kvix_get_exec(proc);
  int status = 0;
  zumvix_set_status(proc, &status);
  return result;
}

// Writes the mapped status to *status only when a pointer is given, and stores it as the alternate
// status in either case; the return value is always 0.
int zumvix_set_status(int proc, int* status) {
  const int mapped = application_status(kvix_get_status(proc));
  if (status != nullptr) *status = mapped;
  kvix_set_alternate_status(proc, mapped);
  return 0;
}

int zumvix_get_status(int proc) { return kvix_get_alternate_status(proc); }
