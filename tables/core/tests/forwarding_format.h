// For tests: a storage format that serves every operation of the interface
// as the library's own format of the table's type does, so that a test
// format put in place with ScopedFormatOverride (formats.h) overrides only
// what the test is about. Operations that name no table of the format go to
// the format of the type given.
#ifndef KELM_TABLES_CORE_TESTS_FORWARDING_FORMAT_H_
#define KELM_TABLES_CORE_TESTS_FORWARDING_FORMAT_H_

#include <string>
#include <vector>

#include "formats.h"

namespace tables {

// Every override looks up a built-in format with Real and makes the same call with the same
// arguments, returning its result unchanged, so a subclass overrides only what its test changes
// and inherits forwarding for the rest. StoreKeywordLine, which KeywordLineStore in the header
// parameter test overrides, is not forwarded here, so a subclass that leaves it alone gets
// StorageFormat's own version.
class ForwardingFormat : public StorageFormat {
 public:
  // The description goes to StorageFormat; fallback_type picks the built-in format for the
  // operations that have no table to dispatch on, for example kRowOrdered for FailingFormat and
  // kTextTable for KeywordLineStore.
  ForwardingFormat(std::string what, int fallback_type)
      : StorageFormat(std::move(what)), fallback_type_(fallback_type) {}

