/*
 * Opens, creates, closes and copies table descriptors by handing each step to the table's storage
 * format, and undoes partial work when a step fails. OpenTable parses the name, then either opens
 * an existing file (OpenExistingTable, then ApplySelectors) or prepares a new descriptor, copying
 * a template's columns through CopyTemplate for a new copy. On a failed open, ReleaseFiles gives
 * back the file while the unique_ptr frees the descriptor. CreateTable and CloseTable run inside a
 * FileTransaction that is committed only after the format's work succeeds.
 */
#include "lifecycle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "columns.h"
#include "file_transaction.h"
#include "first_error.h"
#include "formats.h"
#include "iraf_adapter.h"
#include "link_path.h"
#include "parameters.h"
#include "selectors.h"
#include "table_error.h"
#include "table_name.h"

namespace tables {
namespace {

// Gives back what a half-opened table holds in the outside world (its file);
// the descriptor's memory goes with the descriptor.
void ReleaseFiles(Table& table) {
  // Any error from Release is dropped, so the caller's original exception is the one that
  // propagates.
  FirstError ignored;
  ignored.Attempt([&] { FormatOf(table, "tbtopn").Release(table); });
  table.file = 0;
  table.open = false;
}

// An existing table's file that did not open: the host's reason and the
// file's name where it is there (or cannot be looked at), the library's
// own message where nothing has its name.
[[noreturn]] void RefuseUnopened(const std::string& file, int mode) {
  const bool writing = mode == iraf::kReadWrite;
  // Tries the name as given, then with ".tab". A candidate that is absent, or that opens now, is
  // skipped so that a later candidate can give the reason.
  for (const std::string& name : {file, file + ".tab"}) {
    const std::string host_name = iraf::HostName(name);
    // A link the library does not follow is what keeps the table from it.
    if (const host::LinkEnd end = host::ResolveLinks(host_name); !end.refused_link.empty()) {
      Fail(kErrBadArgument, "cannot open " + name + ": " + host::LinkRefusal(end.refused_link));
    }
    struct stat st {};
    int error = 0;
    if (::stat(host_name.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) continue;
      error = errno;
    } else if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
    } else {
      host::Fault("open");
      // O_NONBLOCK keeps a probe of a FIFO or device from blocking. Success means this name is not
      // the cause, so the descriptor is closed at once.
      const int fd = ::open(host_name.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        continue;
      }
      error = errno;
    }
    Fail(kErrBadArgument, "cannot open " + name + (writing ? " for writing: " : " for reading: ") +
                              host::ErrorText(error));
  }
  // Reached only when no candidate had a reason of its own, for example when both names are
  // absent.
  Fail(kErrBadArgument, "tbtopn:  Table file does not exist or cannot be opened.");
}

}  // namespace

Handle OpenTable(const std::string& name, int mode, Handle templ) {
  auto table = std::make_unique<Table>();
  TableName parts;
  if (ParseTableName(name, kNameMax, kSelectorMax, parts) == 0) {
    Fail(kErrBadArgument, "tbtopn:  Table name is null or blank.");
  }
  table->name = parts.file;
  table->extname = parts.extname;
  table->extver = parts.extver;
  table->hdu = parts.hdu;
  table->overwrite = parts.overwrite;
  table->expanded_name = iraf::ExpandName(parts.file);
  bool exists = false;
  table->type = DetectTableType(parts.file, exists, mode == iraf::kReadWrite);
  table->mode = mode;
  table->readonly = mode == iraf::kReadOnly;
  // Only read-only and read-write modes open a file; every other mode starts an empty descriptor
  // or fails below.
  bool existing = mode == iraf::kReadOnly || mode == iraf::kReadWrite;
  if (!existing &&
      (!parts.row_selector.empty() || !parts.column_selector.empty())) {
    Fail(kErrBadArgument,
         "tbtopn:  Row and column selectors may only be used with existing tables.");
  }

  if (existing) {
    if (!exists) RefuseUnopened(parts.file, mode);
    try {
      OpenExistingTable(*table);
      ApplySelectors(*table, parts.row_selector, parts.column_selector);
    } catch (...) {
      // Releases the half-opened file before rethrowing. The descriptor itself is freed when
      // `table` goes out of scope.
      ReleaseFiles(*table);
      throw;
    }
  } else if (mode == iraf::kNewFile || mode == iraf::kTempFile ||
             mode == iraf::kNewCopy) {
    Table* source = mode == iraf::kNewCopy ? &TableOf(templ) : nullptr;
    // Only a new copy takes maxcols from the template, so that the column slots are sized before
    // PlaceData runs.
    if (source != nullptr) table->maxcols = source->maxcols;
    table->columns.resize(table->maxcols);
    FormatOf(*table, "tbtopn").PlaceData(*table);
    if (source != nullptr) {
      // The descriptor proceeds as a new file, with its columns taken from the template.
      table->mode = iraf::kNewFile;
      CopyTemplate(*table, *source);
    }
    if (table->name == "STDOUT" || table->name == "STDERR") table->type = kTextTable;
  } else {
    Fail(kErrOpenMode, "tbtopn:  the specified I/O mode is not supported for a table");
  }
  return AdoptTable(std::move(table)).handle;
}

void OpenExistingTable(Table& table) {
  StorageFormat& format = FormatOf(table, "tbtopn");
  format.OpenExisting(table);
  // Marked open before ReadSize, so a later failure still lets the format's Release see an open
  // file.
  table.open = true;
  format.ReadSize(table);

  table.columns.clear();
  // Holds at least ncols slots, filled with empty columns for ReadColumns; slots past ncols stay
  // null.
  table.columns.resize(std::max(table.maxcols, table.ncols));
  for (int i = 0; i < table.ncols; ++i) {
    table.columns[i] = std::make_unique<Column>();
  }
  format.ReadColumns(table);
}

