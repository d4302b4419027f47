// Per-query statistics file (KVIX_STAT_ON, KVIX_STAT_OUT).
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace kvix {
namespace {

// Appends one tab-separated line per reported query to a statistics file, but only when
// KVIX_STAT_ON starts with t or T and KVIX_STAT_OUT names a file that can be opened for writing.
// The first call to kvix_perf_rpt reads the environment once and keeps the result in a
// function-local state. If either check fails, the file stays null and later calls only return the
// row count. Each line takes the module, query number, status and stored-procedure flag from the
// current query context, or from a default-built context when there is none.
constexpr const char* kImageName = "UNKNOWN";

struct StatisticsState {
  bool decided = false;
  FILE* file = nullptr;
};

StatisticsState& state() {
  static StatisticsState s;
  return s;
}

void decide() {
  StatisticsState& s = state();
  s.decided = true;
  const char* on = std::getenv("KVIX_STAT_ON");
  // Any value not starting with t or T, such as "yes" or "1", leaves statistics off without a
  // message.
  if (on == nullptr || (on[0] != 't' && on[0] != 'T')) return;
  const char* out = std::getenv("KVIX_STAT_OUT");
  if (out == nullptr) {
    std::fprintf(stderr, "KVIX_STAT_OUT not defined, even though KVIX_STAT_ON is.\n");
    std::fprintf(stderr, "Query performance statistics will NOT be collected.\n");
    return;
  }
  s.file = std::fopen(out, "w");
  if (s.file == nullptr) {
    std::fprintf(stderr, "Failed to open query performance statistics file %s\n", out);
    std::fprintf(stderr, "Query performance statistics will NOT be collected.\n");
    return;
  }
  std::fprintf(s.file, "date-time/image/module/cmd#/wall/rec/hash/err/stored\n");
  std::fflush(s.file);
}

}  // namespace
}  // namespace kvix

using namespace kvix;

int kvix_perf_rpt(int rows, double wall_seconds) {
  StatisticsState& s = state();
  if (!s.decided) decide();
  // A null file covers both "off" and "failed to open", so the decision is never retried.
  if (s.file == nullptr) return rows;
  std::string date, time;
  system_time(date, time);
  const QueryContext* ctx = current_context();
  static const QueryContext kNone;
  const QueryContext& c = ctx != nullptr ? *ctx : kNone;
  // The hash column is always written as 0, and err is 1 for any nonzero status. Rows go in the
  // rec column and are returned unchanged, so a caller can wrap its row count in this call.
  std::fprintf(s.file, "@@\t%s\t%s\t%s\t%s\t%d\t%8.3f\t%d\t%d\t%d\t%d\n", date.c_str(),
               time.c_str(), kImageName, c.module_name.c_str(), c.query_number, wall_seconds,
               rows, 0, c.status != 0 ? 1 : 0, c.stored_procedure);
  return rows;
}

void kvix_get_image_name(char* buffer, std::size_t size) {
  if (size == 0) return;
  std::snprintf(buffer, size, "%s", kImageName);
}