  // Operations given a table dispatch on table.type at each call, not on fallback_type_, so one
  // forwarding format sends a row-ordered table and a text table to different built-in formats.
  void OpenExisting(Table& table) override { Real(table.type).OpenExisting(table); }
  void ReadSize(Table& table) override { Real(table.type).ReadSize(table); }
  void ReadColumns(Table& table) override { Real(table.type).ReadColumns(table); }
  void Create(Table& table) override { Real(table.type).Create(table); }
  void DiscardNew(Table& table) override { Real(table.type).DiscardNew(table); }
  void Release(Table& table) override { Real(table.type).Release(table); }
  void Close(Table& table) override { Real(table.type).Close(table); }
  void Flush(Table& table) override { Real(table.type).Flush(table); }
  void SetFileOption(Table& table, long option, long value) override {
    Real(table.type).SetFileOption(table, option, value);
  }
  long BufferSize(Table& table) override { return Real(table.type).BufferSize(table); }
  void Resync(Table& table) override { Real(table.type).Resync(table); }
  bool FlushableAfterCutShortCall(const Table& table) override {
    return Real(table.type).FlushableAfterCutShortCall(table);
  }
  std::string BracketPart(const Table& table) override {
    return Real(table.type).BracketPart(table);
  }
  void PlaceData(Table& table) override { Real(table.type).PlaceData(table); }
  bool Allocates(const Table& table, Allocation allocation) override {
    return Real(table.type).Allocates(table, allocation);
  }
  bool PrepareResize(Table& table) override { return Real(table.type).PrepareResize(table); }
  Allocations AllowedAllocations(const Table& table, const Allocations& wanted) override {
    return Real(table.type).AllowedAllocations(table, wanted);
  }
  // The old sizes pass through untouched; RecordingFormat overrides this one to count calls and
  // keep the last OldSizes instead of reorganising the file.
  void Resize(Table& table, const OldSizes& old) override { Real(table.type).Resize(table, old); }
  void FinishResize(Table& table) override { Real(table.type).FinishResize(table); }
  void SetSubtype(Table& table, long value) override { Real(table.type).SetSubtype(table, value); }
  std::uint64_t ChangesMade(Table& table) override { return Real(table.type).ChangesMade(table); }
  void ChangeFailed(Table& table) override { Real(table.type).ChangeFailed(table); }
  // sizes_changed is passed as given, so the built-in format decides on its own whether a change
  // that altered sizes needs more work.
  void ChangeDone(Table& table, bool sizes_changed) override {
    Real(table.type).ChangeDone(table, sizes_changed);
  }
  bool HoldsArrays(const Table& table) override { return Real(table.type).HoldsArrays(table); }
  bool NamesColumnsByNumber(const Table& table) override {
    return Real(table.type).NamesColumnsByNumber(table);
  }
  bool KeepsOffsetsOf(const Table& table, const Table& templ) override {
    return Real(table.type).KeepsOffsetsOf(table, templ);
  }
  void PlaceColumn(Table& table, Column& column, int& row_length) override {
    Real(table.type).PlaceColumn(table, column, row_length);
  }
  void WriteNewColumns(Table& table, int first, int n, int old_rowlen) override {
    Real(table.type).WriteNewColumns(table, first, n, old_rowlen);
  }
  void Rename(Table& table, Column& column) override { Real(table.type).Rename(table, column); }
  void SetUnits(Table& table, Column& column) override { Real(table.type).SetUnits(table, column); }
  void SetFormat(Table& table, Column& column) override {
    Real(table.type).SetFormat(table, column);
  }
  std::vector<int> ArrayDimensions(Table& table, Column& column) override {
    return Real(table.type).ArrayDimensions(table, column);
  }
  void SetArrayDimensions(Table& table, Column& column, const std::vector<int>& axes) override {
    Real(table.type).SetArrayDimensions(table, column, axes);
  }
  bool CopiesByBytes(const Table& table) override { return Real(table.type).CopiesByBytes(table); }
  bool ExtendsBeforeCopy(const Table& table) override {
    return Real(table.type).ExtendsBeforeCopy(table);
  }
  // RenameFile, CopyOutputName and CheckDeletable work on names, so they go to the fallback type's
  // format; CopyOutputName passes the input table in along, but in.type plays no part in choosing
  // the format.
  bool RenameFile(const std::string& from, const std::string& to) override {
    return Real(fallback_type_).RenameFile(from, to);
  }
  std::string CopyOutputName(const std::string& out_name, bool bracketed, Table& in,
                             const std::string& in_file) override {
    return Real(fallback_type_).CopyOutputName(out_name, bracketed, in, in_file);
  }
  void CheckDeletable(const std::string& name, bool names_one_table) override {
    Real(fallback_type_).CheckDeletable(name, names_one_table);
  }
  // Cells takes no table either and goes to the fallback type; FailingFormat, RecordingFormat and
  // KeywordLineStore still override it to return the row-ordered or text format's cells directly.
  TableCells& Cells() override { return Real(fallback_type_).Cells(); }
  std::string DeleteFromFile(Table& table) override {
    return Real(table.type).DeleteFromFile(table);
  }
  void AddHeaderValue(Table& table, const std::string& keyword, int type,
                      const ElementValue& value) override {
    Real(table.type).AddHeaderValue(table, keyword, type, value);
  }
  void ReplaceHeaderValue(Table& table, int n, const std::string& keyword, int type,
                          const ElementValue& value) override {
    Real(table.type).ReplaceHeaderValue(table, n, keyword, type, value);
  }
  void GetHeaderValue(Table& table, const std::string& keyword, ElementValue& value,
                      const char* operation) override {
    Real(table.type).GetHeaderValue(table, keyword, value, operation);
  }
  int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                            const std::string& value) override {
    return Real(table.type).AppendHeaderParameter(table, keyword, type, value);
  }
  void PutHeaderParameter(Table& table, int n, const std::string& keyword, int type,
                          const std::string& value) override {
    Real(table.type).PutHeaderParameter(table, n, keyword, type, value);
  }
  HeaderParameter GetHeaderParameter(Table& table, int n) override {
    return Real(table.type).GetHeaderParameter(table, n);
  }
  int FindHeaderKeyword(Table& table, const std::string& keyword) override {
    return Real(table.type).FindHeaderKeyword(table, keyword);
  }
  std::string GetHeaderComment(Table& table, const std::string& keyword) override {
    return Real(table.type).GetHeaderComment(table, keyword);
  }
  void PutHeaderComment(Table& table, const std::string& keyword,
                        const std::string& comment) override {
    Real(table.type).PutHeaderComment(table, keyword, comment);
  }
  // Chosen by the output table's type, because the header is written into out; copying from a text
  // table into a row-ordered one runs the row-ordered format's CopyHeader.
  void CopyHeader(Table& in, Table& out) override { Real(out.type).CopyHeader(in, out); }
  std::string ReadParameterRecord(Table& table, int n) override {
    return Real(table.type).ReadParameterRecord(table, n);
  }
  void WriteParameterRecord(Table& table, int n, const std::string& record) override {
    Real(table.type).WriteParameterRecord(table, n, record);
  }
  // The built-in format's pointer is returned as is, whatever it is.
  records::RecordStore* ParameterRecords(const Table& table) override {
    return Real(table.type).ParameterRecords(table);
  }

 private:
  // The built-in format is looked up again on every call and no reference is kept, so
  // fallback_type_ is the only state this class adds.
  static StorageFormat& Real(int type) { return BuiltInFormatFor(type); }
  // Set once by the constructor; read only by RenameFile, CopyOutputName, CheckDeletable and
  // Cells.
  int fallback_type_;
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_TESTS_FORWARDING_FORMAT_H_
