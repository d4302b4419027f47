// The storage format of FITS tables as the access core reaches it.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "element_access.h"
#include "fits_table.h"
#include "formats.h"
#include "table_error.h"

namespace tables {
namespace {

constexpr int kTextRead = 1023;
constexpr int kMaxAxes = 99;

template <class T>
T Undefined() {
  if constexpr (std::is_same_v<T, double>) return kUndefDouble;
  else if constexpr (std::is_same_v<T, float>) return kUndefReal;
  else if constexpr (std::is_same_v<T, std::int32_t>) return kUndefInt;
  else if constexpr (std::is_same_v<T, std::int16_t>) return kUndefShort;
  else return T{};
}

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

  void WriteEmptyRows(Table& table, int row, int old_nrows) override {
    fits::tbfwer(table, old_nrows, row);
  }

  void GetElement(Table& table, Column& column, int row, ElementValue& value,
                  long maxch) override {
    const int textlen = static_cast<int>(maxch < 0 ? kTextRead : std::min<long>(maxch, kTextRead));
    std::visit(
        [&](auto& out) {
          using T = std::decay_t<decltype(out)>;
          std::vector<T> got;
          if (fits::tbfag<T>(table, column, row, 1, 1, got, textlen) > 0) {
            out = got[0];
          } else {
            out = Undefined<T>();
          }
        },
        value);
  }

  void PutElement(Table& table, Column& column, int row, const ElementValue& value) override {
    std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          fits::tbfap<T>(table, column, row, 1, std::vector<T>{in});
        },
        value);
  }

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
};

}  // namespace

StorageFormat& FitsFormat() {
  static auto* format = new FitsTableFormat;  // lives as long as the process
  return *format;
}

}  // namespace tables
