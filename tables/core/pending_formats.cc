// Storage formats that this build does not have yet.
// Each answers every request with a table error naming what is missing;
// when a format lands, its folder defines the accessor and the stub here
// goes.
#include "formats.h"
#include "table_error.h"

namespace tables {

}  // namespace tables
