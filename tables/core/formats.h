// The seam between the access core and the storage formats: one interface,
// StorageFormat, that each of the four formats (row-ordered and
// column-ordered binary files, text tables, FITS tables) implements whole.
// The core reaches a table's format through FormatOf and never asks which
// format it is; the type chooses the format here (formats.cc) and nowhere
// else. What two formats share lives below the interface: the binary head
// in tables/binary (BinaryFormat); in tables/shared, the parameter records
// of binary and text tables and the cell-by-cell base of text and FITS.
//
// An operation that means nothing to a format is a no-op there, or the
// error the caller has always had.
#ifndef KELM_TABLES_CORE_FORMATS_H_
#define KELM_TABLES_CORE_FORMATS_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "descriptor.h"

namespace tables {

namespace records {
class RecordStore;
}

// One element in one of the six value types callers read and write: double,
// real, int (32-bit), short, boolean and text. The alternative held says
// which type is wanted or given.
using ElementValue =
    std::variant<double, float, std::int32_t, std::int16_t, bool, std::string>;

class TableCells;  // cell_access.h

class StorageFormat {
 public:
  explicit StorageFormat(std::string what) : what_(std::move(what)) {}
  virtual ~StorageFormat() = default;

  // ---- Opening, creating, closing -------------------------------------------
  // Opening an existing table, in three steps the core runs in this order:
  // OpenExisting opens its file (the name as the type detection found it),
  // ReadSize takes the counts and allocations from it, ReadColumns the
  // column descriptors (the core has made one empty descriptor for each
  // column in use; a text table reads its whole file here).
  virtual void OpenExisting(Table& table) = 0;
  virtual void ReadSize(Table& table) = 0;
  virtual void ReadColumns(Table& table) = 0;
  // Creating the file of a prepared table. On failure the core puts the
  // descriptor back and lets go of a file the format opened (DiscardNew).
  virtual void Create(Table& table) = 0;
  // A file a failed call opened for the table: the file transaction removes
  // it, its handle goes here.
  virtual void DiscardNew(Table& table) = 0;
  // What a table that failed to open holds of its file is given back.
  virtual void Release(Table& table) = 0;
  // Closing: what the table holds reaches its file and the file is closed.
  // Every step is tried even when an earlier one failed; the first error
  // is raised at the end.
  virtual void Close(Table& table) = 0;
  // tbtflu: a flush point of an open table (errors for a table that is not
  // open or is read-only, where the format has them).
  virtual void Flush(Table& table) = 0;
  // tbtfst: a file option (buffer size, I/O advice) for the table's file,
  // which the core has checked is open.
  virtual void SetFileOption(Table& table, long option, long value) = 0;
  // tbpsta: buffer size of the table's file.
  virtual long BufferSize(Table& table) = 0;
  // Another handle of the same file changed its head: the descriptor takes
  // its sizes and columns again.
  virtual void Resync(Table& table) = 0;
  // A table that a call ended inside (the process ended during it) is
  // still written at the process end only when the call's file transaction
  // undid everything the call changed in it.
  virtual bool FlushableAfterCutShortCall(const Table& table) = 0;
  // The part of a table's full name after the file name ("[...]").
  virtual std::string BracketPart(const Table& table) = 0;

  // ---- Sizes and allocations ------------------------------------------------
  // Sets where the table's data start from its allocations.
  virtual void PlaceData(Table& table) = 0;
  // Which allocations a caller may set by their own codes: the row length
  // (tbcchg) and the rows (tbrchg).
  enum class Allocation { kRowLength, kRows };
  virtual bool Allocates(const Table& table, Allocation allocation) = 0;
  struct Allocations {
    int maxpar, maxcols, allrowlen, allrows;
  };
  // Before a change of allocations: false where the table's allocations
  // cannot change now; what the file must hold first is written.
  virtual bool PrepareResize(Table& table) = 0;
  // The allocations the format takes of those wanted.
  virtual Allocations AllowedAllocations(const Table& table, const Allocations& wanted) = 0;
  // Reorganising after an allocation change; the old values are passed.
  struct OldSizes {
    int maxpar, maxcols, ncols, allrowlen, rowlen, allrows;
  };
  virtual void Resize(Table& table, const OldSizes& old) = 0;
  // After Resize: the file's head takes the new sizes.
  virtual void FinishResize(Table& table) = 0;
  // tbpset 9: the text subtype (other formats have none).
  virtual void SetSubtype(Table& table, long value) = 0;
  // One call that may change the table: a count that grows with every
  // change it may have made outside the file transactions (FITS), the
  // notice that a call which made some failed, so that none of the changes
  // since the file was opened may reach it, and the end of a call that
  // completed (`sizes_changed`: its counts or allocations changed).
  virtual std::uint64_t ChangesMade(Table& table) = 0;
  virtual void ChangeFailed(Table& table) = 0;
  virtual void ChangeDone(Table& table, bool sizes_changed) = 0;

