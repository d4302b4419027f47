// Test support: a table whose writer died part-way through a flush point.
#ifndef KELM_TABLES_CORE_TESTS_DEAD_WRITER_H_
#define KELM_TABLES_CORE_TESTS_DEAD_WRITER_H_

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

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

// Makes table `name` of `format` with 20 rows, x = 10 * row; then a writer
// in a child process sets x = -row in rows 1 to 25 and closes the table,
// and is killed right before its flush point's commit (the second last
// write of the close; the last retires the journal): everything is written
// over the table, and the journal beside it is hot.
inline void KillWriterBeforeCommit(const std::string& name, int format) {
  namespace fs = std::filesystem;
  Handle handle = CreateTableOf(name, format, XAndName());
  FillRows(TableOf(handle), 20);
  CloseTable(handle);
  PutXs(name, 20, [](int row) { return 10 * row; });
  const auto writer = [](const std::string& table) { PutXs(table, 25, [](int row) { return -row; }); };
  // The writer's writes, counted on a copy.
  const fs::path file = FileOf(name);
  const fs::path copy = file.parent_path() / (file.stem().string() + "-count" + file.extension().string());
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  auto writes = std::make_shared<int>(0);
  iraf::SetFaultHook([writes](std::string_view operation) { *writes += operation == "write"; });
  try {
    writer(copy.string() + name.substr(file.string().size()));
  } catch (...) {
    iraf::SetFaultHook({});
    throw;
  }
  iraf::SetFaultHook({});
  fs::remove(copy);
  const pid_t child = fork();
  if (child == 0) {
    int seen = 0;
    iraf::SetFaultHook([&](std::string_view operation) {
      if (operation == "write" && ++seen == *writes - 1) ::raise(SIGKILL);
    });
    writer(name);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

}  // namespace tables::testing

#endif  // KELM_TABLES_CORE_TESTS_DEAD_WRITER_H_
