// The cells of FITS tables (cell_access.h): elements, arrays and ranges of
// a column through the file library (fits_table.h), with the refusals of
// values a FITS column cannot hold.
#ifndef KELM_TABLES_FITS_FITS_CELLS_H_
#define KELM_TABLES_FITS_FITS_CELLS_H_

#include "cell_access.h"

namespace tables {

TableCells& FitsCells();

}  // namespace tables

#endif  // KELM_TABLES_FITS_FITS_CELLS_H_
