// The seam between the access core and the storage formats. The core
// dispatches on the table type (row-ordered and column-ordered binary files,
// text tables, FITS tables) to one StorageFormat each; the binary-file head
// (size record, column records, null row) is the binary folder's (head.h),
// which the core still calls for binary tables.
//
// Every operation has a default that fails with a clear table error, so a
// format that has not landed yet never answers with made-up data. A format
// overrides what it supports and is returned by its accessor below, each
// defined once in the library.
#ifndef KELM_TABLES_CORE_FORMATS_H_
#define KELM_TABLES_CORE_FORMATS_H_

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "descriptor.h"

namespace tables {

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

  // Opening an existing table. Text: the core has opened the file (word 0);
  // ReadWhole reads it into memory. FITS: OpenExisting opens the extension,
  // ReadSize reads its sizes and ReadColumns its column descriptors.
  virtual void OpenExisting(Table& table);
  virtual void ReadSize(Table& table);
  virtual void ReadColumns(Table& table);
  virtual void ReadWhole(Table& table);
  // Creating the file of a prepared table.
  virtual void Create(Table& table);
  // Closing: text tables write back what changed and release their store;
  // FITS tables close the extension.
  virtual void Close(Table& table);
  // A flush point of an open table (text and FITS tables; binary tables'
  // are the core's): what it holds reaches its file.
  virtual void Flush(Table& table);
  // Another handle of the same file changed the table (FITS): the
  // descriptor takes its sizes and columns again.
  virtual void Resync(Table& table);
  // Writing the sizes and one column's definition (FITS).
  virtual void WriteSize(Table& table);
  virtual void WriteColumn(Table& table, Column& column);
  // Reorganising after an allocation change; the old values are passed.
  struct OldSizes {
    int maxpar, maxcols, ncols, allrowlen, rowlen, allrows;
  };
  virtual void Resize(Table& table, const OldSizes& old);
  // Writing columns just added (count `n`, from column `first`).
  virtual void WriteNewColumns(Table& table, int first, int n, int old_rowlen);
  // A column added to an open text table gets its value store.
  virtual void AddColumnStore(Table& table, Column& column);
  // Column renames, units and print formats (FITS header).
  virtual void Rename(Table& table, Column& column);
  virtual void SetUnits(Table& table, Column& column);
  virtual void SetFormat(Table& table, Column& column);
  // Array dimensions (FITS).
  virtual std::vector<int> ArrayDimensions(Table& table, Column& column);
  virtual void SetArrayDimensions(Table& table, Column& column,
                                  const std::vector<int>& axes);
  // Buffer size of the table's file (FITS).
  virtual long BufferSize(Table& table);
  // Text tables: stores keyword line n (0 appends); the store keeps the
  // count of header parameters in use.
  virtual void StoreKeywordLine(Table& table, int n, const std::string& line);

  // FITS tables keep header parameters as header cards.
  struct HeaderParameter {
    std::string keyword;
    int type = 0;
    std::string value, comment;
  };
  // Adds or replaces a keyword's value (double, real, int, boolean, text).
  virtual void PutHeaderValue(Table& table, const std::string& keyword,
                              const ElementValue& value);
  // A keyword's value in the type `value` holds; error 61 when missing.
  virtual void GetHeaderValue(Table& table, const std::string& keyword,
                              ElementValue& value);
  virtual int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                                    const std::string& value);
  virtual void PutHeaderParameter(Table& table, int n, const std::string& keyword,
                                  int type, const std::string& value);
  virtual HeaderParameter GetHeaderParameter(Table& table, int n);
  virtual int FindHeaderKeyword(Table& table, const std::string& keyword);
  virtual std::string GetHeaderComment(Table& table, const std::string& keyword);
  virtual void PutHeaderComment(Table& table, const std::string& keyword,
                                const std::string& comment);
  // Copies every header parameter of `in` to `out` (either may be FITS).
  virtual void CopyHeader(Table& in, Table& out);

  // For a format that changes its files outside the file transactions
  // (FITS): a count that grows with every change it may have made, and the
  // notice that a call which made some failed, so that none of the changes
  // since the file was opened may reach it.
  virtual std::uint64_t ChangesMade(Table& table);
  virtual void ChangeFailed(Table& table);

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

// The format that serves a table type (11 to 14), as the core reaches it.
StorageFormat& FormatFor(int type);
// The format of a table's type; error 81 with "<operation>:  table type is
// messed up" for an unknown type.
StorageFormat& FormatOf(const Table& table, const char* operation);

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
};

// ---- Row selector ---------------------------------------------------------
// Compiles a row-selector text and evaluates it over the table; returns the
// selected rows and their count.
std::shared_ptr<RowSet> SelectRows(Table& table, const std::string& selector,
                                   int& count);

}  // namespace tables

#endif  // KELM_TABLES_CORE_FORMATS_H_
