// The library's side of the speed benchmark, through the bindings.
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "brask.h"
#include "sides.h"

namespace speed::library {
namespace {

// Column types for CreateTable, in the order of kColumnNames and of the puts in PutColumns: int,
// real, double, text, short. The text column is given as minus its width, the same kNameWidth that
// the text puts and gets pass.
constexpr int kTypes[kColumns] = {4, 6, 7, -kNameWidth, 3};
// Parameter code passed to c_tbpset to choose the table type before the table is created.
constexpr int kTableTypeCode = 5;
// Result strings of the bindings take maxch + 2 bytes.
constexpr int kNameSlot = kNameWidth + 2;

// Reads the bindings' error state and turns any nonzero status into std::runtime_error, prefixed
// with `what`. Callers place it after the binding calls they want checked, so a job either
// completes or throws.
void Check(const char* what) {
  if (c_iraferr() != 0) {
    throw std::runtime_error(std::string(what) + ": " + c_iraferrmsg());
  }
}

using Buffers = ReadBuffers<std::int64_t, kNameSlot>;

// A table handle plus the handles of its five columns, indexed as kColumnNames; all start at zero
// until a binding fills them.
struct Open {
  brask_handle table = 0;
  std::array<brask_handle, kColumns> columns{};
};

// Opens an existing table in `mode` and looks up all five columns by name, so the column handles
// depend on kColumnNames matching the names CreateTable defined.
Open OpenTable(const std::string& name, int mode) {
  Open open;
  open.table = c_tbtopn(name.c_str(), mode, 0);
  Check("c_tbtopn");
  c_tbcfnd(open.table, kColumnNames, open.columns.data(), kColumns);
  Check("c_tbcfnd");
  return open;
}

// A new, empty table with the five columns; type 0 leaves the type to the
// name (FITS).
Open CreateTable(const std::string& name, int type) {
  // Any old file is removed first so the new-file open starts from nothing; the result is ignored,
  // so a missing file is not an error.
  std::remove(name.c_str());
  Open open;
  open.table = c_tbtopn(name.c_str(), BRASK_TB_NEW_FILE, 0);
  Check("c_tbtopn");
  // For kFits no type parameter is set, and the type is left to the file name.
  if (type != kFits) c_tbpset(open.table, kTableTypeCode, type);
  for (int c = 0; c < kColumns; ++c) {
    c_tbcdef1(open.table, &open.columns[c], kColumnNames[c], "", "", kTypes[c], 1);
    Check("c_tbcdef1");
  }
  // Every column must be defined before c_tbtcre creates the table; puts come only after it.
  c_tbtcre(open.table);
  Check("c_tbtcre");
  return open;
}

void Close(const Open& open) {
  c_tbtclo(open.table);
  Check("c_tbtclo");
}

// Puts rows 1..n of each column in one call each. rows is narrowed to int, so it must fit in an
// int. The int column comes from counts64, while AppendByElements puts counts element by element.
// One Check covers all five puts, so a failure is reported only after the remaining puts have run,
// and is named only as c_tbcpt.
void PutColumns(const TableValues& v, const Open& t) {
  const int n = static_cast<int>(v.rows);
  c_tbcpti(t.table, t.columns[0], v.counts64.data(), 1, n);
  c_tbcptr(t.table, t.columns[1], v.ratio.data(), 1, n);
  c_tbcptd(t.table, t.columns[2], v.flux.data(), 1, n);
  c_tbcptt(t.table, t.columns[3], v.names.data(), kNameWidth, 1, n);
  c_tbcpts(t.table, t.columns[4], v.flags.data(), 1, n);
  Check("c_tbcpt");
}

// Gets one whole column in its own type into the read buffers.
void GetColumn(const Open& t, int column, long rows) {
  Buffers& b = Buffers::For(rows);
  const int n = static_cast<int>(rows);
  // Column 4 and any index outside 0..3 take the default branch and read the short column; every
  // branch shares the one null-flag buffer.
  switch (column) {
    case 0: c_tbcgti(t.table, t.columns[0], b.ints.data(), b.nulls.data(), 1, n); break;
    case 1: c_tbcgtr(t.table, t.columns[1], b.floats.data(), b.nulls.data(), 1, n); break;
    case 2: c_tbcgtd(t.table, t.columns[2], b.doubles.data(), b.nulls.data(), 1, n); break;
    case 3:
      c_tbcgtt(t.table, t.columns[3], b.names.data(), b.nulls.data(), kNameWidth, 1, n);
      break;
    default: c_tbcgts(t.table, t.columns[4], b.shorts.data(), b.nulls.data(), 1, n); break;
  }
  Check("c_tbcgt");
}

}  // namespace

// Setup only: create, put every column, close, with no timing.
void Build(const TableValues& values, const std::string& name, int type) {
  Open t = CreateTable(name, type);
  PutColumns(values, t);
  Close(t);
}

// Writes one space-separated line for each of rows 0..rows-1, so rows must not exceed v.rows.
// %.17g keeps each double exact, while the real column gets %.7g.
void BuildText(const TableValues& v, const std::string& name, long rows) {
  std::FILE* file = std::fopen(name.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + name);
  for (long i = 0; i < rows; ++i) {
    std::fprintf(file, "%d %.7g %.17g %s %d\n", v.counts[i], v.ratio[i], v.flux[i], v.names[i],
                 v.flags[i]);
  }
  // A failing fclose also throws, since buffered output may only reach the file at close.
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + name);
}

