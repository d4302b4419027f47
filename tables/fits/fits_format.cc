// The storage format of FITS tables as the access core reaches it.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "element_access.h"
#include "fits_cells.h"
#include "fits_table.h"
#include "formats.h"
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

  void Close(Table& table) override { fits::tbfclo(table); }
  void Flush(Table& table) override { fits::tbfflu(table); }
  void Resync(Table& table) override { fits::tbfsyn(table); }

  std::uint64_t ChangesMade(Table&) override { return fits::ChangeCount(); }
  void ChangeFailed(Table& table) override {
    if (table.format_state) fits::DiscardChanges(fits::UnitOf(table));
  }
  void WriteSize(Table& table) override { fits::tbfwsi(table); }
  void WriteColumn(Table& table, Column& column) override { fits::tbfwcd(table, column); }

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
  long BufferSize(Table& table) override { return fits::tbfsiz(table); }

  TableCells& Cells() override { return cells_; }

  void PutHeaderValue(Table& table, const std::string& keyword,
                      const ElementValue& value) override {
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

  void GetHeaderValue(Table& table, const std::string& keyword, ElementValue& value) override {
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
  }
  void CopyHeader(Table& in, Table& out) override { fits::tbfcal(in, out); }

 private:
  TableCells& cells_ = FitsCells();
};

}  // namespace

StorageFormat& FitsFormat() {
  static auto* format = new FitsTableFormat;  // lives as long as the process
  return *format;
}

}  // namespace tables
