// Storage formats and the row selector that this build does not have yet.
// Each answers every request with a table error naming what is missing;
// when a format lands, its folder defines the accessor and the stub here
// goes.
#include "formats.h"
#include "table_error.h"

namespace tables {

StorageFormat& TextFormat() {
  static StorageFormat format("text tables in this build");
  return format;
}

std::shared_ptr<RowSet> SelectRows(Table&, const std::string&, int&) {
  Fail(kErrBadArgument, "row selectors are not supported in this build");
}

}  // namespace tables
