// Text tables as the access core reaches them: the whole file is read into
// the store at open and written back at close.
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "columns.h"
#include "first_error.h"
#include "formats.h"
#include "header_record.h"
#include "iraf_adapter.h"
#include "parameter_records.h"
#include "table_error.h"
#include "text_words.h"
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

// Whether two table names lead to one file of the host.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(iraf::HostName(a).c_str(), &sa) == 0 && ::stat(iraf::HostName(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

class TextTableFormat : public records::RecordKeepingFormat {
 public:
  TextTableFormat() : RecordKeepingFormat("text tables") {}

  void OpenExisting(Table& table) override {
    RefuseSharedTable(table);
    table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kText);
  }

  void ReadSize(Table& table) override { table.data_start = 0; }

  // The whole file is read here: its column definitions come with it.
  void ReadColumns(Table& table) override {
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

  void DiscardNew(Table& table) override { iraf::DiscardFile(table.file); }

  void Release(Table& table) override {
    if (table.file != 0) iraf::CloseFile(table.file);
  }

  void Close(Table& table) override {
    FirstError error;
    error.Attempt([&] { WriteBackAndRelease(table); });
    if (table.file != 0) error.Attempt([&] { iraf::CloseFile(table.file); });
    error.Raise();
  }

  void Flush(Table& table) override {
    if (!table.open || table.readonly) return;
    if (table.modified && !StateOf(table).read_failed) {
      text::WriteTable(table);
      table.modified = false;
    }
  }

  void SetFileOption(Table&, long, long) override {}
  long BufferSize(Table& table) override { return iraf::FileBufferSize(table.file); }
  // A text table has no head that another handle could change.
  void Resync(Table&) override {}
  // Its store may hold part of the change the call was making.
  bool FlushableAfterCutShortCall(const Table&) override { return false; }
  std::string BracketPart(const Table& table) override { return HduBracket(table); }

  // Where the data start means nothing to a text table.
  void PlaceData(Table&) override {}
  bool Allocates(const Table&, Allocation) override { return false; }
  bool PrepareResize(Table&) override { return true; }
  Allocations AllowedAllocations(const Table&, const Allocations& wanted) override {
    return wanted;
  }
  void Resize(Table& table, const OldSizes& old) override {
    text::GrowStore(table, old.maxpar, old.allrows);
  }

  // The store writes itself at the close.
  void FinishResize(Table&) override {}

  void SetSubtype(Table& table, long value) override {
    if (value != kSimpleText && value != kTextWithDefinitions) {
      Fail(kErrBadArgument,
           "tbpset:  " + std::to_string(value) + " is not a valid text table subtype");
    }
    table.subtype = static_cast<int>(value);
  }

  // Every change is in memory until the close or a flush point.
  std::uint64_t ChangesMade(Table&) override { return 0; }
  void ChangeFailed(Table&) override {}
  void ChangeDone(Table&, bool) override {}

  bool HoldsArrays(const Table&) override { return false; }
  bool NamesColumnsByNumber(const Table&) override { return true; }
  // A text table's offsets are its value stores'.
  bool KeepsOffsetsOf(const Table&, const Table&) override { return false; }

  // An open table's column gets its value store; the row length covers its
  // columns as they are stored, summed once and then kept as they are added.
  void PlaceColumn(Table& table, Column& column, int& row_length) override {
    if (!table.open) return PlaceInRow(table, column);
    text::AddColumnStore(table, column);
    if (row_length < 0) row_length = FieldLengthSum(table, table.ncols - 1);
    row_length += column.length;
    table.allrowlen = std::max(table.allrowlen, row_length);
    table.rowlen = table.allrowlen;
  }

  // The definitions are written with the table.
  void WriteNewColumns(Table&, int, int, int) override {}
  void Rename(Table&, Column&) override {}
  void SetUnits(Table&, Column&) override {}
  void SetFormat(Table&, Column&) override {}
  std::vector<int> ArrayDimensions(Table&, Column& column) override { return {column.nelem}; }
  void SetArrayDimensions(Table&, Column&, const std::vector<int>&) override {}

  bool CopiesByBytes(const Table&) override { return false; }
  bool ExtendsBeforeCopy(const Table&) override { return false; }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return iraf::RenameFile(from, to);
  }
  std::string CopyOutputName(const std::string& out_name, bool, Table&,
                             const std::string&) override {
    return out_name;
  }
  void CheckDeletable(const std::string&, bool) override {}
  std::string DeleteFromFile(Table& table) override { return table.name; }

  TableCells& Cells() override { return cells_; }

  void StoreKeywordLine(Table& table, int n, const std::string& line) override {
    text::StoreKeywordLine(table, line, n);
  }

  // Header parameters: keyword lines in memory, of any length. They are
  // stored through the format of the table's type, which a test may serve.
  int AppendHeaderParameter(Table& table, const std::string& keyword, int,
                            const std::string& value_text) override {
    FormatOf(table, "tbhanp").StoreKeywordLine(table, 0, header::NewKeywordLine(keyword, value_text));
    return table.npar;
  }
  std::string Read(Table& table, int n) override {
    if (n < 1 || n > table.npar || n > static_cast<int>(table.keyword_lines.size())) return "";
    return header::RecordFromKeywordLine(table.keyword_lines[n - 1]);
  }
  void Write(Table& table, int n, const std::string& record) override {
    FormatOf(table, "tbhwpr").StoreKeywordLine(table, n, header::KeywordLineFromRecord(record));
  }
  std::size_t Room() const override { return header::kWholeRecord; }
  // A keyword line holds a value of any length.
  void RefuseValueBeyondRecord(const Table&, const std::string&, int,
                               const std::string&) override {}
  void TakeComments(const Table& in, Table& out) override {
    if (!in.comment_buffer.empty()) AppendComment(out, in.comment_buffer);
  }

 private:
  // A table whose reading failed is never written back, nor is a handle
  // whose create was refused or never made: it has no table of its own
  // behind its name, and whatever file is there stays as it was.
  static void WriteBackAndRelease(Table& table) {
    struct Release {
      Table& table;
      ~Release() { text::ReleaseStore(table); }
    } release{table};
    if (table.open && table.modified && !table.readonly && !StateOf(table).read_failed) {
      text::WriteTable(table);
    }
  }

  // A text table lives in the memory of its handle: while one handle of
  // the process may write it, no other opens it (neither would see the
  // other's changes).
  static void RefuseSharedTable(const Table& table) {
    if (iraf::IsStandardStream(table.name)) return;
    for (Handle handle : TableHandles()) {
      const Table* other = FindTable(handle);
      if (other == nullptr || other == &table || other->type != kTextTable || !other->open) continue;
      if ((table.readonly && other->readonly) || !SameFile(other->name, table.name)) continue;
      Fail(kErrBadArgument, "cannot open " + table.name +
                                ": this process has it open already, and a text table that may "
                                "be written has one handle only");
    }
  }

  TableCells& cells_ = TextCells();
};

}  // namespace

StorageFormat& TextFormat() {
  static auto* format = new TextTableFormat;  // lives as long as the process
  return *format;
}

}  // namespace tables