// Timed from before the create to after the close, so both are in the figure. Rows are 1-based in
// the bindings: vector index 0 is row 1.
Outcome AppendByElements(const TableValues& v, const std::string& name, int type) {
  Stopwatch watch;
  Open t = CreateTable(name, type);
  for (long i = 0; i < v.rows; ++i) {
    const int row = static_cast<int>(i + 1);
    c_tbepti(t.table, t.columns[0], row, v.counts[i]);
    c_tbeptr(t.table, t.columns[1], row, v.ratio[i]);
    c_tbeptd(t.table, t.columns[2], row, v.flux[i]);
    c_tbeptt(t.table, t.columns[3], row, v.names[i]);
    c_tbepts(t.table, t.columns[4], row, v.flags[i]);
    // One check per row, after its five puts.
    Check("c_tbept");
  }
  Close(t);
  return {watch.Seconds(), 0};
}

Outcome WriteColumns(const TableValues& v, const std::string& name, int type) {
  Stopwatch watch;
  Open t = CreateTable(name, type);
  PutColumns(v, t);
  Close(t);
  return {watch.Seconds(), 0};
}

// Opening read-write, putting the flux column with the values it already holds, and closing are
// all timed; the table's contents end up unchanged.
Outcome OverwriteColumn(const TableValues& v, const std::string& name) {
  Stopwatch watch;
  Open t = OpenTable(name, BRASK_TB_READ_WRITE);
  c_tbcptd(t.table, t.columns[2], v.flux.data(), 1, static_cast<int>(v.rows));
  Check("c_tbcptd");
  Close(t);
  return {watch.Seconds(), 0};
}

Outcome ReadByElements(const TableValues& v, const std::string& name) {
  // The table is opened and the buffers obtained before the stopwatch starts, and the time is read
  // before the close, so only the gets are timed.
  Open t = OpenTable(name, BRASK_TB_READ_ONLY);
  Buffers& b = Buffers::For(v.rows);
  Stopwatch watch;
  for (long i = 0; i < v.rows; ++i) {
    const int row = static_cast<int>(i + 1);
    // The int get goes through a local int and is widened into the 64-bit buffer afterwards.
    int counts = 0;
    c_tbegti(t.table, t.columns[0], row, &counts);
    c_tbegtr(t.table, t.columns[1], row, &b.floats[i]);
    c_tbegtd(t.table, t.columns[2], row, &b.doubles[i]);
    c_tbegtt(t.table, t.columns[3], row, b.names[i], kNameWidth);
    c_tbegts(t.table, t.columns[4], row, &b.shorts[i]);
    Check("c_tbegt");
    b.ints[i] = counts;
  }
  const double seconds = watch.Seconds();
  Close(t);
  // The check is computed from the buffers after timing, for Run to compare with the CFITSIO side.
  return {seconds, Buffers::For(v.rows).RowsCheck(v.rows)};
}

