// A small row-ordered table file built by hand: 2 of 3 header parameters,
// 3 of 4 columns (a double, a short array of 3, text of 5), 2 rows.
#ifndef KELM_TABLES_CORE_TESTS_BINARY_FIXTURE_H_
#define KELM_TABLES_CORE_TESTS_BINARY_FIXTURE_H_

#include "table_fixtures.h"

namespace tables::testing {

inline HeadSpec SmallHead() {
  HeadSpec h;
  h.npar = 2;
  h.maxpar = 3;
  h.nrows = 2;
  h.allrows = 7;  // rewritten as the row count by a row-ordered table
  h.ncols = 3;
  h.maxcols = 4;
  h.rowlen = 10;
  h.allrowlen = 10;
  h.type = 11;
  h.version = 1;  // rewritten as 3
  h.parameters = {"EXPTIME d1.5", "OBSERVER t'someone'"};
  h.columns = {{1, 0, 4, 7, "flux", "Jy", "25.16g"},
               {2, 4, 3, 3, "counts", "", "11d"},
               {3, 7, 3, -5, "name", "", "-5s"}};
  return h;
}

inline Bytes SmallTableBytes() {
  Bytes bytes = BuildHead(SmallHead());
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<std::uint8_t>(row * 20 + i));
  }
  return bytes;
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_BINARY_FIXTURE_H_
