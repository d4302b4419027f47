// CFITSIO's side of the speed benchmark: the same jobs on a FITS binary
// table with the same five columns (J, E, D, 16A, I).
#include <fitsio.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "sides.h"

namespace speed::cfitsio {
namespace {

// The TFORM codes of the five columns, in kColumnNames order: a 32-bit integer, a float, a double,
// 16 characters and a 16-bit integer, one element each.
const char* kForms[kColumns] = {"1J", "1E", "1D", "16A", "1I"};

// Turns a nonzero CFITSIO status into an exception carrying the step's name and the library's
// message. CFITSIO calls do nothing once status is nonzero, so callers can chain several calls and
// check only at the end.
void Check(int status, const char* what) {
  if (status != 0) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

using Buffers = ReadBuffers<int, kNameWidth + 1>;

fitsfile* Create(const std::string& path) {
  fitsfile* file = nullptr;
  int status = 0;
  // A leading "!" makes CFITSIO overwrite a file already at path instead of failing.
  const std::string clobber = "!" + path;
  fits_create_file(&file, clobber.c_str(), &status);
  char* types[kColumns];
  char* forms[kColumns];
  char* units[kColumns];
  char empty[] = "";
  for (int c = 0; c < kColumns; ++c) {
    // CFITSIO takes non-const char* arrays, hence the casts; each column gets the same empty unit.
    types[c] = const_cast<char*>(kColumnNames[c]);
    forms[c] = const_cast<char*>(kForms[c]);
    units[c] = empty;
  }
  // The table starts with zero rows; the writes that follow extend it.
  fits_create_tbl(file, BINARY_TBL, 0, kColumns, types, forms, units, nullptr, &status);
  Check(status, "create");
  return file;
}

fitsfile* OpenTable(const std::string& path) {
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_table(&file, path.c_str(), READONLY, &status);
  Check(status, "open");
  return file;
}

void Close(fitsfile* file) {
  int status = 0;
  fits_close_file(file, &status);
  Check(status, "close");
}

// Rows first + 1 to first + n of every column.
void WriteRows(fitsfile* file, const TableValues& v, long first, long n, int& status) {
  // The casts only meet CFITSIO's non-const parameters; each pointer is offset by first, so its
  // element 0 lands in table row first + 1.
  auto* counts = const_cast<std::int32_t*>(v.counts.data()) + first;
  auto* ratio = const_cast<float*>(v.ratio.data()) + first;
  auto* flux = const_cast<double*>(v.flux.data()) + first;
  auto* names = const_cast<char**>(v.names.data()) + first;
  auto* flags = const_cast<short*>(v.flags.data()) + first;
  fits_write_col(file, TINT, 1, first + 1, 1, n, counts, &status);
  fits_write_col(file, TFLOAT, 2, first + 1, 1, n, ratio, &status);
  fits_write_col(file, TDOUBLE, 3, first + 1, 1, n, flux, &status);
  fits_write_col(file, TSTRING, 4, first + 1, 1, n, names, &status);
  fits_write_col(file, TSHORT, 5, first + 1, 1, n, flags, &status);
}

void WriteChunked(fitsfile* file, const TableValues& v) {
  int status = 0;
  long chunk = 0;
  // The row count CFITSIO suggests per call for its buffers. It is raised to at least 1 so the
  // loop always advances: 10 rows with a chunk of 4 give writes of 4, 4 and 2.
  fits_get_rowsize(file, &chunk, &status);
  chunk = std::max(chunk, 1L);
  // Stops at the first nonzero status, which Check then reports.
  for (long first = 0; first < v.rows && status == 0; first += chunk) {
    WriteRows(file, v, first, std::min(chunk, v.rows - first), status);
  }
  Check(status, "write");
}

// Column is 0-based; the CFITSIO column is column + 1. Text lands in the name slots of kNameWidth
// + 1 bytes, room for 16 characters and the ending 0.
void ReadColumnInto(fitsfile* file, int column, long rows) {
  Buffers& b = Buffers::For(rows);
  int status = 0, any = 0;
  switch (column) {
    case 0: fits_read_col(file, TINT, 1, 1, 1, rows, nullptr, b.ints.data(), &any, &status); break;
    case 1:
      fits_read_col(file, TFLOAT, 2, 1, 1, rows, nullptr, b.floats.data(), &any, &status);
      break;
    case 2:
      fits_read_col(file, TDOUBLE, 3, 1, 1, rows, nullptr, b.doubles.data(), &any, &status);
      break;
    case 3:
      fits_read_col(file, TSTRING, 4, 1, 1, rows, nullptr, b.names.data(), &any, &status);
      break;
    default:
      fits_read_col(file, TSHORT, 5, 1, 1, rows, nullptr, b.shorts.data(), &any, &status);
      break;
  }
  Check(status, "read column");
}

}  // namespace

// Builds a table untimed, with the same chunked writes that WriteColumns times.
void Build(const TableValues& values, const std::string& path) {
  fitsfile* file = Create(path);
  WriteChunked(file, values);
  Close(file);
}

// Times creating the table and writing it one element per call, row after row, with close
// included; the checksum is 0 because nothing is read.
Outcome AppendByElements(const TableValues& v, const std::string& path) {
  Stopwatch watch;
  fitsfile* file = Create(path);
  int status = 0;
  for (long i = 0; i < v.rows && status == 0; ++i) {
    auto* name = const_cast<char**>(v.names.data()) + i;
    fits_write_col(file, TINT, 1, i + 1, 1, 1, const_cast<std::int32_t*>(&v.counts[i]), &status);
    fits_write_col(file, TFLOAT, 2, i + 1, 1, 1, const_cast<float*>(&v.ratio[i]), &status);
    fits_write_col(file, TDOUBLE, 3, i + 1, 1, 1, const_cast<double*>(&v.flux[i]), &status);
    fits_write_col(file, TSTRING, 4, i + 1, 1, 1, name, &status);
    fits_write_col(file, TSHORT, 5, i + 1, 1, 1, const_cast<short*>(&v.flags[i]), &status);
  }
  Check(status, "write");
  Close(file);
  return {watch.Seconds(), 0};
}

Outcome WriteColumns(const TableValues& v, const std::string& path) {
  Stopwatch watch;
  fitsfile* file = Create(path);
  WriteChunked(file, v);
  Close(file);
  return {watch.Seconds(), 0};
}

// Times rewriting the flux column of an existing table in one call, with open and close included.
Outcome OverwriteColumn(const TableValues& v, const std::string& path) {
  Stopwatch watch;
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_table(&file, path.c_str(), READWRITE, &status);
  fits_write_col(file, TDOUBLE, 3, 1, 1, v.rows, const_cast<double*>(v.flux.data()), &status);
  Check(status, "overwrite");
  Close(file);
  return {watch.Seconds(), 0};
}

Outcome ReadByElements(const TableValues& v, const std::string& path) {
  fitsfile* file = OpenTable(path);
  Buffers& b = Buffers::For(v.rows);
  // The buffers are made and the file opened before the clock starts, so only the five
  // single-element reads per row are timed.
  Stopwatch watch;
  int status = 0, any = 0;
  for (long i = 0; i < v.rows && status == 0; ++i) {
    const long row = i + 1;
    fits_read_col(file, TINT, 1, row, 1, 1, nullptr, &b.ints[i], &any, &status);
    fits_read_col(file, TFLOAT, 2, row, 1, 1, nullptr, &b.floats[i], &any, &status);
    fits_read_col(file, TDOUBLE, 3, row, 1, 1, nullptr, &b.doubles[i], &any, &status);
    fits_read_col(file, TSTRING, 4, row, 1, 1, nullptr, &b.names[i], &any, &status);
    fits_read_col(file, TSHORT, 5, row, 1, 1, nullptr, &b.shorts[i], &any, &status);
  }
  // The time is taken before Check and Close, so neither counts.
  const double seconds = watch.Seconds();
  Check(status, "read");
  Close(file);
  // The checksum is computed once the clock has stopped, the same way on both sides.
  return {seconds, Buffers::For(v.rows).RowsCheck(v.rows)};
}

Outcome ReadColumn(const TableValues& v, const std::string& path, int column) {
  fitsfile* file = OpenTable(path);
  // Only makes the buffers exist before the clock starts; ReadColumnInto fetches the same object.
  Buffers::For(v.rows);
  Stopwatch watch;
  ReadColumnInto(file, column, v.rows);
  const double seconds = watch.Seconds();
  Close(file);
  return {seconds, Buffers::For(v.rows).ColumnCheck(column, v.rows)};
}

// Times open, finding the columns by name, reading all five of them and close.
Outcome OpenReadClose(const TableValues& v, const std::string& path) {
  Buffers::For(v.rows);
  Stopwatch watch;
  fitsfile* file = OpenTable(path);
  int status = 0;
  int numbers[kColumns];
  for (int c = 0; c < kColumns; ++c) {
    fits_get_colnum(file, CASEINSEN, const_cast<char*>(kColumnNames[c]), &numbers[c], &status);
  }
  Check(status, "column numbers");
  // The 1-based numbers found become ReadColumnInto's 0-based columns, so each column's buffer
  // follows its position in the file.
  for (int c = 0; c < kColumns; ++c) ReadColumnInto(file, numbers[c] - 1, v.rows);
  Close(file);
  const double seconds = watch.Seconds();
  return {seconds, Buffers::For(v.rows).RowsCheck(v.rows)};
}

// Times open, counting the rows, evaluating the expression over rows 1 to rows, and close. The
// checksum is the number of rows selected, which the other side must match. row_status receives
// one flag per row, so the buffers are sized by the row count read from the file.
Outcome Select(const std::string& path, const char* expression) {
  Stopwatch watch;
  fitsfile* file = OpenTable(path);
  long rows = 0, selected = 0;
  int status = 0;
  fits_get_num_rows(file, &rows, &status);
  Buffers& b = Buffers::For(rows);
  fits_find_rows(file, const_cast<char*>(expression), 1, rows, &selected, b.row_status.data(),
                 &status);
  Check(status, "find rows");
  Close(file);
  return {watch.Seconds(), static_cast<double>(selected)};
}

}  // namespace speed::cfitsio
