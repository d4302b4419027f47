// Test support: which of the process's standard descriptors (0, 1, 2) are
// open, to show that a call left them as they were.
#ifndef KELM_TABLES_CORE_TESTS_STANDARD_STREAMS_H_
#define KELM_TABLES_CORE_TESTS_STANDARD_STREAMS_H_

#include <fcntl.h>

#include <array>

namespace tables::testing {

inline std::array<bool, 3> StandardStreamsOpen() {
  return {fcntl(0, F_GETFD) != -1, fcntl(1, F_GETFD) != -1, fcntl(2, F_GETFD) != -1};
}

// IRAF's names for the process's own streams.
inline constexpr const char* kStreamNames[] = {"unix-stdin", "unix-stdout", "unix-stderr"};

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_STANDARD_STREAMS_H_
