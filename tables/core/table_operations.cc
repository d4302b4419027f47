#include "table_operations.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <vector>

#include "columns.h"
#include "element_access.h"
#include "file_transaction.h"
#include "formats.h"
#include "header_parameters.h"
#include "iraf_adapter.h"
#include "lifecycle.h"
#include "parameters.h"
#include "row_editing.h"
#include "table_error.h"
#include "table_name.h"

namespace tables {
namespace {

// Units moved per call by the byte copy.
constexpr long kCopyUnits = 128 * 1024;

// An open table that is closed when it goes out of scope, so that a failed
// copy never leaves a descriptor (or a FITS file) open behind it. Close()
// closes it earlier, with its error raised.
class OpenedTable {
 public:
  OpenedTable() = default;
  OpenedTable(const OpenedTable&) = delete;
  OpenedTable& operator=(const OpenedTable&) = delete;
  ~OpenedTable() {
    if (handle_ == 0) return;
    try {
      CloseTable(handle_);
    } catch (const std::exception&) {
      // The error that ended the copy is the one the caller sees.
    }
  }

  void Open(const std::string& name, int mode, Handle templ = 0) {
    handle_ = OpenTable(name, mode, templ);
  }
  void Close() {
    const Handle handle = handle_;
    handle_ = 0;
    CloseTable(handle);
  }
  bool is_open() const { return handle_ != 0; }
  Handle handle() const { return handle_; }
  Table& operator*() const { return TableOf(handle_); }
  Table* operator->() const { return &TableOf(handle_); }

