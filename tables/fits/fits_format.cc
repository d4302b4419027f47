// The storage format of FITS tables as the access core reaches it.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "columns.h"
#include "element_access.h"
#include "first_error.h"
#include "fits_cells.h"
#include "fits_table.h"
#include "formats.h"
#include "iraf_adapter.h"
#include "table_error.h"

namespace tables {
namespace {

constexpr int kTextRead = 1023;
constexpr int kMaxAxes = 99;

class FitsTableFormat final : public StorageFormat {
 public:
  FitsTableFormat() : StorageFormat("FITS tables") {}

  void OpenExisting(Table& table) override { fits::tbfopn(table); }
  void ReadSize(Table& table) override { fits::tbfrsi(table); }
  void ReadColumns(Table& table) override { fits::tbfrcd(table); }

  void Create(Table& table) override {
    try {
      fits::tbfnew(table);
    } catch (...) {
      // Nothing of the failed creation reaches the file; the descriptor
      // lets go of it.
      ChangeFailed(table);
      try {
        fits::tbfclo(table);
      } catch (const TableError&) {
      }
      throw;
    }
  }

  // The file reference is the format's: nothing of a failed call's is left
  // to discard.
  void DiscardNew(Table&) override {}
  void Release(Table& table) override { fits::tbfclo(table); }

  // The file's changes since its last flush point go together: none of
  // them after a failed step.
  void Close(Table& table) override {
    FirstError error;
    if (table.modified && table.file != 0) error.Attempt([&] { fits::tbfwsi(table); });
    if (error.failed()) ChangeFailed(table);
    error.Attempt([&] { fits::tbfclo(table); });
    error.Raise();
  }

  void Flush(Table& table) override {
    if (table.open && !table.readonly) fits::tbfflu(table);
  }
  void SetFileOption(Table&, long, long) override {}
  long BufferSize(Table& table) override { return fits::tbfsiz(table); }

  void Resync(Table& table) override {
    fits::tbfsyn(table);
    table.head_seen = *table.head_version;
  }

  // It changes its file outside the file transactions.
  bool FlushableAfterCutShortCall(const Table&) override { return false; }

  std::string BracketPart(const Table& table) override {
    if (table.extname.empty()) return HduBracket(table);
    std::string part = "[" + table.extname;
    if (table.extver > 0) part += "," + std::to_string(table.extver);
    return part + "]";
  }

  // The extension's data start where its header ends, which the format
  // keeps; the parameters, row length and rows follow the header and the
  // rows written, not allocations.
  void PlaceData(Table&) override {}
  bool Allocates(const Table&, Allocation) override { return false; }
  bool PrepareResize(Table&) override { return true; }
  Allocations AllowedAllocations(const Table& table, const Allocations& wanted) override {
    return {table.maxpar, wanted.maxcols, table.allrowlen, table.allrows};
  }
  void Resize(Table&, const OldSizes&) override {}
  void FinishResize(Table&) override {}
  void SetSubtype(Table&, long) override {}

  std::uint64_t ChangesMade(Table&) override { return fits::ChangeCount(); }
  void ChangeFailed(Table& table) override {
    if (table.format_state) fits::DiscardChanges(fits::UnitOf(table));
  }
  // Any call may have changed the header, which every handle of the file
  // shares.
  void ChangeDone(Table& table, bool) override {
    if (table.head_version != nullptr) table.head_seen = ++*table.head_version;
  }

  bool HoldsArrays(const Table&) override { return true; }
  bool NamesColumnsByNumber(const Table&) override { return false; }
  bool KeepsOffsetsOf(const Table&, const Table&) override { return false; }
  void PlaceColumn(Table& table, Column& column, int&) override { PlaceInRow(table, column); }

  void WriteNewColumns(Table& table, int first, int n, int) override {
    for (int number = first; number < first + n; ++number) {
      Column* column = table.columns.at(static_cast<std::size_t>(number - 1)).get();
      if (column == nullptr) Fail(kErrBadArgument, "tbfdef:  column missing");
      fits::tbfdef(table, *column);
    }
  }

  void Rename(Table& table, Column& column) override {
    fits::tbfnam(table, column, column.name);
  }
  void SetUnits(Table& table, Column& column) override {
    fits::tbfnit(table, column, column.units);
  }
  void SetFormat(Table& table, Column& column) override {
    fits::tbffmt(table, column, column.format);
  }
  std::vector<int> ArrayDimensions(Table& table, Column& column) override {
    return fits::tbfiga(table, column, kMaxAxes);
  }
  void SetArrayDimensions(Table& table, Column& column,
                          const std::vector<int>& axes) override {
    fits::tbfisa(table, column, axes);
  }

