// Reports: level filter, banner, module headers, the two destinations.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"

namespace kvix {
namespace {

constexpr std::size_t kMaxReportText = 112643;
constexpr int kMaxFileName = 1999;
constexpr const char* kBanner = "---   OpenKVIX Rev 1.8 (July 1998)   ---\n";

// The report level lives outside ReportState: kvix_cancel reads it from
// signal handlers, where only lock-free atomics may be touched.
std::atomic<int> report_level{KVIX_ERR};
// "kvix_syb_cancel called" reports noted by kvix_cancel and not yet made.
std::atomic<int> pending_cancel_reports{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct ReportState {
  FILE* destination[2] = {nullptr, nullptr};
  bool destinations_set_up = false;
  std::vector<FILE*> owned;  // streams the library created itself
  bool banner_shown = false;
  bool regress_checked = false;
  bool regress = false;
  int last_header = -1;
  int suppress = 0;
};

ReportState& state() {
  static ReportState s;
  return s;
}

void set_up_default_destinations() {
  ReportState& s = state();
  if (s.destinations_set_up) return;
  s.destination[0] = stderr;
  s.destination[1] = nullptr;
  s.destinations_set_up = true;
}

// Closes the library's own streams that are no longer a destination, so a
// closed stream can never stay one.
void close_unused_streams() {
  ReportState& s = state();
  auto in_use = [&](FILE* f) { return f == s.destination[0] || f == s.destination[1]; };
  for (FILE* f : s.owned)
    if (!in_use(f)) std::fclose(f);
  s.owned.erase(std::remove_if(s.owned.begin(), s.owned.end(),
                               [&](FILE* f) { return !in_use(f); }),
                s.owned.end());
}

void install_destinations(FILE* first, FILE* second) {
  ReportState& s = state();
  s.destination[0] = first;
  s.destination[1] = second;
  s.destinations_set_up = true;
  close_unused_streams();
}

// The formatted text of a report, in storage kept for the whole process.
// Reports are never made from a signal handler and never nest, so one
// buffer serves them all.
std::string_view format_text(const char* format, va_list args) {
  static std::array<char, kMaxReportText + 1> text;
  const int needed = std::vsnprintf(text.data(), text.size(), format, args);
  if (needed <= 0) return {};
  return {text.data(), std::min(static_cast<std::size_t>(needed), kMaxReportText)};
}

// Opens one named destination of kvix_rpt_dest_fc. A name beginning with
// "NULL" means none.
int open_named(const char* name, const int* length, FILE*& stream) {
  std::string file_name(name, static_cast<std::size_t>(std::clamp(*length, 0, kMaxFileName)));
  file_name = std::string(file_name.c_str());  // stop at an embedded 0
  if (file_name.compare(0, 4, "NULL") == 0) {
    stream = nullptr;
    return 0;
  }
  file_name = trim_trailing(file_name);
  stream = std::fopen(file_name.c_str(), "w");
  if (stream == nullptr) {
    kvix_report(kErrorModule, KVIX_ERR, "Failed to open file <%s>", file_name.c_str());
    return -1;
  }
  state().owned.push_back(stream);
  return 0;
}

// Writes a report's lines to every destination, a line at a time.
void write_lines(std::string_view text) {
  for (FILE* destination : state().destination) {
    if (destination == nullptr) continue;
    for_each_report_line(text, [destination](std::string_view line) {
      std::fprintf(destination, "%.*s\n", static_cast<int>(line.size()), line.data());
      std::fflush(destination);
    });
  }
}

// Whether a report of `level` is made; the default destinations are set up
// unless suppression drops it.
bool passes_filter(int level) {
  if (state().suppress == 1 && level == KVIX_ERR && report_level == KVIX_ERR) return false;
  set_up_default_destinations();
  return level >= report_level;
}

// Makes a report that passed the filter.
void make_report(const char* module, int level, std::string_view text) {
  ReportState& s = state();
  if (!s.banner_shown) {
    write_lines(kBanner);
    s.banner_shown = true;
  }
  if (level == KVIX_ERR && db_current >= 0) {
    if (std::strcmp(module, kContinuation) != 0) {
      const QueryContext* ctx = current_context();
      if (ctx != nullptr && ctx->query_number != s.last_header) {
        const std::string stamp = s.regress ? "<Regress TimeStamp>" : current_time_text();
        char header[256];
        std::snprintf(header, sizeof header, "-- Module: %.100s,     Query: %d,  %s",
                      ctx->module_name.c_str(), ctx->query_number, stamp.c_str());
        s.last_header = ctx->query_number;
        error_messages().insert(header);
        write_lines(header);
      }
    }
    error_messages().insert(text);
  }
  write_lines(text);
}

// Makes the reports kvix_cancel noted from signal handlers.
void make_deferred_reports() {
  for (int n = pending_cancel_reports.exchange(0); n > 0; --n) {
    if (passes_filter(KVIX_INFO))
      make_report(kSybInterfModule, KVIX_INFO, "kvix_syb_cancel called");
  }
}

}  // namespace

void adopt_report_stream(FILE* stream) { state().owned.push_back(stream); }

void defer_cancel_report() {
  if (report_level <= KVIX_INFO) ++pending_cancel_reports;
}

}  // namespace kvix

using namespace kvix;

void kvix_report(const char* module, int level, const char* format, ...) {
  ReportState& s = state();
  if (!s.regress_checked) {
    s.regress = std::getenv("KVIX_REGRESS") != nullptr;
    s.regress_checked = true;
  }
  make_deferred_reports();
  if (!passes_filter(level)) return;
  va_list args;
  va_start(args, format);
  const std::string_view text = format_text(format, args);
  va_end(args);
  make_report(module, level, text);
}

int kvix_set_report_level(int level) {
  ReportState& s = state();
  if (!s.destinations_set_up) {
    db_current = kNoConnection;
    set_up_default_destinations();
  }
  report_level = level;
  const char* name = "KVIX_UNKNOWN!!";
  switch (level) {
    case KVIX_INFO: name = "KVIX_INFO"; break;
    case KVIX_STAT: name = "KVIX_STAT"; break;
    case KVIX_WARN: name = "KVIX_WARN"; break;
    case KVIX_ERR: name = "KVIX_ERR"; break;
    default: break;
  }
  kvix_report(kErrorModule, KVIX_INFO, "report level set to %s", name);
  return 0;
}

int kvix_set_report_destination(FILE* first, FILE* second) {
  install_destinations(first, second);
  kvix_report(kErrorModule, KVIX_INFO, "report destinations set");
  return 0;
}

int kvix_rpt_dest_fc(const char* first, const int* first_len, const char* second,
                     const int* second_len) {
  ReportState& s = state();
  set_up_default_destinations();
  FILE* new_first = nullptr;
  if (open_named(first, first_len, new_first) != 0) return -1;
  FILE* new_second = nullptr;
  if (open_named(second, second_len, new_second) != 0) {
    // The first file was created: it stays in force beside the old second.
    install_destinations(new_first, s.destination[1]);
    return -1;
  }
  return kvix_set_report_destination(new_first, new_second);
}

int kvix_suppress(int flag) {
  ReportState& s = state();
  if (flag == 0 || flag == 1) {
    s.suppress = flag;
    return flag;
  }
  return s.suppress;
}