  // ---- Column definitions ----------------------------------------------------
  // Whether a column may hold an array of elements.
  virtual bool HoldsArrays(const Table& table) = 0;
  // Whether a column name that is a whole number names the column of that
  // number.
  virtual bool NamesColumnsByNumber(const Table& table) = 0;
  // Whether a prepared table copying `templ` (of this format too) keeps the
  // template's column offsets.
  virtual bool KeepsOffsetsOf(const Table& table, const Table& templ) = 0;
  // A column just added to the descriptor gets its place: its offset in a
  // row, or its value store. `row_length` is the sum of the field lengths
  // of the columns before it, or -1 when not yet known (the format may
  // keep it up to date for the next column).
  virtual void PlaceColumn(Table& table, Column& column, int& row_length) = 0;
  // Writing columns just added (count `n`, from column `first`).
  virtual void WriteNewColumns(Table& table, int first, int n, int old_rowlen) = 0;
  // Column renames, units and print formats of an open table's columns.
  virtual void Rename(Table& table, Column& column) = 0;
  virtual void SetUnits(Table& table, Column& column) = 0;
  virtual void SetFormat(Table& table, Column& column) = 0;
  // Array dimensions.
  virtual std::vector<int> ArrayDimensions(Table& table, Column& column) = 0;
  virtual void SetArrayDimensions(Table& table, Column& column,
                                  const std::vector<int>& axes) = 0;

  // ---- Whole tables ------------------------------------------------------------
  // Whether a copy to a new table of the same format takes the input file's
  // bytes whole (ReadSize then reads the copied head).
  virtual bool CopiesByBytes(const Table& table) = 0;
  // Whether a converting copy into this format makes the output's rows
  // before it writes them.
  virtual bool ExtendsBeforeCopy(const Table& table) = 0;
  // Renames a whole table file (as the type detection names it) in one
  // step of the host where it can: false where it cannot.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  // The name a copy into this format opens its output by, given the name
  // asked for (`bracketed`: with a bracket part) and the input table.
  virtual std::string CopyOutputName(const std::string& out_name, bool bracketed, Table& in,
                                     const std::string& in_file) = 0;
  // tbtdel: refused before anything changes where the name does not name one
  // table; then, the table open, what goes before its close, and the file to
  // delete after it (empty: none).
  virtual void CheckDeletable(const std::string& name, bool names_one_table) = 0;
  virtual std::string DeleteFromFile(Table& table) = 0;

  // ---- Header parameters ----------------------------------------------------
  // The access core has made the checks every format shares (a read-only
  // table, a number or boolean under a history-or-comment keyword,
  // parameter numbers beyond the allocation) and marks the table modified.
  struct HeaderParameter {
    std::string keyword;
    int type = 0;
    std::string value, comment;
  };
  // tbhad?: adds the parameter, or gives the one there the value (`type`
  // is the family's data type).
  virtual void AddHeaderValue(Table& table, const std::string& keyword, int type,
                              const ElementValue& value) = 0;
  // tbhpt?: parameter n, which the core found by its keyword, takes the value.
  virtual void ReplaceHeaderValue(Table& table, int n, const std::string& keyword, int type,
                                  const ElementValue& value) = 0;
  // tbhgt?: a keyword's value in the type `value` holds; error 61 naming
  // `operation` when missing.
  virtual void GetHeaderValue(Table& table, const std::string& keyword, ElementValue& value,
                              const char* operation) = 0;
  // tbhanp: appends a parameter; returns its number.
  virtual int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                                    const std::string& value) = 0;
  // tbhpnp, tbhgnp, tbhfkw.
  virtual void PutHeaderParameter(Table& table, int n, const std::string& keyword,
                                  int type, const std::string& value) = 0;
  virtual HeaderParameter GetHeaderParameter(Table& table, int n) = 0;
  virtual int FindHeaderKeyword(Table& table, const std::string& keyword) = 0;
  // tbhgcm / tbhpcm (a comment not empty; the format marks the table
  // modified where the comment changed it).
  virtual std::string GetHeaderComment(Table& table, const std::string& keyword) = 0;
  virtual void PutHeaderComment(Table& table, const std::string& keyword,
                                const std::string& comment) = 0;
  // tbhcal: copies every header parameter of `in` to `out`, a table of this
  // format.
  virtual void CopyHeader(Table& in, Table& out) = 0;
  // tbhrpr / tbhwpr: parameter record n as stored.
  virtual std::string ReadParameterRecord(Table& table, int n) = 0;
  virtual void WriteParameterRecord(Table& table, int n, const std::string& record) = 0;
  // The records a format keeps its header parameters in (parameter_records.h),
  // so that a copy between two such formats copies records; nullptr for a
  // format that keeps them otherwise.
  virtual records::RecordStore* ParameterRecords(const Table& table) = 0;

