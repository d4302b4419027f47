// Text tables as the access core reaches them: the whole file is read into
// the store at open and written back at close.
#include <memory>

#include "formats.h"
#include "text_cells.h"
#include "text_reader.h"
#include "text_store.h"
#include "text_writer.h"

namespace tables {
namespace {

// A table whose reading failed is never written back: its store holds only
// part of the file.
struct TextTableState {
  bool read_failed = false;
};

TextTableState& StateOf(Table& table) {
  if (!table.format_state) table.format_state = std::make_shared<TextTableState>();
  return *static_cast<TextTableState*>(table.format_state.get());
}

class TextTableFormat : public StorageFormat {
 public:
  TextTableFormat() : StorageFormat("text tables") {}

  void ReadWhole(Table& table) override {
    TextTableState& state = StateOf(table);
    try {
      text::ReadTable(table);
    } catch (...) {
      state.read_failed = true;
      throw;
    }
  }

  void Create(Table& table) override {
    StateOf(table);
    text::CreateStore(table);
  }

  void Close(Table& table) override {
    struct Release {
      Table& table;
      ~Release() { text::ReleaseStore(table); }
    } release{table};
    // A handle whose create was refused or never made has no table of its
    // own behind its name: whatever file is there stays as it was.
    if (table.open && table.modified && !table.readonly && !StateOf(table).read_failed) {
      text::WriteTable(table);
    }
  }

  void Flush(Table& table) override {
    if (table.open && table.modified && !StateOf(table).read_failed) {
      text::WriteTable(table);
      table.modified = false;
    }
  }

  void Resize(Table& table, const OldSizes& old) override {
    text::GrowStore(table, old.maxpar, old.allrows);
  }

  void AddColumnStore(Table& table, Column& column) override {
    text::AddColumnStore(table, column);
  }

  TableCells& Cells() override { return cells_; }

  void StoreKeywordLine(Table& table, int n, const std::string& line) override {
    text::StoreKeywordLine(table, line, n);
  }

 private:
  TableCells& cells_ = TextCells();
};

}  // namespace

StorageFormat& TextFormat() {
  static auto* format = new TextTableFormat;  // lives as long as the process
  return *format;
}

}  // namespace tables
