// Table names: the file name, the extension expression and the selector
// groups; the column-selector text is then parsed over a fixture table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "descriptor.h"
#include "fuzz_support.h"
#include "selectors.h"
#include "table_error.h"
#include "table_name.h"

// Each parser gets the same text and catches its own TableError, so a rejection by one parser
// still lets the next one run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::MakeFixtureTables();
  // The fixture table is opened once per process, as a static, and every input reuses this handle.
  static const brask_handle fixture = c_tbtopn("rows.tab", BRASK_TB_READ_ONLY, 0);
  const std::string name(fuzz::AsText(data, size));
  try {
    std::string file, brackets;
    int hdu = 0;
    tables::ParseFileName(name, 255, file, brackets, hdu);
  } catch (const tables::TableError&) {
  }
  // parts is declared outside its try so that a column selector it received can still be parsed
  // below.
  tables::TableName parts;
  try {
    tables::ParseTableName(name, 255, 1023, parts);
  } catch (const tables::TableError&) {
  }
  try {
    tables::SplitSelectors(name, 1023);
  } catch (const tables::TableError&) {
  }
  // Inputs without a column selector never touch the fixture table.
  if (!parts.column_selector.empty()) {
    tables::Table& table = tables::TableOf(fixture);
    tables::SelectorList selected;
    try {
      tables::OpenColumnSelection(table, parts.column_selector, selected, table.ncols);
    } catch (const tables::TableError&) {
    }
    fuzz::CheckStandardStreams();
  }
  return 0;
}