  bool CopiesByBytes(const Table&) override { return false; }
  // Its rows are made together, before the converted rows fill them.
  bool ExtendsBeforeCopy(const Table&) override { return true; }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return iraf::RenameFile(from, to);
  }

  // A copy into a FITS file without an extension named takes the input's
  // name (its EXTNAME, else its file's root), quoted, so that a root
  // holding an operator or a comma ("my-table.tab") is read back as one
  // name, not as an expression.
  std::string CopyOutputName(const std::string& out_name, bool bracketed, Table& in,
                             const std::string& in_file) override {
    if (bracketed || HasExtensionName(in)) return out_name;
    return out_name + "[extname=\"" + fits::tbfrot(in_file) + "\"]";
  }

  void CheckDeletable(const std::string& name, bool names_one_table) override {
    if (!names_one_table) {
      Fail(kErrBadArgument, "can't delete entire FITS file `" + name + "'; specify extension");
    }
  }
  std::string DeleteFromFile(Table& table) override {
    fits::tbfdel(table);
    return "";
  }

  TableCells& Cells() override { return cells_; }

  void AddHeaderValue(Table& table, const std::string& keyword, int,
                      const ElementValue& value) override {
    PutHeaderValue(table, keyword, value);
  }
  // The card of the keyword takes the value, wherever it is.
  void ReplaceHeaderValue(Table& table, int, const std::string& keyword, int,
                          const ElementValue& value) override {
    PutHeaderValue(table, keyword, value);
  }

  void GetHeaderValue(Table& table, const std::string& keyword, ElementValue& value,
                      const char*) override {
    std::visit(
        [&](auto& out) {
          using T = std::decay_t<decltype(out)>;
          if constexpr (std::is_same_v<T, std::string>) {
            out = fits::tbfhgt(table, keyword, std::string::npos);
          } else if constexpr (std::is_same_v<T, std::int16_t>) {
            const std::int32_t v = fits::tbfhg<std::int32_t>(table, keyword);
            out = v == kUndefInt || v > 32767 || v < -32767 ? kUndefShort
                                                             : static_cast<std::int16_t>(v);
          } else {
            out = fits::tbfhg<T>(table, keyword);
          }
        },
        value);
  }

  int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                            const std::string& value) override {
    return fits::tbfanp(table, keyword, type, value);
  }
  void PutHeaderParameter(Table& table, int n, const std::string& keyword, int type,
                          const std::string& value) override {
    fits::tbfpnp(table, n, keyword, type, value);
  }
  HeaderParameter GetHeaderParameter(Table& table, int n) override {
    return fits::tbfgnp(table, n);
  }
  int FindHeaderKeyword(Table& table, const std::string& keyword) override {
    return fits::tbffkw(table, keyword);
  }
  std::string GetHeaderComment(Table& table, const std::string& keyword) override {
    return fits::tbfgcm(table, keyword, kTextRead);
  }
  void PutHeaderComment(Table& table, const std::string& keyword,
                        const std::string& comment) override {
    fits::tbfpcm(table, keyword, comment);
    table.modified = true;
  }
  // Either table may be a FITS table.
  void CopyHeader(Table& in, Table& out) override { fits::tbfcal(in, out); }
  // Header cards are no parameter records.
  std::string ReadParameterRecord(Table&, int) override { Unsupported("tbhrpr"); }
  void WriteParameterRecord(Table&, int, const std::string&) override { Unsupported("tbhwpr"); }
  records::RecordStore* ParameterRecords(const Table&) override { return nullptr; }

 private:
  // Adds or replaces a keyword's card (double, real, int, boolean, text).
  void PutHeaderValue(Table& table, const std::string& keyword, const ElementValue& value) {
    std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          if constexpr (std::is_same_v<T, std::string>) {
            fits::tbfhpt(table, keyword, in);
          } else if constexpr (std::is_same_v<T, std::int16_t>) {
            fits::tbfhp<std::int32_t>(table, keyword,
                                      in == kUndefShort ? kUndefInt : std::int32_t{in});
          } else {
            fits::tbfhp<T>(table, keyword, in);
          }
        },
        value);
  }

  bool HasExtensionName(Table& table) {
    if (table.type != kFitsTable) return false;
    try {
      ElementValue value{std::string()};
      GetHeaderValue(table, "EXTNAME", value, "tbhgtt");
      return true;
    } catch (const TableError& e) {
      // Only a missing keyword means no name; a failed read must not rename
      // the copy silently.
      if (e.code() == fits::kKeyNotFound || e.code() == kErrParamNotFound) return false;
      throw;
    }
  }

  TableCells& cells_ = FitsCells();
};

}  // namespace

StorageFormat& FitsFormat() {
  static auto* format = new FitsTableFormat;  // lives as long as the process
  return *format;
}

}  // namespace tables
