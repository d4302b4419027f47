// Test support: a table whose writer died part-way through a flush point.
#ifndef KELM_TABLES_STORAGE_TESTS_DEAD_WRITER_H_
#define KELM_TABLES_STORAGE_TESTS_DEAD_WRITER_H_

#include <filesystem>
#include <string>
#include <vector>

#include "file_changes.h"
#include "iraf_adapter.h"
#include "row_edit_fixture.h"

namespace tables::testing {

// The file of a table name (a FITS name may name an extension).
inline std::string FileOf(const std::string& name) { return name.substr(0, name.find('[')); }

// The x values of rows 1..rows of the table made `x(row)`, by a writer
// that opens it, puts them and closes it.
template <class X>
void PutXs(const std::string& name, int rows, X&& x) {
  Handle handle = OpenTable(name, iraf::kReadWrite, 0);
  Table& table = TableOf(handle);
  Column& column = *FindColumn(table, "x");
  for (int row = 1; row <= rows; ++row) PutElement(table, column, row, ElementValue{double(x(row))});
  CloseTable(handle);
}

// Rows 1 to n.
inline std::vector<int> RowsUpTo(int n) {
  std::vector<int> rows;
  for (int row = 1; row <= n; ++row) rows.push_back(row);
  return rows;
}

// Makes table `name` of `format` with `rows` rows, x = 10 * row; then a
// writer in a child process sets x = -row in the rows `changed` (rows
// past `rows` are appended) and closes the table, and is killed right
// before the `from_end`-th last write of its close (1: the last, which
// retires the journal; 2: the flush point's commit; 3 and on: the writes
// of the table before it, the last first). The bytes the table would hold
// had the writer closed it.
inline Bytes KillWriterBeforeWrite(const std::string& name, int format, int rows, const std::vector<int>& changed,
                                   int from_end) {
  namespace fs = std::filesystem;
  Handle handle = CreateTableOf(name, format, XAndName());
  FillRows(TableOf(handle), rows);
  CloseTable(handle);
  PutXs(name, rows, [](int row) { return 10 * row; });
  const auto writer = [&changed](const std::string& table) {
    Handle open = OpenTable(table, iraf::kReadWrite, 0);
    Column& x = *FindColumn(TableOf(open), "x");
    for (int row : changed) PutElement(TableOf(open), x, row, ElementValue{double(-row)});
    CloseTable(open);
  };
  // The writer's writes, counted on a copy.
  const fs::path file = FileOf(name);
  const fs::path copy = file.parent_path() / (file.stem().string() + "-count" + file.extension().string());
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  const int writes =
      CountChanges([&] { writer(copy.string() + name.substr(file.string().size())); }, IsWrite);
  const Bytes written = ReadFile(copy.string());
  fs::remove(copy);
  EXPECT_TRUE(Killed(InChild([&] { writer(name); }, writes + 1 - from_end, IsWrite)));
  return written;
}

// The same, killed right before its flush point's commit: everything is
// written over the table, and the journal beside it is hot.
inline void KillWriterBeforeCommit(const std::string& name, int format, int rows = 20,
                                   const std::vector<int>& changed = RowsUpTo(25)) {
  KillWriterBeforeWrite(name, format, rows, changed, 2);
}

// Makes table `name` of `format` with 20 rows, x = 10 * row; then a writer
// in a child process sets x = -row in rows 1 to 25, makes a flush point
// and is killed before its close: the table is at that flush point, and
// beside it lies the writer's journal, spent (it counts for nothing).
inline void KillWriterBetweenFlushPoints(const std::string& name, int format) {
  Handle handle = CreateTableOf(name, format, XAndName());
  FillRows(TableOf(handle), 20);
  CloseTable(handle);
  PutXs(name, 20, [](int row) { return 10 * row; });
  const int status = InChild([&] {
    Handle writer = OpenTable(name, iraf::kReadWrite, 0);
    Table& table = TableOf(writer);
    Column& column = *FindColumn(table, "x");
    for (int row = 1; row <= 25; ++row) PutElement(table, column, row, ElementValue{double(-row)});
    FlushTable(table);
    ::raise(SIGKILL);
  });
  ASSERT_TRUE(Killed(status));
}

}  // namespace tables::testing

#endif  // KELM_TABLES_STORAGE_TESTS_DEAD_WRITER_H_
