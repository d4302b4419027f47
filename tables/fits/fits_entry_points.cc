// The entry points of FITS tables that the binding layer calls directly.
#include <exception>
#include <new>

#include "fits_table.h"
#include "iraf_adapter.h"
#include "table_error.h"
#include "tables.h"

// Copies in_name to out_name with tables::fits::tbfpri and sets copied to 1 on true, else 0. Every
// error is posted rather than thrown across the C boundary.
extern "C" void tbfpri_(const short* in_name, const short* out_name, long* copied) {
  using tables::iraf::PostError;
  *copied = 0;
  // Because copied was zeroed first, a failure anywhere leaves it 0.
  try {
    *copied = tables::fits::tbfpri(tables::iraf::FromLib(in_name),
                                   tables::iraf::FromLib(out_name))
                  ? 1
                  : 0;
  } catch (const tables::TableError& e) {
    PostError(e.code(), e.what());
  } catch (const std::bad_alloc&) {
    // Out of memory is posted under kErrBadArgument with a fixed message.
    PostError(tables::kErrBadArgument, "out of memory in the table library");
  } catch (const std::exception& e) {
    PostError(tables::kErrBadArgument, e.what());
  }
}
