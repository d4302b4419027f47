// How far a read of one column over a range of rows has got, kept up to date
// value by value, so that a caller whose read fails knows which values
// arrived. Values arrive in row order from the range's first row.
#ifndef KELM_TABLES_CORE_COLUMN_PROGRESS_H_
#define KELM_TABLES_CORE_COLUMN_PROGRESS_H_

namespace tables {

struct ColumnProgress {
  long delivered = 0;  // values delivered, from the first on
  long held = 0;       // of them, those whose cells the file held (the
                       // rest lie beyond the end of a binary table file
                       // and read as undefined)
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_COLUMN_PROGRESS_H_
