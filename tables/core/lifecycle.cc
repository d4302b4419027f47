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
#include "formats.h"
#include "head.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "link_path.h"
#include "parameters.h"
#include "selectors.h"
#include "table_error.h"
#include "table_name.h"

namespace tables {
namespace {

// Runs each step even when an earlier one failed; the first error is kept
// to be raised once everything is done.
class FirstError {
 public:
  template <class F>
  void Attempt(F&& step) {
    try {
      step();
    } catch (...) {
      if (!first_) first_ = std::current_exception();
    }
  }
  void Raise() {
    if (first_) std::rethrow_exception(first_);
  }
  bool failed() const { return first_ != nullptr; }

 private:
  std::exception_ptr first_;
};

// Gives back what a half-opened table holds in the outside world (its file);
// the descriptor's memory goes with the descriptor.
void ReleaseFiles(Table& table) {
  FirstError ignored;
  if (table.type == kFitsTable) {
    ignored.Attempt([&] { FormatFor(kFitsTable).Close(table); });
  } else if (table.file != 0) {
    ignored.Attempt([&] { iraf::CloseFile(table.file); });
  }
  table.file = 0;
  table.open = false;
}

// Whether two table names lead to one file of the host.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(iraf::HostName(a).c_str(), &sa) == 0 && ::stat(iraf::HostName(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A text table lives in the memory of its handle: while one handle of the
// process may write it, no other opens it (neither would see the other's
// changes).
void RefuseSharedTextTable(const Table& table) {
  if (iraf::IsStandardStream(table.name)) return;
  for (Handle handle : TableHandles()) {
    const Table* other = FindTable(handle);
    if (other == nullptr || other == &table || other->type != kTextTable || !other->open) continue;
    if ((table.readonly && other->readonly) || !SameFile(other->name, table.name)) continue;
    Fail(kErrBadArgument, "cannot open " + table.name +
                              ": this process has it open already, and a text table that may be "
                              "written has one handle only");
  }
}

// An existing table's file that did not open: the host's reason and the
// file's name where it is there (or cannot be looked at), the library's
// own message where nothing has its name.
[[noreturn]] void RefuseUnopened(const std::string& file, int mode) {
  const bool writing = mode == iraf::kReadWrite;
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
      ReleaseFiles(*table);
      throw;
    }
  } else if (mode == iraf::kNewFile || mode == iraf::kTempFile ||
             mode == iraf::kNewCopy) {
    Table* source = mode == iraf::kNewCopy ? &TableOf(templ) : nullptr;
    if (source != nullptr) table->maxcols = source->maxcols;
    table->columns.resize(table->maxcols);
    table->data_start = head::DataStart(table->maxpar, table->maxcols);
    if (source != nullptr) {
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
  if (table.type == kTextTable) {
    RefuseSharedTextTable(table);
    table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kText);
  } else if (table.type == kFitsTable) {
    FormatFor(kFitsTable).OpenExisting(table);
  } else {
    table.name = WithDefaultExtension(table.name, kNameMax);
    table.file = iraf::OpenFile(table.name, table.mode, iraf::FileKind::kBinary);
    AttachHead(table);
  }
  table.open = true;
  ReadSizeRecord(table);

  table.columns.clear();
  table.columns.resize(std::max(table.maxcols, table.ncols));
  for (int i = 0; i < table.ncols; ++i) {
    table.columns[i] = std::make_unique<Column>();
  }
  if (table.type == kFitsTable) {
    FormatFor(kFitsTable).ReadColumns(table);
  } else {
    for (int i = 0; i < table.ncols; ++i) {
      ReadColumnRecord(table, *table.columns[i], i + 1);
    }
    CheckDataInFile(table);
  }
  if (table.type == kRowOrdered && !table.readonly) {
    table.null_row.assign(2 * static_cast<std::size_t>(table.allrowlen), 0);
    for (int i = 0; i < table.ncols; ++i) FillNullRow(table, *table.columns[i]);
  }
  if (table.type == kTextTable) FormatFor(kTextTable).ReadWhole(table);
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
    table.selcap = table.ncols;
    table.selectors.clear();
    try {
      OpenColumnSelection(table, columns, table.selectors, table.selcap);
    } catch (...) {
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
  try {
    if (table.type == kTextTable) {
      FormatFor(kTextTable).Create(table);
    } else if (table.type == kFitsTable) {
      FormatFor(kFitsTable).Create(table);
    } else {
      table.name = WithDefaultExtension(table.name, kNameMax);
      if (table.type == kRowOrdered) {
        FormatFor(kRowOrdered).Create(table);
      } else if (table.type == kColumnOrdered) {
        FormatFor(kColumnOrdered).Create(table);
      } else {
        Fail(kErrTableType, "tbtcre:  table type is messed up");
      }
      table.comment_buffer.clear();
      table.comment_capacity = 0;
      table.subtype = kBinarySubtype;
      // The new file keeps its temporary name until a flush point the
      // caller asks for (tbtflu, the close): until then nobody else sees
      // it, and what is written over its bytes needs no journal.
    }
    transaction.Commit();
  } catch (...) {
    if (table.file != file && table.file != 0 && table.type != kFitsTable) {
      FirstError ignored;
      ignored.Attempt([&] { iraf::DiscardFile(table.file); });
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
  std::unique_ptr<Table> owned = ReleaseTable(handle);
  Table& table = *owned;
  // What the close writes (a text table, a binary table's size record, a
  // FITS file's changes) reaches the file whole or not at all.
  FileTransaction transaction;
  FirstError error;
  if (table.type == kTextTable) error.Attempt([&] { FormatFor(kTextTable).Close(table); });
  if (table.modified && table.file != 0) {
    error.Attempt([&] { WriteSizeRecord(table); });
  }
  if (table.type == kFitsTable) {
    // A FITS file's changes since its last flush point go together: none
    // of them after a failed step.
    if (error.failed()) FormatFor(kFitsTable).ChangeFailed(table);
    error.Attempt([&] { FormatFor(kFitsTable).Close(table); });
  } else if (table.file != 0) {
    error.Attempt([&] { iraf::CloseFile(table.file); });
  }
  table.file = 0;
  owned.reset();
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
  if (table.type == kFitsTable && !table.extname.empty()) {
    result += "[" + table.extname;
    if (table.extver > 0) result += "," + std::to_string(table.extver);
    result += "]";
  } else if (table.hdu >= 0) {
    result += "[" + std::to_string(table.hdu) + "]";
  }
  return result.substr(0, maxlen);
}

void FlushTable(Table& table) {
  if (table.type == kTextTable || table.type == kFitsTable) {
    if (table.open && !table.readonly) FormatFor(table.type).Flush(table);
    return;
  }
  if (table.file == 0) Fail(kErrNotOpen, "tbtflu:  table is not open");
  if (table.readonly) Fail(kErrReadOnly, "tbtflu:  table is readonly");
  WriteSizeRecord(table);
  iraf::FlushFile(table.file);
}

void SetTableFileOption(Table& table, long option, long value) {
  if (table.file == 0) {
    Fail(kErrNotOpen, "tbtfst:  table must be open to set FIO option");
  }
  if (!table.IsBinary()) return;
  // A buffer of no bytes cannot hold a unit: refused before anything changes.
  if (option == iraf::kOptionBufSize && value < 1) {
    Fail(kErrBadArgument, "tbtfst:  buffer size must be at least 1, not " + std::to_string(value));
  }
  // The file is not closed and opened again: its handle takes options at
  // any time. What a close would write, it writes (a flush point).
  if (!table.readonly) {
    WriteSizeRecord(table);
    iraf::FlushFile(table.file);
  }
  iraf::SetFileOption(table.file, option, value);
}

void CopyTemplate(Table& table, Table& templ) {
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
  table.data_start = head::DataStart(table.maxpar, table.maxcols);
  table.columns.clear();
  table.columns.resize(table.maxcols);

  std::int64_t running = 0;
  for (int i = 1; i <= n; ++i) {
    Column* source = ColumnNumber(templ, i);
    if (source == nullptr) Fail(kErrBadArgument, "tbctpe:  template column missing");
    std::unique_ptr<Column> copy = source->Clone();
    if (templ.column_selection) {
      copy->number = i;
      copy->offset = running;
    }
    running += copy->length;
    table.columns[i - 1] = std::move(copy);
  }
  table.ncols = n;
  // Only a binary template's offsets lay out a binary row: a text
  // template's hold its value stores and a FITS template's are all 0.
  if (!table.IsBinary() || !templ.IsBinary()) {
    std::int64_t offset = 0;
    for (int i = 0; i < n; ++i) {
      table.columns[i]->offset = offset;
      offset += table.columns[i]->length;
    }
    table.rowlen = table.allrowlen = static_cast<int>(offset);
  }
}

}  // namespace tables