void ApplySelectors(Table& table, const std::string& rows,
                    const std::string& columns) {
  table.row_selection = false;
  if (!rows.empty()) {
    int count = 0;
    table.rowset = SelectRows(table, rows, count);
    table.nselrows = count;
    table.row_selection = true;
  }
  table.column_selection = false;
  if (!columns.empty()) {
    // Capacity starts at the column count and is passed to OpenColumnSelection by reference.
    table.selcap = table.ncols;
    table.selectors.clear();
    try {
      OpenColumnSelection(table, columns, table.selectors, table.selcap);
    } catch (...) {
      // On failure the selection is emptied and column_selection stays false, so the table reads
      // as unselected.
      table.selectors.clear();
      table.nselcols = 0;
      throw;
    }
    table.nselcols = static_cast<int>(table.selectors.size());
    table.column_selection = true;
  }
}

void CreateTable(Table& table) {
  if (table.open) Fail(kErrBadArgument, "tbtcre:  table is already open");
  // A failed create leaves the descriptor as it was, for the caller to
  // close, and no file behind.
  FileTransaction transaction;
  const SavedSizes sizes(table);
  const std::string name = table.name;
  const std::int64_t file = table.file;
  const int subtype = table.subtype;
  const std::vector<std::uint8_t> null_row = table.null_row;
  StorageFormat& format = FormatOf(table, "tbtcre");
  try {
    format.Create(table);
    transaction.Commit();
  } catch (...) {
    // Discards a file only when Create replaced the previous handle with a nonzero one, so a file
    // that existed beforehand is never discarded.
    if (table.file != file && table.file != 0) {
      FirstError ignored;
      ignored.Attempt([&] { format.DiscardNew(table); });
    }
    sizes.Restore(table);
    table.file = file;
    table.name = name;
    table.subtype = subtype;
    table.null_row = null_row;
    table.open = false;
    throw;
  }
  table.open = true;
  table.modified = true;
}

void CloseTable(Handle handle) {
  if (handle == 0) return;
  TableOf(handle);  // a bad handle is an error, not a no-op
  // The handle is released before Close runs, so it is invalid afterward even if Close fails.
  std::unique_ptr<Table> owned = ReleaseTable(handle);
  Table& table = *owned;
  // What the close writes (a text table, a binary table's size record, a
  // FITS file's changes) reaches the file whole or not at all.
  FileTransaction transaction;
  FirstError error;
  // A descriptor whose type was never one a format serves holds no file
  // but one it names wrongly.
  if (FormatIfKnown(table.type) != nullptr || table.file != 0) {
    error.Attempt([&] { FormatOf(table, "tbtclo").Close(table); });
  }
  table.file = 0;
  owned.reset();
  // The first error surfaces only after the descriptor is freed. Commit is reached only if Raise
  // returns.
  error.Raise();
  transaction.Commit();
}

bool TableAccessible(const std::string& name) {
  try {
    Handle handle = OpenTable(name, iraf::kReadOnly, 0);
    CloseTable(handle);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string FullTableName(const Table& table, std::size_t maxlen) {
  std::string result = table.name.substr(0, maxlen);
  StorageFormat* format = FormatIfKnown(table.type);
  result += format != nullptr ? format->BracketPart(table) : HduBracket(table);
  // Cut twice: a name of 12 characters with maxlen 10 becomes 10 characters plus "[1]", then is
  // cut back to those 10.
  return result.substr(0, maxlen);
}

void FlushTable(Table& table) { FormatOf(table, "tbtflu").Flush(table); }

void SetTableFileOption(Table& table, long option, long value) {
  if (table.file == 0) {
    Fail(kErrNotOpen, "tbtfst:  table must be open to set FIO option");
  }
  FormatOf(table, "tbtfst").SetFileOption(table, option, value);
}

void CopyTemplate(Table& table, Table& templ) {
  // Type is copied only when neither table is FITS; a text template also passes on its subtype.
  if (table.type != kFitsTable && templ.type != kFitsTable) {
    table.type = templ.type;
    if (templ.type == kTextTable) table.subtype = templ.subtype;
  }
  const int n = templ.column_selection ? templ.nselcols : templ.ncols;
  table.maxpar = templ.maxpar;
  table.allrows = templ.allrows;
  table.rowlen = RowLength(templ, 25);
  table.allrowlen = RowLength(templ, 8);
  if (table.maxcols < n) table.maxcols = n;
  FormatOf(table, "tbctpe").PlaceData(table);
  table.columns.clear();
  table.columns.resize(table.maxcols);

  std::int64_t running = 0;
  for (int i = 1; i <= n; ++i) {
    Column* source = ColumnNumber(templ, i);
    if (source == nullptr) Fail(kErrBadArgument, "tbctpe:  template column missing");
    std::unique_ptr<Column> copy = source->Clone();
    // Selected columns are renumbered from 1 and packed. Lengths 8, 4 and 16 get offsets 0, 8 and
    // 12.
    if (templ.column_selection) {
      copy->number = i;
      copy->offset = running;
    }
    running += copy->length;
    table.columns[i - 1] = std::move(copy);
  }
  table.ncols = n;
  // When the format does not keep the template's offsets, every offset is repacked and both row
  // lengths are set to the sum, 28 in the example above.
  if (!FormatOf(table, "tbctpe").KeepsOffsetsOf(table, templ)) {
    std::int64_t offset = 0;
    for (int i = 0; i < n; ++i) {
      table.columns[i]->offset = offset;
      offset += table.columns[i]->length;
    }
    table.rowlen = table.allrowlen = static_cast<int>(offset);
  }
}

}  // namespace tables
