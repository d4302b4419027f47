// Row selectors: the whole input is the expression, compiled and run over
// every row of a fixture table (the first byte's low bit picks a binary or
// a text table, whose cells compare differently).
#include <cstddef>
#include <cstdint>
#include <string>

#include "descriptor.h"
#include "formats.h"
#include "fuzz_support.h"
#include "table_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MakeFixtureTables();
  static const brask_handle binary = c_tbtopn("rows.tab", BRASK_TB_READ_ONLY, 0);
  static const brask_handle text = c_tbtopn("t.txt", BRASK_TB_READ_ONLY, 0);
  if (size == 0) return 0;
  tables::Table& table = tables::TableOf(data[0] & 1 ? text : binary);
  try {
    int count = 0;
    tables::SelectRows(table, std::string(fuzz::AsText(data + 1, size - 1)), count);
  } catch (const tables::TableError&) {
  }
  fuzz::CheckStandardStreams();
  return 0;
}
