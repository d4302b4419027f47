// Test support for text tables: a scratch directory per test, files written
// and read there, and tables opened, created and closed through the core.
#ifndef KELM_TABLES_TEXT_TESTS_TEXT_TABLE_SUPPORT_H_
#define KELM_TABLES_TEXT_TESTS_TEXT_TABLE_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../../core/tests/scratch_directory.h"
#include "columns.h"
#include "descriptor.h"
#include "element_access.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "table_error.h"

namespace tables::text::testing {

class TextTableTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("text-tables"); }
  void TearDown() override {
    for (Handle h : open_) {
      try {
        CloseTable(h);
      } catch (const TableError&) {
      }
    }
    iraf::SetFaultHook({});
    scratch_.reset();
  }

  std::string Path(const std::string& name) const { return scratch_->Path(name); }

  void WriteText(const std::string& name, const std::string& content) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << content;
  }

  std::string ReadText(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_->path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Opens an existing table; it is closed at the end of the test unless
  // the test closes it.
  Table& Open(const std::string& name, int mode = iraf::kReadOnly) {
    Handle h = OpenTable(Path(name), mode, 0);
    open_.push_back(h);
    return TableOf(h);
  }

  // Writes `content` to a file and opens it read-only.
  Table& OpenContent(const std::string& content, const std::string& name = "t.txt") {
    WriteText(name, content);
    return Open(name);
  }

  // A new text table with these columns, created and open for writing; or
  // a table of another type (a FITS table takes its type from its name).
  Table& Create(const std::string& name, const std::vector<ColumnSpec>& columns,
                int type = kTextTable) {
    Handle h = OpenTable(name == "STDOUT" ? name : Path(name), iraf::kNewFile, 0);
    open_.push_back(h);
    Table& table = TableOf(h);
    if (type != kFitsTable) SetParameter(table, kTableTypeCode, type);
    if (!columns.empty()) DefineColumns(table, columns);
    CreateTable(table);
    return table;
  }

  void Close(Table& table) {
    const Handle h = table.handle;
    std::erase(open_, h);
    CloseTable(h);
  }

  static Column& Col(Table& table, int n) { return *ColumnNumber(table, n); }

  template <class T>
  static T Get(Table& table, int column, int row) {
    return GetElementAs<T>(table, Col(table, column), row);
  }

  template <class T>
  static void Put(Table& table, int column, int row, T value) {
    PutElement(table, Col(table, column), row, ElementValue(std::move(value)));
  }

 private:
  std::optional<::tables::testing::ScratchDirectory> scratch_;
  std::vector<Handle> open_;
};

// The message of the table error `f` raises, or "" when it raises none.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const TableError& e) {
    return e.what();
  }
  return "";
}

}  // namespace tables::text::testing

#endif  // KELM_TABLES_TEXT_TESTS_TEXT_TABLE_SUPPORT_H_
