// Test support: checks of the errors the library raises (as TableErrors)
// and of those its entry points post into IRAF's error state.
#ifndef KELM_TABLES_CORE_TESTS_TABLE_ERROR_CHECKS_H_
#define KELM_TABLES_CORE_TESTS_TABLE_ERROR_CHECKS_H_

#include <gtest/gtest.h>

#include <string>

#include "iraf_adapter.h"
#include "table_error.h"

// IRAF's error-handler levels: xerpsh_ opens one, xerpoi_ closes it and
// tells whether an error was posted inside, errget_ gives that error.
extern "C" {
long xerpsh_(void);
long xerpoi_(void);
long errget_(short* message, long* maxch);
}

namespace tables::testing {

// Expects `body` to raise a table error with this code and message.
template <class F>
void ExpectTableError(F&& body, int code, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no error; expected " << code << " \"" << message << "\"";
  } catch (const TableError& e) {
    EXPECT_EQ(e.code(), code) << e.what();
    EXPECT_EQ(std::string(e.what()), message);
  }
}

struct PostedError {
  long code;
  std::string message;
};

// The error last posted into IRAF's error state.
inline PostedError LastPostedError() {
  short message[256];
  long maxch = 255;
  const long code = errget_(message, &maxch);
  return {code, iraf::FromLib(message)};
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_TABLE_ERROR_CHECKS_H_