 private:
  Handle handle_ = 0;
};

// The characters after the last "." of a file name, when only letters and
// digits follow it; empty when there is none.
std::string ExtensionOf(const std::string& file) {
  std::size_t i = file.size();
  while (i > 0 && std::isalnum(static_cast<unsigned char>(file[i - 1]))) --i;
  if (i == 0 || file[i - 1] != '.') return "";
  return file.substr(i);
}

// The type a text table's copy takes from the output file name.
int TypeForTextInput(const std::string& out_file, int guessed) {
  const std::string extension = ExtensionOf(out_file);
  if (extension.empty()) return kTextTable;
  if (extension == "tab") return kRowOrdered;
  return guessed == kFitsTable ? kFitsTable : kTextTable;
}

// The input file's whole content over the new output file; the output's
// descriptor then takes its sizes from the copied head.
void CopyBytes(Table& in, Table& out) {
  iraf::SeekUnit(in.file, 1);
  iraf::SeekUnit(out.file, 1);
  std::vector<std::uint8_t> block(2 * static_cast<std::size_t>(kCopyUnits));
  for (;;) {
    const long units = iraf::ReadUnits(in.file, block.data(), kCopyUnits);
    if (units <= 0) break;
    iraf::WriteUnits(out.file, block.data(), units);
  }
  iraf::FlushFile(out.file);
  FormatOf(out, "tbtcpy").ReadSize(out);
}

// Column k of the input into column k of the output, row by row, after the
// header parameters.
void CopyConverting(Table& in, Table& out) {
  const int ncols = GetParameter(in, kColumns);
  const int nrows = GetParameter(in, kRows);
  std::vector<Column*> from, to;
  for (int k = 1; k <= ncols; ++k) {
    from.push_back(ColumnNumber(in, k));
    to.push_back(ColumnNumber(out, k));
  }
  CopyHeaderParameters(in, out);
  if (nrows > 0 && FormatOf(out, "tbtcpy").ExtendsBeforeCopy(out)) ExtendTable(out, nrows);
  for (int row = 1; row <= nrows; ++row) CopyColumns(in, out, from, to, row, row);
}

// A table whose file a handle of this process has open is neither deleted
// nor renamed: its handles would go on with a file that is gone.
void RefuseIfOpen(const std::string& file, const std::string& name, const char* what) {
  if (iraf::IsOpen(file) || iraf::IsOpen(WithDefaultExtension(file, kNameMax))) {
    Fail(kErrBadArgument, std::string("cannot ") + what + " " + name + ": it is open in this process");
  }
}

// The file a table name leads to: the name, or the name with the default
// extension where only that is there.
std::string ExistingFileOf(const std::string& file) {
  if (file.empty() || iraf::IsStandardStream(file)) return file;
  if (::access(iraf::HostName(file).c_str(), F_OK) == 0) return file;
  return WithDefaultExtension(file, kNameMax);
}

// A table whose copy would be its own bytes under the new name (one whole
// file, of the type the copy would take) is renamed by the host in one
// step where it can: a crash then leaves it under one of its names.
bool RenamedInOneStep(const std::string& old_name, const std::string& new_name) {
  std::string in_file, in_brackets, out_file, out_brackets;
  int hdu = -1;
  ParseFileName(old_name, kNameMax, in_file, in_brackets, hdu);
  ParseFileName(new_name, kNameMax, out_file, out_brackets, hdu);
  if (!in_brackets.empty() || !out_brackets.empty() || in_file.empty() || out_file.empty() ||
      iraf::IsStandardStream(in_file) || iraf::IsStandardStream(out_file)) {
    return false;
  }
  bool in_exists = false, out_exists = false;
  const int in_type = DetectTableType(in_file, in_exists);
  const int out_type = DetectTableType(out_file, out_exists);
  if (!in_exists || out_exists) return false;
  // The type the copy would take; a whole FITS file is renamed with every
  // extension it holds (a copy of one table and the deletion of the whole
  // file would be no rename).
  const int copy_type = in_type == kTextTable ? TypeForTextInput(out_file, out_type) : out_type;
  return copy_type == in_type && FormatFor(in_type).RenameFile(in_file, out_file);
}

}  // namespace

void CopyTable(const std::string& in_name, const std::string& out_name) {
  // Made before the tables so that it ends after them: a failed copy's
  // output goes with it.
  FileTransaction transaction;
  std::string in_file, in_brackets, out_file, out_brackets;
  int hdu = -1;
  ParseFileName(in_name, kNameMax, in_file, in_brackets, hdu);
  if (ParseFileName(out_name, kNameMax, out_file, out_brackets, hdu) == 0) {
    Fail(kErrBadArgument, "no output name specified");
  }
  bool exists = false;
  int in_type = DetectTableType(in_file, exists);
  int out_type = DetectTableType(out_file, exists);

  const bool from_stdin = in_name == "STDIN";
  OpenedTable in;
  if (!from_stdin) {
    in.Open(in_name, iraf::kReadOnly);
    in_type = in->type;
  }
  if (in_type == kTextTable) {
    out_type = TypeForTextInput(out_file, out_type);
    if (!from_stdin && in_brackets.empty() && out_type == kTextTable) {
      in.Close();
      iraf::CopyFile(in_file, out_file);
      transaction.Commit();
      return;
    }
  }
  if (from_stdin) in.Open(in_name, iraf::kReadOnly);

  const std::string output =
      FormatFor(out_type).CopyOutputName(out_name, !out_brackets.empty(), *in, in_file);
  OpenedTable out;
  out.Open(output, iraf::kNewCopy, in.handle());
  if (out_type != in->type && out_type == kRowOrdered) {
    SetParameter(*out, kTableTypeCode, kRowOrdered);
  }
  CreateTable(*out);

  if (in->type == out->type && FormatOf(*out, "tbtcpy").CopiesByBytes(*out) && in_brackets.empty()) {
    CopyBytes(*in, *out);
  } else {
    CopyConverting(*in, *out);
  }
  out.Close();
  in.Close();
  transaction.Commit();
}

void RenameTable(const std::string& old_name, const std::string& new_name) {
  std::string file, brackets;
  int hdu = -1;
  ParseFileName(old_name, kNameMax, file, brackets, hdu);
  RefuseIfOpen(file, old_name, "rename");
  // No other process writes the old table from the copy to its deletion.
  const iraf::WriterLock writer(ExistingFileOf(file));
  if (RenamedInOneStep(old_name, new_name)) return;
  FileTransaction transaction;
  CopyTable(old_name, new_name);
  DeleteTable(old_name);
  transaction.Commit();
}

void DeleteTable(const std::string& name) {
  TableName parts;
  if (ParseTableName(name, kNameMax, kSelectorMax, parts) == 0) {
    Fail(kErrBadArgument, "name of table to delete is blank");
  }
  bool exists = false;
  FormatFor(DetectTableType(parts.file, exists, true))
      .CheckDeletable(name, parts.hdu >= 0 || !parts.extname.empty());
  RefuseIfOpen(parts.file, name, "delete");
  // Held until the name is gone (the transaction's commit): a writer that
  // opened between the close below and the deletion would write into a
  // deleted file.
  const iraf::WriterLock writer(ExistingFileOf(parts.file));
  FileTransaction transaction;
  OpenedTable table;
  table.Open(name, iraf::kReadWrite);
  const std::string file = FormatOf(*table, "tbtdel").DeleteFromFile(*table);
  table.Close();
  if (!file.empty()) iraf::DeleteFile(file);
  transaction.Commit();
}

}  // namespace tables