  // Text tables: stores keyword line n (0 appends); the store keeps the
  // count of header parameters in use. A test stand-in may serve it.
  virtual void StoreKeywordLine(Table& table, int n, const std::string& line);

  const std::string& what() const { return what_; }

  // ---- Cells
  // How the format reads and writes the cells of its tables (cell_access.h):
  // element, column, row and array transfers, empty rows, undefined rows
  // and cells, row shifts, deletions, swaps and copies.
  virtual TableCells& Cells() = 0;

 protected:
  [[noreturn]] void Unsupported(const char* operation) const;

 private:
  std::string what_;
};

StorageFormat& RowOrderedFormat();
StorageFormat& ColumnOrderedFormat();
StorageFormat& TextFormat();
StorageFormat& FitsFormat();

// The format that serves a table type (11 to 14), as the core reaches it;
// error 81 "table type is messed up" for another type.
StorageFormat& FormatFor(int type);
// The same, or nullptr for a type no format serves.
StorageFormat* FormatIfKnown(int type);
// The library's own format of a type, whatever a test put in its place.
StorageFormat& BuiltInFormatFor(int type);
// The format of a table's type; error 81 with "<operation>:  table type is
// messed up" for an unknown type.
StorageFormat& FormatOf(const Table& table, const char* operation);

// The bracket part of a table named with an extension number ("[n]"); empty
// for one named without.
std::string HduBracket(const Table& table);

namespace format_choice {
// The format serving each type, once chosen (or put in place by a test);
// every cell call looks its format up here.
extern StorageFormat* serving[kFitsTable - kRowOrdered + 1];
// Chooses (and keeps) the format of a type not yet looked up.
StorageFormat* Choose(int type);
[[noreturn]] void RefuseType(const char* operation);
inline StorageFormat* Serving(int type) {
  const unsigned slot = static_cast<unsigned>(type - kRowOrdered);
  if (slot > static_cast<unsigned>(kFitsTable - kRowOrdered)) return nullptr;
  StorageFormat* format = serving[slot];
  return format != nullptr ? format : Choose(type);
}
// The cells of the format serving each type, kept beside it so that a cell
// call reaches them in one load; null until first asked for.
extern TableCells* serving_cells[kFitsTable - kRowOrdered + 1];
TableCells* ChooseCells(int type);
inline TableCells* CellsServing(int type) {
  const unsigned slot = static_cast<unsigned>(type - kRowOrdered);
  if (slot > static_cast<unsigned>(kFitsTable - kRowOrdered)) return nullptr;
  TableCells* cells = serving_cells[slot];
  return cells != nullptr ? cells : ChooseCells(type);
}
}  // namespace format_choice

inline StorageFormat* FormatIfKnown(int type) { return format_choice::Serving(type); }

inline StorageFormat& FormatFor(int type) {
  StorageFormat* format = format_choice::Serving(type);
  if (format == nullptr) [[unlikely]] format_choice::RefuseType(nullptr);
  return *format;
}

inline StorageFormat& FormatOf(const Table& table, const char* operation) {
  StorageFormat* format = format_choice::Serving(table.type);
  if (format == nullptr) [[unlikely]] format_choice::RefuseType(operation);
  return *format;
}

// For tests: a format of the test's own serves a table type while this
// object lives, so that the core's dispatch and its undoing of failed
// format work can be tested whatever the real formats do.
class ScopedFormatOverride {
 public:
  ScopedFormatOverride(int type, StorageFormat& format);
  ~ScopedFormatOverride();
  ScopedFormatOverride(const ScopedFormatOverride&) = delete;
  ScopedFormatOverride& operator=(const ScopedFormatOverride&) = delete;

 private:
  int type_;
  StorageFormat* previous_;
  TableCells* previous_cells_;
};

// ---- Row selector ---------------------------------------------------------
// Compiles a row-selector text and evaluates it over the table; returns the
// selected rows and their count.
std::shared_ptr<RowSet> SelectRows(Table& table, const std::string& selector,
                                   int& count);

}  // namespace tables

#endif  // KELM_TABLES_CORE_FORMATS_H_