Outcome ReadByRows(const TableValues& v, const std::string& name) {
  Open t = OpenTable(name, BRASK_TB_READ_ONLY);
  Buffers& b = Buffers::For(v.rows);
  // The four numeric columns in one handle array, with the text column left out. Each row get
  // returns them as doubles, which are then narrowed back to each buffer's type.
  const brask_handle numbers[4] = {t.columns[0], t.columns[1], t.columns[2], t.columns[4]};
  Stopwatch watch;
  for (long i = 0; i < v.rows; ++i) {
    const int row = static_cast<int>(i + 1);
    double values[4];
    std::int64_t nulls[4];
    c_tbrgtd(t.table, numbers, values, nulls, 4, row);
    // The text column is fetched with a second, one-column row get that reuses the nulls array of
    // the numeric get.
    c_tbrgtt(t.table, &t.columns[3], &b.names[i], nulls, kNameWidth, 1, row);
    Check("c_tbrgt");
    b.ints[i] = static_cast<std::int64_t>(values[0]);
    b.floats[i] = static_cast<float>(values[1]);
    b.doubles[i] = values[2];
    b.shorts[i] = static_cast<short>(values[3]);
  }
  const double seconds = watch.Seconds();
  Close(t);
  return {seconds, Buffers::For(v.rows).RowsCheck(v.rows)};
}

Outcome ReadColumn(const TableValues& v, const std::string& name, int column) {
  Open t = OpenTable(name, BRASK_TB_READ_ONLY);
  // Called before the stopwatch so that whatever it does for this row count stays out of the timed
  // column get.
  Buffers::For(v.rows);
  Stopwatch watch;
  GetColumn(t, column, v.rows);
  const double seconds = watch.Seconds();
  Close(t);
  return {seconds, Buffers::For(v.rows).ColumnCheck(column, v.rows)};
}

Outcome OpenReadClose(const TableValues& v, const std::string& name) {
  // Buffers are obtained before timing. Here the open, the five column gets and the close are all
  // inside the timed span.
  Buffers::For(v.rows);
  Stopwatch watch;
  Open t = OpenTable(name, BRASK_TB_READ_ONLY);
  for (int c = 0; c < kColumns; ++c) GetColumn(t, c, v.rows);
  Close(t);
  const double seconds = watch.Seconds();
  return {seconds, Buffers::For(v.rows).RowsCheck(v.rows)};
}

Outcome Select(const std::string& name, const char* selector) {
  // The row selector rides in the table name: table rows.tab with selector s becomes
  // rows.tab[r:s]. The check is the selected row count as a double, which Run compares with the
  // CFITSIO count.
  const std::string selected = name + "[r:" + selector + "]";
  Stopwatch watch;
  const brask_handle table = c_tbtopn(selected.c_str(), BRASK_TB_READ_ONLY, 0);
  Check("c_tbtopn");
  const int rows = c_tbpsta(table, BRASK_TB_NROWS);
  Check("c_tbpsta");
  c_tbtclo(table);
  Check("c_tbtclo");
  return {watch.Seconds(), static_cast<double>(rows)};
}

Outcome ReadText(const std::string& name, long rows) {
  // rows must match the count BuildText wrote. Opening is inside the timing, as in OpenReadClose.
  Buffers& b = Buffers::For(rows);
  const int n = static_cast<int>(rows);
  Stopwatch watch;
  const brask_handle table = c_tbtopn(name.c_str(), BRASK_TB_READ_ONLY, 0);
  Check("c_tbtopn");
  // A text table without column definitions names its columns c1, c2, ...
  std::array<brask_handle, kColumns> c{};
  const char* names[kColumns] = {"c1", "c2", "c3", "c4", "c5"};
  c_tbcfnd(table, names, c.data(), kColumns);
  // Same gets as GetColumn, but on the c-named columns, all in one timed block, with one check
  // after all five.
  c_tbcgti(table, c[0], b.ints.data(), b.nulls.data(), 1, n);
  c_tbcgtr(table, c[1], b.floats.data(), b.nulls.data(), 1, n);
  c_tbcgtd(table, c[2], b.doubles.data(), b.nulls.data(), 1, n);
  c_tbcgtt(table, c[3], b.names.data(), b.nulls.data(), kNameWidth, 1, n);
  c_tbcgts(table, c[4], b.shorts.data(), b.nulls.data(), 1, n);
  Check("c_tbcgt");
  c_tbtclo(table);
  Check("c_tbtclo");
  const double seconds = watch.Seconds();
  return {seconds, b.RowsCheck(rows)};
}

}  // namespace speed::library
