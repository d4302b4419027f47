// The table descriptor and the column descriptor, and the handles by which
// callers outside the library name them.
//
// The word numbers in the comments are the stable numbering of the
// descriptor's fields that the whole library documents itself by.
#ifndef KELM_TABLES_CORE_DESCRIPTOR_H_
#define KELM_TABLES_CORE_DESCRIPTOR_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tables {

using Handle = std::int64_t;

// Table type codes.
enum TableType : int {
  kRowOrdered = 11, kColumnOrdered = 12, kTextTable = 13, kFitsTable = 14,
};
// Subtypes.
enum TableSubtype : int {
  kBinarySubtype = 1000, kSimpleText = 1301, kTextWithDefinitions = 1302,
  kFitsAscii = 1401, kFitsBinary = 1402, kFitsPrimary = 1403,
};
// Column data type codes; text of n characters is -n.
enum DataType : int {
  kBoolean = 1, kOldCharacter = 2, kShort = 3, kInt = 4, kReal = 6,
  kDouble = 7,
};
constexpr int kMaxTextWidth = 1022;
// The most columns a table holds in use: a binary table file's head naming
// more, or a text table defining more, is refused at open. Only a damaged
// or hostile file has more, and each costs some kilobytes of memory.
constexpr int kMaxColumns = 1 << 15;
constexpr std::size_t kColumnTextMax = 79;  // name, units, print format
constexpr std::size_t kNameMax = 255;       // table name strings
constexpr std::size_t kSelectorMax = 1023;  // row and column selector texts

// Column descriptor.
struct Column {
  Column();
  ~Column();
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;
  // A fresh descriptor (own handle) with this one's content.
  std::unique_ptr<Column> Clone() const;

  Handle handle = 0;
  int number = 0;        // 0: 1 to the column count, in order of definition
  std::int64_t offset = 0;  // 1: 2-byte units within a row; text tables: store
  int length = 0;        // 2: field length, 2-byte units
  int type = 0;          // 3: data type code
  int stored_type = 0;   // 4: data type as stored in the file
  int nelem = 1;         // 5: element count
  double scale = 1.0;    // 6-7
  double zero = 0.0;     // 8-9
  std::string name;      // 10-49, at most 79 characters
  std::string units;     // 50-89
  std::string format;    // 90-129
  // A column read from a FITS file: its raw TNULL there (none when it has
  // none), kept by the copies made of the descriptor, so that a FITS copy
  // gets the TNULL its source has.
  bool fits_null_known = false;
  std::optional<std::int64_t> fits_null;
  // Storage formats may keep per-column state here.
  std::shared_ptr<void> format_state;
};

// One axis of a column selection: first, last and increment.
struct AxisRange {
  int first = 1;
  int last = 1;
  int increment = 1;
};

// Column selector descriptor: one selected column and its array section.
struct ColumnSelector {
  ColumnSelector();
  ~ColumnSelector();
  ColumnSelector(const ColumnSelector&) = delete;
  ColumnSelector& operator=(const ColumnSelector&) = delete;

  Handle handle = 0;
  Column* column = nullptr;        // word 0
  int kept_axes = 0;               // word 1: axes less trailing ones of length <= 1
  std::vector<AxisRange> axes;     // one per axis of the column
};

struct RowSet;  // selected rows; defined with the row selector

// Table descriptor.
struct Table {
  Table();
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  Handle handle = 0;
  // The process that opened it: a child forked later neither uses it nor
  // writes it out at its end (process_end.h).
  int opener = 0;
  std::int64_t file = 0;      // 0: file descriptor (FITS: file reference)
  std::int64_t fits_word = 0; // 1
  std::string name;           // 2: table file name (less the bracket part)
  std::string expanded_name;  // 3: with logical directories expanded
  int type = 0;               // 4
  int subtype = kBinarySubtype;  // 5
  int npar = 0;               // 6: header parameters in use
  int maxpar = 5;             // 7: header parameters allocated
  int nrows = 0;              // 8
  int allrows = 100;          // 9
  int ncols = 0;              // 10
  int maxcols = 5;            // 11
  int rowlen = 0;             // 12: row length in use, 2-byte units
  int allrowlen = 0;          // 13: row length allocated, 2-byte units
  int version = 3;            // 14
  int data_start = 0;         // 15: 2-byte units, counted from 1
  int mode = 0;               // 16
  bool open = false;          // 17: the table's file is open
  bool readonly = false;      // 18
  bool modified = false;      // 19
  bool fits_null_row_valid = false;  // 20
  // 21: one row of stored undefined values, file byte order (row-ordered
  // tables open for writing; FITS tables keep their prepared row here).
  std::vector<std::uint8_t> null_row;
  // 22: columns-allocated entries; the first ncols are set.
  std::vector<std::unique_ptr<Column>> columns;
  int hdu = -1;               // 23
  int extver = -1;            // 24
  int overwrite = 0;          // 25
  int spare = 0;              // 26
  std::string extname;        // 27
  bool row_selection = false; // 28
  int nselrows = 0;           // 29
  std::shared_ptr<RowSet> rowset;  // 30
  bool column_selection = false;   // 31
  int nselcols = 0;           // 32
  int selcap = 0;             // 33
  std::vector<std::unique_ptr<ColumnSelector>> selectors;  // 34
  std::string comment_buffer; // 35 (text tables)
  int comment_capacity = 0;   // 36
  std::vector<std::string> keyword_lines;  // 37 (text tables)
  // Storage formats may keep per-table state here (text store, FITS unit).
  std::shared_ptr<void> format_state;
  // Binary and FITS tables: a count of changes to the file's head, shared
  // by every handle of the file (its pager's), and the count this
  // descriptor last read or wrote the head at; another handle's change
  // makes it read the head again (head.h).
  std::shared_ptr<std::uint64_t> head_version;
  std::uint64_t head_seen = 0;

  bool IsBinary() const { return type == kRowOrdered || type == kColumnOrdered; }
  // The rows a caller sees: the selected rows under a row selection.
  int SelectedRows() const { return row_selection ? nselrows : nrows; }
};

// ---- Handles -----------------------------------------------------------------
// Handles are never 0 and are not reused within a process. A handle that names
// nothing (0, closed, or never issued) is error 1, and so is a table another
// process opened (a forked child's inherited handle: its parent writes that
// table, and the child may neither read nor change it). A binary or FITS
// table is brought up to date with its file's head when another handle
// changed it.
Table& TableOf(Handle handle);
Column& ColumnOf(Handle handle);
ColumnSelector& SelectorOf(Handle handle);
Table* FindTable(Handle handle);      // nullptr when none
// Empties the cache of tables looked up last: a forked child's first act, so
// that every table it names is checked for the process that opened it.
void ForgetRecentTables();
Column* FindColumn(Handle handle);

// Registers a new table; the registry owns it until ReleaseTable.
Table& AdoptTable(std::unique_ptr<Table> table);
std::unique_ptr<Table> ReleaseTable(Handle handle);
// The handles of every table the registry holds, oldest first.
std::vector<Handle> TableHandles();

}  // namespace tables

#endif  // KELM_TABLES_CORE_DESCRIPTOR_H_
