// What the two binary layouts (row-ordered and column-ordered files) do
// alike as storage formats: the file is opened and created under the
// default extension, its head (size record, column records) is read at
// open and written at flush points, the close and changes of allocations;
// a column's definition is its column record. Each layout adds its body:
// the new file's data, the reorganisation after a change of allocations,
// the columns added, and (row-ordered) the null row of a table open for
// writing.
#ifndef KELM_TABLES_BINARY_BINARY_FORMAT_H_
#define KELM_TABLES_BINARY_BINARY_FORMAT_H_

#include <string>
#include <vector>

#include "formats.h"
#include "parameter_records.h"

namespace tables {

class BinaryFormat : public records::RecordKeepingFormat {
 public:
  using RecordKeepingFormat::RecordKeepingFormat;

  void OpenExisting(Table& table) override;
  void ReadSize(Table& table) override;
  void ReadColumns(Table& table) override;
  void Create(Table& table) override;
  void DiscardNew(Table& table) override;
  void Release(Table& table) override;
  void Close(Table& table) override;
  void Flush(Table& table) override;
  void SetFileOption(Table& table, long option, long value) override;
  long BufferSize(Table& table) override;
  void Resync(Table& table) override;
  bool FlushableAfterCutShortCall(const Table& table) override;
  std::string BracketPart(const Table& table) override;

  void PlaceData(Table& table) override;
  bool PrepareResize(Table& table) override;
  Allocations AllowedAllocations(const Table& table, const Allocations& wanted) override;
  void FinishResize(Table& table) override;
  void SetSubtype(Table& table, long value) override;
  std::uint64_t ChangesMade(Table& table) override;
  void ChangeFailed(Table& table) override;
  void ChangeDone(Table& table, bool sizes_changed) override;

  bool NamesColumnsByNumber(const Table& table) override;
  bool KeepsOffsetsOf(const Table& table, const Table& templ) override;
  void PlaceColumn(Table& table, Column& column, int& row_length) override;
  void Rename(Table& table, Column& column) override;
  void SetUnits(Table& table, Column& column) override;
  void SetFormat(Table& table, Column& column) override;
  std::vector<int> ArrayDimensions(Table& table, Column& column) override;
  void SetArrayDimensions(Table& table, Column& column, const std::vector<int>& axes) override;

  bool CopiesByBytes(const Table& table) override;
  bool ExtendsBeforeCopy(const Table& table) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  std::string CopyOutputName(const std::string& out_name, bool bracketed, Table& in,
                             const std::string& in_file) override;
  void CheckDeletable(const std::string& name, bool names_one_table) override;
  std::string DeleteFromFile(Table& table) override;

  // Header parameters: 80-byte records in the head, after the size record,
  // as many as are allocated.
  int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                            const std::string& value_text) override;
  std::string Read(Table& table, int n) override;
  void Write(Table& table, int n, const std::string& record) override;
  std::size_t Room() const override;
  void RefuseValueBeyondRecord(const Table& table, const std::string& keyword, int type,
                               const std::string& value) override;
  void TakeComments(const Table& in, Table& out) override;

 protected:
  // The layout's part of a new file, once the descriptor has its name.
  virtual void CreateFile(Table& table) = 0;
  // The layout's part of the columns just read from the head (at open and
  // after another handle changed it).
  virtual void ColumnsRead(Table& table) = 0;
};

}  // namespace tables

#endif  // KELM_TABLES_BINARY_BINARY_FORMAT_H_
