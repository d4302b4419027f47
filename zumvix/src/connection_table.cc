// The connection table: slots, login settings, slot choice, start-up.
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace kvix {

// Holds the per-process connection table. kvix_connection and context are parallel arrays indexed
// by process number, and db_current names the slot last acted on. kvix_init_connection runs its
// work once, on the first call that reaches it, and the entry points call it directly or through
// checked_slot before using a slot. A connection takes the slot it was demanded for or the first
// free one.
std::array<ConnectionSlot, kMaxConnections> kvix_connection;
std::array<QueryContext, kMaxConnections> context;
int db_current = 0;

// Process numbers run from 0 to kMaxConnections - 1; slot_at and context_at give nullptr outside
// that range.
bool valid_proc(int proc) { return proc >= 0 && proc < kMaxConnections; }

ConnectionSlot* slot_at(int proc) {
  return valid_proc(proc) ? &kvix_connection[static_cast<std::size_t>(proc)] : nullptr;
}

QueryContext* context_at(int proc) {
  return valid_proc(proc) ? &context[static_cast<std::size_t>(proc)] : nullptr;
}

QueryContext* current_context() { return context_at(db_current); }

// Restores the login defaults: the name from username(), no password, marker '@', settings 3 and
// 10, no process name, text size -1.
void reset_login_settings(ConnectionSlot& slot) {
  slot.user_name = username();
  slot.password.clear();
  slot.no_password = 0;
  slot.marker = '@';
  slot.setting5 = 3;
  slot.setting6 = 10;
  slot.process_name.clear();
  slot.text_size = -1;
}

namespace {

void report_invalid(int proc) {
  kvix_report(kConnModule, KVIX_ERR, "%d is an invalid process number", proc);
}

// The slot of a valid process number, the table set up; reports any other
// number and gives nullptr.
ConnectionSlot* checked_slot(int proc) {
  ConnectionSlot* slot = slot_at(proc);
  if (slot == nullptr) {
    report_invalid(proc);
    return nullptr;
  }
  // The number is checked before start-up, so an invalid one is reported without starting the
  // table.
  kvix_init_connection();
  return slot;
}

void apply_report_environment() {
  if (const char* level = std::getenv("KVIX_REPORT_LEVEL")) {
    // An unrecognized level falls back to KVIX_ERR; an unset variable leaves the level alone.
    int value = KVIX_ERR;
    if (std::strcmp(level, "KVIX_INFO") == 0) value = KVIX_INFO;
    else if (std::strcmp(level, "KVIX_STAT") == 0) value = KVIX_STAT;
    else if (std::strcmp(level, "KVIX_WARN") == 0) value = KVIX_WARN;
    kvix_set_report_level(value);
  }
  if (const char* file_name = std::getenv("KVIX_REPORT_FILE")) {
    // Opened with "w", so any earlier report file is truncated.
    FILE* file = std::fopen(file_name, "w");
    if (file == nullptr) {
      kvix_report(kConnModule, KVIX_WARN, "Failed to open file <%s>", file_name);
    } else {
      adopt_report_stream(file);
      kvix_set_report_destination(file, nullptr);
    }
  }
}

}  // namespace
}  // namespace kvix

using namespace kvix;

void kvix_init_connection() {
  // The flag is set before the work, so every later call returns at once.
  static bool done = false;
  if (done) return;
  done = true;
  for (ConnectionSlot& slot : kvix_connection) {
    slot.state = kSlotFree;
    slot.demand = 0;
    slot.transaction_depth = 0;
    slot.error_handler = nullptr;
    slot.dbproc = nullptr;
    reset_login_settings(slot);
  }
  if (dbinit() == FAIL) {
    std::printf("%%ERROR: Failed to initialize DB-Library\n");
    std::fflush(stdout);
    // If DB-Library fails to start, the process ends with a message on stdout.
    std::exit(-1);
  }
  dbsetversion(DBVERSION_100);
  dbmsghandle(kvix_msg_handler);
  dberrhandle(kvix_error_handler);
  apply_report_environment();
}

int kvix_reset_default_setup(int proc) {
  ConnectionSlot* slot = checked_slot(proc);
  if (slot == nullptr) return -1;
  reset_login_settings(*slot);
  return 0;
}

int kvix_connected(int proc) {
  const ConnectionSlot* slot = checked_slot(proc);
  if (slot == nullptr) return -1;
  // 200 means the slot is free, 100 that it is taken, and -1 an invalid number.
  return slot->state == kSlotFree ? 200 : 100;
}

int kvix_demand_connection(int proc) {
  ConnectionSlot* slot = checked_slot(proc);
  if (slot == nullptr) return -1;
  slot->demand = 1;
  return 1;
}

int kvix_is_demand_connection(int proc) {
  const ConnectionSlot* slot = slot_at(proc);
  // Needs no start-up: an invalid number simply reads as not demanded.
  return slot != nullptr && slot->demand ? 1 : 0;
}

int kvix_get_next_proc_num(int* proc) {
  kvix_init_connection();
  for (int i = 0; i < kMaxConnections; ++i) {
    // The lowest free index wins; *proc is left unchanged when every slot is taken.
    if (kvix_connection[static_cast<std::size_t>(i)].state == kSlotFree) {
      *proc = i;
      return 0;
    }
  }
  kvix_report(kConnModule, KVIX_ERR, "Too many database connections");
  return -1;
}

int zumvix_setup(int proc, int kind, const char* value) {
  kvix_init_connection();
  ConnectionSlot* slot = slot_at(proc);
  if (slot == nullptr) {
    report_invalid(proc);
    // Returns proc whether or not it is valid, so the result cannot signal failure.
    return proc;
  }
  const std::string text = trim_trailing(cut(value != nullptr ? value : "", kMaxSetupValue));
  // Kind 3 ignores the value, kind 4 keeps only its first character, and unknown kinds change
  // nothing.
  switch (kind) {
    case 1: slot->user_name = cut(text, kMaxUserName); break;
    case 2: slot->password = cut(text, kMaxPassword); break;
    case 3: slot->no_password = 1; break;
    case 4: if (!text.empty()) slot->marker = text[0]; break;
    case 5: slot->setting5 = std::atoi(text.c_str()); break;
    case 6: slot->setting6 = std::atoi(text.c_str()); break;
    case 7: slot->process_name = cut(text, kMaxProcessName); break;
    default: break;
  }
  return proc;
}

int kvix_get_current_process() { return db_current; }
